// The patch runner: the example patch and its PNG, the file checks, and
// statements that fail when run.
#include "patch.hpp"
#include "png_image.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <utility>
#include <vector>

namespace {

// Runs patch files through qor_tool::run_file and checks the three things it gives back: the exit
// code, the text of the output stream and the text of the error stream. The example tests run
// files from VEXIL_EXAMPLES_DIR and read the written PNGs back as cells, while the others hand a
// text to run_text, which saves it and gathers the three parts in this struct. The expected codes
// are 0 for a clean run, 1 when a statement fails while running and 2 when the file is refused
// before anything runs. Written files land in a temporary folder of the test.
struct result {
    int code;
    std::string out, err;
};

// The folder serves both for the patch and for its output, and the fixed name "p.qorpat" is what
// the expected error texts begin with after the folder's path.
result run_text(const test::temp_folder &dir, const std::string &text)
{
    const std::string file = dir.write("p.qorpat", text);
    std::ostringstream out, err;
    const int code = qor_tool::run_file(file, dir.path(), out, err);
    return {code, out.str(), err.str()};
}

TEST(Patch, ExampleWritesItsPng)
{
    test::temp_folder dir;
    std::ostringstream out, err;
    // A failed run ends the test here and shows the runner's own errors, so no PNG is read that
    // was not written.
    ASSERT_EQ(qor_tool::run_file(VEXIL_EXAMPLES_DIR "/two_matrices.qorpat", dir.path(), out, err), 0) << err.str();
    EXPECT_EQ(out.str(), dir.file("sum.png") + "\n");
    EXPECT_EQ(err.str(), "");

    const test::image im = test::read_png(dir.file("sum.png"));
    EXPECT_EQ(im.width, 64);
    EXPECT_EQ(im.height, 48);
    // at() does not check its range, so the count of 64 * 48 * 4 = 12288 bytes must hold before
    // the corners are read.
    ASSERT_EQ(im.argb.size(), size_t(64 * 48 * 4));
    // 255 200 40 0 plus 0 40 100 120, through a premultiplied surface.
    const std::array<int, 4> want = {255, 240, 140, 120};
    // The first and the last pixel stand for the whole picture, and the tolerance of 1 allows for
    // rounding.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{63, 47}})
        for (int p = 0; p < 4; ++p)
            EXPECT_NEAR(im.at(x, y)[size_t(p)], want[size_t(p)], 1) << x << " " << y << " " << p;
}

TEST(Patch, TheLitCubeExampleWritesFourFramesThatTurn)
{
    test::temp_folder dir;
    std::ostringstream out, err;
    ASSERT_EQ(qor_tool::run_file(VEXIL_EXAMPLES_DIR "/lit_cube.qorpat", dir.path(), out, err), 0) << err.str();
    std::vector<test::image> frames;
    for (int i = 0; i < 4; ++i)
        frames.push_back(test::read_png(dir.file("cube_" + std::to_string(i) + ".png")));
    // The erase colour 0.1 0.1 0.2, and the cube's red 0.9 times the ambient
    // term alone (GL's scene ambient 0.2; the light's own ambient is 0) as
    // the floor a lit face rises above.
    const std::array<int, 4> erase = {255, 26, 26, 51};
    // 0.9 * 0.2 * 255 is 45.9, and adding 0.5 before the cut to int rounds it to 46.
    const int ambient_red = int(0.9 * 0.2 * 255 + 0.5);
    for (size_t i = 0; i < frames.size(); ++i) {
        const test::image &f = frames[i];
        ASSERT_EQ(f.width, 320) << i;
        ASSERT_EQ(f.height, 240) << i;
        // The cube leaves the four corners free, so the erase colour must show there in every
        // frame.
        for (auto [x, y] : {std::pair{0, 0}, std::pair{319, 0}, std::pair{0, 239}, std::pair{319, 239}})
            for (size_t p = 0; p < 4; ++p)
                EXPECT_NEAR(f.at(x, y)[p], erase[p], 1) << i << ": " << x << " " << y << " " << p;
        // Strictly more than 46 in the red plane at the centre means that a light added something
        // to the ambient term.
        EXPECT_GT(f.at(160, 120)[1], ambient_red) << i;
        // Each frame is compared with the one before it, so frame 0 has nothing to compare.
        if (i > 0) {
            EXPECT_NE(f.argb, frames[i - 1].argb) << i;
        }
    }
}

TEST(Patch, TheCapturedCubeExampleShowsTheCubeInsideThePlane)
{
    test::temp_folder dir;
    std::ostringstream out, err;
    ASSERT_EQ(qor_tool::run_file(VEXIL_EXAMPLES_DIR "/captured_cube.qorpat", dir.path(), out, err), 0) << err.str();
    const test::image f = test::read_png(dir.file("captured.png"));
    ASSERT_EQ(f.width, 160);
    ASSERT_EQ(f.height, 120);
    struct spot {
        int x, y;
        std::array<int, 4> argb;
    };
    // The cube's red in the middle, the captured erase colour round it on
    // the plane, the outer render's black past the plane.
    for (const spot &s : {spot{80, 60, {255, 255, 0, 0}}, spot{50, 35, {255, 0, 0, 255}},
                          spot{5, 5, {255, 0, 0, 0}}})
        for (size_t p = 0; p < 4; ++p)
            EXPECT_NEAR(f.at(s.x, s.y)[p], s.argb[p], 2) << s.x << " " << s.y << " " << p;
}

// A refused file gives code 2 and no output, even where valid statements stand before the bad one.
TEST(Patch, BadFilesRunNothing)
{
    struct row {
        const char *text;
        const char *error;
    };
    const row rows[] = {
        {"box a vxl.matrix\n", "p.qorpat:1: the first statement must be \"qorpat 1\""},
        {"# only a comment\n\n", "p.qorpat:2: the first statement must be \"qorpat 1\""},
        {"qorpat 1\nmake a vxl.matrix\n", "p.qorpat:2: unknown statement \"make\""},
        {"qorpat 1\nbox a vxl.matrix\n# twice\nbox a vxl.matrix\n", "p.qorpat:4: duplicate box \"a\""},
        {"qorpat 1\nbox a vxl.matrix\nwire a 0 a -1\n", "p.qorpat:3: outlet and inlet count from 0"},
        {"qorpat 1\nbox a vxl.matrix\nsend a setall 1; bang\n", "p.qorpat:3: \";\", \",\" and \"$\" are not allowed"},
        {"qorpat 1\nsend a $1\n", "p.qorpat:2: \";\", \",\" and \"$\" are not allowed"},
        {"qorpat 1\nexport m a/b.png\n", "p.qorpat:2: export file \"a/b.png\" must be a plain name ending \".png\""},
        {"qorpat 1\nexport m ../b.png\n", "p.qorpat:2: export file \"../b.png\" must be a plain name ending \".png\""},
        {"qorpat 1\nbox a/b vxl.matrix\n", "p.qorpat:2: box name \"a/b\" may hold only letters, digits, \"_\" and \"-\""},
        {"qorpat 1\nwire a 0 b 0\n", "p.qorpat:2: wire names an unknown box"},
        {"qorpat 1\nwait -5\n", "p.qorpat:2: wait needs a time from 0 to 86400000 ms"},
        {"qorpat 1\nbox a \xff\n", "p.qorpat:2: not UTF-8 text"},
    };
    for (const row &r : rows) {
        test::temp_folder dir;
        result res = run_text(dir, r.text);
        EXPECT_EQ(res.code, 2) << r.text;
        // The error begins with the file's name, so dir.file() turns it into the full path the
        // runner prints. Comparing the whole text also proves that there is just one line.
        EXPECT_EQ(res.err, dir.file(r.error) + "\n") << r.text;
        EXPECT_EQ(res.out, "");
    }
}

TEST(Patch, FailedStatementsReportAndTheRestRuns)
{
    test::temp_folder dir;
    result r = run_text(dir, "qorpat 1\n"
                             "box a vxl.nosuchclass\n"
                             "box m vxl.matrix patch_fail_m 4 char 2 2\n"
                             "box op vxl.op @out_name patch_fail_out\n"
                             "wire m 0 op 0\n"
                             "export patch_nothing x.png\n"
                             "send m bang\n"
                             "wait 10\n"
                             "export patch_fail_out out.png\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(dir.file("p.qorpat:2: cannot make a box of class \"vxl.nosuchclass\"")), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(dir.file("p.qorpat:6: no matrix registered as \"patch_nothing\"")), std::string::npos)
        << r.err;
    // Only the export that succeeded prints a path; "x.png" must not appear.
    EXPECT_EQ(r.out, dir.file("out.png") + "\n");
}

TEST(Patch, WireLoopEndsAtTheDepthLimit)
{
    test::temp_folder dir;
    result r = run_text(dir, "qorpat 1\n"
                             "box m vxl.matrix patch_loop_m 4 char 2 2\n"
                             "box op vxl.op @op pass\n"
                             "wire m 0 op 0\n"
                             "wire op 0 op 0\n"
                             "send m bang\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(dir.file("p.qorpat:6: vxl.op: messages to it nested deeper than 256 (a loop of wires)")),
              std::string::npos)
        << r.err;
}

} // namespace
