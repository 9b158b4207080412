// The capture-card grabber's classes: the grabber behind the C interface,
// one card (the input's callback), the device discovery's callback, and a
// frame of the grabber's own that conversions write into.
#pragma once

#include "capture/capture.h"
#include "vexil/grab.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace cap = capture;

namespace vxl::grab {

// The reference count of a grabber object; the last Release deletes it.
template <class Interface> class counted : public Interface {
public:
    uint32_t AddRef() override { return uint32_t(reference_count_.fetch_add(1, std::memory_order_relaxed) + 1); }
    uint32_t Release() override
    {
        const int32_t left = reference_count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return uint32_t(left);
    }

private:
    std::atomic<int32_t> reference_count_{1};
};

// The base interface and the class's own are answered with a reference.
template <class Interface>
cap::result answer_query(Interface *self, const cap::interface_id &id, const cap::interface_id &own, void **out)
{
    if (id == cap::base_interface || id == own) {
        self->AddRef();
        *out = self;
        return cap::ok;
    }
    *out = nullptr;
    return cap::no_interface;
}

// Holds the grabber's mutex for a scope.
class mutex_guard {
public:
    explicit mutex_guard(qor_systhread_mutex m) : m_(m) { systhread_mutex_lock(m_); }
    ~mutex_guard() { systhread_mutex_unlock(m_); }
    mutex_guard(const mutex_guard &) = delete;
    mutex_guard &operator=(const mutex_guard &) = delete;

private:
    qor_systhread_mutex m_;
};

} // namespace vxl::grab

// A frame in the requested format, the target of a conversion.
class BMMutableVideoFrame final : public vxl::grab::counted<cap::VideoFrame> {
public:
    // Null when its buffer cannot be had.
    static BMMutableVideoFrame *create(long width, long height, uint32_t pixel_format);

    cap::result QueryInterface(const cap::interface_id &id, void **out) override;
    long GetWidth() override { return width_; }
    long GetHeight() override { return height_; }
    long GetRowBytes() override { return row_bytes_; }
    uint32_t GetPixelFormat() override { return pixel_format_; }
    uint32_t GetFlags() override { return flags_; }
    cap::result GetBytes(void **bytes) override;
    cap::result GetTimecode(uint32_t format, cap::Unknown **timecode) override;
    cap::result GetAncillaryData(cap::Unknown **ancillary) override;

private:
    BMMutableVideoFrame(long width, long height, long row_bytes, uint32_t pixel_format, uint8_t *buffer);
    ~BMMutableVideoFrame() override;

    long width_, height_, row_bytes_;
    uint32_t pixel_format_, flags_ = 0;
    uint8_t *buffer_;
};

class DLCard final : public vxl::grab::counted<cap::InputCallback> {
public:
    DLCard(cap::Device *device, void *owner, qor_systhread_mutex mutex);

    cap::result QueryInterface(const cap::interface_id &id, void **out) override;
    cap::result FormatChanged(uint32_t events, cap::DisplayMode *mode, uint32_t flags) override;
    cap::result FrameArrived(cap::InputFrame *frame) override;

    bool valid() const { return valid_; }
    cap::Device *device() const { return device_; }
    bool start();
    void close();
    long take(_vxl_bitmap **bitmap, void *texture, bool only_new);

    const std::vector<cap::DisplayMode *> &display_modes() const { return display_modes_; }
    void set_requested_pixel_format(uint32_t format);
    void set_display_mode(long index);

private:
    ~DLCard() override;
    bool start_locked();
    void stop_input();
    void release_frame();
    void select_mode(int32_t index);
    // While searching: 4, or -1 when a mode with a signal was found and the
    // take goes on.
    long search_step();
    long take_frame(_vxl_bitmap **bitmap, void *texture);
    long deliver(cap::VideoFrame *frame, _vxl_bitmap **bitmap, void *texture);

    cap::Device *device_;
    bool valid_ = false;
    cap::Input *input_ = nullptr;
    std::vector<cap::DisplayMode *> display_modes_;
    void *owner_;
    qor_systhread_mutex mutex_;

    // Starting and closing, also on the frame thread after a format change.
    std::mutex control_;
    bool running_ = false;
    uint32_t display_mode_;
    uint32_t requested_pixel_format_ = cap::format_argb;
    // The card captures in the other format than the one requested: frames
    // are converted, and their own format says which they are in.
    std::atomic<bool> conversion_mark_{false};

    // Under the grabber's mutex.
    cap::InputFrame *current_frame_ = nullptr;
    bool new_frame_mark_ = false;
    bool no_input_mark_ = false;
    bool frame_while_searching_mark_ = false;
    bool searching_ = false;
    int32_t mode_count_ = 0;
    int32_t search_index_ = 0;
};

class DeckLinkDeviceDiscovery final : public vxl::grab::counted<cap::DeviceNotificationCallback> {
public:
    explicit DeckLinkDeviceDiscovery(BlackmagicGrab *grab);

    cap::result QueryInterface(const cap::interface_id &id, void **out) override;
    cap::result DeviceArrived(cap::Device *device) override;
    cap::result DeviceRemoved(cap::Device *device) override;

    // Makes the discovery and installs the notifications on it.
    void install();
    void uninstall();

private:
    ~DeckLinkDeviceDiscovery() override;

    cap::Discovery *discovery_ = nullptr;
    BlackmagicGrab *grab_;
};

struct BlackmagicGrab {
    DeckLinkDeviceDiscovery *discovery = nullptr;
    std::vector<DLCard *> cards;
    DLCard *open_card = nullptr;
    void *owner = nullptr;
    qor_systhread_mutex mutex = nullptr;
};

namespace vxl::grab {

// Sends the device message to the owner on the main thread, at low priority;
// the message holds a reference to the device until it is sent or dropped.
void post_device_message(BlackmagicGrab *grab, qor_symbol *message, cap::Device *device);
// Releases the devices of messages still waiting for the grabber.
void drop_device_messages(BlackmagicGrab *grab);

} // namespace vxl::grab
