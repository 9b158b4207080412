/* The video texture "vxl_gl_video_texture": how movie objects, grabbers and
   video engines put frames into a texture. A producer mixes the class in
   with vxl_class_addinterface at the offset of a pointer to its instance,
   which answers the attributes "output_texture", "drawto", "texture_name"
   and "automatic" (and, hidden from users, "automatic_implicit",
   "parentglready", "vidtexdim", "srctexflipped" and "use_hd_cspace") and
   the private messages, in this order:
     "get_qor_ob" () -> the host object that shows the producer, when live;
     "set_qor_ob" (object);
     "implicit_automatic" (long), "implicit_output_texture" (long): the
       scene graph's changes, which a user's setting of "automatic" or
       "output_texture" overrides;
     "submit_cvbuffer" (buffer), "submit_bitmap" (_vxl_bitmap *) -> vxl_err,
       "submit_texinfo" (long count, qor_atom *atoms) -> 0: a new frame;
     "draw_texture" () -> vxl_err: a new frame converted into the texture
       "texture_name" reports; without a context, the third call warns once;
     "clear_texture" ().
   Each instance owns a frame texture whose parent is the producer. Frames
   are submitted and drawn on the drawing thread with its context current. */
#ifndef VEXIL_GL_VIDEO_TEXTURE_H
#define VEXIL_GL_VIDEO_TEXTURE_H

#include "vexil/gl_frame_texture.h"

VXL_BEGIN_DECLS

typedef struct vxl_gl_video_texture {
    qor_object ob;
    vxl_gl_fbo_texture *frame; /* owned; drawn only while output_texture is on */
    void *host;                /* the producer's host object, or null */
    char output_texture;       /* 0 */
    uint8_t output_texture_set; /* a user set "output_texture" */
    char automatic;            /* 0 */
    char automatic_implicit;   /* set by the scene graph; 0 */
    uint8_t automatic_set;     /* a user set "automatic" */
    uint8_t new_frame;         /* a frame was submitted since the last draw */
    int8_t context_warnings;   /* draws without a context; -1 once warned */
} vxl_gl_video_texture;

/* Registers the class; run by the GL initialisation just before the frame
   texture. Returns 0. */
VXL_API long t_vxl_gl_video_texture_init(void);
/* A new instance for the producer; null when it or its frame texture cannot
   be made. */
VXL_API vxl_gl_video_texture *vxl_gl_video_texture_new(void *producer);
/* The destructor: frees the frame texture. */
VXL_API void vxl_gl_video_texture_free(vxl_gl_video_texture *x);

VXL_END_DECLS

#endif
