-- One metatable per class, fixed at the class's first push.
local a, b = vxl.new("vxl.test.thing"), vxl.new("vxl.test.thing")
expect_eq(rawequal(debug.getmetatable(a), debug.getmetatable(b)), true, "shared")
local mt = debug.getmetatable(a)
expect_eq(type(mt.methods.count), "userdata", "methods")
expect_eq(mt.methods.hidden, nil, "private left out")
expect_eq(type(mt.methods.secret), "userdata", "private with a wrapper")
expect_eq(mt.attributes.one, true, "attributes")
expect_eq(type(mt.instance), "table", "instance")
expect_eq(debug.getmetatable(vxl.new("vxl.test.other")).vxl_methods.hello ~= nil, true, "registered")
expect_eq(type(debug.getmetatable(vxl.new("vxl.op")).vxl_methods.matrixcalc), "function", "matrixcalc")
expect_eq(type(debug.getmetatable(vxl.new("vxl.gl.slab")).vxl_methods.method), "function", "method")

-- Registering after the first push changes nothing.
local late = vxl.new("vxl.test.late")
register_late()
local late2 = vxl.new("vxl.test.late")
expect_error("invalid attribute extra", function() return late2.extra end)
