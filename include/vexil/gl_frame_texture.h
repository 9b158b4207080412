/* The frame texture's conversion shaders: the built-in shader descriptions
   that turn Y'CbCr and compressed video frames into RGBA, chosen by the frame
   texture's shader mode, and the colour tables the planar description is
   bound with. */
#ifndef VEXIL_GL_FRAME_TEXTURE_H
#define VEXIL_GL_FRAME_TEXTURE_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

/* Shader modes: which upload path and conversion shader are current. */
enum {
    VXL_FRAME_MODE_BUFFER = 0,    /* a pixel buffer the texture cache made a texture of */
    VXL_FRAME_MODE_PLANAR8 = 2,   /* three 8-bit planes */
    VXL_FRAME_MODE_PLANAR16 = 3,  /* three 16-bit planes of 10-bit samples */
    VXL_FRAME_MODE_TWOPLANE = 4,  /* luma and interleaved chroma planes */
    VXL_FRAME_MODE_PACKED422 = 5, /* packed 4:2:2, one texel per pixel pair */
    VXL_FRAME_MODE_FOURBYTE = 6,  /* four bytes per pixel, no shader */
    VXL_FRAME_MODE_SURFACE = 7,   /* two surface planes of a pixel buffer */
    VXL_FRAME_MODE_COMPRESSED = 8 /* a compressed texture or a described one */
};

/* The description text for a shader mode, or null for a mode without one.
   The texts live as long as the library. */
VXL_API const char *vxl_gl_video_texture_getglsl(long mode);
/* The planar description with its sample scale: 1.0 for mode 2, 64.0 for
   any other mode. */
VXL_API const char *vxl_gl_video_texture_getyuv420glsl(long mode);

/* Rows "co0" to "co3" of the planar colour tables, limited range. */
typedef float vxl_gl_video_coefs[4][4];
VXL_API extern const vxl_gl_video_coefs vxl_gl_video_coef_sd;   /* BT.601 */
VXL_API extern const vxl_gl_video_coefs vxl_gl_video_coef_full; /* BT.709 */

VXL_END_DECLS

#endif
