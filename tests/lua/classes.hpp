// Library classes the Lua scripts drive: a class with attributes of one,
// three, no and many values, one users may only read and one they may
// neither read nor set, and methods of each kind (two of them read the
// object or its object arguments as plain memory), a second class with
// a method of the same name, a class whose constructor takes a long,
// and the host plug-ins' window and render classes, defined
// by newinstance loaders as a plug-in file would.
#pragma once

#include "qor/qor.h"
#include "support/atoms.hpp"
#include "vexil/vexil.h"

#include <cstddef>
#include <string>

namespace luatest {

inline void *P(intptr_t v) { return reinterpret_cast<void *>(v); }

struct thing {
    qor_object ob;
    int64_t one;
    int64_t threecount;
    int64_t three[3];
    int64_t nonecount;
    int64_t none[4];
    int64_t manycount;
    int64_t many[100];
    int64_t readonly;
    int64_t opaque;
};

inline long &live_things()
{
    static long n = 0;
    return n;
}

inline qor_class *&thing_class()
{
    static qor_class *c = nullptr;
    return c;
}

inline void *thing_new()
{
    auto *t = static_cast<thing *>(vxl_object_alloc(thing_class()));
    if (!t)
        return nullptr;
    t->one = 7;
    t->threecount = 3;
    t->three[0] = 1, t->three[1] = 2, t->three[2] = 3;
    ++live_things();
    return t;
}
inline void thing_free(void *) { --live_things(); }

// Answers the number of arguments it received.
inline void method_count(void *, qor_symbol *, long argc, qor_atom *, qor_atom *rv) { atom_setlong(rv, argc); }
// Answers its arguments as an atom array.
inline void method_echo(void *, qor_symbol *, long argc, qor_atom *argv, qor_atom *rv)
{
    atom_setobj(rv, atomarray_new(argc, argv));
}
inline void *&last_answer()
{
    static void *a = nullptr;
    return a;
}

// Answers as many atoms as its argument asks for.
inline void method_many(void *, qor_symbol *, long argc, qor_atom *argv, qor_atom *rv)
{
    long n = argc > 0 ? long(atom_getlong(argv)) : 0;
    qor_atom *a = static_cast<qor_atom *>(sysmem_newptrclear(n * long(sizeof(qor_atom))));
    for (long i = 0; a && i < n; ++i)
        atom_setlong(&a[i], i);
    last_answer() = atomarray_new(n, a);
    atom_setobj(rv, last_answer());
    sysmem_freeptr(a);
}
inline void method_self(void *x, qor_symbol *, long, qor_atom *, qor_atom *rv) { atom_setobj(rv, x); }
inline void method_nothing(void *, qor_symbol *, long, qor_atom *, qor_atom *) {}
inline void method_secret(void *, qor_symbol *, long, qor_atom *, qor_atom *rv) { atom_setlong(rv, 42); }
inline void method_private(void *) {}

// Reads the object's own fields, as a method may.
inline void method_total(void *x, qor_symbol *, long, qor_atom *, qor_atom *rv)
{
    auto *t = static_cast<thing *>(x);
    atom_setlong(rv, t->one + t->three[0] + t->three[1] + t->three[2]);
}
// Answers the class names of its object arguments, reading each object as a
// method that trusts the bridge does.
inline void method_classes(void *, qor_symbol *, long argc, qor_atom *argv, qor_atom *rv)
{
    qor_atom names[32];
    long n = 0;
    for (long i = 0; i < argc && n < 32; ++i)
        if (argv[i].a_type == QOR_A_OBJ)
            atom_setsym(&names[n++], object_classname(argv[i].a_w.w_obj));
    atom_setobj(rv, atomarray_new(n, names));
}

struct num {
    qor_object ob;
    int64_t value;
};
inline qor_class *&num_class()
{
    static qor_class *c = nullptr;
    return c;
}
inline void *num_new(long v)
{
    auto *n = static_cast<num *>(vxl_object_alloc(num_class()));
    if (n)
        n->value = v;
    return n;
}

inline qor_class *&other_class()
{
    static qor_class *c = nullptr;
    return c;
}
inline void *other_new() { return vxl_object_alloc(other_class()); }

inline qor_class *&late_class()
{
    static qor_class *c = nullptr;
    return c;
}
inline void *late_new() { return vxl_object_alloc(late_class()); }

// The window plug-in: refuses to be made when an argument is "fail"; keeps
// its argument count.
struct window {
    qor_object ob;
    int64_t visible;
    int64_t argc;
    qor_symbol *first;
};
inline qor_class *&window_class()
{
    static qor_class *c = nullptr;
    return c;
}
inline void *window_new(qor_symbol *, long argc, qor_atom *argv)
{
    for (long i = 0; i < argc; ++i)
        if (argv[i].a_type == QOR_A_SYM && argv[i].a_w.w_sym == gensym("fail"))
            return nullptr;
    auto *w = static_cast<window *>(vxl_object_alloc(window_class()));
    if (w) {
        w->argc = argc;
        w->first = argc > 0 ? atom_getsym(&argv[0]) : _vxl_sym_nothing;
    }
    return w;
}
inline void window_loader()
{
    qor_class *c = vxl_class_new("vxl_window", QOR_METHOD(window_new), nullptr, sizeof(window), QOR_A_GIMME, 0);
    vxl_class_addattr(c, vxl_object_new(_vxl_sym_vxl_attr_offset, "visible", _vxl_sym_long, P(0), nullptr,
                                        nullptr, P(offsetof(window, visible))));
    vxl_class_addattr(c, vxl_object_new(_vxl_sym_vxl_attr_offset, "argc", _vxl_sym_long, P(0), nullptr, nullptr,
                                        P(offsetof(window, argc))));
    vxl_class_addattr(c, vxl_object_new(_vxl_sym_vxl_attr_offset, "first", _vxl_sym_symbol, P(0), nullptr,
                                        nullptr, P(offsetof(window, first))));
    vxl_class_register(c);
    window_class() = c;
}

// The render plug-in: made with a name, a count and that many atoms.
struct render {
    qor_object ob;
    qor_symbol *name;
    qor_symbol *atom;
    int64_t count;
};
inline qor_class *&render_class()
{
    static qor_class *c = nullptr;
    return c;
}
inline void *render_new(qor_symbol *name, long count, qor_atom *atoms)
{
    auto *r = static_cast<render *>(vxl_object_alloc(render_class()));
    if (r) {
        r->name = name;
        r->count = count;
        r->atom = count > 0 && atoms ? atom_getsym(atoms) : nullptr;
    }
    return r;
}
inline void render_loader()
{
    qor_class *c = vxl_class_new("vxl_gl_render", QOR_METHOD(render_new), nullptr, sizeof(render), 0);
    for (auto [name, off] : {std::pair{"name", offsetof(render, name)}, std::pair{"atom", offsetof(render, atom)}})
        vxl_class_addattr(c, vxl_object_new(_vxl_sym_vxl_attr_offset, name, _vxl_sym_symbol, P(0), nullptr,
                                            nullptr, P(off)));
    vxl_class_addattr(c, vxl_object_new(_vxl_sym_vxl_attr_offset, "count", _vxl_sym_long, P(0), nullptr, nullptr,
                                        P(offsetof(render, count))));
    vxl_class_register(c);
    render_class() = c;
}

inline void add_messages(qor_class *c)
{
    vxl_class_addmethod(c, QOR_METHOD(method_count), "count", QOR_A_GIMMEBACK, 0);
}

inline void setup()
{
    if (thing_class())
        return;
    qor_class *c = vxl_class_new("vxl_test_thing", QOR_METHOD(thing_new), QOR_METHOD(thing_free), sizeof(thing), 0);
    add_messages(c);
    vxl_class_addmethod(c, QOR_METHOD(method_echo), "echo", QOR_A_GIMMEBACK, 0);
    vxl_class_addmethod(c, QOR_METHOD(method_self), "self", QOR_A_GIMMEBACK, 0);
    vxl_class_addmethod(c, QOR_METHOD(method_many), "many_results", QOR_A_GIMMEBACK, 0);
    vxl_class_addmethod(c, QOR_METHOD(method_nothing), "nothing", QOR_A_GIMMEBACK, 0);
    vxl_class_addmethod(c, QOR_METHOD(method_private), "hidden", QOR_A_CANT, 0);
    vxl_class_addmethod(c, QOR_METHOD(method_private), "secret", QOR_A_CANT, 0);
    vxl_class_addtypedwrapper(c, QOR_METHOD(method_secret), "secret", QOR_A_GIMMEBACK, 0);
    vxl_class_addmethod(c, QOR_METHOD(method_total), "total", QOR_A_GIMMEBACK, 0);
    vxl_class_addmethod(c, QOR_METHOD(method_classes), "classes", QOR_A_GIMMEBACK, 0);
    vxl_class_addattr(c, vxl_object_new(_vxl_sym_vxl_attr_offset, "one", _vxl_sym_long, P(0), nullptr, nullptr,
                                        P(offsetof(thing, one))));
    // Users may read but not set "readonly", and neither read nor set "opaque".
    vxl_class_addattr(c, vxl_object_new(_vxl_sym_vxl_attr_offset, "readonly", _vxl_sym_long, P(QOR_ATTR_SET_OPAQUE_USER),
                                        nullptr, nullptr, P(offsetof(thing, readonly))));
    vxl_class_addattr(c, vxl_object_new(_vxl_sym_vxl_attr_offset, "opaque", _vxl_sym_long,
                                        P(QOR_ATTR_GET_OPAQUE_USER | QOR_ATTR_SET_OPAQUE_USER), nullptr, nullptr,
                                        P(offsetof(thing, opaque))));
    struct array {
        const char *name;
        long max;
        size_t count, values;
    };
    for (const array &a : {array{"three", 3, offsetof(thing, threecount), offsetof(thing, three)},
                           array{"none", 4, offsetof(thing, nonecount), offsetof(thing, none)},
                           array{"many", 100, offsetof(thing, manycount), offsetof(thing, many)}})
        vxl_class_addattr(c, vxl_object_new(_vxl_sym_vxl_attr_offset_array, a.name, _vxl_sym_long, P(a.max), P(0),
                                            nullptr, nullptr, P(long(a.count)), P(long(a.values))));
    vxl_class_register(c);
    thing_class() = c;

    c = vxl_class_new("vxl_test_other", QOR_METHOD(other_new), nullptr, sizeof(qor_object), 0);
    add_messages(c);
    vxl_class_register(c);
    other_class() = c;

    c = vxl_class_new("vxl_test_late", QOR_METHOD(late_new), nullptr, sizeof(qor_object), 0);
    vxl_class_register(c);
    late_class() = c;

    c = vxl_class_new("vxl_test_num", QOR_METHOD(num_new), nullptr, sizeof(num), QOR_A_LONG, 0);
    vxl_class_addattr(c, vxl_object_new(_vxl_sym_vxl_attr_offset, "value", _vxl_sym_long, P(0), nullptr, nullptr,
                                        P(offsetof(num, value))));
    vxl_class_register(c);
    num_class() = c;

    qor_factory_add(gensym("vxl.window"), window_loader);
    qor_factory_add(gensym("vxl.gl.render"), render_loader);
}

} // namespace luatest
