// "vxl_matrix" through a "vxl.op" host object against the operator's
// "matrix_calc" called directly on the same matrices; the difference is
// what the road adds (adaptation checks, binding, the lists, the outlet).
#include "plugins.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Only the first two dimensions are set; type and plane count stay as vxl_matrix_info_default left
// them.
void *char_matrix(int64_t w, int64_t h)
{
    vxl_matrix_info info;
    vxl_matrix_info_default(&info);
    info.dim[0] = w;
    info.dim[1] = h;
    return vxl_object_new(_vxl_sym_vxl_matrix, &info);
}

// Owns the patcher and the input matrix; x belongs to the patcher, so it has no free of its own.
struct road {
    void *patcher;
    void *x;
    void *in;
    qor_symbol *name;

    road(int64_t w, int64_t h)
    {
        qor_plugins_init();
        patcher = patcher_new();
        const std::string args = std::to_string(w) + " " + std::to_string(h);
        qor_atom a[4];
        atom_setlong(&a[0], 4);
        atom_setsym(&a[1], gensym("char"));
        atom_setlong(&a[2], w);
        atom_setlong(&a[3], h);
        x = box_getobject(patcher_newbox(patcher, gensym("vxl.op"), 4, a));
        // The size is part of the name, so 2 by 2 registers as "bench_road_2 2", apart from the
        // 640 by 480 matrix.
        name = gensym(("bench_road_" + args).c_str());
        in = vxl_object_register(char_matrix(w, h), name);
    }
    ~road()
    {
        object_free(patcher);
        vxl_object_free(in);
    }
};

void BM_Road(benchmark::State &state)
{
    road r(state.range(0), state.range(1));
    qor_atom a;
    atom_setsym(&a, r.name);
    for (auto _ : state)
        benchmark::DoNotOptimize(qor_vxl_mop_vxl_matrix(r.x, _vxl_sym_vxl_matrix, 1, &a));
}
// With 4 cells the fixed cost per call dominates, with 307200 the calculation does; wall time also
// counts work done on other threads.
BENCHMARK(BM_Road)->Args({2, 2})->Args({640, 480})->UseRealTime();

void BM_DirectCalc(benchmark::State &state)
{
    road r(state.range(0), state.range(1));
    void *op = qor_vxl_obex_vxlob_get(r.x);
    qor_linklist *ins = vxl_linklist_new(), *outs = vxl_linklist_new();
    vxl_linklist_append(ins, r.in);
    // Operands go in order: the registered matrix first, then the host object's own matrix for
    // input 2.
    vxl_linklist_append(ins, qor_vxl_mop_getinput(r.x, 2)->matrix);
    vxl_linklist_append(outs, qor_vxl_mop_getoutput(r.x, 1)->matrix);
    for (auto _ : state)
        benchmark::DoNotOptimize(vxl_object_method(op, _vxl_sym_matrix_calc, ins, outs));
    // Chucking drops the lists but not their matrices, which r still frees on leaving scope.
    vxl_linklist_chuck(ins);
    vxl_linklist_chuck(outs);
}
BENCHMARK(BM_DirectCalc)->Args({2, 2})->Args({640, 480})->UseRealTime();

} // namespace
