-- Finalisers that run inside bridge calls, at each place where a call may
-- collect garbage: they drop the last owner of an object the call uses,
-- change a matrix the call reads or writes, or raise. Each call then succeeds
-- or raises a clean error.
local points = 40
collectgarbage("collect")
local base = live_things()
local gone = "invalid Vexil object"

-- Registered matrices, named prefix .. k, whose owning userdata becomes garbage.
local names = {}
local function matrices(prefix)
  for k = 0, points do names[#names + 1] = prefix .. k end
  return function(k)
    local s = {name = prefix .. k}
    s.m = vxl.matrix(s.name, 1, "long", 2)
    s.found = vxl.findregistered(s.name)
    s.strike = function() s.m = nil end
    return s
  end
end

sweep("vxl.attr read", points, matrices("attr_r"), function(s) return vxl.attr(s.name, "dim") end,
      "vxl.attr: unable to find object")
sweep("member read", points, matrices("read"), function(s) return s.found.dim end, gone)
-- The class's metatable made anew from that object.
sweep("first push", points, matrices("first"), function(s)
  debug.getregistry().vxl_matrix = nil
  return vxl.findregistered(s.name)
end)

-- A library object that is an argument, or the object a method is called on.
local function thing(k)
  local s = {caller = vxl.new("vxl.test.thing"), t = vxl.new("vxl.test.thing")}
  s.u = push(s.t, false)
  s.classes = s.caller.classes
  s.total = s.u.total
  s.strike = function() s.t = nil end
  return s
end
sweep("method arguments", points, thing, function(s) return s.classes(s.caller, s.u, s.caller, s.u) end)
sweep("method object", points, thing, function(s) expect_eq(s.total(s.u, s.caller, 1), 13, "total") end, gone)
sweep("first push of a pushed object", points, thing, function(s)
  debug.getregistry().vxl_test_thing = nil
  return push(s.u, false)
end, gone)

-- A matrix named in an operator's list.
local calc_matrix = matrices("calc")
local function calc(k)
  local s = calc_matrix(k)
  s.op = vxl.new("vxl.op")
  s.op.op = "+"
  s.out = vxl.matrix(1, "long", 2)
  s.matrixcalc = s.op.matrixcalc
  return s
end
sweep("matrixcalc", points, calc, function(s) s.matrixcalc(s.op, {s.name, s.out, s.name}, s.out) end)

-- Rows of a matrix whose wrapper is held only by a userdata that does not own it.
local function wrapper(k)
  local s = {w = vxl.matrix(1, "long", 4, 3)}
  s.u = push(s.w, false)
  s.strike = function() s.w = nil end
  return s
end
sweep("row read, wrapper freed", points, wrapper, function(s) return s.u[2] end, gone, "invalid matrix object")
sweep("row write, wrapper freed", points, wrapper, function(s) s.u[2] = {1, 2, 3, 4} end, gone,
      "invalid matrix object")

-- Rows of a matrix whose "dim" a finaliser changes.
local function resized(dim)
  return function(k)
    local s = {w = vxl.matrix(1, "long", 4, 3)}
    s.strike = function() s.w.dim = dim end
    return s
  end
end
for _, dim in ipairs({{1, 1}, {64, 64}}) do
  local what = " to " .. dim[1] .. "x" .. dim[2]
  sweep("row read, resized" .. what, points, resized(dim), function(s)
    local row = s.w[2]
    expect_eq(#row == 4 or #row == dim[1], true, "row length " .. #row)
  end, "row 2 is outside the matrix")
  sweep("row write, resized" .. what, points, resized(dim), function(s)
    local values = {}
    for i = 1, 100 do values[i] = i end
    s.w[2] = values
  end, "row 2 is outside the matrix")
end

-- A finaliser that raises while a new object is being handed to Lua.
local function failing(k)
  return {name = "failing" .. k, strike = function() error("finaliser fails") end}
end
for k = 0, points do names[#names + 1] = "failing" .. k end
sweep("vxl.new", points, failing, function() return vxl.new("vxl.test.thing") end, "finaliser fails")
sweep("vxl.matrix", points, failing, function(s) return vxl.matrix(s.name, 1, "char", 2) end,
      "finaliser fails")
sweep("new matrix", points, failing, function(s) return vxl.new("vxl.matrix", s.name, 1, "char", 2) end,
      "finaliser fails")
sweep("method call", points, failing, function()
  local t = vxl.new("vxl.test.thing")
  return t:echo(t, 1, t)
end, "finaliser fails")
sweep("attribute read", points, failing, function() return vxl.new("vxl.test.thing").three end,
      "finaliser fails")

-- Nothing is left once the garbage, and the finalisers still counting down, are gone.
for i = 1, points + 1 do collectgarbage("collect") end
expect_eq(live_things(), base, "things left")
for _, name in ipairs(names) do expect_eq(vxl.findregistered(name), nil, name .. " left") end
