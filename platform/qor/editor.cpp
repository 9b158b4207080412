// The host's text editor "jed": a window that would show a text with a title.
// Headless, it keeps what it was told, for the runner and tests to read.
#include "internal.hpp"
#include "qor/editor.h"

#include <cstring>

namespace {

qor_class *editor_class = nullptr;

struct editor {
    qor_object ob;
    void *owner;
    qor_symbol *title;
    char *text; // sysmem; never null once made
    long visible;
    long dirty;
};

editor *as_editor(void *o)
{
    return o && object_islive(o) && static_cast<qor_object *>(o)->o_class == editor_class
               ? static_cast<editor *>(o)
               : nullptr;
}

void *editor_new(void *owner)
{
    auto *x = static_cast<editor *>(object_alloc(editor_class));
    if (!x)
        return nullptr;
    x->owner = owner;
    x->title = gensym("");
    x->text = static_cast<char *>(sysmem_newptrclear(1));
    if (!x->text) {
        object_free(x);
        return nullptr;
    }
    return x;
}

void editor_free(editor *x)
{
    sysmem_freeptr(x->text);
    x->text = nullptr;
}

void *editor_title(editor *x, qor_symbol *title)
{
    x->title = title ? title : gensym("");
    return nullptr;
}

// A text that cannot be copied leaves the one shown before.
void *editor_settext(editor *x, const char *text)
{
    const size_t n = text ? std::strlen(text) : 0;
    auto *copy = static_cast<char *>(sysmem_newptr(long(n + 1)));
    if (!copy)
        return nullptr;
    if (n)
        std::memcpy(copy, text, n);
    copy[n] = 0;
    sysmem_freeptr(x->text);
    x->text = copy;
    x->dirty = 1;
    return nullptr;
}

void *editor_visible(editor *x, long v)
{
    x->visible = v != 0;
    return nullptr;
}

void *editor_dirty(editor *x, long v)
{
    x->dirty = v != 0;
    return nullptr;
}

} // namespace

extern "C" QOR_API qor_err qor_editor_get(void *o, qor_editor_state *state)
{
    editor *x = as_editor(o);
    if (!x || !state)
        return QOR_ERR_INVALID_PTR;
    *state = {x->owner, x->title, x->text, x->visible, x->dirty};
    return QOR_ERR_NONE;
}

namespace qor {

void editor_setup()
{
    editor_class = make_class_record("jed", QOR_METHOD(editor_new), QOR_METHOD(editor_free), sizeof(editor), "");
    class_addmethod(editor_class, QOR_METHOD(editor_title), "title", QOR_A_CANT, 0);
    class_addmethod(editor_class, QOR_METHOD(editor_settext), "settext", QOR_A_CANT, 0);
    class_addmethod(editor_class, QOR_METHOD(editor_visible), "visible", QOR_A_CANT, 0);
    class_addmethod(editor_class, QOR_METHOD(editor_dirty), "dirty", QOR_A_CANT, 0);
    register_class(gensym("nobox"), editor_class);
}

} // namespace qor
