// A fixture for evaluating expressions: an evaluator, the console, and
// matrices made from values.
#pragma once

#include "support/atoms.hpp"
#include "support/console_capture.hpp"
#include "support/matrix.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

namespace test {

// A float32 matrix holding the values, planes of a cell together, rows after
// each other.
inline matrix_ptr float32_of(int64_t planes, std::vector<int64_t> dims, const std::vector<float> &values)
{
    matrix_ptr m = make("float32", planes, dims);
    const vxl_matrix_info i = info_of(m.get());
    char *data = nullptr;
    vxl_object_method(m.get(), _vxl_sym_getdata, &data);
    // This counts floats, not bytes: 2 planes by 6 cells make 12 floats, so each memcpy moves 48
    // bytes. Nothing checks the length of values, which must hold this many for every row.
    const size_t row = size_t(i.dim[0] * planes);
    // Rows are copied one at a time because dimstride[1], in bytes, may be larger than the packed
    // row.
    for (int64_t y = 0; y < i.dim[1]; ++y)
        std::memcpy(data + y * i.dimstride[1], values.data() + size_t(y) * row, row * sizeof(float));
    return m;
}

inline void setall(void *m, qor_atom v)
{
    vxl_object_method(m, _vxl_sym_setall, P(1), &v);
}

inline void expect_near(const std::vector<double> &got, const std::vector<double> &want, double tolerance)
{
    // The assertion leaves only this helper, not the calling test; it keeps the loop from reading
    // past the shorter vector.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], tolerance) << "at " << i;
}

// Values of every kind a conversion treats apart, then a ramp.
inline double value_at(int64_t k)
{
    // Among these are halfway points between steps of 1/255, a number too small for a normal float
    // (1e-40), and two outside the range of int32 (-3e9 and 3e9).
    static const double special[] = {std::nan(""), INFINITY, -INFINITY, -1, 0, -0.0, 1, 2, 0.5 / 255, 1 / 255.0,
                                     254.5 / 255, 1e-40, 0.9999999, 1.0000001, 127.5, -3e9, 3e9};
    constexpr int64_t n = int64_t(std::size(special));
    // The ramp repeats every 600 values and runs from -0.5 to just under 1.5; k = 17, the first
    // after the table, gives 17/300 - 0.5 = -0.443. A negative k would index before the table.
    return k < n ? special[k] : double(k % 600) / 300.0 - 0.5;
}

// Every cell of the matrix, cells counted from `from`.
inline void fill(void *m, int64_t from = 0)
{
    const vxl_matrix_info i = info_of(m);
    char *data = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &data);
    // A second dimension of 0 still counts as one row.
    for (int64_t y = 0; y < std::max<int64_t>(i.dim[1], 1); ++y)
        for (int64_t x = 0; x < i.dim[0] * i.planecount; ++x) {
            char *at = data + y * i.dimstride[1];
            // Planes are counted as well: with 2 planes, 6 cells a row and from = 0, x = 3 in row
            // 1 gives 12 + 3 = 15.
            const int64_t k = y * i.dim[0] * i.planecount + x + from;
            // As 7 and 256 share no factor, char data passes through all 256 values before
            // repeating. The long values stay within -35000 to 35000, which is more than 16 bits
            // hold. Any type not named here is written as double.
            if (i.type == _vxl_sym_char)
                reinterpret_cast<uint8_t *>(at)[x] = uint8_t(k * 7 % 256);
            else if (i.type == _vxl_sym_long)
                reinterpret_cast<int32_t *>(at)[x] = int32_t(k * 7919 % 70001 - 35000);
            else if (i.type == _vxl_sym_float32)
                reinterpret_cast<float *>(at)[x] = float(value_at(k));
            else
                reinterpret_cast<double *>(at)[x] = value_at(k);
        }
}

inline bool same_bytes(void *a, void *b)
{
    // Each matrix is stepped by its own stride, so padding at the end of rows is not compared. The
    // extent comes from a alone, so b must have the same type, planes and dimensions. Comparing
    // bytes lets identical NaNs match and tells -0.0 from 0.
    const vxl_matrix_info i = info_of(a), j = info_of(b);
    char *p = nullptr, *q = nullptr;
    vxl_object_method(a, _vxl_sym_getdata, &p);
    vxl_object_method(b, _vxl_sym_getdata, &q);
    for (int64_t y = 0; y < std::max<int64_t>(i.dim[1], 1); ++y)
        if (std::memcmp(p + y * i.dimstride[1], q + y * j.dimstride[1], size_t(i.dim[0] * i.dimstride[0])) != 0)
            return false;
    return true;
}

class ExprEvalFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        initialize();
        x = static_cast<vxl_expr *>(vxl_object_new(gensym("vxl_expr")));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so tests may use x without
        // checking it.
        ASSERT_NE(x, nullptr);
    }
    // x is freed before the fixture's members are destroyed, so the console is still there at that
    // point.
    void TearDown() override { vxl_object_free(x); }

    void set(const std::vector<const char *> &texts)
    {
        // The position of a text is the index of its expression, the same i that top_matrix takes.
        std::vector<qor_atom> a;
        for (const char *t : texts)
            a.push_back(S(t));
        object_attr_setvalueof(x, gensym("expr"), long(a.size()), a.data());
    }
    void set_attr(const char *name, qor_atom v) { object_attr_setvalueof(x, gensym(name), 1, &v); }
    vxl_err calc(void *inputs, void *outputs)
    {
        return vxl_err(reinterpret_cast<intptr_t>(vxl_object_method(x, _vxl_sym_matrix_calc, inputs, outputs)));
    }
    // The node matrix of the first top-level node of expression i.
    void *top_matrix(int i)
    {
        // The result is null when the node carries no token.
        auto *t = static_cast<vxl_expr_token *>(vxl_tree_node_getthing(vxl_tree_node_getchild(x->tree[i], 0)));
        return t ? t->data : nullptr;
    }
    std::vector<std::string> errors() const { return console.texts(QOR_CONSOLE_ERROR); }

    console_capture console;
    vxl_expr *x = nullptr;
};

} // namespace test
