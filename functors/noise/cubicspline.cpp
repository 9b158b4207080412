// "noise.value.cubicspline": the lattice values of the 4^n points around a
// point, reduced one dimension at a time by a cubic spline over each run of
// four. Points are visited in base-4 counting order, dimension 0 fastest,
// with four pending values per dimension, so no table of 4^n values is kept.
#include "functors/functors.hpp"
#include "functors/noise/cubicspline.hpp"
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

using functor::eval_entries;

constexpr const char *classname = "vxl.functor.noise.value.cubicspline";

qor_class *cubicspline_class = nullptr;

static_assert(std::is_standard_layout_v<cubicspline>);

// Every count and precision; builds the tables a failed build left missing.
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
        r = cubicspline_raw<P, 1>(b, perm, mask, values, m, x);
        break;
    case 2:
        r = cubicspline_raw<P, 2>(b, perm, mask, values, m, x);
        break;
    case 3:
        r = cubicspline_raw<P, 3>(b, perm, mask, values, m, x);
        break;
    default:
        r = cubicspline_raw<P, 0>(b, perm, mask, values, m, x);
        break;
    }
    return map_unsigned(s->c.p, r);
}

constexpr eval_entries general_entries = {cubicspline_eval<int32_t>, cubicspline_eval<float>, cubicspline_eval<double>};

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
    s->general = &general_entries;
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
    // The widest unit's float entries; fixed point goes through the general one.
    eval_entries entries = VXL_WIDEST_COPY(vxl::noise, cubicspline_points);
    entries.fixed = general_entries.fixed;
    const vxl::attr_row own[] = {
        tablesize_attr<cubicspline>(QOR_METHOD(set_tablesize_attr)),
        offset_attr("basis", &_vxl_sym_symbol, QOR_METHOD(set_basis), offsetof(cubicspline, basis_name)),
    };
    cubicspline_class = register_functor_class(
        {"vxl_functor_noise_value_cubicspline", QOR_METHOD(cubicspline_new), QOR_METHOD(cubicspline_free),
         long(sizeof(cubicspline)), QOR_A_NOTHING,
         eval_methods(entries),
         join(common_attrs<cubicspline>(QOR_METHOD((seed_attr<cubicspline, tables_changed>))), own)},
        "noise", "value.cubicspline");
    return 0;
}
