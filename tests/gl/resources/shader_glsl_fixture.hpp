// What the GLSL tests share: shaders read from descriptions built of their
// parameters, bindings and program texts, bound for a drawing object while a
// full-viewport quad is drawn, and the uniforms and pixels read back.
#pragma once

#include "texture_fixture.hpp"

#include <string>
#include <utility>
#include <vector>

namespace test {

inline constexpr char passthrough_vertex[] =
    "void main() { gl_TexCoord[0] = gl_MultiTexCoord0; gl_Position = gl_Vertex; }";

class glsl_test : public texture_test {
protected:
    void TearDown() override
    {
        for (auto it = shaders_.rbegin(); it != shaders_.rend(); ++it)
            vxl_object_free(*it);
        shaders_.clear();
        texture_test::TearDown();
    }

    // A description of the parameters, their bindings (parameter, program
    // "vp" or "fp") and the vertex and fragment texts; an empty text leaves
    // that program out.
    static std::string description(const std::string &params,
                                   const std::vector<std::pair<std::string, std::string>> &binds,
                                   const std::string &vertex, const std::string &fragment)
    {
        std::string d = "<vexilshader name=\"t\">" + params + "<language name=\"glsl\" version=\"1.0\">";
        for (const auto &[param, program] : binds)
            d += "<bind param=\"" + param + "\" program=\"" + program + "\"/>";
        if (!vertex.empty())
            d += "<program name=\"vp\" type=\"vertex\"><![CDATA[" + vertex + "]]></program>";
        if (!fragment.empty())
            d += "<program name=\"fp\" type=\"fragment\"><![CDATA[" + fragment + "]]></program>";
        return d + "</language></vexilshader>";
    }
    // A shader of the implicit context read from the description.
    vxl_gl_shader *shader(const std::string &xml)
    {
        auto *x = static_cast<vxl_gl_shader *>(vxl_object_new(sym("vxl_gl_shader"), sym("")));
        EXPECT_NE(x, nullptr);
        if (!x)
            return nullptr;
        shaders_.push_back(x);
        EXPECT_EQ(vxl_gl_shader_read_buffer(x, xml.c_str()), VXL_ERR_NONE);
        return x;
    }
    // Binds for the drawing object, draws the quad, unbinds; the pixel at
    // the centre.
    static std::array<int, 3> draw(vxl_gl_shader *x, void *drawing = nullptr, vxl_err expected = VXL_ERR_NONE)
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        qor_atom a;
        atom_setobj(&a, drawing);
        EXPECT_EQ(vxl_gl_shader_bind(x, nullptr, drawing ? 1 : 0, &a), expected);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(-1, -1);
        glTexCoord2f(1, 0);
        glVertex2f(1, -1);
        glTexCoord2f(1, 1);
        glVertex2f(1, 1);
        glTexCoord2f(0, 1);
        glVertex2f(-1, 1);
        glEnd();
        vxl_gl_shader_unbind(x, nullptr, 0, nullptr);
        glFinish();
        return pixel(32, 32);
    }

private:
    std::vector<vxl_gl_shader *> shaders_;
};

} // namespace test
