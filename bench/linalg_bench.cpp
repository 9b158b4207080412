// The linear-algebra operators against the peer (Eigen, a benchmark peer
// only) on the same data, one thread: "vxl_la_mult", "vxl_la_inverse" and
// "vxl_la_determinant" on square matrices of 64, 256 and 512, float32 and
// float64, real, and complex at 256, against Eigen's product, inverse() and
// determinant(), the peer compiled for the vector unit the library takes on
// this machine. After the runs a table gives each case's time ratio, peer
// time over library time (1 is as fast as the peer; higher is faster), and
// how far the two answers lie apart (relative to the peer's largest element;
// -1 when the library's calculation failed, "not finite" where an answer is
// not finite and the other differs).
#include "vexil/vexil.h"

#include <Eigen/Dense>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

struct shape {
    const char *type;
    bool complex;
    int n;
};

const shape shapes[] = {{"float32", false, 64},  {"float32", false, 256}, {"float32", false, 512},
                        {"float64", false, 64},  {"float64", false, 256}, {"float64", false, 512},
                        {"float32", true, 256},  {"float64", true, 256}};

const char *const ops[] = {"mult", "inverse", "determinant"};

// A well-conditioned random matrix: entries in [-1, 1] and n added on the
// diagonal.
std::vector<std::complex<double>> values(int n, bool complex, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<std::complex<double>> v(size_t(n) * size_t(n));
    for (auto &x : v)
        x = {u(rng), complex ? u(rng) : 0.0};
    for (int i = 0; i < n; ++i)
        v[size_t(i) * size_t(n) + size_t(i)] += double(n);
    return v;
}

void *make_matrix(const shape &s, const std::vector<std::complex<double>> &v)
{
    vxl_matrix_info i;
    vxl_matrix_info_default(&i);
    i.type = gensym(s.type);
    i.planecount = s.complex ? 2 : 1;
    i.dim[0] = i.dim[1] = s.n;
    void *m = vxl_matrix_new(&i);
    vxl_object_method(m, _vxl_sym_getinfo, &i);
    char *d = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &d);
    for (int r = 0; r < s.n; ++r)
        for (int c = 0; c < s.n; ++c) {
            char *p = d + r * i.dimstride[1] + c * i.dimstride[0];
            const auto x = v[size_t(r) * size_t(s.n) + size_t(c)];
            for (int k = 0; k < i.planecount; ++k) {
                const double part = k ? x.imag() : x.real();
                if (i.type == _vxl_sym_float64)
                    reinterpret_cast<double *>(p)[k] = part;
                else
                    reinterpret_cast<float *>(p)[k] = float(part);
            }
        }
    return m;
}

using answer = std::vector<std::complex<double>>;

// The library's side of a case: its operands, output and operator object.
struct library_case {
    void *a, *b, *out, *x;
    qor_linklist *inputs;

    library_case(const shape &s, const std::string &op)
        : a(make_matrix(s, values(s.n, s.complex, 1))), b(make_matrix(s, values(s.n, s.complex, 2))),
          out(make_matrix(s, values(s.n, s.complex, 3))), x(vxl_object_new(gensym(("vxl_la_" + op).c_str()))),
          inputs(vxl_linklist_new())
    {
        vxl_linklist_append(inputs, a);
        vxl_linklist_append(inputs, b);
    }
    ~library_case()
    {
        vxl_linklist_chuck(inputs);
        vxl_object_free(x);
        for (void *m : {a, b, out})
            vxl_object_free(m);
    }
    library_case(const library_case &) = delete;
    library_case &operator=(const library_case &) = delete;

    bool calc() { return vxl_err(intptr_t(vxl_object_method(x, _vxl_sym_matrix_calc, inputs, out))) == VXL_ERR_NONE; }

    // The answer: the output's values row by row, or the determinant.
    answer result(const shape &s, const std::string &op) const
    {
        if (op == "determinant") {
            double r[2] = {};
            vxl_attr_getdouble_array(x, gensym("result"), 2, r);
            return {{r[0], r[1]}};
        }
        vxl_matrix_info i;
        vxl_object_method(out, _vxl_sym_getinfo, &i);
        char *d = nullptr;
        vxl_object_method(out, _vxl_sym_getdata, &d);
        answer v;
        for (int r = 0; r < s.n; ++r)
            for (int c = 0; c < s.n; ++c) {
                const char *p = d + r * i.dimstride[1] + c * i.dimstride[0];
                double part[2] = {};
                for (int k = 0; k < i.planecount; ++k)
                    part[k] = i.type == _vxl_sym_float64 ? reinterpret_cast<const double *>(p)[k]
                                                         : double(reinterpret_cast<const float *>(p)[k]);
                v.emplace_back(part[0], part[1]);
            }
        return v;
    }
};

void library(benchmark::State &state, const shape &s, std::string op)
{
    initialize();
    library_case c(s, op);
    for (auto _ : state) {
        if (!c.calc())
            state.SkipWithError("calculation failed");
        benchmark::ClobberMemory();
    }
}

// The peer's side of a case.
template <class T> struct peer_case {
    using M = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    M a, b, out;
    T det{};

    explicit peer_case(const shape &s) : a(fill(s, 1)), b(fill(s, 2)), out(s.n, s.n) {}

    static M fill(const shape &s, unsigned seed)
    {
        const auto v = values(s.n, s.complex, seed);
        M m(s.n, s.n);
        for (int r = 0; r < s.n; ++r)
            for (int c = 0; c < s.n; ++c) {
                const auto x = v[size_t(r) * size_t(s.n) + size_t(c)];
                if constexpr (Eigen::NumTraits<T>::IsComplex)
                    m(r, c) = T(typename T::value_type(x.real()), typename T::value_type(x.imag()));
                else
                    m(r, c) = T(x.real());
            }
        return m;
    }

    void calc(const std::string &op)
    {
        if (op == "mult")
            out.noalias() = a * b;
        else if (op == "inverse")
            out = a.inverse();
        else
            det = a.determinant();
    }

    answer result(const std::string &op) const
    {
        if (op == "determinant")
            return {std::complex<double>(det)};
        answer v;
        for (int r = 0; r < out.rows(); ++r)
            for (int c = 0; c < out.cols(); ++c)
                v.emplace_back(std::complex<double>(out(r, c)));
        return v;
    }
};

template <class T> void peer_run(benchmark::State &state, const shape &s, const std::string &op)
{
    peer_case<T> c(s);
    for (auto _ : state) {
        c.calc(op);
        benchmark::DoNotOptimize(c.out.data());
        benchmark::DoNotOptimize(c.det);
        benchmark::ClobberMemory();
    }
}

// Calls f with a value of the peer's element type for the shape.
template <class F> void by_peer_type(const shape &s, F &&f)
{
    const bool f64 = std::string(s.type) == "float64";
    if (s.complex)
        f64 ? f(std::complex<double>{}) : f(std::complex<float>{});
    else
        f64 ? f(double{}) : f(float{});
}

void peer(benchmark::State &state, const shape &s, std::string op)
{
    by_peer_type(s, [&](auto t) { peer_run<decltype(t)>(state, s, op); });
}

// How far the library's answer lies from the peer's: the largest difference
// of an element over the largest magnitude of the peer's elements. The two
// round differently (the library rounds every product before it adds it, the
// peer fuses them), so this is small, not 0. NaN where an element is not
// finite on one side and differs on the other (a determinant past the range
// of an element type).
double difference(const shape &s, const std::string &op)
{
    library_case lib(s, op);
    if (!lib.calc())
        return -1;
    const answer mine = lib.result(s, op);
    answer theirs;
    by_peer_type(s, [&](auto t) {
        peer_case<decltype(t)> p(s);
        p.calc(op);
        theirs = p.result(op);
    });
    if (mine.size() != theirs.size())
        return -1;
    double largest = 0, scale = 0;
    for (size_t k = 0; k < mine.size(); ++k) {
        if (mine[k] == theirs[k])
            continue; // also the same infinities
        if (!std::isfinite(std::abs(mine[k])) || !std::isfinite(std::abs(theirs[k])))
            return std::nan("");
        largest = std::max(largest, std::abs(mine[k] - theirs[k]));
    }
    for (const auto &t : theirs)
        if (std::isfinite(std::abs(t)))
            scale = std::max(scale, std::abs(t));
    return scale > 0 ? largest / scale : largest;
}

std::string label(const shape &s, const std::string &op)
{
    return op + "/" + s.type + (s.complex ? "_complex/" : "/") + std::to_string(s.n);
}

// Keeps each run's time per iteration for the ratio table.
class ratio_reporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (!r.error_occurred)
                seconds[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    for (const char *op : ops)
        for (const shape &s : shapes) {
            const std::string name = label(s, op);
            benchmark::RegisterBenchmark(("vexil/" + name).c_str(), library, s, std::string(op))
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("eigen/" + name).c_str(), peer, s, std::string(op))
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    benchmark::Initialize(&argc, argv);
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-32s %12s %12s %8s %6s %10s\n", "case", "vexil ms", "eigen ms", "ratio", "goal", "rel diff");
    for (const char *op : ops)
        for (const shape &s : shapes) {
            const std::string name = label(s, op);
            auto v = reporter.seconds.find("vexil/" + name), e = reporter.seconds.find("eigen/" + name);
            if (v == reporter.seconds.end() || e == reporter.seconds.end())
                continue;
            const double goal = s.n < 256 ? 0 : std::string(op) == "mult" ? 0.5 : 0.3;
            const double ratio = e->second / v->second;
            const double diff = difference(s, op);
            char apart[16] = "not finite";
            if (!std::isnan(diff))
                std::snprintf(apart, sizeof apart, "%.1e", diff);
            std::printf("%-32s %12.3f %12.3f %8.2f %6s %10s%s\n", name.c_str(), v->second, e->second, ratio,
                        goal ? (goal == 0.5 ? "0.5" : "0.3") : "-", apart, goal && ratio < goal ? "  short" : "");
        }
    benchmark::Shutdown();
    return 0;
}
