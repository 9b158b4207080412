// The image files a material description writes beside its path stem: the
// names a stem in an existing folder gives, and the stems that are refused.
#include "support/console_capture.hpp"
#include "support/temp_folder.hpp"
#include "vexil/gl_material_clone.h"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Tables of path stems go to vxl_gl_material_description_file, and the tests look at its result,
// the name it writes and what reaches the console. Each test has a temporary folder of its own,
// because a stem is accepted only when its folder exists. The capture is a fixture member and
// listens for the whole test, so the refusal test clears it before each row.
class DescriptionFile : public ::testing::Test {
protected:
    void SetUp() override { initialize(); }
    test::temp_folder folder;
    test::console_capture console;
};

TEST_F(DescriptionFile, AStemInAnExistingFolderNamesEachImageBesideIt)
{
    // The file part of longest has exactly VXL_GL_MATERIAL_STEM_MAX characters, the most that is
    // accepted; the other test shows one more being refused.
    const std::string stem = folder.file("brick"), longest = folder.file(std::string(VXL_GL_MATERIAL_STEM_MAX, 's'));
    struct row {
        std::string stem;
        const char *image;
        std::string file;
    };
    // The row with "/./" expects the plain path back, so the name is tidied and not simply joined
    // to the image's ending.
    const row rows[] = {
        {stem, "thumbnail", stem + ".thumbnail.png"},
        {stem, "diffuse", stem + ".diffuse.png"},
        {folder.path() + "/./brick", "environment", stem + ".environment.png"},
        {longest, "thumbnail", longest + ".thumbnail.png"},
    };
    for (const row &r : rows) {
        // The function is given no buffer size, so the caller has to provide QOR_MAX_PATH_CHARS.
        char name[QOR_MAX_PATH_CHARS] = {};
        EXPECT_EQ(vxl_gl_material_description_file(nullptr, gensym(r.stem.c_str()), r.image, name), VXL_ERR_NONE)
            << r.stem;
        EXPECT_EQ(std::string(name), r.file);
    }
    EXPECT_TRUE(console.lines.empty());
    EXPECT_TRUE(std::filesystem::is_empty(folder.path())); // nothing is made
}

TEST_F(DescriptionFile, AnyOtherStemIsRefusedWithOneLine)
{
    const std::string dir = folder.path();
    // This folder has to exist, so that the stem ending in "/sub/.." is refused for its last part
    // and not for a missing folder.
    std::filesystem::create_directory(folder.file("sub"));
    struct row {
        std::string stem;
        std::string image;
    };
    const row rows[] = {
        {"..", "thumbnail"},
        {dir + "/..", "thumbnail"},
        {dir + "/sub/..", "diffuse"},
        {dir + "/.", "thumbnail"},
        {dir + "/missing/brick", "thumbnail"},
        {"", "thumbnail"},
        {dir + "/", "thumbnail"},
        {dir + "/" + std::string(300, 'x'), "thumbnail"},
        {dir + "/" + std::string(VXL_GL_MATERIAL_STEM_MAX + 1, 'x'), "thumbnail"},
        {dir + "/bri\tck", "thumbnail"},
        {dir + "/bri\x7f" "ck", "thumbnail"},
        {"brick", "thumbnail"},
        {dir + std::string(QOR_MAX_PATH_CHARS, '/') + "brick", "thumbnail"},
        {dir + "/brick", std::string(QOR_MAX_FILENAME_CHARS, 'k')},
    };
    for (const row &r : rows) {
        console.lines.clear();
        char name[QOR_MAX_PATH_CHARS] = "untouched";
        EXPECT_EQ(vxl_gl_material_description_file(nullptr, gensym(r.stem.c_str()), r.image.c_str(), name), VXL_ERR_GENERIC)
            << r.stem;
        // A console line holds 2047 bytes.
        const std::string line = ("vxl.gl.material: invalid description path " + r.stem).substr(0, QOR_MAX_PATH_CHARS - 1);
        // The stem is expected in the message as it was given, tab and other control characters
        // included.
        EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{line})
            << r.stem;
    }
    // Null pointers are a different failure from a bad stem and have their own error code.
    EXPECT_EQ(vxl_gl_material_description_file(nullptr, nullptr, "thumbnail", nullptr), VXL_ERR_INVALID_PTR);
}

} // namespace
