// The element-wise kernels on whole rows of 1920x1080 4-plane matrices,
// against a plain loop over the same bytes (the memory bound of the work),
// the peer library's matching call and, for the float64-defined functions, a
// scalar C library loop. Prints a table; --json FILE also writes one record
// per case. Rates are bytes read plus bytes written per second, medians of
// 25 runs after 3 warm-up runs, one thread.
#include "vexil/op.h"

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
constexpr int warmups = 3, runs = 25;

struct frame {
    int width, height;
    int cv_type;
    size_t elem;
    std::vector<unsigned char> a, b, out;
    int64_t row_elems() const { return int64_t(width) * planes; }
    size_t bytes() const { return size_t(row_elems()) * height * elem; }
    cv::Mat mat(std::vector<unsigned char> &v) { return cv::Mat(height, width, cv_type, v.data()); }
};

frame make_frame(int width, int height, bool is_float)
{
    frame f{width, height, is_float ? CV_32FC4 : CV_8UC4, is_float ? sizeof(float) : 1, {}, {}, {}};
    const size_t bytes = f.bytes();
    f.a.resize(bytes);
    f.b.resize(bytes);
    f.out.resize(bytes);
    std::mt19937 gen(3);
    if (is_float) {
        // Bases in [0, 4) and exponents in [-2, 2): pow stays on its main path.
        std::uniform_real_distribution<float> da(0, 4), db(-2, 2);
        for (size_t i = 0; i < bytes / 4; ++i) {
            reinterpret_cast<float *>(f.a.data())[i] = da(gen);
            reinterpret_cast<float *>(f.b.data())[i] = db(gen);
        }
    } else {
        std::uniform_int_distribution<int> d(0, 255);
        for (size_t i = 0; i < bytes; ++i) {
            f.a[i] = static_cast<unsigned char>(d(gen));
            f.b[i] = static_cast<unsigned char>(d(gen));
        }
    }
    return f;
}

// Median seconds of one whole-frame pass.
double median_seconds(const std::function<void()> &pass)
{
    for (int i = 0; i < warmups; ++i)
        pass();
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        pass();
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// One kernel call per row, every stride 1.
void kernel_rows(frame &f, vxl_op_kernel k)
{
    const int64_t n = f.row_elems();
    const size_t row = size_t(n) * f.elem;
    for (int y = 0; y < f.height; ++y) {
        vxl_op_vecdata a{f.a.data() + y * row, 1}, b{f.b.data() + y * row, 1}, o{f.out.data() + y * row, 1};
        k(n, nullptr, &a, &b, &o);
    }
}

// The plain loop: reads what the case reads, writes what it writes, per row.
template <class T> void plain_rows(frame &f, bool two_inputs)
{
    const int64_t n = f.row_elems();
    for (int y = 0; y < f.height; ++y) {
        const T *a = reinterpret_cast<const T *>(f.a.data()) + y * n;
        const T *b = reinterpret_cast<const T *>(f.b.data()) + y * n;
        T *o = reinterpret_cast<T *>(f.out.data()) + y * n;
        if (two_inputs)
            for (int64_t i = 0; i < n; ++i)
                o[i] = T(a[i] + b[i]);
        else
            for (int64_t i = 0; i < n; ++i)
                o[i] = a[i];
    }
}

template <class Fn> void libm_rows(frame &f, Fn fn)
{
    const int64_t n = f.row_elems();
    for (int y = 0; y < f.height; ++y) {
        const float *a = reinterpret_cast<const float *>(f.a.data()) + y * n;
        const float *b = reinterpret_cast<const float *>(f.b.data()) + y * n;
        float *o = reinterpret_cast<float *>(f.out.data()) + y * n;
        for (int64_t i = 0; i < n; ++i)
            o[i] = fn(a[i], b[i]);
    }
}

struct bench_case {
    const char *name;
    int width, height;
    bool is_float, two_inputs;
    vxl_op_kernel kernel;
    std::function<void(cv::Mat &, cv::Mat &, cv::Mat &)> peer;
    float (*libm)(float, float); // null where the case has no C library form
};

struct result {
    std::string name;
    double vexil, bound, peer, libm; // GB/s; libm 0 where there is none
};

double gbps(size_t bytes, double seconds)
{
    return double(bytes) / seconds / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    const char *json = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0 && i + 1 < argc) {
            json = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--json FILE]\n", argv[0]);
            return 2;
        }
    }
    cv::setNumThreads(1);
    const bench_case cases[] = {
        {"char +", 1920, 1080, false, true, vxl_op_vector_adds_char,
         [](cv::Mat &a, cv::Mat &b, cv::Mat &o) { cv::add(a, b, o); }, nullptr},
        {"char *", 1920, 1080, false, true, vxl_op_vector_mult_char,
         [](cv::Mat &a, cv::Mat &b, cv::Mat &o) { cv::multiply(a, b, o, 1.0 / 256); }, nullptr},
        {"char absdiff", 1920, 1080, false, true, vxl_op_vector_absdiff_char,
         [](cv::Mat &a, cv::Mat &b, cv::Mat &o) { cv::absdiff(a, b, o); }, nullptr},
        {"float32 +", 1920, 1080, true, true, vxl_op_vector_add_float32,
         [](cv::Mat &a, cv::Mat &b, cv::Mat &o) { cv::add(a, b, o); }, nullptr},
        {"float32 *", 1920, 1080, true, true, vxl_op_vector_mult_float32,
         [](cv::Mat &a, cv::Mat &b, cv::Mat &o) { cv::multiply(a, b, o); }, nullptr},
        // The peer has no element-wise sine: its polar conversion gives sine and cosine.
        {"float32 sin", 1920, 1080, true, false, vxl_op_vector_sin_float32,
         [](cv::Mat &a, cv::Mat &, cv::Mat &o) {
             thread_local cv::Mat cosine;
             cv::polarToCart(cv::noArray(), a, cosine, o);
         },
         [](float a, float) { return float(std::sin(double(a))); }},
        // Nor an element-wise power of two arrays: its users take exp(b log a).
        {"float32 pow", 1920, 1080, true, true, vxl_op_vector_pow_float32,
         [](cv::Mat &a, cv::Mat &b, cv::Mat &o) {
             cv::log(a, o);
             cv::multiply(o, b, o);
             cv::exp(o, o);
         },
         [](float a, float b) { return float(std::pow(double(a), double(b))); }},
        {"char + 640x480", 640, 480, false, true, vxl_op_vector_adds_char,
         [](cv::Mat &a, cv::Mat &b, cv::Mat &o) { cv::add(a, b, o); }, nullptr},
    };

    std::vector<result> results;
    for (const bench_case &c : cases) {
        frame f = make_frame(c.width, c.height, c.is_float);
        const size_t bytes = f.bytes() * (c.two_inputs ? 3 : 2);
        cv::Mat a = f.mat(f.a), b = f.mat(f.b), o = f.mat(f.out);
        result r{c.name, 0, 0, 0, 0};
        r.vexil = gbps(bytes, median_seconds([&] { kernel_rows(f, c.kernel); }));
        r.bound = gbps(bytes, median_seconds([&] {
                           if (c.is_float)
                               plain_rows<float>(f, c.two_inputs);
                           else
                               plain_rows<uint8_t>(f, c.two_inputs);
                       }));
        r.peer = gbps(bytes, median_seconds([&] { c.peer(a, b, o); }));
        if (c.libm)
            r.libm = gbps(bytes, median_seconds([&] { libm_rows(f, c.libm); }));
        results.push_back(r);
    }

    std::printf("%-16s %10s %10s %10s %10s %10s %10s %10s\n", "case", "vexil", "bound", "peer", "libm",
                "/bound", "/peer", "/libm");
    for (const result &r : results) {
        std::printf("%-16s %10.2f %10.2f %10.2f ", r.name.c_str(), r.vexil, r.bound, r.peer);
        if (r.libm > 0)
            std::printf("%10.2f %10.2f %10.2f %10.1f\n", r.libm, r.vexil / r.bound, r.vexil / r.peer,
                        r.vexil / r.libm);
        else
            std::printf("%10s %10.2f %10.2f %10s\n", "-", r.vexil / r.bound, r.vexil / r.peer, "-");
    }
    std::printf("GB/s: bytes read plus written per second, one thread, median of %d runs\n", runs);

    if (json) {
        FILE *out = std::fopen(json, "w");
        if (!out) {
            std::perror(json);
            return 1;
        }
        std::fprintf(out, "[\n");
        for (size_t i = 0; i < results.size(); ++i) {
            const result &r = results[i];
            std::fprintf(out,
                         "  {\"case\": \"%s\", \"vexil_gbps\": %.3f, \"bound_gbps\": %.3f, \"peer_gbps\": %.3f, "
                         "\"peer_banded_gbps\": null",
                         r.name.c_str(), r.vexil, r.bound, r.peer);
            if (r.libm > 0)
                std::fprintf(out, ", \"libm_gbps\": %.3f", r.libm);
            std::fprintf(out, "}%s\n", i + 1 < results.size() ? "," : "");
        }
        std::fprintf(out, "]\n");
        std::fclose(out);
    }
    return 0;
}
