// The bitmap record: its row pitch rounding, its edge cases, its sizes that
// cannot be allocated, and owned blocks released when data replaces them
// (a block left behind shows as a leak under LeakSanitizer).
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace {

// Lets unique_ptr hand the record back through vxl_bitmap_free, so that a record is freed even
// when an ASSERT leaves the test function early.
struct bitmap_free {
    void operator()(_vxl_bitmap *b) const { vxl_bitmap_free(b); }
};
using bitmap_ptr = std::unique_ptr<_vxl_bitmap, bitmap_free>;

// Alignment is off unless asked for, so the row bytes are then taken as given. A refused record
// comes back as an empty pointer, which callers must check before they dereference it.
bitmap_ptr make(int64_t width, int64_t height, int64_t rowbytes, uint8_t align = 0)
{
    return bitmap_ptr(vxl_bitmap_new(width, height, rowbytes, align));
}

TEST(Bitmap, RowbytesAreRoundedUpToMultiplesOf32WhenAligned)
{
    // Rounding goes toward plus infinity, for negative pitches too: 1000 becomes 1024, -5 becomes
    // 0 and -40 becomes -32. INT64_MAX - 31 is itself a multiple of 32, the largest there is, so
    // it stays as it is.
    struct pitch {
        int64_t rowbytes;
        uint8_t align;
        int64_t want;
    } cases[] = {
        {1000, 1, 1024}, {1000, 0, 1000}, {1024, 1, 1024}, {1, 1, 32}, {0, 1, 0}, {-5, 1, 0}, {-40, 1, -32},
        {INT64_MAX - 31, 1, INT64_MAX - 31}, {INT64_MAX, 0, INT64_MAX},
    };
    for (const pitch &p : cases) {
        SCOPED_TRACE(p.rowbytes);
        bitmap_ptr b = make(640, 480, p.rowbytes, p.align);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->rowbytes, p.want);
        EXPECT_EQ(vxl_bitmap_pitch(b.get()), p.want);
        EXPECT_EQ(b->width, 640);
        EXPECT_EQ(b->height, 480);
    }
    // Past the largest multiple of 32 there is none to round up to.
    for (int64_t rowbytes : {INT64_MAX - 30, INT64_MAX})
        EXPECT_EQ(vxl_bitmap_new(640, 480, rowbytes, 1), nullptr) << rowbytes;
}

TEST(Bitmap, EdgeCases)
{
    // Three distinct addresses to attach as planes; only the pointers are compared. The checks
    // capture them by reference, so they must outlive the table.
    char a[4], b[4], c[4];
    struct edge {
        const char *what;
        std::function<void(_vxl_bitmap *)> check;
    } cases[] = {
        {"a new record is empty, format 4",
         [](_vxl_bitmap *r) {
             EXPECT_EQ(r->format, 4);
             EXPECT_EQ(r->planecount, 0);
             EXPECT_EQ(r->data, nullptr);
             EXPECT_EQ(r->ownsdata, 0);
             EXPECT_EQ(r->locked, 0);
             for (int k = 0; k < 3; ++k) {
                 EXPECT_EQ(r->planes[k], nullptr);
                 EXPECT_EQ(r->planestrides[k], 0);
             }
         }},
        {"lock without data answers null and keeps the lock",
         [](_vxl_bitmap *r) {
             EXPECT_EQ(vxl_bitmap_lock(r), nullptr);
             // The failed lock still counts: data attached afterwards cannot be locked until a
             // release.
             EXPECT_EQ(r->locked, 1);
             // The record's own address serves as a handy non-null pointer; nothing is read or
             // written through it.
             vxl_bitmap_setdata(r, reinterpret_cast<char *>(r));
             EXPECT_EQ(vxl_bitmap_lock(r), nullptr);
             vxl_bitmap_release(r);
             EXPECT_EQ(vxl_bitmap_lock(r), reinterpret_cast<char *>(r));
         }},
        {"lockplanes answers 0 while locked and without data, else writes the planes",
         [&](_vxl_bitmap *r) {
             // All three start at c, which is neither the first nor the second plane, so a slot
             // that was left alone can be told from one that was written.
             char *p[3] = {c, c, c};
             EXPECT_EQ(vxl_bitmap_lockplanes(r, &p[0], &p[1], &p[2]), 0);
             EXPECT_EQ(r->locked, 1);
             // Attaching planes does not undo the lock left by the failed call above, so the next
             // call is refused as well.
             vxl_bitmap_setplanes(r, a, b, nullptr);
             EXPECT_EQ(vxl_bitmap_lockplanes(r, &p[0], &p[1], &p[2]), 0);
             EXPECT_EQ(p[0], c);
             vxl_bitmap_release(r);
             // A null address skips its plane and p[1] keeps c, while p[2] is overwritten with
             // null because the record has no third plane.
             EXPECT_EQ(vxl_bitmap_lockplanes(r, &p[0], nullptr, &p[2]), 1);
             EXPECT_EQ(p[0], a);
             EXPECT_EQ(p[1], c);
             EXPECT_EQ(p[2], nullptr);
         }},
        {"the plane count follows the first null plane",
         [&](_vxl_bitmap *r) {
             // The third plane is given but lies behind the gap, so it is not counted.
             vxl_bitmap_setplanes(r, a, nullptr, c);
             EXPECT_EQ(r->planecount, 1);
             vxl_bitmap_setplanes(r, a, b, nullptr);
             EXPECT_EQ(r->planecount, 2);
             vxl_bitmap_setplanes(r, a, b, c);
             EXPECT_EQ(r->planecount, 3);
             EXPECT_EQ(r->data, a);
             EXPECT_EQ(r->planes[2], c);
             vxl_bitmap_setplanestrides(r, 64, 32, 16);
             EXPECT_EQ(r->planestrides[0], 64);
             EXPECT_EQ(r->planestrides[2], 16);
         }},
        // The record is freed afterwards: freeing the attached array would fail.
        {"setdata releases owned memory and attaches the caller's",
         [&](_vxl_bitmap *r) {
             ASSERT_EQ(vxl_bitmap_allocate(r), 1);
             vxl_bitmap_setdata(r, a);
             EXPECT_EQ(r->ownsdata, 0);
             EXPECT_EQ(r->data, a);
             EXPECT_EQ(r->planes[0], a);
             EXPECT_EQ(r->planecount, 1);
         }},
        {"setplanes releases owned memory",
         [&](_vxl_bitmap *r) {
             ASSERT_EQ(vxl_bitmap_allocate(r), 1);
             vxl_bitmap_setplanes(r, a, b, c);
             EXPECT_EQ(r->ownsdata, 0);
         }},
        {"allocate on owned data releases the old block",
         [](_vxl_bitmap *r) {
             ASSERT_EQ(vxl_bitmap_allocate(r), 1);
             ASSERT_EQ(vxl_bitmap_allocate(r), 1);
             EXPECT_EQ(r->ownsdata, 1);
             // Both pointers must move to the new block; a plane left on the old one would point
             // at freed memory.
             EXPECT_EQ(r->data, r->planes[0]);
         }},
        {"format 200 reads as a negative byte, so not as compressed blocks",
         [](_vxl_bitmap *r) {
             // Written through an unsigned byte, since 200 does not fit the signed field: it reads
             // back as 200 - 256 = -56, below the range tested next.
             reinterpret_cast<uint8_t *>(&r->format)[0] = 200;
             EXPECT_EQ(r->format, -56);
             EXPECT_FALSE(r->format >= 100 && r->format <= 127);
         }},
    };
    for (const edge &e : cases) {
        SCOPED_TRACE(e.what);
        // Each case gets a fresh record, so no lock or plane carries over from the case before.
        bitmap_ptr r = make(8, 4, 32);
        ASSERT_TRUE(r);
        e.check(r.get());
    }
}

// Sizes that are not positive or do not fit 64 bits allocate nothing; a
// block that cannot be had leaves no data either.
TEST(Bitmap, AllocateAnswers0ForSizesNoBlockCanHave)
{
    // Both factors are checked, not just their product: -4 rows of -32 bytes would multiply to a
    // plausible 128. The last two products pass the 64-bit limit, and 2^32 times 2^31 is 2^63,
    // just one more than INT64_MAX.
    struct size {
        int64_t height, rowbytes;
        long want;
    } cases[] = {
        {4, 32, 1},        {0, 32, 0},
        {-1, 32, 0},       {4, 0, 0},
        {4, -32, 0},       {-4, -32, 0},
        {INT64_MAX, 2, 0}, {int64_t(1) << 32, int64_t(1) << 31, 0},
    };
    for (const size &s : cases) {
        SCOPED_TRACE(std::to_string(s.height) + " rows of " + std::to_string(s.rowbytes));
        bitmap_ptr b = make(8, s.height, s.rowbytes);
        ASSERT_TRUE(b);
        EXPECT_EQ(vxl_bitmap_allocate(b.get()), s.want);
        EXPECT_EQ(b->data != nullptr, s.want == 1);
        EXPECT_EQ(b->ownsdata, s.want);
        EXPECT_EQ(b->planes[0], b->data);
    }
    bitmap_ptr b = make(8, 4, 32);
    ASSERT_EQ(vxl_bitmap_allocate(b.get()), 1);
    // The record already owns a block here, so this is the failure of a replacement rather than of
    // a first allocation.
    qor_sysmem_failnext(1);
    EXPECT_EQ(vxl_bitmap_allocate(b.get()), 0);
    qor_sysmem_failnext(0);
    // Pointer and ownership must both be cleared, or freeing the record at the end of the test
    // would release the old block a second time.
    EXPECT_EQ(b->data, nullptr);
    EXPECT_EQ(b->ownsdata, 0);
}

TEST(Bitmap, ANullRecordIsIgnored)
{
    vxl_bitmap_free(nullptr);
    EXPECT_EQ(vxl_bitmap_allocate(nullptr), 0);
    EXPECT_EQ(vxl_bitmap_lock(nullptr), nullptr);
    EXPECT_EQ(vxl_bitmap_lockplanes(nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(vxl_bitmap_pitch(nullptr), 0);
}

} // namespace
