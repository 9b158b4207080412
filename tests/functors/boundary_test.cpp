// What an exported function of the functor layer answers when the C++ inside
// it throws: the allocation failure is injected through operator new.
#include "functor_support.hpp"
#include "support/failing_allocation.hpp"

#include <gtest/gtest.h>

namespace {

TEST(FunctorBoundary, AnAllocationFailureInsideAnExportedFunctionAnswersOutOfMemory)
{
    initialize();
    vxl_functor_wrapper w{};
    // Names past the short-string buffer, so that joining them allocates.
    qor_symbol *category = gensym("a_category_longer_than_a_short_string");
    qor_symbol *name = gensym("a_name_longer_than_a_short_string");
    EXPECT_EQ(test::first_allocation_failing([&] { return vxl_functor_noise_evaluator_init(&w, category, name); }),
              VXL_ERR_OUT_OF_MEM);
    EXPECT_EQ(w.ob, nullptr);
    EXPECT_EQ(vxl_functor_noise_evaluator_init(&w, gensym("noise"), gensym("gradient")), VXL_ERR_NONE);
    vxl_object_free(w.ob);
}

} // namespace
