// What the GLSL tests share: shaders read from descriptions built of their
// parameters, bindings and program texts, bound for a drawing object while a
// full-viewport quad is drawn, and the uniforms and pixels read back.
#pragma once

#define GL_GLEXT_PROTOTYPES 1

#include "texture_fixture.hpp"

#include <algorithm>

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

    struct program_text {
        const char *name, *type;
        std::string text;
    };
    // A description of the parameters, their bindings (parameter, program)
    // and the programs.
    static std::string description(const std::string &params,
                                   const std::vector<std::pair<std::string, std::string>> &binds,
                                   const std::vector<program_text> &programs)
    {
        std::string d = "<vexilshader name=\"t\">" + params + "<language name=\"glsl\" version=\"1.0\">";
        for (const auto &[param, program] : binds)
            d += "<bind param=\"" + param + "\" program=\"" + program + "\"/>";
        for (const program_text &p : programs)
            d += std::string("<program name=\"") + p.name + "\" type=\"" + p.type + "\"><![CDATA[" + p.text +
                 "]]></program>";
        return d + "</language></vexilshader>";
    }
    // The text GL holds for the program's shader object.
    static std::string gl_source(const vxl_gl_shader_program *p)
    {
        if (p->gl_object < 1)
            return {};
        GLint length = 0;
        glGetShaderiv(GLuint(p->gl_object), GL_SHADER_SOURCE_LENGTH, &length);
        std::string text(size_t(std::max(length, 1)), '\0');
        GLsizei got = 0;
        glGetShaderSource(GLuint(p->gl_object), GLsizei(text.size()), &got, text.data());
        text.resize(size_t(got));
        return text;
    }
    // A uniform's values as GL holds them in the shader's program.
    static std::vector<float> uniform(vxl_gl_shader *x, const char *name, size_t n)
    {
        std::vector<float> v(n);
        const GLuint program = GLuint(x->program_handle);
        glGetUniformfv(program, glGetUniformLocation(program, name), v.data());
        return v;
    }
    // A shader of the context (the implicit one by default) read from the
    // description.
    vxl_gl_shader *shader(const std::string &xml, const char *context = "")
    {
        auto *x = static_cast<vxl_gl_shader *>(vxl_object_new(sym("vxl_gl_shader"), sym(context)));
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
        // A strip, so that a geometry program taking triangles draws it too.
        glBegin(GL_TRIANGLE_STRIP);
        for (const auto &[u, v] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
            glTexCoord2f(float(u), float(v));
            glVertex2f(float(2 * u - 1), float(2 * v - 1));
        }
        glEnd();
        vxl_gl_shader_unbind(x, nullptr, 0, nullptr);
        glFinish();
        return pixel(32, 32);
    }

    // "dump" with the atoms, through the GLSL row.
    static vxl_err vxl_gl_shader_dump_glsl_for(vxl_gl_shader *x, std::vector<qor_atom> args)
    {
        return vxl_err(intptr_t(vxl_object_method(x, sym("dump"), reinterpret_cast<void *>(intptr_t(args.size())),
                                                  args.data())));
    }
    long console_count(const std::string &part) const
    {
        return long(std::count_if(console.lines.begin(), console.lines.end(),
                                  [&](const console_line &l) { return l.text.find(part) != std::string::npos; }));
    }

private:
    std::vector<vxl_gl_shader *> shaders_;
};

} // namespace test
