// The handles of the library objects made for Java. `_p_obj` holds a handle,
// never an address: a number the bridge gave out once, taken back only from
// the Java instance it was given to, and never given out again. Every call on
// an object counts as in flight for its length; `_free` refuses new calls at
// once, and the object goes when the last call in flight has ended.
#include "host/java.hpp"
#include "qor/queue.h"

#include <mutex>
#include <unordered_map>
#include <utility>

namespace {

using vxl::java::check_exception;
using vxl::java::state;

struct record {
    void *object;
    jweak owner;          // the Java instance the handle was given to
    long calls = 0;       // calls and notifications in flight
    bool freeing = false; // `_free` has run: the last call to end frees the object
    bool claimed = false; // see pinned::claim
};

struct handle_table {
    std::mutex lock; // held for lookups only, never across the library or Java code
    std::unordered_map<jlong, record> records;
    jlong last = 0;
};

handle_table &table()
{
    static handle_table *t = new handle_table; // notifications may come while the process ends
    return *t;
}

void free_now(void *o, qor_symbol *, long, qor_atom *)
{
    freeobject(o);
}

// The object of a record taken out of the table goes: on the main queue when
// its last call was a listener's notification, which the listener is still
// running on this thread.
void dispose(JNIEnv *env, const record &r, bool in_notification)
{
    env->DeleteWeakGlobalRef(r.owner);
    if (in_notification)
        defer_low(r.object, free_now, nullptr, 0, nullptr);
    else
        freeobject(r.object);
}

} // namespace

namespace vxl::java {

jlong adopt(JNIEnv *env, jobject owner, void *o)
{
    jweak w = env->NewWeakGlobalRef(owner);
    if (check_exception(env) || !w)
        return 0;
    handle_table &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    jlong h = ++t.last;
    t.records.emplace(h, record{o, w});
    return h;
}

void free_handle(JNIEnv *env, jobject instance)
{
    if (!instance || !state().p_obj || !env->IsInstanceOf(instance, state().object))
        return;
    jlong h = env->GetLongField(instance, state().p_obj);
    if (check_exception(env) || h == 0)
        return;
    // A forged or borrowed value is cleared too, so that it is never taken later.
    env->SetLongField(instance, state().p_obj, 0);
    handle_table &t = table();
    record taken{};
    {
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.records.find(h);
        if (it == t.records.end() || it->second.freeing || !env->IsSameObject(instance, it->second.owner))
            return;
        it->second.freeing = true;
        if (it->second.calls > 0)
            return;
        taken = it->second;
        t.records.erase(it);
    }
    dispose(env, taken, false);
}

pinned::pinned(JNIEnv *env, jobject instance, bool notification) : env_(env), notification_(notification)
{
    if (!env || !instance || !state().p_obj || !env->IsInstanceOf(instance, state().object))
        return;
    jlong h = env->GetLongField(instance, state().p_obj);
    if (check_exception(env) || h == 0)
        return;
    handle_table &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.records.find(h);
    if (it == t.records.end() || it->second.freeing || !env->IsSameObject(instance, it->second.owner) ||
        !object_islive(it->second.object))
        return;
    ++it->second.calls;
    handle_ = h;
    object_ = it->second.object;
}

pinned::pinned(pinned &&other) noexcept
    : env_(other.env_), handle_(other.handle_), object_(other.object_), notification_(other.notification_)
{
    other.handle_ = 0;
    other.object_ = nullptr;
}

pinned::~pinned()
{
    if (!handle_)
        return;
    handle_table &t = table();
    record taken{};
    {
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.records.find(handle_);
        if (--it->second.calls > 0 || !it->second.freeing)
            return;
        taken = it->second;
        t.records.erase(it);
    }
    dispose(env_, taken, notification_);
}

bool pinned::claim()
{
    if (!handle_)
        return false;
    handle_table &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    return !std::exchange(t.records.find(handle_)->second.claimed, true);
}

} // namespace vxl::java
