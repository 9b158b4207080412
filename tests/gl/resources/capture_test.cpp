// Rendering captured into textures and read back into matrices: through a
// framebuffer object with extra colour targets, and through pixel buffers in
// both of their modes, which the driver offers once the capability record
// and the readback setting say so.
#include "gl/context/gl_procs.hpp"
#include "gl/resources/texture.hpp"
#include "texture_fixture.hpp"
#include "support/temp_folder.hpp"

#include "vexil/gl_readback.h"
#include "vexil/kernel.h"

#include <GL/glext.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using test::sym;

// "setup" answers 0: the texture's context is the binary's, already current.
void *render_setup(void *)
{
    return nullptr;
}

// Builds the class and its single object on the first call and hands out that same object
// afterwards, so the class is registered once however many textures ask for it. No test frees the
// object.
void *render_standin()
{
    static void *r = [] {
        qor_class *c = vxl_class_new("test_capture_render", QOR_METHOD(+[]() -> void * {
                                         // The constructor finds its class by name when it runs,
                                         // which is after the registration below. A lambda without
                                         // captures is needed here, as the class takes a plain
                                         // function pointer.
                                         return vxl_object_alloc(vxl_class_findbyname(sym("test_capture_render")));
                                     }),
                                     nullptr, sizeof(qor_object), QOR_A_CANT, 0);
        vxl_class_addmethod(c, QOR_METHOD(render_setup), "setup", QOR_A_CANT, 0);
        vxl_class_register(c);
        return vxl_object_new(sym("test_capture_render"));
    }();
    return r;
}

// The result can be null for a texture that was not taken into a capture, so code that walks over
// a mixed list tests it before reaching for fbo or pbuffer.
vxl_gl_readback *readback_of(void *t)
{
    return static_cast<vxl_gl_readback *>(vxl::tex::as_texture(t)->readback);
}

// The readback setting for one test.
class readback_setting {
public:
    // Swaps the process-wide setting for the lifetime of the object. The destructor puts the old
    // one back even when an ASSERT leaves the test early, so one test's mode does not leak into
    // the next. Copying is deleted because a second copy would restore the setting at a time of
    // its own.
    explicit readback_setting(const char *mode) : saved_(_vxl_glreadback) { _vxl_glreadback = sym(mode); }
    ~readback_setting() { _vxl_glreadback = saved_; }
    readback_setting(const readback_setting &) = delete;
    readback_setting &operator=(const readback_setting &) = delete;

private:
    qor_symbol *saved_;
};

// The helpers form one path: target() makes a texture that can be captured, capture() draws into
// it between begin and end, read() brings the picture into a matrix, and argb() turns one cell
// into four comparable integers. Each step returns its error code, so tests assert on it before
// looking at cells.
class Capture : public test::texture_test {
protected:
    // A capture texture of the size, in "type", whose context the reader reaches.
    void *target(long w, long h, const char *type = "char", long rectangle = 1)
    {
        void *t = texture();
        set(t, "dim", {test::L(w), test::L(h)});
        set(t, "type", {test::S(type)});
        set(t, "rectangle", {test::L(rectangle)});
        set(t, "erase_color", {test::F(0), test::F(0), test::F(0), test::F(1)});
        vxl_ob3d_get_ob3d(t)->render_ptr = render_standin();
        return t;
    }
    // Red above, blue below, over the whole capture.
    static void draw_red_over_blue()
    {
        // With both matrices at identity the rectangles are given in clip coordinates, -1 to 1
        // whatever the viewport's size. The first therefore covers exactly the upper half and the
        // second the lower.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Both texture targets are switched off so that the flat colours are not multiplied by an
        // image some earlier step left enabled.
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_RECTANGLE_ARB);
        glColor4f(1, 0, 0, 1);
        glRecti(-1, 0, 1, 1);
        glColor4f(0, 0, 1, 1);
        glRecti(-1, -1, 1, 0);
    }
    // The extras become object atoms in the order given and are passed as further targets; an
    // empty list passes a count of 0. draw is a plain function pointer, so a lambda handed in
    // can't capture and must reach outside data through statics.
    static vxl_err capture(void *t, std::vector<void *> extras, void (*draw)() = draw_red_over_blue)
    {
        std::vector<qor_atom> atoms;
        for (void *e : extras)
            atoms.push_back(test::O(e));
        // When begin fails its error is returned at once: nothing is drawn and end is not called,
        // since no capture is open to be closed.
        const vxl_err began = vxl_gl_texture_begin_capture(t, sym("begin_capture"), long(atoms.size()), atoms.data());
        if (began)
            return began;
        draw();
        return vxl_gl_texture_end_capture(t, sym("end_capture"), 0, nullptr);
    }
    // With adapt at 0 the matrix keeps its own size; with 1 it takes the texture's. Tests that
    // check dimensions after reading pass 1 and start from a matrix of another size.
    static vxl_err read(void *t, void *m, long adapt = 0)
    {
        qor_atom a[2] = {test::O(m), test::L(adapt)};
        return vxl_gl_texture_tomatrix(t, sym("tomatrix"), 2, a);
    }
    // Planes 0 to 3 of cell (x, y) as 0..255.
    static std::array<int, 4> argb(void *m, int64_t x, int64_t y)
    {
        std::array<int, 4> out{};
        const vxl_matrix_info i = test::info_of(m);
        // Float cells are scaled and rounded to nearest: 1.0 gives 255.5, cut to 255, and 0.5
        // gives 128. Anything that is not float32 is read as bytes, so matrices of long cells are
        // not for this helper.
        for (int p = 0; p < 4; ++p)
            out[p] = i.type == _vxl_sym_float32 ? int(cell<float>(m, x, y)[p] * 255.f + 0.5f)
                                                : int(cell<uint8_t>(m, x, y)[p]);
        return out;
    }
    std::vector<std::string> errors() const { return console.texts(QOR_CONSOLE_ERROR); }
};

// In plane order, so alpha comes first: red is 255, 255, 0, 0 and blue has its 255 in the last
// place.
const std::array<int, 4> red{255, 255, 0, 0}, blue{255, 0, 0, 255};

TEST_F(Capture, ACaptureReadsBackUprightWithPlanesAlphaRedGreenBlue)
{
    for (const char *type : {"char", "float32"}) {
        SCOPED_TRACE(type);
        void *t = target(64, 64, type);
        ASSERT_EQ(capture(t, {}), VXL_ERR_NONE);
        test::matrix_ptr m = test::make(type, 4, {64, 64});
        ASSERT_EQ(read(t, m.get()), VXL_ERR_NONE);
        // Row 0 of the matrix is the top of the picture, which was drawn red; row 63 is the
        // bottom, drawn blue. A picture left in GL's row order would swap the two.
        EXPECT_EQ(argb(m.get(), 5, 0), red);
        EXPECT_EQ(argb(m.get(), 60, 63), blue);
        // The state remains 2 after the capture has ended, whereas a texture that was never
        // captured reports 0.
        EXPECT_EQ(longs(t, "capturing"), std::vector<long>{2});
    }
}

TEST_F(Capture, ReadingBackSizesTheMatrixByWhatWasRenderedInto)
{
    void *t = target(64, 64);
    ASSERT_EQ(capture(t, {}), VXL_ERR_NONE);
    // A set-up whose size is not the framebuffer's.
    readback_of(t)->width = readback_of(t)->height = 128;
    // Starts at 8 by 8, so that the 64 found below can have come neither from the matrix itself
    // nor from the 128 just written into the readback record.
    test::matrix_ptr m = test::make("char", 4, {8, 8});
    vxl_matrix_frommatrix_info copy{};
    ASSERT_EQ(vxl_gl_readback_readpixels(readback_of(t), t, m.get(), &copy), VXL_ERR_NONE);
    const vxl_matrix_info i = test::info_of(m.get());
    EXPECT_EQ(i.dim[0], 64);
    EXPECT_EQ(i.dim[1], 64);
    // The start row for the later copy follows the 64 rows really read, not the false 128.
    EXPECT_EQ(copy.srcdimstart[1], 64);
    // Bottom row first, before the copy turns it upright.
    EXPECT_NE(std::memcmp(cell<uint8_t>(m.get(), 0, 0), cell<uint8_t>(m.get(), 0, 63), 4), 0);
    // Cell (0, 0) comes from the blue lower half, so plane 3 is full; a red cell would hold 0
    // there.
    EXPECT_EQ(cell<uint8_t>(m.get(), 0, 0)[3], 255);
}

TEST_F(Capture, ExtraTargetsAreHeldToWhatTheContextDrawsIntoAtOnce)
{
    // The limit is asked of the context, not written down, because it differs between drivers.
    // Twenty extras overflow it as long as it is no more than 20.
    const long most = vxl_gl_readback_max_targets();
    ASSERT_GE(most, 4);
    void *t = target(32, 32);
    std::vector<void *> extras;
    for (int i = 0; i < 20; ++i)
        extras.push_back(texture());
    ASSERT_EQ(capture(t, extras, [] { glRecti(-1, -1, 1, 1); }), VXL_ERR_NONE);
    // All the targets of one capture share a single GL framebuffer, so its name tells which extras
    // were really taken. Those left over have no readback, no fbo, or another framebuffer.
    const GLuint shared = readback_of(t)->fbo->framebuffer;
    long captured = 0;
    for (void *e : extras)
        captured += readback_of(e) && readback_of(e)->fbo && readback_of(e)->fbo->framebuffer == shared;
    // The capturing texture fills one place itself. With a limit of 8, for example, 7 extras are
    // taken and 13 are dropped.
    EXPECT_EQ(captured, most - 1);
    std::vector<std::string> dropped;
    for (const auto &l : console.lines)
        if (l.text.find("capture targets past") != std::string::npos)
            dropped.push_back(l.text);
    // One message covers the whole capture, not one for each dropped texture.
    EXPECT_EQ(dropped.size(), 1u);
}

TEST_F(Capture, EveryExtraTargetGetsTheFixedFunctionColour)
{
    void *t = target(16, 16);
    std::vector<void *> extras;
    // Three extras and the texture itself make four targets, the least number the test above
    // demands of the context.
    for (int i = 0; i < 3; ++i) {
        extras.push_back(target(16, 16));
        set(extras.back(), "autoclear", {test::L(1)});
    }
    ASSERT_EQ(capture(t, extras,
                      [] {
                          glColor4f(0, 1, 0, 1);
                          glRecti(-1, -1, 1, 1);
                      }),
              VXL_ERR_NONE);
    // Each extra is read through its own readback and must hold the green alone. A driver path
    // that sent the fixed-function colour to the first target only would leave these cleared.
    for (void *e : extras) {
        test::matrix_ptr m = test::make("char", 4, {16, 16});
        ASSERT_EQ(read(e, m.get()), VXL_ERR_NONE);
        EXPECT_EQ(argb(m.get(), 8, 8), (std::array<int, 4>{255, 0, 255, 0}));
    }
}

TEST_F(Capture, WithoutAutoclearThePreviousPictureStaysRoundASmallerQuad)
{
    void *t = target(32, 32);
    set(t, "autoclear", {test::L(0)});
    // The first capture fills the whole image with red and blue; it is the picture that has to
    // survive the second.
    ASSERT_EQ(capture(t, {}), VXL_ERR_NONE);
    ASSERT_EQ(capture(t, {},
                      [] {
                          glColor4f(0, 1, 0, 1);
                          // From -0.5 to 0.5 is the middle half: cells 8 to 23 of 32 in both
                          // directions. (16, 16) lies inside, while (1, 1) and (1, 30) lie
                          // outside, one in the old red and one in the old blue.
                          glRectf(-0.5f, -0.5f, 0.5f, 0.5f);
                      }),
              VXL_ERR_NONE);
    test::matrix_ptr m = test::make("char", 4, {32, 32});
    ASSERT_EQ(read(t, m.get()), VXL_ERR_NONE);
    EXPECT_EQ(argb(m.get(), 1, 1), red);
    EXPECT_EQ(argb(m.get(), 16, 16), (std::array<int, 4>{255, 0, 255, 0}));
    EXPECT_EQ(argb(m.get(), 1, 30), blue);
}

TEST_F(Capture, TheCaptureStorageIsSquarePowerOfTwoUnlessRectangle)
{
    struct size_case {
        long rectangle, width, height;
    };
    // Without rectangle the larger side decides for both: 300 goes up to 512, and 200 follows to
    // 512 though 256 would hold it. With rectangle the size is kept as 300 by 200.
    for (const size_case &c : {size_case{0, 512, 512}, size_case{1, 300, 200}}) {
        SCOPED_TRACE(c.rectangle);
        void *t = target(300, 200, "char", c.rectangle);
        ASSERT_EQ(capture(t, {}), VXL_ERR_NONE);
        EXPECT_EQ(vxl_gl_texture_get_width(t), c.width);
        EXPECT_EQ(vxl_gl_texture_get_height(t), c.height);
    }
}

TEST_F(Capture, ADimChangedBetweenFramesSetsTheCaptureUpAgain)
{
    void *t = target(32, 32);
    ASSERT_EQ(capture(t, {}), VXL_ERR_NONE);
    set(t, "dim", {test::L(48), test::L(24)});
    ASSERT_EQ(capture(t, {}), VXL_ERR_NONE);
    // The matrix begins at one cell and adapts, so the size found is the texture's. Width and
    // height differ from each other and from the old 32, which shows up swapped sides as well as a
    // set-up left from the first frame.
    test::matrix_ptr m = test::make("char", 4, {1, 1});
    ASSERT_EQ(read(t, m.get(), 1), VXL_ERR_NONE);
    EXPECT_EQ(test::info_of(m.get()).dim[0], 48);
    EXPECT_EQ(test::info_of(m.get()).dim[1], 24);
}

TEST_F(Capture, EndWithoutBeginAndASecondBeginChangeNothing)
{
    void *t = target(16, 16);
    // An end with no open capture is answered without an error and leaves the state at 0.
    EXPECT_EQ(vxl_gl_texture_end_capture(t, sym("end_capture"), 0, nullptr), VXL_ERR_NONE);
    EXPECT_EQ(longs(t, "capturing"), std::vector<long>{0});
    ASSERT_EQ(vxl_gl_texture_begin_capture(t, sym("begin_capture"), 0, nullptr), VXL_ERR_NONE);
    // The depth of the modelview stack is the witness here: begin saves the matrix by pushing and
    // end pops it. A second begin that pushed again would leave a level behind after the single
    // end.
    GLint depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    EXPECT_EQ(vxl_gl_texture_begin_capture(t, sym("begin_capture"), 0, nullptr), VXL_ERR_NONE);
    GLint again = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &again);
    EXPECT_EQ(again, depth);
    EXPECT_EQ(vxl_gl_texture_end_capture(t, sym("end_capture"), 0, nullptr), VXL_ERR_NONE);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &again);
    // One end undoes one begin, so the depth is one lower than inside the capture, even though
    // begin was called twice.
    EXPECT_EQ(again, depth - 1);
}

TEST_F(Capture, ReadingIntoWhatIsNoMatrixFails)
{
    void *t = target(16, 16);
    ASSERT_EQ(capture(t, {}), VXL_ERR_NONE);
    // Three ways of naming no matrix: an object of another class, a name nothing is registered
    // under, and no argument at all. Each has to return an error and not pass for an empty read.
    void *other = texture();
    qor_atom a[2] = {test::O(other), test::L(1)};
    EXPECT_EQ(vxl_gl_texture_tomatrix(t, sym("tomatrix"), 2, a), VXL_ERR_GENERIC);
    qor_atom unknown = test::S("capture_test_no_such_matrix");
    EXPECT_EQ(vxl_gl_texture_tomatrix(t, sym("tomatrix"), 1, &unknown), VXL_ERR_GENERIC);
    EXPECT_EQ(vxl_gl_texture_tomatrix(t, sym("tomatrix"), 0, nullptr), VXL_ERR_GENERIC);
}

TEST_F(Capture, ATextureOfLongCellsReadsBackIntoAMatrixOfItsOwnSize)
{
    void *t = texture();
    vxl_ob3d_get_ob3d(t)->render_ptr = render_standin();
    // The cells form a checkerboard, with the largest value where x + y is odd and 0 where it is
    // even. The texture has no size set here; it takes 8 by 8 from the matrix it is given.
    test::matrix_ptr in = test::make("long", 4, {8, 8});
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            for (int p = 0; p < 4; ++p)
                cell<int32_t>(in.get(), x, y)[p] = (x + y) % 2 ? INT32_MAX : 0;
    ASSERT_EQ(give(t, in.get()), VXL_ERR_NONE);
    test::matrix_ptr out = test::make("long", 4, {1, 1});
    ASSERT_EQ(read(t, out.get(), 1), VXL_ERR_NONE);
    const vxl_matrix_info i = test::info_of(out.get());
    EXPECT_EQ(i.dim[0], 8);
    EXPECT_EQ(i.dim[1], 8);
    EXPECT_EQ(i.type, _vxl_sym_long);
    // Normalised: the largest value is all ones in the texture and back.
    for (int p = 0; p < 4; ++p) {
        // 3 + 4 is odd, so the cell is at the maximum, and 3 + 5 is even, so it is 0. A read that
        // turned the rows over would fetch row 3 for row 4 and find 0, so the orientation is
        // checked too.
        EXPECT_EQ(cell<int32_t>(out.get(), 3, 4)[p], INT32_MAX);
        EXPECT_EQ(cell<int32_t>(out.get(), 3, 5)[p], 0);
    }
}

TEST_F(Capture, AFreshTextureReadsBackItsDefaultImage)
{
    void *t = texture();
    vxl_ob3d_get_ob3d(t)->render_ptr = render_standin();
    set(t, "dim", {test::L(64), test::L(64)});
    struct adapt_case {
        long adapt;
        int64_t width;
    };
    // The same image is read at the texture's 64 and scaled to the matrix's own 16. The second
    // sample is taken an eighth of the width along, x 8 or x 2, so both cases look at the same
    // place in the picture.
    for (const adapt_case &c : {adapt_case{1, 64}, adapt_case{0, 16}}) {
        SCOPED_TRACE(c.adapt);
        test::matrix_ptr m = test::make("char", 4, {16, 16});
        ASSERT_EQ(read(t, m.get(), c.adapt), VXL_ERR_NONE);
        EXPECT_EQ(test::info_of(m.get()).dim[0], c.width);
        // Plane 0 is alpha, and the default image is opaque.
        EXPECT_EQ(cell<uint8_t>(m.get(), 0, 0)[0], 255);
        // The checker: squares of two shades.
        const int a = cell<uint8_t>(m.get(), 0, 0)[1], b = cell<uint8_t>(m.get(), int(c.width) / 8, 0)[1];
        EXPECT_NE(a, b);
    }
}

TEST_F(Capture, CopiesOfItselfUnknownNamesAndMatricesAreRefused)
{
    void *t = target(16, 16);
    set(t, "name", {test::S("capture_test_self")});
    test::matrix_ptr m = test::make("char", 4, {4, 4});
    // Registered so that the name does lead to an object, but one that is not a texture; that is a
    // different case from a name which leads nowhere.
    vxl_object_register(m.get(), sym("capture_test_matrix"));
    struct copy_case {
        const char *name;
        vxl_err expected;
    };
    // Only the unknown name is an error. Copying from itself and naming a matrix return no error,
    // yet neither does anything.
    for (const copy_case &c : {copy_case{"capture_test_self", VXL_ERR_NONE},
                               copy_case{"capture_test_unknown", VXL_ERR_GENERIC},
                               copy_case{"capture_test_matrix", VXL_ERR_NONE}}) {
        SCOPED_TRACE(c.name);
        qor_atom a = test::S(c.name);
        EXPECT_EQ(vxl_gl_texture_copy(t, sym("vxl_gl_texture"), 1, &a), c.expected);
        // A state still at 0 shows that no capture was started in any of the cases, including
        // those that report success.
        EXPECT_EQ(longs(t, "capturing"), std::vector<long>{0});
    }
}

TEST_F(Capture, ACopyDrawsTheSourceIntoTheTexture)
{
    void *source = target(32, 32);
    set(source, "name", {test::S("capture_test_source")});
    ASSERT_EQ(capture(source, {}), VXL_ERR_NONE);
    // The destination has no picture of its own before the copy, so the colours found below must
    // have come from the source. Red at the top and blue at the bottom also show that the copy
    // isn't turned over.
    void *t = target(32, 32);
    qor_atom a = test::S("capture_test_source");
    ASSERT_EQ(vxl_gl_texture_copy(t, sym("vxl_gl_texture"), 1, &a), VXL_ERR_NONE);
    test::matrix_ptr m = test::make("char", 4, {32, 32});
    ASSERT_EQ(read(t, m.get()), VXL_ERR_NONE);
    EXPECT_EQ(argb(m.get(), 4, 4), red);
    EXPECT_EQ(argb(m.get(), 4, 28), blue);
}

TEST_F(Capture, WithFsaaTheCompanionIsTwiceTheSizeAndThePictureArrivesByCopy)
{
    void *t = target(320, 240);
    vxl_gl_texture_set_fsaa(t, 1);
    ASSERT_EQ(capture(t, {}), VXL_ERR_NONE);
    // The companion hangs on the texture after the first capture with fsaa on. Rendering goes into
    // it at double size, 640 by 480 for 320 by 240, and the result is then drawn down into the
    // texture.
    void *companion = vxl::tex::as_texture(t)->fsaa_texture;
    ASSERT_NE(companion, nullptr);
    EXPECT_EQ(vxl_gl_texture_get_width(companion), 640);
    EXPECT_EQ(vxl_gl_texture_get_height(companion), 480);
    test::matrix_ptr m = test::make("char", 4, {320, 240});
    // Read from the texture at its own size, not from the companion, so this fails if the copy
    // down at the end of the capture is left out.
    ASSERT_EQ(read(t, m.get()), VXL_ERR_NONE);
    EXPECT_EQ(argb(m.get(), 10, 10), red);
    EXPECT_EQ(argb(m.get(), 10, 230), blue);
}

TEST_F(Capture, WithFsaaOnlyTheTexturesTakenAsTargetsGetCompanions)
{
    void *t = target(32, 32);
    vxl_gl_texture_set_fsaa(t, 1);
    test::matrix_ptr m = test::make("char", 4, {8, 8});
    const vxl_matrix_info before = test::info_of(m.get());
    // A matrix and a plain number stand ahead of the textures. Neither may take up a target or be
    // altered, and the textures behind them must still be reached.
    std::vector<qor_atom> atoms{test::O(m.get()), test::L(7)};
    std::vector<void *> extras;
    for (int i = 0; i < 20; ++i) {
        extras.push_back(texture());
        atoms.push_back(test::O(extras.back()));
    }
    ASSERT_EQ(vxl_gl_texture_begin_capture(t, sym("begin_capture"), long(atoms.size()), atoms.data()), VXL_ERR_NONE);
    draw_red_over_blue();
    ASSERT_EQ(vxl_gl_texture_end_capture(t, sym("end_capture"), 0, nullptr), VXL_ERR_NONE);
    long companions = 0;
    for (void *e : extras)
        companions += vxl::tex::as_texture(e)->fsaa_texture != nullptr;
    // The capturing texture holds one target, so the extras get one companion fewer than the
    // limit. A texture past the limit must not be given storage of double size it would never use.
    EXPECT_EQ(companions, vxl_gl_readback_max_targets() - 1);
    EXPECT_EQ(test::info_of(m.get()).dim[0], before.dim[0]);
    EXPECT_EQ(test::info_of(m.get()).planecount, before.planecount);
}

// ---- the back-end's mechanisms ----

TEST_F(Capture, AMultipleTargetCapturePastTheRenderbufferSizeFails)
{
    // With GL error checking off, as a host runs, storage GL refuses goes unseen.
    const int64_t checking = _vxl_glerrorcheck;
    // Put back right after the capture. The check between is an EXPECT and not an ASSERT, so that
    // the line restoring it is reached even when the capture does not fail as it should.
    _vxl_glerrorcheck = 0;
    void *t = target(20000, 20000);
    // The extra makes this a capture with several targets, the path on which the size is compared
    // with the renderbuffer limit before storage is made.
    void *extra = target(20000, 20000);
    EXPECT_EQ(capture(t, {extra}), VXL_ERR_GENERIC);
    _vxl_glerrorcheck = checking;
    bool posted = false;
    // The text has the limit 16384 in it, so the test counts on a context that reports this
    // maximum.
    for (const std::string &e : errors())
        posted |= e.find("[20000,20000] > [16384,16384]") != std::string::npos;
    EXPECT_TRUE(posted);
}

TEST_F(Capture, DestroyingAnExtraTargetsFramebufferObjectKeepsTheSharedOne)
{
    void *t = target(16, 16);
    void *extra = target(16, 16);
    ASSERT_EQ(capture(t, {extra}), VXL_ERR_NONE);
    vxl_gl_fbo *own = readback_of(t)->fbo;
    vxl_gl_fbo *theirs = readback_of(extra)->fbo;
    ASSERT_NE(own, nullptr);
    ASSERT_NE(theirs, nullptr);
    ASSERT_EQ(theirs->framebuffer, own->framebuffer);
    // Both GL names are copied out first, because the structs they sit in are gone by the time the
    // names are asked about.
    const GLuint framebuffer = own->framebuffer, depth = own->depth;
    // The extra's object goes first: it only borrows the framebuffer and the depth buffer, so both
    // must outlive it. Destroying the owner's object afterwards is what deletes the framebuffer.
    EXPECT_EQ(vxl_gl_fbo_destroy(theirs), VXL_ERR_NONE);
    EXPECT_TRUE(vxl::gl::call<vxl::gl::slot_IsFramebufferEXT>(framebuffer));
    EXPECT_TRUE(vxl::gl::call<vxl::gl::slot_IsRenderbufferEXT>(depth));
    EXPECT_EQ(vxl_gl_fbo_destroy(own), VXL_ERR_NONE);
    EXPECT_FALSE(vxl::gl::call<vxl::gl::slot_IsFramebufferEXT>(framebuffer));
}

TEST_F(Capture, BindingTheFramebufferObjectLeavesNoTextureBoundOrEnabled)
{
    void *t = target(16, 16);
    ASSERT_EQ(capture(t, {}), VXL_ERR_NONE);
    vxl_gl_fbo *fbo = readback_of(t)->fbo;
    // One texture is bound and enabled on each of the two targets, so that the bind has something
    // to undo on both.
    GLuint names[2];
    glGenTextures(2, names);
    glBindTexture(GL_TEXTURE_2D, names[0]);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, names[1]);
    glEnable(GL_TEXTURE_RECTANGLE_ARB);
    ASSERT_EQ(vxl_gl_fbo_bind(fbo), VXL_ERR_NONE);
    // Starts at -1, so a query that wrote nothing cannot pass for "no texture bound".
    GLint bound[2] = {-1, -1};
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound[0]);
    glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE_ARB, &bound[1]);
    EXPECT_EQ(bound[0], 0);
    EXPECT_EQ(bound[1], 0);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_RECTANGLE_ARB));
    EXPECT_EQ(vxl_gl_fbo_unbind(fbo), VXL_ERR_NONE);
    glDeleteTextures(2, names);
}

TEST_F(Capture, AnIncompleteFramebufferFailsTheBegin)
{
    void *t = target(16, 16);
    set(t, "colormode", {test::S("luminance")});
    set(t, "type", {test::S("char")});
    // The steps of a capture are taken one at a time here, leaving a gap after the set-up in which
    // the texture's storage can be replaced.
    ASSERT_EQ(vxl_gl_texture_capture_init_readback(t), VXL_ERR_NONE);
    ASSERT_EQ(vxl_gl_texture_setup_capture(t, VXL_GL_READBACK_FBO), VXL_ERR_NONE);
    // Storage no colour buffer can be: a zero-size image.
    glBindTexture(GLenum(vxl_gl_texture_get_gltarget(t)), GLuint(vxl_gl_texture_get_glname(t)));
    glTexImage2D(GLenum(vxl_gl_texture_get_gltarget(t)), 0, GL_RGBA8, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GLenum(vxl_gl_texture_get_gltarget(t)), 0);
    vxl_gl_fbo *fbo = readback_of(t)->fbo;
    ASSERT_NE(fbo, nullptr);
    // The zero-size image makes the colour attachment incomplete, and the status check in this
    // call must turn that into an error and a posted message instead of letting the drawing go
    // nowhere.
    EXPECT_EQ(vxl_gl_fbo_init_capture(fbo, t), VXL_ERR_GENERIC);
    bool posted = false;
    for (const std::string &e : errors())
        posted |= e.find("vxl.gl.fbo: framebuffer incomplete") != std::string::npos;
    EXPECT_TRUE(posted);
    vxl_gl_fbo_destroy(fbo);
}

// ---- pixel buffers, which the driver has though it does not say so ----

class PixelBufferCapture : public Capture {
protected:
    void SetUp() override
    {
        // The base comes first and the capability seam after it; TearDown runs the other way
        // round. The altered record thus lives wholly inside the time in which the fixture's
        // context exists.
        Capture::SetUp();
        seam_.emplace();
        (*seam_)->pbuffer = 1;
        (*seam_)->pbuffer_rtt_rect = 1;
    }
    void TearDown() override
    {
        seam_.reset();
        Capture::TearDown();
    }
    // Optional, so that SetUp and TearDown decide when the seam begins and ends, not the
    // construction of the fixture.
    std::optional<test::capability_seam> seam_;
};

TEST_F(PixelBufferCapture, BothModesReadBackTheCapturedPicture)
{
    for (const char *mode : {"rtt", "ctt"}) {
        SCOPED_TRACE(mode);
        readback_setting setting(mode);
        void *t = target(32, 32);
        // An extra target is passed along as well; it must not keep the capture from working in
        // either mode.
        ASSERT_EQ(capture(t, {texture()}), VXL_ERR_NONE);
        // A pixel buffer is drawn into through a context of its own. The fixture's context has to
        // be current again after the end, and once more after the read, or later GL calls would
        // land in the buffer.
        EXPECT_EQ(vxl_gl_get_context(), ctx);
        test::matrix_ptr m = test::make("char", 4, {32, 32});
        ASSERT_EQ(read(t, m.get()), VXL_ERR_NONE);
        EXPECT_EQ(argb(m.get(), 3, 3), red);
        EXPECT_EQ(argb(m.get(), 3, 28), blue);
        EXPECT_EQ(vxl_gl_get_context(), ctx);
    }
}

TEST_F(PixelBufferCapture, CopyToTextureLeavesThePictureInTheTexture)
{
    readback_setting setting("ctt");
    // Together with the nearest filter set below, each window pixel shows one texel unblended,
    // since texture and viewport are both 64 by 64.
    void *t = target(64, 64);
    set(t, "filter", {test::S("nearest")});
    ASSERT_EQ(capture(t, {}), VXL_ERR_NONE);
    glViewport(0, 0, 64, 64);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The texture is drawn to the window and checked by pixel, without tomatrix, so the picture
    // must be in the texture's own storage and not only in the pixel buffer.
    draw_through(t);
    EXPECT_TRUE(test::near(pixel(32, 8), {255, 0, 0}, 2)) << pixel(32, 8)[0];
    EXPECT_TRUE(test::near(pixel(32, 56), {0, 0, 255}, 2));
}

TEST_F(PixelBufferCapture, WithoutFramebufferObjectsACaptureFallsBackWithOneMessagePerSetUp)
{
    (*seam_)->fbo = 0;
    void *t = target(32, 32);
    for (int frame = 0; frame < 2; ++frame) {
        // Cleared for each frame, so that the count of one holds for every frame by itself; over
        // both frames together there are two messages.
        console.lines.clear();
        ASSERT_EQ(capture(t, {}), VXL_ERR_NONE);
        std::vector<std::string> said;
        for (const std::string &e : errors())
            if (e.find("framebuffer objects not supported") != std::string::npos)
                said.push_back(e);
        EXPECT_EQ(said.size(), 1u);
    }
    test::matrix_ptr m = test::make("char", 4, {32, 32});
    // The message is posted as an error, but the capture still works: the picture was made in a
    // pixel buffer and reads back as usual.
    ASSERT_EQ(read(t, m.get()), VXL_ERR_NONE);
    EXPECT_EQ(argb(m.get(), 3, 3), red);
}

TEST_F(PixelBufferCapture, ASecondAttachKeepsTheFirstTexture)
{
    readback_setting setting("rtt");
    void *t = target(16, 16);
    ASSERT_EQ(capture(t, {}), VXL_ERR_NONE);
    vxl_gl_pbuffer_capture *pb = readback_of(t)->pbuffer;
    ASSERT_NE(pb, nullptr);
    // The GL name of the attached texture, kept so that it can be compared after the second
    // attempt.
    const uint32_t first = pb->attached;
    EXPECT_EQ(first, uint32_t(vxl_gl_texture_get_glname(t)));
    void *other = target(16, 16);
    // Gives the second texture a GL name of its own, so the refusal can only be due to the first
    // one being attached already.
    vxl_gl_texture_force_create(other);
    console.lines.clear();
    vxl_gl_pbuffer_attach(pb, other);
    EXPECT_EQ(pb->attached, first);
    bool posted = false;
    for (const auto &l : console.lines)
        posted |= l.text == "vxl.gl.pbuffer: already bound to a texture";
    EXPECT_TRUE(posted);
}

TEST_F(PixelBufferCapture, DestroyingThePixelBufferLeavesTheParentsTablesAlone)
{
    readback_setting setting("ctt");
    // The addresses of the context's function table and capability record, taken before any pixel
    // buffer exists. If destroying a buffer freed tables it shares with its parent, the second
    // round would run on freed memory.
    vxl_gl_proc *procs = ctx->procs;
    vxl_gl_support *support = ctx->support;
    for (int round = 0; round < 2; ++round) {
        void *t = target(16, 16);
        ASSERT_EQ(capture(t, {}), VXL_ERR_NONE);
        // The texture is freed by hand in the middle of the test, so the fixture is told to let go
        // of it first.
        forget(t);
        vxl_object_free(t);
    }
    EXPECT_EQ(ctx->procs, procs);
    EXPECT_EQ(ctx->support, support);
    EXPECT_EQ(vxl_gl_get_support()->pbuffer, 1);
    EXPECT_EQ(vxl_gl_get_context(), ctx);
}

} // namespace

// ---- grabs of the draw buffer ----

class Grab : public Capture {
protected:
    void SetUp() override
    {
        Capture::SetUp();
        // The pointer is static and outlives the fixture, so it is cleared before each test;
        // otherwise it would still point at a texture of an earlier one.
        grabbed() = nullptr;
    }
    // The texture a drawing inside a capture grabs into.
    static void *&grabbed()
    {
        // A static is the only way in: the drawing function passed to capture() is a plain pointer
        // and carries no data with it.
        static void *t = nullptr;
        return t;
    }
    // Depth rising from the bottom of the draw buffer.
    static void draw_scene()
    {
        glViewport(0, 0, 64, 64);
        glClearColor(0, 0, 0, 1);
        glClearDepth(1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // With identity matrices z goes straight to depth: -1 at the bottom edge becomes 0, the
        // nearest, and 1 at the top becomes 1. Depth therefore grows row by row.
        glBegin(GL_QUADS);
        glColor4f(0, 0, 1, 1);
        glVertex3f(-1, -1, -1);
        glVertex3f(1, -1, -1);
        glVertex3f(1, 1, 1);
        glVertex3f(-1, 1, 1);
        glEnd();
        // Switched off again so that the flat rectangles of later drawing are not tested against
        // these depths.
        glDisable(GL_DEPTH_TEST);
        glFinish();
    }
};

TEST_F(Grab, AScreenGrabSizesTheTextureAndCopiesTheDrawBuffer)
{
    struct grab_case {
        long rectangle, width, height;
        std::vector<long> dim;
    };
    // Without rectangle each side goes up to its own power of two, 640 to 1024 and 480 to 512,
    // unlike the storage of a capture, which is square. With rectangle the size is taken as it is.
    for (const grab_case &c : {grab_case{0, 640, 480, {1024, 512}}, grab_case{1, 640, 480, {640, 480}},
                               grab_case{1, 64, 64, {64, 64}}}) {
        SCOPED_TRACE(c.width);
        void *t = texture();
        vxl_ob3d_get_ob3d(t)->render_ptr = render_standin();
        set(t, "rectangle", {test::L(c.rectangle)});
        set(t, "adapt", {test::L(1)});
        draw_red_over_blue();
        vxl_gl_texture_screen_grab(t, int32_t(c.width), int32_t(c.height), 0);
        std::vector<long> dim = longs(t, "dim");
        // The attribute may list more than two dimensions; only width and height are compared.
        dim.resize(2);
        EXPECT_EQ(dim, c.dim);
        // The grab sizes the texture itself, yet the user's adapt setting must read the same
        // afterwards.
        EXPECT_EQ(longs(t, "adapt"), std::vector<long>{1});
        EXPECT_EQ(longs(t, "flip"), std::vector<long>{0});
    }
    // The second part checks the picture, where the loop above checked only sizes. The viewport is
    // set to 64 by 64 so that the two colours fill exactly the square that is grabbed.
    void *t = texture();
    vxl_ob3d_get_ob3d(t)->render_ptr = render_standin();
    glViewport(0, 0, 64, 64);
    draw_red_over_blue();
    vxl_gl_texture_screen_grab(t, 64, 64, 0);
    test::matrix_ptr m = test::make("char", 4, {64, 64});
    ASSERT_EQ(read(t, m.get()), VXL_ERR_NONE);
    // GL's bottom row is the grab's first.
    EXPECT_EQ(argb(m.get(), 4, 60), red);
    EXPECT_EQ(argb(m.get(), 4, 2), blue);
}

TEST_F(Grab, ADepthGrabReadsOrderedDepths)
{
    // Inside a capture, whose framebuffer has a depth buffer.
    void *scene = target(64, 64);
    void *t = texture();
    vxl_ob3d_get_ob3d(t)->render_ptr = render_standin();
    grabbed() = t;
    ASSERT_EQ(capture(scene, {},
                      [] {
                          // The grab happens while the capture is still open, since the depths are
                          // to be read from the framebuffer now bound. After the end another
                          // buffer would be the source.
                          void *grabbing = grabbed();
                          draw_scene();
                          EXPECT_EQ(vxl_gl_texture_depth_grab(grabbing, 64, 64), VXL_ERR_NONE);
                      }),
              VXL_ERR_NONE);
    EXPECT_EQ(words(t, "capture_buffer"), std::vector<std::string>{"depth"});
    test::matrix_ptr m = test::make("long", 1, {64, 64});
    ASSERT_EQ(read(t, m.get(), 1), VXL_ERR_NONE);
    // Row 0 is GL's bottom row, nearest.
    int64_t previous = INT64_MIN;
    // Rows 0, 9, 18 and on to 63. The depth at the middle of a row is about (y + 0.5) / 64, so
    // 0.008 at row 0 and 0.148 at row 9, a step large enough to survive any depth format. Starting
    // below every 32-bit value lets the first row pass.
    for (int y = 0; y < 64; y += 9) {
        const int64_t d = cell<int32_t>(m.get(), 32, y)[0];
        EXPECT_GT(d, previous) << y;
        previous = d;
    }
}

TEST_F(Capture, TheMatrixMessageNamingATextureTakesItsCapture)
{
    void *t = target(32, 32);
    set(t, "name", {test::S("capture_test_to_matrix")});
    ASSERT_EQ(capture(t, {}), VXL_ERR_NONE);
    test::matrix_ptr m = test::make("char", 4, {32, 32});
    qor_atom name = test::S("capture_test_to_matrix");
    // The message answers its error code in the form of a pointer, which is why it goes through
    // intptr_t. The matrix pulls the picture in by the texture's name; tomatrix is not called
    // here.
    EXPECT_EQ(vxl_err(intptr_t(vxl_object_method(m.get(), sym("vxl_gl_texture"), 1, &name))), VXL_ERR_NONE);
    EXPECT_EQ(argb(m.get(), 3, 3), red);
    EXPECT_EQ(argb(m.get(), 3, 28), blue);
}

TEST_F(Grab, TheCaptureSourceCompletingACaptureGrabsAtItsSize)
{
    void *source = target(64, 64);
    set(source, "name", {test::S("capture_test_grab_source")});
    ASSERT_EQ(capture(source, {}), VXL_ERR_NONE);
    void *t = texture();
    vxl_ob3d_get_ob3d(t)->render_ptr = render_standin();
    set(t, "capture_source", {test::S("capture_test_grab_source")});
    glViewport(0, 0, 64, 64);
    draw_red_over_blue();
    const std::vector<long> before = longs(t, "dim");
    // The sender is the right object, but the name is not the one set as capture_source. The name
    // alone decides, so the size must not change.
    vxl_gl_texture_notify(t, sym("capture_test_other"), sym("capture_complete"), source, nullptr);
    EXPECT_EQ(longs(t, "dim"), before) << "only the capture source is heard";
    // Under the right name the draw buffer is grabbed at the source's size, 64 by 64. The grab
    // takes what is on screen now, not the source's own image.
    vxl_gl_texture_notify(t, sym("capture_test_grab_source"), sym("capture_complete"), source, nullptr);
    std::vector<long> dim = longs(t, "dim");
    dim.resize(2);
    EXPECT_EQ(dim, (std::vector<long>{64, 64}));
    test::matrix_ptr m = test::make("char", 4, {64, 64});
    ASSERT_EQ(read(t, m.get()), VXL_ERR_NONE);
    // A grab keeps GL's bottom row first, so the red upper half is found near the last row.
    EXPECT_EQ(argb(m.get(), 4, 60), red);
}

// ---- sub-images and files ----

void *cell_data(void *m)
{
    // Starts as null, so a matrix that doesn't answer the message gives null and not a stray
    // address.
    void *d = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &d);
    return d;
}

TEST_F(Capture, ASubImagePutsTheMatrixAtTheDestinationStart)
{
    void *t = texture();
    vxl_ob3d_get_ob3d(t)->render_ptr = render_standin();
    test::matrix_ptr black = test::make("char", 4, {256, 256});
    ASSERT_EQ(give(t, black.get()), VXL_ERR_NONE);
    // Made before: the sub-image goes into existing storage.
    ASSERT_EQ(vxl_gl_texture_bind(t, nullptr, 0, nullptr), VXL_ERR_NONE);
    // Closes the bind that created the storage, so the sub-image starts with the texture unbound.
    vxl_gl_texture_unbind(t, nullptr, 0, nullptr);
    // The 64 cells a side match the destination set below: 10 to 73 with both ends included is 73
    // - 10 + 1 = 64, so the patch goes in without scaling.
    test::matrix_ptr patch = test::make("char", 4, {64, 64});
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint8_t c[4] = {255, 255, 0, 0};
            std::memcpy(cell<uint8_t>(patch.get(), x, y), c, 4);
        }
    vxl_object_register(patch.get(), sym("capture_test_patch"));
    set(t, "usedstdim", {test::L(1)});
    set(t, "dstdimstart", {test::L(10), test::L(10), test::L(0)});
    set(t, "dstdimend", {test::L(73), test::L(73), test::L(0)});
    qor_atom name = test::S("capture_test_patch");
    vxl_gl_texture_subtex_matrix(t, sym("subtex_matrix"), 1, &name);
    test::matrix_ptr m = test::make("char", 4, {256, 256});
    ASSERT_EQ(read(t, m.get()), VXL_ERR_NONE);
    // Corners of the patch, all inside it. The next loop takes the cells one step outside, so an
    // end taken as exclusive, or a start off by one, would be caught.
    for (auto [x, y] : {std::pair{10, 10}, {73, 73}, {10, 73}})
        EXPECT_EQ(argb(m.get(), x, y), red) << x << " " << y;
    for (auto [x, y] : {std::pair{9, 10}, {10, 9}, {74, 73}, {73, 74}})
        EXPECT_NE(argb(m.get(), x, y), red) << x << " " << y;
}

// The object header has to stay the first member, because the runtime treats a pointer to this
// struct as a pointer to the header. The verbose field is reached by its offset, given when the
// class is registered below.
struct exr_reader {
    qor_object ob;
    int64_t verbose;
};

// Fills its first output with one red 8x8 image.
void *exr_matrix_calc(exr_reader *, qor_linklist *, qor_linklist *out)
{
    void *m = vxl_linklist_getindex(out, 0);
    // The size is set before any data address is asked for, since setinfo decides the storage.
    // Rows are then stepped by dimstride[1] and not by 8 * 4, because a matrix may pad its rows.
    vxl_matrix_info i = test::record("char", 4, {8, 8});
    vxl_object_method(m, _vxl_sym_setinfo, &i);
    const uint8_t c[4] = {255, 255, 0, 0};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            std::memcpy(static_cast<uint8_t *>(cell_data(m)) + y * test::info_of(m).dimstride[1] + x * 4, c, 4);
    return nullptr;
}

TEST_F(Capture, ReadAnswersTheNameAndWhetherTheFileCouldBeRead)
{
    // A red 8x8 PNG in a folder of the search path.
    test::temp_folder dir;
    // The file is asked for by its bare name later, so its folder has to be on the search path; it
    // is taken off again at the end.
    qor_searchpath_add(dir.path().c_str());
    test::matrix_ptr picture = test::make("char", 4, {8, 8});
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint8_t c[4] = {255, 255, 0, 0};
            std::memcpy(cell<uint8_t>(picture.get(), x, y), c, 4);
        }
    qor_atom out[2] = {test::S(dir.file("capture_test_red.png").c_str()), test::S("png")};
    ASSERT_EQ(vxl_err(intptr_t(vxl_object_method(picture.get(), sym("export_image_surface"), vxl::as_arg(2), out))),
              VXL_ERR_NONE);
    struct read_case {
        const char *name;
        long read;
    };
    // One file that exists, one image that is missing, and one missing file whose ending sends it
    // to the OpenEXR reader, which posts the message looked for at the end.
    for (const read_case &c : {read_case{"capture_test_red.png", 1}, read_case{"capture_test_missing.png", 0},
                               read_case{"capture_test_missing.exr", 0}}) {
        SCOPED_TRACE(c.name);
        void *t = texture();
        vxl_ob3d_get_ob3d(t)->render_ptr = render_standin();
        const std::vector<long> dim = longs(t, "dim");
        qor_atom a = test::S(c.name), rv{};
        // A file that can't be read is not an error of the call. Success or failure is told only
        // by the second atom of the answer: the name first, then 1 or 0.
        EXPECT_EQ(vxl_gl_texture_read_typed(t, sym("read"), 1, &a, &rv), VXL_ERR_NONE);
        ASSERT_EQ(rv.a_type, QOR_A_OBJ);
        long n = 0;
        qor_atom *atoms = nullptr;
        atomarray_getatoms(static_cast<qor_atomarray *>(atom_getobj(&rv)), &n, &atoms);
        ASSERT_EQ(n, 2);
        EXPECT_EQ(atom_getsym(atoms), sym(c.name));
        EXPECT_EQ(atom_getlong(atoms + 1), c.read);
        // The atoms point into this object, so it is freed only after both have been checked.
        object_free(atom_getobj(&rv));
        if (c.read) {
            test::matrix_ptr m = test::make("char", 4, {8, 8});
            ASSERT_EQ(read(t, m.get(), 1), VXL_ERR_NONE);
            EXPECT_EQ(argb(m.get(), 3, 3), red);
        } else
            EXPECT_EQ(longs(t, "dim"), dim) << "the texture is left as it was";
    }
    qor_searchpath_remove(dir.path().c_str());
    bool named = false;
    for (const std::string &e : errors())
        named |= e.find("requires vxl.openexr in search path") != std::string::npos;
    EXPECT_TRUE(named);
}

TEST_F(Capture, AnOpenExrFileArrivesThroughTheReaderClass)
{
    // A class stays registered for the life of the process, so one already there is used and not
    // registered a second time when the test is repeated.
    if (!vxl_class_findbyname(sym("vxl_openexr"))) {
        qor_class *c = vxl_class_new("vxl_openexr", QOR_METHOD(+[]() -> void * {
                                         return vxl_object_alloc(vxl_class_findbyname(sym("vxl_openexr")));
                                     }),
                                     nullptr, sizeof(exr_reader), QOR_A_CANT, 0);
        vxl_class_addmethod(c, QOR_METHOD(exr_matrix_calc), "matrix_calc", QOR_A_CANT, 0);
        // Accepts the file name and does nothing with it. The picture comes from matrix_calc, so
        // no such file needs to exist.
        vxl_class_addmethod(c, QOR_METHOD(+[](void *, qor_symbol *, long, qor_atom *) -> void * { return nullptr; }),
                            "read", QOR_A_GIMME, 0);
        vxl_class_addattr(c, vxl_object_new(sym("vxl_attr_offset"), "verbose", _vxl_sym_long, vxl::as_arg(0), nullptr,
                                            nullptr, vxl::as_arg(offsetof(exr_reader, verbose))));
        vxl_class_register(c);
    }
    void *t = texture();
    vxl_ob3d_get_ob3d(t)->render_ptr = render_standin();
    qor_atom a = test::S("capture_test_picture.exr");
    EXPECT_EQ(vxl_gl_texture_read(t, sym("read"), 1, &a), VXL_ERR_NONE);
    test::matrix_ptr m = test::make("char", 4, {8, 8});
    // Adapting to 8 by 8 and finding red shows that the image the reader put into its output
    // matrix went on into the texture.
    ASSERT_EQ(read(t, m.get(), 1), VXL_ERR_NONE);
    EXPECT_EQ(test::info_of(m.get()).dim[0], 8);
    EXPECT_EQ(argb(m.get(), 3, 3), red);
    EXPECT_EQ(words(t, "file"), std::vector<std::string>{"capture_test_picture.exr"});
}
