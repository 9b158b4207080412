// Format and target choice: how a matrix is shaped into the cached matrix,
// the internal formats by GL format and type, the grab formats with their
// refusals, and the small mappings, on this driver and through the
// capability and extension seams.
#include "texture_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test::L;
using test::S;
using test::sym;

// Runs vxl_gl_texture objects through tables of cases and compares what the format functions
// return, write to their out parameters, leave on the texture or post to the console. shape()
// feeds a matrix to the formatting call and gathers its results, and errors() reads back the error
// lines captured since the last clear. Tests that need a different driver change the current
// context's record or extension string through a seam that lives for one scope, so a context has
// to be current when the seam is made. Two tests clear the current context and have to bring the
// shared one back before the fixture's teardown.
class TextureFormat : public test::texture_test {
protected:
    // What one formatting call produced: its return value, the matrix info it rewrote, and the
    // plane map entries it filled in.
    struct shaped {
        vxl_err err;
        vxl_matrix_info info;
        std::vector<int64_t> map;
    };
    // Builds a matrix from the given info and has the texture format it. The call also writes to
    // the texture, so a test reads gltarget, dim and type from t after this returns.
    static shaped shape(void *t, const vxl_matrix_info &in)
    {
        test::matrix_ptr m = test::make(in);
        // The info starts as a copy of the input, so a field the call leaves alone still shows the
        // matrix's own value.
        shaped out{VXL_ERR_NONE, in, {}};
        vxl_matrix_frommatrix_info copy{};
        // Marks each entry as unwritten. Zero would not do, because 0 is a real plane number: a
        // one-plane map of {0} could not be told from a map full of zeros.
        for (int64_t &p : copy.planemap)
            p = -1;
        out.err = vxl_gl_texture_matrix_format(t, m.get(), &out.info, &copy);
        // Keeps the written entries in order and drops the -1 marks. Read as plane i taking source
        // plane map[i], {1, 2, 3, 0} turns ARGB cells into R, G, B, A.
        for (int64_t p : copy.planemap)
            if (p >= 0)
                out.map.push_back(p);
        return out;
    }
    // Takes the first dimcount entries of the fixed dim array, so whatever lies beyond them cannot
    // fail a comparison.
    static std::vector<int64_t> sizes(const vxl_matrix_info &i)
    {
        return std::vector<int64_t>(i.dim, i.dim + i.dimcount);
    }
    // Filters on the error kind, so other console output does not disturb an exact comparison.
    // Lines pile up until console.lines is cleared, which is why tests clear before the call they
    // check.
    std::vector<std::string> errors() const { return console.texts(QOR_CONSOLE_ERROR); }
};

// Gives each case a fresh texture, because shaping writes the chosen target and dim back to the
// object and would otherwise colour the next case.
TEST_F(TextureFormat, AMatrixIsShapedByAdaptRectangleAndColourMode)
{
    struct shape_case {
        const char *what;
        const char *type;
        int64_t planes;
        std::vector<int64_t> dims;
        // Attributes set before the matrix is shaped, one value apiece. A dim of L(100) therefore
        // makes the texture one-dimensional, not 100 by 100.
        std::vector<std::pair<const char *, qor_atom>> attrs;
        long target;
        // The cached type can differ from the matrix's: float64 turns into float32 when adapting,
        // yet stays float64 with adapt 0 and type float16, and char cells become float32 for type
        // half.
        const char *cached_type;
        // Expected sizes of the cached matrix. With rectangle 0 each size goes up to a power of
        // two, 320 by 240 giving 512 by 256, and three dimensions do the same without that
        // attribute, 5 by 6 by 7 giving 8 by 8 by 8. With adapt 0 and dim left alone, a 16 by 16
        // matrix gets the texture's own 256 by 256.
        std::vector<int64_t> cached_dims;
        int64_t cached_planes;
        std::vector<int64_t> map;
        // Not compared with anything on the texture; it selects the GL format expected at the end
        // of the loop.
        long flags;
        // The dim attribute reads back as three values with 0 for an unused dimension. It can part
        // from the cached sizes: with adapt 0 and dim 100 it stays {100, 0, 0} while the cached
        // matrix is 16 by 16.
        std::vector<long> dim_after;
    };
    const shape_case cases[] = {
        {"rectangle", "char", 4, {320, 240}, {}, GL_TEXTURE_RECTANGLE_ARB, "char", {320, 240}, 4, {0, 1, 2, 3},
         VXL_GL_RGBA, {320, 240, 0}},
        {"power of two", "char", 4, {320, 240}, {{"rectangle", L(0)}}, GL_TEXTURE_2D, "char", {512, 256}, 4,
         {0, 1, 2, 3}, VXL_GL_RGBA, {512, 256, 0}},
        {"float64 as float32", "float64", 4, {8, 8}, {}, GL_TEXTURE_RECTANGLE_ARB, "float32", {8, 8}, 4,
         {1, 2, 3, 0}, VXL_GL_RGBA, {8, 8, 0}},
        {"one dimension", "char", 4, {100}, {}, GL_TEXTURE_1D, "char", {100}, 4, {0, 1, 2, 3}, VXL_GL_RGBA,
         {100, 0, 0}},
        {"one plane", "char", 1, {16, 16}, {}, GL_TEXTURE_RECTANGLE_ARB, "char", {16, 16}, 1, {0}, VXL_GL_LUMINANCE,
         {16, 16, 0}},
        {"intensity", "char", 4, {16, 16}, {{"colormode", S("intensity")}}, GL_TEXTURE_RECTANGLE_ARB, "char",
         {16, 16}, 1, {0}, VXL_GL_INTENSITY, {16, 16, 0}},
        {"lumalpha of 3 planes", "long", 3, {16, 16}, {{"colormode", S("lumalpha")}}, GL_TEXTURE_RECTANGLE_ARB,
         "long", {16, 16}, 2, {0, 1}, VXL_GL_LUMINANCE_ALPHA, {16, 16, 0}},
        {"three dimensions", "char", 4, {5, 6, 7}, {}, GL_TEXTURE_3D, "char", {8, 8, 8}, 4, {0, 1, 2, 3},
         VXL_GL_RGBA, {8, 8, 8}},
        {"float16 kept without adapt", "float64", 4, {16, 16}, {{"adapt", L(0)}, {"type", S("float16")}},
         GL_TEXTURE_RECTANGLE_ARB, "float64", {256, 256}, 4, {0, 1, 2, 3}, VXL_GL_RGBA, {256, 256, 0}},
        {"the texture's dim without adapt", "char", 4, {16, 16}, {{"adapt", L(0)}, {"dim", L(100)}},
         GL_TEXTURE_1D, "char", {16, 16}, 4, {0, 1, 2, 3}, VXL_GL_RGBA, {100, 0, 0}},
        {"a row into the texture's own rows", "char", 4, {4}, {{"adapt", L(0)}}, GL_TEXTURE_RECTANGLE_ARB, "char",
         {256, 256}, 4, {0, 1, 2, 3}, VXL_GL_RGBA, {256, 256, 0}},
        {"type half without adapt", "char", 2, {4, 4}, {{"adapt", L(0)}, {"type", S("half")}, {"rectangle", L(0)}},
         GL_TEXTURE_2D, "float32", {256, 256}, 2, {0, 1}, VXL_GL_LUMINANCE_ALPHA, {256, 256, 0}},
    };
    for (const shape_case &c : cases) {
        SCOPED_TRACE(c.what);
        void *t = texture();
        // The attributes must be in place before shape(), since the formatting call reads them to
        // choose target, type and sizes.
        for (auto &[name, value] : c.attrs)
            set(t, name, {value});
        const shaped s = shape(t, test::record(c.type, c.planes, c.dims));
        // A refusal ends the whole test here, as the checks below would be reading a texture that
        // was never formatted.
        ASSERT_EQ(s.err, VXL_ERR_NONE);
        EXPECT_EQ(vxl_gl_texture_get_gltarget(t), c.target);
        EXPECT_EQ(s.info.type, sym(c.cached_type));
        EXPECT_EQ(sizes(s.info), c.cached_dims);
        EXPECT_EQ(s.info.planecount, c.cached_planes);
        EXPECT_EQ(s.map, c.map);
        EXPECT_EQ(longs(t, "dim"), c.dim_after);
        // The expected format depends on the cached type as well as the layout: four planes are
        // GL_RGBA for float32 and GL_BGRA for anything else, which includes the row whose cached
        // type stays float64. Intensity has no branch of its own and falls through to
        // GL_LUMINANCE.
        EXPECT_EQ(vxl_gl_texture_get_format(t, s.info.type),
                  c.flags == VXL_GL_RGBA ? (s.info.type == _vxl_sym_float32 ? uint32_t(GL_RGBA) : uint32_t(GL_BGRA))
                  : c.flags == VXL_GL_LUMINANCE_ALPHA ? uint32_t(GL_LUMINANCE_ALPHA)
                                                      : uint32_t(GL_LUMINANCE));
    }
}

// Adapting to a float matrix sets the type attribute to the type chosen:
// float32 where the context has float pixels, else char.
TEST_F(TextureFormat, AFloatMatrixBecomesCharWithoutFloatPixels)
{
    for (bool float_pixels : {true, false}) {
        SCOPED_TRACE(float_pixels);
        // Made inside the loop so that the driver's record is back before the next pass saves it
        // again.
        test::capability_seam seam;
        // Both float sizes are switched together, so the false pass leaves no float type to
        // choose.
        seam->pixel_float32 = seam->pixel_float16 = float_pixels;
        void *t = texture();
        const shaped s = shape(t, test::record("float64", 4, {8, 8}));
        ASSERT_EQ(s.err, VXL_ERR_NONE);
        EXPECT_EQ(s.info.type, float_pixels ? _vxl_sym_float32 : _vxl_sym_char);
        EXPECT_EQ(words(t, "type"), std::vector<std::string>{float_pixels ? "float32" : "char"});
        // The map follows the type. Float cells go out as GL_RGBA and need their ARGB planes
        // reordered, while char cells keep their order because GL_BGRA with a packed 8_8_8_8 type
        // already reads ARGB bytes on a little-endian machine.
        EXPECT_EQ(s.map, float_pixels ? (std::vector<int64_t>{1, 2, 3, 0}) : (std::vector<int64_t>{0, 1, 2, 3}));
    }
}

TEST_F(TextureFormat, ThreeDimensionsAreRefusedWithoutThreeDimensionalTextures)
{
    test::capability_seam seam;
    seam->texture_3d = 0;
    // The third dimension reaches the texture by two routes, from the matrix with adapt on and
    // from the dim attribute with it off, and both have to be refused. That is why dim is set to
    // three sizes in either pass.
    for (bool adapt : {true, false}) {
        SCOPED_TRACE(adapt);
        void *t = texture();
        set(t, "adapt", {L(adapt)});
        set(t, "dim", {L(4), L(4), L(4)});
        // Without this the second pass would see the first pass's message too, and the one-line
        // comparison would fail.
        console.lines.clear();
        EXPECT_EQ(shape(t, test::record("char", 4, {4, 4, 4})).err, VXL_ERR_GENERIC);
        EXPECT_EQ(errors(), std::vector<std::string>{"vxl.gl.texture: 3D textures not supported by hardware"});
    }
}

// Creation: the uyvy cells of 360 by 486 make a texture twice as wide in
// the driver's 4:2:2 format; without one, the format is refused.
TEST_F(TextureFormat, UyvyTexturesAreMadeInTheDriversFourTwoTwoFormat)
{
    void *t = texture();
    set(t, "colormode", {S("uyvy")});
    test::matrix_ptr m = test::make("char", 4, {360, 486});
    ASSERT_EQ(give(t, m.get()), VXL_ERR_NONE);
    // Binding is what creates the GL texture. Handing over the matrix only stores and formats it,
    // which is why the failing case further down gets past give() and is refused here.
    ASSERT_EQ(vxl_gl_texture_bind(t, nullptr, 0, nullptr), VXL_ERR_NONE);
    vxl_gl_texture_unbind(t, nullptr, 0, nullptr);
    // A uyvy cell packs two pixels into its four char planes, so 360 cells across make 720 texels.
    // The height is unchanged.
    EXPECT_EQ(vxl_gl_texture_get_width(t), 720);
    EXPECT_EQ(vxl_gl_texture_get_height(t), 486);
    EXPECT_EQ(longs(t, "glformat"), std::vector<long>{GL_YCBCR_MESA});
    EXPECT_EQ(vxl_gl_texture_get_glinternal(t), uint32_t(GL_YCBCR_MESA));
    EXPECT_EQ(vxl_gl_texture_get_gldatatype(t), uint32_t(0x85BA));

    // Names rectangle and multitexture support but no 4:2:2 extension, so the refusal comes from
    // the missing format alone. The seam stays in force to the end of the test.
    test::extension_seam seam("GL_ARB_texture_rectangle GL_ARB_multitexture");
    void *plain = texture();
    set(plain, "colormode", {S("uyvy")});
    ASSERT_EQ(give(plain, m.get()), VXL_ERR_NONE);
    console.lines.clear();
    EXPECT_EQ(vxl_gl_texture_bind(plain, nullptr, 0, nullptr), VXL_ERR_GENERIC);
    // Guards front() and back(), which are undefined on an empty vector. Checking just the first
    // and last message leaves room for others between them.
    ASSERT_FALSE(errors().empty());
    EXPECT_EQ(errors().front(), "vxl.gl.texture setting internal format");
    EXPECT_EQ(errors().back(), "vxl.gl.texture: unable to create texture!");
    // The failure is kept: the next bind tries again and fails again, and
    // leaves the active unit as it found it.
    console.lines.clear();
    // Asks for a unit other than 0, so a bind that failed without restoring the active unit would
    // show up in the query below.
    qor_atom unit = L(3);
    EXPECT_EQ(vxl_gl_texture_bind(plain, sym("bind"), 1, &unit), VXL_ERR_GENERIC);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE0);
    // Still under the seam, so the answer is GL_INVALID_ENUM; with the driver's own extension
    // string the same question gives GL_YCBCR_MESA, as the table in the next test has it.
    EXPECT_EQ(vxl_gl_texture_internal_for_format(plain, GL_YCBCR_MESA, _vxl_sym_char), uint32_t(GL_INVALID_ENUM));
}

TEST_F(TextureFormat, InternalFormatsFollowTheFormatAndTheType)
{
    // One row per GL format, with the internal format expected for the 32-bit floats, the 16-bit
    // floats and the remaining types.
    struct internal_case {
        uint32_t format;
        uint32_t float32, half, other;
    };
    // Here GL_INVALID_ENUM is a returned value meaning that no internal format fits.
    constexpr uint32_t no = GL_INVALID_ENUM;
    // Depth ignores the type. The sized formats fall on one side of each swapped pair: GL_RGB
    // gives GL_RGB8 but GL_BGR plain GL_RGB, while GL_BGRA gives GL_RGBA8 but GL_RGBA plain
    // GL_RGBA.
    const internal_case cases[] = {
        {GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT},
        {GL_ALPHA, GL_ALPHA32F_ARB, GL_ALPHA16F_ARB, GL_ALPHA},
        {GL_RGB, GL_RGB32F_ARB, GL_RGB16F_ARB, GL_RGB8},
        {GL_RGBA, GL_RGBA32F_ARB, GL_RGBA16F_ARB, GL_RGBA},
        {GL_LUMINANCE, GL_LUMINANCE32F_ARB, GL_LUMINANCE16F_ARB, GL_LUMINANCE},
        {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA32F_ARB, GL_LUMINANCE_ALPHA16F_ARB, GL_LUMINANCE_ALPHA},
        {GL_BGR, GL_RGB32F_ARB, GL_RGB16F_ARB, GL_RGB},
        {GL_BGRA, GL_RGBA32F_ARB, GL_RGBA16F_ARB, GL_RGBA8},
        {GL_YCBCR_422_APPLE, no, no, no}, // not on this driver
        {GL_YCBCR_MESA, no, no, GL_YCBCR_MESA},
        {GL_RED, no, no, no},
    };
    void *t = texture();
    for (const internal_case &c : cases) {
        SCOPED_TRACE(c.format);
        for (const char *f32 : {"float32", "float"})
            EXPECT_EQ(vxl_gl_texture_internal_for_format(t, c.format, sym(f32)), c.float32) << f32;
        for (const char *f16 : {"float16", "half"})
            EXPECT_EQ(vxl_gl_texture_internal_for_format(t, c.format, sym(f16)), c.half) << f16;
        // Long and auto get the same internal format as char; there is no separate integer column.
        for (const char *other : {"char", "long", "auto"})
            EXPECT_EQ(vxl_gl_texture_internal_for_format(t, c.format, sym(other)), c.other) << other;
    }
}

TEST_F(TextureFormat, DataTypesAndTheSmallMappings)
{
    void *t = texture();
    // Signed here, whereas the grab formats further down pair long with GL_UNSIGNED_INT.
    EXPECT_EQ(vxl_gl_texture_get_datatype(t, sym("long")), uint32_t(GL_INT));
    // The half types are GL_FLOAT too, because their cells are held in a float32 matrix, as the
    // type mapping at the end of this test shows.
    for (const char *f : {"float32", "float", "half", "float16"})
        EXPECT_EQ(vxl_gl_texture_get_datatype(t, sym(f)), uint32_t(GL_FLOAT)) << f;
    // A type the mapping does not name falls back to bytes.
    EXPECT_EQ(vxl_gl_texture_get_datatype(t, sym("float64")), uint32_t(GL_UNSIGNED_BYTE));
    // char by the format flags and the capture state.
    struct char_case {
        const char *colormode;
        long capturing;
        uint32_t datatype;
    };
    for (const char_case &c : {char_case{"argb", 0, GL_UNSIGNED_INT_8_8_8_8}, char_case{"argb", 1, GL_UNSIGNED_BYTE},
                               char_case{"uyvy", 0, 0x85BA}, char_case{"rgb", 0, GL_UNSIGNED_BYTE}}) {
        void *u = texture();
        set(u, "colormode", {S(c.colormode)});
        // Run for what it leaves on the texture; the returned shape is dropped. It has to come
        // before the data type is asked for.
        shape(u, test::record("char", 4, {4, 4}));
        // Capturing turns the packed type for argb into plain GL_UNSIGNED_BYTE, so the same colour
        // mode appears twice in the list.
        vxl_attr_setlong(u, sym("capturing"), c.capturing);
        EXPECT_EQ(vxl_gl_texture_get_datatype(u, _vxl_sym_char), c.datatype) << c.colormode << c.capturing;
    }
    // Only the first element spells out std::pair; the others take its type, so the format arrives
    // as an int and is cast for the call. Depth counts as 4 planes.
    for (auto [format, planes] : {std::pair{GL_RED, 1L}, {GL_GREEN, 1L}, {GL_BLUE, 1L}, {GL_ALPHA, 1L},
                                  {GL_LUMINANCE, 1L}, {GL_LUMINANCE_ALPHA, 2L}, {GL_RGB, 3L}, {GL_BGR, 3L},
                                  {GL_BGRA, 4L}, {GL_DEPTH_COMPONENT, 4L}})
        EXPECT_EQ(vxl_gl_texture_planecount_for_format(uint32_t(format)), planes) << format;
    // Matrices have no 16-bit float, so half and float16 widen to float32. Auto and float64 end up
    // as char.
    for (auto [type, matrix] : {std::pair{"char", "char"}, {"long", "long"}, {"half", "float32"}, {"float", "float32"},
                                {"float16", "float32"}, {"float32", "float32"}, {"auto", "char"}, {"float64", "char"}})
        EXPECT_EQ(vxl_gl_texture_matrix_type_for_type(sym(type)), sym(matrix)) << type;
    EXPECT_EQ(vxl_gl_texture_matrix_type_for_gltype(GL_FLOAT), _vxl_sym_float32);
    EXPECT_EQ(vxl_gl_texture_matrix_type_for_gltype(GL_INT), _vxl_sym_long);
    EXPECT_EQ(vxl_gl_texture_matrix_type_for_gltype(GL_UNSIGNED_BYTE), _vxl_sym_char);
}

TEST_F(TextureFormat, TargetsFollowDimRectangleAndTheCurrentTarget)
{
    struct target_case {
        std::vector<qor_atom> dim;
        // The texture's own wish and the driver's ability. A rectangle target needs both, so
        // clearing either one gives GL_TEXTURE_2D.
        long rectangle, rect_support;
        // The second target disregards the number of dimensions: with dim set to one or three
        // sizes it is still the rectangle target.
        long target, target2d;
    };
    const target_case cases[] = {
        {{L(4), L(4), L(4)}, 1, 1, GL_TEXTURE_3D, GL_TEXTURE_RECTANGLE_ARB},
        {{L(4)}, 1, 1, GL_TEXTURE_1D, GL_TEXTURE_RECTANGLE_ARB},
        {{L(4), L(4)}, 1, 1, GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_RECTANGLE_ARB},
        {{L(4), L(4)}, 0, 1, GL_TEXTURE_2D, GL_TEXTURE_2D},
        {{L(4), L(4)}, 1, 0, GL_TEXTURE_2D, GL_TEXTURE_2D},
    };
    for (const target_case &c : cases) {
        test::capability_seam seam;
        seam->texture_rect = c.rect_support;
        void *t = texture();
        // Calls the attribute setter directly because set() takes an initializer list and the
        // number of sizes varies by case.
        object_attr_setvalueof(t, sym("dim"), long(c.dim.size()), const_cast<qor_atom *>(c.dim.data()));
        set(t, "rectangle", {L(c.rectangle)});
        EXPECT_EQ(vxl_gl_texture_choose_target(t), c.target);
        EXPECT_EQ(vxl_gl_texture_choose_target2d(t), c.target2d);
    }
    void *cube = texture();
    set(cube, "rectangle", {L(0)});
    // A cube map target already on the texture is kept, although its dim and rectangle alone would
    // lead to GL_TEXTURE_2D.
    vxl_attr_setlong(cube, sym("gltarget"), GL_TEXTURE_CUBE_MAP);
    EXPECT_EQ(vxl_gl_texture_choose_target(cube), long(GL_TEXTURE_CUBE_MAP));
    // With no current context there is no capability record to consult, and the answer is
    // GL_TEXTURE_2D even for the texture marked as a cube map.
    vxl_gl_set_context(nullptr);
    EXPECT_EQ(vxl_gl_texture_choose_target(cube), long(GL_TEXTURE_2D)); // no record
    // The fixture's teardown makes GL calls and frees the textures, so the shared context has to
    // be back by then.
    test::gl_shared::get().context();
}

// The grab formats: one row per colour layout, chosen by flag or word, then
// the type and the float family decide; each refusal has its own text.
TEST_F(TextureFormat, GrabFormatsByLayoutTypeAndFloatFamily)
{
    struct grab_case {
        const char *mode;
        // Lets a layout be chosen without its word. The rows with mode "x" name no layout and
        // still succeed or fail as the flag's layout does.
        long flags;
        const char *type;
        // Goes into the record's pixel_float_target. In these rows 0 refuses the float types, 1
        // pairs half data with the ARB formats, 2 keeps those formats but sends half as GL_FLOAT,
        // and 3 uses the NV formats. With 4, rgb and argb get the unsized GL_RGB and GL_RGBA,
        // while alpha and intensity keep ARB formats.
        int64_t float_target;
        vxl_err err;
        uint32_t format, datatype, internal;
        // Null means that no error line may appear, which is a separate matter from err: the
        // lumalpha row for half at float target 0 fails without a message.
        const char *error;
    };
    constexpr uint32_t H = GL_HALF_FLOAT_ARB, F = GL_FLOAT;
    // The argb layout changes its GL format with the type: char and long give GL_BGRA, the float
    // types GL_RGBA. A float64 request is refused even at float target 1, with a text that says
    // "float" and no size.
    const grab_case cases[] = {
        {"alpha", 0, "char", 1, 0, GL_ALPHA, GL_UNSIGNED_BYTE, GL_ALPHA, nullptr},
        {"x", VXL_GL_ALPHA, "long", 1, 0, GL_ALPHA, GL_UNSIGNED_INT, GL_ALPHA, nullptr},
        {"alpha", 0, "half", 1, 0, GL_ALPHA, H, GL_ALPHA16F_ARB, nullptr},
        {"alpha", 0, "float16", 2, 0, GL_ALPHA, F, GL_ALPHA16F_ARB, nullptr},
        {"alpha", 0, "half", 3, 0, GL_ALPHA, H, GL_FLOAT_R16_NV, nullptr},
        {"alpha", 0, "float", 3, 0, GL_ALPHA, F, GL_FLOAT_R32_NV, nullptr},
        {"alpha", 0, "float32", 4, 0, GL_ALPHA, F, GL_ALPHA32F_ARB, nullptr},
        {"intensity", 0, "half", 4, 0, GL_INTENSITY, H, GL_INTENSITY16F_ARB, nullptr},
        {"luminance", 0, "float32", 2, 0, GL_LUMINANCE, F, GL_LUMINANCE32F_ARB, nullptr},
        {"lumalpha", 0, "half", 3, 0, GL_LUMINANCE_ALPHA, H, GL_FLOAT_RG16_NV, nullptr},
        {"lumalpha", 0, "float32", 3, 0, GL_LUMINANCE_ALPHA, F, GL_FLOAT_RG32_NV, nullptr},
        {"rgb", 0, "char", 1, 0, GL_RGB, GL_UNSIGNED_BYTE, GL_RGB8, nullptr},
        {"rgb", 0, "half", 1, 0, GL_RGB, H, GL_RGB16F_ARB, nullptr},
        {"rgb", 0, "half", 2, 0, GL_RGB, F, GL_RGB16F_ARB, nullptr},
        {"rgb", 0, "half", 3, 0, GL_RGB, H, GL_FLOAT_RGB16_NV, nullptr},
        {"rgb", 0, "half", 4, 0, GL_RGB, H, GL_RGB, nullptr},
        {"rgb", 0, "float32", 3, 0, GL_RGB, F, GL_FLOAT_RGB32_NV, nullptr},
        {"rgb", 0, "float32", 4, 0, GL_RGB, F, GL_RGB, nullptr},
        {"argb", 0, "char", 1, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, GL_RGBA8, nullptr},
        {"auto", 0, "auto", 1, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, GL_RGBA8, nullptr},
        {"argb", 0, "long", 1, 0, GL_BGRA, GL_UNSIGNED_INT, GL_RGBA, nullptr},
        {"argb", 0, "half", 1, 0, GL_RGBA, H, GL_RGBA16F_ARB, nullptr},
        {"argb", 0, "half", 3, 0, GL_RGBA, H, GL_FLOAT_RGBA16_NV, nullptr},
        {"argb", 0, "float32", 2, 0, GL_RGBA, F, GL_RGBA32F_ARB, nullptr},
        {"argb", 0, "float32", 3, 0, GL_RGBA, F, GL_FLOAT_RGBA32_NV, nullptr},
        {"argb", 0, "float32", 4, 0, GL_RGBA, F, GL_RGBA, nullptr},
        {"uyvy", 0, "char", 1, 0, GL_YCBCR_MESA, 0x85BA, GL_YCBCR_MESA, nullptr},
        {"x", VXL_GL_UYVY, "long", 1, VXL_ERR_GENERIC, 0, 0, 0, "vxl.gl.texture: long uyvy textures not supported by hardware!"},
        {"uyvy", 0, "half", 1, VXL_ERR_GENERIC, 0, 0, 0, "vxl.gl.texture: float16 uyvy textures not supported by hardware!"},
        {"uyvy", 0, "float", 1, VXL_ERR_GENERIC, 0, 0, 0, "vxl.gl.texture: float32 uyvy textures not supported by hardware!"},
        {"depth", 0, "char", 1, VXL_ERR_GENERIC, 0, 0, 0, "vxl.gl.texture: 8bit char depth textures not supported by hardware"},
        {"depth", 0, "half", 1, VXL_ERR_GENERIC, 0, 0, 0, "vxl.gl.texture: float16 depth textures not supported by hardware!"},
        {"depth", 0, "float32", 1, VXL_ERR_GENERIC, 0, 0, 0, "vxl.gl.texture: float32 depth textures not supported by hardware!"},
        {"alpha", 0, "float64", 1, VXL_ERR_GENERIC, 0, 0, 0, "vxl.gl.texture: float alpha textures not supported by hardware!"},
        {"alpha", 0, "half", 0, VXL_ERR_GENERIC, 0, 0, 0, "vxl.gl.texture: float16 alpha textures not supported by hardware!"},
        {"alpha", 0, "float32", 0, VXL_ERR_GENERIC, 0, 0, 0, "vxl.gl.texture: float32 alpha textures not supported by hardware!"},
        {"intensity", 0, "float64", 1, VXL_ERR_GENERIC, 0, 0, 0, "vxl.gl.texture: float intensity textures not supported by hardware!"},
        {"intensity", 0, "half", 0, VXL_ERR_GENERIC, 0, 0, 0, "vxl.gl.texture: float16 intensity textures not supported by hardware!"},
        {"intensity", 0, "float", 0, VXL_ERR_GENERIC, 0, 0, 0, "vxl.gl.texture: float32 intensity textures not supported by hardware!"},
        {"luminance", 0, "float64", 1, VXL_ERR_GENERIC, 0, 0, 0, "vxl.gl.texture: float luminance textures not supported by hardware!"},
        {"luminance", 0, "half", 0, VXL_ERR_GENERIC, 0, 0, 0, "vxl.gl.texture: float16 luminance textures not supported by hardware!"},
        {"luminance", 0, "float", 0, VXL_ERR_GENERIC, 0, 0, 0, "vxl.gl.texture: float32 luminance textures not supported by hardware!"},
        {"lumalpha", 0, "float64", 1, VXL_ERR_GENERIC, 0, 0, 0, "vxl.gl.texture: float luminance alpha textures not supported by hardware!"},
        {"lumalpha", 0, "half", 0, VXL_ERR_GENERIC, 0, 0, 0, nullptr},
        {"lumalpha", 0, "float", 0, VXL_ERR_GENERIC, 0, 0, 0, "vxl.gl.texture: float32 luminance alpha textures not supported by hardware!"},
        {"rgb", 0, "float64", 1, VXL_ERR_GENERIC, 0, 0, 0, "vxl.gl.texture: float rgb textures not supported by hardware!"},
        {"rgb", 0, "half", 0, VXL_ERR_GENERIC, 0, 0, 0, "vxl.gl.texture: float16 rgb textures not supported by hardware!"},
        {"rgb", 0, "float", 0, VXL_ERR_GENERIC, 0, 0, 0, "vxl.gl.texture: float32 rgb textures not supported by hardware!"},
        {"argb", 0, "float64", 1, VXL_ERR_GENERIC, 0, 0, 0, "vxl.gl.texture: float rgba textures not supported by hardware!"},
        {"argb", 0, "half", 0, VXL_ERR_GENERIC, 0, 0, 0, "vxl.gl.texture: float16 rgba textures not supported by hardware!"},
        {"argb", 0, "float", 0, VXL_ERR_GENERIC, 0, 0, 0, "vxl.gl.texture: float32 rgba textures not supported by hardware!"},
        {"nothing", 0, "char", 1, VXL_ERR_GENERIC, 0, 0, 0, "vxl.gl.texture: unknown texture format."},
    };
    for (const grab_case &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.type + " " + std::to_string(c.float_target));
        test::capability_seam seam;
        // Just the float family is replaced; the rest of the record stays the driver's, so the
        // float32 and float16 rows also rely on its pixel_float flags.
        seam->pixel_float_target = c.float_target;
        uint32_t internal = 0, format = 0, datatype = 0;
        console.lines.clear();
        EXPECT_EQ(vxl_gl_texture_choose_internal_format(sym(c.mode), sym(c.type), &internal, &format, &datatype,
                                                        c.flags),
                  c.err);
        // The out parameters are compared on success only. After a refusal nothing is expected of
        // them, and the zeros in those rows are fillers.
        if (c.err == VXL_ERR_NONE) {
            EXPECT_EQ((std::vector<uint32_t>{format, datatype, internal}),
                      (std::vector<uint32_t>{c.format, c.datatype, c.internal}));
        }
        // The whole list is compared, so a success has to be silent and a refusal with a text has
        // to post exactly that one line.
        EXPECT_EQ(errors(), c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
    }
}

TEST_F(TextureFormat, GrabFormatsOfFloatsDepthAndUyvyFollowTheHardware)
{
    uint32_t internal = 0, format = 0, datatype = 0;
    {
        test::capability_seam seam;
        // Turns off 32-bit floats only. The half request below still succeeds, which shows that
        // the two sizes are checked against separate flags.
        seam->pixel_float32 = 0;
        EXPECT_EQ(vxl_gl_texture_choose_internal_format(sym("argb"), sym("float32"), &internal, &format, &datatype, 0),
                  VXL_ERR_GENERIC);
        EXPECT_EQ(errors(), std::vector<std::string>{"vxl.gl.texture: float rgba textures not supported by hardware!"});
        EXPECT_EQ(vxl_gl_texture_choose_internal_format(sym("argb"), sym("half"), &internal, &format, &datatype, 0),
                  VXL_ERR_NONE); // float16 asks its own
    }
    // Depth from the bits of the depth buffer.
    GLint bits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &bits);
    // Maps the depth buffer of the context under test to the internal format expected: 24 bits
    // give GL_DEPTH_COMPONENT24. Any other size than 16, 24 or 32 gives 0, and the request is then
    // expected to fail.
    const uint32_t by_bits = bits == 32 ? GL_DEPTH_COMPONENT32 : bits == 24 ? GL_DEPTH_COMPONENT24
                             : bits == 16                   ? GL_DEPTH_COMPONENT16
                                                            : 0;
    console.lines.clear();
    const vxl_err depth = vxl_gl_texture_choose_internal_format(sym("depth"), sym("long"), &internal, &format,
                                                                &datatype, 0);
    EXPECT_EQ(depth, by_bits ? VXL_ERR_NONE : VXL_ERR_GENERIC);
    if (by_bits) {
        EXPECT_EQ((std::vector<uint32_t>{format, datatype, internal}),
                  (std::vector<uint32_t>{GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, by_bits}));
    }
    {
        test::capability_seam seam;
        // The capability is enough to refuse by itself, with a text of its own, whatever the depth
        // buffer's size.
        seam->texture_depth = 0;
        console.lines.clear();
        EXPECT_EQ(vxl_gl_texture_choose_internal_format(sym("depth"), sym("long"), &internal, &format, &datatype, 0),
                  VXL_ERR_GENERIC);
        EXPECT_EQ(errors(), std::vector<std::string>{"vxl.gl.texture: depth textures not supported by hardware!"});
    }
    // A type the depth and uyvy rows do not name sets only the format.
    internal = datatype = 7;
    EXPECT_EQ(vxl_gl_texture_choose_internal_format(sym("depth"), sym("float64"), &internal, &format, &datatype, 0),
              VXL_ERR_NONE);
    EXPECT_EQ((std::vector<uint32_t>{format, datatype, internal}), (std::vector<uint32_t>{GL_DEPTH_COMPONENT, 7, 7}));
    {
        // With no 4:2:2 extension listed, uyvy is not treated as a known layout at all: the
        // message is the one for an unknown format, not one about missing uyvy support.
        test::extension_seam seam("GL_ARB_multitexture");
        console.lines.clear();
        EXPECT_EQ(vxl_gl_texture_choose_internal_format(sym("uyvy"), sym("char"), &internal, &format, &datatype, 0),
                  VXL_ERR_GENERIC);
        EXPECT_EQ(errors(), std::vector<std::string>{"vxl.gl.texture: unknown texture format."});
    }
    // A null type symbol is reported as an invalid pointer while a context is current. The call
    // after the context is cleared passes valid symbols and gets the same error, so each cause is
    // shown on its own.
    EXPECT_EQ(vxl_gl_texture_choose_internal_format(sym("argb"), nullptr, &internal, &format, &datatype, 0),
              VXL_ERR_INVALID_PTR);
    vxl_gl_set_context(nullptr);
    EXPECT_EQ(vxl_gl_texture_choose_internal_format(sym("argb"), sym("char"), &internal, &format, &datatype, 0),
              VXL_ERR_INVALID_PTR);
    test::gl_shared::get().context();
}

} // namespace
