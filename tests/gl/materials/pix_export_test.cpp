// Generated-code export from the code-generated shader object: each kind
// into the export folder, the folder dialog, names that would leave the
// folder, failed generations and writes, and what the notification carries.
#include "tests/gl/materials/pix_fixture.hpp"
#include "tests/gl/materials/zeg_export_support.hpp"

#include <filesystem>

namespace {

using namespace pixtest;
using zegtest::golden;
using zegtest::said;

// Exports the code generated from a small patcher and checks the files and console lines that
// result. Tests vary the patcher's names, the export folder or the owner and then call
// export_as(), which goes through the whole path from message to file; notify_exportcode() enters
// later, handing data straight to the interface's notify method. SetUp loads the "blend" patcher
// and points "exportfolder" at an empty temporary folder, so files_in() counts just what an export
// left there.
class PixExport : public pix_fixture {
protected:
    test::temp_folder out;

    void SetUp() override
    {
        pix_fixture::SetUp();
        // Cleared before and after each test, so that an old answer cannot supply a folder where a
        // test expects the export to be refused.
        qor_dialog_reset();
        use("blend", zegtest::blend_patcher);
        vxl_attr_setsym(pix, S("exportfolder"), S(out.path().c_str()));
    }
    void TearDown() override
    {
        qor_dialog_reset();
        pix_fixture::TearDown();
    }

    // The "exportcode" message, which runs on the main thread.
    void export_as(const char *kind)
    {
        qor_atom a = test::S(kind);
        object_method_typed(pix, S("exportcode"), 1, &a, nullptr);
        // The work waits in the host's queue until it is pumped; a test that looked for the file
        // before this would not find it.
        qor_queue_pump();
    }
    // The patcher hands the interface generated code.
    void notify_exportcode(void *data)
    {
        vxl_object_method(iface, S("notify"), S(""), S("exportcode"), iface->patcher, data);
    }
    long files_in(const std::string &folder) const
    {
        // Counts the direct entries only: a subfolder counts as one, whatever it contains.
        return long(std::distance(std::filesystem::directory_iterator(folder), {}));
    }
    // A patcher without "zeg" name, named "untitled", with that title.
    void untitled(const char *title)
    {
        // With the "zeg" name empty and the patcher called "untitled", the title is what the
        // export has left to name its file by.
        vxl_attr_setsym(pix, S("zeg"), S(""));
        object_attr_setsym(iface->patcher, S("name"), S("untitled"));
        vxl_attr_setsym(pix, S("title"), S(title));
        // Cleared last, so that said() sees only lines from the exports that follow.
        console.lines.clear();
    }
};

TEST_F(PixExport, EachKindIsWrittenAndTheBackEndIsVxsAgain)
{
    struct row {
        const char *kind, *file, *text;
    };
    const row rows[] = {
        {"vxs", "blend.vxs", "blend.vxs"}, {"isf", "blend.fs", "blend.fs"}, {"webgl", "blend.vxs", "blend.webgl.glsl"}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.kind);
        // Emptied for each row because "vxs" and "webgl" both write blend.vxs: a leftover would
        // upset the count and could be mistaken for the new file.
        for (const auto &f : std::filesystem::directory_iterator(out.path()))
            std::filesystem::remove(f.path());
        export_as(r.kind);
        EXPECT_EQ(out.read(r.file), golden(r.text));
        EXPECT_EQ(files_in(out.path()), 1);
        EXPECT_EQ(iface->backend, S("VXS"));
    }
}

TEST_F(PixExport, TheExportedDescriptionReadsIntoAShaderThatLinks)
{
    export_as("vxs");
    // A fresh shader, so the exported text has to work without anything from the object that
    // generated it.
    vxl_gl_shader *x = vxl_gl_shader_new(S(""));
    ASSERT_TRUE(x);
    EXPECT_EQ(vxl_gl_shader_read_buffer(x, out.read("blend.vxs").c_str()), VXL_ERR_NONE);
    EXPECT_EQ(vxl_gl_shader_compile(x), VXL_ERR_NONE);
    EXPECT_EQ(vxl_gl_shader_link(x), VXL_ERR_NONE);
    // In OpenGL, 0 is never the name of a program.
    EXPECT_NE(vxl_gl_shader_get_program_handle(x), 0u);
    vxl_object_free(x);
}

TEST_F(PixExport, WithoutAFolderTheDialogAsks)
{
    vxl_attr_setsym(pix, S("exportfolder"), S(""));
    export_as("isf");
    EXPECT_TRUE(said(console, "cannot export: please set exportfolder first"));
    EXPECT_EQ(files_in(out.path()), 0);
    // "exportfolder" is still empty, so the second export owes its folder to the dialog's answer
    // alone.
    qor_dialog_answer(out.path().c_str());
    export_as("isf");
    EXPECT_EQ(out.read("blend.fs"), golden("blend.fs"));
}

TEST_F(PixExport, AFolderThatIsNoneWritesNothing)
{
    vxl_attr_setsym(pix, S("exportfolder"), S("pixtest_no_such_folder"));
    export_as("isf");
    EXPECT_TRUE(said(console, "error resolving folder pixtest_no_such_folder"));
    EXPECT_EQ(files_in(out.path()), 0);
}

TEST_F(PixExport, AnUntitledPatcherIsSavedAsZegExported)
{
    untitled("");
    export_as("isf");
    // Only a fragment is looked for, enough to tell that generated code was written under the
    // fallback name.
    EXPECT_NE(out.read("zeg_exported.fs").find("gl_FragColor = vec4("), std::string::npos);
    EXPECT_EQ(files_in(out.path()), 1);
}

TEST_F(PixExport, NamesThatLeaveTheFolderAreRefused)
{
    // With this folder in place "a/b" could be written, so its refusal is due to the name and not
    // to a missing folder. It is also the one entry counted at the end.
    std::filesystem::create_directories(out.file("a"));
    for (const char *title : {"../x", "a/b"})
        for (const char *kind : {"vxs", "isf"}) {
            SCOPED_TRACE(std::string(title) + " " + kind);
            untitled(title);
            export_as(kind);
            EXPECT_TRUE(said(console, std::string("invalid export name ") + title));
        }
    EXPECT_EQ(files_in(out.path()), 1);
    EXPECT_EQ(files_in(out.file("a")), 0);
    // A file written one level up would not show in the count, so it is looked for by path.
    EXPECT_FALSE(std::filesystem::exists(out.path() + "/../x.fs"));
    EXPECT_FALSE(std::filesystem::exists(out.path() + "/../x.vxs"));
}

// A generation stopped by a missing owner still gives the back-end back:
// the next load compiles the new shader.
TEST_F(PixExport, AFailedGenerationLeavesVxsAndTheNextCompileWorks)
{
    iface->owner = nullptr;
    export_as("isf");
    // The owner is taken away for one export only and is back before the load below.
    iface->owner = pix;
    EXPECT_EQ(files_in(out.path()), 0);
    EXPECT_EQ(iface->backend, S("VXS"));
    // The new text declares "level" as a parameter, which is what has_attr() looks for once the
    // patcher has been loaded again.
    folder.write("blend.zegpat", "zegpat 1\nin a\nparam level 0.5\nout o = a * level\n");
    vxl_object_method(pix, S("load"));
    EXPECT_TRUE(has_attr("level"));
    export_as("isf");
    EXPECT_EQ(files_in(out.path()), 1);
}

TEST_F(PixExport, AFailedWriteLeavesNoFile)
{
    {
        // The limit ends with this block, before the console and the folder are examined.
        const zegtest::file_size_limit limit(100);
        export_as("isf");
    }
    EXPECT_TRUE(said(console, "error writing file blend.fs"));
    // No cut-off file stays behind when writing stops halfway.
    EXPECT_EQ(files_in(out.path()), 0);
}

TEST_F(PixExport, OnlyALiveStringIsWritten)
{
    // An export that works comes first, so that the empty folder at the end is due to the data
    // handed over and not to a set-up that cannot write.
    export_as("isf");
    std::filesystem::remove(out.file("blend.fs"));
    int not_an_object = 0;
    qor_dictionary *other = dictionary_new();
    // No data, the address of a plain int, and a live object that is not a string: each must be
    // turned down without a file.
    for (void *data : {static_cast<void *>(nullptr), static_cast<void *>(&not_an_object), static_cast<void *>(other)})
        notify_exportcode(data);
    object_free(other);
    EXPECT_EQ(files_in(out.path()), 0);
}

} // namespace
