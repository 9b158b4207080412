// The engine's movie class, "vxl_movie_ffmpeg_imp".
#pragma once

namespace vxl_ffmpeg {

// Registers the class; the movie interface's class must exist already.
void register_movie_class();

} // namespace vxl_ffmpeg
