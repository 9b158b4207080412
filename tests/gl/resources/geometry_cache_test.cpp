// The geometry cache: its sizes and counts, writing, comparing and welding
// elements, its display list, and the C boundary.
#include "support/failing_allocation.hpp"
#include "support/gl.hpp"
#include "vexil/vexil.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Frees the cache however the test leaves, which matters because a failed ASSERT returns from the
// test at once.
struct cache_free {
    void operator()(vxl_gl_cache *c) const { vxl_gl_cache_free(c); }
};
using cache_ptr = std::unique_ptr<vxl_gl_cache, cache_free>;

cache_ptr make(long count, long planes, long type)
{
    return cache_ptr(vxl_gl_cache_new(count, planes, type));
}

// Copies the first n values out of the cache. n counts values, not elements or bytes, and is not
// checked against bytesize, so the caller must first know that the block holds n * sizeof(T) bytes
// and that T fits the cache's datatype.
template <class T> std::vector<T> values(const vxl_gl_cache *c, long n)
{
    std::vector<T> out(static_cast<size_t>(n));
    // A cache without bytes has null data, so nothing is copied for n 0.
    if (n > 0)
        std::memcpy(out.data(), c->data, size_t(n) * sizeof(T));
    return out;
}

TEST(GeometryCache, ANewCacheIsResetThenSized)
{
    cache_ptr c = make(2, 3, GL_FLOAT);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->data, nullptr);
    // 2 elements of 3 planes at 4 bytes each: 2 * 3 * 4 = 24, while total counts values and is 6.
    EXPECT_EQ(c->bytesize, 24);
    EXPECT_EQ(c->count, 2);
    EXPECT_EQ(c->planes, 3);
    EXPECT_EQ(c->total, 6);
    EXPECT_EQ(c->datasize, 4);
    EXPECT_EQ(c->owned, 1);
    EXPECT_EQ(c->valid, 1);
    EXPECT_EQ(c->input, -1);
    EXPECT_EQ(c->target, -1);
    EXPECT_EQ(c->growth, 64);
    EXPECT_EQ(c->list, -1);

    // No bytes: the grow to size 0 fails and the cache is answered all the same.
    cache_ptr empty = make(0, 0, GL_FLOAT);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->data, nullptr);
    EXPECT_EQ(empty->valid, 0);
    EXPECT_EQ(empty->datatype, -1);

    // Reset takes the block and the sizes away and puts datatype back to -1, the state the empty
    // cache above was left in. The growth step of 64 survives it.
    ASSERT_EQ(vxl_gl_cache_reset(c.get()), VXL_ERR_NONE);
    EXPECT_EQ(c->data, nullptr);
    EXPECT_EQ(c->bytesize, 0);
    EXPECT_EQ(c->count, 0);
    EXPECT_EQ(c->datatype, -1);
    EXPECT_EQ(c->growth, 64);
}

TEST(GeometryCache, BytesPerValueAndTypesOfMatrices)
{
    // The size is that of the value as the cache stores it, not GL's own size for the type:
    // GL_BYTE and the two shorts take 4 bytes here. Of the types listed, just GL_UNSIGNED_BYTE
    // takes 1 and GL_DOUBLE takes 8.
    const std::vector<std::pair<long, long>> sizes = {
        {GL_UNSIGNED_BYTE, 1}, {GL_BYTE, 4},   {GL_SHORT, 4},  {GL_UNSIGNED_SHORT, 4}, {GL_INT, 4},
        {GL_FLOAT, 4},         {GL_2_BYTES, 4}, {GL_DOUBLE, 8}, {VXL_GL_CACHE_EDGEFLAG, 4},
    };
    for (auto [type, bytes] : sizes)
        EXPECT_EQ(vxl_gl_cache_datasize_from_datatype(type), bytes) << std::hex << type;
    initialize();
    // A name that is no matrix type, such as "xyz", is answered with GL_FLOAT, so the caller gets
    // a usable type and no error.
    const std::vector<std::pair<const char *, long>> types = {
        {"char", GL_UNSIGNED_BYTE}, {"long", GL_INT}, {"float32", GL_FLOAT}, {"float64", GL_DOUBLE}, {"xyz", GL_FLOAT}};
    for (auto [name, type] : types)
        EXPECT_EQ(vxl_gl_cache_datatype_from_symbol(gensym(name)), type) << name;
}

TEST(GeometryCache, ResizeAddsToTheBytesHeld)
{
    cache_ptr c = make(1, 3, GL_FLOAT); // 12 bytes
    // The bytes asked for are added to those held, 12 + 2 * 3 * 4 = 36, but count and total are
    // set to those of this call, 2 and 6. After a resize, bytesize can therefore be larger than
    // total * datasize.
    ASSERT_EQ(vxl_gl_cache_resize(c.get(), 2, 3, GL_FLOAT, 1), VXL_ERR_NONE);
    EXPECT_EQ(c->bytesize, 36);
    EXPECT_EQ(c->count, 2);
    EXPECT_EQ(c->total, 6);
    // Counts past a long's range are refused and change nothing.
    EXPECT_EQ(vxl_gl_cache_resize(c.get(), 1L << 40, 1L << 30, GL_DOUBLE, 0), VXL_ERR_INVALID_PTR);
    // 2^40 elements of 2^30 planes make 2^70 values, more than a 64-bit long can count, so the
    // refusal has to come before the product is used.
    EXPECT_EQ(c->bytesize, 36);
    // Shrinking by the whole 36 bytes would leave size 0. Grow answers that as an error and keeps
    // the block instead of freeing it.
    EXPECT_EQ(vxl_gl_cache_grow(c.get(), -36, 1), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(c->bytesize, 36);
}

TEST(GeometryCache, NullCachesAndMismatchedWrites)
{
    const float f[3] = {1, 2, 3};
    const double d = 1;
    // Null gets one of two answers. Reset, destroy, clear and buffer_destroy report an invalid
    // pointer, while resize, grow, append and replace treat it as nothing to do and answer no
    // error. Compare answers 0, the same as for elements that differ.
    EXPECT_EQ(vxl_gl_cache_reset(nullptr), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(vxl_gl_cache_destroy(nullptr), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(vxl_gl_cache_clear(nullptr), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(vxl_gl_cache_buffer_destroy(nullptr), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(vxl_gl_cache_resize(nullptr, 1, 1, GL_FLOAT, 0), VXL_ERR_NONE);
    EXPECT_EQ(vxl_gl_cache_grow(nullptr, 4, 0), VXL_ERR_NONE);
    EXPECT_EQ(vxl_gl_cache_append(nullptr, f, 1, 3, GL_FLOAT), VXL_ERR_NONE);
    EXPECT_EQ(vxl_gl_cache_replace(nullptr, 0, f, 1, 3, GL_FLOAT), VXL_ERR_NONE);
    EXPECT_EQ(vxl_gl_cache_compare(nullptr, 0, 0, 1), 0);
    vxl_gl_cache_free(nullptr);

    cache_ptr c = make(1, 3, GL_FLOAT);
    // A double has 8 bytes and the cache's values have 4, so this mismatch is found before the
    // block grows. The GL_SHORT case below passes the size check and fails later, which is why
    // bytesize has changed there.
    EXPECT_EQ(vxl_gl_cache_append(c.get(), &d, 1, 1, GL_DOUBLE), VXL_ERR_GENERIC);
    EXPECT_EQ(c->bytesize, 12); // nothing changed
    // GL_SHORT has the cache's 4 bytes but is not written, after the growth.
    EXPECT_EQ(vxl_gl_cache_append(c.get(), f, 1, 1, GL_SHORT), VXL_ERR_MISMATCH_TYPE);
    EXPECT_GT(c->bytesize, 12);
    EXPECT_EQ(vxl_gl_cache_append(c.get(), nullptr, 1, 1, GL_FLOAT), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(vxl_gl_cache_replace(c.get(), -1, f, 1, 1, GL_FLOAT), VXL_ERR_INVALID_PTR);
}

// Each write lands where it should and the block holds every value written,
// whatever its planes; the sanitizer run catches a write past the block.
TEST(GeometryCache, AppendAndReplaceMakeRoomForEveryValue)
{
    struct row {
        const char *what;
        // A function instead of a ready cache, because the vector copies its rows from the
        // initializer list and a row holding a cache_ptr could not be copied.
        std::function<cache_ptr()> make_cache;
        std::function<vxl_err(vxl_gl_cache *)> write;
        // Counted in values, not elements: element 5 of a cache with 3 planes starts at value 5 *
        // 3 = 15.
        long first_value; // where the written element starts
        std::vector<float> expected;
    };
    // The source of a write is one element. An append of 2 elements repeats it, so with two planes
    // the cache receives 1, 2, 1, 2 and not the third value.
    const float xyz[3] = {1, 2, 3};
    const std::vector<row> rows = {
        {"three planes appended into 8 free bytes",
         [] {
             cache_ptr c = make(3, 1, GL_FLOAT);
             // Append writes from total on, so lowering it from 3 to 1 makes the new element start
             // at value 1. Its 12 bytes then need a block of at least 16.
             c->total = 1; // 12 bytes, one value held: 8 free
             return c;
         },
         [&](vxl_gl_cache *c) { return vxl_gl_cache_append(c, xyz, 1, 3, GL_FLOAT); }, 1, {1, 2, 3}},
        {"two elements appended each get the values",
         [] { return make(1, 2, GL_FLOAT); },
         [&](vxl_gl_cache *c) { return vxl_gl_cache_append(c, xyz, 2, 2, GL_FLOAT); }, 2, {1, 2, 1, 2}},
        {"replace at 0 into a cleared cache",
         [] {
             cache_ptr c = make(1, 3, GL_FLOAT);
             vxl_gl_cache_clear(c.get()); // no data, its datasize kept
             return c;
         },
         [&](vxl_gl_cache *c) { return vxl_gl_cache_replace(c, 0, xyz, 1, 3, GL_FLOAT); }, 0, {1, 2, 3}},
        {"replace at element 5 of a one-element cache",
         [] { return make(1, 3, GL_FLOAT); },
         [&](vxl_gl_cache *c) { return vxl_gl_cache_replace(c, 5, xyz, 1, 3, GL_FLOAT); }, 15, {1, 2, 3}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        cache_ptr c = r.make_cache();
        ASSERT_EQ(r.write(c.get()), VXL_ERR_NONE);
        const long end = r.first_value + long(r.expected.size());
        // This has to be an ASSERT, since the copy below reads end * 4 bytes without a check of
        // its own. For the last row that is 18 values, or 72 bytes.
        ASSERT_GE(c->bytesize, end * 4);
        // The values ahead of the written element are taken from the cache itself, so the
        // comparison really tests those from first_value on.
        EXPECT_EQ(values<float>(c.get(), end), [&] {
            std::vector<float> v = values<float>(c.get(), r.first_value);
            v.insert(v.end(), r.expected.begin(), r.expected.end());
            return v;
        }());
    }

    // Append neither counts nor totals; replace keeps the old bytes when it grows.
    cache_ptr c = make(2, 1, GL_INT);
    const int32_t held[2] = {7, 8}, nine = 9;
    std::memcpy(c->data, held, sizeof held);
    // Element 4 of a one-plane cache is value 4, at bytes 16 to 19, and the block has just 8
    // bytes. The write must grow it to 20 or more and carry 7 and 8 over.
    ASSERT_EQ(vxl_gl_cache_replace(c.get(), 4, &nine, 1, 1, GL_INT), VXL_ERR_NONE);
    EXPECT_EQ(values<int32_t>(c.get(), 2), (std::vector<int32_t>{7, 8}));
    EXPECT_EQ(values<int32_t>(c.get(), 5)[4], 9);
    EXPECT_EQ(c->count, 2);
    EXPECT_EQ(c->total, 2);
}

TEST(GeometryCache, CompareIsStrictWithinTheToleranceOfItsType)
{
    struct row {
        const char *what;
        long type;
        std::vector<double> a, b;
        double tolerance;
        long expected;
    };
    // For integer types the tolerance is first converted to the type, so 0.9 becomes 0, and with a
    // strict comparison not even equal values pass. The unsigned rows follow b - tolerance < a < b
    // + tolerance: 5 against 6 within 2 gives 4 < 5 < 8, but 0 against 1 has the lower bound
    // 4294967295, which no value exceeds.
    const std::vector<row> rows = {
        {"equal ints, tolerance 0", GL_INT, {4, -2}, {4, -2}, 0, 0},
        {"equal ints, tolerance 1", GL_INT, {4, -2}, {4, -2}, 1, 1},
        {"equal ints, tolerance 0.9 truncates to 0", GL_INT, {4, -2}, {4, -2}, 0.9, 0},
        {"floats 1 and 1.05 within 0.1", GL_FLOAT, {1}, {1.05}, 0.1, 1},
        {"floats 1 and 1.2 not within 0.1", GL_FLOAT, {1}, {1.2}, 0.1, 0},
        {"doubles within 1e-9", GL_DOUBLE, {0.5, 2}, {0.5, 2 + 5e-10}, 1e-9, 1},
        {"bytes 10 and 12 within 3", GL_UNSIGNED_BYTE, {10}, {12}, 3, 1},
        {"bytes with tolerance 256 (low 8 bits 0)", GL_UNSIGNED_BYTE, {10}, {10}, 256, 0},
        {"unsigned 5 and 6 within 2", GL_UNSIGNED_INT, {5}, {6}, 2, 1},
        {"unsigned 0 and 1 within 2: 1 - 2 wraps to the top", GL_UNSIGNED_INT, {0}, {1}, 2, 0},
        {"the second plane differs", GL_FLOAT, {1, 5}, {1, 6}, 0.5, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        const long planes = long(r.a.size());
        cache_ptr c = make(2, planes, r.type);
        // Element 0 takes the row's a and element 1 its b, and every plane must be within the
        // tolerance for the compare below to answer 1.
        for (long e = 0; e < 2; ++e) {
            const std::vector<double> &v = e ? r.b : r.a;
            for (long p = 0; p < planes; ++p) {
                char *at = static_cast<char *>(c->data) + (e * planes + p) * c->datasize;
                const float f = float(v[size_t(p)]);
                const int32_t i = int32_t(v[size_t(p)]);
                const uint8_t u = uint8_t(v[size_t(p)]);
                // GL_UNSIGNED_INT goes through the last branch with GL_INT, as its small values
                // have the same bytes in both types.
                if (r.type == GL_FLOAT)
                    std::memcpy(at, &f, 4);
                else if (r.type == GL_DOUBLE)
                    std::memcpy(at, &v[size_t(p)], 8);
                else if (r.type == GL_UNSIGNED_BYTE)
                    *at = char(u);
                else
                    std::memcpy(at, &i, 4);
            }
        }
        EXPECT_EQ(vxl_gl_cache_compare(c.get(), 0, 1, r.tolerance), r.expected);
    }

    // Elements outside those held answer 0 and are not read.
    cache_ptr c = make(2, 3, GL_FLOAT);
    // With all bytes 0 the two elements are equal, so the first compare answers 1 and the zeros
    // after it can come from the element numbers alone. Number 2 is the first one past the end.
    std::memset(c->data, 0, size_t(c->bytesize));
    EXPECT_EQ(vxl_gl_cache_compare(c.get(), 0, 1, 1), 1);
    EXPECT_EQ(vxl_gl_cache_compare(c.get(), 0, 99, 1), 0);
    EXPECT_EQ(vxl_gl_cache_compare(c.get(), -1, 0, 1), 0);
    EXPECT_EQ(vxl_gl_cache_compare(c.get(), 2, 0, 1), 0);
    // The bytes still match. Compare has no rule for this type and answers 0 whatever the elements
    // hold.
    c->datatype = GL_SHORT;
    EXPECT_EQ(vxl_gl_cache_compare(c.get(), 0, 1, 1), 0);
}

TEST(GeometryCache, WeldDropsElementsThatMatchOneKept)
{
    cache_ptr c = make(4, 3, GL_FLOAT);
    // Element 2 is 0.00001 away from element 0 in its last plane, within the tolerance of 0.001,
    // and element 3 equals element 1. Two of the four remain.
    const float v[12] = {0, 0, 0, 1, 1, 1, 0, 0, 0.00001f, 1, 1, 1};
    std::memcpy(c->data, v, sizeof v);
    ASSERT_EQ(vxl_gl_cache_weld(c.get(), 0.001), VXL_ERR_NONE);
    EXPECT_EQ(c->count, 2);
    EXPECT_EQ(c->total, 6);
    // The earlier element of a match is the one kept, with its own values, and the kept elements
    // are moved together at the front of the block in their old order.
    EXPECT_EQ(values<float>(c.get(), 6), (std::vector<float>{0, 0, 0, 1, 1, 1}));

    // Other types are left as they are.
    cache_ptr ints = make(2, 1, GL_INT);
    // Equal ints within a tolerance of 1 would be welded if the type were handled, so a count of 2
    // shows that it is passed over, without an error.
    std::memset(ints->data, 0, 8);
    EXPECT_EQ(vxl_gl_cache_weld(ints.get(), 1), VXL_ERR_NONE);
    EXPECT_EQ(ints->count, 2);
}

class GeometryCacheGl : public test::gl_test {};

TEST_F(GeometryCacheGl, TheDisplayListIsDeletedOnlyWhenItHasAName)
{
    cache_ptr c = make(1, 3, GL_FLOAT);
    c->list = GLint(glGenLists(1));
    ASSERT_GT(c->list, 0);
    // Saved because buffer_destroy sets c->list to -1, and the name is still needed to ask GL
    // whether the list is gone.
    const GLuint list = GLuint(c->list);
    glNewList(list, GL_COMPILE);
    glEndList();
    ASSERT_TRUE(glIsList(list));
    ASSERT_EQ(vxl_gl_cache_buffer_destroy(c.get()), VXL_ERR_NONE);
    EXPECT_FALSE(glIsList(list));
    EXPECT_EQ(c->list, -1);
    EXPECT_NE(c->data, nullptr); // the values stay

    // GL never hands out 0 as a list name. That the field stays 0 here, where a deletion sets it
    // to -1, shows that the deletion was skipped.
    c->list = 0; // no list: nothing deleted, the data cleared
    ASSERT_EQ(vxl_gl_cache_destroy(c.get()), VXL_ERR_NONE);
    EXPECT_EQ(c->list, 0);
    EXPECT_EQ(c->data, nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(GeometryCacheBoundary, AWeldThatRunsOutOfMemoryAnswersItAndKeepsTheElements)
{
    cache_ptr c = make(3, 1, GL_FLOAT);
    const float v[3] = {0, 0, 5};
    std::memcpy(c->data, v, sizeof v);
    // The first two elements match within 0.5, so a weld that had its memory would leave 2. The
    // count of 3 shows that the failure changes nothing.
    EXPECT_EQ(test::first_allocation_failing([&] { return vxl_gl_cache_weld(c.get(), 0.5); }), VXL_ERR_OUT_OF_MEM);
    EXPECT_EQ(c->count, 3);
    EXPECT_EQ(values<float>(c.get(), 3), (std::vector<float>{0, 0, 5}));
}

} // namespace
