// Context records: matrix readback, destination checks, the pixel-format
// fallback, the current record, sharing, and creations that fail cleanly.
#include "bad_destinations.hpp"
#include "support/console_capture.hpp"
#include "support/gl.hpp"
#include "vexil/vexil.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Refuses pixel formats by rule and records every request it sees.
struct refusing_seam {
    // Requests are stored as copies in the order they arrive, refused ones included, so a test can
    // compare the whole fallback sequence afterwards.
    std::vector<glnat_request> seen;
    // A plain function pointer, so a rule has to be a lambda without captures; true means the
    // request is refused.
    bool (*refuse)(const glnat_request &);
    explicit refusing_seam(bool (*r)(const glnat_request &)) : refuse(r)
    {
        // Registers this object's own address as the filter's argument, so the seam must stay
        // where it is and outlive the creations it judges.
        glnat_set_pixelformat_filter(filter, this);
    }
    // Uninstalls by setting null and does not bring back an earlier filter, so two seams must not
    // overlap in one scope.
    ~refusing_seam() { glnat_set_pixelformat_filter(nullptr, nullptr); }
    static int filter(void *self, const glnat_request *r)
    {
        auto *s = static_cast<refusing_seam *>(self);
        s->seen.push_back(*r);
        // The filter's sense is the reverse of the rule's: nonzero lets the request through, zero
        // refuses it.
        return !s->refuse(*r);
    }
};

// Deleter for records held by `context_ptr`. It clears the current record first if it is the one
// going away, so the global does not outlast it.
struct context_free {
    void operator()(vxl_gl_context *c) const
    {
        // Reads the global itself because `vxl_gl_get_context` answers null once a foreign native
        // context is current, even though the global still points at the record.
        if (g_vxl_gl_context == c)
            vxl_gl_set_context(nullptr);
        vxl_gl_destroy_context(c);
    }
};
using context_ptr = std::unique_ptr<vxl_gl_context, context_free>;

// Value-initialised, so `share` and `pixelformat` start out null: no sharing, and creation has to
// supply the pixel format record itself.
vxl_gl_context_info info_of_kind(int64_t kind, int64_t flags = 0)
{
    vxl_gl_context_info info{};
    info.target_kind = kind;
    info.flags = flags;
    return info;
}

// A context that needs no target; its pixel format record is freed with it.
struct loose_context {
    vxl_gl_context_info info;
    context_ptr record;
    explicit loose_context(vxl_gl_context *share = nullptr, int64_t flags = 0)
        : info(info_of_kind(VXL_GL_TARGET_NONE, flags))
    {
        // The share must be in place before the next call, since creation takes its settings from
        // `info`.
        info.share = share;
        // Creation stores the pixel format record it makes in `info`, which is why `info` is kept
        // as a member. A failure leaves `record` null, so tests assert on it first.
        record.reset(vxl_gl_create_context(nullptr, &info));
    }
    ~loose_context()
    {
        // Members are destroyed only after this body has run, so without the explicit reset the
        // pixel format would be freed while its context still existed.
        record.reset();
        vxl_gl_pixelformat_free(info.pixelformat);
    }
};

// A window target as the GL window class answers for it: its view and
// rectangle; as a patcher-view owner, its host box ("get_qor_obj"), which
// answers with the view and a global rectangle of doubles.
struct fake_window {
    qor_object ob;
    glnat_view *view;
    // The tests fill this as a position and a size ({3000, 3000, 32, 16} for a 32 by 16 view),
    // whereas `global` holds two corners ({100, 100, 120, 110} for a 20 by 10 view).
    long rect[4];
    // One class plays both parts: an owner has its `box` set, and the box carries `view` and
    // `global`. The pointer does not own; tests free both objects themselves.
    fake_window *box;
    double global[4];
};

qor_class *fake_window_class()
{
    // The lambda runs on the first call only, so the class is registered once and later calls
    // return the same pointer.
    static qor_class *c = [] {
        initialize();
        // The unary plus turns the captureless lambda into an ordinary function pointer. This
        // constructor makes nothing, because the tests allocate instances directly with
        // `vxl_object_alloc` and fill in the fields.
        qor_class *k = vxl_class_new("test_gl_fake_window", QOR_METHOD(+[]() -> void * { return nullptr; }), nullptr,
                                     sizeof(fake_window), 0);
        // The window's form hands the view back through a pointer and returns an error code. The
        // box's similarly spelled `getnativedrawable` returns the view itself, so the two are not
        // interchangeable.
        vxl_class_addmethod(k,
                            QOR_METHOD(+[](fake_window *w, void **view) -> vxl_err {
                                *view = w->view;
                                return VXL_ERR_NONE;
                            }),
                            "getnative_drawable", QOR_A_CANT, 0);
        vxl_class_addmethod(k,
                            QOR_METHOD(+[](fake_window *w, long *rect) -> vxl_err {
                                std::copy(w->rect, w->rect + 4, rect);
                                return VXL_ERR_NONE;
                            }),
                            "getrect", QOR_A_CANT, 0);
        // Answers null while `box` is unset, which is how the patcher-view test provokes its "no
        // qor object" failure.
        vxl_class_addmethod(k, QOR_METHOD(+[](fake_window *w) -> void * { return w->box; }), "get_qor_obj",
                            QOR_A_CANT, 0);
        vxl_class_addmethod(k, QOR_METHOD(+[](fake_window *) -> void * { return nullptr; }), "glview_vis",
                            QOR_A_CANT, 0);
        vxl_class_addmethod(k, QOR_METHOD(+[](fake_window *w) -> void * { return w->view; }), "getnativedrawable",
                            QOR_A_CANT, 0);
        vxl_class_addmethod(k,
                            QOR_METHOD(+[](fake_window *w, double *r) -> void * {
                                std::copy(w->global, w->global + 4, r);
                                return nullptr;
                            }),
                            "getglobalrect", QOR_A_CANT, 0);
        vxl_class_register(k);
        return k;
    }();
    return c;
}

// Adds nothing to its base; it gives the tests their suite name. The `ctx` used below without a
// declaration is inherited from `test::gl_test`.
class ContextTest : public test::gl_test {};

TEST_F(ContextTest, WindowTargetDrawsIntoAPbufferOfItsViewsSize)
{
    glnat_view view{5, 6, 32, 16, 1, 0, nullptr, nullptr};
    auto *w = static_cast<fake_window *>(vxl_object_alloc(fake_window_class()));
    ASSERT_NE(w, nullptr);
    w->view = &view;
    long rect[4] = {3000, 3000, 32, 16}; // off every display, and the point (100, 100) too
    std::copy(rect, rect + 4, w->rect);
    // This display covers x from 2000 to 2800 and y from 0 to 600, so neither the window at (3000,
    // 3000) nor the point (100, 100) lies on it, and creation has no device to choose.
    const glnat_display far_away[] = {{7, 2000, 0, 800, 600}};
    glnat_set_displays(far_away, 1);
    {
        // Counted just before the failing call, so the comparison after it shows that a creation
        // given up half way released its native objects.
        const int64_t live = glnat_live_objects();
        vxl_gl_context_info info = info_of_kind(VXL_GL_TARGET_WINDOW, VXL_GL_CONTEXT_DOUBLEBUFFER);
        test::console_capture console;
        EXPECT_EQ(vxl_gl_create_context(w, &info), nullptr);
        EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR),
                  std::vector<std::string>{"vxl.gl.context: no device for new gl context!"});
        EXPECT_EQ(glnat_live_objects(), live);
    }
    glnat_set_displays(nullptr, 0); // the one 1920x1080 display
    // Moving the window to (10, 10) puts it on the default display, so the same target now
    // succeeds.
    w->rect[0] = w->rect[1] = 10;
    vxl_gl_context_info info = info_of_kind(VXL_GL_TARGET_WINDOW, VXL_GL_CONTEXT_DOUBLEBUFFER);
    context_ptr c(vxl_gl_create_context(w, &info));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->display, 1u);
    EXPECT_EQ(c->target, w);
    EXPECT_EQ(c->offscreen_matrix, nullptr);
    EXPECT_EQ(glnat_context_view(static_cast<glnat_context *>(c->native)), &view);
    // The swap rectangle is expected to be the view's own frame, offset 5, 6 included, and not the
    // window's rectangle at (10, 10).
    int32_t swap_rect[4] = {};
    glnat_context_get_parameter(static_cast<glnat_context *>(c->native), GLNAT_CP_SWAPRECTANGLE, swap_rect);
    EXPECT_EQ(std::vector<int32_t>(swap_rect, swap_rect + 4), (std::vector<int32_t>{5, 6, 32, 16}));
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 32);
    EXPECT_EQ(viewport[3], 16);
    GLint buffer = 0;
    glGetIntegerv(GL_DRAW_BUFFER, &buffer);
    EXPECT_EQ(buffer, GL_BACK);

    // A larger view: update remakes the drawable, so its new pixels exist.
    view.width = 48;
    view.height = 20;
    EXPECT_EQ(vxl_gl_update_context(c.get()), 1);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Starts with values that match neither expected channel, so a read that writes nothing fails
    // both checks.
    unsigned char pixel[4] = {9, 9, 9, 9};
    // (47, 19) is the last pixel of the 48 by 20 view and lies outside the old 32 by 16 one, so it
    // can hold the blue only if the drawable really grew.
    glReadPixels(47, 19, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[2], 255);
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(vxl_gl_context_swap_buffers(c.get()), 1);
    c.reset();
    vxl_gl_pixelformat_free(info.pixelformat);
    vxl_object_free(w);
}

TEST_F(ContextTest, SwapReadsTheImageIntoTheTargetAsArgbTopRowFirst)
{
    void *target = test::gl_shared::get().target();
    glDisable(GL_SCISSOR_TEST);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    // `glClear` respects the scissor box, so this green covers GL rows 32 to 63 and leaves red in
    // rows 0 to 31. Once flipped, green must be matrix rows 0 to 31.
    glScissor(0, 32, 64, 32); // the upper half in GL's bottom-up rows
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    EXPECT_EQ(vxl_gl_context_swap_buffers(ctx), 1);

    const vxl_matrix_info i = test::info_of(target);
    unsigned char *data = nullptr;
    vxl_object_method(target, _vxl_sym_getdata, &data);
    ASSERT_NE(data, nullptr);
    auto cell = [&](int64_t x, int64_t y) {
        // Steps by the matrix's own strides, since a row may take more bytes than its cells fill.
        const unsigned char *c = data + y * i.dimstride[1] + x * i.dimstride[0];
        return std::vector<int>{c[0], c[1], c[2], c[3]};
    };
    const std::vector<int> green{255, 0, 255, 0}, red{255, 255, 0, 0};
    // Rows 31 and 32 sit on either side of the colour edge, so a flip that is off by one row fails
    // here, as does a missing flip at rows 0 and 63.
    for (int64_t x : {0, 31, 63}) {
        EXPECT_EQ(cell(x, 0), green) << x;
        EXPECT_EQ(cell(x, 31), green) << x;
        EXPECT_EQ(cell(x, 32), red) << x;
        EXPECT_EQ(cell(x, 63), red) << x;
    }
    EXPECT_EQ(vxl_gl_context_swap_buffers(nullptr), 0);
}

// Clears the lower half of GL's bottom-up rows to one colour and the upper
// half (rows from height / 2) to another, each of three distinct channels.
void draw_halves(int64_t width, int64_t height)
{
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.4f, 0.6f, 0.2f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    // For an odd height the extra row goes to the upper half: with 9 rows the scissor starts at
    // row 4 and covers 5.
    glScissor(0, GLint(height / 2), GLsizei(width), GLsizei(height - height / 2));
    glClearColor(1, 0.2f, 0.4f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

// The ARGB cells of a row of a char matrix of four planes.
std::vector<std::vector<int>> row_cells(void *m, int64_t y)
{
    const vxl_matrix_info i = test::info_of(m);
    unsigned char *data = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &data);
    std::vector<std::vector<int>> out;
    // A matrix without data gives an empty result, so callers must check the size before they
    // trust a comparison of cells.
    for (int64_t x = 0; data && x < i.dim[0]; ++x) {
        const unsigned char *c = data + y * i.dimstride[1] + x * i.dimstride[0];
        out.push_back({c[0], c[1], c[2], c[3]});
    }
    return out;
}

TEST_F(ContextTest, SwapPutsEveryRowOfTheImageInPlaceInArgbOrder)
{
    // Widths whose rows are padded, heights of several read bands with a
    // short last one, and a driver without inverted packing, which reads
    // through a scratch band instead.
    const struct {
        int64_t width, height;
        bool hide_pack_invert;
    } cases[] = {{64, 64, false}, {61, 9, false}, {1000, 301, false}, {61, 9, true}, {1000, 301, true}};
    // The clear colours times 255, alpha first: 0.2 is 51, 0.4 is 102 and 0.6 is 153, so the lower
    // (0.4, 0.6, 0.2) becomes 255, 102, 153, 51. Distinct channels make a swapped order visible.
    const std::vector<int> upper{255, 255, 51, 102}, lower{255, 102, 153, 51};
    GLint previous[2] = {};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.hide_pack_invert ? " scratch" : ""));
        test::matrix_ptr target = test::make("char", 4, {c.width, c.height});
        vxl_gl_context_info info = info_of_kind(VXL_GL_TARGET_MATRIX);
        context_ptr record(vxl_gl_create_context(target.get(), &info));
        ASSERT_NE(record, nullptr);
        std::string without = glnat_get_string(GL_EXTENSIONS);
        // `replace` throws if the extension is absent, so the scratch cases depend on the driver
        // string listing it.
        if (c.hide_pack_invert)
            without.replace(without.find("GL_MESA_pack_invert"), std::strlen("GL_MESA_pack_invert"), "");
        glnat_set_string(GL_EXTENSIONS, without.c_str());
        draw_halves(c.width, c.height);
        // Deliberately odd pack settings: a reader that kept a row length of 7 would misplace
        // rows, and one that reset the state without restoring it would fail the checks after the
        // swap.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ROW_LENGTH, 7);
        // The frame count must rise by exactly one, so reading the image in several bands may not
        // flush more than once.
        const int64_t frames = glnat_context_frames(static_cast<glnat_context *>(record->native));
        EXPECT_EQ(vxl_gl_context_swap_buffers(record.get()), 1);
        EXPECT_EQ(glnat_context_frames(static_cast<glnat_context *>(record->native)), frames + 1);
        // Null drops the override, so the later cases and tests see the driver's real extension
        // list again.
        glnat_set_string(GL_EXTENSIONS, nullptr);
        glGetIntegerv(GL_PACK_ALIGNMENT, &previous[0]);
        glGetIntegerv(GL_PACK_ROW_LENGTH, &previous[1]);
        EXPECT_EQ(previous[0], 1); // the reader's pack state is the caller's again
        EXPECT_EQ(previous[1], 7);
        // These are GL's default pack values.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        // For 9 rows this is 9 - 4 = 5, so matrix rows 0 to 4 hold the upper colour, matching the
        // scissor in `draw_halves`.
        const int64_t upper_rows = c.height - c.height / 2; // the top rows of the matrix
        for (int64_t y = 0; y < c.height; ++y) {
            const std::vector<std::vector<int>> row = row_cells(target.get(), y);
            ASSERT_EQ(row.size(), size_t(c.width));
            const std::vector<int> &want = y < upper_rows ? upper : lower;
            EXPECT_EQ(std::count(row.begin(), row.end(), want), c.width) << "row " << y;
        }
        EXPECT_EQ(test::lock(target.get(), 0), 0); // left unlocked as it was
        record.reset();
        vxl_gl_pixelformat_free(info.pixelformat);
    }
}

TEST_F(ContextTest, SwapIntoATargetOfAnotherShapeResamplesTheImage)
{
    test::matrix_ptr target = test::make("char", 4, {64, 64});
    vxl_gl_context_info info = info_of_kind(VXL_GL_TARGET_MATRIX);
    context_ptr record(vxl_gl_create_context(target.get(), &info));
    ASSERT_NE(record, nullptr);
    // The target is reshaped after the context was made, so the image is still 64 by 64 while the
    // matrix is 16 by 8.
    vxl_matrix_info smaller = test::info_of(target.get());
    smaller.dim[0] = 16;
    smaller.dim[1] = 8;
    vxl_object_method(target.get(), _vxl_sym_setinfo, &smaller);
    draw_halves(64, 64);
    const int64_t frames = glnat_context_frames(static_cast<glnat_context *>(record->native));
    EXPECT_EQ(vxl_gl_context_swap_buffers(record.get()), 1);
    EXPECT_EQ(glnat_context_frames(static_cast<glnat_context *>(record->native)), frames + 1); // one flush
    const std::vector<int> upper{255, 255, 51, 102}, lower{255, 102, 153, 51};
    for (int64_t y = 0; y < 8; ++y) {
        const std::vector<std::vector<int>> row = row_cells(target.get(), y);
        ASSERT_EQ(row.size(), 16u);
        // Eight image rows fall to each matrix row, so the colour edge at row 32 lands exactly
        // between matrix rows 3 and 4 and unblended colours can be expected.
        EXPECT_EQ(std::count(row.begin(), row.end(), y < 4 ? upper : lower), 16) << "row " << y;
    }
    record.reset();
    vxl_gl_pixelformat_free(info.pixelformat);
}

TEST_F(ContextTest, PatcherViewTargetNeedsItsBoxAndADisplay)
{
    glnat_view view{0, 0, 20, 10, 0, 0, nullptr, nullptr};
    auto *owner = static_cast<fake_window *>(vxl_object_alloc(fake_window_class()));
    auto *box = static_cast<fake_window *>(vxl_object_alloc(fake_window_class()));
    ASSERT_TRUE(owner && box);
    box->view = &view;
    // Two corners of a 20 by 10 box, well outside the default 1920 by 1080 display.
    const double off_screen[4] = {5000, 5000, 5020, 5010};
    std::copy(off_screen, off_screen + 4, box->global);
    const struct {
        fake_window *box;
        const char *message;
    } failures[] = {
        {nullptr, "vxl.gl.context: no qor object for vxl.pwindow!"},
        {box, "vxl.gl.context: no device for new gl context!"}, // no fallback to a point here
    };
    for (const auto &f : failures) {
        // The last pass leaves `owner->box` set to the real box, which the window checks and the
        // successful creation below rely on.
        owner->box = f.box;
        vxl_gl_context_info info = info_of_kind(VXL_GL_TARGET_PWINDOW);
        test::console_capture console;
        EXPECT_EQ(vxl_gl_create_context(owner, &info), nullptr);
        EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{f.message});
    }
    EXPECT_EQ(vxl_gl_context_platform_valid_window(owner), 0); // the view is in no window
    // The answer for the owner follows its box to the view, so changing the view's window number
    // is enough to make the owner valid.
    view.window_number = 3;
    EXPECT_EQ(vxl_gl_context_platform_valid_window(owner), 1);
    const double on_screen[4] = {100, 100, 120, 110};
    std::copy(on_screen, on_screen + 4, box->global);
    vxl_gl_context_info info = info_of_kind(VXL_GL_TARGET_PWINDOW);
    context_ptr c(vxl_gl_create_context(owner, &info));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->display, 1u);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 20);
    c.reset();
    vxl_gl_pixelformat_free(info.pixelformat);
    vxl_object_free(box);
    vxl_object_free(owner);
}

TEST_F(ContextTest, MatrixTargetsMustBeTwoDimensionalCharWithFourPlanesWithinTheViewport)
{
    for (const test::bad_destination &c : test::bad_destinations()) {
        test::matrix_ptr m = test::make(c.type, c.planes, c.dims);
        // Taken after the matrix exists, so the comparison covers the failed creation alone.
        const int64_t live = glnat_live_objects();
        vxl_gl_context_info info = info_of_kind(VXL_GL_TARGET_MATRIX);
        test::console_capture console;
        EXPECT_EQ(vxl_gl_create_context(m.get(), &info), nullptr);
        EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{c.reason});
        // The format record stays null after a refusal, so this loop has nothing to free.
        EXPECT_EQ(info.pixelformat, nullptr);
        EXPECT_EQ(glnat_live_objects(), live);
    }
    vxl_gl_context_info info = info_of_kind(VXL_GL_TARGET_MATRIX);
    test::console_capture console;
    EXPECT_EQ(vxl_gl_create_context(nullptr, &info), nullptr);
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{"vxl.gl.context: NULL target"});
    EXPECT_EQ(vxl_gl_create_context(nullptr, nullptr), nullptr);
}

TEST_F(ContextTest, RefusedMultisampleRequestStepsDownToSoftware)
{
    // Declared before the context so that it is destroyed after it; the filter stays installed for
    // the context's whole life.
    refusing_seam seam([](const glnat_request &r) { return r.samplebuffers > 0 || r.accelerated; });
    test::console_capture console;
    loose_context c(nullptr, VXL_GL_CONTEXT_DOUBLEBUFFER | VXL_GL_CONTEXT_DEPTHBUFFER |
                                 VXL_GL_CONTEXT_ACCELERATED | VXL_GL_CONTEXT_MULTISAMPLE);
    ASSERT_NE(c.record, nullptr);
    std::vector<std::vector<int32_t>> asked;
    for (const glnat_request &r : seam.seen)
        asked.push_back({r.samplebuffers, r.samples, r.accelerated, r.depthsize, r.doublebuffer});
    // 4 samples, 2, none (no multisample attributes at 0), then unaccelerated.
    const std::vector<std::vector<int32_t>> expected{
        {1, 4, 1, 16, 1}, {1, 2, 1, 16, 1}, {0, 0, 1, 16, 1}, {0, 0, 0, 16, 1}};
    EXPECT_EQ(asked, expected);
    // The format record tells what was granted, not what was asked for: the flags requested
    // multisampling and acceleration, and both end up at 0.
    EXPECT_EQ(c.info.pixelformat->samples, 0);
    EXPECT_EQ(c.info.pixelformat->accelerated, 0);
    // With no target there is no place on a screen to look up, so the display is 0, unlike the
    // window tests, which get 1.
    EXPECT_EQ(c.record->display, 0u);
    // The shared context, a matrix target's, has said once that the renderer is software.
    EXPECT_EQ(console.texts(QOR_CONSOLE_POST), std::vector<std::string>{});
    EXPECT_EQ(vxl_gl_get_context(), c.record.get());
    GLint samples = -1;
    glGetIntegerv(GL_SAMPLES, &samples);
    EXPECT_EQ(samples, 0);
}

TEST_F(ContextTest, FloatRequestFallsBackToIntegerChannels)
{
    vxl_gl_set_context(nullptr); // keeps the float kind as given
    // Tells the two attempts apart by `colorsize`: the float request carries 0 and is refused, and
    // the integer retry carries 8 + 8 + 8 + 8 = 32 and passes.
    refusing_seam seam([](const glnat_request &r) { return r.colorsize == 0; });
    vxl_gl_pixelformat *pf = vxl_gl_pixelformat_new();
    ASSERT_NE(pf, nullptr);
    pf->colorfloat = 1;
    pf->colorfloat_kind = 2;
    pf->redsize = pf->greensize = pf->bluesize = pf->alphasize = 8;
    vxl_gl_context_info info = info_of_kind(VXL_GL_TARGET_NONE);
    info.pixelformat = pf;
    context_ptr c(vxl_gl_create_context(nullptr, &info));
    ASSERT_NE(c, nullptr);
    // A format supplied by the caller is edited in place rather than replaced, so the fallback
    // shows up in `pf` and the caller remains the one to free it.
    EXPECT_EQ(info.pixelformat, pf);
    EXPECT_EQ(pf->colorfloat, 0);
    EXPECT_EQ(pf->colorfloat_kind, 0);
    EXPECT_EQ(pf->colorsize, 32);
    EXPECT_EQ(pf->redsize, 8);
    EXPECT_EQ(pf->alphasize, 8);
    ASSERT_EQ(seam.seen.size(), 2u);
    EXPECT_EQ(seam.seen[1].colorsize, 32);
    EXPECT_EQ(seam.seen[1].colorfloat, 0);
    c.reset();
    vxl_gl_pixelformat_free(pf);
}

TEST_F(ContextTest, FailedCreationLeavesTheCallersRecordAndLeaksNothing)
{
    refusing_seam seam([](const glnat_request &) { return true; });
    const int64_t live = glnat_live_objects();
    vxl_gl_pixelformat *pf = vxl_gl_pixelformat_new();
    vxl_gl_context_info info = info_of_kind(VXL_GL_TARGET_NONE, VXL_GL_CONTEXT_ACCELERATED);
    // Fills `pf` from the flags, so it begins as an accelerated request. The 0 found after the
    // failure shows that the steps down were written into the caller's record even though no
    // context came of them.
    vxl_gl_context_pixelformat_from_info(pf, &info);
    info.pixelformat = pf;
    EXPECT_EQ(vxl_gl_create_context(nullptr, &info), nullptr);
    EXPECT_EQ(info.pixelformat, pf); // still the caller's, and still alive
    EXPECT_EQ(pf->accelerated, 0);
    EXPECT_EQ(glnat_live_objects(), live);
    vxl_gl_pixelformat_free(pf);

    test::matrix_ptr target = test::make("char", 4, {8, 8});
    vxl_gl_context_info made = info_of_kind(VXL_GL_TARGET_MATRIX);
    EXPECT_EQ(vxl_gl_create_context(target.get(), &made), nullptr);
    // Here the caller passed no format, so the one creation made for itself must be gone and must
    // not be left behind in `made`.
    EXPECT_EQ(made.pixelformat, nullptr);
    EXPECT_EQ(glnat_live_objects(), live);
    EXPECT_EQ(vxl_gl_get_context(), ctx); // what was current stays current
}

TEST_F(ContextTest, AnotherContextMadeCurrentDisplacesTheRecord)
{
    loose_context other;
    ASSERT_NE(other.record, nullptr);
    EXPECT_EQ(vxl_gl_get_context(), other.record.get());
    vxl_gl_set_context(ctx);
    EXPECT_EQ(vxl_gl_get_context(), ctx);
    // Changes the platform's current context without going through the library.
    // `vxl_gl_get_context` notices that the native context is no longer the record's and answers
    // null, while the global stays as it was.
    nsglSetCurrentContext(other.record->native); // someone else's code
    EXPECT_EQ(vxl_gl_get_context(), nullptr);
    EXPECT_EQ(g_vxl_gl_context, ctx);
    // The global already equals `ctx` here, so setting it again has to make the native context
    // current too; a shortcut on an unchanged record would break this.
    vxl_gl_set_context(ctx);
    EXPECT_EQ(vxl_gl_get_context(), ctx);
    // Null clears the record only: the platform's context stays.
    vxl_gl_set_context(nullptr);
    EXPECT_EQ(nsglGetCurrentContext(), ctx->native);
}

TEST_F(ContextTest, DestroyingTheCurrentRecordClearsIt)
{
    vxl_gl_context_info info = info_of_kind(VXL_GL_TARGET_NONE);
    // Held as a raw pointer because `context_ptr` would clear the current record before destroying
    // it and so hide what `vxl_gl_destroy_context` does by itself.
    vxl_gl_context *c = vxl_gl_create_context(nullptr, &info);
    ASSERT_EQ(g_vxl_gl_context, c);
    EXPECT_EQ(vxl_gl_destroy_context(c), 1);
    EXPECT_EQ(g_vxl_gl_context, nullptr);
    EXPECT_EQ(nsglGetCurrentContext(), nullptr);
    EXPECT_EQ(vxl_gl_destroy_context(nullptr), 1);
    vxl_gl_pixelformat_free(info.pixelformat);
}

TEST_F(ContextTest, SharedRecordsShareTextures)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const unsigned char pixel[4] = {1, 2, 3, 4};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    // Completes the upload in this context before another one looks at the texture.
    glFinish();
    {
        // Creation makes the new record current, so the `glIsTexture` calls ask the newest
        // context: the shared one knows the name, the one made without a share does not.
        loose_context shared(ctx);
        ASSERT_NE(shared.record, nullptr);
        EXPECT_EQ(glIsTexture(texture), GL_TRUE);
        loose_context alone;
        ASSERT_NE(alone.record, nullptr);
        EXPECT_EQ(glIsTexture(texture), GL_FALSE);
    }
    // Called for its effect, with the result dropped: `glDeleteTextures` acts on the current
    // context, and the last one made current was destroyed at the end of the block.
    test::gl_shared::get().context();
    glDeleteTextures(1, &texture);
}

TEST_F(ContextTest, SupportValidReportsTheCurrentRecordOrTheCallers)
{
    EXPECT_EQ(vxl_gl_support_valid(nullptr), 0);
    // A null support pointer asks for the current record's support, which is written back through
    // `s`.
    vxl_gl_support *s = nullptr;
    EXPECT_EQ(vxl_gl_support_valid(&s), 1);
    EXPECT_EQ(s, ctx->support);
    EXPECT_EQ(vxl_gl_get_support(), ctx->support);
    vxl_gl_set_context(nullptr);
    vxl_gl_support mine{};
    s = &mine;
    // With no current record the answer comes from the caller's own struct: its zeroed `valid`
    // gives 0, and setting it to 1 gives 1, with `s` left pointing at `mine`.
    EXPECT_EQ(vxl_gl_support_valid(&s), 0);
    mine.valid = 1;
    EXPECT_EQ(vxl_gl_support_valid(&s), 1);
    EXPECT_EQ(s, &mine);
    EXPECT_EQ(vxl_gl_get_support(), nullptr);
}

TEST_F(ContextTest, SmallCallsAnswerForMissingRecords)
{
    EXPECT_EQ(vxl_gl_update_context(nullptr), 0);
    EXPECT_EQ(vxl_gl_update_context(ctx), 1);
    EXPECT_EQ(vxl_gl_set_swap_interval(nullptr, 1), 0);
    EXPECT_EQ(vxl_gl_set_swap_interval(ctx, 0), 1);
    EXPECT_EQ(vxl_gl_context_describe_pixelformat(ctx, nullptr), 0);
    vxl_gl_context empty{};
    // A zeroed record has no native context to describe, which gives an error code instead of the
    // 0 returned for a working record.
    EXPECT_EQ(vxl_gl_context_describe_pixelformat(&empty, nullptr), VXL_ERR_GENERIC);
    // Null gives 0 here, whereas `vxl_gl_destroy_context` answers 1 for null.
    EXPECT_EQ(vxl_gl_destroy_native_context(nullptr), 0);
    test::console_capture console;
    // Returns 1 even though it also posts an error to the console, so the return value alone does
    // not show that the call was rejected.
    EXPECT_EQ(vxl_gl_configure(), 1);
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{"vxl_gl_configure invalid in NSGL"});
    EXPECT_EQ(check_dest_matrix(nullptr, nullptr, nullptr), 0);
}

} // namespace
