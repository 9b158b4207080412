// The slab's draw, between the 3D object's begin (inputs bound, capture into
// the outputs started) and its end: an orthographic unit square, the shader
// bound, and the geometry from arrays or from a display list. Also the
// shader description compiled from a text object.
#include "gl/resources/slab/slab.hpp"

#include "gl/context/gl_headers.hpp"
#include "gl/context/gl_procs.hpp"
#include "vexil/gl.h"
#include "vexil/gl_context.h"
#include "vexil/object.h"
#include "vexil/ob3d.h"

#include <qor/memory.h>

#include <GL/glu.h>

#include <algorithm>

namespace vxl::slab {
namespace {

// Coordinate arrays go only to the context's coordinate units: one line
// says so each time the count held changes.
int64_t drawn_sets(vxl_gl_slab *x)
{
    GLint units = 1;
    glGetIntegerv(GL_MAX_TEXTURE_COORDS, &units);
    const int64_t sets = std::min<int64_t>(x->coord_sets, std::max<GLint>(units, 1));
    if (sets < x->coord_sets && x->sets_held != x->coord_sets)
        vxl_gl_object_error(x, "vxl.gl.slab: %lld coordinate sets, held to the context's %d coordinate units",
                            static_cast<long long>(x->coord_sets), units);
    x->sets_held = sets < x->coord_sets ? x->coord_sets : 0;
    return sets;
}

void draw_arrays(vxl_gl_slab *x)
{
    const int64_t sets = drawn_sets(x);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, x->vertex_array);
    for (int64_t i = 0; i < sets; ++i) {
        vxl::gl::call<vxl::gl::slot_ClientActiveTextureARB>(GLenum(GL_TEXTURE0 + i));
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, x->coord_arrays[i]);
    }
    glDrawArrays(GLenum(x->primitive), 0, GLsizei(x->vertices));
    glDisableClientState(GL_VERTEX_ARRAY);
    for (int64_t i = 0; i < sets; ++i) {
        vxl::gl::call<vxl::gl::slot_ClientActiveTextureARB>(GLenum(GL_TEXTURE0 + i));
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    vxl::gl::call<vxl::gl::slot_ClientActiveTextureARB>(GLenum(GL_TEXTURE0));
}

void compile_list(vxl_gl_slab *x)
{
    if (x->cells <= 0)
        return;
    if (const GLuint list = glGenLists(1)) {
        glNewList(list, GL_COMPILE);
        draw_arrays(x);
        glEndList();
        x->list = list;
    }
}

void draw_geometry(vxl_gl_slab *x)
{
    if (!vxl_gl_get_context())
        return;
    float color[4] = {1, 1, 1, 1};
    if (x->ob3d)
        ob3d_get_color(x->ob3d, color);
    const bool listed = x->displaylist && x->list > 0;
    if (!listed && x->cells <= 0)
        return;
    glColor4fv(color);
    glNormal3f((x->rect[0] + x->rect[2]) / 2, (x->rect[1] + x->rect[3]) / 2, 1.0f);
    if (listed)
        glCallList(GLuint(x->list));
    else
        draw_arrays(x);
}

// Reads the text into the shader: on success it is freed, on failure it
// becomes the pending description, which the next draw reads again.
vxl_err read_text(vxl_gl_slab *x, char *text)
{
    const vxl_err err = vxl_gl_shader_read_buffer(x->shader, text);
    sysmem_freeptr(x->pending);
    x->pending = nullptr;
    if (err == VXL_ERR_NONE)
        sysmem_freeptr(text);
    else
        x->pending = text;
    return err;
}

void send_with_slab(vxl_gl_slab *x, vxl_err (*fn)(vxl_gl_shader *, qor_symbol *, long, qor_atom *), qor_symbol *msg)
{
    qor_atom a;
    atom_setobj(&a, x);
    fn(x->shader, msg, 1, &a);
}

} // namespace

void *m_draw(void *o)
{
    vxl_gl_slab *x = as_slab(o);
    if (!x)
        return as_arg(VXL_ERR_INVALID_PTR);
    for (GLenum m : {GL_MODELVIEW, GL_PROJECTION}) {
        glMatrixMode(m);
        glLoadIdentity();
    }
    gluOrtho2D(0, 1, 0, 1);
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_LIGHTING);
    vxl_err result = VXL_ERR_NONE;
    if (x->pending && x->shader) {
        // Read once: a text that fails again is dropped.
        char *text = x->pending;
        x->pending = nullptr;
        result = vxl_gl_shader_read_buffer(x->shader, text);
        sysmem_freeptr(text);
    }
    if (x->shader)
        send_with_slab(x, vxl_gl_shader_bind, syms().bind);
    if (x->rebuild) {
        recalculate(x);
        if (x->displaylist && x->list > 0)
            glDeleteLists(GLuint(x->list), 1);
        x->list = -1;
    }
    // The list always draws the current geometry: a rebuild dropped it.
    if (x->displaylist && x->list <= 0)
        compile_list(x);
    draw_geometry(x);
    if (x->shader)
        send_with_slab(x, vxl_gl_shader_unbind, syms().unbind);
    return as_arg(result);
}

void *m_compile(void *o, void *text_object)
{
    vxl_gl_slab *x = as_slab(o);
    if (!x)
        return as_arg(VXL_ERR_INVALID_PTR);
    long size = 0;
    char *text = nullptr;
    if (!text_object || !object_islive(text_object))
        return as_arg(VXL_ERR_GENERIC);
    vxl_object_method(text_object, syms().getvaluetext, &size, &text);
    if (!text)
        return as_arg(VXL_ERR_GENERIC);
    if (!x->shader) {
        sysmem_freeptr(text);
        return nullptr;
    }
    vxl_gl_shader_cache_params(x->shader);
    return as_arg(read_text(x, text));
}

} // namespace vxl::slab
