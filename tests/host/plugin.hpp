// A host plug-in for the binding's tests: "test.wrap" wraps a "test_lib"
// library object, with coalesced and deferred messages of every kind.
#pragma once

#include "qor/qor.h"
#include "vexil/vexil.h"

#include <string>
#include <vector>

namespace plug {

// The header has to come first because the host treats a pointer to the instance as a qor_object.
// The offset of ext is what setup hands to the binding.
struct wrap {
    qor_object ob;
    obex *ext;
    long spare;
};

struct lib {
    qor_object ob;
};

// What one run of worker saw. null_atoms tells a null atom pointer from an empty list, which args
// alone cannot show.
struct call {
    void *target;
    std::string selector;
    std::vector<long> args;
    bool on_main;
    bool null_atoms;
};

inline std::vector<call> &calls()
{
    // A static local in an inline function is shared by all source files that include this header,
    // so worker and the tests see the same log.
    static std::vector<call> c;
    return c;
}

inline void worker(void *target, qor_symbol *s, long argc, qor_atom *argv)
{
    std::vector<long> args;
    for (long i = 0; i < argc; ++i)
        args.push_back(long(atom_getlong(argv + i)));
    // A null symbol is logged as an empty name. The thread is checked while the method runs, which
    // lets a test tell whether a message was deferred to the main thread.
    calls().push_back({target, s ? s->s_name : "", args, systhread_ismainthread() != 0, argv == nullptr});
}

// A 300-character message name.
inline const std::string &long_name()
{
    static const std::string n = std::string(300, 'n');
    return n;
}

// What "answer" gives, by its first argument: 0 an atom array, 1 a number,
// 2 this object.
inline void *&other_answer()
{
    static void *o = nullptr;
    return o;
}
inline void *&last_array()
{
    static void *o = nullptr;
    return o;
}

inline void lib_answer(lib *, qor_symbol *, long argc, qor_atom *argv, qor_atom *rv)
{
    switch (argc ? atom_getlong(argv) : 0) {
    case 0:
        // The new array is stored in last_array() and answered in one expression. It holds the
        // incoming atoms, so an argument list of 0 gives an array with the single atom 0.
        atom_setobj(rv, last_array() = atomarray_new(argc, argv));
        break;
    case 1:
        atom_setlong(rv, 5);
        break;
    default:
        atom_setobj(rv, other_answer());
    }
}

inline qor_class *&wrap_class()
{
    static qor_class *c = nullptr;
    return c;
}

inline qor_class *&lib_class()
{
    static qor_class *c = nullptr;
    return c;
}

inline void *lib_new()
{
    return vxl_object_alloc(lib_class());
}

inline void *wrap_new(qor_symbol *, long, qor_atom *)
{
    // The record has to exist before the next two lines can store into it. Naming the library
    // class here lets its coalesced messages get their objects too.
    void *x = qor_vxl_object_alloc(wrap_class(), gensym("test_lib"));
    qor_vxl_obex_vxlob_set(x, vxl_object_new(gensym("test_lib")));
    qor_vxl_obex_dumpout_set(x, outlet_new(x, nullptr));
    return x;
}

inline void wrap_free(void *x)
{
    // The library object must be freed first: once the record is gone, it can no longer be looked
    // up, and freeing the record does not free it.
    vxl_object_free(qor_vxl_obex_vxlob_get(x));
    qor_vxl_obex_free(x);
}

// Sets both classes up once.
inline void setup()
{
    if (wrap_class())
        return;
    qor_class *l = vxl_class_new("test_lib", QOR_METHOD(lib_new), nullptr, sizeof(lib), 0);
    vxl_class_addmethod(l, QOR_METHOD(worker), "set", QOR_A_USURP, 0);
    vxl_class_addmethod(l, QOR_METHOD(worker), "setlow", QOR_A_USURP_LOW, 0);
    vxl_class_addmethod(l, QOR_METHOD(worker), "bang", QOR_A_GIMME, 0);
    vxl_class_addmethod(l, QOR_METHOD(worker), "draw", QOR_A_DEFER, 0);
    vxl_class_addmethod(l, QOR_METHOD(worker), "drawlow", QOR_A_DEFER_LOW, 0);
    vxl_class_addmethod(l, QOR_METHOD(lib_answer), "answer", QOR_A_GIMMEBACK, 0);
    vxl_class_register(l);
    lib_class() = l;

    qor_class *c = class_new("test.wrap", QOR_METHOD(wrap_new), QOR_METHOD(wrap_free), sizeof(wrap), nullptr,
                             QOR_A_GIMME, 0);
    qor_vxl_class_obex_setup(c, offsetof(wrap, ext));
    // The creation test compares the coalescing objects in exactly this order: "dim", "rate", then
    // the long name.
    qor_vxl_class_addmethod_usurp(c, QOR_METHOD(worker), "dim");
    qor_vxl_class_addmethod_usurp_low(c, QOR_METHOD(worker), "rate");
    qor_vxl_class_addmethod_defer(c, QOR_METHOD(worker), "open");
    qor_vxl_class_addmethod_defer_low(c, QOR_METHOD(worker), "paint");
    qor_vxl_class_addmethod_usurp(c, QOR_METHOD(worker), long_name().c_str());
    // Library methods, as their exposure registers them.
    class_addmethod(c, QOR_METHOD(qor_vxl_usurp_method), "set", QOR_A_GIMME, 0);
    // "setlow" uses the same function as "set", because the low variant is marked by the library
    // registration. Deferred messages have two separate functions instead.
    class_addmethod(c, QOR_METHOD(qor_vxl_usurp_method), "setlow", QOR_A_GIMME, 0);
    class_addmethod(c, QOR_METHOD(qor_vxl_gimme_method), "bang", QOR_A_GIMME, 0);
    class_addmethod(c, QOR_METHOD(qor_vxl_defer_method), "draw", QOR_A_GIMME, 0);
    class_addmethod(c, QOR_METHOD(qor_vxl_defer_low_method), "drawlow", QOR_A_GIMME, 0);
    class_register(gensym("box"), c);
    // Assigned last, since a non-null class is what makes a repeated call return early.
    wrap_class() = c;
}

// Makes an instance without a patcher or box. The caller releases it with object_free.
inline wrap *make()
{
    setup();
    return static_cast<wrap *>(newinstance(gensym("test.wrap"), 0, nullptr));
}

// The instance's coalescing object for a message, or null.
inline vxl_usurp *usurp_of(void *x, const char *name)
{
    qor_linklist *list = qor_vxl_obex_usurplist_get(x);
    // An instance without a list gives null. Selectors can be compared by pointer because gensym
    // returns the same symbol for equal names.
    for (long i = 0; list && i < linklist_getsize(list); ++i) {
        auto *u = static_cast<vxl_usurp *>(linklist_getindex(list, i));
        if (u->selector == gensym(name))
            return u;
    }
    return nullptr;
}

// Keep the result in a variable while its data() is in use, as the pointer ends with the vector.
inline std::vector<qor_atom> longs(std::initializer_list<long> v)
{
    std::vector<qor_atom> a(v.size());
    long i = 0;
    for (long x : v)
        atom_setlong(&a[size_t(i++)], x);
    return a;
}

// Sends a message to the host object as the host would.
inline void send(void *x, const char *msg, std::vector<qor_atom> args = {})
{
    // With no arguments a null atom pointer is sent, not the address of an empty vector.
    typedmess(x, gensym(msg), long(args.size()), args.empty() ? nullptr : args.data());
}

} // namespace plug
