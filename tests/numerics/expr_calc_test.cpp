// "matrix_calc" of the expression evaluator: the planes it computes and the
// ones it leaves alone.
#include "support/atoms.hpp"
#include "support/console_capture.hpp"
#include "support/matrix.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test::P;
using test::S;

std::vector<float> planes_of(void *m)
{
    const vxl_matrix_info info = test::info_of(m);
    float *data = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &data);
    return std::vector<float>(data, data + info.dim[0] * info.planecount);
}

TEST(ExprCalc, APlaneThatCannotEvaluateKeepsItsContents)
{
    test::console_capture console;
    auto *x = static_cast<vxl_expr *>(vxl_object_new(gensym("vxl_expr")));
    std::vector<qor_atom> texts = {S("0.5"), S("a & b")};
    object_attr_setvalueof(x, gensym("expr"), long(texts.size()), texts.data());
    ASSERT_NE(x->tree[1], nullptr); // "a & b" parses, its INOP kept
    test::matrix_ptr out = test::make("float32", 4, {2});
    qor_atom nine = test::F(9);
    vxl_object_method(out.get(), _vxl_sym_setall, P(1), &nine);
    EXPECT_EQ(vxl_object_method(x, _vxl_sym_matrix_calc, nullptr, out.get()), nullptr);
    EXPECT_EQ(planes_of(out.get()), (std::vector<float>{0.5f, 9, 0.5f, 9, 0.5f, 9, 0.5f, 9}));
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>(2, "vxl.expr: could not resolve variable &"));
    EXPECT_EQ(vxl_err(reinterpret_cast<intptr_t>(vxl_object_method(x, _vxl_sym_matrix_calc, nullptr, nullptr))),
              VXL_ERR_INVALID_PTR);
    vxl_object_free(x);
}

} // namespace
