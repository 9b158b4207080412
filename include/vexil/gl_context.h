/* Context records: creation for a GL window, a matrix, a patcher view or no
   target; the current record; swapping; destination checks. */
#ifndef VEXIL_GL_CONTEXT_H
#define VEXIL_GL_CONTEXT_H

#include "vexil/export.h"
#include "vexil/gl.h"
#include "vexil/gl_pixelformat.h"
#include "vexil/gl_support.h"
#include "vexil/matrix_info.h"

VXL_BEGIN_DECLS

enum {
    VXL_GL_TARGET_WINDOW = 0,
    VXL_GL_TARGET_MATRIX = 1,
    VXL_GL_TARGET_PWINDOW = 2,
    VXL_GL_TARGET_NONE = 4
};

struct vxl_gl_context {
    void *native;              /* the native context */
    uint32_t display;          /* display of the target; 0 for matrices or when none was found */
    void *native_pixelformat;
    vxl_gl_proc *procs;        /* own copy of the entry-point table */
    vxl_gl_support *support;   /* owned */
    const char *extensions;    /* the driver's string, not copied */
    void *target;              /* not owned */
    int64_t target_kind;
    void *platform[2];         /* untouched here */
    void *offscreen_matrix;    /* matrix targets: what the context renders into; owned */
};

/* Flags of the context information. */
enum {
    VXL_GL_CONTEXT_DOUBLEBUFFER = 1,
    VXL_GL_CONTEXT_DEPTHBUFFER = 2,
    VXL_GL_CONTEXT_ACCELERATED = 4,
    VXL_GL_CONTEXT_MULTISAMPLE = 8,
    VXL_GL_CONTEXT_RESERVED = 16,
    VXL_GL_CONTEXT_STEREO = 32
};

typedef struct vxl_gl_context_info {
    int64_t flags;
    int64_t target_kind;
    int64_t description;            /* written back; always 0 here */
    vxl_gl_context *share;          /* shares objects with the new context, or null */
    vxl_gl_pixelformat *pixelformat; /* the caller's (kept by the caller), or null; written back */
} vxl_gl_context_info;

/* The current record, null when none. */
VXL_API extern vxl_gl_context *g_vxl_gl_context;

VXL_API vxl_err vxl_gl_context_pixelformat_from_info(vxl_gl_pixelformat *pf, const vxl_gl_context_info *info);
/* A new current record, or null. A pixel format record that creation made is
   written back into info->pixelformat and then belongs to the caller. */
VXL_API vxl_gl_context *vxl_gl_create_context(void *target, vxl_gl_context_info *info);
/* Also clears the current record when it is this one. Returns 1. */
VXL_API long vxl_gl_destroy_context(vxl_gl_context *record);
VXL_API long vxl_gl_set_context(vxl_gl_context *record);
/* The current record while its native context is the platform's current one, else null. */
VXL_API vxl_gl_context *vxl_gl_get_context(void);
VXL_API vxl_gl_support *vxl_gl_get_support(void);
VXL_API long vxl_gl_support_valid(vxl_gl_support **support);
VXL_API long vxl_gl_update_context(vxl_gl_context *record);
VXL_API long vxl_gl_destroy_native_context(void *native);
VXL_API long vxl_gl_context_swap_buffers(vxl_gl_context *record);
VXL_API long vxl_gl_set_swap_interval(vxl_gl_context *record, int32_t interval);
VXL_API vxl_err vxl_gl_context_describe_pixelformat(vxl_gl_context *record, void *dictionary);
VXL_API long check_dest_matrix(void *matrix, vxl_matrix_info *info, void **data);
VXL_API long vxl_gl_context_platform_valid_window(void *target);
VXL_API long vxl_gl_configure(void);
VXL_API long vxl_gl_sys_init(void);

VXL_END_DECLS

#endif
