// "frommatrix" and "frommatrix_trunc" between matrices: element conversion,
// planes, resampling, ranges, the byte copy, and the arguments refused.
#include "vexil/matrix.h"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

namespace {

// Exercises copying between matrices by sending "frommatrix" and "frommatrix_trunc" messages to
// real objects, then comparing destination cells, error codes, lock states and the caller's
// record. Most cases follow one path: build source and destination as mat, fill the source through
// its strides, optionally prepare a record, send, and read cells back. A separate object class
// imitates a matrix, so its description can be spoiled without touching a real one, and the last
// test calls exported converters directly with descriptions and data pointers. The fixture must
// run initialize() first, because the cases use the library's symbols and classes.
vxl_err send(void *dst, qor_symbol *msg, void *src, vxl_matrix_frommatrix_info *rec = nullptr)
{
    return vxl_err(intptr_t(vxl_object_method(dst, msg, src, rec)));
}

vxl_err frommatrix(void *dst, void *src, vxl_matrix_frommatrix_info *rec = nullptr)
{
    return send(dst, _vxl_sym_frommatrix, src, rec);
}

// A matrix and direct access to its cells.
struct mat {
    void *m = nullptr;
    // Starts as the request passed to vxl_matrix_new and afterwards holds what the matrix itself
    // reports, so strides and size are valid only once the constructor has finished.
    vxl_matrix_info info{};
    char *data = nullptr;

    mat(qor_symbol *type, int64_t planes, std::initializer_list<int64_t> dims, uint64_t flags = 0)
    {
        vxl_matrix_info_default(&info);
        info.type = type;
        info.planecount = planes;
        info.flags = flags;
        info.dimcount = int64_t(dims.size());
        int k = 0;
        for (int64_t d : dims)
            info.dim[k++] = d;
        m = vxl_matrix_new(&info);
        // Asking the matrix again is what supplies dimstride and size; the request above sets only
        // type, planes, flags and dimensions, and at() and bytes() depend on the other two.
        vxl_object_method(m, _vxl_sym_getinfo, &info);
        vxl_object_method(m, _vxl_sym_getdata, &data);
    }
    ~mat() { vxl_object_free(m); }
    // The destructor frees m, so a copy would free the same matrix twice.
    mat(const mat &) = delete;
    mat &operator=(const mat &) = delete;

    // Computes a byte offset from the reported strides, so row padding is honoured: with one
    // "char" plane and rows padded to 16, cell (2, 1) is at 2 * 1 + 1 * 16 = 18. T must be the
    // matrix's element type, since the plane offset is counted in sizeof(T). Coordinates are not
    // checked, and those left at zero cancel the strides of dimensions the matrix lacks.
    template <class T> T &at(int64_t x, int64_t y = 0, int64_t plane = 0, int64_t z = 0)
    {
        return *reinterpret_cast<T *>(data + x * info.dimstride[0] + y * info.dimstride[1] + z * info.dimstride[2] +
                                      plane * int64_t(sizeof(T)));
    }
    uint8_t &c(int64_t x, int64_t y = 0, int64_t plane = 0, int64_t z = 0) { return at<uint8_t>(x, y, plane, z); }
    // Covers info.size bytes, so row padding takes part in comparisons along with the cells.
    std::vector<unsigned char> bytes() const { return {data, data + info.size}; }
};

// Fills the plane map with the identity, because a zeroed map would send source plane 0 to every
// destination plane. The ranges stay zero, which means the single cell 0 once a flag turns them
// on, so a test using a range must set its ends.
vxl_matrix_frommatrix_info record(uint64_t flags)
{
    vxl_matrix_frommatrix_info r{};
    r.flags = flags;
    for (int p = 0; p < 32; ++p)
        r.planemap[p] = p;
    return r;
}

class Frommatrix : public ::testing::Test {
protected:
    void SetUp() override { initialize(); }
};

TEST_F(Frommatrix, ConvertsElementsByTheTable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct conversion {
        qor_symbol **from;
        double value;
        qor_symbol **to;
        double expected;
    };
    // Float to "char" scales by 255, truncates and clamps: 0.5 gives 127.5 and then 127, while 1.5
    // stops at 255. "long" to "char" keeps the low byte instead, so 300 becomes 300 - 256 = 44 and
    // -5 becomes 251. "char" to "long" is not scaled, and floats going to "long" drop their
    // fraction toward zero.
    const conversion cases[] = {
        {&_vxl_sym_float32, 1.5, &_vxl_sym_char, 255},
        {&_vxl_sym_float32, -0.2, &_vxl_sym_char, 0},
        {&_vxl_sym_float32, 0.5, &_vxl_sym_char, 127},
        {&_vxl_sym_float64, 0.999, &_vxl_sym_char, 254},
        {&_vxl_sym_char, 255, &_vxl_sym_float32, 1.0},
        {&_vxl_sym_char, 51, &_vxl_sym_float64, 51 / 255.0},
        {&_vxl_sym_char, 255, &_vxl_sym_long, 255},
        {&_vxl_sym_long, 300, &_vxl_sym_char, 44},
        {&_vxl_sym_long, -5, &_vxl_sym_char, 251},
        {&_vxl_sym_long, -7, &_vxl_sym_float64, -7},
        {&_vxl_sym_float64, -2.7, &_vxl_sym_long, -2},
        {&_vxl_sym_float32, 2.9, &_vxl_sym_long, 2},
        {&_vxl_sym_float64, 0.1, &_vxl_sym_float32, double(0.1f)},
        // Values whose plain conversion is undefined.
        {&_vxl_sym_float32, nan, &_vxl_sym_char, 0},
        {&_vxl_sym_float64, nan, &_vxl_sym_long, 0},
        {&_vxl_sym_float64, 1e10, &_vxl_sym_long, 2147483647},
        {&_vxl_sym_float32, -1e10, &_vxl_sym_long, -2147483648.0},
    };
    for (const conversion &c : cases) {
        mat src(*c.from, 1, {1, 1}), dst(*c.to, 1, {1, 1});
        // The cell must be written with the C++ type that matches the source's symbol, since at()
        // only reinterprets bytes.
        if (*c.from == _vxl_sym_char)
            src.c(0) = uint8_t(c.value);
        else if (*c.from == _vxl_sym_long)
            src.at<int32_t>(0) = int32_t(c.value);
        else if (*c.from == _vxl_sym_float32)
            src.at<float>(0) = float(c.value);
        else
            src.at<double>(0) = c.value;
        ASSERT_EQ(frommatrix(dst.m, src.m), VXL_ERR_NONE);
        // A double holds any value of the four types exactly, so one exact comparison serves all
        // of them.
        double got = *c.to == _vxl_sym_char    ? dst.c(0)
                     : *c.to == _vxl_sym_long  ? dst.at<int32_t>(0)
                     : *c.to == _vxl_sym_float32 ? dst.at<float>(0)
                                               : dst.at<double>(0);
        EXPECT_EQ(got, c.expected) << (*c.from)->s_name << " " << c.value << " to " << (*c.to)->s_name;
    }

    // Only the four numeric types are converted; other matrices are left alone.
    mat symbols(_vxl_sym_symbol, 1, {2, 1}), chars(_vxl_sym_char, 1, {2, 1});
    chars.c(0) = 9;
    // VXL_ERR_NONE here does not mean that something was written: an unsupported type on either
    // side is a silent no-op, which is why the destination is checked as well.
    EXPECT_EQ(frommatrix(symbols.m, chars.m), VXL_ERR_NONE);
    EXPECT_EQ(symbols.at<void *>(0), nullptr);
    EXPECT_EQ(frommatrix(chars.m, symbols.m), VXL_ERR_NONE);
    EXPECT_EQ(chars.c(0), 9);
}

// Every "char" value becomes the float it stands for, c / 255 rounded once,
// however the converters compute it.
TEST_F(Frommatrix, ConvertsEveryCharValueToItsFraction)
{
    mat src(_vxl_sym_char, 1, {256, 1}), f32(_vxl_sym_float32, 1, {256, 1}), f64(_vxl_sym_float64, 1, {256, 1});
    for (int c = 0; c < 256; ++c)
        src.c(c) = uint8_t(c);
    ASSERT_EQ(frommatrix(f32.m, src.m), VXL_ERR_NONE);
    ASSERT_EQ(frommatrix(f64.m, src.m), VXL_ERR_NONE);
    for (int c = 0; c < 256; ++c) {
        // The expected value is divided in double and then rounded once to float. The comparison
        // is exact, so a converter that is off by one last bit fails.
        EXPECT_EQ(f32.at<float>(c), float(double(c) / 255.0)) << c;
        EXPECT_EQ(f64.at<double>(c), double(c) / 255.0) << c;
    }
}

TEST_F(Frommatrix, MapsPlanes)
{
    struct planes {
        int64_t from, to;
        std::vector<int64_t> map; // empty: no record
        std::vector<int> expected; // destination planes; -1 untouched (99)
    };
    // Source plane p holds 10 + p, so an expected value names the plane it came from. In the last
    // case 5, 4 and 3 modulo 3 give planes 2, 1 and 0, hence 12, 11 and 10, while a negative entry
    // leaves its destination plane at 99.
    const planes cases[] = {
        {4, 1, {}, {10}},
        {1, 4, {}, {10, 10, 10, 10}},
        {4, 4, {-1, 0, 0, 0}, {99, 10, 10, 10}},
        {4, 4, {3, 2, 1, 0}, {13, 12, 11, 10}},
        {3, 4, {5, 4, 3, -2}, {12, 11, 10, 99}}, // modulo the source's three planes
    };
    for (const planes &c : cases) {
        // Only the last cell, (2, 1), is marked and checked, so both the column and the row stride
        // have to be right.
        mat src(_vxl_sym_char, c.from, {3, 2}), dst(_vxl_sym_char, c.to, {3, 2});
        for (int64_t p = 0; p < c.from; ++p)
            src.c(2, 1, p) = uint8_t(10 + p);
        for (int64_t p = 0; p < c.to; ++p)
            dst.c(2, 1, p) = 99;
        vxl_matrix_frommatrix_info r = record(0);
        // Replaces just the leading entries; the rest keep the identity from record().
        std::copy(c.map.begin(), c.map.end(), r.planemap);
        ASSERT_EQ(frommatrix(dst.m, src.m, c.map.empty() ? nullptr : &r), VXL_ERR_NONE);
        for (int64_t p = 0; p < c.to; ++p)
            EXPECT_EQ(dst.c(2, 1, p), c.expected[size_t(p)]) << c.from << " into " << c.to << ", plane " << p;
    }
}

TEST_F(Frommatrix, ResamplesFourCellsIntoEight)
{
    mat src(_vxl_sym_char, 1, {4, 1}), dst(_vxl_sym_char, 1, {8, 1});
    const uint8_t row[] = {10, 20, 0, 255};
    for (int x = 0; x < 4; ++x)
        src.c(x) = row[x];

    ASSERT_EQ(frommatrix(dst.m, src.m), VXL_ERR_NONE);
    // Without interpolation column x reads source cell x * 4 / 8 rounded down, so column 5 takes
    // cell 2, whose value is 0.
    const uint8_t nearest[] = {10, 10, 20, 20, 0, 0, 255, 255};
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(dst.c(x), nearest[x]) << "nearest, column " << x;

    // 16.16 step trunc(3/7 * 65536) = 28086: the ends meet the source's ends,
    // the last with weights 0 and 255 of 256.
    vxl_matrix_frommatrix_info r = record(VXL_MATRIX_CONVERT_INTERP);
    ASSERT_EQ(frommatrix(dst.m, src.m, &r), VXL_ERR_NONE);
    // Column 0 has no fraction, so the first cell gets the full weight of 256 and comes through
    // unchanged.
    EXPECT_EQ(dst.c(0), 10);
    // Column 1 lies 28086 / 65536 past the first cell. The weights are cut to eight bits
    // separately: (65536 - 28086) >> 8 = 146 and 28086 >> 8 = 109, which add up to 255. The factor
    // 256 is the full weight of the only row, and 3640 * 256 >> 16 gives 14.
    EXPECT_EQ(dst.c(1), (10 * 146 + 20 * 109) * 256 >> 16);
    // 255 * 255 * 256 >> 16 is 254, so the truncated weights cost the last column one step of
    // brightness.
    EXPECT_EQ(dst.c(7), 254);

    // The same blend into "float32", and in double precision from "float32".
    mat f(_vxl_sym_float32, 1, {8, 1}), fsrc(_vxl_sym_float32, 1, {4, 1});
    ASSERT_EQ(frommatrix(f.m, src.m, &r), VXL_ERR_NONE);
    // Blending "char" into "float32" keeps the same integer weights, so the last column comes to
    // 255 / 256, about 0.996, and not to 1.
    EXPECT_EQ(f.at<float>(7), float(double(float(255 * 255 * 256)) * 0x1p-16 * double(1.0f / 255.0f)));
    for (int x = 0; x < 4; ++x)
        fsrc.at<float>(x) = float(x);
    ASSERT_EQ(frommatrix(f.m, fsrc.m, &r), VXL_ERR_NONE);
    // Each source cell holds its own index, so the blended value equals the sampling position: 1 *
    // 3/7 here, and exactly 3 in the last column.
    EXPECT_FLOAT_EQ(f.at<float>(1), 3.0f / 7);
    EXPECT_EQ(f.at<float>(7), 3.0f);
}

TEST_F(Frommatrix, ReadsABackwardSourceRange)
{
    mat src(_vxl_sym_long, 1, {6, 1}), dst(_vxl_sym_long, 1, {4, 1});
    for (int x = 0; x < 6; ++x)
        src.at<int32_t>(x) = 100 + x;
    vxl_matrix_frommatrix_info r = record(VXL_MATRIX_CONVERT_USESRCDIM);
    // Both ends are inclusive, so 3 down to 0 is four cells for four columns and the step is -1.
    // Cells 4 and 5 are not read, and the zero range in the second dimension selects the only row.
    r.srcdimstart[0] = 3;
    r.srcdimend[0] = 0;
    ASSERT_EQ(frommatrix(dst.m, src.m, &r), VXL_ERR_NONE);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(dst.at<int32_t>(x), 103 - x);
}

TEST_F(Frommatrix, WritesADestinationRangeClampedInTheCallersRecord)
{
    mat src(_vxl_sym_char, 1, {4, 1}), dst(_vxl_sym_char, 1, {10, 1});
    for (int x = 0; x < 4; ++x)
        src.c(x) = uint8_t(1 + x);

    vxl_matrix_frommatrix_info r = record(VXL_MATRIX_CONVERT_USEDSTDIM);
    r.dstdimstart[0] = 5;
    r.dstdimend[0] = 2;
    ASSERT_EQ(frommatrix(dst.m, src.m, &r), VXL_ERR_NONE);
    // A reversed destination range is put in order rather than mirrored: columns 2 to 5 receive 1,
    // 2, 3, 4 from left to right. This differs from a reversed source range, which does flip the
    // cells.
    const uint8_t expected[] = {0, 0, 1, 2, 3, 4, 0, 0, 0, 0};
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(dst.c(x), expected[x]) << "column " << x;

    r.dstdimstart[0] = -3;
    r.dstdimend[0] = 100;
    r.dstdimstart[1] = r.dstdimend[1] = 7;
    r.srcdimend[0] = 100; // source ranges are not used, so not clamped
    ASSERT_EQ(frommatrix(dst.m, src.m, &r), VXL_ERR_NONE);
    // The clamped destination range is written back into the caller's record, so a caller that
    // reuses the record for a larger matrix has to set the range again.
    EXPECT_EQ(r.dstdimstart[0], 0);
    EXPECT_EQ(r.dstdimend[0], 9);
    EXPECT_EQ(r.dstdimstart[1], 0);
    EXPECT_EQ(r.dstdimend[1], 0);
    EXPECT_EQ(r.dstdimend[5], 0);
    EXPECT_EQ(r.srcdimend[0], 100);
    // The range now spans all ten columns, so the four cells are stretched: column 9 reads cell 9
    // * 4 / 10 = 3, which holds 4.
    EXPECT_EQ(dst.c(9), 4);
}

TEST_F(Frommatrix, TruncCopiesWithoutResizing)
{
    mat src(_vxl_sym_char, 1, {4, 4});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            src.c(x, y) = uint8_t(1 + x + 4 * y);

    mat large(_vxl_sym_char, 1, {8, 8});
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            large.c(x, y) = 99;
    ASSERT_EQ(send(large.m, _vxl_sym_frommatrix_trunc, src.m), VXL_ERR_NONE);
    // Only the corner that the source covers is written, one cell to one cell; the rest keeps its
    // 99.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(large.c(x, y), x < 4 && y < 4 ? src.c(x, y) : 99) << x << ", " << y;

    mat small(_vxl_sym_char, 1, {2, 2});
    ASSERT_EQ(send(small.m, _vxl_sym_frommatrix_trunc, src.m), VXL_ERR_NONE);
    // A destination smaller than the source is sampled across the whole source, not cropped: cell
    // (1, 1) takes source cell (2, 2), which is 11, where a crop would give 6.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(small.c(x, y), src.c(2 * x, 2 * y)) << x << ", " << y;
}

TEST_F(Frommatrix, FillsEverySliceOfAThirdDimension)
{
    mat src(_vxl_sym_float32, 2, {3, 2}), dst(_vxl_sym_float32, 2, {3, 2, 4});
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int p = 0; p < 2; ++p)
                src.at<float>(x, y, p) = float(x + 10 * y + 100 * p);
    ASSERT_EQ(frommatrix(dst.m, src.m), VXL_ERR_NONE);
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                for (int p = 0; p < 2; ++p)
                    EXPECT_EQ(dst.at<float>(x, y, p, z), src.at<float>(x, y, p)) << x << y << p << z;
}

TEST_F(Frommatrix, IdenticalLayoutsCopyAsOneBlock)
{
    // Rows of 3 bytes padded to 16: the walk would skip the padding.
    mat src(_vxl_sym_char, 1, {3, 2}), dst(_vxl_sym_char, 1, {3, 2});
    // Writes the padding bytes too, so that comparing bytes() tells a block copy from a walk over
    // the cells.
    for (int64_t i = 0; i < src.info.size; ++i)
        src.data[i] = char(i + 1);
    vxl_matrix_frommatrix_info r = record(VXL_MATRIX_CONVERT_INTERP | VXL_MATRIX_CONVERT_USESRCDIM);
    // The ends are inclusive, so 2 and 1 cover the whole 3 by 2 source. Such a range, even with
    // interpolation requested, changes nothing and must not prevent the block copy.
    r.srcdimend[0] = 2;
    r.srcdimend[1] = 1;
    for (vxl_matrix_frommatrix_info *rec : {(vxl_matrix_frommatrix_info *)nullptr, &r}) {
        // Cleared on each pass, otherwise the second could succeed on what the first one left
        // behind.
        std::memset(dst.data, 0, size_t(dst.info.size));
        ASSERT_EQ(frommatrix(dst.m, src.m, rec), VXL_ERR_NONE);
        EXPECT_EQ(dst.bytes(), src.bytes());
    }
    EXPECT_EQ(vxl_matrix_canfastcopy(&r, &dst.info, &src.info), 1);
    r.srcdimstart[0] = 1; // a range short of the whole matrix is no byte copy
    EXPECT_EQ(vxl_matrix_canfastcopy(&r, &dst.info, &src.info), 0);
    r = record(0);
    // A skipped plane must keep its old contents, which a block copy would overwrite.
    r.planemap[0] = -1;
    EXPECT_EQ(vxl_matrix_canfastcopy(&r, &dst.info, &src.info), 0);

    // Zero dimensions: one cell as a block, nothing when the layouts differ.
    mat one(_vxl_sym_char, 4, {}), other(_vxl_sym_char, 4, {}), wider(_vxl_sym_char, 3, {});
    std::memcpy(one.data, "abcd", 4);
    ASSERT_EQ(frommatrix(other.m, one.m), VXL_ERR_NONE);
    EXPECT_EQ(std::memcmp(other.data, "abcd", 4), 0);
    ASSERT_EQ(frommatrix(wider.m, one.m), VXL_ERR_NONE);
    // Checks the size as well as the contents: a cell of three planes is 3 bytes, still zero as it
    // was when the matrix was created.
    EXPECT_EQ(wider.bytes(), std::vector<unsigned char>(3, 0));
}

// Not a matrix, but answers "lock", "getinfo" and "getdata" as one does, with
// a record and data of its own that a case may spoil.
struct foreign {
    // The header has to be the first member, so that a pointer to the struct is also a pointer to
    // its qor_object.
    qor_object ob;
    vxl_matrix_info info;
    char *data;
    // The current lock state, and the number of "lock" calls received; taking the lock and giving
    // it back counts as two.
    long locked, locks;
};

qor_class *foreign_class;

// Returns the previous state, which the copier needs in order to restore the lock to what it
// found.
long foreign_lock(foreign *x, long state)
{
    ++x->locks;
    const long was = x->locked;
    x->locked = state;
    return was;
}
long foreign_getinfo(foreign *x, vxl_matrix_info *i)
{
    *i = x->info;
    return 0;
}
long foreign_getdata(foreign *x, char **p)
{
    *p = x->data;
    return 0;
}

// Borrows the matrix's data pointer and copies its description, so the matrix must outlive the use
// of the returned object. The caller frees the object with vxl_object_free. The class is
// registered on the first call and then shared by the tests.
foreign *new_foreign(const mat &like)
{
    if (!foreign_class) {
        foreign_class = vxl_class_new("test_frommatrix_foreign", nullptr, nullptr, sizeof(foreign), 0);
        vxl_class_addmethod(foreign_class, QOR_METHOD(foreign_lock), "lock", QOR_A_CANT, 0);
        vxl_class_addmethod(foreign_class, QOR_METHOD(foreign_getinfo), "getinfo", QOR_A_CANT, 0);
        vxl_class_addmethod(foreign_class, QOR_METHOD(foreign_getdata), "getdata", QOR_A_CANT, 0);
    }
    auto *x = static_cast<foreign *>(vxl_object_alloc(foreign_class));
    x->info = like.info;
    x->data = like.data;
    return x;
}

TEST_F(Frommatrix, CopiesFromAnyObjectThatAnswersAsAMatrix)
{
    mat src(_vxl_sym_float32, 2, {3, 2}), dst(_vxl_sym_char, 2, {3, 2});
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int p = 0; p < 2; ++p)
                src.at<float>(x, y, p) = float(x + y + p) / 4.0f;
    foreign *f = new_foreign(src);
    ASSERT_EQ(frommatrix(dst.m, f), VXL_ERR_NONE);
    EXPECT_EQ(dst.c(2, 1, 1), 255); // 4 / 4 * 255
    // x + y + p is 2, so the cell holds 0.5 and 127.5 is truncated to 127.
    EXPECT_EQ(dst.c(1, 0, 1), 127);
    EXPECT_EQ(f->locked, 0) << "its lock state is given back";
    // One call takes the lock and one restores it.
    EXPECT_EQ(f->locks, 2);
    vxl_object_free(f);
}

TEST_F(Frommatrix, RefusesASourceWhoseRecordIsNonsense)
{
    mat src(_vxl_sym_char, 4, {4, 3}), dst(_vxl_sym_char, 4, {4, 3});
    std::memset(dst.data, 7, size_t(dst.info.size));
    const std::vector<unsigned char> before = dst.bytes();
    // Each case spoils one field of an otherwise valid description. The valid one has cells of 4
    // bytes and rows of 4 * 4 = 16, so a cell stride of 2 or a row stride of 4 makes data overlap.
    // With three rows the last cell ends at byte 48, exactly the size, so one byte less already
    // falls short.
    const struct {
        const char *what;
        void (*spoil)(vxl_matrix_info &);
    } cases[] = {
        {"no type", [](vxl_matrix_info &i) { i.type = nullptr; }},
        {"a type no matrix has", [](vxl_matrix_info &i) { i.type = gensym("test_no_such_type"); }},
        {"no planes", [](vxl_matrix_info &i) { i.planecount = 0; }},
        {"33 planes", [](vxl_matrix_info &i) { i.planecount = 33; }},
        {"33 dimensions", [](vxl_matrix_info &i) { i.dimcount = 33; }},
        {"a negative dimension count", [](vxl_matrix_info &i) { i.dimcount = -1; }},
        {"an empty extent", [](vxl_matrix_info &i) { i.dim[1] = 0; }},
        {"an extent past the data", [](vxl_matrix_info &i) { i.dim[1] = 1000; }},
        {"a huge extent", [](vxl_matrix_info &i) { i.dim[0] = INT64_MAX; }},
        {"cells closer than their planes", [](vxl_matrix_info &i) { i.dimstride[0] = 2; }},
        {"rows inside each other", [](vxl_matrix_info &i) { i.dimstride[1] = 4; }},
        {"a negative stride", [](vxl_matrix_info &i) { i.dimstride[1] = -i.dimstride[1]; }},
        {"a size short of the last cell", [](vxl_matrix_info &i) { i.size -= 1; }},
        {"no size", [](vxl_matrix_info &i) { i.size = 0; }},
    };
    foreign *f = new_foreign(src);
    for (const auto &c : cases) {
        // Starts again from the valid description, so that the cases do not pile up.
        f->info = src.info;
        c.spoil(f->info);
        EXPECT_EQ(frommatrix(dst.m, f), VXL_ERR_INVALID_PTR) << c.what;
        EXPECT_EQ(send(dst.m, _vxl_sym_frommatrix_trunc, f), VXL_ERR_INVALID_PTR) << c.what;
        // The lock must be given back on the refused path too, for the same object goes on to the
        // next case.
        EXPECT_EQ(f->locked, 0) << c.what;
    }
    EXPECT_TRUE(dst.bytes() == before);

    // One that answers without filling the record in reads as no record at all.
    f->info = src.info;
    // The description is valid again and only the data pointer is missing, which is reported as
    // VXL_ERR_GENERIC and not as VXL_ERR_INVALID_PTR.
    f->data = nullptr;
    EXPECT_EQ(frommatrix(dst.m, f), VXL_ERR_GENERIC);
    vxl_object_free(f);
    EXPECT_EQ(frommatrix(dst.m, nullptr), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(send(dst.m, _vxl_sym_frommatrix_trunc, nullptr), VXL_ERR_INVALID_PTR);
    EXPECT_TRUE(dst.bytes() == before);
}

TEST_F(Frommatrix, RefusesAMatrixWithoutData)
{
    mat dst(_vxl_sym_char, 1, {4, 1}), src(_vxl_sym_char, 1, {4, 1});
    dst.c(0) = 7;
    src.c(0) = 1;
    // A reference matrix before "data" has no data: "EROR", locks given back.
    mat ref(_vxl_sym_char, 1, {4, 1}, VXL_MATRIX_DATA_REFERENCE | VXL_MATRIX_DATA_FLAGS_USE);
    mat handle(_vxl_sym_char, 1, {4, 1}, VXL_MATRIX_DATA_HANDLE | VXL_MATRIX_DATA_FLAGS_USE);
    EXPECT_EQ(frommatrix(handle.m, ref.m), VXL_ERR_GENERIC);
    // "lock" returns the state it replaces, so this call checks that the failed copy left the
    // destination unlocked and at the same time takes the lock for the next step.
    EXPECT_EQ(vxl_object_method(handle.m, _vxl_sym_lock, (void *)1), (void *)0);
    EXPECT_EQ(frommatrix(handle.m, src.m), VXL_ERR_NONE);
    // The copy ran while the lock was held and had to restore 1, not 0; this call reads that state
    // and releases the lock.
    EXPECT_EQ(vxl_object_method(handle.m, _vxl_sym_lock, (void *)0), (void *)1) << "a lock held before stays";
    EXPECT_EQ(frommatrix(dst.m, ref.m), VXL_ERR_GENERIC);
    EXPECT_EQ(dst.c(0), 7);
}

TEST_F(Frommatrix, ExportedFunctionsCheckTheirRecords)
{
    mat dst(_vxl_sym_char, 1, {4, 1}), src(_vxl_sym_float32, 1, {4, 1});
    vxl_matrix_info bad = src.info;
    bad.planecount = 0;
    // The exported functions take descriptions and data pointers instead of objects, so they have
    // to validate these themselves.
    EXPECT_EQ(vxl_matrix_frommatrix_calculate_ndim(2, nullptr, &dst.info, dst.data, &bad, src.data),
              VXL_ERR_INVALID_PTR);
    // Restores the valid plane count, leaving the dimension count as the only thing wrong.
    bad = src.info;
    bad.dimcount = 33;
    EXPECT_EQ(vxl_matrix_frommatrix_2d_char(nullptr, &dst.info, dst.data, &bad, src.data), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(vxl_matrix_frommatrix_2d_char(nullptr, &dst.info, nullptr, &src.info, src.data), VXL_ERR_INVALID_PTR);

    // Ranges past the matrices are read clamped; the caller's record keeps them.
    src.at<float>(3) = 1.0f;
    vxl_matrix_frommatrix_info r = record(VXL_MATRIX_CONVERT_USESRCDIM);
    // Start and end both clamp to the last cell, 3, so all four columns read the 1.0 stored there
    // and become 255. Unlike the "frommatrix" message with its destination range, this call leaves
    // the record at 1000.
    r.srcdimstart[0] = 1000;
    r.srcdimend[0] = 1000;
    EXPECT_EQ(vxl_matrix_frommatrix_2d_char(&r, &dst.info, dst.data, &src.info, src.data), VXL_ERR_NONE);
    EXPECT_EQ(r.srcdimstart[0], 1000);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(dst.c(x), 255);

    // A member writes only its own destination type.
    dst.c(0) = 5;
    // The destination is "char", so the "float64" member succeeds without writing; the return
    // value alone does not show that cells were converted.
    EXPECT_EQ(vxl_matrix_frommatrix_2d_float64(nullptr, &dst.info, dst.data, &src.info, src.data), VXL_ERR_NONE);
    EXPECT_EQ(dst.c(0), 5);
}

} // namespace
