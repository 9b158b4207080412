// The level-1 vector kernels: ax, axpy, dotprod and swap over float32 and
// float64 vectors, real or complex. Every product and sum is formed in
// float64; float32 elements are widened on load and rounded on store.
#include "vexil/linalg.h"

namespace {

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

template <class T, bool C> [[gnu::always_inline]] inline void ax(int64_t n, void *aux, vxl_op_vecdata *in1, vxl_op_vecdata *, vxl_op_vecdata *out)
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
[[gnu::always_inline]] inline void axpy(int64_t n, void *aux, vxl_op_vecdata *in1, vxl_op_vecdata *in2, vxl_op_vecdata *out)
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
[[gnu::always_inline]] inline void dotprod(int64_t n, void *aux, vxl_op_vecdata *in1, vxl_op_vecdata *in2, vxl_op_vecdata *)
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

template <class T, bool C> [[gnu::always_inline]] inline void swap(int64_t n, void *, vxl_op_vecdata *in1, vxl_op_vecdata *in2, vxl_op_vecdata *)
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

} // namespace

extern "C" {

// Each kernel is compiled for the wider vector units too and chosen when the
// library loads. Every product is rounded before the sum, as on the plain
// unit: the build turns contraction off, and the complex kernels leave out
// the AVX-512 unit, where gcc's complex-multiply pattern still emits fused
// multiply-add-subtract.
#define VXL_LA_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#define VXL_LA_CLONES_COMPLEX __attribute__((target_clones("avx2", "default")))
#define VXL_LA_VECTOR_DEFINE_(op)                                                                  \
    VXL_API VXL_LA_CLONES void vxl_op_vector_##op##_float32(int64_t n, void *aux, vxl_op_vecdata *in1,          \
                                              vxl_op_vecdata *in2, vxl_op_vecdata *out)            \
    {                                                                                              \
        op<float, false>(n, aux, in1, in2, out);                                                   \
    }                                                                                              \
    VXL_API VXL_LA_CLONES void vxl_op_vector_##op##_float64(int64_t n, void *aux, vxl_op_vecdata *in1,          \
                                              vxl_op_vecdata *in2, vxl_op_vecdata *out)            \
    {                                                                                              \
        op<double, false>(n, aux, in1, in2, out);                                                  \
    }                                                                                              \
    VXL_API VXL_LA_CLONES_COMPLEX void vxl_op_vector_##op##_float32_complex(int64_t n, void *aux, vxl_op_vecdata *in1,  \
                                                      vxl_op_vecdata *in2, vxl_op_vecdata *out)    \
    {                                                                                              \
        op<float, true>(n, aux, in1, in2, out);                                                    \
    }                                                                                              \
    VXL_API VXL_LA_CLONES_COMPLEX void vxl_op_vector_##op##_float64_complex(int64_t n, void *aux, vxl_op_vecdata *in1,  \
                                                      vxl_op_vecdata *in2, vxl_op_vecdata *out)    \
    {                                                                                              \
        op<double, true>(n, aux, in1, in2, out);                                                   \
    }
VXL_LA_VECTOR_LIST(VXL_LA_VECTOR_DEFINE_)
#undef VXL_LA_VECTOR_DEFINE_

} // extern "C"
