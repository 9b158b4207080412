// Bitmap submission: each format code's planes go into the upload textures,
// specified again only when the size, the code or the shader mode changed.
// Every plane is read at its own row step with alignment 1, so GL reads no
// byte past a row's last texel of the last row.
#include "video/frame/frame_layout.hpp"
#include "video/frame/frame_texture.hpp"

#include "gl/context/gl_headers.hpp"
#include "gl/context/gl_procs.hpp"
#include "vexil/error.h"
#include "vexil/gl_context.h"

namespace vxl::frame {
namespace {

// Gives a record with every flag off when there is none for the context, so callers can test a
// feature without a null check.
const vxl_gl_support *support()
{
    const vxl_gl_support *s = vxl_gl_get_support();
    static const vxl_gl_support none{};
    return s ? s : &none;
}

// Client pixel state of the caller kept aside; rows unpacked from the
// first byte of the pointer given, at alignment 1.
class unpack_state {
public:
    unpack_state()
    {
        // Pushed on construction and popped on destruction, so an object of this class must live
        // until the last upload of its plane set. The skips and row length are cleared because
        // values left by the caller would shift or stretch the rows.
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    ~unpack_state() { glPopClientAttrib(); }
    unpack_state(const unpack_state &) = delete;
    unpack_state &operator=(const unpack_state &) = delete;
};

void apply_upload_parameters(GLenum target)
{
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (support()->texture_range)
        glTexParameteri(target, GL_TEXTURE_STORAGE_HINT_APPLE, GL_STORAGE_CACHED_APPLE);
}

// The byte count must agree with format and type, because upload divides the row step by it: GL_RG
// with unsigned bytes is 2, GL_LUMINANCE with unsigned shorts is also 2.
struct texel_format {
    GLint internal;
    GLenum format, type;
    long bytes; // per texel
};

// The texture bound on the target, specified at width x height first when
// asked to, then the plane's rows put in. A row step that is no whole
// number of texels cannot be told to GL: such rows go in one at a time.
void upload(GLenum target, GLuint texture, bool specify, long width, const plane_layout &p, const texel_format &f)
{
    glBindTexture(target, texture);
    if (specify) {
        // The null pointer reserves storage without filling it. The width may be larger than the
        // plane's, so the rows below can cover just a part of the texture.
        glTexImage2D(target, 0, f.internal, GLsizei(width), GLsizei(p.height), 0, f.format, f.type, nullptr);
        apply_upload_parameters(target);
    }
    // A step of 1280 bytes with 2-byte texels is a row length of 640. A step of 1283 leaves a
    // remainder and takes the row loop.
    if (p.stride % f.bytes == 0) {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(p.stride / f.bytes));
        glTexSubImage2D(target, 0, 0, 0, GLsizei(p.width), GLsizei(p.height), f.format, f.type, p.pixels);
        return;
    }
    // Each call below passes one row, so GL needs no step, and the pointer moves on by the exact
    // byte count.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    for (long row = 0; row < p.height; ++row)
        glTexSubImage2D(target, 0, 0, GLint(row), GLsizei(p.width), 1, f.format, f.type, p.pixels + row * p.stride);
}

void upload(GLenum target, GLuint texture, bool specify, const plane_layout &p, const texel_format &f)
{
    upload(target, texture, specify, p.width, p, f);
}

// Holds references to the layout and the bitmap, so a job must not outlive the submit call that
// made it.
struct upload_job {
    vxl_gl_fbo_texture *x;
    GLenum target;
    const bitmap_layout &layout;
    bool reset;
    const _vxl_bitmap &bitmap;

    // Looks at the mode of the previous submission, so it has to be asked before a path stores its
    // own mode. The same size and code are not enough to reuse storage: a pixel buffer drawn in
    // between changes the mode.
    bool specify(long mode) const { return reset || x->shader_mode != mode; }
};

void planar(const upload_job &j)
{
    // Code 1 is the 8-bit layout; another code on this path is read as 16-bit samples.
    const bool eight_bit = j.bitmap.format == 1;
    const long mode = eight_bit ? VXL_FRAME_MODE_PLANAR8 : VXL_FRAME_MODE_PLANAR16;
    shader_for_mode(j.x, mode);
    const texel_format f = eight_bit ? texel_format{GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1}
                                     : texel_format{GL_LUMINANCE16, GL_LUMINANCE, GL_UNSIGNED_SHORT, 2};
    const unpack_state kept;
    for (int i = 0; i < 3; ++i)
        upload(j.target, j.x->upload_textures[i], j.specify(mode), j.layout.plane[i], f);
    // Stored after the loop, because specify is asked once per plane. Set earlier, it would leave
    // the planes still to come without new storage after a mode change.
    j.x->shader_mode = mode;
    j.x->srctexflipped = 1;
}

void two_plane(const upload_job &j)
{
    shader_for_mode(j.x, VXL_FRAME_MODE_TWOPLANE);
    // Asked once for both planes, before the mode is stored.
    const bool specify = j.specify(VXL_FRAME_MODE_TWOPLANE);
    const unpack_state kept;
    upload(j.target, j.x->upload_textures[0], specify, j.layout.plane[0], {GL_RED, GL_RED, GL_UNSIGNED_BYTE, 1});
    upload(j.target, j.x->upload_textures[1], specify, j.layout.plane[1], {GL_RG, GL_RG, GL_UNSIGNED_BYTE, 2});
    j.x->shader_mode = VXL_FRAME_MODE_TWOPLANE;
    j.x->srctexflipped = 1;
}

// One texel per pixel pair: (r, g, b, a) = (Y0, V, Y1, U).
void packed(const upload_job &j)
{
    shader_for_mode(j.x, VXL_FRAME_MODE_PACKED422);
    // A 1280-pixel row is 640 texels here, so drawing has to halve the width.
    j.x->width_scale = 0.5f;
    const unpack_state kept;
    // On a little-endian machine the bytes U, Y0, V, Y1 form a word with Y1 on top. Read as BGRA
    // from the top byte down, that gives b = Y1, g = V, r = Y0 and a = U, which is what the shader
    // expects.
    upload(j.target, j.x->upload_textures[0], j.specify(VXL_FRAME_MODE_PACKED422), j.layout.plane[0],
           {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, 4});
    j.x->shader_mode = VXL_FRAME_MODE_PACKED422;
    j.x->srctexflipped = 1;
}

// The texture spans the whole row step; drawing uses the picture's width.
void four_byte(const upload_job &j)
{
    const unpack_state kept;
    const plane_layout &p = j.layout.plane[0];
    if (support()->texture_range)
        gl::call<gl::slot_TextureRangeAPPLE>(GLenum(GL_TEXTURE_2D), GLsizei(p.height * p.stride),
                                             static_cast<const void *>(p.pixels));
    if (support()->client_storage)
        glPixelStorei(GL_UNPACK_CLIENT_STORAGE_APPLE, 1);
    // Code 5 has red first in memory; the other codes on this path have blue first.
    const GLenum format = j.bitmap.format == 5 ? GL_RGBA : GL_BGRA;
    // A picture 638 wide with a step of 2560 bytes gets a texture 640 wide, of which 638 texels
    // per row are filled.
    upload(j.target, j.x->upload_textures[0], j.specify(VXL_FRAME_MODE_FOURBYTE), p.stride / 4, p,
           {GL_RGBA8, format, GL_UNSIGNED_BYTE, 4});
    j.x->shader_mode = VXL_FRAME_MODE_FOURBYTE;
    j.x->srctexflipped = 0;
    // These texels are already RGB, so a shader from an earlier format must not stay.
    free_shader(j.x);
}

void compressed(const upload_job &j)
{
    const bool scaled_cocgy = j.bitmap.format == 102;
    if (scaled_cocgy)
        shader_for_mode(j.x, VXL_FRAME_MODE_COMPRESSED);
    else
        free_shader(j.x);
    const unpack_state kept;
    // Code 100 is DXT1, with 8 bytes for a block of 4 x 4 texels; the other codes, 102 among them,
    // are DXT5 with 16. The internal format and the size given to GL both follow from this flag
    // and must agree.
    const bool dxt1 = j.bitmap.format == 100;
    const GLenum internal = dxt1 ? GL_COMPRESSED_RGB_S3TC_DXT1_EXT : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    const plane_layout &p = j.layout.plane[0];
    glBindTexture(GL_TEXTURE_2D, j.x->upload_textures[0]);
    // The compressed size is recorded only when storage is made, so it describes the texture as
    // last specified.
    if (j.specify(VXL_FRAME_MODE_COMPRESSED)) {
        j.x->compressed_width = uint32_t(p.width);
        j.x->compressed_height = uint32_t(p.height);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal), GLsizei(p.width), GLsizei(p.height), 0, GL_BGRA,
                     GL_UNSIGNED_INT_8_8_8_8, nullptr);
        apply_upload_parameters(GL_TEXTURE_2D);
    }
    // Blocks are passed as they are, so GL wants their exact byte count and the same internal
    // format the storage was made with.
    gl::call<gl::slot_CompressedTexSubImage2D>(GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0),
                                               GLsizei(p.width), GLsizei(p.height), internal,
                                               GLsizei(compressed_size(p.width, p.height, dxt1)),
                                               static_cast<const void *>(p.pixels));
    j.x->shader_mode = VXL_FRAME_MODE_COMPRESSED;
    j.x->srctexflipped = 1;
}

} // namespace
} // namespace vxl::frame

using namespace vxl::frame;

extern "C" {

VXL_API vxl_err vxl_gl_fbo_texture_submit_bitmap(vxl_gl_fbo_texture *x, _vxl_bitmap *bitmap)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    if (!platform_isglinited(platform_of(x)))
        return VXL_ERR_SUPPRESS;
    if (!bitmap) {
        x->source_texture = x->source_target = 0;
        return VXL_ERR_NONE;
    }
    bitmap_layout layout;
    // A bitmap that cannot be laid out is refused before a field or GL state changes, so the
    // previous picture stays the source.
    if (!layout_of(*bitmap, layout))
        return VXL_ERR_INVALID_PTR;
    // Must be worked out before the three assignments below overwrite what it compares.
    const bool reset = bitmap->width != x->dim[0] || bitmap->height != x->dim[1] ||
                       uint8_t(bitmap->format) != x->last_format;
    x->last_format = uint8_t(bitmap->format);
    x->dim[0] = bitmap->width;
    x->dim[1] = bitmap->height;
    // Set before the switch, because the packed path changes it to one half.
    x->width_scale = 1.0f;
    // Follows the samplers in the shaders: codes below 100 are read through rectangle samplers in
    // texels, the compressed ones through a 2D sampler.
    const GLenum target = bitmap->format < 100 ? GL_TEXTURE_RECTANGLE_ARB : GL_TEXTURE_2D;
    glEnable(target);
    if (!x->upload_textures[0])
        glGenTextures(3, x->upload_textures);
    const upload_job job{x, target, layout, reset, *bitmap};
    switch (layout.kind) {
    case path::planar: planar(job); break;
    case path::two_plane: two_plane(job); break;
    case path::packed: packed(job); break;
    case path::four_byte: four_byte(job); break;
    case path::compressed: compressed(job); break;
    }
    x->source_texture = x->upload_textures[0];
    x->source_target = target;
    // The name is still 0 when GL generated no texture, and the caller is told there is nothing to
    // draw.
    return x->source_texture ? VXL_ERR_NONE : VXL_ERR_SUPPRESS;
}

} // extern "C"
