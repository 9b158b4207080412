// The operator object on whole 4-plane matrices: vxl_op "matrix_calc" with
// the default settings, and again with parallel processing off, against the
// same work banded over the same threads and bands (the library's parallel
// calculation) as a plain loop that reads the inputs and writes the output
// (the memory bound), as the peer library's matching call, and, for the
// functions defined through float64, as a scalar C library loop; the peer is
// also called once on the whole matrices, as its users call it. Prints a
// table; --json FILE also writes one record per case. Rates are bytes read
// plus bytes written per second, medians of 25 runs after 5 warm-up runs.
#include "bench/bench_timing.hpp"
#include "vexil/vexil.h"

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
    float (*libm)(float, float); // null where the case has no C library form
};

// The three matrices of a case, with the peer's views of their data.
struct frame {
    int width, height, cv_type;
    qor_symbol *type;
    void *m[3]; // first input, second input, output
    vxl_matrix_info info[3];
    unsigned char *data[3];

    frame(int w, int h, bool is_float)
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
        for (int y = 0; y < h; ++y) {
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

void libm_rows(const frame &f, float (*fn)(float, float), int64_t rows, unsigned char *a8, unsigned char *b8,
               unsigned char *o8)
{
    const int64_t n = int64_t(f.width) * planes, stride = f.info[0].dimstride[1];
    for (int64_t y = 0; y < rows; ++y) {
        const float *a = reinterpret_cast<const float *>(a8 + y * stride);
        const float *b = reinterpret_cast<const float *>(b8 + y * stride);
        float *o = reinterpret_cast<float *>(o8 + y * stride);
        for (int64_t i = 0; i < n; ++i)
            o[i] = fn(a[i], b[i]);
    }
}

struct result {
    std::string name;
    // GB/s; libm 0 where there is none.
    double vexil, single, bound, peer, peer_banded, libm;
};

double gbps(size_t bytes, double seconds)
{
    return double(bytes) / seconds / 1e9;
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

    auto band_plain = [&] {
        banded(f, [&](int64_t rows, unsigned char *pa, unsigned char *pb, unsigned char *po) {
            if (c.is_float)
                plain_rows<float>(f, c.two_inputs, rows, pa, pb, po);
            else
                plain_rows<uint8_t>(f, c.two_inputs, rows, pa, pb, po);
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
    auto band_libm = [&] {
        banded(f, [&](int64_t rows, unsigned char *pa, unsigned char *pb, unsigned char *po) {
            libm_rows(f, c.libm, rows, pa, pb, po);
        });
    };

    // The banded passes run together, the single-thread ones apart: a
    // single-thread pass lets the pool's threads fall asleep, and the next
    // banded pass would pay for waking them.
    std::vector<std::function<void()>> on_threads = {calc, band_plain, band_peer};
    if (c.libm)
        on_threads.push_back(band_libm);
    // The peer's own threads are kept out of the bands.
    const int peer_threads = cv::getNumThreads();
    cv::setNumThreads(1);
    const std::vector<double> t = bench::median_seconds(on_threads);
    cv::setNumThreads(peer_threads);

    const int64_t parallel = _vxl_parallel;
    _vxl_parallel = 0;
    const std::vector<double> single = bench::median_seconds({calc, [&] { c.peer(a, b, o); }});
    _vxl_parallel = parallel;

    result r{c.name, gbps(bytes, t[0]), gbps(bytes, single[0]), gbps(bytes, t[1]), gbps(bytes, single[1]),
             gbps(bytes, t[2]), c.libm ? gbps(bytes, t[3]) : 0};
    vxl_linklist_chuck(inputs);
    vxl_object_free(op);
    return r;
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
         nullptr},
        {"char *", "*", 1920, 1080, false, true,
         [](cv::Mat &a, cv::Mat &b, cv::Mat &o) { cv::multiply(a, b, o, 1.0 / 256); }, nullptr},
        {"char absdiff", "absdiff", 1920, 1080, false, true,
         [](cv::Mat &a, cv::Mat &b, cv::Mat &o) { cv::absdiff(a, b, o); }, nullptr},
        {"float32 +", "+", 1920, 1080, true, true, [](cv::Mat &a, cv::Mat &b, cv::Mat &o) { cv::add(a, b, o); },
         nullptr},
        {"float32 *", "*", 1920, 1080, true, true,
         [](cv::Mat &a, cv::Mat &b, cv::Mat &o) { cv::multiply(a, b, o); }, nullptr},
        // The peer has no element-wise sine: its polar conversion gives sine and cosine.
        {"float32 sin", "sin", 1920, 1080, true, false,
         [](cv::Mat &a, cv::Mat &, cv::Mat &o) {
             thread_local cv::Mat cosine;
             cv::polarToCart(cv::noArray(), a, cosine, o);
         },
         [](float a, float) { return float(std::sin(double(a))); }},
        // Nor an element-wise power of two arrays: its users take exp(b log a).
        {"float32 pow", "pow", 1920, 1080, true, true,
         [](cv::Mat &a, cv::Mat &b, cv::Mat &o) {
             cv::log(a, o);
             cv::multiply(o, b, o);
             cv::exp(o, o);
         },
         [](float a, float b) { return float(std::pow(double(a), double(b))); }},
        {"char + 640x480", "+", 640, 480, false, true,
         [](cv::Mat &a, cv::Mat &b, cv::Mat &o) { cv::add(a, b, o); }, nullptr},
    };

    std::vector<result> results;
    for (const bench_case &c : cases)
        results.push_back(run(c));

    std::printf("%-16s %8s %8s %8s %8s %8s %8s | %8s %8s %8s %8s %8s\n", "case", "vexil", "single", "bound", "peer",
                "peer_b", "libm", "v/bound", "v/peer_b", "s/peer", "v/libm", "v/single");
    for (const result &r : results) {
        std::printf("%-16s %8.1f %8.1f %8.1f %8.1f %8.1f ", r.name.c_str(), r.vexil, r.single, r.bound, r.peer,
                    r.peer_banded);
        if (r.libm > 0)
            std::printf("%8.1f", r.libm);
        else
            std::printf("%8s", "-");
        std::printf(" | %8.2f %8.2f %8.2f ", r.vexil / r.bound, r.vexil / r.peer_banded, r.single / r.peer);
        if (r.libm > 0)
            std::printf("%8.1f", r.vexil / r.libm);
        else
            std::printf("%8s", "-");
        std::printf(" %8.2f\n", r.vexil / r.single);
    }
    std::printf("GB/s: bytes read plus written per second, median of %d runs; banded and vexil over the "
                "parallel calculation's bands (parallel %lld, threads %lld, at most 8 bands); single: parallel 0\n",
                runs, static_cast<long long>(_vxl_parallel), static_cast<long long>(_vxl_parallelthreads));

    std::vector<std::string> records;
    for (const result &r : results) {
        records.push_back(bench::format("\"case\": \"%s\", \"vexil_gbps\": %.3f, \"bound_gbps\": %.3f, "
                                        "\"peer_gbps\": %.3f, \"peer_banded_gbps\": %.3f, \"vexil_single_gbps\": %.3f",
                                        r.name.c_str(), r.vexil, r.bound, r.peer, r.peer_banded, r.single));
        if (r.libm > 0)
            records.back() += bench::format(", \"libm_gbps\": %.3f", r.libm);
    }
    if (json && !bench::write_json(json, records))
        return 1;
    return 0;
}
