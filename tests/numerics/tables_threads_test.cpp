// The fast square-root table and the half-float tables are built once on
// first use; here eight threads make that first use at once (each test runs
// in a process of its own under the test command, and under ThreadSanitizer).
#include "vexil/half.h"
#include "vexil/math.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

namespace {

constexpr int thread_count = 8;

// Starts fn on eight threads released together and waits for them.
template <class Fn> void from_eight_threads(Fn fn)
{
    std::latch start(thread_count);
    std::vector<std::thread> threads;
    for (int i = 0; i < thread_count; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            fn(i);
        });
    for (std::thread &t : threads)
        t.join();
}

TEST(NumericsTablesThreads, FirstFastSqrtFromEightThreads)
{
    float roots[thread_count] = {};
    from_eight_threads([&](int i) { roots[i] = vxl_math_fast_sqrt(float((i + 1) * (i + 1))); });
    for (int i = 0; i < thread_count; ++i)
        EXPECT_EQ(roots[i], float(i + 1));
}

TEST(NumericsTablesThreads, FirstHalfConversionFromEightThreads)
{
    float back[thread_count] = {};
    vxl_half sums[thread_count] = {}, halves[thread_count] = {};
    from_eight_threads([&](int i) {
        halves[i] = vxl_float_to_half(float(i) + 0.5f);
        back[i] = vxl_half_to_float(halves[i]);
        sums[i] = vxl_half_add(0x3C00, 0x3C00);
    });
    for (int i = 0; i < thread_count; ++i) {
        EXPECT_EQ(back[i], float(i) + 0.5f);
        EXPECT_EQ(sums[i], 0x4000);
    }
}

} // namespace
