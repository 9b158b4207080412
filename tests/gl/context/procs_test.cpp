// Entry-point tables: resolvers patch only the current table (or the
// template), missing and hidden entries keep their resolver and say so at
// every call, and priming resolves the multitexture-coordinate slots.
#include "gl/context/gl_procs.hpp"
#include "support/console_capture.hpp"
#include "support/gl.hpp"
#include "vexil/vexil.h"

#include <string>
#include <vector>

namespace {

using namespace vxl::gl;

// Owns a context record that shares with no other. The order of the members matters: info must be
// initialised before record, whose initialiser passes its address.
struct loose_context {
    vxl_gl_context_info info{0, VXL_GL_TARGET_NONE, 0, nullptr, nullptr};
    vxl_gl_context *record = vxl_gl_create_context(nullptr, &info);
    ~loose_context()
    {
        // The current record is cleared first, so the global pointer does not go on naming a
        // destroyed record. The pixel format held in info is freed separately, after the record.
        if (g_vxl_gl_context == record)
            vxl_gl_set_context(nullptr);
        vxl_gl_destroy_context(record);
        vxl_gl_pixelformat_free(info.pixelformat);
    }
};

// Asks the platform directly, which gives the address a table slot should hold once it has been
// resolved.
vxl_gl_proc driver(const char *name)
{
    return reinterpret_cast<vxl_gl_proc>(glnat_get_proc_address(name));
}

class ProcsTest : public test::gl_test {};

// A record carries its own table, separate from the template. The table lookup answers with the
// current record's copy, or with the template when no record is current.
TEST_F(ProcsTest, ARecordsCopyStartsFromTheTemplate)
{
    ASSERT_NE(ctx->procs, nullptr);
    EXPECT_NE(ctx->procs, _vxl_gl_extension_procs);
    EXPECT_EQ(_vxl_gl_get_proctable(), ctx->procs);
    vxl_gl_set_context(nullptr);
    EXPECT_EQ(_vxl_gl_get_proctable(), _vxl_gl_extension_procs);
    // Samples the start, middle and far end of the template: an unresolved slot holds a resolver,
    // not null.
    for (int k : {0, 500, 997})
        EXPECT_NE(_vxl_gl_extension_procs[k], nullptr) << k;
}

TEST_F(ProcsTest, ResolvingWithNoRecordPatchesTheTemplate)
{
    // The platform's context stays current: the entry is found, the template keeps it.
    vxl_gl_set_context(nullptr);
    // Saved before the call, because the call replaces the slot's content.
    const vxl_gl_proc resolver = _vxl_gl_extension_procs[slot_BlendColorEXT];
    // The first call runs the resolver, which finds the entry, stores it in the table in use and
    // still forwards the arguments. Reading back 0.5 as the second colour component shows that the
    // call was not lost.
    call<slot_BlendColorEXT>(0.25f, 0.5f, 0.75f, 1.0f);
    EXPECT_EQ(_vxl_gl_extension_procs[slot_BlendColorEXT], driver("glBlendColorEXT"));
    EXPECT_NE(resolver, driver("glBlendColorEXT"));
    GLfloat colour[4] = {};
    glGetFloatv(GL_BLEND_COLOR, colour);
    EXPECT_EQ(colour[1], 0.5f);
    EXPECT_EQ(ctx->procs[slot_BlendColorEXT], resolver); // the existing copy is untouched
    // The table is copied when a record is created, so a record made after the patch starts with
    // the driver's entry, while ctx, made earlier, keeps its resolver.
    loose_context later;
    ASSERT_NE(later.record, nullptr);
    EXPECT_EQ(later.record->procs[slot_BlendColorEXT], driver("glBlendColorEXT"));
}

TEST_F(ProcsTest, ResolvingWithARecordPatchesOnlyItsTable)
{
    loose_context b;
    ASSERT_NE(b.record, nullptr);
    // Chosen explicitly after b is created, so the patch goes to ctx's table whatever record was
    // current before.
    vxl_gl_set_context(ctx);
    const vxl_gl_proc resolver = b.record->procs[slot_GenBuffers];
    GLuint buffer = 0;
    call<slot_GenBuffers>(1, &buffer);
    EXPECT_NE(buffer, 0u);
    EXPECT_EQ(ctx->procs[slot_GenBuffers], driver("glGenBuffers"));
    EXPECT_EQ(b.record->procs[slot_GenBuffers], resolver);
    // With a record current, the template is left alone too, so neither b nor records created
    // later inherit this entry.
    EXPECT_NE(_vxl_gl_extension_procs[slot_GenBuffers], driver("glGenBuffers"));
    // Results pass through unchanged.
    call<slot_BindBuffer>(GL_ARRAY_BUFFER, buffer);
    EXPECT_EQ(call<slot_IsBuffer>(buffer), GL_TRUE);
    call<slot_DeleteBuffers>(1, &buffer);
}

// Covers an entry the driver lacks and one hidden for the test. A failed lookup leaves the
// resolver in the slot, so the next call looks again and reports again.
TEST_F(ProcsTest, MissingAndHiddenEntriesSayItAtEveryCall)
{
    glnat_hide_proc("glGenQueries", 1);
    const struct {
        int slot;
        const char *name;
        void (*use)();
    } cases[] = {
        {slot_BindProgramNV, "glBindProgramNV", [] { call<slot_BindProgramNV>(GLenum(GL_VERTEX_PROGRAM_NV), 1u); }},
        {slot_GenQueries, "glGenQueries", [] {
             GLuint q = 0;
             call<slot_GenQueries>(1, &q);
         }},
    };
    for (const auto &c : cases) {
        const vxl_gl_proc resolver = ctx->procs[c.slot];
        // Lives for one pass of the loop, so each row sees its own messages: two calls with two
        // lines each make the four expected lines.
        test::console_capture console;
        c.use();
        c.use();
        const std::string null_line = std::string(c.name) + ": NULL";
        const std::vector<std::string> expected{null_line, "vxl.gl: invalid extension called", null_line,
                                                "vxl.gl: invalid extension called"};
        EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), expected) << c.name;
        EXPECT_EQ(ctx->procs[c.slot], resolver) << c.name;
    }
    // A missing entry that answers gives 0.
    EXPECT_EQ(call<slot_IsProgramNV>(1u), GL_FALSE);
    // Because the failed calls kept the resolver, making the entry visible again is enough: the
    // next call finds it, patches the slot and produces a query name.
    glnat_hide_proc("glGenQueries", 0);
    GLuint q = 0;
    call<slot_GenQueries>(1, &q);
    EXPECT_NE(q, 0u);
    EXPECT_EQ(ctx->procs[slot_GenQueries], driver("glGenQueries"));
    // Takes a pending GL error off the context so it does not show up in a later check.
    glGetError();
}

// A known name that the context does not support gives null and one console line. A name outside
// the list is passed on to the driver, and a null name gives null silently, so four null results
// leave only three lines.
TEST_F(ProcsTest, LookupOffersOnlyWhatTheContextHas)
{
    test::console_capture console;
    EXPECT_NE(nsglGetProcAddress("glActiveTexture"), nullptr);        // version 1.3
    EXPECT_NE(nsglGetProcAddress("glBindFramebufferEXT"), nullptr);   // an extension it has
    EXPECT_EQ(nsglGetProcAddress("glColorTable"), nullptr);           // imaging subset: absent
    EXPECT_EQ(nsglGetProcAddress("glTextureRangeAPPLE"), nullptr);    // absent
    EXPECT_EQ(nsglGetProcAddress("glAddSwapHintRectWIN"), nullptr);   // absent
    EXPECT_NE(nsglGetProcAddress("glDispatchCompute"), nullptr);      // outside the list
    EXPECT_EQ(nsglGetProcAddress(nullptr), nullptr);
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR),
              (std::vector<std::string>{"glColorTable: NULL", "glTextureRangeAPPLE: NULL",
                                        "glAddSwapHintRectWIN: NULL"}));
}

// No entry is called here: creating the record is enough to fill these slots, in both the core and
// the ARB family.
TEST_F(ProcsTest, PrimingResolvesTheMultitextureCoordinateSlots)
{
    loose_context fresh;
    ASSERT_NE(fresh.record, nullptr);
    // The order must match the slot numbering, since the index is added to the first slot. For
    // example, i = 5 is "1iv" and compares slot_MultiTexCoord1d + 5 with glMultiTexCoord1iv.
    const char *names[] = {"1d", "1dv", "1f", "1fv", "1i", "1iv", "1s", "1sv", "2d", "2dv", "2f",
                           "2fv", "2i", "2iv", "2s", "2sv", "3d", "3dv", "3f", "3fv", "3i", "3iv",
                           "3s", "3sv", "4d", "4dv", "4f", "4fv", "4i", "4iv", "4s", "4sv"};
    for (int i = 0; i < 32; ++i) {
        const std::string core = std::string("glMultiTexCoord") + names[i];
        EXPECT_EQ(fresh.record->procs[slot_MultiTexCoord1d + i], driver(core.c_str())) << core;
        EXPECT_EQ(fresh.record->procs[slot_MultiTexCoord1dARB + i], driver((core + "ARB").c_str())) << core;
    }
    // Prefilled with 9 so the query has to write it. GL's initial coordinate is (0, 0, 0, 1), so a
    // 0 in the last place comes from a four-component call with zeros, not from the initial state.
    GLfloat coord[4] = {9, 9, 9, 9};
    glGetFloatv(GL_CURRENT_TEXTURE_COORDS, coord);
    EXPECT_EQ(coord[0], 0.0f);
    EXPECT_EQ(coord[3], 0.0f);
}

} // namespace
