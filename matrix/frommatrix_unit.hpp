// The two-dimensional converters, compiled for one vector unit: one template
// over the destination and source element types, with one loop for nearest
// cells (straight, 16.16 or double positions) and one for bilinear blends
// (16.16 or double), and the row loops of the common cases, which take their
// column taps from tables made once per slice. matrix/frommatrix_units.cpp
// includes it once per unit, after naming the unit's namespace in VXL_FM_UNIT
// and setting VXL_FM_FMA to 1 when the unit has fused multiply-add and
// VXL_FM_SHUFFLE to 1 when it has AVX2's byte shuffles, inside the unit's
// target options; it undefines all three at its end. No include guard:
// every unit gets its own copy. The units must not contract products and sums
// into fused ones: the blends are exact only in the order written.
#include "matrix/frommatrix.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vxl::fm::VXL_FM_UNIT {
namespace {

template <class T> struct tag {
    using type = T;
};


// Toward zero. NaN and values past the 32-bit range, whose plain conversion is
// undefined, give 0 and the nearer end of the range. Written as selects, so
// that rows of it vectorise.
template <class S> inline int32_t trunc_long(S x)
{
    constexpr S lo = S(-2147483648.0);
    constexpr S hi = std::is_same_v<S, float> ? S(2147483520.0f) : S(2147483647.0); // largest below 2^31
    const int32_t v = int32_t(std::min(std::max(lo, x), hi));                        // NaN gives lo
    return x >= S(2147483648.0) ? INT32_MAX : x == x ? v : 0;
}

// c / 255 correctly rounded, the value of the conversion tables: with fused
// multiply-add the product with the reciprocal corrected by its remainder
// (the tests check all 256 values), else the division.
template <class F> inline F char_unit(uint8_t c)
{
    const F x = F(c);
#if VXL_FM_FMA
    constexpr F r = F(1) / F(255);
    const F q = x * r;
    if constexpr (std::is_same_v<F, float>)
        return __builtin_fmaf(__builtin_fmaf(-q, 255.0f, x), r, q);
    else
        return __builtin_fma(__builtin_fma(-q, 255.0, x), r, q);
#else
    return x / F(255);
#endif
}

// The element conversion of the straight and nearest paths.
template <class D, class S> inline D convert(S s)
{
    if constexpr (std::is_same_v<D, S>)
        return s;
    else if constexpr (std::is_same_v<S, uint8_t>) {
        if constexpr (std::is_floating_point_v<D>)
            return char_unit<D>(s);
        else
            return D(s);
    } else if constexpr (std::is_same_v<D, uint8_t>) {
        if constexpr (std::is_same_v<S, int32_t>)
            return uint8_t(uint32_t(s)); // the low 8 bits
        else // s * 255 in the source's precision; clamping the product gives 255 for
             // s > 1 and 0 for s < 0 and NaN, and lets rows of it vectorise
            return uint8_t(int32_t(std::min(std::max(S(0), s * S(255)), S(255))));
    } else if constexpr (std::is_same_v<D, int32_t>)
        return trunc_long(s);
    else
        return D(s);
}

// The element value of a double-precision blend b of source values.
template <class D, class S> inline D blend_value(double b)
{
    if constexpr (std::is_same_v<S, uint8_t>)
        return convert<D, uint8_t>(uint8_t(std::clamp(b, 0.0, 255.0)));
    else if constexpr (std::is_same_v<S, int32_t> && std::is_integral_v<D>)
        return convert<D, int32_t>(trunc_long(b));
    else
        return convert<D, double>(b);
}

// The element value of a 16.16 blend of "char" values, at most 255 << 16.
template <class D> inline D fixed_value(int32_t sum)
{
    if constexpr (std::is_integral_v<D>)
        return D(sum >> 16);
    else if constexpr (std::is_same_v<D, float>)
        return float(double(float(sum)) * 0x1p-16 * double(1.0f / 255.0f));
    else
        return double(sum) * 0x1p-16 * (1.0 / 255.0);
}

int32_t fixed_step(const axis &a)
{
    return int32_t(a.step * 65536.0);
}

// Source index of each destination cell along an axis: f(cell, index).
struct straight_walk {
    template <class F> static void walk(const axis &a, F &&f)
    {
        for (int64_t i = 0; i < a.count; ++i)
            f(i, i);
    }
};

// Rows of a copy turned upside down (a step of exactly -1), read from the
// range origin backwards: the indices the fixed and double walks give too.
struct reversed_walk {
    template <class F> static void walk(const axis &a, F &&f)
    {
        for (int64_t i = 0; i < a.count; ++i)
            f(i, -i);
    }
};

struct fixed_walk {
    template <class F> static void walk(const axis &a, F &&f)
    {
        const int32_t inc = fixed_step(a);
        int32_t acc = a.step >= 0 ? 65 : 65470;
        // |inc| <= |src| * 65536 / count with both at most 2048, so only the
        // last cell can leave the range (the first reads index 0).
        f(0, a.clamp(acc >> 16));
        for (int64_t i = 1; i + 1 < a.count; ++i)
            f(i, int64_t((acc += inc) >> 16));
        if (a.count > 1)
            f(a.count - 1, a.clamp((acc += inc) >> 16));
    }
};

struct double_walk {
    template <class F> static void walk(const axis &a, F &&f)
    {
        double pos = 0;
        for (int64_t i = 0; i < a.count; ++i, pos += a.step)
            f(i, a.clamp(int64_t(pos)));
    }
};

// The two source cells of a blend along an axis and their weights.
template <class W> struct tap {
    int64_t i0, i1;
    W w0, w1;
};

// Each kind of blend: its taps along an axis, the weights of a cell's four
// source cells, the blend of their values and the element it gives.
struct fixed_taps {
    using value = int32_t;
    struct weights {
        int32_t w00, w10, w01, w11; // exact products, so they can be taken once per cell
    };
    static weights weigh(const tap<int32_t> &x, const tap<int32_t> &y)
    {
        return {x.w0 * y.w0, x.w1 * y.w0, x.w0 * y.w1, x.w1 * y.w1};
    }
    static int32_t blend(int32_t s00, int32_t s10, int32_t s01, int32_t s11, const weights &w)
    {
        return s00 * w.w00 + s10 * w.w10 + s01 * w.w01 + s11 * w.w11;
    }
    template <class D, class S> static D out(int32_t sum) { return fixed_value<D>(sum); }

    template <class F> static void walk(const axis &a, F &&f)
    {
        const int32_t inc = fixed_step(a);
        int32_t acc = 0;
        for (int64_t i = 0; i < a.count; ++i, acc += inc) {
            const int32_t i0 = acc / 65536; // in range: |acc| <= (|src| - 1) << 16
            int32_t frac = acc & 0xFFFF;
            if (frac && inc < 0)
                frac = 0x10000 - frac;
            f(i, tap<int32_t>{i0, a.clamp(i0 + a.sign), (0x10000 - frac) >> 8, frac >> 8});
        }
    }
};

struct double_taps {
    using value = double;
    struct weights {
        double x0, x1, y0, y1;
    };
    static weights weigh(const tap<double> &x, const tap<double> &y) { return {x.w0, x.w1, y.w0, y.w1}; }
    static double blend(double s00, double s10, double s01, double s11, const weights &w)
    {
        return ((s00 * w.y0 * w.x0 + s10 * w.y0 * w.x1) + s01 * w.y1 * w.x0) + s11 * w.y1 * w.x1;
    }
    template <class D, class S> static D out(double b) { return blend_value<D, S>(b); }

    template <class F> static void walk(const axis &a, F &&f)
    {
        double pos = 0;
        for (int64_t i = 0; i < a.count; ++i, pos += a.step) {
            const int64_t i0 = int64_t(pos);
            const double frac = std::fabs(pos - double(i0));
            // Clamping i0 only guards against rounding drift over very long axes.
            f(i, tap<double>{a.clamp(i0), a.clamp(i0 + a.sign), 1.0 - frac, frac});
        }
    }
};

template <class T> T *at(char *base, int64_t bytes)
{
    return reinterpret_cast<T *>(base + bytes);
}
template <class T> const T *at(const char *base, int64_t bytes)
{
    return reinterpret_cast<const T *>(base + bytes);
}

// Copies n bytes to memory with stores that pass the caches by, for
// destinations larger than the last-level cache; finish() orders them.
inline void stream_bytes(char *d, const char *s, int64_t n)
{
#if defined(__x86_64__)
    int64_t k = std::min<int64_t>(n, int64_t(-reinterpret_cast<uintptr_t>(d) & 15));
    std::memcpy(d, s, size_t(k));
    for (; k + 16 <= n; k += 16)
        _mm_stream_si128(reinterpret_cast<__m128i *>(d + k), _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + k)));
    std::memcpy(d + k, s + k, size_t(n - k));
#else
    std::memcpy(d, s, size_t(n));
#endif
}

inline void finish_streaming(const slice &sl)
{
#if defined(__x86_64__)
    if (sl.stream)
        _mm_sfence();
#else
    (void)sl;
#endif
}

template <class D, class S> void convert_run(const slice &sl, D *d, const S *s, int64_t n)
{
    if constexpr (std::is_same_v<D, S>) {
        if (sl.stream)
            return stream_bytes(reinterpret_cast<char *>(d), reinterpret_cast<const char *>(s), n * int64_t(sizeof(D)));
        std::memmove(d, s, size_t(n) * sizeof(D));
    } else if (sl.stream) {
        constexpr int64_t chunk = 2048;
        alignas(64) D staged[chunk];
        for (int64_t at = 0; at < n; at += chunk) {
            const int64_t m = std::min(chunk, n - at);
            for (int64_t k = 0; k < m; ++k)
                staged[k] = convert<D, S>(s[at + k]);
            stream_bytes(reinterpret_cast<char *>(d + at), reinterpret_cast<const char *>(staged), m * int64_t(sizeof(D)));
        }
    } else
        for (int64_t k = 0; k < n; ++k)
            d[k] = convert<D, S>(s[k]);
}

// Four-byte cells with their bytes in reverse order (BGRA to ARGB and back),
// cell for cell. The compiler keeps the scalar loop scalar (one bswap a cell);
// four cells at a time through SSE2 byte and half-word swaps.
inline void reverse_words(uint8_t *d, const uint8_t *s, int64_t n)
{
    int64_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i * 4));
        const __m128i bytes = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
        const __m128i halves = _mm_shufflehi_epi16(_mm_shufflelo_epi16(bytes, 0xB1), 0xB1);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i * 4), halves);
    }
#endif
    for (; i < n; ++i) {
        uint32_t w;
        std::memcpy(&w, s + i * 4, 4);
        w = __builtin_bswap32(w);
        std::memcpy(d + i * 4, &w, 4);
    }
}

// Cells moved whole with their planes reordered, for a destination and a
// source of the same type and cell size: one byte shuffle per 32 bytes, when
// the cells tile 16 bytes and the unit has the shuffle.
struct cell_permute {
    alignas(16) uint8_t mask[16] = {};
    int64_t cell = 0; // bytes; 0 when the rows take the plane loop

    template <class T> cell_permute(tag<T>, const slice &sl)
    {
        const int64_t esize = int64_t(sizeof(T));
        if (!VXL_FM_SHUFFLE || !sl.dense || sl.scell != sl.nplanes || 16 % (sl.nplanes * esize))
            return;
        cell = sl.nplanes * esize;
        for (int64_t b = 0; b < 16; ++b) {
            const int64_t within = b % cell;
            mask[b] = uint8_t(b - within + sl.planes[within / esize].src * esize + within % esize);
        }
    }

    void row(char *d, const char *s, int64_t cells) const
    {
        const int64_t n = cells * cell;
        int64_t k = 0;
#if VXL_FM_SHUFFLE
        const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i *>(mask));
        const __m256i m2 = _mm256_broadcastsi128_si256(m);
        for (; k + 32 <= n; k += 32)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + k),
                                _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + k)), m2));
        if (k + 16 <= n) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + k),
                             _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + k)), m));
            k += 16;
        }
#endif
        for (; k < n; ++k)
            d[k] = s[k - k % cell + mask[k % cell]];
    }
};

// The kernels work on a copy of the slice: stores through a "char"
// destination could alias it and force every field to be read again.
template <class D, class S, class Walk, class RowWalk = Walk> void nearest(const slice &in, char *dst, const char *src)
{
    const slice sl = in;
    const cell_permute permute = [&] {
        if constexpr (std::is_same_v<Walk, straight_walk> && std::is_same_v<D, S>)
            if (!sl.run && !sl.words && !sl.stream)
                return cell_permute(tag<D>{}, sl);
        return cell_permute(tag<D>{}, slice{});
    }();
    RowWalk::walk(sl.y, [&](int64_t j, int64_t sy) {
        D *d = at<D>(dst, j * sl.drow);
        const S *s = at<S>(src, sy * sl.srow);
        if constexpr (std::is_same_v<Walk, straight_walk>)
            if (sl.run)
                return convert_run(sl, d, s, sl.x.count * sl.nplanes);
        if (permute.cell)
            return permute.row(reinterpret_cast<char *>(d), reinterpret_cast<const char *>(s), sl.x.count);
        if constexpr (std::is_same_v<Walk, straight_walk> && std::is_same_v<D, uint8_t> && std::is_same_v<S, uint8_t>)
            if (sl.words == 2)
                return reverse_words(d, s, sl.x.count);
        if constexpr (std::is_same_v<D, uint8_t> && std::is_same_v<S, uint8_t>)
            if (sl.words)
                return Walk::walk(sl.x, [&, reversed = sl.words == 2](int64_t i, int64_t sx) {
                    uint32_t w;
                    std::memcpy(&w, s + sx * 4, 4);
                    if (reversed)
                        w = __builtin_bswap32(w);
                    std::memcpy(d + i * 4, &w, 4);
                });
        Walk::walk(sl.x, [&](int64_t i, int64_t sx) {
            D *dc = d + i * sl.dcell;
            const S *sc = s + sx * sl.scell;
            for (int k = 0; k < sl.nplanes; ++k)
                dc[sl.planes[k].dst] = convert<D, S>(sc[sl.planes[k].src]);
        });
    });
    finish_streaming(sl);
}

template <class D, class S, class Taps> void bilinear(const slice &in, char *dst, const char *src)
{
    const slice sl = in;
    using V = typename Taps::value;
    Taps::walk(sl.y, [&](int64_t j, const auto &ty) {
        D *d = at<D>(dst, j * sl.drow);
        const S *r0 = at<S>(src, ty.i0 * sl.srow);
        const S *r1 = at<S>(src, ty.i1 * sl.srow);
        Taps::walk(sl.x, [&](int64_t i, const auto &tx) {
            D *dc = d + i * sl.dcell;
            const S *c00 = r0 + tx.i0 * sl.scell, *c10 = r0 + tx.i1 * sl.scell;
            const S *c01 = r1 + tx.i0 * sl.scell, *c11 = r1 + tx.i1 * sl.scell;
            const auto w = Taps::weigh(tx, ty);
            for (int k = 0; k < sl.nplanes; ++k) {
                const int p = sl.planes[k].src;
                const V v = Taps::blend(V(c00[p]), V(c10[p]), V(c01[p]), V(c11[p]), w);
                dc[sl.planes[k].dst] = Taps::template out<D, S>(v);
            }
        });
    });
}


template <class V, class T> V load(const T *p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T> std::unique_ptr<T[]> allocate(int64_t n)
{
    return std::unique_ptr<T[]>(new (std::nothrow) T[size_t(n)]);
}

// Calls f with the plane count as a constant for the counts worth unrolling,
// else with 0, which means the count of the slice.
template <class F> void with_planes(int n, F &&f)
{
    switch (n) {
    case 1: return f(std::integral_constant<int, 1>{});
    case 3: return f(std::integral_constant<int, 3>{});
    case 4: return f(std::integral_constant<int, 4>{});
    default: return f(std::integral_constant<int, 0>{});
    }
}

// Writes a row of values, value(k) for the k-th value in plane-list order,
// into a destination row; through the staging row, when there is one, with
// streaming stores.
template <int NP, class D, class Value> void put_row(const slice &sl, D *d, D *staging, Value &&value)
{
    const int np = NP ? NP : sl.nplanes;
    if (sl.dense) {
        const int64_t n = sl.x.count * np;
        D *to = staging ? staging : d;
        for (int64_t k = 0; k < n; ++k)
            to[k] = value(k);
        if (staging)
            stream_bytes(reinterpret_cast<char *>(d), reinterpret_cast<const char *>(staging), n * int64_t(sizeof(D)));
        return;
    }
    for (int64_t i = 0; i < sl.x.count; ++i)
        for (int k = 0; k < np; ++k)
            d[i * sl.dcell + sl.planes[k].dst] = value(i * np + k);
}

// Nearest cells with the source column of every destination column taken
// once per slice. A row that reads the same source row as the one before
// is a copy of it when the row is written whole.
template <class D, class S, class Walk> void nearest_rows(const slice &in, char *dst, const char *src)
{
    const slice sl = in;
    const int64_t W = sl.x.count;
    const auto cols = allocate<int64_t>(W);
    if (!cols)
        return nearest<D, S, Walk>(in, dst, src);
    Walk::walk(sl.x, [&](int64_t i, int64_t sx) { cols[i] = sx * sl.scell; });
    const D *previous = nullptr;
    int64_t previous_row = 0;
    with_planes(sl.nplanes, [&](auto planes) {
        constexpr int NP = planes;
        const int np = NP ? NP : sl.nplanes;
        Walk::walk(sl.y, [&](int64_t j, int64_t sy) {
            D *d = at<D>(dst, j * sl.drow);
            if (sl.dense && previous && sy == previous_row) {
                std::memmove(d, previous, size_t(W * np) * sizeof(D));
                return;
            }
            previous = d;
            previous_row = sy;
            const S *s = at<S>(src, sy * sl.srow);
            if constexpr (std::is_same_v<D, uint8_t> && std::is_same_v<S, uint8_t>)
                if (sl.words) {
                    for (int64_t i = 0; i < W; ++i) {
                        uint32_t w;
                        std::memcpy(&w, s + cols[i], 4);
                        if (sl.words == 2)
                            w = __builtin_bswap32(w);
                        std::memcpy(d + i * 4, &w, 4);
                    }
                    return;
                }
            for (int64_t i = 0; i < W; ++i) {
                D *dc = d + i * sl.dcell;
                const S *sc = s + cols[i];
                for (int k = 0; k < np; ++k)
                    dc[sl.planes[k].dst] = convert<D, S>(sc[sl.planes[k].src]);
            }
        });
    });
}

// Two source rows that the blends of a destination row read, kept while the
// next rows read them again. fill(slot, row) makes slot hold the row.
template <class T> struct row_pair {
    T *slot[2];
    int64_t row[2] = {INT64_MIN, INT64_MIN};

    template <class Fill> void get(int64_t r0, int64_t r1, const T *&p0, const T *&p1, Fill &&fill)
    {
        auto find = [&](int64_t r) { return row[0] == r ? 0 : row[1] == r ? 1 : -1; };
        int a = find(r0);
        if (a < 0) {
            a = find(r1) == 0 ? 1 : 0;
            fill(slot[a], r0);
            row[a] = r0;
        }
        int b = find(r1);
        if (b < 0) {
            b = 1 - a;
            fill(slot[b], r1);
            row[b] = r1;
        }
        p0 = slot[a];
        p1 = slot[b];
    }
};

// 16.16 blends of "char" cells in two passes: each source row is blended
// across (s0 * wx0 + s1 * wx1, at most 255 << 8) once into a row buffer, then
// two such rows down. The integer result is exactly the four-product sum.
struct fixed_cols {
    std::unique_ptr<int32_t[]> x0, x1; // element offsets of the two source cells
    std::unique_ptr<uint16_t[]> w0, w1; // their weights, once per plane
    explicit fixed_cols(int64_t n, int np)
        : x0(new (std::nothrow) int32_t[size_t(n)]), x1(new (std::nothrow) int32_t[size_t(n)]),
          w0(new (std::nothrow) uint16_t[size_t(n * np)]), w1(new (std::nothrow) uint16_t[size_t(n * np)])
    {
    }
    explicit operator bool() const { return x0 && x1 && w0 && w1; }
};

template <int NP> void blend_across(const slice &sl, const fixed_cols &c, const uint8_t *s, uint16_t *h)
{
    const int np = NP ? NP : sl.nplanes;
    const int64_t W = sl.x.count;
    const int32_t *x0 = c.x0.get(), *x1 = c.x1.get();
    const uint16_t *w0 = c.w0.get(), *w1 = c.w1.get();
    int64_t i = 0;
    if (NP == 4 && sl.sorted) {
        // Two cells at a time: both cells' four planes side by side in 16 bits.
        using u32x2 = uint32_t __attribute__((vector_size(8)));
        using u8x8 = uint8_t __attribute__((vector_size(8)));
        using u16x8 = uint16_t __attribute__((vector_size(16)));
        auto word = [s](int32_t at) {
            uint32_t v;
            std::memcpy(&v, s + at, 4);
            return v;
        };
        for (; i + 2 <= W; i += 2) {
            const u32x2 a = {word(x0[i]), word(x0[i + 1])}, b = {word(x1[i]), word(x1[i + 1])};
            const u16x8 wa = load<u16x8>(w0 + i * 4), wb = load<u16x8>(w1 + i * 4);
            const u16x8 v = __builtin_convertvector((u8x8)a, u16x8) * wa + __builtin_convertvector((u8x8)b, u16x8) * wb;
            std::memcpy(h + i * 4, &v, 16);
        }
    }
    for (; i < W; ++i)
        for (int k = 0; k < np; ++k) {
            const int p = sl.planes[k].src;
            h[i * np + k] = uint16_t(s[x0[i] + p] * w0[i * np + k] + s[x1[i] + p] * w1[i * np + k]);
        }
}

template <class D> void bilinear_fixed_rows(const slice &in, char *dst, const char *src)
{
    const slice sl = in;
    const int np = sl.nplanes;
    const int64_t W = sl.x.count, n = W * np;
    fixed_cols cols(W, np);
    const auto across = allocate<uint16_t>(2 * n);
    const auto staging = sl.stream && sl.dense ? allocate<D>(n) : nullptr;
    if (!cols || !across || (sl.stream && sl.dense && !staging))
        return bilinear<D, uint8_t, fixed_taps>(in, dst, src);
    fixed_taps::walk(sl.x, [&](int64_t i, const tap<int32_t> &t) {
        cols.x0[i] = int32_t(t.i0 * sl.scell);
        cols.x1[i] = int32_t(t.i1 * sl.scell);
        for (int k = 0; k < np; ++k) {
            cols.w0[i * np + k] = uint16_t(t.w0);
            cols.w1[i * np + k] = uint16_t(t.w1);
        }
    });
    row_pair<uint16_t> rows{{across.get(), across.get() + n}};
    with_planes(np, [&](auto planes) {
        constexpr int NP = planes;
        fixed_taps::walk(sl.y, [&](int64_t j, const tap<int32_t> &ty) {
            const uint16_t *h0, *h1;
            rows.get(ty.i0, ty.i1, h0, h1, [&](uint16_t *h, int64_t r) {
                blend_across<NP>(sl, cols, at<uint8_t>(src, r * sl.srow), h);
            });
            const uint32_t w0 = uint32_t(ty.w0), w1 = uint32_t(ty.w1);
            put_row<NP>(sl, at<D>(dst, j * sl.drow), staging.get(),
                        [=](int64_t k) { return fixed_value<D>(int32_t(h0[k] * w0 + h1[k] * w1)); });
        });
    });
    finish_streaming(sl);
}

// blend_value of a vector of four blends, into four elements. For a "char"
// source it is taken on the whole vector, the form that keeps the rows
// vectorised, and without the clamp: a blend of values 0 to 255 with
// weights of at least 0 that sum to 1 lies, after its few roundings, in 0 to
// below 256, where truncation already gives 0 to 255.
template <class D, class S, class V> inline void blend_values(const V &v, D *to)
{
    if constexpr (std::is_same_v<S, uint8_t>) {
        using i4 = int32_t __attribute__((vector_size(16)));
        const i4 t = __builtin_convertvector(v, i4);
        if constexpr (std::is_same_v<D, uint8_t>) {
            using u8x4 = uint8_t __attribute__((vector_size(4)));
            const u8x4 bytes = __builtin_convertvector(t, u8x4);
            std::memcpy(to, &bytes, 4);
        } else
            for (int k = 0; k < 4; ++k)
                to[k] = convert<D, uint8_t>(uint8_t(t[k]));
    } else
        for (int k = 0; k < 4; ++k)
            to[k] = blend_value<D, S>(v[k]);
}

// blend_values of four cells' blends of "char" values into their 16 bytes,
// converted four cells at a time; the saturating packs keep 0 to 255 as they are.
template <class V> inline void blend_bytes(uint8_t *to, const V (&c)[4])
{
#if defined(__SSE2__)
    using i4 = int32_t __attribute__((vector_size(16)));
    __m128i words[4];
    for (int k = 0; k < 4; ++k)
        words[k] = __m128i(__builtin_convertvector(c[k], i4));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to), _mm_packus_epi16(_mm_packs_epi32(words[0], words[1]),
                                                                        _mm_packs_epi32(words[2], words[3])));
#else
    for (int k = 0; k < 4; ++k)
        blend_values<uint8_t, uint8_t>(c[k], to + 4 * k);
#endif
}

// The first 64-byte boundary at or after p: the scaled rows' vectors then
// never straddle two cache lines.
inline double *align_line(double *p)
{
    return reinterpret_cast<double *>((reinterpret_cast<uintptr_t>(p) + 63) & ~uintptr_t(63));
}

// Double blends: each of the two source rows is scaled by its row weight into
// a buffer (s * wy, the first product of each term), then blended across, so
// every term is formed as (s * wy) * wx and summed in the order of the rule.
struct double_col {
    int64_t x0, x1; // values into the scaled rows
    double w0, w1;
};

// The scaled rows of two destination rows that read the same source rows r0
// and r1, with the row weights of t and of u, each source value widened once.
inline void scale_two(const uint8_t *__restrict r0, const uint8_t *__restrict r1, int64_t n, const tap<double> &t,
                      const tap<double> &u, double *__restrict pa, double *__restrict pb, double *__restrict qa,
                      double *__restrict qb)
{
    const double y0 = t.w0, y1 = t.w1, z0 = u.w0, z1 = u.w1;
    for (int64_t k = 0; k < n; ++k) {
        const double s0 = double(r0[k]), s1 = double(r1[k]);
        pa[k] = s0 * y0;
        pb[k] = s1 * y1;
        qa[k] = s0 * z0;
        qb[k] = s1 * z1;
    }
}

template <class D, class S> void bilinear_double_rows(const slice &in, char *dst, const char *src)
{
    const slice sl = in;
    const int np = sl.nplanes;
    const int64_t W = sl.x.count, H = sl.y.count, n = W * np;
    const int64_t lo = sl.x.lo, cells = sl.x.hi - sl.x.lo + 1; // the source cells a row reads
    // Packed four-plane "char" cells whose blends go straight into the rows
    // take two destination rows at a time where both read the same source rows.
    const bool paired = std::is_same_v<S, uint8_t> && np == 4 && sl.sorted && sl.scell == 4 && sl.dense && !sl.stream;
    const auto cols = allocate<double_col>(W);
    const auto rows = allocate<tap<double>>(H);
    const auto scaled = allocate<double>((paired ? 4 : 2) * cells * np + 8); // and room to align them
    const auto sums = allocate<double>(n);
    const auto staging = sl.stream && sl.dense ? allocate<D>(n) : nullptr;
    if (!cols || !rows || !scaled || !sums || (sl.stream && sl.dense && !staging))
        return bilinear<D, S, double_taps>(in, dst, src);
    double_taps::walk(sl.x, [&](int64_t i, const tap<double> &t) {
        cols[i] = {(t.i0 - lo) * np, (t.i1 - lo) * np, t.w0, t.w1};
    });
    double_taps::walk(sl.y, [&](int64_t j, const tap<double> &t) { rows[j] = t; });
    double *const a = align_line(scaled.get()), *const b = a + cells * np;
    with_planes(np, [&](auto planes) {
        constexpr int NP = planes;
        const int npl = NP ? NP : np;
        auto scale = [&](double *to, const S *s, double w) {
            if (NP == 4 && sl.sorted && sl.scell == 4)
                for (int64_t k = 0; k < cells * 4; ++k)
                    to[k] = double(s[k]) * w;
            else
                for (int64_t c = 0; c < cells; ++c)
                    for (int k = 0; k < npl; ++k)
                        to[c * npl + k] = double(s[c * sl.scell + sl.planes[k].src]) * w;
        };
        // Four planes in packed cells of a wider type than "char": the products
        // are formed straight from the source, without the scaled rows.
        const bool direct = NP == 4 && sl.sorted && sl.scell == 4 && !std::is_same_v<S, uint8_t>;
        // Four-plane blends of a dense row become elements as they are made;
        // other rows go through the sums.
        const bool in_place = NP == 4 && sl.dense;
        using v4 = double __attribute__((vector_size(32)));
        const double_col *__restrict taps = cols.get();
        auto emit = [&](D *to, int64_t i, const v4 &v) {
            if (in_place)
                blend_values<D, S>(v, to + i * 4);
            else
                std::memcpy(sums.get() + i * 4, &v, sizeof v);
        };
        auto source_row = [&](int64_t r) { return at<S>(src, r * sl.srow) + lo * sl.scell; };
        // The blend of cell i from a pair of scaled rows.
        auto cell = [&](int64_t i, const double *__restrict pa, const double *__restrict pb, v4 &v) {
            const int64_t x0 = taps[i].x0, x1 = taps[i].x1;
            const double w0 = taps[i].w0, w1 = taps[i].w1;
            v4 a0, a1, b0, b1;
            std::memcpy(&a0, pa + x0, sizeof a0);
            std::memcpy(&a1, pa + x1, sizeof a1);
            std::memcpy(&b0, pb + x0, sizeof b0);
            std::memcpy(&b1, pb + x1, sizeof b1);
            v = ((a0 * w0 + a1 * w1) + b0 * w0) + b1 * w1;
        };
        auto one_row = [&](int64_t j, const tap<double> &ty) {
            const S *r0 = source_row(ty.i0), *r1 = source_row(ty.i1);
            D *const row = at<D>(dst, j * sl.drow);
            D *const to = staging ? staging.get() : row;
            if (direct) {
                // Vectors are filled in place: the base unit has no registers to return them in.
                auto widen = [](v4 &v, const S *p) {
                    for (int k = 0; k < 4; ++k)
                        v[k] = double(p[k]);
                };
                const double y0 = ty.w0, y1 = ty.w1;
                for (int64_t i = 0; i < W; ++i) {
                    const int64_t x0 = taps[i].x0, x1 = taps[i].x1;
                    const double w0 = taps[i].w0, w1 = taps[i].w1;
                    v4 a0, a1, b0, b1;
                    widen(a0, r0 + x0);
                    widen(a1, r0 + x1);
                    widen(b0, r1 + x0);
                    widen(b1, r1 + x1);
                    emit(to, i, ((a0 * y0 * w0 + a1 * y0 * w1) + b0 * y1 * w0) + b1 * y1 * w1);
                }
            } else {
                scale(a, r0, ty.w0);
                scale(b, r1, ty.w1);
                if constexpr (NP == 4) {
                    int64_t i = 0;
                    v4 c[4];
                    if constexpr (std::is_same_v<D, uint8_t> && std::is_same_v<S, uint8_t>)
                        if (in_place)
                            for (; i + 4 <= W; i += 4) {
                                for (int k = 0; k < 4; ++k)
                                    cell(i + k, a, b, c[k]);
                                blend_bytes(to + i * 4, c);
                            }
                    for (; i < W; ++i) {
                        cell(i, a, b, c[0]);
                        emit(to, i, c[0]);
                    }
                } else {
                    double *out = sums.get();
                    for (int64_t i = 0; i < W; ++i) {
                        const double_col c = cols[i];
                        for (int k = 0; k < npl; ++k)
                            out[i * npl + k] =
                                ((a[c.x0 + k] * c.w0 + a[c.x1 + k] * c.w1) + b[c.x0 + k] * c.w0) + b[c.x1 + k] * c.w1;
                    }
                }
            }
            if (in_place) {
                if (staging)
                    stream_bytes(reinterpret_cast<char *>(row), reinterpret_cast<const char *>(to),
                                 n * int64_t(sizeof(D)));
                return;
            }
            const double *blended = sums.get();
            put_row<NP>(sl, row, staging.get(), [=](int64_t k) { return blend_value<D, S>(blended[k]); });
        };
        // Two destination rows j and j + 1 that read the same two source rows
        // in one pass: each source value is widened once for both rows' scaled
        // rows, and each column's taps are read once for both rows' blends.
        auto two_rows = [&](int64_t j, const auto &t, const tap<double> &u) { // made only for "char" sources
            double *const pa = a, *const pb = b, *const qa = b + cells * 4, *const qb = qa + cells * 4;
            scale_two(source_row(t.i0), source_row(t.i1), cells * 4, t, u, pa, pb, qa, qb);
            D *const to = at<D>(dst, j * sl.drow), *const next = at<D>(dst, (j + 1) * sl.drow);
            int64_t i = 0;
            v4 c[4], d[4];
            if constexpr (std::is_same_v<D, uint8_t>)
                for (; i + 4 <= W; i += 4) {
                    for (int k = 0; k < 4; ++k) {
                        cell(i + k, pa, pb, c[k]);
                        cell(i + k, qa, qb, d[k]);
                    }
                    blend_bytes(to + i * 4, c);
                    blend_bytes(next + i * 4, d);
                }
            for (; i < W; ++i) {
                cell(i, pa, pb, c[0]);
                cell(i, qa, qb, d[0]);
                emit(to, i, c[0]);
                emit(next, i, d[0]);
            }
        };
        for (int64_t j = 0; j < H;) {
            if constexpr (NP == 4 && std::is_same_v<S, uint8_t>)
                if (paired && j + 1 < H && rows[j + 1].i0 == rows[j].i0 && rows[j + 1].i1 == rows[j].i1) {
                    two_rows(j, rows[j], rows[j + 1]);
                    j += 2;
                    continue;
                }
            one_row(j, rows[j]);
            ++j;
        }
    });
    finish_streaming(sl);
}

// The path table: straight when both steps are 1, straight rows in reverse
// order for a nearest copy turned upside down; else nearest or bilinear, in
// 16.16 while the extents allow it (bilinear only for a "char" source).
template <class D, class S> kernel pick_for(const slice &sl, bool interp, bool large)
{
    if (sl.x.step == 1.0 && sl.y.step == 1.0)
        return nearest<D, S, straight_walk>;
    if (sl.x.step == 1.0 && sl.y.step == -1.0 && !interp)
        return nearest<D, S, straight_walk, reversed_walk>;
    if (!interp)
        return large ? nearest_rows<D, S, double_walk> : nearest_rows<D, S, fixed_walk>;
    if constexpr (std::is_same_v<S, uint8_t>)
        if (!large)
            return bilinear_fixed_rows<D>;
    return bilinear_double_rows<D, S>;
}

template <class F> void visit(int type, F &&f)
{
    switch (type) {
    case 0: return f(tag<uint8_t>{});
    case 1: return f(tag<int32_t>{});
    case 2: return f(tag<float>{});
    case 3: return f(tag<double>{});
    }
}

} // namespace

kernel pick(int dtype, int stype, const slice &sl, bool interp, bool large)
{
    kernel k = nullptr;
    visit(dtype, [&](auto dt) {
        visit(stype, [&](auto st) {
            k = pick_for<typename decltype(dt)::type, typename decltype(st)::type>(sl, interp, large);
        });
    });
    return k;
}

} // namespace vxl::fm::VXL_FM_UNIT

#undef VXL_FM_SHUFFLE
#undef VXL_FM_FMA
#undef VXL_FM_UNIT
