// Freeing a patcher of N "vxl.op" boxes wired in a chain, as the runner
// does when a patch ends: the time per box should not grow with N.
#include "plugins.h"

#include <benchmark/benchmark.h>

namespace {

void *chain_of(long boxes)
{
    void *patcher = patcher_new();
    void *prev = nullptr;
    for (long i = 0; i < boxes; ++i) {
        void *b = patcher_newbox(patcher, gensym("vxl.op"), 0, nullptr);
        if (prev)
            patcher_connect(patcher, prev, 0, b, 0);
        prev = b;
    }
    return patcher;
}

void BM_FreePatcher(benchmark::State &state)
{
    qor_plugins_init();
    const long boxes = long(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        void *patcher = chain_of(boxes);
        state.ResumeTiming();
        object_free(patcher);
        while (qor_queue_pump() > 0) {
        }
    }
    state.counters["per_box"] =
        benchmark::Counter(double(boxes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FreePatcher)->Arg(10000)->Arg(50000)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
