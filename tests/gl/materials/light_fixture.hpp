// A patcher with a renderer drawing into a named 64x64 ARGB matrix, and the
// 3D boxes of a test made in it, for the light's tests: a bang of the
// renderer draws one frame with the renderer's context current.
#pragma once

#include "plugins.h"
#include "support/atoms.hpp"
#include "support/console_capture.hpp"
#include "vexil/vexil.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test {

class light_scene : public ::testing::Test {
protected:
    void SetUp() override
    {
        qor_plugins_init();
        patcher = patcher_new();
        ctx = unique("lt_ctx");
        frame_name = unique("lt_frame");
        vxl_matrix_info i;
        vxl_matrix_info_default(&i);
        i.type = gensym("char");
        i.planecount = 4;
        i.dimcount = 2;
        i.dim[0] = i.dim[1] = 64;
        target = vxl_object_register(vxl_matrix_new(&i), gensym(frame_name.c_str()));
        render = box("vxl.gl.render", {ctx.c_str(), "@dest", frame_name.c_str()});
        ASSERT_NE(render, nullptr);
    }
    void TearDown() override
    {
        object_free(patcher);
        vxl_object_free(target);
    }
    // A name no other test of the binary uses.
    static std::string unique(const char *stem)
    {
        static int n = 0;
        return std::string(stem) + "_" + std::to_string(++n);
    }
    // A box of the words in the patcher; its host object.
    void *box(const char *cls, std::vector<const char *> words)
    {
        std::vector<qor_atom> a = test::atoms_of(words);
        void *b = patcher_newbox(patcher, gensym(cls), long(a.size()), a.data());
        return b ? box_getobject(b) : nullptr;
    }
    // The library object of a box.
    static void *lib(void *box) { return qor_vxl_obex_vxlob_get(box); }
    // A light box in the renderer's context, its library object.
    vxl_gl_light *light(std::vector<const char *> words = {})
    {
        words.insert(words.begin(), ctx.c_str());
        return static_cast<vxl_gl_light *>(lib(box("vxl.gl.light", words)));
    }
    static void set(void *o, const char *attr, std::vector<const char *> words)
    {
        std::vector<qor_atom> a = test::atoms_of(words);
        object_attr_setvalueof(o, gensym(attr), long(a.size()), a.data());
    }
    static std::vector<float> floats(void *o, const char *attr, long n)
    {
        std::vector<float> v(size_t(n), -99.0f);
        vxl_attr_getfloat_array(o, gensym(attr), n, v.data());
        return v;
    }
    // One frame; the renderer's context stays current.
    void frame() { object_method(render, gensym("bang")); }
    vxl_gl_scenegraph *graph() const { return vxl_gl_scenegraph_getscenegraph_if_exists(gensym(ctx.c_str())); }
    // The cell at x, y of the frame (row 0 on top), as alpha, red, green, blue.
    std::vector<int> argb(int64_t x, int64_t y) const
    {
        vxl_matrix_info info;
        unsigned char *d = nullptr;
        vxl_object_method(target, _vxl_sym_getinfo, &info);
        vxl_object_method(target, _vxl_sym_getdata, &d);
        const unsigned char *c = d + y * info.dimstride[1] + x * info.dimstride[0];
        return {c[0], c[1], c[2], c[3]};
    }

    void *patcher = nullptr;
    void *render = nullptr;
    void *target = nullptr;
    std::string ctx, frame_name;
    console_capture console;
};

} // namespace test
