// Devices coming and going: the discovery's callback on the card's thread,
// and the device messages it sends the owner on the main thread.
#include "video/grab/grab.hpp"

#include <algorithm>

namespace {

// A device message waiting in the main queue. The queue drops it silently
// when its owner is freed first, and the grabber may be freed before it
// runs: so it is found here by number, and whoever takes it out of the list
// releases its device.
struct device_message {
    int64_t number;
    BlackmagicGrab *grab;
    cap::Device *device;
};

struct waiting_messages {
    std::mutex lock;
    int64_t next = 0;
    std::vector<device_message> list;
};

waiting_messages &waiting()
{
    static waiting_messages *w = new waiting_messages;
    return *w;
}

cap::Device *take_waiting(int64_t number)
{
    waiting_messages &w = waiting();
    std::lock_guard<std::mutex> guard(w.lock);
    auto it = std::find_if(w.list.begin(), w.list.end(), [&](const device_message &m) { return m.number == number; });
    if (it == w.list.end())
        return nullptr;
    cap::Device *device = it->device;
    w.list.erase(it);
    return device;
}

void send_device_message(void *owner, qor_symbol *message, long argc, qor_atom *argv)
{
    cap::Device *device = argc == 1 ? take_waiting(atom_getlong(argv)) : nullptr;
    if (!device)
        return;
    object_method(owner, message, device);
    device->Release();
}

} // namespace

namespace vxl::grab {

void post_device_message(BlackmagicGrab *grab, qor_symbol *message, cap::Device *device)
{
    device->AddRef();
    qor_atom number;
    {
        waiting_messages &w = waiting();
        std::lock_guard<std::mutex> guard(w.lock);
        atom_setlong(&number, ++w.next);
        w.list.push_back({w.next, grab, device});
    }
    defer_low(grab->owner, send_device_message, message, 1, &number);
}

void drop_device_messages(BlackmagicGrab *grab)
{
    std::vector<cap::Device *> dropped;
    {
        waiting_messages &w = waiting();
        std::lock_guard<std::mutex> guard(w.lock);
        std::erase_if(w.list, [&](const device_message &m) {
            if (m.grab == grab)
                dropped.push_back(m.device);
            return m.grab == grab;
        });
    }
    for (cap::Device *d : dropped)
        d->Release();
}

} // namespace vxl::grab

DeckLinkDeviceDiscovery::DeckLinkDeviceDiscovery(BlackmagicGrab *grab) : grab_(grab) {}

DeckLinkDeviceDiscovery::~DeckLinkDeviceDiscovery()
{
    if (discovery_)
        discovery_->Release();
}

void DeckLinkDeviceDiscovery::install()
{
    discovery_ = cap::create_discovery();
    if (discovery_)
        discovery_->InstallDeviceNotifications(this);
}

void DeckLinkDeviceDiscovery::uninstall()
{
    if (discovery_)
        discovery_->UninstallDeviceNotifications();
}

cap::result DeckLinkDeviceDiscovery::QueryInterface(const cap::interface_id &id, void **out)
{
    return vxl::grab::answer_query<cap::DeviceNotificationCallback>(this, id, cap::notification_callback_interface, out);
}

cap::result DeckLinkDeviceDiscovery::DeviceArrived(cap::Device *device)
{
    vxl::grab::post_device_message(grab_, gensym("device_added"), device);
    return cap::ok;
}

cap::result DeckLinkDeviceDiscovery::DeviceRemoved(cap::Device *device)
{
    vxl::grab::post_device_message(grab_, gensym("device_removed"), device);
    return cap::ok;
}
