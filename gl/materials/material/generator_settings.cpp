// The generator settings of a material: models, textures and options kept
// in byte order of their names, so that the definition they give is the
// same whatever order they were switched in.
#include "vexil/gl_material.h"

#include <qor/qor.h>

#include <cstdio>
#include <cstring>

namespace {

using entry = vxl_gl_material_generator_entry;

// Finds the entry of the name or makes it in its sorted place; 1 when the
// flag changed (a new entry counts as a change).
long set_entry(entry **list, qor_symbol *name, long on)
{
    // at points to the link, not the entry, so inserting at the head, in the middle or at the end
    // is the same write. With "a" and "c" in the list, "b" stops at the link that leads to "c" and
    // goes in there.
    entry **at = list;
    while (*at && std::strcmp((*at)->name->s_name, name->s_name) < 0)
        at = &(*at)->next;
    if (*at && (*at)->name == name) {
        // The flags are compared as numbers, so going from 1 to 2 also counts as a change.
        if ((*at)->on == on)
            return 0;
        (*at)->on = on;
        return 1;
    }
    auto *e = static_cast<entry *>(sysmem_newptrclear(sizeof(entry)));
    // Out of memory reports no change, and the list stays as it was.
    if (!e)
        return 0;
    *e = {name, on, *at};
    *at = e;
    return 1;
}

void free_entries(entry **list)
{
    // The head moves on before its entry is freed, so next is never read from freed memory and the
    // list ends up null.
    while (entry *e = *list) {
        *list = e->next;
        sysmem_freeptr(e);
    }
}

} // namespace

extern "C" {

VXL_API vxl_gl_material_generator *vxl_gl_material_generator_create(void)
{
    // The heightmap mode starts as the empty symbol rather than null, since get_description
    // compares against that symbol to tell whether a mode is set.
    auto *x = static_cast<vxl_gl_material_generator *>(sysmem_newptrclear(sizeof(vxl_gl_material_generator)));
    if (!x)
        return nullptr;
    *x = {gensym("default"), gensym("lambert"), gensym("blinn"), nullptr, nullptr, gensym("")};
    return x;
}

VXL_API void vxl_gl_material_generator_destroy(vxl_gl_material_generator *x)
{
    if (!x)
        return;
    // The generator owns its entries, so the lists go before the struct that holds their heads.
    vxl_gl_material_generator_reset(x);
    sysmem_freeptr(x);
}

VXL_API long vxl_gl_material_generator_set_model(vxl_gl_material_generator *x, qor_symbol *component,
                                                 qor_symbol *model)
{
    if (!x || !component || !model)
        return 0;
    qor_symbol **slot = component == gensym("diffuse")    ? &x->diffuse_model
                        : component == gensym("specular") ? &x->specular_model
                                                          : nullptr;
    // A component other than "diffuse" or "specular" has no slot and counts as no change, as does
    // the model already set.
    if (!slot || *slot == model)
        return 0;
    *slot = model;
    return 1;
}

VXL_API long vxl_gl_material_generator_texture(vxl_gl_material_generator *x, qor_symbol *kind, long on)
{
    return x && kind ? set_entry(&x->textures, kind, on) : 0;
}

VXL_API long vxl_gl_material_generator_option(vxl_gl_material_generator *x, qor_symbol *name, long on)
{
    return x && name ? set_entry(&x->options, name, on) : 0;
}

VXL_API void vxl_gl_material_generator_reset(vxl_gl_material_generator *x)
{
    if (!x)
        return;
    // Only the lists and the heightmap mode are emptied; the diffuse and specular models keep
    // their values.
    free_entries(&x->textures);
    free_entries(&x->options);
    x->heightmap_mode = gensym("");
}

VXL_API qor_dictionary *vxl_gl_material_generator_get_description(const vxl_gl_material_generator *x)
{
    if (!x)
        return nullptr;
    // Made anew at each call and not kept here, so freeing it falls to the caller.
    qor_dictionary *d = dictionary_new();
    if (!d)
        return nullptr;
    dictionary_appendsym(d, gensym("diffuse_model"), x->diffuse_model);
    dictionary_appendsym(d, gensym("specular_model"), x->specular_model);
    for (const entry *e = x->textures; e; e = e->next) {
        // The prefix keeps texture keys apart from the option names that share the dictionary. A
        // name longer than 251 characters is cut to fit.
        char key[256];
        std::snprintf(key, sizeof key, "tex_%s", e->name->s_name);
        dictionary_appendlong(d, gensym(key), 1);
    }
    for (const entry *e = x->options; e; e = e->next)
        dictionary_appendlong(d, e->name, 1);
    if (x->heightmap_mode != gensym(""))
        dictionary_appendsym(d, gensym("heightmap_mode"), x->heightmap_mode);
    return d;
}

} // extern "C"
