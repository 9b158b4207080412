// Objects registered under names, their attached clients and notifications.
#include "internal.hpp"

#include <algorithm>
#include <map>

namespace {

using reg_key = std::pair<qor_symbol *, qor_symbol *>; // namespace, name

struct registration {
    void *object = nullptr;
    std::vector<void *> clients;
};

struct registry_state {
    std::mutex lock;
    std::map<reg_key, registration> by_name;
    std::unordered_map<const void *, reg_key> by_object;
    std::unordered_map<const void *, std::vector<reg_key>> by_client;
};

registry_state &registry()
{
    static registry_state *r = new registry_state;
    return *r;
}

void forget_client(registry_state &r, const reg_key &key, void *client)
{
    auto it = r.by_client.find(client);
    if (it == r.by_client.end())
        return;
    std::erase(it->second, key);
    if (it->second.empty())
        r.by_client.erase(it);
}

// Drops a registration; its clients are returned so they can be told.
std::vector<void *> drop(registry_state &r, const reg_key &key)
{
    auto it = r.by_name.find(key);
    if (it == r.by_name.end())
        return {};
    std::vector<void *> clients = std::move(it->second.clients);
    for (void *c : clients)
        forget_client(r, key, c);
    r.by_object.erase(it->second.object);
    r.by_name.erase(it);
    return clients;
}

void send_notify(void *client, qor_symbol *name, qor_symbol *msg, void *sender, void *data)
{
    object_method_imp(client, qor::sym().notify, name, msg, sender, data, nullptr, nullptr, nullptr,
                      nullptr);
}

} // namespace

namespace qor {

void registry_object_freed(void *o)
{
    registry_state &r = registry();
    std::vector<void *> clients;
    reg_key key{};
    {
        std::lock_guard<std::mutex> guard(r.lock);
        auto it = r.by_object.find(o);
        if (it != r.by_object.end()) {
            key = it->second;
            clients = drop(r, key);
        }
        // A freed client is attached to nothing any more.
        auto c = r.by_client.find(o);
        if (c != r.by_client.end()) {
            for (const reg_key &k : c->second) {
                auto reg = r.by_name.find(k);
                if (reg != r.by_name.end())
                    std::erase(reg->second.clients, o);
            }
            r.by_client.erase(c);
        }
    }
    for (void *client : clients)
        if (client != o)
            send_notify(client, key.second, sym().free, o, nullptr);
}

} // namespace qor

extern "C" {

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
        if (it != r.by_name.end()) {
            holder = it->second.object;
        } else {
            auto old = r.by_object.find(o);
            if (old != r.by_object.end())
                drop(r, old->second); // an object holds one name at a time
            r.by_name[key].object = o;
            r.by_object[o] = key;
            return o;
        }
    }
    if (holder != o)
        object_free(o); // the name is taken: callers go on with its holder
    return holder;
}

QOR_API qor_err object_unregister(void *o)
{
    registry_state &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.by_object.find(o);
    if (!o || it == r.by_object.end())
        return QOR_ERR_GENERIC;
    drop(r, reg_key(it->second));
    return QOR_ERR_NONE;
}

QOR_API void *object_findregistered(qor_symbol *name_space, qor_symbol *name)
{
    registry_state &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.by_name.find({name_space, name});
    return it == r.by_name.end() ? nullptr : it->second.object;
}

QOR_API qor_err object_findregisteredbyptr(qor_symbol **name_space, qor_symbol **name, const void *o)
{
    registry_state &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.by_object.find(o);
    if (it == r.by_object.end()) {
        if (name_space)
            *name_space = nullptr;
        if (name)
            *name = nullptr;
        return QOR_ERR_GENERIC;
    }
    if (name_space)
        *name_space = it->second.first;
    if (name)
        *name = it->second.second;
    return QOR_ERR_NONE;
}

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
    qor_symbol *name = nullptr;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        auto it = r.by_object.find(o);
        if (it == r.by_object.end())
            return QOR_ERR_NONE;
        name = it->second.second;
        clients = r.by_name[it->second].clients;
    }
    for (void *client : clients)
        send_notify(client, name, msg, o, data);
    return QOR_ERR_NONE;
}

} // extern "C"
