/* The movie engine "ffmpeg": movies and recorders decoded and encoded by FFmpeg. */
#ifndef VXL_FFMPEG_ENGINE_H
#define VXL_FFMPEG_ENGINE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Enters the loader of the engine object class "vxl.ffmpeg.engine" in the
   host's factory table; the object answers "init" and "terminate". Callers
   also name "ffmpeg" among the "videoengine" enumeration values. */
void vxl_ffmpeg_install(void);

#ifdef __cplusplus
}
#endif

#endif
