/* Pixel format records, their native attribute lists, and the native layer
   (opaque handles of the windowing framework's GL classes). */
#ifndef VEXIL_GL_PIXELFORMAT_H
#define VEXIL_GL_PIXELFORMAT_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

enum {
    VXL_GL_PIXELFORMAT_WINDOW = 0,
    VXL_GL_PIXELFORMAT_OFFSCREEN = 1,
    VXL_GL_PIXELFORMAT_PBUFFER = 2
};

/* Every field 64 bits wide. */
typedef struct vxl_gl_pixelformat {
    int64_t target;          /* 0 window, 1 offscreen, 2 pixel buffer, else none */
    int64_t colormode;       /* colour attributes only for 3 and 4 */
    int64_t colorsize;
    int64_t colorfloat;      /* non-zero asks for a floating-point colour buffer */
    int64_t colorfloat_kind; /* 1, 2, 4 or 8; only 1 and 8 make a float attribute */
    int64_t redsize;
    int64_t greensize;
    int64_t bluesize;
    int64_t alphasize;
    int64_t depthsize;
    int64_t stencilsize;
    int64_t reserved_sizes[5]; /* no attribute is made from them */
    int64_t samples;
    int64_t samplebuffers;
    int64_t auxbuffers;
    int64_t stereo;
    int64_t reserved_flag; /* from the context information; no attribute */
    int64_t doublebuffer;
    int64_t accelerated;
    int64_t reserved_switch;
    int64_t fullscreen;
    int64_t reserved_last;
} vxl_gl_pixelformat;

VXL_API vxl_gl_pixelformat *vxl_gl_pixelformat_new(void);
VXL_API vxl_err vxl_gl_pixelformat_reset(vxl_gl_pixelformat *pf);
VXL_API void vxl_gl_pixelformat_free(vxl_gl_pixelformat *pf);
/* A list of 32-bit codes and values ending with 0, for the caller to free
   with vxl_freebytes(list, count * 4); count includes the 0. */
VXL_API vxl_err vxl_gl_pixelformat_create_attributes(vxl_gl_pixelformat *pf, int32_t **list, long *count);
VXL_API void *vxl_gl_pixelformat_create_native(vxl_gl_pixelformat *pf, void *screen);
VXL_API void *vxl_gl_pixelformat_create_no_context(vxl_gl_pixelformat *pf, void *screen, void *matrix_info);
VXL_API void *vxl_gl_pixelformat_create_native_from_attributes(const int32_t *list, void *screen);
VXL_API vxl_err vxl_gl_pixelformat_destroy_native(void *native);

/* The native layer. */
VXL_API void *nsglChoosePixelFormat(void *screen, const int32_t *list);
VXL_API void nsglDestroyPixelFormat(void *format);
VXL_API void nsglSetCurrentContext(void *context);
VXL_API void *nsglGetCurrentContext(void);
VXL_API void nsglUpdateContext(void *context);
VXL_API void nsglSwapBuffers(void *context);
VXL_API void nsglSetSwapInteval(void *context, const int32_t *interval);
VXL_API void nsglSetRect(void *context, const int32_t *rect);
VXL_API void nsglDestroyContext(void *context);
VXL_API void nsglSetOffscreen(void *context, long width, long height, long rowbytes, void *data);
/* Null, with "%s: NULL" posted, when the current context does not offer it. */
VXL_API void *nsglGetProcAddress(const char *name);
VXL_API long vxl_gl_cocoa_running_yosemite(void);
VXL_API void *vxl_gl_cocoa_nswindow_from_nsview(void *view);
VXL_API void *vxl_gl_cocoa_windowref_from_nsview(void *view);
VXL_API double getAppKitVersion(void);

/* The pixel-buffer record of the texture capture code: the fields the
   native half reads and writes, in this order. */
typedef struct vxl_gl_pbuffer {
    void *native;          /* the native pixel buffer */
    void **holder;         /* first word: the pixel buffer's own native context; vxl_getbytes
                              of one pointer, made by creation when null, freed by destruction */
    vxl_gl_context *parent;
    uint32_t texture;      /* GL texture name */
    uint32_t target;       /* texture target */
    uint32_t datatype;
    int64_t width;
    int64_t height;
    int64_t mipmap_level;
    int64_t depth;         /* depth size of the default pixel format */
} vxl_gl_pbuffer;

VXL_API void *vxl_gl_pbuffer_pixelformat_from_context(vxl_gl_pbuffer *pbuffer, vxl_gl_context *parent);
VXL_API vxl_err vxl_gl_pbuffer_create_native(vxl_gl_pbuffer *pbuffer, void *native_pixelformat);
VXL_API vxl_err vxl_gl_pbuffer_prebind(vxl_gl_pbuffer *pbuffer, int32_t *screen);
VXL_API vxl_err vxl_gl_pbuffer_platform_bind(vxl_gl_pbuffer *pbuffer, int32_t screen);
/* texture: the GL name of the texture object's texture. */
VXL_API vxl_err vxl_gl_pbuffer_platform_attach(vxl_gl_pbuffer *pbuffer, uint32_t texture);
VXL_API vxl_err vxl_gl_pbuffer_destroy_native(vxl_gl_pbuffer *pbuffer);
VXL_API void *vxl_gl_pbuffer_default_pixelformat(vxl_gl_pbuffer *pbuffer);

VXL_END_DECLS

#endif
