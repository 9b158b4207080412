// The matrix class: record layout, storage, flags, lock, notifications, the
// record messages; cells, planes, fills and clearing.
#include "support/atoms.hpp"
#include "support/console_capture.hpp"
#include "support/matrix.hpp"
#include "vexil/attr.h"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Tests the matrix class mainly from outside, by sending messages, calling the typed functions and
// setting attributes, then reading the record and the data bytes back. The helpers carry most of
// this: setinfo() and send() drive a matrix, while info_of(), data_of(), bytes_of() and at() show
// what became of it. Most tests walk a table of cases and build a fresh matrix per row, so rows do
// not depend on each other. Handle data must be locked before its bytes are read, and referenced
// data has no address until the "data" message supplies one.
static_assert(sizeof(vxl_matrix_info) == 8 * (4 + 2 * 32 + 1));
// The record is a run of 8-byte fields without gaps: four scalars, 32 extents, 32 strides, then
// the plane count. That gives 8 * 69 = 552 bytes, with dim at 32, dimstride at 288 and planecount
// at 544. Having no gaps is also what lets the tests below compare whole records with memcmp.
static_assert(offsetof(vxl_matrix_info, size) == 0);
static_assert(offsetof(vxl_matrix_info, type) == 8);
static_assert(offsetof(vxl_matrix_info, flags) == 16);
static_assert(offsetof(vxl_matrix_info, dimcount) == 24);
static_assert(offsetof(vxl_matrix_info, dim) == 32);
static_assert(offsetof(vxl_matrix_info, dimstride) == 32 + 8 * 32);
static_assert(offsetof(vxl_matrix_info, planecount) == 32 + 16 * 32);

namespace {

using test::atoms;
using test::info_of;
using test::lock;
using test::make;
using test::matrix_ptr;
using test::P;
using test::record;

// ---- helpers ----

qor_symbol *sym(const char *s)
{
    // The tests compare types as symbol pointers, so they rely on one name giving the same pointer
    // each time.
    return gensym(s);
}

using test::F;
using test::L;
using test::O;
using test::S;

// Asks for the data address by message. It starts as null, so a matrix that stores nothing reads
// as one without data. The address belongs to the matrix or to the owner of a referenced block,
// and a layout change can replace it, so fetch it again afterwards.
char *data_of(void *m)
{
    void *d = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &d);
    return static_cast<char *>(d);
}

// An untyped message returns a pointer-wide value. The error code is packed into it, so it goes
// back through intptr_t before it is narrowed to vxl_err.
vxl_err answer(void *r)
{
    return vxl_err(reinterpret_cast<intptr_t>(r));
}

// A message that takes a count and atoms.
vxl_err send(void *m, const char *msg, atoms a)
{
    // The count travels pointer-wide, ahead of the atoms. The list is this function's own copy, so
    // a handler that wrote into it could not alter the table row it came from.
    return answer(vxl_object_method(m, sym(msg), P(intptr_t(a.size())), a.data()));
}

// Serves both "setinfo" and "setinfo_ex", which take the same record. The tests below show the
// difference: "setinfo" leaves the matrix's kind of data as it was, while "setinfo_ex" also takes
// the record's data flags.
vxl_err setinfo(void *m, const char *msg, const vxl_matrix_info &i)
{
    return answer(vxl_object_method(m, sym(msg), &i));
}

// Element of plane p of the cell at the coordinates, read with the strides.
template <class T> T at(void *m, std::vector<int64_t> coord, int64_t p)
{
    // Coordinates left out count as 0, and nothing is checked against the extents, so callers must
    // stay inside them. In a 2-plane "long" matrix of 4 x 4 the strides are 8 and 32, so cell {1,
    // 2}, plane 1 lies at 1 * 8 + 2 * 32 + 1 * 4 = 76.
    vxl_matrix_info i = info_of(m);
    const char *cell = data_of(m);
    for (size_t d = 0; d < coord.size(); ++d)
        cell += coord[d] * i.dimstride[d];
    T v;
    // Copying the bytes out avoids reading a char buffer through a T pointer, so neither alignment
    // nor aliasing matters.
    std::memcpy(&v, cell + p * int64_t(sizeof(T)), sizeof v);
    return v;
}

// Copies the whole block, row padding included, so a comparison also notices writes between the
// rows. Without data the result is empty, which is also what an unlocked handle gives.
std::vector<unsigned char> bytes_of(void *m)
{
    const auto *d = reinterpret_cast<const unsigned char *>(data_of(m));
    return d ? std::vector<unsigned char>(d, d + info_of(m).size) : std::vector<unsigned char>{};
}

// Records the notifications of the matrix it watches.
struct watcher {
    // The object header comes first, so that the address of the watcher is also the address of its
    // object.
    qor_object ob;
    // Points at the fixture's log and does not own it. The watcher comes as raw memory from
    // vxl_object_alloc and no constructor runs on it, so a vector held here by value would not be
    // set up.
    std::vector<std::string> *log;
};

// Keeps just the name of the notification, in order of arrival. The sender and the data are
// ignored.
void watcher_notify(watcher *w, qor_symbol *, qor_symbol *msg, void *, void *)
{
    w->log->push_back(msg->s_name);
}

qor_class *watcher_class()
{
    // The class is made on the first call and kept in a function static, so later watchers share
    // it and the name is not registered twice.
    static qor_class *c = [] {
        qor_class *k = vxl_class_new("test_matrix_watcher", nullptr, nullptr, sizeof(watcher), 0);
        vxl_class_addmethod(k, QOR_METHOD(watcher_notify), "notify", QOR_A_CANT, 0);
        return k;
    }();
    return c;
}

// Holds a matrix, a watcher attached to it and the log that the watcher fills. The matrix has to
// go before its watcher, both between two cases and at the end of the test.
class MatrixNotifications : public ::testing::Test {
protected:
    // Call after the previous matrix is gone.
    void watch(void *m)
    {
        // The watcher of the previous case is still allocated here. It was kept until now so that
        // it could hear its matrix being freed.
        if (w_)
            vxl_object_free(w_);
        w_ = static_cast<watcher *>(vxl_object_alloc(watcher_class()));
        // Set before the attach below, because a notification that arrived without a log would be
        // written through an unset pointer.
        w_->log = &log;
        // Attaching works through a registered name. A unique one keeps the matrices of successive
        // cases from meeting under the same name.
        qor_symbol *name = symbol_unique();
        // A failing ASSERT leaves just this function, not the test that called it.
        ASSERT_EQ(vxl_object_register(m, name), m);
        ASSERT_EQ(vxl_object_attach(name, w_), m);
    }
    // Runs before the fixture's members are destroyed, so the log still exists when the last
    // notification arrives. Freeing the watcher first would leave the matrix notifying an object
    // that is gone.
    void TearDown() override
    {
        m.reset(); // tells the watcher "free"
        if (w_)
            vxl_object_free(w_);
    }
    matrix_ptr m;
    std::vector<std::string> log;

private:
    // Owned by hand: watch() replaces it and TearDown() frees the last one.
    watcher *w_ = nullptr;
};

using strings = std::vector<std::string>;

// ---- layout and storage ----

TEST(MatrixLayout, StridesSizeAndAlignment)
{
    // With defaults set, the matrix is made from a null record and rec is ignored. The length of
    // strides doubles as the expected dimension count.
    struct layout_case {
        const char *what;
        bool defaults;
        vxl_matrix_info rec;
        std::vector<int64_t> strides;
        int64_t size;
    };
    // A cell is planes times element size, and with more than zero dimensions a row is rounded up
    // to 16 bytes unless packing is tight. "long" with 2 planes and 3x3x2 gives a cell of 8, a row
    // of 24 rounded to 32, a slice of 3 * 32 = 96 and a size of 192. Without dimensions there is
    // one cell and no padding, so 4 planes of char take 4 bytes.
    const layout_case cases[] = {
        {"default record", true, {}, {4, 16}, 16},
        {"char 1 plane 3x2 padded", false, record("char", 1, {3, 2}), {1, 16}, 32},
        {"char 1 plane 3x2 tight", false, record("char", 1, {3, 2}, VXL_MATRIX_DATA_PACK_TIGHT), {1, 3}, 6},
        {"float32 3 planes 5x1", false, record("float32", 3, {5, 1}), {12, 64}, 64},
        {"no dims", false, record("char", 4, {}), {}, 4},
        {"long 2 planes 3x3x2", false, record("long", 2, {3, 3, 2}), {8, 32, 96}, 192},
        {"float64 1 plane 3 tight", false, record("float64", 1, {3}, VXL_MATRIX_DATA_PACK_TIGHT), {8}, 24},
        {"symbol 1 plane 3", false, record("symbol", 1, {3}), {8}, 32},
    };
    for (const layout_case &c : cases) {
        SCOPED_TRACE(c.what);
        // Null asks for the default record, which is a different path from passing a record with
        // default values.
        matrix_ptr m(vxl_matrix_new(c.defaults ? nullptr : &c.rec));
        ASSERT_TRUE(m);
        vxl_matrix_info i = info_of(m.get());
        ASSERT_EQ(i.dimcount, int64_t(c.strides.size()));
        EXPECT_EQ(std::vector<int64_t>(i.dimstride, i.dimstride + i.dimcount), c.strides);
        EXPECT_EQ(i.size, c.size);
        // Entries past the dimension count hold extent 1 and stride 0, so code that walks all 32
        // still computes the right number of cells and offsets.
        for (int64_t d = i.dimcount; d < VXL_MATRIX_MAX_DIMCOUNT; ++d) {
            EXPECT_EQ(i.dim[d], 1);
            EXPECT_EQ(i.dimstride[d], 0);
        }
        ASSERT_NE(data_of(m.get()), nullptr);
        // The start is aligned to 16 for tight data too; tight packing changes the distance
        // between rows, not the alignment of the block.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data_of(m.get())) % 16, 0u);
        // New data is zero throughout, including the padding at the end of rows.
        EXPECT_EQ(bytes_of(m.get()), std::vector<unsigned char>(size_t(c.size), 0));
    }
}

// Oversized layouts must be caught while the size is being computed, not after, because a product
// that wraps can look small. Creation and "setinfo" are both tried: the first gives no matrix, the
// second keeps the matrix with the requested layout but without data.
TEST(MatrixLayout, SizesPastTheLimitGiveOutOfMemory)
{
    // Times 4 bytes this is 2^64 + 4, which wraps to 4 in 64 bits. A check made on the finished
    // product would take it for a tiny matrix.
    const int64_t big = (int64_t(1) << 62) + 1;
    struct limit_case {
        const char *what;
        vxl_matrix_info rec;
    };
    // The first row shows that a block of 2^30 bytes is already too much. In the third, 16 * (2^60
    // + 1) = 2^64 + 16 wraps to 16 in the second dimension. In the fourth, the first row of 1024
    // bytes is fine and the second dimension takes it to 2^30.
    const limit_case cases[] = {
        {"2^30 one-byte cells", record("char", 1, {int64_t(1) << 30})},
        {"2^62+1 four-byte cells, whose product wraps to 4", record("char", 4, {big})},
        {"a wrapping product in dimension 1", record("char", 1, {16, (int64_t(1) << 60) + 1, 16})},
        {"the limit passed in dimension 1", record("char", 1, {1024, int64_t(1) << 20})},
        {"2^62+1 by 2^62+1", record("float64", 32, {big, big})},
    };
    for (const limit_case &c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The capture has its own scope, so the message from the failed creation does not mix
            // with the one from "setinfo" below.
            test::console_capture console;
            EXPECT_EQ(vxl_matrix_new(&c.rec), nullptr);
            EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), strings{"could not allocate matrix"});
        }
        matrix_ptr m(vxl_matrix_new(nullptr));
        test::console_capture console;
        EXPECT_EQ(setinfo(m.get(), "setinfo", c.rec), VXL_ERR_OUT_OF_MEM);
        EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), strings{"could not allocate matrix"});
        vxl_matrix_info i = info_of(m.get());
        // Size 0 together with null data marks a layout that could not be allocated. The checks
        // below show that type, planes and extents still hold what was asked for.
        EXPECT_EQ(i.size, 0);
        EXPECT_EQ(data_of(m.get()), nullptr);
        EXPECT_EQ(i.type, c.rec.type);
        EXPECT_EQ(i.planecount, c.rec.planecount);
        EXPECT_EQ(std::vector<int64_t>(i.dim, i.dim + i.dimcount),
                  std::vector<int64_t>(c.rec.dim, c.rec.dim + c.rec.dimcount));
        // Asking again for the same layout fails again rather than answering 0 without data.
        EXPECT_EQ(setinfo(m.get(), "setinfo", c.rec), VXL_ERR_OUT_OF_MEM);
        // The matrix recovers with a layout that fits.
        EXPECT_EQ(setinfo(m.get(), "setinfo", record("char", 1, {3, 2})), VXL_ERR_NONE);
        // Three bytes per row round up to 16, and two rows make 32.
        EXPECT_EQ(info_of(m.get()).size, 32);
    }
}

// Values that the model cannot hold are brought into range with a warning instead of being
// refused, so the matrix ends up with data and the answer is VXL_ERR_NONE.
TEST(MatrixLayout, OutOfModelRecordsArePostedAndBuiltInModel)
{
    struct warning_case {
        const char *what;
        vxl_matrix_info rec;
        const char *warning;
        const char *type;
        int64_t planes;
    };
    // Plane counts move to the nearer end of 1 to 32, and an unknown type becomes "char". The rest
    // of the record is taken as given: the last row keeps its 2 planes.
    const warning_case cases[] = {
        {"40 planes", record("long", 40, {2}), "warning: attempting to allocate matrix with more than 32 planes",
         "long", 32},
        {"no planes", record("long", 0, {2}), "warning: attempting to allocate matrix with less than 1 plane",
         "long", 1},
        {"an unknown type", record("bogus", 2, {2}), "warning: attempting to allocate matrix with unknown type",
         "char", 2},
    };
    for (const warning_case &c : cases) {
        SCOPED_TRACE(c.what);
        matrix_ptr m(vxl_matrix_new(nullptr));
        test::console_capture console;
        EXPECT_EQ(setinfo(m.get(), "setinfo", c.rec), VXL_ERR_NONE);
        // The list must match exactly, so a second warning for the same record would fail here as
        // well. The text arrives as an ordinary post, not as a console error.
        EXPECT_EQ(console.texts(QOR_CONSOLE_POST), strings{c.warning});
        vxl_matrix_info i = info_of(m.get());
        EXPECT_EQ(i.type, sym(c.type));
        EXPECT_EQ(i.planecount, c.planes);
        EXPECT_NE(data_of(m.get()), nullptr);
    }
    // Extents below 1 become 1; a dimension count above 32 is taken as 32.
    vxl_matrix_info rec = record("char", 1, {0, -5});
    matrix_ptr m = make(rec);
    EXPECT_EQ(info_of(m.get()).dim[0], 1);
    EXPECT_EQ(info_of(m.get()).dim[1], 1);
    // The record has room for 32 extents, so a larger count has to be cut before anything loops
    // over them.
    rec.dimcount = 40;
    EXPECT_EQ(setinfo(m.get(), "setinfo", rec), VXL_ERR_NONE);
    EXPECT_EQ(info_of(m.get()).dimcount, 32);
}

TEST(MatrixLayout, DefaultRecordAndTypeSize)
{
    vxl_matrix_info i;
    // Filling the record with a non-zero byte first exposes any field that the function leaves
    // unwritten.
    std::memset(&i, 0xAB, sizeof i);
    ASSERT_EQ(vxl_matrix_info_default(&i), VXL_ERR_NONE);
    // The default record describes a layout and no data yet, so its size and strides stay 0. They
    // get values when a matrix is built from it: the default matrix has strides 4 and 16 and a
    // size of 16.
    EXPECT_EQ(i.size, 0);
    EXPECT_EQ(i.type, sym("char"));
    EXPECT_EQ(i.flags, 0u);
    EXPECT_EQ(i.dimcount, 2);
    EXPECT_EQ(i.planecount, 4);
    for (int d = 0; d < VXL_MATRIX_MAX_DIMCOUNT; ++d) {
        EXPECT_EQ(i.dim[d], 1);
        EXPECT_EQ(i.dimstride[d], 0);
    }
    EXPECT_EQ(vxl_matrix_info_default(nullptr), VXL_ERR_INVALID_PTR);

    // These are the answers of the size function, not the spacing in memory. It says 4 for
    // "symbol", while the layout test above finds cells of one symbol plane 8 bytes apart. Use the
    // strides to find a cell.
    const std::pair<const char *, long> sizes[] = {{"char", 1},   {"long", 4},   {"float32", 4}, {"float64", 8},
                                                   {"symbol", 4}, {"object", 4}, {"pointer", 4}};
    for (auto [type, size] : sizes) {
        i.type = sym(type);
        EXPECT_EQ(vxl_matrix_info_typesize(&i), size) << type;
    }
    // A null record has no error code to give here, so it answers a size of 0.
    EXPECT_EQ(vxl_matrix_info_typesize(nullptr), 0);
}

// ---- flags, lock and the kinds of data ----

TEST(MatrixFlags, CreationKeepsDataFlagsOnlyWithTheKeepFlag)
{
    // given goes into the new record and kept is what the matrix reports afterwards. data says
    // whether an address is visible without locking.
    struct flag_case {
        uint64_t given, kept;
        bool data;
    };
    // Reference and handle flags survive creation just in the rows that carry the extra 0x8000
    // bit, and that bit is not reported back: 0x8004 reads as VXL_MATRIX_DATA_REFERENCE. Without
    // it the flag is dropped and the matrix gets ordinary data of its own. Tight packing is kept
    // either way.
    const flag_case cases[] = {
        {0x8004, VXL_MATRIX_DATA_REFERENCE, false},
        {VXL_MATRIX_DATA_REFERENCE, 0, true},
        {0x8002, VXL_MATRIX_DATA_HANDLE, false}, // handle data shows only while locked
        {VXL_MATRIX_DATA_HANDLE, 0, true},
        {0x8008, VXL_MATRIX_DATA_PACK_TIGHT, true},
        {VXL_MATRIX_DATA_PACK_TIGHT, VXL_MATRIX_DATA_PACK_TIGHT, true},
    };
    for (const flag_case &c : cases) {
        SCOPED_TRACE(c.given);
        matrix_ptr m = make(record("char", 4, {2, 2}, c.given));
        ASSERT_TRUE(m);
        EXPECT_EQ(info_of(m.get()).flags, c.kept);
        EXPECT_EQ(data_of(m.get()) != nullptr, c.data);
    }
}

// Covers the lock protocol: lock() answers the state that was in force, and the caller hands that
// value back to undo its own lock. This lets users nest without knowing about each other.
TEST(MatrixLock, OrdinaryAndHandleData)
{
    matrix_ptr plain = make(record("char", 4, {2, 2}));
    char *d = data_of(plain.get());
    EXPECT_EQ(lock(plain.get(), 1), 0);
    EXPECT_EQ(data_of(plain.get()), d);
    // Ordinary data does not track locking. The answer is 0 even though the matrix was locked just
    // before, and the address stays the same throughout.
    EXPECT_EQ(lock(plain.get(), 0), 0);
    EXPECT_EQ(data_of(plain.get()), d);

    matrix_ptr h = make(record("char", 4, {2, 2}, 0x8002));
    EXPECT_EQ(data_of(h.get()), nullptr);
    // The data of a handle has an address just while it is pinned, so the answer has to be kept
    // for the matching release.
    long outer = lock(h.get(), 1);
    EXPECT_EQ(outer, 0);
    ASSERT_NE(data_of(h.get()), nullptr);
    // Four planes of char and two cells make rows of 8 bytes, padded to 16, hence 32 bytes.
    EXPECT_EQ(bytes_of(h.get()), std::vector<unsigned char>(32, 0));
    long inner = lock(h.get(), 1); // a nested user finds it pinned
    EXPECT_EQ(inner, 1);
    // Passing back 1 leaves the data pinned for the outer user. Passing 0 here would take the
    // address away from under it.
    lock(h.get(), inner);
    EXPECT_NE(data_of(h.get()), nullptr);
    lock(h.get(), outer);
    EXPECT_EQ(data_of(h.get()), nullptr);
}

// Pinned handle data cannot be enlarged, since a user may hold its address. The change is answered
// with an error, but the new extents are already in the record, so the old block must not be shown
// with them.
TEST(MatrixLock, HandleThatCannotGrowWhilePinnedHoldsNoData)
{
    matrix_ptr h = make(record("char", 1, {4, 4}, 0x8002));
    lock(h.get(), 1);
    // The pinned block has 4 rows of 16, or 64 bytes, while the new layout needs 64 * 64 = 4096.
    EXPECT_EQ(setinfo(h.get(), "setinfo", record("char", 1, {64, 64})), VXL_ERR_OUT_OF_MEM);
    EXPECT_EQ(info_of(h.get()).size, 0);
    lock(h.get(), 0);
    // The small block is still there, but no user may reach it with the new extents.
    lock(h.get(), 1);
    EXPECT_EQ(data_of(h.get()), nullptr);
    // Cell 63, 63 lies inside the extents now on record, so the coordinates alone would pass. It
    // is the missing data that makes the answer out of bounds.
    EXPECT_EQ(send(h.get(), "setcell", {L(63), L(63), S("val"), L(1)}), VXL_ERR_OUT_OF_BOUNDS);
    lock(h.get(), 0);
    // The same request works once nothing is pinned, so the failed attempt does not leave the
    // matrix stuck.
    EXPECT_EQ(setinfo(h.get(), "setinfo", record("char", 1, {64, 64})), VXL_ERR_NONE);
    lock(h.get(), 1);
    EXPECT_NE(data_of(h.get()), nullptr);
    lock(h.get(), 0);
}

// A referenced record must describe cells within its size: fills and copies
// write wherever it says. One that reaches past it is refused and the matrix
// keeps what it had.
TEST(MatrixData, ReferencedRecordsReachingPastTheirSizeAreRefused)
{
    // The baseline describes its block exactly: the last cell starts at 3 * 1 + 3 * 4 = 15 and is
    // one byte wide, so 16 bytes are needed and 16 are given.
    vxl_matrix_info fits = record("char", 1, {4, 4}, VXL_MATRIX_DATA_REFERENCE);
    fits.dimstride[0] = 1;
    fits.dimstride[1] = 4;
    fits.size = 16;
    // A row spoils a copy of the baseline through its function. With 5 rows the end moves to 3 +
    // 16 + 1 = 20, past the 16 bytes. In the overflow row the last y offset is 2 * (INT64_MAX / 2)
    // = INT64_MAX - 1, and adding the x offset of 3 wraps, so the reach must be checked without
    // wrapping.
    struct row {
        const char *what;
        void (*change)(vxl_matrix_info &);
    } rows[] = {
        {"planes outside the model", [](vxl_matrix_info &i) { i.planecount = 99; }},
        {"dimensions outside the model", [](vxl_matrix_info &i) { i.dimcount = 40; }},
        {"no size", [](vxl_matrix_info &i) { i.size = 0; }},
        {"a size one byte short", [](vxl_matrix_info &i) { i.size = 15; }},
        {"more rows than the size holds", [](vxl_matrix_info &i) { i.dim[1] = 5; }},
        {"rows overlapping", [](vxl_matrix_info &i) { i.dimstride[1] = 3; }},
        {"cells narrower than their planes", [](vxl_matrix_info &i) { i.planecount = 2; }},
        {"no strides", [](vxl_matrix_info &i) { i.dimstride[0] = i.dimstride[1] = 0; }},
        {"a negative stride", [](vxl_matrix_info &i) { i.dimstride[1] = -4; }},
        {"an extent of 0", [](vxl_matrix_info &i) { i.dim[0] = 0; }},
        {"a stride whose product overflows",
         [](vxl_matrix_info &i) { i.dim[1] = 3, i.dimstride[1] = INT64_MAX / 2, i.size = INT64_MAX; }},
        {"an unknown type", [](vxl_matrix_info &i) { i.type = gensym("bogus"); }},
    };
    matrix_ptr m = make(record("char", 1, {3, 2}));
    // Taken once before the loop. As a refusal changes nothing, it stays valid for all the rows
    // and the one matrix can serve them all.
    const vxl_matrix_info before = info_of(m.get());
    char *data = data_of(m.get());
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        vxl_matrix_info bad = fits;
        r.change(bad);
        EXPECT_EQ(setinfo(m.get(), "setinfo_ex", bad), VXL_ERR_INVALID_PTR);
        const vxl_matrix_info after = info_of(m.get());
        // Compares the entire record, so a partly applied change would show even in a field that
        // the row did not touch.
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
        EXPECT_EQ(data_of(m.get()), data);
    }
    EXPECT_EQ(setinfo(m.get(), "setinfo_ex", fits), VXL_ERR_NONE);
    EXPECT_EQ(info_of(m.get()).dim[1], 4);
    // Accepting a reference record gives up the matrix's own data. The new address is unknown
    // until the "data" message brings it.
    EXPECT_EQ(data_of(m.get()), nullptr);
}

// Follows a referenced block through its life: record first, then the address, then writes, then a
// new record that needs the address again, and finally a return to owned data. The block is a
// local vector and frees itself, so the matrix must not.
TEST(MatrixData, ReferencedDataIsUsedAndNeverFreed)
{
    vxl_matrix_info ref = record("char", 1, {4, 4}, VXL_MATRIX_DATA_REFERENCE);
    ref.dimstride[0] = 1;
    ref.dimstride[1] = 4;
    ref.size = 16;
    matrix_ptr m(vxl_matrix_new(nullptr));
    ASSERT_EQ(setinfo(m.get(), "setinfo_ex", ref), VXL_ERR_NONE);
    EXPECT_EQ(data_of(m.get()), nullptr);
    // The record alone is not enough to write. Until an address is given, a fill answers as it
    // would for a matrix without data.
    EXPECT_EQ(send(m.get(), "setall", {L(1)}), VXL_ERR_OUT_OF_BOUNDS);
    std::vector<unsigned char> foreign(16); // exactly the layout: any overrun shows
    EXPECT_EQ(answer(vxl_object_method(m.get(), _vxl_sym_data, foreign.data())), VXL_ERR_NONE);
    EXPECT_EQ(data_of(m.get()), reinterpret_cast<char *>(foreign.data()));
    EXPECT_EQ(send(m.get(), "setall", {L(7)}), VXL_ERR_NONE);
    EXPECT_EQ(foreign, std::vector<unsigned char>(16, 7));
    // Cells spaced wider than their planes: the bytes between them stay.
    ref.dim[1] = 2;
    // Cells now lie at 0, 2, 4 and 6 in the first row and at 8, 10, 12 and 14 in the second. The
    // last ends at byte 15, which fits in 16. The odd bytes belong to no cell and must keep the 7
    // from the earlier fill.
    ref.dimstride[0] = 2;
    ref.dimstride[1] = 8;
    ASSERT_EQ(setinfo(m.get(), "setinfo_ex", ref), VXL_ERR_NONE);
    // Taking a new reference record drops the old address, so the same block has to be handed over
    // again.
    vxl_object_method(m.get(), _vxl_sym_data, foreign.data());
    EXPECT_EQ(send(m.get(), "setall", {L(3)}), VXL_ERR_NONE);
    EXPECT_EQ(foreign, (std::vector<unsigned char>{3, 7, 3, 7, 3, 7, 3, 7, 3, 7, 3, 7, 3, 7, 3, 7}));
    // For a referenced block this makes the matrix forget the address. The vector still owns the
    // memory.
    vxl_object_method(m.get(), sym("freedata"));
    EXPECT_EQ(data_of(m.get()), nullptr);

    // Back to data of its own.
    ASSERT_EQ(setinfo(m.get(), "setinfo_ex", record("char", 1, {3, 2})), VXL_ERR_NONE);
    // The flags of this record name no reference, so "setinfo_ex" makes the matrix allocate again,
    // with rows padded to 16 as usual.
    EXPECT_EQ(info_of(m.get()).size, 32);
    EXPECT_NE(data_of(m.get()), nullptr);
    EXPECT_NE(data_of(m.get()), reinterpret_cast<char *>(foreign.data()));
}

// The owner's block holds exactly the referenced record's size, so a layout
// that reached past it would make the fill write there, which
// AddressSanitizer shows. A layout the block holds is taken with its own
// strides and waits for the address again; any other is refused and the
// matrix keeps the layout, the size and the address it had.
TEST(MatrixData, ALayoutChangeOfReferencedDataStaysWithinTheOwnersBlock)
{
    // change() applies one of two layouts by the route under test: one that fits the block when
    // fits is true, one that is too large otherwise. type, planes, dims and strides describe the
    // record after the fitting one.
    struct path_case {
        const char *what;
        vxl_err (*change)(void *m, bool fits);
        vxl_err refused; // the attribute layer answers "EROR" for a setter that refuses
        const char *type;
        int64_t planes;
        std::vector<int64_t> dims, strides;
    };
    // The fitting layouts all need exactly 256 bytes and the others more. "setinfo" with 4 planes
    // of 16 x 4 takes 4 * 16 * 4 = 256, while 16 x 17 cells of one plane take 272. Five planes
    // take 5 * 16 * 4 = 320, and float64 takes 8 * 16 * 4 = 512.
    const path_case cases[] = {
        {"setinfo",
         [](void *m, bool fits) {
             return setinfo(m, "setinfo", fits ? record("char", 4, {16, 4}) : record("char", 1, {16, 17}));
         },
         VXL_ERR_OUT_OF_BOUNDS, "char", 4, {16, 4}, {4, 64}},
        {"vxl_matrix_dosetinfo",
         [](void *m, bool fits) {
             const vxl_matrix_info i = fits ? record("float32", 1, {16, 4}) : record("float32", 2, {16, 4});
             return vxl_matrix_dosetinfo(m, &i);
         },
         VXL_ERR_OUT_OF_BOUNDS, "float32", 1, {16, 4}, {4, 64}},
        {"typed setinfo",
         [](void *m, bool fits) {
             atoms a = fits ? atoms{L(2), S("char"), L(16), L(8)} : atoms{L(1), S("char"), L(16), L(17)};
             return vxl_matrix_setinfo_typed(m, _vxl_sym_setinfo, long(a.size()), a.data());
         },
         VXL_ERR_NONE, "char", 2, {16, 8}, {2, 32}},
        {"dim",
         [](void *m, bool fits) {
             long v[] = {16, fits ? 16 : 17};
             return vxl_attr_setlong_array(m, _vxl_sym_dim, 2, v);
         },
         VXL_ERR_GENERIC, "char", 1, {16, 16}, {1, 16}},
        {"planecount", [](void *m, bool fits) { return vxl_attr_setlong(m, _vxl_sym_planecount, fits ? 4 : 5); },
         VXL_ERR_GENERIC, "char", 4, {16, 4}, {4, 64}},
        {"type",
         [](void *m, bool fits) {
             return vxl_attr_setsym(m, _vxl_sym_type, fits ? _vxl_sym_long : _vxl_sym_float64);
         },
         VXL_ERR_GENERIC, "long", 1, {16, 4}, {4, 64}},
    };
    // One plane of 16 x 4 cells in a block with room for 256 bytes.
    vxl_matrix_info ref = record("char", 1, {16, 4}, VXL_MATRIX_DATA_REFERENCE);
    // These strides use 64 bytes of the 256. The size is the room the owner offers, not the room
    // the layout needs, which is why larger layouts can still be accepted later.
    ref.dimstride[0] = 1;
    ref.dimstride[1] = 16;
    ref.size = 256;
    for (const path_case &c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the matrix, so it is destroyed after it and the address held by the
        // matrix stays valid to the end of the round.
        std::vector<unsigned char> block(size_t(ref.size));
        matrix_ptr m = make(record("char", 1, {2, 2}));
        ASSERT_EQ(setinfo(m.get(), "setinfo_ex", ref), VXL_ERR_NONE);
        vxl_object_method(m.get(), _vxl_sym_data, block.data());
        const vxl_matrix_info before = info_of(m.get());

        EXPECT_EQ(c.change(m.get(), false), c.refused);
        const vxl_matrix_info kept = info_of(m.get());
        // This is the real proof of a refusal. The typed setinfo answers VXL_ERR_NONE even when it
        // refuses, so a caller of that form learns the outcome by reading the record.
        EXPECT_EQ(std::memcmp(&before, &kept, sizeof before), 0);
        EXPECT_EQ(data_of(m.get()), reinterpret_cast<char *>(block.data()));
        // Filling after the refusal shows that the old layout still works with the old address: 16
        // x 4 cells of one plane give 64 values.
        EXPECT_EQ(send(m.get(), "setall", {L(9)}), VXL_ERR_NONE);
        EXPECT_EQ(test::cells(m.get()), std::vector<double>(64, 9));

        EXPECT_EQ(c.change(m.get(), true), VXL_ERR_NONE);
        const vxl_matrix_info taken = info_of(m.get());
        EXPECT_EQ(taken.type, sym(c.type));
        EXPECT_EQ(taken.planecount, c.planes);
        EXPECT_EQ(std::vector<int64_t>(taken.dim, taken.dim + taken.dimcount), c.dims);
        EXPECT_EQ(std::vector<int64_t>(taken.dimstride, taken.dimstride + taken.dimcount), c.strides);
        // The size remains that of the owner's block. Recomputing it from a smaller layout would
        // lose the room left for a later, larger one.
        EXPECT_EQ(taken.size, ref.size);
        // Even an accepted change drops the address, so the owner has to send it again and knows
        // that the layout has moved.
        EXPECT_EQ(data_of(m.get()), nullptr);
        vxl_object_method(m.get(), _vxl_sym_data, block.data());
        EXPECT_EQ(send(m.get(), "setall", {L(5)}), VXL_ERR_NONE);
        EXPECT_EQ(test::cells(m.get()), std::vector<double>(size_t(c.planes * c.dims[0] * c.dims[1]), 5));
    }
}

// A reference record given at creation that does not say where its cells
// lie takes the strides of its layout and the size they span.
TEST(MatrixData, AReferencedRecordMadeWithoutSoundStridesTakesThoseOfItsLayout)
{
    // Both flags are needed, because a reference flag without VXL_MATRIX_DATA_FLAGS_USE is dropped
    // at creation and the matrix would allocate its own data.
    vxl_matrix_info i = record("char", 1, {16, 4}, VXL_MATRIX_DATA_REFERENCE | VXL_MATRIX_DATA_FLAGS_USE);
    i.dimstride[0] = 1;
    // Rows of 16 one-byte cells set 32 bytes apart do not match the layout. The matrix puts the
    // stride at 16 and the size at 16 * 4 = 64 instead of keeping this value.
    i.dimstride[1] = 32;
    matrix_ptr m = make(i);
    ASSERT_TRUE(m);
    const vxl_matrix_info made = info_of(m.get());
    EXPECT_EQ(made.dimstride[1], 16);
    EXPECT_EQ(made.size, 64);
    // Exactly as large as the corrected layout, so a fill that still used the stride of 32 would
    // run past its end.
    std::vector<unsigned char> block(64);
    vxl_object_method(m.get(), _vxl_sym_data, block.data());
    EXPECT_EQ(send(m.get(), "setall", {L(3)}), VXL_ERR_NONE);
    EXPECT_EQ(block, std::vector<unsigned char>(64, 3));
}

// A matrix that owns its data can also be given an address. It must then release its own block and
// use the foreign one without ever freeing it, for ordinary and for handle data.
TEST(MatrixData, DataSentToAnOwningMatrixNeitherLeaksNorFreesTheAddress)
{
    for (uint64_t flags : {uint64_t(0), uint64_t(0x8002)}) {
        SCOPED_TRACE(flags);
        // Four rows of 4 char cells are padded to 16 bytes each, so the layout needs all 64 bytes.
        std::vector<unsigned char> foreign(64);
        {
            matrix_ptr m = make(record("char", 1, {4, 4}, flags));
            ASSERT_EQ(answer(vxl_object_method(m.get(), _vxl_sym_data, foreign.data())), VXL_ERR_NONE);
            // Needed for the handle round, where no address is visible without a lock. For
            // ordinary data it makes no difference.
            long state = lock(m.get(), 1);
            EXPECT_EQ(data_of(m.get()), reinterpret_cast<char *>(foreign.data()));
            EXPECT_EQ(send(m.get(), "setcell", {L(3), L(3), S("val"), L(9)}), VXL_ERR_NONE);
            lock(m.get(), state);
            // Row 3 starts at 3 * 16 and the cell is 3 bytes in, so the value lands in byte 51 of
            // the foreign block.
            EXPECT_EQ(foreign[3 * 16 + 3], 9);
            vxl_object_method(m.get(), sym("freedata"));
        } // freed here: the foreign block must survive it
        // Writes the block after the matrix is gone. The length is unchanged, so the vector reuses
        // its memory, and a block freed by the matrix would be noticed here.
        foreign.assign(64, 1);
    }
}

// "data16" passes ownership, unlike "data". It takes any block and places the data at a 16-byte
// boundary inside it, so the caller has to supply the length as well.
TEST(MatrixData, Data16TakesABlockThatHoldsTheLayout)
{
    matrix_ptr m = make(record("char", 1, {3, 2}));
    // The layout needs 2 rows of 16 bytes. The other 16 leave room for moving the start up to a
    // boundary, which costs at most 15.
    const long bytes = 32 + 16;
    void *block = vxl_getbytes(bytes);
    // 48 - 17 = 31 bytes, one short of the layout. A refused block stays with the caller, which is
    // why it can be offered again in the next line.
    EXPECT_EQ(answer(vxl_object_method(m.get(), sym("data16"), block, P(bytes - 17))), VXL_ERR_INVALID_PTR);
    ASSERT_EQ(answer(vxl_object_method(m.get(), sym("data16"), block, P(bytes))), VXL_ERR_NONE);
    char *d = data_of(m.get());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(d) % 16, 0u);
    // The data may start after the beginning of the block, but all 32 bytes must lie within it.
    EXPECT_GE(d, static_cast<char *>(block));
    EXPECT_LE(d + 32, static_cast<char *>(block) + bytes);
    EXPECT_EQ(info_of(m.get()).size, 32);
    EXPECT_EQ(send(m.get(), "setall", {L(5)}), VXL_ERR_NONE);
    // The matrix now owns the block and frees it with itself.
}

// ---- notifications and the no-op apply ----

TEST_F(MatrixNotifications, SetinfoRebuildsOnlyOnAChange)
{
    // act() performs one change, notes lists the notifications it must cause in order, and kept
    // says whether the cells survive.
    struct apply_case {
        const char *what;
        vxl_err (*act)(void *m);
        strings notes;
        bool kept;
    };
    // A rebuild is announced before the data goes, then reported as a modification, and the
    // message itself is named last.
    const strings rebuilt = {"rebuilding", "modified", "setinfo"};
    // Applying the layout already in force sends just "setinfo" and leaves the cells alone.
    // vxl_matrix_dosetinfo with the current record sends nothing at all. A reference record
    // allocates nothing, so it reports "modified" without "rebuilding".
    const apply_case cases[] = {
        {"setinfo with the current layout", [](void *m) { return setinfo(m, "setinfo", info_of(m)); },
         {"setinfo"}, true},
        {"typed setinfo without atoms",
         [](void *m) { return vxl_matrix_setinfo_typed(m, _vxl_sym_setinfo, 0, nullptr); }, {"setinfo"}, true},
        {"setinfo_ex with the current record", [](void *m) { return setinfo(m, "setinfo_ex", info_of(m)); },
         {"setinfo"}, true},
        {"vxl_matrix_dosetinfo with the current record",
         [](void *m) { vxl_matrix_info i = info_of(m); return vxl_matrix_dosetinfo(m, &i); }, {}, true},
        {"setinfo with another extent", [](void *m) { return setinfo(m, "setinfo", record("char", 4, {2, 3})); },
         rebuilt, false},
        {"setinfo with another type", [](void *m) { return setinfo(m, "setinfo", record("long", 4, {2, 2})); },
         rebuilt, false},
        {"setinfo_ex switching to tight rows",
         [](void *m) { return setinfo(m, "setinfo_ex", record("char", 4, {2, 2}, VXL_MATRIX_DATA_PACK_TIGHT)); },
         rebuilt, false},
        {"setinfo_ex switching to handle data",
         [](void *m) { return setinfo(m, "setinfo_ex", record("char", 4, {2, 2}, VXL_MATRIX_DATA_HANDLE)); },
         rebuilt, false},
        {"setinfo_ex with a reference record",
         [](void *m) {
             vxl_matrix_info ref = record("char", 4, {2, 2}, VXL_MATRIX_DATA_REFERENCE);
             ref.dimstride[0] = 4;
             ref.dimstride[1] = 8;
             ref.size = 16;
             return setinfo(m, "setinfo_ex", ref);
         },
         {"modified"}, false},
        {"the default record", [](void *m) { return setinfo(m, "setinfo", record("char", 4, {1, 1})); }, rebuilt,
         false},
    };
    for (const apply_case &c : cases) {
        SCOPED_TRACE(c.what);
        m = make(record("char", 4, {2, 2}));
        watch(m.get());
        // Fills the cells with non-zero bytes. Otherwise data that was kept and data that was
        // rebuilt to zero would look the same.
        ASSERT_EQ(answer(vxl_object_method(m.get(), _vxl_sym_clear_custom, P(0x01020304))), VXL_ERR_NONE);
        const std::vector<unsigned char> before = bytes_of(m.get());
        // Discards what attaching and clearing logged, as well as the notification from freeing
        // the previous matrix.
        log.clear();
        EXPECT_EQ(c.act(m.get()), VXL_ERR_NONE);
        EXPECT_EQ(log, c.notes);
        // One case switches to handle data, whose bytes are hidden without a lock. After the
        // reference case there is no data at all, and the comparison below is between two empty
        // vectors.
        long state = lock(m.get(), 1);
        const std::vector<unsigned char> after = bytes_of(m.get());
        lock(m.get(), state);
        if (c.kept)
            EXPECT_EQ(after, before);
        else
            EXPECT_EQ(after, std::vector<unsigned char>(after.size(), 0));
        // Frees the matrix while its watcher is still alive, as watch() requires for the next
        // round.
        m.reset();
    }
}

// Packing belongs to the data flags, so it changes through "setinfo_ex" in both directions: 3-byte
// rows give 6 bytes in all, and going back spreads the rows to 16 bytes again.
TEST(MatrixLayout, SetinfoExSwitchesPacking)
{
    matrix_ptr m = make(record("char", 1, {3, 2}));
    EXPECT_EQ(setinfo(m.get(), "setinfo_ex", record("char", 1, {3, 2}, VXL_MATRIX_DATA_PACK_TIGHT)), VXL_ERR_NONE);
    EXPECT_EQ(info_of(m.get()).dimstride[1], 3);
    EXPECT_EQ(info_of(m.get()).size, 6);
    EXPECT_EQ(setinfo(m.get(), "setinfo_ex", record("char", 1, {3, 2})), VXL_ERR_NONE);
    EXPECT_EQ(info_of(m.get()).dimstride[1], 16);
}

// ---- record messages and typed forms ----

TEST(MatrixMessages, MarkersIndexCopyAndFreedata)
{
    matrix_ptr m = make(record("long", 2, {3, 2}));
    EXPECT_EQ(vxl_object_method(m.get(), _vxl_sym_class_vxl_matrix), P(1));
    EXPECT_EQ(vxl_object_method(m.get(), sym("is_valid")), P(1));
    // A matrix behaves as a list with one entry. Index 0 is the matrix itself and index 1 gives
    // null.
    EXPECT_EQ(vxl_object_method(m.get(), _vxl_sym_getindex, P(0)), m.get());
    EXPECT_EQ(vxl_object_method(m.get(), _vxl_sym_getindex, P(1)), nullptr);
    EXPECT_EQ(vxl_object_method(m.get(), _vxl_sym_getinfo, nullptr), P(VXL_ERR_INVALID_PTR));
    EXPECT_EQ(vxl_object_method(m.get(), _vxl_sym_getdata, nullptr), P(VXL_ERR_INVALID_PTR));

    EXPECT_EQ(send(m.get(), "setall", {L(7)}), VXL_ERR_NONE);
    // A copy must match its source for each kind of data, flags included. Comparing the full
    // records also covers the strides and the size.
    for (uint64_t flags : {uint64_t(0), uint64_t(VXL_MATRIX_DATA_HANDLE), uint64_t(VXL_MATRIX_DATA_REFERENCE)}) {
        SCOPED_TRACE(flags);
        // Without the extra flag, creation would drop the handle and reference flags and all three
        // rounds would test ordinary data.
        vxl_matrix_info i = record("long", 2, {3, 2}, flags | VXL_MATRIX_DATA_FLAGS_USE);
        matrix_ptr src = make(i);
        matrix_ptr copy(vxl_object_method(src.get(), _vxl_sym_newcopy));
        ASSERT_TRUE(copy);
        vxl_matrix_info a = info_of(src.get()), b = info_of(copy.get());
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
        // Lets the bytes of a handle copy be read. A referenced copy stays without an address even
        // now, as it has a layout but no block.
        long state = lock(copy.get(), 1);
        if (flags & VXL_MATRIX_DATA_REFERENCE)
            EXPECT_EQ(data_of(copy.get()), nullptr);
        else
            EXPECT_EQ(bytes_of(copy.get()), std::vector<unsigned char>(size_t(a.size), 0));
        lock(copy.get(), state);
    }

    EXPECT_EQ(answer(vxl_object_method(m.get(), sym("freedata"))), VXL_ERR_NONE);
    // Size 0 says that there is no data; "clear" then answers an error instead of writing.
    EXPECT_EQ(info_of(m.get()).size, 0);
    EXPECT_EQ(data_of(m.get()), nullptr);
    EXPECT_EQ(answer(vxl_object_method(m.get(), _vxl_sym_clear)), VXL_ERR_GENERIC);
}

// A matrix's own "getinfo": the one a wrapper or script would put in front.
void *other_getinfo(void *, vxl_matrix_info *out)
{
    // Sets one field and leaves the others as the caller had them. A plane count of 3 is enough to
    // tell this answer from that of the real matrix, which has 1.
    out->planecount = 3;
    return nullptr;
}

// The record read in place is what "getinfo" and "getdata" answer, while the
// matrix changes; an object that is no plain library matrix is left to its
// messages.
TEST(MatrixMessages, RecordInPlaceIsWhatGetinfoAndGetdataAnswer)
{
    matrix_ptr m = make(record("float32", 3, {4, 2}));
    char *d = nullptr;
    // The returned record is the matrix's own and not a copy, so it follows later changes. The
    // data address is copied out and goes stale when the matrix rebuilds.
    const vxl_matrix_info *in_place = vxl_matrix_record_in_place(m.get(), &d);
    ASSERT_NE(in_place, nullptr);
    // Captures by reference, so it compares the current values of d and of the record each time it
    // is called.
    auto same_as_messages = [&] {
        const vxl_matrix_info i = info_of(m.get());
        EXPECT_EQ(std::memcmp(in_place, &i, sizeof i), 0);
        EXPECT_EQ(d, data_of(m.get()));
    };
    same_as_messages();
    EXPECT_NE(d, nullptr);
    ASSERT_EQ(setinfo(m.get(), "setinfo", record("char", 4, {5, 6, 7})), VXL_ERR_NONE);
    // The record keeps its place through a rebuild and through "freedata"; just d has to be
    // fetched again.
    EXPECT_EQ(vxl_matrix_record_in_place(m.get(), &d), in_place);
    same_as_messages();
    EXPECT_EQ(in_place->dimcount, 3);
    ASSERT_EQ(answer(vxl_object_method(m.get(), sym("freedata"))), VXL_ERR_NONE);
    EXPECT_EQ(vxl_matrix_record_in_place(m.get(), &d), in_place);
    same_as_messages();
    EXPECT_EQ(d, nullptr);
    // The address is a required output. Without somewhere to put it the call gives null, even for
    // a proper matrix.
    EXPECT_EQ(vxl_matrix_record_in_place(m.get(), nullptr), nullptr);

    char untouched = 0;
    qor_atomarray *other = atomarray_new(0, nullptr);
    ASSERT_NE(other, nullptr);
    matrix_ptr own = make(record("char", 1, {2}));
    // Gives this one object its own "getinfo". Reading its record directly would bypass that
    // method, so the fast path has to decline.
    ASSERT_EQ(object_addmethod(own.get(), QOR_METHOD(other_getinfo), "getinfo", QOR_A_CANT, 0), QOR_ERR_NONE);
    for (void *o : {static_cast<void *>(nullptr), static_cast<void *>(other), own.get()}) {
        // A known address shows that a declined call leaves the output alone, so the caller can go
        // on with messages using the values it had.
        d = &untouched;
        EXPECT_EQ(vxl_matrix_record_in_place(o, &d), nullptr);
        EXPECT_EQ(d, &untouched);
    }
    // The message still reaches the object's own method, which answers 3 planes instead of the 1
    // it was made with.
    EXPECT_EQ(info_of(own.get()).planecount, 3);
    object_free(other);
}

TEST(MatrixMessages, TypedNewAndSetinfo)
{
    matrix_ptr other = make(record("float64", 3, {5, 6, 7}));
    // A unique name, so that the lookup by name below can find no other object.
    qor_symbol *other_name = symbol_unique();
    vxl_object_register(other.get(), other_name);
    matrix_ptr not_a_matrix(vxl_object_new(gensym("vxl_linklist")));

    // The same table type serves creation and "setinfo". type, planes and dims give the complete
    // expected layout, including the parts that args leaves unsaid.
    struct typed_case {
        const char *what;
        atoms args;
        const char *type;
        int64_t planes;
        std::vector<int64_t> dims;
    };
    // typed "new" starts from the defaults, typed "setinfo" from char 2 planes 4x4.
    const typed_case news[] = {
        {"nothing", {}, "char", 4, {1, 1}},
        {"planes", {L(3)}, "char", 3, {1, 1}},
        {"planes clamped", {L(40)}, "char", 32, {1, 1}},
        {"planes and type", {L(3), S("float32")}, "float32", 3, {1, 1}},
        {"everything", {L(2), S("long"), L(5), L(6), L(7)}, "long", 2, {5, 6, 7}},
    };
    for (const typed_case &c : news) {
        SCOPED_TRACE(c.what);
        atoms a = c.args;
        matrix_ptr m(vxl_matrix_new_typed(nullptr, _vxl_sym_new, long(a.size()), a.data()));
        ASSERT_TRUE(m);
        vxl_matrix_info i = info_of(m.get());
        EXPECT_EQ(i.type, sym(c.type));
        EXPECT_EQ(i.planecount, c.planes);
        EXPECT_EQ(std::vector<int64_t>(i.dim, i.dim + i.dimcount), c.dims);
    }
    // An object or name that leads to a matrix supplies the whole layout. Otherwise the first atom
    // is read as a plane count, and one that is no number ends up as 1 plane while the later atoms
    // still count. The 0x1234 row needs the object to be checked before it is used, since nothing
    // can be read at that address.
    const typed_case setinfos[] = {
        {"nothing", {}, "char", 2, {4, 4}},
        {"a matrix", {O(other.get())}, "float64", 3, {5, 6, 7}},
        {"a matrix's name", {S(other_name->s_name)}, "float64", 3, {5, 6, 7}},
        {"a name of nothing reads as 1 plane", {S("no such matrix")}, "char", 1, {4, 4}},
        {"an object that is no matrix", {O(not_a_matrix.get()), S("long")}, "long", 1, {4, 4}},
        {"an object that is no longer alive", {O(reinterpret_cast<void *>(0x1234)), S("long")}, "long", 1, {4, 4}},
        {"layout", {L(1), S("float32"), L(9)}, "float32", 1, {9}},
    };
    for (const typed_case &c : setinfos) {
        SCOPED_TRACE(c.what);
        matrix_ptr m = make(record("char", 2, {4, 4}));
        atoms a = c.args;
        // The answer of the typed call is that of the dispatch, so the layout has to be read back
        // to see what the arguments did.
        EXPECT_EQ(vxl_object_method_typed(m.get(), _vxl_sym_setinfo, long(a.size()), a.data(), nullptr),
                  QOR_ERR_NONE);
        vxl_matrix_info i = info_of(m.get());
        EXPECT_EQ(i.type, sym(c.type));
        EXPECT_EQ(i.planecount, c.planes);
        EXPECT_EQ(std::vector<int64_t>(i.dim, i.dim + i.dimcount), c.dims);
    }
    // The typed form accepts a missing matrix quietly, whereas the two calls below report a bad
    // pointer.
    EXPECT_EQ(vxl_matrix_setinfo_typed(nullptr, _vxl_sym_setinfo, 0, nullptr), VXL_ERR_NONE);
    EXPECT_EQ(vxl_matrix_dosetinfo(nullptr, nullptr), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(vxl_matrix_rebuild(nullptr), VXL_ERR_INVALID_PTR);
    // Takes the name away before the matrix is destroyed at the end of the test.
    vxl_object_unregister(other.get());
}

TEST(MatrixMessages, ByClassName)
{
    vxl_matrix_info i = record("float32", 2, {3});
    // Creation by class name takes the address of a record as its extra argument.
    matrix_ptr m(vxl_object_new(_vxl_sym_vxl_matrix, &i));
    ASSERT_TRUE(m);
    // Three cells of 8 bytes are 24, rounded up to 32 even with a single dimension.
    EXPECT_EQ(info_of(m.get()).size, 32);
}

// ---- cells ----

TEST(MatrixCells, SetcellForms)
{
    // An empty cell means that nothing may change. Otherwise planes gives the whole cell
    // afterwards, so for the plane form it includes the 99 that stays.
    struct setcell_case {
        const char *what;
        atoms args;
        vxl_err result;
        std::vector<int64_t> cell; // the cell that changes, if any
        std::vector<int32_t> planes;
    };
    // A 2-plane "long" matrix of 4 x 4 holding 99 everywhere.
    const setcell_case cases[] = {
        {"value form", {L(1), L(2), S("val"), L(10), L(20)}, 0, {1, 2}, {10, 20}},
        {"missing coordinates and values are 0", {L(1), S("val"), L(7)}, 0, {1, 0}, {7, 0}},
        {"values beyond the planes are ignored", {L(0), L(0), S("val"), L(1), L(2), L(3)}, 0, {0, 0}, {1, 2}},
        {"coordinates beyond the dimensions are ignored", {L(3), L(3), L(9), S("val"), L(5), L(6)}, 0, {3, 3},
         {5, 6}},
        {"float values", {L(2), L(1), S("val"), F(-2.5)}, 0, {2, 1}, {-2, 0}},
        {"plane form", {L(1), L(2), S("plane"), L(1), S("val"), L(5)}, 0, {1, 2}, {99, 5}},
        {"plane form without a value", {L(1), L(2), S("plane"), L(1), S("val")}, 0, {}, {}},
        {"plane outside", {L(1), L(2), S("plane"), L(2), S("val"), L(5)}, VXL_ERR_OUT_OF_BOUNDS, {}, {}},
        {"negative plane", {L(1), L(2), S("plane"), L(-1), S("val"), L(5)}, VXL_ERR_OUT_OF_BOUNDS, {}, {}},
        {"plane without val", {L(1), L(2), S("plane"), L(1), L(5)}, VXL_ERR_OUT_OF_BOUNDS, {}, {}},
        {"plane at the end", {L(1), L(2), S("plane")}, VXL_ERR_OUT_OF_BOUNDS, {}, {}},
        {"x past the edge", {L(4), L(0), S("val"), L(1)}, VXL_ERR_OUT_OF_BOUNDS, {}, {}},
        {"negative x", {L(-1), L(0), S("val"), L(1)}, VXL_ERR_OUT_OF_BOUNDS, {}, {}},
        {"y past the edge", {L(0), L(4), S("val"), L(1)}, VXL_ERR_OUT_OF_BOUNDS, {}, {}},
        {"no keyword", {L(1), L(2), L(3)}, VXL_ERR_OUT_OF_BOUNDS, {}, {}},
        {"no atoms", {}, 0, {}, {}},
    };
    for (const setcell_case &c : cases) {
        SCOPED_TRACE(c.what);
        matrix_ptr m = make(record("long", 2, {4, 4}));
        send(m.get(), "setall", {L(99)});
        EXPECT_EQ(send(m.get(), "setcell", c.args), c.result);
        // Looks at the whole matrix instead of the target cell, so a write that lands in a
        // neighbour is found too.
        for (int64_t y = 0; y < 4; ++y)
            for (int64_t x = 0; x < 4; ++x)
                for (int64_t p = 0; p < 2; ++p) {
                    // An empty cell compares unequal to any {x, y}, so such rows expect 99
                    // everywhere and do not index planes.
                    bool changed = c.cell == std::vector<int64_t>{x, y};
                    EXPECT_EQ(at<int32_t>(m.get(), {x, y}, p), changed ? c.planes[size_t(p)] : 99)
                        << x << "," << y << " plane " << p;
                }
    }

    // At most 32 coordinates.
    matrix_ptr m = make(record("char", 1, {2}));
    // The matrix has one dimension, so just the first of the 32 coordinates selects the cell; the
    // others are read and ignored.
    atoms coords(32, L(1));
    coords.push_back(S("val"));
    coords.push_back(L(3));
    EXPECT_EQ(send(m.get(), "setcell", coords), VXL_ERR_NONE);
    EXPECT_EQ(at<uint8_t>(m.get(), {1}, 0), 3);
    // A 33rd coordinate pushes "val" past the positions searched for a keyword, so the message is
    // refused as if it had none.
    coords.insert(coords.begin(), L(1));
    EXPECT_EQ(send(m.get(), "setcell", coords), VXL_ERR_OUT_OF_BOUNDS);
}

TEST(MatrixCells, ElementConversionsBothWays)
{
    matrix_ptr target(vxl_object_new(gensym("vxl_linklist")));
    // given is stored with "setcell" and read is the atom that "getcell" gives back. They differ
    // where the element cannot hold the value.
    struct element_case {
        const char *type;
        qor_atom given;
        qor_atom read; // what "getcell" answers
    };
    // Char is limited to 0 to 255, so 300 becomes 255 and -5 becomes 0. Long cuts 2.75 to 2.
    // Float32 loses precision, so 0.1 comes back as the nearest float widened to double. A pointer
    // element does not take the number and reads 0.
    const element_case cases[] = {
        {"char", L(300), L(255)},         {"char", L(-5), L(0)},         {"char", L(128), L(128)},
        {"long", L(-70000), L(-70000)},   {"long", F(2.75), L(2)},      {"float32", F(0.1), F(double(0.1f))},
        {"float64", F(0.1), F(0.1)},      {"float64", L(3), F(3.0)},    {"symbol", S("word"), S("word")},
        {"object", O(target.get()), O(target.get())}, {"pointer", L(5), L(0)},
    };
    for (const element_case &c : cases) {
        SCOPED_TRACE(c.type);
        matrix_ptr m = make(record(c.type, 2, {2, 2}));
        // One value for two planes, so the second plane shows what a missing value becomes.
        ASSERT_EQ(send(m.get(), "setcell", {L(1), L(1), S("val"), c.given}), VXL_ERR_NONE);
        long count = 0;
        qor_atom *out = nullptr;
        qor_atom coords[] = {L(1), L(1)};
        ASSERT_EQ(answer(vxl_object_method(m.get(), sym("getcell"), sym("getcell"), P(2), coords, &count, &out)),
                  VXL_ERR_NONE);
        // The answer repeats the request in "setcell" form: two coordinates, the word "val" and
        // two plane values.
        ASSERT_EQ(count, 2 + 2 + 1);
        EXPECT_EQ(out[0].a_w.w_long, 1);
        EXPECT_EQ(out[2].a_w.w_sym, _vxl_sym_val);
        EXPECT_EQ(out[3].a_type, c.read.a_type);
        // Compares the raw bits of the value, which suits numbers and pointers alike and allows no
        // rounding difference in floats.
        EXPECT_EQ(std::memcmp(&out[3].a_w, &c.read.a_w, sizeof out[3].a_w), 0);
        // The second plane got a zero of the element's width.
        if (std::string(c.type) == "symbol")
            EXPECT_EQ(out[4].a_w.w_sym, _vxl_sym_nothing);
        else
            EXPECT_EQ(out[4].a_w.w_long, 0);
        // The caller frees the atoms that "getcell" allocated, and has to work out the byte count
        // from the number of atoms.
        vxl_freebytes(out, count * long(sizeof(qor_atom)));
    }
}

TEST(MatrixCells, RewritingFormsBecomeSetcell)
{
    // The number in the message name says how many leading atoms are coordinates; those missing up
    // to the third are 0. The setplane forms take a plane next. An empty cell means that the
    // message changes nothing, as with too few coordinates, no value for a plane, or a position
    // outside.
    struct rewrite_case {
        const char *msg;
        atoms args;
        std::vector<int64_t> cell;
        std::vector<uint8_t> planes;
    };
    // A 2-plane "char" matrix of 4 x 4 x 4 holding 99 everywhere.
    const rewrite_case cases[] = {
        {"setcell1d", {L(1), L(7), L(8)}, {1, 0, 0}, {7, 8}},
        {"setcell2d", {L(1), L(2), L(7)}, {1, 2, 0}, {7, 0}},
        {"setcell2d", {F(1.7), F(2.2), L(5)}, {1, 2, 0}, {5, 0}},
        {"setcell3d", {L(1), L(2), L(3), L(7), L(8)}, {1, 2, 3}, {7, 8}},
        {"setcell3d", {L(1), L(2), L(3)}, {1, 2, 3}, {0, 0}},
        {"setcell3d", {L(1), L(2)}, {}, {}},
        {"setcell2d", {L(9), L(0), L(1)}, {}, {}},
        {"setplane1d", {L(1), L(1), L(9)}, {1, 0, 0}, {99, 9}},
        {"setplane2d", {L(1), L(2), L(1), L(9)}, {1, 2, 0}, {99, 9}},
        {"setplane3d", {L(1), L(2), L(3), L(0), L(9)}, {1, 2, 3}, {9, 99}},
        {"setplane3d", {L(1), L(2), L(3), L(0)}, {}, {}},
        {"setplane3d", {L(1), L(2), L(3)}, {}, {}},
        {"setplane2d", {L(1), L(2), L(5), L(9)}, {}, {}},
    };
    for (const rewrite_case &c : cases) {
        SCOPED_TRACE(c.msg + std::string(" with ") + std::to_string(c.args.size()) + " atoms");
        matrix_ptr m = make(record("char", 2, {4, 4, 4}));
        send(m.get(), "setall", {L(99)});
        // These forms answer VXL_ERR_NONE even when nothing was written, so the cells have to be
        // checked to see the outcome.
        EXPECT_EQ(send(m.get(), c.msg, c.args), VXL_ERR_NONE);
        for (int64_t z = 0; z < 4; ++z)
            for (int64_t y = 0; y < 4; ++y)
                for (int64_t x = 0; x < 4; ++x)
                    for (int64_t p = 0; p < 2; ++p) {
                        bool changed = c.cell == std::vector<int64_t>{x, y, z};
                        EXPECT_EQ(at<uint8_t>(m.get(), {x, y, z}, p), changed ? c.planes[size_t(p)] : 99);
                    }
    }
}

// Writes a value of the element type.
void put(qor_symbol *type, unsigned char *e, double v)
{
    // Converts without limiting, so v must already lie in the range of the type. The tables
    // therefore expect 255 where 300 was sent.
    if (type == _vxl_sym_char) {
        *e = uint8_t(v);
    } else if (type == _vxl_sym_long) {
        auto x = int32_t(v);
        std::memcpy(e, &x, 4);
    } else if (type == _vxl_sym_float32) {
        auto x = float(v);
        std::memcpy(e, &x, 4);
    } else {
        // Reached for float64, the one remaining numeric type in the tables. Rows with "symbol"
        // expect no plane values and do not come here.
        std::memcpy(e, &v, 8);
    }
}

// The bytes of a matrix whose every cell holds the plane values, its padding
// left 0; a plain walk over all cells by their strides.
std::vector<unsigned char> uniform_image(const vxl_matrix_info &i, const std::vector<double> &planes)
{
    // Builds the expected block independently of the fills under test. No cells are written when
    // planes is empty, so the image is then all zero.
    std::vector<unsigned char> image(size_t(i.size), 0);
    const int64_t element = i.type == _vxl_sym_char ? 1 : i.type == _vxl_sym_float64 ? 8 : 4;
    // Starts at 1, so a layout without dimensions counts as one cell.
    int64_t cells = 1;
    for (int64_t d = 0; d < i.dimcount; ++d)
        cells *= i.dim[d];
    for (int64_t n = 0; n < cells && !planes.empty(); ++n) {
        // Splits the running number into coordinates by dividing by one extent after another. In a
        // padded 3 x 2 char matrix, n = 4 gives x = 4 % 3 = 1 and y = 1, so the offset is 1 * 1 +
        // 1 * 16 = 17.
        int64_t offset = 0, rest = n;
        for (int64_t d = 0; d < i.dimcount; ++d) {
            offset += (rest % i.dim[d]) * i.dimstride[d];
            rest /= i.dim[d];
        }
        for (size_t p = 0; p < planes.size(); ++p)
            put(i.type, image.data() + offset + int64_t(p) * element, planes[p]);
    }
    return image;
}

TEST(MatrixFills, SetallAndFillplane)
{
    // prefill gives "fillplane" something to preserve in the other planes. Without it the fill
    // starts from zeroed data.
    struct fill_case {
        const char *what;
        vxl_matrix_info rec;
        atoms prefill; // "setall" first, when given
        const char *msg;
        atoms args;
        std::vector<double> planes; // every cell afterwards; empty: all bytes 0
    };
    // Forty values against a limit of 32 planes; just the first 32 may arrive.
    atoms forty;
    std::vector<double> thirty_two;
    for (int v = 1; v <= 40; ++v) {
        forty.push_back(L(v));
        if (v <= 32)
            thirty_two.push_back(v);
    }
    // One value goes to all the planes, while two or more fill in order and leave the rest 0.
    // "fillplane" moves a plane number into range, so 9 means the last of four, unlike "setcell",
    // which refuses it. Long values stop at the ends of the range: 4294967303 is 2^32 + 7 and must
    // not wrap to 7. Layouts without dimensions or numeric type stay zero and still answer
    // success.
    const fill_case cases[] = {
        {"one value to every plane", record("float32", 4, {3, 2}), {}, "setall", {F(0.5)}, {0.5, 0.5, 0.5, 0.5}},
        {"two values, the rest 0", record("float32", 4, {3, 2}), {}, "setall", {L(1), L(2)}, {1, 2, 0, 0}},
        {"three dimensions", record("long", 2, {3, 3, 2}), {}, "setall", {L(7), L(-9)}, {7, -9}},
        {"four dimensions", record("char", 2, {3, 2, 2, 2}), {}, "setall", {L(1), L(2)}, {1, 2}},
        {"one dimension, values beyond the planes", record("char", 3, {5}), {}, "setall",
         {L(300), L(2), L(3), L(4)}, {255, 2, 3}},
        {"columns of one cell", record("float64", 1, {1, 4}), {}, "setall", {F(2.5)}, {2.5}},
        {"at most 32 values", record("long", 32, {2, 1}), {}, "setall", forty, thirty_two},
        {"no dimensions", record("char", 4, {}), {}, "setall", {L(7)}, {}},
        {"no numeric type", record("symbol", 1, {2, 2}), {}, "setall", {L(7)}, {}},
        {"no values", record("char", 1, {2, 2}), {}, "setall", {}, {}},
        {"long saturates", record("long", 4, {2, 2}), {}, "setall",
         {F(1e30), F(2147483648.0), L(4294967303), F(std::nan(""))}, {2147483647, 2147483647, 2147483647, 0}},
        {"long saturates below", record("long", 3, {2, 2}), {}, "setall", {F(-1e30), L(-4294967303), F(-2.7)},
         {-2147483648.0, -2147483648.0, -2}},
        {"plane above the last", record("char", 4, {3, 2}), {L(1), L(2), L(3), L(4)}, "fillplane", {L(9), L(255)},
         {1, 2, 3, 255}},
        {"plane below the first", record("char", 4, {3, 2}), {L(1), L(2), L(3), L(4)}, "fillplane", {L(-1), L(7)},
         {7, 2, 3, 4}},
        {"no value fills 0", record("char", 4, {3, 2}), {L(1), L(2), L(3), L(4)}, "fillplane", {L(2)},
         {1, 2, 0, 4}},
        {"plane in three dimensions", record("float32", 2, {2, 2, 2}), {F(0.25)}, "fillplane", {L(1), F(-1)},
         {0.25, -1}},
        {"plane of a one-dimensional long", record("long", 1, {5}), {}, "fillplane", {L(0), L(-3)}, {-3}},
        {"plane with no dimensions", record("long", 2, {}), {}, "fillplane", {L(0), L(-3)}, {}},
        // Rows longer than the block the fills repeat, and cells that do not divide it.
        {"a wide row", record("float64", 3, {1000, 3}), {}, "setall", {L(1), L(-2), F(0.5)}, {1, -2, 0.5}},
        {"a plane of a wide row", record("float64", 3, {1000, 3}), {L(1), L(-2), F(0.5)}, "fillplane",
         {L(1), L(9)}, {1, 9, 0.5}},
        {"a plane of a wide char row", record("char", 3, {1001, 2}), {L(1), L(2), L(3)}, "fillplane", {L(2), L(9)},
         {1, 2, 9}},
    };
    for (const fill_case &c : cases) {
        SCOPED_TRACE(c.what);
        matrix_ptr m = make(c.rec);
        if (!c.prefill.empty())
            send(m.get(), "setall", c.prefill);
        EXPECT_EQ(send(m.get(), c.msg, c.args), VXL_ERR_NONE);
        // Compares complete blocks, so a fill that spills into the row padding fails as well as
        // one that misses a cell.
        EXPECT_EQ(bytes_of(m.get()), uniform_image(info_of(m.get()), c.planes));
    }
}

TEST(MatrixCells, ClearCustomStoresThePatternMostSignificantByteFirst)
{
    struct pattern_case {
        vxl_matrix_info rec;
        uint32_t pattern;
        std::vector<unsigned char> bytes; // the first bytes of the data
    };
    // The bytes follow the pattern from its high end and start over after four, as in 1, 2, 3, 4,
    // 1 for five cells in two dimensions. With a single dimension and one plane, three cells read
    // 1, 1, 1 and not 1, 2, 3.
    const pattern_case cases[] = {
        {record("char", 4, {3, 1}), 0x80108010, {128, 16, 128, 16, 128, 16, 128, 16, 128, 16, 128, 16}},
        {record("char", 4, {1, 1}), 0xFF000000, {255, 0, 0, 0}},
        {record("char", 1, {5, 1}, VXL_MATRIX_DATA_PACK_TIGHT), 0x01020304, {1, 2, 3, 4, 1}},
        {record("char", 1, {3}, VXL_MATRIX_DATA_PACK_TIGHT), 0x01020304, {1, 1, 1}},
    };
    for (const pattern_case &c : cases) {
        SCOPED_TRACE(c.pattern);
        matrix_ptr m = make(c.rec);
        EXPECT_EQ(answer(vxl_object_method(m.get(), _vxl_sym_clear_custom, P(c.pattern))), VXL_ERR_NONE);
        std::vector<unsigned char> all = bytes_of(m.get());
        // Guards the range taken from the front of all in the next comparison.
        ASSERT_GE(all.size(), c.bytes.size());
        // Looks just at the listed bytes. The first row covers the 12 bytes of its cells and
        // leaves the 4 bytes of padding unchecked.
        EXPECT_EQ(std::vector<unsigned char>(all.begin(), all.begin() + long(c.bytes.size())), c.bytes);
        EXPECT_EQ(answer(vxl_object_method(m.get(), _vxl_sym_clear)), VXL_ERR_NONE);
        EXPECT_EQ(bytes_of(m.get()), std::vector<unsigned char>(all.size(), 0));
    }
}

TEST(MatrixCells, WithoutDataNothingIsTouched)
{
    // act() folds the outcome of a message into one error code, so that messages with different
    // arguments fit in the same table.
    struct nodata_case {
        const char *what;
        vxl_err (*act)(void *m);
        vxl_err result;
    };
    // The code depends on the message: the clearing ones answer a general error, and those that
    // address cells answer out of bounds.
    const nodata_case cases[] = {
        {"clear", [](void *m) { return answer(vxl_object_method(m, _vxl_sym_clear)); }, VXL_ERR_GENERIC},
        {"clear_custom", [](void *m) { return answer(vxl_object_method(m, _vxl_sym_clear_custom, P(1))); },
         VXL_ERR_GENERIC},
        {"setcell", [](void *m) { return send(m, "setcell", {L(0), L(0), S("val"), L(1)}); },
         VXL_ERR_OUT_OF_BOUNDS},
        {"setall", [](void *m) { return send(m, "setall", {L(1)}); }, VXL_ERR_OUT_OF_BOUNDS},
        {"fillplane", [](void *m) { return send(m, "fillplane", {L(0), L(1)}); }, VXL_ERR_OUT_OF_BOUNDS},
        {"setcell2d answers 0 whatever setcell answered",
         [](void *m) { return send(m, "setcell2d", {L(0), L(0), L(1)}); }, VXL_ERR_NONE},
        {"getcell",
         [](void *m) {
             // Both outputs start with values that a proper answer cannot leave, so the handler
             // has to reset them itself.
             long count = 7;
             qor_atom *out = reinterpret_cast<qor_atom *>(1);
             qor_atom zero[] = {L(0), L(0)};
             vxl_err e = answer(vxl_object_method(m, sym("getcell"), sym("getcell"), P(2), zero, &count, &out));
             // If the outputs were not reset, this gives VXL_ERR_NONE, which differs from the
             // expected code and fails the row.
             return count == 0 && !out ? e : vxl_err(VXL_ERR_NONE);
         },
         VXL_ERR_OUT_OF_BOUNDS},
    };
    // A referenced matrix that was not given an address has a full layout and no data. None of the
    // messages changes it, so one matrix serves all the rows.
    matrix_ptr m = make(record("char", 4, {2, 2}, 0x8004));
    ASSERT_TRUE(m);
    for (const nodata_case &c : cases)
        EXPECT_EQ(c.act(m.get()), c.result) << c.what;
}

TEST(MatrixCells, Getcell)
{
    matrix_ptr m = make(record("char", 3, {2, 2}));
    send(m.get(), "setcell", {L(1), L(1), S("val"), L(10), L(20), L(30)});
    // answer holds the complete expected atoms; when it is empty, the outputs must be 0 and null.
    struct getcell_case {
        atoms coords;
        vxl_err result;
        atoms answer;
    };
    // A missing coordinate counts as 0 and appears in the answer, so {1} reads cell 1, 0. A
    // surplus one is ignored and left out. Asking with no coordinates succeeds with nothing to
    // return, which differs from the error for a position outside.
    const getcell_case cases[] = {
        {{L(1), L(1)}, 0, {L(1), L(1), S("val"), L(10), L(20), L(30)}},
        {{L(0), L(0)}, 0, {L(0), L(0), S("val"), L(0), L(0), L(0)}},
        {{L(1)}, 0, {L(1), L(0), S("val"), L(0), L(0), L(0)}},
        {{L(1), L(1), L(5)}, 0, {L(1), L(1), S("val"), L(10), L(20), L(30)}},
        {{L(2), L(0)}, VXL_ERR_OUT_OF_BOUNDS, {}},
        {{L(0), L(-1)}, VXL_ERR_OUT_OF_BOUNDS, {}},
        {{}, 0, {}},
    };
    for (const getcell_case &c : cases) {
        SCOPED_TRACE(c.coords.size());
        atoms coords = c.coords;
        long count = -1;
        // An address that must be replaced, since a leftover value would later be taken for an
        // allocated answer.
        qor_atom *out = reinterpret_cast<qor_atom *>(1);
        EXPECT_EQ(answer(vxl_object_method(m.get(), sym("getcell"), sym("getcell"), P(long(coords.size())),
                                           coords.data(), &count, &out)),
                  c.result);
        ASSERT_EQ(count, long(c.answer.size()));
        if (c.answer.empty()) {
            // With no atoms there is nothing to free, so the loop can go on without calling
            // vxl_freebytes.
            EXPECT_EQ(out, nullptr);
            continue;
        }
        for (long k = 0; k < count; ++k) {
            EXPECT_EQ(out[k].a_type, c.answer[size_t(k)].a_type) << k;
            EXPECT_EQ(out[k].a_w.w_long, c.answer[size_t(k)].a_w.w_long) << k;
        }
        vxl_freebytes(out, count * long(sizeof(qor_atom)));
    }

    // The typed form answers the plane values as an atom array.
    qor_atom coords[] = {L(1), L(1)};
    // The array needs somewhere to go, so a missing return atom is an error. This form also
    // answers the general error for a cell outside, where the message above says out of bounds.
    EXPECT_EQ(vxl_matrix_getcell_typed(m.get(), sym("getcell"), 2, coords, nullptr), VXL_ERR_GENERIC);
    qor_atom rv{};
    qor_atom outside[] = {L(2), L(2)};
    EXPECT_EQ(vxl_matrix_getcell_typed(m.get(), sym("getcell"), 2, outside, &rv), VXL_ERR_GENERIC);
    ASSERT_EQ(vxl_object_method_typed(m.get(), sym("getcell"), 2, coords, &rv), QOR_ERR_NONE);
    ASSERT_EQ(rv.a_type, QOR_A_OBJ);
    auto *array = static_cast<qor_atomarray *>(rv.a_w.w_obj);
    long n = 0;
    qor_atom *values = nullptr;
    ASSERT_EQ(atomarray_getatoms(array, &n, &values), QOR_ERR_NONE);
    // Just the three plane values, without the coordinates and the word "val" that the message
    // form puts in front.
    ASSERT_EQ(n, 3);
    EXPECT_EQ(values[0].a_w.w_long, 10);
    EXPECT_EQ(values[1].a_w.w_long, 20);
    EXPECT_EQ(values[2].a_w.w_long, 30);
    // The caller owns the returned array. values was obtained from it and is not freed separately.
    object_free(array);
}

// ---- attributes ----

TEST(MatrixAttributes, TableKindsAndFlags)
{
    initialize();
    qor_class *c = vxl_class_findbyname(_vxl_sym_vxl_matrix);
    ASSERT_NE(c, nullptr);
    long count = 0;
    qor_symbol **names = nullptr;
    ASSERT_EQ(hashtab_getkeys(static_cast<qor_hashtab *>(class_attr_table(c)), &count, &names), QOR_ERR_NONE);
    std::vector<std::string> order;
    for (long k = 0; k < count; ++k)
        order.push_back(names[k]->s_name);
    // The list of keys belongs to the caller. The names were copied into order first, so nothing
    // refers to it any more.
    sysmem_freeptr(names);
    // Checks the order as well as the names, so adding an attribute in the middle would fail here.
    EXPECT_EQ(order, (strings{"type", "dim", "planecount", "dimstride", "size", "flags"}));

    // array selects the expected class of the attribute object: dim and dimstride cover a run of
    // fields in the record, the others a single one.
    struct attr_case {
        const char *name;
        qor_symbol *type;
        long flags;
        bool array;
    };
    const attr_case cases[] = {
        {"type", _vxl_sym_symbol, 0x8040000, false},  {"dim", _vxl_sym_long, 0x8040000, true},
        {"planecount", _vxl_sym_long, 0x8040000, false}, {"dimstride", _vxl_sym_long, 0x40200, true},
        {"size", _vxl_sym_long, 0x40200, false},      {"flags", _vxl_sym_long, 0x300, false},
    };
    for (const attr_case &a : cases) {
        SCOPED_TRACE(a.name);
        auto *attr = static_cast<vxl_attr *>(vxl_class_attr_get(c, sym(a.name)));
        ASSERT_NE(attr, nullptr);
        EXPECT_EQ(attr->type, a.type);
        EXPECT_EQ(attr->flags, a.flags);
        EXPECT_EQ(vxl_object_classname(attr),
                  a.array ? _vxl_sym_vxl_attr_offset_array : _vxl_sym_vxl_attr_offset);
    }
}

TEST(MatrixAttributes, SettersRebuildOnlyOnAChange)
{
    const int64_t big = (int64_t(1) << 62) + 1;
    // kept tells whether the filled cells must survive. A size of 0 marks the row whose allocation
    // fails.
    struct setter_case {
        const char *what;
        vxl_err (*set)(void *m);
        const char *type;
        int64_t planes;
        std::vector<int64_t> dims;
        int64_t size;
        bool kept;
    };
    // From "char", 4 planes, 3 x 2, filled with 7.
    const setter_case cases[] = {
        {"dim", [](void *m) { long v[] = {5, 1}; return vxl_attr_setlong_array(m, _vxl_sym_dim, 2, v); }, "char", 4,
         {5, 1}, 32, false},
        {"dim unchanged", [](void *m) { long v[] = {3, 2}; return vxl_attr_setlong_array(m, _vxl_sym_dim, 2, v); },
         "char", 4, {3, 2}, 32, true},
        {"dim below 1", [](void *m) { long v[] = {0, -3}; return vxl_attr_setlong_array(m, _vxl_sym_dim, 2, v); },
         "char", 4, {1, 1}, 16, false},
        {"dim without values", [](void *m) { return vxl_attr_setlong_array(m, _vxl_sym_dim, 0, nullptr); }, "char",
         4, {}, 4, false},
        {"dim of 40 values",
         [](void *m) {
             std::vector<long> v(40, 1);
             return vxl_attr_setlong_array(m, _vxl_sym_dim, 40, v.data());
         },
         "char", 4, std::vector<int64_t>(32, 1), 16, false},
        {"dim whose product wraps",
         [](void *m) {
             long v[] = {long((int64_t(1) << 62) + 1)};
             return vxl_attr_setlong_array(m, _vxl_sym_dim, 1, v);
         },
         "char", 4, {big}, 0, false},
        {"planecount", [](void *m) { return vxl_attr_setlong(m, _vxl_sym_planecount, 2); }, "char", 2, {3, 2}, 32,
         false},
        {"planecount clamped without a warning", [](void *m) { return vxl_attr_setlong(m, _vxl_sym_planecount, 40); },
         "char", 32, {3, 2}, 192, false},
        {"planecount unchanged", [](void *m) { return vxl_attr_setlong(m, _vxl_sym_planecount, 4); }, "char", 4,
         {3, 2}, 32, true},
        {"type", [](void *m) { return vxl_attr_setsym(m, _vxl_sym_type, _vxl_sym_float32); }, "float32", 4, {3, 2},
         96, false},
        {"type unchanged", [](void *m) { return vxl_attr_setsym(m, _vxl_sym_type, _vxl_sym_char); }, "char", 4,
         {3, 2}, 32, true},
    };
    for (const setter_case &c : cases) {
        SCOPED_TRACE(c.what);
        matrix_ptr m = make(record("char", 4, {3, 2}));
        send(m.get(), "setall", {L(7)});
        test::console_capture console;
        c.set(m.get());
        // The setters bring values into range silently, where the same plane count sent through
        // "setinfo" posts a warning.
        EXPECT_EQ(console.texts(QOR_CONSOLE_POST), strings{});
        vxl_matrix_info i = info_of(m.get());
        EXPECT_EQ(i.type, sym(c.type));
        EXPECT_EQ(i.planecount, c.planes);
        EXPECT_EQ(std::vector<int64_t>(i.dim, i.dim + i.dimcount), c.dims);
        EXPECT_EQ(i.size, c.size);
        EXPECT_EQ(vxl_attr_getlong(m.get(), sym("size")), c.size);
        // After a failed allocation there are no bytes to compare, so this row ends once the error
        // message and the missing data are confirmed.
        if (c.size == 0) {
            EXPECT_EQ(data_of(m.get()), nullptr);
            EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), strings{"could not allocate matrix"});
            continue;
        }
        std::vector<unsigned char> bytes = bytes_of(m.get());
        // An unchanged value must leave the 7s in place, whereas a rebuild leaves zeros, even if
        // the new layout has the same size as the old one.
        EXPECT_EQ(bytes, c.kept ? uniform_image(i, {7, 7, 7, 7}) : std::vector<unsigned char>(bytes.size(), 0));
        long strides[32] = {};
        // The attribute answers as many strides as there are dimensions, although 32 were asked
        // for.
        EXPECT_EQ(vxl_attr_getlong_array(m.get(), sym("dimstride"), 32, strides), long(i.dimcount));
        EXPECT_EQ(std::vector<int64_t>(strides, strides + i.dimcount),
                  std::vector<int64_t>(i.dimstride, i.dimstride + i.dimcount));
    }
}

TEST(MatrixAttributes, UnknownTypeIsPostedAndBuiltAsChar)
{
    matrix_ptr m = make(record("long", 1, {2}));
    test::console_capture console;
    // Setting the type is the exception among the setters: an unknown name is posted, with the
    // same text as "setinfo" uses, and the matrix becomes "char".
    vxl_attr_setsym(m.get(), _vxl_sym_type, sym("bogus"));
    EXPECT_EQ(console.texts(QOR_CONSOLE_POST), strings{"warning: attempting to allocate matrix with unknown type"});
    EXPECT_EQ(info_of(m.get()).type, _vxl_sym_char);
}

} // namespace
