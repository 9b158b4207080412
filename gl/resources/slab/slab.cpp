// The slab: a 3D object that owns its input and output textures and its
// shader, keeps the 3D object's "texture" and "capture" lists in step with
// them, and draws its geometry through the shader when its owner asks.
#include "gl/resources/slab/slab.hpp"

#include "core/attr.hpp"
#include "gl/context/gl_headers.hpp"
#include "vexil/attr.h"
#include "vexil/gl.h"
#include "vexil/gl_texture.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <qor/attr.h>
#include <qor/memory.h>
#include <qor/object.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>

namespace vxl::slab {

namespace {
// Set once by vxl_gl_slab_init and read by vxl_gl_slab_new, which allocates from it, so init has
// to run before the first slab is made.
qor_class *slab_class = nullptr;
} // namespace

// Makes one texture for an input or, through make_output, for an output. The slab owns the result
// and has to free it. The context is a parameter because vxl_gl_slab_new calls this before the 3D
// object exists, when drawto(x) could not supply one.
void *make_texture(vxl_gl_slab *x, qor_symbol *context)
{
    void *t = vxl_object_new(syms().vxl_gl_texture, context ? context : _vxl_sym_nothing);
    if (!t)
        return nullptr;
    // The "texture" and "capture" lists refer to textures by name, so each texture needs a name
    // that no other object shares.
    vxl_attr_setsym(t, syms().name, vxl_symbol_unique());
    vxl_attr_setsym(t, syms().defaultimage, syms().black);
    vxl_attr_setlong(t, syms().rectangle, long(x->rectangle));
    return t;
}

namespace {

// The context the slab draws to, or _vxl_sym_nothing while there is no 3D object or it has no
// context yet.
qor_symbol *drawto(const vxl_gl_slab *x)
{
    return x->ob3d && x->ob3d->drawto ? x->ob3d->drawto : _vxl_sym_nothing;
}

qor_symbol *name_of(void *o)
{
    return o ? vxl_attr_getsym(o, syms().name) : _vxl_sym_nothing;
}

void *make_output(vxl_gl_slab *x, qor_symbol *context)
{
    void *t = make_texture(x, context);
    if (!t)
        return nullptr;
    vxl_attr_setlong(t, syms().flip, 0);
    vxl_attr_setlong(t, syms().capture_depthbits, 0);
    return t;
}

} // namespace

// Goes by filled slots rather than by the output count. Slots past the count are empty because
// change_outputs frees them, so the two agree.
void set_outputs(vxl_gl_slab *x, qor_symbol *attr, long argc, qor_atom *argv)
{
    for (void *t : x->output_textures)
        if (t)
            object_attr_setvalueof(t, attr, argc, argv);
}

namespace {

void set_outputs_dim(vxl_gl_slab *x)
{
    const long d[2] = {long(x->dim[0]), long(x->dim[1])};
    for (void *t : x->output_textures)
        if (t)
            vxl_attr_setlong_array(t, syms().dim, 2, d);
}

// The integer part of |size x scale| + 0.5.
int64_t scaled(long size, double scale)
{
    // The 0.5 rounds to the nearest whole number: size 5 at scale 0.5 gives 2.5 + 0.5 = 3. The
    // sign of the scale is dropped, so -0.5 gives 3 as well.
    const double v = std::fabs(double(size) * scale) + 0.5;
    // The comparison comes before the cast because converting a double that is out of range to an
    // integer is undefined. Results stay between 1 and INT32_MAX, which fits a long even where
    // that has 32 bits: size 1 at scale 0.25 gives 0.75, which truncates to 0 and is raised to 1.
    return v < double(INT32_MAX) ? std::max<int64_t>(int64_t(v), 1) : INT32_MAX;
}

} // namespace

// Fits the outputs to an incoming size of two values and, optionally, a type; a null type leaves
// the outputs' type alone. It renews no name lists, since neither size nor type changes a
// texture's name.
void adapt_outputs(vxl_gl_slab *x, const long *size, qor_symbol *type)
{
    if (x->adapt) {
        x->dim[0] = scaled(size[0], x->dimscale[0]);
        x->dim[1] = scaled(size[1], x->dimscale[1]);
        set_outputs_dim(x);
    }
    // x->type itself stays automatic, so a later call with another type is followed too. With a
    // fixed type the outputs keep what set_type gave them.
    if (x->type == syms().automatic_type && type) {
        qor_atom a;
        atom_setsym(&a, type);
        set_outputs(x, syms().type, 1, &a);
    }
}

// Brings the 3D object's name lists back in line with the slab's fields; most setters end here.
// Missing input textures are made on the way, so raising the input count needs nothing more than
// this call.
vxl_err recalculate(vxl_gl_slab *x)
{
    // The geometry carries a set of texture coordinates per input, so a new input count makes it
    // stale. Other changes to the shape are not noticed here; their setters call build_geometry
    // themselves.
    if (x->coord_sets != x->inputs)
        build_geometry(x);
    qor_symbol *textures[VXL_GL_SLAB_MAX_INPUTS], *captures[VXL_GL_SLAB_MAX_OUTPUTS];
    for (int64_t i = 0; i < x->inputs; ++i) {
        if (!x->own_textures[i])
            x->own_textures[i] = make_texture(x, drawto(x));
        // An input marked as own reads the slab's texture; otherwise it reads the outside name
        // stored for it. With neither, the entry is _vxl_sym_nothing, which keeps the later inputs
        // at their positions in the list.
        qor_symbol *name = x->own[i] ? name_of(x->own_textures[i]) : x->input_names[i];
        textures[i] = name ? name : _vxl_sym_nothing;
    }
    for (int64_t i = 0; i < x->outputs; ++i)
        captures[i] = name_of(x->output_textures[i]);
    vxl_attr_setsym_array(x, syms().texture, long(x->inputs), textures);
    vxl_attr_setsym_array(x, syms().capture, long(x->outputs), captures);
    vxl_attr_setlong(x, syms().automatic, 0);
    x->rebuild = 0;
    // Sent last, so that whoever listens finds both lists already renewed.
    vxl_object_notify(x, syms().recalc, nullptr);
    return VXL_ERR_NONE;
}

namespace {

// Slots from the count on lose their texture; empty slots below it get one.
// Output 0 always stays.
void change_outputs(vxl_gl_slab *x)
{
    // Going from 1 output to 3 makes slots 1 and 2; going back to 2 frees slot 2 alone. The caller
    // has stored the new count in x->outputs beforehand.
    for (int64_t i = 1; i < VXL_GL_SLAB_MAX_OUTPUTS; ++i) {
        void *&t = x->output_textures[i];
        if (i >= x->outputs && t) {
            vxl_object_free(t);
            // Cleared because other code takes a non-null slot for a live texture.
            t = nullptr;
        } else if (i < x->outputs && !t && (t = make_output(x, drawto(x)))) {
            // A new texture has missed the earlier set_outputs calls, so it is given the current
            // size and any fixed type here. With the automatic type it waits for the next
            // adapt_outputs that brings one.
            const long d[2] = {long(x->dim[0]), long(x->dim[1])};
            vxl_attr_setlong_array(t, syms().dim, 2, d);
            if (x->type != syms().automatic_type)
                vxl_attr_setsym(t, syms().type, x->type);
        }
    }
    // The capture list still names the old set of outputs until this runs.
    recalculate(x);
}

// ---- relays to the internal objects ----

// The typed call refuses private methods, so nothing from outside reaches
// an internal object's private entry points; a name that is no method sets
// the attribute of that name when users may set it.
void relay(void *to, qor_symbol *msg, long argc, qor_atom *argv)
{
    if (!to || !msg)
        return;
    // A method wins over an attribute of the same name. A message that is neither, or an attribute
    // users may not set, is dropped without an error.
    if (object_getmethod(to, msg))
        object_method_typed(to, msg, argc, argv, nullptr);
    else if (vxl_object_attr_usercanset(to, msg))
        object_attr_setvalueof(to, msg, argc, argv);
}

// Takes the message name off the front of the list and moves the caller's argc and argv on to its
// arguments. When the list does not start with a symbol it returns null and leaves both as they
// were.
qor_symbol *leading_message(long &argc, qor_atom *&argv)
{
    if (argc < 1 || !argv || argv->a_type != QOR_A_SYM)
        return nullptr;
    qor_symbol *msg = atom_getsym(argv);
    --argc;
    ++argv;
    return msg;
}

void send_own_input(vxl_gl_slab *x, int64_t i, qor_symbol *msg, long argc, qor_atom *argv)
{
    // While an outside texture feeds the input, the slab's own texture is not in use and gets no
    // messages. An input with no outside name still passes them on, even if it is not marked as
    // own.
    if (x->own[i] || !x->input_names[i])
        relay(x->own_textures[i], msg, argc, argv);
}

void *m_sendinput(void *o, qor_symbol *, long argc, qor_atom *argv)
{
    vxl_gl_slab *x = as_slab(o);
    if (!x)
        return as_arg(VXL_ERR_INVALID_PTR);
    // A leading number picks one input, counted from 1: "2 name foo" sends "name foo" to slot 1.
    // Numbers out of range are ignored. Without a number the message goes to the inputs in turn.
    if (argc > 0 && argv && argv->a_type != QOR_A_SYM) {
        const long number = atom_getlong(argv);
        --argc;
        ++argv;
        if (qor_symbol *msg = leading_message(argc, argv); msg && number >= 1 && number <= VXL_GL_SLAB_MAX_INPUTS)
            send_own_input(x, number - 1, msg, argc, argv);
        return nullptr;
    }
    if (qor_symbol *msg = leading_message(argc, argv))
        for (int64_t i = 0; i < VXL_GL_SLAB_MAX_INPUTS; ++i)
            send_own_input(x, i, msg, argc, argv);
    return nullptr;
}

void *m_sendoutput(void *o, qor_symbol *, long argc, qor_atom *argv)
{
    vxl_gl_slab *x = as_slab(o);
    if (!x)
        return as_arg(VXL_ERR_INVALID_PTR);
    if (qor_symbol *msg = leading_message(argc, argv))
        for (void *t : x->output_textures) {
            // change_outputs fills the slots from the front, so the first empty one ends the walk.
            if (!t)
                break;
            relay(t, msg, argc, argv);
        }
    return nullptr;
}

void *m_sendshader(void *o, qor_symbol *, long argc, qor_atom *argv)
{
    vxl_gl_slab *x = as_slab(o);
    if (!x)
        return as_arg(VXL_ERR_INVALID_PTR);
    if (qor_symbol *msg = leading_message(argc, argv))
        relay(x->shader, msg, argc, argv);
    return nullptr;
}

// "read", "dump", "dispose" and "param" go to the shader under their own name.
void *m_to_shader(void *o, qor_symbol *msg, long argc, qor_atom *argv)
{
    vxl_gl_slab *x = as_slab(o);
    if (!x)
        return as_arg(VXL_ERR_INVALID_PTR);
    relay(x->shader, msg, argc, argv);
    return nullptr;
}

// The "getparam..." queries hand the shader's answer back.
void *m_param_query(void *o, qor_symbol *msg, long argc, qor_atom *argv, qor_atom *rv)
{
    vxl_gl_slab *x = as_slab(o);
    if (!x)
        return as_arg(VXL_ERR_INVALID_PTR);
    // Called directly rather than through relay, because relay discards the answer and this one
    // has to reach the caller through rv.
    if (x->shader && msg)
        object_method_typed(x->shader, msg, argc, argv, rv);
    return nullptr;
}

void *m_build_reset(void *o)
{
    vxl_gl_slab *x = as_slab(o);
    if (!x)
        return as_arg(VXL_ERR_INVALID_PTR);
    relay(x->shader, syms().build_reset, 0, nullptr);
    return nullptr;
}

void *m_register(void *o, qor_symbol *name)
{
    return vxl_object_register(o, name);
}

void *m_get_shader(void *o)
{
    return o ? as_slab(o)->shader : nullptr;
}

void *m_get_output(void *o)
{
    return o ? as_slab(o)->output_textures[0] : nullptr;
}

void *m_dest_changed(void *o)
{
    vxl_gl_slab *x = as_slab(o);
    if (!x)
        return as_arg(VXL_ERR_INVALID_PTR);
    // Without a compiled display list (list starts at -1) there is nothing to renew. The list is
    // only marked here, not deleted.
    if (x->list > 0)
        x->rebuild = 1;
    return nullptr;
}

void *m_dest_closing(void *o)
{
    vxl_gl_slab *x = as_slab(o);
    if (!x)
        return as_arg(VXL_ERR_INVALID_PTR);
    // A display list belongs to the OpenGL context it was made in, so it is deleted while that
    // context is closing, and the flag asks for a new one.
    if (x->list > 0) {
        delete_list(x);
        x->rebuild = 1;
    }
    return nullptr;
}

// ---- attributes ----

template <class T> void store(T *to, long n, long argc, qor_atom *argv, T (*value)(const qor_atom *))
{
    for (long i = 0; i < std::min(argc, n); ++i)
        to[i] = value(argv + i);
}

long at_least_1(const qor_atom *a)
{
    return std::max<long>(atom_getlong(a), 1);
}

long flag(const qor_atom *a)
{
    return atom_getlong(a) != 0 ? 1 : 0;
}

float as_float(const qor_atom *a)
{
    return float(atom_getfloat(a));
}

// Stores n values of the attribute; true when one changed.
template <class Field, class Value>
bool changed(Field *field, long n, long argc, qor_atom *argv, Value (*value)(const qor_atom *))
{
    // A list shorter than n changes just the leading values, and extra atoms are ignored.
    if (!argv)
        return false;
    bool change = false;
    for (long i = 0; i < std::min(argc, n); ++i) {
        // Converted to the field's type before comparing; otherwise a double such as 0.1 would
        // differ from its stored float each time and cause needless rebuilds.
        const Field v = Field(value(argv + i));
        change = change || v != field[i];
        field[i] = v;
    }
    return change;
}

// For setters whose value shapes the geometry. The lists are renewed even if the build fails, and
// it is the build's error that is returned.
vxl_err rebuild_and_recalculate(vxl_gl_slab *x)
{
    const vxl_err err = build_geometry(x);
    recalculate(x);
    return err;
}

vxl_err set_dim(vxl_gl_slab *x, void *, long argc, qor_atom *argv)
{
    // Both values are raised to at least 1, so "0 480" is stored as 1 by 480. The textures are
    // touched only when a value differs.
    if (changed(x->dim, 2, argc, argv, at_least_1))
        set_outputs_dim(x);
    return recalculate(x);
}

vxl_err set_dimscale(vxl_gl_slab *x, void *, long argc, qor_atom *argv)
{
    // The outputs are not resized here; the scale takes effect the next time adapt_outputs
    // multiplies a size by it.
    changed(x->dimscale, 2, argc, argv, atom_getfloat);
    return recalculate(x);
}

vxl_err set_adapt(vxl_gl_slab *x, void *, long argc, qor_atom *argv)
{
    // Read as a float so that 0.5 switches adapt on; read as a long it would be cut to 0.
    auto positive = [](const qor_atom *a) -> long { return atom_getfloat(a) > 0 ? 1 : 0; };
    // The plus turns the lambda into a plain function pointer, without which the template could
    // not deduce its Value type.
    return changed(&x->adapt, 1, argc, argv, +positive) ? recalculate(x) : vxl_err(VXL_ERR_NONE);
}

qor_symbol *first_symbol(long argc, qor_atom *argv)
{
    return argc > 0 && argv && argv->a_type == QOR_A_SYM ? atom_getsym(argv) : nullptr;
}

vxl_err set_type(vxl_gl_slab *x, void *, long argc, qor_atom *argv)
{
    qor_symbol *v = first_symbol(argc, argv);
    if (!v || v == x->type)
        return VXL_ERR_NONE;
    x->type = v;
    // Switching to automatic leaves the outputs at their present type until adapt_outputs is given
    // one.
    if (v != syms().automatic_type)
        set_outputs(x, syms().type, 1, argv);
    return recalculate(x);
}

vxl_err set_subdiv(vxl_gl_slab *x, void *, long argc, qor_atom *argv)
{
    return changed(x->subdiv, 2, argc, argv, at_least_1) ? rebuild_and_recalculate(x) : vxl_err(VXL_ERR_NONE);
}

// A word of the list, or the object error and no change.
template <qor_symbol *vxl_gl_slab::*F>
vxl_err set_word(vxl_gl_slab *x, long argc, qor_atom *argv, std::initializer_list<const char *> words,
                 const char *error, bool &change)
{
    // Lets the caller tell a new word from a repeated or refused one, since the return value is
    // VXL_ERR_NONE in all three cases.
    change = false;
    qor_symbol *v = first_symbol(argc, argv);
    if (std::none_of(words.begin(), words.end(), [&](const char *w) { return named(v, w); })) {
        vxl_gl_object_error(x, "%s", error);
        return VXL_ERR_NONE;
    }
    change = v != x->*F;
    x->*F = v;
    return VXL_ERR_NONE;
}

vxl_err set_shape(vxl_gl_slab *x, void *, long argc, qor_atom *argv)
{
    bool change = false;
    set_word<&vxl_gl_slab::shape>(x, argc, argv, {"tri", "quad", "grid", "edges"},
                                  "vxl.gl.slab: invalid shape specified.", change);
    return change ? rebuild_and_recalculate(x) : vxl_err(VXL_ERR_NONE);
}

vxl_err set_displaylist(vxl_gl_slab *x, void *, long argc, qor_atom *argv)
{
    return changed(&x->displaylist, 1, argc, argv, flag) ? recalculate(x) : vxl_err(VXL_ERR_NONE);
}

vxl_err set_depth(vxl_gl_slab *x, void *, long argc, qor_atom *argv)
{
    return changed(&x->depth, 1, argc, argv, as_float) ? rebuild_and_recalculate(x) : vxl_err(VXL_ERR_NONE);
}

vxl_err set_rect(vxl_gl_slab *x, void *, long argc, qor_atom *argv)
{
    return changed(x->rect, 4, argc, argv, as_float) ? rebuild_and_recalculate(x) : vxl_err(VXL_ERR_NONE);
}

vxl_err set_texrect(vxl_gl_slab *x, void *, long argc, qor_atom *argv)
{
    // The values run in fours, one group per input, so the second input's rectangle is values 5 to
    // 8. A list of four changes the first input alone.
    return changed(x->texrect, long(std::size(x->texrect)), argc, argv, as_float) ? rebuild_and_recalculate(x)
                                                                                  : vxl_err(VXL_ERR_NONE);
}

template <int64_t (vxl_gl_slab::*F)[4]> vxl_err set_edge_flags(vxl_gl_slab *x, void *, long argc, qor_atom *argv)
{
    // The flags affect the geometry only in the "edges" shape; with another shape they are stored
    // for when it is chosen.
    if (changed(x->*F, 4, argc, argv, flag) && named(x->shape, "edges"))
        build_geometry(x);
    return recalculate(x);
}

long clamp_count(const qor_atom *a)
{
    return std::clamp<long>(atom_getlong(a), 1, VXL_GL_SLAB_MAX_INPUTS);
}

vxl_err set_inputs(vxl_gl_slab *x, void *, long argc, qor_atom *argv)
{
    // Lowering the count frees no textures: the spare ones stay in their slots and are used again
    // when the count rises.
    return changed(&x->inputs, 1, argc, argv, clamp_count) ? recalculate(x) : vxl_err(VXL_ERR_NONE);
}

vxl_err set_outputs_count(vxl_gl_slab *x, void *, long argc, qor_atom *argv)
{
    if (changed(&x->outputs, 1, argc, argv, clamp_count))
        change_outputs(x);
    return VXL_ERR_NONE;
}

vxl_err get_file(vxl_gl_slab *x, void *, long *argc, qor_atom **argv)
{
    qor_atom *dst = nullptr;
    if (vxl_err e = give_atoms(1, argc, argv, &dst); e || !dst)
        return e;
    // The slab keeps no copy of the file name; the shader holds it, and set_file writes it there
    // too.
    atom_setsym(dst, x->shader ? vxl_attr_getsym(x->shader, syms().file) : _vxl_sym_nothing);
    return VXL_ERR_NONE;
}

vxl_err set_file(vxl_gl_slab *x, void *, long argc, qor_atom *argv)
{
    if (x->shader)
        object_attr_setvalueof(x->shader, syms().file, argc, argv);
    return recalculate(x);
}

vxl_err set_colormode(vxl_gl_slab *x, void *, long argc, qor_atom *argv)
{
    bool change = false;
    set_word<&vxl_gl_slab::colormode>(x, argc, argv, {"argb", "uyvy"}, "vxl.gl.slab: invalid colormode specified.",
                                      change);
    if (!change)
        return VXL_ERR_NONE;
    for (int64_t i = 0; i < x->inputs; ++i)
        if (x->own_textures[i])
            vxl_attr_setsym(x->own_textures[i], syms().colormode, x->colormode);
    return recalculate(x);
}

vxl_err set_activeinput(vxl_gl_slab *x, void *, long argc, qor_atom *argv)
{
    changed(&x->activeinput, 1, argc, argv, atom_getlong);
    return VXL_ERR_NONE;
}

vxl_err set_rectangle(vxl_gl_slab *x, void *, long argc, qor_atom *argv)
{
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    x->rectangle = atom_getlong(argv);
    // Runs over all slots, not just the current inputs, because textures left from a higher input
    // count may be used again. Textures made later take the value from x->rectangle.
    for (int64_t i = 0; i < VXL_GL_SLAB_MAX_INPUTS; ++i)
        send_own_input(x, i, syms().rectangle, 1, argv);
    set_outputs(x, syms().rectangle, 1, argv);
    return VXL_ERR_NONE;
}

vxl_err get_out_name(vxl_gl_slab *x, void *, long *argc, qor_atom **argv)
{
    qor_atom *dst = nullptr;
    if (vxl_err e = give_atoms(long(x->outputs), argc, argv, &dst); e || !dst) {
        // The count is cleared so that the caller does not read atoms that were never allocated.
        if (e == VXL_ERR_OUT_OF_MEM && argc)
            *argc = 0;
        return e;
    }
    for (long i = 0; i < *argc; ++i)
        atom_setsym(dst + i, name_of(x->output_textures[i]));
    return VXL_ERR_NONE;
}

vxl_err set_out_name(vxl_gl_slab *x, void *, long argc, qor_atom *argv)
{
    for (long i = 0; argv && i < std::min(argc, long(x->outputs)); ++i)
        if (x->output_textures[i])
            object_attr_setvalueof(x->output_textures[i], syms().name, 1, argv + i);
    // The capture list holds the outputs' names.
    return recalculate(x);
}

// Before the slab takes a new context, its textures and shader do.
vxl_err filter_drawto(void *o, void *, long argc, qor_atom *argv)
{
    // Runs as a filter on "drawto", before the new value is stored, so the context comes from
    // argv; drawto(x) would still give the old one.
    vxl_gl_slab *x = as_slab(o);
    if (!x || argc < 1 || !argv)
        return VXL_ERR_NONE;
    if (x->shader)
        object_attr_setvalueof(x->shader, syms().drawto, 1, argv);
    for (int64_t i = 0; i < x->outputs; ++i)
        if (x->output_textures[i])
            object_attr_setvalueof(x->output_textures[i], syms().drawto, 1, argv);
    for (int64_t i = 0; i < x->inputs; ++i)
        if (x->own_textures[i])
            object_attr_setvalueof(x->own_textures[i], syms().drawto, 1, argv);
    return VXL_ERR_NONE;
}

// A setter of the slab that answers 'INVP' without one.
template <vxl_err (*F)(vxl_gl_slab *, void *, long, qor_atom *)>
vxl_err setter(void *o, void *attr, long argc, qor_atom *argv)
{
    // A null argv is passed on with a count of 0, so setters that test the count first never read
    // from it. Taking F as a template argument gives each attribute its own plain function, as the
    // class needs.
    return o ? F(as_slab(o), attr, argv ? argc : 0, argv) : vxl_err(VXL_ERR_INVALID_PTR);
}

template <vxl_err (*F)(vxl_gl_slab *, void *, long *, qor_atom **)>
vxl_err getter(void *o, void *attr, long *argc, qor_atom **argv)
{
    return o ? F(as_slab(o), attr, argc, argv) : vxl_err(VXL_ERR_INVALID_PTR);
}

constexpr long deferred = attr_deferred;
// The table holds the addresses of the type symbols, not the symbols, so it can be initialised
// before the library has filled them in.
qor_symbol *const *const L = &_vxl_sym_long;
qor_symbol *const *const SYM = &_vxl_sym_symbol;
qor_symbol *const *const F32 = &_vxl_sym_float32;
qor_symbol *const *const F64 = &_vxl_sym_float64;

#define AT(field) offsetof(vxl_gl_slab, field)
#define SET(fn) QOR_METHOD((setter<fn>))
#define GET(fn) QOR_METHOD((getter<fn>))
// Rows without a getter are read straight from the field at the given offset, so the type in the
// row has to match the field's width. "file" and "out_name" have offset 0 and both accessors
// because their values live in the shader and the output textures.
const attr_row attrs[] = {
    {"dim", L, deferred, AT(dim), 2, 0, nullptr, SET(set_dim), {"Dim"}},
    {"dimscale", F64, deferred, AT(dimscale), 2, 0, nullptr, SET(set_dimscale), {"Dim Scale"}},
    {"adapt", L, deferred, AT(adapt), 0, 0, nullptr, SET(set_adapt), {.label = "Adapt", .basic = true}},
    {"type", SYM, deferred, AT(type), 0, 0, nullptr, SET(set_type),
     {"Type", "enum", "auto char long half float float16 float32"}},
    {"subdiv", L, deferred, AT(subdiv), 2, 0, nullptr, SET(set_subdiv), {"Subdiv"}},
    {"shape", SYM, deferred, AT(shape), 0, 0, nullptr, SET(set_shape), {"Shape"}},
    {"displaylist", L, deferred, AT(displaylist), 0, 0, nullptr, SET(set_displaylist), {"Displaylist"}},
    {"depth", F32, deferred, AT(depth), 0, 0, nullptr, SET(set_depth), {"Depth"}},
    {"rect", F32, deferred, AT(rect), 4, 0, nullptr, SET(set_rect), {"Rect"}},
    {"texrect", F32, deferred, AT(texrect), 4 * VXL_GL_SLAB_MAX_INPUTS, 0, nullptr, SET(set_texrect), {"Tex Rect"}},
    {"edges", L, deferred, AT(edges), 4, 0, nullptr, SET(set_edge_flags<&vxl_gl_slab::edges>), {"Edges"}},
    {"wrap", L, deferred, AT(wrap), 4, 0, nullptr, SET(set_edge_flags<&vxl_gl_slab::wrap>), {"Wrap"}},
    {"inputs", L, deferred, AT(inputs), 0, 0, nullptr, SET(set_inputs), {"Inputs"}},
    {"outputs", L, deferred, AT(outputs), 0, 0, nullptr, SET(set_outputs_count),
     {.label = "Outputs", .introduced = "7.0.0"}},
    {"file", SYM, deferred, 0, 0, 0, GET(get_file), SET(set_file), {.label = "File", .basic = true}},
    {"colormode", SYM, deferred, AT(colormode), 0, 0, nullptr, SET(set_colormode),
     {"Colormode", "enum", "argb uyvy"}},
    {"activeinput", L, deferred, AT(activeinput), 0, 0, nullptr, SET(set_activeinput), {"Active Input"}},
    {"rectangle", L, deferred, AT(rectangle), 0, 0, nullptr, SET(set_rectangle), {"Rectangle", "onoff"}},
    {"out_name", SYM, QOR_ATTR_GET_DEFER_LOW | QOR_ATTR_SET_OPAQUE_USER, 0, VXL_GL_SLAB_MAX_OUTPUTS, 0,
     GET(get_out_name), SET(set_out_name)},
};
#undef AT
#undef SET
#undef GET

constexpr int relayed = QOR_A_DEFER_LOW;
// m_to_shader serves four rows and m_param_query five, since both pass on the name they were
// called by. Another message of either kind needs only a new row.
const method_row methods[] = {
    {"register", QOR_METHOD(m_register)},
    {"ob3d_draw", QOR_METHOD(m_draw)},
    {"dest_changed", QOR_METHOD(m_dest_changed)},
    {"dest_closing", QOR_METHOD(m_dest_closing)},
    {"vxl_matrix", QOR_METHOD(m_matrix), QOR_A_GIMME},
    {"vxl_gl_texture", QOR_METHOD(m_gl_texture), QOR_A_GIMME},
    {"param", QOR_METHOD(m_to_shader), QOR_A_GIMME},
    {"get_shader", QOR_METHOD(m_get_shader)},
    {"get_output", QOR_METHOD(m_get_output)},
    {"sendinput", QOR_METHOD(m_sendinput), relayed},
    {"sendoutput", QOR_METHOD(m_sendoutput), relayed},
    {"sendshader", QOR_METHOD(m_sendshader), relayed},
    {"read", QOR_METHOD(m_to_shader), relayed},
    {"dump", QOR_METHOD(m_to_shader), relayed},
    {"dispose", QOR_METHOD(m_to_shader), relayed},
    {"getparamlist", QOR_METHOD(m_param_query), QOR_A_GIMMEBACK},
    {"getparamtype", QOR_METHOD(m_param_query), QOR_A_GIMMEBACK},
    {"getparamval", QOR_METHOD(m_param_query), QOR_A_GIMMEBACK},
    {"getparamdefault", QOR_METHOD(m_param_query), QOR_A_GIMMEBACK},
    {"getparamdescription", QOR_METHOD(m_param_query), QOR_A_GIMMEBACK},
    {"compile", QOR_METHOD(m_compile)},
    {"build_reset", QOR_METHOD(m_build_reset)},
};

// Has to run before anything in vxl_gl_slab_new can fail: vxl_gl_slab_free walks all these
// pointers, so they must be null or live. The counts set here also steer how many textures are
// made.
void set_defaults(vxl_gl_slab *x)
{
    x->shape = syms().quad;
    x->type = syms().automatic_type;
    x->adapt = 1;
    x->primitive = GL_QUADS;
    x->dim[0] = x->dim[1] = 256;
    x->subdiv[0] = x->subdiv[1] = 1;
    x->depth = 0;
    std::copy_n((const float[]){0, 0, 1, 1}, 4, x->rect);
    // Each input starts with the whole texture, from corner 0, 0 to corner 1, 1.
    for (int i = 0; i < VXL_GL_SLAB_MAX_INPUTS; ++i)
        std::copy_n((const float[]){0, 0, 1, 1}, 4, x->texrect + 4 * i);
    std::fill_n(x->edges, 4, 1);
    std::fill_n(x->wrap, 4, 0);
    x->displaylist = 0;
    // No display list yet; the code tests for list > 0.
    x->list = -1;
    x->rebuild = 1;
    x->cells = x->vertices = x->vertex_bytes = x->coord_bytes = x->coord_sets = x->sets_held = 0;
    x->vertex_array = nullptr;
    x->coord_arrays = nullptr;
    x->activeinput = 0;
    x->rectangle = 1;
    x->inputs = 2;
    x->outputs = 1;
    x->no_matrix_yet = 1;
    x->colormode = syms().argb;
    std::fill_n(x->own, VXL_GL_SLAB_MAX_INPUTS, 0);
    std::fill_n(x->own_textures, VXL_GL_SLAB_MAX_INPUTS, nullptr);
    std::fill_n(x->input_names, VXL_GL_SLAB_MAX_INPUTS, nullptr);
    std::fill_n(x->output_textures, VXL_GL_SLAB_MAX_OUTPUTS, nullptr);
    x->shader = nullptr;
    x->dimscale[0] = x->dimscale[1] = 1;
    x->pending = nullptr;
}

} // namespace
} // namespace vxl::slab

using namespace vxl::slab;

extern "C" {

VXL_API vxl_gl_slab *vxl_gl_slab_new(qor_symbol *context)
{
    auto *x = static_cast<vxl_gl_slab *>(vxl_object_alloc(slab_class));
    if (!x)
        return nullptr;
    set_defaults(x);
    // Once a step fails, the && chain skips the later ones, and the single test below cleans up
    // for all of them.
    bool made = true;
    for (int64_t i = 0; i < x->inputs; ++i)
        made = made && (x->own_textures[i] = make_texture(x, context));
    made = made && (x->output_textures[0] = make_output(x, context));
    if (made)
        vxl_attr_setsym(x->output_textures[0], syms().defaultimage, syms().black);
    made = made && (x->shader = vxl_gl_shader_new(context));
    if (made)
        vxl_attr_setsym(x->shader, syms().name, vxl_symbol_unique());
    made = made && vxl_ob3d_new(x, context ? context : _vxl_sym_nothing) && x->ob3d;
    if (!made) {
        // Reaches vxl_gl_slab_free, which copes with a slab that is only partly made.
        vxl_object_free(x);
        return nullptr;
    }
    const float white[4] = {1, 1, 1, 1};
    // "color" is not among the slab's own attributes but comes from the 3D object, so it is set
    // only after vxl_ob3d_new has succeeded.
    vxl_attr_setfloat_array(x, syms().color, 4, white);
    build_geometry(x);
    recalculate(x);
    return x;
}

VXL_API void vxl_gl_slab_free(vxl_gl_slab *x)
{
    if (!x)
        return;
    free_geometry(x);
    // Covers all slots, since textures above the current input count may still be held.
    for (void *&t : x->own_textures) {
        vxl_object_free(t);
        t = nullptr;
    }
    for (void *&t : x->output_textures) {
        vxl_object_free(t);
        t = nullptr;
    }
    vxl_object_free(x->shader);
    x->shader = nullptr;
    vxl_ob3d_free(x);
    // A plain memory block rather than an object, hence the different call.
    sysmem_freeptr(x->pending);
    x->pending = nullptr;
}

VXL_API long vxl_gl_slab_init(void)
{
    // A repeated call does nothing, so the class is not built twice.
    if (slab_class)
        return 0;
    slab_class = vxl_class_new("vxl_gl_slab", QOR_METHOD(vxl_gl_slab_new), QOR_METHOD(vxl_gl_slab_free),
                               sizeof(vxl_gl_slab), QOR_A_DEFSYM, 0);
    if (!slab_class)
        return 0;
    vxl_ob3d_setup(slab_class, offsetof(vxl_gl_slab, ob3d), VXL_GL_SLAB_CLASS_FLAGS);
    vxl::add_methods(slab_class, methods);
    vxl::add_attrs(slab_class, attrs);
    // "drawto" is missing from the attrs table because the 3D object setup supplies it, so the
    // filter can be attached only after vxl_ob3d_setup.
    vxl_attr_addfilterset_proc(vxl_class_attr_get(slab_class, syms().drawto), filter_drawto);
    // Registered last, when methods, attributes and the filter are in place.
    vxl_class_register(slab_class);
    return 0;
}

} // extern "C"
