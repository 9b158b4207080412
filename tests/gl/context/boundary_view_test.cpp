// What the C++ inside the GL information functions throws stays inside
// them: with any one of their allocations failing, each gives its failure
// answer (out of memory, null, no answer) and leaves nothing half made.
#include "support/failing_allocation.hpp"
#include "support/gl.hpp"
#include "vexil/vexil.h"

#include <GL/gl.h>

namespace {

// Calls call with its allocations failing one at a time, the first, the
// second and so on, until a call has all it asks for; check gets each answer
// and whether that call was starved.
template <class Call, class Check> void each_allocation_failing(Call call, Check check)
{
    for (long before = 0; before < 100000; ++before) {
        test::fail_allocation_after(before);
        decltype(call()) answer{};
        EXPECT_NO_THROW(answer = call()) << "allocation " << before;
        const bool starved = test::allocation_failed();
        test::fail_allocation_after(-1);
        check(answer, starved);
        if (!starved)
            return;
    }
    ADD_FAILURE() << "the call never had all it asks for";
}

long entries(qor_dictionary *d)
{
    return d ? dictionary_getentrycount(d) : -1;
}

class ViewBoundary : public test::gl_test {};

TEST_F(ViewBoundary, TheLimitsOfAGroupAreAllThereOrNone)
{
    const char *names[] = {"MAX_VIEWPORT_DIMS", "MAX_TEXTURE_SIZE", "SMOOTH_LINE_WIDTH_GRANULARITY", nullptr};
    object_free(glstatus_build_enum_dictionary(nullptr, names)); // the keys interned before
    each_allocation_failing([&] { return glstatus_build_enum_dictionary(nullptr, names); },
                            [](qor_dictionary *d, bool starved) {
                                if (starved)
                                    EXPECT_EQ(d, nullptr);
                                else
                                    EXPECT_EQ(entries(d), 3);
                                if (d)
                                    object_free(d);
                            });
}

TEST_F(ViewBoundary, TheOpenGlLimitsAreAddedWholeOrTheAnswerIsOutOfMemory)
{
    qor_dictionary *out = dictionary_new();
    ASSERT_EQ(vxl_gl_info_append_opengl_limits(nullptr, out), VXL_ERR_NONE); // the keys interned before
    object_free(out);
    qor_symbol *key = gensym("OpenGL Limits");
    out = dictionary_new();
    each_allocation_failing([&] { return vxl_gl_info_append_opengl_limits(nullptr, out); },
                            [&](vxl_err err, bool starved) {
                                EXPECT_EQ(err, starved ? VXL_ERR_OUT_OF_MEM : VXL_ERR_NONE);
                                qor_dictionary *limits = nullptr;
                                dictionary_getdictionary(out, key, &limits);
                                EXPECT_EQ(entries(limits), starved ? -1 : 5); // the five groups
                            });
    object_free(out);
}

TEST_F(ViewBoundary, GlgetAnswersWholeOrNothing)
{
    void *info = vxl_object_new(gensym("vxl_gl_info"), gensym("boundary_ctx"));
    ASSERT_NE(info, nullptr);
    qor_atom e;
    atom_setlong(&e, GL_MAX_VIEWPORT_DIMS);
    each_allocation_failing(
        [&] {
            qor_atom rv{};
            vxl_object_method_typed(info, gensym("glget"), 1, &e, &rv);
            return rv.a_type == QOR_A_OBJ ? static_cast<qor_atomarray *>(atom_getobj(&rv)) : nullptr;
        },
        [](qor_atomarray *answer, bool starved) {
            long n = 0;
            qor_atom *atoms = nullptr;
            if (answer)
                atomarray_getatoms(answer, &n, &atoms);
            EXPECT_EQ(n, starved ? 0 : 2);
            if (answer)
                object_free(answer);
        });
    vxl_object_free(info);
}

} // namespace
