// The start-up of the Java listener class VexilListener and its events.
#include "host/java.hpp"

#include <initializer_list>

namespace {

// The natives of VexilListener, bound in this order; ended by a null name.
const vxl::java::native_row listener_rows[] = {
    {nullptr, nullptr, nullptr},
};

} // namespace

namespace vxl::java {

void listener_init(JNIEnv *, bridge_state &s)
{
    JNIEnv *env = attach(s.jvm);
    if (!env)
        return;
    for (const char *name : {"getcbdata", "setcbdata", "setcallback", "setcleanup", "subjectname"})
        gensym(name);
    if (env->PushLocalFrame(32) < 0)
        return;
    s.listener = vxl_java_getclassbyname(env, "vexil/VexilListener");
    check_exception(env);
    if (s.listener) {
        s.listener_notify = env->GetMethodID(s.listener, "notify", "(Lvexil/VexilEvent;)V");
        check_exception(env);
        register_natives(env, s.listener, listener_rows);
    }
    s.event = vxl_java_getclassbyname(env, "vexil/VexilEvent");
    check_exception(env);
    if (s.event) {
        s.event_new = env->GetMethodID(s.event, "<init>", "(Ljava/lang/String;Ljava/lang/String;[Lqor/Atom;)V");
        check_exception(env);
    }
    env->PopLocalFrame(nullptr);
}

} // namespace vxl::java
