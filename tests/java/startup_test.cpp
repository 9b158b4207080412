// Start-up of the Java bridge: when it runs, what it needs, what it posts,
// and when it tries again.
#include "java_fixture.hpp"
#include "support/temp_folder.hpp"

#include <thread>

namespace {

using Strings = std::vector<std::string>;

// Each test calls host() itself, because the jar folder, the presence of qor.jar and the
// configuration folder are what the cases vary.
struct JavaStartup : jtest::fixture {
    void *kernel() { return gensym("vxl")->s_thing; }
    // Goes through the kernel object's message, as a user's request would; the pointer-sized
    // answer is narrowed to an error code.
    vxl_err javainit() { return vxl_err(intptr_t(object_method(kernel(), gensym("javainit")))); }
    static long kvj_made()
    {
        long made = 0;
        kvj_counts(&made, nullptr);
        return made;
    }
};

TEST_F(JavaStartup, NoNativesUntilJavainitThenOnce)
{
    host();
    // A plain host() leaves the switch at 0, so the later javainit has to work without it.
    ASSERT_EQ(_vxl_javaload, 0);
    EXPECT_EQ(vm(), nullptr) << "start-up with Java off starts nothing";
    // The host starts its VM on its own; the product's classes have no natives yet.
    qor_atom cls;
    atom_setsym(&cls, gensym("vexil.VexilInstallUtility"));
    // The object is freed at once, yet the VM it started stays, as the next assertion needs.
    freeobject(newinstance(gensym("kvj"), 1, &cls));
    ASSERT_NE(vm(), nullptr);
    EXPECT_EQ(run("noNatives"), "");

    EXPECT_EQ(javainit(), VXL_ERR_NONE);
    EXPECT_EQ(posts(), Strings{"Vexil Java support installed"});
    EXPECT_EQ(run("makeObject"), "");
    console.lines.clear();
    // A repeated request succeeds without posting the installed line again.
    EXPECT_EQ(javainit(), VXL_ERR_NONE);
    EXPECT_TRUE(console.lines.empty());
}

TEST_F(JavaStartup, TheConfigurationFileSwitchesItOn)
{
    test::temp_folder folder;
    // The file has to exist before host() runs, since the switch is expected to be on as soon as
    // it returns.
    folder.write("vexil-config.txt", "vxl java 1;\n");
    host(".", true, folder.path());
    EXPECT_EQ(_vxl_javaload, 1);
    EXPECT_NE(vm(), nullptr);
    EXPECT_EQ(run("makeObject"), "");
}

TEST_F(JavaStartup, NoVexilJarIsSilent)
{
    host("");
    EXPECT_EQ(vxl_java_init(), VXL_ERR_GENERIC);
    EXPECT_TRUE(console.lines.empty());
    EXPECT_EQ(vm(), nullptr);
    // A count of zero shows that the attempt gives up before it makes any kvj object.
    EXPECT_EQ(kvj_made(), 0);
}

TEST_F(JavaStartup, NoVmIsPostedOncePerAttemptThenARetrySucceeds)
{
    host(".", false); // the host's Java bridge object cannot start its VM without qor.jar
    for (long attempt = 1; attempt <= 2; ++attempt) {
        console.lines.clear();
        EXPECT_EQ(vxl_java_init(), VXL_ERR_GENERIC);
        EXPECT_EQ(errors(), (Strings{"kvj: could not find qor.jar", "Vexil Java support: could not find jvm"}));
        long made = 0, freed = 0;
        kvj_counts(&made, &freed);
        // Both totals follow the attempt number, 1 and then 2: a failed attempt makes one bridge
        // object and frees it again.
        EXPECT_EQ(made, attempt);
        EXPECT_EQ(freed, attempt);
    }
    // No restart happens between the failures and this success, so a failure must not be
    // remembered as final.
    add_host_jar();
    console.lines.clear();
    EXPECT_EQ(vxl_java_init(), VXL_ERR_NONE);
    EXPECT_EQ(posts(), Strings{"Vexil Java support installed"});
    EXPECT_EQ(run("makeObject"), "");
}

TEST_F(JavaStartup, WithoutVexilMatrixItInstallsTheRest)
{
    host("nomatrix");
    EXPECT_EQ(vxl_java_init(), VXL_ERR_NONE);
    // The second error reads like total failure, but the call still returns VXL_ERR_NONE and
    // objects can be made.
    EXPECT_EQ(errors(), (Strings{"Could not load class 'vexil/VexilMatrix'", "could not install Vexil Java support."}));
    EXPECT_EQ(posts(), Strings{"check to make sure vexil.jar is in the kvj classpath"});
    EXPECT_EQ(run("makeObject"), "");
    console.lines.clear();
    EXPECT_EQ(vxl_java_init(), VXL_ERR_NONE) << "installed all the same";
    EXPECT_TRUE(console.lines.empty());
}

TEST_F(JavaStartup, WithoutVexilListenerItInstallsTheRest)
{
    host("nolistener");
    EXPECT_EQ(vxl_java_init(), VXL_ERR_NONE);
    // Unlike a missing VexilMatrix, a missing VexilListener costs one error line and the installed
    // line is still posted.
    EXPECT_EQ(errors(), Strings{"Could not load class 'vexil/VexilListener'"});
    EXPECT_EQ(posts(), Strings{"Vexil Java support installed"});
    EXPECT_EQ(run("newMatrixIsRegistered"), "");
}

TEST_F(JavaStartup, WithoutVexilObjectEachAttemptFails)
{
    host("noobject");
    // The second pass shows that the failure is neither cached nor silenced: both lines are posted
    // again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        console.lines.clear();
        EXPECT_EQ(vxl_java_init(), VXL_ERR_GENERIC);
        EXPECT_EQ(errors(), (Strings{"Could not load class 'vexil/VexilObject'", "could not find vexil.jar"}));
        EXPECT_TRUE(posts().empty());
    }
}

TEST_F(JavaStartup, TwoThreadsStartItOnce)
{
    host();
    // Each thread writes its own slot and both are joined before the reads, so no lock is needed;
    // -1 marks a slot not yet written.
    vxl_err results[2] = {-1, -1};
    std::thread a([&] { results[0] = vxl_java_init(); });
    std::thread b([&] { results[1] = vxl_java_init(); });
    a.join();
    b.join();
    EXPECT_EQ(results[0], VXL_ERR_NONE);
    EXPECT_EQ(results[1], VXL_ERR_NONE);
    EXPECT_EQ(posts(), Strings{"Vexil Java support installed"});
    // Whichever thread comes second must get success without making another kvj object or posting
    // again.
    EXPECT_EQ(kvj_made(), 1);
    EXPECT_EQ(run("makeObject"), "");
}

} // namespace
