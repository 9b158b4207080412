// The code-generated shader object on the binary's GL context: patcher
// files in a folder on the search path, the object's inner slab drawn into
// its output texture by hand (its inputs bound on their units, the capture
// begun and ended as the draw pipeline does) and read back into matrices.
#pragma once

#include "gl/materials/zeg/interface.hpp"
#include "qorzeg.h"
#include "support/atoms.hpp"
#include "support/console_capture.hpp"
#include "support/gl.hpp"
#include "support/temp_folder.hpp"
#include "vexil/gl_drawinfo.h"
#include "vexil/gl_readback.h"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pixtest {

inline qor_symbol *S(const char *s) { return gensym(s); }

// A renderer whose "setup" answers 0: the binary's context is current.
inline void *render_standin()
{
    static void *r = [] {
        qor_class *c = vxl_class_new("pixtest_render", QOR_METHOD(+[]() -> void * {
                                         return vxl_object_alloc(vxl_class_findbyname(gensym("pixtest_render")));
                                     }),
                                     nullptr, sizeof(qor_object), QOR_A_CANT, 0);
        vxl_class_addmethod(c, QOR_METHOD(+[](void *) -> void * { return nullptr; }), "setup", QOR_A_CANT, 0);
        vxl_class_register(c);
        return vxl_object_new(gensym("pixtest_render"));
    }();
    return r;
}

class pix_fixture : public test::gl_test {
protected:
    test::temp_folder folder;
    vxl_gl_pix *pix = nullptr;
    vxl_zeg_interface *iface = nullptr;
    test::console_capture console;

    void SetUp() override
    {
        gl_test::SetUp();
        initialize();
        ASSERT_EQ(qor_zeg_init(), QOR_ERR_NONE);
        ASSERT_LT(qor_searchpath_add(folder.path().c_str()), 0);
        pix = static_cast<vxl_gl_pix *>(vxl_object_new(S("vxl_gl_pix"), S("")));
        ASSERT_NE(pix, nullptr);
        iface = pix->interface;
    }
    void TearDown() override
    {
        vxl_object_free(pix);
        qor_searchpath_remove(folder.path().c_str());
        gl_test::TearDown();
    }

    // The patcher of that text as the object's "zeg": loaded and compiled.
    void use(const char *name, const std::string &text)
    {
        folder.write(std::string(name) + ".zegpat", text);
        vxl_attr_setsym(pix, S("zeg"), S(name));
    }

    vxl_gl_shader *shader() const { return pix->slab->shader; }

    bool has_attr(const char *name) const { return object_attr_get(pix, S(name)) != nullptr; }

    std::vector<float> floats(void *o, const char *attr) const
    {
        float v[32] = {};
        const long n = vxl_attr_getfloat_array(o, S(attr), 32, v);
        return std::vector<float>(v, v + (n > 0 ? n : 0));
    }

    // What the shader answers to "getparamval" of the name.
    std::vector<float> shader_values(const char *name) const
    {
        qor_atom a = test::S(name), rv{};
        object_method_typed(shader(), S("getparamval"), 1, &a, &rv);
        return test::answered_floats(rv);
    }

    // The slab's shader over its inputs, captured into its output and read
    // back into the matrix.
    void draw_into(void *matrix)
    {
        vxl_gl_slab *s = pix->slab;
        void *out = s->output_textures[0];
        vxl_ob3d_get_ob3d(out)->render_ptr = render_standin();
        qor_symbol *inputs[VXL_GL_SLAB_MAX_INPUTS] = {};
        const long n = vxl_attr_getsym_array(s, S("texture"), VXL_GL_SLAB_MAX_INPUTS, inputs);
        ASSERT_EQ(vxl_gl_texture_begin_capture(out, S("begin_capture"), 0, nullptr), VXL_ERR_NONE);
        for (long i = 0; i < n; ++i)
            vxl_gl_dobindtexture(s->ob3d, inputs[i], i);
        vxl_object_method(s, S("ob3d_draw"));
        for (long i = 0; i < n; ++i)
            vxl_gl_dounbindtexture(s->ob3d, inputs[i], i);
        ASSERT_EQ(vxl_gl_texture_end_capture(out, S("end_capture"), 0, nullptr), VXL_ERR_NONE);
        qor_atom a[2] = {test::O(matrix), test::L(0)};
        ASSERT_EQ(vxl_gl_texture_tomatrix(out, S("tomatrix"), 2, a), VXL_ERR_NONE);
    }
};

} // namespace pixtest
