// The simulated card's software: whether it is installed, its seams and
// version, the entry points, and the discoveries that hear of devices
// plugged in and out on the card's own thread.
#include "capture/sim.hpp"

#include <algorithm>
#include <thread>

namespace capture::sim {

namespace {

// Keeps one process-wide record of the simulated card, which the entry points, iterators and
// discoveries all consult. Creation succeeds only while the card is installed and seam reports ok
// for that call. Plugging, unplugging and installing a callback each change the lists and run
// notify under the same lock, so a listener gets the devices already present first and later
// changes in order. As that lock is held during callbacks, a callback must not itself plug, unplug
// or change notifications, or it would wait for itself.
struct software {
    std::atomic<bool> installed{false};
    std::atomic<int64_t> version{0x01020300};
    std::atomic<result> failures[size_t(call::count)] = {};
    // Held while notifications run, so that uninstalling waits for them.
    std::mutex lock;
    std::vector<Device *> plugged;
    std::vector<DeviceNotificationCallback *> listeners;
};

software &card()
{
    // The object is never deleted, so it stays usable for code that runs while the process shuts
    // down.
    static software *s = new software;
    return *s;
}

// Runs the notification of each listener on a thread of the card's own.
// Caller holds the lock.
void notify(Device *device, bool arrived, const std::vector<DeviceNotificationCallback *> &listeners)
{
    // The callbacks run on another thread, but the join makes the call synchronous: the captured
    // references stay valid and the listeners have returned before the caller drops the lock.
    std::thread([&] {
        for (DeviceNotificationCallback *l : listeners)
            arrived ? l->DeviceArrived(device) : l->DeviceRemoved(device);
    }).join();
}

class device_iterator final : public counted<DeviceIterator> {
    class information final : public counted<ApiInformation> {
    public:
        result QueryInterface(const interface_id &id, void **out) override
        {
            return query(this, id, api_information_interface, out);
        }
        result GetInteger(uint32_t id, int64_t *value) override
        {
            if (const result r = seam(call::get_integer))
                return r;
            if (id != api_version)
                return fail;
            *value = card().version.load();
            return ok;
        }
    };

public:
    result QueryInterface(const interface_id &id, void **out) override
    {
        // This request yields a separate object whose count starts at one for the caller; the
        // iterator's own count doesn't change.
        if (id == api_information_interface) {
            const result r = seam(call::get_api_information);
            *out = r == ok ? static_cast<ApiInformation *>(new information) : nullptr;
            return r;
        }
        return query(this, id, base_interface, out);
    }
};

class discovery final : public counted<Discovery> {
public:
    ~discovery() override { UninstallDeviceNotifications(); }
    result QueryInterface(const interface_id &id, void **out) override { return query(this, id, base_interface, out); }

    result InstallDeviceNotifications(DeviceNotificationCallback *callback) override
    {
        if (const result r = seam(call::install_notifications))
            return r;
        // A discovery holds one callback at a time; a second install fails until the first is
        // uninstalled.
        if (!callback || callback_)
            return fail;
        software &s = card();
        std::lock_guard<std::mutex> guard(s.lock);
        callback->AddRef();
        callback_ = callback;
        s.listeners.push_back(callback);
        // Only the new callback is passed, since listeners installed earlier have already heard of
        // these devices.
        for (Device *d : s.plugged)
            notify(d, true, {callback});
        return ok;
    }

    result UninstallDeviceNotifications() override
    {
        if (const result r = seam(call::uninstall_notifications))
            return r;
        // The callback is taken out under the lock but released after it, because the last Release
        // may run a destructor that needs the lock. Without a callback this does nothing and still
        // returns ok.
        DeviceNotificationCallback *gone = nullptr;
        {
            software &s = card();
            std::lock_guard<std::mutex> guard(s.lock);
            std::erase(s.listeners, callback_);
            std::swap(gone, callback_);
        }
        if (gone)
            gone->Release();
        return ok;
    }

private:
    DeviceNotificationCallback *callback_ = nullptr;
};

} // namespace

// Reading doesn't use up a chosen failure: it applies to every such call until set_failure changes
// it or uninstall clears it.
result seam(call c) { return card().failures[size_t(c)].load(std::memory_order_relaxed); }

void install() { card().installed = true; }

void uninstall()
{
    software &s = card();
    s.installed = false;
    for (auto &f : s.failures)
        f = ok;
    // The devices are moved out under the lock and released after it. Listeners stay registered
    // and get no DeviceRemoved.
    std::vector<Device *> out;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        out.swap(s.plugged);
    }
    for (Device *d : out)
        d->Release();
}

void set_api_version(int64_t version) { card().version = version; }

void set_failure(call c, result r) { card().failures[size_t(c)] = r; }

void plug(Device *device)
{
    software &s = card();
    std::lock_guard<std::mutex> guard(s.lock);
    // Plugging a device twice is ignored, so the list holds one reference for each device.
    if (std::find(s.plugged.begin(), s.plugged.end(), device) != s.plugged.end())
        return;
    device->AddRef();
    s.plugged.push_back(device);
    notify(device, true, s.listeners);
}

void unplug(Device *device)
{
    software &s = card();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        auto it = std::find(s.plugged.begin(), s.plugged.end(), device);
        if (it == s.plugged.end())
            return;
        s.plugged.erase(it);
        notify(device, false, s.listeners);
    }
    // The list's reference is dropped last, so the device is still alive while listeners hear of
    // its removal.
    device->Release();
}

} // namespace capture::sim

namespace capture {

namespace {
bool made(sim::call c) { return sim::card().installed && sim::seam(c) == ok; }
} // namespace

DeviceIterator *create_device_iterator()
{
    return made(sim::call::create_device_iterator) ? new sim::device_iterator : nullptr;
}

Discovery *create_discovery() { return made(sim::call::create_discovery) ? new sim::discovery : nullptr; }

VideoConversion *create_video_conversion()
{
    return made(sim::call::create_video_conversion) ? sim::make_conversion() : nullptr;
}

} // namespace capture
