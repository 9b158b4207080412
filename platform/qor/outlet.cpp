// Outlets, proxy inlets, wires and delivery along them.
#include "internal.hpp"

#include <pthread.h>

#include <algorithm>
#include <new>

namespace {

// A receiver and the proxy it is entered by (null: the left inlet), as a
// delivery takes them from an outlet's wires.
struct wire_end {
    qor_object *receiver;
    qor_proxy *inlet;
};

struct wire;

// Where a wire sits in one of the two lists it belongs to.
struct wire_links {
    wire *prev = nullptr, *next = nullptr;
};

struct wire_chain {
    wire *head = nullptr, *tail = nullptr;
};

// A wire is in its outlet's list, in wiring order, and in its receiver's
// list of the wires that reach it, so that freeing either end drops it
// without a search through the other objects.
struct wire {
    qor_outlet *from;
    qor_patchstate *to;
    qor_proxy *inlet;
    wire_links out, in;
};

template <wire_links wire::*L> void chain_append(wire_chain &c, wire *w)
{
    (w->*L).prev = c.tail;
    (c.tail ? (c.tail->*L).next : c.head) = w;
    c.tail = w;
}

template <wire_links wire::*L> void chain_remove(wire_chain &c, wire *w)
{
    const wire_links &l = w->*L;
    (l.prev ? (l.prev->*L).next : c.head) = l.next;
    (l.next ? (l.next->*L).prev : c.tail) = l.prev;
}

} // namespace

struct qor_outlet {
    qor_object ob;
    qor_object *owner; // null once the owner is being freed
    qor_symbol *type, *type2;
    wire_chain wires;
};

struct qor_proxy {
    qor_object ob;
    qor_object *owner;
    long id;
    long *var;
};

struct qor_patchstate {
    qor_object *owner;
    std::vector<qor_outlet *> outlets; // left to right
    std::vector<qor_proxy *> proxies;  // inlets 1, 2, ... left to right
    wire_chain incoming;               // the wires that reach the owner
    long *var = nullptr;               // the inlet variable the proxies were given
    long inlet_now = 0;
};

namespace {

// Guards every wire and every object's outlet and proxy lists. Deliveries
// copy a wire list and run outside it.
struct patch_world {
    std::mutex lock;
};

patch_world &world()
{
    static patch_world *w = new patch_world;
    return *w;
}

// Caller holds the lock.
void drop(wire *w)
{
    chain_remove<&wire::out>(w->from->wires, w);
    chain_remove<&wire::in>(w->to->incoming, w);
    delete w;
}

qor_class *outlet_class = nullptr;
qor_class *proxy_class = nullptr;

void outlet_destroy(qor_outlet *x);
void proxy_destroy(qor_proxy *p);

void make_classes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qor::ensure_started();
        outlet_class = qor::make_class_record("outlet", nullptr, QOR_METHOD(outlet_destroy),
                                              sizeof(qor_outlet), "");
        proxy_class = qor::make_class_record("inlet", nullptr, QOR_METHOD(proxy_destroy),
                                             sizeof(qor_proxy), "");
    });
}

bool is_a(const void *x, qor_class *c)
{
    return c && object_islive(x) && object_class(x) == c;
}

// The object's state, made on first use; caller holds the lock.
qor_patchstate *state(qor_object *o)
{
    qor_objext *x = qor::objext(o);
    if (!x->patch) {
        x->patch = new qor_patchstate;
        x->patch->owner = o;
    }
    return x->patch;
}

// Caller holds the lock.
qor_patchstate *state_if_any(qor_object *o)
{
    return o && o->o_ext ? o->o_ext->patch : nullptr;
}

template <class V, class P> void erase_if_in(V &v, P pred)
{
    v.erase(std::remove_if(v.begin(), v.end(), pred), v.end());
}

void outlet_destroy(qor_outlet *x)
{
    {
        patch_world &w = world();
        std::lock_guard<std::mutex> guard(w.lock);
        while (x->wires.head)
            drop(x->wires.head);
        if (qor_patchstate *st = state_if_any(x->owner))
            erase_if_in(st->outlets, [x](qor_outlet *o) { return o == x; });
    }
    x->~qor_outlet();
}

void proxy_destroy(qor_proxy *p)
{
    {
        patch_world &w = world();
        std::lock_guard<std::mutex> guard(w.lock);
        if (qor_patchstate *st = state_if_any(p->owner)) {
            for (wire *e = st->incoming.head, *next; e; e = next) {
                next = e->in.next;
                if (e->inlet == p)
                    drop(e);
            }
            erase_if_in(st->proxies, [p](qor_proxy *q) { return q == p; });
        }
    }
    p->~qor_proxy();
}

// Makes a record of the object's outlets or proxies and lists it at the left
// or the right; null past the limit.
template <class T, class Init>
T *attach(void *o, qor_class *c, std::vector<T *> qor_patchstate::*list, size_t limit, bool at_left, Init init)
{
    qor_object *ob = qor::as_object(o);
    if (!ob)
        return nullptr;
    make_classes();
    auto *x = qor::make_object<T>(c);
    if (!x)
        return nullptr;
    patch_world &w = world();
    std::unique_lock<std::mutex> guard(w.lock);
    qor_patchstate *st = state(ob);
    std::vector<T *> &v = st->*list;
    if (v.size() >= limit) {
        guard.unlock(); // its destructor takes the lock; unlisted and without owner it changes nothing
        object_free(x);
        return nullptr;
    }
    x->owner = ob;
    init(x, *st);
    v.insert(at_left ? v.begin() : v.end(), x);
    return x;
}

qor_outlet *add_outlet(void *o, qor_symbol *type, qor_symbol *type2, bool at_left)
{
    make_classes();
    return attach(o, outlet_class, &qor_patchstate::outlets, QOR_MAX_OUTLETS, at_left,
                  [&](qor_outlet *x, qor_patchstate &) {
                      x->type = type;
                      x->type2 = type2;
                  });
}

qor_proxy *add_proxy(void *o, long id, long *var, bool at_left)
{
    make_classes();
    return attach(o, proxy_class, &qor_patchstate::proxies, QOR_MAX_PROXIES, at_left,
                  [&](qor_proxy *p, qor_patchstate &st) {
                      p->id = id;
                      p->var = var;
                      st.var = var;
                  });
}

// Nesting of deliveries on this thread. An object entered again while a
// delivery to it runs is in a loop of wires: past QOR_MAX_DELIVERY_DEPTH
// such nested entries, or once the stack runs short, everything is dropped
// until the outermost delivery returns, so a loop with fan-out ends too.
thread_local int depth = 0;
thread_local bool overflowed = false;
thread_local std::unordered_map<const qor_object *, int> entered;

// The lowest frame address a delivery may begin at on this thread: the
// stack below it (a quarter, at most 1 MB) is kept for the receivers' own
// work. Null when the thread cannot tell its stack.
const char *stack_floor()
{
    thread_local const char *floor = [] {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) != 0)
            return static_cast<const char *>(nullptr);
        void *low = nullptr;
        size_t size = 0;
        const bool known = pthread_attr_getstack(&attr, &low, &size) == 0;
        pthread_attr_destroy(&attr);
        return known ? static_cast<const char *>(low) + std::min<size_t>(size / 4, size_t(1) << 20) : nullptr;
    }();
    return floor;
}

bool stack_short()
{
    const char *floor = stack_floor();
    return floor && static_cast<const char *>(__builtin_frame_address(0)) < floor;
}

void deliver(const wire_end &e, qor_symbol *s, long argc, qor_atom *argv)
{
    qor_object *r = e.receiver;
    if (!object_islive(r) || (e.inlet && !object_islive(e.inlet)))
        return;
    int &nested = entered[r];
    if (nested >= QOR_MAX_DELIVERY_DEPTH) {
        overflowed = true;
        object_error(r, "messages to it nested deeper than %d (a loop of wires): \"%s\" dropped",
                     QOR_MAX_DELIVERY_DEPTH, s->s_name);
        return;
    }
    long id = 0;
    long *var = nullptr;
    qor_patchstate *st;
    {
        std::lock_guard<std::mutex> guard(world().lock);
        st = state(r);
        var = e.inlet ? e.inlet->var : st->var;
        id = e.inlet ? e.inlet->id : 0;
    }
    long saved_now = st->inlet_now;
    long saved_var = var ? *var : 0;
    st->inlet_now = id;
    if (var)
        *var = id;
    ++nested;
    typedmess(r, s, argc, argv);
    if (--nested == 0)
        entered.erase(r);
    if (!object_islive(r))
        return; // the receiver went during its own message
    st->inlet_now = saved_now;
    if (var)
        *var = saved_var;
}

} // namespace

namespace qor {

void patch_release(qor_patchstate *st)
{
    std::vector<qor_outlet *> outlets;
    std::vector<qor_proxy *> proxies;
    {
        patch_world &w = world();
        std::lock_guard<std::mutex> guard(w.lock);
        while (st->incoming.head)
            drop(st->incoming.head);
        outlets.swap(st->outlets);
        proxies.swap(st->proxies);
        for (qor_outlet *o : outlets)
            o->owner = nullptr;
        for (qor_proxy *p : proxies)
            p->owner = nullptr;
    }
    for (qor_outlet *o : outlets)
        object_free(o);
    for (qor_proxy *p : proxies)
        object_free(p);
    delete st;
}

qor_err wire_connect(qor_outlet *from, void *to, long inlet)
{
    qor_object *r = qor::as_object(to);
    if (!is_a(from, outlet_class) || !r)
        return QOR_ERR_INVALID_PTR;
    patch_world &w = world();
    std::lock_guard<std::mutex> guard(w.lock);
    qor_patchstate *st = state(r);
    if (inlet < 0 || size_t(inlet) > st->proxies.size())
        return QOR_ERR_GENERIC;
    auto *e = new (std::nothrow) wire{from, st, inlet ? st->proxies[size_t(inlet - 1)] : nullptr, {}, {}};
    if (!e)
        return QOR_ERR_OUT_OF_MEM;
    chain_append<&wire::out>(from->wires, e);
    chain_append<&wire::in>(st->incoming, e);
    return QOR_ERR_NONE;
}

} // namespace qor

extern "C" {

QOR_API qor_outlet *outlet_new(void *o, const char *type)
{
    return add_outlet(o, type ? gensym(type) : nullptr, nullptr, true);
}

QOR_API qor_outlet *outlet_append(void *o, qor_symbol *type, qor_symbol *type2)
{
    return add_outlet(o, type, type2, false);
}

QOR_API qor_outlet *outlet_nth(void *o, long index)
{
    qor_object *ob = qor::as_object(o);
    std::lock_guard<std::mutex> guard(world().lock);
    qor_patchstate *st = state_if_any(ob);
    if (!st || index < 0 || size_t(index) >= st->outlets.size())
        return nullptr;
    return st->outlets[size_t(index)];
}

QOR_API long outlet_count(void *o)
{
    std::lock_guard<std::mutex> guard(world().lock);
    qor_patchstate *st = state_if_any(qor::as_object(o));
    return st ? long(st->outlets.size()) : 0;
}

QOR_API qor_err outlet_delete(qor_outlet *outlet)
{
    if (!is_a(outlet, outlet_class))
        return QOR_ERR_INVALID_PTR;
    return object_free(outlet);
}

QOR_API qor_err outlet_anything(qor_outlet *outlet, qor_symbol *s, long argc, qor_atom *argv)
{
    if (!is_a(outlet, outlet_class) || !s || argc < 0 || (argc > 0 && !argv))
        return QOR_ERR_INVALID_PTR;
    if (overflowed)
        return QOR_ERR_GENERIC;
    std::vector<wire_end> ends;
    qor_object *owner;
    {
        std::lock_guard<std::mutex> guard(world().lock);
        for (const wire *e = outlet->wires.head; e; e = e->out.next)
            ends.push_back({e->to->owner, e->inlet});
        owner = outlet->owner;
    }
    if (stack_short()) {
        overflowed = depth > 0; // the outermost delivery clears it
        object_error(owner, "messages nested %d deep leave too little stack: \"%s\" dropped", depth, s->s_name);
        return QOR_ERR_GENERIC;
    }
    ++depth;
    for (const wire_end &e : ends) {
        if (overflowed)
            break;
        deliver(e, s, argc, argv);
    }
    if (--depth == 0)
        overflowed = false;
    return QOR_ERR_NONE;
}

QOR_API qor_proxy *proxy_new(void *o, long id, long *var)
{
    return add_proxy(o, id, var, true);
}

QOR_API qor_proxy *proxy_append(void *o, long id, long *var)
{
    return add_proxy(o, id, var, false);
}

QOR_API qor_err proxy_delete(qor_proxy *proxy)
{
    if (!is_a(proxy, proxy_class))
        return QOR_ERR_INVALID_PTR;
    return object_free(proxy);
}

QOR_API long proxy_getinlet(void *o)
{
    std::lock_guard<std::mutex> guard(world().lock);
    qor_patchstate *st = state_if_any(qor::as_object(o));
    return st ? st->inlet_now : 0;
}

QOR_API long inlet_count(void *o)
{
    std::lock_guard<std::mutex> guard(world().lock);
    qor_patchstate *st = state_if_any(qor::as_object(o));
    return 1 + (st ? long(st->proxies.size()) : 0);
}

} // extern "C"
