// The simulated card's controls, for tests: installing the card's software,
// devices with their display modes, support answers and signals, plugging
// them in and out, frames delivered at the mode's rate or one at a time,
// format changes, a frame pattern, and seams that make a call fail.
#pragma once

#include "capture/capture.h"

#include <cstddef>

namespace capture::sim {

// Until install, and again after uninstall, the entry points make nothing.
// Uninstall also takes every device out without notice and clears the seams.
CAPTURE_API void install();
CAPTURE_API void uninstall();
// The value of the API information's version, 0xMMmmpp00.
CAPTURE_API void set_api_version(int64_t version);

// The calls a seam can make fail.
enum class call {
    create_device_iterator,
    create_discovery,
    create_video_conversion,
    get_api_information, // the iterator's interface query for it
    get_integer,
    install_notifications,
    uninstall_notifications,
    get_input, // the device's interface query for its input
    get_model_name,
    does_support_video_mode,
    get_display_mode_iterator,
    next_display_mode,
    get_name,
    enable_video_input,
    disable_video_input,
    start_streams,
    stop_streams,
    set_callback,
    get_bytes,
    convert_frame,
    count
};
// From now on the call answers the result (creations answer null); ok
// lets it work again.
CAPTURE_API void set_failure(call c, result r);

struct mode_spec {
    uint32_t code;
    const char *name; // null: the mode has no name
    long width;       // even
    long height;
    double rate; // frames a second
    bool signal; // a source is present in this mode
};

// A device with one reference for the caller; with_input false makes one
// that has no input interface. Modes are added before the device is used.
CAPTURE_API Device *make_device(const char *model_name, bool with_input);
CAPTURE_API void add_mode(Device *device, const mode_spec &mode);
// Supported for both formats unless set otherwise.
CAPTURE_API void set_support(Device *device, uint32_t mode, uint32_t format, mode_support support);
CAPTURE_API void set_signal(Device *device, uint32_t mode, bool signal);
// Plugged devices are reported to installed discoveries, on the card's thread
// and before these return.
CAPTURE_API void plug(Device *device);
CAPTURE_API void unplug(Device *device);
CAPTURE_API long references(Device *device);

// Frames one at a time (the default) or at the mode's rate.
CAPTURE_API void set_free_running(Device *device, bool on);
// The frame thread delivers one frame, or a format change to the mode;
// false when the streams are not running or no callback is set. Returns
// once the callback has.
CAPTURE_API bool deliver(Device *device);
CAPTURE_API bool change_format(Device *device, uint32_t mode);
CAPTURE_API bool streaming(Device *device);
CAPTURE_API bool has_callback(Device *device);
// Frames delivered so far; the next frame's number.
CAPTURE_API int64_t frames_delivered(Device *device);
// Whether every frame buffer the device filled, in use or back in its pool,
// still holds the pattern it was filled with.
CAPTURE_API bool frames_intact(Device *device);

// The pattern of frame number n: blocks of 8 x 8 pixels of one colour. In
// "2vuy" each block holds one Y, U and V; the ARGB pattern is their BT.601
// decoding with alpha 255, so a converted "2vuy" frame equals it.
CAPTURE_API void pattern(uint32_t format, int64_t n, long width, long height, long rowbytes, uint8_t *out);

} // namespace capture::sim
