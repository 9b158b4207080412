// The start-up of the Java matrix class VexilMatrix.
#include "host/java.hpp"

#include <initializer_list>

namespace {

// The natives of VexilMatrix, bound in this order; ended by a null name.
const vxl::java::native_row matrix_rows[] = {
    {nullptr, nullptr, nullptr},
};

} // namespace

namespace vxl::java {

void matrix_init(JNIEnv *, bridge_state &s)
{
    JNIEnv *env = attach(s.jvm);
    if (!env)
        return;
    for (const char *name : {"getmatrix", "getcell", "setall", "setcell", "setcell3d", "val", "plane"})
        gensym(name);
    if (env->PushLocalFrame(32) < 0)
        return;
    s.matrix = vxl_java_getclassbyname(env, "vexil/VexilMatrix");
    check_exception(env);
    register_natives(env, s.matrix, matrix_rows);
    env->PopLocalFrame(nullptr);
}

} // namespace vxl::java
