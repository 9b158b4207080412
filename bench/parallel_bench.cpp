// Cost of a split calculation: the hand-off of an empty one over 8 workers
// against the peer library's parallel loop over 8 stripes with an empty body
// on 8 threads (goal: not slower), and a 640x480 4-plane char copy split
// over 8 and 4 threads against the peer's parallel loop copying the same
// rows in as many stripes on as many threads, and the single path against a
// plain memcpy of the same bytes on one thread.
#include "vexil/vexil.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <cstring>
#include <vector>

namespace {

void nothing(void *, int64_t, int64_t *, int64_t, vxl_matrix_info *, void *, vxl_parallel_band *) {}

// Copies the band's rows from the first matrix to the second.
void copy_rows(void *, int64_t, int64_t *dim, int64_t planecount, vxl_matrix_info *in, unsigned char *ip,
               vxl_matrix_info *out, unsigned char *op)
{
    const size_t row = size_t(dim[0] * planecount);
    for (int64_t y = 0; y < dim[1]; ++y)
        std::memcpy(op + y * out->dimstride[1], ip + y * in->dimstride[1], row);
}

struct frame {
    vxl_matrix_info info{};
    std::vector<unsigned char> bytes;
    frame(int64_t w, int64_t h)
    {
        info.type = gensym("char");
        info.dimcount = 2;
        info.planecount = 4;
        for (auto &d : info.dim)
            d = 1;
        info.dim[0] = w;
        info.dim[1] = h;
        info.dimstride[0] = 4;
        info.dimstride[1] = w * 4;
        info.size = w * h * 4;
        bytes.assign(size_t(info.size), 7);
    }
};

// Parallel processing on with the given thread count, for one benchmark.
struct parallel_setting {
    explicit parallel_setting(long threads, int64_t on)
    {
        initialize();
        vxl_parallel_setthreadcount(threads);
        _vxl_parallel = on;
    }
};

void BM_EmptySplitCalculation(benchmark::State &state)
{
    parallel_setting use(8, 1);
    int64_t dim[VXL_MATRIX_MAX_DIMCOUNT];
    for (auto &d : dim)
        d = 1;
    dim[0] = 100;
    dim[1] = 100; // the threshold exactly
    frame f(100, 100);
    for (auto _ : state)
        vxl_parallel_ndim_simplecalc1(VXL_PARALLEL_NDIM_FN(nothing), nullptr, 2, dim, 4, &f.info, f.bytes.data(), 0);
}
BENCHMARK(BM_EmptySplitCalculation)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PeerEmptyParallelFor(benchmark::State &state)
{
    const int threads = cv::getNumThreads();
    cv::setNumThreads(8);
    const cv::Range stripes(0, 8);
    for (auto _ : state)
        cv::parallel_for_(stripes, [](const cv::Range &r) { benchmark::DoNotOptimize(r.start); }, 8);
    cv::setNumThreads(threads);
}
BENCHMARK(BM_PeerEmptyParallelFor)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void copy_frame(benchmark::State &state, long threads, int64_t on)
{
    parallel_setting use(threads, on);
    frame in(640, 480), out(640, 480);
    for (auto _ : state) {
        vxl_parallel_ndim_simplecalc2(VXL_PARALLEL_NDIM_FN(copy_rows), nullptr, 2, in.info.dim, 4, &in.info,
                                      in.bytes.data(), &out.info, out.bytes.data(), 0, 0);
        benchmark::DoNotOptimize(out.bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * in.info.size);
}

void BM_CopyCharFrameSplit8(benchmark::State &state) { copy_frame(state, 8, 1); }
BENCHMARK(BM_CopyCharFrameSplit8)->UseRealTime();

void BM_CopyCharFrameSplit4(benchmark::State &state) { copy_frame(state, 4, 1); }
BENCHMARK(BM_CopyCharFrameSplit4)->UseRealTime();

void BM_CopyCharFrameSingle(benchmark::State &state) { copy_frame(state, 8, 0); }
BENCHMARK(BM_CopyCharFrameSingle)->UseRealTime();

// The same rows copied by the peer's parallel loop in as many stripes over
// as many threads as the split copy uses: the bound at equal threads.
void peer_copy_frame(benchmark::State &state, int threads)
{
    const int kept = cv::getNumThreads();
    cv::setNumThreads(threads);
    frame in(640, 480), out(640, 480);
    const size_t row = size_t(in.info.dimstride[1]);
    for (auto _ : state) {
        cv::parallel_for_(
            cv::Range(0, int(in.info.dim[1])),
            [&](const cv::Range &r) {
                std::memcpy(out.bytes.data() + size_t(r.start) * row, in.bytes.data() + size_t(r.start) * row,
                            size_t(r.end - r.start) * row);
            },
            threads);
        benchmark::DoNotOptimize(out.bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * in.info.size);
    cv::setNumThreads(kept);
}

void BM_CopyCharFramePeer8(benchmark::State &state) { peer_copy_frame(state, 8); }
BENCHMARK(BM_CopyCharFramePeer8)->UseRealTime();

void BM_CopyCharFramePeer4(benchmark::State &state) { peer_copy_frame(state, 4); }
BENCHMARK(BM_CopyCharFramePeer4)->UseRealTime();

// The memory bound of one thread: one memcpy of the whole frame, for the
// single path.
void BM_CopyCharFrameMemcpy(benchmark::State &state)
{
    frame in(640, 480), out(640, 480);
    for (auto _ : state) {
        std::memcpy(out.bytes.data(), in.bytes.data(), in.bytes.size());
        benchmark::DoNotOptimize(out.bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * in.info.size);
}
BENCHMARK(BM_CopyCharFrameMemcpy)->UseRealTime();

} // namespace
