// The material parameter record and the lists that share it: a record sits
// in several lists at once (a material's own and its uniforms), so each list
// that holds it counts once and the last one to let it go frees it.
#include "core/class_spec.hpp"
#include "vexil/gl_material_param.h"
#include "vexil/memory.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <qor/memory.h>

#include <algorithm>
#include <string_view>

namespace {

// Makes parameter records, counts how many list entries hold each, and keeps the lists as hash
// tables from symbol to record. A new record starts at a count of 0; add_under raises it for each
// key stored, and replacing a key or freeing a list ends in detach, which lowers the count or
// frees the record. Walks use a copy of the keys, so a callback may change the list. Merging
// copies values between records and leaves the counts alone.
qor_class *param_class = nullptr;

bool begins_with(const qor_symbol *s, std::string_view prefix)
{
    return s && s->s_name && std::string_view(s->s_name).starts_with(prefix);
}

// vec3 gives 3; a type other than the three vectors, a sampler or a missing type included, gives
// 1, so a record has at least one slot.
int64_t values_of(const qor_symbol *type)
{
    const std::string_view t = type && type->s_name ? type->s_name : "";
    if (t == "vec2")
        return 2;
    if (t == "vec3")
        return 3;
    if (t == "vec4")
        return 4;
    return 1;
}

float *zeros(int64_t n)
{
    return static_cast<float *>(sysmem_newptrclear(long(n * sizeof(float))));
}

// A count of 2 drops to 1 and the record stays; at 1, or at 0 for a record in no list, it is
// freed. The caller must not use the pointer afterwards.
void detach(vxl_gl_material_param *x)
{
    if (!x)
        return;
    if (x->refcount <= 1)
        vxl_object_free(x);
    else
        --x->refcount;
}

vxl_err add_under(vxl_gl_material_param_list *list, qor_symbol *key, vxl_gl_material_param *param)
{
    if (!list || !key || !param)
        return VXL_ERR_INVALID_PTR;
    void *held = nullptr;
    hashtab_lookup(list, key, &held);
    // Detaching the record the key holds already would free it before the
    // raise: the list holds it once, as it does.
    if (held == param)
        return VXL_ERR_NONE;
    // The old entry goes before the new one is stored, so a failing store leaves the key empty.
    hashtab_chuckkey(list, key);
    detach(static_cast<vxl_gl_material_param *>(held));
    if (hashtab_store(list, key, param) != QOR_ERR_NONE)
        return VXL_ERR_OUT_OF_MEM;
    // Raised only once the store has worked, so after a failure the record's count is what it was.
    ++param->refcount;
    return VXL_ERR_NONE;
}

// f(key) for each key of the list, from a copy of the keys: f may change
// the list.
template <class F> void each_key(vxl_gl_material_param_list *list, F &&f)
{
    long n = 0;
    qor_symbol **keys = nullptr;
    if (!list || hashtab_getkeys(list, &n, &keys) != QOR_ERR_NONE)
        return;
    for (long i = 0; i < n; ++i)
        f(keys[i]);
    sysmem_freeptr(keys);
}

// Types must be equal, except that two beginning with samplerVxl match even when they differ.
bool same_kind(const vxl_gl_material_param *a, const vxl_gl_material_param *b)
{
    return a->type == b->type || (begins_with(a->type, "samplerVxl") && begins_with(b->type, "samplerVxl"));
}

} // namespace

extern "C" {

VXL_API vxl_gl_material_param *vxl_gl_material_param_new(qor_symbol *name, qor_symbol *alias, qor_symbol *type)
{
    auto *x = static_cast<vxl_gl_material_param *>(vxl_object_alloc(param_class));
    if (!x)
        return nullptr;
    x->name = name ? name : _vxl_sym_nothing;
    x->alias = alias ? alias : _vxl_sym_nothing;
    x->type = type ? type : _vxl_sym_nothing;
    x->count = values_of(x->type);
    x->values = zeros(x->count);
    x->defaults = zeros(x->count);
    x->texture = _vxl_sym_nothing;
    x->unit = -1;
    // No list holds the record yet: the first add makes this 1, and until then its maker has to
    // free it.
    x->refcount = 0;
    if (!x->values || !x->defaults) {
        vxl_object_free(x);
        return nullptr;
    }
    return x;
}

// Releases the arrays only; the record itself goes with vxl_object_free, which detach calls.
VXL_API void vxl_gl_material_param_free(vxl_gl_material_param *x)
{
    if (!x)
        return;
    sysmem_freeptr(x->values);
    sysmem_freeptr(x->defaults);
    x->values = x->defaults = nullptr;
}

VXL_API long vxl_gl_material_param_is_sampler(const vxl_gl_material_param *x)
{
    return x && begins_with(x->type, "sampler") ? 1 : 0;
}

VXL_API long vxl_gl_material_param_init(void)
{
    if (!param_class)
        param_class = vxl::register_class({"vxl_gl_material_param", QOR_METHOD(vxl_gl_material_param_new),
                                           QOR_METHOD(vxl_gl_material_param_free),
                                           sizeof(vxl_gl_material_param), QOR_A_CANT});
    return 0;
}

// To be released with vxl_gl_material_param_list_free: dropping the bare table would not lower its
// records' counts.
VXL_API vxl_gl_material_param_list *vxl_gl_material_param_list_new(void)
{
    return hashtab_new(VXL_GL_MATERIAL_PARAM_LIST_SLOTS);
}

VXL_API vxl_err vxl_gl_material_param_list_add_name(vxl_gl_material_param_list *list, vxl_gl_material_param *param)
{
    return add_under(list, param ? param->name : nullptr, param);
}

VXL_API vxl_err vxl_gl_material_param_list_add_alias(vxl_gl_material_param_list *list, vxl_gl_material_param *param)
{
    return add_under(list, param ? param->alias : nullptr, param);
}

VXL_API vxl_gl_material_param *vxl_gl_material_param_list_get_param(vxl_gl_material_param_list *list, qor_symbol *key)
{
    void *held = nullptr;
    if (list && key)
        hashtab_lookup(list, key, &held);
    return static_cast<vxl_gl_material_param *>(held);
}

VXL_API void vxl_gl_material_param_list_funall(vxl_gl_material_param_list *list, vxl_gl_material_param_fn fn,
                                               void *arg)
{
    if (!fn)
        return;
    each_key(list, [&](qor_symbol *key) {
        // Looked up again because an earlier call of fn may have removed the key. A record stored
        // under two keys is passed twice.
        if (vxl_gl_material_param *p = vxl_gl_material_param_list_get_param(list, key))
            fn(p, arg);
    });
}

VXL_API void vxl_gl_material_param_list_merge(vxl_gl_material_param_list *source,
                                              vxl_gl_material_param_list *destination)
{
    if (!destination)
        return;
    each_key(source, [&](qor_symbol *key) {
        vxl_gl_material_param *from = vxl_gl_material_param_list_get_param(source, key);
        vxl_gl_material_param *to = vxl_gl_material_param_list_get_param(destination, key);
        // Keys that the destination lacks are not added, and a record both lists share needs no
        // copy. A vec3 facing a vec4 is left as it is.
        if (!from || !to || from == to || !same_kind(from, to))
            return;
        std::copy_n(from->values, std::min(from->count, to->count), to->values);
        to->texture = from->texture;
        to->unit = from->unit;
    });
}

VXL_API void vxl_gl_material_param_list_free(vxl_gl_material_param_list *list)
{
    if (!list)
        return;
    each_key(list, [&](qor_symbol *key) {
        vxl_gl_material_param *p = vxl_gl_material_param_list_get_param(list, key);
        // Taken out before detach may free the record, so the table does not keep a pointer to
        // freed memory.
        hashtab_chuckkey(list, key);
        detach(p);
    });
    hashtab_chuck(list);
}

} // extern "C"
