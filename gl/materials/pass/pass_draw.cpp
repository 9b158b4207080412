// Running a pass each frame: its inputs announced to the target, its steps
// drawn in order over the resolved input names, a copy of the result kept
// when a step reads "HISTORY", and the result handed to the child pass.
#include "gl/materials/pass/pass.hpp"

#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/linklist.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace vxl::pass {
namespace {

// Runs a pass once per frame. announce_inputs matches the target's type to the quality and tells
// it which textures the steps read. draw_pass then turns each step's input names into texture
// names, draws the steps in list order, saves the result if history is wanted, and sends it to the
// child pass, which does the same in turn. A disabled pass, or one without steps, hands its input
// through unchanged. The drawn flag limits this to one run until "cleardrawflag" resets it, and
// update does the same for the announcement.
constexpr size_t max_inputs = 32;

bool empty(const qor_symbol *s)
{
    return !s || !s->s_name[0];
}

qor_symbol *or_nothing(qor_symbol *s)
{
    return s ? s : _vxl_sym_nothing;
}

qor_symbol *target_texture(void *target, long which)
{
    return or_nothing(static_cast<qor_symbol *>(vxl_object_method(target, syms().gettarget, as_arg(which))));
}

// "TEXTURE" and a number (none: 0): that entry of the pass's own texture
// list; outside the list (a negative number included) the empty name.
qor_symbol *own_texture(vxl_gl_pass *x, const char *number)
{
    // "TEXTURE" alone gives 0 and "TEXTURE2" gives 2, while "TEXTURE2x" stops at the x and gives
    // the empty name.
    char *end = nullptr;
    const long n = *number ? std::strtol(number, &end, 10) : 0;
    if (*number && *end)
        return _vxl_sym_nothing;
    const long count = x->ob3d ? ob3d_texture_count(x->ob3d) : 0;
    return n >= 0 && n < count && n < VXL_OB3D_MAX_TEXTURES ? or_nothing(x->ob3d->texture[n]) : _vxl_sym_nothing;
}

struct draw_call {
    void *target;
    qor_symbol *given; // the input of "drawpass", else the target's colour once asked
    void *child;
};

// Turns one input name from the pass file into the name of a texture. What cannot be found becomes
// the empty name, so the input keeps its place in the list.
qor_symbol *resolve(vxl_gl_pass *x, draw_call &d, size_t i, qor_symbol *name)
{
    if (name == syms().COLOR) {
        // The target is asked at most once when it answers with a name; the answer stays in d for
        // the later steps and the child's draw call.
        if (empty(d.given))
            d.given = target_texture(d.target, 1);
        return d.given;
    }
    if (name == syms().NORMALS)
        return target_texture(d.target, 2);
    if (name == syms().VELOCITY)
        return target_texture(d.target, 3);
    if (name == syms().PREVIOUS) {
        // For step 2 this is the output of step 1. The first step has no forerunner and reads the
        // child pass, which is drawn after this one, so what it sees is the child's earlier
        // result.
        void *previous = i > 0 ? x->subpasses->list[i - 1].step : d.child;
        return previous ? or_nothing(vxl_attr_getsym(previous, syms().out_name)) : _vxl_sym_nothing;
    }
    if (name == syms().HISTORY)
        return x->history_slab ? or_nothing(vxl_attr_getsym(x->history_slab, syms().out_name)) : _vxl_sym_nothing;
    if (std::strncmp(name->s_name, "TEXTURE", 7) == 0)
        return own_texture(x, name->s_name + 7);
    return vxl_object_findregistered(name) ? name : _vxl_sym_nothing;
}

std::vector<qor_atom> resolved_inputs(vxl_gl_pass *x, draw_call &d, size_t i)
{
    const std::vector<qor_symbol *> &names = x->subpasses->list[i].inputs;
    // Inputs past the thirty-second are dropped.
    std::vector<qor_atom> out(std::min(names.size(), max_inputs));
    for (size_t k = 0; k < out.size(); ++k)
        atom_setsym(&out[k], resolve(x, d, i, names[k]));
    return out;
}

void draw_depth(vxl_gl_pass *x, void *target, std::vector<qor_atom> &inputs)
{
    void *plane = x->depth_plane;
    if (!plane)
        return;
    // A depth_drawto set on the pass wins; otherwise the plane draws into the target's own
    // context.
    qor_symbol *context = empty(x->depth_drawto) ? vxl_attr_getsym(target, syms().drawto) : x->depth_drawto;
    qor_atom a;
    atom_setsym(&a, or_nothing(context));
    object_attr_setvalueof(plane, syms().drawto, 1, &a);
    vxl_attr_setlong(plane, syms().automatic, 1);
    object_attr_setvalueof(plane, syms().texture, long(inputs.size()), inputs.data());
}

void draw_colour(void *step, std::vector<qor_atom> &inputs)
{
    object_method_typed(step, syms().vxl_gl_texture, long(inputs.size()), inputs.data(), nullptr);
    vxl_object_method(step, syms().draw);
}

// This frame's result, kept for the next frame in the history slab.
void keep_history(vxl_gl_pass *x, qor_symbol *result)
{
    // Made on first use, so until then "HISTORY" resolves to the empty name. It takes its type
    // from the current quality here; later changes reach it through set_quality.
    if (!x->history_slab) {
        x->history_slab = static_cast<vxl_gl_slab *>(vxl_object_new(syms().vxl_gl_slab, context_of(x)));
        if (!x->history_slab)
            return;
        qor_atom type;
        atom_setsym(&type, quality_to_type(x->quality));
        object_attr_setvalueof(x->history_slab, syms().type, 1, &type);
    }
    qor_atom a;
    atom_setsym(&a, result);
    object_method_typed(x->history_slab, syms().vxl_gl_texture, 1, &a, nullptr);
    vxl_object_method(x->history_slab, syms().draw);
}

bool has_steps(vxl_gl_pass *x)
{
    return x->subpasses && !x->subpasses->list.empty();
}

} // namespace

void *child_pass(vxl_gl_pass *x)
{
    // A pass that names itself as its child is refused, as is an object of another class.
    void *o = empty(x->child) ? nullptr : vxl_object_findregistered(x->child);
    // Another class's object of that name is not chained.
    return o && o != x && vxl_object_classname(o) == syms().vxl_gl_pass ? o : nullptr;
}

qor_symbol *result_name(vxl_gl_pass *x)
{
    // While the steps are in use the last one holds the result. Otherwise it is the input that
    // draw_pass handed through and stored in output_name.
    if (x->ob3d && x->ob3d->enable && has_steps(x))
        return or_nothing(vxl_attr_getsym(x->subpasses->list.back().step, syms().out_name));
    return or_nothing(x->output_name);
}

vxl_err announce_inputs(vxl_gl_pass *x, void *target)
{
    if (!target)
        return VXL_ERR_INVALID_INPUT;
    qor_symbol *type = quality_to_type(x->quality);
    // Set only when it differs, so the target is not given the same type again every frame.
    if (vxl_attr_getsym(target, syms().type) != type)
        vxl_attr_setsym(target, syms().type, type);
    // Returns with update still set when there are no steps yet, so the announcement is made once
    // a pass has been chosen.
    if (!x->update || empty(x->fxname) || !has_steps(x))
        return VXL_ERR_NONE;
    for (const vxl_gl_pass_subpasses::record &r : x->subpasses->list)
        for (qor_symbol *input : r.inputs) {
            const long target_number = input == syms().COLOR     ? 1
                                       : input == syms().NORMALS  ? 2
                                       : input == syms().VELOCITY ? 3
                                                                  : 0;
            vxl_object_method(target, syms().enablemrt, as_arg(target_number));
        }
    x->update = 0;
    return VXL_ERR_NONE;
}

vxl_err draw_pass(vxl_gl_pass *x, void *target, qor_symbol *input)
{
    if (x->drawn)
        return VXL_ERR_NONE;
    // Set before the child is called, so a loop of children ends when it comes back to this pass.
    x->drawn = 1;
    draw_call d{target, input, child_pass(x)};
    qor_symbol *result;
    if (x->ob3d && x->ob3d->enable && has_steps(x)) {
        for (size_t i = 0; i < x->subpasses->list.size(); ++i) {
            std::vector<qor_atom> inputs = resolved_inputs(x, d, i);
            const vxl_gl_pass_subpasses::record &r = x->subpasses->list[i];
            // A "DEPTH" step is drawn by the shared depth plane, not by its own step object.
            if (r.output == syms().DEPTH)
                draw_depth(x, target, inputs);
            else
                draw_colour(r.step, inputs);
        }
        x->output_name = _vxl_sym_nothing;
        vxl_object_notify(x, syms().capture, nullptr);
        result = or_nothing(vxl_attr_getsym(x->subpasses->list.back().step, syms().out_name));
    } else {
        result = empty(d.given) ? target_texture(target, 1) : d.given;
        x->output_name = result;
        vxl_object_notify(x, syms().capture, nullptr);
    }
    // Saved only after the steps have run, so a step that reads "HISTORY" gets the previous frame
    // and not this one.
    if (x->history)
        keep_history(x, result);
    if (d.child)
        vxl_object_method(d.child, syms().drawpass, target, result);
    return VXL_ERR_NONE;
}

// The child takes the next layer, so that only the chain's head is driven
// by the node; the guard stops a loop of children.
vxl_err filter_layer(void *o, void *, long argc, qor_atom *argv)
{
    vxl_gl_pass *x = as_pass(o);
    if (argc < 1 || !argv || !x->ob3d || x->layer_guard || empty(x->child))
        return VXL_ERR_NONE;
    const long layer = long(atom_getlong(argv));
    // An unchanged layer is not passed on again.
    if (layer == x->ob3d->layer)
        return VXL_ERR_NONE;
    if (void *child = child_pass(x)) {
        x->layer_guard = 1;
        // Setting the child's layer runs this same filter there: a head put on layer 3 puts its
        // child on 4 and the child after that on 5. If the chain leads back here, the guard is up
        // and the filter returns at once.
        vxl_attr_setlong(child, syms().layer, layer + 1);
        x->layer_guard = 0;
    }
    return VXL_ERR_NONE;
}

} // namespace vxl::pass
