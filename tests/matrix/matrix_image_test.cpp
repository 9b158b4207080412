// Matrices to image surfaces and back, image export with its naming rules,
// import through the host's image object, and the temporary-folder copy.
#include "support/atoms.hpp"
#include "support/console_capture.hpp"
#include "support/temp_folder.hpp"
#include "support/matrix.hpp"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using test::atoms;
using test::info_of;
using test::L;
using test::make;
using test::matrix_ptr;
using test::P;
using test::record;
using test::S;
using argb = std::array<unsigned char, 4>; // planes 0 to 3: alpha, red, green, blue

// unique_ptr does not call its deleter on null, so a surface_ptr can hold the null answer of a
// matrix that gives no surface.
struct surface_free {
    void operator()(qor_jsurface *s) const { jgraphics_surface_destroy(s); }
};
using surface_ptr = std::unique_ptr<qor_jsurface, surface_free>;

// The strides are byte counts read afresh on each call, so the address is right for any plane
// count or row padding. The matrix must have data: a null data pointer is not caught here.
unsigned char *cell_of(void *m, int64_t x, int64_t y)
{
    void *d = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &d);
    const vxl_matrix_info i = info_of(m);
    return static_cast<unsigned char *>(d) + x * i.dimstride[0] + y * i.dimstride[1];
}

// Reads four consecutive bytes, so the matrix must be "char" with four planes. Tests of one-plane
// matrices read through cell_of instead.
argb cell(void *m, int64_t x, int64_t y)
{
    const unsigned char *c = cell_of(m, x, y);
    return {c[0], c[1], c[2], c[3]};
}

// A "char" 4-plane matrix of w x h cells.
matrix_ptr image_matrix(int64_t w, int64_t h, const std::function<argb(int64_t, int64_t)> &f)
{
    matrix_ptr m = make(record("char", 4, {w, h}));
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x)
            std::ranges::copy(f(x, y), cell_of(m.get(), x, y));
    return m;
}

// The caller owns the returned surface, and the smart pointer destroys it at the end of the test.
surface_ptr surface_of(void *m)
{
    return surface_ptr(static_cast<qor_jsurface *>(vxl_object_method(m, gensym("get_image_surface"))));
}

// The message returns a pointer-sized value, which is narrowed through intptr_t to get the error
// code back.
vxl_err from_surface(void *m, qor_jsurface *s)
{
    return vxl_err(intptr_t(vxl_object_method(m, gensym("from_image_surface"), s)));
}

// The atoms are taken by reference because the export writes the name of the saved file into atom
// 0, which the naming tests read afterwards.
vxl_err export_image(void *m, atoms &a)
{
    return vxl_err(intptr_t(vxl_object_method(m, gensym("export_image_surface"), P(long(a.size())), a.data())));
}

// The atoms are a copy here, so braced lists can be passed directly. The answer comes back in rv:
// the full path of the file that was found.
vxl_err import_image(void *m, atoms a, qor_atom *rv)
{
    return vxl_err(
        intptr_t(vxl_object_method(m, gensym("importmovie_as_surface"), P(long(a.size())), a.data(), rv)));
}

// Pixel bytes in memory: blue, green, red, alpha.
argb pixel(qor_jsurface *s, long x, long y)
{
    const unsigned char *p = nullptr;
    long rowbytes = 0, bpp = 0;
    jgraphics_image_surface_lockpixels_readonly(s, x, y, 1, 1, &p, &rowbytes, &bpp);
    // The bytes are copied out while the pixels are still locked. A lock that yields no pointer
    // reads as four zeros, so it shows up as a wrong pixel instead of a crash.
    argb out = p ? argb{p[0], p[1], p[2], p[3]} : argb{};
    jgraphics_image_surface_unlockpixels_readonly(s, p);
    return out;
}

// The exchange's arithmetic on one cell: premultiplied and rounded to nearest
// into the surface, un-premultiplied by the reciprocal of alpha on the way back.
argb through_surface(argb c)
{
    const unsigned a = c[0];
    argb out = c;
    for (int k = 1; k < 4; ++k) {
        // For cell {64, 255, 128, 3} the blue 3 becomes (3 * 64 + 127) / 255 = 1, and with k16 =
        // 65536 / 64 = 1024 it returns as (1 * 1024) >> 8 = 4. Red 255 becomes 64 and returns as
        // 256, hence the limit of 255. Alpha 0 has no reciprocal, and its colours are all 0.
        unsigned pre = (c[k] * a + 127) / 255, k16 = a ? 65536 / a : 0;
        out[k] = (unsigned char)(a == 0 || a == 255 ? pre : std::min(255u, (pre * k16) >> 8));
    }
    return out;
}

// Turns a folder's path into the host's path id by resolving a file name inside it. The "x" is
// only there to be split off into the unused file buffer. A folder that cannot be resolved gives
// 0.
short folder_id(const std::string &folder)
{
    char file[QOR_MAX_FILENAME_CHARS];
    short path = 0;
    return path_frompotentialpathname((folder + "/x").c_str(), &path, file) == 0 ? path : 0;
}

class MatrixImage : public ::testing::Test {
protected:
    // The default folder decides where bare export names are written, and the search path decides
    // where bare import names are found, so both point at the test's own folder. The old default
    // is read before it is replaced, for TearDown to put back.
    void SetUp() override
    {
        initialize();
        qor_dialog_reset();
        previous_default_ = path_getdefault();
        path_setdefault(folder_id(dir.path()));
        qor_searchpath_add(dir.path().c_str());
    }
    // dir is a member and is destroyed after TearDown, so its path is still valid when it is taken
    // off the search path.
    void TearDown() override
    {
        qor_searchpath_remove(dir.path().c_str());
        path_setdefault(previous_default_);
        qor_dialog_reset();
    }

    std::vector<std::string> files() const
    {
        std::vector<std::string> out;
        for (auto &e : std::filesystem::directory_iterator(dir.path()))
            out.push_back(e.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted to compare with a
        // literal list. Subfolders are listed by name but not entered.
        std::ranges::sort(out);
        return out;
    }

    // A PNG written by export, for import.
    void write_png(const std::string &name, void *m)
    {
        // The name already ends in .png and the export does not add a second one. A failed
        // assertion here leaves only this helper, and the calling test goes on.
        atoms a{S(dir.file(name).c_str()), S("png")};
        ASSERT_EQ(export_image(m, a), VXL_ERR_NONE);
    }

    test::temp_folder dir;
    test::console_capture console;

private:
    short previous_default_ = 0;
};

} // namespace

TEST_F(MatrixImage, SurfaceIsPremultipliedAndReadsBackUnpremultiplied)
{
    // In the first row alpha is 128: red 255 premultiplies to 128 and green 64 to 32, which then
    // return as 255 and 64. The third row shows that alpha 0 loses its colours for good, and the
    // last that a small value can come back changed, 3 as 4.
    struct row {
        argb cell, surface, back; // surface in memory order: blue, green, red, alpha
    } rows[] = {
        {{128, 255, 64, 0}, {0, 32, 128, 128}, {128, 255, 64, 0}},
        {{255, 255, 1, 100}, {100, 1, 255, 255}, {255, 255, 1, 100}},
        {{0, 200, 100, 50}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {{1, 255, 255, 255}, {1, 1, 1, 1}, {1, 255, 255, 255}},
        {{64, 255, 128, 3}, {1, 32, 64, 64}, {64, 255, 128, 4}},
    };
    const int64_t n = std::size(rows);
    // Both matrix rows hold the same cells, and the checks below read row 1, so a wrong row stride
    // in either direction is caught.
    matrix_ptr m = image_matrix(n, 2, [&](int64_t x, int64_t) { return rows[x].cell; });
    surface_ptr s = surface_of(m.get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(s.get()), n);
    EXPECT_EQ(jgraphics_image_surface_get_height(s.get()), 2);
    // The target starts with another type, plane count and number of dimensions, which shows that
    // reading a surface gives the matrix a whole new format.
    matrix_ptr back = make(record("float32", 3, {7, 7, 7}));
    ASSERT_EQ(from_surface(back.get(), s.get()), VXL_ERR_NONE);
    const vxl_matrix_info i = info_of(back.get());
    EXPECT_EQ(i.type, _vxl_sym_char);
    EXPECT_EQ(i.planecount, 4);
    EXPECT_EQ(i.dimcount, 2);
    EXPECT_EQ(i.dim[0], n);
    EXPECT_EQ(i.dim[1], 2);
    for (int64_t x = 0; x < n; ++x) {
        EXPECT_EQ(pixel(s.get(), long(x), 1), rows[x].surface) << "cell " << x;
        EXPECT_EQ(cell(back.get(), x, 1), rows[x].back) << "cell " << x;
        // Holds through_surface to the same literal table, so that the later tests can use it for
        // their expected values.
        EXPECT_EQ(through_surface(rows[x].cell), rows[x].back) << "cell " << x;
    }
}

// Other matrices pass through a "char" 4-plane copy of two dimensions; a
// one-dimensional matrix (row stride 0) is one row, its surface sized by width.
TEST_F(MatrixImage, AnyMatrixBecomesASurface)
{
    // The expected size comes from the first two dimensions only: {2, 2, 3} gives 2 x 2, and a
    // matrix with no dimensions listed gives 1 x 1.
    struct row {
        const char *type;
        int64_t planes;
        std::vector<int64_t> dims;
        long w, h;
    } rows[] = {
        {"char", 4, {3}, 3, 1}, {"char", 4, {}, 1, 1},      {"float32", 1, {3}, 3, 1},
        {"float32", 1, {3, 2}, 3, 2}, {"long", 2, {2, 2, 3}, 2, 2},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.type) + " planes " + std::to_string(r.planes) + " dims " +
                     std::to_string(r.dims.size()));
        matrix_ptr m = make(record(r.type, r.planes, r.dims));
        // Every plane of every cell at full scale: opaque white.
        const vxl_matrix_info i = info_of(m.get());
        void *d = nullptr;
        vxl_object_method(m.get(), _vxl_sym_getdata, &d);
        // i.size is in bytes and the step is the size of one plane's value, so the loop fills the
        // whole storage whatever the strides are.
        for (int64_t b = 0; b < i.size; b += vxl_matrix_info_typesize(&i)) {
            char *e = static_cast<char *>(d) + b;
            // Full scale depends on the type: 1.0 for float32, but 255 for long, which is taken as
            // a byte value and not as a fraction.
            if (i.type == _vxl_sym_char)
                *reinterpret_cast<unsigned char *>(e) = 255;
            else if (i.type == _vxl_sym_float32)
                *reinterpret_cast<float *>(e) = 1.0f;
            else
                *reinterpret_cast<int32_t *>(e) = 255;
        }
        surface_ptr s = surface_of(m.get());
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(jgraphics_image_surface_get_width(s.get()), r.w);
        ASSERT_EQ(jgraphics_image_surface_get_height(s.get()), r.h);
        // White is the same in every byte order and premultiplying by alpha 255 leaves it alone,
        // so one constant serves all rows, including those with fewer than four planes.
        const argb full{255, 255, 255, 255};
        for (long y = 0; y < r.h; ++y)
            for (long x = 0; x < r.w; ++x)
                EXPECT_EQ(pixel(s.get(), x, y), full) << x << "," << y;
    }
}

TEST_F(MatrixImage, NoSurfaceFromNothing)
{
    matrix_ptr m = make(record("char", 4, {2, 2}));
    EXPECT_EQ(from_surface(m.get(), nullptr), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(info_of(m.get()).dim[0], 2);
    // A matrix whose storage failed has no data and gives no surface.
    matrix_ptr empty = make(record("char", 1, {2, 2}));
    // One byte for each of 2^20 x 2^20 cells is 2^40 bytes. The assertion on size 0 below confirms
    // that this request left the matrix without storage before the surface is asked for.
    const vxl_matrix_info huge = record("char", 1, {1 << 20, 1 << 20});
    vxl_object_method(empty.get(), _vxl_sym_setinfo, &huge);
    ASSERT_EQ(info_of(empty.get()).size, 0);
    EXPECT_EQ(surface_of(empty.get()), nullptr);
    atoms a{S("none"), S("png")};
    EXPECT_EQ(export_image(empty.get(), a), VXL_ERR_GENERIC);
    EXPECT_TRUE(files().empty());
}

TEST_F(MatrixImage, ExportNamesItsFiles)
{
    // The last row writes below this folder by full path, so it has to exist first.
    std::filesystem::create_directory(dir.file("sub"));
    // The type's extension is added unless the name already ends in exactly that one. The
    // comparison minds case, and jpeg means .jpg, so "shot.jpeg" becomes "shot.jpeg.jpg". An
    // unknown type or none at all gives PNG. The answer is the bare file name, even when a full
    // path was asked for.
    struct row {
        atoms args;
        const char *written; // below the default folder
        const char *answer;  // atom 0 afterwards
    } rows[] = {
        {{S("plain"), S("png")}, "plain.png", "plain.png"},
        {{S("twice.png"), S("png")}, "twice.png", "twice.png"},
        {{S("shot"), S("jpeg")}, "shot.jpg", "shot.jpg"},
        {{S("shot.jpeg"), S("jpeg")}, "shot.jpeg.jpg", "shot.jpeg.jpg"},
        {{S("scan"), S("tiff")}, "scan.tiff", "scan.tiff"},
        {{S("other"), S("gif")}, "other.png", "other.png"},
        {{S("upper.PNG"), S("png")}, "upper.PNG.png", "upper.PNG.png"},
        {{S("g"), S("png")}, "g.png", "g.png"},
        {{S("alone")}, "alone.png", "alone.png"},
        {{S(dir.file("sub/full").c_str()), S("jpeg")}, "sub/full.jpg", "full.jpg"},
    };
    matrix_ptr m = image_matrix(3, 2, [](int64_t x, int64_t y) { return argb{255, 50, (unsigned char)(40 * x), (unsigned char)(90 * y)}; });
    // The rows are not const because each export rewrites its own atom 0.
    for (row &r : rows) {
        SCOPED_TRACE(r.written);
        EXPECT_EQ(export_image(m.get(), r.args), VXL_ERR_NONE);
        EXPECT_TRUE(std::filesystem::is_regular_file(dir.file(r.written)));
        EXPECT_STREQ(vxl_atom_getsym(&r.args[0])->s_name, r.answer);
    }
    // A usable name is never second-guessed with a dialog.
    EXPECT_EQ(qor_dialog_shown(nullptr), 0);
    // A number in the name's place is refused when a type follows it. A number alone asks for a
    // name instead, as the next test shows.
    atoms bad{L(5), S("png")};
    EXPECT_EQ(export_image(m.get(), bad), VXL_ERR_GENERIC);
}

TEST_F(MatrixImage, ExportWithoutANameAsksForOne)
{
    // A single atom that is one of the type words picks the format and not a name, so {S("jpeg")}
    // opens the dialog for JPEG, while {S("alone")} in the test above is saved as alone.png.
    struct row {
        atoms args;
        qor_fourcc code;
        const char *chosen; // null: cancelled
        const char *written;
    } rows[] = {
        {{}, QOR_FOURCC('P', 'N', 'G', ' '), nullptr, nullptr},
        {{S("")}, QOR_FOURCC('P', 'N', 'G', ' '), "picked", "picked.png"},
        {{S("png")}, QOR_FOURCC('P', 'N', 'G', ' '), "picked.png", "picked.png"},
        {{S("jpeg")}, QOR_FOURCC('J', 'P', 'E', 'G'), "photo", "photo.jpg"},
        {{S("tiff")}, QOR_FOURCC('T', 'I', 'F', 'F'), "scan", "scan.tiff"},
        {{L(3)}, QOR_FOURCC('P', 'N', 'G', ' '), nullptr, nullptr},
    };
    matrix_ptr m = image_matrix(2, 2, [](int64_t, int64_t) { return argb{255, 1, 2, 3}; });
    for (row &r : rows) {
        SCOPED_TRACE(r.args.size());
        // The dialog record is reset for each row so that exactly one dialog can be expected, and
        // the row's answer is set after that.
        qor_dialog_reset();
        qor_dialog_answer(r.chosen ? dir.file(r.chosen).c_str() : nullptr);
        const vxl_err e = export_image(m.get(), r.args);
        qor_dialog_record shown{};
        ASSERT_EQ(qor_dialog_shown(&shown), 1);
        EXPECT_EQ(shown.kind, QOR_DIALOG_SAVE);
        EXPECT_STREQ(shown.name, "export");
        EXPECT_EQ(shown.key, QOR_FOURCC('e', 'x', 'p', 'i'));
        ASSERT_EQ(shown.typecount, 1);
        EXPECT_EQ(shown.types[0], r.code);
        if (!r.chosen) {
            // Only failure is required of a cancelled dialog, not a particular code. The row ends
            // here because nothing was written and its atoms may be empty, with no atom 0 to read.
            EXPECT_NE(e, VXL_ERR_NONE);
            continue;
        }
        EXPECT_EQ(e, VXL_ERR_NONE);
        EXPECT_TRUE(std::filesystem::is_regular_file(dir.file(r.written)));
        EXPECT_STREQ(vxl_atom_getsym(&r.args[0])->s_name, r.written);
    }
    // "picked" and "picked.png" lead to the same file, and the cancelled rows leave none, so six
    // rows give three files.
    EXPECT_EQ(files(), (std::vector<std::string>{"photo.jpg", "picked.png", "scan.tiff"}));
}

TEST_F(MatrixImage, ExportTakesTheResolutionPreference)
{
    qor_atom dpi = L(300);
    qor_preferences_set(gensym("export_dpi"), 1, &dpi);
    matrix_ptr m = image_matrix(2, 2, [](int64_t, int64_t) { return argb{255, 9, 9, 9}; });
    atoms a{S("dpi"), S("png")};
    ASSERT_EQ(export_image(m.get(), a), VXL_ERR_NONE);
    // The preference belongs to the host and not to this matrix, so it is cleared again for the
    // tests that follow.
    qor_preferences_set(gensym("export_dpi"), 0, nullptr);
    const std::string png = dir.read("dpi.png");
    const size_t at = png.find("pHYs");
    ASSERT_NE(at, std::string::npos);
    // In a PNG the four letters of the chunk type are followed by the horizontal pixels per metre,
    // most significant byte first. 300 per inch is 300 / 0.0254 = 11811.02, stored as 11811. The
    // cast to unsigned char keeps bytes above 127 from being sign-extended.
    const auto byte = [&](size_t k) { return uint32_t((unsigned char)png[at + 4 + k]); };
    EXPECT_EQ(byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3), 11811u); // 300 per inch
}

TEST(MatrixImageNames, OnlyTheUsualSpellingsImport)
{
    // An extension counts in all lower or all upper case, only at the very end and only with
    // something before the dot. Null is a valid argument and answers 0.
    struct row {
        const char *name;
        long ok;
    } rows[] = {
        {"a.png", 1},   {"a.PNG", 1},    {"a.jpg", 1},   {"a.JPG", 1},  {"a.jpeg", 1}, {"a.JPEG", 1},
        {".png", 0},    {".jpeg", 0},    {"a.Png", 0},   {"a.pNG", 0},  {"a.Jpeg", 0}, {"a.tiff", 0},
        {"a.png.mov", 0}, {"png", 0},    {"", 0},        {nullptr, 0},
    };
    for (const row &r : rows)
        EXPECT_EQ(test_if_supported_image(r.name), r.ok) << (r.name ? r.name : "null");
}

// A matrix written in each format and read back: PNG and TIFF give exactly the
// exchange's own rounding, JPEG a little more on opaque colour.
TEST_F(MatrixImage, RoundTripEveryFormat)
{
    // The JPEG row is opaque because the format stores no alpha, and its tolerance allows for
    // lossy compression.
    struct row {
        const char *type, *file;
        bool opaque;
        int tolerance;
    } rows[] = {{"png", "rt.png", false, 0}, {"tiff", "rt.tiff", false, 0}, {"jpeg", "rt.jpg", true, 8}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.file);
        const auto f = [&](int64_t x, int64_t y) {
            // Rows 0 and 1 are opaque, row 2 has alpha 128 and row 3 alpha 200, so the lossless
            // formats are tried on partial alpha too. The colours stay within 30 to 205, so no
            // cast wraps.
            unsigned char a = r.opaque || y < 2 ? 255 : y == 2 ? 128 : 200;
            return argb{a, (unsigned char)(30 + 35 * x), (unsigned char)(200 - 40 * y), (unsigned char)(60 + 20 * x + 10 * y)};
        };
        matrix_ptr m = image_matrix(6, 4, f);
        atoms a{S("rt"), S(r.type)};
        ASSERT_EQ(export_image(m.get(), a), VXL_ERR_NONE);
        matrix_ptr back = make(record("char", 4, {1, 1}));
        if (r.type[0] == 't') {
            // TIFF is written, not imported: read it through the host's image object.
            qor_atom rv;
            // The file exists and was just written, so this failure comes from the extension
            // alone.
            EXPECT_EQ(import_image(back.get(), {S(r.file)}, &rv), VXL_ERR_GENERIC);
            qor_atom name = S(dir.file(r.file).c_str());
            void *image = object_new_typed(gensym("nobox"), gensym("sketch_image"), 1, &name);
            ASSERT_NE(image, nullptr);
            // The surface is used only while the image object lives and is not destroyed here, so
            // the matrix is filled before the image is freed.
            EXPECT_EQ(from_surface(back.get(), static_cast<qor_jsurface *>(
                                                   object_method(image, gensym("get_image_surface_no_premultiply")))),
                      VXL_ERR_NONE);
            object_free(image);
        } else {
            qor_atom rv;
            ASSERT_EQ(import_image(back.get(), {S(r.file)}, &rv), VXL_ERR_NONE);
            EXPECT_STREQ(vxl_atom_getsym(&rv)->s_name, dir.file(r.file).c_str());
        }
        ASSERT_EQ(info_of(back.get()).dim[0], 6);
        ASSERT_EQ(info_of(back.get()).dim[1], 4);
        for (int64_t y = 0; y < 4; ++y)
            for (int64_t x = 0; x < 6; ++x) {
                // The exchange happens on both ways, so the expected value is not the original
                // cell but the cell after through_surface. Alpha must match exactly in every
                // format.
                const argb want = through_surface(f(x, y)), got = cell(back.get(), x, y);
                EXPECT_EQ(got[0], want[0]);
                for (int k = 1; k < 4; ++k)
                    EXPECT_NEAR(got[k], want[k], r.tolerance) << x << "," << y << " plane " << k;
            }
    }
}

// Every colour value of an opaque image reaches the PNG file as it is, and the
// file reads back into the same matrix however often it is saved again.
TEST_F(MatrixImage, OpaqueImagesSaveExactly)
{
    // Over 256 columns red counts up and green counts down. XOR with a constant only reorders the
    // values, so blue also takes each of the 256 once in each row.
    const auto f = [](int64_t x, int64_t y) {
        return argb{255, (unsigned char)x, (unsigned char)(255 - x), (unsigned char)(x ^ (y ? 0x5a : 0))};
    };
    matrix_ptr m = image_matrix(256, 2, f);
    // The second round saves the matrix that the first one imported, so a loss that one save hides
    // would show up here.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        write_png("opaque.png", m.get());
        qor_atom name = S(dir.file("opaque.png").c_str());
        void *image = object_new_typed(gensym("nobox"), gensym("sketch_image"), 1, &name);
        ASSERT_NE(image, nullptr);
        auto *file = static_cast<qor_jsurface *>(object_method(image, gensym("get_image_surface_no_premultiply")));
        ASSERT_NE(file, nullptr);
        for (long y = 0; y < 2; ++y)
            for (long x = 0; x < 256; ++x) {
                const argb c = f(x, y);
                // The surface has blue first and the matrix has alpha first, so the planes are
                // compared in reverse.
                EXPECT_EQ(pixel(file, x, y), (argb{c[3], c[2], c[1], 255})) << x << "," << y;
            }
        object_free(image);
        matrix_ptr back = make(record("char", 4, {1, 1}));
        qor_atom rv;
        ASSERT_EQ(import_image(back.get(), {S("opaque.png")}, &rv), VXL_ERR_NONE);
        for (int64_t y = 0; y < 2; ++y)
            for (int64_t x = 0; x < 256; ++x)
                EXPECT_EQ(cell(back.get(), x, y), f(x, y)) << x << "," << y;
        m = std::move(back);
    }
}

TEST_F(MatrixImage, ImportIntoOnePlaneTakesTheBluePlane)
{
    matrix_ptr src = image_matrix(3, 2, [](int64_t x, int64_t y) {
        return argb{255, 10, 120, (unsigned char)(100 + 50 * x + 20 * y)};
    });
    write_png("blue.png", src.get());
    // A matrix of one plane keeps its single plane, and any other count tried here ends with four.
    // The type becomes char in every row.
    struct row {
        const char *type;
        int64_t planes;
        int64_t planes_after;
    } rows[] = {{"float32", 1, 1}, {"char", 1, 1}, {"long", 3, 4}, {"char", 4, 4}};
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.type) + " " + std::to_string(r.planes));
        matrix_ptr m = make(record(r.type, r.planes, {7, 7}));
        qor_atom rv;
        ASSERT_EQ(import_image(m.get(), {S("blue.png")}, &rv), VXL_ERR_NONE);
        const vxl_matrix_info i = info_of(m.get());
        EXPECT_EQ(i.type, _vxl_sym_char);
        EXPECT_EQ(i.planecount, r.planes_after);
        EXPECT_EQ(i.dim[0], 3);
        EXPECT_EQ(i.dim[1], 2);
        for (int64_t y = 0; y < 2; ++y)
            for (int64_t x = 0; x < 3; ++x) {
                const argb want = through_surface(argb{255, 10, 120, (unsigned char)(100 + 50 * x + 20 * y)});
                // Only the first byte of the cell is read, since a one-plane cell has no more. It
                // holds blue there, 100 + 50 + 20 = 170 at 1,1, and alpha 255 in a four-plane
                // matrix.
                EXPECT_EQ(*cell_of(m.get(), x, y), r.planes == 1 ? want[3] : want[0]) << x << "," << y;
            }
    }
}

TEST_F(MatrixImage, ImportFailuresSayWhatHappened)
{
    matrix_ptr src = image_matrix(2, 2, [](int64_t, int64_t) { return argb{255, 1, 2, 3}; });
    write_png("fine.png", src.get());
    // The copy is a good PNG under a mixed-case extension, so its refusal can only come from the
    // name. broken.png is the opposite case, a good name over bytes that do not decode.
    std::filesystem::copy_file(dir.file("fine.png"), dir.file("odd.Png"));
    dir.write("clip.mov", "movie bytes");
    dir.write("broken.png", "not a png");
    const std::string none;
    // The answer tells two failures apart: a file that was found but not loaded answers its full
    // path, while a file that was not found does not.
    struct row {
        atoms args;
        std::string answer; // the answer atom afterwards
        const char *console; // the error posted, or null
    } rows[] = {
        {{S("nosuch.png")}, none, "can't find file nosuch.png"},
        {{}, none, "can't find file "},
        {{S("")}, none, "can't find file "},
        {{S(std::string(600, 'n').c_str())}, none, nullptr},
        {{S("clip.mov")}, dir.file("clip.mov"), nullptr},
        {{S("broken.png")}, dir.file("broken.png"), nullptr},
        {{S("odd.Png")}, dir.file("odd.Png"), nullptr},
    };
    for (row &r : rows) {
        SCOPED_TRACE(r.args.empty() ? "no atoms" : vxl_atom_getsym(&r.args[0])->s_name);
        matrix_ptr m = make(record("float32", 3, {5, 5}));
        console.lines.clear();
        // The answer starts as a number, so a row passes only if the import overwrites it even on
        // failure.
        qor_atom rv = L(99);
        EXPECT_EQ(import_image(m.get(), r.args, &rv), VXL_ERR_GENERIC);
        EXPECT_EQ(vxl_atom_getsym(&rv)->s_name, r.answer);
        std::vector<std::string> errors = console.texts(QOR_CONSOLE_ERROR);
        // A row with null makes no claim about the console; its errors are not compared.
        if (r.console) {
            EXPECT_EQ(errors, std::vector<std::string>{r.console});
        }
        EXPECT_EQ(info_of(m.get()).type, _vxl_sym_float32);
    }
    // The dialog's choice is imported.
    qor_dialog_answer(dir.file("fine.png").c_str());
    matrix_ptr m = make(record("char", 4, {1, 1}));
    qor_atom rv;
    EXPECT_EQ(import_image(m.get(), {}, &rv), VXL_ERR_NONE);
    EXPECT_EQ(vxl_atom_getsym(&rv)->s_name, dir.file("fine.png"));
    EXPECT_EQ(info_of(m.get()).dim[0], 2);
}

// The copy into the temporary folder always takes the file asked for, never
// a file of the same name already there.
TEST_F(MatrixImage, CopyToTheTemporaryFolderIsFresh)
{
    test::temp_folder temp;
    const char *old = std::getenv("TMPDIR");
    // The value is copied before setenv runs, because the pointer from getenv may no longer hold
    // the old text afterwards.
    const std::string saved = old ? old : "";
    setenv("TMPDIR", temp.path().c_str(), 1);
    const short temp_id = path_tempfolder();
    ASSERT_EQ(temp_id, folder_id(temp.path()));
    dir.write("pic.png", "the file asked for");
    temp.write("pic.png", "a stale copy");
    // This file is its own source and destination, so clearing away an old copy first would
    // destroy it.
    temp.write("own.png", "already here");
    struct row {
        const char *name;
        short from;
        long ok;
        const char *contents; // of the copy in the temporary folder
    } rows[] = {
        {"pic.png", folder_id(dir.path()), 1, "the file asked for"},
        {"own.png", temp_id, 1, "already here"},
        {"gone.png", folder_id(dir.path()), 0, nullptr},
        {"", folder_id(dir.path()), 0, nullptr},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        // path goes in as the source folder and comes out as the temporary folder. On failure it
        // must stay as it was.
        short path = r.from;
        char full[QOR_MAX_PATH_CHARS] = {};
        EXPECT_EQ(vxl_matrix_copyfromcollective(r.name, full, &path), r.ok);
        if (!r.ok) {
            EXPECT_EQ(path, r.from);
            continue;
        }
        EXPECT_EQ(path, temp_id);
        EXPECT_EQ(std::string(full), temp.file(r.name));
        EXPECT_EQ(temp.read(r.name), r.contents);
    }
    EXPECT_EQ(dir.read("pic.png"), "the file asked for");
    // A variable that was not set is removed again, which is not the same as setting it to an
    // empty text.
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

// The named matrix wrapper loads image files straight into its matrix; the
// movie side finds no video engine and answers that nothing was done.
TEST_F(MatrixImage, WrapperImportsImagesWithoutAVideoEngine)
{
    matrix_ptr src = image_matrix(4, 3, [](int64_t x, int64_t) { return argb{255, 9, 9, (unsigned char)(60 * x)}; });
    write_png("wrapped.png", src.get());
    dir.write("clip.mov", "movie bytes");
    qor_atom name = S("image_test_wrapped");
    void *w = object_new_typed(gensym("vexil"), gensym("vxl_matrix_wrapper"), 1, &name);
    ASSERT_NE(w, nullptr);
    struct row {
        const char *message;
        atoms args;
        const char *name;
        long result;
    } rows[] = {
        {"importmovie", {S("wrapped.png")}, "wrapped.png", 1},
        {"importmovie", {S("clip.mov"), L(3)}, "<none>", 0},
        {"exportimage", {S("out.png")}, "<none>", 0},
        {"exportmovie", {S("out.mov")}, "<none>", 0},
    };
    for (row &r : rows) {
        SCOPED_TRACE(std::string(r.message) + " " + vxl_atom_getsym(&r.args[0])->s_name);
        qor_atom rv{};
        EXPECT_EQ(object_method_typed(w, gensym(r.message), long(r.args.size()), r.args.data(), &rv), QOR_ERR_NONE);
        auto *answer = static_cast<qor_atomarray *>(atom_getobj(&rv));
        ASSERT_NE(answer, nullptr);
        long count = 0;
        qor_atom *got = nullptr;
        atomarray_getatoms(answer, &count, &got);
        ASSERT_EQ(count, 2);
        EXPECT_STREQ(vxl_atom_getsym(got)->s_name, r.name);
        EXPECT_EQ(vxl_atom_getlong(got + 1), r.result);
        // Each answer array belongs to the caller and is freed row by row.
        object_free(answer);
    }
    // The matrix belongs to the wrapper, so it is held as a plain pointer and goes with it. It is
    // read after all four messages, which shows that the refused movie left the imported image in
    // place.
    void *m = object_method(w, gensym("getmatrix"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(info_of(m).dim[0], 4);
    EXPECT_EQ(cell(m, 3, 1), through_surface(argb{255, 9, 9, 180}));
    // Neither export left an output file behind.
    EXPECT_EQ(files(), (std::vector<std::string>{"clip.mov", "wrapped.png"}));
    object_free(w);
}
