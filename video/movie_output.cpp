// The movie interface's output: the offscreen bitmap the owner decodes into
// and the reference matrix over it, made ready by "conform"; the frame sent
// to a matrix or the video texture by "draw"; the still image by
// "drawjimage"; and pending clears.
#include "video/movie.hpp"

#include "vexil/error.h"
#include "vexil/matrix.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <limits>

namespace vxl::movie {

namespace {

constexpr uint32_t black_uyvy = 0x80108010; // U 128, Y 16, V 128, Y 16
// Alpha sits in the top byte at 255 and the three colour bytes are 0.
constexpr uint32_t black_argb = 0xFF000000;

// vxl_object_method answers with a pointer-sized value, so an error code has to be narrowed back
// out of it.
vxl_err err_of(void *answer)
{
    return vxl_err(intptr_t(answer));
}

bool is_uyvy(instance *x)
{
    return x->colormode == syms().uyvy;
}

// Either flag defeats the "nothing changed" returns of conform and drawjimage. reset_reference and
// the image draws clear both.
bool pending(instance *x)
{
    return x->pending_reformat != reformat_none || x->rebuild_pending;
}

// A new bitmap; with allocate, memory of its own.
vxl_err rebuild_bitmap(instance *x, int64_t width, int64_t height, int64_t rowbytes, bool allocate)
{
    // The old bitmap goes first, so a failure below leaves no bitmap rather than a stale one.
    free_bitmap(x);
    const auto align = uint8_t(object_attr_getlong(x->owner, syms().force_align_bitmap) != 0);
    x->bitmap = vxl_bitmap_new(width, height, rowbytes, align);
    if (!x->bitmap)
        return VXL_ERR_OUT_OF_MEM;
    if (allocate) {
        if (!vxl_bitmap_allocate(x->bitmap)) {
            free_bitmap(x);
            return VXL_ERR_OUT_OF_MEM;
        }
        // Format 3 marks packed uyvy rows and 4 marks argb. conform_to_frame replaces this with
        // what the row size says.
        x->bitmap->format = int8_t(is_uyvy(x) ? 3 : 4);
    }
    return VXL_ERR_NONE;
}

// The reference matrix describes the bitmap's memory, never more than a row
// of it holds, whatever width the bitmap was given.
void reset_reference(instance *x)
{
    _vxl_bitmap *b = x->bitmap;
    // The old address is dropped before any early return, so a reference that cannot be described
    // is left without data.
    vxl_object_method(x->reference, _vxl_sym_data, nullptr);
    x->pending_reformat = reformat_none;
    x->rebuild_pending = 0;
    if (!b || b->height < 1 || b->rowbytes < 4)
        return;
    // A packed bitmap 640 wide with 1280-byte rows gives min(640, 320) = 320 cells of four bytes.
    const int64_t cells = std::min(b->width, b->rowbytes / 4);
    // Dividing first keeps rowbytes * height below from overflowing; rowbytes is at least 4 here,
    // so the divisor is never zero.
    if (cells < 1 || b->height > std::numeric_limits<int64_t>::max() / b->rowbytes)
        return;
    vxl_matrix_info i{};
    vxl_matrix_info_default(&i);
    i.flags = VXL_MATRIX_DATA_FLAGS_USE | VXL_MATRIX_DATA_REFERENCE;
    i.dim[0] = cells;
    i.dim[1] = b->height;
    i.dimstride[0] = 4;
    // The stride is the bitmap's own row size, so padding at the end of a row is stepped over.
    i.dimstride[1] = b->rowbytes;
    i.size = b->rowbytes * b->height;
    if (err_of(vxl_object_method(x->reference, _vxl_sym_setinfo_ex, &i)))
        return;
    if (char *data = vxl_bitmap_lock(b))
        vxl_object_method(x->reference, _vxl_sym_data, data);
    vxl_bitmap_release(b);
}

// The output keeps its size: the bitmap follows the matrix.
vxl_err conform_to_matrix(instance *x, void *m, long width, long height, long rowbytes)
{
    vxl_matrix_info info = info_of(m);
    // A colour-mode change alters how many pixels a cell holds, so the matrix width changes first:
    // halving takes 640 to 320. The record is then read again because set_dims works on a copy.
    if (x->pending_reformat == reformat_double || x->pending_reformat == reformat_halve) {
        const int64_t w = x->pending_reformat == reformat_double ? info.dim[0] * 2 : info.dim[0] / 2;
        set_dims(x, m, info, w, info.dim[1]);
        info = info_of(m);
    }
    // Two uyvy pixels share one four-byte cell, so a 640-pixel frame is compared with a matrix 320
    // wide.
    if (is_uyvy(x))
        width /= 2;
    if (x->bitmap && width == info.dim[0] && height == info.dim[1] && x->bitmap->rowbytes == rowbytes && !pending(x))
        return VXL_ERR_NONE;
    x->framewidth = info.dim[0];
    x->frameheight = info.dim[1];
    // Four bytes per cell; a width whose row size would overflow passes 0 instead.
    const int64_t row = info.dim[0] <= std::numeric_limits<int64_t>::max() / 4 ? info.dim[0] * 4 : 0;
    vxl_err e = rebuild_bitmap(x, info.dim[0], info.dim[1], row, !x->output_texture);
    // This runs even when the rebuild failed, so the reference loses its old address and the
    // pending flags are cleared.
    reset_reference(x);
    return e;
}

// The output follows the frame: adapting, or forced by the owner.
vxl_err conform_to_frame(instance *x, void *m, long width, long height, long rowbytes, long force)
{
    // Any bitmap still here is kept, because conform has already freed one whose row size differs.
    if (!pending(x) && x->bitmap)
        return VXL_ERR_NONE;
    if (x->pending_reformat != reformat_none)
        free_bitmap(x);
    // Two bytes per pixel means packed rows, as with 1280 bytes for 640 pixels. The cast keeps the
    // product in 64 bits.
    const bool packed = rowbytes == 2 * int64_t(width);
    x->framewidth = width;
    x->frameheight = height;
    if (!x->adapt && packed)
        x->framewidth = width / 2;
    if (x->adapt) {
        const long out = is_uyvy(x) && !x->output_texture ? width / 2 : width;
        // A forced conform keeps the full width for the bitmap while the matrix takes the halved
        // one. At 640 pixels in 1280-byte rows, the bitmap is 640 wide and reset_reference limits
        // the reference to 320 cells.
        if (!force)
            x->framewidth = out;
        set_dims(x, m, info_of(m), out, height);
    } else {
        vxl_attr_user_touch(x->owner, _vxl_sym_dim);
    }
    // A forced conform gets memory even when the output is a texture.
    vxl_err e = rebuild_bitmap(x, x->framewidth, x->frameheight, rowbytes, force || !x->output_texture);
    if (x->bitmap)
        x->bitmap->format = int8_t(packed ? 3 : 4);
    reset_reference(x);
    return e;
}

// Zero flags tell draw that a copy without parameters will do. Interpolation is therefore added
// only when a rectangle is in use or the plane count is not 4.
vxl_matrix_frommatrix_info copy_parameters(instance *x, int64_t planecount)
{
    vxl_matrix_frommatrix_info p{};
    p.flags = (x->usesrcrect ? VXL_MATRIX_CONVERT_USESRCDIM : 0) | (x->usedstrect ? VXL_MATRIX_CONVERT_USEDSTDIM : 0);
    if (!p.flags && planecount == 4)
        return p;
    if (x->interp)
        p.flags |= VXL_MATRIX_CONVERT_INTERP;
    // At least one plane keeps the modulo below from dividing by zero.
    const int64_t planes = std::clamp<int64_t>(planecount, 1, VXL_MATRIX_MAX_PLANECOUNT);
    // All four source planes are dealt out in turn and the last write wins: one plane ends with
    // source plane 3, three planes end with 3, 1, 2, and four map straight through.
    for (int64_t i = 0; i < std::max<int64_t>(planes, 4); ++i)
        p.planemap[i % planes] = i;
    // Each rectangle is stored as start x, start y, end x, end y.
    p.srcdimstart[0] = x->srcrect[0], p.srcdimstart[1] = x->srcrect[1];
    p.srcdimend[0] = x->srcrect[2], p.srcdimend[1] = x->srcrect[3];
    p.dstdimstart[0] = x->dstrect[0], p.dstdimstart[1] = x->dstrect[1];
    p.dstdimend[0] = x->dstrect[2], p.dstdimend[1] = x->dstrect[3];
    return p;
}

// The image matrix takes the frame: a copy with the parameters into the
// image matrix there is, or a copy of the whole frame.
void copy_into_image(instance *x, const vxl_matrix_frommatrix_info *params)
{
    const vxl_matrix_info source = info_of(x->reference);
    // An existing image keeps its size when there are parameters, since the destination rectangle
    // applies within it. Otherwise it takes a new description.
    if (!x->image || !params) {
        vxl_matrix_info i{};
        vxl_matrix_info_default(&i);
        if (params) {
            i.dim[0] = source.dim[0], i.dim[1] = source.dim[1];
        } else {
            i = source;
            // The source's flags mark a reference to the bitmap's memory, which must not carry
            // over to a matrix that holds its own copy.
            i.flags = 0;
        }
        if (!x->image)
            set_image(x, vxl_matrix_new(&i));
        else
            vxl_object_method(x->image, _vxl_sym_setinfo, &i);
    }
    if (x->image)
        vxl_object_method(x->image, _vxl_sym_frommatrix, x->reference, params);
    x->vmovie_dim[0] = source.dim[0];
    x->vmovie_dim[1] = source.dim[1];
    // The contents are new, so drawjimage must not take its "already drawn" return.
    x->image_drawn = 0;
}

// Copies from a source into the matrix while its data is pinned.
void copy_locked(void *m, void *source, const vxl_matrix_frommatrix_info *params)
{
    // Locking answers the earlier state, which is put back afterwards so that a caller's own lock
    // survives.
    void *previous = vxl_object_method(m, _vxl_sym_lock, as_arg(1));
    vxl_object_method(m, _vxl_sym_frommatrix, source, params);
    vxl_object_method(m, _vxl_sym_lock, previous);
}

vxl_err draw_texture(instance *x, void *m)
{
    // A pending clear uses up this draw: the texture is cleared and no frame is submitted.
    if (x->clear_pending) {
        x->clear_pending = 0;
        return err_of(vxl_object_method(x->video_texture, syms().clear_texture));
    }
    vxl_err e = err_of(vxl_object_method(x->owner, syms().submit_texture, x->video_texture, x->bitmap));
    // The texture is drawn even when the submit failed; the error is returned only afterwards.
    vxl_object_method(x->video_texture, syms().draw_texture);
    if (e)
        return e;
    long dim[2] = {};
    vxl_attr_getlong_array(x->video_texture, syms().vidtexdim, 2, dim);
    x->framewidth = dim[0];
    x->frameheight = dim[1];
    const vxl_matrix_info info = info_of(m);
    // A zero dimension leaves the matrix at its present size.
    if ((dim[0] != info.dim[0] || dim[1] != info.dim[1]) && dim[0] && dim[1])
        set_dims(x, m, info, dim[0], dim[1]);
    return e;
}

// The still image to the texture named by the video texture.
vxl_err image_to_texture(instance *x, void *m)
{
    qor_symbol *name = x->video_texture ? vxl_attr_getsym(x->video_texture, syms().texture_name) : nullptr;
    void *texture = name ? vxl_object_findregistered(name) : nullptr;
    // The name may belong to an object of another class. Returning before the flags change lets a
    // later draw try again.
    if (!texture || !vxl_object_classname_compare(texture, syms().vxl_gl_texture))
        return VXL_ERR_SUPPRESS;
    x->pending_reformat = reformat_none;
    x->rebuild_pending = 0;
    x->image_drawn = 1;
    set_dims(x, m, info_of(m), x->vmovie_dim[0], x->vmovie_dim[1]);
    vxl_attr_setlong(texture, syms().flip, 1);
    qor_atom image;
    vxl_atom_setobj(&image, x->image);
    return err_of(vxl_object_method(texture, _vxl_sym_vxl_matrix, as_arg(1), &image));
}

} // namespace

vxl_err conform(instance *x, void *matrix, long width, long height, long rowbytes, long force)
{
    void *m = matrix_of(matrix);
    if (!m)
        return VXL_ERR_INVALID_PTR;
    // conform_to_frame checks only that a bitmap exists, so this is where a changed row size
    // forces a rebuild.
    if (x->bitmap && x->bitmap->rowbytes != rowbytes)
        free_bitmap(x);
    return !x->adapt && !force ? conform_to_matrix(x, m, width, height, rowbytes)
                               : conform_to_frame(x, m, width, height, rowbytes, force);
}

vxl_err draw(instance *x, void *matrix, long image)
{
    void *m = matrix_of(matrix);
    if (!m)
        return VXL_ERR_INVALID_PTR;
    // An image draw goes through the bitmap even with texture output, because the frame must be
    // copied into the image matrix.
    if (x->output_texture && !image)
        return draw_texture(x, m);
    vxl_matrix_info info = info_of(m);
    vxl_matrix_frommatrix_info params = copy_parameters(x, info.planecount);
    // The owner gets the parameters by address, and a nonzero answer rules out the plain copy.
    const bool mapped = vxl_object_method(x->owner, syms().do_planemap, &params, x->colormode, &info);
    attach(x, matrix);
    if (!x->bitmap)
        return VXL_ERR_NONE;
    char *data = vxl_bitmap_lock(x->bitmap);
    // A nonzero answer from copy_bitmap means there is no frame to pass on. The matrix keeps its
    // contents and the draw still reports no error.
    if (!data || vxl_object_method(x->owner, syms().copy_bitmap, data)) {
        vxl_bitmap_release(x->bitmap);
        return VXL_ERR_NONE;
    }
    const bool plain = params.flags == 0 && info.planecount == 4 && !mapped;
    if (!image) {
        copy_locked(m, x->reference, plain ? nullptr : &params);
    } else {
        copy_into_image(x, plain ? nullptr : &params);
        // copy_into_image has just reset image_drawn, so this goes on to a full draw.
        drawjimage(x, matrix);
    }
    vxl_bitmap_release(x->bitmap);
    return VXL_ERR_NONE;
}

vxl_err drawjimage(instance *x, void *matrix)
{
    void *m = matrix_of(matrix);
    if (!m)
        return VXL_ERR_INVALID_PTR;
    const bool adapt = object_attr_getlong(x->owner, syms().adapt) != 0;
    const bool unique = object_attr_getlong(x->owner, syms().unique) != 0;
    const bool uyvy = owner_colormode(x) == syms().uyvy;
    // image_loading is set while read_image imports, so a draw arriving meanwhile is suppressed.
    if (x->image_loading || !x->image)
        return VXL_ERR_SUPPRESS;
    vxl_matrix_info info = info_of(m);
    const bool frame_sized = !adapt || uyvy;
    const int64_t want_w = frame_sized ? x->framewidth : x->vmovie_dim[0];
    const int64_t want_h = frame_sized ? x->frameheight : x->vmovie_dim[1];
    // The matrix already shows this image. With a clear pending, the image itself is blackened and
    // copied out; otherwise "unique" decides whether the unchanged matrix is output again.
    if (info.dim[0] == want_w && info.dim[1] == want_h && x->image_drawn && !pending(x)) {
        if (!clear_mcalc(x, x->image))
            return unique ? VXL_ERR_SUPPRESS : VXL_ERR_NONE;
        copy_locked(m, x->image, nullptr);
        return VXL_ERR_NONE;
    }
    if (x->output_texture)
        return image_to_texture(x, m);
    if (!adapt) {
        if (x->pending_reformat == reformat_double)
            set_dims(x, m, info, info.dim[0] * 2, info.dim[1]);
        info = info_of(m);
        x->framewidth = x->pending_reformat == reformat_halve ? info.dim[0] / 2 : info.dim[0];
        x->frameheight = info.dim[1];
    } else {
        // A 640-pixel image fills 320 uyvy cells.
        x->framewidth = uyvy ? x->vmovie_dim[0] / 2 : x->vmovie_dim[0];
        x->frameheight = x->vmovie_dim[1];
        set_dims(x, m, info, x->framewidth, x->frameheight);
    }
    if (uyvy) {
        vxl_matrix_info c{};
        vxl_matrix_info_default(&c);
        // The conversion matrix holds one argb cell per pixel, twice the packed width: 320 cells
        // need 640. It is never smaller than one cell.
        c.dim[0] = std::max<int64_t>(x->framewidth * 2, 1);
        c.dim[1] = std::max<int64_t>(x->frameheight, 1);
        vxl_object_method(x->conversion, _vxl_sym_setinfo, &c);
    }
    x->pending_reformat = reformat_none;
    x->rebuild_pending = 0;
    x->image_drawn = 1;
    void *previous = vxl_object_method(m, _vxl_sym_lock, as_arg(1));
    attach(x, matrix);
    const bool cleared = clear_mcalc(x, x->image);
    // A cleared image already holds the packed black, and one taken from a format 3 bitmap already
    // holds packed rows, so both are copied without conversion.
    if (!cleared && uyvy && !(x->bitmap && x->bitmap->format == 3)) {
        vxl_object_method(x->conversion, _vxl_sym_frommatrix, x->image, nullptr);
        vxl_object_method(x->converter, _vxl_sym_matrix_calc, x->conversion, m);
    } else {
        vxl_object_method(m, _vxl_sym_frommatrix, x->image, nullptr);
    }
    vxl_object_method(m, _vxl_sym_lock, previous);
    return VXL_ERR_NONE;
}

// Answers 1 when a clear was carried out, which tells drawjimage that the image now holds black in
// the current colour mode. The flag is dropped, so one request clears once.
long clear_mcalc(instance *x, void *matrix)
{
    if (!x->clear_pending)
        return 0;
    vxl_object_method(x->owner, syms().do_clear);
    vxl_object_method(x->video_texture, syms().clear_texture);
    if (void *m = matrix_of(matrix))
        vxl_object_method(m, _vxl_sym_clear_custom, as_arg(is_uyvy(x) ? black_uyvy : black_argb));
    x->clear_pending = 0;
    return 1;
}

} // namespace vxl::movie
