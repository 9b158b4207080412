// What a texture shows: matrices drawn through it on the full-viewport quad
// with "nearest" filtering, read back as pixels of the 64x64 target.
#include "texture_fixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

using test::sym;

// Draws small matrices of known colours through a texture and compares pixels read back from the
// target with the colours put in. A test sets the attributes on a new texture, gives it a matrix,
// draws, and only then asks for the GL target, internal format or width. The quadrant helpers turn
// a 2x2 matrix into four comparable samples. The checker test also looks at the matrix cells, and
// the last test draws through the object's own draw method instead of the fixture's quad.
class TexturePixels : public test::texture_test {};

using rgb = std::array<int, 3>;
const rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255};

// Four colours, one a cell, row 0 first; the quadrant each lands in.
struct quadrants {
    // The member order is that of the cells: number c lies at column c % 2 and row c / 2, so 2 is
    // bottom left. The brace initialisers and loops below rely on it.
    rgb top_left, top_right, bottom_left, bottom_right;
};

quadrants seen()
{
    // A 2x2 matrix gives each cell 32x32 pixels of the target, so 16 and 48 sample the cell
    // centres, away from the edges between colours.
    return {test::texture_test::pixel(16, 16), test::texture_test::pixel(48, 16), test::texture_test::pixel(16, 48),
            test::texture_test::pixel(48, 48)};
}

bool operator==(const quadrants &a, const quadrants &b)
{
    return a.top_left == b.top_left && a.top_right == b.top_right && a.bottom_left == b.bottom_left &&
           a.bottom_right == b.bottom_right;
}

// GoogleTest finds this by argument lookup and prints failures as colour triples instead of raw
// bytes.
void PrintTo(const quadrants &q, std::ostream *os)
{
    for (const rgb &c : {q.top_left, q.top_right, q.bottom_left, q.bottom_right})
        *os << "(" << c[0] << " " << c[1] << " " << c[2] << ") ";
}

TEST_F(TexturePixels, AFourColourMatrixShowsEachColourInItsQuadrantRowZeroOnTopWhenFlipped)
{
    struct flip_case {
        long flip;
        quadrants expected;
    };
    // Row 0 holds red and green. With "flip" 0 that row lands at the bottom, so blue and white are
    // expected on top.
    const flip_case cases[] = {{1, {red, green, blue, white}}, {0, {blue, white, red, green}}};
    test::matrix_ptr m = test::make("char", 4, {2, 2});
    // Plane 0 is alpha, followed by red, green and blue, so {255, 255, 0, 0} is opaque red.
    const std::array<uint8_t, 4> argb[4] = {{255, 255, 0, 0}, {255, 0, 255, 0}, {255, 0, 0, 255}, {255, 255, 255, 255}};
    for (int c = 0; c < 4; ++c)
        std::memcpy(cell<uint8_t>(m.get(), c % 2, c / 2), argb[c].data(), 4);
    for (const flip_case &c : cases) {
        SCOPED_TRACE(c.flip);
        void *t = texture();
        set(t, "filter", {test::S("nearest")});
        set(t, "flip", {test::L(c.flip)});
        ASSERT_EQ(give(t, m.get()), VXL_ERR_NONE);
        draw_through(t);
        EXPECT_EQ(seen(), c.expected);
        EXPECT_EQ(vxl_gl_texture_get_gltarget(t), long(GL_TEXTURE_RECTANGLE_ARB));
    }
}

TEST_F(TexturePixels, AOnePlaneFloatMatrixShowsItsGreysOnAPowerOfTwoTexture)
{
    void *t = texture();
    set(t, "filter", {test::S("nearest")});
    set(t, "rectangle", {test::L(0)});
    test::matrix_ptr m = test::make("float32", 1, {2, 2});
    const float grey[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (int c = 0; c < 4; ++c)
        *cell<float>(m.get(), c % 2, c / 2) = grey[c];
    ASSERT_EQ(give(t, m.get()), VXL_ERR_NONE);
    draw_through(t);
    EXPECT_EQ(vxl_gl_texture_get_gltarget(t), long(GL_TEXTURE_2D));
    EXPECT_EQ(vxl_gl_texture_get_glinternal(t), uint32_t(GL_LUMINANCE32F_ARB));
    const quadrants q = seen();
    int k = 0;
    for (const rgb &c : {q.top_left, q.top_right, q.bottom_left, q.bottom_right}) {
        // The greys become 64, 128, 191 and 255; for example 0.25 * 255 + 0.5 is 64.25, cut to 64.
        // Because k advances here, failure messages count the quadrants from 1.
        const int v = int(grey[k++] * 255 + 0.5f);
        EXPECT_TRUE(test::near(c, {v, v, v}, 1)) << k << ": " << c[0] << " " << c[1] << " " << c[2];
    }
}

// The 4:2:2 cells are pairs of pixels sharing U and V: twice as wide a texture.
TEST_F(TexturePixels, UyvyCellsDrawAsTheirColour)
{
    void *t = texture();
    set(t, "filter", {test::S("nearest")});
    set(t, "colormode", {test::S("uyvy")});
    test::matrix_ptr m = test::make("char", 4, {2, 2});
    for (int c = 0; c < 4; ++c) {
        // The bytes are U, Y, V, Y. Both Y are equal, so the two pixels of a cell match. In
        // video-range BT.601, Y gives about 214; V adds 179 to red, which clamps to 255, while
        // green and blue come to about 138.
        const uint8_t uyvy[4] = {90, 200, 240, 200};
        std::memcpy(cell<uint8_t>(m.get(), c % 2, c / 2), uyvy, 4);
    }
    ASSERT_EQ(give(t, m.get()), VXL_ERR_NONE);
    draw_through(t);
    EXPECT_EQ(vxl_gl_texture_get_width(t), 4);
    EXPECT_EQ(vxl_gl_texture_get_glinternal(t), uint32_t(GL_YCBCR_MESA));
    // Each of the four texels across covers 16 pixels, so these samples hit columns 0, 3, 0 and 2,
    // and thus both halves of a pair.
    for (const rgb &c : {pixel(8, 8), pixel(56, 8), pixel(8, 56), pixel(40, 40)})
        EXPECT_TRUE(test::near(c, {255, 138, 138}, 2)) << c[0] << " " << c[1] << " " << c[2];
}

// The default image is a checker of 0.5 and 1.5 in squares of an eighth of
// the size, with alpha 1; drawn, it alternates every 8 pixels here.
TEST_F(TexturePixels, TheDefaultCheckerAlternatesEveryThirtyTwoCells)
{
    void *t = texture();
    set(t, "filter", {test::S("nearest")});
    // The expected cell values come from the same expression engine: the probe's two cells
    // evaluate to 0.5 and 1.5, and whatever "char" makes of them is low and high.
    test::matrix_ptr probe = test::make("char", 1, {2, 1});
    qor_atom e = test::S("cell[0]+0.5");
    vxl_object_method(probe.get(), sym("exprfill"), test::P(1), &e);
    const uint8_t low = *cell<uint8_t>(probe.get(), 0, 0), high = *cell<uint8_t>(probe.get(), 1, 0);
    ASSERT_NE(low, high);
    // A first bind makes it; "clear" makes it again over a matrix given since.
    draw_through(t);
    test::matrix_ptr black = test::make("char", 4, {256, 256});
    ASSERT_EQ(give(t, black.get()), VXL_ERR_NONE);
    EXPECT_EQ(vxl_object_method(t, sym("clear")), nullptr);
    draw_through(t);
    void *m = vxl_gl_texture_getmatrix(t);
    ASSERT_NE(m, nullptr);
    const vxl_matrix_info i = test::info_of(m);
    ASSERT_EQ((std::vector<int64_t>{i.dimcount, i.dim[0], i.dim[1], i.planecount}),
              (std::vector<int64_t>{2, 256, 256, 4}));
    // The samples sit on both sides of the square edges at 32 and 64. Cell (32, 0) has the sum 1
    // and is high; cell (32, 32) has the sum 2 and is low.
    for (int64_t y : {0, 31, 32, 63, 64, 255})
        for (int64_t x : {0, 31, 32, 63, 64, 255}) {
            const uint8_t *c = cell<uint8_t>(m, x, y);
            const bool odd = ((x / 32) + (y / 32)) % 2 == 1;
            EXPECT_EQ(c[0], 255) << x << " " << y;
            for (int p = 1; p < 4; ++p)
                EXPECT_EQ(c[p], odd ? high : low) << x << " " << y << " plane " << p;
        }
    EXPECT_NE(pixel(4, 4), pixel(12, 4));
    EXPECT_EQ(pixel(4, 4), pixel(12, 12));
}

// "ob3d_draw" draws the texture over the view only while "debug" is on.
TEST_F(TexturePixels, ObjectDrawShowsTheTextureOnlyWhenDebugging)
{
    void *t = texture();
    test::matrix_ptr m = test::make("char", 4, {2, 2});
    for (int c = 0; c < 4; ++c) {
        const uint8_t argb[4] = {255, 0, 0, 255};
        std::memcpy(cell<uint8_t>(m.get(), c % 2, c / 2), argb, 4);
    }
    ASSERT_EQ(give(t, m.get()), VXL_ERR_NONE);
    for (long debug : {0L, 1L}) {
        set(t, "debug", {test::L(debug)});
        // Without this clear, pixels left by an earlier draw could hide that nothing was drawn
        // with "debug" off.
        glClear(GL_COLOR_BUFFER_BIT);
        vxl_object_method(t, sym("ob3d_draw"));
        glFinish();
        EXPECT_EQ(pixel(32, 32), debug ? blue : (rgb{0, 0, 0})) << debug;
    }
}

} // namespace
