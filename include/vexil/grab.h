/* The capture-card grabber: discovers cards as they come and go, lists them
   and their display modes, opens one with a display mode and pixel format
   (or searches the modes for one with a signal), and hands its latest frame
   on request as a bitmap record, copied or converted, or to a video texture.
   Frames arrive on the card's threads; every call here is made on the main
   thread.

   The owner given to bm_grab_new receives, on the main thread:
     "device_added" (device), "device_removed" (device): answer with
       bm_grab_addDevice or bm_grab_removeDevice;
     "format_changed" (long: the mode index the search found);
     "close" (no arguments: the search found no mode with a signal).
   Texts the grabber posts are credited to the owner. */
#ifndef VEXIL_GRAB_H
#define VEXIL_GRAB_H

#include "vexil/export.h"
#include "vexil/video.h"

VXL_BEGIN_DECLS

typedef struct BlackmagicGrab BlackmagicGrab;

/* Null when the card's software is not available. */
VXL_API BlackmagicGrab *bm_grab_new(void *owner);
/* Stops and releases every card, then frees the grabber. Null is ignored. */
VXL_API void bm_grab_free(BlackmagicGrab *grab);
/* A card for the device, kept when it has an input; the number of cards. */
VXL_API long bm_grab_addDevice(BlackmagicGrab *grab, void *device);
/* Closes and removes the device's card; 1 when there was one. */
VXL_API long bm_grab_removeDevice(BlackmagicGrab *grab, void *device);
/* Closes the open card, then opens and starts card index (0 for an index
   outside the list, a negative one included); 1 when it started. */
VXL_API long bm_grab_open(BlackmagicGrab *grab, long index);
VXL_API void bm_grab_close(BlackmagicGrab *grab);
VXL_API long bm_grab_isOpen(BlackmagicGrab *grab);
VXL_API long bm_grab_getDeviceCount(BlackmagicGrab *grab);
/* The atom becomes the symbol of the model name and " [Native]"; unchanged
   for a bad index or a name that cannot be read. */
VXL_API void bm_grab_getDeviceName(BlackmagicGrab *grab, long index, qor_atom *name);
/* "uyvy" asks for 4:2:2 frames, anything else for 32-bit ARGB; used at the
   next start. */
VXL_API void bm_grab_setPixelFormat(BlackmagicGrab *grab, long index, qor_symbol *format);
/* The number of display modes (0 for a bad index). With an atom, it
   receives an atom array of the names of the first 256 modes ("Unknown
   mode" for one without a name; at most 255 bytes, cut at a character),
   which the caller frees. */
VXL_API long bm_grab_getDisplayModeNames(BlackmagicGrab *grab, long index, qor_atom *names);
/* A mode index inside the list selects that mode; any other starts the
   search from the first mode. Used at the next start. */
VXL_API void bm_grab_setDisplayMode(BlackmagicGrab *grab, long index, long mode);
/* The open card's latest frame into *bitmap (made or remade as needed, the
   caller frees it), or into the video texture when one is given. Results:
   0 the bitmap was reused and holds the new frame; 1 nothing new (only_new);
   2 a new bitmap was made; 4 no card, no frame, searching or a failure;
   5 out of memory. A bitmap never keeps the card's frame memory past the call. */
VXL_API long bm_grab_getCurrentFrame(BlackmagicGrab *grab, _vxl_bitmap **bitmap, void *texture, long only_new);

VXL_END_DECLS

#endif
