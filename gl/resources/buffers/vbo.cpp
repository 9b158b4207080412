// The vertex buffer object: one GL buffer name, made at its first bind, whose
// store is defined by submit and reached through a write or read mapping.
#include "gl/resources/buffers/vbo.hpp"

#include "core/attr.hpp"
#include "core/class_spec.hpp"
#include "gl/context/gl_procs.hpp"
#include "vexil/gl.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <cstddef>

namespace {

// The buffer's calls all find their store through x->target, so each one binds the object first,
// and an id of 0 makes that bind generate the name. Submit defines or replaces the store and
// leaves the target unbound. Get_data and leave_data bracket direct access: the mapping outlives
// the unbind between them, and the pointer is held in x->mapped. Destroy empties the store through
// submit before it deletes the name, after which the object can be bound again.
qor_class *vbo_class = nullptr;

using vxl::gl::call;

uint32_t report(const char *text)
{
    return vxl_gl_report_error(text);
}

uint32_t generate(vxl_gl_vbo *x)
{
    GLuint id = 0;
    call<vxl::gl::slot_GenBuffers>(GLsizei(1), &id);
    x->id = id;
    return report("vxl.gl.vbo: create");
}

void *vbo_new()
{
    auto *x = static_cast<vxl_gl_vbo *>(vxl_object_alloc(vbo_class));
    if (!x)
        return nullptr;
    // No name exists yet, and none of these defaults touches GL, so an object can be made without
    // a context.
    x->id = 0;
    x->datatype = GL_FLOAT;
    x->format = GL_RGB;
    x->target = GL_ARRAY_BUFFER;
    x->usage = GL_DYNAMIC_DRAW;
    x->size = 0;
    x->mapped = nullptr;
    return x;
}

void vbo_free(vxl_gl_vbo *x)
{
    // An object that was not bound or created still has id 0, and destroy then returns without a
    // GL call.
    vxl::vbo::destroy(x);
}

void *m_bind(vxl_gl_vbo *x)
{
    return vxl::as_arg(vxl::vbo::bind(x));
}

void *m_unbind(vxl_gl_vbo *x)
{
    return vxl::as_arg(vxl::vbo::unbind(x));
}

void *m_destroy(vxl_gl_vbo *x)
{
    return vxl::as_arg(vxl::vbo::destroy(x));
}

void *m_create(vxl_gl_vbo *x, long target, long usage)
{
    return vxl::as_arg(vxl_gl_vbo_create(x, uint32_t(target), uint32_t(usage)));
}

vxl_err get_id(vxl_gl_vbo *x, void *, long *argc, qor_atom **argv)
{
    qor_atom *dst = nullptr;
    if (!argc || !argv)
        return VXL_ERR_INVALID_PTR;
    if (vxl_err e = vxl::give_atoms(1, argc, argv, &dst))
        return e;
    // The atom is written only when the count says there is room for one. The value is 0 until a
    // name has been generated.
    if (*argc > 0)
        atom_setlong(dst, long(x->id));
    return VXL_ERR_NONE;
}

const vxl::method_row methods[] = {
    {"bind", QOR_METHOD(m_bind)},
    {"unbind", QOR_METHOD(m_unbind)},
    {"destroy", QOR_METHOD(m_destroy)},
    {"create", QOR_METHOD(m_create)},
};

const vxl::attr_row attrs[] = {
    {.name = "id", .type = &_vxl_sym_long, .flags = vxl::attr_deferred | vxl::attr_read_only,
     .get = QOR_METHOD(get_id)},
};

} // namespace

namespace vxl::vbo {

uint32_t bind(vxl_gl_vbo *x)
{
    // A failed generate stops here and its error code is passed on, so the bind is not attempted.
    if (x->id == 0)
        if (uint32_t err = generate(x))
            return err;
    call<gl::slot_BindBuffer>(GLenum(x->target), GLuint(x->id));
    return report("vxl.gl.vbo: bind");
}

uint32_t unbind(vxl_gl_vbo *x)
{
    call<gl::slot_BindBuffer>(GLenum(x->target), GLuint(0));
    return report("vxl.gl.vbo: unbind");
}

uint32_t destroy(vxl_gl_vbo *x)
{
    if (x->id == 0)
        return 0;
    // Submitting 0 bytes releases the store. On an error the function returns early and keeps the
    // id, so a later call can try again.
    if (uint32_t err = vxl_gl_vbo_submit(x, 0, nullptr))
        return err;
    const GLuint id = x->id;
    call<gl::slot_DeleteBuffers>(GLsizei(1), &id);
    x->id = 0;
    return report("vxl.gl.vbo: destroy");
}

// The store must have been submitted before it can be mapped. Unbinding does not end the mapping,
// so the caller may use x->mapped until leave_data.
uint32_t get_data(vxl_gl_vbo *x, uint32_t access)
{
    bind(x);
    x->mapped = call<gl::slot_MapBufferARB>(GLenum(x->target), GLenum(access));
    unbind(x);
    return report("vxl.gl.vbo: get data");
}

uint32_t leave_data(vxl_gl_vbo *x)
{
    // GL unmaps the buffer bound to the target, so this one is bound again first. The pointer is
    // dropped because it is no longer valid after the unmap.
    bind(x);
    call<gl::slot_UnmapBuffer>(GLenum(x->target));
    unbind(x);
    x->mapped = nullptr;
    return report("vxl.gl.vbo: leave data");
}

} // namespace vxl::vbo

extern "C" {

VXL_API long vxl_gl_vbo_init(void)
{
    if (vbo_class)
        return 0;
    vbo_class = vxl::register_class({"vxl_gl_vbo", QOR_METHOD(vbo_new), QOR_METHOD(vbo_free), sizeof(vxl_gl_vbo),
                                     QOR_A_NOTHING, methods, attrs});
    return 0;
}

// Sets target and usage before generating the name, since later binds and submits read both from
// the object.
VXL_API uint32_t vxl_gl_vbo_create(vxl_gl_vbo *x, uint32_t target, uint32_t usage)
{
    if (!x)
        return 0;
    x->target = target;
    x->usage = usage;
    return generate(x);
}

VXL_API uint32_t vxl_gl_vbo_submit(vxl_gl_vbo *x, int64_t size, const void *data)
{
    if (!x)
        return 0;
    if (size < 0)
        return GL_INVALID_VALUE; // refused before GL sees it
    x->size = size;
    if (uint32_t err = vxl::vbo::bind(x))
        return err;
    // A null data pointer with a positive size reserves the store and leaves its contents
    // undefined. The usage hint is the one held by the object.
    call<vxl::gl::slot_BufferData>(GLenum(x->target), GLsizeiptr(size), data, GLenum(x->usage));
    call<vxl::gl::slot_BindBuffer>(GLenum(x->target), GLuint(0));
    return report("vxl.gl.vbo: unbind");
}

} // extern "C"
