// The geometry cache: a block of vertex values of one GL data type in main
// memory, grown by whole blocks, with at most one display list of its own.
#include "core/boundary.hpp"
#include "gl/context/gl_headers.hpp"
#include "vexil/gl.h"
#include "vexil/gl_cache.h"
#include "vexil/gl_context.h"
#include "vexil/memory.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

// The record's layout is pinned to 17 fields of 8 bytes, 136 in all, with these fields at fixed
// offsets. Moving or resizing one in the header stops the build here.
static_assert(sizeof(vxl_gl_cache) == 17 * 8);
static_assert(offsetof(vxl_gl_cache, bytesize) == 8 && offsetof(vxl_gl_cache, datatype) == 40);
static_assert(offsetof(vxl_gl_cache, count) == 56 && offsetof(vxl_gl_cache, total) == 80);
static_assert(offsetof(vxl_gl_cache, planes) == 88 && offsetof(vxl_gl_cache, valid) == 104);
static_assert(offsetof(vxl_gl_cache, growth) == 120 && offsetof(vxl_gl_cache, list) == 128);

namespace {

// Overwrites the record without freeing anything, so block and list must be released first. A type
// of -1 means none has been chosen, a list of -1 means there is none, and growth is the factor
// make_room multiplies by.
void set_empty(vxl_gl_cache *c)
{
    *c = vxl_gl_cache{};
    c->input = c->target = c->datatype = -1;
    c->growth = 64;
    c->list = -1;
}

// The bytes of n values of size each, or -1 when that leaves the range of a long.
int64_t bytes_of(int64_t n, int64_t planes, int64_t size)
{
    // Both products are checked before use, and the last test matters where long is 32 bits wide.
    // 100 elements of 3 planes at 4 bytes give 1200.
    int64_t v = 0, b = 0;
    if (n < 0 || planes < 0 || size < 0 || __builtin_mul_overflow(n, planes, &v) ||
        __builtin_mul_overflow(v, size, &b) || b > std::numeric_limits<long>::max())
        return -1;
    return b;
}

// The types append and replace accept. Others can pass the size check, because unknown types count
// as 4 bytes, and are turned away by this test.
bool writable(long datatype)
{
    switch (datatype) {
    case GL_UNSIGNED_BYTE:
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT:
    case GL_DOUBLE: return true;
    default: return false;
    }
}

// Elements first to first + count - 1 of planes values each receive the same
// values. The caller has made room for them.
void fill_elements(vxl_gl_cache *c, int64_t first_value, const void *values, long count, long planes)
{
    // The start is counted in values, not elements. With 3 planes of 4 bytes, first_value 6 and
    // count 2, the same 12 bytes are written at offsets 24 and 36.
    const size_t element = size_t(planes) * size_t(c->datasize);
    auto *dst = static_cast<char *>(c->data) + first_value * c->datasize;
    for (long k = 0; k < count; ++k)
        std::memcpy(dst + size_t(k) * element, values, element);
}

// The checks append and replace share: 0 to go on, else the answer.
vxl_err check_write(vxl_gl_cache *c, const void *values, long count, long planes, long datatype, bool &done)
{
    // done separates the two meanings of a zero result. A null cache is answered with no error and
    // done set, so the caller stops; done is cleared only when every check has passed.
    done = true;
    if (!c)
        return VXL_ERR_NONE;
    // Sizes are compared, not types. Values of another type of the same size are copied bit for
    // bit, without conversion.
    if (vxl_gl_cache_datasize_from_datatype(datatype) != c->datasize)
        return VXL_ERR_GENERIC;
    if (!values || count < 0 || planes < 0 || bytes_of(count, planes, c->datasize) < 0)
        return VXL_ERR_INVALID_PTR;
    done = false;
    return VXL_ERR_NONE;
}

// Grows the cache so that it holds at least `needed` bytes, by the growth
// factor times the bytes written at least.
vxl_err make_room(vxl_gl_cache *c, int64_t needed, int64_t written)
{
    if (needed <= c->bytesize)
        return VXL_ERR_NONE;
    // Growing by a multiple of the write keeps repeated small writes from reallocating each time.
    // Writing 12 bytes with growth 64 adds 768 bytes even if just 12 are missing; if the product
    // overflows, only the shortfall is added.
    int64_t step = 0;
    if (__builtin_mul_overflow(written, std::max<int64_t>(c->growth, 1), &step))
        step = needed - c->bytesize;
    step = std::max(step, needed - c->bytesize);
    if (c->bytesize + step > std::numeric_limits<long>::max())
        step = needed - c->bytesize;
    return vxl_gl_cache_grow(c, long(step), 1);
}

// Whether element k of the cache is one it holds.
bool held(const vxl_gl_cache *c, long k)
{
    // The count alone is not enough, because clearing or growing the block leaves it unchanged.
    // Element 2 with 3 planes of 4 bytes ends at byte 36, so the block must have at least that
    // many.
    const int64_t end = bytes_of(int64_t(k) + 1, c->planes, c->datasize);
    return k >= 0 && k < c->count && end >= 0 && end <= c->bytesize;
}

// An integer tolerance as the comparison truncates it.
int64_t truncated(double t)
{
    // NaN fails the comparison with itself and becomes 0. The clamp comes before the cast because
    // converting a double outside the integer's range is undefined; 0.9 is cut to 0.
    if (!(t == t))
        return 0;
    return int64_t(std::clamp(t, -2147483648.0, 2147483647.0));
}

// Both bounds are exclusive, so a tolerance of 0 matches nothing, not even equal values. With b =
// 4 and t = 2, a = 5 lies between 2 and 6 and matches. W can be wider than T so that the sums of
// small integer types do not wrap.
template <class T, class W> bool within(T a, T b, W t)
{
    return W(b - t) < W(a) && W(a) < W(b + t);
}

template <class T> T value_at(const char *base, int64_t k)
{
    // Copying the bytes reads the value without assuming that the untyped block is aligned for T
    // or holds objects of that type.
    T v;
    std::memcpy(&v, base + k * int64_t(sizeof(T)), sizeof(T));
    return v;
}

// Two elements match when all their planes do, and the first difference ends the loop. The callers
// make sure that both elements are held and that planes is above 0; with no planes the loop would
// report a match.
bool planes_match(const vxl_gl_cache *c, long i, long j, double tolerance)
{
    const char *base = static_cast<const char *>(c->data);
    for (int64_t p = 0; p < c->planes; ++p) {
        const int64_t a = i * c->planes + p, b = j * c->planes + p;
        bool ok = false;
        switch (c->datatype) {
        case GL_UNSIGNED_BYTE:
            ok = within<int32_t, int32_t>(value_at<uint8_t>(base, a), value_at<uint8_t>(base, b),
                                          int32_t(truncated(tolerance) & 0xff));
            break;
        case GL_INT:
            ok = within<int64_t, int64_t>(value_at<int32_t>(base, a), value_at<int32_t>(base, b), truncated(tolerance));
            break;
        case GL_UNSIGNED_INT:
            ok = within<uint32_t, uint32_t>(value_at<uint32_t>(base, a), value_at<uint32_t>(base, b),
                                            uint32_t(truncated(tolerance)));
            break;
        case GL_FLOAT:
            ok = within<float, float>(value_at<float>(base, a), value_at<float>(base, b), float(tolerance));
            break;
        case GL_DOUBLE: ok = within<double, double>(value_at<double>(base, a), value_at<double>(base, b), tolerance); break;
        default: return false;
        }
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

extern "C" {

VXL_API vxl_gl_cache *vxl_gl_cache_new(long count, long planes, long datatype)
{
    auto *c = static_cast<vxl_gl_cache *>(vxl_getbytes(long(sizeof(vxl_gl_cache))));
    if (!c)
        return nullptr;
    set_empty(c);
    // The result is not passed on. If the resize fails, as it does for a count of 0, the caller
    // still gets a cache, but one without a block.
    vxl_gl_cache_resize(c, count, planes, datatype, 0);
    return c;
}

VXL_API vxl_err vxl_gl_cache_reset(vxl_gl_cache *cache)
{
    if (!cache)
        return VXL_ERR_INVALID_PTR;
    // The list and the block are released first, because set_empty overwrites the only handles to
    // them.
    const vxl_err err = vxl_gl_cache_destroy(cache);
    set_empty(cache);
    return err;
}

// Gives the cache a new shape. The requested bytes are added to the block it has: 4 elements of 3
// floats add 48 bytes. Kept bytes are carried over as they are, even when the data type changes.
VXL_API vxl_err vxl_gl_cache_resize(vxl_gl_cache *cache, long count, long planes, long datatype, long keep)
{
    if (!cache)
        return VXL_ERR_NONE;
    const long size = vxl_gl_cache_datasize_from_datatype(datatype);
    const int64_t bytes = bytes_of(count, planes, size);
    if (bytes < 0)
        return VXL_ERR_INVALID_PTR;
    // The shape is written after the block has been secured, so a failed allocation leaves the old
    // description and data as they were.
    if (vxl_err err = vxl_gl_cache_grow(cache, long(bytes), keep))
        return err;
    cache->total = int64_t(count) * planes;
    cache->planes = planes;
    cache->count = count;
    cache->datatype = datatype;
    cache->datasize = size;
    cache->owned = 1;
    cache->valid = 1;
    return VXL_ERR_NONE;
}

VXL_API void vxl_gl_cache_free(vxl_gl_cache *cache)
{
    if (!cache)
        return;
    vxl_gl_cache_destroy(cache);
    vxl_freebytes(cache, long(sizeof(vxl_gl_cache)));
}

VXL_API vxl_err vxl_gl_cache_destroy(vxl_gl_cache *cache)
{
    if (!cache)
        return VXL_ERR_INVALID_PTR;
    vxl_gl_cache_buffer_destroy(cache);
    return vxl_gl_cache_clear(cache);
}

// Frees the block only if the cache owns it; a foreign one is merely forgotten. Count, planes,
// data type and value size survive, so code that reads elements has to test data or bytesize as
// well.
VXL_API vxl_err vxl_gl_cache_clear(vxl_gl_cache *cache)
{
    if (!cache)
        return VXL_ERR_INVALID_PTR;
    if (cache->owned && cache->data && cache->bytesize)
        vxl_freebytes(cache->data, long(cache->bytesize));
    cache->data = nullptr;
    cache->capacity = cache->total = cache->owned = cache->bytesize = 0;
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_cache_buffer_destroy(vxl_gl_cache *cache)
{
    if (!cache)
        return VXL_ERR_INVALID_PTR;
    // GL numbers lists from 1, so 0 and the -1 used here both mean there is no list.
    if (cache->list > 0) {
        // A list is only deleted in a context; without one it dies with its context.
        if (vxl_gl_get_context())
            glDeleteLists(GLuint(cache->list), 1);
        cache->list = -1;
    }
    return VXL_ERR_NONE;
}

// Changes the block's size by bytes: 48 held and 768 asked for give 816. A negative number shrinks
// it as long as something remains. A null cache is accepted quietly.
VXL_API vxl_err vxl_gl_cache_grow(vxl_gl_cache *cache, long bytes, long keep)
{
    if (!cache)
        return VXL_ERR_NONE;
    int64_t size = 0;
    if (__builtin_add_overflow(cache->bytesize, int64_t(bytes), &size) || size <= 0 ||
        size > std::numeric_limits<long>::max())
        return VXL_ERR_INVALID_PTR;
    // The new block is obtained before the old one is released, so a failure here leaves the cache
    // untouched.
    void *block = vxl_getbytes(long(size));
    if (!block)
        return VXL_ERR_INVALID_PTR;
    // The smaller of both sizes is copied, so shrinking does not write past the new block.
    if (keep && cache->data)
        std::memcpy(block, cache->data, size_t(std::min(size, cache->bytesize)));
    // The values kept are still held: an append after its growth writes past them.
    const int64_t held = keep ? std::min(cache->total, size / std::max<int64_t>(cache->datasize, 1)) : 0;
    // Clearing sets total to 0, so the number of values kept is worked out before this line and
    // put back after it. Shrinking 12 floats to 32 bytes leaves 8.
    vxl_gl_cache_clear(cache);
    cache->total = held;
    cache->data = block;
    cache->bytesize = size;
    cache->owned = 1;
    cache->valid = 1;
    return VXL_ERR_NONE;
}

// The default covers both integer types and float, and also gives 4 for types it does not know.
VXL_API long vxl_gl_cache_datasize_from_datatype(long datatype)
{
    switch (datatype) {
    case GL_UNSIGNED_BYTE: return 1;
    case GL_DOUBLE: return 8;
    default: return 4;
    }
}

// values holds one element of planes values, which is written count times starting at value index
// total. With total 12, two elements of 3 floats take 24 bytes, so the block must hold 48 + 24 =
// 72.
VXL_API vxl_err vxl_gl_cache_append(vxl_gl_cache *cache, const void *values, long count, long planes, long datatype)
{
    bool done = false;
    if (vxl_err err = check_write(cache, values, count, planes, datatype, done); done)
        return err;
    // Room for every value written, planes included.
    const int64_t written = bytes_of(count, planes, cache->datasize);
    int64_t needed = 0;
    if (__builtin_add_overflow(cache->total * cache->datasize, written, &needed))
        return VXL_ERR_INVALID_PTR;
    if (vxl_err err = make_room(cache, needed, written))
        return err;
    if (!writable(datatype))
        return VXL_ERR_MISMATCH_TYPE;
    fill_elements(cache, cache->total, values, count, planes);
    return VXL_ERR_NONE;
}

// start counts elements of the planes given in this call. With start 2, count 3 and 3 float planes
// the block must hold 5 * 3 * 4 = 60 bytes, and writing begins at value 6, byte 24. As in append,
// one element is repeated.
VXL_API vxl_err vxl_gl_cache_replace(vxl_gl_cache *cache, long start, const void *values, long count, long planes,
                                     long datatype)
{
    bool done = false;
    if (vxl_err err = check_write(cache, values, count, planes, datatype, done); done)
        return err;
    // Grown until elements start to start + count - 1 fit, an empty cache too.
    const int64_t needed = start < 0 ? -1 : bytes_of(int64_t(start) + count, planes, cache->datasize);
    if (needed < 0)
        return VXL_ERR_INVALID_PTR;
    if (vxl_err err = make_room(cache, needed, bytes_of(count, planes, cache->datasize)))
        return err;
    if (!writable(datatype))
        return VXL_ERR_MISMATCH_TYPE;
    fill_elements(cache, int64_t(start) * planes, values, count, planes);
    return VXL_ERR_NONE;
}

// Gives 1 for a match. A 0 can also mean that the elements could not be compared, because one is
// outside the cache or there is no data. Types within the range that have no comparison of their
// own fail in planes_match.
VXL_API long vxl_gl_cache_compare(vxl_gl_cache *cache, long i, long j, double tolerance)
{
    if (!cache || !cache->data || cache->datatype < GL_UNSIGNED_BYTE || cache->datatype > GL_DOUBLE ||
        cache->planes <= 0 || !held(cache, i) || !held(cache, j))
        return 0;
    return planes_match(cache, i, j, tolerance) ? 1 : 0;
}

// Removes float elements that lie close to an earlier one. If the last element is held, so are
// those before it, which makes the single test enough for the whole loop. Other data types are
// left alone without an error.
VXL_API vxl_err vxl_gl_cache_weld(vxl_gl_cache *cache, double tolerance)
{
    if (!cache || cache->datatype != GL_FLOAT || !cache->data || cache->planes <= 0 || cache->count <= 0 ||
        !held(cache, long(cache->count - 1)))
        return VXL_ERR_NONE;
    // The vectors allocate and may throw, so the work runs inside guarded_err and yields an error
    // code for this C function.
    return vxl::guarded_err([&]() -> vxl_err {
        const int64_t planes = cache->planes;
        const auto *v = static_cast<const float *>(cache->data);
        // Each element is compared with those already kept, not with dropped ones. With one plane
        // holding 0, 1, 2 and tolerance 1.5, 1 falls to 0, but 2 stays because it is 2 away from
        // 0. The first of a group survives and the order is kept; the cost grows with the square
        // of the count when few match.
        std::vector<long> kept{0};
        for (long e = 1; e < cache->count; ++e)
            if (std::none_of(kept.begin(), kept.end(),
                             [&](long k) { return planes_match(cache, e, k, tolerance); }))
                kept.push_back(e);
        std::vector<float> out;
        out.reserve(kept.size() * size_t(planes));
        for (long k : kept)
            out.insert(out.end(), v + k * planes, v + (k + 1) * planes);
        // The kept elements are never more than the original ones, so they fit at the front of the
        // block. The resize with keep set then carries them into its new block and records the
        // smaller count.
        std::memcpy(cache->data, out.data(), out.size() * sizeof(float));
        return vxl_gl_cache_resize(cache, long(kept.size()), long(planes), GL_FLOAT, 1);
    });
}

// Symbols that are not char, long or float64 give GL_FLOAT, an unknown or null one included.
VXL_API long vxl_gl_cache_datatype_from_symbol(qor_symbol *type)
{
    if (type == _vxl_sym_char)
        return GL_UNSIGNED_BYTE;
    if (type == _vxl_sym_long)
        return GL_INT;
    if (type == _vxl_sym_float64)
        return GL_DOUBLE;
    return GL_FLOAT;
}

} // extern "C"
