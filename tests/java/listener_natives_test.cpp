// VexilListener: notifications of a followed library object reach Java's
// notify on the thread that sends them.
#include "java_fixture.hpp"

#include <string>
#include <thread>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

constexpr const char *checks = "vexiltest/ListenerChecks";

// Each case has one Java listener, made in SetUp and held in a static field of the Java checks
// class; the C++ side sends notifications and then compares what heard() returns. The expectations
// rely on heard() returning only what arrived since the previous call.
struct JavaListener : jtest::fixture {
    std::vector<void *> subjects;

    void SetUp() override
    {
        start();
        ASSERT_EQ(run_in(checks, "make"), "");
        // Cleared after the start and the making of the listener, so errors() covers only what the
        // case itself prints.
        console.lines.clear();
    }
    void TearDown() override
    {
        // The listener goes before its subjects, because freeing a followed subject sends one more
        // "free" notification into Java. A case that already freed it gets null here and skips the
        // call.
        if (listener())
            run_in(checks, "free");
        for (void *s : subjects)
            if (object_islive(s))
                vxl_object_free(s);
        pump();
    }

    // A null name reaches Java as a null string, which ends the following. The result is the text
    // of what Java threw, empty when it passed.
    static std::string attach(const char *name)
    {
        JNIEnv *e = env();
        return run_in(checks, "attach", "(Ljava/lang/String;)V", name ? e->NewStringUTF(name) : nullptr);
    }
    void *subject(const char *name)
    {
        void *s = vxl_object_register(vxl_object_new(gensym("vxl_jtest")), gensym(name));
        subjects.push_back(s);
        return s;
    }
    static void elapse(long ms)
    {
        // The clock moves first, so that whatever the due polls put on the main queue is run by
        // the pump after it.
        qor_sched_advance(ms);
        qor_queue_pump();
    }

    static jclass checks_class(JNIEnv *e) { return e->FindClass(checks); }
    // The library listener behind the Java one.
    static vxl_listener *listener()
    {
        JNIEnv *e = env();
        jclass c = checks_class(e);
        jobject l =
            e->GetStaticObjectField(c, e->GetStaticFieldID(c, "listener", "Lvexiltest/ListenerChecks$Recorder;"));
        return static_cast<vxl_listener *>(get_vxl_java_vxlobj(e, l));
    }
    static Strings heard()
    {
        JNIEnv *e = env();
        jclass c = checks_class(e);
        auto a = static_cast<jobjectArray>(
            e->CallStaticObjectMethod(c, e->GetStaticMethodID(c, "heard", "()[Ljava/lang/String;")));
        Strings out;
        // The result is tested before any other JNI call, since an array may not be read while an
        // exception is pending.
        if (e->ExceptionCheck())
            return {"exception"};
        for (jsize i = 0; a && i < e->GetArrayLength(a); ++i) {
            auto s = static_cast<jstring>(e->GetObjectArrayElement(a, i));
            // These bytes are modified UTF-8, so this comparison suits only names without
            // characters beyond the basic plane.
            const char *utf = e->GetStringUTFChars(s, nullptr);
            out.push_back(utf);
            e->ReleaseStringUTFChars(s, utf);
        }
        return out;
    }
    static bool last_thread_alive()
    {
        JNIEnv *e = env();
        jclass c = checks_class(e);
        bool alive = e->CallStaticBooleanMethod(c, e->GetStaticMethodID(c, "lastThreadAlive", "()Z"));
        return !e->ExceptionCheck() && alive;
    }
};

TEST_F(JavaListener, FollowsANameBeforeAndAfterItsObject)
{
    // No object has the name yet, so the listener starts by polling. "early" is lost because no
    // time has passed since the object was registered; the 100 ms let a poll find it.
    ASSERT_EQ(attach("jl_subject"), "");
    void *first = subject("jl_subject");
    vxl_object_notify(first, gensym("early"), nullptr);
    EXPECT_EQ(heard(), Strings{}) << "still polling";
    elapse(100);
    vxl_object_notify(first, gensym("bang"), nullptr);
    EXPECT_EQ(heard(), Strings{"jl_subject bang 0"});

    // The free is itself heard, and it sends the listener back to polling, which is how the second
    // object under the same name is picked up.
    vxl_object_free(first);
    EXPECT_EQ(heard(), Strings{"jl_subject free 0"});
    void *second = subject("jl_subject");
    elapse(100);
    vxl_object_notify(second, gensym("again"), nullptr);
    EXPECT_EQ(heard(), Strings{"jl_subject again 0"});
    EXPECT_TRUE(errors().empty());
}

TEST_F(JavaListener, ASecondAttachOnlyChangesTheName)
{
    // Both subjects exist before the attach, so it takes effect at once and no time needs to pass.
    void *a = subject("jl_a");
    void *b = subject("jl_b");
    ASSERT_EQ(attach("jl_a"), "");
    vxl_listener *l = listener();
    ASSERT_NE(l, nullptr);
    // The callback data holds the reference to the Java object, and a second attach must keep the
    // same one rather than make another.
    void *reference = l->cbdata;
    ASSERT_NE(reference, nullptr);
    ASSERT_EQ(attach("jl_b"), "");
    EXPECT_EQ(l->cbdata, reference) << "one global reference";
    vxl_object_notify(a, gensym("left"), nullptr);
    vxl_object_notify(b, gensym("followed"), nullptr);
    EXPECT_EQ(heard(), Strings{"jl_b followed 0"});
    ASSERT_EQ(attach(nullptr), "");
    EXPECT_EQ(vxl_attr_getsym(l, gensym("subjectname")), _vxl_sym_nothing);
    vxl_object_notify(b, gensym("unfollowed"), nullptr);
    EXPECT_EQ(heard(), Strings{});
}

// Java's name and the host's are the same text.
TEST_F(JavaListener, FollowsANameBeyondTheBasicPlane)
{
    void *s = subject("jl_\xF0\x9F\x8E\xA8 emoji");
    // Java makes the string itself, because NewStringUTF expects modified UTF-8: this character
    // would have to be two three-byte surrogates (D83C, DFA8), not the four bytes registered
    // above. The heard name is compared in Java for the same reason.
    ASSERT_EQ(run_in(checks, "attachEmoji"), "");
    vxl_object_notify(s, gensym("bang"), nullptr);
    EXPECT_EQ(run_in(checks, "heardEmoji"), "");
}

TEST_F(JavaListener, NoneAndTheMostArgumentsArrive)
{
    ASSERT_EQ(attach("jl_args"), "");
    vxl_listener *l = listener();
    ASSERT_NE(l, nullptr);
    std::vector<qor_atom> atoms(255);
    // The atoms hold 1 to 255, so the recorded "255 1 255" gives the count, then the first and
    // last values, and shows that neither end was lost.
    for (long i = 0; i < 255; ++i)
        atom_setlong(&atoms[size_t(i)], i + 1);
    // The callback is called directly, since no subject is registered under this name and the
    // atoms can be passed as they are. With a count of 0 the atom pointer may be null.
    l->callback(l->cbdata, gensym("jl_args"), gensym("many"), 255, atoms.data());
    l->callback(l->cbdata, gensym("jl_args"), gensym("none"), 0, nullptr);
    EXPECT_EQ(heard(), (Strings{"jl_args many 255 1 255", "jl_args none 0"}));
}

TEST_F(JavaListener, AnExceptionInNotifyIsClearedAndTheNextArrives)
{
    void *s = subject("jl_throw");
    ASSERT_EQ(attach("jl_throw"), "");
    vxl_object_notify(s, gensym("throw"), nullptr);
    // An exception left pending would upset the next JNI call on this thread. The throwing message
    // is still in the record, so Java notes it before it throws.
    EXPECT_FALSE(env()->ExceptionCheck());
    vxl_object_notify(s, gensym("after"), nullptr);
    EXPECT_EQ(heard(), (Strings{"jl_throw throw 0", "jl_throw after 0"}));
}

TEST_F(JavaListener, FreedItLetsGoOfTheJavaObject)
{
    EXPECT_EQ(run_in(checks, "freedListenerIsCollected"), "");
    EXPECT_TRUE(errors().empty());
}

TEST_F(JavaListener, FreeingTheJavaListenerFreesTheLibraryOne)
{
    void *s = subject("jl_freed");
    ASSERT_EQ(attach("jl_freed"), "");
    ASSERT_NE(listener(), nullptr);
    ASSERT_EQ(run_in(checks, "free"), "");
    // After the free the Java object no longer leads to a library object, so a later attach
    // returns without an exception and follows nothing.
    EXPECT_EQ(listener(), nullptr);
    vxl_object_notify(s, gensym("unheard"), nullptr);
    ASSERT_EQ(attach("jl_freed"), "") << "does nothing";
    vxl_object_notify(s, gensym("unheard"), nullptr);
    EXPECT_EQ(heard(), Strings{});
}

// The scheduler thread stays attached; a thread that ends is detached as it
// ends, and the VM goes on.
TEST_F(JavaListener, NotificationsFromOtherThreads)
{
    void *s = subject("jl_threads");
    ASSERT_EQ(attach("jl_threads"), "");
    // The record is read straight afterwards, which relies on on_scheduler returning only once the
    // notification has been sent.
    on_scheduler([&] { vxl_object_notify(s, gensym("scheduled"), nullptr); });
    EXPECT_EQ(heard(), Strings{"jl_threads scheduled 0"});
    EXPECT_TRUE(last_thread_alive());

    // Each round uses a new thread, so attaching must work again after an earlier thread was
    // detached. The join ensures both the notification and the thread's end come before the
    // checks.
    for (int round = 0; round < 3; ++round) {
        std::thread t([&] { vxl_object_notify(s, gensym("passing"), nullptr); });
        t.join();
        EXPECT_EQ(heard(), Strings{"jl_threads passing 0"});
        EXPECT_FALSE(last_thread_alive()) << "the ended thread was detached";
    }
    // The main thread must still be able to notify after the other threads were detached.
    vxl_object_notify(s, gensym("main"), nullptr);
    EXPECT_EQ(heard(), Strings{"jl_threads main 0"});
    EXPECT_TRUE(errors().empty());
}

} // namespace
