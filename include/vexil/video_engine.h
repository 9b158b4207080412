/* The video engine front end. Movies, recorders and grabbers come from video
   engines outside the library, which register the library classes
   "vxl_movie_NAME_imp" (width, height), "vxl_record_NAME_imp" (width, height)
   and "vxl_grab_NAME_imp" (three longs) for their engine NAME, and the host
   class "vxl.NAME.engine" of their engine object. The installed engines are
   the "enumvals" of the attribute "videoengine" of the host's preferences
   object; the preference's value is the user's choice, "avf" when unset.

   Factory classes, each of whose constructors answers an object of the
   chosen engine's class (or null) and never one of its own:
     "vxl_movie", "vxl_record", "vxl_grab": creation atoms, sizes first; the
       words "@engine NAME" choose the engine over the preference;
     "vxl_qt_movie", "vxl_qt_record": two optional longs, width and height.
   A recorder of the engine "qt" is made by "avf", a grabber of "qt" by
   "qt_kit". When the engine has no such class, the default engine's is made
   with a console warning; when that fails too, a console error and null. */
#ifndef VEXIL_VIDEO_ENGINE_H
#define VEXIL_VIDEO_ENGINE_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

/* Registers the movie interface and the factory classes and sends "init" to
   every installed engine object; the last step of the object
   initialisation. Returns 0. */
VXL_API long vxl_video_init(void);
/* Sends "terminate" to every installed engine object; run by the library's
   terminate. Returns 0. */
VXL_API long vxl_video_terminate(void);

VXL_END_DECLS

#endif
