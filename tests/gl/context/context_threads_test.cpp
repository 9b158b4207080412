// Contexts made on another thread: the GL API is bound per thread, so a
// thread that never made a context before must still get one.
#include "support/gl.hpp"
#include "vexil/vexil.h"

#include <GL/gl.h>

#include <string>
#include <thread>
#include <vector>

// Mesa's rasterizer threads share state the driver guards its own way
// (uninstrumented): races inside the driver are not ours.
extern "C" const char *__tsan_default_suppressions()
{
    return "race:swrast_dri.so\n";
}

namespace {

class ContextThreads : public test::gl_test {};

TEST_F(ContextThreads, ASecondThreadMakesDrawsAndReadsItsOwnContext)
{
    test::matrix_ptr target = test::make("char", 4, {16, 8});
    vxl_gl_pixelformat *pf = nullptr;
    bool made = false;
    int argb[4] = {-1, -1, -1, -1};
    std::thread drawer([&] {
        vxl_gl_context_info info{};
        info.target_kind = VXL_GL_TARGET_MATRIX;
        info.share = ctx;
        vxl_gl_context *c = vxl_gl_create_context(target.get(), &info);
        made = c != nullptr;
        if (c) {
            glClearColor(0, 0, 1, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            vxl_gl_context_swap_buffers(c);
            vxl_gl_set_context(nullptr);
            vxl_gl_destroy_context(c);
        }
        pf = info.pixelformat;
    });
    drawer.join();
    ASSERT_TRUE(made);
    vxl_gl_pixelformat_free(pf);
    unsigned char *data = nullptr;
    vxl_object_method(target.get(), _vxl_sym_getdata, &data);
    for (int p = 0; p < 4; ++p)
        argb[p] = data[p];
    EXPECT_EQ(argb[0], 255);
    EXPECT_EQ(argb[1], 0);
    EXPECT_EQ(argb[3], 255);
    // This thread's context is still its own.
    EXPECT_EQ(test::gl_shared::get().context(), ctx);
    EXPECT_EQ(vxl_gl_get_context(), ctx);
}

// Threads drawing into different contexts ask for their context symbols at
// once: each answer is the symbol of the name asked, never another thread's.
TEST(ContextSymbolThreads, ThreadsAskingForDifferentNamesEachGetTheirOwnSymbol)
{
    const char *names[] = {"ctx_threads_a", "ctx_threads_b", "ctx_threads_a_name_longer_than_a_short_string"};
    bool all_right[3] = {true, true, true};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            qor_symbol *name = gensym(names[t]);
            qor_symbol *expected = gensym((std::string("vxl_r3nd3r_") + names[t]).c_str());
            for (int i = 0; i < 20000; ++i)
                if (vxl_gl_context_symbol(name) != expected)
                    all_right[t] = false;
        });
    for (std::thread &t : threads)
        t.join();
    for (int t = 0; t < 3; ++t)
        EXPECT_TRUE(all_right[t]) << names[t];
}

} // namespace
