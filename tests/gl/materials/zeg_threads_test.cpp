// A code-generated operator calculating on one thread while another thread
// compiles it again, destroys its kernel and sets its parameter: every
// output is whole, computed by one kernel with one parameter value.
#include "support/matrix.hpp"
#include "tests/gl/materials/zeg_engine_fixture.hpp"

#include <atomic>
#include <thread>

namespace {

using namespace zegtest;

// One thread calculates in a loop while the main thread changes the parameter, compiles and
// destroys the kernel of the same operator. The input is all ones, so each cell of a whole output
// equals k, and two differing cells reveal a mixed one.
class ZegThreads : public engine_fixture {};

TEST_F(ZegThreads, CalculatesWhileAnotherThreadCompilesAndSetsParameters)
{
    folder.write("scale.zegpat", "zegpat 1\nin a\nparam k 1\nout o = a * k\n");
    void *op = vxl_object_new(S("vxl_zeg"));
    ASSERT_TRUE(op);
    vxl_attr_setsym(op, S("zeg"), S("scale"));
    auto a = test::make("float32", 1, {64, 64});
    float *in = static_cast<float *>(data_of(a.get()));
    for (int i = 0; i < 64 * 64; ++i)
        in[i] = 1;
    std::atomic<bool> done{false};
    std::atomic<long> torn{0}, calculated{0};
    std::thread calc([&] {
        auto out = test::make("float32", 1, {64, 64});
        qor_linklist *ins = vxl_linklist_new(), *outs = vxl_linklist_new();
        vxl_linklist_append(ins, a.get());
        vxl_linklist_append(outs, out.get());
        const float *o = static_cast<const float *>(data_of(out.get()));
        while (!done.load()) {
            // A calculation that answers an error is neither counted nor checked.
            if (vxl_object_method(op, S("matrix_calc"), ins, outs) != nullptr)
                continue;
            ++calculated;
            for (int i = 1; i < 64 * 64; ++i)
                if (o[i] != o[0]) {
                    ++torn;
                    break;
                }
        }
        vxl_linklist_chuck(ins);
        vxl_linklist_chuck(outs);
    });
    for (int i = 0; i < 200; ++i) {
        // k runs through 0 to 6, so neighbouring steps always differ.
        qor_atom args[] = {test::S("k"), test::F(i % 7)};
        vxl_object_method(op, S("param"), P(2), args);
        if (i % 20 == 0)
            vxl_object_method(op, S("compile"), P(0), nullptr);
        // Destroys fall on 25, 75, 125 and 175, and the last compile on 180, so the loop does not
        // end on a destroyed kernel.
        if (i % 50 == 25)
            vxl_object_method(op, S("destroy"), P(0), nullptr);
    }
    // Without this wait the check for torn outputs could pass with nothing calculated.
    while (calculated.load() < 10)
        std::this_thread::yield();
    done = true;
    // The thread uses the operator and the input, so it must end before the operator is freed.
    calc.join();
    EXPECT_EQ(torn.load(), 0);
    vxl_object_free(op);
}

} // namespace
