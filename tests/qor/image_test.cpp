// Host image surfaces, the PNG, JPEG and TIFF writers and the image object
// that reads files back into surfaces.
#include "qor/qor.h"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Four single bytes in memory order blue, green, red, alpha, with no padding between them.
// make_surface copies a vector of these straight into a pixel buffer and pixels_of reads the bytes
// back in the same order, so reordering the members would swap colours in every comparison.
struct bgra {
    unsigned char b, g, r, a;
};

struct surface_free {
    void operator()(qor_jsurface *s) const { jgraphics_surface_destroy(s); }
};
using surface_ptr = std::unique_ptr<qor_jsurface, surface_free>;

// A surface owning a copy of the pixels, rows packed.
surface_ptr make_surface(long w, long h, const std::vector<bgra> &px)
{
    // The buffer must come from sysmem_newptr because the surface is handed sysmem_freeptr to
    // release it. From creation on the surface owns the copy, and px may go away.
    auto *data = static_cast<unsigned char *>(sysmem_newptr(long(px.size() * 4)));
    std::memcpy(data, px.data(), px.size() * 4);
    return surface_ptr(jgraphics_image_surface_create_for_data(data, QOR_JGRAPHICS_FORMAT_ARGB32, w, h, w * 4,
                                                               sysmem_freeptr, data));
}

// Copies the pixels out row by row, top row first, so that index y * w + x matches the vectors
// given to make_surface. A refused lock leaves p null and gives an empty vector.
std::vector<bgra> pixels_of(qor_jsurface *s)
{
    const long w = jgraphics_image_surface_get_width(s), h = jgraphics_image_surface_get_height(s);
    const unsigned char *p = nullptr;
    long rowbytes = 0, bpp = 0;
    jgraphics_image_surface_lockpixels_readonly(s, 0, 0, w, h, &p, &rowbytes, &bpp);
    std::vector<bgra> out;
    for (long y = 0; p && y < h; ++y)
        for (long x = 0; x < w; ++x) {
            // Rows are stepped by the surface's own row length, not by w * 4, since a surface may
            // pad its rows. With 16 bytes a row, pixel x 1, y 2 starts at byte 2 * 16 + 4 = 36.
            const unsigned char *q = p + y * rowbytes + x * 4;
            out.push_back({q[0], q[1], q[2], q[3]});
        }
    jgraphics_image_surface_unlockpixels_readonly(s, p);
    return out;
}

struct image_free {
    void operator()(void *o) const { object_free(o); }
};
using image_ptr = std::unique_ptr<void, image_free>;

// The full path travels as one symbol argument. When no object can be made the returned pointer is
// empty, which the refusal test compares with nullptr; the deleter does not run for an empty
// pointer.
image_ptr open_image(const std::string &fullname)
{
    qor_atom a;
    atom_setsym(&a, gensym(fullname.c_str()));
    return image_ptr(object_new_typed(gensym("nobox"), gensym("sketch_image"), 1, &a));
}

// Hands back a plain pointer that no surface_ptr takes over, so the tests keep the image alive
// while they read from it.
qor_jsurface *surface_of(void *image)
{
    return static_cast<qor_jsurface *>(object_method(image, gensym("get_image_surface_no_premultiply")));
}

// The path call splits a full name into folder and file, so a dummy file name is added to make the
// whole of the folder come out as the path id. A failure gives 0, which the round trip test
// asserts against.
short folder_id(const std::string &folder)
{
    char file[QOR_MAX_FILENAME_CHARS];
    short path = 0;
    return path_frompotentialpathname((folder + "/x").c_str(), &path, file) == 0 ? path : 0;
}

// PNG numbers are big-endian. The casts to unsigned char stop bytes above 127 from being
// sign-extended into the higher bits. Bytes 00 00 16 25 in hex give 22 * 256 + 37 = 5669.
uint32_t be32(const std::string &s, size_t at)
{
    return uint32_t((unsigned char)s[at]) << 24 | uint32_t((unsigned char)s[at + 1]) << 16 |
           uint32_t((unsigned char)s[at + 2]) << 8 | uint32_t((unsigned char)s[at + 3]);
}

// The value of a short tag in the first directory of a little-endian TIFF.
long tiff_tag(const std::string &f, unsigned tag)
{
    auto u16 = [&](size_t at) { return unsigned((unsigned char)f[at]) | unsigned((unsigned char)f[at + 1]) << 8; };
    // The length 4 is spelled out because the signature ends in a zero byte, which a plain C
    // string compare would drop. Anything shorter than the 8-byte header gives -1, the same answer
    // as a tag that is not there.
    if (f.size() < 8 || f.compare(0, 4, "II*\0", 4) != 0)
        return -1;
    size_t ifd = u16(4) | size_t(u16(6)) << 16;
    for (unsigned i = 0, n = u16(ifd); i < n; ++i) {
        // A directory is a 2-byte entry count followed by 12-byte entries, each with its tag at
        // byte 0 and its value at byte 8. For a directory at offset 8 the second entry starts at 8
        // + 2 + 12 = 22.
        size_t e = ifd + 2 + 12 * i;
        if (u16(e) == tag)
            return long(u16(e + 8));
    }
    return -1;
}

// 5 x 3 with every alpha kind the codecs treat apart: opaque, partial, clear.
const long W = 5, H = 3;
// Row 0 is opaque, row 1 has alpha 128, and row 2 has alpha 40 apart from its first pixel, which
// is clear. With opaque set, all alphas are 255, as JPEG needs.
std::vector<bgra> sample(bool opaque)
{
    std::vector<bgra> px;
    for (long y = 0; y < H; ++y)
        for (long x = 0; x < W; ++x) {
            unsigned a = opaque || y == 0 ? 255 : y == 1 ? 128 : x == 0 ? 0 : 40;
            // Colours are premultiplied, rounding down, so none exceeds its alpha. The first pixel
            // of row 1 has red 40 * 128 / 255 = 20 and blue 200 * 128 / 255 = 100.
            auto c = [&](unsigned v) { return (unsigned char)(v * a / 255); };
            px.push_back({c(40 + 30 * x), c(90 + 20 * y), c(200 - 10 * x), (unsigned char)a});
        }
    return px;
}

} // namespace

TEST(ImageSurface, CreationChecksItsArguments)
{
    unsigned char buf[64] = {};
    struct row {
        unsigned char *data;
        long format, w, h, rowbytes;
        bool made;
    } rows[] = {
        {buf, 0, 4, 2, 16, true}, {buf, 0, 3, 2, 16, true},  {nullptr, 0, 4, 2, 16, false},
        {buf, 1, 4, 2, 16, false}, {buf, 0, 0, 2, 16, false}, {buf, 0, 4, 0, 16, false},
        {buf, 0, 5, 2, 16, false}, {buf, 0, 4, 2, -16, false},
    };
    // A row must hold w * 4 bytes: 3 pixels in 16 bytes pass with padding, while 5 pixels need 20
    // and are refused. The other refusals each spoil one argument.
    for (const row &r : rows) {
        surface_ptr s(jgraphics_image_surface_create_for_data(r.data, r.format, r.w, r.h, r.rowbytes, nullptr, nullptr));
        EXPECT_EQ(s != nullptr, r.made) << r.w << "x" << r.h << " rowbytes " << r.rowbytes;
        if (s) {
            EXPECT_EQ(jgraphics_image_surface_get_width(s.get()), r.w);
            EXPECT_EQ(jgraphics_image_surface_get_height(s.get()), r.h);
        }
    }
}

TEST(ImageSurface, DestroyFreesTheBufferAndLocksStayInside)
{
    // Static, because a lambda passed as a plain function pointer cannot capture a local variable.
    static int freed = 0;
    unsigned char buf[4 * 16] = {};
    qor_jsurface *s = jgraphics_image_surface_create_for_data(buf, 0, 3, 4, 16, [](void *a) { freed += a != nullptr; },
                                                              buf);
    ASSERT_NE(s, nullptr);
    struct row {
        long x, y, w, h;
        long offset; // -1: refused
    } rows[] = {{0, 0, 3, 4, 0}, {1, 2, 2, 2, 2 * 16 + 4}, {2, 3, 1, 1, 3 * 16 + 8}, {1, 0, 3, 1, -1},
                {0, 1, 1, 4, -1}, {-1, 0, 1, 1, -1},       {0, 0, -1, 1, -1}};
    // An accepted lock points at y * 16 + x * 4 in the original buffer. The area must end inside
    // the surface: x 1 with width 3 ends at 4, past the 3 pixels, although the padded row has room
    // for it.
    for (const row &r : rows) {
        const unsigned char *p = nullptr;
        long rowbytes = -1, bpp = -1;
        jgraphics_image_surface_lockpixels_readonly(s, r.x, r.y, r.w, r.h, &p, &rowbytes, &bpp);
        if (r.offset < 0) {
            EXPECT_EQ(p, nullptr) << r.x << "," << r.y;
        } else {
            EXPECT_EQ(p, buf + r.offset);
            EXPECT_EQ(rowbytes, 16);
            EXPECT_EQ(bpp, 4);
        }
        jgraphics_image_surface_unlockpixels_readonly(s, p);
    }
    jgraphics_surface_destroy(s);
    EXPECT_EQ(freed, 1);
}

// Each format written and read back: PNG stores colour straight and TIFF
// premultiplied, both giving back the surface exactly; JPEG has no alpha and
// loses a little colour.
TEST(ImageFiles, RoundTripEveryFormat)
{
    test::temp_folder dir;
    const short path = folder_id(dir.path());
    ASSERT_NE(path, 0);
    struct row {
        const char *file;
        bool opaque;
        int tolerance;
    } rows[] = {{"a.png", false, 0}, {"a.tiff", false, 0}, {"a.jpg", true, 4}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.file);
        const std::vector<bgra> px = sample(r.opaque);
        surface_ptr s = make_surface(W, H, px);
        // The PNG and JPEG writers take a surface, a file name and a folder id, while the TIFF
        // writer takes a full path and the raw packed pixels, starting at the blue byte of the
        // first one.
        qor_err e;
        if (std::string(r.file).ends_with(".png"))
            e = jgraphics_image_surface_writepng(s.get(), r.file, path, 72);
        else if (std::string(r.file).ends_with(".jpg"))
            e = jgraphics_image_surface_writejpeg(s.get(), r.file, path);
        else
            e = qor_image_write_tiff(dir.file(r.file).c_str(), &px[0].b, W, H, W * 4,
                                     QOR_TIFF_COMPRESSION_LZW);
        ASSERT_EQ(e, QOR_ERR_NONE);
        image_ptr image = open_image(dir.file(r.file));
        ASSERT_NE(image, nullptr);
        qor_jsurface *back = surface_of(image.get());
        // The size is asserted before the pixel loop, which indexes the pixels read back by the
        // count of those written.
        ASSERT_EQ(jgraphics_image_surface_get_width(back), W);
        ASSERT_EQ(jgraphics_image_surface_get_height(back), H);
        const std::vector<bgra> got = pixels_of(back);
        for (size_t i = 0; i < px.size(); ++i) {
            EXPECT_EQ(got[i].a, px[i].a) << "pixel " << i;
            EXPECT_NEAR(got[i].r, px[i].r, r.tolerance) << "pixel " << i;
            EXPECT_NEAR(got[i].g, px[i].g, r.tolerance) << "pixel " << i;
            EXPECT_NEAR(got[i].b, px[i].b, r.tolerance) << "pixel " << i;
        }
    }
}

TEST(ImageFiles, WrittenFilesCarryTheirSettings)
{
    test::temp_folder dir;
    const short path = folder_id(dir.path());
    surface_ptr s = make_surface(W, H, sample(false));
    // PNG: the resolution in pixels per metre, only when one is given.
    ASSERT_EQ(jgraphics_image_surface_writepng(s.get(), "dpi.png", path, 144), QOR_ERR_NONE);
    ASSERT_EQ(jgraphics_image_surface_writepng(s.get(), "nodpi.png", path, 0), QOR_ERR_NONE);
    const std::string png = dir.read("dpi.png");
    size_t at = png.find("pHYs");
    ASSERT_NE(at, std::string::npos);
    // The chunk's data follows its four-letter name: two 4-byte resolutions, then the unit byte at
    // 4 + 8 = 12. 144 dots per inch divided by 0.0254 metres is 5669.3, stored as 5669.
    EXPECT_EQ(be32(png, at + 4), 5669u);
    EXPECT_EQ(png[at + 12], 1); // unit: metre
    EXPECT_EQ(dir.read("nodpi.png").find("pHYs"), std::string::npos);
    // TIFF: the compression asked for and associated alpha.
    const std::vector<bgra> px = sample(false);
    ASSERT_EQ(qor_image_write_tiff(dir.file("lzw.tiff").c_str(), &px[0].b, W, H, W * 4, QOR_TIFF_COMPRESSION_LZW),
              QOR_ERR_NONE);
    const std::string tiff = dir.read("lzw.tiff");
    EXPECT_EQ(tiff_tag(tiff, 259), 5);  // compression
    EXPECT_EQ(tiff_tag(tiff, 338), 1);  // extra sample: associated alpha
    EXPECT_EQ(tiff_tag(tiff, 277), 4);  // samples per pixel
}

TEST(ImageFiles, FailedWritesLeaveNoFile)
{
    test::temp_folder dir;
    const short path = folder_id(dir.path());
    surface_ptr s = make_surface(W, H, sample(true));
    // Each call has one thing wrong: no surface, an empty name, a folder id of 0, then a subfolder
    // that does not exist. The check at the end that the folder is empty covers all the writes in
    // this test.
    EXPECT_NE(jgraphics_image_surface_writepng(nullptr, "x.png", path, 72), QOR_ERR_NONE);
    EXPECT_NE(jgraphics_image_surface_writepng(s.get(), "", path, 72), QOR_ERR_NONE);
    EXPECT_NE(jgraphics_image_surface_writejpeg(s.get(), "x.jpg", 0), QOR_ERR_NONE);
    EXPECT_NE(jgraphics_image_surface_writepng(s.get(), "missing/x.png", path, 72), QOR_ERR_NONE);
    // Wider than JPEG allows: the writer fails part way and removes the file.
    std::vector<bgra> wide(65501, bgra{1, 2, 3, 255});
    surface_ptr w = make_surface(65501, 1, wide);
    EXPECT_NE(jgraphics_image_surface_writejpeg(w.get(), "wide.jpg", path), QOR_ERR_NONE);
    EXPECT_NE(qor_image_write_tiff(dir.file("x.tiff").c_str(), &wide[0].b, 4, 1, 16, 12345), QOR_ERR_NONE);
    // Four pixels need 16 bytes a row, so 8 is refused. The call before it has a good row length
    // and fails on its compression number alone.
    EXPECT_NE(qor_image_write_tiff(dir.file("x.tiff").c_str(), &wide[0].b, 4, 1, 8, 5), QOR_ERR_NONE);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(ImageObject, RefusesWhatItCannotRead)
{
    test::temp_folder dir;
    surface_ptr s = make_surface(W, H, sample(true));
    ASSERT_EQ(jgraphics_image_surface_writepng(s.get(), "good.png", folder_id(dir.path()), 72), QOR_ERR_NONE);
    const std::string good = dir.read("good.png");
    dir.write("text.png", "not an image at all");
    // Half of a good file still starts with a valid PNG signature, so the refusal has to come from
    // reading the rest and not from telling the format.
    dir.write("cut.png", good.substr(0, good.size() / 2));
    dir.write("cut.jpg", std::string("\xFF\xD8\xFF\xE0", 4));
    // A complete TIFF header whose directory offset is 8, exactly the end of the file, so there is
    // no directory to read. The explicit length keeps the zero bytes in the string.
    dir.write("cut.tiff", std::string("II*\0\x08\0\0\0", 8));
    dir.write("empty.png", "");
    for (const char *name : {"text.png", "cut.png", "cut.jpg", "cut.tiff", "empty.png", "missing.png"})
        EXPECT_EQ(open_image(dir.file(name)), nullptr) << name;
    // The format is told by the bytes, not the name.
    std::filesystem::copy_file(dir.file("good.png"), dir.file("named.jpg"));
    image_ptr named = open_image(dir.file("named.jpg"));
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(surface_of(named.get())), W);
}
