// The operator object on whole 4-plane matrices: vxl_op "matrix_calc" with
// the default settings, and again with parallel processing off, against the
// same work banded over the same threads and bands (the library's parallel
// calculation) as a plain loop that reads the inputs and writes the output,
// as that plain loop over matrices far larger than the last-level cache
// (the memory bound), and as the peer's call computing the same values:
// OpenCV's element-wise calls, a truncating product for char "*", and
// Eigen's float32 sine and power, which OpenCV lacks. The peer is also called
// once on the whole matrices, as its users call it. The benchmark is built
// for the vector unit the library takes on this machine. Prints a table, with
// how far the library's output lies from the peer's (values that differ, or
// for the float32 functions the largest difference in float32 steps);
// --json FILE also writes one record per case. Rates are bytes read plus
// bytes written per second, medians of 25 runs after 5 warm-up runs.
#include "bench/bench_timing.hpp"
#include "vexil/vexil.h"

#include <Eigen/Core>
#include <opencv2/core.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int planes = 4;
constexpr int runs = 25;

using peer_fn = std::function<void(cv::Mat &, cv::Mat &, cv::Mat &)>;

struct bench_case {
    const char *name;
    const char *op;
    int width, height;
    bool is_float, two_inputs;
    peer_fn peer;
    bool close; // the peer computes the same function to a few float32 steps, not the same bits
};

// The three matrices of a case, with the peer's views of their data.
struct frame {
    int width, height, cv_type;
    qor_symbol *type;
    void *m[3]; // first input, second input, output
    vxl_matrix_info info[3];
    unsigned char *data[3];

    // Inputs of random values, or with `filled` false as the library made them.
    frame(int w, int h, bool is_float, bool filled = true)
        : width(w), height(h), cv_type(is_float ? CV_32FC4 : CV_8UC4), type(is_float ? _vxl_sym_float32 : _vxl_sym_char)
    {
        vxl_matrix_info i;
        vxl_matrix_info_default(&i);
        i.type = type;
        i.planecount = planes;
        i.dim[0] = w;
        i.dim[1] = h;
        std::mt19937 gen(3);
        for (int k = 0; k < 3; ++k) {
            m[k] = vxl_matrix_new(&i);
            vxl_object_method(m[k], _vxl_sym_getinfo, &info[k]);
            void *p = nullptr;
            vxl_object_method(m[k], _vxl_sym_getdata, &p);
            data[k] = static_cast<unsigned char *>(p);
        }
        for (int y = 0; y < (filled ? h : 0); ++y) {
            unsigned char *a = data[0] + y * info[0].dimstride[1], *b = data[1] + y * info[1].dimstride[1];
            if (is_float) {
                // Bases in [0, 4) and exponents in [-2, 2): pow stays on its main path.
                std::uniform_real_distribution<float> da(0, 4), db(-2, 2);
                for (int i = 0; i < w * planes; ++i) {
                    reinterpret_cast<float *>(a)[i] = da(gen);
                    reinterpret_cast<float *>(b)[i] = db(gen);
                }
            } else {
                std::uniform_int_distribution<int> d(0, 255);
                for (int i = 0; i < w * planes; ++i) {
                    a[i] = static_cast<unsigned char>(d(gen));
                    b[i] = static_cast<unsigned char>(d(gen));
                }
            }
        }
    }
    ~frame()
    {
        for (void *x : m)
            vxl_object_free(x);
    }
    frame(const frame &) = delete;
    frame &operator=(const frame &) = delete;

    size_t bytes() const { return size_t(width) * height * planes * (type == _vxl_sym_char ? 1 : 4); }
    cv::Mat mat(int k) { return cv::Mat(height, width, cv_type, data[k], size_t(info[k].dimstride[1])); }
};

// Work on the rows of one band: the band's row count and its first bytes
// of each matrix, rows info[k].dimstride[1] bytes apart.
using band_work = std::function<void(int64_t rows, unsigned char *a, unsigned char *b, unsigned char *o)>;

void band_fn(band_work *work, int64_t, int64_t *dim, int64_t, vxl_matrix_info *, void *a, vxl_matrix_info *,
             void *b, vxl_matrix_info *, void *o)
{
    (*work)(dim[1], static_cast<unsigned char *>(a), static_cast<unsigned char *>(b), static_cast<unsigned char *>(o));
}

// Runs the work over the frame's rows in the bands the library's parallel
// calculation makes with the current settings, on its threads.
void banded(frame &f, band_work work)
{
    int64_t dim[VXL_MATRIX_MAX_DIMCOUNT];
    std::fill(std::begin(dim), std::end(dim), 1);
    dim[0] = f.width;
    dim[1] = f.height;
    vxl_parallel_ndim_simplecalc3(VXL_PARALLEL_NDIM_FN(band_fn), &work, 2, dim, planes, &f.info[0], f.data[0],
                                  &f.info[1], f.data[1], &f.info[2], f.data[2], 0, 0, 0);
}

// The plain loop: reads what the case reads and writes what it writes.
template <class T> void plain_rows(const frame &f, bool two_inputs, int64_t rows, unsigned char *a8,
                                   unsigned char *b8, unsigned char *o8)
{
    const int64_t n = int64_t(f.width) * planes, stride = f.info[0].dimstride[1];
    for (int64_t y = 0; y < rows; ++y) {
        const T *a = reinterpret_cast<const T *>(a8 + y * stride);
        const T *b = reinterpret_cast<const T *>(b8 + y * stride);
        T *o = reinterpret_cast<T *>(o8 + y * stride);
        if (two_inputs)
            for (int64_t i = 0; i < n; ++i)
                o[i] = T(a[i] + b[i]);
        else
            for (int64_t i = 0; i < n; ++i)
                o[i] = a[i];
    }
}

struct result {
    std::string name;
    // GB/s
    double vexil, single, plain, memory, peer, peer_banded;
    double apart; // values that differ from the peer's, or the largest difference in float32 steps
};

double gbps(size_t bytes, double seconds)
{
    return double(bytes) / seconds / 1e9;
}

// A float's place among all floats in order, so that two places differ by
// the float32 steps between the values.
int64_t place(float v)
{
    int32_t i;
    std::memcpy(&i, &v, sizeof i);
    return i < 0 ? -int64_t(i & 0x7FFFFFFF) : int64_t(i);
}

// How far the output the frame holds lies from the one saved before: the
// values that differ, or with `steps` the largest difference in float32
// steps (NaNs agree with NaNs).
double apart(const frame &f, const std::vector<unsigned char> &saved, bool steps)
{
    const int64_t n = int64_t(f.width) * planes, stride = f.info[2].dimstride[1];
    double differ = 0;
    for (int64_t y = 0; y < f.height; ++y) {
        const unsigned char *now = f.data[2] + y * stride, *then = saved.data() + y * stride;
        for (int64_t i = 0; i < n; ++i) {
            if (f.type == _vxl_sym_char) {
                differ += now[i] != then[i];
                continue;
            }
            float a, b;
            std::memcpy(&a, now + i * 4, 4);
            std::memcpy(&b, then + i * 4, 4);
            if (std::isnan(a) || std::isnan(b))
                differ += std::isnan(a) != std::isnan(b) ? (steps ? 1e9 : 1) : 0;
            else if (steps)
                differ = std::max(differ, double(std::abs(place(a) - place(b))));
            else
                differ += place(a) != place(b);
        }
    }
    return differ;
}

// Rows of the frame's width and element type for matrices of 256 MB, far
// past the last-level cache (32 MB here), for the memory bound.
int streamed_rows(int width, bool is_float)
{
    return int((int64_t(256) << 20) / (int64_t(width) * planes * (is_float ? 4 : 1)));
}

result run(const bench_case &c)
{
    frame f(c.width, c.height, c.is_float);
    const size_t bytes = f.bytes() * (c.two_inputs ? 3 : 2);
    cv::Mat a = f.mat(0), b = f.mat(1), o = f.mat(2);

    void *op = vxl_object_new(gensym("vxl_op"));
    qor_symbol *name = gensym(c.op);
    vxl_attr_setsym_array(op, gensym("op"), 1, &name);
    qor_linklist *inputs = vxl_linklist_new();
    vxl_linklist_append(inputs, f.m[0]);
    vxl_linklist_append(inputs, f.m[1]);
    auto calc = [&] { vxl_object_method(op, _vxl_sym_matrix_calc, inputs, f.m[2]); };

    auto plain = [&](frame &on) {
        banded(on, [&](int64_t rows, unsigned char *pa, unsigned char *pb, unsigned char *po) {
            if (c.is_float)
                plain_rows<float>(on, c.two_inputs, rows, pa, pb, po);
            else
                plain_rows<uint8_t>(on, c.two_inputs, rows, pa, pb, po);
        });
    };
    // Each band is one call of the peer on its rows.
    auto band_peer = [&] {
        banded(f, [&](int64_t rows, unsigned char *pa, unsigned char *pb, unsigned char *po) {
            const size_t step = size_t(f.info[0].dimstride[1]);
            cv::Mat ba(int(rows), f.width, f.cv_type, pa, step);
            cv::Mat bb(int(rows), f.width, f.cv_type, pb, step);
            cv::Mat bo(int(rows), f.width, f.cv_type, po, step);
            c.peer(ba, bb, bo);
        });
    };

    // The library's output against the peer's on the whole matrices.
    calc();
    const std::vector<unsigned char> mine(f.data[2], f.data[2] + f.info[2].size);
    c.peer(a, b, o);
    const double differ = apart(f, mine, c.close);

    // The banded passes run together, the single-thread ones apart: a
    // single-thread pass lets the pool's threads fall asleep, and the next
    // banded pass would pay for waking them. The memory bound runs on its
    // own, as it flushes the caches that the others' matrices stay in.
    // The peer's own threads are kept out of the bands.
    const int peer_threads = cv::getNumThreads();
    cv::setNumThreads(1);
    const std::vector<double> t = bench::median_seconds({calc, [&] { plain(f); }, band_peer});
    cv::setNumThreads(peer_threads);
    frame big(c.width, streamed_rows(c.width, c.is_float), c.is_float, false);
    const size_t big_bytes = big.bytes() * (c.two_inputs ? 3 : 2);
    const double memory = bench::median_seconds({[&] { plain(big); }})[0];

    const int64_t parallel = _vxl_parallel;
    _vxl_parallel = 0;
    const std::vector<double> single = bench::median_seconds({calc, [&] { c.peer(a, b, o); }});
    _vxl_parallel = parallel;

    result r{c.name,
             gbps(bytes, t[0]),
             gbps(bytes, single[0]),
             gbps(bytes, t[1]),
             gbps(big_bytes, memory),
             gbps(bytes, single[1]),
             gbps(bytes, t[2]),
             differ};
    vxl_linklist_chuck(inputs);
    vxl_object_free(op);
    return r;
}

// The rows of a 4-plane float32 matrix as the peer's arrays.
using float_rows = Eigen::Map<Eigen::Array<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>, 0, Eigen::OuterStride<>>;

float_rows rows_of(cv::Mat &m)
{
    return float_rows(m.ptr<float>(), m.rows, m.cols * m.channels(), Eigen::OuterStride<>(int64_t(m.step1())));
}

} // namespace

int main(int argc, char **argv)
{
    const char *json = nullptr;
    if (!bench::json_argument(argc, argv, json))
        return 2;
    initialize();
    const bench_case cases[] = {
        {"char +", "+", 1920, 1080, false, true, [](cv::Mat &a, cv::Mat &b, cv::Mat &o) { cv::add(a, b, o); },
         false},
        // The library's char product is (a * b) >> 8: the product in 16 bits,
        // then scaled by 1/256 less just under a half, so that rounding to
        // the nearest truncates.
        {"char *", "*", 1920, 1080, false, true,
         [](cv::Mat &a, cv::Mat &b, cv::Mat &o) {
             thread_local cv::Mat wide;
             cv::multiply(a, b, wide, 1, CV_16U);
             wide.convertTo(o, CV_8U, 1.0 / 256, -127.5 / 256);
         },
         false},
        {"char absdiff", "absdiff", 1920, 1080, false, true,
         [](cv::Mat &a, cv::Mat &b, cv::Mat &o) { cv::absdiff(a, b, o); }, false},
        {"float32 +", "+", 1920, 1080, true, true, [](cv::Mat &a, cv::Mat &b, cv::Mat &o) { cv::add(a, b, o); },
         false},
        {"float32 *", "*", 1920, 1080, true, true,
         [](cv::Mat &a, cv::Mat &b, cv::Mat &o) { cv::multiply(a, b, o); }, false},
        {"float32 sin", "sin", 1920, 1080, true, false,
         [](cv::Mat &a, cv::Mat &, cv::Mat &o) { rows_of(o) = rows_of(a).sin(); }, true},
        {"float32 pow", "pow", 1920, 1080, true, true,
         [](cv::Mat &a, cv::Mat &b, cv::Mat &o) { rows_of(o) = rows_of(a).pow(rows_of(b)); }, true},
        {"char + 640x480", "+", 640, 480, false, true,
         [](cv::Mat &a, cv::Mat &b, cv::Mat &o) { cv::add(a, b, o); }, false},
    };

    std::vector<result> results;
    for (const bench_case &c : cases)
        results.push_back(run(c));

    std::printf("%-16s %8s %8s %8s %8s %8s %8s | %8s %8s %8s %8s %8s | %8s\n", "case", "vexil", "single", "plain",
                "memory", "peer", "peer_b", "v/plain", "v/memory", "v/peer_b", "s/peer", "v/single", "apart");
    for (const result &r : results)
        std::printf("%-16s %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f | %8.2f %8.2f %8.2f %8.2f %8.2f | %8.0f\n",
                    r.name.c_str(), r.vexil, r.single, r.plain, r.memory, r.peer, r.peer_banded, r.vexil / r.plain,
                    r.vexil / r.memory, r.vexil / r.peer_banded, r.single / r.peer, r.vexil / r.single, r.apart);
    std::printf("GB/s: bytes read plus written per second, median of %d runs; banded and vexil over the "
                "parallel calculation's bands (parallel %lld, threads %lld, at most 8 bands); single: parallel 0; "
                "memory: the plain loop past the caches; apart: values unlike the peer's (sin, pow: the most "
                "float32 steps)\n",
                runs, static_cast<long long>(_vxl_parallel), static_cast<long long>(_vxl_parallelthreads));

    std::vector<std::string> records;
    for (const result &r : results)
        records.push_back(bench::format("\"case\": \"%s\", \"vexil_gbps\": %.3f, \"plain_gbps\": %.3f, "
                                        "\"memory_gbps\": %.3f, \"peer_gbps\": %.3f, \"peer_banded_gbps\": %.3f, "
                                        "\"vexil_single_gbps\": %.3f, \"apart\": %.0f",
                                        r.name.c_str(), r.vexil, r.plain, r.memory, r.peer, r.peer_banded, r.single,
                                        r.apart));
    if (json && !bench::write_json(json, records))
        return 1;
    return 0;
}
