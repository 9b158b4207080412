// What the shader tests share: shaders made and freed per test in a context
// whose renderer makes the binary's GL context current, descriptions read
// from text or from files of a search-path folder, messages sent by name,
// answers read from atom arrays, and a small recording class that stands for
// any object registered under a name (unit textures, drawing objects).
#pragma once

#include "gl/context/ob3d_classes.hpp"
#include "support/atoms.hpp"
#include "support/console_capture.hpp"
#include "support/temp_folder.hpp"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstddef>
#include <string>
#include <vector>

namespace test {

inline qor_symbol *sy(const char *s)
{
    return gensym(s);
}

// The symbol of a word and a number ("p" 3: "p3").
inline qor_symbol *numbered(const char *word, long n)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s%ld", word, n);
    return gensym(text);
}

// Hears "bind" and "unbind" and keeps the attributes the shader sets.
struct recorder {
    qor_object ob;
    int64_t shader_bound;
    int64_t texturecount;
    int64_t rectangle;
};

inline constexpr char recorder_name[] = "test_shader_recorder", texture_name[] = "vxl_gl_texture";
// The method that tells a recording class from the library's own.
inline constexpr char recorder_mark[] = "class_test_shader_recorder";

template <const char *Name> void *recorder_new()
{
    return vxl_object_alloc(vxl_class_findbyname(gensym(Name)));
}

// The recording class of that name, made once.
template <const char *Name> qor_class *recorder_class()
{
    if (qor_class *c = vxl_class_findbyname(gensym(Name)))
        return c;
    qor_class *c = vxl_class_new(Name, QOR_METHOD(recorder_new<Name>), nullptr, sizeof(recorder), QOR_A_NOTHING, 0);
    vxl_class_addmethod(c, QOR_METHOD(vxl_method_true), recorder_mark, QOR_A_CANT, 0);
    vxl_class_addmethod(c, QOR_METHOD(standin_record), "bind", QOR_A_GIMME, 0);
    vxl_class_addmethod(c, QOR_METHOD(standin_record), "unbind", QOR_A_GIMME, 0);
    standin_attr(c, "shader_bound", _vxl_sym_long, offsetof(recorder, shader_bound));
    standin_attr(c, "texturecount", _vxl_sym_long, offsetof(recorder, texturecount));
    standin_attr(c, "rectangle", _vxl_sym_long, offsetof(recorder, rectangle));
    vxl_class_register(c);
    return c;
}

class shader_test : public ::testing::Test {
protected:
    console_capture console;
    temp_folder folder;

    void SetUp() override
    {
        initialize();
        recorder_class<recorder_name>();
        qor_queue_pump();
        standin_log().clear();
        qor_searchpath_add(folder.path().c_str());
    }
    void TearDown() override
    {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            vxl_object_free(*it);
        made_.clear();
        qor_searchpath_remove(folder.path().c_str());
        qor_queue_pump();
    }

    // A shader of the context.
    vxl_gl_shader *shader(const char *context = "sh_ctx")
    {
        auto *x = static_cast<vxl_gl_shader *>(vxl_object_new(sy("vxl_gl_shader"), sy(context)));
        EXPECT_NE(x, nullptr);
        keep(x);
        return x;
    }
    // Gives the shader a renderer that makes the binary's GL context current
    // for it.
    void renderer(vxl_gl_shader *x)
    {
        vxl_object_method(x, sy("render_ptr"), objects_.make("vxl_gl_render", VXL_OB3D_RENDERER));
    }
    // A recording object, registered under name unless it is null.
    recorder *object(const char *name = nullptr, const char *cls = recorder_name)
    {
        auto *o = static_cast<recorder *>(vxl_object_new(sy(cls)));
        EXPECT_NE(o, nullptr);
        keep(o);
        if (name)
            vxl_object_register(o, sy(name));
        return o;
    }
    // A texture registered under name: of the library's texture class when
    // there is one, else a recording object of that class name.
    void *texture(const char *name)
    {
        if (vxl_class_method(recorder_class<texture_name>(), sy(recorder_mark)))
            return object(name, texture_name);
        void *t = vxl_object_new(sy(texture_name), sy("sh_ctx"));
        keep(t);
        vxl_attr_setsym(t, _vxl_sym_name, sy(name));
        return t;
    }
    void keep(void *o)
    {
        if (o)
            made_.push_back(o);
    }
    void release(void *o)
    {
        std::erase(made_, o);
        vxl_object_free(o);
    }

    static vxl_err read(vxl_gl_shader *x, const std::string &xml) { return vxl_gl_shader_read_buffer(x, xml.c_str()); }
    static intptr_t send(void *o, const char *msg, std::vector<qor_atom> args = {})
    {
        return intptr_t(vxl_object_method(o, sy(msg), reinterpret_cast<void *>(intptr_t(args.size())), args.data()));
    }
    // The answer of a query message, read and freed when it is an atom array.
    static std::vector<qor_atom> ask(void *o, const char *msg, std::vector<qor_atom> args = {})
    {
        qor_atom rv;
        atom_setlong(&rv, -1);
        vxl_object_method_typed(o, sy(msg), long(args.size()), args.data(), &rv);
        if (rv.a_type == QOR_A_LONG && atom_getlong(&rv) == -1)
            return {};
        if (rv.a_type != QOR_A_OBJ)
            return {rv};
        long n = 0;
        qor_atom *a = nullptr;
        atomarray_getatoms(static_cast<qor_atomarray *>(atom_getobj(&rv)), &n, &a);
        std::vector<qor_atom> out(a, a + n);
        object_free(atom_getobj(&rv));
        return out;
    }
    static std::vector<std::string> words(const std::vector<qor_atom> &atoms)
    {
        std::vector<std::string> out;
        for (const qor_atom &a : atoms)
            out.push_back(a.a_type == QOR_A_SYM ? atom_getsym(&a)->s_name : std::to_string(atom_getfloat(&a)));
        return out;
    }
    static std::vector<float> numbers(const std::vector<qor_atom> &atoms)
    {
        std::vector<float> out;
        for (const qor_atom &a : atoms)
            out.push_back(float(atom_getfloat(&a)));
        return out;
    }
    static std::string text(const vxl_gl_shader_program *p)
    {
        return p->text && *p->text && p->text_length >= 0 ? std::string(*p->text, size_t(p->text_length)) : "";
    }
    static vxl_gl_shader_param *param(vxl_gl_shader *x, const char *name)
    {
        return static_cast<vxl_gl_shader_param *>(vxl_object_method(x, sy("getshaderparam"), sy(name)));
    }
    long console_count(const std::string &part) const
    {
        return long(std::count_if(console.lines.begin(), console.lines.end(),
                                  [&](const console_line &l) { return l.text.find(part) != std::string::npos; }));
    }

private:
    std::vector<void *> made_;
    ob3d_objects objects_;
};

} // namespace test
