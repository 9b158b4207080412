// One capture card: its display modes, starting and closing it (also on the
// card's frame thread after a format change), and the frames that arrive.
#include "video/grab/grab.hpp"

namespace {

constexpr uint32_t ntsc = cap::fourcc('n', 't', 's', 'c');

// The choice is between two formats: ARGB turns into 2vuy, and a value other than ARGB turns into
// ARGB.
uint32_t other_format(uint32_t format) { return format == cap::format_argb ? cap::format_2vuy : cap::format_argb; }

// Only the plain answer counts: a mode supported through conversion is not.
bool supported(cap::Input *input, uint32_t mode, uint32_t format)
{
    cap::mode_support support = cap::mode_support::not_supported;
    return input->DoesSupportVideoMode(mode, format, 0, &support) == cap::ok &&
           support == cap::mode_support::supported;
}

} // namespace

DLCard::DLCard(cap::Device *device, void *owner, qor_systhread_mutex mutex)
    : device_(device), owner_(owner), mutex_(mutex), display_mode_(ntsc)
{
    device_->AddRef();
    void *input = nullptr;
    // On failure input_ stays null and valid_ is not set; the destructor still gives back the
    // device reference.
    if (device_->QueryInterface(cap::input_interface, &input) != cap::ok || !input)
        return;
    input_ = static_cast<cap::Input *>(input);
    cap::DisplayModeIterator *modes = nullptr;
    if (input_->GetDisplayModeIterator(&modes) == cap::ok && modes) {
        cap::DisplayMode *mode = nullptr;
        // The references handed out by the iterator are kept and given back in the destructor.
        while (modes->Next(&mode) == cap::ok && mode)
            display_modes_.push_back(mode);
        modes->Release();
    }
    valid_ = true;
}

DLCard::~DLCard()
{
    for (cap::DisplayMode *mode : display_modes_)
        mode->Release();
    if (input_)
        input_->Release();
    device_->Release();
}

cap::result DLCard::QueryInterface(const cap::interface_id &id, void **out)
{
    return vxl::grab::answer_query<cap::InputCallback>(this, id, cap::input_callback_interface, out);
}

void DLCard::set_requested_pixel_format(uint32_t format)
{
    std::lock_guard<std::mutex> guard(control_);
    // Read by start_locked, so a change takes effect at the next start and not on a running
    // stream.
    requested_pixel_format_ = format;
}

void DLCard::set_display_mode(long index)
{
    const long count = long(display_modes_.size());
    // An index outside the list, such as -1, asks for a search, which starts from mode 0.
    const bool inside = index >= 0 && index < count;
    {
        // This mutex covers the search state and frame marks shared with FrameArrived; control_
        // covers the mode and the running state. Here they are taken one after the other and not
        // nested.
        vxl::grab::mutex_guard guard(mutex_);
        searching_ = !inside;
        if (!inside) {
            mode_count_ = int32_t(count);
            search_index_ = 0;
            no_input_mark_ = frame_while_searching_mark_ = false;
        }
    }
    if (count > 0) {
        std::lock_guard<std::mutex> guard(control_);
        display_mode_ = display_modes_[size_t(inside ? index : 0)]->GetDisplayMode();
    }
}

void DLCard::select_mode(int32_t index)
{
    std::lock_guard<std::mutex> guard(control_);
    // The index is not checked here, so the caller must keep it below the number of display modes.
    display_mode_ = display_modes_[size_t(index)]->GetDisplayMode();
}

bool DLCard::start()
{
    std::lock_guard<std::mutex> guard(control_);
    return start_locked();
}

// The caller must hold control_. A std::mutex cannot be locked twice by one thread, which is why
// FormatChanged calls this and not start.
bool DLCard::start_locked()
{
    if (running_) {
        object_error(owner_, "Blackmagic device - can't change settings while running");
        return false;
    }
    // The requested format is tried first, then the other one. With ARGB requested and only 2vuy
    // supported, the card runs in 2vuy and conversion_mark_ becomes true.
    uint32_t format = requested_pixel_format_;
    bool conversion = false;
    if (!supported(input_, display_mode_, format)) {
        format = other_format(format);
        conversion = true;
        if (!supported(input_, display_mode_, format)) {
            object_error(owner_, "Blackmagic device - video input mode not supported (bad pixel format or display mode)");
            return false;
        }
    }
    conversion_mark_ = conversion;
    // A failed step takes back the ones before it, so that the input holds no
    // callback of a card that is not running.
    cap::result r = input_->SetCallback(this);
    if (r != cap::ok) {
        object_error(owner_, "Blackmagic device - SetDelegate failed with result %ld", long(r));
        return false;
    }
    r = input_->EnableVideoInput(display_mode_, format, 0);
    if (r != cap::ok) {
        object_error(owner_, "Blackmagic device - EnableVideoInput failed with result %ld", long(r));
        input_->SetCallback(nullptr);
        return false;
    }
    r = input_->StartStreams();
    if (r != cap::ok) {
        object_error(owner_, "Blackmagic device - StartStreams failed with result %ld", long(r));
        stop_input();
        return false;
    }
    bool first_of_search;
    {
        // Taken while control_ is held, so the order is control_ first, then mutex_. Taking them
        // the other way round elsewhere could deadlock.
        vxl::grab::mutex_guard guard(mutex_);
        first_of_search = searching_ && search_index_ == 0;
    }
    if (first_of_search)
        object_post(owner_, "Blackmagic device - searching for valid video input format");
    // Set only after every step worked; a failed start leaves the card free to be started again.
    running_ = true;
    return true;
}

void DLCard::stop_input()
{
    input_->DisableVideoInput();
    input_->SetCallback(nullptr);
}

void DLCard::release_frame()
{
    cap::InputFrame *frame;
    {
        // The pointer is taken out under the lock and released after it, so that the driver's
        // Release does not run while the mutex is held.
        vxl::grab::mutex_guard guard(mutex_);
        frame = current_frame_;
        current_frame_ = nullptr;
        no_input_mark_ = false;
    }
    if (frame)
        frame->Release();
}

// Stopping the streams waits for a callback in progress, which may be a
// restart waiting for the control lock: the lock is let go first, and a
// restart that then finds the card not running leaves it closed.
void DLCard::close()
{
    bool was_running;
    {
        std::lock_guard<std::mutex> guard(control_);
        was_running = running_;
        // Cleared before the streams stop, so that a FormatChanged waiting for the lock sees it
        // and returns without a restart.
        running_ = false;
    }
    if (was_running) {
        input_->StopStreams();
        std::lock_guard<std::mutex> guard(control_);
        stop_input();
    }
    // Comes after the stop, when no further callback can put a new frame in place. It also runs
    // for a card that was not running.
    release_frame();
}

cap::result DLCard::FormatChanged(uint32_t, cap::DisplayMode *mode, uint32_t)
{
    std::lock_guard<std::mutex> guard(control_);
    // The new mode is stored even when the card is not running, so a later start uses it.
    if (mode)
        display_mode_ = mode->GetDisplayMode();
    if (!running_)
        return cap::ok;
    // Inside the callback the stop does not wait for it.
    running_ = false;
    input_->StopStreams();
    stop_input();
    // The frame held so far has the old format and must not be shown as one of the new.
    release_frame();
    // running_ was cleared above, or this would refuse to start. On failure it reports the error
    // and the card stays stopped.
    start_locked();
    return cap::ok;
}

cap::result DLCard::FrameArrived(cap::InputFrame *frame)
{
    if (!frame)
        return cap::ok;
    const bool has_source = !(frame->GetFlags() & cap::frame_no_input_source);
    cap::InputFrame *replaced;
    {
        vxl::grab::mutex_guard guard(mutex_);
        replaced = current_frame_;
        if (has_source) {
            frame_while_searching_mark_ |= searching_;
            // The reference is added before the frame is stored, so that it outlives this
            // callback; release_frame or the next arrival gives it back.
            frame->AddRef();
            current_frame_ = frame;
            new_frame_mark_ = true;
        } else {
            // Without a signal the older frame is dropped as well, and the mark is raised only
            // during a search. new_frame_mark_ is not touched.
            no_input_mark_ |= searching_;
            current_frame_ = nullptr;
        }
    }
    // Released outside the lock, as in release_frame.
    if (replaced)
        replaced->Release();
    return cap::ok;
}
