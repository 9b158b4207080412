// What the exported functions of the 3D-object record answer when the C++
// inside them throws: the allocation failure is injected through operator new.
#include "ob3d_classes.hpp"
#include "support/atoms.hpp"
#include "support/failing_allocation.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using test::S;

qor_symbol *sym(const char *s)
{
    return gensym(s);
}

// How many allocations f makes: it runs with each failing in turn until a
// run has none fail, so each failing run must recover by itself.
template <class Fn> long allocations_of(Fn f)
{
    for (long n = 0;; ++n) {
        test::fail_allocation_after(n);
        f();
        const bool failed = test::allocation_failed();
        test::fail_allocation_after(-1);
        if (!failed)
            return n;
    }
}

class ObjectBoundary : public ::testing::Test {
protected:
    void SetUp() override { initialize(); }
    test::ob3d_objects objects;
};

TEST_F(ObjectBoundary, AnAllocationFailureInsideAnExportedFunctionIsItsFailedAnswer)
{
    // Each name is past the short-string buffer, so that copying it allocates.
    void *moving = objects.make("test_ob3d_plain", 0, "ob_bd_before");
    qor_atom new_context = S("ob_bd_a_context_name_longer_than_a_short_string");
    qor_atom file = S("ob_bd_a_material_file_name_longer_than_a_short_string.vxlmtl");
    qor_symbol *another_context = sym("ob_bd_another_name_longer_than_a_short_string");

    // A node whose own graph draws one client, for the hand-down.
    qor_class *node_class = test::ob3d_class("test_ob3d_boundary_node", 0);
    vxl_ob3d_attr_propagate_init(node_class, vxl_gl_propagate_setattr_ob3d, vxl_gl_propagate_setattr_array_ob3d);
    void *node = objects.make("test_ob3d_boundary_node", 0, "ob_bd_outer");
    test::set_attr(node, "name", {S("ob_bd_inner")});
    objects.make("test_ob3d_plain", 0, "ob_bd_inner");
    void *point_size = vxl_object_attr_get(node, sym("point_size"));
    qor_atom three = test::F(3);

    // An object that keeps a transformed copy of what it draws, drawn once.
    t_ob3d *output = vxl_ob3d_get_ob3d(objects.make("test_ob3d_plain", 0));
    output->matrixoutput = 2;
    vxl_glchunk *chunk = vxl_glchunk_new(sym("points"), 3, 1, 0);
    ASSERT_EQ(vxl_ob3d_draw_chunk(output, chunk), VXL_ERR_NONE);
    void *kept = output->kept_chunk;
    ASSERT_NE(kept, nullptr);

    qor_dictionary *params = dictionary_new();
    dictionary_appendlong(params, sym("ob_bd_param"), 1);
    void *material = objects.make("test_ob3d_plain", 0);
    // The material file's symbols are made first, so that its own copies fail.
    vxl_ob3d_apply_material_state(material, params);

    const struct {
        const char *what;
        std::function<intptr_t()> call;
        intptr_t answer;
    } cases[] = {
        {"vxl_gl_context_symbol", [&] { return intptr_t(vxl_gl_context_symbol(another_context)); }, 0},
        {"vxl_ob3d_dest_name_set", [&] { return vxl_ob3d_dest_name_set(moving, nullptr, 1, &new_context); },
         VXL_ERR_OUT_OF_MEM},
        {"vxl_ob3d_draw_chunk", [&] { return vxl_ob3d_draw_chunk(output, chunk); }, VXL_ERR_OUT_OF_MEM},
        {"vxl_ob3d_set_internal_material_params",
         [&] { return vxl_ob3d_set_internal_material_params(params, material); }, VXL_ERR_OUT_OF_MEM},
        {"vxl_ob3d_export_material", [&] { return vxl_ob3d_export_material(moving, nullptr, 1, &file); },
         VXL_ERR_OUT_OF_MEM},
        {"vxl_ob3d_import_material", [&] { return vxl_ob3d_import_material(moving, nullptr, 1, &file); },
         VXL_ERR_OUT_OF_MEM},
    };
    for (const auto &c : cases)
        EXPECT_EQ(test::first_allocation_failing(c.call), c.answer) << c.what;

    // The node marks its own value first, through the host's attribute calls,
    // which recover; the first allocation of the hand-down is then let fail.
    const long marking = allocations_of([&] { vxl_gl_propagate_restore_setattr_ob3d(node, point_size, 1, &three); });
    test::fail_allocation_after(marking);
    vxl_err handing_down = VXL_ERR_NONE;
    EXPECT_NO_THROW(handing_down = vxl_gl_propagate_setattr_ob3d(node, point_size, 1, &three));
    EXPECT_TRUE(test::allocation_failed());
    test::fail_allocation_after(-1);
    EXPECT_EQ(handing_down, VXL_ERR_OUT_OF_MEM);

    // What could not be done left everything as it was.
    t_ob3d *x = vxl_ob3d_get_ob3d(moving);
    EXPECT_EQ(x->drawto, sym("ob_bd_before"));
    EXPECT_EQ(x->context_symbol, vxl_gl_context_symbol(sym("ob_bd_before")));
    EXPECT_EQ(x->matfile, _vxl_sym_nothing);
    EXPECT_EQ(output->kept_chunk, kept);

    // Without the failure each works.
    EXPECT_EQ(vxl_gl_context_symbol(another_context), sym("vxl_r3nd3r_ob_bd_another_name_longer_than_a_short_string"));
    EXPECT_EQ(vxl_ob3d_dest_name_set(moving, nullptr, 1, &new_context), VXL_ERR_NONE);
    EXPECT_EQ(x->drawto, atom_getsym(&new_context));
    EXPECT_EQ(vxl_ob3d_draw_chunk(output, chunk), VXL_ERR_NONE);
    object_free(params);
    vxl_glchunk_delete(chunk);
}

} // namespace
