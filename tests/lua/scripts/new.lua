-- Making objects: by dotted name, matrices, the plug-ins' window and render.
local t = vxl.new("vxl.test.thing")
expect_eq(tostring(t):match("^vxl_test_thing: "), "vxl_test_thing: ", "text")

-- new "vxl.matrix" is "matrix" with the same arguments.
local a = vxl.new("vxl.matrix", "new_a", 2, "char", 3, 4)
local b = vxl.matrix("new_b", 2, "char", 3, 4)
expect_eq(tostring(a):match("^(%S+):"), "vxl_matrix_wrapper", "new vxl.matrix class")
expect_list(a.dim, b.dim, "dim")
expect_eq(a.planecount, b.planecount, "planecount")
expect_eq(a.type, b.type, "type")
expect_list(a.dim, {3, 4}, "dim")

expect_error("vxl.no.such is not a valid Vexil object name", vxl.new, "vxl.no.such")
expect_error(string.rep("x", 300) .. " is not a valid Vexil object name", vxl.new, string.rep("x", 300))

-- Other classes are made by typed creation from one symbol atom: a
-- constructor taking a long gets a converted value.
local n = vxl.new("vxl.test.num", "12")
expect_eq(n.value, 0, "long from a symbol, never its pointer")

-- The window gets every argument, its name included, and is made visible.
local w = vxl.new("vxl.window", "main", 3)
expect_eq(w.visible, 1, "visible")
expect_eq(w.argc, 3, "window arguments")
expect_eq(w.first, "vxl.window", "first window argument")
expect_error("vxl.window is not a valid Vexil object name", vxl.new, "vxl.window", "fail")

-- The render object gets the name, the count 1 and the name as one symbol.
local r = vxl.new("vxl.gl.render", "ctx")
expect_eq(r.name, "ctx", "render name")
expect_eq(r.count, 1, "render count")
expect_eq(r.atom, "ctx", "render atom")
local r2 = vxl.new("vxl.gl.render")
expect_eq(r2.name, "", "render without a name")
