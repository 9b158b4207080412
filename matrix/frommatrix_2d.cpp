// The two-dimensional converters: one template over the destination and
// source element types, with one loop for nearest cells (straight, 16.16 or
// double positions) and one for bilinear blends (16.16 or double).
#include "matrix/frommatrix.hpp"
#include "matrix/matrix.hpp"
#include "vexil/symbols.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vxl::fm {
namespace {

// The 16.16 accumulators stay within 32 bits while every extent is at most this.
constexpr int64_t fixed_limit = 2048;

template <class T> struct tag {
    using type = T;
};

// Calls f with the tag of a numeric element type; nothing for any other type.
template <class F> void visit(qor_symbol *type, F &&f)
{
    if (type == _vxl_sym_char)
        f(tag<uint8_t>{});
    else if (type == _vxl_sym_long)
        f(tag<int32_t>{});
    else if (type == _vxl_sym_float32)
        f(tag<float>{});
    else if (type == _vxl_sym_float64)
        f(tag<double>{});
}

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

// The element conversion of the straight and nearest paths.
template <class D, class S> inline D convert(S s)
{
    if constexpr (std::is_same_v<D, S>)
        return s;
    else if constexpr (std::is_same_v<S, uint8_t>) {
        if constexpr (std::is_same_v<D, float>)
            return char_to_float32[s];
        else if constexpr (std::is_same_v<D, double>)
            return char_to_float64[s];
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

template <class D, class S> void convert_run(D *d, const S *s, int64_t n)
{
    if constexpr (std::is_same_v<D, S>)
        std::memmove(d, s, size_t(n) * sizeof(D));
    else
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

// The kernels work on a copy of the slice: stores through a "char"
// destination could alias it and force every field to be read again.
template <class D, class S, class Walk> void nearest(const slice &in, char *dst, const char *src)
{
    const slice sl = in;
    Walk::walk(sl.y, [&](int64_t j, int64_t sy) {
        D *d = at<D>(dst, j * sl.drow);
        const S *s = at<S>(src, sy * sl.srow);
        if constexpr (std::is_same_v<Walk, straight_walk>)
            if (sl.run)
                return convert_run(d, s, sl.x.count * sl.nplanes);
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

// The path table: straight when both steps are 1; else nearest or bilinear,
// in 16.16 while the extents allow it (bilinear only for a "char" source).
template <class D, class S> kernel pick(const slice &sl, bool interp, bool large)
{
    if (sl.x.step == 1.0 && sl.y.step == 1.0)
        return nearest<D, S, straight_walk>;
    if (!interp)
        return large ? nearest<D, S, double_walk> : nearest<D, S, fixed_walk>;
    if constexpr (std::is_same_v<S, uint8_t>)
        if (!large)
            return bilinear<D, S, fixed_taps>;
    return bilinear<D, S, double_taps>;
}

axis make_axis(int64_t count, int64_t src, bool interp)
{
    axis a;
    a.count = count;
    if ((src >= 2 || src <= -2) && count >= 2) {
        // With interp the first and last destination cells meet the first and last source cells.
        a.step = interp ? double(src - (src < 0 ? -1 : 1)) / (double(count) - 1.0) : double(src) / double(count);
        if (std::fabs(a.step) < 0x1p-16)
            a.step = 0;
    }
    if (a.step > 0) {
        a.hi = src - 1;
        a.sign = 1;
    } else if (a.step < 0) {
        a.lo = src + 1;
        a.sign = -1;
    }
    return a;
}

int64_t element_size(qor_symbol *type)
{
    int64_t size = 0;
    visit(type, [&](auto t) { size = sizeof(typename decltype(t)::type); });
    return size;
}

} // namespace

void make_plan(plan &p, const vxl_matrix_frommatrix_info *mfi, const vxl_matrix_info &d, const vxl_matrix_info &s)
{
    p = plan{};
    const int64_t dsize = element_size(d.type), ssize = element_size(s.type);
    if (!dsize || !ssize)
        return;
    const uint64_t flags = mfi ? mfi->flags : 0;
    slice &sl = p.sl;
    sl.dcell = d.dimstride[0] / dsize;
    sl.scell = s.dimstride[0] / ssize;
    sl.drow = d.dimstride[1];
    sl.srow = s.dimstride[1];

    int64_t W = d.dim[0], H = d.dim[1], w = s.dim[0], h = s.dim[1];
    if (flags & VXL_MATRIX_CONVERT_USEDSTDIM) {
        sl.doffset = std::min(mfi->dstdimstart[0], mfi->dstdimend[0]) * d.dimstride[0] +
                     std::min(mfi->dstdimstart[1], mfi->dstdimend[1]) * d.dimstride[1];
        W = std::abs(mfi->dstdimend[0] - mfi->dstdimstart[0]) + 1;
        H = std::abs(mfi->dstdimend[1] - mfi->dstdimstart[1]) + 1;
    }
    if (flags & VXL_MATRIX_CONVERT_USESRCDIM) {
        sl.soffset = mfi->srcdimstart[0] * s.dimstride[0] + mfi->srcdimstart[1] * s.dimstride[1];
        w = span(mfi->srcdimstart[0], mfi->srcdimend[0]);
        h = span(mfi->srcdimstart[1], mfi->srcdimend[1]);
    }
    const bool interp = flags & VXL_MATRIX_CONVERT_INTERP;
    sl.x = make_axis(W, w, interp);
    sl.y = make_axis(H, h, interp);
    const bool large = W > fixed_limit || H > fixed_limit || std::abs(w) > fixed_limit || std::abs(h) > fixed_limit;

    bool identity = true, reversed = d.planecount == 4;
    for (int q = 0; q < d.planecount; ++q) {
        const int64_t m = mfi ? mfi->planemap[q] : q;
        if (m < 0)
            continue; // this destination plane is left alone
        const int src = int(m % s.planecount);
        sl.planes[sl.nplanes++] = {q, src};
        identity = identity && src == q;
        reversed = reversed && src == 3 - q;
    }
    const bool all = sl.nplanes == d.planecount;
    sl.run = all && identity && sl.dcell == sl.nplanes && sl.scell == sl.nplanes;
    if (all && d.planecount == 4 && sl.dcell == 4 && sl.scell == 4 && d.type == _vxl_sym_char &&
        s.type == _vxl_sym_char)
        sl.words = identity ? 1 : reversed ? 2 : 0;

    visit(d.type, [&](auto dt) {
        visit(s.type, [&](auto st) {
            p.run = pick<typename decltype(dt)::type, typename decltype(st)::type>(sl, interp, large);
        });
    });
}

} // namespace vxl::fm
