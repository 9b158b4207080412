// The level-1 kernels and the product's tiles, compiled for one vector unit.
// numerics/linalg/la_kernels_units.cpp includes it once per unit, inside the
// unit's target options, after naming the unit's namespace in VXL_LA_UNIT; it
// undefines VXL_LA_UNIT at its end. No include guard: every unit gets its own
// copy.
//
// Every product and sum is formed in float64 and each product is rounded
// before it is added: the build turns contraction off, and the kernels taken
// from a unit with fused multiply-add are ones gcc does not fuse. float32
// elements are widened on load and rounded on store.
#include "numerics/linalg/la_kernels.hpp"

namespace vxl::la::VXL_LA_UNIT {

struct cplx {
    double re, im;
};

inline cplx operator*(cplx a, cplx x)
{
    return {a.re * x.re - a.im * x.im, a.im * x.re + a.re * x.im};
}

inline cplx operator+(cplx a, cplx b)
{
    return {a.re + b.re, a.im + b.im};
}

// One element of a vector of scalars T: a float64, or a complex pair stored
// as two consecutive scalars.
template <class T, bool Complex> struct elem {
    using value = double;
    static value load(const T *p) { return double(p[0]); }
    static void store(T *p, value v) { p[0] = T(v); }
    static value scalar(const void *aux) { return aux ? *static_cast<const double *>(aux) : 1.0; }
    static void put(void *aux, value v) { *static_cast<double *>(aux) = v; }
    static void exchange(T *a, T *b)
    {
        const T t = a[0];
        a[0] = b[0];
        b[0] = t;
    }
};

template <class T> struct elem<T, true> {
    using value = cplx;
    static value load(const T *p) { return {double(p[0]), double(p[1])}; }
    static void store(T *p, value v)
    {
        p[0] = T(v.re);
        p[1] = T(v.im);
    }
    static value scalar(const void *aux)
    {
        if (!aux)
            return {1.0, 0.0};
        const auto *a = static_cast<const double *>(aux);
        return {a[0], a[1]};
    }
    static void put(void *aux, value v)
    {
        auto *a = static_cast<double *>(aux);
        a[0] = v.re;
        a[1] = v.im;
    }
    static void exchange(T *a, T *b)
    {
        elem<T, false>::exchange(a, b);
        elem<T, false>::exchange(a + 1, b + 1);
    }
};

template <class T> T *data(const vxl_op_vecdata *v)
{
    return v ? static_cast<T *>(v->p) : nullptr;
}

// Contiguous vectors (stride 1, or 2 scalars per complex element) take a
// loop of their own that the compiler vectorises; it computes the same
// values as the strided one.
template <class T, bool C> constexpr int64_t packed = C ? 2 : 1;

template <class T, bool C> bool unit(const vxl_op_vecdata *a, const vxl_op_vecdata *b)
{
    return a->stride == packed<T, C> && b->stride == packed<T, C>;
}

template <class T, bool C> void ax(int64_t n, void *aux, vxl_op_vecdata *in1, vxl_op_vecdata *, vxl_op_vecdata *out)
{
    using E = elem<T, C>;
    const T *x = data<T>(in1);
    T *y = data<T>(out);
    if (n < 1 || !x || !y)
        return;
    const auto a = E::scalar(aux);
    if (unit<T, C>(in1, out)) {
        for (int64_t i = 0; i < n; ++i)
            E::store(y + i * packed<T, C>, a * E::load(x + i * packed<T, C>));
        return;
    }
    for (int64_t i = 0; i < n; ++i)
        E::store(y + i * out->stride, a * E::load(x + i * in1->stride));
}

template <class T, bool C>
void axpy(int64_t n, void *aux, vxl_op_vecdata *in1, vxl_op_vecdata *in2, vxl_op_vecdata *out)
{
    using E = elem<T, C>;
    const T *x = data<T>(in1), *y = data<T>(in2);
    T *o = data<T>(out);
    if (n < 1 || !x || !y || !o)
        return;
    const auto a = E::scalar(aux);
    if (unit<T, C>(in1, in2) && out->stride == packed<T, C>) {
        constexpr int64_t k = packed<T, C>;
        for (int64_t i = 0; i < n; ++i)
            E::store(o + i * k, a * E::load(x + i * k) + E::load(y + i * k));
        return;
    }
    for (int64_t i = 0; i < n; ++i)
        E::store(o + i * out->stride, a * E::load(x + i * in1->stride) + E::load(y + i * in2->stride));
}

template <class T, bool C>
void dotprod(int64_t n, void *aux, vxl_op_vecdata *in1, vxl_op_vecdata *in2, vxl_op_vecdata *)
{
    using E = elem<T, C>;
    if (!aux)
        return;
    const T *x = data<T>(in1), *y = data<T>(in2);
    typename E::value sum{};
    if (x && y)
        for (int64_t i = 0; i < n; ++i)
            sum = sum + E::load(x + i * in1->stride) * E::load(y + i * in2->stride);
    E::put(aux, sum);
}

template <class T, bool C> void swap(int64_t n, void *, vxl_op_vecdata *in1, vxl_op_vecdata *in2, vxl_op_vecdata *)
{
    using E = elem<T, C>;
    T *x = data<T>(in1), *y = data<T>(in2);
    if (n < 1 || !x || !y)
        return;
    if (unit<T, C>(in1, in2)) {
        for (int64_t i = 0; i < n; ++i)
            E::exchange(x + i * packed<T, C>, y + i * packed<T, C>);
        return;
    }
    for (int64_t i = 0; i < n; ++i)
        E::exchange(x + i * in1->stride, y + i * in2->stride);
}

using v4d = double __attribute__((vector_size(32)));
// The same vector at any double's alignment.
using v4d_u = double __attribute__((vector_size(32), aligned(8), may_alias));
#define load4(p) (*reinterpret_cast<const v4d_u *>(p))
#define store4(p, v) (*reinterpret_cast<v4d_u *>(p) = (v))

// The product's tiles (layouts in la_kernels.hpp): each output accumulates in
// a register over k from 0 up, so it equals the dot product of its row and
// column bit for bit.
void real_tile(int64_t n, const double *a, const double *b, double *out)
{
    v4d acc[real_rows][2] = {};
    for (int64_t k = 0; k < n; ++k) {
        const v4d b0 = load4(b + 8 * k), b1 = load4(b + 8 * k + 4);
        for (int64_t r = 0; r < real_rows; ++r) {
            const double x = a[4 * k + r];
            acc[r][0] = acc[r][0] + x * b0;
            acc[r][1] = acc[r][1] + x * b1;
        }
    }
    for (int64_t r = 0; r < real_rows; ++r) {
        store4(out + 8 * r, acc[r][0]);
        store4(out + 8 * r + 4, acc[r][1]);
    }
}

// Each complex term is (xr yr - xi yi, xi yr + xr yi), formed before it is
// added, as the complex dot product does.
void complex_tile(int64_t n, const double *a, const double *b, double *out)
{
    v4d re[complex_rows][2] = {}, im[complex_rows][2] = {};
    for (int64_t k = 0; k < n; ++k) {
        const v4d br[2] = {load4(b + 16 * k), load4(b + 16 * k + 4)};
        const v4d bi[2] = {load4(b + 16 * k + 8), load4(b + 16 * k + 12)};
        for (int64_t r = 0; r < complex_rows; ++r) {
            const double xr = a[4 * k + 2 * r], xi = a[4 * k + 2 * r + 1];
            for (int j = 0; j < 2; ++j) {
                re[r][j] = re[r][j] + (xr * br[j] - xi * bi[j]);
                im[r][j] = im[r][j] + (xi * br[j] + xr * bi[j]);
            }
        }
    }
    for (int64_t r = 0; r < complex_rows; ++r)
        for (int j = 0; j < 2; ++j) {
            store4(out + 16 * r + 4 * j, re[r][j]);
            store4(out + 16 * r + 8 + 4 * j, im[r][j]);
        }
}

#define VXL_LA_UNIT_ENTRY_(op)                                                                     \
    op<float, false>, op<double, false>, op<float, true>, op<double, true>,
const kernel_set kernels = {{VXL_LA_VECTOR_LIST(VXL_LA_UNIT_ENTRY_)}, real_tile, complex_tile};
#undef VXL_LA_UNIT_ENTRY_
#undef load4
#undef store4

} // namespace vxl::la::VXL_LA_UNIT

#undef VXL_LA_UNIT
