/* The movie interface "vxl_movie_interface": the engine-independent half of
   a movie player. An engine's movie class (the owner) mixes the class in
   with vxl_class_addinterface at the offset of a pointer to its instance,
   made with vxl_movie_interface_new, and so answers its user attributes:
   "moviefile", "moviename", "moviepath", "moviedim", "adapt", "colormode"
   ("argb" or "uyvy"), "interp", "srcrect", "dstrect", "usesrcrect",
   "usedstrect", "seconds", "time_secs", "position", and those of the video
   texture it holds for the owner ("output_texture", "drawto",
   "texture_name", "automatic").

   The owner calls the private messages (found with "decorator"):
     "read", "asyncread" (long count, qor_atom *atoms, qor_atom *rv) -> vxl_err:
       a URL or a file of the search path is handed to the owner's "load" or
       "asyncload", a PNG or JPEG file is read as a still image; *rv receives
       an "atomarray" [name, 1 or 0];
     "updatetime" (long duration, long timescale);
     "attach" (matrix or matrix wrapper) -> vxl_err;
     "clear_mcalc" (matrix or null) -> 1 when a pending clear was done;
     "conform" (matrix, long width, long height, long rowbytes, long force)
       -> vxl_err: the offscreen bitmap and the matrix made ready for a frame;
     "draw" (matrix, long image) -> vxl_err: the frame to the matrix or the
       texture; "drawjimage" (matrix) -> vxl_err: the still image to it;
   and the messages "dispose", "clear", "controller_update_state" and
   "frameasjsurface" (file, position, width, height; answer).

   The owner answers: "load" and "asyncload" (path, long url, colormode,
   0), "loadframe" (path, long count, qor_atom *atoms, qor_atom *rv),
   "image_ready" (long async), "unload", "reformat" (0, 0, colormode, long
   to_texture), "do_planemap" (vxl_matrix_frommatrix_info *, colormode,
   vxl_matrix_info *), "copy_bitmap" (char *data), "submit_texture" (video
   texture, _vxl_bitmap *), "do_clear", "matrix_calc" (null, list); it has
   the attributes "engine", "adapt", "unique", "colormode", "time",
   "movie_dim", "moviename" and "force_align_bitmap". */
#ifndef VEXIL_MOVIE_H
#define VEXIL_MOVIE_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

/* Registers the class; run by vxl_video_init. Returns 0. */
VXL_API long vxl_movie_interface_init(void);
/* A new instance for the owner, adapting to the movie's size when both sizes
   are 0; null when it cannot be made. */
VXL_API void *vxl_movie_interface_new(void *owner, long width, long height);
/* The destructor: detaches the owner and frees what the instance holds. */
VXL_API void vxl_movie_interface_free(void *movie);

VXL_END_DECLS

#endif
