// The Java listener class VexilListener: its start-up, `_attach`, and the
// callback that hands each notification of the followed object to Java.
#include "host/java.hpp"
#include "vexil/attr.h"
#include "vexil/listener.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <initializer_list>

namespace {

using vxl::java::check_exception;
using vxl::java::state;

#define JAVA_LISTENER_SYMBOLS(S, T) S(setcbdata) S(setcallback) S(setcleanup) S(subjectname) S(vxl_listener)
VXL_SYMBOLS(lsyms, JAVA_LISTENER_SYMBOLS);

// The event of one notification, handed to the Java listener's notify.
void deliver(JNIEnv *env, jobject self, qor_symbol *subject, qor_symbol *msg, long argc, qor_atom *argv)
{
    const vxl::java::bridge_state &s = state();
    jstring jsubject = vxl::java::new_string(env, subject ? subject->s_name : "");
    jstring jmsg = vxl::java::new_string(env, msg ? msg->s_name : "");
    jobjectArray args = vxl_java_newatomarray(env, argc, argv);
    jobject event = env->NewObject(s.event, s.event_new, jsubject, jmsg, args);
    if (!check_exception(env) && event) {
        env->CallVoidMethod(self, s.listener_notify, event);
        check_exception(env);
    }
}

// On whichever thread notifies: that thread stays attached until it ends.
// The Java listener is held for the length of the notification, so that one
// freed meanwhile (by its own notify, say) goes only once the listener is
// done with it; one freed from Java before hears nothing more. Nothing thrown
// here reaches the notifying object.
void vxl_java_vxllistener_callback(void *data, qor_symbol *subject, qor_symbol *msg, long argc, qor_atom *argv)
{
    const vxl::java::bridge_state &s = state();
    if (!data || !s.event || !s.event_new || !s.listener_notify)
        return;
    JNIEnv *env = vxl::java::attach(s.jvm);
    if (!env)
        return;
    auto *self = static_cast<jobject>(data);
    vxl::guarded([&] {
        vxl::java::pinned held(env, self, true);
        if (!held || env->PushLocalFrame(32) < 0)
            return;
        // What making the event throws ends the delivery, not the frame.
        vxl::guarded([&] { deliver(env, self, subject, msg, argc, argv); });
        env->PopLocalFrame(nullptr);
    });
}

// The listener is being freed: only the reference it was given goes, and
// the listener itself is not messaged.
void vxl_java_vxllistener_cleanup(void *data)
{
    JNIEnv *env = vxl::java::attach(state().jvm);
    if (env && data)
        env->DeleteGlobalRef(static_cast<jobject>(data));
}

void JNICALL vxl_java_vxllistener_attach(JNIEnv *env, jobject self, jstring name)
{
    vxl::guarded([&] {
        vxl::java::pinned held(env, self);
        void *l = held.object();
        if (!l || vxl_object_classname(l) != lsyms().vxl_listener)
            return;
        qor_symbol *subject = vxl::java::intern(env, name);
        // Only the first attach, whichever thread makes it, gives the
        // listener its callback and the one global reference.
        if (held.claim()) {
            if (jobject ref = env->NewGlobalRef(self)) {
                vxl_object_method(l, lsyms().setcallback, reinterpret_cast<void *>(vxl_java_vxllistener_callback));
                vxl_object_method(l, lsyms().setcleanup, reinterpret_cast<void *>(vxl_java_vxllistener_cleanup));
                vxl_object_method(l, lsyms().setcbdata, static_cast<void *>(ref));
            }
            check_exception(env);
        }
        vxl_attr_setsym(l, lsyms().subjectname, subject ? subject : _vxl_sym_nothing);
    });
}

// The natives of VexilListener, bound in this order; ended by a null name.
const vxl::java::native_row listener_rows[] = {
    {"_attach", "(Ljava/lang/String;)V", reinterpret_cast<void *>(vxl_java_vxllistener_attach)},
    {nullptr, nullptr, nullptr},
};

} // namespace

namespace vxl::java {

void listener_init(JNIEnv *, bridge_state &s)
{
    lsyms(); // interned with the bridge's others
    in_local_frame(s.jvm, [&s](JNIEnv *env) {
        s.listener = find_class(env, "vexil/VexilListener");
        if (s.listener) {
            s.listener_notify = env->GetMethodID(s.listener, "notify", "(Lvexil/VexilEvent;)V");
            check_exception(env);
            register_natives(env, s.listener, listener_rows);
        }
        s.event = find_class(env, "vexil/VexilEvent");
        if (s.event) {
            s.event_new = env->GetMethodID(s.event, "<init>", "(Ljava/lang/String;Ljava/lang/String;[Lqor/Atom;)V");
            check_exception(env);
        }
    });
}

} // namespace vxl::java
