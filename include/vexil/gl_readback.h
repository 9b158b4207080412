/* Render-to-texture capture: the capture back-end of a texture
   ("vxl_gl_readback"), its framebuffer object ("vxl_gl_fbo") with the
   renderbuffer record, and the pixel-buffer record of the pbuffer modes. All of
   it runs on the drawing thread with a context current; functions taking a
   record answer 'INVP' (or nothing) for a null one. */
#ifndef VEXIL_GL_READBACK_H
#define VEXIL_GL_READBACK_H

#include "qor/object.h"
#include "vexil/export.h"
#include "vexil/frommatrix.h"
#include "vexil/gl_context.h"
#include "vexil/gl_pixelformat.h"

VXL_BEGIN_DECLS

/* Capture mechanisms. */
enum {
    VXL_GL_READBACK_NONE = -1,
    VXL_GL_READBACK_FBO = 1, /* framebuffer object */
    VXL_GL_READBACK_RTT = 2, /* pixel buffer bound as the texture's image */
    VXL_GL_READBACK_CTT = 3  /* pixel buffer copied into the texture at the end */
};

/* At most this many textures are captured at once; the context's colour
   attachments and draw buffers may allow fewer. */
#define VXL_GL_READBACK_MAX_TARGETS 16

/* ---- renderbuffer record ---- */
typedef struct vxl_gl_renderbuffer {
    uint32_t name; /* 0 when none */
    int32_t width, height;
    int32_t internal; /* -1 when none */
} vxl_gl_renderbuffer;

VXL_API vxl_gl_renderbuffer *vxl_gl_renderbuffer_new(void);
VXL_API vxl_err vxl_gl_renderbuffer_reset(vxl_gl_renderbuffer *rb);
VXL_API void vxl_gl_renderbuffer_destroy(vxl_gl_renderbuffer *rb);
VXL_API void vxl_gl_renderbuffer_free(vxl_gl_renderbuffer *rb);
/* A renderbuffer of that size attached to the bound framebuffer; 'EROR' past
   the context's renderbuffer size. */
VXL_API vxl_err vxl_gl_renderbuffer_create(vxl_gl_renderbuffer *rb, uint32_t internal, int32_t width,
                                           int32_t height, uint32_t attach_point);
VXL_API void vxl_gl_renderbuffer_bind(vxl_gl_renderbuffer *rb);

/* ---- framebuffer object ---- */
typedef struct vxl_gl_fbo {
    qor_object ob;
    uint32_t attach_point; /* GL_COLOR_ATTACHMENT0_EXT + the target's index */
    uint32_t count;        /* 1, or the number of render targets */
    uint32_t framebuffer;  /* 0 when none; shared by the targets of one capture */
    uint32_t saved_binding;
    uint32_t depth; /* depth renderbuffer, 0 when none */
    uint32_t format, internal, datatype;
    int32_t width, height;
    vxl_gl_renderbuffer *renderbuffer; /* owned, or null */
} vxl_gl_fbo;

VXL_API vxl_gl_fbo *vxl_gl_fbo_new(void);
VXL_API void vxl_gl_fbo_reset(vxl_gl_fbo *fbo);
VXL_API vxl_err vxl_gl_fbo_destroy(vxl_gl_fbo *fbo);
VXL_API vxl_err vxl_gl_fbo_bind(vxl_gl_fbo *fbo);
VXL_API vxl_err vxl_gl_fbo_unbind(vxl_gl_fbo *fbo);
/* Answers the status error of an incomplete framebuffer. */
VXL_API vxl_err vxl_gl_fbo_init_capture(vxl_gl_fbo *fbo, void *texture);
VXL_API vxl_err vxl_gl_fbo_init_capture_array(vxl_gl_fbo *fbo, long count, void **textures);
VXL_API void vxl_gl_fbo_attach(vxl_gl_fbo *fbo, void *texture, uint32_t attach_point);
/* 0, or 'EROR' after posting the status of an incomplete framebuffer (and
   the label, when given). */
VXL_API vxl_err vxl_gl_fbo_report_error(vxl_gl_fbo *fbo, const char *label);
VXL_API uint32_t vxl_gl_fbo_attach_buffer_attach_point(long index);

/* ---- pixel-buffer record ---- */
typedef struct vxl_gl_pbuffer_capture {
    vxl_gl_pbuffer native;  /* what the native layer makes and releases */
    vxl_gl_context context; /* the pbuffer's own record: the parent's, with the pixel
                               buffer's native context; its tables are the parent's */
    int64_t has_context;    /* the pbuffer's record is filled in */
    int64_t initialised;
    uint32_t attached;      /* texture the pixel buffer is the image of, 0 when none */
    uint32_t internal;
    int64_t mode; /* 2 or 3, -1 when none */
    int64_t pixelformat_made;
} vxl_gl_pbuffer_capture;

VXL_API vxl_gl_pbuffer_capture *vxl_gl_pbuffer_new(void);
VXL_API vxl_err vxl_gl_pbuffer_reset(vxl_gl_pbuffer_capture *pb);
VXL_API void vxl_gl_pbuffer_free(vxl_gl_pbuffer_capture *pb);
VXL_API vxl_err vxl_gl_pbuffer_destroy(vxl_gl_pbuffer_capture *pb);
VXL_API vxl_err vxl_gl_pbuffer_init_capture(vxl_gl_pbuffer_capture *pb, void *texture, long mode);
VXL_API vxl_err vxl_gl_pbuffer_attach(vxl_gl_pbuffer_capture *pb, void *texture);
VXL_API vxl_err vxl_gl_pbuffer_bind(vxl_gl_pbuffer_capture *pb);
VXL_API vxl_err vxl_gl_pbuffer_unbind(vxl_gl_pbuffer_capture *pb);
VXL_API vxl_err vxl_gl_pbuffer_bind_texture(void);
VXL_API vxl_err vxl_gl_pbuffer_unbind_texture(void);

/* ---- capture back-end ---- */
typedef struct vxl_gl_readback {
    qor_object ob;
    int64_t mode; /* VXL_GL_READBACK_* */
    int32_t width, height;
    int64_t depthbits;
    vxl_gl_fbo *fbo;                 /* mode 1; owned */
    vxl_gl_pbuffer_capture *pbuffer; /* modes 2 and 3; owned */
    uint32_t saved_target;           /* 0 when none was saved */
    uint32_t saved_binding;
    int64_t capturing; /* between a start that entered and its end */
} vxl_gl_readback;

/* Registers "vxl_gl_readback" and "vxl_gl_fbo". */
VXL_API long vxl_gl_readback_init(void);
VXL_API vxl_err vxl_gl_readback_setup(vxl_gl_readback *rb, long mode, void *texture);
VXL_API long vxl_gl_readback_needs_rebuild(vxl_gl_readback *rb, void *texture, long mode);
/* textures[0] captures; the others are further colour targets. */
VXL_API vxl_err vxl_gl_readback_start_capture(vxl_gl_readback *rb, long count, void **textures);
VXL_API vxl_err vxl_gl_readback_end_capture(vxl_gl_readback *rb);
VXL_API vxl_err vxl_gl_readback_bind_attachment(vxl_gl_readback *rb, void *texture);
VXL_API vxl_err vxl_gl_readback_unbind_attachment(vxl_gl_readback *rb, void *texture);
/* The captured image into the matrix, bottom row first; copy receives the
   flags, plane map and ranges that turn it upright. */
VXL_API vxl_err vxl_gl_readback_readpixels(vxl_gl_readback *rb, void *texture, void *matrix,
                                           vxl_matrix_frommatrix_info *copy);
VXL_API vxl_err vxl_gl_readback_destroy(vxl_gl_readback *rb);
VXL_API void vxl_gl_readback_reset(vxl_gl_readback *rb);
/* The number of targets the current context can draw into at once (without
   a context, VXL_GL_READBACK_MAX_TARGETS). */
VXL_API long vxl_gl_readback_max_targets(void);

/* ---- the texture as a render target and its read-back ---- */
/* Shapes the texture's storage and its back-end for capture in the mode. */
VXL_API vxl_err vxl_gl_texture_setup_capture(void *texture, long mode);
/* Extra targets: texture objects among the atoms (mode 1 only), as many as the
   context draws into at once; those past it are dropped with one console line. */
VXL_API vxl_err vxl_gl_texture_begin_capture(void *texture, qor_symbol *msg, long argc, qor_atom *argv);
VXL_API vxl_err vxl_gl_texture_end_capture(void *texture, qor_symbol *msg, long argc, qor_atom *argv);
/* "vxl_gl_texture": the texture registered under the first atom's name drawn into this one. */
VXL_API vxl_err vxl_gl_texture_copy(void *texture, qor_symbol *msg, long argc, qor_atom *argv);
VXL_API vxl_err vxl_gl_texture_capture_conform(void *texture, void *other);
VXL_API vxl_err vxl_gl_texture_capture_create(void *texture);
VXL_API vxl_err vxl_gl_texture_capture_init_readback(void *texture);
/* "tomatrix": into the matrix (object or registered name) of the first atom;
   a second atom non-zero gives the matrix the texture's shape. 'EROR' for a
   destination that is no matrix. */
VXL_API vxl_err vxl_gl_texture_tomatrix(void *texture, qor_symbol *msg, long argc, qor_atom *argv);
/* Grabs of the current draw buffer: colour into the texture's own size (with
   adapt, "dim" follows the grab), depth at the size given. */
VXL_API vxl_err vxl_gl_texture_format_for_grab(void *texture);
VXL_API void vxl_gl_texture_screen_grab(void *texture, int32_t width, int32_t height, int32_t border);
VXL_API vxl_err vxl_gl_texture_depth_grab(void *texture, int32_t width, int32_t height);
/* At the sender's "width" and "height". */
VXL_API void vxl_gl_texture_do_screen_grab(void *texture, void *sender);
VXL_API void vxl_gl_texture_do_depth_grab(void *texture, void *sender);
/* "capture_complete" from the capture source grabs its buffer. */
VXL_API void vxl_gl_texture_capture_notify(void *texture, qor_symbol *sender_name, qor_symbol *msg, void *sender);
/* "subtex_matrix": the registered matrix's region (srcdimstart..srcdimend when
   usesrcdim) staged for upload as a sub-image at dstdimstart. */
VXL_API void vxl_gl_texture_subtex_matrix(void *texture, qor_symbol *msg, long argc, qor_atom *argv);
/* "read": an image or movie frame file, or an OpenEXR file (".exr") through the
   "vxl_openexr" class, into the texture; "file" takes the name. */
VXL_API vxl_err vxl_gl_texture_read(void *texture, qor_symbol *msg, long argc, qor_atom *argv);
/* The typed "read": answers the name (the empty symbol for none) and 1 or 0. */
VXL_API vxl_err vxl_gl_texture_read_typed(void *texture, qor_symbol *msg, long argc, qor_atom *argv, qor_atom *rv);
/* Makes the OpenEXR reader's class available once, through its host object. */
VXL_API vxl_err vxl_gl_texture_init_openexr(void);

VXL_END_DECLS

#endif
