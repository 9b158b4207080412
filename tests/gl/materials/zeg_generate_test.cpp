// The engine's generated shader texts against committed golden files, and
// the vxs file its "export" writes: only under a plain base name, and never
// left half written.
#include "tests/gl/materials/zeg_engine_fixture.hpp"
#include "tests/gl/materials/zeg_export_support.hpp"

#include <filesystem>

namespace {

using namespace zegtest;

// Loads one patcher, has the engine turn it into shader text for a chosen back-end, and compares
// that text, or the file the export writes, with what is expected. The export message names no
// patcher, so a test calls exported() before write_vxs(): the description generated last is the
// one written. Files go to a temporary folder whose search path number out_path() supplies.
class ZegGenerate : public engine_fixture {
protected:
    void *blend = nullptr;

    void SetUp() override
    {
        engine_fixture::SetUp();
        blend = load("blend", blend_patcher);
    }

    // The text "generate_exportcode" hands the owner for the back-end.
    std::string exported(void *p, const char *backend)
    {
        call_engine("domain_call", {test::S("set_backend"), test::S(backend)});
        // Cleared first, so that the last text in the list can come from this call only, and a
        // call that hands over none gives an empty string.
        listener->texts->clear();
        const qor_err e = call_engine("generate_exportcode",
                                      {test::O(p), test::O(graph_of(p)), test::S("blend"), test::O(nullptr)});
        EXPECT_EQ(e, QOR_ERR_NONE);
        return listener->texts->empty() ? std::string() : listener->texts->back();
    }

    qor_err write_vxs(const char *base, short path)
    {
        return call_engine("domain_call", {test::S("export"), test::S("vxs"), test::S(base), test::L(path)});
    }

    short out_path() { return qor_searchpath_add(out.path().c_str()); }
    test::temp_folder out;
};

TEST_F(ZegGenerate, EachBackEndGivesTheGoldenText)
{
    struct row {
        const char *backend, *file;
    };
    const row rows[] = {{"VXS", "blend.vxs"}, {"ISF", "blend.fs"}, {"WEBGL", "blend.webgl.glsl"}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.backend);
        const std::string text = exported(blend, r.backend);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text, golden(r.file));
        // A second run over the same patcher gives the same text, so nothing is carried over from
        // the first.
        EXPECT_EQ(exported(blend, r.backend), text);
    }
}

TEST_F(ZegGenerate, ABackEndWithoutShadersExportsNothing)
{
    test::console_capture console;
    call_engine("domain_call", {test::S("set_backend"), test::S("CPP")});
    listener->texts->clear();
    EXPECT_NE(call_engine("generate_exportcode", {test::O(blend), test::O(graph_of(blend)), test::S("blend")}),
              QOR_ERR_NONE);
    EXPECT_TRUE(listener->texts->empty());
    EXPECT_TRUE(said(console, "the back-end generates no shader"));
}

TEST_F(ZegGenerate, ExportWritesTheLastDescriptionUnderAPlainName)
{
    exported(blend, "VXS");
    const short path = out_path();
    ASSERT_EQ(write_vxs("saved", path), QOR_ERR_NONE);
    EXPECT_EQ(out.read("saved.vxs"), golden("blend.vxs"));

    test::console_capture console;
    const std::string too_long(256, 'n');
    for (const char *bad : {"../x", "a/b", "", ".", "..", "tab\there", too_long.c_str()}) {
        SCOPED_TRACE(bad);
        EXPECT_NE(write_vxs(bad, path), QOR_ERR_NONE);
    }
    EXPECT_TRUE(said(console, "invalid export name ../x"));
    // The folder holds saved.vxs and nothing else, so none of the seven refused names left a file
    // there.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()), {}), 1);
    EXPECT_FALSE(std::filesystem::exists(out.path() + "/../x.vxs"));
    // 251 characters and the four of ".vxs" make 255, which is still accepted. This comes after
    // the count above because it adds a second file.
    EXPECT_EQ(write_vxs(std::string(251, 'n').c_str(), path), QOR_ERR_NONE);
}

TEST_F(ZegGenerate, AFailedWriteLeavesNoFile)
{
    exported(blend, "VXS");
    test::console_capture console;
    {
        // The description is longer than 100 bytes, so the write stops part way. The braces lift
        // the limit before the checks below.
        const file_size_limit limit(100);
        EXPECT_NE(write_vxs("part", out_path()), QOR_ERR_NONE);
    }
    EXPECT_FALSE(std::filesystem::exists(out.file("part.vxs")));
    EXPECT_TRUE(said(console, "part.vxs: the file cannot be written"));
}

} // namespace
