// The capture card as the grabber sees it: reference-counted interfaces with
// interface queries, the entry points that make a device iterator, a device
// discovery and a frame conversion, and the callbacks a client implements.
// Behind them is a simulated card (capture_sim.h) that tests set up; until a
// test installs it the entry points make nothing, as on a system without
// the card's software.
#pragma once

#include <cstdint>

#if defined(CAPTURE_BUILDING)
#define CAPTURE_API __attribute__((visibility("default")))
#else
#define CAPTURE_API
#endif

namespace capture {

using result = int32_t;
inline constexpr result ok = 0;
// Next at the end of an iteration.
inline constexpr result no_more = 1;
inline constexpr result fail = int32_t(0x80004005u);
inline constexpr result no_interface = int32_t(0x80000004u);

struct interface_id {
    uint8_t bytes[16];
    bool operator==(const interface_id &) const = default;
};

inline constexpr interface_id base_interface{
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr interface_id input_interface{
    {0xAF, 0x22, 0x76, 0x2B, 0xDF, 0xAC, 0x46, 0x95, 0xAA, 0x79, 0xFA, 0x88, 0x83, 0x56, 0x09, 0x95}};
inline constexpr interface_id input_callback_interface{
    {0xDD, 0x04, 0xE5, 0xEC, 0x74, 0x15, 0x42, 0xAB, 0xAE, 0x4A, 0xE8, 0x0C, 0x4D, 0xFC, 0x04, 0x4A}};
inline constexpr interface_id notification_callback_interface{
    {0x49, 0x97, 0x05, 0x3B, 0x0A, 0xDF, 0x4C, 0xC8, 0xAC, 0x70, 0x7A, 0x50, 0xC4, 0xBE, 0x72, 0x8F}};
inline constexpr interface_id api_information_interface{
    {0x7B, 0xEA, 0x3C, 0x68, 0x73, 0x0D, 0x43, 0x22, 0xAF, 0x34, 0x8A, 0x71, 0x52, 0xB5, 0x32, 0xA4}};

constexpr uint32_t fourcc(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint8_t(d);
}

// Pixel formats: 8-bit 4:2:2 in the byte order U Y0 V Y1, and 8-bit A R G B.
inline constexpr uint32_t format_2vuy = fourcc('2', 'v', 'u', 'y');
inline constexpr uint32_t format_argb = 32;
// A frame flag: the input has no source (no signal in the current mode).
inline constexpr uint32_t frame_no_input_source = 1u << 31;
// The integer of the API information that holds the version, 0xMMmmpp00.
inline constexpr uint32_t api_version = fourcc('v', 'e', 'r', 's');
// Events of a format change.
inline constexpr uint32_t format_event_display_mode = 1;

enum class mode_support : uint32_t { not_supported = 0, supported = 1, supported_with_conversion = 2 };

class Unknown {
public:
    // Adds a reference to the object on success.
    virtual result QueryInterface(const interface_id &id, void **out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    virtual ~Unknown() = default;
};

class DisplayMode : public Unknown {
public:
    // UTF-8, valid while the mode lives; null when the mode has no name.
    virtual result GetName(const char **name) = 0;
    virtual uint32_t GetDisplayMode() = 0;
};

class DisplayModeIterator : public Unknown {
public:
    // ok with a mode (one reference the caller owns), or no_more with null.
    virtual result Next(DisplayMode **mode) = 0;
};

class VideoFrame : public Unknown {
public:
    virtual long GetWidth() = 0;
    virtual long GetHeight() = 0;
    virtual long GetRowBytes() = 0;
    virtual uint32_t GetPixelFormat() = 0;
    virtual uint32_t GetFlags() = 0;
    virtual result GetBytes(void **bytes) = 0;
    virtual result GetTimecode(uint32_t format, Unknown **timecode) = 0;
    virtual result GetAncillaryData(Unknown **ancillary) = 0;
};

class InputFrame : public VideoFrame {};

class InputCallback : public Unknown {
public:
    // Both are called on the input's frame thread.
    virtual result FormatChanged(uint32_t events, DisplayMode *mode, uint32_t flags) = 0;
    virtual result FrameArrived(InputFrame *frame) = 0;
};

class Input : public Unknown {
public:
    virtual result DoesSupportVideoMode(uint32_t mode, uint32_t format, uint32_t flags, mode_support *support) = 0;
    virtual result GetDisplayModeIterator(DisplayModeIterator **iterator) = 0;
    virtual result EnableVideoInput(uint32_t mode, uint32_t format, uint32_t flags) = 0;
    virtual result DisableVideoInput() = 0;
    virtual result StartStreams() = 0;
    // Waits for a callback in progress unless called from inside one.
    virtual result StopStreams() = 0;
    // The input holds a reference to its callback; null removes it.
    virtual result SetCallback(InputCallback *callback) = 0;
};

class Device : public Unknown {
public:
    // UTF-8, valid while the device lives.
    virtual result GetModelName(const char **name) = 0;
};

// The grabber asks it only for its API information.
class DeviceIterator : public Unknown {};

class ApiInformation : public Unknown {
public:
    virtual result GetInteger(uint32_t id, int64_t *value) = 0;
};

class DeviceNotificationCallback : public Unknown {
public:
    // Called on the card's own thread; the callback takes its own reference
    // to a device it keeps.
    virtual result DeviceArrived(Device *device) = 0;
    virtual result DeviceRemoved(Device *device) = 0;
};

class Discovery : public Unknown {
public:
    // Reports every device present, then each arrival and removal, until
    // uninstalled; uninstalling waits for a notification in progress.
    virtual result InstallDeviceNotifications(DeviceNotificationCallback *callback) = 0;
    virtual result UninstallDeviceNotifications() = 0;
};

class VideoConversion : public Unknown {
public:
    // Between "2vuy" and 32-bit ARGB frames of one size.
    virtual result ConvertFrame(VideoFrame *source, VideoFrame *destination) = 0;
};

// Each makes an object with one reference, or null without the card's software.
CAPTURE_API DeviceIterator *create_device_iterator();
CAPTURE_API Discovery *create_discovery();
CAPTURE_API VideoConversion *create_video_conversion();

} // namespace capture
