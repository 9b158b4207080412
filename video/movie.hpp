// The movie interface's instance and what its parts share.
#pragma once

#include "core/class_spec.hpp"
#include "vexil/frommatrix.h"
#include "vexil/matrix_info.h"
#include "vexil/movie.h"
#include "vexil/video.h"

#include <cstdint>

namespace vxl::movie {

// What a colour-mode change asks of the next conform or image draw.
enum reformat : uint8_t { reformat_none = 0, reformat_halve = 1, reformat_double = 2, reformat_rebuild = 3 };

struct instance {
    qor_object ob;
    void *owner;
    qor_symbol *attached; // registered name of the last output matrix
    qor_symbol *moviename;
    qor_symbol *moviepath;
    _vxl_bitmap *bitmap; // what the owner decodes into
    void *reference;     // a matrix over the bitmap's memory
    char adapt;
    qor_symbol *colormode;
    uint8_t pending_reformat;
    int64_t framewidth, frameheight;
    uint8_t clear_pending;
    uint8_t rebuild_pending;
    char interp, usesrcrect, usedstrect;
    int64_t srcrect[4], dstrect[4];
    char output_texture;
    void *video_texture;
    int64_t duration, timescale;
    double timeunit, invduration;
    void *image; // a still image, or the frame copied for image output; owned
    uint8_t image_drawn;
    uint8_t image_loading;
    int64_t vmovie_dim[2];
    void *conversion; // four planes for the "uyvy" image path
    void *converter;
};

#define MOVIE_SYMBOLS(S, T)                                                                        \
    S(argb) S(uyvy) S(engine) S(qt) S(kinmod) S(adapt) S(unique) S(colormode) S(time) S(movie_dim)   \
    S(moviename) S(moviefile) S(force_align_bitmap) S(load) S(asyncload) S(loadframe) S(image_ready) \
    S(unload) S(reformat) S(do_planemap) S(copy_bitmap) S(submit_texture) S(do_clear) S(draw_texture) \
    S(clear_texture) S(vidtexdim) S(texture_name) S(flip) S(importmovie_as_surface) S(notify_playbar) \
    S(vxl_gl_video_texture) S(vxl_argb2uyvy) S(vxl_matrix_wrapper) S(parentglready) S(output_texture) \
    S(read) S(read_frame) S(get_image_surface) S(getmatrix) S(vxl_gl_texture) S(position)
VXL_SYMBOLS(syms, MOVIE_SYMBOLS);

// ---- shared helpers ----

// The matrix an owner hands over: a matrix, or a matrix wrapper's, with a
// sound record; null for anything else.
void *matrix_of(void *o);
vxl_matrix_info info_of(void *matrix);
// The matrix takes the record and the owner's host object hears that "dim" changed.
void set_dims(instance *x, void *matrix, vxl_matrix_info info, int64_t width, int64_t height);
qor_symbol *owner_colormode(instance *x);
// The bitmap goes, after the reference matrix lets go of its memory.
void free_bitmap(instance *x);
// The image matrix is replaced by m (null: none).
void set_image(instance *x, void *m);
// The owner follows the matrix's registered name.
vxl_err attach(instance *x, void *o);

// ---- the parts ----

// read.cpp: "read", "asyncread" and the frame read of "frameasjsurface".
enum class read_kind : uint8_t { load, asyncload, loadframe };
vxl_err read(instance *x, read_kind kind, long argc, qor_atom *argv, qor_atom *rv);

// output.cpp
vxl_err conform(instance *x, void *matrix, long width, long height, long rowbytes, long force);
vxl_err draw(instance *x, void *matrix, long image);
vxl_err drawjimage(instance *x, void *matrix);
long clear_mcalc(instance *x, void *matrix);

// surface.cpp
vxl_err frameasjsurface(instance *x, qor_symbol *s, long argc, qor_atom *argv, qor_atom *rv);

} // namespace vxl::movie
