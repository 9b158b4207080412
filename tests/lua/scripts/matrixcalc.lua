-- Operators on matrices given by name, userdata or tables of these.
local a = vxl.matrix("calc_a", 1, "long", 3)
local b = vxl.matrix("calc_b", 1, "long", 3)
local out = vxl.matrix("calc_out", 1, "long", 3)
a[0] = {1, 2, 3}
b[0] = {10, 20, 30}
local op = vxl.new("vxl.op")
op.op = "+"
op:matrixcalc({a, "calc_b", 42}, out)
expect_list(out[0], {11, 22, 33}, "sum")
op.op = "*"
op:matrixcalc({"calc_a", b}, "calc_out")
expect_list(out[0], {10, 40, 90}, "product")
-- A wrong list argument is reported and gives an empty list.
op:matrixcalc(5, out)
expect_eq(tomatrix(a), tomatrix("calc_a"), "wrapper and name give one matrix")
expect_error("invalid matrix type: must be a string or vexil object", tomatrix, 5)
expect_error("invalid matrix object", tomatrix, "calc_none")
expect_error("invalid matrix object", tomatrix, op)
expect_error("invalid matrix object", tomatrix, io.stdout)
