// Pixel format records, their attribute lists, the native layer's lookups and
// the pixel-buffer half.
#include "support/console_capture.hpp"
#include "support/gl.hpp"
#include "vexil/vexil.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <string>
#include <vector>

namespace {

using list = std::vector<int32_t>;

// Copies the list that the library allocates into a vector, so callers can compare it and have
// nothing to release. The count n includes the closing 0, which is why the expected lists in these
// tests end in 0.
list attributes(vxl_gl_pixelformat *pf)
{
    int32_t *a = nullptr;
    long n = 0;
    EXPECT_EQ(vxl_gl_pixelformat_create_attributes(pf, &a, &n), VXL_ERR_NONE);
    list out(a, a + n);
    // The release call takes a size in bytes while n counts entries: a list of 7 entries is given
    // back as 28 bytes. The vector has to be filled before this point.
    vxl_freebytes(a, n * long(sizeof(int32_t)));
    return out;
}

struct pf_free {
    void operator()(vxl_gl_pixelformat *pf) const { vxl_gl_pixelformat_free(pf); }
};
using pf_ptr = std::unique_ptr<vxl_gl_pixelformat, pf_free>;

// Each row applies one change to a new record and compares the whole list, so order counts as much
// as content. The target picks the first entry: 0 gives 80, 1 gives 53, 2 gives 90, and 7 matches
// none, so that list starts directly with the colour size pair 8, 32. Sizes of 0 add no entries,
// and a sample count of 0 drops the multisample entries even with samplebuffers set.
TEST(PixelFormatTest, AttributeLists)
{
    initialize();
    // With a record current, building the list can rewrite colorfloat_kind. The "float kind 2" row
    // would then be listed as kind 1 and gain 58, 8, 32, as FloatKindFollowsTheCurrentCapabilities
    // shows.
    vxl_gl_set_context(nullptr); // no capabilities to re-derive the float kind from
    const struct {
        const char *what;
        // A plain function pointer is enough because the lambdas capture nothing. A row that
        // needed outside state would not convert to this type.
        void (*change)(vxl_gl_pixelformat &);
        list expected;
    } cases[] = {
        {"default window", [](vxl_gl_pixelformat &) {}, {80, 8, 32, 73, 72, 5, 0}},
        {"offscreen, single", [](vxl_gl_pixelformat &p) { p.target = 1, p.doublebuffer = 0, p.accelerated = 0; },
         {53, 8, 32, 0}},
        {"pixel buffer", [](vxl_gl_pixelformat &p) { p.target = 2; }, {90, 8, 32, 73, 72, 5, 0}},
        {"no target kind", [](vxl_gl_pixelformat &p) { p.target = 7; }, {8, 32, 73, 72, 5, 0}},
        {"float kind 2", [](vxl_gl_pixelformat &p) { p.colorfloat = 1, p.colorfloat_kind = 2; }, {80, 73, 72, 5, 0}},
        {"float kind 8", [](vxl_gl_pixelformat &p) { p.colorfloat = 1, p.colorsize = 64; },
         {80, 58, 8, 64, 73, 72, 5, 0}},
        {"colour mode 2", [](vxl_gl_pixelformat &p) { p.colormode = 2; }, {80, 73, 72, 5, 0}},
        {"sizes", [](vxl_gl_pixelformat &p) { p.alphasize = 8, p.depthsize = 24, p.stencilsize = 8; },
         {80, 8, 32, 73, 72, 11, 8, 12, 24, 13, 8, 5, 0}},
        {"depth and stencil 0", [](vxl_gl_pixelformat &p) { p.depthsize = 0, p.stencilsize = 0; },
         {80, 8, 32, 73, 72, 5, 0}},
        {"aux buffers", [](vxl_gl_pixelformat &p) { p.auxbuffers = 2; }, {80, 8, 32, 73, 72, 5, 7, 2, 0}},
        {"full screen, stereo", [](vxl_gl_pixelformat &p) { p.fullscreen = 1, p.stereo = 1; },
         {80, 8, 32, 73, 72, 5, 54, 6, 0}},
        {"multisample", [](vxl_gl_pixelformat &p) { p.samplebuffers = 1, p.samples = 4; },
         {80, 8, 32, 73, 72, 5, 59, 55, 1, 56, 4, 0}},
        {"no samples left", [](vxl_gl_pixelformat &p) { p.samplebuffers = 1, p.samples = 0; },
         {80, 8, 32, 73, 72, 5, 0}},
    };
    for (const auto &c : cases) {
        // A new record per row keeps one row's change from leaking into the next.
        pf_ptr pf(vxl_gl_pixelformat_new());
        ASSERT_NE(pf, nullptr);
        // Set before the change runs, so a row that leaves the target alone gets 80 first and a
        // row that assigns its own target still wins.
        pf->target = 0;
        c.change(*pf);
        EXPECT_EQ(attributes(pf.get()), c.expected) << c.what;
    }
    int32_t *a = nullptr;
    long n = 0;
    // A null record is an error in each of these calls, but the code differs: building and
    // resetting answer VXL_ERR_GENERIC, destroying a native format answers VXL_ERR_INVALID_PTR.
    // Freeing a null record is accepted, as with free().
    EXPECT_EQ(vxl_gl_pixelformat_create_attributes(nullptr, &a, &n), VXL_ERR_GENERIC);
    EXPECT_EQ(vxl_gl_pixelformat_reset(nullptr), VXL_ERR_GENERIC);
    EXPECT_EQ(vxl_gl_pixelformat_destroy_native(nullptr), VXL_ERR_INVALID_PTR);
    vxl_gl_pixelformat_free(nullptr);
}

// A reset puts the other fields checked here back to their defaults but leaves target as the
// caller set it. Unset sizes are -1 rather than 0, while samples goes back to 0.
TEST(PixelFormatTest, ResetKeepsTheTargetKind)
{
    pf_ptr pf(vxl_gl_pixelformat_new());
    pf->target = 2;
    // These values differ from the defaults, so the checks after the reset can tell a restored
    // field from one that was left alone.
    pf->samples = 8;
    pf->depthsize = 24;
    pf->reserved_sizes[3] = 5;
    EXPECT_EQ(vxl_gl_pixelformat_reset(pf.get()), VXL_ERR_NONE);
    EXPECT_EQ(pf->target, 2);
    EXPECT_EQ(pf->samples, 0);
    EXPECT_EQ(pf->depthsize, -1);
    EXPECT_EQ(pf->reserved_sizes[3], -1);
    EXPECT_EQ(pf->colorfloat_kind, 8);
    EXPECT_EQ(pf->reserved_switch, 1);
}

class NativeTest : public test::gl_test {};

// Building the list also writes to the record: the kind is worked out from the current context and
// stored back. Starting from 2, the first call leaves 1 and lists 58 together with the colour size
// pair.
TEST_F(NativeTest, FloatKindFollowsTheCurrentCapabilities)
{
    pf_ptr pf(vxl_gl_pixelformat_new());
    pf->target = 0;
    pf->colorfloat = 1;
    pf->colorfloat_kind = 2;
    // llvmpipe has a float colour buffer: kind 1, a float attribute.
    EXPECT_EQ(attributes(pf.get()), (list{80, 58, 8, 32, 73, 72, 5, 0}));
    EXPECT_EQ(pf->colorfloat_kind, 1);
    pf->target = 2; // pixel buffers follow pbuffer_float_target, which stays 0 here
    // The first call stored 1 here, so the kind is put back to 2 before the pixel buffer case. The
    // expected list has neither 58 nor a size pair, the same shape that kind 2 gives without a
    // context.
    pf->colorfloat_kind = 2;
    EXPECT_EQ(attributes(pf.get()), (list{90, 73, 72, 5, 0}));
}

TEST_F(NativeTest, NativePixelFormatsAndTheirFailures)
{
    pf_ptr pf(vxl_gl_pixelformat_new());
    pf->target = 0;
    // A non-null result belongs to the caller and is handed back through destroy_native.
    void *native = vxl_gl_pixelformat_create_native(pf.get(), nullptr);
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(vxl_gl_pixelformat_destroy_native(native), VXL_ERR_NONE);
    pf->stereo = 1; // the driver has none: refused without a message
    // Created just before the refused request, so it collects what that request and the later ones
    // print.
    test::console_capture console;
    EXPECT_EQ(vxl_gl_pixelformat_create_no_context(pf.get(), nullptr, nullptr), nullptr);
    EXPECT_TRUE(console.lines.empty());
    EXPECT_EQ(vxl_gl_pixelformat_create_native_from_attributes(nullptr, nullptr), nullptr);
    // Raw lists end in 0. The window entry stands alone, while the size entries are each followed
    // by their value.
    const int32_t ok[] = {GLNAT_PFA_WINDOW, GLNAT_PFA_COLORSIZE, 24, GLNAT_PFA_DEPTHSIZE, 16, 0};
    native = vxl_gl_pixelformat_create_native_from_attributes(ok, nullptr);
    ASSERT_NE(native, nullptr);
    // The requested depth is treated as a minimum: a driver that answers 16 with a 24 bit format
    // still passes.
    EXPECT_GE(glnat_pixelformat_value(static_cast<glnat_pixelformat *>(native), GLNAT_PFA_DEPTHSIZE), 16);
    vxl_gl_pixelformat_destroy_native(native);
}

// The switch happens at exactly 1266.0. The 1265.9 step would fail if the version were rounded
// before the comparison.
TEST_F(NativeTest, FrameworkVersionTests)
{
    EXPECT_EQ(vxl_gl_cocoa_running_yosemite(), 0);
    EXPECT_EQ(getAppKitVersion(), 1265.0);
    glnat_set_framework_version(1265.9);
    EXPECT_EQ(vxl_gl_cocoa_running_yosemite(), 0);
    glnat_set_framework_version(1266.0);
    EXPECT_EQ(vxl_gl_cocoa_running_yosemite(), 1);
    // The version set here outlasts the call, so the starting value checked above is put back for
    // whatever runs next.
    glnat_set_framework_version(1265.0);
    EXPECT_EQ(vxl_gl_cocoa_nswindow_from_nsview(nullptr), nullptr);
    EXPECT_EQ(vxl_gl_cocoa_windowref_from_nsview(nullptr), nullptr);
}

// The request is derived from the parent context and the buffer's data type: unsigned bytes lead
// to colorfloat 0, and the depth size is the one the parent's own format reports.
TEST_F(NativeTest, PixelBufferFormatTakesTheParentsDepth)
{
    vxl_gl_pbuffer pb{};
    pb.parent = ctx;
    pb.datatype = GL_UNSIGNED_BYTE;
    void *format = vxl_gl_pbuffer_pixelformat_from_context(&pb, ctx);
    ASSERT_NE(format, nullptr);
    const glnat_request *r = glnat_pixelformat_request(static_cast<glnat_pixelformat *>(format));
    EXPECT_EQ(r->target, GLNAT_PFA_PIXELBUFFER);
    EXPECT_EQ(r->accelerated, 1);
    EXPECT_EQ(r->colorfloat, 0);
    EXPECT_EQ(r->stencilsize, 0); // the matrix context has no stencil
    // Compared with the parent's actual value instead of a constant, because the driver chooses
    // the depth.
    EXPECT_EQ(r->depthsize,
              glnat_pixelformat_value(static_cast<glnat_pixelformat *>(ctx->native_pixelformat), GLNAT_PFA_DEPTHSIZE));
    nsglDestroyPixelFormat(format);
}

// Follows a pixel buffer through its life: choose a format, create the native buffer and its
// contexts, prebind, draw through the buffer's own context, bind it as a texture in the test
// context, read it back, then destroy it.
TEST_F(NativeTest, PixelBufferRendersIntoItsTexture)
{
    vxl_gl_pbuffer pb{};
    pb.parent = ctx;
    pb.datatype = GL_UNSIGNED_BYTE;
    pb.target = GL_TEXTURE_RECTANGLE_ARB;
    pb.width = 8;
    pb.height = 4;
    void *format = vxl_gl_pbuffer_pixelformat_from_context(&pb, ctx);
    ASSERT_EQ(vxl_gl_pbuffer_create_native(&pb, format), VXL_ERR_NONE);
    ASSERT_NE(pb.holder, nullptr);
    ASSERT_NE(pb.holder[0], nullptr);
    // A value that prebind would not give, so the later 0 must have been written by the successful
    // call.
    int32_t screen = -5;
    EXPECT_EQ(vxl_gl_pbuffer_prebind(&pb, nullptr), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(vxl_gl_pbuffer_prebind(&pb, &screen), VXL_ERR_NONE);
    EXPECT_EQ(screen, 0);

    // Draw into the pixel buffer through its own context.
    GLuint texture = 0;
    glGenTextures(1, &texture);
    pb.texture = texture;
    // Two steps are needed before drawing: make the buffer's context current, then attach the
    // native buffer to it as the drawing surface. Without the second, the clear would not land in
    // the buffer.
    nsglSetCurrentContext(pb.holder[0]);
    glnat_context_set_pbuffer(static_cast<glnat_context *>(pb.holder[0]), static_cast<glnat_pbuffer *>(pb.native), 0,
                              0, 0);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Completes the clear before another context reads the result.
    glFinish();
    test::gl_shared::get().context();
    EXPECT_EQ(vxl_gl_pbuffer_platform_bind(&pb, screen), VXL_ERR_NONE);
    // 8 by 4 pixels of 4 bytes make 128 bytes, prefilled with 7 so that an unwritten byte matches
    // neither 0 nor 255. Blue is the third byte of a pixel: index 2 in the first and 31 * 4 + 2 =
    // 126 in the last, so both ends of the image are checked.
    std::vector<unsigned char> pixels(8 * 4 * 4, 7);
    glGetTexImage(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[2], 255);
    EXPECT_EQ(pixels[pixels.size() - 2], 255);

    EXPECT_EQ(vxl_gl_pbuffer_platform_attach(&pb, texture), VXL_ERR_NONE);
    EXPECT_EQ(pb.texture, texture);
    // Destroying clears the native and holder pointers but does not take the format, which is
    // released separately below.
    EXPECT_EQ(vxl_gl_pbuffer_destroy_native(&pb), VXL_ERR_NONE);
    EXPECT_EQ(pb.native, nullptr);
    EXPECT_EQ(pb.holder, nullptr);
    nsglDestroyPixelFormat(format);
    glDeleteTextures(1, &texture);
    EXPECT_EQ(vxl_gl_get_context(), ctx);
    // The default format can still be requested after the native half is gone, and the caller owns
    // the result.
    void *fallback = vxl_gl_pbuffer_default_pixelformat(&pb);
    EXPECT_NE(fallback, nullptr);
    nsglDestroyPixelFormat(fallback);
}

} // namespace
