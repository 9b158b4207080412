// Inspector labels of the linear-algebra operators and the expression evaluator.
#include "support/inspector.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Inspector, LabelsOfTheNumericsClasses)
{
    const struct {
        const char *cls, *attr, *want;
    } rows[] = {
        {"vxl_la_uppertri", "thresh", "Thresh"},   {"vxl_la_inverse", "thresh", "Thresh"},
        {"vxl_la_determinant", "thresh", "Thresh"}, {"vxl_la_uppertri", "swapcount", "Swapcount"},
        {"vxl_expr", "expr", "Expr"},               {"vxl_expr", "precision", "Precision"},
        {"vxl_expr", "verbose", "Verbose"},         {"vxl_expr", "cache", "Cache"},
    };
    for (auto &r : rows)
        EXPECT_EQ(test::inspector_meta(r.cls, r.attr, "label"), r.want) << r.cls << " " << r.attr;
}

} // namespace
