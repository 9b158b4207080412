// Frames written as ARGB and UYVY rows: the colours, the scaling, and rows
// too short for the width refused with nothing written.
#include "platform/ffmpeg/ffmpeg_movie_maker.hpp"
#include "support/temp_folder.hpp"

#include "convert.hpp"
#include "decode.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

namespace ff = test::ffmpeg;

// Each test starts from the same decoded frame, a 16 by 16 yuv420p picture of one colour that
// SetUp encodes to a temporary file and decodes again. The test hands the frame to the converter
// with a buffer prefilled with a marker byte, then compares the bytes with what the colour should
// give. As the whole picture is one colour, the expected cell stays the same whatever the scaling
// does.
constexpr ff::rgb colour{200, 40, 10};
constexpr uint8_t untouched = 0x5a;

class FfmpegConvert : public ::testing::Test {
protected:
    test::temp_folder folder;
    std::unique_ptr<vxl_ffmpeg::decoder> movie;
    const AVFrame *frame = nullptr;
    vxl_ffmpeg::converter convert;

    void SetUp() override
    {
        std::string path = folder.file("solid.mkv");
        ASSERT_EQ(ff::make_movie(path, {"ffv1", 16, 16, 10, {colour}, "yuv420p"}), "");
        movie = vxl_ffmpeg::decoder::open(vxl_ffmpeg::open_file(path));
        ASSERT_NE(movie, nullptr);
        frame = movie->frame_at(0);
        ASSERT_NE(frame, nullptr);
    }
};

// Adding 0.5 before the cut rounds a non-negative expected value to the nearest integer; the
// tolerance of 3 allows for the trip through 8-bit YUV.
void expect_near(int actual, double expected, const char *what)
{
    EXPECT_LE(std::abs(actual - int(expected + 0.5)), 3) << what << " " << actual << ", expected " << expected;
}

TEST_F(FfmpegConvert, ArgbCellsHoldTheColourScaledIntoPaddedRows)
{
    const int width = 7, height = 5;
    // Seven ARGB cells take 28 bytes, so each row ends in 4 bytes of padding that must keep the
    // marker.
    const long row_bytes = 32;
    std::vector<uint8_t> rows(row_bytes * height, untouched);
    ASSERT_TRUE(convert.write(frame, AV_PIX_FMT_ARGB, rows.data(), width, height, row_bytes));
    for (int y = 0; y < height; ++y) {
        const uint8_t *row = rows.data() + y * row_bytes;
        for (int x = 0; x < width; ++x) {
            EXPECT_EQ(row[4 * x], 255);
            expect_near(row[4 * x + 1], colour.r, "red");
            expect_near(row[4 * x + 2], colour.g, "green");
            expect_near(row[4 * x + 3], colour.b, "blue");
        }
        for (long i = 4 * width; i < row_bytes; ++i)
            EXPECT_EQ(row[i], untouched) << "padding of row " << y;
    }
}

TEST_F(FfmpegConvert, UyvyPairsHoldTheColoursLimitedRangeComponents)
{
    const int width = 6, height = 4;
    std::vector<uint8_t> rows(2 * width * height, untouched);
    ASSERT_TRUE(convert.write(frame, AV_PIX_FMT_UYVY422, rows.data(), width, height, 2 * width));
    const double r = colour.r, g = colour.g, b = colour.b;
    // BT.601 in limited range: 200, 40, 10 gives Y about 88.5, U about 91.1 and V about 200.4.
    const double luma = 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255;
    const double u = 128 + (-37.797 * r - 74.203 * g + 112 * b) / 255;
    const double v = 128 + (112 * r - 93.786 * g - 18.214 * b) / 255;
    // Four bytes hold two pixels that share one U and one V; the rows have no padding, so the
    // buffer is walked as one run.
    for (size_t i = 0; i < rows.size(); i += 4) {
        expect_near(rows[i], u, "U");
        expect_near(rows[i + 1], luma, "Y");
        expect_near(rows[i + 2], v, "V");
        expect_near(rows[i + 3], luma, "Y");
    }
}

TEST_F(FfmpegConvert, RowsTooShortOrSizesOutOfBoundsAreRefused)
{
    // The first two cases are one byte short a row. The others have room enough, so only the zero
    // or oversized side can cause the refusal.
    const struct {
        AVPixelFormat format;
        int width, height;
        long row_bytes;
    } cases[] = {
        {AV_PIX_FMT_ARGB, 7, 2, 27},
        {AV_PIX_FMT_UYVY422, 5, 2, 11}, // the last pixel's pair needs 12
        {AV_PIX_FMT_ARGB, 0, 2, 64},
        {AV_PIX_FMT_ARGB, 2, 0, 64},
        {AV_PIX_FMT_ARGB, vxl_ffmpeg::max_frame_side + 1, 1, 4L * (vxl_ffmpeg::max_frame_side + 1)},
    };
    for (const auto &c : cases) {
        // The extra row leaves bytes to compare even when the height is 0.
        std::vector<uint8_t> rows(size_t(c.row_bytes) * (c.height + 1), untouched);
        EXPECT_FALSE(convert.write(frame, c.format, rows.data(), c.width, c.height, c.row_bytes))
            << c.width << " x " << c.height << " in " << c.row_bytes;
        EXPECT_EQ(std::vector<uint8_t>(rows.size(), untouched), rows);
    }
}

} // namespace
