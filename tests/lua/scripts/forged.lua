-- Scripts that reach the bridge's metatables through the debug library and
-- change them, or dress other userdata as the bridge's or the host's.
local t = vxl.new("vxl.test.thing")
local o = vxl.new("vxl.test.other")
expect_eq(getmetatable(t), false, "metatable hidden")
local mt, omt = debug.getmetatable(t), debug.getmetatable(o)
local pointer = next(mt.instance) -- a light userdata: an object's address

-- Method entries come from the object's own class, by name, at each call.
local entries = {}
for name, entry in pairs(mt.methods) do entries[name] = entry end
mt.methods.total = pointer
expect_eq(t:total(), 13, "an address stored as an entry")
mt.methods.bogus = pointer
expect_error("bogus is not a method of vxl_test_thing", function() return t:bogus() end)
omt.methods.total = entries.total
expect_error("total is not a method of vxl_test_other", function() return o:total() end)
mt.methods = "no table"
expect_eq(t.one, 7, "methods not a table")
mt.methods = entries
omt.methods.total = nil
mt.methods.bogus = nil

-- The class a metatable names is a name, checked against the object's class.
local class = mt.__vxl_class
for _, forged in ipairs({pointer, "vxl_test_other", 5}) do
  mt.__vxl_class = forged
  expect_error(type(forged) == "string" and "invalid Vexil object" or "invalid Vexl object at index 1",
               function() return t:count() end)
end
mt.__vxl_class = class
expect_eq(t:count(1, 2), 2, "restored")

-- "instance" holds the owning userdata; anything else there is passed over,
-- and an owner pushed in its place frees the object when it goes.
local v = vxl.new("vxl.test.thing")
collectgarbage("collect")
local before = live_things()
local instance, key, owners = mt.instance, nil, {}
for k, u in pairs(instance) do if rawequal(u, v) then key = k end end
for _, forged in ipairs({io.stdout, newproxy(), o, "text"}) do
  instance[key] = forged
  owners[#owners + 1] = push(v, true)
  expect_eq(rawequal(owners[#owners], forged), false, "forged owner")
end
mt.instance = 5
owners[#owners + 1] = push(v, true)
expect_eq(rawequal(owners[#owners], v), false, "instance not a table")
mt.instance = instance
v, owners = nil, nil
collectgarbage("collect")
expect_eq(live_things(), before - 1, "freed once")

-- "vxl_methods" is read as functions only.
local functions = mt.vxl_methods
mt.vxl_methods = {answer = 42}
expect_error("invalid attribute answer", function() return t.answer end)
mt.vxl_methods = nil
expect_eq(t.one, 7, "no vxl_methods")
mt.vxl_methods = functions

-- A userdata too small for a host value is no host value.
local s = vxl.new("vxl.gl.slab")
local fake = newproxy()
debug.setmetatable(fake, getmetatable(host_value()))
s:method("compile", fake)
expect_eq(compiled(s), "", "too small for a host value")
expect_eq(tostring(fake):match("^host value: "), "host value: ", "its text")
s:method("compile", text_value())
expect_eq(compiled(s), "not a description", "a host value")
