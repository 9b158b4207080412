// The pixel buffer object on the binary's 64x64 context: its size rule and
// refusals, matrix data through the buffer and back into matrices of every
// layout it holds, and pixels read from the framebuffer and a texture.
#include "gl/context/gl_procs.hpp"
#include "texture_fixture.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using test::L;
using test::S;
using test::sym;

// Moves pixels into pixel buffer objects and out again, and compares the bytes. Data enters by
// from_matrix, readpixels or fromtexture and leaves by to_matrix, which turns the rows upside down
// and, for four char planes, reverses the bytes of each cell. The buffer's size is worked out from
// its dim, type and planecount when it is bound, and the refusal tests look for the error text on
// the console. The fixture owns the buffers it hands out and frees them before the base fixture is
// torn down.
class PixelBuffer : public test::texture_test {
protected:
    // The pointer is borrowed: made_ owns the buffer until TearDown. EXPECT is used because the
    // fatal ASSERT form cannot stand in a function that returns a value.
    vxl_gl_pbo *pbo()
    {
        auto *x = static_cast<vxl_gl_pbo *>(vxl_object_new(sym("vxl_gl_pbo")));
        EXPECT_NE(x, nullptr);
        made_.emplace_back(x);
        return x;
    }
    void TearDown() override
    {
        // The buffers must be freed first, while what the base fixture set up is still in place.
        made_.clear();
        test::texture_test::TearDown();
    }
    static vxl_err call(vxl_gl_pbo *x, const char *msg, const void *a = nullptr, const void *b = nullptr)
    {
        // The method result is pointer-sized and carries an error code, so it goes through
        // intptr_t before it is narrowed.
        return vxl_err(intptr_t(vxl_object_method(x, sym(msg), a, b)));
    }
    static char *data_of(void *m)
    {
        char *d = nullptr;
        vxl_object_method(m, _vxl_sym_getdata, &d);
        return d;
    }
    // Fills every byte of the matrix from its index.
    static void fill(void *m)
    {
        const vxl_matrix_info i = test::info_of(m);
        char *d = data_of(m);
        // With k * 7 alone the bytes would repeat after 256. Adding k / 251 shifts the pattern:
        // byte 0 is 0, while byte 256 is 1792 + 1, which is 1 modulo 256. Data copied from the
        // wrong place is then more likely to show.
        for (int64_t k = 0; k < i.size; ++k)
            d[k] = char(k * 7 + k / 251);
    }
    std::string errors() const
    {
        std::string all;
        for (const std::string &t : console.texts(QOR_CONSOLE_ERROR))
            all += t + "\n";
        return all;
    }

private:
    struct freer {
        // The object came from vxl_object_new, so it has to go back through vxl_object_free and
        // not through delete.
        void operator()(vxl_gl_pbo *x) const { vxl_object_free(x); }
    };
    std::vector<std::unique_ptr<vxl_gl_pbo, freer>> made_;
};

TEST_F(PixelBuffer, TheSizeFollowsTheAttributesAtTheNextBind)
{
    vxl_gl_pbo *x = pbo();
    set(x, "dim", {L(640), L(480)});
    ASSERT_EQ(call(x, "bind"), VXL_ERR_NONE);
    // Only dim was set, so the factor 4 comes from the defaults, four planes of one byte each:
    // 1228800 bytes.
    EXPECT_EQ(x->size, 640 * 480 * 4);
    EXPECT_GT(x->id, 0);
    EXPECT_EQ(call(x, "unbind"), VXL_ERR_NONE);
    set(x, "type", {S("float32")});
    EXPECT_EQ(x->size, 640 * 480 * 4); // nothing happens before the bind
    ASSERT_EQ(call(x, "bind"), VXL_ERR_NONE);
    EXPECT_EQ(x->size, 640 * 480 * 4 * 4);
    GLint held = 0;
    // Asks GL itself for the size, which works only while the buffer is bound to the pack target.
    // That is why the unbind comes after it.
    vxl::gl::call<vxl::gl::slot_GetBufferParameteriv>(GLenum(GL_PIXEL_PACK_BUFFER), GLenum(GL_BUFFER_SIZE), &held);
    EXPECT_EQ(held, 640 * 480 * 4 * 4);
    call(x, "unbind");
    EXPECT_EQ(call(x, "destroy"), VXL_ERR_NONE);
    EXPECT_EQ(x->id, -1);
    EXPECT_EQ(x->size, 0);
}

// The size is a product of numbers set by the user, so it has to be checked before it is used. A
// refused buffer keeps a size of 0 and leaves no GL error behind.
TEST_F(PixelBuffer, ASizeThatOverflowsOrIsNotPositiveIsRefused)
{
    struct size_case {
        long width, height, planes;
    };
    // The last two cases overflow 64 bits: 2^40 * 2^40 is 2^80, which would wrap to 0, and 2^62 *
    // 2 is 2^63, one more than the largest signed value.
    const size_case cases[] = {{0, 10, 4}, {10, -1, 4}, {10, 10, 0}, {1L << 40, 1L << 40, 4}, {1L << 62, 2, 1}};
    for (const size_case &c : cases) {
        SCOPED_TRACE(c.width);
        console.lines.clear();
        vxl_gl_pbo *x = pbo();
        set(x, "dim", {L(c.width), L(c.height)});
        set(x, "planecount", {L(c.planes)});
        EXPECT_EQ(call(x, "bind"), VXL_ERR_GENERIC);
        EXPECT_EQ(x->size, 0);
        EXPECT_NE(errors().find("vxl.gl.pbo: invalid buffer size"), std::string::npos);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The buffer keeps its default layout of four char planes. The second case matches it in type, so
// the check of the plane count is reached.
TEST_F(PixelBuffer, AMatrixOfAnotherTypeOrPlaneCountIsRefused)
{
    vxl_gl_pbo *x = pbo();
    set(x, "dim", {L(8), L(8)});
    struct refusal_case {
        const char *type;
        long planes;
        const char *message;
    };
    const refusal_case cases[] = {{"float32", 4, "vxl.gl.pbo: matrix and pbo have different types"},
                                  {"char", 1, "vxl.gl.pbo: matrix and pbo have different planecounts"}};
    for (const refusal_case &c : cases) {
        console.lines.clear();
        test::matrix_ptr m = test::make(c.type, c.planes, {8, 8});
        const vxl_matrix_info i = test::info_of(m.get());
        EXPECT_EQ(call(x, "to_matrix", &i, data_of(m.get())), VXL_ERR_GENERIC);
        EXPECT_NE(errors().find(c.message), std::string::npos) << c.message;
        call(x, "unbind");
    }
}

// The smaller matrix takes a corner of the picture rather than a scaled copy. The bytes of a cell
// are reversed on the way out but not on the way in, so a round trip does not give back the same
// cell.
TEST_F(PixelBuffer, AFourPlaneCharBufferLandsUpsideDownInASmallerMatrixAsArgb)
{
    test::matrix_ptr big = test::make("char", 4, {640, 480});
    fill(big.get());
    const vxl_matrix_info from = test::info_of(big.get());
    vxl_gl_pbo *x = pbo();
    ASSERT_EQ(call(x, "from_matrix", &from, data_of(big.get())), VXL_ERR_NONE);
    EXPECT_EQ(x->size, 640 * 480 * 4);
    test::matrix_ptr small = test::make("char", 4, {320, 240});
    const vxl_matrix_info to = test::info_of(small.get());
    ASSERT_EQ(call(x, "to_matrix", &to, data_of(small.get())), VXL_ERR_NONE);
    const auto *src = reinterpret_cast<const unsigned char *>(data_of(big.get()));
    const auto *dst = reinterpret_cast<const unsigned char *>(data_of(small.get()));
    // Mismatches are counted, so a failure is one line and not up to 320 * 240 * 4 = 307200.
    long wrong = 0;
    // Source row 0 lands in row 239 of the small matrix, and byte 0 of a cell comes from source
    // byte 3. The target is stepped by its dimstride, the source by 640 * 4 bytes.
    for (int64_t y = 0; y < 240; ++y)
        for (int64_t px = 0; px < 320; ++px)
            for (int b = 0; b < 4; ++b)
                wrong += dst[(239 - y) * to.dimstride[1] + px * 4 + b] != src[y * 640 * 4 + px * 4 + 3 - b];
    EXPECT_EQ(wrong, 0);
}

// Unlike four char planes, these layouts keep the byte order within a cell, and just the rows are
// turned over.
TEST_F(PixelBuffer, OtherLayoutsCopyWholeCellsIntoMatricesOfTheirOwnLayout)
{
    struct layout_case {
        const char *type;
        long planes;
        int64_t cell;
    };
    // The cell size is planes times the bytes of the type: 4 float32 planes make 16, 2 long planes
    // make 8.
    const layout_case cases[] = {{"char", 1, 1}, {"char", 3, 3}, {"float32", 4, 16}, {"long", 2, 8}};
    for (const layout_case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.planes));
        test::matrix_ptr in = test::make(c.type, c.planes, {13, 7});
        fill(in.get());
        const vxl_matrix_info from = test::info_of(in.get());
        vxl_gl_pbo *x = pbo();
        ASSERT_EQ(call(x, "from_matrix", &from, data_of(in.get())), VXL_ERR_NONE);
        test::matrix_ptr out = test::make(c.type, c.planes, {13, 7});
        const vxl_matrix_info to = test::info_of(out.get());
        ASSERT_EQ(call(x, "to_matrix", &to, data_of(out.get())), VXL_ERR_NONE);
        long wrong = 0;
        // Row 0 is expected in row 6. Each comparison covers the 13 cells of a row and leaves out
        // the padding that may follow them in the output.
        for (int64_t y = 0; y < 7; ++y)
            wrong += std::memcmp(data_of(out.get()) + (6 - y) * to.dimstride[1],
                                 data_of(in.get()) + y * 13 * c.cell, size_t(13 * c.cell)) != 0;
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(PixelBuffer, FromMatrixRefusesARecordHoldingFewerBytesThanItCopies)
{
    test::matrix_ptr m = test::make("char", 4, {16, 16});
    vxl_matrix_info short_record = test::info_of(m.get());
    // The record is a copy, so the matrix keeps its real size. A 16x16 matrix of four char planes
    // needs 1024 bytes, and the record now claims 100.
    short_record.size = 100;
    vxl_gl_pbo *x = pbo();
    EXPECT_EQ(call(x, "from_matrix", &short_record, data_of(m.get())), VXL_ERR_GENERIC);
    EXPECT_NE(errors().find("vxl.gl.pbo: matrix holds fewer bytes than the pixel buffer"), std::string::npos);
    EXPECT_EQ(call(x, "from_matrix", nullptr, data_of(m.get())), VXL_ERR_GENERIC);
}

TEST_F(PixelBuffer, ReadPixelsTakesTheFramebufferFromTheOffset)
{
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // The scissor box limits the second clear, so red covers just the pixels (0, 0) to (1, 1) and
    // the rest stays green.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 2, 2);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    vxl_gl_pbo *x = pbo();
    set(x, "dim", {L(4), L(4)});
    set(x, "offset", {L(1), L(1)});
    ASSERT_EQ(call(x, "readpixels"), VXL_ERR_NONE);
    test::matrix_ptr m = test::make("char", 4, {4, 4});
    const vxl_matrix_info i = test::info_of(m.get());
    ASSERT_EQ(call(x, "to_matrix", &i, data_of(m.get())), VXL_ERR_NONE);
    // The framebuffer's pixel (1, 1) is red. Buffer rows are written from
    // the start of the matrix rows, while the y offset shifts the rows they
    // land in: buffer row 0 goes to matrix row 2, and row 3 and the last
    // column stay as they were.
    const unsigned char red[4] = {255, 255, 0, 0}, green[4] = {255, 0, 255, 0}, none[4] = {};
    struct cell_case {
        int64_t x, y;
        const unsigned char *expected;
    };
    // Buffer row r lands in matrix row 2 - r. Cell (0, 2) is thus framebuffer pixel (1, 1), which
    // is red, and cell (1, 2) is pixel (2, 1), already outside the red square.
    const cell_case cells[] = {{0, 2, red}, {1, 2, green}, {0, 1, green}, {0, 0, green}, {0, 3, none}, {3, 2, none}};
    for (const cell_case &c : cells)
        EXPECT_EQ(std::memcmp(cell<unsigned char>(m.get(), c.x, c.y), c.expected, 4), 0) << c.x << " " << c.y;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(PixelBuffer, FromTextureTakesTheTexturesSizeAndThePlanesOfTheFormat)
{
    // A texture of known colours is drawn over the whole of a capture into
    // t: the buffer reads t's framebuffer, so it must hold those colours.
    test::matrix_ptr m = test::make("char", 4, {64, 64});
    for (int64_t y = 0; y < 64; ++y)
        for (int64_t px = 0; px < 64; ++px) {
            // The colour encodes the position, so a shifted or flipped result differs. The largest
            // value is 63 * 4 = 252, which fits in a byte.
            const unsigned char argb[4] = {255, (unsigned char)(px * 4), (unsigned char)(y * 4), 77};
            std::memcpy(cell<unsigned char>(m.get(), px, y), argb, 4);
        }
    // Nearest filtering keeps neighbouring texels from being blended, which an exact comparison of
    // bytes needs.
    void *source = texture();
    set(source, "filter", {S("nearest")});
    ASSERT_EQ(give(source, m.get()), VXL_ERR_NONE);
    void *t = texture();
    set(t, "dim", {L(64), L(64)});
    ASSERT_EQ(vxl_gl_texture_begin_capture(t, sym("begin_capture"), 0, nullptr), VXL_ERR_NONE);
    draw_through(source);
    ASSERT_EQ(vxl_gl_texture_end_capture(t, sym("end_capture"), 0, nullptr), VXL_ERR_NONE);

    vxl_gl_pbo *two = pbo();
    EXPECT_EQ(vxl_err(intptr_t(vxl_object_method(two, sym("fromtexture"), t, (void *)(intptr_t)GL_LUMINANCE_ALPHA))),
              VXL_ERR_NONE);
    // The two planes follow from the format argument, and the dimensions below come from the
    // texture, since neither was set on the buffer.
    EXPECT_EQ(two->planecount, 2);
    EXPECT_EQ(two->dim[0], 64);
    EXPECT_EQ(two->dim[1], 64);
    EXPECT_EQ(two->type, sym("char"));

    vxl_gl_pbo *x = pbo();
    ASSERT_EQ(vxl_err(intptr_t(vxl_object_method(x, sym("fromtexture"), t, (void *)(intptr_t)GL_BGRA))),
              VXL_ERR_NONE);
    test::matrix_ptr out = test::make("char", 4, {64, 64});
    const vxl_matrix_info to = test::info_of(out.get());
    ASSERT_EQ(call(x, "to_matrix", &to, data_of(out.get())), VXL_ERR_NONE);
    long wrong = 0;
    // No flip is expected here: after the upload, the drawing and the read back, the picture
    // matches the source matrix cell by cell.
    for (int64_t y = 0; y < 64; ++y)
        for (int64_t px = 0; px < 64; ++px)
            wrong += std::memcmp(cell<unsigned char>(out.get(), px, y), cell<unsigned char>(m.get(), px, y), 4) != 0;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
