// Textures on the binary's 64x64 context: made and freed by the fixture,
// matrices filled cell by cell, the full-viewport quad drawn through a
// texture and the pixels read back, and a capability seam that edits the
// current context's record for one test and puts it back.
#pragma once

#include "support/atoms.hpp"
#include "support/console_capture.hpp"
#include "support/gl.hpp"
#include "support/matrix.hpp"
#include "vexil/vexil.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace test {

inline qor_symbol *sym(const char *s)
{
    return gensym(s);
}

// The current context's capability record as a test wants it; the driver's
// own comes back when the seam goes.
class capability_seam {
public:
    capability_seam() : record_(vxl_gl_get_support()), saved_(record_ ? *record_ : vxl_gl_support{}) {}
    ~capability_seam()
    {
        if (record_)
            *record_ = saved_;
    }
    capability_seam(const capability_seam &) = delete;
    capability_seam &operator=(const capability_seam &) = delete;
    vxl_gl_support *operator->() { return record_; }

private:
    vxl_gl_support *record_;
    vxl_gl_support saved_;
};

// The current context's extension string for one test.
class extension_seam {
public:
    explicit extension_seam(const char *extensions) : context_(vxl_gl_get_context())
    {
        saved_ = context_->extensions;
        context_->extensions = extensions;
    }
    ~extension_seam() { context_->extensions = saved_; }
    extension_seam(const extension_seam &) = delete;
    extension_seam &operator=(const extension_seam &) = delete;

private:
    vxl_gl_context *context_;
    const char *saved_;
};

class texture_test : public gl_test {
protected:
    void SetUp() override
    {
        gl_test::SetUp();
        initialize();
        glViewport(0, 0, 64, 64);
        for (GLenum m : {GL_PROJECTION, GL_MODELVIEW, GL_TEXTURE}) {
            glMatrixMode(m);
            glLoadIdentity();
        }
        glMatrixMode(GL_MODELVIEW);
        glColor4f(1, 1, 1, 1);
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
    }
    void TearDown() override
    {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            vxl_object_free(*it);
        made_.clear();
        // What a test left bound or set stays out of the next one.
        glActiveTexture(GL_TEXTURE0);
        for (GLenum target : {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_CUBE_MAP})
            glDisable(target);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_DONT_CARE);
        while (glGetError() != GL_NO_ERROR) {
        }
        gl_test::TearDown();
    }

    // A texture of the implicit context, freed by the fixture.
    void *texture()
    {
        void *t = vxl_object_new(sym("vxl_gl_texture"), sym(""));
        EXPECT_NE(t, nullptr);
        if (t)
            made_.push_back(t);
        return t;
    }
    void forget(void *t) { std::erase(made_, t); }

    static void set(void *o, const char *attr, std::initializer_list<qor_atom> values)
    {
        object_attr_setvalueof(o, sym(attr), long(values.size()), const_cast<qor_atom *>(values.begin()));
    }
    // An attribute's values, each read from its atom.
    template <class T, class Read> static std::vector<T> values(void *o, const char *attr, Read read)
    {
        long n = 0;
        qor_atom *a = nullptr;
        object_attr_getvalueof(o, sym(attr), &n, &a);
        std::vector<T> out;
        for (long i = 0; i < n; ++i)
            out.push_back(read(a + i));
        sysmem_freeptr(a);
        return out;
    }
    static std::vector<long> longs(void *o, const char *attr)
    {
        return values<long>(o, attr, [](qor_atom *a) { return long(atom_getlong(a)); });
    }
    static std::vector<std::string> words(void *o, const char *attr)
    {
        return values<std::string>(o, attr, [](qor_atom *a) { return std::string(atom_getsym(a)->s_name); });
    }
    static std::vector<float> floats(void *o, const char *attr)
    {
        return values<float>(o, attr, [](qor_atom *a) { return float(atom_getfloat(a)); });
    }

    // "vxl_matrix" with the matrix as an object atom.
    static vxl_err give(void *t, void *m)
    {
        qor_atom a;
        atom_setobj(&a, m);
        return vxl_gl_texture_vxl_matrix(t, sym("vxl_matrix"), 1, &a);
    }
    // The bytes of cell (x, y) of a 2-dimensional matrix.
    template <class T> static T *cell(void *m, int64_t x, int64_t y)
    {
        const vxl_matrix_info i = info_of(m);
        char *d = nullptr;
        vxl_object_method(m, _vxl_sym_getdata, &d);
        return reinterpret_cast<T *>(d + y * i.dimstride[1] + x * i.dimstride[0]);
    }

    // The quad over the whole viewport, drawn through the texture.
    static void draw_through(void *t)
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ASSERT_EQ(vxl_gl_texture_bind(t, nullptr, 0, nullptr), VXL_ERR_NONE);
        vxl_gl_texture_draw_quad(-1, -1, 1, 1);
        EXPECT_EQ(vxl_gl_texture_unbind(t, nullptr, 0, nullptr), VXL_ERR_NONE);
        glFinish();
    }
public:
    // The pixel at (x, y) from the top row down.
    static std::array<int, 3> pixel(int x, int y)
    {
        unsigned char p[4] = {};
        glReadPixels(x, 63 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2]};
    }

protected:
    console_capture console;

private:
    std::vector<void *> made_;
};

inline bool near(const std::array<int, 3> &a, const std::array<int, 3> &b, int tolerance)
{
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > tolerance)
            return false;
    return true;
}

} // namespace test
