// The colour-space converters on a 1920x1080 picture: "matrix_calc" of
// vxl_uyvy2argb, vxl_argb2uyvy, vxl_uyvy2luma and vxl_uyvy2yuy2 with the
// default settings, against the peer library (libswscale, benchmarks only)
// with one context per thread on the same bands the library's parallel
// calculation makes, and a plain banded copy of as many bytes; then
// "matrix_calc" with parallel processing off against one call of the peer
// on the whole picture. Prints a table in milliseconds per picture, medians
// of 25 runs after 5 warm-up runs; the ratios are the peer's time over the
// library's, so at least 1 means at least as fast.
#include "bench/bench_timing.hpp"
#include "vexil/vexil.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int width = 1920, height = 1080;

struct bench_case {
    const char *name;
    const char *converter;
    int64_t in_planes, in_width; // cells of a row
    AVPixelFormat in_format;
    int64_t out_planes, out_width;
    AVPixelFormat out_format;
};

const bench_case cases[] = {
    {"UYVY to ARGB", "vxl_uyvy2argb", 4, width / 2, AV_PIX_FMT_UYVY422, 4, width, AV_PIX_FMT_ARGB},
    {"ARGB to UYVY", "vxl_argb2uyvy", 4, width, AV_PIX_FMT_ARGB, 4, width / 2, AV_PIX_FMT_UYVY422},
    {"UYVY to luma", "vxl_uyvy2luma", 4, width / 2, AV_PIX_FMT_UYVY422, 1, width, AV_PIX_FMT_GRAY8},
    {"UYVY to YUY2", "vxl_uyvy2yuy2", 4, width / 2, AV_PIX_FMT_UYVY422, 4, width / 2, AV_PIX_FMT_YUYV422},
};

struct matrix {
    void *m = nullptr;
    vxl_matrix_info info{};
    uint8_t *data = nullptr;

    matrix(int64_t planes, int64_t cells)
    {
        vxl_matrix_info_default(&info);
        info.planecount = planes;
        info.dim[0] = cells;
        info.dim[1] = height;
        m = vxl_matrix_new(&info);
        vxl_object_method(m, _vxl_sym_getinfo, &info);
        void *p = nullptr;
        vxl_object_method(m, _vxl_sym_getdata, &p);
        data = static_cast<uint8_t *>(p);
    }
    ~matrix() { vxl_object_free(m); }
    matrix(const matrix &) = delete;
    matrix &operator=(const matrix &) = delete;

    int64_t row_bytes() const { return info.dim[0] * info.planecount; }
    int stride() const { return int(info.dimstride[1]); }
};

// Work on the rows of one band: its row count and its first rows.
using band_work = std::function<void(int64_t rows, uint8_t *in, uint8_t *out)>;

void band_fn(band_work *work, int64_t, int64_t *dim, int64_t, vxl_matrix_info *, void *in, vxl_matrix_info *,
             void *out)
{
    (*work)(dim[1], static_cast<uint8_t *>(in), static_cast<uint8_t *>(out));
}

// The work over the picture's rows in the bands the library's parallel
// calculation makes with the current settings, on its threads.
void banded(matrix &in, matrix &out, band_work work)
{
    int64_t dim[VXL_MATRIX_MAX_DIMCOUNT];
    std::fill(std::begin(dim), std::end(dim), 1);
    dim[0] = out.info.dim[0];
    dim[1] = height;
    vxl_parallel_ndim_simplecalc2(VXL_PARALLEL_NDIM_FN(band_fn), &work, 2, dim, 4, &in.info, in.data, &out.info,
                                  out.data, 0, 0);
}

struct context_free {
    void operator()(SwsContext *c) const { sws_freeContext(c); }
};
using context_ptr = std::unique_ptr<SwsContext, context_free>;

// The peer's context for a case and a band height, one per thread.
SwsContext *context(const bench_case &c, int rows)
{
    thread_local std::map<std::pair<const bench_case *, int>, context_ptr> contexts;
    context_ptr &ctx = contexts[{&c, rows}];
    if (!ctx)
        ctx.reset(sws_getContext(width, rows, c.in_format, width, rows, c.out_format, SWS_POINT, nullptr, nullptr,
                                 nullptr));
    return ctx.get();
}

void peer_rows(const bench_case &c, int rows, const uint8_t *in, int in_stride, uint8_t *out, int out_stride)
{
    const uint8_t *src[4] = {in, nullptr, nullptr, nullptr};
    uint8_t *dst[4] = {out, nullptr, nullptr, nullptr};
    const int src_stride[4] = {in_stride, 0, 0, 0}, dst_stride[4] = {out_stride, 0, 0, 0};
    sws_scale(context(c, rows), src, src_stride, 0, rows, dst, dst_stride);
}

// Each input row copied into its output row, again where the output row is
// wider, so that as many bytes are written as the converter writes.
void copy_rows(int64_t rows, const uint8_t *in, const matrix &m_in, uint8_t *out, const matrix &m_out)
{
    for (int64_t y = 0; y < rows; ++y) {
        const uint8_t *from = in + y * m_in.stride();
        uint8_t *to = out + y * m_out.stride();
        for (int64_t done = 0; done < m_out.row_bytes(); done += m_in.row_bytes())
            std::memcpy(to + done, from, size_t(std::min(m_in.row_bytes(), m_out.row_bytes() - done)));
    }
}

struct result {
    std::string name;
    double vexil, peer, copy, single, peer_single; // milliseconds
};

result run(const bench_case &c)
{
    matrix in(c.in_planes, c.in_width), out(c.out_planes, c.out_width);
    std::mt19937 gen(61);
    for (int64_t k = 0; k < in.info.size; ++k)
        in.data[k] = uint8_t(gen());
    void *x = vxl_object_new(gensym(c.converter));
    auto calc = [&] { vxl_object_method(x, _vxl_sym_matrix_calc, in.m, out.m); };
    auto band_peer = [&] {
        banded(in, out, [&](int64_t rows, uint8_t *i, uint8_t *o) {
            peer_rows(c, int(rows), i, in.stride(), o, out.stride());
        });
    };
    auto band_copy = [&] {
        banded(in, out, [&](int64_t rows, uint8_t *i, uint8_t *o) { copy_rows(rows, i, in, o, out); });
    };
    const std::vector<double> t = bench::median_seconds({calc, band_peer, band_copy});

    const int64_t parallel = _vxl_parallel;
    _vxl_parallel = 0;
    const std::vector<double> single = bench::median_seconds(
        {calc, [&] { peer_rows(c, height, in.data, in.stride(), out.data, out.stride()); }});
    _vxl_parallel = parallel;
    vxl_object_free(x);
    return {c.name, t[0] * 1e3, t[1] * 1e3, t[2] * 1e3, single[0] * 1e3, single[1] * 1e3};
}

} // namespace

int main()
{
    initialize();
    std::vector<result> results;
    for (const bench_case &c : cases)
        results.push_back(run(c));
    std::printf("%-14s %8s %8s %8s | %8s %8s | %8s %8s\n", "case", "vexil", "peer_b", "copy_b", "single", "peer",
                "peer/v", "peer/s");
    for (const result &r : results)
        std::printf("%-14s %8.3f %8.3f %8.3f | %8.3f %8.3f | %8.2f %8.2f\n", r.name.c_str(), r.vexil, r.peer, r.copy,
                    r.single, r.peer_single, r.peer / r.vexil, r.peer_single / r.single);
    std::printf("ms per 1920x1080 picture, median of 25 runs; vexil, peer_b (libswscale, a context per thread) and "
                "copy_b (memcpy of the rows) over the parallel calculation's bands (parallel %lld, threads %lld); "
                "single: parallel 0, against one call of the peer; goal: peer/v and peer/s at least 1\n",
                static_cast<long long>(_vxl_parallel), static_cast<long long>(_vxl_parallelthreads));
    return 0;
}
