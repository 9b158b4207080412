-- Who frees what, and userdata that hold no live library object.
collectgarbage("collect")
local base = live_things()

-- Collecting an object made by new frees it.
do local t = vxl.new("vxl.test.thing") end
collectgarbage("collect")
expect_eq(live_things(), base, "new is owned")

-- One found by name, or pushed unowned, is left alone.
local kept = new_thing()
local m = vxl.matrix("own_m", 1, "char", 2)
do local f = vxl.findregistered("own_m") expect_eq(tostring(f):match("^(%S+):"), "vxl_matrix") end
collectgarbage("collect")
expect_eq(m.planecount, 1, "findregistered does not own")
expect_eq(count(vxl.findregistered("own_none")), 0, "nothing registered")

-- An owned object pushed again unowned keeps one owner and is freed once.
local t = vxl.new("vxl.test.thing")
local u = push(t, false)
u = nil
collectgarbage("collect")
expect_eq(t:count(1), 1, "still alive after the unowned one went")
-- Pushed owned again, the owning userdata itself comes back.
expect_eq(rawequal(push(t, true), t), true, "one owning userdata")
t = nil
collectgarbage("collect")
expect_eq(live_things(), base + 1, "freed once") -- `kept` remains

-- A userdata whose object its owner freed.
local gone = new_thing()
local same = gone:self()
free_object(gone)
expect_error("invalid Vexil object", function() return gone.one end)
expect_error("invalid Vexil object", function() return same:count() end)
-- A later object at the same address is never freed by the stale one.
local again = new_thing()
free_object(again)
same = nil gone = nil
collectgarbage("collect")

-- Values that are no library object.
local f = vxl.new("vxl.test.other")
expect_error("invalid Vexl object at index 1", f.count, io.stdout)
expect_error("invalid Vexl object at index 1", f.count, {})
expect_error("invalid Vexl object at index 1", f.count, host_value())
local fake = io.tmpfile()
fake:close()
debug.setmetatable(fake, debug.getmetatable(f))
expect_error("invalid Vexl object at index 1", f.count, fake)
fake = nil

-- A method taken from one class and called on another.
local t2 = vxl.new("vxl.test.thing")
local method = f.count
expect_eq(method(f, 1, 2), 2, "own class")
expect_error("count is not a method of vxl_test_thing", method, t2, 1)
free_object(kept)
