// The code-generated operator at the C boundary: a compile or a calculation
// whose allocation fails answers "OMEM" and leaves the operator usable.
#include "support/failing_allocation.hpp"
#include "support/matrix.hpp"
#include "tests/gl/materials/zeg_engine_fixture.hpp"

namespace {

using namespace zegtest;

class ZegBoundary : public engine_fixture {};

TEST_F(ZegBoundary, AFailedAllocationIsTheAnswerAndTheNextCallWorks)
{
    folder.write("twice.zegpat", "zegpat 1\nin a\nout o = a * 2\n");
    void *op = keep(vxl_object_new(S("vxl_zeg")));
    vxl_attr_setsym(op, S("zeg"), S("twice"));
    auto a = test::make("float32", 1, {3, 3}), o = test::make("float32", 1, {3, 3});
    *static_cast<float *>(data_of(a.get())) = 4;
    auto message = [&](const char *name) {
        return vxl_object_method(op, S(name), P(0), nullptr);
    };
    auto calc = [&] { return vxl_object_method(op, _vxl_sym_matrix_calc, a.get(), o.get()); };
    EXPECT_EQ(test::first_allocation_failing([&] { return message("compile"); }), VXL_ERR_OUT_OF_MEM);
    EXPECT_EQ(message("compile"), nullptr);
    EXPECT_EQ(calc(), nullptr); // described and compiled: the next one only calculates
    EXPECT_EQ(test::first_allocation_failing(calc), VXL_ERR_OUT_OF_MEM);
    EXPECT_EQ(calc(), nullptr);
    EXPECT_EQ(*static_cast<float *>(data_of(o.get())), 8);
}

} // namespace
