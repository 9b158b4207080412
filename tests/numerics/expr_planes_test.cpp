// The plane copies of an expression, the input plane a leaf reads and the
// output plane a tree writes, against the matrix copy making the same two
// steps: the same values bit for bit, for the types the banded copies take
// and for those left to the matrix copy.
#include "numerics/expr_eval_support.hpp"
#include "vexil/frommatrix.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

namespace {

using test::make;
using test::matrix_ptr;
using test::S;

class ExprPlanes : public test::ExprEvalFixture {};

// Values of every kind a conversion treats apart, then a ramp.
double value_at(int64_t k)
{
    static const double special[] = {std::nan(""), INFINITY, -INFINITY, -1, 0, -0.0, 1, 2, 0.5 / 255, 1 / 255.0,
                                     254.5 / 255, 1e-40, 0.9999999, 1.0000001, 127.5, -3e9, 3e9};
    constexpr int64_t n = int64_t(std::size(special));
    return k < n ? special[k] : double(k % 600) / 300.0 - 0.5;
}

void fill(void *m)
{
    const vxl_matrix_info i = test::info_of(m);
    char *data = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &data);
    for (int64_t y = 0; y < i.dim[1]; ++y)
        for (int64_t x = 0; x < i.dim[0] * i.planecount; ++x) {
            char *at = data + y * i.dimstride[1];
            const int64_t k = y * i.dim[0] * i.planecount + x;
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

void copy(void *dst, int64_t dplane, void *src, int64_t splane)
{
    vxl_matrix_frommatrix_info planes{};
    std::fill(std::begin(planes.planemap), std::end(planes.planemap), -1);
    planes.planemap[dplane] = splane;
    vxl_object_method(dst, _vxl_sym_frommatrix, src, &planes);
}

bool same_bytes(void *a, void *b)
{
    const vxl_matrix_info i = test::info_of(a), j = test::info_of(b);
    char *p = nullptr, *q = nullptr;
    vxl_object_method(a, _vxl_sym_getdata, &p);
    vxl_object_method(b, _vxl_sym_getdata, &q);
    for (int64_t y = 0; y < i.dim[1]; ++y)
        if (std::memcmp(p + y * i.dimstride[1], q + y * j.dimstride[1], size_t(i.dim[0] * i.dimstride[0])) != 0)
            return false;
    return true;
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
