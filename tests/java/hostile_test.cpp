// What careless and hostile Java code does to the bridge: each sequence ends
// with every object freed, every listener collected, and nothing freed under
// a call that was still using it; the sanitizers watch the memory.
#include "java_fixture.hpp"

namespace {

constexpr const char *checks = "vexiltest/HostileChecks";

struct JavaHostile : jtest::fixture {
    void SetUp() override
    {
        start();
        jtest::made() = jtest::freed() = jtest::freed_under_call() = 0;
        console.lines.clear();
    }

    // The host runs its queue (where frees held back from inside a listener's
    // notify happen), then every freed listener must be collected.
    void expect_all_gone()
    {
        pump();
        EXPECT_EQ(run_in(checks, "freedListenersAreCollected"), "");
        EXPECT_EQ(jtest::made(), jtest::freed());
        EXPECT_EQ(jtest::freed_under_call(), 0);
        EXPECT_TRUE(errors().empty()) << errors().front();
    }

    static jstring text(const char *s) { return env()->NewStringUTF(s); }
};

struct JavaHostileCheck : JavaHostile, ::testing::WithParamInterface<const char *> {};

TEST_P(JavaHostileCheck, Holds)
{
    EXPECT_EQ(run_in(checks, GetParam()), "");
    expect_all_gone();
}

INSTANTIATE_TEST_SUITE_P(Java, JavaHostileCheck,
                         ::testing::Values("borrowedHandle", "staleHandle", "freedInsideACall", "freedWhileCopying",
                                           "freedDuringMatrixcalc", "freeWhileNotifying", "attachFromTwoThreads",
                                           "userFlags"));

// A listener frees itself in its notify: on a message of its subject, and on
// the "free" of its subject, after which it would poll again. It hears
// nothing more, and once the host's queue has run it is gone.
TEST_F(JavaHostile, AListenerFreesItselfInItsNotify)
{
    struct {
        const char *message;
        bool free_subject;
    } const cases[] = {{"bye", false}, {"free", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        std::string name = std::string("jh_") + c.message;
        void *subject = vxl_object_register(vxl_object_new(gensym("vxl_jtest")), gensym(name.c_str()));
        ASSERT_EQ(run_in(checks, "freesItselfInNotify", "(Ljava/lang/String;)V", text(c.message)), "");
        if (c.free_subject) {
            vxl_object_free(subject);
        } else {
            vxl_object_notify(subject, gensym(c.message), nullptr);
            vxl_object_notify(subject, gensym("after"), nullptr);
            vxl_object_free(subject);
        }
        qor_sched_advance(500); // a poll armed on a freed listener would fire here
        EXPECT_EQ(run_in(checks, "quitterHeard", "(Ljava/lang/String;)V", text(c.message)), "");
        expect_all_gone();
    }
}

// A copied host class makes an object that the natives take and that _free
// frees.
TEST_F(JavaHostile, ACopiedHostClassIsTaken)
{
    JNIEnv *e = env();
    jclass c = e->FindClass("vexil/VexilObject");
    jobject list = e->NewObject(c, e->GetMethodID(c, "<init>", "(Ljava/lang/String;)V"), text("vxl.linklist"));
    ASSERT_NE(list, nullptr);
    void *o = get_vxl_java_vxlobj(e, list);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(run_in(checks, "copiedHostClass", "(Lvexil/VexilObject;)V", list), "");
    EXPECT_FALSE(object_islive(o));
    expect_all_gone();
}

} // namespace
