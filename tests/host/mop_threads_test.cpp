// "vxl_matrix" at one operator object from two threads at once: the
// calculation and its binding of input 1 run one at a time, and every
// message calculates.
#include "host/mop_fixture.hpp"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class MopThreads : public mopfix::fixture {};

std::atomic<long> in_calc{0};
std::atomic<long> overlaps{0};
std::atomic<long> calcs{0};

vxl_err exclusive_calc(void *, void *inputs, void *)
{
    calcs.fetch_add(1);
    if (in_calc.fetch_add(1) != 0)
        overlaps.fetch_add(1);
    void *m = vxl_object_method(inputs, _vxl_sym_getindex, nullptr);
    if (!m)
        overlaps.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::microseconds(20)); // long enough for the other thread to come in
    in_calc.fetch_sub(1);
    return VXL_ERR_NONE;
}

qor_class *&lib_class()
{
    static qor_class *c = nullptr;
    return c;
}
void *lib_new() { return vxl_object_alloc(lib_class()); }


TEST_F(MopThreads, OneCalculationAtATime)
{
    lib_class() = vxl_class_new("test_mop_threads", QOR_METHOD(lib_new), nullptr, sizeof(mopfix::op), 0);
    qor_class *lib = lib_class();
    vxl_class_addadornment(lib, vxl_object_new(_vxl_sym_vxl_mop, wrapped::P(1), wrapped::P(1)));
    vxl_class_addmethod(lib, QOR_METHOD(exclusive_calc), "matrix_calc", QOR_A_CANT, 0);
    vxl_class_register(lib);
    ASSERT_TRUE(qor_plugins_operator_class("test_mop_threads"));
    void *b = patcher_newbox(patcher, gensym("test.mop.threads"), 0, nullptr);
    void *x = box_getobject(b);
    // The outlet stays unwired: the stand-in does not take deliveries into
    // one receiver from two threads at once.

    registered_matrix("threads_a", 1, "char", {2, 2});
    registered_matrix("threads_b", 4, "char", {3, 3});
    constexpr int rounds = 300;
    auto run = [&](const char *name) {
        qor_atom a = test::S(name);
        for (int i = 0; i < rounds; ++i)
            qor_vxl_mop_vxl_matrix(x, _vxl_sym_vxl_matrix, 1, &a);
    };
    std::thread t1(run, "threads_a"), t2(run, "threads_b");
    t1.join();
    t2.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(calcs.load(), 2 * rounds);
    EXPECT_EQ(qor_vxl_mop_getinput(x, 1)->matrix, nullptr);
}

} // namespace
