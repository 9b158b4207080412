// The pixel buffer object: one GL buffer of width x height x planes
// elements, made again at the bind after any attribute changed, filled from
// matrix data or by reading pixels, and copied out into matrices.
#include "core/attr.hpp"
#include "core/class_spec.hpp"
#include "gl/context/gl_headers.hpp"
#include "gl/context/gl_procs.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/gl.h"
#include "vexil/gl_context.h"
#include "vexil/gl_pbo.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// Attribute changes make no GL calls: they set two flags that bind settles later, dropping the old
// name for destroy_needed and calling vxl_gl_pbo_create for create_needed or a negative id. The
// data paths then work on the bound buffer: from_matrix maps it for writing, to_matrix maps it for
// reading and hands the pointer to copy_rows, and readpixels, getteximage and fromtexture let GL
// write into it. The object carries the shared state: id is -1 while no GL buffer exists, size is
// the byte count of the present store, and create derives datatype, target and usage from the
// attribute symbols.
qor_class *pbo_class = nullptr;

using vxl::gl::call;
namespace gl = vxl::gl;

struct named_value {
    const char *name;
    uint32_t value;
};

const named_value usages[] = {
    {"stream_draw", GL_STREAM_DRAW},   {"stream_read", GL_STREAM_READ},   {"stream_copy", GL_STREAM_COPY},
    {"static_draw", GL_STATIC_DRAW},   {"static_read", GL_STATIC_READ},   {"static_copy", GL_STATIC_COPY},
    {"dynamic_draw", GL_DYNAMIC_DRAW}, {"dynamic_read", GL_DYNAMIC_READ}, {"dynamic_copy", GL_DYNAMIC_COPY},
};

// A null symbol or one without a name matches nothing, so the lookups below fall through to their
// defaults instead of reading a null pointer.
bool is(const qor_symbol *s, const char *name)
{
    return s && s->s_name && std::strcmp(s->s_name, name) == 0;
}

// Symbols other than "float32" and "long", null included, count as one-byte elements. The result
// must agree with element_bytes, which sizes the store from it.
uint32_t datatype_of(const qor_symbol *type)
{
    return is(type, "float32") ? GL_FLOAT : is(type, "long") ? GL_UNSIGNED_INT : GL_UNSIGNED_BYTE;
}

int64_t element_bytes(uint32_t datatype)
{
    return datatype == GL_UNSIGNED_BYTE ? 1 : 4;
}

uint32_t target_of(const qor_symbol *name)
{
    return is(name, "pixel_pack_buffer") ? GL_PIXEL_PACK_BUFFER : GL_PIXEL_UNPACK_BUFFER;
}

// A linear search of the table above; an unknown or null name falls back to stream drawing rather
// than failing.
uint32_t usage_of(const qor_symbol *name)
{
    for (const named_value &u : usages)
        if (is(name, u.name))
            return u.value;
    return GL_STREAM_DRAW;
}

// The pixel format of a plane count for reading pixels; "getteximage" reads
// four planes as GL_RGBA.
uint32_t format_of(int64_t planes, bool teximage = false)
{
    // Indexed by plane count less one, so 3 planes read formats[2], GL_BGR. The clamp keeps the
    // index inside the table for counts such as 0 or 7, though read_into skips the read for those.
    constexpr uint32_t formats[] = {GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_BGR, GL_BGRA};
    return planes == 4 && teximage ? GL_RGBA : formats[std::clamp<int64_t>(planes, 1, 4) - 1];
}

bool readable_planes(const vxl_gl_pbo *x)
{
    return x->planecount >= 1 && x->planecount <= 4;
}

// width x height x planes x element bytes, or 0 when it overflows or an
// extent is not positive.
int64_t checked_size(const vxl_gl_pbo *x)
{
    // The product starts at the element size and is checked at each factor: 320 x 240 x 4 planes
    // of char gives 1, 320, 76800, then 307200 bytes. The 0 answered on failure is what makes
    // vxl_gl_pbo_create refuse the shape.
    int64_t size = element_bytes(datatype_of(x->type));
    for (int64_t factor : {x->dim[0], x->dim[1], x->planecount})
        if (factor < 1 || __builtin_mul_overflow(size, factor, &size))
            return 0;
    return size;
}

// Both flags go up together so that the next bind deletes the old buffer before it makes one from
// the present attributes.
void mark_changed(vxl_gl_pbo *x)
{
    x->destroy_needed = x->create_needed = 1;
}

// Shared by all the attributes below. It marks the buffer and leaves the value alone, so setting
// an attribute needs no GL context and several changes in a row cost one rebuild.
vxl_err filter_changed(void *owner, void *, long, qor_atom *)
{
    mark_changed(static_cast<vxl_gl_pbo *>(owner));
    return VXL_ERR_NONE;
}

vxl_err report(const char *text)
{
    return vxl_gl_report_error(text) ? VXL_ERR_GENERIC : VXL_ERR_NONE;
}

vxl_err unbind(vxl_gl_pbo *x)
{
    call<gl::slot_BindBufferARB>(GLenum(x->target), GLuint(0));
    return report("vxl.gl: error unbinding pixel buffer object!");
}

// Does nothing to GL when id is negative, so it may be called repeatedly. The size goes back to 0
// and the id to -1, which makes the next bind create a buffer even if no attribute changed in
// between.
vxl_err destroy(vxl_gl_pbo *x)
{
    if (x->id >= 0) {
        unbind(x);
        const GLuint id = GLuint(x->id);
        call<gl::slot_DeleteBuffersARB>(GLsizei(1), &id);
        x->id = -1;
    }
    x->size = 0;
    x->mapped = nullptr;
    x->destroy_needed = 0;
    return VXL_ERR_NONE;
}

vxl_err bind(vxl_gl_pbo *x)
{
    // The old buffer goes first: destroy sets id to -1, and the test after it relies on that to
    // make a new one.
    if (x->destroy_needed)
        destroy(x);
    if (x->create_needed || x->id < 0)
        if (vxl_err e = vxl_gl_pbo_create(x))
            return e;
    // An id of 0 means that no name was generated. There is nothing to bind then, and binding 0
    // would be an unbind.
    if (x->id <= 0)
        return VXL_ERR_NONE;
    call<gl::slot_BindBufferARB>(GLenum(x->target), GLuint(x->id));
    return report("vxl.gl: error binding pixel buffer object!");
}

// Reads the current read framebuffer, or the bound texture's image, into
// the buffer.
template <class Read> vxl_err read_into(vxl_gl_pbo *x, Read &&read)
{
    if (vxl_err e = bind(x))
        return e;
    // A plane count without a pixel format skips the read, but the buffer is still unbound and the
    // skip itself is no error.
    if (x->id >= 0 && readable_planes(x))
        read();
    return unbind(x);
}

void read_pixels(vxl_gl_pbo *x)
{
    // With a buffer bound to the pack target, the last argument is a byte offset into it, so the
    // null means its start. The offset attribute is the lower left corner of the rectangle read.
    glReadPixels(GLint(x->offset[0]), GLint(x->offset[1]), GLsizei(x->dim[0]), GLsizei(x->dim[1]),
                 format_of(x->planecount), x->datatype, nullptr);
}

// Dimensions that the matrix lacks count as 1, so a one-dimensional matrix is handled as a single
// row.
int64_t extent(const vxl_matrix_info *info, int d)
{
    return info->dimcount > d ? info->dim[d] : 1;
}

// [first, last) of the matrix's extent that the buffer covers from its offset.
struct span {
    int64_t first, last;
};
span covered(int64_t offset, int64_t length, int64_t matrix)
{
    // Offset 10 and length 100 on an extent of 64 give [10, 64). Offset 80 gives [64, 64), which
    // is empty, and offset -5 with length 10 gives [0, 5).
    const int64_t first = offset > 0 ? std::min(offset, matrix) : 0;
    const int64_t end = std::min(offset + length, matrix);
    return {first, end > first ? end : first};
}

// The buffer's rows into the matrix, turned upside down; a cell is planes x
// element bytes, and four-plane char pixels go from BGRA into ARGB.
void copy_rows(const vxl_gl_pbo *x, const unsigned char *from, const vxl_matrix_info *info, char *to)
{
    const int64_t cell = x->planecount * element_bytes(x->datatype);
    const bool argb = x->planecount == 4 && x->datatype == GL_UNSIGNED_BYTE;
    const span xs = covered(x->offset[0], x->dim[0], extent(info, 0));
    const span ys = covered(x->offset[1], x->dim[1], extent(info, 1));
    const int64_t height = extent(info, 1);
    // y counts matrix rows from the bottom and r counts buffer rows from 0, so with an offset of
    // 10 the first buffer row is written at y = 10.
    for (int64_t y = ys.first, r = 0; y < ys.last; ++y, ++r) {
        const unsigned char *src = from + r * x->dim[0] * cell;
        // GL rows start at the bottom and matrix rows at the top: at height 4, y = 0 lands in row
        // 3 and y = 3 in row 0. A one-dimensional matrix has height 1, so its row stride is
        // multiplied by 0.
        char *dst = to + (height - 1 - y) * info->dimstride[1];
        // The source steps by packed cells and the destination by the matrix's own stride, since
        // the matrix may space its cells differently.
        for (int64_t i = 0; i < xs.last - xs.first; ++i, src += cell, dst += info->dimstride[0]) {
            if (argb) {
                // Reversing the four bytes turns B, G, R, A into A, R, G, B.
                for (int b = 0; b < 4; ++b)
                    dst[b] = char(src[3 - b]);
            } else {
                std::memcpy(dst, src, size_t(cell));
            }
        }
    }
}

void *pbo_new()
{
    auto *x = static_cast<vxl_gl_pbo *>(vxl_object_alloc(pbo_class));
    if (!x)
        return nullptr;
    x->planecount = 4;
    x->type = gensym("char");
    x->dim[0] = x->dim[1] = 1;
    x->target_name = gensym("pixel_pack_buffer");
    x->usage_name = gensym("stream_draw");
    // -1 stands for no buffer. The fields set here describe a 1 x 1 buffer of four char planes,
    // and marking it changed leaves the GL work to the first bind, so an object can be made
    // without a context.
    x->id = -1;
    x->datatype = GL_UNSIGNED_BYTE;
    x->target = GL_PIXEL_PACK_BUFFER;
    x->usage = GL_STREAM_DRAW;
    mark_changed(x);
    return x;
}

void pbo_free(vxl_gl_pbo *x)
{
    // Deleting the buffer takes GL calls, which are made only when a context is current.
    if (vxl_gl_get_context())
        destroy(x);
}

void *m_bind(vxl_gl_pbo *x)
{
    return vxl::as_arg(bind(x));
}

void *m_unbind(vxl_gl_pbo *x)
{
    return vxl::as_arg(unbind(x));
}

void *m_destroy(vxl_gl_pbo *x)
{
    return vxl::as_arg(destroy(x));
}

void *m_from_matrix(vxl_gl_pbo *x, const vxl_matrix_info *info, const char *data)
{
    if (!info || !data)
        return vxl::as_arg(VXL_ERR_GENERIC);
    // A different byte count makes the buffer take over the matrix's planes, type and first two
    // extents, with the offset back at 0. An equal count keeps the present shape, and the bytes
    // are copied as they come.
    if (info->size != x->size) {
        x->planecount = info->planecount;
        x->type = info->type;
        x->dim[0] = extent(info, 0);
        x->dim[1] = extent(info, 1);
        x->offset[0] = x->offset[1] = 0;
        if (vxl_err e = vxl_gl_pbo_create(x))
            return vxl::as_arg(e);
    }
    // Guards the copy below, which reads x->size bytes from the matrix. A larger matrix passes: 64
    // x 64 x 10 of one char plane holds 40960 bytes, of which the first 4096 are copied.
    if (info->size < x->size) {
        vxl_object_error(x, "vxl.gl.pbo: matrix holds fewer bytes than the pixel buffer");
        return vxl::as_arg(VXL_ERR_GENERIC);
    }
    if (vxl_err e = bind(x))
        return vxl::as_arg(e);
    // Mapping works on whatever is bound to the target, so it must follow bind, and the pointer is
    // good only until the unmap.
    void *mapped = call<gl::slot_MapBufferARB>(GLenum(x->target), GLenum(GL_WRITE_ONLY_ARB));
    if (!mapped) {
        report("vxl.gl: error mapping pixel buffer object!");
        vxl_object_error(x, "vxl.gl.pbo: unable to allocate pixel buffer: out of memory!");
        return vxl::as_arg(VXL_ERR_GENERIC);
    }
    std::memcpy(mapped, data, size_t(x->size));
    // GL answers false here when the store's contents were lost while it was mapped, so the copy
    // cannot be relied on.
    if (!call<gl::slot_UnmapBufferARB>(GLenum(x->target))) {
        report("vxl.gl: error unmapping pixel buffer object!");
        vxl_object_error(x, "vxl.gl.pbo: unable to update pixel buffer object");
        return vxl::as_arg(VXL_ERR_GENERIC);
    }
    return vxl::as_arg(unbind(x));
}

void *m_to_matrix(vxl_gl_pbo *x, const vxl_matrix_info *info, char *data)
{
    if (!info || !data)
        return vxl::as_arg(VXL_ERR_GENERIC);
    // Binding comes before the comparisons because it may rebuild the buffer, which also brings
    // the datatype that copy_rows uses up to date.
    if (vxl_err e = bind(x))
        return vxl::as_arg(e);
    // Types are compared as symbol pointers, not by their text. No conversion happens on the way
    // out, so type and plane count must both match.
    if (info->type != x->type) {
        vxl_object_error(x, "vxl.gl.pbo: matrix and pbo have different types");
        return vxl::as_arg(VXL_ERR_GENERIC);
    }
    if (info->planecount != x->planecount) {
        vxl_object_error(x, "vxl.gl.pbo: matrix and pbo have different planecounts");
        return vxl::as_arg(VXL_ERR_GENERIC);
    }
    const auto *mapped =
        static_cast<const unsigned char *>(call<gl::slot_MapBufferARB>(GLenum(x->target), GLenum(GL_READ_ONLY_ARB)));
    if (!mapped)
        vxl_object_error(x, "vxl.gl.pbo: data not mapped in copy to matrix");
    else
        copy_rows(x, mapped, info, data);
    report("vxl.gl.pbo: error mapping data");
    // Unmapping is tried only after a successful map. A failed map or unmap is posted, while the
    // value returned is that of the unbind.
    if (mapped && !call<gl::slot_UnmapBufferARB>(GLenum(x->target)))
        vxl_object_error(x, "vxl.gl.pbo: error unmapping buffer");
    return vxl::as_arg(unbind(x));
}

void *m_readpixels(vxl_gl_pbo *x)
{
    return vxl::as_arg(read_into(x, [x] { read_pixels(x); }));
}

void *m_getteximage(vxl_gl_pbo *x, long target)
{
    return vxl::as_arg(read_into(x, [x, target] {
        // Reads mipmap level 0 of the texture bound to the given target; the null is again an
        // offset into the bound buffer.
        glGetTexImage(GLenum(target), 0, format_of(x->planecount, true), x->datatype, nullptr);
    }));
}

// Gives the plane count that fromtexture sizes the buffer with; formats not listed count as four
// planes.
int64_t planes_of_format(long format)
{
    switch (format) {
    case GL_ALPHA:
    case GL_LUMINANCE:
        return 1;
    case GL_LUMINANCE_ALPHA:
        return 2;
    case GL_RGB:
    case GL_BGR:
        return 3;
    default:
        return 4;
    }
}

void *m_fromtexture(vxl_gl_pbo *x, void *texture, long format)
{
    if (!texture || !object_islive(texture))
        return vxl::as_arg(VXL_ERR_GENERIC);
    long dim[2] = {1, 1};
    vxl_attr_getlong_array(texture, gensym("dim"), 2, dim);
    qor_symbol *type = vxl_attr_getsym(texture, gensym("type"));
    x->dim[0] = dim[0];
    x->dim[1] = dim[1];
    // "auto" names no element type, so it and a missing type become char.
    x->type = is(type, "auto") || !type ? gensym("char") : type;
    x->planecount = planes_of_format(format);
    // Must precede the bind below, which otherwise would keep a store made for the former shape.
    mark_changed(x);
    const uint32_t target = x->target;
    x->target = GL_PIXEL_PACK_BUFFER;
    // The pixels wanted are those already in the texture, so its autoclear is 0 for the length of
    // the capture and gets its former value back afterwards.
    qor_symbol *autoclear = gensym("autoclear");
    const long cleared = vxl_attr_getlong(texture, autoclear);
    vxl_attr_setlong(texture, autoclear, 0);
    vxl_object_method(texture, gensym("begin_capture"));
    vxl_err e = bind(x);
    if (!e) {
        read_pixels(x);
        report("vxl.gl.pbo: reading pixels from texture");
        e = unbind(x);
    }
    // Runs whether or not the bind succeeded, so that each begin_capture is matched and the
    // texture's setting is restored.
    vxl_object_method(texture, gensym("end_capture"));
    vxl_attr_setlong(texture, autoclear, cleared);
    x->target = target;
    report("vxl.gl.pbo: finished reading pixels from texture");
    return vxl::as_arg(e);
}

void *m_nothing(vxl_gl_pbo *)
{
    return nullptr;
}

void *m_register(vxl_gl_pbo *x, qor_symbol *name)
{
    return vxl_object_register(x, name);
}

const vxl::method_row methods[] = {
    {"bind", QOR_METHOD(m_bind), QOR_A_DEFER_LOW},
    {"unbind", QOR_METHOD(m_unbind), QOR_A_DEFER_LOW},
    {"destroy", QOR_METHOD(m_destroy)},
    {"from_matrix", QOR_METHOD(m_from_matrix)},
    {"to_matrix", QOR_METHOD(m_to_matrix)},
    {"fromtexture", QOR_METHOD(m_fromtexture)},
    {"readpixels", QOR_METHOD(m_readpixels)},
    {"getteximage", QOR_METHOD(m_getteximage)},
    {"ob3d_draw", QOR_METHOD(m_nothing)},
    {"dest_changed", QOR_METHOD(m_nothing)},
    {"dest_closing", QOR_METHOD(m_destroy)},
    {"register", QOR_METHOD(m_register)},
};

using vxl::attr_deferred;

const vxl::attr_row attrs[] = {
    {.name = "planecount", .type = &_vxl_sym_long, .flags = attr_deferred,
     .offset = offsetof(vxl_gl_pbo, planecount), .filter_set = filter_changed},
    {.name = "type", .type = &_vxl_sym_symbol, .flags = attr_deferred, .offset = offsetof(vxl_gl_pbo, type),
     .filter_set = filter_changed},
    {.name = "offset", .type = &_vxl_sym_long, .flags = attr_deferred, .offset = offsetof(vxl_gl_pbo, offset),
     .size = 2, .filter_set = filter_changed},
    {.name = "dim", .type = &_vxl_sym_long, .flags = attr_deferred, .offset = offsetof(vxl_gl_pbo, dim), .size = 2,
     .filter_set = filter_changed},
    {.name = "target", .type = &_vxl_sym_symbol, .flags = attr_deferred,
     .offset = offsetof(vxl_gl_pbo, target_name), .filter_set = filter_changed},
    {.name = "usage", .type = &_vxl_sym_symbol, .flags = attr_deferred, .offset = offsetof(vxl_gl_pbo, usage_name),
     .filter_set = filter_changed},
};

} // namespace

extern "C" {

// Calls after a successful one return at once. If the class cannot be made, nothing is set up or
// registered, and the answer is still 0.
VXL_API long vxl_gl_pbo_init(void)
{
    if (pbo_class)
        return 0;
    pbo_class = vxl::make_class({"vxl_gl_pbo", QOR_METHOD(pbo_new), QOR_METHOD(pbo_free), sizeof(vxl_gl_pbo),
                                 QOR_A_NOTHING, methods, attrs});
    if (!pbo_class)
        return 0;
    vxl_ob3d_setup(pbo_class, offsetof(vxl_gl_pbo, ob3d), VXL_GL_PBO_FLAGS);
    vxl_class_register(pbo_class);
    return 0;
}

// Derives the GL values from the attributes, then defines a store with no contents yet. Called by
// bind when a flag or a missing id asks for it, and directly by from_matrix. A refused size leaves
// create_needed as it was, so a pending rebuild is tried again at the next bind.
VXL_API vxl_err vxl_gl_pbo_create(vxl_gl_pbo *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    x->datatype = datatype_of(x->type);
    x->target = target_of(x->target_name);
    x->usage = usage_of(x->usage_name);
    const int64_t size = checked_size(x);
    if (size < 1) {
        vxl_object_error(x, "vxl.gl.pbo: invalid buffer size");
        return VXL_ERR_GENERIC;
    }
    // A changed size drops the old name, while an equal one keeps it and only has its store
    // defined anew. The new size is recorded afterwards because destroy sets it to 0.
    if (size != x->size)
        destroy(x);
    x->size = size;
    if (x->id < 0) {
        GLuint id = 0;
        call<gl::slot_GenBuffersARB>(GLsizei(1), &id);
        x->id = id;
    }
    x->create_needed = 0;
    call<gl::slot_BindBufferARB>(GLenum(x->target), GLuint(x->id));
    call<gl::slot_BufferDataARB>(GLenum(x->target), GLsizeiptrARB(size), nullptr, GLenum(x->usage));
    // The allocation's error is taken before the unbind, whose own result is dropped. The buffer
    // is left unbound, so callers bind it again before use.
    const vxl_err e = report("vxl.gl: error allocating pixel buffer object!");
    unbind(x);
    return e;
}

} // extern "C"
