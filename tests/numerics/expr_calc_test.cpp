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

// An expression without a value, one that did not parse or one that parsed
// but cannot be evaluated, keeps its planes and says why once per plane; the
// other planes are computed and the calculation answers an error.
TEST(ExprCalc, APlaneThatCannotEvaluateKeepsItsContents)
{
    struct row {
        const char *text;
        bool parses;
        std::vector<std::string> errors; // while parsing and calculating
    };
    const std::string amp = "vxl.expr: could not resolve variable &";
    const row rows[] = {
        {"a & b", true, {amp, amp}}, // its INOP kept
        {"foo(1)", false, {"vxl.expr: unknown function foo"}},
        {"sin x", false, {"vxl.expr: operator expects parentheses sin"}},
        {"", true, {}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.text);
        test::console_capture console;
        auto *x = static_cast<vxl_expr *>(vxl_object_new(gensym("vxl_expr")));
        std::vector<qor_atom> texts = {S("0.5"), S(r.text)};
        object_attr_setvalueof(x, gensym("expr"), long(texts.size()), texts.data());
        EXPECT_EQ(x->tree[1] != nullptr, r.parses);
        test::matrix_ptr out = test::make("float32", 4, {2});
        qor_atom nine = test::F(9);
        vxl_object_method(out.get(), _vxl_sym_setall, P(1), &nine);
        EXPECT_EQ(vxl_err(reinterpret_cast<intptr_t>(vxl_object_method(x, _vxl_sym_matrix_calc, nullptr, out.get()))),
                  VXL_ERR_GENERIC);
        EXPECT_EQ(planes_of(out.get()), (std::vector<float>{0.5f, 9, 0.5f, 9, 0.5f, 9, 0.5f, 9}));
        EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), r.errors);
        EXPECT_EQ(vxl_err(reinterpret_cast<intptr_t>(vxl_object_method(x, _vxl_sym_matrix_calc, nullptr, nullptr))),
                  VXL_ERR_INVALID_PTR);
        vxl_object_free(x);
    }
}

} // namespace
