// Creation and upload read back from GL: where the data of a matrix lands in
// the storage, when storage is specified, old GL, cube-map faces, mipmaps of
// the texture's own target, and the texture matrix.
#include "texture_fixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using test::L;
using test::S;
using test::sym;

class TextureUpload : public test::texture_test {
protected:
    // A char 4-plane matrix whose cell (x, y) holds x, y, x ^ y and 7.
    static test::matrix_ptr coded(int64_t w, int64_t h, uint8_t salt = 0)
    {
        test::matrix_ptr m = test::make("char", 4, {w, h});
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x) {
                uint8_t *c = cell<uint8_t>(m.get(), x, y);
                c[0] = uint8_t(x);
                c[1] = uint8_t(y);
                c[2] = uint8_t(x ^ y);
                c[3] = uint8_t(7 + salt);
            }
        return m;
    }
    static std::array<uint8_t, 4> code(int64_t x, int64_t y, uint8_t salt = 0)
    {
        return {uint8_t(x), uint8_t(y), uint8_t(x ^ y), uint8_t(7 + salt)};
    }
    // The texture's level 0 as it reads back in its own format, row by row.
    static std::vector<std::array<uint8_t, 4>> texels(void *t)
    {
        const GLenum target = GLenum(vxl_gl_texture_get_gltarget(t));
        const long w = vxl_gl_texture_get_width(t), h = vxl_gl_texture_get_height(t);
        std::vector<std::array<uint8_t, 4>> out(size_t(w * h));
        glBindTexture(target, GLuint(vxl_gl_texture_get_glname(t)));
        glGetTexImage(target, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, out.data());
        glBindTexture(target, 0);
        return out;
    }
    static void bind_once(void *t)
    {
        ASSERT_EQ(vxl_gl_texture_bind(t, nullptr, 0, nullptr), VXL_ERR_NONE);
        ASSERT_EQ(vxl_gl_texture_unbind(t, nullptr, 0, nullptr), VXL_ERR_NONE);
    }
    std::vector<std::string> lines_starting(const std::string &prefix) const
    {
        std::vector<std::string> out;
        for (const test::console_line &l : console.lines)
            if (l.text.rfind(prefix, 0) == 0)
                out.push_back(l.text);
        return out;
    }
};

struct verbose_on {
    verbose_on() { _vxl_gl_texture_verbose = 1; }
    ~verbose_on() { _vxl_gl_texture_verbose = 0; }
};

// Storage is specified once at the matrix's shape, with its data; every
// later frame of that shape goes up as a sub-image into it.
TEST_F(TextureUpload, A640x480RoadSpecifiesStorageOnceThenSubImages)
{
    void *t = texture();
    verbose_on verbose;
    for (uint8_t frame = 0; frame < 3; ++frame) {
        test::matrix_ptr m = coded(640, 480, frame);
        ASSERT_EQ(give(t, m.get()), VXL_ERR_NONE);
        bind_once(t);
        const auto got = texels(t);
        EXPECT_EQ(got[0], code(0, 0, frame)) << int(frame);
        EXPECT_EQ(got[479 * 640 + 639], code(639, 479, frame)) << int(frame);
    }
    const std::vector<std::string> storage = lines_starting("** vxl_gl_texture_create_storage: ");
    ASSERT_EQ(storage.size(), 1u);
    EXPECT_EQ(storage[0].rfind("** vxl_gl_texture_create_storage: GL_TEXTURE_RECTANGLE_ARB 0 GL_RGBA8 640 480 0 "
                               "GL_BGRA GL_UNSIGNED_INT_8_8_8_8 ",
                               0),
              0u)
        << storage[0];
    EXPECT_EQ(lines_starting("vxl_gl_texture_create(end): texture dim = 640 480 0").size(), 1u);
    EXPECT_EQ(lines_starting("vxl_gl_texture_create(end): matrix dim = 640 480 1; planecount = 4").size(), 1u);
}

// "offset" puts the start of the data at the offset; each row of the region
// is read at the data's own row length, not the region's width.
TEST_F(TextureUpload, AnOffsetPutsDataCellZeroAtTheOffsetWithRowsUnsheared)
{
    struct version_case {
        int64_t major, minor;
        bool at_offset; // old GL re-specifies the whole storage instead
    };
    const version_case cases[] = {{4, 5, true}, {1, 4, true}, {1, 3, false}};
    for (const version_case &c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        test::capability_seam seam;
        seam->version_major = c.major;
        seam->version_minor = c.minor;
        void *t = texture();
        set(t, "adapt", {L(0)});
        set(t, "offset", {L(100), L(100)});
        test::matrix_ptr m = coded(256, 256);
        ASSERT_EQ(give(t, m.get()), VXL_ERR_NONE);
        bind_once(t);
        const auto got = texels(t);
        ASSERT_EQ(got.size(), 256u * 256u);
        for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {0, 1}, {155, 155}, {7, 42}}) {
            const auto expected = c.at_offset ? code(x, y) : code(x + 100, y + 100);
            EXPECT_EQ(got[size_t((y + 100) * 256 + x + 100)], expected) << x << " " << y;
        }
        EXPECT_EQ(got[0], code(0, 0)); // the storage was made with the data
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

// Without adapt the cached matrix takes the texture's two dimensions, so
// that its storage is never read past the end of a shorter matrix.
TEST_F(TextureUpload, AMatrixOfFewerDimensionsFillsTheTexturesOwnShape)
{
    void *t = texture();
    set(t, "adapt", {L(0)});
    set(t, "dim", {L(16), L(8)});
    test::matrix_ptr row = coded(4, 1);
    ASSERT_EQ(give(t, row.get()), VXL_ERR_NONE);
    bind_once(t);
    const vxl_matrix_info i = test::info_of(vxl_gl_texture_getmatrix(t));
    EXPECT_EQ((std::vector<int64_t>{i.dimcount, i.dim[0], i.dim[1]}), (std::vector<int64_t>{2, 16, 8}));
    EXPECT_EQ(texels(t).size(), 16u * 8u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A 4:2:2 row holds two pixels a cell: rows are read at twice the cells.
TEST_F(TextureUpload, UyvyRowsAreReadAtTheirPixelLength)
{
    void *t = texture();
    set(t, "colormode", {S("uyvy")});
    set(t, "adapt", {L(0)});
    set(t, "dim", {L(4), L(3)});
    set(t, "offset", {L(4), L(1)}); // a region of 4 by 2 pixels: the row length matters
    test::matrix_ptr m = test::make("char", 4, {4, 3});
    for (int64_t y = 0; y < 3; ++y)
        for (int64_t x = 0; x < 4; ++x) {
            const uint8_t v = uint8_t(16 + y * 100 + x * 20);
            const uint8_t uyvy[4] = {128, v, 128, uint8_t(v + 10)};
            std::memcpy(cell<uint8_t>(m.get(), x, y), uyvy, 4);
        }
    ASSERT_EQ(give(t, m.get()), VXL_ERR_NONE);
    bind_once(t);
    EXPECT_EQ(vxl_gl_texture_get_width(t), 8);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const GLenum target = GLenum(vxl_gl_texture_get_gltarget(t));
    std::vector<uint16_t> got(24);
    glBindTexture(target, GLuint(vxl_gl_texture_get_glname(t)));
    glGetTexImage(target, 0, GL_YCBCR_MESA, GL_UNSIGNED_SHORT_8_8_MESA, got.data());
    glBindTexture(target, 0);
    auto y_at = [&](int x, int y) { return got[size_t(y * 8 + x)] >> 8; };
    // From pixel 4 of texel row 1 on: data row 0 from its start; row 2: data row 1.
    EXPECT_EQ(y_at(4, 1), 16);
    EXPECT_EQ(y_at(6, 1), 36);
    EXPECT_EQ(y_at(4, 2), 116);
    EXPECT_EQ(y_at(6, 2), 136);
}

// A cube map set by code keeps its target and name across creations, takes
// its storage on the face named and gets no sub-image.
TEST_F(TextureUpload, ACubeMapTakesItsStorageOnTheNamedFaceAndKeepsItsName)
{
    void *t = texture();
    test::matrix_ptr m = coded(64, 64);
    ASSERT_EQ(give(t, m.get()), VXL_ERR_NONE);
    vxl_attr_setlong(t, sym("gltarget"), GL_TEXTURE_CUBE_MAP);
    vxl_attr_setlong(t, sym("cubemap_face"), GL_TEXTURE_CUBE_MAP_POSITIVE_Y);
    bind_once(t);
    const long name = vxl_gl_texture_get_glname(t);
    EXPECT_GT(name, 0);
    auto face_width = [&](GLenum face) {
        GLint w = -1;
        glBindTexture(GL_TEXTURE_CUBE_MAP, GLuint(name));
        glGetTexLevelParameteriv(face, 0, GL_TEXTURE_WIDTH, &w);
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        return w;
    };
    EXPECT_EQ(face_width(GL_TEXTURE_CUBE_MAP_POSITIVE_Y), 64);
    EXPECT_EQ(face_width(GL_TEXTURE_CUBE_MAP_POSITIVE_X), 0);
    ASSERT_EQ(vxl_gl_texture_force_create(t), VXL_ERR_NONE);
    EXPECT_EQ(vxl_gl_texture_get_glname(t), name);
    EXPECT_EQ(vxl_gl_texture_get_gltarget(t), long(GL_TEXTURE_CUBE_MAP));
    while (glGetError() != GL_NO_ERROR) {
    }
}

// Mipmaps are made for the texture's own target, never for a rectangle.
TEST_F(TextureUpload, MipmapsAreMadeForTheTexturesOwnTarget)
{
    struct mipmap_case {
        std::vector<int64_t> dims;
        long rectangle;
        GLenum target;
        GLint level1_width; // 0: no mipmaps
    };
    const mipmap_case cases[] = {
        {{64}, 0, GL_TEXTURE_1D, 32},
        {{64, 32}, 0, GL_TEXTURE_2D, 32},
        {{64, 32}, 1, GL_TEXTURE_RECTANGLE_ARB, 0},
    };
    for (const mipmap_case &c : cases) {
        SCOPED_TRACE(c.target);
        void *t = texture();
        set(t, "rectangle", {L(c.rectangle)});
        set(t, "mipmap", {S("trilinear")});
        test::matrix_ptr m = test::make("char", 4, c.dims);
        ASSERT_EQ(give(t, m.get()), VXL_ERR_NONE);
        ASSERT_EQ(vxl_gl_texture_bind(t, nullptr, 0, nullptr), VXL_ERR_NONE);
        EXPECT_EQ(vxl_gl_texture_get_gltarget(t), long(c.target));
        GLint w = 0, min = 0;
        if (c.target != GL_TEXTURE_RECTANGLE_ARB) // a rectangle has no level 1 to ask about
            glGetTexLevelParameteriv(c.target, 1, GL_TEXTURE_WIDTH, &w);
        glGetTexParameteriv(c.target, GL_TEXTURE_MIN_FILTER, &min);
        EXPECT_EQ(w, c.level1_width);
        EXPECT_EQ(min, c.level1_width ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        vxl_gl_texture_unbind(t, nullptr, 0, nullptr);
        while (glGetError() != GL_NO_ERROR) {
        }
    }
}

// The texture matrix by the coordinates the target takes, autoscale and flip.
TEST_F(TextureUpload, TheTextureMatrixScalesAndFlipsCoordinatesOf320By240)
{
    struct matrix_case {
        long rectangle, autoscale, flip;
        std::array<float, 2> at00, at11; // where (0, 0) and (1, 1) go
    };
    const matrix_case cases[] = {
        {1, 1, 1, {0, 240}, {320, 0}}, {1, 1, 0, {0, 0}, {320, 240}}, {0, 1, 1, {0, 1}, {1, 0}},
        {0, 1, 0, {0, 0}, {1, 1}},     {1, 0, 1, {0, 0}, {-1, -1}},   {0, 0, 0, {0, 0}, {1, 1}},
    };
    test::matrix_ptr m = test::make("char", 4, {320, 240});
    for (const matrix_case &c : cases) {
        SCOPED_TRACE(std::to_string(c.rectangle) + std::to_string(c.autoscale) + std::to_string(c.flip));
        void *t = texture();
        set(t, "rectangle", {L(c.rectangle)});
        set(t, "autoscale", {L(c.autoscale)});
        set(t, "flip", {L(c.flip)});
        ASSERT_EQ(give(t, m.get()), VXL_ERR_NONE);
        ASSERT_EQ(vxl_gl_texture_bind(t, nullptr, 0, nullptr), VXL_ERR_NONE);
        float tm[16];
        glGetFloatv(GL_TEXTURE_MATRIX, tm);
        vxl_gl_texture_unbind(t, nullptr, 0, nullptr);
        const float x1 = tm[0] + tm[4] + tm[12], y1 = tm[1] + tm[5] + tm[13];
        EXPECT_EQ((std::array<float, 2>{tm[12], tm[13]}), c.at00);
        EXPECT_EQ((std::array<float, 2>{x1, y1}), c.at11);
    }
    // Without the shared texture matrix set: the unbind popped it.
    float tm[16];
    glGetFloatv(GL_TEXTURE_MATRIX, tm);
    EXPECT_EQ(tm[0], 1);
    EXPECT_EQ(tm[13], 0);
}

} // namespace
