// The C boundary of the matrix sources: a message whose own C++ allocates
// answers its error code when that allocation fails, and nothing is thrown
// into the caller.
#include "support/atoms.hpp"
#include "support/failing_allocation.hpp"
#include "support/matrix.hpp"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MatrixBoundary, AnImageNamedLongerThanAStringHoldsInPlaceIsOutOfMemoryWhenItsCopyFails)
{
    initialize();
    test::matrix_ptr m = test::make("char", 4, {2, 2});
    const std::string name(64, 'n');
    qor_atom a = test::S(name.c_str());
    qor_atom rv = test::L(99);
    qor_symbol *message = gensym("importmovie_as_surface");
    const intptr_t answer = test::first_allocation_failing(
        [&] { return vxl_object_method(m.get(), message, test::P(1), &a, &rv); });
    EXPECT_EQ(answer, VXL_ERR_OUT_OF_MEM);
    EXPECT_EQ(test::info_of(m.get()).dim[0], 2); // the matrix as it was
}

} // namespace
