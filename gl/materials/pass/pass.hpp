// What the pass's files share: its symbols, its sub-pass records and the
// rebuild from a "pass" element.
#pragma once

#include "core/class_spec.hpp"
#include "vexil/gl_pass.h"

#include <vector>

#define PASS_SYMBOLS(S, T)                                                                         \
    S(pass) S(subpass) S(input) S(source) S(name) S(file) S(zeg) S(output) S(dim) S(dimscale)      \
    S(adapt) S(type) S(rect) S(colormode) S(out_name) S(fxname) S(med) S(lo) S(hi) T(char_, "char")       \
    S(float16) S(float32) T(auto_, "auto") S(drawto) S(usercanset) S(layer) S(transform_reset) S(automatic) \
    S(shader) S(vxl_xml_document) S(vxl_gl_slab) S(vxl_gl_pix) S(vxl_gl_pass) S(vxl_gl_shader) S(vxl_gl_videoplane) \
    S(enable) T(DEPTH, "DEPTH") T(COLOR, "COLOR") T(HISTORY, "HISTORY")                           \
    S(bind) S(param) S(blur_width) S(get_shader) S(getshaderparam) S(getparamval) S(getparamlist)   \
    S(getname) S(gettarget) S(enablemrt) S(texture) S(vxl_gl_texture) S(draw) S(capture) S(drawpass)   \
    T(NORMALS, "NORMALS") T(VELOCITY, "VELOCITY") T(PREVIOUS, "PREVIOUS") T(default_, "default") T(vxl_gl_videoplane_box, "vxl.gl.videoplane")
VXL_SYMBOLS(syms, PASS_SYMBOLS);

struct vxl_gl_pass_subpasses {
    struct record {
        void *step;                       // owned
        std::vector<qor_symbol *> inputs; // in file order
        qor_symbol *output;               // "COLOR" or "DEPTH"
    };
    std::vector<record> list;
};

namespace vxl::pass {

inline vxl_gl_pass *as_pass(void *o)
{
    return static_cast<vxl_gl_pass *>(o);
}

// "hi" "float32", "med" "float16", "lo" "char", any other word "auto".
qor_symbol *quality_to_type(qor_symbol *quality);

// Null when out of memory.
vxl_gl_pass_subpasses *new_subpasses();
// Frees the records with their step objects.
void free_subpasses(vxl_gl_pass_subpasses *s);
void free_tables(vxl_gl_pass *x);

template <class F> void each_step(vxl_gl_pass *x, F &&f)
{
    if (x->subpasses)
        for (const vxl_gl_pass_subpasses::record &r : x->subpasses->list)
            if (r.step)
                f(r.step);
}

// New step objects for the element's sub-passes in place of the old ones;
// without an element only the depth plane and the history go.
void rebuild(vxl_gl_pass *x, vxl_xml_element *pass);

// The row's attribute on this pass alone, marked "dynamicattr" 1.
void add_dynamic_attr(vxl_gl_pass *x, const attr_row &row);

// An attribute of the element as a symbol; the empty one when it has none.
qor_symbol *attribute(vxl_xml_element *e, qor_symbol *name);
// The elements of that name below e, in document order.
std::vector<vxl_xml_element *> elements_below(vxl_xml_element *e, qor_symbol *name);

// The parameters as pass attributes: the bind records of the element
// first, then, once the step objects are made, the merge of their
// parameters; after the rebuild, the bind elements' defaults.
void update_bind_params(vxl_gl_pass *x, vxl_xml_element *pass);
void update_params(vxl_gl_pass *x);
void bind_param_defaults(vxl_gl_pass *x, vxl_xml_element *pass);
void free_param_tables(vxl_gl_pass *x);
// The step object behind an attribute, or null; the shader parameter
// behind it, else the name itself.
void *param_owner(vxl_gl_pass *x, qor_symbol *aname);
qor_symbol *param_name(vxl_gl_pass *x, qor_symbol *aname);

// The pass's context: its steps, depth plane and history slab are made there.
qor_symbol *context_of(vxl_gl_pass *x);

// Drawing (once a frame): the registered pass named by child, or null; the
// result a draw leaves; "update" and "drawpass"; the "layer" filter.
void *child_pass(vxl_gl_pass *x);
qor_symbol *result_name(vxl_gl_pass *x);
vxl_err announce_inputs(vxl_gl_pass *x, void *target);
vxl_err draw_pass(vxl_gl_pass *x, void *target, qor_symbol *input);
vxl_err filter_layer(void *o, void *attr, long argc, qor_atom *argv);

} // namespace vxl::pass
