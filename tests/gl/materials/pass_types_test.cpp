// Pass types: the name a "pass" element defines, and the registry of the
// types in the pass folders.
#include "vexil/gl_pass.h"
#include "vexil/vexil.h"
#include "pass_fixture.hpp"
#include "qor/qor.h"
#include "support/console_capture.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// The type name of the first "pass" element of text read as the file named so.
std::string first_pass_name(const char *file, const char *text)
{
    auto *doc = static_cast<vxl_xml_document *>(vxl_object_new(gensym("vxl_xml_document")));
    EXPECT_EQ(vxl_xml_document_read_buffer(doc, text), VXL_ERR_NONE) << text;
    // The buffer brings no file name with it, so it is set here, before the type name is asked
    // for: a "pass" element without names of its own falls back to it.
    EXPECT_EQ(object_attr_setsym(doc, gensym("filename"), gensym(file)), QOR_ERR_NONE);
    qor_linklist *passes = vxl_xml_document_getelementsbytagname(doc, gensym("pass"));
    std::string name = "(no pass element)";
    // The name is copied into a string while the document is still alive, and the size is checked
    // first because a list may come back with nothing in it.
    if (passes && vxl_linklist_getsize(passes) > 0)
        name = vxl_gl_pass_getfxname(static_cast<vxl_xml_element *>(vxl_linklist_getindex(passes, 0)))->s_name;
    if (passes)
        vxl_linklist_chuck(passes);
    vxl_object_free(doc);
    return name;
}

TEST(PassTypes, APassIsNamedByNameThenFxnameThenItsFileWithoutExtension)
{
    test::start_passes();
    // The first name that is not empty wins, so name="" with fxname="other" gives "other", and two
    // empty ones count as if neither were there. From a file name the folder and the last
    // extension are dropped: "soft.blur.xml" gives "soft.blur" and "folder/bloom.xml" gives
    // "bloom". The last row shows that the element may lie deeper in the document.
    const struct {
        const char *file, *text, *name;
    } rows[] = {
        {"bloom.xml", "<pass name=\"glow\" fxname=\"other\"/>", "glow"},
        {"bloom.xml", "<pass name=\"\" fxname=\"other\"/>", "other"},
        {"bloom.xml", "<pass/>", "bloom"},
        {"bloom.xml", "<pass name=\"\" fxname=\"\"/>", "bloom"},
        {"soft.blur.xml", "<pass/>", "soft.blur"},
        {"plain", "<pass/>", "plain"},
        {"folder/bloom.xml", "<pass/>", "bloom"},
        {"bloom.xml", "<passes><group><pass/></group></passes>", "bloom"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(first_pass_name(r.file, r.text), r.name) << r.file << " " << r.text;
}

// Pass folders as the host installs them: the folder on the search path that
// shows passes are installed, a runtime host's "misc" system folder and the
// packages' media/vexil/passes.
class PassFolders : public ::testing::Test {
protected:
    // Creates the folders without telling the host about them, so that a test can still fill them,
    // or leave one out, before it calls install().
    void SetUp() override
    {
        test::start_passes();
        searched.write("passes/readme.txt", "not read");
        std::filesystem::create_directories(misc.file("passes"));
        std::filesystem::create_directories(package.file("media/vexil/passes"));
    }
    void TearDown() override
    {
        // The passes go first: when the last one is freed the types read from the folders are
        // forgotten, so the next test starts by reading its own.
        for (void *p : passes)
            vxl_object_free(p);
        qor_searchpath_remove(searched.path().c_str());
        qor_sysfolder_set("misc", nullptr);
        qor_packages_clear();
        // This flag sits on the host's global object and would otherwise carry over into later
        // tests.
        object_attr_setlong(gensym("qor")->s_thing, gensym("isruntime"), 0);
    }
    // Has to run before a test's first pass(): the folders are read when the first pass is made,
    // and passes made while it lives share that result.
    void install(bool runtime = false)
    {
        qor_searchpath_add(searched.path().c_str());
        ASSERT_EQ(qor_sysfolder_set("misc", misc.path().c_str()), QOR_ERR_NONE);
        ASSERT_EQ(qor_package_add(package.path().c_str()), QOR_ERR_NONE);
        object_attr_setlong(gensym("qor")->s_thing, gensym("isruntime"), runtime);
    }
    // The pass is kept in the list, which holds it alive until free_passes() or TearDown. A test
    // that wants the folders read again must therefore call free_passes() first.
    void *pass()
    {
        passes.push_back(vxl_object_new(gensym("vxl_gl_pass")));
        EXPECT_NE(passes.back(), nullptr);
        return passes.back();
    }
    void free_passes()
    {
        for (void *p : passes)
            vxl_object_free(p);
        // Without this, TearDown would free the same passes a second time.
        passes.clear();
    }
    // The names the pass's "fxname" offers; "(none)" without the attribute.
    static std::vector<std::string> offered(void *p)
    {
        if (!object_attr_get(p, gensym("fxname")))
            return {"(none)"};
        // The null pointer leaves it to the call to provide the atoms, which are freed below. They
        // are only looked at when the call succeeds; after a failure the list stays empty.
        long n = 0;
        qor_atom *atoms = nullptr;
        std::vector<std::string> out;
        if (object_attr_attr_getvalueof(p, gensym("fxname"), gensym("enumvals"), &n, &atoms) == QOR_ERR_NONE)
            for (long i = 0; i < n; ++i)
                out.push_back(atom_getsym(&atoms[i])->s_name);
        sysmem_freeptr(atoms);
        return out;
    }
    // Goes through the attribute, so the answer is the error code of selecting the type, not only
    // whether the name changed.
    static vxl_err select(void *p, const std::string &name)
    {
        qor_atom a;
        atom_setsym(&a, gensym(name.c_str()));
        return vxl_err(object_attr_setvalueof(p, gensym("fxname"), 1, &a));
    }

    test::temp_folder searched, misc, package;
    std::vector<void *> passes;
};

TEST_F(PassFolders, TypesComeFromTheRuntimesMiscFolderAndEveryPackage)
{
    package.write("media/vexil/passes/bloom.xml", "<pass/>");
    package.write("media/vexil/passes/two.xml", "<passes><pass name=\"a\"/><pass fxname=\"b\"/></passes>");
    package.write("media/vexil/passes/broken.xml", "<pass name=\"broken\">");
    package.write("media/vexil/passes/deeper/inner.xml", "<pass name=\"inner\"/>");
    package.write("media/vexil/passes/none.xml", "<other/>");
    misc.write("passes/rt.xml", "<pass name=\"rt\"/>");
    misc.write("vxl-passes/second.xml", "<pass name=\"second\"/>"); // "passes" is there, so not read
    searched.write("passes/searched.xml", "<pass name=\"searched\"/>");
    // rt.xml counts only for a runtime host, and then comes before the package's types. Of the
    // package's files, broken.xml does not parse, none.xml has no "pass" element and inner.xml
    // lies in a subfolder, so just bloom, a and b remain. The type in the searched folder is not
    // offered in either row.
    const struct {
        bool runtime;
        std::vector<std::string> names;
    } rows[] = {
        {false, {"bloom", "a", "b"}},
        {true, {"rt", "bloom", "a", "b"}},
    };
    install();
    for (const auto &r : rows) {
        object_attr_setlong(gensym("qor")->s_thing, gensym("isruntime"), r.runtime);
        EXPECT_EQ(offered(pass()), r.names) << "runtime " << r.runtime;
        // The types are shared for as long as a pass lives, so without this the second row would
        // still be offered the first row's names.
        free_passes();
    }
}

TEST_F(PassFolders, WithoutAPassFolderThereIsNoFxname)
{
    package.write("media/vexil/passes/bloom.xml", "<pass/>");
    // Done by hand instead of through install(), to leave out the search path: the package holds
    // bloom.xml, but without a pass folder to be found there its type is not offered.
    qor_sysfolder_set("misc", misc.path().c_str());
    qor_package_add(package.path().c_str());
    test::console_capture console;
    EXPECT_EQ(offered(pass()), std::vector<std::string>{"(none)"});
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{"error locating vexil-passes folder"});
    // Lets the next pass look for the folder afresh.
    free_passes();
    std::filesystem::create_directories(searched.file("vxl-passes"));
    std::filesystem::remove_all(searched.file("passes"));
    qor_searchpath_add(searched.path().c_str());
    EXPECT_EQ(offered(pass()), std::vector<std::string>{"bloom"}); // the other name will do
}

TEST_F(PassFolders, TheLastPassFreedMakesTheNextOneReadTheFoldersAgain)
{
    package.write("media/vexil/passes/one.xml", "<pass/>");
    install();
    // Made while one.xml is the only file, and kept alive so that the pass made after two.xml is
    // written still shares the types read here.
    void *first = pass();
    package.write("media/vexil/passes/two.xml", "<pass/>");
    EXPECT_EQ(offered(pass()), std::vector<std::string>{"one"}); // still the same registry
    EXPECT_EQ(offered(first), std::vector<std::string>{"one"});
    free_passes();
    EXPECT_EQ(offered(pass()), (std::vector<std::string>{"one", "two"}));
}

TEST_F(PassFolders, PastSixtyFourTypesTheRestAreSelectableButNotListed)
{
    std::string seventy;
    // t0 to t69 are six types more than the 64 that are listed, so t63 is the last one listed and
    // t64 the first left out, the one the message names.
    for (int i = 0; i < 70; ++i)
        seventy += "<pass name=\"t" + std::to_string(i) + "\"/>";
    package.write("media/vexil/passes/many.xml", "<passes>" + seventy + "</passes>");
    install();
    test::console_capture console;
    void *p = pass();
    const std::vector<std::string> names = offered(p);
    // This stops the test on a wrong size, because back() on an empty list would be undefined.
    ASSERT_EQ(names.size(), size_t(VXL_GL_PASS_TYPELIST_MAX));
    EXPECT_EQ(names.back(), "t63");
    EXPECT_EQ(console.texts(QOR_CONSOLE_POST),
              std::vector<std::string>{"vxl.gl.pass: more than 64 pass types; t64 and later ones are not listed"});
    // The first type, those on both sides of the limit, and the last; the loop ends with t69
    // selected, which the next check relies on.
    for (const char *name : {"t0", "t63", "t64", "t69"}) {
        EXPECT_EQ(select(p, name), VXL_ERR_NONE) << name;
        EXPECT_EQ(object_attr_getsym(p, gensym("fxname")), gensym(name));
    }
    // Selecting the current type again answers the same error code as an unknown name, but without
    // a message: the console ends up with the line about t70 alone.
    EXPECT_EQ(select(p, "t69"), VXL_ERR_INVALID_PTR); // the same name again
    EXPECT_EQ(select(p, "t70"), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{"invalid fxname: t70"});
}

} // namespace
