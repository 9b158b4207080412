// State of the Java bridge, written once by start-up and read by every
// native, and the pieces its parts share.
#pragma once

#include "vexil/java_jni.h"

#include <cfloat>
#include <limits>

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

struct bridge_syms {
    qor_symbol *vm, *bang, *int_, *float_, *vexil, *registeredname, *vxl_matrix, *vxl_matrix_wrapper,
        *matrix_calc, *chuck, *append, *getmatrix, *vxl_linklist, *java_lang_string, *vexil_object,
        *vexil_matrix, *atomarray;
};
const bridge_syms &syms();

// A double rounded to a 32-bit float; out of range gives an infinity.
inline jfloat to_jfloat(double v)
{
    if (v > FLT_MAX)
        return std::numeric_limits<jfloat>::infinity();
    if (v < -FLT_MAX)
        return -std::numeric_limits<jfloat>::infinity();
    return jfloat(v);
}

// The calling thread's environment, attaching the thread to the VM when it
// is not; a thread attached here is detached when it ends.
JNIEnv *attach(JavaVM *vm);

// Prints and clears a pending exception; true when there was one.
bool check_exception(JNIEnv *env);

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
