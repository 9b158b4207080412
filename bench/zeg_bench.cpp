// A code-generated operator over 1920x1080 4-plane float32 matrices,
// in1 * a + in2 through "matrix_calc", against a plain C++ loop computing
// the same values, banded over the same threads by the parallel calculation.
// The kernel runs the program a chunk of cells at a time, one pass per
// operation; the loop makes one pass. The goal is at most twice the loop.
#include "evaluator_bench.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

using bench::height;
using bench::matrix;
using bench::width;

constexpr float gain = 0.5f;

// The patcher file in a folder of its own on the search path.
struct patcher_folder {
    std::string path;
    patcher_folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexil-bench-XXXXXX").string();
        path = mkdtemp(pattern.data()) ? pattern : std::string();
        std::ofstream(path + "/madd.zegpat") << "zegpat 1\nin in1\nin in2\nparam a 0.5\nout o = in1 * a + in2\n";
        qor_searchpath_add(path.c_str());
    }
    ~patcher_folder()
    {
        qor_searchpath_remove(path.c_str());
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

struct operands {
    matrix in1{"float32", 4}, in2{"float32", 4}, out{"float32", 4};
    qor_linklist *inputs = vxl_linklist_new(), *outputs = vxl_linklist_new();
    operands()
    {
        std::mt19937 gen(3);
        std::uniform_real_distribution<float> u(-1, 1);
        for (matrix *m : {&in1, &in2})
            for (int64_t j = 0; j < height; ++j) {
                auto *row = reinterpret_cast<float *>(m->data + j * m->info.dimstride[1]);
                for (int64_t i = 0; i < width * 4; ++i)
                    row[i] = u(gen);
            }
        vxl_linklist_append(inputs, in1.m);
        vxl_linklist_append(inputs, in2.m);
        vxl_linklist_append(outputs, out.m);
    }
    ~operands()
    {
        vxl_linklist_chuck(inputs);
        vxl_linklist_chuck(outputs);
    }
};

void madd_cells(void *, int64_t, int64_t *dim, int64_t, vxl_matrix_info *a, void *adata, vxl_matrix_info *b,
                void *bdata, vxl_matrix_info *o, void *odata, vxl_parallel_band *)
{
    for (int64_t j = 0; j < dim[1]; ++j) {
        auto *x = reinterpret_cast<const float *>(static_cast<char *>(adata) + j * a->dimstride[1]);
        auto *y = reinterpret_cast<const float *>(static_cast<char *>(bdata) + j * b->dimstride[1]);
        auto *r = reinterpret_cast<float *>(static_cast<char *>(odata) + j * o->dimstride[1]);
        for (int64_t i = 0; i < dim[0] * 4; ++i)
            r[i] = x[i] * gain + y[i];
    }
}

void loop_once(operands &m)
{
    int64_t dim[32] = {width, height};
    vxl_parallel_ndim_simplecalc3(VXL_PARALLEL_NDIM_FN(madd_cells), nullptr, 2, dim, 4, &m.in1.info, m.in1.data,
                                  &m.in2.info, m.in2.data, &m.out.info, m.out.data, 0, 0, 0);
}

void BM_madd_library(benchmark::State &state)
{
    initialize();
    patcher_folder folder;
    operands m;
    void *op = vxl_object_new(gensym("vxl_zeg"));
    vxl_attr_setlong(op, gensym("uniform"), 0);
    vxl_attr_setsym(op, gensym("zeg"), gensym("madd"));
    vxl_attr_setfloat(op, gensym("a"), gain);
    vxl_object_method(op, _vxl_sym_matrix_calc, m.inputs, m.outputs); // compiles
    // The same values as the loop, bit for bit.
    matrix want("float32", 4);
    std::swap(want.data, m.out.data);
    std::swap(want.info, m.out.info);
    loop_once(m);
    std::swap(want.data, m.out.data);
    std::swap(want.info, m.out.info);
    for (int64_t j = 0; j < height; ++j)
        if (std::memcmp(want.data + j * want.info.dimstride[1], m.out.data + j * m.out.info.dimstride[1],
                        size_t(width * 16))) {
            state.SkipWithError("the kernel's values differ from the loop's");
            vxl_object_free(op);
            return;
        }
    for (auto _ : state) {
        vxl_object_method(op, _vxl_sym_matrix_calc, m.inputs, m.outputs);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * width * height);
    vxl_object_free(op);
}

void BM_madd_loop(benchmark::State &state)
{
    initialize();
    operands m;
    for (auto _ : state) {
        loop_once(m);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}

} // namespace

BENCHMARK(BM_madd_library)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_madd_loop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
