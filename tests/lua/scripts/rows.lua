-- Matrix rows by number key, counted from 0.
local c = vxl.matrix("rows_c", 2, "char", 3, 2)
c[0] = {1, 2, 3, 4, 5, 6}
c[1] = {300, -5, 1.9, 0/0, 7}
expect_list(c[0], {1, 2, 3, 4, 5, 6}, "row 0")
expect_list(c[1], {255, 0, 1, 0, 7, 0}, "last row, saturated")
expect_list(c["1"], c[1], "numeric string key")
expect_error("row 2 is outside the matrix", function() return c[2] end)
expect_error("row -1 is outside the matrix", function() c[-1] = {1} end)
expect_error("is outside the matrix", function() return c[0/0] end)

local l = vxl.matrix("rows_l", 1, "long", 3)
l[0] = {3e10, -3e10, -2.7}
expect_list(l[0], {2147483647, -2147483648, -2}, "long saturates")
expect_error("row 1 is outside the matrix", function() return l[1] end)

local f = vxl.matrix("rows_f", 2, "float32", 2)
f[0] = {0.5, 1e40, -0.25}
local r = f[0]
expect_eq(r[1], 0.5) expect_eq(r[2], math.huge) expect_eq(r[3], -0.25) expect_eq(r[4], 0)

local d = vxl.matrix("rows_d", 1, "float64", 2, 3)
d[2] = {0.1, 0.2}
expect_list(d[2], {0.1, 0.2}, "float64")

-- A handle matrix's data exists only while locked.
local hm = handle_matrix("rows_handle")
local h = vxl.matrix("rows_handle")
expect_list(h[0], {10, 20, 30, 40}, "handle row 0")
h[1] = {1, 2}
expect_list(h[1], {1, 2, 0, 0}, "handle row 1")
h = nil collectgarbage("collect")
free_matrix(hm)

-- Other keys are members.
expect_eq(c.planecount, 2, "member")
c.planecount = 1
expect_eq(c.planecount, 1, "member write")
