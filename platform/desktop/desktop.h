/* Stand-ins for the desktop services the library calls directly: the mouse
   cursor, the menu bar, the system property query and the opener of URLs.
   They keep their state here, so tests and the runner can read it. */
#ifndef VEXIL_DESKTOP_H
#define VEXIL_DESKTOP_H

#include <stdint.h>

#if defined(DESKTOP_BUILDING)
#define VXL_DESKTOP_API __attribute__((visibility("default")))
#else
#define VXL_DESKTOP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

VXL_DESKTOP_API void vxl_desktop_cursor_hide(void);
VXL_DESKTOP_API void vxl_desktop_cursor_show(void);
VXL_DESKTOP_API void vxl_desktop_menubar_hide(void);
VXL_DESKTOP_API void vxl_desktop_menubar_show(void);
VXL_DESKTOP_API long vxl_desktop_menubar_isvisible(void);

/* The system property named by a four-character selector, from a table for
   this system ('sysv' the system version as 0xMMmp, 'sys1' to 'sys3' its
   parts); 0, or -5551 with a response of 0 for an unknown selector. */
VXL_DESKTOP_API int16_t vxl_desktop_gestalt(uint32_t selector, int32_t *response);

/* Opens a URL with the opener program, run directly with the URL as its one
   argument (never through a shell), and waits for it: 0, the program's exit
   status, or the system's error number when it cannot be started. Without
   an opener program (the default) the request is only recorded; every
   request is recorded. */
VXL_DESKTOP_API long vxl_desktop_launch_url(const char *url);
/* The creator code of the system's default application for files. */
VXL_DESKTOP_API uint32_t vxl_desktop_file_app_creator(void);

/* ---- the stand-in's controls ---- */

/* The opener program (looked up on PATH when it has no slash); null or
   empty: record only. */
VXL_DESKTOP_API void vxl_desktop_set_opener(const char *program);
VXL_DESKTOP_API void vxl_desktop_set_file_app_creator(uint32_t creator);

typedef struct vxl_desktop_state {
    long cursor_visible, cursor_hides, cursor_shows;
    long menubar_visible, menubar_hides, menubar_shows;
    long launches; /* URLs requested */
} vxl_desktop_state;
VXL_DESKTOP_API void vxl_desktop_getstate(vxl_desktop_state *state);
/* The URL of request number index; null outside the record. Valid until
   the next request or reset. */
VXL_DESKTOP_API const char *vxl_desktop_launched(long index);
/* Cursor and menu bar shown, counts and record cleared, no opener. */
VXL_DESKTOP_API void vxl_desktop_reset(void);

#ifdef __cplusplus
}
#endif

#endif
