// Small 3D classes built with vxl_ob3d_setup for the tests: each records the
// messages its objects receive. Classes named after the renderer and camera
// stand in for the ones later code brings; the renderer's "setup" makes the
// test binary's GL context current. "vxl_gl_node" is the library's own class,
// with real capture textures whose capture messages the stand-in log hears.
#pragma once

#include "support/gl.hpp"
#include "support/gl_standins.hpp"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace test {

struct ob3d_object {
    qor_object ob;
    t_ob3d *ob3d;
    int64_t priority; // for stand-in animators
    int64_t ui_priority;
};

inline std::vector<std::pair<void *, std::string>> &ob3d_log()
{
    static std::vector<std::pair<void *, std::string>> log;
    return log;
}

// The messages an object received, in order.
inline std::vector<std::string> heard(void *o)
{
    std::vector<std::string> out;
    for (auto &[who, msg] : ob3d_log())
        if (who == o)
            out.push_back(msg);
    return out;
}

template <const char *Msg> void *record_message(void *o)
{
    ob3d_log().emplace_back(o, Msg);
    return nullptr;
}

inline constexpr char msg_ob3d_draw[] = "ob3d_draw", msg_dest_closing[] = "dest_closing",
                      msg_dest_changed[] = "dest_changed", msg_rebuild[] = "rebuild_geometry",
                      msg_ob3d_ui[] = "ob3d_ui", msg_closing[] = "scenegraph_closing";

// The class whose constructor runs next: the constructor needs it to allocate.
inline qor_class *&ob3d_constructing()
{
    static qor_class *c = nullptr;
    return c;
}

inline void *ob3d_object_new(qor_class **c, qor_symbol *context)
{
    auto *o = static_cast<ob3d_object *>(vxl_object_alloc(*c));
    return o ? vxl_ob3d_new(o, context ? context : gensym("")) : nullptr;
}

// The renderer's "setup" makes the binary's context current; an error
// without one.
inline void *renderer_setup(void *)
{
    return gl_shared::get().context() ? nullptr : reinterpret_cast<void *>(intptr_t(VXL_ERR_GENERIC));
}

// Makes (once per name) a 3D class of the flags; a class with ui answers "ob3d_ui".
inline qor_class *ob3d_class(const char *name, long flags, bool ui = false)
{
    if (std::string_view(name) == "vxl_gl_node") {
        hear_capture_messages();
        vxl_gl_node_init();
    }
    if (qor_class *c = vxl_class_findbyname(gensym(name)))
        return c;
    qor_class *c = vxl_class_new(name, QOR_METHOD(+[](qor_symbol *context) -> void * {
                                     return ob3d_object_new(&ob3d_constructing(), context);
                                 }),
                                 QOR_METHOD(vxl_ob3d_free), sizeof(ob3d_object), QOR_A_CANT, 0);
    vxl_ob3d_setup(c, offsetof(ob3d_object, ob3d), flags);
    vxl_class_addmethod(c, QOR_METHOD(record_message<msg_ob3d_draw>), "ob3d_draw", QOR_A_CANT, 0);
    vxl_class_addmethod(c, QOR_METHOD(record_message<msg_dest_closing>), "dest_closing", QOR_A_CANT, 0);
    vxl_class_addmethod(c, QOR_METHOD(record_message<msg_dest_changed>), "dest_changed", QOR_A_CANT, 0);
    vxl_class_addmethod(c, QOR_METHOD(record_message<msg_rebuild>), "rebuild_geometry", QOR_A_CANT, 0);
    vxl_class_addmethod(c, QOR_METHOD(record_message<msg_closing>), "scenegraph_closing", QOR_A_CANT, 0);
    if (ui)
        vxl_class_addmethod(c, QOR_METHOD(record_message<msg_ob3d_ui>), "ob3d_ui", QOR_A_CANT, 0);
    if (flags & VXL_OB3D_RENDERER)
        vxl_class_addmethod(c, QOR_METHOD(renderer_setup), "setup", QOR_A_CANT, 0);
    for (const char *a : {"priority", "ui_priority"})
        vxl_class_addattr(c, vxl_object_new(_vxl_sym_vxl_attr_offset, const_cast<char *>(a), _vxl_sym_long,
                                            reinterpret_cast<void *>(intptr_t(0)), nullptr, nullptr,
                                            reinterpret_cast<void *>(std::string_view(a) == "priority"
                                                                         ? offsetof(ob3d_object, priority)
                                                                         : offsetof(ob3d_object, ui_priority))));
    vxl_class_register(c);
    return c;
}

// Attribute access in one expression.
inline void set_attr(void *o, const char *attr, std::vector<qor_atom> v)
{
    object_attr_setvalueof(o, gensym(attr), long(v.size()), v.data());
}

inline std::vector<float> attr_floats(void *o, const char *attr)
{
    float v[64];
    const long n = vxl_attr_getfloat_array(o, gensym(attr), 64, v);
    return std::vector<float>(v, v + std::min(n, 64L));
}

inline std::vector<long> attr_longs(void *o, const char *attr)
{
    long v[64];
    const long n = vxl_attr_getlong_array(o, gensym(attr), 64, v);
    return std::vector<long>(v, v + std::min(n, 64L));
}

// Owns the objects a test makes and frees them newest first.
class ob3d_objects {
public:
    ~ob3d_objects() { clear(); }
    // Frees what was made, newest first.
    void clear()
    {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            vxl_object_free(*it);
        made_.clear();
    }
    void *make(const char *cls, long flags, const char *context = "", bool ui = false)
    {
        ob3d_constructing() = ob3d_class(cls, flags, ui);
        void *o = vxl_object_new(gensym(cls), gensym(context));
        EXPECT_NE(o, nullptr);
        if (o)
            made_.push_back(o);
        return o;
    }
    void free(void *o)
    {
        std::erase(made_, o);
        vxl_object_free(o);
    }

private:
    std::vector<void *> made_;
};

} // namespace test
