// What an exported function of the functor layer answers when the C++ inside
// it throws: the allocation failure is injected through operator new.
#include "functor_support.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstddef>
#include <new>

namespace {

// Allocations through operator new on this thread until the one that
// throws; 0 for none.
thread_local long allocations_left = 0;

// The allocation that comes n allocations from now fails, while it lives.
struct failing_allocation {
    explicit failing_allocation(long n) { allocations_left = n; }
    ~failing_allocation() { allocations_left = 0; }
};

} // namespace

// Every other allocation goes on to the operator new the program would use
// without this one (the sanitizer's or the standard library's), whose
// deletes then still match.
void *operator new(std::size_t size)
{
    using operator_new = void *(*)(std::size_t);
    static const auto next = reinterpret_cast<operator_new>(dlsym(RTLD_NEXT, "_Znwm"));
    if (allocations_left > 0 && --allocations_left == 0)
        throw std::bad_alloc();
    return next(size);
}

namespace {

TEST(FunctorBoundary, AnAllocationFailureInsideAnExportedFunctionAnswersOutOfMemory)
{
    initialize();
    vxl_functor_wrapper w{};
    // Names past the short-string buffer, so that joining them allocates.
    qor_symbol *category = gensym("a_category_longer_than_a_short_string");
    qor_symbol *name = gensym("a_name_longer_than_a_short_string");
    vxl_err err = VXL_ERR_NONE;
    {
        failing_allocation fail(1);
        err = vxl_functor_noise_evaluator_init(&w, category, name);
    }
    EXPECT_EQ(err, VXL_ERR_OUT_OF_MEM);
    EXPECT_EQ(w.ob, nullptr);
    EXPECT_EQ(vxl_functor_noise_evaluator_init(&w, gensym("noise"), gensym("gradient")), VXL_ERR_NONE);
    vxl_object_free(w.ob);
}

} // namespace
