// The listener: follows a named object, polling until it exists, and hands
// its notifications to a callback.
#include "core/class_spec.hpp"
#include "core/startup.hpp"
#include "vexil/attr.h"
#include "vexil/listener.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cstddef>

namespace {

// Keeps one listener attached to the object registered under its subject name and turns that
// object's notifications into calls of one callback. While the name is not registered, a clock
// tick sets a queue element, whose function looks the name up on the main thread and either
// attaches or restarts the clock. notify rewrites some messages into a more useful name and
// arguments before the callback runs. When the followed object is freed, polling begins again
// under the same name. A recursive lock in the listener guards the name, the callback and its
// data.
constexpr long max_args = 255;

qor_class *listener_class = nullptr;

#define LISTENER_SYMBOLS(S, T)                                                                     \
    S(mouseout) S(attr_modified) S(typedmess) S(get_mouse_info) S(get_mousewheel_info) S(getvalueof)
VXL_SYMBOLS(syms, LISTENER_SYMBOLS);

// The listener's recursive lock as a guard.
struct locked {
    // The lock has to be recursive: the callback runs while notify holds it and may call setcbdata
    // or change the subject, which takes it again on the same thread.
    explicit locked(vxl_listener *x) : x_(x) { systhread_mutex_lock(x_->lock); }
    ~locked() { systhread_mutex_unlock(x_->lock); }
    locked(const locked &) = delete;
    locked &operator=(const locked &) = delete;

private:
    vxl_listener *x_;
};

// Lock held by the callers of the three below.
void start_polling(vxl_listener *x)
{
    // Raises the stored interval itself, so a polltime of 0 becomes 2 and reads back as 2. The
    // clock fires once for each call; polling goes on only because a failed lookup comes back
    // here.
    x->polltime = std::max<int64_t>(x->polltime, 2);
    clock_delay(x->clock, long(x->polltime));
}

void end_polling(vxl_listener *x)
{
    // Both need stopping, because a tick that has already fired may have left the queue element
    // set.
    clock_unset(x->clock);
    qelem_unset(x->qelem);
}

void subject_change(vxl_listener *x, qor_symbol *name)
{
    // The old name is detached before it is overwritten, as it is needed for the call. poll passes
    // the current name, so this also runs when the name stays the same.
    if (x->subjectname != _vxl_sym_nothing)
        vxl_object_detach(x->subjectname, x);
    x->subjectname = name ? name : _vxl_sym_nothing;
    // An empty subject starts no clock. If one is still running from the previous name, it fires
    // once more, poll ends up here again and nothing restarts it.
    if (x->subjectname == _vxl_sym_nothing)
        return;
    if (vxl_object_findregistered(x->subjectname)) {
        end_polling(x);
        // The object may have gone since it was found: then poll on.
        if (vxl_object_attach(x->subjectname, x))
            return;
    }
    start_polling(x);
}

// Serves as the attribute's setter and as the first step of listener_new. No argument means no
// subject.
vxl_err subjectname_set(vxl_listener *x, void *, long argc, qor_atom *argv)
{
    qor_symbol *name = argc > 0 && argv ? atom_getsym(argv) : nullptr;
    locked guard(x);
    subject_change(x, name);
    return 0;
}

// On the scheduler thread: the lookup runs on the main thread.
void poll_tick(vxl_listener *x)
{
    qelem_set(x->qelem);
}

void poll(vxl_listener *x)
{
    locked guard(x);
    subject_change(x, x->subjectname);
}

// The message and arguments the callback receives for a notification.
struct rewritten {
    qor_symbol *msg = nullptr;
    long count = 0;
    qor_atom args[max_args + 1];

    void take(const qor_atom *atoms, long n)
    {
        // Keeps the count within the array: 300 atoms are cut to 255 and a negative count becomes
        // 0.
        count = std::clamp<long>(n, 0, max_args);
        std::copy_n(atoms, count, args);
    }
};

void rewrite_mouse(rewritten &r, void *sender)
{
    vxl_listener_mouse_record *mouse = nullptr;
    if (!object_islive(sender))
        return;
    // The sender answers by pointing mouse at its record; a sender that does not answer leaves it
    // null and the notification goes on unchanged.
    vxl_object_method(sender, syms().get_mouse_info, &mouse);
    if (!mouse)
        return;
    // Wheel events carry ten atoms of their own instead of the record's eight. Without them the
    // message is still renamed, with no arguments.
    if (mouse->event == vxl::hostsyms().mousewheel) {
        qor_atom *wheel = nullptr;
        vxl_object_method(sender, syms().get_mousewheel_info, &wheel);
        r.msg = mouse->event;
        if (wheel)
            r.take(wheel, 10);
        return;
    }
    if (mouse->event)
        r.msg = mouse->event;
    r.take(mouse->atoms, 8);
}

void rewrite_typedmess(rewritten &r, void *data)
{
    long count = 0;
    qor_atom *atoms = nullptr;
    vxl_object_method(data, syms().getvalueof, &count, &atoms);
    if (count > 0 && atoms) {
        // A first atom that is no symbol cannot name the message: it stays
        // "typedmess" and every atom is an argument.
        if (qor_symbol *msg = atom_getsym(atoms)) {
            r.msg = msg;
            r.take(atoms + 1, count - 1);
        } else {
            r.take(atoms, count);
        }
    }
    // The atoms were handed over by getvalueof and take has copied what is needed, so the array is
    // released whether or not it was used.
    sysmem_freeptr(atoms);
}

void notify(vxl_listener *x, qor_symbol *sender_name, qor_symbol *msg, void *sender, void *data)
{
    // Tested before locking, because the lock is a field of the listener.
    if (!object_islive(x))
        return;
    locked guard(x);
    rewritten r;
    r.msg = msg;
    if (msg == syms().mouseout) {
        rewrite_mouse(r, sender);
    } else if (msg == syms().attr_modified) {
        // The message keeps its name and gains one argument, the name of the changed attribute;
        // without a live attribute it arrives with none.
        if (object_islive(data))
            if (auto *name = static_cast<qor_symbol *>(vxl_object_method(data, _vxl_sym_getname)))
                atom_setsym(&r.args[r.count++], name);
    } else if (msg == syms().typedmess && object_islive(data)) {
        rewrite_typedmess(r, data);
    }
    // Runs with the lock held. The atoms live in a local variable, so a callback that wants them
    // later must copy them.
    if (x->callback)
        x->callback(x->cbdata, sender_name, r.msg, r.count, r.args);
    // Compares the original message, not the rewritten one, which a sender's data could have named
    // anything.
    if (msg == _vxl_sym_free) // the followed object is going: wait for the next one
        start_polling(x);
}

void setcallback(vxl_listener *x, vxl_listener_callback fn)
{
    locked guard(x);
    x->callback = fn;
}

void setcbdata(vxl_listener *x, void *data)
{
    locked guard(x);
    x->cbdata = data;
}

void *getcbdata(vxl_listener *x)
{
    locked guard(x);
    return x->cbdata;
}

void setcleanup(vxl_listener *x, vxl_listener_cleanup fn)
{
    locked guard(x);
    x->cleanup = fn;
}

void listener_free(vxl_listener *x)
{
    // listener_new also frees listeners whose lock was never created, and those have no subject or
    // cleanup to deal with.
    if (x->lock) {
        // The inner block ends the guard before the lock is destroyed below; unlocking a freed
        // mutex would be an error.
        locked guard(x);
        if (x->subjectname != _vxl_sym_nothing)
            vxl_object_detach(x->subjectname, x);
        if (x->cleanup)
            x->cleanup(x->cbdata);
    }
    clock_free(x->clock);
    qelem_free(x->qelem);
    if (x->lock)
        systhread_mutex_free(x->lock);
}

void *listener_new(qor_symbol *, long argc, qor_atom *argv)
{
    auto *x = static_cast<vxl_listener *>(vxl_object_alloc(listener_class));
    if (!x)
        return nullptr;
    // Set before anything can fail, so that subject_change and listener_free can compare the name
    // against the empty symbol.
    x->subjectname = _vxl_sym_nothing;
    x->polltime = 100;
    x->clock = clock_new(x, QOR_METHOD(poll_tick));
    x->qelem = qelem_new(x, QOR_METHOD(poll));
    if (!x->clock || !x->qelem || systhread_mutex_new(&x->lock, QOR_MUTEX_RECURSIVE) != QOR_ERR_NONE) {
        vxl_object_free(x);
        return nullptr;
    }
    // Comes last, since it takes the lock and may start the clock at once.
    subjectname_set(x, nullptr, argc, argv);
    return x;
}

const vxl::method_row messages[] = {
    {"notify", QOR_METHOD(notify)},
    {"setcallback", QOR_METHOD(setcallback)},
    {"setcbdata", QOR_METHOD(setcbdata)},
    {"getcbdata", QOR_METHOD(getcbdata)},
    {"setcleanup", QOR_METHOD(setcleanup)},
};

const vxl::attr_row attrs[] = {
    {.name = "subjectname",
     .type = &_vxl_sym_symbol,
     .flags = vxl::attr_deferred,
     .offset = offsetof(vxl_listener, subjectname),
     .set = QOR_METHOD(subjectname_set)},
    {"polltime", &_vxl_sym_long, vxl::attr_deferred, offsetof(vxl_listener, polltime)},
};

} // namespace

extern "C" {

VXL_API long vxl_listener_init(void)
{
    // A second registration would replace the class that existing listeners were made from.
    if (listener_class)
        return 0;
    listener_class = vxl::register_class({"vxl_listener", QOR_METHOD(listener_new), QOR_METHOD(listener_free),
                                          sizeof(vxl_listener), QOR_A_GIMME, messages, attrs});
    return 0;
}

} // extern "C"
