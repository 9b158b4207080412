// Recording classes of a light, a material and a pass, for tests of code
// that finds them by registered name and drives them by message. Each is a
// 3D class (its record carries its context name) and logs what it receives
// as "message arg..." lines; registered on first use. The scene graph's light
// passes, material regeneration and a node's pass runs are checked by what
// these hear, which the real classes turn into GL state, shaders and drawing.
// The real texture and material classes are used as they are; the messages
// they do not answer yet are logged for them the same way.
#pragma once

#include "qor/qor.h"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace test {

struct standin_object {
    qor_object ob;
    t_ob3d *ob3d;
    qor_symbol *type;
    // the light's and the pass's
    int64_t shadows;
    qor_symbol *out_name;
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

// Messages whose one argument is an object (a pass's "update" and "drawpass").
template <const char *Msg> void *standin_record_object(void *o, void *arg)
{
    qor_atom a;
    atom_setobj(&a, arg);
    return standin_record(o, gensym(Msg), arg ? 1 : 0, &a);
}
inline constexpr char standin_update[] = "update", standin_drawpass[] = "drawpass";

// A real material's description, until the class answers it: its generator
// settings and fixed params and textures sub-dictionaries.
inline void *standin_material_description(void *o, qor_symbol *fullpath)
{
    qor_atom a;
    atom_setsym(&a, fullpath ? fullpath : gensym(""));
    standin_record(o, gensym("get_description"), 1, &a);
    qor_dictionary *d = dictionary_new();
    qor_dictionary *params = dictionary_new();
    dictionary_appendfloat(params, gensym("gain"), 0.5);
    dictionary_appenddictionary(d, gensym("params"), params);
    qor_dictionary *textures = dictionary_new();
    dictionary_appendsym(textures, gensym("diffuse"), gensym("stone"));
    dictionary_appenddictionary(d, gensym("textures"), textures);
    for (const char *key : {"diffuse_model", "specular_model", "fog", "heightmap_mode"})
        dictionary_appendsym(d, gensym(key), vxl_attr_getsym(o, gensym(key)));
    return d;
}

// The recording classes.
inline constexpr char recording_light[] = "test_recording_light";
inline constexpr char recording_material[] = "test_recording_material";
inline constexpr char recording_pass[] = "test_recording_pass";

// The method every stand-in class has and no real class does.
inline constexpr char standin_mark[] = "class_test_standin";

// The stand-in class registered under name, null when none is yet. A real
// class of the name fails the test and gives null too: the code under test
// would make real objects that the test then reads as stand-ins.
inline qor_class *standin_lookup(const char *name)
{
    qor_class *c = vxl_class_findbyname(gensym(name));
    if (!c || vxl_class_method(c, gensym(standin_mark)))
        return c;
    ADD_FAILURE() << name << ": a real class shadows this stand-in; remove the stand-in";
    return nullptr;
}

inline qor_class *&standin_constructing()
{
    static qor_class *c = nullptr;
    return c;
}

inline void *standin_alloc(qor_class *c, qor_symbol *context)
{
    auto *o = static_cast<standin_object *>(vxl_object_alloc(c));
    if (!o)
        return nullptr;
    o->type = gensym("char");
    o->made_for = context ? context : gensym("");
    return vxl_ob3d_new(o, o->made_for);
}

inline void *standin_new(qor_symbol *context)
{
    return standin_alloc(standin_constructing(), context);
}

inline void standin_attr(qor_class *c, const char *name, qor_symbol *type, size_t offset, long size = 0,
                         void *setter = nullptr)
{
    void *a = size > 0 ? vxl_object_new(_vxl_sym_vxl_attr_offset_array, const_cast<char *>(name), type,
                                        reinterpret_cast<void *>(intptr_t(size)), reinterpret_cast<void *>(0),
                                        nullptr, setter, reinterpret_cast<void *>(0), reinterpret_cast<void *>(offset))
                       : vxl_object_new(_vxl_sym_vxl_attr_offset, const_cast<char *>(name), type,
                                        reinterpret_cast<void *>(0), nullptr, nullptr, reinterpret_cast<void *>(offset));
    vxl_class_addattr(c, a);
}

// Makes (once) the stand-in class of that name; null when a real class has it.
inline qor_class *standin_class(const char *name)
{
    if (qor_class *c = standin_lookup(name))
        return c;
    if (vxl_class_findbyname(gensym(name)))
        return nullptr; // the real class, reported by the look-up
    const std::string n = name;
    const bool material = n == recording_material;
    qor_class *c = vxl_class_new(name, QOR_METHOD(standin_new), QOR_METHOD(vxl_ob3d_free), sizeof(standin_object),
                                 QOR_A_CANT, 0);
    vxl_class_addmethod(c, QOR_METHOD(vxl_method_true), standin_mark, QOR_A_CANT, 0);
    // Not drawn by the scene graph's passes as an ordinary 3D object would be.
    vxl_ob3d_setup(c, offsetof(standin_object, ob3d), VXL_OB3D_NO_BOUNDS);
    vxl_class_addmethod(c, QOR_METHOD(standin_record), "bind", QOR_A_GIMME, 0);
    vxl_class_addmethod(c, QOR_METHOD(standin_record), "unbind", QOR_A_GIMME, 0);
    if (material)
        vxl_class_addmethod(c, QOR_METHOD(standin_record), "rebuild", QOR_A_GIMME, 0);
    if (n == recording_light) {
        for (const char *m : {"setup_light", "enable_light", "disable_light", "capture_shadowmap"})
            vxl_class_addmethod(c, QOR_METHOD(standin_record), m, QOR_A_GIMME, 0);
        standin_attr(c, "shadows", _vxl_sym_long, offsetof(standin_object, shadows));
    }
    if (n == recording_pass) {
        vxl_class_addmethod(c, QOR_METHOD(standin_record_object<standin_update>), "update", QOR_A_CANT, 0);
        vxl_class_addmethod(c, QOR_METHOD(standin_record_object<standin_drawpass>), "drawpass", QOR_A_CANT, 0);
        vxl_class_addmethod(c, QOR_METHOD(standin_record), "cleardrawflag", QOR_A_GIMME, 0);
        standin_attr(c, "out_name", _vxl_sym_symbol, offsetof(standin_object, out_name));
    }
    if (material || n == recording_light)
        standin_attr(c, "type", _vxl_sym_symbol, offsetof(standin_object, type));
    vxl_class_register(c);
    return c;
}

// The capture messages reach real textures through the log until the class
// answers them itself; a class that does is left as it is.
inline void hear_capture_messages()
{
    qor_class *c = vxl_class_findbyname(gensym("vxl_gl_texture"));
    ASSERT_NE(c, nullptr) << "the texture class is not registered";
    for (const char *m : {"begin_capture", "end_capture"})
        if (!vxl_class_method(c, gensym(m)))
            vxl_class_addmethod(c, QOR_METHOD(standin_record), m, QOR_A_GIMME, 0);
}

// The messages of a material file that reach real materials through the log
// until the class answers them itself.
inline void hear_material_file_messages()
{
    qor_class *c = vxl_class_findbyname(gensym("vxl_gl_material"));
    ASSERT_NE(c, nullptr) << "the material class is not registered";
    if (!vxl_class_method(c, gensym("get_description")))
        vxl_class_addmethod(c, QOR_METHOD(standin_material_description), "get_description", QOR_A_CANT, 0);
    for (const char *m : {"set_textures", "generate"})
        if (!vxl_class_method(c, gensym(m)))
            vxl_class_addmethod(c, QOR_METHOD(standin_record), m, QOR_A_GIMME, 0);
}

// The objects of a class in a context's client lists, in list order.
inline std::vector<void *> clients_in(const char *context, const char *cls)
{
    std::vector<void *> out;
    vxl_gl_scenegraph *g = vxl_gl_scenegraph_getscenegraph_if_exists(gensym(context));
    if (!g || !g->client_list)
        return out;
    for (qor_linklist *l : {g->client_list->ordinary, g->client_list->capturing})
        for (long i = 0; l && i < linklist_getsize(l); ++i)
            if (void *o = linklist_getindex(l, i); vxl_object_classname(o) == gensym(cls))
                out.push_back(o);
    return out;
}

// The real textures in a context's client lists, in list order: those the
// render-target interface and nodes make by class name for their context.
inline std::vector<void *> textures_in(const char *context)
{
    return clients_in(context, "vxl_gl_texture");
}

// The newest texture of a context: the last one its lists hold.
inline void *last_texture_in(const char *context)
{
    const std::vector<void *> all = textures_in(context);
    EXPECT_FALSE(all.empty()) << context << " has no texture";
    return all.empty() ? nullptr : all.back();
}

// Owns the stand-ins a test makes and frees them newest first.
class standins {
public:
    ~standins()
    {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            vxl_object_free(*it);
    }
    // An object of a recording class, or a real texture or material for
    // "vxl_gl_texture" and "vxl_gl_material", drawing into context,
    // registered under name.
    void *make(const char *cls, const char *name, const char *context)
    {
        const bool texture = std::string(cls) == "vxl_gl_texture";
        const bool material = std::string(cls) == "vxl_gl_material";
        if (texture)
            hear_capture_messages();
        if (material)
            hear_material_file_messages();
        standin_constructing() = texture || material ? nullptr : standin_class(cls);
        if (!texture && !material && !standin_constructing())
            return nullptr;
        return make_real(cls, name, context);
    }
    // An object of the library's own class cls, made and named the same way.
    void *make_real(const char *cls, const char *name, const char *context)
    {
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
