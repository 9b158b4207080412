// The material shader: the holder of a material's or a light's current
// parameter list, read and written by parameter name and described as a
// host dictionary for export.
#include "core/boundary.hpp"
#include "core/class_spec.hpp"
#include "vexil/gl_material_param.h"
#include "vexil/object.h"

#include <qor/atom.h>
#include <qor/memory.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Keeps one parameter list per object and lets callers replace it, read or write one parameter by
// name, and export the whole as a dictionary. The m_ functions only pass host messages on to the
// exported C functions, so both routes keep the same rules. Lookups by name go through named,
// which gives null for a null object. The object owns its list: set_params and free both release
// it, so a pointer got from get_params is good only until then. The class must be registered by
// init before an object is made.
qor_class *shader_class = nullptr;

vxl_gl_material_param *named(vxl_gl_material_shader *x, qor_symbol *name)
{
    return x ? vxl_gl_material_param_list_get_param(x->parameters, name) : nullptr;
}

void describe(qor_dictionary *d, const vxl_gl_material_param *p)
{
    // The count is tested first, so a parameter with two or more values goes out as a float array
    // even if it is a sampler too. A sampler with fewer values is described by its texture unit,
    // not by a value.
    if (p->count >= 2) {
        std::vector<qor_atom> a(size_t(p->count));
        for (size_t i = 0; i < a.size(); ++i)
            atom_setfloat(&a[i], p->values[i]);
        dictionary_appendatoms(d, p->name, long(a.size()), a.data());
    } else if (vxl_gl_material_param_is_sampler(p)) {
        dictionary_appendlong(d, p->name, qor_atom_long(p->unit));
    } else {
        dictionary_appendfloat(d, p->name, p->values[0]);
    }
}

// ---- the private messages ----

void *m_get_params(vxl_gl_material_shader *x, vxl_gl_material_param_list **out)
{
    return vxl_gl_material_shader_get_params(x, out);
}

void *m_get_param(vxl_gl_material_shader *x, qor_symbol *name, long *count, qor_atom **atoms)
{
    return vxl::as_arg(vxl_gl_material_shader_get_param(x, name, count, atoms));
}

void *m_set_params(vxl_gl_material_shader *x, vxl_gl_material_param_list *list)
{
    return vxl::as_arg(vxl_gl_material_shader_set_params(x, list));
}

void *m_set_param(vxl_gl_material_shader *x, long argc, qor_atom *argv)
{
    return vxl::as_arg(vxl_gl_material_shader_set_param(x, argc, argv));
}

void *m_get_description(vxl_gl_material_shader *x)
{
    return vxl_gl_material_shader_get_description(x);
}

const vxl::method_row methods[] = {
    {"get_params", QOR_METHOD(m_get_params)},   {"get_param", QOR_METHOD(m_get_param)},
    {"set_params", QOR_METHOD(m_set_params)},   {"set_param", QOR_METHOD(m_set_param)},
    {"get_description", QOR_METHOD(m_get_description)},
};

} // namespace

extern "C" {

VXL_API long vxl_gl_material_shader_init(void)
{
    if (!shader_class)
        shader_class = vxl::register_class({"vxl_gl_material_shader", QOR_METHOD(vxl_gl_material_shader_new),
                                            QOR_METHOD(vxl_gl_material_shader_free),
                                            sizeof(vxl_gl_material_shader), QOR_A_CANT, methods});
    return 0;
}

VXL_API vxl_gl_material_shader *vxl_gl_material_shader_new(void)
{
    auto *x = static_cast<vxl_gl_material_shader *>(vxl_object_alloc(shader_class));
    // A new object has no list: get_params yields null and set_param refuses until set_params
    // supplies one.
    if (x)
        x->parameters = nullptr;
    return x;
}

VXL_API void vxl_gl_material_shader_free(vxl_gl_material_shader *x)
{
    if (!x)
        return;
    vxl_gl_material_param_list_free(x->parameters);
    x->parameters = nullptr;
}

VXL_API vxl_gl_material_param_list *vxl_gl_material_shader_get_params(vxl_gl_material_shader *x,
                                                                      vxl_gl_material_param_list **out)
{
    vxl_gl_material_param_list *list = x ? x->parameters : nullptr;
    if (out)
        *out = list;
    return list;
}

// Takes over the list passed in and frees the one held before. A null list is accepted and leaves
// the object without parameters.
VXL_API vxl_err vxl_gl_material_shader_set_params(vxl_gl_material_shader *x, vxl_gl_material_param_list *list)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    // Freeing the list it keeps would leave it holding freed memory.
    if (list == x->parameters)
        return VXL_ERR_NONE;
    vxl_gl_material_param_list_free(x->parameters);
    x->parameters = list;
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_material_shader_get_param(vxl_gl_material_shader *x, qor_symbol *name, long *count,
                                                 qor_atom **atoms)
{
    vxl_gl_material_param *p = named(x, name);
    if (!p || !count || !atoms)
        return VXL_ERR_GENERIC;
    long n = long(p->count);
    // A zero count or a null array asks for a new array, which then belongs to the caller.
    // Otherwise the caller's array is filled: with room for 2 and a parameter of 4 values, 2 are
    // written and the count stays 2; with room for 8, 4 are written and the count becomes 4.
    if (*count <= 0 || !*atoms) {
        *atoms = static_cast<qor_atom *>(sysmem_newptr(long(n * sizeof(qor_atom))));
        if (!*atoms) {
            *count = 0;
            return VXL_ERR_OUT_OF_MEM;
        }
    } else {
        // The caller's array holds its count, which may be fewer.
        n = std::min(n, *count);
    }
    for (long i = 0; i < n; ++i)
        atom_setfloat(*atoms + i, p->values[i]);
    *count = n;
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_material_shader_set_param(vxl_gl_material_shader *x, long argc, qor_atom *argv)
{
    if (!x || !x->parameters || argc < 2 || !argv)
        return VXL_ERR_GENERIC;
    vxl_gl_material_param *p = argv[0].a_type == QOR_A_SYM ? named(x, atom_getsym(argv)) : nullptr;
    if (!p)
        return VXL_ERR_GENERIC;
    // A symbol after the name sets the parameter's texture and leaves its values alone; further
    // atoms are ignored.
    if (argv[1].a_type == QOR_A_SYM) {
        p->texture = atom_getsym(argv + 1);
        return VXL_ERR_NONE;
    }
    // The name takes one atom, hence argc - 1. For a parameter of 3 values, a name with two
    // numbers gives min(2, 3) = 2, so the third value keeps its old setting; surplus numbers are
    // dropped.
    const long n = std::min(argc - 1, long(p->count));
    for (long i = 0; i < n; ++i)
        p->values[i] = float(atom_getfloat(argv + 1 + i));
    return VXL_ERR_NONE;
}

VXL_API qor_dictionary *vxl_gl_material_shader_get_description(vxl_gl_material_shader *x)
{
    qor_dictionary *d = dictionary_new();
    if (!d)
        return nullptr;
    // The vectors used here can throw when memory runs out, and an exception must not leave a C
    // function. A false result means the dictionary may be half filled, so it is freed below.
    const bool described = vxl::guarded([&] {
        // By name, so that the same parameters always describe alike.
        std::vector<vxl_gl_material_param *> params;
        vxl_gl_material_param_list_funall(
            x ? x->parameters : nullptr,
            [](vxl_gl_material_param *p, void *arg) { static_cast<decltype(params) *>(arg)->push_back(p); },
            &params);
        std::sort(params.begin(), params.end(),
                  [](const auto *a, const auto *b) { return std::strcmp(a->name->s_name, b->name->s_name) < 0; });
        for (const vxl_gl_material_param *p : params)
            describe(d, p);
    });
    if (!described) {
        object_free(d);
        return nullptr;
    }
    return d;
}

} // extern "C"
