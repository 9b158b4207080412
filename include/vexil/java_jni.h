/* The Java bridge's conversions between host atoms and Java values, for
   code that runs inside the host's Java VM. Every call takes the calling
   thread's JNI environment; none raises a Java exception of its own, and a
   pending exception a JNI call raises is printed and cleared. */
#ifndef VEXIL_JAVA_JNI_H
#define VEXIL_JAVA_JNI_H

#include <jni.h>

#include "vexil/java.h"

VXL_BEGIN_DECLS

/* A global reference to the class of the slash-form name; null, with a
   console error, when it cannot be loaded. */
VXL_API jclass vxl_java_getclassbyname(JNIEnv *env, const char *name);

/* The library object behind a VexilObject (or subclass) instance: its
   _p_obj holds a handle the bridge gave that very instance for an object it
   made and that is not freed yet. Null for any other object or value. */
VXL_API void *get_vxl_java_vxlobj(JNIEnv *env, jobject instance);

/* An Atom of a long, float or symbol atom; null for a null atom, and null
   with a console error for another type. */
VXL_API jobject vxl_java_newatom(JNIEnv *env, const qor_atom *a);
/* An Atom[] of count atoms (an empty one for a count below 1). */
VXL_API jobjectArray vxl_java_newatomarray(JNIEnv *env, long count, const qor_atom *atoms);
/* Host atoms of an Atom[] (vxl_getbytes; the caller frees them with
   vxl_freebytes and *count atoms of 16 bytes); null and count 0 for a null
   array. An Atom of another type leaves an empty atom. */
VXL_API qor_atom *vxl_java_newargv(JNIEnv *env, jobjectArray args, long *count);

/* One atom per element of the array, at most max of them (0: the whole
   array, and atoms must hold the array's length); the number written. */
VXL_API long vxl_java_atomsfromintarray(JNIEnv *env, jintArray a, long max, qor_atom *atoms);
VXL_API long vxl_java_atomsfromfloatarray(JNIEnv *env, jfloatArray a, long max, qor_atom *atoms);
VXL_API long vxl_java_atomsfromdoublearray(JNIEnv *env, jdoubleArray a, long max, qor_atom *atoms);

/* A Java array of count atoms read as numbers; null for no atoms. */
VXL_API jintArray vxl_java_newintarray(JNIEnv *env, long count, const qor_atom *atoms);
VXL_API jfloatArray vxl_java_newfloatarray(JNIEnv *env, long count, const qor_atom *atoms);
VXL_API jdoubleArray vxl_java_newdoublearray(JNIEnv *env, long count, const qor_atom *atoms);

/* The answer of a typed message as Java values: null for nothing; the atoms
   of an atom-array answer (freed here; null when it holds none); another
   atom as an array of one. Another object answer is left alone: null. */
VXL_API jobjectArray vxl_java_vxlobj_returnvalue(JNIEnv *env, qor_atom *rv);
VXL_API jintArray vxl_java_vxlobj_returnvalue_intarray(JNIEnv *env, qor_atom *rv);
VXL_API jfloatArray vxl_java_vxlobj_returnvalue_floatarray(JNIEnv *env, qor_atom *rv);
VXL_API jdoubleArray vxl_java_vxlobj_returnvalue_doublearray(JNIEnv *env, qor_atom *rv);

VXL_END_DECLS

#endif
