// The colour-space converter classes: their registration and descriptions,
// known values on every row of 3-row matrices, the output shapes, the codes
// and lock states of failures, and the mended faults: a one-column input to
// a halving class, an output on data owned elsewhere, the same matrix as
// input and output; split and single calculations give the same bytes.
#include "support/matrix.hpp"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using test::P;
using bytes = std::vector<uint8_t>;
using kernel = void (*)(int64_t, const uint8_t *, uint8_t *);

// The default deleter cannot delete a void pointer, so objects go back through vxl_object_free.
struct object_free {
    void operator()(void *o) const { vxl_object_free(o); }
};
using object_ptr = std::unique_ptr<void, object_free>;

// The attribute is set only when it is not 0, because just two of the twelve classes have it. The
// library is initialized first so that the class can be found by name.
object_ptr converter(const char *name, long noalpha = 0)
{
    initialize();
    object_ptr x(vxl_object_new(gensym(name)));
    if (x && noalpha)
        vxl_attr_setlong(x.get(), gensym("noalpha"), noalpha);
    return x;
}

// The method's answer arrives as a pointer-sized value and is narrowed to the error code. Either
// argument may be a bare matrix, a list or null, as the tests below try in turn.
vxl_err calc(void *x, void *inputs, void *outputs)
{
    return vxl_err(intptr_t(vxl_object_method(x, _vxl_sym_matrix_calc, inputs, outputs)));
}

uint8_t *data_of(void *m)
{
    // Starts as null, so a method that writes no address gives null and not a stray pointer.
    void *p = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &p);
    return static_cast<uint8_t *>(p);
}

// Rows are every index of the dimensions from 1 up, dimension 1 fastest.
int64_t row_count(const vxl_matrix_info &i)
{
    // A matrix of one dimension never enters the loop and has one row; dimensions {5, 2, 3} give 2
    // * 3 = 6.
    int64_t rows = 1;
    for (int64_t d = 1; d < i.dimcount; ++d)
        rows *= i.dim[d];
    return rows;
}

uint8_t *row_at(const vxl_matrix_info &i, uint8_t *data, int64_t r)
{
    // The row number is taken apart like a number with mixed digits. With dimensions {10, 2, 3},
    // row 3 is 3 % 2 = 1 along dimension 1, then 3 / 2 = 1 along dimension 2. Going by the strides
    // steps over any padding between rows.
    for (int64_t d = 1; d < i.dimcount; ++d) {
        data += (r % i.dim[d]) * i.dimstride[d];
        r /= i.dim[d];
    }
    return data;
}

bytes row_of(void *m, int64_t r)
{
    const vxl_matrix_info i = test::info_of(m);
    const uint8_t *p = row_at(i, data_of(m), r);
    // The length counts cells, which equals bytes only for "char" matrices. Padding after the row
    // is left out, so rows of matrices with different strides can be compared.
    return bytes(p, p + i.dim[0] * i.planecount);
}

// A "char" matrix whose rows all hold the bytes given, or random bytes.
test::matrix_ptr char_matrix(int64_t planes, std::vector<int64_t> dims, const bytes &row = {}, unsigned seed = 1)
{
    test::matrix_ptr m = test::make("char", planes, std::move(dims));
    const vxl_matrix_info i = test::info_of(m.get());
    std::mt19937 gen(seed);
    // The generator runs on from row to row, so random rows differ and a calculation that takes
    // the wrong row is noticed. A row passed in must hold dim[0] * planecount bytes, since it is
    // indexed over that whole length.
    for (int64_t r = 0; r < row_count(i); ++r) {
        uint8_t *p = row_at(i, data_of(m.get()), r);
        for (int64_t k = 0; k < i.dim[0] * i.planecount; ++k)
            p[k] = row.empty() ? uint8_t(gen()) : row[size_t(k)];
    }
    return m;
}

// A matrix of the record's layout on the bytes given, which stay the caller's.
test::matrix_ptr referring(int64_t planes, std::vector<int64_t> dims, std::vector<int64_t> strides, int64_t size,
                           uint8_t *data)
{
    // The caller's strides and size replace those of the record, so a test can lay rows without
    // padding over a buffer of its own. That buffer must outlive the matrix.
    vxl_matrix_info i = test::record("char", planes, std::move(dims), VXL_MATRIX_DATA_REFERENCE);
    for (size_t d = 0; d < strides.size(); ++d)
        i.dimstride[d] = strides[d];
    i.size = size;
    test::matrix_ptr m(vxl_matrix_new(nullptr));
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_EQ(vxl_err(intptr_t(vxl_object_method(m.get(), _vxl_sym_setinfo_ex, &i))), VXL_ERR_NONE);
    // With null the matrix keeps its record but has no data, which is the input one of the failure
    // cases needs.
    if (data)
        vxl_object_method(m.get(), _vxl_sym_data, data);
    return m;
}

// ---- registration ----

std::string private_messages(qor_class *c)
{
    // The names are run together without a separator, so comparing the result with one name also
    // proves that there is no second private message.
    long n = 0;
    qor_messentry **list = class_messlist(c, &n);
    std::string out;
    for (long i = 3; i < n; ++i) // after "class_vexil", "importattrs" and "exportattrs"
        if (list[i]->m_type[0] == QOR_A_CANT)
            out += list[i]->m_sym->s_name;
    return out;
}

TEST(Converters, TwelveClassesWithTheirDescriptions)
{
    initialize();
    struct row {
        const char *name;
        long planecount; // every io's, 0 for any
        char planelink;  // of output 1
        long out_min, out_max;
        bool noalpha;
    } rows[] = {
        {"vxl_uyvy2argb", 0, 1, 3, 4, true},  {"vxl_argb2uyvy", 4, 1, 4, 4, false},
        {"vxl_uyvy2ayuv", 0, 1, 3, 4, true},  {"vxl_ayuv2uyvy", 4, 1, 4, 4, false},
        {"vxl_argb2ayuv", 4, 1, 4, 4, false}, {"vxl_ayuv2argb", 4, 1, 4, 4, false},
        {"vxl_uyvy2luma", 1, 0, 1, 1, false}, {"vxl_luma2uyvy", 0, 0, 4, 4, false},
        {"vxl_ayuv2luma", 1, 0, 1, 1, false}, {"vxl_luma2ayuv", 0, 0, 4, 4, false},
        {"vxl_uyvy2yuy2", 4, 1, 4, 4, false}, {"vxl_yuy22yuvy", 4, 1, 4, 4, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        qor_class *c = vxl_class_findbyname(gensym(r.name));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(private_messages(c), "matrix_calc");
        auto *mop = static_cast<vxl_mop *>(vxl_class_adornment_get(c, _vxl_sym_vxl_mop));
        ASSERT_NE(mop, nullptr);
        EXPECT_EQ(mop->inputcount, 1);
        EXPECT_EQ(mop->outputcount, 1);
        // Inputs and outputs are numbered from 1, not from 0.
        auto *in = static_cast<vxl_mop_io *>(vxl_object_method(mop, _vxl_sym_getinput, P(1)));
        auto *out = static_cast<vxl_mop_io *>(vxl_object_method(mop, _vxl_sym_getoutput, P(1)));
        // Fatal, because both pointers are dereferenced in the loop below.
        ASSERT_TRUE(in && out);
        for (vxl_mop_io *io : {in, out}) {
            EXPECT_EQ(io->typecount, 1);
            EXPECT_EQ(io->types[0], _vxl_sym_char);
        }
        // A table entry of 0 stands for the limits 1 to 32. Two planes are within these limits for
        // vxl_uyvy2argb, yet calculating with them answers VXL_ERR_MISMATCH_PLANE, as the failure
        // test shows.
        EXPECT_EQ(in->minplanecount, r.planecount ? r.planecount : 1);
        EXPECT_EQ(in->maxplanecount, r.planecount ? r.planecount : 32);
        // The output's dimensions do not follow the input's, since several classes double or halve
        // the width and set the shape themselves.
        EXPECT_EQ(out->dimlink, 0);
        EXPECT_EQ(out->planelink, r.planelink);
        EXPECT_EQ(out->minplanecount, r.out_min);
        EXPECT_EQ(out->maxplanecount, r.out_max);
        auto *attr = static_cast<vxl_attr *>(vxl_class_attr_get(c, gensym("noalpha")));
        EXPECT_EQ(attr != nullptr, r.noalpha);
        if (attr) {
            EXPECT_EQ(attr->type, _vxl_sym_long);
            EXPECT_EQ(attr->flags, 0x8040000);
            // A new object starts with the alpha plane on, which is why converter() need not set a
            // 0. The temporary object lives until the end of the whole statement, so the pointer
            // stays valid during the call.
            EXPECT_EQ(vxl_attr_getlong(converter(r.name).get(), gensym("noalpha")), 0);
        }
    }
}

// ---- values ----

TEST(Converters, KnownValuesOnEveryRowOfThreeRowMatrices)
{
    // The values follow from the integer formulas. For the red pair each luma sum is 306 * 255 =
    // 78030, and 78030 * 883 >> 20 is 65, so Y is 81. The pair's grey is 156060 >> 10 = 152; Cb is
    // (-152 * 37027 >> 17) + 128 = -43 + 128 = 85, and Cr is ((510 - 152) * 46727 >> 17) + 128 =
    // 255. Rounding is downward, so luma 255 becomes Y 235 but returns as 253.
    struct known {
        const char *what, *name;
        long noalpha;
        int64_t in_planes;
        bytes in;
        int64_t out_planes;
        bytes out;
    } cases[] = {
        {"a black pair, any alpha", "vxl_argb2uyvy", 0, 4, {7, 0, 0, 0, 200, 0, 0, 0}, 4, {128, 16, 128, 16}},
        {"a white pair", "vxl_argb2uyvy", 0, 4, {255, 255, 255, 255, 0, 255, 255, 255}, 4, {128, 235, 128, 235}},
        {"a pure red pair", "vxl_argb2uyvy", 0, 4, {255, 255, 0, 0, 255, 255, 0, 0}, 4, {85, 81, 255, 81}},
        {"black UYVY", "vxl_uyvy2argb", 0, 4, {128, 16, 128, 16}, 4, {255, 0, 0, 0, 255, 0, 0, 0}},
        {"Y 255 is white", "vxl_uyvy2argb", 0, 4, {128, 255, 128, 255}, 4, {255, 255, 255, 255, 255, 255, 255, 255}},
        {"Y 235 is grey 253", "vxl_uyvy2argb", 0, 4, {128, 235, 128, 235}, 4, {255, 253, 253, 253, 255, 253, 253, 253}},
        {"Y 16 and below are 0", "vxl_uyvy2argb", 1, 4, {128, 3, 128, 16}, 3, {0, 0, 0, 0, 0, 0}},
        {"luma 255 is Y 235", "vxl_luma2uyvy", 0, 1, {255, 255}, 4, {128, 235, 128, 235}},
        {"Y 235 is luma 253", "vxl_uyvy2luma", 0, 4, {128, 235, 128, 235}, 1, {253, 253}},
        {"luma 1 is Y 16", "vxl_luma2ayuv", 0, 1, {1}, 4, {255, 16, 128, 128}},
        {"Y 16 is luma 0", "vxl_ayuv2luma", 0, 4, {9, 16, 128, 128}, 1, {0}},
        // Pair 0 is its own pair before; pair 1's left pixel averages (101 + 120) >> 1.
        {"the left pixel's averaged chroma", "vxl_uyvy2ayuv", 0, 4, {101, 50, 200, 60, 120, 70, 100, 80}, 4,
         {255, 50, 101, 200, 255, 60, 101, 200, 255, 70, 110, 150, 255, 80, 120, 100}},
        {"UYVY to YUY2", "vxl_uyvy2yuy2", 0, 4, {10, 20, 30, 40}, 4, {20, 10, 40, 30}},
        {"YUY2 to UYVY", "vxl_yuy22yuvy", 0, 4, {20, 10, 40, 30}, 4, {10, 20, 30, 40}},
        {"pure blue's Cb is 255", "vxl_argb2ayuv", 0, 4, {9, 0, 0, 255}, 4, {9, 40, 255, 108}},
        {"and back", "vxl_ayuv2argb", 0, 4, {9, 40, 255, 108}, 4, {9, 0, 0, 252}},
    };
    for (const known &k : cases) {
        SCOPED_TRACE(k.what);
        auto x = converter(k.name, k.noalpha);
        // The width comes from the length of the row: 8 bytes of 4 planes are 2 columns. All three
        // rows hold the same bytes, so each output row must match the same answer.
        auto in = char_matrix(k.in_planes, {int64_t(k.in.size()) / k.in_planes, 3}, k.in);
        // The output starts as a single cell, so the shape checked below can only come from the
        // calculation.
        auto out = char_matrix(4, {1, 1});
        ASSERT_EQ(calc(x.get(), in.get(), out.get()), VXL_ERR_NONE);
        const vxl_matrix_info o = test::info_of(out.get());
        EXPECT_EQ(o.planecount, k.out_planes);
        EXPECT_EQ(o.dim[0], int64_t(k.out.size()) / k.out_planes);
        // Fatal, because row_at wraps row numbers that are too large; an output with too few rows
        // would have the same row compared twice and could pass.
        ASSERT_EQ(o.dim[1], 3);
        for (int64_t r = 0; r < 3; ++r)
            EXPECT_EQ(row_of(out.get(), r), k.out) << "row " << r;
    }
}

// UYVY and YUY2 cells swap the bytes of each half.
void swap_halves(int64_t n, const uint8_t *in, uint8_t *out)
{
    // The swap is its own inverse, {10, 20, 30, 40} to {20, 10, 40, 30} and back, so this one
    // function is the reference for both directions.
    for (int64_t k = 0; k < 4 * n; k += 4) {
        const uint8_t cell[4] = {in[k + 1], in[k], in[k + 3], in[k + 2]};
        std::memcpy(out + k, cell, 4);
    }
}

// Each class's output shape, and each of its rows the row kernel the class
// names over the units of the row.
TEST(Converters, OutputsTakeTheClassShapeAndEveryRowItsKernel)
{
    // A unit is what a kernel converts in one step: a pair of pixels for the classes that halve
    // the width, so 7 columns give 3 units, and one UYVY cell for those that double it, so 5 cells
    // give 10 pixels. The case with the single dimension {5} checks a matrix that is just one row.
    struct shape {
        const char *name;
        long noalpha;
        int64_t in_planes;
        std::vector<int64_t> in_dims;
        int64_t out_planes;
        std::vector<int64_t> out_dims;
        // The kernel depends on more than the class: a 3-plane input or the noalpha attribute
        // selects the variant without alpha.
        kernel k;
        int64_t units; // of each row
    } cases[] = {
        // The last column of an odd width is not converted.
        {"vxl_argb2uyvy", 0, 4, {7, 2}, 4, {3, 2}, vxl_argb2uyvy_vector_char, 3},
        {"vxl_argb2uyvy", 0, 3, {7, 2}, 4, {3, 2}, vxl_rgb2uyvy_vector_char, 3},
        {"vxl_ayuv2uyvy", 0, 4, {6, 2}, 4, {3, 2}, vxl_ayuv2uyvy_vector_char, 3},
        {"vxl_ayuv2uyvy", 0, 3, {6, 2}, 4, {3, 2}, vxl_yuv2uyvy_vector_char, 3},
        {"vxl_uyvy2argb", 0, 4, {5, 2, 3}, 4, {10, 2, 3}, vxl_uyvy2argb_vector_char, 5},
        {"vxl_uyvy2argb", 1, 4, {5, 2}, 3, {10, 2}, vxl_uyvy2rgb_vector_char, 5},
        {"vxl_uyvy2ayuv", 0, 4, {5, 2}, 4, {10, 2}, vxl_uyvy2ayuv_vector_char, 5},
        {"vxl_uyvy2ayuv", 1, 4, {5, 2}, 3, {10, 2}, vxl_uyvy2yuv_vector_char, 5},
        {"vxl_argb2ayuv", 0, 4, {5, 2}, 4, {5, 2}, vxl_argb2ayuv_vector_char, 5},
        {"vxl_ayuv2argb", 0, 4, {5}, 4, {5}, vxl_ayuv2argb_vector_char, 5},
        {"vxl_uyvy2luma", 0, 4, {5, 2}, 1, {10, 2}, vxl_uyvy2luma_vector_char, 5},
        {"vxl_luma2uyvy", 0, 1, {11, 2}, 4, {5, 2}, vxl_luma2uyvy_vector_char, 5},
        {"vxl_ayuv2luma", 0, 4, {5, 2}, 1, {5, 2}, vxl_ayuv2luma_vector_char, 5},
        {"vxl_luma2ayuv", 0, 1, {5, 2}, 4, {5, 2}, vxl_luma2ayuv_vector_char, 5},
        {"vxl_uyvy2yuy2", 0, 4, {320, 240}, 4, {320, 240}, swap_halves, 320},
        {"vxl_yuy22yuvy", 0, 4, {320, 240}, 4, {320, 240}, swap_halves, 320},
    };
    for (const shape &s : cases) {
        SCOPED_TRACE(std::string(s.name) + " planes " + std::to_string(s.in_planes));
        auto x = converter(s.name, s.noalpha);
        auto in = char_matrix(s.in_planes, s.in_dims);
        auto out = char_matrix(4, {1, 1});
        ASSERT_EQ(calc(x.get(), in.get(), out.get()), VXL_ERR_NONE);
        const vxl_matrix_info o = test::info_of(out.get());
        EXPECT_EQ(o.planecount, s.out_planes);
        // Comparing whole vectors checks the number of dimensions along with their sizes.
        ASSERT_EQ(std::vector<int64_t>(o.dim, o.dim + o.dimcount), s.out_dims);
        for (int64_t r = 0; r < row_count(o); ++r) {
            bytes want(size_t(o.dim[0] * o.planecount));
            // Row r has the same number in both matrices, since only dimension 0 changes its size.
            // The kernel runs on copies of the rows, apart from the matrices' strides and from any
            // split among threads.
            s.k(s.units, row_of(in.get(), r).data(), want.data());
            ASSERT_EQ(row_of(out.get(), r), want) << "row " << r;
        }
    }
}

// ---- codes ----

// Each failure after the output was given its record leaves it so and
// computes nothing; failing or not, both matrices get their lock states
// back, whatever they were. Only matrices of relocatable data keep a lock.
TEST(Converters, FailuresAnswerTheirCodeAndLocksAreGivenBack)
{
    initialize();
    constexpr uint64_t handle = VXL_MATRIX_DATA_HANDLE | VXL_MATRIX_DATA_FLAGS_USE;
    struct failure {
        const char *what, *name;
        // A function instead of a matrix, so that each input is built inside the loop and belongs
        // to one case only.
        std::function<test::matrix_ptr()> input;
        vxl_err code;
        qor_symbol *out_type;
        int64_t out_dim0;
    } cases[] = {
        {"a float32 input", "vxl_uyvy2argb", [] { return test::make("float32", 4, {3, 2}, handle); },
         VXL_ERR_MISMATCH_TYPE, _vxl_sym_float32, 6},
        {"a 2-plane input", "vxl_uyvy2argb", [] { return test::make("char", 2, {3, 2}, handle); },
         VXL_ERR_MISMATCH_PLANE, _vxl_sym_char, 6},
        {"a 3-plane input to UYVY to YUY2", "vxl_uyvy2yuy2", [] { return test::make("char", 3, {3, 2}, handle); },
         VXL_ERR_MISMATCH_PLANE, _vxl_sym_char, 3},
        {"a 3-plane input to YUY2 to UYVY", "vxl_yuy22yuvy", [] { return test::make("char", 3, {3, 2}, handle); },
         VXL_ERR_MISMATCH_PLANE, _vxl_sym_char, 3},
        {"a float32 input to YUY2 to UYVY", "vxl_yuy22yuvy",
         [] { return test::make("float32", 4, {3, 2}, handle); }, VXL_ERR_MISMATCH_TYPE, _vxl_sym_float32, 3},
        {"an input without data", "vxl_argb2uyvy", [] { return referring(4, {4, 2}, {4, 16}, 32, nullptr); },
         VXL_ERR_GENERIC, _vxl_sym_char, 2},
        {"no failure", "vxl_uyvy2argb", [] { return test::make("char", 4, {3, 2}, handle); }, VXL_ERR_NONE,
         _vxl_sym_char, 6},
    };
    for (const failure &f : cases) {
        SCOPED_TRACE(f.what);
        auto x = converter(f.name);
        auto in = f.input();
        auto out = test::make("char", 4, {1, 1}, handle);
        EXPECT_EQ(calc(x.get(), in.get(), out.get()), f.code);
        const vxl_matrix_info o = test::info_of(out.get());
        // The output takes over the input's type even when that type is then refused, which shows
        // that the shape is set before the input is checked. Three UYVY cells ask for 6 columns in
        // the same way.
        EXPECT_EQ(o.type, f.out_type);
        EXPECT_EQ(o.dim[0], f.out_dim0);
        EXPECT_EQ(o.dim[1], 2);
        if (f.code) {
            // The data is relocatable, so the lock is held while its address is in use. The whole
            // block must be zero, which shows that it was cleared and that no row was converted.
            test::lock(out.get(), 1);
            EXPECT_EQ(bytes(data_of(out.get()), data_of(out.get()) + o.size), bytes(size_t(o.size)));
            test::lock(out.get(), 0);
        }
        // Again, now that the output has its record: no rebuild releases its lock.
        const bool in_keeps = test::info_of(in.get()).flags & VXL_MATRIX_DATA_HANDLE;
        // The two matrices enter in opposite states, then with the states exchanged. Code that
        // always unlocked, always locked or mixed up the two matrices would fail one of the
        // passes.
        for (long held : {0L, 1L}) {
            test::lock(in.get(), held);
            test::lock(out.get(), 1 - held);
            EXPECT_EQ(calc(x.get(), in.get(), out.get()), f.code);
            // Setting the lock to 0 returns the state it had, so this line reads the state and
            // unlocks in one step. A matrix without a handle reads 0 even after a lock of 1, hence
            // in_keeps.
            EXPECT_EQ(test::lock(in.get(), 0), in_keeps ? held : 0);
            EXPECT_EQ(test::lock(out.get(), 0), 1 - held);
        }
    }
}

TEST(Converters, AMissingMatrixAnswersInvpAndTouchesNothing)
{
    auto x = converter("vxl_uyvy2argb");
    auto in = char_matrix(4, {2, 2});
    auto out = char_matrix(4, {1, 1}, {1, 2, 3, 4});
    // The whole record is kept for comparison: a missing matrix must be noticed before the output
    // is reshaped, unlike the failures above, which leave a new record behind.
    const vxl_matrix_info before = test::info_of(out.get());
    // A list with no matrix in it must answer like a null pointer, on either side.
    qor_linklist *empty = vxl_linklist_new();
    for (auto [inputs, outputs] : {std::pair<void *, void *>{nullptr, out.get()}, {in.get(), nullptr},
                                   {empty, out.get()}, {in.get(), empty}}) {
        EXPECT_EQ(calc(x.get(), inputs, outputs), VXL_ERR_INVALID_PTR);
        const vxl_matrix_info after = test::info_of(out.get());
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
        EXPECT_EQ(row_of(out.get(), 0), (bytes{1, 2, 3, 4}));
        // No lock may be left on the matrix that was present when the other one was missing.
        EXPECT_EQ(test::lock(in.get(), 0), 0);
        EXPECT_EQ(test::lock(out.get(), 0), 0);
    }
    vxl_linklist_chuck(empty);
}

// The movie path passes bare matrices; a host wrapper passes lists.
TEST(Converters, ListsAndBareMatricesAreTheSame)
{
    // Both calls use the same object and the same input, so a difference can only come from how
    // the matrices are passed.
    auto x = converter("vxl_uyvy2argb");
    auto in = char_matrix(4, {4, 3});
    auto bare = char_matrix(4, {1, 1}), listed = char_matrix(4, {1, 1});
    qor_linklist *inputs = vxl_linklist_new(), *outputs = vxl_linklist_new();
    vxl_linklist_append(inputs, in.get());
    vxl_linklist_append(outputs, listed.get());
    ASSERT_EQ(calc(x.get(), in.get(), bare.get()), VXL_ERR_NONE);
    ASSERT_EQ(calc(x.get(), inputs, outputs), VXL_ERR_NONE);
    for (int64_t r = 0; r < 3; ++r)
        EXPECT_EQ(row_of(listed.get(), r), row_of(bare.get(), r));
    // Only the lists go here; the matrices still belong to the pointers above, which free them at
    // the end of the test.
    vxl_linklist_chuck(inputs);
    vxl_linklist_chuck(outputs);
}

// ---- the mended faults ----

// A one-column input to a class that halves the width asks for one pair of
// a row that holds one pixel: the pixel is converted as a pair with itself,
// and nothing past the row is read. The rows lie in bytes of exactly their
// pixels, so that a read past them shows under AddressSanitizer.
TEST(Converters, AOneColumnInputConvertsItsPixelAsAPairWithItself)
{
    struct lone {
        const char *name;
        int64_t planes;
        kernel k;
    } cases[] = {
        {"vxl_argb2uyvy", 4, vxl_argb2uyvy_vector_char}, {"vxl_argb2uyvy", 3, vxl_rgb2uyvy_vector_char},
        {"vxl_ayuv2uyvy", 4, vxl_ayuv2uyvy_vector_char}, {"vxl_ayuv2uyvy", 3, vxl_yuv2uyvy_vector_char},
        {"vxl_luma2uyvy", 1, vxl_luma2uyvy_vector_char},
    };
    constexpr int64_t rows = 3;
    std::mt19937 gen(7);
    for (const lone &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " planes " + std::to_string(c.planes));
        std::vector<uint8_t> pixels(size_t(rows * c.planes));
        for (uint8_t &b : pixels)
            b = uint8_t(gen());
        // Both strides are one pixel, so rows follow each other without a gap. A kernel that took
        // a second pixel would get the next row's in rows 0 and 1, giving wrong bytes, and would
        // run past the buffer in row 2.
        auto in = referring(c.planes, {1, rows}, {c.planes, c.planes}, rows * c.planes, pixels.data());
        auto out = char_matrix(4, {1, 1});
        auto x = converter(c.name);
        ASSERT_EQ(calc(x.get(), in.get(), out.get()), VXL_ERR_NONE);
        const vxl_matrix_info o = test::info_of(out.get());
        // Plain halving would give 1 / 2 = 0 columns, so the width has to be held at 1.
        ASSERT_EQ(o.dim[0], 1);
        ASSERT_EQ(o.dim[1], rows);
        for (int64_t r = 0; r < rows; ++r) {
            bytes pair(&pixels[size_t(r * c.planes)], &pixels[size_t((r + 1) * c.planes)]);
            pair.insert(pair.end(), pair.begin(), pair.end());
            bytes want(4);
            // The kernel needs two pixels for its one unit, so the reference is given the pixel
            // twice in a buffer of its own.
            c.k(1, pair.data(), want.data());
            EXPECT_EQ(row_of(out.get(), r), want) << "row " << r;
        }
    }
}

// An output that refers to data owned elsewhere keeps its record when
// "setinfo" asks for more than the data holds: only the units, rows and
// higher dimensions that both matrices hold are converted. The data ends in
// guard bytes that must stay as they were.
TEST(Converters, AnOutputOnDataOwnedElsewhereIsWrittenWhereItHoldsCells)
{
    // The smaller side decides. In the first case 4 input cells could fill 8 pixels, but the
    // output holds 4, so 2 units are converted, and 2 of the 3 rows. In the second, 8 pixels make
    // 4 units and the output has room for 2, in one row.
    struct held {
        const char *name;
        std::vector<int64_t> in_dims, out_dims;
        int64_t units;
        kernel k;
    } cases[] = {
        {"vxl_uyvy2argb", {4, 3}, {4, 2}, 2, vxl_uyvy2argb_vector_char},
        {"vxl_argb2uyvy", {8, 3}, {2, 1}, 2, vxl_argb2uyvy_vector_char},
        {"vxl_argb2ayuv", {3, 3, 2}, {2, 2, 1}, 2, vxl_argb2ayuv_vector_char},
    };
    constexpr size_t guard = 64;
    for (const held &c : cases) {
        SCOPED_TRACE(c.name);
        auto in = char_matrix(4, c.in_dims);
        std::vector<int64_t> strides{4};
        int64_t size = 4;
        // Each stride is the one before times the size of the dimension before. For {2, 2, 1} the
        // strides come to 4, 8 and 16 and the size to 4 * 2 * 2 * 1 = 16, so the cells fill the
        // block right up to the guard bytes.
        for (size_t d = 0; d < c.out_dims.size(); ++d) {
            if (d > 0)
                strides.push_back(strides.back() * c.out_dims[d - 1]);
            size *= c.out_dims[d];
        }
        std::vector<uint8_t> block(size_t(size) + guard, 0xEE);
        auto out = referring(4, c.out_dims, strides, size, block.data());
        const vxl_matrix_info before = test::info_of(out.get());
        auto x = converter(c.name);
        ASSERT_EQ(calc(x.get(), in.get(), out.get()), VXL_ERR_NONE);
        const vxl_matrix_info after = test::info_of(out.get());
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
        for (int64_t r = 0; r < row_count(after); ++r) {
            bytes want(size_t(after.dim[0] * after.planecount));
            // The same row number fits both matrices, although the input has more rows, because no
            // output here goes beyond index 0 of dimension 2. A case with a larger third dimension
            // would need the row numbers translated.
            c.k(c.units, row_of(in.get(), r).data(), want.data());
            EXPECT_EQ(row_of(out.get(), r), want) << "row " << r;
        }
        EXPECT_EQ(bytes(block.begin() + size, block.end()), bytes(guard, 0xEE));
    }
}

// The same matrix as input and output is reshaped first, then read as its
// record now says: with its new, cleared data and no stride of the old.
TEST(Converters, TheSameMatrixAsInputAndOutputIsReadAsReshaped)
{
    auto x = converter("vxl_argb2uyvy");
    auto m = char_matrix(4, {8, 4});
    // The class halves 8 columns to 4, so the matrix is rebuilt as 4 by 4 before it is read. Its 4
    // cells then count as 4 pixels, or 2 units, which write 8 of the 16 bytes in each row; the
    // other 8 stay 0 from the clearing.
    ASSERT_EQ(calc(x.get(), m.get(), m.get()), VXL_ERR_NONE);
    const vxl_matrix_info i = test::info_of(m.get());
    ASSERT_EQ(i.dim[0], 4);
    // Four cells hold two pairs of pixels, black after the clearing.
    for (int64_t r = 0; r < 4; ++r)
        EXPECT_EQ(row_of(m.get(), r), (bytes{128, 16, 128, 16, 128, 16, 128, 16, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// Rows in bands on the worker threads give the bytes of one call.
TEST(ConverterThreads, SplitAndSingleCalculationsAreEqual)
{
    // The list covers all twelve classes, with extra entries for some of the variants chosen by
    // the plane count or by noalpha.
    struct form {
        const char *name;
        int64_t planes;
        long noalpha;
    } forms[] = {
        {"vxl_uyvy2argb", 4, 0}, {"vxl_uyvy2argb", 4, 1}, {"vxl_argb2uyvy", 4, 0}, {"vxl_argb2uyvy", 3, 0},
        {"vxl_uyvy2ayuv", 4, 1}, {"vxl_ayuv2uyvy", 4, 0}, {"vxl_argb2ayuv", 4, 0}, {"vxl_ayuv2argb", 4, 0},
        {"vxl_uyvy2luma", 4, 0}, {"vxl_luma2uyvy", 1, 0}, {"vxl_ayuv2luma", 4, 0}, {"vxl_luma2ayuv", 1, 0},
        {"vxl_uyvy2yuy2", 4, 0}, {"vxl_yuy22yuvy", 4, 0},
    };
    initialize();
    // These settings are global to the library, so they are saved here and put back at the end for
    // the tests that follow.
    const int64_t parallel = _vxl_parallel, threads = _vxl_parallelthreads;
    // A fixed number of threads, so that the bands do not depend on the machine that runs the
    // test.
    vxl_parallel_setthreadcount(4);
    for (const form &f : forms)
        for (const std::vector<int64_t> &dims : {std::vector<int64_t>{601, 60}, std::vector<int64_t>{201, 40, 3}}) {
            SCOPED_TRACE(std::string(f.name) + " planes " + std::to_string(f.planes) +
                         " dims " + std::to_string(dims.size()));
            auto x = converter(f.name, f.noalpha);
            // One input serves both calculations. Its odd width, 601 or 201, leaves a last column
            // over in the classes that halve, and the second shape spreads its rows over three
            // dimensions.
            auto in = char_matrix(f.planes, dims);
            auto split = char_matrix(4, {1, 1}), single = char_matrix(4, {1, 1});
            // The switch is read from the global setting, so the same object calculates split
            // first and then in a single call.
            _vxl_parallel = 1;
            ASSERT_EQ(calc(x.get(), in.get(), split.get()), VXL_ERR_NONE);
            _vxl_parallel = 0;
            ASSERT_EQ(calc(x.get(), in.get(), single.get()), VXL_ERR_NONE);
            const vxl_matrix_info i = test::info_of(single.get()), j = test::info_of(split.get());
            // Fatal, because the size from one record is used below to read both blocks.
            ASSERT_EQ(std::memcmp(&i, &j, sizeof i), 0);
            // The whole blocks are compared in one run, bytes between rows included, so a band
            // that wrote outside its own rows would show as well.
            EXPECT_EQ(bytes(data_of(split.get()), data_of(split.get()) + i.size),
                      bytes(data_of(single.get()), data_of(single.get()) + i.size));
        }
    _vxl_parallel = parallel;
    vxl_parallel_setthreadcount(long(threads));
}

} // namespace
