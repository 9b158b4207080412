// The host-box side of 3D objects: a bang draws the object, its matrix
// output leaves the box's left outlet, help texts, and material drops.
#include "host/expose.hpp"
#include "vexil/attr.h"
#include "vexil/gl.h"
#include "vexil/object.h"
#include "vexil/ob3d_io.h"
#include "vexil/qor_obex.h"
#include "vexil/symbols.h"

#include "qor/drag.h"

#include <cstdio>

namespace {

// Joins a 3D object to the host box that wraps it. Attaching stores the box and its outlet in the
// object's record and makes the box a client of the object's name, so the object's notifications
// reach the box's notify method. That method answers a draw-chunk notice by fetching the chunk and
// passing it to the stored outlet. A bang travels the other way, as a draw message typed to the
// box itself.
#define BOX_SYMBOLS(S, T) S(draw) S(material) S(import_material)
VXL_SYMBOLS(bsyms, BOX_SYMBOLS);

// On the host class: the box draws on a bang and passes its object's chunks on.
const vxl::method_row box_messages[] = {
    {"notify", QOR_METHOD(qor_ob3d_notify)},
    {"bang", QOR_METHOD(qor_ob3d_bang), QOR_A_NOTHING},
};

// Assistance texts are written into the host's buffer of this size.
constexpr size_t assist_chars = 512;

} // namespace

extern "C" {

// One buffer is refilled for each chunk of the list. A chunk that prepares to 0 atoms sends
// nothing, and the walk goes on to the next.
VXL_API void send_chunk_to_outlet(vxl_glchunk *chunk, void *outlet, qor_atom *buffer)
{
    if (!outlet || !buffer)
        return;
    for (; chunk; chunk = chunk->next_chunk)
        if (const long n = prepare_chunk_for_output(chunk, buffer))
            outlet_anything(static_cast<qor_outlet *>(outlet), _vxl_sym_vxl_matrix, n, buffer);
}

VXL_API void *qor_ob3d_notify(void *, qor_symbol *, qor_symbol *msg, void *sender, void *)
{
    if (msg != ps_draw_chunk || !sender || !object_islive(sender))
        return nullptr;
    t_ob3d *x = vxl_ob3d_get(sender);
    if (!x)
        return nullptr;
    void *chunk = nullptr;
    // The object answers through the pointer's address; if it leaves the pointer null, nothing
    // goes out.
    vxl_object_method(sender, ps_get_chunk, &chunk);
    if (chunk && x->outlet) {
        qor_atom buffer[7];
        send_chunk_to_outlet(static_cast<vxl_glchunk *>(chunk), x->outlet, buffer);
    }
    return nullptr;
}

VXL_API void qor_ob3d_bang(void *box)
{
    if (box)
        typedmess(box, bsyms().draw, 0, nullptr);
}

VXL_API void qor_vxl_class_ob3d_wrap(qor_class *c)
{
    if (c)
        vxl::qor::target::of_class(c).add(box_messages);
}

VXL_API void qor_ob3d_setup(void)
{
    vxl::qor::target::defining().add(box_messages);
}

VXL_API void *qor_vxl_ob3d_attach(void *box, void *o, void *outlet)
{
    t_ob3d *x = o ? vxl_ob3d_get(o) : nullptr;
    if (!x || !box)
        return nullptr;
    // The name comes first because the attachment is made under it; detaching reads the name again
    // from the object.
    x->name = vxl_attr_getsym(o, _vxl_sym_name);
    void *attached = vxl_object_attach(x->name, box);
    x->outlet = outlet;
    x->qorob = box;
    return attached;
}

VXL_API void qor_vxl_ob3d_detach(void *box)
{
    void *o = box ? qor_vxl_obex_vxlob_get(box) : nullptr;
    if (!o)
        return;
    qor_symbol *name = vxl_attr_getsym(o, _vxl_sym_name);
    if (name && name != _vxl_sym_nothing)
        vxl_object_detach(name, box);
}

VXL_API vxl_err qor_vxl_ob3d_assist(void *, void *, long kind, long index, char *text)
{
    const char *t = nullptr;
    if (kind == 1)
        t = index == 0 ? "messages to this 3d object" : nullptr;
    else if (index == 0)
        t = "matrix output if enabled";
    else if (index == 1)
        t = "dumpout";
    // Any inlet but 0 and any outlet above 1 ends here, with the host's buffer untouched.
    if (!t || !text)
        return VXL_ERR_GENERIC;
    std::snprintf(text, assist_chars, "%s", t);
    return VXL_ERR_NONE;
}

VXL_API long qor_vxl_ob3d_acceptsdrag(void *box, qor_drag *drag, void *)
{
    if (!box || !drag_matchrole(drag, bsyms().material, 0))
        return 0;
    drag_addreceiver(drag, box, bsyms().import_material);
    return 1;
}

} // extern "C"
