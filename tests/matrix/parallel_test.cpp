// The parallel n-dimensional calculation: when it splits, the bands it makes,
// what each band sees, and that split results equal the single path's.
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int max_bands = VXL_PARALLEL_MAX_WORKERS;

// Describes a char matrix whose rows are padded to a multiple of 16 bytes: 3 cells of 4 planes are
// 12 bytes and get a stride of 16. Cells are as many bytes apart as there are planes. Unused
// dimensions get extent 1, but their strides stay 0, so a caller with more than two dimensions has
// to fill those in.
vxl_matrix_info char_info(int64_t width, int64_t height, int64_t planes = 4)
{
    vxl_matrix_info m{};
    m.type = gensym("char");
    m.dimcount = 2;
    m.planecount = planes;
    std::fill(std::begin(m.dim), std::end(m.dim), 1);
    m.dim[0] = width;
    m.dim[1] = height;
    m.dimstride[0] = planes;
    m.dimstride[1] = (width * planes + 15) / 16 * 16;
    m.size = m.dimstride[1] * height;
    return m;
}

// A matrix stand-in: a record and exactly its bytes, so that a read past
// its rows shows under AddressSanitizer.
struct fake_matrix {
    vxl_matrix_info info;
    std::vector<unsigned char> bytes;
    // The size in the record must be final by now, as it alone sets how many bytes are allocated.
    // They start at zero.
    explicit fake_matrix(const vxl_matrix_info &i) : info(i), bytes(size_t(i.size)) {}
    unsigned char *data() { return bytes.data(); }
};

// What one call of the function saw; each band writes only its own entry.
struct seen_call {
    // Tells a band that never ran from one that did, since a band without rows makes no call and
    // leaves its entry zeroed.
    bool called;
    vxl_parallel_band band;
    int64_t extent1;
    // Copied by value because a split band gets its own temporary records. The pointers kept
    // beside them serve only to compare identity afterwards.
    vxl_matrix_info info[2];
    vxl_matrix_info *infoptr[2];
    void *data[2];
    std::thread::id thread;
};

struct recorder {
    std::atomic<int> calls{0};
    // Indexed by worker id and zeroed at construction, so each calculation needs a fresh recorder
    // to tell old calls from new ones.
    seen_call at[max_bands] = {};
};

// Takes the two matrices as pairs of record and data, followed by the band, and stores what it
// received without touching the cells. That lets tests pass matrices smaller than the extents
// claim.
void record(recorder *rec, int64_t, int64_t *dim, int64_t, vxl_matrix_info *i1, void *d1, vxl_matrix_info *i2,
            void *d2, vxl_parallel_band *band)
{
    // The count is atomic because bands run at once. It also exposes a worker id called twice,
    // which would merely overwrite its entry.
    rec->calls.fetch_add(1);
    seen_call &s = rec->at[band->workerid];
    s.called = true;
    s.band = *band;
    s.extent1 = dim[1];
    s.info[0] = *i1;
    s.info[1] = *i2;
    s.infoptr[0] = i1;
    s.infoptr[1] = i2;
    s.data[0] = d1;
    s.data[1] = d2;
    s.thread = std::this_thread::get_id();
}

// Adds f(in) to out over every cell of the extents, walking the matrices by
// their strides; a row done twice or missed changes the result.
void accumulate(std::atomic<int> *calls, int64_t dimcount, int64_t *dim, int64_t planecount, vxl_matrix_info *in,
                unsigned char *ip, vxl_matrix_info *out, unsigned char *op)
{
    calls->fetch_add(1);
    // Counts the position in dimensions 1 and up; dimension 0 is covered by the inner loop, so
    // index 0 stays unused.
    int64_t idx[VXL_MATRIX_MAX_DIMCOUNT] = {};
    for (;;) {
        const unsigned char *a = ip;
        unsigned char *b = op;
        for (int64_t d = 1; d < dimcount; ++d) {
            a += idx[d] * in->dimstride[d];
            b += idx[d] * out->dimstride[d];
        }
        // A row's cells are contiguous, so extent times planes covers it without the padding.
        // Adding to the old value, rather than storing, makes a repeated row show.
        for (int64_t x = 0; x < dim[0] * planecount; ++x)
            b[x] = (unsigned char)(b[x] + a[x] * 3 + 1);
        int64_t d = 1;
        // Advances like an odometer: for extents 64, 40, 5 the row index reaches 40, returns to 0
        // and carries into the slice index, and a carry out of the last dimension ends the walk.
        // With one dimension it ends after a single row. Extents must be at least 1, because an
        // index that starts past its end would never match.
        while (d < dimcount && ++idx[d] == dim[d])
            idx[d++] = 0;
        if (d >= dimcount)
            break;
    }
}

// Pads the list with ones to the maximum dimension count. The copy does not check its length, so
// the list must not be longer than that.
std::vector<int64_t> extents(std::initializer_list<int64_t> dims)
{
    std::vector<int64_t> e(VXL_MATRIX_MAX_DIMCOUNT, 1);
    std::copy(dims.begin(), dims.end(), e.begin());
    return e;
}

class ParallelThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        initialize();
        // Saved in the order switch, thread count, threshold, debug; TearDown restores by these
        // positions.
        saved_ = {_vxl_parallel, _vxl_parallelthreads, _vxl_parallelthresh, _vxl_paralleldebug};
        _vxl_parallel = 1;
        _vxl_parallelthresh = 10000;
        _vxl_paralleldebug = 0;
        // The count is set through the function rather than the variable, so that the message's
        // own handling of a new count takes place. Four bands are the default for these tests.
        vxl_parallel_setthreadcount(4);
    }
    void TearDown() override
    {
        _vxl_parallel = saved_[0];
        _vxl_parallelthresh = saved_[2];
        _vxl_paralleldebug = saved_[3];
        // A saved 0 stands for the automatic count, and passing it back stores 0 again, so the
        // setting survives the round trip.
        vxl_parallel_setthreadcount(long(saved_[1]));
    }

    // A record over two matrices with the recorder as its data.
    static vxl_parallel_record two_matrices(recorder &rec, std::vector<int64_t> &dim, int64_t dimcount,
                                            fake_matrix &a, fake_matrix &b, int64_t flags_b = 0)
    {
        // The record holds only pointers to the recorder, extents and matrices, so those must
        // outlive the calculation. Zeroing it first leaves the unused matrix entries empty.
        vxl_parallel_record r{};
        r.data = &rec;
        r.dimcount = dimcount;
        r.dim = dim.data();
        r.planecount = 4;
        r.count = 2;
        r.matrix[0] = {0, &a.info, a.data()};
        r.matrix[1] = {flags_b, &b.info, b.data()};
        r.fn = VXL_PARALLEL_NDIM_FN(record);
        return r;
    }

private:
    std::array<int64_t, 4> saved_{};
};

TEST_F(ParallelThreads, SplitsOnlyLargeWorkOfTwoOrMoreDimensions)
{
    // The threshold counts cells, not bytes or planes: 100 x 100 gives 10000 and splits, while 99
    // x 100 gives 9900 and does not, although its four planes make 39600 bytes. The 3d row reaches
    // 10000 as 100 x 2 x 50.
    struct row {
        int64_t dimcount, d0, d1, d2, parallel, bands; // bands 0: the single path
    } rows[] = {
        {2, 100, 100, 1, 1, 4},     // exactly the threshold
        {2, 99, 100, 1, 1, 0},      // one row of cells short
        {2, 100000, 1, 1, 1, 0},    // a single row
        {1, 1000000, 1, 1, 1, 0},   // one dimension
        {0, 1, 1, 1, 1, 0},         // none at all still calls once
        {2, 100, 100, 1, 0, 0},     // parallel processing off
        {3, 100, 2, 50, 1, 4},      // two rows, split over four bands
    };
    for (const row &c : rows) {
        SCOPED_TRACE(testing::Message() << c.dimcount << "d " << c.d0 << "x" << c.d1 << "x" << c.d2);
        _vxl_parallel = c.parallel;
        std::vector<int64_t> dim = extents({c.d0, c.d1, c.d2});
        // One cell wide is enough because the recorder never reads the data; only the row count
        // matters for cutting bands.
        fake_matrix a(char_info(1, std::max<int64_t>(c.d1, 1))), b(char_info(1, std::max<int64_t>(c.d1, 1)));
        recorder rec;
        vxl_parallel_record r = two_matrices(rec, dim, c.dimcount, a, b);
        vxl_parallel_ndim_calc(&r);
        if (c.bands == 0) {
            ASSERT_EQ(rec.calls.load(), 1);
            const seen_call &s = rec.at[0];
            // The single path still passes a full band: one worker with id 0, zero offsets and the
            // whole extents. Comparing bytes checks all its fields at once.
            vxl_parallel_band want{&r, 1, 0, 0, 0, c.d0, c.d1};
            EXPECT_EQ(std::memcmp(&s.band, &want, sizeof want), 0);
            EXPECT_EQ(s.infoptr[0], &a.info); // the caller's own records, uncopied
            EXPECT_EQ(s.data[1], b.data());
            EXPECT_EQ(s.thread, std::this_thread::get_id());
        } else {
            int called = 0;
            for (const seen_call &s : rec.at)
                if (s.called) {
                    ++called;
                    EXPECT_EQ(s.band.workercount, c.bands);
                }
            // Equal numbers of entries and calls mean that no worker id was called twice.
            EXPECT_EQ(called, rec.calls.load());
            // Not the band count: two rows over four bands give 2 / 4 = 0 rows to the first three,
            // so only the last band calls the function.
            EXPECT_GE(called, 1);
        }
    }
}

TEST_F(ParallelThreads, BandsCutTheRowsEvenlyAndTheLastTakesTheRest)
{
    struct band_rows {
        int64_t offset, rows;
    };
    // Each band gets rows / threads rounded down, and the last one also takes the remainder. Ten
    // rows over 4 give 2, 2, 2 and 10 - 6 = 4; three rows over 8 leave all three to worker 7.
    struct row {
        int64_t rows, threads;
        std::vector<band_rows> bands; // by worker id; rows 0: no call
    } rows[] = {
        {480, 4, {{0, 120}, {120, 120}, {240, 120}, {360, 120}}},
        {10, 4, {{0, 2}, {2, 2}, {4, 2}, {6, 4}}},
        {3, 8, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 3}}},
    };
    // The smallest case has only 3 x 3 = 9 cells, so the default threshold would keep it on the
    // single path.
    _vxl_parallelthresh = 1;
    for (const row &c : rows) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows over " << c.threads);
        vxl_parallel_setthreadcount(long(c.threads));
        std::vector<int64_t> dim = extents({3, c.rows});
        fake_matrix a(char_info(3, c.rows)), b(char_info(3, c.rows));
        recorder rec;
        vxl_parallel_record r = two_matrices(rec, dim, 2, a, b);
        vxl_parallel_ndim_calc(&r);
        int64_t expected_calls = 0;
        for (size_t id = 0; id < c.bands.size(); ++id) {
            const band_rows &want = c.bands[id];
            const seen_call &s = rec.at[id];
            SCOPED_TRACE(testing::Message() << "worker " << id);
            ASSERT_EQ(s.called, want.rows > 0);
            if (!s.called)
                continue;
            ++expected_calls;
            vxl_parallel_band band{&r, c.threads, int64_t(id), 0, want.offset, 3, want.rows};
            EXPECT_EQ(std::memcmp(&s.band, &band, sizeof band), 0);
            EXPECT_EQ(s.extent1, want.rows);
            EXPECT_EQ(s.info[0].dim[1], want.rows);
            // The data pointer is moved to the band's first row: with a stride of 16, offset 6
            // lies 96 bytes in.
            EXPECT_EQ(s.data[0], a.data() + want.offset * a.info.dimstride[1]);
            // The copy is needed because the band's row count is written into the record, and
            // bands sharing one record would overwrite each other's.
            EXPECT_NE(s.infoptr[0], &a.info); // a private copy
        }
        EXPECT_EQ(rec.calls.load(), expected_calls);
        EXPECT_EQ(rec.at[c.threads - 1].thread, std::this_thread::get_id()); // the caller runs the last band
        EXPECT_EQ(a.info.dim[1], c.rows); // the caller's records stay as they were
    }
}

TEST_F(ParallelThreads, WholeShortAndStrideFreeMatricesInBands)
{
    // 480 rows over 4 bands; the second matrix varies.
    struct row {
        const char *what;
        int64_t height, flags;
        bool stride_free;
        int64_t rows[4], offset[4]; // what each band sees of it
    } rows[] = {
        {"cut", 480, 0, false, {120, 120, 120, 120}, {0, 120, 240, 360}},
        {"whole", 480, VXL_PARALLEL_WHOLE, false, {480, 480, 480, 480}, {0, 0, 0, 0}},
        {"fewer rows", 200, 0, false, {120, 80, 0, 0}, {0, 120, 200, 200}},
        {"one row, stride 0", 1, 0, true, {1, 1, 1, 1}, {0, 0, 0, 0}},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.what);
        std::vector<int64_t> dim = extents({30, 480});
        vxl_matrix_info ib = char_info(30, c.height);
        if (c.stride_free)
            ib.dimstride[1] = 0;
        fake_matrix a(char_info(30, 480)), b(ib);
        recorder rec;
        vxl_parallel_record r = two_matrices(rec, dim, 2, a, b, c.flags);
        vxl_parallel_ndim_calc(&r);
        // The calls follow the 480 rows of the extents, so bands 2 and 3 run even where the second
        // matrix has no rows for them.
        ASSERT_EQ(rec.calls.load(), 4);
        for (int id = 0; id < 4; ++id) {
            const seen_call &s = rec.at[id];
            EXPECT_EQ(s.info[1].dim[1], c.rows[id]) << "band " << id;
            EXPECT_EQ(s.data[1], b.data() + c.offset[id] * b.info.dimstride[1]) << "band " << id;
            if (c.flags & VXL_PARALLEL_WHOLE) {
                // A matrix marked whole is passed with the caller's own record, as nothing in it
                // has to change for a band.
                EXPECT_EQ(s.infoptr[1], &b.info);
            }
        }
    }
}

TEST_F(ParallelThreads, SplitResultsEqualTheSinglePath)
{
    struct row {
        std::vector<int64_t> dims;
        int64_t planes;
        long threads;
    } rows[] = {
        {{640, 480}, 4, 4},
        {{33, 1000}, 3, 8},
        {{64, 40, 5}, 1, 3}, // three dimensions, bands of dimension 1 in each slice
        {{101, 103}, 2, 7},  // rows that do not divide
    };
    for (const row &c : rows) {
        SCOPED_TRACE(testing::Message() << c.dims[0] << "x" << c.dims[1] << " over " << c.threads);
        vxl_parallel_setthreadcount(c.threads);
        vxl_matrix_info info = char_info(c.dims[0], c.dims[1], c.planes);
        info.dimcount = int64_t(c.dims.size());
        for (size_t d = 2; d < c.dims.size(); ++d) {
            info.dim[d] = c.dims[d];
            // Each further stride is the size of one full slice: for 64 x 40 x 5 with one plane
            // the row stride is 64, the slice stride 64 * 40 = 2560 and the total 12800 bytes.
            info.dimstride[d] = info.dimstride[d - 1] * info.dim[d - 1];
        }
        info.size = info.dimstride[info.dimcount - 1] * info.dim[info.dimcount - 1];
        fake_matrix in(info);
        // Varied bytes make rows differ, so reading from a wrong offset changes the result.
        for (size_t i = 0; i < in.bytes.size(); ++i)
            in.bytes[i] = (unsigned char)(i * 2654435761u >> 13);
        std::vector<int64_t> dim(VXL_MATRIX_MAX_DIMCOUNT, 1);
        std::copy(c.dims.begin(), c.dims.end(), dim.begin());

        std::vector<unsigned char> results[2];
        int calls[2];
        for (int split = 0; split < 2; ++split) {
            _vxl_parallel = split;
            fake_matrix out(info);
            // Both runs start from the same nonzero fill. Padding is compared as well and must
            // still hold it in both results.
            std::fill(out.bytes.begin(), out.bytes.end(), 0x11);
            std::atomic<int> n{0};
            vxl_parallel_ndim_simplecalc2(VXL_PARALLEL_NDIM_FN(accumulate), &n, info.dimcount, dim.data(), c.planes,
                                          &in.info, in.data(), &out.info, out.data(), 0, 0);
            results[split] = out.bytes;
            calls[split] = n.load();
        }
        EXPECT_EQ(calls[0], 1);
        // Each case has at least as many rows as threads, so no band is empty and the calls equal
        // the thread count: 103 rows over 7 give six bands of 14 and one of 19.
        EXPECT_EQ(calls[1], c.threads);
        EXPECT_TRUE(results[0] == results[1]);
    }
}

TEST_F(ParallelThreads, ThreadCountMessageClampsAndTakesEffectNextTime)
{
    const int64_t all = std::min<long>(systhread_processorcount(), VXL_PARALLEL_MAX_WORKERS);
    // A request of 0 or below is stored as 0 and resolved to the processor count, capped at the
    // maximum, when the calculation runs; 20 is stored as 8.
    struct row {
        long asked;
        int64_t stored, bands;
    } rows[] = {{2, 2, 2}, {0, 0, all}, {-3, 0, all}, {20, 8, 8}, {1, 1, 1}};
    _vxl_parallelthresh = 1;
    for (const row &c : rows) {
        SCOPED_TRACE(c.asked);
        vxl_parallel_setthreadcount(c.asked);
        EXPECT_EQ(_vxl_parallelthreads, c.stored);
        // 64 rows give even eight bands some work, so the number of calls equals the number of
        // bands.
        std::vector<int64_t> dim = extents({2, 64});
        fake_matrix a(char_info(2, 64)), b(char_info(2, 64));
        recorder rec;
        vxl_parallel_record r = two_matrices(rec, dim, 2, a, b);
        vxl_parallel_ndim_calc(&r);
        EXPECT_EQ(rec.calls.load(), c.bands);
        EXPECT_EQ(rec.at[0].band.workercount, c.bands);
    }
}

// Sends "parallelthreads" 2 from inside the band the caller runs, while the
// task is in use.
void change_count_in_band(recorder *rec, int64_t dimcount, int64_t *dim, int64_t planecount, vxl_matrix_info *i1,
                          void *d1, vxl_matrix_info *i2, void *d2, vxl_parallel_band *band)
{
    // Only the last band sends the change. It runs on the calling thread, while other bands of the
    // same task may still be at work.
    if (band->workerid == band->workercount - 1)
        vxl_parallel_setthreadcount(2);
    record(rec, dimcount, dim, planecount, i1, d1, i2, d2, band);
}

TEST_F(ParallelThreads, ThreadCountChangedDuringACalculationKeepsItsTask)
{
    _vxl_parallelthresh = 1;
    std::vector<int64_t> dim = extents({4, 40});
    fake_matrix a(char_info(4, 40)), b(char_info(4, 40));
    recorder first;
    vxl_parallel_record r = two_matrices(first, dim, 2, a, b);
    r.fn = VXL_PARALLEL_NDIM_FN(change_count_in_band);
    vxl_parallel_ndim_calc(&r); // a task freed under it shows under AddressSanitizer
    // The running calculation keeps the four bands it began with; the new count of 2 applies from
    // the next one.
    EXPECT_EQ(first.calls.load(), 4);
    recorder next;
    vxl_parallel_record again = two_matrices(next, dim, 2, a, b);
    vxl_parallel_ndim_calc(&again);
    EXPECT_EQ(next.calls.load(), 2);
}

// Console lines from every thread, under a lock.
class locked_console {
public:
    // Installs itself as the sink and keeps the previous sink with its context, which the
    // destructor puts back. Nested objects must therefore end in reverse order.
    locked_console() { previous_ = qor_console_setsink(sink, this, &previous_context_); }
    ~locked_console() { qor_console_setsink(previous_, previous_context_, nullptr); }
    std::vector<std::string> lines()
    {
        // Returns a sorted copy, since bands on different threads print in no fixed order.
        std::lock_guard<std::mutex> guard(mutex_);
        std::vector<std::string> l = lines_;
        std::sort(l.begin(), l.end());
        return l;
    }

private:
    // Static so that it can serve as a plain function pointer; the object comes back through the
    // context. The text is copied into a string under the lock.
    static void sink(void *context, void *, int, const char *text)
    {
        auto *self = static_cast<locked_console *>(context);
        std::lock_guard<std::mutex> guard(self->mutex_);
        self->lines_.push_back(text);
    }
    std::mutex mutex_;
    std::vector<std::string> lines_;
    qor_console_sink previous_ = nullptr;
    void *previous_context_ = nullptr;
};

TEST_F(ParallelThreads, DebugLinesNameThePathAndEachBand)
{
    // Ten rows over two bands give 5 each. The last case shows that a thread count of 1 still goes
    // through the task and prints a band line, unlike parallel processing switched off.
    struct row {
        int64_t parallel;
        long threads;
        std::vector<std::string> lines; // sorted
    } rows[] = {
        {0, 2, {"parallel single"}},
        {1, 2, {"wid 0, dim 5, offset 0", "wid 1, dim 5, offset 5"}},
        {1, 1, {"wid 0, dim 10, offset 0"}}, // one band, through the task
    };
    _vxl_parallelthresh = 1;
    for (const row &c : rows) {
        _vxl_parallel = c.parallel;
        vxl_parallel_setthreadcount(c.threads);
        _vxl_paralleldebug = 1;
        std::vector<int64_t> dim = extents({3, 10});
        fake_matrix a(char_info(3, 10)), b(char_info(3, 10));
        recorder rec;
        vxl_parallel_record r = two_matrices(rec, dim, 2, a, b);
        // Created anew for each case, so lines from earlier cases do not carry over.
        locked_console console;
        vxl_parallel_ndim_calc(&r);
        _vxl_paralleldebug = 0;
        EXPECT_EQ(console.lines(), c.lines);
    }
}

TEST_F(ParallelThreads, TwoCallingThreadsAtOnceGetWholeResults)
{
    // The host calculates on its main and its scheduler thread: each caller
    // here checks every one of its results against a plain loop.
    vxl_matrix_info info = char_info(200, 200);
    fake_matrix in(info);
    for (size_t i = 0; i < in.bytes.size(); ++i)
        in.bytes[i] = (unsigned char)(i * 7 + 3);
    std::vector<unsigned char> expected(in.bytes.size());
    for (size_t i = 0; i < in.bytes.size(); ++i)
        expected[i] = (unsigned char)(in.bytes[i] * 3 + 1);
    std::vector<int64_t> dim = extents({200, 200});

    // Counted by both callers and checked after they are joined, so the assertion itself runs on
    // the test's own thread.
    std::atomic<int> wrong{0};
    auto caller = [&] {
        for (int round = 0; round < 40; ++round) {
            // Output and call counter belong to one round of one caller; the input and the extents
            // are shared and only read. A zeroed output makes each byte in * 3 + 1, so a band lost
            // or run twice under contention shows as a difference.
            fake_matrix out(info);
            std::atomic<int> n{0};
            vxl_parallel_ndim_simplecalc2(VXL_PARALLEL_NDIM_FN(accumulate), &n, 2, dim.data(), 4, &in.info,
                                          in.data(), &out.info, out.data(), 0, 0);
            if (out.bytes != expected)
                wrong.fetch_add(1);
        }
    };
    // Both callers start at once and repeat 40 times, so that their calculations are likely to
    // overlap and compete for the same pool.
    std::thread main_thread(caller), scheduler_thread(caller);
    main_thread.join();
    scheduler_thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
