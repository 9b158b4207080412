// Host objects that wrap a library object through the standard wrapping, in
// each variant, made in a patcher with their dumpout outlet wired to a
// recording inlet.
#pragma once

#include "qor/qor.h"
#include "support/atoms.hpp"
#include "support/host_fixture.hpp"
#include "vexil/vexil.h"

#include <cstddef>
#include <string>
#include <vector>

namespace wrapped {

// The library class: the methods and attributes exposure sorts out.
struct lib {
    // The header has to stay first, because object pointers are used as pointers to a qor_object.
    qor_object ob;
    // The count goes with the array below: setup() gives both offsets to one attribute, whose
    // limit of 32 must match the size of dim.
    int64_t dimcount;
    int64_t dim[32];
    int64_t planecount;
    int64_t rate;
    int64_t ro;
    int64_t wo;
    int64_t longattr;
};

// The host object: its record and two fields of its own attributes.
struct host {
    qor_object ob;
    // The offset of this field is given to the class setup, through which the record is found in
    // an object.
    obex *ext;
    int64_t mode;
    int64_t adapt;
};

inline std::vector<std::string> &calls()
{
    // A static inside an inline function is one object for the whole program, so every source file
    // that includes this header shares the same log.
    static std::vector<std::string> c;
    return c;
}

// A long text of the atoms, as the recorder keeps them.
inline std::string text(qor_symbol *s, long argc, const qor_atom *argv)
{
    // The words are joined by single spaces, and floats get six decimals: "dim" with 4 and 0.5
    // becomes "dim 4 0.500000". A null selector leaves the leading space, so a lone 1 becomes "
    // 1".
    std::string t = s ? s->s_name : "";
    for (long i = 0; i < argc; ++i) {
        t += ' ';
        const qor_atom &a = argv[i];
        if (a.a_type == QOR_A_LONG)
            t += std::to_string(a.a_w.w_long);
        else if (a.a_type == QOR_A_FLOAT)
            t += std::to_string(a.a_w.w_float);
        else if (a.a_type == QOR_A_SYM)
            t += a.a_w.w_sym->s_name;
        else
            t += "<obj>";
    }
    return t;
}

inline void record(void *, qor_symbol *s, long argc, qor_atom *argv)
{
    calls().push_back(text(s, argc, argv));
}

// A test puts the object that "getother" will answer with here. It is null until then.
inline void *&other_answer()
{
    static void *o = nullptr;
    return o;
}

// The answer is a new atom array holding 1 and 2. No reference is kept here, so whoever receives
// it has to free it.
inline void lib_getinfo(void *, qor_symbol *, long, qor_atom *, qor_atom *rv)
{
    qor_atom v[2] = {test::L(1), test::L(2)};
    atom_setobj(rv, atomarray_new(2, v));
}
// The answer atom is left untouched, so the caller sees whatever it put there before the call.
inline void lib_getnothing(void *, qor_symbol *, long, qor_atom *, qor_atom *) {}
inline void lib_getother(void *, qor_symbol *, long, qor_atom *, qor_atom *rv) { atom_setobj(rv, other_answer()); }
// This is the worker behind "safe". It logs its own name, so "safe" with 3 that reaches it is
// recorded as "dosafe 3".
inline void lib_dosafe(void *, long v) { calls().push_back("dosafe " + std::to_string(v)); }

// The string is static, so the pointer from c_str() that goes to the attribute stays valid for the
// whole run.
inline const std::string &long_attr_name()
{
    static const std::string n(300, 'a');
    return n;
}

inline qor_class *&lib_class()
{
    static qor_class *c = nullptr;
    return c;
}

inline void *lib_new() { return vxl_object_alloc(lib_class()); }

// Attribute arguments are passed as pointers, so flags, sizes and offsets are widened to pointer
// size first.
inline void *P(intptr_t v) { return reinterpret_cast<void *>(v); }

inline void *offset_attr(const char *name, long flags, size_t offset)
{
    return vxl_object_new(_vxl_sym_vxl_attr_offset, name, _vxl_sym_long, P(flags), nullptr, nullptr, P(offset));
}

// These values index the table of classes, the list of constructors in setup() and the five slots
// of host_class(). A new variant has to be added to all of them in the same order.
enum variant { new_style, new_style_dumpout, old_style, per_instance, owning };

struct made_class {
    const char *name;
    variant v;
};
inline const made_class classes[] = {{"test.exposed", new_style},
                                     {"test.exposed.dumpout", new_style_dumpout},
                                     {"test.exposed.old", old_style},
                                     {"test.exposed.inst", per_instance},
                                     {"test.exposed.owning", owning}};

inline qor_class *&host_class(variant v)
{
    static qor_class *c[5] = {};
    return c[v];
}

inline void *host_new(variant v, long argc, qor_atom *argv)
{
    qor_class *c = host_class(v);
    void *o = vxl_object_new(gensym("test_exposed"));
    void *x;
    // The class of this variant was not wrapped in setup(), so each object wraps the library
    // object itself, right after its allocation.
    if (v == per_instance) {
        x = object_alloc(c);
        qor_vxl_object_wrap_standard(x, o, 0);
        qor_vxl_object_wrap_complete(x, o);
    } else {
        x = qor_vxl_object_alloc(c, gensym("test_exposed"));
    }
    qor_vxl_obex_vxlob_set(x, o);
    qor_vxl_obex_dumpout_set(x, outlet_new(x, nullptr));
    // The attribute arguments come last, when the wrapped object and the dumpout outlet are
    // already in place.
    qor_vxl_attr_args(x, argc, argv);
    return x;
}

// The host calls a constructor with the selector and atoms alone, so each variant needs a function
// of its own that carries the variant as a template argument.
template <variant V> void *host_new_v(qor_symbol *, long argc, qor_atom *argv) { return host_new(V, argc, argv); }

inline void host_free(void *x)
{
    // The wrapped object is looked up through the record, so it must be freed before the record
    // is.
    vxl_object_free(qor_vxl_obex_vxlob_get(x));
    qor_vxl_obex_free(x);
}

inline void *host_attr(const char *name, size_t offset)
{
    return vxl_object_new(_vxl_sym_vxl_attr_offset, name, _vxl_sym_long, P(0), nullptr, nullptr, P(offset));
}

// A receiver of every message, keeping each as text.
inline std::vector<std::string> &heard()
{
    static std::vector<std::string> h;
    return h;
}
inline void recorder_anything(void *, qor_symbol *s, long argc, qor_atom *argv)
{
    heard().push_back(text(s, argc, argv));
}
inline qor_class *&recorder_class()
{
    static qor_class *c = nullptr;
    return c;
}
inline void *recorder_new(qor_symbol *, long, qor_atom *) { return object_alloc(recorder_class()); }

inline void setup()
{
    // Each suite built on the fixture calls this, but the classes may be registered only once. A
    // library class that is already set marks the work as done.
    if (lib_class())
        return;
    qor_class *l = vxl_class_new("test_exposed", QOR_METHOD(lib_new), nullptr, sizeof(lib), 0);
    vxl_class_addmethod(l, QOR_METHOD(record), "bang", QOR_A_GIMME, 0);
    vxl_class_addmethod(l, QOR_METHOD(lib_getinfo), "getinfo", QOR_A_GIMMEBACK, 0);
    vxl_class_addmethod(l, QOR_METHOD(lib_getnothing), "getnothing", QOR_A_GIMMEBACK, 0);
    vxl_class_addmethod(l, QOR_METHOD(lib_getother), "getother", QOR_A_GIMMEBACK, 0);
    vxl_class_addmethod(l, QOR_METHOD(record), "draw", QOR_A_DEFER, 0);
    vxl_class_addmethod(l, QOR_METHOD(lib_dosafe), "dosafe", QOR_A_LONG, 0);
    // Both names belong together: "safe" is the message to send, and "dosafe", added just above,
    // does the work.
    vxl_class_method_addargsafe(l, "safe", "dosafe");
    vxl_class_addattr(l, vxl_object_new(_vxl_sym_vxl_attr_offset_array, "dim", _vxl_sym_long, P(32), P(0), nullptr,
                                        nullptr, P(offsetof(lib, dimcount)), P(offsetof(lib, dim))));
    vxl_class_addattr(l, offset_attr("planecount", 0, offsetof(lib, planecount)));
    vxl_class_addattr(l, offset_attr("rate", QOR_ATTR_SET_USURP_LOW, offsetof(lib, rate)));
    vxl_class_addattr(l, offset_attr("ro", QOR_ATTR_SET_OPAQUE_USER, offsetof(lib, ro)));
    vxl_class_addattr(l, offset_attr("wo", QOR_ATTR_GET_OPAQUE_USER, offsetof(lib, wo)));
    vxl_class_addattr(l, offset_attr(long_attr_name().c_str(), 0, offsetof(lib, longattr)));
    vxl_class_register(l);
    lib_class() = l;

    qor_method news[] = {QOR_METHOD(host_new_v<new_style>), QOR_METHOD(host_new_v<new_style_dumpout>),
                         QOR_METHOD(host_new_v<old_style>), QOR_METHOD(host_new_v<per_instance>),
                         QOR_METHOD(host_new_v<owning>)};
    for (const made_class &m : classes) {
        qor_class *c = class_new(m.name, news[m.v], QOR_METHOD(host_free), sizeof(host), nullptr, QOR_A_GIMME, 0);
        if (m.v == old_style) {
            // Neither of these calls takes c, so they rely on it being the class made last, and no
            // other class_new may come between.
            qor_vxl_classex *cx = qor_vxl_classex_setup(offsetof(host, ext));
            qor_vxl_classex_standard_wrap(cx, l, 0);
        } else {
            qor_vxl_class_obex_setup(c, offsetof(host, ext));
            // The host's own attributes are added before the library class is wrapped, so the
            // wrapping finds "mode" and "adapt" already there.
            if (m.v == owning) {
                qor_vxl_class_addattr(c, host_attr("mode", offsetof(host, mode)));
                qor_vxl_class_addattr(c, host_attr("adapt", offsetof(host, adapt)));
            }
            if (m.v != per_instance)
                qor_vxl_class_wrap_standard(c, l, m.v == new_style_dumpout ? QOR_VXL_EXPOSE_GIMMEBACK_DUMPOUT : 0);
        }
        class_register(gensym("box"), c);
        host_class(m.v) = c;
    }
    recorder_class() = class_new("test.recorder", QOR_METHOD(recorder_new), nullptr, sizeof(qor_object), nullptr,
                                 QOR_A_GIMME, 0);
    class_addmethod(recorder_class(), QOR_METHOD(recorder_anything), "anything", QOR_A_GIMME, 0);
    class_register(gensym("box"), recorder_class());
}

// A patcher with the host object's dumpout wired to a recorder.
class fixture : public test::host_fixture {
protected:
    void *patcher = nullptr;
    void *box = nullptr;

    static void SetUpTestSuite() { setup(); }
    void SetUp() override
    {
        calls().clear();
        heard().clear();
        patcher = patcher_new();
    }
    void TearDown() override { object_free(patcher); }

    host *make(variant v, std::vector<qor_atom> args = {})
    {
        const char *name = classes[v].name;
        box = patcher_newbox(patcher, gensym(name), long(args.size()), args.empty() ? nullptr : args.data());
        void *rec = patcher_newbox(patcher, gensym("test.recorder"), 0, nullptr);
        // The dumpout outlet is the only one host_new() makes itself, and it is wired from index 0
        // to the recorder's first inlet.
        patcher_connect(patcher, box, 0, rec, 0);
        // Whatever was heard while the objects were being made and connected is dropped, so a test
        // sees only what its own messages cause.
        heard().clear();
        return static_cast<host *>(box_getobject(box));
    }
    static lib *lib_of(void *x) { return static_cast<lib *>(qor_vxl_obex_vxlob_get(x)); }
    static void send(void *x, const char *msg, std::vector<qor_atom> args = {})
    {
        typedmess(x, gensym(msg), long(args.size()), args.empty() ? nullptr : args.data());
    }
};

} // namespace wrapped
