// The frame texture as an object: its class, submissions before and after
// its GL set-up, bitmaps refused before any upload, textures specified again
// only when they must be, texture descriptions, the destination following
// the source, the caller's framebuffers and GL state after each draw, and
// the release of its GL objects when the context goes.
#include "frame_texture_fixture.hpp"

#include "vexil/symbols.h"

#include <sstream>

namespace {

using test::L;
using test::sym;

// A producer standing in for the movie or grabber: records what the frame
// texture tells it.
struct parent_object {
    // The header has to come first: pointers to the whole object travel as plain object pointers
    // and are cast back to parent_object.
    qor_object ob;
    // Points at a vector the test owns. child() sets it before a frame texture is given this
    // parent, because the handlers write through it without a null check.
    std::vector<std::string> *heard;
};

// Returns nullptr so that the message handlers below can pass its result straight on as their own
// reply.
void *parent_heard(parent_object *x, const char *what)
{
    x->heard->push_back(what);
    return nullptr;
}
void *parent_setup_gl(parent_object *x)
{
    return parent_heard(x, "setup_gl");
}
void *parent_close_gl(parent_object *x)
{
    return parent_heard(x, "close_gl");
}

// Builds and registers the class on the first call and hands out the same pointer afterwards. The
// constructor lambda calls back into this function, which works because it runs only when an
// object is made, after the static has been initialised; calling it during the initialisation
// would re-enter the static.
qor_class *parent_class()
{
    static qor_class *c = [] {
        // The size given here is that of the whole parent_object, so an allocated instance has
        // room for heard behind its header.
        qor_class *k = vxl_class_new("test_frame_parent", QOR_METHOD(+[] { return vxl_object_alloc(parent_class()); }),
                                     nullptr, sizeof(parent_object), 0);
        vxl_class_addmethod(k, QOR_METHOD(parent_setup_gl), "setup_gl", QOR_A_CANT, 0);
        vxl_class_addmethod(k, QOR_METHOD(parent_close_gl), "close_gl", QOR_A_CANT, 0);
        // Registration is what lets child() create the object from the class name alone.
        vxl_class_register(k);
        return k;
    }();
    return c;
}

class FrameTexture : public test::frame_test {
protected:
    // The parents go last: frame textures keep a pointer to their parent, so the parents must
    // still be allocated while the base teardown runs.
    void TearDown() override
    {
        test::frame_test::TearDown();
        for (void *p : parents_)
            vxl_object_free(p);
    }
    // A frame texture whose parent records into heard.
    vxl_gl_fbo_texture *child(std::vector<std::string> &heard)
    {
        // Called for its side effect: the class must be registered before vxl_object_new looks it
        // up by name.
        parent_class();
        auto *p = static_cast<parent_object *>(vxl_object_new(sym("test_frame_parent")));
        EXPECT_NE(p, nullptr);
        // Set before the frame texture exists, so a message sent as early as its construction
        // would already have a place to go.
        p->heard = &heard;
        parents_.push_back(p);
        vxl_gl_fbo_texture *x = vxl_gl_fbo_texture_new(sym(""), p);
        adopt(x);
        return x;
    }
    // A four-byte bitmap of w x h pixels.
    _vxl_bitmap four_byte(plane &p, long w, long h, int8_t code = 4)
    {
        // The value tells column, row and channel apart: pixel (3, 2) holds 15 + 6 + 100 = 121 in
        // channel 2. The largest picture used here, 16 x 8, peaks at 75 + 21 + 150 = 246, so
        // nothing wraps at a byte; a much larger one would.
        p = make_plane(w, h, w * 4, 4, [](long x, long y, long c) { return x * 5 + y * 3 + c * 50; });
        return bitmap(code, w, h, {&p});
    }
    // Reads one property of level 0 and leaves the target bound to 0, not to what was bound
    // before. Asking for texture 0 queries the default texture, which measures 0 x 0 while it has
    // no image; the plane size test counts on that for planes without an upload texture.
    static GLint level_size(GLenum target, GLuint texture, GLenum which)
    {
        GLint v = 0;
        glBindTexture(target, texture);
        glGetTexLevelParameteriv(target, 0, which, &v);
        glBindTexture(target, 0);
        return v;
    }
    // Like level_size, this leaves the target unbound, so do not call it between binding a texture
    // and using it.
    static GLint min_filter(GLenum target, GLuint texture)
    {
        GLint v = 0;
        glBindTexture(target, texture);
        glGetTexParameteriv(target, GL_TEXTURE_MIN_FILTER, &v);
        glBindTexture(target, 0);
        return v;
    }

private:
    // Owned here: child() adds each parent it makes and TearDown frees them.
    std::vector<void *> parents_;
};


TEST_F(FrameTexture, ClassKeepsOnlyTheBasicAttributes)
{
    // Created without its GL set-up, so the attributes below are the defaults of a texture that
    // has never drawn.
    vxl_gl_fbo_texture *x = frame(false);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(vxl_object_classname(x), sym("vxl_gl_fbo_texture"));
    EXPECT_EQ(longs(x, "dim"), (std::vector<long>{1, 1}));
    EXPECT_EQ(longs(x, "ownsoutput"), (std::vector<long>{1}));
    EXPECT_EQ(longs(x, "srctexflipped"), (std::vector<long>{0}));
    EXPECT_EQ(words(x->output, "defaultimage"), (std::vector<std::string>{"black"}));
    EXPECT_EQ(longs(x->output, "flip"), (std::vector<long>{0}));
    // The attribute has no value of its own: reading it gives the name of the output texture, and
    // setting it renames that output.
    const std::vector<std::string> name = words(x, "texture_name");
    ASSERT_EQ(name.size(), 1u);
    EXPECT_EQ(name[0], vxl_attr_getsym(x->output, sym("name"))->s_name);
    set(x, "texture_name", {test::S("frame_out")});
    EXPECT_EQ(words(x->output, "name"), (std::vector<std::string>{"frame_out"}));
    EXPECT_NE(vxl_class_attr_get(vxl_object_class(x), sym("drawto")), nullptr);
    // Attributes the class must not offer. The lookup is on the class, not the object, so a null
    // result means the attribute was not declared at all.
    for (const char *left_out : {"rotatexyz", "blend_enable", "lighting_enable", "shader", "color"})
        EXPECT_EQ(vxl_class_attr_get(vxl_object_class(x), sym(left_out)), nullptr) << left_out;
    // Without a parent there is nothing to report, and glready answers null until the first
    // ob3d_draw has run the GL set-up and made the framebuffer.
    EXPECT_EQ(vxl_object_method(x, sym("getparentvxlob")), nullptr);
    EXPECT_EQ(vxl_object_method(x, sym("glready")), nullptr);
    vxl_object_method(x, sym("ob3d_draw"));
    EXPECT_NE(vxl_object_method(x, sym("glready")), nullptr);
    EXPECT_NE(x->framebuffer, 0u);
}

TEST_F(FrameTexture, SubmissionsBeforeTheFirstDrawAreSuppressed)
{
    vxl_gl_fbo_texture *x = frame(false);
    plane p;
    _vxl_bitmap b = four_byte(p, 8, 8);
    // The deleter drops the test's own reference, whichever way the test ends.
    std::unique_ptr<pxb_buffer, void (*)(pxb_buffer *)> buffer(pxb_buffer_create(PXB_FORMAT_BGRA, 8, 8, 0),
                                                               pxb_buffer_release);
    EXPECT_EQ(vxl_gl_fbo_texture_submit_bitmap(x, &b), VXL_ERR_SUPPRESS);
    EXPECT_EQ(vxl_gl_fbo_texture_submit_cvbuffer(x, buffer.get()), VXL_ERR_SUPPRESS);
    EXPECT_EQ(vxl_gl_fbo_texture_draw_texture(x), VXL_ERR_SUPPRESS);
    EXPECT_EQ(longs(x, "dim"), (std::vector<long>{1, 1}));
    // The refusal has to come before any state is touched: no texture name made, no format
    // recorded, no source chosen.
    EXPECT_EQ(x->upload_textures[0], 0u);
    EXPECT_EQ(x->last_format, 0);
    EXPECT_EQ(x->source_texture, 0u);
    // Still the single reference from creation, so the refused submission kept no hold on the
    // buffer.
    EXPECT_EQ(pxb_buffer_retain_count(buffer.get()), 1);
}

TEST_F(FrameTexture, NullFramesClearTheSource)
{
    vxl_gl_fbo_texture *x = frame();
    plane p;
    _vxl_bitmap b = four_byte(p, 8, 8);
    // Both entry points accept null as a request to clear. A good bitmap goes in first on each
    // pass, so that there is a source to lose.
    for (bool bitmap_path : {true, false}) {
        ASSERT_EQ(vxl_gl_fbo_texture_submit_bitmap(x, &b), VXL_ERR_NONE);
        EXPECT_NE(x->source_texture, 0u);
        EXPECT_EQ(bitmap_path ? vxl_gl_fbo_texture_submit_bitmap(x, nullptr)
                              : vxl_gl_fbo_texture_submit_cvbuffer(x, nullptr),
                  VXL_ERR_NONE);
        EXPECT_EQ(x->source_texture, 0u);
        EXPECT_EQ(x->source_target, 0u);
        // Clearing succeeds, but drawing afterwards is suppressed because no source is left.
        EXPECT_EQ(vxl_gl_fbo_texture_draw_texture(x), VXL_ERR_SUPPRESS);
    }
}

TEST_F(FrameTexture, BitmapsTooSmallForTheirPictureUploadNothing)
{
    // Only 8 x 8 one-byte samples, fewer than several cases claim, so the sizes must be checked
    // before any pixel is read.
    plane y = make_plane(8, 8, 8, 1, [](long, long, long) { return 1; });
    // Each case falls just short in one measure. Code 4 needs 9 x 4 = 36 bytes a row and gets 32;
    // code 3 packs 18 pixels as 9 pairs of 4 bytes, again 36 against 32. Code 1 needs 8 / 2 = 4
    // bytes of chroma and gets 3; code 6 needs 8 x 2 = 16 bytes for its luma row and gets 8; code
    // 2 interleaves 4 chroma pairs into 8 bytes and gets 7.
    const struct {
        const char *what;
        int8_t code;
        long w, h;
        int64_t rowbytes, strides[3];
    } cases[] = {
        {"no rows", 4, 8, 0, 32, {}},
        {"rowbytes short of a row", 4, 9, 8, 32, {}},
        {"packed rowbytes short of its pairs", 3, 18, 8, 32, {}},
        {"planar stride short", 1, 8, 8, 8, {8, 3, 4}},
        {"16-bit stride counted in samples", 6, 8, 8, 16, {8, 8, 8}},
        {"two-plane chroma stride short", 2, 8, 8, 8, {8, 7, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        vxl_gl_fbo_texture *x = frame();
        _vxl_bitmap b = bitmap(c.code, c.w, c.h, {&y, &y, &y});
        b.rowbytes = c.rowbytes;
        // Replaces whatever strides the helper filled in, so that the check sees exactly the
        // numbers of the case.
        std::copy_n(c.strides, 3, b.planestrides);
        EXPECT_EQ(vxl_gl_fbo_texture_submit_bitmap(x, &b), VXL_ERR_INVALID_PTR);
        EXPECT_EQ(x->upload_textures[0], 0u);
        EXPECT_EQ(longs(x, "dim"), (std::vector<long>{1, 1}));
        EXPECT_EQ(x->last_format, 0);
    }
    // A refused bitmap leaves the last good one drawn.
    vxl_gl_fbo_texture *x = frame();
    plane p;
    _vxl_bitmap good = four_byte(p, 8, 8);
    ASSERT_EQ(vxl_gl_fbo_texture_submit_bitmap(x, &good), VXL_ERR_NONE);
    _vxl_bitmap bad = good;
    // One byte less than the 8 x 4 = 32 a row needs; everything else still matches the good
    // bitmap.
    bad.rowbytes = 31;
    EXPECT_EQ(vxl_gl_fbo_texture_submit_bitmap(x, &bad), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(vxl_gl_fbo_texture_draw_texture(x), VXL_ERR_NONE);
    // Channel 2 is red because the four bytes are stored blue first; the expected value is 15 + 6
    // + 100 = 121.
    EXPECT_EQ(output(x).at(3, 2).r, p.at(3, 2, 4, 2));
}

// The upload parameters (linear filtering) come back only when a texture is
// specified again, so a filter set in between shows whether it was.
TEST_F(FrameTexture, TexturesAreSpecifiedAgainOnlyWhenTheyMust)
{
    vxl_gl_fbo_texture *x = frame();
    plane p8, p5, p16;
    _vxl_bitmap code4 = four_byte(p8, 8, 8), code5 = four_byte(p5, 8, 8, 5), wider = four_byte(p16, 16, 8);
    // Size in the first two atoms, texture name in the fifth, target in the sixth and format in
    // the last. Here it serves only to change the mode and format the frame texture remembers.
    qor_atom info[8] = {L(8), L(8), L(8), L(8), L(0), L(GL_TEXTURE_2D), L(0), L(101)};
    const struct {
        const char *what;
        _vxl_bitmap *b; // null: the texture description first, then code 5
        bool specified;
    } steps[] = {
        {"first bitmap", &code4, true},         {"same size and code", &code4, false},
        {"another code", &code5, true},         {"same again", &code5, false},
        {"another size", &wider, true},         {"another shader mode", nullptr, true},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        // The null step submits the description and then wider again, the same code and size as
        // the step before it. Only the description in between can therefore account for the new
        // specification.
        if (!step.b)
            vxl_gl_fbo_texture_submit_texinfo(x, 8, info);
        ASSERT_EQ(vxl_gl_fbo_texture_submit_bitmap(x, step.b ? step.b : &wider), VXL_ERR_NONE);
        EXPECT_EQ(min_filter(GL_TEXTURE_RECTANGLE_ARB, x->upload_textures[0]), step.specified ? GL_LINEAR : GL_NEAREST);
        // Plants the marker for the next step: GL_NEAREST survives a plain update of the pixels,
        // while a new specification puts GL_LINEAR back.
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, x->upload_textures[0]);
        glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    }
}

TEST_F(FrameTexture, UploadTexturesTakeEachPlanesSize)
{
    // Large enough for the greediest case in both directions: 2560 bytes a row for code 4 and 481
    // rows for the others.
    plane big = make_plane(2560, 481, 2560, 1, [](long, long, long) { return 0; });
    // The odd sizes show the rounding: chroma halves go down, 641 to 320 and 481 to 240. Code 3
    // holds two pixels in each four-byte texel, so 641 pixels make 320 texels. Code 4 takes its
    // texture width from the row, 2560 / 4 = 640, although the picture is only 600 wide.
    const struct {
        int8_t code;
        long w, h;
        int64_t rowbytes;
        std::array<std::array<GLint, 2>, 3> sizes; // of upload textures 0 to 2; 0 0 for none
    } cases[] = {
        {1, 641, 481, 641, {{{641, 481}, {320, 240}, {320, 240}}}},
        {6, 641, 481, 1282, {{{641, 481}, {320, 481}, {320, 481}}}},
        {7, 641, 481, 1282, {{{641, 481}, {641, 481}, {641, 481}}}},
        {2, 641, 481, 641, {{{641, 481}, {320, 240}, {0, 0}}}},
        {3, 641, 481, 1282, {{{320, 481}, {0, 0}, {0, 0}}}},
        {4, 600, 48, 2560, {{{640, 48}, {0, 0}, {0, 0}}}},
    };
    for (const auto &c : cases) {
        // The cast matters: an int8_t would be printed as a character, not as a number.
        SCOPED_TRACE(int(c.code));
        vxl_gl_fbo_texture *x = frame();
        _vxl_bitmap b = bitmap(c.code, c.w, c.h, {&big, &big, &big});
        b.rowbytes = c.rowbytes;
        for (int64_t &stride : b.planestrides)
            stride = c.rowbytes;
        ASSERT_EQ(vxl_gl_fbo_texture_submit_bitmap(x, &b), VXL_ERR_NONE);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ((std::array<GLint, 2>{level_size(GL_TEXTURE_RECTANGLE_ARB, x->upload_textures[i], GL_TEXTURE_WIDTH),
                                            level_size(GL_TEXTURE_RECTANGLE_ARB, x->upload_textures[i],
                                                       GL_TEXTURE_HEIGHT)}),
                      c.sizes[i])
                << "upload texture " << i;
        ASSERT_EQ(vxl_gl_fbo_texture_draw_texture(x), VXL_ERR_NONE);
        // The output follows the size of the picture, not that of the upload texture: 600 wide
        // where the texture has 640, and 641 where the packed texture has 320.
        EXPECT_EQ(longs(x->output, "dim"), (std::vector<long>{c.w, c.h, 0}));
    }
}

TEST_F(FrameTexture, TextureInfoTakesTheAtomsGiven)
{
    vxl_gl_fbo_texture *x = frame();
    // With only five atoms the target falls back to the rectangle target and the format to 0.
    const struct {
        const char *what;
        std::vector<qor_atom> atoms;
        uint32_t target;
        uint8_t format;
        bool shader;
    } cases[] = {
        {"scaled CoCg-Y", {L(4), L(4), L(8), L(8), L(7), L(GL_TEXTURE_2D), L(1), L(102)}, GL_TEXTURE_2D, 102, true},
        {"DXT5", {L(4), L(4), L(8), L(8), L(7), L(GL_TEXTURE_RECTANGLE_ARB), L(0), L(101)},
         GL_TEXTURE_RECTANGLE_ARB, 101, false},
        {"five atoms", {L(6), L(5), L(8), L(8), L(9)}, GL_TEXTURE_RECTANGLE_ARB, 0, false},
    };
    // One frame texture takes the cases in turn, so each must also undo the one before: the second
    // has to drop the shader of the first, and the third has to reset the format from 101 to 0.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(vxl_gl_fbo_texture_submit_texinfo(x, long(c.atoms.size()), const_cast<qor_atom *>(c.atoms.data())),
                  VXL_ERR_NONE);
        EXPECT_EQ(x->source_target, c.target);
        EXPECT_EQ(x->last_format, c.format);
        EXPECT_EQ(x->shader != nullptr, c.shader);
        EXPECT_EQ(x->shader_mode, VXL_FRAME_MODE_COMPRESSED);
        EXPECT_EQ(x->source_texture, uint32_t(atom_getlong(&c.atoms[4])));
        EXPECT_EQ(x->dim[0], atom_getlong(&c.atoms[0]));
    }
}

// A described 2-D texture is drawn with coordinates normalised by its size.
TEST_F(FrameTexture, DescribedTextureIsDrawn)
{
    vxl_gl_fbo_texture *x = frame();
    // 8 x 4 texels of 4 bytes. The values climb by 3 and wrap past 255, for instance byte 127
    // holds 381 - 256 = 125, so neighbouring texels differ in every channel.
    std::vector<uint8_t> texels(8 * 4 * 4);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = uint8_t(i * 3);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    // The default minifying filter wants mipmaps, and with level 0 alone the texture would be
    // incomplete and not sampled as an image.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    qor_atom info[8] = {L(8), L(4), L(8), L(4), L(long(name)), L(GL_TEXTURE_2D), L(0), L(101)};
    vxl_gl_fbo_texture_submit_texinfo(x, 8, info);
    ASSERT_EQ(vxl_gl_fbo_texture_draw_texture(x), VXL_ERR_NONE);
    EXPECT_EQ(first_miss(output(x), 8, 4, 0,
                         [&](long px, long py) {
                             // Texel (3, 2) starts at byte (2 x 8 + 3) x 4 = 76. The texels are
                             // stored red first, so the channels are compared in order, unlike
                             // those of a submitted bitmap.
                             const uint8_t *t = &texels[size_t((py * 8 + px) * 4)];
                             return std::array<int, 3>{t[0], t[1], t[2]};
                         }),
              "");
    glDeleteTextures(1, &name);
}

TEST_F(FrameTexture, DestinationFollowsTheSource)
{
    vxl_gl_fbo_texture *x = frame();
    plane p;
    _vxl_bitmap b = four_byte(p, 12, 10);
    ASSERT_EQ(vxl_gl_fbo_texture_submit_bitmap(x, &b), VXL_ERR_NONE);
    ASSERT_EQ(vxl_gl_fbo_texture_draw_texture(x), VXL_ERR_NONE);
    EXPECT_EQ(longs(x->output, "dim"), (std::vector<long>{12, 10, 0}));
    EXPECT_EQ(longs(x->output, "flip"), (std::vector<long>{0}));
    // The draw must target the texture the output currently reports, which matters because the
    // output has just changed size.
    EXPECT_EQ(x->destination_texture, uint32_t(vxl_attr_getlong(x->output, sym("glid"))));
    // A destination that is not the output cannot follow: said once, then drawn at the size it has.
    set(x, "ownsoutput", {L(0)});
    // 6 x 4 against a destination still 12 x 10, which now has to stay as it is since ownsoutput
    // is 0.
    plane q;
    _vxl_bitmap other = four_byte(q, 6, 4);
    ASSERT_EQ(vxl_gl_fbo_texture_submit_bitmap(x, &other), VXL_ERR_NONE);
    console.lines.clear();
    // The first mismatched draw is given up and logged. The second goes ahead without a new line,
    // so a steady mismatch costs one message and not one per frame.
    EXPECT_EQ(vxl_gl_fbo_texture_draw_texture(x), VXL_ERR_SUPPRESS);
    EXPECT_EQ(console_count("texture dimensions do not match"), 1);
    EXPECT_EQ(vxl_gl_fbo_texture_draw_texture(x), VXL_ERR_NONE);
    EXPECT_EQ(console_count("texture dimensions do not match"), 1);
}

// An output texture of another target is attached with its own.
TEST_F(FrameTexture, OutputOfAnyTargetIsDrawnInto)
{
    for (long rectangle : {1L, 0L}) {
        SCOPED_TRACE(rectangle);
        vxl_gl_fbo_texture *x = frame();
        set(x->output, "rectangle", {L(rectangle)});
        plane p;
        _vxl_bitmap b = four_byte(p, 16, 8);
        // The output's target was chosen before this first draw, so the framebuffer attachment has
        // to be made with whichever target the output has by then.
        const picture out = drawn(x, b);
        EXPECT_EQ(x->destination_target, GLenum(rectangle ? GL_TEXTURE_RECTANGLE_ARB : GL_TEXTURE_2D));
        EXPECT_EQ(first_miss(out, 16, 8, 0,
                             [&](long px, long py) {
                                 // Bytes 2, 1 and 0 of the pixel give red, green and blue, as the
                                 // bitmap stores blue first.
                                 return std::array<int, 3>{p.at(px, py, 4, 2), p.at(px, py, 4, 1), p.at(px, py, 4, 0)};
                             }),
                  "");
    }
}

// What the caller had bound and set, as GL reports it.
struct caller_state {
    GLint draw_framebuffer, read_framebuffer, active_unit, rectangle_texture, viewport[4];
    GLboolean lighting, blend, rectangle_enabled;
    GLfloat colour[4];
    GLint env_mode, matrix_mode;

    // Takes the snapshot without disturbing it. The active unit is read before the switch to unit
    // 0, where the texture binding, enable and environment are queried, and is put back from the
    // saved value afterwards.
    static caller_state now()
    {
        caller_state s{};
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.draw_framebuffer);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s.read_framebuffer);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &s.active_unit);
        glGetIntegerv(GL_VIEWPORT, s.viewport);
        s.lighting = glIsEnabled(GL_LIGHTING);
        s.blend = glIsEnabled(GL_BLEND);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE_ARB, &s.rectangle_texture);
        s.rectangle_enabled = glIsEnabled(GL_TEXTURE_RECTANGLE_ARB);
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &s.env_mode);
        glActiveTexture(GLenum(s.active_unit));
        glGetFloatv(GL_CURRENT_COLOR, s.colour);
        glGetIntegerv(GL_MATRIX_MODE, &s.matrix_mode);
        return s;
    }
    // Snapshots are compared as text, so a failed expectation prints the whole state on both sides
    // and the differing item can be read off.
    std::string text() const
    {
        std::ostringstream t;
        t << "framebuffers " << draw_framebuffer << " " << read_framebuffer << ", unit " << active_unit - GL_TEXTURE0
          << ", rectangle " << rectangle_texture << (rectangle_enabled ? " on" : " off") << ", viewport";
        for (GLint v : viewport)
            t << " " << v;
        t << ", lighting " << (lighting ? "on" : "off") << ", blend " << (blend ? "on" : "off") << ", colour";
        for (GLfloat c : colour)
            t << " " << c;
        t << ", env " << env_mode << ", matrix mode " << matrix_mode;
        return t.str();
    }
};

TEST_F(FrameTexture, CallerFramebuffersAndStateComeBack)
{
    // Two framebuffers, so that the draw and read bindings differ: restoring one saved name to
    // both would be noticed.
    GLuint framebuffers[2], colours[2], own_texture;
    glGenFramebuffers(2, framebuffers);
    glGenTextures(2, colours);
    for (int i = 0; i < 2; ++i) {
        glBindTexture(GL_TEXTURE_2D, colours[i]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[i]);
        // With a 4 x 4 image attached, both of the caller's framebuffers are complete.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colours[i], 0);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenTextures(1, &own_texture);
    // The state must come back on the failing path as well, where the draw stops early on an
    // incomplete framebuffer.
    for (bool complete : {true, false}) {
        SCOPED_TRACE(complete ? "complete" : "incomplete");
        vxl_gl_fbo_texture *x = frame();
        plane p;
        _vxl_bitmap b = four_byte(p, 8, 8);
        ASSERT_EQ(vxl_gl_fbo_texture_submit_bitmap(x, &b), VXL_ERR_NONE);
        if (!complete) {
            // A destination without an image: the framebuffer cannot be complete.
            set(x, "ownsoutput", {L(0)});
            x->destination_texture = own_texture;
            // Matches the 8 x 8 source, so the draw gets past the size comparison and reaches the
            // incomplete framebuffer this case is about.
            x->destination_dim[0] = x->destination_dim[1] = 8;
        }
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[0]);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[1]);
        glViewport(1, 2, 3, 4);
        glEnable(GL_LIGHTING);
        glColor4f(0.25f, 0.5f, 0.75f, 1);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, own_texture);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        // Unit 1 is left active while the rectangle binding sits on unit 0, so both the choice of
        // unit and the binding on another unit have to be restored.
        glActiveTexture(GL_TEXTURE1);
        glMatrixMode(GL_PROJECTION);
        const caller_state before = caller_state::now();
        EXPECT_EQ(vxl_gl_fbo_texture_draw_texture(x), complete ? VXL_ERR_NONE : VXL_ERR_SUPPRESS);
        EXPECT_EQ(caller_state::now().text(), before.text());
        // Back to plain settings, so the next pass and the later deletions do not start from this
        // one's state.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glMatrixMode(GL_MODELVIEW);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
        glDisable(GL_LIGHTING);
        glViewport(0, 0, 64, 64);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    glDeleteFramebuffers(2, framebuffers);
    glDeleteTextures(2, colours);
    glDeleteTextures(1, &own_texture);
}

// Unpack state a caller left set shifts, steps or pads no row read.
TEST_F(FrameTexture, CallersUnpackStateIsSetAside)
{
    // Each setting would show in the texels if it leaked into the upload. With two rows skipped,
    // for example, the first byte of row 0 would be 2 x 40 = 80 instead of 0.
    const struct {
        GLenum name;
        GLint value;
    } cases[] = {{GL_UNPACK_ALIGNMENT, 8}, {GL_UNPACK_ROW_LENGTH, 5}, {GL_UNPACK_SKIP_ROWS, 2},
                 {GL_UNPACK_SKIP_PIXELS, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (int8_t code : {4, 1, 2}) {
            SCOPED_TRACE(int(code));
            vxl_gl_fbo_texture *x = frame();
            plane p = make_plane(7 * 4, 5, 7 * 4, 1, [](long x, long y, long) { return x * 9 + y * 40; });
            _vxl_bitmap b = code == 4 ? bitmap(4, 7, 5, {&p}) : bitmap(code, 7, 5, {&p, &p, &p});
            // The planar codes use 7 luma bytes of every 28, so the upload must step by the stride
            // itself while ignoring the caller's row length.
            if (code != 4)
                b.planestrides[0] = b.planestrides[1] = b.planestrides[2] = 28;
            glPixelStorei(c.name, c.value);
            EXPECT_EQ(vxl_gl_fbo_texture_submit_bitmap(x, &b), VXL_ERR_NONE);
            GLint after = 0;
            glGetIntegerv(c.name, &after);
            // Setting the state aside is not enough: the caller's own value has to be in force
            // again once the submission returns.
            EXPECT_EQ(after, c.value);
            // The GL defaults: 4 for the alignment and 0 for the other three.
            glPixelStorei(c.name, c.name == GL_UNPACK_ALIGNMENT ? 4 : 0);
            std::vector<uint8_t> luma(7 * 5 * (code == 4 ? 4 : 1));
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, x->upload_textures[0]);
            // Rows are read back tightly packed. At the default alignment of 4 a 7-byte luma row
            // would take 8 bytes, and five rows would need 39 bytes where the buffer has 35.
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glGetTexImage(GL_TEXTURE_RECTANGLE_ARB, 0, code == 4 ? GL_BGRA : GL_RED, GL_UNSIGNED_BYTE, luma.data());
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
            const long row = code == 4 ? 28 : 7;
            for (long y = 0; y < 5; ++y)
                EXPECT_EQ(std::vector<uint8_t>(luma.begin() + y * row, luma.begin() + (y + 1) * row),
                          std::vector<uint8_t>(p.row(y), p.row(y) + row))
                    << "row " << y;
        }
    }
}

TEST_F(FrameTexture, ClearingShowsTheOutputsDefaultImage)
{
    vxl_gl_fbo_texture *x = frame();
    plane p;
    _vxl_bitmap b = four_byte(p, 8, 8);
    ASSERT_EQ(vxl_gl_fbo_texture_submit_bitmap(x, &b), VXL_ERR_NONE);
    ASSERT_EQ(vxl_gl_fbo_texture_draw_texture(x), VXL_ERR_NONE);
    // Shows that the picture was there, with red at 25 + 15 + 100 = 140, so the black found later
    // comes from clearing and not from a draw that never happened.
    ASSERT_NE(output(x).at(5, 5).r, 0);
    vxl_gl_fbo_texture_clear_texture(x);
    // The output is bound once as a texture after the clearing and before the read-back, so what
    // is compared is the image it offers to a user.
    ASSERT_EQ(vxl_gl_texture_bind(x->output, nullptr, 0, nullptr), VXL_ERR_NONE);
    vxl_gl_texture_unbind(x->output, nullptr, 0, nullptr);
    const picture cleared = output(x);
    EXPECT_EQ(first_miss(cleared, cleared.width, cleared.height, 0,
                         [](long, long) { return std::array<int, 3>{0, 0, 0}; }),
              "");
}

TEST_F(FrameTexture, PlanarUniformsFollowTheFormatAndTable)
{
    // Rows of 128 bytes fit both sample sizes: 64 one-byte samples for code 1, and 64 two-byte
    // samples for codes 6 and 7.
    plane big = make_plane(64, 48, 128, 1, [](long, long, long) { return 100; });
    // The subsample pair is the chroma size over the luma size: half both ways for code 1, half
    // the width at full height for code 6, and no reduction for code 7. The last case repeats code
    // 1 to show that the flag alone changes the table.
    const struct {
        int8_t code;
        bool hd;
        std::vector<float> subsample;
        const vxl_gl_video_coefs &table;
    } cases[] = {
        {1, false, {0.5f, 0.5f}, vxl_gl_video_coef_sd},
        {6, false, {0.5f, 1.0f}, vxl_gl_video_coef_sd},
        {7, false, {1.0f, 1.0f}, vxl_gl_video_coef_sd},
        {1, true, {0.5f, 0.5f}, vxl_gl_video_coef_full},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + (c.hd ? " hd" : ""));
        vxl_gl_fbo_texture *x = frame();
        // Set ahead of the submission, so it is already in place when the shader is chosen and its
        // uniforms are filled.
        x->use_hd_cspace = c.hd;
        _vxl_bitmap b = bitmap(c.code, 64, 48, {&big, &big, &big});
        ASSERT_EQ(vxl_gl_fbo_texture_submit_bitmap(x, &b), VXL_ERR_NONE);
        ASSERT_EQ(vxl_gl_fbo_texture_draw_texture(x), VXL_ERR_NONE);
        ASSERT_NE(x->shader, nullptr);
        EXPECT_EQ(uniform(x->shader, "subsample", 2), c.subsample);
        for (int row = 0; row < 4; ++row)
            EXPECT_EQ(uniform(x->shader, ("co" + std::to_string(row)).c_str(), 4),
                      std::vector<float>(c.table[row], c.table[row] + 4))
                << "co" << row;
    }
    // The loop compares the uniforms with the table itself and would pass whatever the table held;
    // this pins one coefficient to a fixed number.
    EXPECT_EQ(vxl_gl_video_coef_full[1][1], -0.21324861f);
}

// A shader whose program did not build binds no textures of its own.
TEST_F(FrameTexture, NoProgramLeavesThePlanesUnbound)
{
    plane big = make_plane(64, 48, 128, 1, [](long, long, long) { return 100; });
    // A well-formed description around a fragment program that is not GLSL, so the shader loads
    // but its program cannot be built.
    const std::string broken = description("", {}, {{"fp", "fragment", "void main() { not glsl }"}});
    GLuint sentinels[3];
    glGenTextures(3, sentinels);
    for (int8_t code : {1, 6, 2}) {
        SCOPED_TRACE(int(code));
        vxl_gl_fbo_texture *x = frame();
        _vxl_bitmap b = bitmap(code, 64, 48, {&big, &big, &big});
        ASSERT_EQ(vxl_gl_fbo_texture_submit_bitmap(x, &b), VXL_ERR_NONE);
        ASSERT_NE(x->shader, nullptr);
        // Replaced after the submission, which has already picked the shader, so the bind below
        // meets the broken program.
        vxl_gl_shader_read_buffer(x->shader, broken.c_str());
        // Known textures on the three units a planar frame could use; finding them still there
        // shows that the bind left the units alone.
        for (int unit = 0; unit < 3; ++unit) {
            glActiveTexture(GLenum(GL_TEXTURE0 + unit));
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, sentinels[unit]);
        }
        glActiveTexture(GL_TEXTURE0);
        console.lines.clear();
        vxl_gl_fbo_texture_bind(x);
        EXPECT_EQ(vxl_gl_shader_get_program_handle(x->shader), 0u);
        for (int unit = 0; unit < 3; ++unit) {
            glActiveTexture(GLenum(GL_TEXTURE0 + unit));
            GLint bound = 0;
            glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE_ARB, &bound);
            EXPECT_EQ(GLuint(bound), sentinels[unit]) << "unit " << unit;
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
        }
        glActiveTexture(GL_TEXTURE0);
        vxl_gl_shader_unbind(x->shader, nullptr, 0, nullptr);
        // GL may hold several error flags and hands out one per call, so the loop runs until none
        // is left and later tests start without them.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    glDeleteTextures(3, sentinels);
}

TEST_F(FrameTexture, ClosingTheContextDropsItsGlObjects)
{
    // Both messages must lead to the same release, hence the same checks for each.
    for (const char *message : {"dest_closing", "dest_changed"}) {
        SCOPED_TRACE(message);
        std::vector<std::string> heard;
        vxl_gl_fbo_texture *x = child(heard);
        EXPECT_EQ(vxl_object_method(x, sym("getparentvxlob")), x->parent);
        vxl_object_method(x, sym("ob3d_draw"));
        // The parent here only records and never marks itself ready, so the texture asks it again
        // at the second draw. Once parent_gl_ready is 1, further down, a draw sends nothing.
        vxl_object_method(x, sym("ob3d_draw"));
        EXPECT_EQ(heard, (std::vector<std::string>{"setup_gl", "setup_gl"}));
        plane y = make_plane(16, 8, 16, 1, [](long, long, long) { return 100; });
        _vxl_bitmap b = bitmap(1, 16, 8, {&y, &y, &y});
        ASSERT_EQ(vxl_gl_fbo_texture_submit_bitmap(x, &b), VXL_ERR_NONE);
        ASSERT_EQ(vxl_gl_fbo_texture_draw_texture(x), VXL_ERR_NONE);
        // Copied out beforehand because the frame texture zeroes its own fields on closing; the
        // old names are needed to ask GL whether the textures are gone.
        const GLuint uploads[3] = {x->upload_textures[0], x->upload_textures[1], x->upload_textures[2]};
        vxl_gl_shader *shader = x->shader;
        heard.clear();
        vxl_object_method(x, sym(message));
        EXPECT_EQ(heard, (std::vector<std::string>{"close_gl"}));
        EXPECT_EQ(x->framebuffer, 0u);
        EXPECT_EQ(x->upload_textures[0], 0u);
        for (GLuint name : uploads)
            EXPECT_FALSE(glIsTexture(name));
        EXPECT_EQ(longs(x, "dim"), (std::vector<long>{1, 1}));
        EXPECT_EQ(x->gl_ready, 0);
        // The shader object outlives the context, unlike the framebuffer and upload textures, and
        // is used again after the next set-up.
        EXPECT_EQ(x->shader, shader);
        EXPECT_EQ(x->source_texture, 0u);
        EXPECT_EQ(vxl_gl_fbo_texture_submit_bitmap(x, &b), VXL_ERR_SUPPRESS);
        // The next draw method sets it up again.
        x->parent_gl_ready = 1;
        heard.clear();
        vxl_object_method(x, sym("ob3d_draw"));
        EXPECT_TRUE(heard.empty());
        EXPECT_NE(x->framebuffer, 0u);
        // Set-up alone does not bring the old picture back: a new bitmap has to be submitted
        // before a draw succeeds.
        EXPECT_EQ(vxl_gl_fbo_texture_draw_texture(x), VXL_ERR_SUPPRESS) << "no source left from before";
        EXPECT_EQ(vxl_gl_fbo_texture_submit_bitmap(x, &b), VXL_ERR_NONE);
        EXPECT_EQ(vxl_gl_fbo_texture_draw_texture(x), VXL_ERR_NONE);
    }
}

TEST_F(FrameTexture, BufferOfAnotherFormatIsRefusedWithItsLogLine)
{
    vxl_gl_fbo_texture *x = frame();
    std::unique_ptr<pxb_buffer, void (*)(pxb_buffer *)> b(pxb_buffer_create(PXB_FORMAT_2VUY, 8, 8, 1),
                                                          pxb_buffer_release);
    console.lines.clear();
    EXPECT_EQ(vxl_gl_fbo_texture_submit_cvbuffer(x, b.get()), VXL_ERR_SUPPRESS);
    // The refusal is reported twice, once in the log and once on the console, and each is checked
    // for a single line.
    EXPECT_EQ(log, (std::vector<std::string>{"Unable to create GL Texture from PixelBuffer - incompatible pixel format"}));
    EXPECT_EQ(console_count("error retrieving OpenGL texture"), 1);
    EXPECT_EQ(x->shader, nullptr);
}

TEST_F(FrameTexture, DrawtoTakesTheShaderAndOutputAlong)
{
    vxl_gl_fbo_texture *x = frame();
    plane y = make_plane(16, 8, 16, 1, [](long, long, long) { return 100; });
    _vxl_bitmap b = bitmap(1, 16, 8, {&y, &y, &y});
    ASSERT_EQ(vxl_gl_fbo_texture_submit_bitmap(x, &b), VXL_ERR_NONE);
    // The shader only comes with the planar bitmap; without it there would be nothing for drawto
    // to pass its value on to.
    ASSERT_NE(x->shader, nullptr);
    set(x, "drawto", {test::S("frame_elsewhere")});
    EXPECT_EQ(words(x->shader, "drawto"), (std::vector<std::string>{"frame_elsewhere"}));
    EXPECT_EQ(words(x->output, "drawto"), (std::vector<std::string>{"frame_elsewhere"}));
    EXPECT_EQ(words(x, "drawto"), (std::vector<std::string>{"frame_elsewhere"}));
    // Moving to another destination must not cost the shader its loaded description.
    EXPECT_NE(x->shader->document, nullptr);
}

} // namespace
