// The texture object's instance and what its files share: the set-up of its
// attributes, creation and upload, the fixed-function state and the matrix
// paths each live in a file of their own and meet here.
#pragma once

#include "core/class_spec.hpp"
#include "vexil/gl_support.h"
#include "vexil/gl_texture.h"
#include "vexil/ob3d.h"

#include <cstdint>
#include <span>

namespace vxl::tex {

// The instance, its fields in declaration order.
struct texture {
    qor_object ob;
    t_ob3d *ob3d;
    int64_t dim[3];
    qor_symbol *file;
    qor_symbol *type;
    qor_symbol *colormode;
    qor_symbol *compress;
    void *cached; // the matrix uploaded from; owned
    qor_symbol *apply;
    qor_symbol *correction;
    qor_symbol *wrap[3];
    qor_symbol *filter;
    qor_symbol *mipmap;
    qor_symbol *texgen;
    qor_symbol *function[2];
    qor_symbol *source[6];
    qor_symbol *operand[6];
    int64_t weight[2];
    int64_t offset[3];
    float blendcolor[4];
    float bordercolor[4];
    int64_t border_needed;
    int64_t anisotropy;
    int64_t target; // negative: none
    uint32_t datatype;
    int64_t datasize;
    uint32_t format;
    uint32_t internal;
    int64_t adapt;
    int64_t width, height, depth;
    float priority;
    int64_t rectangle;
    qor_symbol *defaultimage;
    int64_t debug;
    int64_t flip;
    int64_t autoscale;
    int64_t upload_pending;
    int64_t storage_pending;
    int64_t rebuild_pending;
    int64_t name; // the GL texture name, -1 for none
    int64_t format_flags;
    int64_t unpack_alignment;
    int64_t unpack_row_length; // in pixels
    int64_t capture_state;
    vxl_gl_support *support;
    void *readback_wrapper; // owned
    void *readback;         // the capture back-end; owned
    int64_t glid;
    int64_t capture_depthbits;
    qor_symbol *capture_buffer;
    qor_symbol *capture_source;
    int64_t capture_source_attached;
    qor_symbol *compare_mode, *compare_func, *texture_mode;
    int64_t cubemap_face;
    int64_t fsaa;
    void *fsaa_texture; // owned
    float erase_color[4];
    int64_t srcdimstart[3], srcdimend[3], dstdimstart[3], dstdimend[3];
    int64_t usesrcdim, usedstdim, autoclear;
    void *staging; // owned
    int64_t subimage_pending;
    int64_t shader_bound;
    int64_t use_context_erase_color;
    int64_t grab_format_toggle;
};

inline texture *as_texture(void *o)
{
    return static_cast<texture *>(o);
}

// The texture's words beside the library's predefined symbols.
#define VXL_TEXTURE_SYMBOLS(S, T)                                                                  \
    S(automatic) S(layer) S(capture_source) T(auto_, "auto") S(half) T(float_, "float") S(float16)  \
    S(alpha) S(depth) S(intensity) S(luminance) S(lumalpha) S(rgb) S(argb) S(uyvy) S(checker)     \
    S(white) S(color) S(none) S(linear) S(clampedge) S(modulate) S(replace) S(texture) S(nicest)  \
    S(lequal) S(exprfill) S(erase_color) S(vxl_matrix_wrapper)
VXL_SYMBOLS(syms, VXL_TEXTURE_SYMBOLS);

// True while a context is current whose record is filled in; refreshes the
// texture's capability reference first.
bool support_valid(texture *x);
// Posts a trace line while the "texture_verbose" setting is on.
void verbose(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The GL name of a value the texture's choices produce; "" for others.
const char *gl_name(uint32_t value);

// ---- the GL texture (texture_upload.cpp) ----
vxl_err create(texture *x);
vxl_err enable_target(texture *x);
vxl_err disable_target(texture *x);
vxl_err bind_target(texture *x);
vxl_err enable_transform(texture *x);
vxl_err disable_transform(texture *x);
// Sends new data of the layout given into the storage as a sub-image.
vxl_err submit_data(texture *x, void *data, const vxl_matrix_info &layout);
// Deletes the GL texture name when there is one.
void destroy_data(texture *x);
// Frees the capture back-end; the capture state becomes 0.
void destroy_readback(texture *x);
// Deletes and, when its storage must change, makes the texture anew.
void destroy_existing(texture *x);

// ---- fixed-function state (texture_state.cpp) ----
vxl_err enable_depth_tex_mode(texture *x);
vxl_err enable_texenv(texture *x);
vxl_err enable_texgen(texture *x);
vxl_err disable_texgen(texture *x);
vxl_err enable_filter_mode(texture *x);
vxl_err enable_wrap_mode(texture *x);
vxl_err enable_border(texture *x);
vxl_err enable_priority(texture *x);

// ---- format choice (texture_format.cpp) ----
// The format flags' GL format for an element type.
uint32_t format_for_flags(long flags, qor_symbol *type);
// Pixels a matrix cell holds under the format flags: two for 4:2:2 cells.
long pixels_per_cell(long flags);

// ---- attributes (texture_attrs.cpp) ----
std::span<const attr_row> attribute_rows();
void add_attribute_metadata(qor_class *c);

} // namespace vxl::tex
