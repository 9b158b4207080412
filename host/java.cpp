// The Java bridge's start-up: finding the host's VM, the classes, the field
// and method ids, and binding the natives.
#include "host/java.hpp"
#include "vexil/error.h"
#include "vexil/object.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace {

// Filled by start() while init_lock is held, and handed out read-only by state(); zeroed before
// that.
vxl::java::bridge_state bridge{};

// Start-up runs once at a time; a failed one leaves the flag clear, so that
// a later one tries again.
std::mutex init_lock;
std::atomic<bool> installed{false};

bool on_search_path(const char *file)
{
    char name[QOR_MAX_FILENAME_CHARS];
    // locatefile_extended takes the name as a writable buffer, so it is given a copy.
    snprintf(name, sizeof name, "%s", file);
    short path = 0;
    qor_fourcc type = 0;
    return locatefile_extended(name, &path, &type, nullptr, 0) == 0;
}

// The host's VM, made by the host's Java bridge object when none runs yet.
JavaVM *host_vm()
{
    if (auto *vm = static_cast<JavaVM *>(vxl::java::syms().vm->s_thing))
        return vm;
    qor_atom cls;
    atom_setsym(&cls, vxl::java::syms().install_utility);
    // The object is made for its side effect and freed at once. The VM pointer is then read again
    // from the symbol, and may still be null, which start() checks.
    if (void *kvj = newinstance(vxl::java::syms().kvj, 1, &cls))
        freeobject(kvj);
    return static_cast<JavaVM *>(vxl::java::syms().vm->s_thing);
}

// A null class gives a null id. A failed lookup leaves an exception pending, which is cleared here
// because further JNI lookups must not run with one.
jmethodID static_method(JNIEnv *env, jclass c, const char *name, const char *sig)
{
    jmethodID m = c ? env->GetStaticMethodID(c, name, sig) : nullptr;
    vxl::java::check_exception(env);
    return m;
}

jmethodID method(JNIEnv *env, jclass c, const char *name, const char *sig)
{
    jmethodID m = c ? env->GetMethodID(c, name, sig) : nullptr;
    vxl::java::check_exception(env);
    return m;
}

void atom_init(JNIEnv *env, vxl::java::bridge_state &s)
{
    s.atom = vxl::java::find_class(env, "qor/Atom");
    s.string = vxl::java::find_class(env, "java/lang/String");
    // The newAtom overloads are told apart by signature: (I) takes an int, (F) a float and
    // (Ljava/lang/String;) a string, each returning a qor.Atom.
    s.atom_new_int = static_method(env, s.atom, "newAtom", "(I)Lqor/Atom;");
    s.atom_new_float = static_method(env, s.atom, "newAtom", "(F)Lqor/Atom;");
    s.atom_new_string = static_method(env, s.atom, "newAtom", "(Ljava/lang/String;)Lqor/Atom;");
    s.atom_getint = method(env, s.atom, "getInt", "()I");
    s.atom_getfloat = method(env, s.atom, "getFloat", "()F");
    s.atom_getstring = method(env, s.atom, "getString", "()Ljava/lang/String;");
    s.atom_gettype = method(env, s.atom, "getType", "()I");
}

vxl_err start()
{
    if (!on_search_path("vexil.jar"))
        return VXL_ERR_GENERIC;
    vxl::java::syms(); // interned now: every native reads them
    JavaVM *vm = host_vm();
    if (!vm) {
        vxl_object_error(nullptr, "Vexil Java support: could not find jvm");
        return VXL_ERR_GENERIC;
    }
    bridge.jvm = vm;
    JNIEnv *env = vxl::java::attach(vm);
    // The frame gathers the local references made below so that they are dropped together. Each
    // return after this point has to pop it first.
    if (!env || env->PushLocalFrame(32) < 0) {
        vxl_object_error(nullptr, "Vexil Java support: could not find jvm");
        return VXL_ERR_GENERIC;
    }
    bridge.object = vxl::java::find_class(env, "vexil/VexilObject");
    if (!bridge.object) {
        vxl_object_error(nullptr, "could not find vexil.jar");
        env->PopLocalFrame(nullptr);
        return VXL_ERR_GENERIC;
    }
    bridge.p_obj = env->GetFieldID(bridge.object, "_p_obj", "J");
    vxl::java::check_exception(env);
    vxl::java::register_natives(env, bridge.object, vxl::java::object_natives());
    atom_init(env, bridge);
    vxl::java::matrix_init(env, bridge);
    vxl::java::listener_init(env, bridge);
    if (!bridge.object || !bridge.matrix) {
        vxl_object_error(nullptr, "could not install Vexil Java support.");
        vxl_object_post(nullptr, "check to make sure vexil.jar is in the kvj classpath");
    } else {
        vxl_object_post(nullptr, "Vexil Java support installed");
    }
    env->PopLocalFrame(nullptr);
    return VXL_ERR_NONE;
}

} // namespace

namespace vxl::java {

const bridge_state &state()
{
    return bridge;
}

// A thread the VM already knows gets its existing environment and no detacher, so an attachment
// made elsewhere is left to whoever made it.
JNIEnv *attach(JavaVM *vm)
{
    if (!vm)
        return nullptr;
    JNIEnv *env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void **>(&env), JNI_VERSION_1_2) == JNI_OK)
        return env;
    if (vm->AttachCurrentThread(reinterpret_cast<void **>(&env), nullptr) != JNI_OK)
        return nullptr;
    // A thread must not end attached to the VM.
    struct detacher {
        JavaVM *vm;
        ~detacher() { vm->DetachCurrentThread(); }
    };
    // Constructed the first time this thread is attached here and destroyed when the thread ends.
    thread_local detacher d{vm};
    return env;
}

bool check_exception(JNIEnv *env)
{
    if (!env->ExceptionCheck())
        return false;
    env->ExceptionDescribe(); // prints and clears
    env->ExceptionClear();
    return true;
}

// The result is a global reference, so it can be kept in the bridge after the local frame is
// popped and used from other threads.
jclass find_class(JNIEnv *env, const char *name)
{
    jclass c = vxl_java_getclassbyname(env, name);
    check_exception(env);
    return c;
}

// Copies the rows, up to the one with a null name, into the struct JNI expects. Its members are
// plain char pointers, hence the const_cast.
void register_natives(JNIEnv *env, jclass c, const native_row *rows)
{
    if (!c || !rows)
        return;
    std::vector<JNINativeMethod> methods;
    for (const native_row *r = rows; r->name; ++r)
        methods.push_back({const_cast<char *>(r->name), const_cast<char *>(r->signature), r->fn});
    if (methods.empty())
        return;
    env->RegisterNatives(c, methods.data(), jint(methods.size()));
    check_exception(env);
}

} // namespace vxl::java

extern "C" {

VXL_API vxl_err vxl_java_init(void)
{
    // The fast path takes no lock. This acquire pairs with the release store below, so a caller
    // that reads true also sees the filled bridge.
    if (installed.load(std::memory_order_acquire))
        return VXL_ERR_NONE;
    std::lock_guard<std::mutex> guard(init_lock);
    // Checked again, as another thread may have finished start-up while this one waited. Relaxed
    // is enough, since the mutex gives the ordering.
    if (installed.load(std::memory_order_relaxed))
        return VXL_ERR_NONE;
    vxl_err err = vxl::guarded_err(start);
    if (err == VXL_ERR_NONE)
        installed.store(true, std::memory_order_release);
    return err;
}

VXL_API jclass vxl_java_getclassbyname(JNIEnv *env, const char *name)
{
    if (!env || !name || env->PushLocalFrame(32) < 0)
        return nullptr;
    // FindClass must not run with an exception pending, and an old one would be taken for a failed
    // load below.
    env->ExceptionClear();
    jclass c = env->FindClass(name);
    if (!env->ExceptionCheck() && c) {
        // Popping the frame ends the local reference, so the global one has to be made first. It
        // belongs to the caller.
        auto g = static_cast<jclass>(env->NewGlobalRef(c));
        env->PopLocalFrame(nullptr);
        if (!g)
            vxl_object_error(nullptr, "Out of memory creating global ref for class '%s'", name);
        return g;
    }
    vxl::java::check_exception(env);
    env->PopLocalFrame(nullptr);
    vxl_object_error(nullptr, "Could not load class '%s'", name);
    return nullptr;
}

} // extern "C"
