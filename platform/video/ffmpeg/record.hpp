// The engine's recorder class, "vxl_record_ffmpeg_imp".
#pragma once

namespace vxl_ffmpeg {

// Registers the class.
void register_record_class();

} // namespace vxl_ffmpeg
