// "noise.value.cubicspline": the lattice values of the 4^n points around a
// point, reduced one dimension at a time by a cubic spline over each run of
// four. Points are visited in base-4 counting order, dimension 0 fastest,
// with four pending values per dimension, so no table of 4^n values is kept.
#include "functors/functors.hpp"
#include "functors/noise/cubicspline.hpp"
#include "numerics/spline.hpp"
#include "vexil/error.h"
#include "vexil/object.h"
#include "vexil/spline.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <type_traits>

namespace vxl::noise {
namespace {

using functor::is_fixed;

constexpr const char *classname = "vxl.functor.noise.value.cubicspline";

qor_class *cubicspline_class = nullptr;

static_assert(std::is_standard_layout_v<cubicspline>);

template <class P> const spline_basis<P> &basis_of(const cubicspline *s)
{
    if constexpr (is_fixed<P>)
        return s->fixed;
    else if constexpr (std::is_same_v<P, float>)
        return s->f32;
    else
        return s->f64;
}

template <class P> P spline(const spline_basis<P> &b, const P *knots, P t)
{
    if constexpr (is_fixed<P>)
        return vxl_cubicspline_general_eval_fixed(t, b.step, 4, knots, b.m);
    else // four knots make one segment, whatever the step; raw() checks the step
        return spline::segment(knots, b.m, spline::clamp_unit(t));
}

// The 4^n points of one evaluation: point k has digit d of k in base 4 as
// its offset + 1 in dimension d.
template <class P, int Cap> struct lattice_walk {
    const spline_basis<P> &b;
    const int32_t *perm;
    int32_t mask;
    const P *values;
    uint32_t base[Cap];
    P t[Cap];

    P value(uint32_t k, int dims) const
    {
        uint32_t cells[Cap];
        for (int d = 0; d < dims; ++d)
            cells[d] = base[d] + ((k >> (2 * d)) & 3u);
        return values[hash_cells(dims, cells, perm, mask)];
    }

    // With the count known at compile time: the four runs along dimension D
    // reduced, which visits and groups the points as the counting loop below
    // does and lets the compiler unroll it whole.
    template <int N, int D> P tree(uint32_t k) const
    {
        if constexpr (D < 0) {
            return value(k, N);
        } else {
            P knots[4];
            for (uint32_t j = 0; j < 4; ++j)
                knots[j] = tree<N, D - 1>(k | (j << (2 * D)));
            return spline(b, knots, t[D]);
        }
    }

    // Points in counting order, dimension 0 fastest; each fourth value of a
    // dimension closes a run, whose spline is carried to the next dimension.
    P count(int dims) const
    {
        P pending[Cap][4];
        const uint32_t points = 1u << (2 * dims);
        P r = 0;
        for (uint32_t k = 0; k < points; ++k) {
            P v = value(k, dims);
            int d = 0;
            for (; d < dims; ++d) {
                const uint32_t digit = (k >> (2 * d)) & 3u;
                pending[d][digit] = v;
                if (digit != 3u)
                    break;
                v = spline(b, pending[d], t[d]);
            }
            if (d == dims)
                r = v;
        }
        return r;
    }
};

// The raw value of N coordinates (n when N is 0).
template <class P, int N>
P raw(const spline_basis<P> &b, const int32_t *perm, int32_t mask, const P *values, int n, const P *x)
{
    if constexpr (!is_fixed<P>)
        if (b.step < 1)
            return P(0); // as the spline of a basis without a step
    const int dims = N ? N : n;
    lattice_walk<P, N ? N : cubicspline_max_coords> w{b, perm, mask, values, {}, {}};
    for (int d = 0; d < dims; ++d) {
        const cell<P> c = cell_of(x[d]);
        w.base[d] = c.index - 1u; // offsets from -1
        w.t[d] = c.fraction;
    }
    if constexpr (N != 0)
        return w.template tree<N, N - 1>(0);
    else
        return w.count(dims);
}

template <class P> P cubicspline_eval(void *ob, int32_t n, const P *x)
{
    auto *s = static_cast<cubicspline *>(ob);
    const int32_t *perm = permutations(s->c);
    const vxl_functor_combined_dynarray *lat = lattice_values(s->c, s->values);
    if (!perm || !lat)
        return P(0);
    const P *values = values_of<P>(lat);
    const int m = x ? coords_read(s, s->c, classname, n, cubicspline_max_coords) : 0;
    const spline_basis<P> &b = basis_of<P>(s);
    const int32_t mask = s->c.p.mask;
    P r;
    switch (m) {
    case 0:
        r = values[0]; // the lattice lookup's value for no coordinates
        break;
    case 1:
        r = raw<P, 1>(b, perm, mask, values, m, x);
        break;
    case 2:
        r = raw<P, 2>(b, perm, mask, values, m, x);
        break;
    case 3:
        r = raw<P, 3>(b, perm, mask, values, m, x);
        break;
    default:
        r = raw<P, 0>(b, perm, mask, values, m, x);
        break;
    }
    return map_unsigned(s->c.p, r);
}

// A name the spline bases do not know leaves each copy as it was.
void fill_basis(cubicspline *s, qor_symbol *name)
{
    vxl_cubicspline_fillbasis_fixed(name, s->fixed.m, &s->fixed.step);
    vxl_cubicspline_fillbasis_float32(name, s->f32.m, &s->f32.step);
    vxl_cubicspline_fillbasis_float64(name, s->f64.m, &s->f64.step);
}

void tables_changed(cubicspline *s)
{
    rebuild_permutations(s->c);
    rebuild_lattice(s->c, s->values);
}

void *cubicspline_new()
{
    auto *s = static_cast<cubicspline *>(vxl_object_alloc(cubicspline_class));
    if (!s)
        return nullptr;
    new (&s->c) common{};
    new (&s->values) lattice();
    s->fixed = {};
    s->f32 = {};
    s->f64 = {};
    s->basis_name = gensym("catmullrom");
    fill_basis(s, s->basis_name);
    tables_changed(s);
    return s;
}

void cubicspline_free(cubicspline *s)
{
    free_lattice(s->values);
    free_permutations(s->c);
    s->values.~lazy();
    s->c.~common();
}

vxl_err set_tablesize_attr(cubicspline *s, void *, long argc, qor_atom *argv)
{
    if (!s)
        return VXL_ERR_INVALID_PTR;
    if (set_tablesize(s, classname, s->c.p, argc, argv))
        tables_changed(s);
    return VXL_ERR_NONE;
}

vxl_err set_basis(cubicspline *s, void *, long argc, qor_atom *argv)
{
    if (!s)
        return VXL_ERR_INVALID_PTR;
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    qor_symbol *name = vxl_atom_getsym(argv);
    if (!name || name == s->basis_name)
        return VXL_ERR_NONE;
    s->basis_name = name;
    fill_basis(s, name);
    return VXL_ERR_NONE;
}

} // namespace
} // namespace vxl::noise

extern "C" long vxl_functor_noise_value_cubicspline_init(void)
{
    using namespace vxl::noise;
    using namespace vxl::functor;
    const vxl::attr_row own[] = {
        tablesize_attr<cubicspline>(QOR_METHOD(set_tablesize_attr)),
        offset_attr("basis", &_vxl_sym_symbol, QOR_METHOD(set_basis), offsetof(cubicspline, basis_name)),
    };
    cubicspline_class = register_functor_class(
        {"vxl_functor_noise_value_cubicspline", QOR_METHOD(cubicspline_new), QOR_METHOD(cubicspline_free),
         long(sizeof(cubicspline)), QOR_A_NOTHING,
         eval_methods({cubicspline_eval<int32_t>, cubicspline_eval<float>, cubicspline_eval<double>}),
         join(common_attrs<cubicspline>(QOR_METHOD((seed_attr<cubicspline, tables_changed>))), own)},
        "noise", "value.cubicspline");
    return 0;
}
