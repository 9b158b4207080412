// The host boxes as a patch reaches them: their attributes as messages and
// the answers to "get", a matrix wired into a matrix box, the patcher view as
// a renderer's destination, the expression box, and their console lines.
#include "host/wrapped.hpp"
#include "patch.hpp"
#include "plugins.h"
#include "support/console_capture.hpp"
#include "support/temp_folder.hpp"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

struct row {
    const char *patch;
    std::vector<std::string> heard;   // in order
    std::vector<std::string> console; // each a part of some console line
};

// Runs a patch of tests/tools/patches/boxes through the runner and checks
// what its "test.recorder" boxes heard; no console line may name the
// wrapper's class in place of the box's.
void expect_run(const row &r)
{
    wrapped::setup();
    wrapped::heard().clear();
    test::temp_folder out;
    std::ostringstream files, err;
    qor_tool::run_file(VEXIL_BOX_PATCHES_DIR "/" + std::string(r.patch), out.path(), files, err);
    EXPECT_EQ(wrapped::heard(), r.heard) << r.patch;
    // A machine without a GL driver says once that it draws in software.
    std::string console = err.str();
    const std::string software = "vxl.gl.context: using software renderer.\n";
    if (const size_t at = console.find(software); at != std::string::npos)
        console.erase(at, software.size());
    for (const std::string &part : r.console)
        EXPECT_NE(console.find(part), std::string::npos) << r.patch << ": " << part << " in\n" << console;
    EXPECT_EQ(console.find("vxl_matrix_wrapper"), std::string::npos) << r.patch << ":\n" << console;
    if (r.console.empty()) {
        EXPECT_EQ(console, "") << r.patch;
    }
}

// The answer of a 32-entry array attribute set with its first values: the
// entries after them read 0.
std::string array_answer(const std::string &name, std::vector<int> first)
{
    std::string line = name;
    for (size_t i = 0; i < 32; ++i) {
        line += ' ';
        line += std::to_string(i < first.size() ? first[i] : 0);
    }
    return line;
}

TEST(Boxes, AMatrixBoxTakesItsAttributesAsMessagesAndAnswersTheirGet)
{
    expect_run({"matrix_attributes.qorpat",
                {"dim 3 5", "planecount 1", "type float32", "dimstride 4 16", array_answer("planemap", {0, 0}),
                 array_answer("srcdimstart", {1, 2}), "adapt 0", "interp 1", "usesrcdim 1", "usedstdim 1",
                 "name boxes_attr_renamed", "vxl_matrix boxes_attr_renamed", "cell 0.500000"},
                {"doesn't understand \"dimstride\""}});
}

TEST(Boxes, AMatrixWiredIntoAMatrixBoxIsCopiedWithItsCopyAttributesAndPassedOn)
{
    expect_run({"matrix_input.qorpat",
                {"vxl_matrix boxes_in_keep", "vxl_matrix boxes_in_take", "dim 3 3", "cell 40 30 20 10", "dim 2 2",
                 "cell 10 20 30 40"},
                {}});
}

TEST(Boxes, APatcherViewTakesItsSizeAndNameAsArgumentsAndMessagesAndIsARenderersDestination)
{
    expect_run({"pwindow.qorpat",
                {"size 64 32", "size 1 16384", "size 40 30", "name boxes_pw_renamed", "matrices 0"},
                {}});
}

TEST(Boxes, AnExpressionBoxHasAnInletForEachInputItsExpressionReads)
{
    expect_run({"expression.qorpat", {"cell 3.500000", "cell 1.000000"}, {}});
}

TEST(Boxes, ASlabBoxDrawsOnItsLeftInletAndSendsItsOutputsLastFirst)
{
    expect_run({"slab.qorpat",
                {"vxl_matrix boxes_slab_back1", "vxl_matrix boxes_slab_back0", "cell 255 10 20 30"},
                {}});
}

TEST(Boxes, AMatrixBoxsConsoleLinesNameTheBoxsClass)
{
    expect_run({"console.qorpat", {}, {"vxl.matrix: doesn't understand \"nosuch\"", "vxl.matrix: matrix unknown"}});
}

// The renderer's frames fill the patcher view's drawable at the view's size.
TEST(Boxes, ARendererDrawsIntoThePatcherViewItsDestNamesAtTheViewsSize)
{
    qor_plugins_init();
    test::console_capture console;
    void *patcher = patcher_new();
    std::vector<qor_atom> view(4), render(8);
    atom_setsym(&view[0], gensym("boxes_pw_drawn"));
    atom_setsym(&view[1], gensym("@size"));
    atom_setlong(&view[2], 48);
    atom_setlong(&view[3], 24);
    atom_setsym(&render[0], gensym("boxes_pw_drawn_ctx"));
    atom_setsym(&render[1], gensym("@dest"));
    atom_setsym(&render[2], gensym("boxes_pw_drawn"));
    atom_setsym(&render[3], gensym("@erase_color"));
    for (int k = 0; k < 4; ++k)
        atom_setfloat(&render[size_t(4 + k)], k == 1 || k == 3 ? 1.0 : 0.0);
    ASSERT_NE(patcher_newbox(patcher, gensym("vxl.pwindow"), long(view.size()), view.data()), nullptr);
    void *r = patcher_newbox(patcher, gensym("vxl.gl.render"), long(render.size()), render.data());
    ASSERT_NE(r, nullptr);
    object_method(box_getobject(r), gensym("bang"));
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 0, 48, 24}));
    unsigned char rgba[4] = {};
    glReadPixels(47, 23, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    EXPECT_EQ(std::vector<int>(rgba, rgba + 4), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{});
    object_free(patcher);
    qor_queue_pump();
}

} // namespace
