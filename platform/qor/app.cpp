// The host application object: records the messages the library sends it.
#include "internal.hpp"
#include "qor/app.h"
#include "qor/attr.h"

#include <cstddef>

namespace {

struct recorded {
    qor_symbol *msg;
    std::vector<qor_atom> atoms;
};

// The application object: the header, then its attributes.
struct app_object {
    qor_object ob;
    long isruntime;
};

struct app_state {
    std::mutex lock;
    std::vector<recorded> messages;
};

app_state &state()
{
    static app_state *a = new app_state;
    return *a;
}

void record(void *, qor_symbol *msg, long argc, qor_atom *argv)
{
    recorded r{msg, {}};
    if (argc > 0 && argv)
        r.atoms.assign(argv, argv + argc);
    app_state &a = state();
    std::lock_guard<std::mutex> guard(a.lock);
    a.messages.push_back(std::move(r));
}

} // namespace

extern "C" {

QOR_API long qor_app_count(void)
{
    app_state &a = state();
    std::lock_guard<std::mutex> guard(a.lock);
    return long(a.messages.size());
}

QOR_API qor_err qor_app_message(long index, qor_symbol **msg, long *argc, const qor_atom **argv)
{
    app_state &a = state();
    std::lock_guard<std::mutex> guard(a.lock);
    if (index < 0 || size_t(index) >= a.messages.size())
        return QOR_ERR_GENERIC;
    const recorded &r = a.messages[size_t(index)];
    if (msg)
        *msg = r.msg;
    if (argc)
        *argc = long(r.atoms.size());
    if (argv)
        *argv = r.atoms.empty() ? nullptr : r.atoms.data();
    return QOR_ERR_NONE;
}

QOR_API void qor_app_clear(void)
{
    app_state &a = state();
    std::lock_guard<std::mutex> guard(a.lock);
    a.messages.clear();
}

} // extern "C"

namespace qor {

void app_setup()
{
    qor_class *c = make_class_record("qor", nullptr, nullptr, sizeof(app_object), "");
    for (const char *name : {"setpollthrottle", "setqueuethrottle", "seteventinterval", "setsleep", "showdoc",
                             "openfilefront"})
        class_addmethod(c, QOR_METHOD(record), name, QOR_A_GIMME, 0);
    register_class(gensym("nobox"), c);
    gensym("qor")->s_thing = object_alloc(c);
}

void app_add_attributes()
{
    // "isruntime" (0: a development host, 1: a runtime-only one) is made with the
    // public attribute maker, which starts the host itself: so it comes after start-up.
    auto *app = static_cast<qor_object *>(gensym("qor")->s_thing);
    class_addattr(app->o_class,
                  attr_offset_new("isruntime", gensym("long"), 0, nullptr, nullptr, offsetof(app_object, isruntime)));
}

} // namespace qor
