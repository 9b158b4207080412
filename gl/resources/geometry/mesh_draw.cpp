// The mesh's three drawing paths: a display list compiled once from vertex
// arrays, client vertex arrays from main memory, and vertex buffer objects
// refilled from the caches every frame.
#include "gl/resources/geometry/mesh.hpp"

#include "gl/context/gl_procs.hpp"
#include "gl/resources/buffers/vbo.hpp"
#include "vexil/gl.h"
#include "vexil/gl_context.h"
#include "vexil/gl_support.h"

#include <cstring>
#include <initializer_list>

namespace {

using vxl::gl::call;
using vxl::mesh::cache;

// GL keeps texture coordinate arrays per client unit, so the coordinate calls that follow act on
// the unit selected here. bind_arrays and unbind_arrays walk units 0 to x->units - 1 this way and
// leave the last one selected.
void client_unit(long u)
{
    call<vxl::gl::slot_ClientActiveTextureARB>(GLenum(GL_TEXTURE0 + u));
}

// The cache's datatype already holds the GL enum, so a cast is the whole conversion. draw_elements
// makes one exception, for GL_INT indices.
GLenum gl_type(const vxl_gl_cache *c)
{
    return GLenum(c->datatype);
}

// ---- vertex arrays ----

void prepare_arrays()
{
    // Client array switches stay as they were last set, so an array left on from elsewhere would
    // make a draw read through an old pointer. choose_mode calls this just for vertex array mode,
    // once a context is current.
    for (GLenum a : {GL_INDEX_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY,
                     GL_EDGE_FLAG_ARRAY})
        glDisableClientState(a);
}

// GL reads client arrays at the draw call and not here, so the cache blocks must stay in place
// until draw_elements has run. An input whose cache is not valid is skipped and its array switch
// is left as it was.
vxl_err bind_arrays(vxl_gl_mesh *x)
{
    if (!x)
        return VXL_ERR_GENERIC;
    for (int input = 0; input < VXL_GL_MESH_INPUTS; ++input) {
        const vxl_gl_cache *c = cache(x, input);
        if (!c->valid)
            continue;
        const GLint planes = GLint(c->planes);
        const GLsizei stride = GLsizei(c->stride);
        switch (input) {
        case VXL_GL_MESH_VERTEX:
            glEnableClientState(GL_VERTEX_ARRAY);
            glVertexPointer(planes, gl_type(c), stride, c->data);
            break;
        case VXL_GL_MESH_TEXCOORD:
            // One texture coordinate cache feeds all the units: with units at 2, units 0 and 1
            // both point at the same data.
            for (long u = 0; u < x->units; ++u) {
                client_unit(u);
                glEnableClientState(GL_TEXTURE_COORD_ARRAY);
                glTexCoordPointer(planes, gl_type(c), stride, c->data);
            }
            break;
        case VXL_GL_MESH_NORMAL:
            glEnableClientState(GL_NORMAL_ARRAY);
            glNormalPointer(gl_type(c), stride, c->data);
            break;
        case VXL_GL_MESH_COLOR:
            glEnableClientState(GL_COLOR_ARRAY);
            glColorPointer(planes, gl_type(c), stride, c->data);
            break;
        case VXL_GL_MESH_EDGEFLAG:
            glEnableClientState(GL_EDGE_FLAG_ARRAY);
            glEdgeFlagPointer(stride, c->data);
            break;
        default: break; // bound as shader attributes, or read by the draw
        }
    }
    vxl_gl_report_error("vxl.gl.mesh: error drawing vertex array");
    return VXL_ERR_NONE;
}

// Arrays are disabled whether or not bind_arrays enabled them, as disabling one that is off has no
// effect. The unit loop must cover the same x->units as the binding did, or a coordinate array
// stays on in the units left out.
vxl_err unbind_arrays(vxl_gl_mesh *x)
{
    glDisableClientState(GL_INDEX_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    for (long u = 0; u < x->units; ++u) {
        client_unit(u);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_EDGE_FLAG_ARRAY);
    vxl_gl_report_error("vxl.gl.mesh: unbinding vertex array");
    return VXL_ERR_NONE;
}

// The draw calls both array paths make once their arrays are bound: one
// index draw, or one draw per batch.
vxl_err draw_elements(vxl_gl_mesh *x)
{
    // Under lighting GL takes colours from the material and ignores the colour array, so colour
    // material lets the array drive the ambient and diffuse parts. Faces and parameters are picked
    // before the enable because enabling copies the current colour into whichever are selected.
    if (x->ob3d && x->ob3d->lighting_enable && cache(x, VXL_GL_MESH_COLOR)->valid) {
        glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
        glEnable(GL_COLOR_MATERIAL);
    }
    const vxl_gl_cache *index = cache(x, VXL_GL_MESH_INDEX);
    // A valid index cache takes priority over the batches. glDrawElements accepts unsigned index
    // types only, so GL_INT is passed as GL_UNSIGNED_INT, which reads the same bits for an index
    // of 0 or more.
    if (index->valid) {
        glDrawElements(GLenum(x->primitive), GLsizei(index->count),
                       index->datatype == GL_INT ? GLenum(GL_UNSIGNED_INT) : gl_type(index), index->data);
    } else {
        // Without indices the vertices are drawn in equal runs: batchsize 40 and 3 batches start
        // at vertices 0, 40 and 80. Separate draws keep the strip of one batch from joining the
        // next, and 0 batches draw nothing.
        const vxl_gl_cache *v = cache(x, VXL_GL_MESH_VERTEX);
        for (int64_t k = 0; k < v->batches; ++k)
            glDrawArrays(GLenum(x->primitive), GLint(k * v->batchsize), GLsizei(v->batchsize));
    }
    // Done on both branches, enabled above or not, so later draws do not inherit colour material.
    glDisable(GL_COLOR_MATERIAL);
    return VXL_ERR_NONE;
}

// Runs for a plain draw and also inside draw_list while a list is being compiled. bind_arrays can
// fail only before it enables an array, so that return needs no unbinding.
vxl_err draw_arrays(vxl_gl_mesh *x)
{
    if (vxl_err err = bind_arrays(x))
        return err;
    const vxl_err err = draw_elements(x);
    vxl_gl_report_error("vxl.gl.mesh: unbinding vertex array");
    unbind_arrays(x);
    return err;
}

// ---- display list ----

vxl_err draw_list(vxl_gl_mesh *x)
{
    vxl_gl_cache *v = cache(x, VXL_GL_MESH_VERTEX);
    // A negative list id in the vertex cache means nothing is compiled yet. Compiling copies the
    // array contents into the list, so later changes to the caches show only once the id is
    // negative again.
    if (v->list < 0) {
        const GLuint list = glGenLists(1);
        // glGenLists reports failure as 0. The stored id stays negative, so the next draw tries
        // again.
        if (list == 0) {
            vxl_gl_object_error(x, "vxl.gl.mesh: unable to create display list for geometry cache!");
            return VXL_ERR_GENERIC;
        }
        v->list = list;
        // GL_COMPILE records without drawing, so the glCallList below is what draws, on the first
        // frame as on later ones.
        glNewList(list, GL_COMPILE);
        draw_arrays(x);
        glEndList();
    }
    glCallList(GLuint(v->list));
    return VXL_ERR_NONE;
}

// ---- vertex buffers ----

vxl_err upload(vxl_gl_mesh *x)
{
    // Each valid cache is copied whole into the buffer of the same input. The first failure ends
    // the loop, and bind_buffers then returns before binding anything.
    for (int input = 0; input < VXL_GL_MESH_INPUTS; ++input) {
        const vxl_gl_cache *c = cache(x, input);
        vxl_gl_vbo *b = x->buffers[input];
        if (!c->valid)
            continue;
        // Storage is requested again only when the size differs, with a null source because the
        // contents are written through the mapping below. A cache that keeps its size reuses its
        // buffer.
        if (c->bytesize != b->size) {
            if (uint32_t err = vxl_gl_vbo_submit(b, c->bytesize, nullptr))
                return vxl_err(err);
            b->datatype = uint32_t(c->datatype);
            vxl::vbo::set_format(b, long(c->planes));
        }
        if (uint32_t err = vxl::vbo::get_data(b, GL_WRITE_ONLY))
            return vxl_err(err);
        // get_data may report no error and still leave no mapping, so the pointer is tested before
        // the copy.
        if (!b->mapped) {
            vxl_gl_object_error(x, "error mapping VBO");
            return VXL_ERR_GENERIC;
        }
        if (c->data && c->bytesize > 0)
            std::memcpy(b->mapped, c->data, size_t(c->bytesize));
        // GL does not allow drawing from a buffer that is still mapped, so each one is released
        // before the next input. An empty cache skips the copy but still passes through here.
        if (uint32_t err = vxl::vbo::leave_data(b))
            return vxl_err(err);
    }
    return VXL_ERR_NONE;
}

// While a buffer is bound, GL reads a pointer argument as a byte offset into it, so null means the
// start of the buffer.
const GLvoid *no_offset = nullptr;

// Upload comes first, then each valid input is bound from the index input downwards; the vertex
// case returns and so ends the walk. A gl*Pointer call captures the buffer bound at that moment,
// so the bind has to precede it.
vxl_err bind_buffers(vxl_gl_mesh *x)
{
    if (vxl_err err = upload(x))
        return err;
    for (int input = VXL_GL_MESH_INDEX; input >= 0; --input) {
        if (!cache(x, input)->valid)
            continue;
        vxl_gl_vbo *b = x->buffers[input];
        const GLint planes = GLint(vxl_gl_plane_from_format(int(b->format)));
        if (uint32_t err = vxl::vbo::bind(b))
            return vxl_err(err);
        switch (input) {
        case VXL_GL_MESH_TEXCOORD:
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            for (long u = 0; u < x->units; ++u) {
                client_unit(u);
                glTexCoordPointer(planes, GLenum(b->datatype), 0, no_offset);
            }
            break;
        case VXL_GL_MESH_NORMAL:
            glEnableClientState(GL_NORMAL_ARRAY);
            // Stride 0 tells GL that the elements are tightly packed. upload copies the cache
            // block unchanged, so the block itself has to be packed.
            glNormalPointer(GLenum(b->datatype), 0, no_offset);
            break;
        case VXL_GL_MESH_COLOR:
            glEnableClientState(GL_COLOR_ARRAY);
            glColorPointer(planes, GLenum(b->datatype), 0, no_offset);
            break;
        case VXL_GL_MESH_VERTEX:
            glEnableClientState(GL_VERTEX_ARRAY);
            glVertexPointer(planes, GLenum(b->datatype), 0, no_offset);
            return VXL_ERR_NONE;
        default: break; // bound for the shader back-end and the index draw
        }
    }
    return VXL_ERR_NONE;
}

// Repeats the valid test of bind_buffers, so the caches' valid flags must not change between the
// two calls.
vxl_err unbind_buffers(vxl_gl_mesh *x)
{
    for (int input = VXL_GL_MESH_INDEX; input >= 0; --input) {
        if (!cache(x, input)->valid)
            continue;
        switch (input) {
        case VXL_GL_MESH_VERTEX: glDisableClientState(GL_VERTEX_ARRAY); break;
        case VXL_GL_MESH_TEXCOORD: glDisableClientState(GL_TEXTURE_COORD_ARRAY); break;
        case VXL_GL_MESH_NORMAL: glDisableClientState(GL_NORMAL_ARRAY); break;
        case VXL_GL_MESH_COLOR: glDisableClientState(GL_COLOR_ARRAY); break;
        default: break;
        }
        if (uint32_t err = vxl::vbo::unbind(x->buffers[input]))
            return vxl_err(err);
    }
    return VXL_ERR_NONE;
}

vxl_err draw_buffers(vxl_gl_mesh *x)
{
    if (vxl_err err = bind_buffers(x)) {
        unbind_buffers(x); // nothing is left bound
        return err;
    }
    const vxl_err err = draw_elements(x);
    const vxl_err unbound = unbind_buffers(x);
    // Unbinding runs even after a failed draw; the draw's error is reported ahead of one from
    // unbinding.
    return err ? err : unbound;
}

// draw, bind and unbind may each be the first call after a mode change, so each starts here.
// choose_mode replaces CHOOSE with one of the three real modes.
void choose_if_asked(vxl_gl_mesh *x)
{
    if (x->mode == VXL_GL_MESH_MODE_CHOOSE)
        vxl::mesh::choose_mode(x);
}

bool named(const qor_symbol *s, const char *word)
{
    return s && s->s_name && std::strcmp(s->s_name, word) == 0;
}

} // namespace

namespace vxl::mesh {

// A word that is unknown or missing asks for vertex buffers, granted only if a context is current
// and reports support; otherwise vertex arrays are used. Without a context it returns before any
// GL call.
void choose_mode(vxl_gl_mesh *x)
{
    const qor_symbol *w = x->cache_mode;
    if (named(w, "none") || named(w, "vertexarray") || named(w, "var")) {
        x->mode = VXL_GL_MESH_MODE_VERTEXARRAY;
    } else if (named(w, "displaylist") || named(w, "dl")) {
        x->mode = VXL_GL_MESH_MODE_DISPLAYLIST;
    } else {
        const vxl_gl_support *s = vxl_gl_get_context() ? vxl_gl_get_support() : nullptr;
        x->mode = s && s->vbo ? VXL_GL_MESH_MODE_VERTEXBUFFER : VXL_GL_MESH_MODE_VERTEXARRAY;
    }
    if (!vxl_gl_get_context())
        return;
    if (x->mode == VXL_GL_MESH_MODE_VERTEXARRAY)
        prepare_arrays();
    vxl_gl_report_error("vxl.gl.mesh: initializing geometry cache");
}

vxl_err draw(vxl_gl_mesh *x)
{
    choose_if_asked(x);
    // Indices past the arrays are not handed to GL, in any mode.
    if (x->index_refused && cache(x, VXL_GL_MESH_INDEX)->valid)
        return VXL_ERR_GENERIC;
    // Any mode value other than the two named here draws from vertex arrays.
    switch (x->mode) {
    case VXL_GL_MESH_MODE_VERTEXBUFFER: return draw_buffers(x);
    case VXL_GL_MESH_MODE_DISPLAYLIST: return draw_list(x);
    default: return draw_arrays(x);
    }
}

// In display list mode there are no arrays to leave bound, so this call draws the geometry itself
// and unbind has nothing to undo.
vxl_err bind(vxl_gl_mesh *x)
{
    choose_if_asked(x);
    vxl_err err = VXL_ERR_NONE;
    switch (x->mode) {
    case VXL_GL_MESH_MODE_VERTEXBUFFER: err = bind_buffers(x); break;
    case VXL_GL_MESH_MODE_DISPLAYLIST: err = draw_list(x); break;
    default: err = bind_arrays(x); break;
    }
    vxl_gl_report_error("vxl.gl.mesh: binding geometry");
    return err;
}

vxl_err unbind(vxl_gl_mesh *x)
{
    choose_if_asked(x);
    vxl_err err = VXL_ERR_NONE;
    switch (x->mode) {
    case VXL_GL_MESH_MODE_VERTEXBUFFER: err = unbind_buffers(x); break;
    case VXL_GL_MESH_MODE_DISPLAYLIST: break;
    default: err = unbind_arrays(x); break;
    }
    vxl_gl_report_error("vxl.gl.mesh: unbinding geometry");
    return err;
}

} // namespace vxl::mesh
