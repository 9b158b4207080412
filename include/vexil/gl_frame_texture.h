/* The frame texture "vxl_gl_fbo_texture": a 3D object that turns one video
   frame at a time (a bitmap record, a decoded pixel buffer or the description
   of an existing texture) into an RGBA picture in its output texture, by
   uploading the frame, binding a built-in conversion shader when the layout
   needs one and drawing one quad into a framebuffer object. Also its
   conversion descriptions, chosen by shader mode, and the colour tables the
   planar description is bound with. Everything but the texts runs on the
   thread that draws, with the object's context current. */
#ifndef VEXIL_GL_FRAME_TEXTURE_H
#define VEXIL_GL_FRAME_TEXTURE_H

#include "vexil/export.h"
#include "vexil/gl_shader.h"
#include "vexil/ob3d.h"
#include "vexil/video.h"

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

/* Class flags of the frame texture's 3D-object set-up: only the basic 3D
   attributes ("enable", "drawto", "name" and their kin) stay. */
#define VXL_GL_FBO_TEXTURE_FLAGS 0x947bf

/* The instance of "vxl_gl_fbo_texture" (made with an optional context name
   and the parent object). */
typedef struct vxl_gl_fbo_texture {
    qor_object ob;
    t_ob3d *ob3d;
    void *platform;               /* the pixel-buffer texture source; owned */
    void *parent;                 /* the producer owning the video texture; "getparentvxlob" */
    uint32_t source_texture;      /* GL name drawn from; 0 */
    uint32_t destination_texture; /* colour attachment of the framebuffer; 0 */
    uint32_t source_target;       /* 0 */
    uint32_t framebuffer;         /* 0 */
    uint32_t compressed_height;   /* size of a GL_TEXTURE_2D source; 0 */
    uint32_t compressed_width;
    uint32_t upload_textures[3];  /* made together on the first bitmap; 0 */
    int64_t ownsoutput;           /* 1: the output texture is the destination */
    int64_t dim[2];               /* source width and height; 1 1 */
    int64_t destination_dim[2];   /* 1 1 */
    char srctexflipped;           /* the source rows run top to bottom */
    char dsttexflipped;           /* the destination is flipped (without ownsoutput) */
    char parent_gl_ready;         /* 0: each draw asks the parent for "setup_gl" */
    int64_t shader_mode;          /* VXL_FRAME_MODE_... */
    float width_scale;            /* source width to texture width; 0.5 for packed 4:2:2 */
    uint8_t gl_ready;             /* the draw method prepared the source and framebuffer */
    uint8_t last_format;          /* format code of the last bitmap or texture info */
    uint8_t use_hd_cspace;        /* planar frames use the BT.709 table */
    vxl_gl_shader *shader;        /* made on demand in the same context; owned */
    void *output;                 /* the output "vxl_gl_texture"; owned */
    uint32_t destination_target;  /* target of the destination: the output texture's */
} vxl_gl_fbo_texture;

/* Run by vxl_gl_init at its place of its order. */
VXL_API long vxl_gl_fbo_texture_init(void);
/* A frame texture in the named context (the empty symbol: it waits for an
   implicit one) for the parent; null when it cannot be made. */
VXL_API vxl_gl_fbo_texture *vxl_gl_fbo_texture_new(qor_symbol *context, void *parent);
VXL_API void vxl_gl_fbo_texture_free(vxl_gl_fbo_texture *x);

/* Submissions: 0, or 'SPRS' before the first draw method in a context and
   when no texture comes of the frame; a bitmap too small for its picture
   (a side below 1, a plane missing, a row step shorter than a row) answers
   'INVP' and uploads nothing. A null frame clears the source. The bitmap's
   memory stays the caller's and must stay valid until the next submission. */
VXL_API vxl_err vxl_gl_fbo_texture_submit_bitmap(vxl_gl_fbo_texture *x, _vxl_bitmap *bitmap);
VXL_API vxl_err vxl_gl_fbo_texture_submit_cvbuffer(vxl_gl_fbo_texture *x, void *buffer);
/* Atoms, each taken when present: source width, height, compressed width,
   height, texture name, target, source flipped, format code. 0. */
VXL_API vxl_err vxl_gl_fbo_texture_submit_texinfo(vxl_gl_fbo_texture *x, long count, qor_atom *atoms);
/* Draws the current source into the destination: 0, or 'SPRS' without a
   destination, source or framebuffer and for an incomplete framebuffer. The
   caller's framebuffer bindings are restored in every case. */
VXL_API vxl_err vxl_gl_fbo_texture_draw_texture(vxl_gl_fbo_texture *x);
/* "clear" to the output texture. */
VXL_API void vxl_gl_fbo_texture_clear_texture(vxl_gl_fbo_texture *x);
/* Binds the current shader mode's textures and uniforms for the quad. */
VXL_API void vxl_gl_fbo_texture_bind(vxl_gl_fbo_texture *x);

VXL_END_DECLS

#endif
