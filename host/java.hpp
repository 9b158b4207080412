// State of the Java bridge, written once by start-up and read by every
// native, and the pieces its parts share.
#pragma once

#include "core/boundary.hpp"
#include "core/class_spec.hpp"
#include "vexil/java_jni.h"

#include <cfloat>
#include <cstdint>
#include <limits>
#include <string>

namespace vxl::java {

struct bridge_state {
    JavaVM *jvm;
    jclass object, matrix, listener, event, atom, string;
    jfieldID p_obj;
    jmethodID atom_new_int, atom_new_float, atom_new_string;
    jmethodID atom_getint, atom_getfloat, atom_getstring, atom_gettype;
    jmethodID listener_notify, event_new;
};
// Complete once start-up has run; read-only afterwards.
const bridge_state &state();

// The dotted names of the Java classes are the form Class.getName gives.
#define JAVA_BRIDGE_SYMBOLS(S, T)                                                                  \
    T(vm, "_#QOR_JAVA_VM#_") S(bang) T(int_, "int") T(float_, "float") S(vexil) S(registeredname)  \
    S(vxl_matrix_wrapper) T(java_lang_string, "java.lang.String")                                  \
    T(vexil_object, "vexil.VexilObject") T(vexil_matrix, "vexil.VexilMatrix")                      \
    T(install_utility, "vexil.VexilInstallUtility") S(kvj) S(atomarray)
VXL_SYMBOLS(syms, JAVA_BRIDGE_SYMBOLS);

// A double rounded to a 32-bit float; out of range gives an infinity.
inline jfloat to_jfloat(double v)
{
    if (v > FLT_MAX)
        return std::numeric_limits<jfloat>::infinity();
    if (v < -FLT_MAX)
        return -std::numeric_limits<jfloat>::infinity();
    return jfloat(v);
}

// A float truncated toward zero into a Java int, saturating at its range;
// NaN gives 0 (a plain cast of an out-of-range value is undefined). Written
// as selects, so that loops of it vectorise.
template <class F> inline jint saturate(F v)
{
    constexpr F hi = F(2147483648.0), lo = F(-2147483648.0);
    jint r = jint(v > lo && v < hi ? v : F(0));
    r = v >= hi ? std::numeric_limits<jint>::max() : r;
    return v <= lo ? std::numeric_limits<jint>::min() : r;
}

// An atom as a Java int: a long gives its low 32 bits, a float saturates as
// in the bulk copies.
inline jint to_jint(const qor_atom *a)
{
    if (a && a->a_type == QOR_A_FLOAT)
        return saturate(a->a_w.w_float);
    return jint(uint32_t(uint64_t(atom_getlong(a))));
}

// Text between Java and the host. The host's is real UTF-8, not the JNI's
// modified form, so that text beyond the Basic Multilingual Plane keeps its
// meaning; Java text stops at a NUL, where the host's text ends, and what is
// not text on either side becomes U+FFFD.

// The text of a Java string; false for a null string.
bool host_text(JNIEnv *env, jstring s, std::string &out);
// The text interned; null for a null string.
qor_symbol *intern(JNIEnv *env, jstring s);
// A Java string of the host's text (null text gives the empty string).
jstring new_string(JNIEnv *env, const char *text);

// The JNI calls of one Java primitive array type, by element type.
template <class Elem> struct array_calls;
template <> struct array_calls<jint> {
    using array = jintArray;
    static constexpr auto get = &JNIEnv::GetIntArrayElements;
    static constexpr auto release = &JNIEnv::ReleaseIntArrayElements;
    static constexpr auto make = &JNIEnv::NewIntArray;
    static constexpr auto fill = &JNIEnv::SetIntArrayRegion;
};
template <> struct array_calls<jfloat> {
    using array = jfloatArray;
    static constexpr auto get = &JNIEnv::GetFloatArrayElements;
    static constexpr auto release = &JNIEnv::ReleaseFloatArrayElements;
    static constexpr auto make = &JNIEnv::NewFloatArray;
    static constexpr auto fill = &JNIEnv::SetFloatArrayRegion;
};
template <> struct array_calls<jdouble> {
    using array = jdoubleArray;
    static constexpr auto get = &JNIEnv::GetDoubleArrayElements;
    static constexpr auto release = &JNIEnv::ReleaseDoubleArrayElements;
    static constexpr auto make = &JNIEnv::NewDoubleArray;
    static constexpr auto fill = &JNIEnv::SetDoubleArrayRegion;
};

// The calling thread's environment, attaching the thread to the VM when it
// is not; a thread attached here is detached when it ends.
JNIEnv *attach(JavaVM *vm);

// Prints and clears a pending exception; true when there was one.
bool check_exception(JNIEnv *env);

// The class of the slash-form name (a global reference), or null; what the
// lookup raised is printed and cleared.
jclass find_class(JNIEnv *env, const char *name);

// Runs f(env) with the calling thread's environment, attached for it, inside
// a local frame of 32 references; nothing when either cannot be had.
template <class F> void in_local_frame(JavaVM *vm, F f)
{
    JNIEnv *env = attach(vm);
    if (!env || env->PushLocalFrame(32) < 0)
        return;
    f(env);
    env->PopLocalFrame(nullptr);
}

// ---- the objects made for Java ----

// The handle of an object made for the Java instance `owner`, to be kept in
// its _p_obj; 0 when none could be made.
jlong adopt(JNIEnv *env, jobject owner, void *o);

// `_free`: clears the instance's _p_obj; when the instance owns the handle,
// its object takes no new call and goes once no call on it is in flight.
void free_handle(JNIEnv *env, jobject instance);

// The library object behind a Java instance (only when the instance owns its
// handle), held for the length of one call: `_free` meanwhile leaves it to
// the last call in flight to free. A listener's notification holds its
// listener this way too, and the free it leaves then waits for the main
// queue, since the listener is still running the notification.
class pinned {
public:
    pinned(JNIEnv *env, jobject instance, bool notification = false);
    pinned(pinned &&other) noexcept;
    pinned(const pinned &) = delete;
    pinned &operator=(const pinned &) = delete;
    pinned &operator=(pinned &&) = delete;
    ~pinned();

    void *object() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // True for the first caller on this object only, once in its life.
    bool claim();

private:
    JNIEnv *env_;
    jlong handle_ = 0;
    void *object_ = nullptr;
    bool notification_;
};

// Runs f with the instance's library object, held for the call, or answers
// `none` when there is none; nothing thrown inside reaches the VM.
template <class R, class F> R with_object(JNIEnv *env, jobject self, R none, F f)
{
    return guarded(none, [&]() -> R {
        pinned o(env, self);
        return o ? f(o.object()) : none;
    });
}

// One row of a native table; a table ends with a row whose name is null.
struct native_row {
    const char *name;
    const char *signature;
    void *fn;
};
// Binds the rows of the table to the class; nothing for a null class.
void register_natives(JNIEnv *env, jclass c, const native_row *rows);

// The table of VexilObject.
const native_row *object_natives();
// The start-up of the matrix and listener classes.
void matrix_init(JNIEnv *env, bridge_state &s);
void listener_init(JNIEnv *env, bridge_state &s);

} // namespace vxl::java
