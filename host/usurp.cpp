// Deferred and coalesced messages: the dispatchers that move a call to the
// main thread, the coalescing object that keeps only a burst's last
// arguments, the queue-state flag, and the registration of public messages
// with their private workers.
#include "core/boundary.hpp"
#include "core/class_spec.hpp"
#include "host/binding.hpp"
#include "vexil/error.h"
#include "vexil/memory.h"
#include "vexil/object.h"
#include "vexil/qor_obex.h"
#include "vexil/qor_usurp.h"

#include <atomic>
#include <climits>
#include <string>

namespace {

// Null until vxl_usurp_init succeeds; while it is null, vxl_usurp_new makes nothing.
qor_class *usurp_class = nullptr;
// Nonzero asks for calls to run at once. The flag guards no other data, so relaxed ordering is
// enough.
std::atomic<long> queuestate{0};

constexpr long atom_bytes = long(sizeof(qor_atom));

// Building the string can throw, so callers must be inside a guard, as those in the list building
// and worker_of are.
qor_symbol *suffixed(qor_symbol *s, const char *suffix)
{
    return gensym((std::string(s->s_name) + suffix).c_str());
}

void run_worker(qor_method fn, void *x, qor_symbol *s, long argc, qor_atom *argv)
{
    // The worker must really have the deferfn signature. The step through a plain void function
    // type keeps compilers from warning about the cast.
    reinterpret_cast<qor_deferfn>(reinterpret_cast<void (*)()>(fn))(x, s, argc, argv);
}

// Replaces the pending arguments; caller holds the global critical section.
// False when a new array is needed and cannot be had: then nothing changes.
bool take_arguments(vxl_usurp *x, long argc, qor_atom *argv)
{
    // A call without arguments is a valid last call of a burst: it clears what was pending.
    if (argc <= 0 || !argv) {
        if (x->pending)
            vxl_freebytes(x->pending, long(x->pendingcount) * atom_bytes);
        x->pending = nullptr;
        x->pendingcount = 0;
        return true;
    }
    // The array is reused when the count is unchanged: 3 atoms after 3 are copied over, 2 after 3
    // need a new array.
    if (argc != x->pendingcount || !x->pending) {
        // The division tests for overflow before multiplying: with 16-byte atoms, counts above
        // LONG_MAX / 16 are refused as if memory had run out.
        auto *fresh = argc <= LONG_MAX / atom_bytes
                          ? static_cast<qor_atom *>(vxl_getbytes(argc * atom_bytes))
                          : nullptr;
        if (!fresh)
            return false;
        // The old array goes only after the new one exists, and before pendingcount changes,
        // because its size is worked out from the old count.
        if (x->pending)
            vxl_freebytes(x->pending, long(x->pendingcount) * atom_bytes);
        x->pending = fresh;
        x->pendingcount = argc;
    }
    std::copy(argv, argv + argc, x->pending);
    return true;
}

// The private worker of a deferred message; null when there is none or its
// name cannot be made.
qor_method worker_of(void *x, qor_symbol *s)
{
    // A message "read" has its worker under "read_defer". Both deferred kinds use this suffix, so
    // one lookup serves either dispatcher.
    return vxl::guarded(qor_method(nullptr), [&] { return zgetfn(x, suffixed(s, "_defer")); });
}

// Building one instance's list of coalescing objects.
struct list_build {
    void *owner;
    // Made by the first add, so it stays null for an instance without coalesced messages.
    qor_linklist *list;
    // False when the object or the list cannot be made.
    bool add(qor_method fn, qor_symbol *selector, int64_t flags)
    {
        if (!list && !(list = linklist_new()))
            return false;
        vxl_usurp *u = vxl_usurp_new(owner, reinterpret_cast<vxl_usurp_fn>(reinterpret_cast<void (*)()>(fn)),
                                     selector, flags);
        if (!u)
            return false;
        // From here on the object belongs to the list and is freed with it.
        linklist_append(list, u);
        return true;
    }
};

bool is_usurp_dispatcher(const qor_messentry *e)
{
    // A coalesced message is known by its function, not by its name: the public entries share this
    // one dispatcher.
    return e && e->m_fun == QOR_METHOD(qor_vxl_usurp_method);
}

bool is_private(const qor_messentry *e)
{
    return e && e->m_type[0] == QOR_A_CANT;
}

// Pass 1: pairs of the public coalesced message and its private worker right
// after it in the host class's list.
bool class_pass(list_build &b)
{
    const qor_messentry *e = class_messentries(object_class(b.owner));
    for (; e && e->m_sym; ++e) {
        // Reading one entry ahead is allowed because e is not the end entry; next may be, and its
        // null symbol is tested before its type.
        const qor_messentry *next = e + 1;
        if (!is_usurp_dispatcher(e) || !next->m_sym || !is_private(next))
            continue;
        int64_t flags;
        // "jump" followed by "jump_usurp" is the normal kind, and "jump" followed by
        // "jump_usurp_low" the low one. A private message with another name is not a pair. The
        // worker belongs to the host class, so both carry the owner flag.
        if (next->m_sym == suffixed(e->m_sym, "_usurp"))
            flags = VXL_USURP_OWNER;
        else if (next->m_sym == suffixed(e->m_sym, "_usurp_low"))
            flags = VXL_USURP_OWNER | VXL_USURP_LOW;
        else
            continue;
        if (!b.add(next->m_fun, e->m_sym, flags))
            return false;
    }
    return true;
}

// Pass 3: the coalesced methods of the wrapped library class.
void library_pass(list_build &b, qor_symbol *classname)
{
    qor_class *c = classname ? vxl_class_findbyname(classname) : nullptr;
    for (const qor_messentry *e = class_messentries(c); e && e->m_sym; ++e) {
        // Here the type code itself marks the method and no suffix is used. Without the owner
        // flag, the call later goes to the wrapped object, not to the host object.
        int t = e->m_type[0];
        if (t != QOR_A_USURP && t != QOR_A_USURP_LOW)
            continue;
        if (!b.add(e->m_fun, e->m_sym, t == QOR_A_USURP_LOW ? VXL_USURP_LOW : 0))
            return;
    }
}

// ---- registration of a public message and its private worker ----

enum kind { k_defer, k_defer_low, k_usurp, k_usurp_low };

struct kind_rule {
    qor_method dispatcher;
    const char *suffix;
};

const kind_rule &rule(kind k)
{
    // Indexed by kind, so the rows must keep the order of the enum. The two coalesced kinds share
    // a dispatcher and differ in suffix alone, which is where the low priority is recorded.
    static const kind_rule rules[] = {{QOR_METHOD(qor_defer_method), "_defer"},
                                      {QOR_METHOD(qor_defer_low_method), "_defer"},
                                      {QOR_METHOD(qor_vxl_usurp_method), "_usurp"},
                                      {QOR_METHOD(qor_vxl_usurp_method), "_usurp_low"}};
    return rules[k];
}

// Every registration function comes here: the guard of all twelve.
template <class Add> vxl_err add_pair(kind k, qor_method worker, const char *name, Add add)
{
    if (!worker || !name)
        return VXL_ERR_INVALID_PTR;
    return vxl::guarded_err([&] {
        // "jump" of kind k_usurp_low registers the dispatcher as "jump" and the worker as the
        // private "jump_usurp_low".
        const std::string private_name = std::string(name) + rule(k).suffix;
        // The public message comes first and its worker directly after it, because class_pass
        // looks for the worker in the next entry.
        qor_err e = add(rule(k).dispatcher, name, QOR_A_GIMME);
        if (e == QOR_ERR_NONE)
            e = add(worker, private_name.c_str(), QOR_A_CANT);
        return vxl_err_from_qor_err(e);
    });
}

vxl_err old_style(kind k, qor_method worker, const char *name)
{
    // No class is passed: addmess works on the one being defined.
    return add_pair(k, worker, name, [](qor_method m, const char *n, int t) { return addmess(m, n, t, 0); });
}

vxl_err new_style(qor_class *c, kind k, qor_method worker, const char *name)
{
    if (!c)
        return VXL_ERR_INVALID_PTR;
    return add_pair(k, worker, name,
                    [c](qor_method m, const char *n, int t) { return class_addmethod(c, m, n, t, 0); });
}

// A coalesced pair must be added before vxl_usurplist_build runs for x. One added later has no
// coalescing object in that list, so qor_vxl_usurp_method finds nothing and drops the call.
vxl_err per_instance(void *x, kind k, qor_method worker, const char *name)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    return add_pair(k, worker, name,
                    [x](qor_method m, const char *n, int t) { return object_addmethod(x, m, n, t, 0); });
}

} // namespace

extern "C" {

VXL_API void vxl_usurp_init(void)
{
    // A second call does nothing once the class exists. After a failure the pointer is still null,
    // so a later call tries again.
    if (usurp_class)
        return;
    // Private creation arguments: only code makes coalescing objects.
    qor_class *c = vxl_class_new("vxl_usurp", QOR_METHOD(vxl_usurp_new), QOR_METHOD(vxl_usurp_free),
                                 sizeof(vxl_usurp), QOR_A_CANT, 0);
    if (!c) {
        object_post(nullptr, "couldn't allocate memory for class vxl_usurp");
        return;
    }
    static const vxl::method_row messages[] = {{"usurp_method", QOR_METHOD(vxl_usurp_method)}};
    vxl::add_methods(c, messages);
    vxl_class_register(c);
    // Set last, so vxl_usurp_new sees the class only with its method added and registered.
    usurp_class = c;
}

VXL_API vxl_usurp *vxl_usurp_new(void *owner, vxl_usurp_fn function, qor_symbol *selector, int64_t flags)
{
    auto *x = usurp_class ? static_cast<vxl_usurp *>(vxl_object_alloc(usurp_class)) : nullptr;
    if (!x)
        return nullptr;
    x->owner = owner;
    x->function = function;
    x->selector = selector;
    x->flags = flags;
    x->pendingcount = 0;
    x->pending = nullptr;
    // Without its queue element the object could never run a queued call.
    if (!(x->qelem = qelem_new(x, QOR_METHOD(qor_vxl_usurp_qfn)))) {
        vxl_object_free(x);
        return nullptr;
    }
    return x;
}

VXL_API void vxl_usurp_free(vxl_usurp *x)
{
    if (!x)
        return;
    // The queue element goes first, because a queued run would read the arguments freed below.
    qelem_free(x->qelem);
    x->qelem = nullptr;
    if (x->pending)
        vxl_freebytes(x->pending, long(x->pendingcount) * atom_bytes);
    x->pending = nullptr;
    x->pendingcount = 0;
}

VXL_API void vxl_usurp_method(vxl_usurp *x, qor_symbol *, long argc, qor_atom *argv)
{
    if (!x)
        return;
    // Storing the arguments and queueing happen in one critical section, so a run cannot take the
    // arguments between the two steps.
    vxl_global_critical_enter();
    if (!take_arguments(x, argc, argv)) {
        vxl_global_critical_exit();
        // Running without the arguments would do something else (a "dim"
        // setter without values resets); a call already pending keeps its own.
        object_error(x->owner, "couldn't allocate memory for %ld arguments of \"%s\"; call dropped", argc,
                     x->selector ? x->selector->s_name : "");
        return;
    }
    if (qor_vxl_getqueuestate()) {
        // The section is left before the direct run: qor_vxl_usurp_qfn enters it itself and calls
        // the worker outside it.
        vxl_global_critical_exit();
        qor_vxl_usurp_qfn(x);
        return;
    }
    // Queueing an element that is already queued adds no second run. Calls with 1, 2 and 3 before
    // the queue is served give a single worker call, with 3. The low kind takes its turn in the
    // queue, the normal one goes to the front.
    if (x->flags & VXL_USURP_LOW)
        qelem_set(x->qelem);
    else
        qelem_front(x->qelem);
    vxl_global_critical_exit();
}

VXL_API void qor_vxl_usurp_qfn(vxl_usurp *x)
{
    if (!x)
        return;
    vxl_global_critical_enter();
    // The array is taken out of the object while locked. A call that arrives during the worker
    // then stores into a new array and cannot change the one in use.
    long argc = long(x->pendingcount);
    qor_atom *argv = x->pending;
    x->pendingcount = 0;
    x->pending = nullptr;
    qelem_unset(x->qelem); // a run at once cancels a queued one
    vxl_global_critical_exit();
    // The wrapped object is looked up now, not when the call was made, so the call goes to the one
    // wrapped at the time of the run.
    void *target = (x->flags & VXL_USURP_OWNER) ? x->owner : qor_vxl_obex_vxlob_get(x->owner);
    // A target that is missing or already freed gets no call.
    if (x->function && target && object_islive(target))
        x->function(target, x->selector, argc, argv);
    // The array now belongs to this run. Only locals are used after the worker returns, so nothing
    // here reads x again.
    if (argv)
        vxl_freebytes(argv, argc * atom_bytes);
}

VXL_API long vxl_usurp_symcompare(vxl_usurp *x, qor_symbol *s)
{
    // Comparing pointers is enough, as equal names share one symbol. The result 1 makes this
    // usable as a match test for linklist_findfirst.
    return x && s && x->selector == s ? 1 : 0;
}

// Pass 2, called for each method added to the instance itself; build is the list_build of the
// current run.
VXL_API void vxl_usurplist_objectfn(void *method, void *build)
{
    vxl::guarded([&] {
        auto *b = static_cast<list_build *>(build);
        auto *e = static_cast<const qor_messentry *>(object_method(method, vxl::qor::syms().getmesslist));
        if (!is_usurp_dispatcher(e))
            return;
        // The table gives no useful order, so the worker is looked up by name here instead of
        // being expected in the next entry. The normal suffix is tried first, then the low one.
        const qor_messentry *worker = object_mess(b->owner, suffixed(e->m_sym, "_usurp"));
        int64_t flags = VXL_USURP_OWNER;
        if (!is_private(worker)) {
            worker = object_mess(b->owner, suffixed(e->m_sym, "_usurp_low"));
            flags |= VXL_USURP_LOW;
        }
        if (is_private(worker))
            b->add(worker->m_fun, e->m_sym, flags); // one that cannot be made is skipped
    });
}

VXL_API qor_linklist *vxl_usurplist_build(void *x, qor_symbol *classname)
{
    if (!object_class(x))
        return nullptr;
    list_build b{x, nullptr};
    // What a pass throws ends the build: the list keeps what it has.
    vxl::guarded([&] {
        // A failed add in this pass means memory is short, so the other passes are not tried.
        if (!class_pass(b))
            return;
        void *methods = nullptr;
        // The table of instance methods may not exist, in which case this pass adds nothing.
        if (object_obex_lookup(x, vxl::qor::syms().methods, &methods) == QOR_ERR_NONE && methods)
            hashtab_objfunall(static_cast<qor_hashtab *>(methods), vxl_usurplist_objectfn, &b);
        // This pass comes last. The dispatcher takes the first entry that matches a selector, so a
        // worker of the host class or the instance wins over a library method of the same name.
        library_pass(b, classname);
    });
    return b.list;
}

VXL_API long qor_vxl_queuestate(long state)
{
    // Returns the previous state, so a caller can put it back afterwards. A nonzero state is
    // stored as 1.
    return queuestate.exchange(state ? 1 : 0, std::memory_order_relaxed);
}

VXL_API long qor_vxl_getqueuestate(void)
{
    // The result is 1 if the flag is set or if sched_isinpoll answers zero; either is enough to
    // run a call at once.
    return queuestate.load(std::memory_order_relaxed) || !sched_isinpoll() ? 1 : 0;
}

// ---- dispatchers of host-side workers ----

VXL_API void qor_defer_method(void *x, qor_symbol *s, long argc, qor_atom *argv)
{
    // The worker is looked up when the message arrives, and it receives the public selector s, not
    // the private name.
    qor_method fn = s ? worker_of(x, s) : nullptr;
    // This one defers whatever the queue state is, unlike the low-priority dispatcher below.
    if (fn)
        defer(x, reinterpret_cast<qor_deferfn>(reinterpret_cast<void (*)()>(fn)), s, argc, argv);
}

VXL_API void qor_defer_low_method(void *x, qor_symbol *s, long argc, qor_atom *argv)
{
    qor_method fn = s ? worker_of(x, s) : nullptr;
    if (!fn)
        return;
    // When calls may run at once the worker runs before this returns; otherwise it waits in the
    // low-priority queue.
    if (qor_vxl_getqueuestate())
        run_worker(fn, x, s, argc, argv);
    else
        defer_low(x, reinterpret_cast<qor_deferfn>(reinterpret_cast<void (*)()>(fn)), s, argc, argv);
}

VXL_API void qor_vxl_usurp_method(void *x, qor_symbol *s, long argc, qor_atom *argv)
{
    // Without a record or a list there is no coalescing object to hold the arguments, so the
    // message is dropped. The same happens when no entry has this selector.
    qor_linklist *list = qor_vxl_obex_usurplist_get(x);
    if (!list)
        return;
    void *found = nullptr;
    auto same_selector = [](void *item, void *sel) -> long {
        return vxl_usurp_symcompare(static_cast<vxl_usurp *>(item), static_cast<qor_symbol *>(sel));
    };
    linklist_findfirst(list, &found, same_selector, s);
    if (found)
        vxl_usurp_method(static_cast<vxl_usurp *>(found), s, argc, argv);
}

// ---- dispatchers of library methods ----

VXL_API void qor_vxl_gimme_method(void *x, qor_symbol *s, long argc, qor_atom *argv)
{
    if (void *o = qor_vxl_obex_vxlob_get(x))
        vxl_object_method(o, s, vxl::as_arg(argc), argv);
}

VXL_API void qor_vxl_typed_method(void *x, qor_symbol *s, long argc, qor_atom *argv)
{
    if (void *o = qor_vxl_obex_vxlob_get(x))
        typedmess(o, s, argc, argv);
}

VXL_API void qor_vxl_defer_method(void *x, qor_symbol *s, long argc, qor_atom *argv)
{
    // The host object is queued, not the wrapped one. qor_vxl_gimme_method looks up the wrapped
    // object again when the call runs, so one that was unlinked in between gets no call.
    if (qor_vxl_obex_vxlob_get(x))
        defer(x, qor_vxl_defer_method_doit, s, argc, argv);
}

VXL_API void qor_vxl_defer_method_doit(void *x, qor_symbol *s, long argc, qor_atom *argv)
{
    qor_vxl_gimme_method(x, s, argc, argv);
}

VXL_API void qor_vxl_defer_low_method(void *x, qor_symbol *s, long argc, qor_atom *argv)
{
    if (!qor_vxl_obex_vxlob_get(x))
        return;
    // The same choice as in qor_defer_low_method, but the selector goes to the wrapped object and
    // no private worker is needed.
    if (qor_vxl_getqueuestate())
        qor_vxl_defer_method_doit(x, s, argc, argv);
    else
        defer_low(x, qor_vxl_defer_method_doit, s, argc, argv);
}

// ---- registration ----

VXL_API vxl_err qor_addmethod_defer(qor_method w, const char *name) { return old_style(k_defer, w, name); }
VXL_API vxl_err qor_addmethod_defer_low(qor_method w, const char *name) { return old_style(k_defer_low, w, name); }
VXL_API vxl_err qor_addmethod_usurp(qor_method w, const char *name) { return old_style(k_usurp, w, name); }
VXL_API vxl_err qor_addmethod_usurp_low(qor_method w, const char *name) { return old_style(k_usurp_low, w, name); }

VXL_API vxl_err qor_vxl_class_addmethod_defer(qor_class *c, qor_method w, const char *name)
{
    return new_style(c, k_defer, w, name);
}
VXL_API vxl_err qor_vxl_class_addmethod_defer_low(qor_class *c, qor_method w, const char *name)
{
    return new_style(c, k_defer_low, w, name);
}
VXL_API vxl_err qor_vxl_class_addmethod_usurp(qor_class *c, qor_method w, const char *name)
{
    return new_style(c, k_usurp, w, name);
}
VXL_API vxl_err qor_vxl_class_addmethod_usurp_low(qor_class *c, qor_method w, const char *name)
{
    return new_style(c, k_usurp_low, w, name);
}

VXL_API vxl_err qor_vxl_object_addmethod_defer(void *x, qor_method w, const char *name)
{
    return per_instance(x, k_defer, w, name);
}
VXL_API vxl_err qor_vxl_object_addmethod_defer_low(void *x, qor_method w, const char *name)
{
    return per_instance(x, k_defer_low, w, name);
}
VXL_API vxl_err qor_vxl_object_addmethod_usurp(void *x, qor_method w, const char *name)
{
    return per_instance(x, k_usurp, w, name);
}
VXL_API vxl_err qor_vxl_object_addmethod_usurp_low(void *x, qor_method w, const char *name)
{
    return per_instance(x, k_usurp_low, w, name);
}

} // extern "C"
