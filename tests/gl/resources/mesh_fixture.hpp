// What the mesh tests share: a mesh drawing into a context whose view is
// valid, matrices filled from value lists, matrix messages, cache reads and
// pixels of the 64x64 target.
#pragma once

#include "support/atoms.hpp"
#include "support/console_capture.hpp"
#include "support/gl.hpp"
#include "support/matrix.hpp"
#include "vexil/vexil.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace test {

// The object registered under a context name: it says whether it can be drawn into.
struct mesh_view {
    qor_object ob;
    long valid;
};

inline void *mesh_view_is_valid(mesh_view *v)
{
    return reinterpret_cast<void *>(v->valid);
}

// A matrix of the type, planes and extents whose cells, row by row, take
// the values in turn.
template <class T>
matrix_ptr filled(const char *type, int64_t planes, std::vector<int64_t> dims, const std::vector<T> &v)
{
    matrix_ptr m = make(type, planes, dims);
    const vxl_matrix_info i = info_of(m.get());
    char *data = nullptr;
    vxl_object_method(m.get(), _vxl_sym_getdata, &data);
    size_t k = 0;
    const int64_t h = i.dimcount > 1 ? i.dim[1] : 1;
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < i.dim[0]; ++x)
            for (int64_t p = 0; p < planes && k < v.size(); ++p, ++k)
                std::memcpy(data + y * i.dimstride[1] + x * i.dimstride[0] + p * int64_t(sizeof(T)), &v[k],
                            sizeof(T));
    return m;
}

inline matrix_ptr floats(int64_t planes, std::vector<int64_t> dims, const std::vector<float> &v)
{
    return filled<float>("float32", planes, std::move(dims), v);
}

class mesh_test : public gl_test {
protected:
    void SetUp() override
    {
        gl_test::SetUp();
        initialize();
        static qor_class *view_class = [] {
            qor_class *k = vxl_class_new("test_mesh_view", QOR_METHOD(+[]() -> void * { return nullptr; }), nullptr,
                                         sizeof(mesh_view), 0);
            vxl_class_addmethod(k, QOR_METHOD(mesh_view_is_valid), "is_valid", QOR_A_CANT, 0);
            return k;
        }();
        view = static_cast<mesh_view *>(vxl_object_alloc(view_class));
        view->valid = 1;
        vxl_object_register(view, gensym("mesh_ctx"));
        mesh = static_cast<vxl_gl_mesh *>(vxl_object_new(gensym("vxl_gl_mesh"), gensym("mesh_ctx")));
        ASSERT_NE(mesh, nullptr);
        glViewport(0, 0, 64, 64);
        for (GLenum m : {GL_PROJECTION, GL_MODELVIEW}) {
            glMatrixMode(m);
            glLoadIdentity();
        }
        for (GLenum cap : {GL_LIGHTING, GL_DEPTH_TEST, GL_BLEND, GL_CULL_FACE, GL_TEXTURE_2D})
            glDisable(cap);
        glShadeModel(GL_SMOOTH);
    }
    void TearDown() override
    {
        vxl_object_free(mesh);
        vxl_object_unregister(view);
        vxl_object_free(view);
        gl_test::TearDown();
    }

    // The answer of a matrix message with the matrix as an object atom.
    vxl_err send(const char *msg, void *matrix) { return send_atoms(msg, {O(matrix)}); }
    vxl_err send_atoms(const char *msg, std::vector<qor_atom> a)
    {
        qor_symbol *s = gensym(msg);
        return vxl_err(intptr_t(vxl_object_method(mesh, s, P(long(a.size())), a.data())));
    }
    vxl_err message(const char *msg) { return vxl_err(intptr_t(vxl_object_method(mesh, gensym(msg)))); }
    void message_reset(const char *cache_name)
    {
        vxl_object_method(mesh, gensym("reset_cache"), gensym(cache_name));
    }
    vxl_gl_cache *cache(const char *name)
    {
        return static_cast<vxl_gl_cache *>(vxl_object_method(mesh, gensym("get_cache"), gensym(name)));
    }
    void set(const char *attr, const char *word)
    {
        qor_atom a = S(word);
        object_attr_setvalueof(mesh, gensym(attr), 1, &a);
    }
    void set_long(const char *attr, long v) { vxl_attr_setlong(mesh, gensym(attr), v); }
    long posts_with(const std::string &text) const
    {
        return long(std::count_if(console.lines.begin(), console.lines.end(),
                                  [&](const console_line &l) { return l.text.find(text) != std::string::npos; }));
    }
    template <class T> static std::vector<T> values(const vxl_gl_cache *c, int64_t n)
    {
        std::vector<T> out(static_cast<size_t>(n));
        if (n > 0)
            std::memcpy(out.data(), c->data, static_cast<size_t>(n) * sizeof(T));
        return out;
    }

    static void clear()
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    static std::array<int, 3> pixel(int px, int py)
    {
        unsigned char p[4] = {};
        glReadPixels(px, py, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2]};
    }
    vxl_err draw()
    {
        clear();
        return message("ob3d_draw");
    }

    console_capture console;
    mesh_view *view = nullptr;
    vxl_gl_mesh *mesh = nullptr;
};

// The 2x2 grid over the viewport and its corner colours: red bottom left,
// green bottom right, blue top left, white top right.
inline matrix_ptr square_vertices()
{
    return floats(3, {2, 2}, {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0});
}
inline matrix_ptr square_colors()
{
    return floats(3, {2, 2}, {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1});
}
inline const std::array<std::array<int, 3>, 4> corner_colors = {
    {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}};
inline const std::array<std::array<int, 2>, 4> corners = {{{1, 1}, {62, 1}, {1, 62}, {62, 62}}};

// Within 16 of the colour: corner pixels lie a little inside the vertices.
inline bool near(std::array<int, 3> got, std::array<int, 3> want)
{
    for (int i = 0; i < 3; ++i)
        if (std::abs(got[i] - want[i]) > 16)
            return false;
    return true;
}

} // namespace test
