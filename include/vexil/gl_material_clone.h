/* What a material's cloning, descriptions and thumbnails stand on: matrices
   written to PNG files and read back through the host's image surfaces, and
   the names of the image files a description writes beside its path stem. */
#ifndef VEXIL_GL_MATERIAL_CLONE_H
#define VEXIL_GL_MATERIAL_CLONE_H

#include "vexil/export.h"
#include "vexil/gl_material.h"

VXL_BEGIN_DECLS

/* Writes the matrix (any element type, 1 to 32 planes) to the PNG file of
   the absolute name as an image of its first two extents; a one-dimensional
   matrix is one row. The image's alpha, red, green and blue are, by the
   matrix's planes: 4 or more: planes 0, 1, 2, 3; 3: 255, 2, 1, 0 (opaque);
   2: 1, 1, 1, 0; 1: the plane in all four (grey, alpha equal to grey).
   "char" values are taken as they are, others as 0 to 1. Colour passes the
   surface premultiplied by alpha, so below full alpha a value may move by
   up to 255 / (2 alpha) + 2. Answers 0, 'EROR' for what is not a matrix or
   a name without an existing folder, or the host writer's error. */
VXL_API vxl_err vxl_jgraphics_matrix_writepng(void *matrix, const char *path);

/* Reads the image file of the absolute name into the matrix, which becomes
   "char", 4 planes of alpha, red, green and blue, width x height. 'EROR',
   the matrix left as it was, when the file cannot be read as an image. */
VXL_API vxl_err vxl_jgraphics_matrix_readpng(void *matrix, const char *path);

/* Bounds of a description's path stem. */
enum { VXL_GL_MATERIAL_STEM_MAX = 255 };

/* The full name (QOR_MAX_PATH_CHARS bytes written to name) of the image
   file `image` ("thumbnail", or an input kind) of a material description
   whose path stem is `stem`: the stem splits into a folder, which must
   exist (none is made), and a plain base name (not empty, no "/", not "."
   or "..", no control character, at most VXL_GL_MATERIAL_STEM_MAX bytes);
   the file is that base name, ".", image and ".png" in that folder. Any
   other stem, or a name that would not fit whole, answers 'EROR' after
   posting "vxl.gl.material: invalid description path STEM" through the
   material; nothing is cut. */
VXL_API vxl_err vxl_gl_material_description_file(void *material, qor_symbol *stem, const char *image, char *name);

/* Reads the texture of the input `kind` ("diffuse" ...) back into the
   matrix ("tomatrix") with the material's context current, then makes the
   context found current again. 'EROR' for an unknown kind, an input whose
   texture name names no registered texture, or a context that cannot be
   made current. */
VXL_API vxl_err vxl_gl_material_copy_texture(vxl_gl_material *material, qor_symbol *kind, void *matrix);

/* Copies the source's models, colours, fog and shading values into the
   destination, whose settings and input names are emptied first, and each
   input texture (or cube map) of the source by value: the destination's
   own object of that input takes the source's settings and image. The GL
   context found is current again afterwards. */
VXL_API void vxl_gl_material_do_clone(vxl_gl_material *source, vxl_gl_material *destination);
/* A new material in the material's context, cloned from it; null when none
   can be made. */
VXL_API vxl_gl_material *vxl_gl_material_clone(vxl_gl_material *material);

/* Whether the host objects that define the classes a thumbnail draws with
   ("vxl_window", "vxl_gl_render", "vxl_gl_gridshape") are loaded; once it
   has answered 0 it is not checked again, a failure is checked next time. */
VXL_API vxl_err vxl_gl_material_check_thumbnail_objects(void);

/* Draws a torus with a clone of the material in a hidden antialiased
   160 x 120 window and reads it into the wrapper's matrix, whose cell
   (0, 0) is then 255 0 0 255. Everything made is freed and the GL context
   found is current again, on failure ('EROR') as on success. */
VXL_API vxl_err vxl_gl_material_generate_thumbnail(vxl_gl_material *material, void *wrapper);

/* Appends to `textures`, under each sampler parameter's name whose texture
   name registers a texture or cube map, a dictionary of its settings (a
   cube map's with "cubemap" 1). Unless the stem is null or empty, each
   image (a cube map's panorama) is written to the description's file of
   that name (vxl_gl_material_description_file). */
VXL_API void vxl_gl_material_write_textures(vxl_gl_material *material, qor_symbol *stem, qor_dictionary *textures);

/* The material's description, which the caller owns: the generator
   settings' description with "fog", "params" (the material shader's) and
   "textures" (above). An empty stem writes no file; a stem that is not
   valid posts its error and writes none. */
VXL_API qor_dictionary *vxl_gl_material_get_description(vxl_gl_material *material, qor_symbol *stem);

/* Empties the input names and restores each input of `textures` (keys an
   input kind, values a settings dictionary): "environment" becomes a cube
   map or a texture by its "cubemap", the object takes the settings the
   description carries whose values are longs or symbols (other keys, and
   float values such as "bordercolor", are ignored), then the image read
   from the stem's file of that kind; a file that cannot be read leaves the
   input without an image. */
VXL_API vxl_err vxl_gl_material_set_textures(vxl_gl_material *material, qor_symbol *stem, qor_dictionary *textures);

VXL_END_DECLS

#endif
