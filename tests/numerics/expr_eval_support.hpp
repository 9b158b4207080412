// A fixture for evaluating expressions: an evaluator, the console, and
// matrices made from values.
#pragma once

#include "support/atoms.hpp"
#include "support/console_capture.hpp"
#include "support/matrix.hpp"

#include <gtest/gtest.h>

#include <cstring>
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
    const size_t row = size_t(i.dim[0] * planes);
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
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], tolerance) << "at " << i;
}

class ExprEvalFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        initialize();
        x = static_cast<vxl_expr *>(vxl_object_new(gensym("vxl_expr")));
        ASSERT_NE(x, nullptr);
    }
    void TearDown() override { vxl_object_free(x); }

    void set(const std::vector<const char *> &texts)
    {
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
        auto *t = static_cast<vxl_expr_token *>(vxl_tree_node_getthing(vxl_tree_node_getchild(x->tree[i], 0)));
        return t ? t->data : nullptr;
    }
    std::vector<std::string> errors() const { return console.texts(QOR_CONSOLE_ERROR); }

    console_capture console;
    vxl_expr *x = nullptr;
};

} // namespace test
