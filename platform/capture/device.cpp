// A simulated device: its model name, display modes with their support
// answers and signals, and its input, whose frame thread delivers frames at
// the mode's rate or one at a time, and format changes, to the callback.
#include "capture/sim.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <string>
#include <thread>

namespace capture::sim {

namespace {

// Simulates a capture device whose input hands frames and format changes to a client callback on a
// thread of its own. The device changes the state in a shared stream under its lock and signals
// the thread, which serves queued requests first and otherwise paces free-running frames. A client
// enables a mode, then starts the streams; the first start creates the thread, which lasts until
// the device is destroyed. Interface calls ask a seam first, so that a test can make them fail
// before they change anything.
class mode final : public counted<DisplayMode> {
public:
    explicit mode(const mode_spec &s) : spec(s), name(s.name ? s.name : ""), signal(s.signal) {}
    result QueryInterface(const interface_id &id, void **out) override { return query(this, id, base_interface, out); }
    result GetName(const char **out) override
    {
        // A mode without a name still answers ok, with null.
        const result r = seam(call::get_name);
        *out = r == ok && spec.name ? name.c_str() : nullptr;
        return r;
    }
    uint32_t GetDisplayMode() override { return spec.code; }

    const mode_spec spec;
    // An owned copy of the text; spec.name is afterwards only tested for null, so the caller's
    // string need not outlive the constructor.
    const std::string name;
    // Atomic because set_signal writes it without the stream's lock while the frame thread may be
    // reading it. spec.signal is only the starting value.
    std::atomic<bool> signal;
};

// Holds its own list and a reference to each mode, so an iteration can outlast the device. It runs
// forward once, with no way back to the start.
class mode_iterator final : public counted<DisplayModeIterator> {
public:
    explicit mode_iterator(std::vector<mode *> modes) : modes_(std::move(modes))
    {
        for (mode *m : modes_)
            m->AddRef();
    }
    ~mode_iterator() override
    {
        for (mode *m : modes_)
            m->Release();
    }
    result QueryInterface(const interface_id &id, void **out) override { return query(this, id, base_interface, out); }
    result Next(DisplayMode **out) override
    {
        *out = nullptr;
        if (const result r = seam(call::next_display_mode))
            return r;
        if (next_ == modes_.size())
            return no_more;
        modes_[next_]->AddRef();
        *out = modes_[next_++];
        return ok;
    }

private:
    std::vector<mode *> modes_;
    size_t next_ = 0;
};

// What the input and its frame thread share; the thread keeps it alive.
struct stream {
    std::mutex lock;
    // Shared by the frame thread, StopStreams and ask, which wait for different things, so signals
    // use notify_all; waking just one could pick the wrong waiter.
    std::condition_variable changed;
    // Guarded by lock. Streaming implies enabled and a current mode: starting requires enabled,
    // enabling is refused while streaming, and disabling clears both.
    bool quit = false, enabled = false, streaming = false, free_running = false, in_callback = false;
    mode *current = nullptr; // while enabled
    uint32_t format = 0;
    InputCallback *callback = nullptr;
    std::thread::id thread;
    struct request {
        mode *format_change; // null: a frame
        bool done = false, delivered = false;
    };
    std::deque<request *> requests;
    std::atomic<int64_t> frames{0};
    std::shared_ptr<frame_pool> pool = std::make_shared<frame_pool>();

    // Runs one callback with the lock let go; false when there is none to run.
    bool call_back(std::unique_lock<std::mutex> &held, mode *format_change)
    {
        if (!streaming || !callback || !current)
            return false;
        InputCallback *cb = callback;
        // Our own reference, because SetCallback may replace and release this callback while the
        // lock is let go.
        cb->AddRef();
        InputFrame *frame = nullptr;
        if (!format_change)
            frame = make_frame(pool, format, frames++, current->spec.width, current->spec.height, current->signal);
        // Set before the lock is let go, so StopStreams cannot miss a callback that is about to
        // begin.
        in_callback = true;
        held.unlock();
        if (frame) {
            cb->FrameArrived(frame);
            frame->Release();
        } else {
            cb->FormatChanged(format_event_display_mode, format_change, 0);
        }
        // Done before taking the lock again: this may be the last reference, and the client's
        // destructor may call back into the input, which locks the same mutex.
        cb->Release();
        held.lock();
        in_callback = false;
        changed.notify_all();
        return true;
    }

    void run()
    {
        std::unique_lock<std::mutex> held(lock);
        thread = std::this_thread::get_id();
        auto due = std::chrono::steady_clock::now();
        while (!quit) {
            if (!requests.empty()) {
                request *r = requests.front();
                requests.pop_front();
                r->delivered = call_back(held, r->format_change);
                // The request lives on the stack of the thread waiting in ask. The lock is held
                // again here, so that thread cannot return before the loop has finished with r.
                r->done = true;
                changed.notify_all();
            } else if (streaming && free_running && current) {
                const auto now = std::chrono::steady_clock::now();
                if (now < due) {
                    // Any signal ends the wait early, so the loop starts over and looks at quit,
                    // requests and the flags again.
                    changed.wait_until(held, due);
                    continue;
                }
                // Counted from now, not from the old due time, so a slow callback delays later
                // frames instead of causing a burst. A rate of 25 gives 40 ms.
                due = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(1.0 / current->spec.rate));
                call_back(held, nullptr);
            } else {
                changed.wait(held);
            }
        }
    }
};

// One reference count for the device and its input.
class device final : public counted<Device>, public Input {
public:
    device(const char *model, bool with_input) : model_(model ? model : ""), with_input_(with_input) {}
    ~device() override
    {
        {
            std::lock_guard<std::mutex> guard(stream_->lock);
            stream_->quit = true;
            stream_->changed.notify_all();
        }
        // The last reference may be dropped inside a callback, on the frame thread itself, which
        // cannot join itself. Detached, it finishes on its own share of the stream and leaves at
        // quit. Otherwise the join comes before the modes are released, as the thread reads them.
        if (thread_.joinable())
            thread_.get_id() == std::this_thread::get_id() ? thread_.detach() : thread_.join();
        for (mode *m : modes_)
            m->Release();
    }

    // Device and Input each bring their own Unknown base; these overrides serve both, and without
    // them the ones from Input would stay pure.
    uint32_t AddRef() override { return counted::AddRef(); }
    uint32_t Release() override { return counted::Release(); }
    // The two interfaces sit at different addresses within the object, so each pointer is cast to
    // its exact type before it becomes void. The base interface is answered through Device.
    result QueryInterface(const interface_id &id, void **out) override
    {
        *out = nullptr;
        if (id == input_interface) {
            if (const result r = seam(call::get_input))
                return r;
            if (!with_input_)
                return no_interface;
            *out = static_cast<Input *>(this);
        } else if (id == base_interface) {
            *out = static_cast<Device *>(this);
        } else {
            return no_interface;
        }
        AddRef();
        return ok;
    }

    result GetModelName(const char **name) override
    {
        const result r = seam(call::get_model_name);
        *name = r == ok ? model_.c_str() : nullptr;
        return r;
    }

    result DoesSupportVideoMode(uint32_t code, uint32_t format, uint32_t, mode_support *support) override
    {
        if (const result r = seam(call::does_support_video_mode))
            return r;
        *support = answer(code, format);
        return ok;
    }
    result GetDisplayModeIterator(DisplayModeIterator **iterator) override
    {
        const result r = seam(call::get_display_mode_iterator);
        *iterator = r == ok ? new mode_iterator(modes_) : nullptr;
        return r;
    }
    result EnableVideoInput(uint32_t code, uint32_t format, uint32_t) override
    {
        if (const result r = seam(call::enable_video_input))
            return r;
        mode *m = find(code);
        std::lock_guard<std::mutex> guard(stream_->lock);
        // The mode cannot be changed while streaming; the client has to stop first.
        if (!m || stream_->streaming || answer(code, format) == mode_support::not_supported)
            return fail;
        stream_->enabled = true;
        stream_->current = m;
        stream_->format = format;
        return ok;
    }
    result DisableVideoInput() override
    {
        if (const result r = seam(call::disable_video_input))
            return r;
        std::lock_guard<std::mutex> guard(stream_->lock);
        // Also ends the streaming, but unlike StopStreams does not wait for a callback in
        // progress.
        stream_->enabled = stream_->streaming = false;
        stream_->current = nullptr;
        return ok;
    }
    result StartStreams() override
    {
        if (const result r = seam(call::start_streams))
            return r;
        std::lock_guard<std::mutex> guard(stream_->lock);
        if (!stream_->enabled || stream_->streaming)
            return fail;
        stream_->streaming = true;
        // Made once and kept through later stops and starts. It captures the shared stream, not
        // the device, so it can outlive the device.
        if (!thread_.joinable())
            thread_ = std::thread([s = stream_] { s->run(); });
        stream_->changed.notify_all();
        return ok;
    }
    result StopStreams() override
    {
        if (const result r = seam(call::stop_streams))
            return r;
        std::unique_lock<std::mutex> held(stream_->lock);
        stream_->streaming = false;
        // On the frame thread the callback in progress is the caller itself, and waiting for it
        // would never end.
        if (stream_->thread != std::this_thread::get_id())
            stream_->changed.wait(held, [&] { return !stream_->in_callback; });
        return ok;
    }
    result SetCallback(InputCallback *callback) override
    {
        if (const result r = seam(call::set_callback))
            return r;
        // Taken before the previous one is released, so setting the same callback again cannot
        // drop its last reference.
        if (callback)
            callback->AddRef();
        InputCallback *previous;
        {
            std::lock_guard<std::mutex> guard(stream_->lock);
            previous = stream_->callback;
            stream_->callback = callback;
        }
        // Outside the lock, since the release may run client code that calls the input.
        if (previous)
            previous->Release();
        return ok;
    }

    // ---- the controls ----
    void add(const mode_spec &s) { modes_.push_back(new mode(s)); }
    void set(uint32_t code, uint32_t format, mode_support s)
    {
        std::lock_guard<std::mutex> guard(support_lock_);
        support_[{code, format}] = s;
    }
    mode *find(uint32_t code)
    {
        for (mode *m : modes_)
            if (m->spec.code == code)
                return m;
        return nullptr;
    }
    // Must not be called from a callback: it waits for the very thread that would be running it.
    // After a stop the thread still answers, with delivered false.
    bool ask(mode *format_change)
    {
        stream::request r{format_change};
        std::unique_lock<std::mutex> held(stream_->lock);
        if (!thread_.joinable())
            return false;
        stream_->requests.push_back(&r);
        stream_->changed.notify_all();
        stream_->changed.wait(held, [&] { return r.done; });
        return r.delivered;
    }
    std::shared_ptr<stream> stream_ = std::make_shared<stream>();

private:
    mode_support answer(uint32_t code, uint32_t format)
    {
        // This comes before the table, so an answer set for a mode the device does not have is
        // ignored.
        if (!find(code) || (format != format_2vuy && format != format_argb))
            return mode_support::not_supported;
        // EnableVideoInput gets here holding the stream's lock, so that lock must never be taken
        // while this one is held.
        std::lock_guard<std::mutex> guard(support_lock_);
        auto it = support_.find({code, format});
        return it == support_.end() ? mode_support::supported : it->second;
    }

    const std::string model_;
    const bool with_input_;
    std::vector<mode *> modes_;
    std::mutex support_lock_;
    std::map<std::pair<uint32_t, uint32_t>, mode_support> support_;
    std::thread thread_;
};

device *sim_of(Device *d) { return static_cast<device *>(d); }

} // namespace

Device *make_device(const char *model_name, bool with_input) { return new device(model_name, with_input); }

void add_mode(Device *d, const mode_spec &m) { sim_of(d)->add(m); }

void set_support(Device *d, uint32_t mode, uint32_t format, mode_support support) { sim_of(d)->set(mode, format, support); }

void set_signal(Device *d, uint32_t code, bool signal)
{
    if (mode *m = sim_of(d)->find(code))
        m->signal = signal;
}

long references(Device *d) { return sim_of(d)->count(); }

void set_free_running(Device *d, bool on)
{
    stream &s = *sim_of(d)->stream_;
    std::lock_guard<std::mutex> guard(s.lock);
    s.free_running = on;
    // Wakes a thread that is sleeping without a deadline, so that it begins pacing frames.
    s.changed.notify_all();
}

bool deliver(Device *d) { return sim_of(d)->ask(nullptr); }

// Only reports the change: the current mode stays until the client enables another. An unknown
// code returns false without asking the thread.
bool change_format(Device *d, uint32_t code)
{
    mode *m = sim_of(d)->find(code);
    return m && sim_of(d)->ask(m);
}

bool streaming(Device *d)
{
    stream &s = *sim_of(d)->stream_;
    std::lock_guard<std::mutex> guard(s.lock);
    return s.streaming;
}

bool has_callback(Device *d)
{
    stream &s = *sim_of(d)->stream_;
    std::lock_guard<std::mutex> guard(s.lock);
    return s.callback != nullptr;
}

// Counted as each frame is made, just before its callback runs, and not reset by a stop or a new
// mode.
int64_t frames_delivered(Device *d) { return sim_of(d)->stream_->frames.load(); }

bool frames_intact(Device *d) { return sim_of(d)->stream_->pool->intact(); }

} // namespace capture::sim
