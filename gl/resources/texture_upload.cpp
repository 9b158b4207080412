// The GL texture of a texture object: creation with its target, name, size,
// formats and storage; uploads of new data as sub-images into that storage;
// binding to the target and the texture matrix that flips and scales
// coordinates. Runs inside "bind" with the texture's context current.
#include "gl/context/gl_headers.hpp"
#include "gl/context/gl_procs.hpp"
#include "gl/resources/texture.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/gl.h"
#include "vexil/matrix.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <GL/glu.h>

#include <algorithm>
#include <cstdint>

namespace vxl::tex {
namespace {

vxl_err checked(const char *description)
{
    return vxl_err(vxl_gl_report_error(description));
}

// The record starts zeroed, so if the method fills in nothing, dimcount is 0 and size_of answers 1
// for each dimension.
vxl_matrix_info info_of(void *matrix)
{
    vxl_matrix_info info{};
    vxl_object_method(matrix, _vxl_sym_getinfo, &info);
    return info;
}

// A dimension the matrix lacks counts as 1, so a 320 by 240 matrix has a depth of 1 and can be
// compared with a texture's three extents.
int64_t size_of(const vxl_matrix_info &info, int i)
{
    return i < info.dimcount ? info.dim[i] : 1;
}

// How GL reads data laid out as a matrix: rows of the matrix's own length in
// pixels (a region is cut from whole rows, a 4:2:2 cell is two pixels), and
// images of its own height; back to tight reads when the upload is done.
class unpack_layout {
public:
    // Pixel store settings belong to the context, so the object has to be alive during the upload
    // call and gone before anything that expects tight reads.
    unpack_layout(const texture *x, const vxl_matrix_info &layout, long alignment)
    {
        const int64_t cell = layout.dimstride[0];
        // The row length comes from the byte strides, so padding at the end of a row is counted:
        // cells of 4 bytes in rows of 1280 bytes give 320, even if fewer are used. With one
        // dimension it is 0, and GL then takes the upload's own width.
        const int64_t row = cell > 0 && layout.dimcount > 1 ? layout.dimstride[1] / cell : 0;
        glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(row * pixels_per_cell(x->format_flags)));
        glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, GLint(layout.dimcount > 2 ? layout.dim[1] : 0));
        glPixelStorei(GL_UNPACK_ALIGNMENT, GLint(alignment));
    }
    ~unpack_layout()
    {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    }
    unpack_layout(const unpack_layout &) = delete;
    unpack_layout &operator=(const unpack_layout &) = delete;
};

void generate_name(texture *x)
{
    // A negative name means that there is none; destroy_data sets -1 so that a new one is made
    // here.
    if (x->name >= 0)
        return;
    GLuint n = 0;
    glGenTextures(1, &n);
    x->name = n;
}

// The storage calls by target at the texture's own size; a cube map's face
// gets its mipmaps built with it.
void specify(const texture *x, const void *data, bool cube_face)
{
    // Level 0 is specified with no border. With null data GL allocates the storage and leaves its
    // contents undefined. A target outside the cases is ignored.
    const GLenum target = GLenum(x->target);
    const GLint internal = GLint(x->internal);
    const GLsizei w = GLsizei(x->width), h = GLsizei(x->height), d = GLsizei(x->depth);
    switch (target) {
    case GL_TEXTURE_1D:
        glTexImage1D(target, 0, internal, w, 0, x->format, x->datatype, data);
        break;
    case GL_TEXTURE_2D:
    case GL_TEXTURE_RECTANGLE_ARB:
        glTexImage2D(target, 0, internal, w, h, 0, x->format, x->datatype, data);
        break;
    case GL_TEXTURE_3D:
        gl::call<gl::slot_TexImage3D>(target, GLint(0), internal, w, h, d, GLint(0), GLenum(x->format),
                                      GLenum(x->datatype), data);
        break;
    case GL_TEXTURE_CUBE_MAP:
        // create_storage passes true and do_submission false, so a whole re-submission sends
        // nothing for a cube map.
        if (cube_face)
            gluBuild2DMipmaps(GLenum(x->cubemap_face), internal, w, h, x->format, x->datatype, data);
        break;
    default:
        break;
    }
}

vxl_err create_storage(texture *x, const void *data)
{
    if (x->target == GL_TEXTURE_2D || x->target == GL_TEXTURE_RECTANGLE_ARB)
        verbose("** vxl_gl_texture_create_storage: %s 0 %s %d %d 0 %s %s %lx", gl_name(uint32_t(x->target)),
                gl_name(x->internal), int(x->width), int(x->height), gl_name(x->format), gl_name(x->datatype),
                (unsigned long)(uintptr_t)data);
    specify(x, data, true);
    return checked("vxl.gl.texture: error submitting texture data");
}

vxl_err do_submission(texture *x, const void *data)
{
    specify(x, data, false);
    return checked("vxl.gl.texture: setting teximage during submission.");
}

// Whether data of this layout fills the texture exactly, so that it can be
// sent whole at the texture's own size.
bool laid_out_as_texture(const texture *x, const vxl_matrix_info &layout)
{
    // The matrix counts cells and the texture pixels: 160 cells of two pixels match a width of
    // 320.
    if (size_of(layout, 0) * pixels_per_cell(x->format_flags) != x->width)
        return false;
    // Height is not compared for a 1D texture, and depth only for a 3D one.
    if (x->target == GL_TEXTURE_1D)
        return true;
    return size_of(layout, 1) == x->height && (x->target != GL_TEXTURE_3D || size_of(layout, 2) == x->depth);
}

// Sends the data whole when it is laid out as the texture; anything else
// would be read past its end, and is dropped.
vxl_err submit_whole(texture *x, const void *data, const vxl_matrix_info &layout)
{
    if (!laid_out_as_texture(x, layout)) {
        vxl_gl_object_error(x, "vxl.gl.texture: sub-image upload failed; data of another size than the texture dropped");
        return VXL_ERR_GENERIC;
    }
    // Lives until the return value has been worked out, so the upload reads with this layout and
    // the defaults are back when the caller goes on.
    unpack_layout unpack(x, layout, 1);
    return do_submission(x, data);
}

struct region {
    int64_t offset[3] = {0, 0, 0};
    int64_t size[3] = {1, 1, 1};
};

// The region runs from the stored offset to the texture's edge: a width of 640 with offset 100
// gives a size of 540.
region full_region(const texture *x)
{
    region r;
    const int64_t extent[3] = {x->width, x->height, x->depth};
    for (int i = 0; i < 3; ++i) {
        r.offset[i] = x->offset[i];
        r.size[i] = extent[i] - x->offset[i];
    }
    return r;
}

// The staging matrix's region at the destination offsets, limited to its sizes.
region staging_region(texture *x, const vxl_matrix_info &staged)
{
    region r;
    const int64_t n = std::clamp<int64_t>(staged.dimcount, 0, 3);
    for (int64_t i = 0; i < n; ++i) {
        if (!x->usedstdim) {
            r.size[i] = staged.dim[i];
            continue;
        }
        // The start is held inside the texture, so at least one cell is left for the size below.
        r.offset[i] = x->dstdimstart[i] > 0 ? std::min(x->dstdimstart[i], x->dim[i] - 1) : 0;
        // The end is inclusive, hence span + 1: start 10 and end 19 give 10 cells, cut to 6 if the
        // dimension is 16. An end at or before the start gives 1.
        const int64_t span = x->dstdimend[i] - x->dstdimstart[i];
        r.size[i] = span > 0 ? std::min(span + 1, x->dim[i] - r.offset[i]) : 1;
    }
    // Runs over all three dimensions so that those the staging matrix lacks are stored as offset 0
    // and size 1. The last limit keeps GL from reading more than the matrix holds.
    for (int i = 0; i < 3; ++i) {
        x->offset[i] = r.offset[i];
        r.size[i] = std::min(r.size[i], size_of(staged, i));
    }
    return r;
}

// Writes into storage that must already exist; GL refuses a region reaching outside it and changes
// nothing, which submit_data sees from glGetError. A cube map sends nothing.
void sub_image(const texture *x, const region &r, const void *data)
{
    const GLenum target = GLenum(x->target);
    const auto [ox, oy, oz] = r.offset;
    const auto [w, h, d] = r.size;
    switch (target) {
    case GL_TEXTURE_1D:
        glTexSubImage1D(target, 0, GLint(ox), GLsizei(w), x->format, x->datatype, data);
        break;
    case GL_TEXTURE_2D:
    case GL_TEXTURE_RECTANGLE_ARB:
        glTexSubImage2D(target, 0, GLint(ox), GLint(oy), GLsizei(w), GLsizei(h), x->format, x->datatype, data);
        break;
    case GL_TEXTURE_3D:
        gl::call<gl::slot_TexSubImage3D>(target, GLint(0), GLint(ox), GLint(oy), GLint(oz), GLsizei(w),
                                         GLsizei(h), GLsizei(d), GLenum(x->format), GLenum(x->datatype), data);
        break;
    default:
        break;
    }
}

bool before_1_4(const vxl_gl_support *s)
{
    // The minor number counts only below major version 2: 1.3 is old, 1.4 and 2.0 are not.
    return s->version_major < 2 && s->version_minor < 4;
}

// The texture matrix's scale and flip.
void transform(const texture *x, bool pixel_coordinates)
{
    // The flip applies only while capture_state is 0.
    const bool flipped = x->flip && x->capture_state == 0;
    if (!x->autoscale) {
        if (flipped)
            glScalef(-1, -1, 1);
    } else if (pixel_coordinates) {
        // Takes 0..1 coordinates to pixels. The translation below acts first, so a flipped T
        // becomes height * (1 - T): with a height of 240, 0.25 goes to 180.
        glScalef(float(x->width), flipped ? -float(x->height) : float(x->height), 1);
        if (flipped)
            glTranslatef(0, -1, 0);
    } else if (flipped) {
        // The same flip in 0..1 coordinates: T becomes 1 - T, so 0.25 goes to 0.75.
        glScalef(1, -1, 1);
        glTranslatef(0, -1, 0);
    }
}

} // namespace

void destroy_data(texture *x)
{
    if (x->name <= 0)
        return;
    // Uses the target the texture was made with, so x->target must not change before this call;
    // create assigns the new target only afterwards.
    glDisable(GLenum(x->target));
    const GLuint n = GLuint(x->name);
    glDeleteTextures(1, &n);
    x->name = -1;
}

void destroy_readback(texture *x)
{
    if (x->readback)
        vxl_object_free(x->readback);
    // The cleared pointer makes a second call harmless, and capture_state 0 sends the next create
    // back to the matrix as its source.
    x->readback = nullptr;
    x->capture_state = 0;
}

void destroy_existing(texture *x)
{
    verbose("destroying data...");
    destroy_data(x);
    verbose("destroying readback...");
    destroy_readback(x);
    x->rebuild_pending = 0;
    // The readback is gone by now, so create takes its size and data from the matrix. Without a
    // cached matrix nothing is created and the flag is just cleared below.
    if (x->storage_pending) {
        vxl_gl_texture_rematrix(x);
        // A failed creation keeps storage pending: the bind's own creation
        // tries again and reports it.
        if (x->cached && create(x) != VXL_ERR_NONE)
            return;
    }
    x->storage_pending = 0;
}

// Makes or remakes the GL texture in a fixed order: name and target, size and formats, per-texture
// state, storage, then the settings that need storage or an earlier step. An early return with an
// error leaves storage_pending as it stands, so a pending creation can be tried again.
vxl_err create(texture *x)
{
    if (x->target != GL_TEXTURE_CUBE_MAP) {
        const long target = x->capture_state < 1 ? vxl_gl_texture_choose_target(x)
                            : support_valid(x) && x->rectangle && x->support->texture_rect
                                ? long(GL_TEXTURE_RECTANGLE_ARB)
                                : long(GL_TEXTURE_2D);
        destroy_data(x);
        x->target = target;
        generate_name(x);
        // Each creation for a target other than a cube map specifies its storage anew. The
        // comparisons below therefore decide only for a cube map that already has storage.
        x->upload_pending = x->storage_pending = 1;
        if (vxl_err e = bind_target(x))
            return e;
    } else if (x->name < 0) {
        // A cube map set by code keeps its name; it needs one to be made at all.
        generate_name(x);
        if (vxl_err e = bind_target(x))
            return e;
    }
    vxl_matrix_info info{};
    if (x->capture_state < 1) {
        if (!x->cached)
            if (vxl_err e = vxl_gl_texture_create_default_matrix(x))
                return e;
        info = info_of(x->cached);
    } else {
        // With capture there is no matrix to ask, so the description is built from the texture's
        // own type and size.
        vxl_matrix_info_default(&info);
        info.planecount = 4;
        info.type = x->type;
        info.dim[0] = x->width;
        info.dim[1] = x->height;
    }
    if (x->upload_pending || x->storage_pending) {
        if (!support_valid(x)) {
            vxl_object_error(nullptr, "vxl.gl.texture creating texture: invalid support");
            return VXL_ERR_GENERIC;
        }
        int64_t *extent[3] = {&x->width, &x->height, &x->depth};
        for (int i = 0; i < 3 && i < info.dimcount; ++i)
            if (*extent[i] != info.dim[i]) {
                *extent[i] = x->dim[i] = info.dim[i];
                x->storage_pending = 1;
            }
        if (x->storage_pending)
            vxl_attr_user_touch(x, _vxl_sym_dim);
        const uint32_t format = format_for_flags(long(x->format_flags), info.type);
        // From here width counts pixels while dim[0] keeps cells: a matrix of 160 two-pixel cells
        // gives 320. laid_out_as_texture relies on this.
        x->width *= pixels_per_cell(x->format_flags);
        if (format != x->format) {
            const uint32_t internal = vxl_gl_texture_internal_for_format(x, format, info.type);
            if (internal == GL_INVALID_ENUM) {
                // The format is kept unchosen, so that the next creation asks again.
                vxl_object_error(nullptr, "vxl.gl.texture setting internal format");
                return VXL_ERR_GENERIC;
            }
            // Stored only after an internal format was found, since the comparison above skips the
            // search when the format is unchanged.
            x->format = format;
            x->internal = internal;
            x->storage_pending = 1;
        }
        if (const uint32_t datatype = vxl_gl_texture_get_datatype(x, info.type); datatype != x->datatype) {
            x->datatype = datatype;
            x->storage_pending = 1;
        }
    }
    // Wrap comes before the later enable_border step, which reads the border_needed it sets.
    for (vxl_err (*step)(texture *) : {enable_target, enable_texenv, enable_texgen, enable_wrap_mode})
        if (vxl_err e = step(x))
            return e;
    if (x->storage_pending) {
        // Stays null with capture, so the storage is allocated without an image.
        const void *data = nullptr;
        if (x->capture_state == 0) {
            void *p = nullptr;
            vxl_object_method(x->cached, _vxl_sym_getdata, &p);
            // Checked before the upload, as specify handles at most three dimensions and the
            // formats at most four planes.
            if (!p || info.dimcount > 3 || info.planecount > 4)
                return VXL_ERR_INVALID_PTR;
            data = p;
            x->unpack_row_length = info.dimstride[0] > 0 && info.dimcount > 1
                                       ? info.dimstride[1] / info.dimstride[0] * pixels_per_cell(x->format_flags)
                                       : 0;
        }
        glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(x->unpack_row_length));
        glPixelStorei(GL_UNPACK_ALIGNMENT, GLint(x->unpack_alignment));
        if (vxl_err e = create_storage(x, data))
            return e;
    }
    // These follow the storage because the filter step may build mipmaps from level 0.
    for (vxl_err (*step)(texture *) : {enable_filter_mode, enable_priority, enable_border})
        if (vxl_err e = step(x))
            return e;
    verbose("vxl_gl_texture_create(end): texture dim = %d %d %d", int(x->dim[0]), int(x->dim[1]), int(x->dim[2]));
    if (x->cached)
        verbose("vxl_gl_texture_create(end): matrix dim = %d %d %d; planecount = %d", int(size_of(info, 0)),
                int(size_of(info, 1)), int(size_of(info, 2)), int(info.planecount));
    // Back to tight reads, the same state that unpack_layout leaves behind.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    checked("vxl.gl.texture: error restoring unpack alignment.");
    x->storage_pending = x->rebuild_pending = 0;
    return VXL_ERR_NONE;
}

vxl_err submit_data(texture *x, void *data, const vxl_matrix_info &layout)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    // No data is not an error, and the pending flags stay set for a later call.
    if (!data)
        return VXL_ERR_NONE;
    // Read once here because each path below clears subimage_pending.
    const bool staged = x->subimage_pending != 0;
    vxl_err answer = VXL_ERR_NONE;
    if (!support_valid(x) || before_1_4(x->support)) {
        // Old GL re-specifies the whole storage; a region has nowhere to go.
        if (!staged)
            answer = submit_whole(x, data, layout);
        x->subimage_pending = 0;
    } else if (x->target != GL_TEXTURE_CUBE_MAP) {
        const region r = staged ? staging_region(x, layout) : full_region(x);
        {
            // The inner scope ends this layout before submit_whole sets up its own; otherwise its
            // reset would come after the fallback.
            unpack_layout unpack(x, layout, 1);
            sub_image(x, r, data);
        }
        x->subimage_pending = 0;
        // Reading the error clears it, so a refused sub-image is not reported but answered by
        // sending the data whole, which succeeds only if the sizes match.
        if (const GLenum code = glGetError(); code != GL_NO_ERROR)
            answer = submit_whole(x, data, layout);
    } else {
        x->subimage_pending = 0;
    }
    // Cleared even after a failure, so the same data is not sent again.
    x->upload_pending = 0;
    return answer;
}

vxl_err bind_target(texture *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    // Run first so that an error left by earlier calls is not reported as one of this bind.
    checked("vxl.gl.texture: PRE error binding texture to target");
    if (x->name <= 0) {
        // glid tells which name was bound, with 0 for none. A missing name is not an error, and
        // GL's current binding is left alone.
        x->glid = 0;
    } else {
        glBindTexture(GLenum(x->target), GLuint(x->name));
        x->glid = x->name;
    }
    checked("vxl.gl.texture: error binding texture to target");
    return VXL_ERR_NONE;
}

vxl_err enable_target(texture *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    // A target of 0 means that none has been chosen, and glEnable has no use for it.
    if (x->target == 0) {
        vxl_gl_object_error(x, "vxl.gl.texture: unable to enable invalid texture target");
        return VXL_ERR_GENERIC;
    }
    glEnable(GLenum(x->target));
    checked("vxl.gl.texture: error enabling texture target");
    return VXL_ERR_NONE;
}

vxl_err disable_target(texture *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    glDisable(GLenum(x->target));
    checked("vxl.gl.texture: error disabling texture target.");
    return VXL_ERR_NONE;
}

vxl_err enable_transform(texture *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    checked("vxl.gl.texture: error disabling transform");
    glMatrixMode(GL_TEXTURE);
    // The texture matrix stack belongs to the active unit, so this push needs a disable_transform
    // with the same unit active.
    glPushMatrix();
    glLoadIdentity();
    // A rectangle texture is addressed in pixels unless the hardware has texture_rect_uniform;
    // without a valid record 0..1 coordinates are assumed.
    transform(x, x->rectangle && support_valid(x) && !x->support->texture_rect_uniform);
    glMatrixMode(GL_MODELVIEW);
    checked("vxl.gl.texture: error enabling transform");
    return VXL_ERR_NONE;
}

vxl_err disable_transform(texture *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    glMatrixMode(GL_TEXTURE);
    // Undoes the push in enable_transform, and drops with it whatever was loaded over that matrix
    // since, such as the one of "projected". Without the push GL raises a stack underflow.
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    checked("vxl.gl.texture: error disabling transform");
    return VXL_ERR_NONE;
}

} // namespace vxl::tex
