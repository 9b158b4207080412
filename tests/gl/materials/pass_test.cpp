// The render pass: loading pass files and selecting pass types.
#include "pass_fixture.hpp"
#include "qor/qor.h"
#include "qorzeg.h"
#include "support/console_capture.hpp"
#include "support/temp_folder.hpp"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Drives one vxl_gl_pass object through its attributes and messages: small pass files are written
// to a temporary folder on the search path, loaded, and compared with what the pass then answers.
// The fixture's tests mostly call load(), which sets "file", and then look at attr() values or at
// the steps the pass answers by name. Search path, packages and dialog answers belong to the host
// and not to a test, so TearDown has to undo what SetUp and the tests put there. The last test
// stands outside the fixture and does the same set-up by hand for a depth step.
class PassFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::start_passes();
        // One installed type, so that the pass has its "fxname".
        std::filesystem::create_directories(files.file("passes"));
        package.write("media/vexil/passes/installed.xml", "<pass/>");
        // A pass made while no pass folder is on the search path has no "fxname", so the folder
        // and the package are both in place before the object is created.
        qor_searchpath_add(files.path().c_str());
        qor_package_add(package.path().c_str());
        pass = vxl_object_new(gensym("vxl_gl_pass"));
        ASSERT_NE(pass, nullptr);
    }
    void TearDown() override
    {
        // The pass is freed while the folders it was loaded from are still registered. The dialog
        // is reset last, so that an answer a test left unused cannot choose a file for the next
        // one.
        vxl_object_free(pass);
        qor_searchpath_remove(files.path().c_str());
        qor_packages_clear();
        qor_dialog_reset();
    }
    // Sets "file" as an attribute and hands back its error code, so a test can tell a refused file
    // from a loaded one. An empty list sends a count of 0, for which the data pointer may be null;
    // that is the case that opens the dialog.
    vxl_err load(const std::vector<const char *> &names)
    {
        std::vector<qor_atom> atoms(names.size());
        for (size_t i = 0; i < names.size(); ++i)
            atom_setsym(&atoms[i], gensym(names[i]));
        return vxl_err(object_attr_setvalueof(pass, gensym("file"), long(atoms.size()), atoms.data()));
    }
    // A null symbol becomes "(none)", so that a comparison fails with readable text instead of
    // reading through null.
    std::string attr(const char *name)
    {
        qor_symbol *s = object_attr_getsym(pass, gensym(name));
        return s ? s->s_name : "(none)";
    }

    // Pass files go into the first folder, which is searched; the second only supplies the
    // installed type.
    test::temp_folder files, package;
    void *pass = nullptr;
};

TEST_F(PassFiles, AFileIsLoadedOnceUntilItChanges)
{
    files.write("bloom.xml", "<pass><subpass out_name=\"blur1\"/></pass>");
    ASSERT_EQ(load({"bloom.xml"}), VXL_ERR_NONE);
    EXPECT_EQ(attr("fxname"), "bloom");
    // The bare name was given, but the attribute answers the full path it was found at.
    EXPECT_EQ(attr("file"), files.file("bloom.xml"));
    // The step's output is the file's name with the step's own name after it.
    const std::string first = attr("out_name");
    // Searching backwards from position 0 is a test for a prefix: the name must begin with
    // "blur1_" and have at least one more character. The rest is left open, because it differs
    // from one load to the next.
    EXPECT_EQ(first.rfind("blur1_", 0), 0u) << first;
    EXPECT_GT(first.size(), std::string("blur1_").size());

    // The load still answers no error when there is nothing to do. Since a real load gives a new
    // "out_name", the unchanged name is what shows that the file was not read again.
    EXPECT_EQ(load({"bloom.xml"}), VXL_ERR_NONE);
    EXPECT_EQ(attr("out_name"), first) << "the same file is not loaded again";
    const auto path = files.file("bloom.xml");
    // Moving the write time forward by five seconds makes the file count as changed while its text
    // stays the same, and spares the test a wait for the file system's clock to move on.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
    EXPECT_EQ(load({"bloom.xml"}), VXL_ERR_NONE);
    EXPECT_NE(attr("out_name"), first) << "a touched file is loaded again";
}

TEST_F(PassFiles, AFileThatCannotBeLoadedKeepsThePassAsItWas)
{
    files.write("good.xml", "<pass name=\"good\"><subpass out_name=\"o\"/></pass>");
    files.write("nopass.xml", "<other/>");
    files.write("broken.xml", "<pass>");
    ASSERT_EQ(load({"good.xml"}), VXL_ERR_NONE);
    // Each load makes its own output name, so this one also shows whether a failed load below
    // replaced the steps of good.xml, even if "fxname" stayed the same.
    const std::string loaded = attr("out_name");
    // good.xml exists only inside the searched folder, so "../good.xml" is reported just like a
    // missing file. The last row has no names and expects no message, but it still has to answer
    // an error.
    const struct {
        std::vector<const char *> names;
        std::string error;
    } rows[] = {
        {{"missing.xml"}, "vxl.gl.pass: can't find file missing.xml"},
        {{"../good.xml"}, "vxl.gl.pass: can't find file ../good.xml"},
        {{"nopass.xml"}, "vxl.gl.pass: error loading xml for file " + files.file("nopass.xml")},
        {{"broken.xml"}, "vxl.gl.pass: error loading xml for file " + files.file("broken.xml")},
        {{""}, "vxl.gl.pass: file read error"},
        {{}, ""}, // the open dialog, cancelled
    };
    for (const auto &r : rows) {
        test::console_capture console;
        EXPECT_EQ(load(r.names), VXL_ERR_GENERIC) << r.error;
        // Only the last error has to be the expected one. If it is another, the list is left
        // whole, so that the comparison below prints everything that was reported.
        std::vector<std::string> errors = console.texts(QOR_CONSOLE_ERROR);
        if (!errors.empty() && errors.back() == r.error)
            errors = {r.error}; // the document's own lines come first
        // An empty expected text means no error lines at all, which is not the same as one empty
        // line.
        EXPECT_EQ(errors, r.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{r.error});
        EXPECT_EQ(attr("fxname"), "good");
        EXPECT_EQ(attr("out_name"), loaded);
    }
}

TEST_F(PassFiles, StepsAreSlabsOfTheFileAndTakeTheQualitysType)
{
    qor_searchpath_add(VEXIL_PASS_FILES); // amount.vxs
    files.write("both.xml", "<pass><subpass file=\"amount.vxs\" zeg=\"nothing\"/>"
                            "<subpass file=\"amount.vxs\" type=\"char\"/></pass>");
    ASSERT_EQ(load({"both.xml"}), VXL_ERR_NONE);
    // "compiler" answers a step by its name. The name is the shader file's without the extension,
    // and as both steps use amount.vxs the second one gets "_1" added to stay distinct.
    void *first = vxl_object_method(pass, gensym("compiler"), gensym("amount"));
    void *second = vxl_object_method(pass, gensym("compiler"), gensym("amount_1"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(vxl_object_classname(first), gensym("vxl_gl_slab")) << "the file wins over zeg";
    EXPECT_EQ(vxl_attr_getsym(first, gensym("type")), gensym("float16")) << "the quality med";
    EXPECT_EQ(vxl_attr_getsym(second, gensym("type")), gensym("char")) << "the element's own type";
    const struct {
        const char *quality, *type;
    } rows[] = {{"hi", "float32"}, {"lo", "char"}, {"med", "float16"}, {"best", "auto"}};
    // Setting the quality overrides the type of both steps, including the one whose element asked
    // for char: "hi" turns the second step from char to float32, and "med" after "lo" brings both
    // to float16.
    for (const auto &r : rows) {
        vxl_attr_setsym(pass, gensym("quality"), gensym(r.quality));
        for (void *step : {first, second})
            EXPECT_EQ(vxl_attr_getsym(step, gensym("type")), gensym(r.type)) << r.quality;
    }
    qor_searchpath_remove(VEXIL_PASS_FILES);
}

// A step made from a patcher answers its slab's private messages through the
// slab: its generated shader's parameters become the pass's attributes too.
TEST_F(PassFiles, APatcherStepsParametersBecomeAttributes)
{
    ASSERT_EQ(qor_zeg_init(), QOR_ERR_NONE);
    files.write("level.zegpat", "zegpat 1\nin a\nparam level 0.5\nout o = a * level\n");
    files.write("lift.xml", "<pass><subpass zeg=\"level\"/></pass>");
    ASSERT_EQ(load({"lift.xml"}), VXL_ERR_NONE);
    // This step has no file, so it is named after its patcher and is a vxl_gl_pix object instead
    // of a slab.
    void *step = vxl_object_method(pass, gensym("compiler"), gensym("level"));
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(vxl_object_classname(step), gensym("vxl_gl_pix"));
    ASSERT_NE(object_attr_get(pass, gensym("level")), nullptr);
    // 0.25 differs from the patcher's default of 0.5, so reading it back shows that the pass's
    // attribute took the new value.
    EXPECT_EQ(vxl_attr_setfloat(pass, gensym("level"), 0.25), VXL_ERR_NONE);
    EXPECT_FLOAT_EQ(float(vxl_attr_getfloat(pass, gensym("level"))), 0.25f);
}

TEST_F(PassFiles, ReadLoadsTheFileAndTheOpenDialogChoosesOne)
{
    files.write("one.xml", "<pass/>");
    files.write("two.xml", "<pass/>");
    qor_atom a;
    atom_setsym(&a, gensym("one.xml"));
    object_method_typed(pass, gensym("read"), 1, &a, nullptr);
    EXPECT_EQ(attr("fxname"), "one");
    // The answer is given in advance, so the load without names that follows takes two.xml; with
    // no answer it would count as cancelled.
    qor_dialog_answer(files.file("two.xml").c_str());
    EXPECT_EQ(load({}), VXL_ERR_NONE);
    EXPECT_EQ(attr("fxname"), "two");
}

// With the host's plug-ins the video plane's class is there: a depth
// sub-pass makes its shader and draws it through the plane.
TEST(PassDepth, ADepthSubpassIsMadeWithTheVideoPlane)
{
    test::start_passes();
    test::temp_folder files;
    // This is no pass file: it is there so that a "passes" folder exists on the search path when
    // the pass is made.
    files.write("passes/none.txt", "");
    files.write("depth.xml", "<pass><subpass file=\"depth.vxs\" output=\"DEPTH\"/></pass>");
    qor_searchpath_add(files.path().c_str());
    // Capturing starts before the pass is made, so errors from its creation are looked at as well
    // as those from loading the file.
    test::console_capture console;
    void *p = vxl_object_new(gensym("vxl_gl_pass"));
    ASSERT_NE(p, nullptr);
    EXPECT_NE(vxl_class_findbyname(gensym("vxl_gl_videoplane")), nullptr);
    qor_atom a;
    atom_setsym(&a, gensym("depth.xml"));
    EXPECT_EQ(object_attr_setvalueof(p, gensym("file"), 1, &a), QOR_ERR_NONE);
    // Errors about other things are let through; the test only holds that none of them mentions
    // the video plane.
    for (const std::string &e : console.texts(QOR_CONSOLE_ERROR))
        EXPECT_EQ(e.find("videoplane"), std::string::npos) << e;
    vxl_object_free(p);
    qor_searchpath_remove(files.path().c_str());
}

} // namespace
