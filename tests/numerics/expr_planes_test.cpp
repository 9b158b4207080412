// The plane copies of an expression, the input plane a leaf reads and the
// output plane a tree writes, against the matrix copy making the same two
// steps: the same values bit for bit, for the types the banded copies take
// and for those left to the matrix copy.
#include "numerics/expr_eval_support.hpp"
#include "vexil/frommatrix.h"

#include <iterator>
#include <limits>
#include <string>

namespace {

using test::make;
using test::matrix_ptr;
using test::S;
using test::fill;
using test::same_bytes;

class ExprPlanes : public test::ExprEvalFixture {};

void copy(void *dst, int64_t dplane, void *src, int64_t splane)
{
    vxl_matrix_frommatrix_info planes{};
    std::fill(std::begin(planes.planemap), std::end(planes.planemap), -1);
    planes.planemap[dplane] = splane;
    vxl_object_method(dst, _vxl_sym_frommatrix, src, &planes);
}

TEST_F(ExprPlanes, InputAndOutputPlanesHoldTheMatrixCopysValues)
{
    struct pair {
        const char *in, *out;
    };
    const pair pairs[] = {{"char", "float32"}, {"float32", "char"},  {"char", "char"},
                          {"float32", "float32"}, {"long", "char"}, {"float64", "float32"}};
    set({"in[0]"});
    for (const pair &t : pairs) {
        SCOPED_TRACE(std::string(t.in) + " to " + t.out);
        const std::vector<int64_t> dims = {259, 7};
        matrix_ptr in = make(t.in, 4, dims), out = make(t.out, 4, dims), want = make(t.out, 4, dims);
        fill(in.get());
        ASSERT_EQ(calc(in.get(), out.get()), VXL_ERR_NONE);
        // What the leaf and the output plane hold through the matrix copy.
        matrix_ptr node = make("float32", 1, dims);
        for (int64_t p = 0; p < 4; ++p) {
            copy(node.get(), 0, in.get(), p);
            copy(want.get(), p, node.get(), 0);
        }
        EXPECT_TRUE(same_bytes(out.get(), want.get()));
    }
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

// An input of other dimensions is resampled by the matrix copy, as before.
TEST_F(ExprPlanes, AnInputOfOtherDimensionsIsResampled)
{
    set({"in[0]"});
    matrix_ptr in = make("char", 1, {4, 2}), out = make("char", 1, {8, 4}), want = make("char", 1, {8, 4});
    fill(in.get());
    ASSERT_EQ(calc(in.get(), out.get()), VXL_ERR_NONE);
    matrix_ptr node = make("float32", 1, {8, 4});
    copy(node.get(), 0, in.get(), 0);
    copy(want.get(), 0, node.get(), 0);
    EXPECT_TRUE(same_bytes(out.get(), want.get()));
}

} // namespace
