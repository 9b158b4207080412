// The linear-algebra operators against the peer (Eigen, a benchmark peer
// only) on the same data, one thread: "vxl_la_mult", "vxl_la_inverse" and
// "vxl_la_determinant" on square matrices of 64, 256 and 512, float32 and
// float64, real, and complex at 256, against Eigen's product, inverse() and
// determinant(). After the runs a table gives each case's time ratio, peer
// time over library time (1 is as fast as the peer; higher is faster).
#include "vexil/vexil.h"

#include <Eigen/Dense>
#include <benchmark/benchmark.h>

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

void library(benchmark::State &state, const shape &s, std::string op)
{
    initialize();
    void *a = make_matrix(s, values(s.n, s.complex, 1));
    void *b = make_matrix(s, values(s.n, s.complex, 2));
    void *out = make_matrix(s, values(s.n, s.complex, 3));
    void *x = vxl_object_new(gensym(("vxl_la_" + op).c_str()));
    qor_linklist *inputs = vxl_linklist_new();
    vxl_linklist_append(inputs, a);
    vxl_linklist_append(inputs, b);
    for (auto _ : state) {
        auto err = vxl_err(intptr_t(vxl_object_method(x, _vxl_sym_matrix_calc, inputs, out)));
        if (err)
            state.SkipWithError("calculation failed");
        benchmark::ClobberMemory();
    }
    vxl_linklist_chuck(inputs);
    vxl_object_free(x);
    for (void *m : {a, b, out})
        vxl_object_free(m);
}

template <class T> void peer_run(benchmark::State &state, const shape &s, const std::string &op)
{
    using M = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    auto fill = [&](unsigned seed) {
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
    };
    const M a = fill(1), b = fill(2);
    M out(s.n, s.n);
    for (auto _ : state) {
        if (op == "mult")
            out.noalias() = a * b;
        else if (op == "inverse")
            out = a.inverse();
        else {
            T d = a.determinant();
            benchmark::DoNotOptimize(d);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void peer(benchmark::State &state, const shape &s, std::string op)
{
    const bool f64 = std::string(s.type) == "float64";
    if (s.complex)
        f64 ? peer_run<std::complex<double>>(state, s, op) : peer_run<std::complex<float>>(state, s, op);
    else
        f64 ? peer_run<double>(state, s, op) : peer_run<float>(state, s, op);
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
    std::printf("\n%-32s %12s %12s %8s %6s\n", "case", "vexil ms", "eigen ms", "ratio", "goal");
    for (const char *op : ops)
        for (const shape &s : shapes) {
            const std::string name = label(s, op);
            auto v = reporter.seconds.find("vexil/" + name), e = reporter.seconds.find("eigen/" + name);
            if (v == reporter.seconds.end() || e == reporter.seconds.end())
                continue;
            const double goal = s.n < 256 ? 0 : std::string(op) == "mult" ? 0.5 : 0.3;
            const double ratio = e->second / v->second;
            std::printf("%-32s %12.3f %12.3f %8.2f %6s%s\n", name.c_str(), v->second, e->second, ratio,
                        goal ? (goal == 0.5 ? "0.5" : "0.3") : "-", goal && ratio < goal ? "  short" : "");
        }
    benchmark::Shutdown();
    return 0;
}
