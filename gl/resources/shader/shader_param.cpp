// The shader parameter: one named input of a program, its value as atoms and
// as the plain float32 or int32 array that the back-ends upload, its default
// and its per-component limits.
#include "core/boundary.hpp"
#include "gl/resources/shader/shader.hpp"
#include "numerics/fixed.hpp"
#include "vexil/error.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <climits>
#include <optional>

namespace {

using vxl::shader::syms;

qor_class *param_class = nullptr;

// An owned array of n elements (its old contents dropped); n unchanged keeps
// it. False, with the array as it was, when the memory cannot be had.
template <class T> bool resize(T *&array, int64_t &count, int64_t n)
{
    if (n == count && (array || n == 0))
        return true;
    if (n < 0 || uint64_t(n) > uint64_t(LONG_MAX) / sizeof(T))
        return false;
    // The new block is obtained before the old one is freed, which is what leaves the array intact
    // on failure. Its contents are not initialised, so the caller must fill all n entries. An n of
    // 0 frees the array and leaves it null.
    T *made = nullptr;
    if (n > 0 && !(made = static_cast<T *>(sysmem_newptr(long(n * int64_t(sizeof(T)))))))
        return false;
    sysmem_freeptr(array);
    array = made;
    count = n;
    return true;
}

template <class T> void release(T *&array, int64_t &count)
{
    sysmem_freeptr(array);
    array = nullptr;
    count = 0;
}

void release_all(vxl_gl_shader_param *x)
{
    release(x->min, x->min_count);
    release(x->max, x->max_count);
    release(x->defaults, x->default_count);
    release(x->value, x->value_count);
    release(x->floats, x->float_count);
    release(x->integers, x->integer_count);
}

// Copies of the atoms into an owned array.
bool keep_atoms(qor_atom *&array, int64_t &count, long argc, const qor_atom *argv)
{
    if (!resize(array, count, argc))
        return false;
    std::copy(argv, argv + argc, array);
    return true;
}

long given(long argc, const qor_atom *argv)
{
    // A null list counts as empty and a negative count as 0, so callers can read n atoms without
    // further tests.
    return argv ? std::max(argc, 0L) : 0;
}

// What the limits make of entry i, or nothing when they leave it as it is.
// With both limits an entry at or below the minimum takes it, any other the
// smaller of itself and the maximum.
std::optional<float> limited(const vxl_gl_shader_param *x, int64_t i, float v)
{
    if (x->has_min && x->has_max) {
        // Only entries that both lists cover are limited: with 2 minima and 3 maxima, entry 2
        // stays free although max[2] exists.
        if (i >= std::min(x->min_count, x->max_count))
            return std::nullopt;
        // With minimum 0 and maximum 1, -0.5 becomes 0, 2 becomes 1 and 0.5 gives nothing. The
        // minimum is tested first and settles the matter, so with minimum 5 and maximum 1 a 3
        // becomes 5. A NaN fails both comparisons and passes unchanged.
        if (v <= x->min[i])
            return x->min[i];
        return x->max[i] < v ? std::optional<float>(x->max[i]) : std::nullopt;
    }
    if (x->has_min && i < x->min_count && v < x->min[i])
        return x->min[i];
    if (x->has_max && i < x->max_count && v > x->max[i])
        return x->max[i];
    return std::nullopt;
}

// The upload array held to the limits; integer entries are compared as
// floats and take a limit truncated toward zero, saturating.
void clamp(vxl_gl_shader_param *x)
{
    if (!x->has_min && !x->has_max)
        return;
    // The atoms in x->value are left alone, so they can show 2 where the upload array holds a
    // maximum of 1. Before the first value is set neither array exists and nothing happens.
    if (x->floats) {
        for (int64_t i = 0; i < x->float_count; ++i)
            if (auto v = limited(x, i, x->floats[i]))
                x->floats[i] = *v;
    } else if (x->integers) {
        for (int64_t i = 0; i < x->integer_count; ++i)
            if (auto v = limited(x, i, float(x->integers[i])))
                x->integers[i] = vxl::fixed::saturate<int32_t>(*v);
    }
}

vxl_err set_value(vxl_gl_shader_param *x, long argc, const qor_atom *argv)
{
    const long n = given(argc, argv);
    // Worked out anew on each call, so a type, state or kind changed since the last value takes
    // effect here.
    const vxl::shader::shape s = vxl::shader::shape_of(x);
    const int64_t components = s.rows * s.columns;
    // Only whole values count: 7 numbers for a vec3 (3 components) give count 2 and total 6, and
    // the seventh is dropped; 0 to 3 numbers give one value. No shape has fewer than one row or
    // column, so components is never 0.
    const int64_t count = n == 0 || n <= components ? 1 : n / components;
    const int64_t total = count * components;
    const bool floating = s.element_kind == VXL_GL_PARAM_FLOAT;
    // This may free x->value, so argv must not point into it. Restoring a default passes
    // x->defaults, a separate array.
    if (!resize(x->value, x->value_count, total))
        return VXL_ERR_INVALID_PTR;
    // One upload array is kept and the other released, because clamp takes the floats whenever
    // they exist; stale floats would hide the integers from it.
    if (floating) {
        if (!resize(x->floats, x->float_count, total))
            return VXL_ERR_INVALID_PTR;
        release(x->integers, x->integer_count);
    } else {
        if (!resize(x->integers, x->integer_count, total))
            return VXL_ERR_INVALID_PTR;
        release(x->floats, x->float_count);
    }
    x->element_kind = s.element_kind;
    x->columns = s.columns;
    x->rows = s.rows;
    x->components = components;
    x->count = count;
    // TEXTURE3_MATRIX gives 3, which then stays until a reset. A unit of 0 looks the same as one
    // not yet found, so it is looked up again on the next call.
    if (x->state_index == 0)
        x->state_index = vxl::shader::state_unit(x->state);
    // One number fills the whole value; missing ones are 0.
    const qor_atom zero{};
    for (int64_t i = 0; i < total; ++i) {
        // For a vec3 the single number 5 gives 5 5 5, while 5 6 gives 5 6 0 and no number at all
        // gives 0 0 0.
        const qor_atom *from = n == 1 ? argv : i < n ? argv + i : &zero;
        if (floating)
            atom_setfloat(&x->value[i], atom_getfloat(from));
        else
            atom_setlong(&x->value[i], atom_getlong(from));
    }
    // Converted from the stored atoms, where repetition and zero filling are already done. A
    // boolean keeps its number in x->value but uploads 1 only above 0: 5 gives 1, -1 gives 0.
    for (int64_t i = 0; i < total; ++i) {
        if (floating)
            x->floats[i] = float(atom_getfloat(&x->value[i]));
        else if (s.element_kind == VXL_GL_PARAM_BOOLEAN)
            x->integers[i] = atom_getlong(&x->value[i]) > 0 ? 1 : 0;
        else
            x->integers[i] = vxl::fixed::clamp32(atom_getlong(&x->value[i]));
    }
    clamp(x);
    x->changed = 1;
    return VXL_ERR_NONE;
}

vxl_err set_limit(vxl_gl_shader_param *x, long argc, const qor_atom *argv, bool minimum)
{
    int64_t &has = minimum ? x->has_min : x->has_max;
    int64_t &count = minimum ? x->min_count : x->max_count;
    float *&list = minimum ? x->min : x->max;
    const long n = given(argc, argv);
    // The old list goes first, so a call without numbers removes the limit. The flag returns only
    // once the new list is filled, which keeps limited from reading a list that is not there.
    release(list, count);
    has = 0;
    if (n > 0) {
        if (!resize(list, count, n))
            return VXL_ERR_INVALID_PTR;
        for (long i = 0; i < n; ++i)
            list[i] = float(atom_getfloat(argv + i));
        has = 1;
    }
    clamp(x);
    return VXL_ERR_NONE;
}

void *m_setvalueof(vxl_gl_shader_param *x, qor_symbol *s, long argc, qor_atom *argv)
{
    return vxl::as_arg(vxl_gl_shader_param_setvalueof(x, s, argc, argv));
}

void *m_reset(vxl_gl_shader_param *x)
{
    return vxl::as_arg(vxl_gl_shader_param_reset(x));
}

const vxl::method_row param_methods[] = {
    {"setvalueof", QOR_METHOD(m_setvalueof), QOR_A_USURP_LOW},
    {"reset", QOR_METHOD(m_reset), QOR_A_USURP_LOW},
};

} // namespace

extern "C" {

VXL_API long vxl_gl_shader_param_init(void)
{
    if (param_class)
        return 0;
    param_class = vxl::register_class({"vxl_gl_shader_param", QOR_METHOD(vxl_gl_shader_param_new),
                                       QOR_METHOD(vxl_gl_shader_param_free), sizeof(vxl_gl_shader_param),
                                       QOR_A_CANT, param_methods});
    return 0;
}

VXL_API vxl_gl_shader_param *vxl_gl_shader_param_new(qor_symbol *name)
{
    auto *x = static_cast<vxl_gl_shader_param *>(vxl_object_alloc(param_class));
    if (!x)
        return nullptr;
    // The reset releases the arrays, so it needs their pointers to be null or owned. The name must
    // follow it, because the reset puts none_name in its place.
    vxl_gl_shader_param_reset(x);
    if (name)
        x->name = name;
    return x;
}

VXL_API void vxl_gl_shader_param_free(vxl_gl_shader_param *x)
{
    if (x)
        release_all(x);
}

VXL_API vxl_err vxl_gl_shader_param_reset(vxl_gl_shader_param *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    const auto &s = syms();
    release_all(x);
    x->name = s.none_name;
    x->program = x->state = x->transform = nullptr;
    x->kind = s.unknown;
    x->type = s.float_;
    x->description = _vxl_sym_nothing;
    x->has_min = x->has_max = 0;
    x->state_index = x->components = 0;
    x->count = 1;
    x->element_kind = VXL_GL_PARAM_FLOAT;
    x->columns = x->rows = 1;
    x->changed = 1;
    x->location = -1;
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_shader_param_setvalueof(vxl_gl_shader_param *x, qor_symbol *, long argc, qor_atom *argv)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    return vxl::guarded_err([&] { return set_value(x, argc, argv); });
}

VXL_API vxl_err vxl_gl_shader_param_setdefault(vxl_gl_shader_param *x, qor_symbol *, long argc, qor_atom *argv)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    // The default is kept as given; shape and limits come in only when it is restored.
    if (!keep_atoms(x->defaults, x->default_count, given(argc, argv), argv))
        return VXL_ERR_INVALID_PTR;
    return vxl_gl_shader_param_restoredefault(x);
}

VXL_API vxl_err vxl_gl_shader_param_restoredefault(vxl_gl_shader_param *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    // Without a default the count is 0, and the parameter becomes one value of zeros.
    return vxl_gl_shader_param_setvalueof(x, nullptr, long(x->default_count), x->defaults);
}

VXL_API vxl_err vxl_gl_shader_param_setmin(vxl_gl_shader_param *x, qor_symbol *, long argc, qor_atom *argv)
{
    return x ? set_limit(x, argc, argv, true) : vxl_err(VXL_ERR_INVALID_PTR);
}

VXL_API vxl_err vxl_gl_shader_param_setmax(vxl_gl_shader_param *x, qor_symbol *, long argc, qor_atom *argv)
{
    return x ? set_limit(x, argc, argv, false) : vxl_err(VXL_ERR_INVALID_PTR);
}

VXL_API vxl_err vxl_gl_shader_programparam_setvalueof(vxl_gl_shader_param *x, qor_symbol *, long argc,
                                                      qor_atom *argv)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    // Keeps the atoms alone: no shape, no limits and no upload array, unlike
    // vxl_gl_shader_param_setvalueof.
    if (!keep_atoms(x->value, x->value_count, given(argc, argv), argv))
        return VXL_ERR_INVALID_PTR;
    return VXL_ERR_NONE;
}

} // extern "C"
