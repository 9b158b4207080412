-- Methods, registered functions and attributes.
local t = vxl.new("vxl.test.thing")

-- Attributes of one, three and no values.
expect_eq(t.one, 7, "one value")
expect_list(t.three, {1, 2, 3}, "three values")
expect_eq(t.none, nil, "no value")
t.one = 9
expect_eq(t.one, 9, "set")
t.three = {4, 5, 6}
expect_list(t.three, {4, 5, 6}, "set three")

-- A table of 100 numbers sets the first 64.
local hundred = {}
for i = 1, 100 do hundred[i] = i end
t.many = hundred
local many = t.many
expect_eq(#many, 64, "values set from 100")
expect_eq(many[64], 64, "last value set")

expect_error("invalid attribute nosuch", function() return t.nosuch end)
expect_error("invalid attribute nosuch", function() t.nosuch = 1 end)
-- Attributes users may only read, or neither read nor set.
expect_eq(t.readonly, 0, "read-only")
expect_error("attribute readonly cannot be set", function() t.readonly = 1 end)
expect_error("attribute opaque cannot be read", function() return t.opaque end)
expect_error("attribute opaque cannot be set", function() t.opaque = 1 end)
-- A private method without a typed wrapper is left out; one with is called.
expect_error("invalid attribute hidden", function() return t.hidden end)
expect_eq(t:secret(), 42, "private method through its typed wrapper")

-- Arguments: from 2 on, or a table's elements, at most 32.
expect_eq(t:count(), 0, "no arguments")
expect_eq(t:count(1, 2, 3), 3, "three arguments")
local forty = {}
for i = 1, 40 do forty[i] = i end
expect_eq(t:count(forty), 32, "a table of 40")
expect_eq(t:count(unpack(forty)), 32, "40 arguments")

-- An atom array answered gives several results; conversions both ways.
expect_eq(count(t:echo(1, 2.5, "s", true)), 4, "results")
local x, y, z, w = t:echo(1, 2.5, "s", true)
expect_eq(x, 1) expect_eq(y, 2.5) expect_eq(z, "s") expect_eq(w, 1, "boolean")
expect_eq(count(t:nothing()), 0, "no answer")
expect_eq(count(t:many_results(300)), 300, "300 results")
expect_eq(answer_live(), false, "answer freed")
-- Raised with the answer in hand: the answer is still freed.
expect_error("many_results: too many results", t.many_results, t, 100000)
collectgarbage("collect")
expect_eq(answer_live(), false, "answer freed after the error")
-- A library object in an answer arrives as a userdata not owned by Lua.
local same = t:self()
expect_eq(tostring(same), tostring(t), "self")
local back = t:echo(t)
expect_eq(tostring(back), tostring(t), "object argument")

-- vxl.attr by registered name.
local m = vxl.matrix("members_m", 1, "long", 2)
expect_eq(vxl.attr("members_m", "planecount"), 1, "attr read")
vxl.attr("members_m", "planecount", 3)
expect_eq(m.planecount, 3, "attr write")
expect_error("vxl.attr: unable to find object members_none", vxl.attr, "members_none", "planecount")
-- A matrix's byte size and strides describe its data: users only read them.
local sized = vxl.matrix("members_sized", 1, "char", 10)
expect_eq(type(sized.size), "number", "size")
expect_error("attribute size cannot be set", function() sized.size = 100000000 end)
expect_error("attribute dimstride cannot be set", vxl.attr, "members_sized", "dimstride", {1, 1})
sized:clear()
local doc = vxl.new("vxl.xml.document")
expect_error("attribute parentnode cannot be set", function() doc.parentnode = doc end)

-- Functions registered for a class before its first object was pushed.
local o = vxl.new("vxl.test.other")
expect_eq(o:hello(), "hello", "registered function")

-- Slabs: "method" sends "compile" with the host object behind the argument;
-- a text that is no description stays pending.
local s = vxl.new("vxl.gl.slab")
s:method("other", text_value())
expect_eq(compiled(s), "", "other name does nothing")
s:method("compile", host_value())
expect_eq(compiled(s), "", "an object without text")
s:method("compile", text_value())
expect_eq(compiled(s), "not a description", "compile")
