// The Java tests' host: the search path and preferences the host's Java
// bridge object starts the VM with, the test jar of Java checks, library
// classes for Java to talk to, and calls into Java. One VM per process: every
// case runs in its own process.
#pragma once

#include "kvj.h"
#include "support/host_fixture.hpp"
#include "vexil/java_jni.h"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace jtest {

// ---- library classes Java makes and messages ----

struct thing {
    qor_object ob;
    long level;
    long hidden;
    float gain;
    qor_symbol *label;
    long values[64];
    long valuecount;
    long calcerror;
    std::vector<std::string> *calclog;
};

inline long &made() { static long n = 0; return n; }
inline long &freed() { static long n = 0; return n; }
inline long &secret_calls() { static long n = 0; return n; }
// Calls that found their own object freed under them.
inline long &freed_under_call() { static long n = 0; return n; }
inline void *&kept_answer() { static void *o = nullptr; return o; }

inline qor_class *&thing_class() { static qor_class *c = nullptr; return c; }

inline void *thing_new(qor_symbol *, long, qor_atom *)
{
    auto *x = static_cast<thing *>(vxl_object_alloc(thing_class()));
    if (x) {
        x->label = _vxl_sym_nothing;
        x->calclog = new std::vector<std::string>;
        ++made();
    }
    return x;
}

inline void thing_free(thing *x)
{
    delete x->calclog;
    ++freed();
}

// Answers the message name followed by the atoms it came with.
inline void echo(thing *, qor_symbol *s, long argc, qor_atom *argv, qor_atom *rv)
{
    std::vector<qor_atom> a(size_t(argc) + 1);
    atom_setsym(&a[0], s);
    std::copy(argv, argv + argc, a.begin() + 1);
    atom_setobj(rv, atomarray_new(long(a.size()), a.data()));
}

// Answers its atoms only (none: an array of zero atoms).
inline void list(thing *, qor_symbol *, long argc, qor_atom *argv, qor_atom *rv)
{
    atom_setobj(rv, atomarray_new(argc, argv));
}

inline void one_float(thing *, qor_symbol *, long, qor_atom *, qor_atom *rv)
{
    atom_setfloat(rv, 2.5);
}

// Answers an object that is not an atom array: the caller must leave it alone.
inline void keep(thing *, qor_symbol *, long, qor_atom *, qor_atom *rv)
{
    if (!kept_answer())
        kept_answer() = vxl_object_new(gensym("vxl_linklist"));
    atom_setobj(rv, kept_answer());
}

inline void *secret(thing *)
{
    ++secret_calls();
    return nullptr;
}

inline void *nothing(thing *)
{
    return nullptr;
}

// Notifies the message its symbol names ("told" without one), so that a
// listener runs inside the call, then goes on with its object.
inline void tell(thing *x, qor_symbol *, long argc, qor_atom *argv)
{
    qor_symbol *msg = argc > 0 ? atom_getsym(argv) : nullptr;
    vxl_object_notify(x, msg ? msg : gensym("told"), nullptr);
    if (!object_islive(x)) {
        ++freed_under_call();
        return;
    }
    ++x->level;
}

// Notifies "calc" (a listener runs inside the call), then notes the
// registered names of the matrices of both lists ("freed" for one that went).
inline void *matrix_calc(thing *x, void *in, void *out)
{
    vxl_object_notify(x, gensym("calc"), nullptr);
    x->calclog->clear();
    for (void *l : {in, out}) {
        auto *list = static_cast<qor_linklist *>(l);
        long n = vxl_linklist_getsize(list);
        x->calclog->push_back(std::to_string(n));
        for (long i = 0; i < n; ++i) {
            void *m = vxl_linklist_getindex(list, i);
            qor_symbol *name = object_islive(m) ? vxl_object_findregisteredbyptr(m) : gensym("freed");
            x->calclog->push_back(name ? name->s_name : "?");
        }
    }
    return reinterpret_cast<void *>(x->calcerror);
}

// Answers what the last "matrix_calc" saw: input count, names, output count, names.
inline void calclog(thing *x, qor_symbol *, long, qor_atom *, qor_atom *rv)
{
    std::vector<qor_atom> a;
    for (const std::string &s : *x->calclog) {
        a.emplace_back();
        atom_setsym(&a.back(), gensym(s.c_str()));
    }
    atom_setobj(rv, atomarray_new(long(a.size()), a.data()));
}

inline void *P(intptr_t v) { return reinterpret_cast<void *>(v); }

inline void *offset_attr(const char *name, qor_symbol *type, size_t offset, qor_method set = nullptr,
                         long flags = 0)
{
    return vxl_object_new(_vxl_sym_vxl_attr_offset, const_cast<char *>(name), type, P(flags), nullptr, set,
                          P(long(offset)));
}

// A class whose attribute "registeredname" registers the object itself.
struct named {
    qor_object ob;
    qor_symbol *registeredname;
};
inline qor_class *&named_class() { static qor_class *c = nullptr; return c; }
inline void *named_new() { return vxl_object_alloc(named_class()); }
inline vxl_err set_registeredname(named *x, void *, long argc, qor_atom *argv)
{
    qor_symbol *s = argc > 0 ? atom_getsym(argv) : nullptr;
    if (!s)
        return VXL_ERR_GENERIC;
    x->registeredname = s;
    vxl_object_register(x, s);
    return VXL_ERR_NONE;
}

// Instances of the library or host class of the name they are made by.
inline void *library_new(qor_symbol *cls, long, qor_atom *)
{
    return vxl_object_alloc(vxl_class_findbyname(cls));
}
inline void *host_new(qor_symbol *cls, long, qor_atom *)
{
    return object_alloc(class_findbyname(gensym("box"), cls));
}

// The class with a name of 300 characters ("vxl_" then "x"s), made from
// Java as "vxl." then the "x"s.
inline std::string long_class_name() { return "vxl_" + std::string(296, 'x'); }

inline void lazy_loader();

inline void define_classes()
{
    if (thing_class())
        return;
    qor_class *c = vxl_class_new("vxl_jtest", QOR_METHOD(thing_new), QOR_METHOD(thing_free), sizeof(thing),
                                 QOR_A_GIMME, 0);
    for (const char *m : {"bang", "int", "float", "size", "clear", "m"})
        vxl_class_addmethod(c, QOR_METHOD(echo), m, QOR_A_GIMMEBACK, 0);
    vxl_class_addmethod(c, QOR_METHOD(list), "list", QOR_A_GIMMEBACK, 0);
    vxl_class_addmethod(c, QOR_METHOD(one_float), "one", QOR_A_GIMMEBACK, 0);
    vxl_class_addmethod(c, QOR_METHOD(keep), "keep", QOR_A_GIMMEBACK, 0);
    vxl_class_addmethod(c, QOR_METHOD(calclog), "calclog", QOR_A_GIMMEBACK, 0);
    vxl_class_addmethod(c, QOR_METHOD(nothing), "nothing", 0);
    vxl_class_addmethod(c, QOR_METHOD(tell), "tell", QOR_A_GIMME, 0);
    vxl_class_addmethod(c, QOR_METHOD(secret), "secret", QOR_A_CANT, 0);
    vxl_class_addmethod(c, QOR_METHOD(matrix_calc), "matrix_calc", QOR_A_CANT, 0);
    vxl_class_addattr(c, offset_attr("level", _vxl_sym_long, offsetof(thing, level)));
    vxl_class_addattr(c, offset_attr("gain", _vxl_sym_float32, offsetof(thing, gain)));
    vxl_class_addattr(c, offset_attr("label", _vxl_sym_symbol, offsetof(thing, label)));
    vxl_class_addattr(c, offset_attr("calcerror", _vxl_sym_long, offsetof(thing, calcerror)));
    vxl_class_addattr(c, offset_attr("hidden", _vxl_sym_long, offsetof(thing, hidden), nullptr,
                                     QOR_ATTR_GET_OPAQUE_USER | QOR_ATTR_SET_OPAQUE_USER));
    vxl_class_addattr(c, vxl_object_new(_vxl_sym_vxl_attr_offset_array, const_cast<char *>("values"), _vxl_sym_long,
                                        P(64), nullptr, nullptr, nullptr, P(long(offsetof(thing, valuecount))),
                                        P(long(offsetof(thing, values)))));
    vxl_class_register(c);
    thing_class() = c;

    qor_class *n = vxl_class_new("vxl_jtest_named", QOR_METHOD(named_new), nullptr, sizeof(named), 0);
    vxl_class_addattr(n, offset_attr("registeredname", _vxl_sym_symbol, offsetof(named, registeredname),
                                     QOR_METHOD(set_registeredname)));
    vxl_class_register(n);
    named_class() = n;

    qor_class *l = vxl_class_new(long_class_name().c_str(), QOR_METHOD(library_new), nullptr, sizeof(named),
                                 QOR_A_GIMME, 0);
    vxl_class_register(l);

    qor_factory_add(gensym("vxl.jtest.lazy"), lazy_loader);
}

// Stands for a host plug-in: defines the library class and the host class
// whose making loads it.
inline void lazy_loader()
{
    qor_class *lib = vxl_class_new("vxl_jtest_lazy", QOR_METHOD(library_new), nullptr, sizeof(named),
                                   QOR_A_GIMME, 0);
    vxl_class_register(lib);
    qor_class *host = class_new("vxl.jtest.lazy", QOR_METHOD(host_new), nullptr, sizeof(named), nullptr,
                                QOR_A_GIMME, 0);
    class_register(gensym("box"), host);
}

// ---- the host and the VM ----

inline std::string java_dir() { return VEXIL_JAVA_DIR; }

class fixture : public test::host_fixture {
protected:
    // Folders on the search path: `first` (when given), the product's jar
    // from `vexil_folder` (relative to the build's Java folder; "" for none),
    // the host's from its own folder when `with_host_jar`.
    void host(const char *vexil_folder = ".", bool with_host_jar = true, const std::string &first = "")
    {
        qor_searchpath_clear();
        if (!first.empty())
            qor_searchpath_add(first.c_str());
        if (*vexil_folder)
            qor_searchpath_add((java_dir() + "/" + vexil_folder).c_str());
        if (with_host_jar)
            add_host_jar();
        std::string checks = java_dir() + "/checks/checks.jar";
        qor_atom cp, opt;
        atom_setsym(&cp, gensym(checks.c_str()));
        atom_setsym(&opt, gensym("-Xcheck:jni"));
        qor_preferences_set(gensym("kvj_classpath"), 1, &cp);
        qor_preferences_set(gensym("kvj_vmoptions"), 1, &opt);
        kvj_setup();
        initialize();
        define_classes();
    }
    static void add_host_jar() { qor_searchpath_add((java_dir() + "/host").c_str()); }

    // Host and bridge, ready for Java to call.
    void start(const char *vexil_folder = ".")
    {
        host(vexil_folder);
        ASSERT_EQ(vxl_java_init(), VXL_ERR_NONE);
        ASSERT_NE(env(), nullptr);
    }

    static JavaVM *vm() { return static_cast<JavaVM *>(gensym("_#QOR_JAVA_VM#_")->s_thing); }
    static JNIEnv *env()
    {
        JNIEnv *e = nullptr;
        return vm() && vm()->AttachCurrentThread(reinterpret_cast<void **>(&e), nullptr) == JNI_OK ? e : nullptr;
    }

    // Runs the static void method of vexiltest.Checks; the text of what it
    // threw (its trace printed), empty when it passed.
    static std::string run(const char *method) { return run_in("vexiltest/Checks", method); }

    // Runs the static void method of that class (slash form), with the one
    // object argument when a signature takes it.
    static std::string run_in(const char *cls, const char *method, const char *signature = "()V",
                              jobject arg = nullptr)
    {
        JNIEnv *e = env();
        if (!e)
            return "no VM";
        jclass c = e->FindClass(cls);
        if (!c) {
            e->ExceptionDescribe();
            e->ExceptionClear();
            return std::string("no ") + cls;
        }
        jmethodID m = e->GetStaticMethodID(c, method, signature);
        if (!m) {
            e->ExceptionClear();
            e->DeleteLocalRef(c);
            return std::string("no check ") + method;
        }
        e->CallStaticVoidMethod(c, m, arg);
        e->DeleteLocalRef(c);
        std::string failure;
        if (jthrowable t = e->ExceptionOccurred()) {
            e->ExceptionDescribe();
            e->ExceptionClear();
            failure = describe(e, t);
            e->DeleteLocalRef(t);
        }
        return failure;
    }

    // The error lines of the console, in order.
    std::vector<std::string> errors() const { return console.texts(QOR_CONSOLE_ERROR); }
    std::vector<std::string> posts() const { return console.texts(QOR_CONSOLE_POST); }

private:
    static std::string describe(JNIEnv *e, jthrowable t)
    {
        jclass c = e->GetObjectClass(t);
        jmethodID m = e->GetMethodID(c, "toString", "()Ljava/lang/String;");
        auto s = static_cast<jstring>(e->CallObjectMethod(t, m));
        std::string text = "exception";
        if (!e->ExceptionCheck() && s) {
            const char *utf = e->GetStringUTFChars(s, nullptr);
            text = utf;
            e->ReleaseStringUTFChars(s, utf);
            e->DeleteLocalRef(s);
        }
        e->ExceptionClear();
        e->DeleteLocalRef(c);
        return text;
    }
};

} // namespace jtest
