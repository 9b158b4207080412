// Context binding: the drawto setter that moves an object between scene
// graphs, the context symbol, and the freelist of objects waiting for a
// context with its check.
#include "gl/context/object/ob3d.hpp"
#include "gl/context/scene/scenegraph.hpp"
#include "core/boundary.hpp"
#include "vexil/anim_node.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>

using namespace vxl::ob3d;

namespace {

// Drawing-thread globals, as the host's GL work is single-threaded.
qor_linklist *freelist = nullptr;
qor_linklist *removals = nullptr; // exists only while the check runs
bool freelist_has_objects = false;
bool freelist_dirty = false;
bool contexts_dirty = false;

// A name and the symbol of its context.
struct context_name {
    qor_symbol *name;
    qor_symbol *context;
};

bool waiting(void *o)
{
    return freelist && linklist_objptr2index(freelist, o) >= 0 &&
           !(removals && linklist_objptr2index(removals, o) >= 0);
}

} // namespace

namespace vxl::ob3d {

qor_symbol *context_symbol(qor_symbol *name)
{
    if (!name)
        return _vxl_sym_nothing;
    // Every object of a frame asks for the same name, a few times each: the
    // last answer is read without a lock. Answers are kept as long as the
    // symbols they join (the process), so the one read is never freed.
    static std::atomic<const context_name *> last{nullptr};
    if (const context_name *l = last.load(std::memory_order_acquire); l && l->name == name)
        return l->context;
    const context_name *found = vxl::guarded(static_cast<const context_name *>(nullptr), [name] {
        // Built as a string, so that names of any length give their own symbol.
        qor_symbol *made = gensym(("vxl_r3nd3r_" + std::string(name->s_name)).c_str());
        if (!made)
            return static_cast<const context_name *>(nullptr);
        static std::mutex lock;
        static auto *known = new std::unordered_map<qor_symbol *, context_name>;
        std::lock_guard<std::mutex> guard(lock);
        return static_cast<const context_name *>(&known->try_emplace(name, context_name{name, made}).first->second);
    });
    if (!found)
        return nullptr;
    last.store(found, std::memory_order_release);
    return found->context;
}

} // namespace vxl::ob3d

extern "C" {

VXL_API qor_symbol *vxl_gl_context_symbol(qor_symbol *name)
{
    return context_symbol(name);
}

VXL_API vxl_err vxl_ob3d_dest_name_set(void *o, void *, long argc, qor_atom *argv)
{
    t_ob3d *x = record(o);
    if (!x || argc < 1 || !argv)
        return VXL_ERR_NONE;
    qor_symbol *n = atom_getsym(argv);
    if (n == x->drawto)
        return VXL_ERR_NONE;
    // Made before anything moves, so that an object whose new context cannot
    // be named stays where it is.
    qor_symbol *context = vxl_gl_context_symbol(n);
    if (!context)
        return VXL_ERR_OUT_OF_MEM;
    const syms_t &s = syms();
    if (x->drawto == _vxl_sym_nothing)
        vxl_gl_ob3d_freelist_remove(o);
    if (void **slot = vxl::sg::graph_slot(x->context_symbol)) {
        if (vxl_ob3d_set_context(o) == VXL_ERR_NONE)
            vxl_object_method(o, s.dest_closing);
        if (*slot)
            vxl_gl_scenegraph_leave(x, slot);
    }
    x->drawto = n;
    if (x->internal_material)
        set_sym(x->internal_material, s.drawto, n);
    x->context_symbol = context;
    x->dirty = 1;
    vxl_object_method(o, s.render_ptr, nullptr);
    if (n == _vxl_sym_nothing) {
        x->implicit_context = 1;
        vxl_gl_ob3d_freelist_append(o);
    } else {
        vxl_gl_scenegraph_enter(x, vxl::sg::graph_slot(x->context_symbol));
    }
    if (void *node = anim_node(x); node && vxl_object_classname(node) == s.vxl_anim_node)
        static_cast<vxl_anim_node *>(node)->flags |= VXL_ANODE_PARENT_REATTACH;
    return VXL_ERR_NONE;
}

VXL_API void vxl_gl_ob3d_freelist_append(void *o)
{
    if (!o)
        return;
    if (!freelist)
        freelist = linklist_new();
    if (!freelist)
        return;
    // Taken off during the running check and back again: it stays.
    if (removals && linklist_objptr2index(removals, o) >= 0) {
        linklist_chuckindex(removals, linklist_objptr2index(removals, o));
        freelist_has_objects = freelist_dirty = true;
        return;
    }
    linklist_append(freelist, o);
    freelist_has_objects = freelist_dirty = true;
}

VXL_API void vxl_gl_ob3d_freelist_remove(void *o)
{
    if (!freelist || !o)
        return;
    const long i = linklist_objptr2index(freelist, o);
    if (i < 0)
        return;
    if (removals) {
        if (linklist_objptr2index(removals, o) < 0)
            linklist_append(removals, o);
        return;
    }
    linklist_chuckindex(freelist, i);
    if (linklist_getsize(freelist) == 0)
        freelist_has_objects = false;
}

VXL_API long vxl_gl_ob3d_freelist_contains(void *o)
{
    return waiting(o) ? 1 : 0;
}

VXL_API long vxl_gl_ob3d_freelist_check(void)
{
    if (!freelist_dirty && !contexts_dirty)
        return 0;
    if (removals) // a check is already running further up this call
        return 0;
    removals = linklist_new();
    long found = 0;
    if (freelist_has_objects && freelist && removals) {
        // Visit by index on the live list: an object freed or taken off the
        // list meanwhile is on the removal list and is skipped.
        for (long i = 0; i < linklist_getsize(freelist); ++i) {
            void *o = linklist_getindex(freelist, i);
            if (o && linklist_objptr2index(removals, o) < 0)
                vxl_gl_ob3d_find_context_name(o, &found);
        }
    }
    qor_linklist *done = removals;
    removals = nullptr;
    if (done) {
        for (long i = 0; i < linklist_getsize(done); ++i)
            vxl_gl_ob3d_freelist_remove(linklist_getindex(done, i));
        linklist_chuck(done);
    }
    if (freelist && linklist_getsize(freelist) == 0)
        freelist_has_objects = false;
    freelist_dirty = contexts_dirty = false;
    return found;
}

VXL_API void vxl_gl_context_dirty(void)
{
    contexts_dirty = true;
}

} // extern "C"
