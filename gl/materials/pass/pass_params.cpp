// The shader parameters of a pass's step objects as attributes of the pass:
// one dynamic attribute per free parameter (numbered when several steps have
// it), and one attribute per "bind" element that drives its parameter in
// every step that has it.
#include "gl/materials/pass/pass.hpp"

#include "core/attr.hpp"
#include "core/boundary.hpp"
#include "gl/materials/pix/answers.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/gl_pix.h"
#include "vexil/linklist.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace vxl::pass {
namespace {

using vxl::pix::names_in;
using vxl::pix::shader_of;

// update_params keeps one record per attribute. aname equals pname for the first step that has the
// parameter and differs for later ones, so x->params is searched by aname while a shader is asked
// by pname. The step is borrowed.
struct param_record {
    void *step; // the owner of the shader
    long reserved;
    qor_symbol *pname; // the shader's parameter
    qor_symbol *aname; // the pass's attribute
};

// Made afresh for each file with no steps and a size of 1; gather_candidates fills in the steps
// and add_bind_attr the size. The steps are borrowed, so a record is of no use once they are
// freed.
struct bind_record {
    qor_symbol *param, *name;
    std::vector<void *> steps; // those whose shaders have the parameter
    long defaults;             // the number of "default" values
    long size;                 // of its attribute: the values it answers
};

bool holds(qor_hashtab *t, qor_symbol *key)
{
    void *v = nullptr;
    return t && key && hashtab_lookup(t, key, &v) == QOR_ERR_NONE;
}

// R must be the type that was stored under the key, because the cast from void* is unchecked.
template <class R> R *lookup(qor_hashtab *t, qor_symbol *key)
{
    void *v = nullptr;
    return t && key && hashtab_lookup(t, key, &v) == QOR_ERR_NONE ? static_cast<R *>(v) : nullptr;
}

// The records are no host objects: the tables never free them.
template <class R> void drop(qor_hashtab *t, qor_symbol *key)
{
    // The record has to go first, since its pointer cannot be found once the key is gone. For a
    // missing key this deletes null, which does nothing.
    delete lookup<R>(t, key);
    hashtab_chuckkey(t, key);
}

template <class R> void free_records(qor_hashtab *t)
{
    for (qor_symbol *k : names_in(t))
        delete lookup<R>(t, k);
    hashtab_chuck(t);
}

vxl_gl_shader_param *param_of(void *step, qor_symbol *pname)
{
    vxl_gl_shader *s = shader_of(step);
    void *p = s ? vxl_object_method(s, syms().getshaderparam, pname) : nullptr;
    return p && object_islive(p) ? static_cast<vxl_gl_shader_param *>(p) : nullptr;
}

bool param_value(void *step, qor_symbol *pname, std::vector<qor_atom> &out)
{
    vxl_gl_shader *s = shader_of(step);
    qor_atom name;
    atom_setsym(&name, pname);
    return s && vxl::pix::shader_answer(s, syms().getparamval, 1, &name, out);
}

// The step's parameters that may become attributes: no sampler ("tex...")
// and nothing bound to GL state.
std::vector<qor_symbol *> candidates_of(void *step)
{
    std::vector<qor_symbol *> out;
    std::vector<qor_atom> names;
    vxl_gl_shader *s = shader_of(step);
    if (!s || !vxl::pix::shader_answer(s, syms().getparamlist, 0, nullptr, names))
        return out;
    for (const qor_atom &a : names) {
        qor_symbol *name = a.a_type == QOR_A_SYM ? atom_getsym(&a) : nullptr;
        // Only the first three letters count, so a parameter called "texture_scale" is left out
        // just like "tex0".
        if (!name || std::strncmp(name->s_name, "tex", 3) == 0)
            continue;
        const vxl_gl_shader_param *p = param_of(step, name);
        if (p && (!p->state || !p->state->s_name[0]))
            out.push_back(name);
    }
    return out;
}

qor_symbol *attr_name(void *attr)
{
    return attr ? static_cast<qor_symbol *>(vxl_object_method(attr, syms().getname)) : nullptr;
}

bind_record *bind_of(void *o, void *attr)
{
    return lookup<bind_record>(as_pass(o)->bind_params, attr_name(attr));
}

// ---- bind attributes ----

vxl_err bind_get(void *o, void *attr, long *argc, qor_atom **argv)
{
    bind_record *b = bind_of(o, attr);
    std::vector<qor_atom> value;
    if (!argc || !argv)
        return VXL_ERR_INVALID_PTR;
    // The first step stands for the others, because bind_set gives them all the same value. After
    // a blur width of 3 the first step holds (3, 0) and the size is 1, so the getter still answers
    // 3.
    if (!b || b->steps.empty() || !param_value(b->steps.front(), b->param, value) || value.empty()) {
        *argc = 0;
        return VXL_ERR_NONE;
    }
    qor_atom *dst = nullptr;
    if (vxl_err e = vxl::give_atoms(std::min(long(value.size()), b->size), argc, argv, &dst); e || !dst)
        return e;
    for (long i = 0; i < *argc && size_t(i) < value.size(); ++i)
        dst[i] = value[size_t(i)];
    return VXL_ERR_NONE;
}

vxl_err bind_set(void *o, void *attr, long argc, qor_atom *argv)
{
    bind_record *b = bind_of(o, attr);
    if (!b)
        return VXL_ERR_NONE;
    for (void *step : b->steps)
        if (vxl_gl_shader *s = shader_of(step))
            vxl_gl_shader_do_setparam(s, b->param, argc, argv);
    object_attr_touch(o, b->name);
    return VXL_ERR_NONE;
}

// A blur spread over alternate horizontal and vertical steps, widening
// after the first pair.
vxl_err blur_set(void *o, void *attr, long argc, qor_atom *argv)
{
    bind_record *b = bind_of(o, attr);
    if (!b || argc < 1 || !argv)
        return VXL_ERR_NONE;
    const float w = float(atom_getfloat(argv));
    // With w = 3 the steps get (3, 0), (0, 3), (6, 0) and (0, 6) in turn, and a fifth or later one
    // gets (3, 3). A step without a shader is skipped but still uses up its place.
    const float widths[4][2] = {{w, 0}, {0, w}, {2 * w, 0}, {0, 2 * w}};
    for (size_t k = 0; k < b->steps.size(); ++k) {
        qor_atom v[2];
        atom_setfloat(&v[0], k < 4 ? widths[k][0] : w);
        atom_setfloat(&v[1], k < 4 ? widths[k][1] : w);
        if (vxl_gl_shader *s = shader_of(b->steps[k]))
            vxl_gl_shader_do_setparam(s, b->param, 2, v);
    }
    object_attr_touch(o, b->name);
    return VXL_ERR_NONE;
}

void add_bind_attr(vxl_gl_pass *x, bind_record *b)
{
    const bool blur = b->name == syms().blur_width;
    // The record must have a step here, which update_params checks, as the size may come from the
    // first one. Two default values give a size of 2 whatever the shader answers.
    const long size = blur               ? 1
                      : b->defaults > 0 ? b->defaults
                                        : vxl_gl_dynamic_param_param_getsize(b->steps.front(), b->param);
    // Set before the early return, because the record is new even where the attribute is kept, and
    // bind_get cuts its answer to this size. An empty answer from the shader would give 0, hence
    // the floor of 1.
    b->size = size > 1 ? size : 1;
    if (object_attr_get(x, b->name))
        return; // kept from the last file
    const attr_row row{.name = b->name->s_name,
                       .type = &_vxl_sym_float32,
                       .flags = 0,
                       .size = size > 1 ? size : 0,
                       .get = QOR_METHOD(bind_get),
                       .set = blur ? QOR_METHOD(blur_set) : QOR_METHOD(bind_set)};
    add_dynamic_attr(x, row);
}

// The table is keyed by attribute name, so finding a shader's parameter takes a search. When two
// binds name the same parameter, the first in the table's order gets all its steps.
bind_record *bind_for_param(vxl_gl_pass *x, qor_symbol *pname)
{
    for (qor_symbol *k : names_in(x->bind_params))
        if (bind_record *b = lookup<bind_record>(x->bind_params, k); b && b->param == pname)
            return b;
    return nullptr;
}

long value_count(vxl_xml_element *e, qor_symbol *name)
{
    long n = 0;
    qor_atom *atoms = nullptr;
    if (vxl_xml_element_getattribute(e, name, &n, &atoms) != VXL_ERR_NONE)
        n = 0;
    sysmem_freeptr(atoms);
    return n;
}

// Step 1 of the merge: the candidates, numbered where an earlier step has
// the same parameter; the bound parameters go to their bind records.
std::vector<param_record *> gather_candidates(vxl_gl_pass *x)
{
    std::vector<param_record *> out;
    qor_hashtab *taken = hashtab_new(0);
    for (long i = 0; taken && i < vxl_linklist_getsize(x->steps); ++i) {
        void *step = vxl_linklist_getindex(x->steps, i);
        for (qor_symbol *pname : candidates_of(step)) {
            if (bind_record *b = bind_for_param(x, pname)) {
                b->steps.push_back(step);
                continue;
            }
            qor_symbol *aname = pname;
            // With "amount" in three steps the names are "amount", "amount_1" and "amount_2": a
            // missing counter reads as 0 and is raised before use.
            if (holds(taken, pname)) {
                const long n = long(intptr_t(lookup<void>(x->alias_counters, pname))) + 1;
                hashtab_store(x->alias_counters, pname, as_arg(n));
                aname = gensym((std::string(pname->s_name) + "_" + std::to_string(n)).c_str());
                // An earlier parameter may really be called "amount_1". The numbered one is then
                // reported and left out, so that two parameters do not share an attribute.
                if (holds(taken, aname)) {
                    vxl_object_error(x, "error aliasing param: %s", pname->s_name);
                    continue;
                }
            }
            hashtab_store(taken, aname, step);
            out.push_back(new param_record{step, 0, pname, aname});
        }
    }
    if (taken)
        hashtab_chuck(taken);
    return out;
}

} // namespace

void update_bind_params(vxl_gl_pass *x, vxl_xml_element *pass)
{
    qor_hashtab *fresh = hashtab_new(0);
    if (!fresh)
        return;
    for (vxl_xml_element *e : elements_below(pass, syms().bind)) {
        qor_symbol *name = attribute(e, syms().name);
        if (!name->s_name[0])
            continue;
        // Of two elements with the same name the later one wins. Storing over the first record
        // without this would leak it.
        drop<bind_record>(fresh, name);
        hashtab_store(fresh, name,
                      new bind_record{attribute(e, syms().param), name, {}, value_count(e, syms().default_), 1});
    }
    // This needs the old table, so it comes before the swap. Attributes whose names the new file
    // still has stay on the pass and find the new record through the same name.
    for (qor_symbol *k : names_in(x->bind_params))
        if (!holds(fresh, k))
            vxl_object_deleteattr(x, k);
    free_records<bind_record>(x->bind_params);
    x->bind_params = fresh;
}

void update_params(vxl_gl_pass *x)
{
    const std::vector<param_record *> candidates = gather_candidates(x);
    // Clearing the counters makes the next numbering start at 1 again, so an unchanged file yields
    // the same names and its attributes can be kept.
    hashtab_clear(x->alias_counters);
    qor_hashtab *kept = hashtab_new(0);
    for (param_record *r : candidates) {
        vxl_gl_shader_param *param = param_of(r->step, r->pname);
        std::vector<qor_atom> value;
        // Asked before the new record is stored, since afterwards the name would be found either
        // way. A new attribute needs the value for its size; for an existing one
        // vxl_gl_dynamic_param_update_param checks the size itself.
        const bool existing = lookup<param_record>(x->params, r->aname) != nullptr;
        if (!param || (!existing && !param_value(r->step, r->pname, value))) {
            vxl_object_error(x, "error creating parameter %s", r->aname->s_name);
            delete r;
            continue;
        }
        drop<param_record>(x->params, r->aname);
        // Stored before the attribute is added or updated, so that param_owner and param_name
        // already lead to the new step by then.
        hashtab_store(x->params, r->aname, r);
        if (kept)
            hashtab_store(kept, r->aname, r);
        if (existing)
            vxl_gl_dynamic_param_update_param(x, r->step, r->aname, param);
        else
            vxl_gl_dynamic_param_addattr(x, r->aname, long(value.size()), param);
    }
    // names_in returns a copy of the keys, so entries can be dropped inside the loop.
    for (qor_symbol *k : names_in(x->params))
        if (!holds(kept, k)) {
            vxl_gl_dynamic_param_deleteattr(x, k);
            drop<param_record>(x->params, k);
        }
    if (kept)
        hashtab_chuck(kept);
    for (qor_symbol *k : names_in(x->bind_params))
        if (bind_record *b = lookup<bind_record>(x->bind_params, k); b && !b->steps.empty())
            add_bind_attr(x, b);
}

void bind_param_defaults(vxl_gl_pass *x, vxl_xml_element *pass)
{
    for (vxl_xml_element *e : elements_below(pass, syms().bind)) {
        qor_symbol *name = attribute(e, syms().name);
        long n = 0;
        qor_atom *values = nullptr;
        // The attribute must exist by now, so this has to follow update_params; a name without one
        // is passed over. The values go through the attribute's setter and so reach the bound
        // steps.
        if (vxl_xml_element_getattribute(e, syms().default_, &n, &values) == VXL_ERR_NONE && n > 0 &&
            object_attr_get(x, name))
            object_attr_setvalueof(x, name, n, values);
        sysmem_freeptr(values);
    }
}

void free_param_tables(vxl_gl_pass *x)
{
    free_records<param_record>(x->params);
    free_records<bind_record>(x->bind_params);
    // Nulled so that free_tables, which calls this first, does not chuck these two tables again.
    x->params = x->bind_params = nullptr;
}

void *param_owner(vxl_gl_pass *x, qor_symbol *aname)
{
    const param_record *r = lookup<param_record>(x->params, aname);
    return r ? r->step : nullptr;
}

qor_symbol *param_name(vxl_gl_pass *x, qor_symbol *aname)
{
    const param_record *r = lookup<param_record>(x->params, aname);
    return r ? r->pname : aname;
}

} // namespace vxl::pass
