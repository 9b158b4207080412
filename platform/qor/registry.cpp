// Objects registered under names, their attached clients and notifications.
#include "internal.hpp"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <thread>

namespace {

using reg_key = std::pair<qor_symbol *, qor_symbol *>; // namespace, name

// Binds objects to a namespace and name, and passes notifications from a registered object to the
// clients attached to that name. Three maps describe the same links by name, object and client, so
// they must change together under the one lock. Handlers run with the lock released; each running
// one is recorded as a delivery, and freeing a client waits for those on other threads. Two
// separate counts keep an object alive: joins to its name, and retains, which also work without a
// registration.
struct registration {
    void *object = nullptr;
    long refs = 1; // registrations and joins still to be released
    std::vector<void *> clients;
};

// A notification being delivered, so that a client freed on another thread
// waits until its handler has returned.
struct delivery {
    const void *client;
    std::thread::id thread;
};

struct registry_state {
    std::mutex lock;
    std::condition_variable delivered;
    std::map<reg_key, registration> by_name;
    std::unordered_map<const void *, reg_key> by_object;
    std::unordered_map<const void *, std::vector<reg_key>> by_client;
    std::vector<delivery> deliveries;
    std::unordered_map<const void *, long> retains; // holders beyond the first (object_retain)
};

// Never destroyed, so objects freed late in the process's exit can still reach it.
registry_state &registry()
{
    static registry_state *r = new registry_state;
    return *r;
}

void forget_client(registry_state &r, const reg_key &key, const void *client)
{
    auto it = r.by_client.find(client);
    if (it == r.by_client.end())
        return;
    // Removes the client's side of the link only; callers take it out of the registration's own
    // list.
    std::erase(it->second, key);
    if (it->second.empty())
        r.by_client.erase(it);
}

bool attached(const registry_state &r, const reg_key &key, const void *client)
{
    auto it = r.by_client.find(client);
    return it != r.by_client.end() && std::find(it->second.begin(), it->second.end(), key) != it->second.end();
}

// Drops a registration; its clients are returned so they can be told.
std::vector<void *> drop(registry_state &r, const reg_key &key)
{
    auto it = r.by_name.find(key);
    if (it == r.by_name.end())
        return {};
    // The list is moved out first, because erasing the registration below destroys it.
    std::vector<void *> clients = std::move(it->second.clients);
    for (void *c : clients)
        forget_client(r, key, c);
    r.by_object.erase(it->second.object);
    r.by_name.erase(it);
    return clients;
}

// Sends "notify" to each client that is still there when its turn comes:
// attached to the name (when `still_attached`) and not freed meanwhile.
void deliver(const std::vector<void *> &clients, const reg_key &key, bool still_attached,
             qor_symbol *msg, void *sender, void *data)
{
    registry_state &r = registry();
    const auto self = std::this_thread::get_id();
    for (void *client : clients) {
        {
            std::lock_guard<std::mutex> guard(r.lock);
            // The checks and the recording share one lock, so registry_object_freed either removes
            // the client before this point or sees the delivery and waits for it.
            if ((still_attached && !attached(r, key, client)) || !object_islive(client))
                continue;
            r.deliveries.push_back({client, self});
        }
        // The lock is not held here, so a handler may itself attach, detach, notify or free
        // objects.
        object_method_imp(client, qor::sym().notify, key.second, msg, sender, data, nullptr, nullptr,
                          nullptr, nullptr);
        std::lock_guard<std::mutex> guard(r.lock);
        // Nested notifications can leave several equal records for one client and thread; removing
        // any one of them keeps the count right.
        auto it = std::find_if(r.deliveries.begin(), r.deliveries.end(), [&](const delivery &d) {
            return d.client == client && d.thread == self;
        });
        r.deliveries.erase(it);
        r.delivered.notify_all();
    }
}

} // namespace

namespace qor {

// Gives up one hold and returns true while others remain. Retains are used up before joins: with
// one retain and refs at 2, the first two calls return true and the third returns false. The last
// registration is left in place for registry_object_freed to drop.
bool registry_release(void *o)
{
    registry_state &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // A retained object stays until its last holder lets go.
    if (auto held = r.retains.find(o); held != r.retains.end()) {
        if (--held->second == 0)
            r.retains.erase(held);
        return true;
    }
    auto it = r.by_object.find(o);
    if (it == r.by_object.end())
        return false;
    registration &reg = r.by_name[it->second];
    if (reg.refs <= 1)
        return false;
    --reg.refs;
    return true;
}

void registry_object_freed(void *o)
{
    registry_state &r = registry();
    std::vector<void *> clients;
    reg_key key{};
    {
        std::unique_lock<std::mutex> guard(r.lock);
        auto it = r.by_object.find(o);
        if (it != r.by_object.end()) {
            key = it->second;
            clients = drop(r, key);
        }
        // A freed client is attached to nothing any more, and handlers already
        // running for it on other threads finish first.
        auto c = r.by_client.find(o);
        if (c != r.by_client.end()) {
            // Every name the client was attached to must forget it, or a later notification would
            // copy a dangling pointer.
            for (const reg_key &k : c->second) {
                auto reg = r.by_name.find(k);
                if (reg != r.by_name.end())
                    std::erase(reg->second.clients, o);
            }
            r.by_client.erase(c);
        }
        const auto self = std::this_thread::get_id();
        // The wait releases the lock so that the other threads can finish their deliveries. This
        // thread's own are left out, since a client freed inside its own handler would otherwise
        // wait for itself forever.
        r.delivered.wait(guard, [&] {
            return std::none_of(r.deliveries.begin(), r.deliveries.end(),
                                [&](const delivery &d) { return d.client == o && d.thread != self; });
        });
    }
    // An object attached to its own name must not be told of its own end.
    std::erase(clients, o);
    // The attachment test is off because drop has already detached these clients; deliver still
    // skips those no longer live.
    deliver(clients, key, false, sym().free, o, nullptr);
}

} // namespace qor

extern "C" {

QOR_API qor_err object_retain(void *o)
{
    if (!object_islive(o))
        return QOR_ERR_INVALID_PTR;
    registry_state &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    ++r.retains[o];
    return QOR_ERR_NONE;
}

// Returns the object that holds the name afterwards, which may not be the one passed in. If
// another object already holds it, the one passed in is freed and the caller must use the result.
// Registering the holder again under its own name changes nothing and adds no reference.
QOR_API void *object_register(qor_symbol *name_space, qor_symbol *name, void *o)
{
    if (!name_space || !name || !object_islive(o))
        return nullptr;
    registry_state &r = registry();
    reg_key key{name_space, name};
    void *holder = nullptr;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        auto it = r.by_name.find(key);
        if (it == r.by_name.end()) {
            auto old = r.by_object.find(o);
            if (old != r.by_object.end())
                drop(r, reg_key(old->second)); // an object holds one name at a time
            r.by_name[key].object = o;
            r.by_object[o] = key;
            return o;
        }
        holder = it->second.object;
        if (holder == o)
            return o;
        // The first join raises refs from 1 to 2, so two releases are then needed.
        ++it->second.refs; // a join: the holder stays until every party has let go
    }
    // Done after the lock's scope ends, as the mutex is not recursive.
    object_free(o); // callers go on with the holder
    return holder;
}

QOR_API qor_err object_unregister(void *o)
{
    registry_state &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.by_object.find(o);
    if (!o || it == r.by_object.end())
        return QOR_ERR_GENERIC;
    // A copy, because drop erases the map entry that the key is read from.
    reg_key key = it->second;
    registration &reg = r.by_name[key];
    if (reg.refs > 1)
        --reg.refs;
    else
        drop(r, key);
    return QOR_ERR_NONE;
}

QOR_API void *object_findregistered(qor_symbol *name_space, qor_symbol *name)
{
    registry_state &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.by_name.find({name_space, name});
    return it == r.by_name.end() ? nullptr : it->second.object;
}

// Either output may be null; those given are set to null when the object is not registered.
QOR_API qor_err object_findregisteredbyptr(qor_symbol **name_space, qor_symbol **name, const void *o)
{
    registry_state &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.by_object.find(o);
    if (name_space)
        *name_space = it == r.by_object.end() ? nullptr : it->second.first;
    if (name)
        *name = it == r.by_object.end() ? nullptr : it->second.second;
    return it == r.by_object.end() ? QOR_ERR_GENERIC : QOR_ERR_NONE;
}

// Works only for a name that is already registered; nothing is remembered for later. Attaching
// twice keeps a single link, so one detach undoes it.
QOR_API void *object_attach(qor_symbol *name_space, qor_symbol *name, void *client)
{
    if (!client)
        return nullptr;
    registry_state &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    reg_key key{name_space, name};
    auto it = r.by_name.find(key);
    if (it == r.by_name.end())
        return nullptr;
    auto &clients = it->second.clients;
    if (std::find(clients.begin(), clients.end(), client) == clients.end()) {
        clients.push_back(client);
        r.by_client[client].push_back(key);
    }
    return it->second.object;
}

QOR_API qor_err object_detach(qor_symbol *name_space, qor_symbol *name, void *client)
{
    registry_state &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    reg_key key{name_space, name};
    auto it = r.by_name.find(key);
    if (it == r.by_name.end())
        return QOR_ERR_GENERIC;
    auto &clients = it->second.clients;
    auto c = std::find(clients.begin(), clients.end(), client);
    if (c == clients.end())
        return QOR_ERR_GENERIC;
    clients.erase(c);
    forget_client(r, key, client);
    return QOR_ERR_NONE;
}

QOR_API qor_err object_notify(void *o, qor_symbol *msg, void *data)
{
    registry_state &r = registry();
    std::vector<void *> clients;
    reg_key key;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        auto it = r.by_object.find(o);
        if (it == r.by_object.end())
            return QOR_ERR_NONE;
        key = it->second;
        // Handlers may change the client list, so delivery walks a copy and checks each client
        // again just before its turn.
        clients = r.by_name[key].clients;
    }
    deliver(clients, key, true, msg, o, data);
    return QOR_ERR_NONE;
}

} // extern "C"
