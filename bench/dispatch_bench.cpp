// Cost of sending a message by name against calling the function directly.
#include "vexil/vexil.h"

#include <benchmark/benchmark.h>

namespace {

// The object header is the first member, so one pointer serves the library as an object and
// adder_add as an adder.
struct adder {
    qor_object ob;
    long total;
};

qor_class *adder_class;

long adder_add(adder *x, long v)
{
    return x->total += v;
}

void *adder_new()
{
    return vxl_object_alloc(adder_class);
}

adder *make_adder()
{
    // The class is registered on the first call only; later benchmarks find adder_class set and
    // just make another instance.
    if (!adder_class) {
        adder_class = vxl_class_new("bench_adder", QOR_METHOD(adder_new), nullptr, sizeof(adder), 0);
        // The same function goes in under two names: "add" is untyped and gets its argument as
        // passed, while "addtyped" declares one long, which the library takes out of an atom.
        vxl_class_addmethod(adder_class, QOR_METHOD(adder_add), "add", QOR_A_CANT, 0);
        vxl_class_addmethod(adder_class, QOR_METHOD(adder_add), "addtyped", QOR_A_LONG, 0);
        vxl_class_register(adder_class);
    }
    return static_cast<adder *>(vxl_object_new(gensym("bench_adder")));
}

void BM_DirectCall(benchmark::State &state)
{
    adder *x = make_adder();
    auto *volatile fn = &adder_add; // keep the call a real call
    for (auto _ : state)
        benchmark::DoNotOptimize(fn(x, 1));
    vxl_object_free(x);
}
BENCHMARK(BM_DirectCall);

void BM_MessageByName(benchmark::State &state)
{
    adder *x = make_adder();
    // The symbol is looked up before the loop, so the timing covers the dispatch and not gensym.
    qor_symbol *add = gensym("add");
    for (auto _ : state)
        benchmark::DoNotOptimize(vxl_object_method(x, add, (void *)1));
    vxl_object_free(x);
}
BENCHMARK(BM_MessageByName);

void BM_TypedMessage(benchmark::State &state)
{
    adder *x = make_adder();
    qor_symbol *add = gensym("addtyped");
    // The atom is filled once outside the loop, which leaves its setup out of the measured cost.
    qor_atom a;
    atom_setlong(&a, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(vxl_object_method_typed(x, add, 1, &a, nullptr));
    vxl_object_free(x);
}
BENCHMARK(BM_TypedMessage);

} // namespace
