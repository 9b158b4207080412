// Recording stand-ins for the texture, shader and material classes, for tests
// of code that finds them by registered name and drives them by message.
// Each is a 3D class (its record carries its context name and, for the
// material, the values an overriding material supplies) and logs what it
// receives as "message arg..." lines. A texture's "bind" and "unbind" also
// keep the render state of its root scene graph, as the real one does; the
// textures alive are listed with the context each was made for, as the
// render-target interface makes its own by class name.
// Registered on first use; a test binary that brings the real classes does
// not call these.
#pragma once

#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace test {

struct standin_object {
    qor_object ob;
    t_ob3d *ob3d;
    int64_t capturing;
    int64_t shader_bound;
    int64_t flip;
    int64_t dim[2];
    qor_symbol *type;
    float erase_color[4];
    int64_t width, height; // the recorded size; -1 forces a resize
    int64_t fsaa_capture;
    qor_symbol *made_for; // the context name it was made with
};

struct standin_entry {
    void *who;
    std::string line;
};

inline std::vector<standin_entry> &standin_log()
{
    static std::vector<standin_entry> log;
    return log;
}

// What one stand-in heard, in order.
inline std::vector<std::string> standin_heard(void *o)
{
    std::vector<std::string> out;
    for (const standin_entry &e : standin_log())
        if (e.who == o)
            out.push_back(e.line);
    return out;
}

inline std::string standin_atom_text(const qor_atom &a)
{
    switch (a.a_type) {
    case QOR_A_LONG:
        return std::to_string(atom_getlong(&a));
    case QOR_A_FLOAT:
        return std::to_string(atom_getfloat(&a));
    case QOR_A_SYM:
        return atom_getsym(&a)->s_name;
    case QOR_A_OBJ: {
        void *o = atom_getobj(&a);
        t_ob3d *x = o ? vxl_ob3d_get_ob3d(o) : nullptr;
        return x && x->name ? x->name->s_name : "object";
    }
    default:
        return "?";
    }
}

inline void *standin_record(void *o, qor_symbol *msg, long argc, qor_atom *argv)
{
    std::string line = msg ? msg->s_name : "";
    for (long i = 0; i < argc && argv; ++i) {
        line += ' ';
        line += standin_atom_text(argv[i]);
    }
    standin_log().push_back({o, line});
    return nullptr;
}

inline vxl_gl_state *standin_root_state(void *o)
{
    vxl_gl_scenegraph *root = vxl_gl_scenegraph_get_root_fromptr(o);
    return root ? root->state : nullptr;
}

inline void *standin_texture_bind(void *o, qor_symbol *msg, long argc, qor_atom *argv)
{
    standin_record(o, msg, argc, argv);
    if (vxl_gl_state *s = standin_root_state(o); s && argc > 0 && argv)
        vxl_gl_state_bind_texture(s, long(atom_getlong(argv)), o);
    return nullptr;
}

inline void *standin_texture_unbind(void *o, qor_symbol *msg, long argc, qor_atom *argv)
{
    standin_record(o, msg, argc, argv);
    if (vxl_gl_state *s = standin_root_state(o); s && argc > 0 && argv)
        vxl_gl_state_unbind_texture(s, long(atom_getlong(argv)), o);
    return nullptr;
}

inline qor_class *&standin_constructing()
{
    static qor_class *c = nullptr;
    return c;
}

inline std::vector<standin_object *> &live_textures()
{
    static std::vector<standin_object *> live;
    return live;
}

inline void *standin_alloc(qor_class *c, qor_symbol *context)
{
    auto *o = static_cast<standin_object *>(vxl_object_alloc(c));
    if (!o)
        return nullptr;
    o->type = gensym("char");
    o->dim[0] = o->dim[1] = 64;
    o->width = o->height = 64;
    o->made_for = context ? context : gensym("");
    return vxl_ob3d_new(o, o->made_for);
}

inline void *standin_new(qor_symbol *context)
{
    return standin_alloc(standin_constructing(), context);
}

// A texture is made by class name from outside the stand-ins too.
inline void *standin_texture_new(qor_symbol *context)
{
    auto *o = static_cast<standin_object *>(standin_alloc(vxl_class_findbyname(gensym("vxl_gl_texture")), context));
    if (!o)
        return nullptr;
    o->flip = 1;
    o->dim[0] = 320;
    o->dim[1] = 240;
    o->erase_color[3] = 1;
    live_textures().push_back(o);
    return o;
}

inline void standin_texture_free(standin_object *o)
{
    std::erase(live_textures(), o);
    vxl_ob3d_free(o);
}

inline void standin_attr(qor_class *c, const char *name, qor_symbol *type, size_t offset, long size = 0)
{
    void *a = size > 0 ? vxl_object_new(_vxl_sym_vxl_attr_offset_array, const_cast<char *>(name), type,
                                        reinterpret_cast<void *>(intptr_t(size)), reinterpret_cast<void *>(0),
                                        nullptr, nullptr, reinterpret_cast<void *>(0), reinterpret_cast<void *>(offset))
                       : vxl_object_new(_vxl_sym_vxl_attr_offset, const_cast<char *>(name), type,
                                        reinterpret_cast<void *>(0), nullptr, nullptr, reinterpret_cast<void *>(offset));
    vxl_class_addattr(c, a);
}

// Makes (once) the stand-in class of that name.
inline qor_class *standin_class(const char *name)
{
    if (qor_class *c = vxl_class_findbyname(gensym(name)))
        return c;
    const bool texture = std::string(name) == "vxl_gl_texture";
    qor_class *c = texture ? vxl_class_new(name, QOR_METHOD(standin_texture_new), QOR_METHOD(standin_texture_free),
                                           sizeof(standin_object), QOR_A_CANT, 0)
                           : vxl_class_new(name, QOR_METHOD(standin_new), QOR_METHOD(vxl_ob3d_free),
                                           sizeof(standin_object), QOR_A_CANT, 0);
    // Not drawn by the scene graph's passes as an ordinary 3D object would be.
    vxl_ob3d_setup(c, offsetof(standin_object, ob3d), VXL_OB3D_NO_BOUNDS);
    vxl_class_addmethod(c, QOR_METHOD(texture ? standin_texture_bind : standin_record), "bind", QOR_A_GIMME, 0);
    vxl_class_addmethod(c, QOR_METHOD(texture ? standin_texture_unbind : standin_record), "unbind", QOR_A_GIMME, 0);
    if (texture) {
        for (const char *m : {"begin_capture", "end_capture", "set_rebuild"})
            vxl_class_addmethod(c, QOR_METHOD(standin_record), m, QOR_A_GIMME, 0);
        standin_attr(c, "capturing", _vxl_sym_long, offsetof(standin_object, capturing));
        standin_attr(c, "shader_bound", _vxl_sym_long, offsetof(standin_object, shader_bound));
        standin_attr(c, "flip", _vxl_sym_long, offsetof(standin_object, flip));
        standin_attr(c, "dim", _vxl_sym_long, offsetof(standin_object, dim), 2);
        standin_attr(c, "type", _vxl_sym_symbol, offsetof(standin_object, type));
        standin_attr(c, "erase_color", _vxl_sym_float32, offsetof(standin_object, erase_color), 4);
    }
    vxl_class_register(c);
    return c;
}

inline void register_standin_texture()
{
    standin_class("vxl_gl_texture");
}

// Owns the stand-ins a test makes and frees them newest first.
class standins {
public:
    ~standins()
    {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            vxl_object_free(*it);
    }
    // A stand-in of class cls ("vxl_gl_texture", "vxl_gl_shader", "vxl_gl_material")
    // drawing into context, registered under name.
    void *make(const char *cls, const char *name, const char *context)
    {
        standin_constructing() = standin_class(cls);
        void *o = vxl_object_new(gensym(cls), gensym(context));
        EXPECT_NE(o, nullptr);
        if (!o)
            return nullptr;
        made_.push_back(o);
        qor_atom a;
        atom_setsym(&a, gensym(name));
        object_attr_setvalueof(o, gensym("name"), 1, &a);
        return o;
    }
    static standin_object *fields(void *o) { return static_cast<standin_object *>(o); }

private:
    std::vector<void *> made_;
};

} // namespace test
