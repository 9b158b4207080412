// Two noises without interpolation: "noise.cell" gives every unit lattice
// cell one value of the lattice table; "noise.checker" is a checkerboard of
// any dimension whose cells the "smooth" attribute rounds into plateaus.
#include "functors/functors.hpp"
#include "functors/noise/noise.hpp"
#include "vexil/error.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <new>
#include <type_traits>

namespace vxl::noise {

// A plateau with smooth edges: rising from e0 to e1, 1 up to e2, falling to
// e3. The rising test comes first, so with e1 > e2 there is no plateau.
template <class P> P smooth_pulse(P e0, P e1, P e2, P e3, P x)
{
    if (x < e0 || x >= e3)
        return 0;
    if (x < e1) {
        const P u = (x - e0) / (e1 - e0);
        return (P(3) - P(2) * u) * u * u;
    }
    if (x >= e2) {
        const P u = (x - e2) / (e3 - e2);
        return P(1) - (P(3) - P(2) * u) * u * u;
    }
    return 1;
}

float smooth_pulse_float32(float e0, float e1, float e2, float e3, float x)
{
    return smooth_pulse(e0, e1, e2, e3, x);
}

double smooth_pulse_float64(double e0, double e1, double e2, double e3, double x)
{
    return smooth_pulse(e0, e1, e2, e3, x);
}

namespace {

using functor::is_fixed;

constexpr int32_t fixed_tablesize = 1024; // neither class has a "tablesize"

// The cell of a coordinate as both classes take it: floating coordinates a
// little past the cell's end already count as the next cell.
template <class P> uint32_t lattice_cell(P x)
{
    if constexpr (is_fixed<P>)
        return cell_of(x).index;
    else if constexpr (std::is_same_v<P, float>)
        return cell_of(float(x + 0.000001f)).index;
    else
        return cell_of(x + 0.0000001).index;
}

struct cell_noise {
    qor_object ob;
    common c;
    vxl_functor_combined_dynarray lattice;
};

struct checker_noise {
    qor_object ob;
    common c; // the permutations are drawn but not read: the pattern is the same for every seed
    int32_t hfixed;
    float h32;
    double h64; // half the "smooth" value
};

qor_class *cell_class = nullptr;
qor_class *checker_class = nullptr;

template <class P> const P *values(const vxl_functor_combined_dynarray &a)
{
    if constexpr (is_fixed<P>)
        return a.fixed;
    else if constexpr (std::is_same_v<P, float>)
        return a.f32;
    else
        return a.f64;
}

// ---- cell ----

// The tables are read as they are: a missing one gives 0.
template <class P> P cell_eval(void *ob, int32_t n, const P *x)
{
    auto *o = static_cast<cell_noise *>(ob);
    const int32_t *perm = o->c.perm.get();
    const P *v = values<P>(o->lattice);
    if (!perm || !v)
        return P(0);
    const int32_t m = x ? std::clamp<int32_t>(n, 0, max_coords) : 0;
    const uint32_t mask = uint32_t(o->c.p.mask);
    uint32_t acc = m > 0 ? lattice_cell(x[0]) : 0u;
    for (int32_t i = 1; i < m; ++i)
        acc = hash_step(acc, lattice_cell(x[i]), perm, mask);
    return map_unsigned(o->c.p, v[m > 0 ? acc & mask : 0]);
}

void build_cell_tables(cell_noise *o)
{
    rebuild_permutations(o->c);
    vxl_functor_noise_lattice_init(&o->lattice, int32_t(o->c.p.tablesize), long(o->c.p.seed));
}

void *cell_new()
{
    auto *o = static_cast<cell_noise *>(vxl_object_alloc(cell_class));
    if (!o)
        return nullptr;
    new (&o->c) common{};
    o->c.p.tablesize = fixed_tablesize;
    o->c.p.mask = fixed_tablesize - 1;
    o->lattice = {};
    build_cell_tables(o);
    return o;
}

void cell_free(cell_noise *o)
{
    free_permutations(o->c);
    vxl_functor_combined_dynarray_destroy(&o->lattice);
    o->c.~common();
}

vxl_err cell_set_seed(cell_noise *o, void *, long argc, qor_atom *argv)
{
    if (!o)
        return VXL_ERR_INVALID_PTR;
    if (set_seed(o->c.p, argc, argv))
        build_cell_tables(o);
    return VXL_ERR_NONE;
}

// ---- checker ----

template <class P> P checker_eval(void *ob, int32_t n, const P *x)
{
    auto *o = static_cast<checker_noise *>(ob);
    const int32_t m = x ? std::clamp<int32_t>(n, 0, max_coords) : 0;
    uint32_t parity = 0;
    for (int32_t i = 0; i < m; ++i)
        parity ^= lattice_cell(x[i]) & 1u;
    const bool smooth = is_fixed<P> ? o->hfixed != 0 : std::is_same_v<P, float> ? o->h32 != 0 : o->h64 != 0;
    P r;
    if (!smooth) {
        r = is_fixed<P> ? P(parity ? -fixed::one : fixed::one) : P(parity ? -1 : 1);
    } else {
        // The fixed entry works in float32. No coordinates leave the empty
        // product 1, the plateau.
        using F = std::conditional_t<std::is_same_v<P, double>, double, float>;
        const F h = std::is_same_v<F, double> ? F(o->h64) : F(o->h32);
        F v = 1;
        for (int32_t i = 0; i < m; ++i) {
            const F xi = is_fixed<P> ? F(float(x[i]) * fixed::to_float32) : F(x[i]);
            F f = xi - std::trunc(xi);
            if (f < 0)
                f += 1;
            v *= smooth_pulse<F>(0, h, 1 - h, 1, f);
        }
        const F rf = parity ? F(0.5) - v : v + F(0.5);
        if constexpr (is_fixed<P>)
            r = fixed::from_float(rf);
        else
            r = P(rf);
    }
    return map_signed(o->c.p, r);
}

void *checker_new()
{
    auto *o = static_cast<checker_noise *>(vxl_object_alloc(checker_class));
    if (!o)
        return nullptr;
    new (&o->c) common{};
    o->c.p.tablesize = fixed_tablesize;
    o->c.p.mask = fixed_tablesize - 1;
    o->hfixed = 0;
    o->h32 = 0;
    o->h64 = 0;
    rebuild_permutations(o->c);
    return o;
}

void checker_free(checker_noise *o)
{
    free_permutations(o->c);
    o->c.~common();
}

vxl_err checker_set_seed(checker_noise *o, void *, long argc, qor_atom *argv)
{
    if (!o)
        return VXL_ERR_INVALID_PTR;
    if (set_seed(o->c.p, argc, argv))
        rebuild_permutations(o->c);
    return VXL_ERR_NONE;
}

// Half the value, kept when it lies in 0 .. 1: "smooth" takes 0 .. 2.
vxl_err checker_set_smooth(checker_noise *o, void *, long argc, qor_atom *argv)
{
    if (!o)
        return VXL_ERR_INVALID_PTR;
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    const double h = vxl_atom_getfloat(argv) * 0.5;
    if (h == o->h64 || !(h >= 0) || h > 1)
        return VXL_ERR_NONE;
    o->h64 = h;
    o->h32 = float(h);
    o->hfixed = fixed::from_float(h);
    return VXL_ERR_NONE;
}

// ---- what both classes share ----

// The common attributes, then the class's own.
template <class O, size_t N = 0>
qor_class *setup(const char *classname, const char *name, qor_method make, qor_method destroy, qor_method seed,
                 const functor::eval_entries &entries, const std::array<vxl::attr_row, N> &own = {})
{
    return functor::register_functor_class({classname, make, destroy, long(sizeof(O)), QOR_A_NOTHING,
                                            functor::eval_methods(entries), functor::join(common_attrs<O>(seed), own)},
                                           "noise", name);
}

} // namespace
} // namespace vxl::noise

extern "C" {

long vxl_functor_noise_cell_init(void)
{
    using namespace vxl::noise;
    cell_class = setup<cell_noise>("vxl_functor_noise_cell", "cell", QOR_METHOD(cell_new), QOR_METHOD(cell_free),
                                   QOR_METHOD(cell_set_seed),
                                   {cell_eval<int32_t>, cell_eval<float>, cell_eval<double>});
    return 0;
}

long vxl_functor_noise_checker_init(void)
{
    using namespace vxl::noise;
    const std::array smooth = {vxl::functor::offset_attr("smooth", &_vxl_sym_float64, QOR_METHOD(checker_set_smooth),
                                                         offsetof(checker_noise, h64))};
    checker_class = setup<checker_noise>("vxl_functor_noise_checker", "checker", QOR_METHOD(checker_new),
                                         QOR_METHOD(checker_free), QOR_METHOD(checker_set_seed),
                                         {checker_eval<int32_t>, checker_eval<float>, checker_eval<double>}, smooth);
    return 0;
}

} // extern "C"
