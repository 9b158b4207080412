// A stand-in for the texture class the render-target interface makes: it
// keeps the attributes the interface reads and writes and records the
// textures alive. Registered once, before the first camera of a test.
#pragma once

#include "vexil/vexil.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace test {

// Gives the library a class named vxl_gl_texture whose objects are plain records with no GL
// texture behind them. Registration has to run before the first object is made, because the
// constructor allocates from the class pointer that registration stores. Objects enter one shared
// list when made and leave it when freed, so a test can look at those alive at any moment. The
// attributes are tied to the struct's members by byte offset.
struct standin_texture {
    qor_object ob;
    int64_t flip;
    int64_t dim[2];
    qor_symbol *type;
    float erase_color[4];
    qor_symbol *name;
    qor_symbol *drawto;
    qor_symbol *made_for; // the context name it was made with
};

inline std::vector<standin_texture *> &live_textures()
{
    // A static inside an inline function is one object for the whole program, so source files that
    // include this header share the list.
    static std::vector<standin_texture *> live;
    return live;
}

inline qor_class *&standin_texture_class()
{
    static qor_class *c = nullptr;
    return c;
}

inline void *standin_texture_new(qor_symbol *context)
{
    auto *t = static_cast<standin_texture *>(vxl_object_alloc(standin_texture_class()));
    if (!t)
        return nullptr;
    t->flip = 1;
    t->dim[0] = 320;
    t->dim[1] = 240;
    t->type = gensym("char");
    t->erase_color[3] = 1;
    t->name = symbol_unique();
    // made_for has no attribute, so it still holds the first name after drawto has been changed
    // through its own.
    t->drawto = t->made_for = context;
    live_textures().push_back(t);
    return t;
}

inline void standin_texture_free(standin_texture *t)
{
    std::erase(live_textures(), t);
}

inline void register_standin_texture()
{
    if (standin_texture_class())
        return;
    qor_class *c = vxl_class_new("vxl_gl_texture", QOR_METHOD(standin_texture_new), QOR_METHOD(standin_texture_free),
                                 sizeof(standin_texture), QOR_A_CANT, 0);
    auto attr = [c](const char *name, qor_symbol *type, long size, size_t offset) {
        auto arg = [](intptr_t v) { return reinterpret_cast<void *>(v); };
        // An array attribute takes two more arguments than a single value, the size and one
        // further offset. Integers travel as pointers, so arg widens them first.
        void *a = size ? vxl_object_new(_vxl_sym_vxl_attr_offset_array, const_cast<char *>(name), type, arg(size),
                                        arg(0), nullptr, nullptr, arg(0), arg(intptr_t(offset)))
                       : vxl_object_new(_vxl_sym_vxl_attr_offset, const_cast<char *>(name), type, arg(0), nullptr,
                                        nullptr, arg(intptr_t(offset)));
        vxl_class_addattr(c, a);
    };
    attr("flip", _vxl_sym_long, 0, offsetof(standin_texture, flip));
    attr("dim", _vxl_sym_long, 2, offsetof(standin_texture, dim));
    attr("type", _vxl_sym_symbol, 0, offsetof(standin_texture, type));
    attr("erase_color", _vxl_sym_float32, 4, offsetof(standin_texture, erase_color));
    attr("name", _vxl_sym_symbol, 0, offsetof(standin_texture, name));
    attr("drawto", _vxl_sym_symbol, 0, offsetof(standin_texture, drawto));
    vxl_class_register(c);
    standin_texture_class() = c;
}

} // namespace test
