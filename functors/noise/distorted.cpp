// "noise.distorted": domain distortion. The inner functor's value at the
// point moves each coordinate by its own amount and the outer functor is
// evaluated at the moved point, times the result scale. Any functors will
// do; the class has no tables and no mapping of its own.
#include "functors/adapters.hpp"
#include "functors/functors.hpp"
#include "functors/noise/distorted.hpp"
#include "vexil/error.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <type_traits>

namespace vxl::noise {
namespace {

using functor::is_fixed;

// Null until the init function at the end registers the class; distorted_new allocates from it, so
// registration has to come first.
qor_class *distorted_class = nullptr;

#define DISTORTED_SYMBOLS(S, T) S(outer) S(inner) S(sign)
VXL_SYMBOLS(syms, DISTORTED_SYMBOLS);

// The attribute rows below address fields with offsetof, which is only certain to be valid for a
// standard-layout type.
static_assert(std::is_standard_layout_v<distorted>);

// Picks the array that matches the precision, so the float path does no double arithmetic. Fixed
// point arrives as float32 and needs no branch here.
template <class P> const P *amounts(const distorted *s)
{
    if constexpr (std::is_same_v<P, float>)
        return s->amount32;
    else
        return s->amount;
}

template <class P> P result_scale(const distorted *s)
{
    if constexpr (std::is_same_v<P, float>)
        return s->result32;
    else
        return s->result;
}

// With x = (3, 5), amounts (0.5, 1), an inner value of -0.4 and a result scale of 2, the outer
// functor sees (2.8, 4.6) and its value is doubled. A null x evaluates both functors with no
// coordinates.
template <class P> P distorted_eval(void *ob, int32_t n, const P *x)
{
    auto *s = static_cast<distorted *>(ob);
    if (!s)
        return P(0);
    const auto outer = functor::cell_entry<P>(s->outer.fi);
    const auto inner = functor::cell_entry<P>(s->inner.fi);
    // An empty slot, or a functor with no entry for this precision, makes the whole noise 0.
    if (!s->outer.ob || !s->inner.ob || !outer || !inner)
        return P(0);
    // The clamp keeps the writes to w within its max_coords elements: further coordinates are
    // ignored and a negative count becomes 0.
    const int m = x ? std::clamp<int32_t>(n, 0, max_coords) : 0;
    P w[max_coords] = {};
    std::copy(x, x + m, w);
    const P d = inner(s->inner.ob, m, w);
    const P *a = amounts<P>(s);
    // One inner value moves every coordinate. The sum starts from x, and w can be overwritten
    // because the inner functor has already used it.
    for (int i = 0; i < m; ++i)
        w[i] = a[i] * d + x[i];
    return outer(s->outer.ob, m, w) * result_scale<P>(s);
}

// An empty slot is passed over, so callers need not check whether creation worked.
void send_sign(vxl_functor_wrapper &w, long sign)
{
    if (!w.ob)
        return;
    qor_atom a;
    vxl_atom_setlong(&a, sign);
    vxl_object_method(w.ob, syms().sign, as_arg(1), &a);
}

// The one place that writes the scale, so that its copies cannot drift apart.
void store_result(distorted *s, double v)
{
    s->result = v;
    s->result32 = float(v);
    s->resultfix = fixed::from_float(s->result32);
}

void *distorted_new()
{
    auto *s = static_cast<distorted *>(vxl_object_alloc(distorted_class));
    if (!s)
        return nullptr;
    s->outer_name = gensym("noise.gradient");
    s->inner_name = gensym("noise.simplex");
    for (int i = 0; i < max_coords; ++i) {
        s->amount[i] = 1.0;
        s->amount32[i] = 1.0f;
        s->amountfix[i] = fixed::one;
    }
    // All max_coords amounts are set to 1, but only three are reported until a list is given.
    s->amount_count = 3;
    store_result(s, 1.0);
    s->outer = {};
    s->inner = {};
    // A default that cannot be made leaves its slot empty, silently.
    vxl_functor_wrapper_init(&s->outer, nullptr, s->outer_name);
    vxl_functor_wrapper_init(&s->inner, nullptr, s->inner_name);
    // The default functors get sign 0, whereas set_slot sends 1 to one chosen later.
    send_sign(s->outer, 0);
    send_sign(s->inner, 0);
    return s;
}

void distorted_free(distorted *s)
{
    for (vxl_functor_wrapper *w : {&s->outer, &s->inner}) {
        // Both functors belong to this object; clearing the slot afterwards leaves no dangling
        // pointer.
        if (w->ob)
            vxl_object_free(w->ob);
        *w = {};
    }
}

// A functor chosen after creation gives values around [-1, 1].
vxl_err set_slot(vxl_functor_wrapper &w, qor_symbol *&field, long argc, qor_atom *argv)
{
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    qor_symbol *name = vxl_atom_getsym(argv);
    // Naming the current functor again keeps the existing one, along with any settings made on it
    // through "subfunctor".
    if (!name || name == field)
        return VXL_ERR_NONE;
    field = name;
    // On failure the error goes to the caller and no sign is sent.
    if (const vxl_err err = vxl_functor_wrapper_init(&w, nullptr, name))
        return err;
    send_sign(w, 1);
    return VXL_ERR_NONE;
}

vxl_err set_outer(distorted *s, void *, long argc, qor_atom *argv)
{
    if (!s)
        return VXL_ERR_INVALID_PTR;
    return set_slot(s->outer, s->outer_name, argc, argv);
}

vxl_err set_inner(distorted *s, void *, long argc, qor_atom *argv)
{
    if (!s)
        return VXL_ERR_INVALID_PTR;
    return set_slot(s->inner, s->inner_name, argc, argv);
}

vxl_err set_distortion(distorted *s, void *, long argc, qor_atom *argv)
{
    if (!s)
        return VXL_ERR_INVALID_PTR;
    functor::store_list(s->amount, s->amount32, s->amountfix, s->amount_count, argc, argv);
    return VXL_ERR_NONE;
}

vxl_err set_result(distorted *s, void *, long argc, qor_atom *argv)
{
    if (!s)
        return VXL_ERR_INVALID_PTR;
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    const double v = vxl_atom_getfloat(argv);
    if (!functor::same(v, s->result))
        store_result(s, v);
    return VXL_ERR_NONE;
}

// The names are symbols compared by pointer. The caller borrows the functor, which distorted_free
// still releases; an unknown name or an empty slot gives null.
void *distorted_subfunctor(distorted *s, qor_symbol *name)
{
    if (!s)
        return nullptr;
    return name == syms().outer ? s->outer.ob : name == syms().inner ? s->inner.ob : nullptr;
}

} // namespace
} // namespace vxl::noise

extern "C" long vxl_functor_noise_distorted_init(void)
{
    using namespace vxl::noise;
    using namespace vxl::functor;
    const vxl::method_row own[] = {{"subfunctor", QOR_METHOD(distorted_subfunctor)}};
    // Reads go straight to the double fields by offset, while writes go through the setters, which
    // also update the other precisions.
    const vxl::attr_row attrs[] = {
        offset_attr("outer", &_vxl_sym_symbol, QOR_METHOD(set_outer), offsetof(distorted, outer_name)),
        offset_attr("inner", &_vxl_sym_symbol, QOR_METHOD(set_inner), offsetof(distorted, inner_name)),
        array_attr("distortion", QOR_METHOD(set_distortion), offsetof(distorted, amount),
                   offsetof(distorted, amount_count)),
        offset_attr("result", &_vxl_sym_float64, QOR_METHOD(set_result), offsetof(distorted, result)),
    };
    // Fixed point goes through the float32 evaluation, so distorted_eval is instantiated for float
    // and double alone.
    const eval_entries entries = {fixed_via_float32<distorted_eval<float>>, distorted_eval<float>,
                                  distorted_eval<double>};
    distorted_class = register_functor_class({"vxl_functor_noise_distorted", QOR_METHOD(distorted_new),
                                              QOR_METHOD(distorted_free), long(sizeof(distorted)), QOR_A_NOTHING,
                                              join(eval_methods(entries), own), attrs},
                                             "noise", "distorted");
    return 0;
}
