/* The windowing framework's OpenGL classes, over EGL on Mesa's surfaceless
   platform: pixel formats from an attribute list, contexts that draw into a
   pbuffer sized to their view or off-screen memory (so framebuffer 0 is
   always the target), pixel buffers, the display table, the framework
   version and entry-point lookup. Everything runs on the drawing thread;
   the current context is per thread. */
#ifndef GLNATIVE_H
#define GLNATIVE_H

#include <stdint.h>

#if defined(GLNATIVE_BUILDING)
#define GLNAT_API __attribute__((visibility("default")))
#else
#define GLNAT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Pixel format attribute codes; a list of codes (some followed by a value)
   ends with 0. */
enum {
    GLNAT_PFA_DOUBLEBUFFER = 5,
    GLNAT_PFA_STEREO = 6,
    GLNAT_PFA_AUXBUFFERS = 7,     /* value */
    GLNAT_PFA_COLORSIZE = 8,      /* value */
    GLNAT_PFA_ALPHASIZE = 11,     /* value */
    GLNAT_PFA_DEPTHSIZE = 12,     /* value */
    GLNAT_PFA_STENCILSIZE = 13,   /* value */
    GLNAT_PFA_OFFSCREEN = 53,
    GLNAT_PFA_FULLSCREEN = 54,
    GLNAT_PFA_SAMPLEBUFFERS = 55, /* value */
    GLNAT_PFA_SAMPLES = 56,       /* value */
    GLNAT_PFA_COLORFLOAT = 58,
    GLNAT_PFA_MULTISAMPLE = 59,
    GLNAT_PFA_RENDERERID = 70,    /* value */
    GLNAT_PFA_NORECOVERY = 72,
    GLNAT_PFA_ACCELERATED = 73,
    GLNAT_PFA_WINDOW = 80,
    GLNAT_PFA_PIXELBUFFER = 90
};

/* Context parameters. */
enum { GLNAT_CP_SWAPRECTANGLE = 200, GLNAT_CP_SWAPINTERVAL = 222 };

typedef struct glnat_pixelformat glnat_pixelformat;
typedef struct glnat_context glnat_context;
typedef struct glnat_pbuffer glnat_pbuffer;

/* What an attribute list asks for, as the pixel-format seam sees it. */
typedef struct glnat_request {
    int32_t target;        /* GLNAT_PFA_WINDOW, _OFFSCREEN, _PIXELBUFFER or 0 */
    int32_t colorsize;
    int32_t colorfloat;
    int32_t alphasize;
    int32_t depthsize;
    int32_t stencilsize;
    int32_t samplebuffers;
    int32_t samples;
    int32_t auxbuffers;
    int32_t doublebuffer;
    int32_t stereo;
    int32_t accelerated;
    int32_t fullscreen;
} glnat_request;

/* Called with each frame a context shows in a view: width, height, row bytes
   and the BGRA bytes, top row first. */
typedef void (*glnat_frame_sink)(void *context, int32_t width, int32_t height, int32_t rowbytes,
                                 const unsigned char *bytes);

/* A view: the drawable of window targets; its size sizes the pbuffer. */
typedef struct glnat_view {
    int32_t x, y, width, height; /* bounds */
    int64_t window_number;       /* above 0 when the view is in a window */
    int32_t best_resolution;     /* set by the context when asked for best-resolution surfaces */
    glnat_frame_sink sink;       /* given the frame at each swap, when set */
    void *sink_context;
} glnat_view;

typedef struct glnat_display {
    uint32_t id;
    int32_t x, y, width, height;
} glnat_display;

/* Pixel formats: null when no configuration of the driver matches (or the
   seam refuses the request). */
GLNAT_API glnat_pixelformat *glnat_pixelformat_create(const int32_t *attributes);
GLNAT_API void glnat_pixelformat_release(glnat_pixelformat *format);
/* The chosen configuration's value of GLNAT_PFA_DEPTHSIZE, _STENCILSIZE,
   _COLORSIZE, _ALPHASIZE, _SAMPLES or _SAMPLEBUFFERS; 0 for others. */
GLNAT_API int32_t glnat_pixelformat_value(const glnat_pixelformat *format, int32_t attribute);
/* The request parsed from the list the format was made with. */
GLNAT_API const glnat_request *glnat_pixelformat_request(const glnat_pixelformat *format);

/* Contexts. Creation binds the OpenGL API on the calling thread first. */
GLNAT_API glnat_context *glnat_context_create(glnat_pixelformat *format, glnat_context *share);
/* Clears the thread's current context first when it is this one. */
GLNAT_API void glnat_context_release(glnat_context *context);
/* 1 on success; a context without a drawable is made current surfaceless. */
GLNAT_API int glnat_context_make_current(glnat_context *context);
/* The thread's current context, or null when none of ours is current (also
   when other code has made its own EGL context current since). */
GLNAT_API glnat_context *glnat_context_current(void);
GLNAT_API void glnat_context_clear_current(void);
/* Remakes the pbuffer when the view or the off-screen size changed. */
GLNAT_API void glnat_context_update(glnat_context *context);
/* Finishes drawing; with off-screen memory attached, reads the image into
   it as BGRA bytes, top row first. */
GLNAT_API void glnat_context_flush(glnat_context *context);
/* Pixel orders of an image read into memory. */
enum { GLNAT_ORDER_BGRA = 0, GLNAT_ORDER_ARGB = 1 /* each pixel's bytes reversed */ };
/* Flushes as glnat_context_flush does, but reads the image top row first
   into data instead of the attached memory (the attached size, rowbytes at
   least 4 x width), in that order, in the same pass. 1 when it read; 0, with
   the context flushed all the same, when nothing is attached or the image is
   not the attached size. */
GLNAT_API int glnat_context_flush_into(glnat_context *context, void *data, int32_t rowbytes, int32_t order);
GLNAT_API void glnat_context_set_parameter(glnat_context *context, int32_t parameter, const int32_t *values);
GLNAT_API void glnat_context_get_parameter(const glnat_context *context, int32_t parameter, int32_t *values);
GLNAT_API void glnat_context_set_view(glnat_context *context, glnat_view *view);
GLNAT_API glnat_view *glnat_context_view(const glnat_context *context);
GLNAT_API void glnat_context_clear_drawable(glnat_context *context);
/* Width and height at least 1 and rowbytes at least 4 x width, else nothing is attached. */
GLNAT_API void glnat_context_set_offscreen(glnat_context *context, int32_t width, int32_t height,
                                           int32_t rowbytes, void *data);
GLNAT_API int32_t glnat_context_virtual_screen(const glnat_context *context);

/* Pixel buffers: an image of width x height that a context draws into and a
   texture takes its image from. */
GLNAT_API glnat_pbuffer *glnat_pbuffer_create(int32_t target, int32_t internal_format, int32_t max_level,
                                              int32_t width, int32_t height);
GLNAT_API void glnat_pbuffer_release(glnat_pbuffer *pbuffer);
/* The context draws into the pixel buffer from now on. */
GLNAT_API void glnat_context_set_pbuffer(glnat_context *context, glnat_pbuffer *pbuffer, int32_t face,
                                         int32_t level, int32_t screen);
/* Copies the pixel buffer's image into the texture bound to the pixel
   buffer's target in the current context. 1 on success. */
GLNAT_API int glnat_context_texture_from_pbuffer(glnat_context *context, glnat_pbuffer *pbuffer,
                                                 int32_t source);

/* glGetString of the current context, or the text a test set for that name. */
GLNAT_API const char *glnat_get_string(uint32_t name);

/* Entry points: eglGetProcAddress, unless a test hid the name. */
GLNAT_API void *glnat_get_proc_address(const char *name);

/* Displays: the table (one 1920x1080 display with id 1 until set). */
GLNAT_API void glnat_set_displays(const glnat_display *displays, int32_t count);
/* The ids of up to max displays the rectangle touches; the count found. */
GLNAT_API int32_t glnat_displays_in_rect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t *ids,
                                         int32_t max);
/* The id of the display holding the point, or 0. */
GLNAT_API uint32_t glnat_display_at_point(int32_t x, int32_t y);

/* Renderer queries. Every display is driven by the one software renderer. */
#define GLNAT_RENDERER_ID 0x00024400
/* The ids of the online displays, at most max; their count. */
GLNAT_API int32_t glnat_online_displays(uint32_t *ids, int32_t max);
/* The renderers of a display (at most max of them); their count, 0 for an
   unknown display. */
GLNAT_API int32_t glnat_display_renderers(uint32_t display, int32_t *renderers, int32_t max);
/* A property of a renderer by its code (GLNAT_PFA_OFFSCREEN, 70 the id, 120
   video memory ...); 1 and *value when the renderer has it, else 0. */
GLNAT_API int glnat_describe_renderer(int32_t renderer, int32_t property, int32_t *value);

/* Swaps: every flush of a context with a drawable counts a frame. */
GLNAT_API int64_t glnat_context_frames(const glnat_context *context);

/* The framework version number (1265 until set). */
GLNAT_API double glnat_framework_version(void);

/* Seams for tests. */
typedef int (*glnat_pixelformat_filter)(void *context, const glnat_request *request); /* 0 refuses */
GLNAT_API void glnat_set_pixelformat_filter(glnat_pixelformat_filter filter, void *context);
GLNAT_API void glnat_hide_proc(const char *name, int hidden);
GLNAT_API void glnat_set_framework_version(double version);
/* Makes glnat_get_string answer text for name; null restores the driver's. */
GLNAT_API void glnat_set_string(uint32_t name, const char *text);
/* Pixel formats, contexts and pixel buffers alive now, for leak checks. */
GLNAT_API int64_t glnat_live_objects(void);

#ifdef __cplusplus
}
#endif

#endif
