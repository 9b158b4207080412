// Matrices written to PNG files and read back: the image each plane count
// and element type gives, where cells land, and the files and objects that
// are refused.
#include "support/matrix.hpp"
#include "support/temp_folder.hpp"
#include "vexil/gl_material_clone.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using test::make;

// Every cell of the matrix set to the plane values.
void fill(void *m, const std::vector<double> &values)
{
    // Cells are reached through the strides in this record and not by multiplying widths, because
    // a row may hold padding after its last cell.
    const vxl_matrix_info i = test::info_of(m);
    char *data = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &data);
    ASSERT_NE(data, nullptr);
    // A one-dimensional matrix counts as one row, and neither dim[1] nor dimstride[1] is read for
    // it.
    const int64_t rows = i.dimcount > 1 ? i.dim[1] : 1;
    for (int64_t y = 0; y < rows; ++y)
        for (int64_t x = 0; x < i.dim[0]; ++x) {
            char *c = data + y * (i.dimcount > 1 ? i.dimstride[1] : 0) + x * i.dimstride[0];
            // The matrix must have at least as many planes as there are values, or the write runs
            // into the next cell. Types other than float32 are written as single bytes.
            for (size_t p = 0; p < values.size(); ++p) {
                if (i.type == _vxl_sym_float32)
                    reinterpret_cast<float *>(c)[p] = float(values[p]);
                else
                    reinterpret_cast<unsigned char *>(c)[p] = static_cast<unsigned char>(values[p]);
            }
        }
}

std::array<int, 4> argb(void *m, int64_t x, int64_t y)
{
    // Meant for a char matrix with two dimensions and four planes, as readpng makes: the row
    // stride and four bytes are read without a check.
    const vxl_matrix_info i = test::info_of(m);
    const unsigned char *d = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &d);
    const unsigned char *c = d + y * i.dimstride[1] + x * i.dimstride[0];
    return {c[0], c[1], c[2], c[3]};
}

// How far premultiplied alpha may move a colour value through a file and back.
int colour_tolerance(int alpha)
{
    // Premultiplied colours are rounded to whole steps, and dividing by alpha on the way back
    // enlarges that error. Alpha 128 allows 255 / 256 + 2 = 2, alpha 10 allows 255 / 20 + 2 = 14.
    // At 255 nothing is scaled, and at 0 the colour is lost entirely, so both are exact; the test
    // for 0 also avoids a division by zero.
    return alpha == 0 || alpha == 255 ? 0 : 255 / (2 * alpha) + 2;
}

class ClonePng : public ::testing::Test {
protected:
    void SetUp() override { initialize(); }
    std::string file(const char *name) const { return folder.file(name); }
    test::temp_folder folder;
};

TEST_F(ClonePng, EachPlaneCountAndElementTypeReadsBackAsItsImage)
{
    struct row {
        const char *type;
        std::vector<double> planes;
        std::array<int, 4> image; // alpha, red, green, blue
    };
    // Below four planes, plane 0 is blue, plane 1 green and plane 2 red, and the last plane stands
    // in for those missing: {30, 255} gives blue 30 and 255 for green, red and alpha. Three planes
    // differ in that alpha is 255 and not a copy of red. From four planes on the order is alpha,
    // red, green, blue.
    const row rows[] = {
        {"char", {200}, {200, 200, 200, 200}},          // grey, alpha equal to grey
        {"char", {0}, {0, 0, 0, 0}},
        {"char", {30, 255}, {255, 255, 255, 30}},
        {"char", {90, 128}, {128, 128, 128, 90}},
        {"char", {10, 20, 30}, {255, 30, 20, 10}},      // opaque
        {"char", {255, 10, 20, 30}, {255, 10, 20, 30}},
        {"char", {128, 200, 100, 50}, {128, 200, 100, 50}},
        {"char", {0, 200, 100, 50}, {0, 0, 0, 0}},      // no colour at zero alpha
        {"char", {255, 1, 2, 3, 99}, {255, 1, 2, 3}},   // planes past four are left out
        {"float32", {1, 0, 0.5, 1}, {255, 0, 128, 255}},
        {"float32", {0, 0.5, 1}, {255, 255, 128, 0}},
        {"float32", {1}, {255, 255, 255, 255}},
    };
    for (const row &r : rows) {
        const std::string what = std::string(r.type) + " with " + std::to_string(r.planes.size()) + " planes, plane 0 " +
                                 std::to_string(r.planes[0]);
        // Width and height differ, so an image with the two swapped fails the size checks.
        test::matrix_ptr m = make(r.type, int64_t(r.planes.size()), {5, 3});
        fill(m.get(), r.planes);
        // The rows share one file name, so a write has to replace the image of the row before.
        const std::string name = file("image.png");
        ASSERT_EQ(vxl_jgraphics_matrix_writepng(m.get(), name.c_str()), VXL_ERR_NONE) << what;
        // The target starts as a single cell of another type, so the type, planes and size checked
        // below must have come from the file.
        test::matrix_ptr back = make("long", 1, {1});
        ASSERT_EQ(vxl_jgraphics_matrix_readpng(back.get(), name.c_str()), VXL_ERR_NONE) << what;
        const vxl_matrix_info i = test::info_of(back.get());
        EXPECT_EQ(i.type, _vxl_sym_char) << what;
        EXPECT_EQ(i.planecount, 4) << what;
        ASSERT_EQ(i.dimcount, 2) << what;
        EXPECT_EQ(i.dim[0], 5) << what;
        EXPECT_EQ(i.dim[1], 3) << what;
        // Float values land on either side of a half step.
        const int rounding = std::strcmp(r.type, "float32") == 0 ? 1 : 0;
        // The image has one colour throughout, so two opposite corners are enough; the next test
        // checks where cells land.
        for (auto [x, y] : {std::pair{0, 0}, std::pair{4, 2}}) {
            const std::array<int, 4> got = argb(back.get(), x, y);
            // Alpha is stored as it is, without scaling, so it gets no colour tolerance.
            EXPECT_NEAR(got[0], r.image[0], rounding) << what;
            for (int p = 1; p < 4; ++p)
                EXPECT_NEAR(got[p], r.image[p], colour_tolerance(r.image[0]) + rounding) << what << ", plane " << p;
        }
    }
}

TEST_F(ClonePng, CellsKeepTheirPlaceAndAOneDimensionalMatrixIsOneRow)
{
    test::matrix_ptr m = make("char", 4, {4, 3});
    unsigned char *d = nullptr;
    vxl_object_method(m.get(), _vxl_sym_getdata, &d);
    const vxl_matrix_info i = test::info_of(m.get());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            unsigned char *c = d + y * i.dimstride[1] + x * i.dimstride[0];
            // Red holds the column and green the row, so cell (3, 2) has 120 and 80 and a flipped
            // or turned image shows. Alpha is 255 because colours then survive exactly and can be
            // compared without a tolerance.
            const unsigned char cell[4] = {255, static_cast<unsigned char>(x * 40), static_cast<unsigned char>(y * 40),
                                           7};
            std::memcpy(c, cell, 4);
        }
    const std::string name = file("cells.png");
    ASSERT_EQ(vxl_jgraphics_matrix_writepng(m.get(), name.c_str()), VXL_ERR_NONE);
    test::matrix_ptr back = make("char", 4, {1, 1});
    ASSERT_EQ(vxl_jgraphics_matrix_readpng(back.get(), name.c_str()), VXL_ERR_NONE);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(argb(back.get(), x, y), (std::array<int, 4>{255, x * 40, y * 40, 7})) << x << " " << y;

    test::matrix_ptr line = make("char", 1, {6});
    fill(line.get(), {255});
    ASSERT_EQ(vxl_jgraphics_matrix_writepng(line.get(), name.c_str()), VXL_ERR_NONE);
    // back still holds the 4 by 3 image, so this read has to resize a matrix that already has
    // contents.
    ASSERT_EQ(vxl_jgraphics_matrix_readpng(back.get(), name.c_str()), VXL_ERR_NONE);
    const vxl_matrix_info b = test::info_of(back.get());
    EXPECT_EQ(b.dim[0], 6);
    EXPECT_EQ(b.dim[1], 1);
    // The last cell of the row: a single plane of 255 fills the colours and alpha alike.
    EXPECT_EQ(argb(back.get(), 5, 0), (std::array<int, 4>{255, 255, 255, 255}));
}

TEST_F(ClonePng, AFileThatCannotBeReadLeavesTheMatrixAsItWas)
{
    folder.write("text.png", "not an image");
    const std::string missing = file("missing.png"), text = file("text.png");
    // The cast gives the null the same type as the other entries; with a bare nullptr the type of
    // the list could not be deduced.
    for (const char *name : {missing.c_str(), text.c_str(), "relative.png", "", static_cast<const char *>(nullptr)}) {
        // A new matrix for each name, so that damage done by one failed read cannot be mistaken
        // for that of another.
        test::matrix_ptr m = make("char", 4, {2, 2});
        fill(m.get(), {255, 1, 2, 3});
        EXPECT_EQ(vxl_jgraphics_matrix_readpng(m.get(), name), VXL_ERR_GENERIC) << (name ? name : "null");
        const vxl_matrix_info i = test::info_of(m.get());
        EXPECT_EQ(i.dim[0], 2);
        EXPECT_EQ(i.dim[1], 2);
        EXPECT_EQ(argb(m.get(), 1, 1), (std::array<int, 4>{255, 1, 2, 3})) << (name ? name : "null");
    }
}

TEST_F(ClonePng, NothingIsWrittenWithoutAFolderOrAMatrix)
{
    test::matrix_ptr m = make("char", 4, {2, 2});
    const std::string nowhere = file("none/x.png");
    // Any error will do here: the test fixes that the write fails, not which code it gives.
    for (const char *name : {nowhere.c_str(), "relative.png", static_cast<const char *>(nullptr)})
        EXPECT_NE(vxl_jgraphics_matrix_writepng(m.get(), name), VXL_ERR_NONE) << (name ? name : "null");
    // A failed write must not create the missing folder on its way.
    EXPECT_FALSE(std::filesystem::exists(folder.file("none")));

    // Objects that are not matrices are neither read nor filled.
    void *list = vxl_object_new(gensym("vxl_linklist"));
    ASSERT_NE(list, nullptr);
    const std::string name = file("list.png");
    EXPECT_EQ(vxl_jgraphics_matrix_writepng(list, name.c_str()), VXL_ERR_GENERIC);
    EXPECT_EQ(vxl_jgraphics_matrix_writepng(nullptr, name.c_str()), VXL_ERR_GENERIC);
    EXPECT_FALSE(std::filesystem::exists(name));
    // A good file now exists under this name, so the refusal that follows is due to the list
    // object and not to a missing file.
    ASSERT_EQ(vxl_jgraphics_matrix_writepng(m.get(), name.c_str()), VXL_ERR_NONE);
    EXPECT_EQ(vxl_jgraphics_matrix_readpng(list, name.c_str()), VXL_ERR_GENERIC);
    vxl_object_free(list);
}

} // namespace
