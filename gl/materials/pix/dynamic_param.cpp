// Dynamic shader parameters: attributes of one holder that read and write a
// parameter of a shader some other object owns, found anew at every access
// through the holder's "compiler" and "palias_to_pname".
#include "core/class_spec.hpp"
#include "gl/materials/pix/answers.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/gl_pix.h"
#include "vexil/memory.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <vector>

namespace {

using vxl::pix::shader_of;

#define DYNAMIC_PARAM_SYMBOLS(S, T)                                                                \
    S(compiler) S(palias_to_pname) S(get_shader) S(getparamval) S(getparamdefault) S(getshaderparam) \
    S(getname) S(atomarray) T(filter_proc, "vxl_attr_filter_proc")
VXL_SYMBOLS(syms, DYNAMIC_PARAM_SYMBOLS);

bool live(void *o) { return o && object_islive(o); }

qor_symbol *attr_name(void *attr)
{
    return live(attr) ? static_cast<qor_symbol *>(vxl_object_method(attr, syms().getname)) : nullptr;
}

// The parameter behind an attribute of the holder and the shader that has
// it; false when the holder answers no owner or the owner no shader.
struct resolved {
    // The name in the shader, which can differ from the attribute's: "amount_1" on the holder may
    // stand for "amount". The shader is borrowed and looked up for each access, so it should not
    // be kept.
    qor_symbol *pname = nullptr;
    vxl_gl_shader *shader = nullptr;
};

bool resolve(void *holder, qor_symbol *name, resolved &r)
{
    if (!live(holder) || !name)
        return false;
    // r can be partly filled when this returns false, so callers must test the result before they
    // use it. A holder that gives no owner is caught in shader_of, which takes null.
    r.pname = static_cast<qor_symbol *>(vxl_object_method(holder, syms().palias_to_pname, name));
    r.shader = shader_of(vxl_object_method(holder, syms().compiler, name));
    return r.pname && r.shader;
}

// What the shader answers to a query ("getparamval", "getparamdefault") of
// the parameter.
bool query(vxl_gl_shader *shader, qor_symbol *msg, qor_symbol *pname, std::vector<qor_atom> &out)
{
    qor_atom name;
    atom_setsym(&name, pname);
    return vxl::pix::shader_answer(shader, msg, 1, &name, out);
}

vxl_gl_shader_param *shader_param(vxl_gl_shader *shader, qor_symbol *pname)
{
    void *p = vxl_object_method(shader, syms().getshaderparam, pname);
    return live(p) ? static_cast<vxl_gl_shader_param *>(p) : nullptr;
}

// Limit i of a list; past its end the last one.
float limit(const float *list, int64_t count, long i)
{
    // The count must be at least 1, or the index would be -1; filter checks that first. With a
    // single limit, component 2 reads index min(2, 0) = 0, so one limit serves all components.
    return list[std::min<int64_t>(i, count - 1)];
}

template <bool Low, bool High> vxl_err filter(void *holder, void *attr, long count, qor_atom *atoms)
{
    resolved r;
    if (!resolve(holder, attr_name(attr), r))
        return VXL_ERR_INVALID_PTR;
    const vxl_gl_shader_param *p = shader_param(r.shader, r.pname);
    if (!p || count < 1 || !atoms)
        return VXL_ERR_NONE;
    const bool low = Low && p->min && p->min_count > 0, high = High && p->max && p->max_count > 0;
    for (long i = 0; i < count; ++i) {
        double v = atom_getfloat(&atoms[i]);
        // Written as "not greater" and "not less" so that a NaN also fails the test: it becomes
        // the minimum, or the maximum where there is no minimum. With limits 0 and 1, -0.2 turns
        // into 0 and 1.5 into 1. The atoms are changed in place.
        if (low && !(v > limit(p->min, p->min_count, i)))
            v = limit(p->min, p->min_count, i);
        else if (high && !(v < limit(p->max, p->max_count, i)))
            v = limit(p->max, p->max_count, i);
        // The round trip through float leaves the value at the precision of the float32 attribute.
        atom_setfloat(&atoms[i], double(float(v)));
    }
    return VXL_ERR_NONE;
}

vxl_attr_filterproc filter_of(void *holder, qor_symbol *name)
{
    void *attr = live(holder) && name ? object_attr_get(holder, name) : nullptr;
    // The class is checked before the cast, as just these two kinds of attribute are read as
    // vxl_attr here. A null result means that the attribute has no filter this code can compare.
    if (!attr || !(vxl_object_classname_compare(attr, _vxl_sym_vxl_attr_offset) ||
                   vxl_object_classname_compare(attr, _vxl_sym_vxl_attr_offset_array)))
        return nullptr;
    void *f = static_cast<vxl_attr *>(attr)->filterset;
    if (!live(f) || !vxl_object_classname_compare(f, syms().filter_proc))
        return nullptr;
    return static_cast<vxl_attr_filter_proc *>(f)->proc;
}

bool same_values(const std::vector<qor_atom> &a, const std::vector<qor_atom> &b)
{
    // Only the shared length is compared, so (1, 2) and (1, 2, 3) count as the same, and so does
    // an empty list with anything.
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (atom_getfloat(&a[i]) != atom_getfloat(&b[i]))
            return false;
    return true;
}

bool cached(qor_hashtab *table, qor_symbol *name, std::vector<qor_atom> &out)
{
    void *a = nullptr;
    if (!table || !name || hashtab_lookup(table, name, &a) != QOR_ERR_NONE || !live(a) ||
        object_classname(a) != syms().atomarray)
        return false;
    long n = 0;
    qor_atom *atoms = nullptr;
    // The array belongs to the shader's table, so it is copied and left alive, unlike in
    // answered_atoms.
    atomarray_getatoms(static_cast<qor_atomarray *>(a), &n, &atoms);
    out.assign(atoms, atoms + std::max(n, 0L));
    return true;
}

} // namespace

namespace vxl::pix {

vxl_gl_shader *shader_of(void *owner)
{
    if (!live(owner))
        return nullptr;
    // Asks who answers get_shader on the owner's behalf. Without such an object the owner gets the
    // message itself.
    void *carrier = vxl_object_method(owner, _vxl_sym_decorator, syms().get_shader);
    void *s = vxl_object_method(carrier ? carrier : owner, syms().get_shader);
    return live(s) ? static_cast<vxl_gl_shader *>(s) : nullptr;
}

bool answered_atoms(const qor_atom &answer, std::vector<qor_atom> &out)
{
    void *o = answer.a_type == QOR_A_OBJ ? atom_getobj(&answer) : nullptr;
    if (!live(o) || object_classname(o) != syms().atomarray)
        return false;
    long n = 0;
    qor_atom *atoms = nullptr;
    atomarray_getatoms(static_cast<qor_atomarray *>(o), &n, &atoms);
    out.assign(atoms, atoms + std::max(n, 0L));
    // The array is the caller's to free, and out has its own copy of the atoms by now. Callers
    // must not touch the answer's object after a true result.
    object_free(o);
    return true;
}

bool shader_answer(vxl_gl_shader *s, qor_symbol *msg, long argc, qor_atom *argv, std::vector<qor_atom> &out)
{
    // Zeroed so that a message which writes no answer does not leave a random type and pointer to
    // be read.
    qor_atom answer{};
    object_method_typed(s, msg, argc, argv, &answer);
    return answered_atoms(answer, out);
}

std::vector<qor_symbol *> names_in(qor_hashtab *table)
{
    long n = 0;
    qor_symbol **keys = nullptr;
    if (table)
        hashtab_getkeys(table, &n, &keys);
    // A copy, so callers may delete entries while they go through the names. A null table or an
    // empty one gives an empty vector.
    std::vector<qor_symbol *> names(keys, keys + (keys && n > 0 ? n : 0));
    sysmem_freeptr(keys);
    return names;
}

} // namespace vxl::pix

extern "C" {

VXL_API vxl_err vxl_gl_dynamic_param_addattr(void *holder, qor_symbol *name, long size, vxl_gl_shader_param *param)
{
    if (!live(holder) || !name)
        return VXL_ERR_NONE;
    vxl::attr_row row{.name = name->s_name,
                      .type = &_vxl_sym_float32,
                      .flags = 0,
                      .size = size > 1 ? size : 0,
                      .get = QOR_METHOD(vxl_gl_dynamic_param_getattr_attr),
                      .set = QOR_METHOD(vxl_gl_dynamic_param_setattr_attr)};
    // Both limits are tested first, or a parameter with both would get a one-sided filter. The
    // filter is chosen here once, but it reads the limit values from the shader at each set.
    if (param && param->has_min && param->has_max)
        row.filter_set = vxl_gl_dynamic_param_attr_filter_minmax;
    else if (param && param->has_max)
        row.filter_set = vxl_gl_dynamic_param_attr_filter_max;
    else if (param && param->has_min)
        row.filter_set = vxl_gl_dynamic_param_attr_filter_min;
    void *attr = vxl::make_attr(row);
    if (!attr)
        return VXL_ERR_NONE;
    if (vxl_object_addattr(holder, attr) != VXL_ERR_NONE) {
        // The holder did not take the attribute, so it is still ours to free.
        vxl_object_free(attr);
        return VXL_ERR_NONE;
    }
    object_addattr_parse(attr, "dynamicattr", _vxl_sym_long, 0, "1");
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_dynamic_param_deleteattr(void *holder, qor_symbol *name)
{
    if (live(holder) && name)
        vxl_object_deleteattr(holder, name);
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_dynamic_param_getattr_attr(void *holder, void *attr, long *count, qor_atom **atoms)
{
    resolved r;
    if (!count || !atoms || !resolve(holder, attr_name(attr), r))
        return VXL_ERR_INVALID_PTR;
    std::vector<qor_atom> values;
    if (!query(r.shader, syms().getparamval, r.pname, values) || values.empty())
        return VXL_ERR_NONE;
    long n = long(values.size());
    // A caller's buffer is filled up to its size: four values into room for two copies two and
    // sets the count to 2. Otherwise the array is allocated here and handed to the caller.
    if (*count > 0 && *atoms) {
        n = std::min(n, *count);
    } else if (!(*atoms = static_cast<qor_atom *>(vxl_getbytes(long(sizeof(qor_atom)) * n)))) {
        *count = 0;
        return VXL_ERR_OUT_OF_MEM;
    }
    std::copy(values.begin(), values.begin() + n, *atoms);
    *count = n;
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_dynamic_param_setattr_attr(void *holder, void *attr, long count, qor_atom *atoms)
{
    resolved r;
    qor_symbol *name = attr_name(attr);
    if (!resolve(holder, name, r))
        return VXL_ERR_INVALID_PTR;
    const vxl_err e = vxl_gl_shader_do_setparam(r.shader, r.pname, count, atoms);
    // Touches the holder under the attribute's name, not the shader's, and after the shader has
    // the value, so a read that follows sees it.
    vxl_attr_user_touch(holder, name);
    return e;
}

VXL_API vxl_err vxl_gl_dynamic_param_attr_filter_min(void *holder, void *attr, long count, qor_atom *atoms)
{
    return filter<true, false>(holder, attr, count, atoms);
}

VXL_API vxl_err vxl_gl_dynamic_param_attr_filter_max(void *holder, void *attr, long count, qor_atom *atoms)
{
    return filter<false, true>(holder, attr, count, atoms);
}

VXL_API vxl_err vxl_gl_dynamic_param_attr_filter_minmax(void *holder, void *attr, long count, qor_atom *atoms)
{
    return filter<true, true>(holder, attr, count, atoms);
}

VXL_API long vxl_gl_dynamic_param_param_getsize(void *owner, qor_symbol *name)
{
    vxl_gl_shader *shader = shader_of(owner);
    std::vector<qor_atom> values;
    // Falls back to 1 when there is no shader or no answer, but an empty answer gives 0.
    return shader && name && query(shader, syms().getparamval, name, values) ? long(values.size()) : 1;
}

VXL_API long vxl_gl_dynamic_param_attr_getsize(void *holder, qor_symbol *name)
{
    void *attr = live(holder) && name ? object_attr_get(holder, name) : nullptr;
    // Just the array class has a size to read; a single value, or a missing attribute, counts as
    // 1.
    if (attr && vxl_object_classname_compare(attr, _vxl_sym_vxl_attr_offset_array))
        return static_cast<vxl_attr_offset_array *>(attr)->size;
    return 1;
}

VXL_API long vxl_gl_dynamic_param_attr_uses_min(void *holder, qor_symbol *name)
{
    const vxl_attr_filterproc f = filter_of(holder, name);
    // The attribute does not store which limits it has, so this is told from the address of its
    // filter. A new filter function must be added here and in the test for the maximum.
    return f == vxl_gl_dynamic_param_attr_filter_min || f == vxl_gl_dynamic_param_attr_filter_minmax;
}

VXL_API long vxl_gl_dynamic_param_attr_uses_max(void *holder, qor_symbol *name)
{
    const vxl_attr_filterproc f = filter_of(holder, name);
    return f == vxl_gl_dynamic_param_attr_filter_max || f == vxl_gl_dynamic_param_attr_filter_minmax;
}

VXL_API vxl_err vxl_gl_dynamic_param_update_param(void *holder, void *owner, qor_symbol *name,
                                                  vxl_gl_shader_param *param)
{
    vxl_gl_shader *shader = shader_of(owner);
    if (!live(holder) || !shader || !name || !param)
        return VXL_ERR_INVALID_PTR;
    const long values = vxl_gl_dynamic_param_param_getsize(owner, param->name);
    // An attribute's size and filter are fixed when it is made, so a change means deleting it and
    // adding a new one: a parameter that went from one value to three compares 3 with 1 and is
    // replaced. The flags are reduced to true or false first, as they may hold any nonzero number.
    if (values != vxl_gl_dynamic_param_attr_getsize(holder, name) ||
        (param->has_max != 0) != (vxl_gl_dynamic_param_attr_uses_max(holder, name) != 0) ||
        (param->has_min != 0) != (vxl_gl_dynamic_param_attr_uses_min(holder, name) != 0)) {
        vxl_gl_dynamic_param_deleteattr(holder, name);
        return vxl_gl_dynamic_param_addattr(holder, name, values, param);
    }
    std::vector<qor_atom> kept, defaults;
    // param->name is the key here because these tables belong to the shader, while name is the
    // holder's attribute. Values that equal the defaults need no second set. kept is a copy, so
    // the setter is not given the table's own array.
    if (cached(shader->values, param->name, kept) && cached(shader->defaults, param->name, defaults) &&
        !same_values(kept, defaults))
        vxl_gl_shader_do_setparam(shader, param->name, long(kept.size()), kept.data());
    vxl_attr_user_touch(holder, name);
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_dynamic_param_reset_param(void *holder, qor_symbol *name)
{
    resolved r;
    if (!resolve(holder, name, r))
        return VXL_ERR_INVALID_PTR;
    std::vector<qor_atom> defaults;
    if (!query(r.shader, syms().getparamdefault, r.pname, defaults) || defaults.empty())
        return VXL_ERR_NONE;
    float v[4];
    // Capped at the four elements of v, which the loop below fills.
    const long n = std::min<long>(long(defaults.size()), 4);
    for (long i = 0; i < n; ++i)
        v[i] = float(atom_getfloat(&defaults[i]));
    if (n == 1)
        vxl_attr_setfloat(holder, r.pname, v[0]);
    else
        vxl_attr_setfloat_array(holder, r.pname, n, v);
    return VXL_ERR_NONE;
}

} // extern "C"
