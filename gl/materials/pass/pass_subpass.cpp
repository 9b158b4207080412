// Rebuilding a pass from a "pass" element: one step object per "subpass"
// element (a depth shader drawn through the video plane, a slab, or the
// Zeg shader object), its attributes from the element, and its inputs.
#include "gl/materials/pass/pass.hpp"

#include "core/attr.hpp"
#include "core/boundary.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/linklist.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <string>

namespace vxl::pass {

// Never gives null: a missing attribute comes back as _vxl_sym_nothing, so callers may read s_name
// without a check.
qor_symbol *attribute(vxl_xml_element *e, qor_symbol *name)
{
    qor_symbol *s = vxl_xml_element_getattribute_sym(e, name);
    return s ? s : _vxl_sym_nothing;
}

// The elements of that name below e, in document order.
std::vector<vxl_xml_element *> elements_below(vxl_xml_element *e, qor_symbol *name)
{
    std::vector<vxl_xml_element *> out;
    qor_linklist *l = vxl_xml_element_getelementsbytagname(e, name);
    for (long i = 0; l && i < vxl_linklist_getsize(l); ++i)
        out.push_back(static_cast<vxl_xml_element *>(vxl_linklist_getindex(l, i)));
    if (l)
        vxl_linklist_chuck(l);
    return out;
}

namespace {

bool empty(const qor_symbol *s)
{
    return !s || !s->s_name[0];
}

void set_sym(void *o, qor_symbol *attr, qor_symbol *v)
{
    qor_atom a;
    atom_setsym(&a, v);
    object_attr_setvalueof(o, attr, 1, &a);
}

// The element's numeric attribute of that name, at most max values, onto the
// step object; nothing when it has none.
template <class T, long (*Read)(vxl_xml_element *, qor_symbol *, long, T *), long Max>
void copy_numbers(vxl_xml_element *e, void *step, qor_symbol *name, void (*put)(qor_atom *, T))
{
    T values[Max];
    // Read gets Max as its limit and must not return more, since n also bounds the writes into
    // atoms.
    const long n = Read(e, name, Max, values);
    if (n <= 0)
        return;
    qor_atom atoms[Max];
    for (long i = 0; i < n; ++i)
        put(&atoms[i], values[i]);
    object_attr_setvalueof(step, name, n, atoms);
}

void put_long(qor_atom *a, long v)
{
    atom_setlong(a, v);
}

void put_float(qor_atom *a, float v)
{
    atom_setfloat(a, v);
}

// A depth sub-pass: a shader drawn through the pass's video plane.
void *make_depth_step(vxl_gl_pass *x, qor_symbol *file)
{
    qor_symbol *context = context_of(x);
    void *shader = vxl_object_new(syms().vxl_gl_shader, context);
    if (!shader)
        return nullptr;
    set_sym(shader, syms().file, file);
    // One plane serves all depth steps of the pass and outlives a rebuild, so it is made once and
    // gets its layer and transform_reset just then. If it cannot be made, the shader is still
    // returned.
    if (!x->depth_plane && (x->depth_plane = vxl_object_new(syms().vxl_gl_videoplane, context))) {
        vxl_attr_setlong(x->depth_plane, syms().layer, -999);
        vxl_attr_setlong(x->depth_plane, syms().transform_reset, 2);
    }
    if (x->depth_plane) {
        // Needed on each call because rebuild switches the plane off first. The plane takes one
        // shader, so after two depth elements it has the second one's.
        vxl_attr_setlong(x->depth_plane, syms().automatic, 1);
        set_sym(x->depth_plane, syms().shader, vxl_attr_getsym(shader, syms().name));
    }
    return shader;
}

// A colour sub-pass: a slab running the file (which wins over "zeg"), or the
// Zeg shader object generating from the patcher.
void *make_colour_step(vxl_gl_pass *x, vxl_xml_element *e, qor_symbol *file, qor_symbol *zeg)
{
    // With both names, or with neither, the step is a slab; "zeg" alone gives a vxl_gl_pix.
    const bool slab = !empty(file) || empty(zeg);
    void *step = vxl_object_new(slab ? syms().vxl_gl_slab : syms().vxl_gl_pix, context_of(x));
    if (!step)
        return nullptr;
    set_sym(step, slab ? syms().file : syms().zeg, slab ? file : zeg);
    // The pass's quality goes in first so that the element's own "type" can override it below:
    // quality hi gives float32, and an element asking for char then changes that to char.
    set_sym(step, syms().type, quality_to_type(x->quality));
    copy_numbers<long, vxl_xml_element_getattribute_long_array, 2>(e, step, syms().dim, put_long);
    copy_numbers<float, vxl_xml_element_getattribute_float_array, 2>(e, step, syms().dimscale, put_float);
    copy_numbers<long, vxl_xml_element_getattribute_long_array, 1>(e, step, syms().adapt, put_long);
    if (qor_symbol *type = attribute(e, syms().type); !empty(type))
        set_sym(step, syms().type, type);
    copy_numbers<float, vxl_xml_element_getattribute_float_array, 4>(e, step, syms().rect, put_float);
    if (qor_symbol *mode = attribute(e, syms().colormode); !empty(mode))
        set_sym(step, syms().colormode, mode);
    if (qor_symbol *out = attribute(e, syms().out_name); !empty(out)) {
        // Adding the step's name keeps outputs of different steps apart. An "out_name" of "glow"
        // on a step named "s1" becomes "glow_s1", and the alias from "glow" lets rewrite_inputs
        // translate inputs that use the file's name.
        const std::string actual = std::string(out->s_name) + "_" + vxl_attr_getsym(step, syms().name)->s_name;
        qor_symbol *name = gensym(actual.c_str());
        set_sym(step, syms().out_name, name);
        hashtab_store(x->output_aliases, out, name);
    }
    return step;
}

bool make_subpass(vxl_gl_pass *x, vxl_xml_element *e, vxl_gl_pass_subpasses &into)
{
    qor_symbol *file = attribute(e, syms().file), *zeg = attribute(e, syms().zeg);
    // Symbols are compared by address, so just the exact word "DEPTH" selects a depth step; any
    // other value, or none, means colour.
    const bool depth = attribute(e, syms().output) == syms().DEPTH;
    vxl_gl_pass_subpasses::record r{depth ? make_depth_step(x, file) : make_colour_step(x, e, file, zeg), {},
                                    depth ? syms().DEPTH : syms().COLOR};
    if (!r.step)
        return false;
    for (vxl_xml_element *input : elements_below(e, syms().input)) {
        qor_symbol *name = attribute(input, syms().source);
        // "source" wins over "name". An input called HISTORY raises the flag that rebuild has
        // cleared beforehand.
        r.inputs.push_back(empty(name) ? attribute(input, syms().name) : name);
        if (r.inputs.back() == syms().HISTORY)
            x->history = 1;
    }
    // r has been moved from after this, so the step is read back from the list. x->steps and the
    // records grow together and keep the same order.
    into.list.push_back(std::move(r));
    linklist_append(x->steps, into.list.back().step);
    return true;
}

// Inputs that name an output written in the file take the output's actual name.
void rewrite_inputs(vxl_gl_pass *x)
{
    if (hashtab_getsize(x->output_aliases) == 0)
        return;
    // Done once all steps exist, because an input may name the output of a later element. Names
    // without an alias stay as they are.
    for (vxl_gl_pass_subpasses::record &r : x->subpasses->list)
        for (qor_symbol *&input : r.inputs) {
            void *actual = nullptr;
            if (hashtab_lookup(x->output_aliases, input, &actual) == QOR_ERR_NONE && actual)
                input = static_cast<qor_symbol *>(actual);
        }
}

} // namespace

qor_symbol *context_of(vxl_gl_pass *x)
{
    return x->ob3d && x->ob3d->drawto ? x->ob3d->drawto : _vxl_sym_nothing;
}

void add_dynamic_attr(vxl_gl_pass *x, const attr_row &row)
{
    void *attr = make_attr(row);
    if (!attr)
        return;
    if (vxl_object_addattr(x, attr) != VXL_ERR_NONE) {
        vxl_object_free(attr);
        return;
    }
    object_addattr_parse(attr, "dynamicattr", _vxl_sym_long, 0, "1");
}

qor_symbol *quality_to_type(qor_symbol *quality)
{
    if (quality == syms().hi)
        return syms().float32;
    if (quality == syms().med)
        return syms().float16;
    if (quality == syms().lo)
        return syms().char_;
    return syms().auto_;
}

vxl_gl_pass_subpasses *new_subpasses()
{
    vxl_gl_pass_subpasses *s = nullptr;
    vxl::guarded([&] { s = new vxl_gl_pass_subpasses; });
    return s;
}

void free_subpasses(vxl_gl_pass_subpasses *s)
{
    if (!s)
        return;
    // The steps belong to these records. x->steps points at the same objects, and rebuild chucks
    // that list separately.
    for (vxl_gl_pass_subpasses::record &r : s->list)
        vxl_object_free(r.step);
    delete s;
}

void free_tables(vxl_gl_pass *x)
{
    // Goes first because it must reach the records through their tables. It nulls x->params and
    // x->bind_params, so the loop has just the other two tables left to chuck.
    free_param_tables(x);
    for (qor_hashtab **t : {&x->params, &x->alias_counters, &x->bind_params, &x->output_aliases}) {
        if (*t)
            hashtab_chuck(*t);
        *t = nullptr;
    }
}

void rebuild(vxl_gl_pass *x, vxl_xml_element *pass)
{
    // Switched off until a depth element turns it on again, so a file without one leaves the plane
    // idle.
    if (x->depth_plane)
        vxl_attr_setlong(x->depth_plane, syms().automatic, 0);
    vxl_object_free(x->history_slab);
    x->history_slab = nullptr;
    x->history = 0;
    if (!pass)
        return;
    update_bind_params(x, pass);
    vxl_gl_pass_subpasses *fresh = new_subpasses();
    qor_linklist *steps = linklist_new();
    if (!fresh || !steps) {
        delete fresh;
        if (steps)
            linklist_chuck(steps);
        vxl_object_error(x, "vxl.gl.pass: out of memory");
        return;
    }
    hashtab_clear(x->output_aliases);
    linklist_chuck(x->steps);
    x->steps = steps;
    // A step that could not be created is skipped, as the result of make_subpass is not used here.
    // The loop ends early when guarded reports a failure, and the steps made so far still go into
    // use.
    for (vxl_xml_element *e : elements_below(pass, syms().subpass))
        if (!vxl::guarded([&] { make_subpass(x, e, *fresh); }))
            break;
    x->subpass_count = long(fresh->list.size());
    // The old steps must still be alive here, because x->params holds records that point at them
    // until update_params has replaced or dropped each one. Only then may free_subpasses run.
    update_params(x);
    free_subpasses(x->subpasses);
    x->subpasses = fresh;
    // The defaults need the bind attributes that update_params adds, and rewrite_inputs works on
    // x->subpasses, so both wait until the new records are in place.
    bind_param_defaults(x, pass);
    rewrite_inputs(x);
    x->update = 1;
}

} // namespace vxl::pass
