/* The window: "vxl_window", which code makes by name (with a name and an
   owner, or 0), over the library's GL window "vxl_gl_window", and its host
   box "vxl.window". "make" makes the GL window from the settings kept so
   far; after that each setting goes on to it: "visible", "fsaa" and "size"
   to the window, "name" to its view, under which the view and the context
   it draws are registered, and "canrebuild" to the view, which rebuilds
   its context for changes made while it was 0 once it is 1 again. The
   window's context is made at its first frame, offscreen. A box's bang
   makes its window. */
#include "box.h"
#include "loaders.h"

#include <stddef.h>

typedef struct window {
    qor_object ob;
    vxl_gl_window *gl; /* owned, made by "make" */
    void *owner;
    qor_symbol *name;
    int64_t visible;
    int64_t fsaa;
    int64_t canrebuild;
    int64_t size[2];
} window;

static qor_class *window_class = NULL;

static void *window_new(qor_symbol *name, void *owner)
{
    window *x = (window *)vxl_object_alloc(window_class);
    if (!x)
        return NULL;
    x->name = name && name != gensym("") ? name : symbol_unique();
    x->owner = owner;
    x->visible = 1;
    x->canrebuild = 1;
    x->size[0] = 320;
    x->size[1] = 240;
    return x;
}

static void window_free(window *x) { vxl_object_free(x->gl); }

/* A view that may rebuild again takes the changes it was held from. */
static void view_rebuild_held(vxl_gl_context_view *v)
{
    if (v && v->canrebuild && v->rebuild && v->context)
        vxl_gl_context_view_rebuild(v);
}

static void give_long(void *o, const char *name, int64_t v)
{
    qor_atom a;
    atom_setlong(&a, v);
    object_attr_setvalueof(o, gensym(name), 1, &a);
}

static void give_size(window *x)
{
    qor_atom a[2];
    atom_setlong(&a[0], x->size[0]);
    atom_setlong(&a[1], x->size[1]);
    object_attr_setvalueof(x->gl, gensym("size"), 2, a);
}

/* The view's name; a name another object holds is refused by the view,
   which says so, and the window keeps the one it had. */
static vxl_err give_name(window *x, qor_symbol *name)
{
    const vxl_err err = vxl_attr_setsym(x->gl->view, gensym("name"), name);
    if (!err)
        x->name = name;
    return err;
}

static void *window_make(window *x)
{
    vxl_object_free(x->gl);
    qor_atom args[2];
    atom_setobj(&args[0], x->owner);
    atom_setlong(&args[1], x->visible);
    x->gl = (vxl_gl_window *)vxl_object_new(gensym("vxl_gl_window"), as_ptr(2), args);
    if (!x->gl || !x->gl->view) {
        vxl_object_free(x->gl);
        x->gl = NULL;
        object_error(vxl_object_gettopmost(x), "could not make the window");
        return as_ptr(VXL_ERR_GENERIC);
    }
    give_long(x->gl->view, "canrebuild", x->canrebuild);
    give_long(x->gl, "fsaa", x->fsaa);
    give_size(x);
    return as_ptr(give_name(x, x->name));
}

/* ---- settings ---- */

static int one_long(long argc, qor_atom *argv, int64_t *v)
{
    if (argc < 1 || !argv)
        return 0;
    *v = atom_getlong(argv) != 0;
    return 1;
}

static long window_visible_set(window *x, void *attr, long argc, qor_atom *argv)
{
    (void)attr;
    if (one_long(argc, argv, &x->visible) && x->gl)
        give_long(x->gl, "visible", x->visible);
    return 0;
}

static long window_fsaa_set(window *x, void *attr, long argc, qor_atom *argv)
{
    (void)attr;
    if (one_long(argc, argv, &x->fsaa) && x->gl)
        give_long(x->gl, "fsaa", x->fsaa);
    return 0;
}

static long window_canrebuild_set(window *x, void *attr, long argc, qor_atom *argv)
{
    (void)attr;
    if (one_long(argc, argv, &x->canrebuild) && x->gl && x->gl->view) {
        give_long(x->gl->view, "canrebuild", x->canrebuild);
        view_rebuild_held(x->gl->view);
    }
    return 0;
}

/* Within the sizes a context can draw: 1 to 16384 pixels a side. */
static long window_size_set(window *x, void *attr, long argc, qor_atom *argv)
{
    (void)attr;
    if (argc < 2 || !argv)
        return 0;
    for (int i = 0; i < 2; ++i) {
        const qor_atom_long v = atom_getlong(&argv[i]);
        x->size[i] = v < 1 ? 1 : v > 16384 ? 16384 : v;
    }
    if (x->gl)
        give_size(x);
    return 0;
}

static long window_name_set(window *x, void *attr, long argc, qor_atom *argv)
{
    (void)attr;
    qor_symbol *name = argc > 0 && argv ? atom_getsym(argv) : NULL;
    if (!name || name == gensym(""))
        return 0;
    if (x->gl)
        return give_name(x, name);
    x->name = name;
    return 0;
}

static void make_window_class(void)
{
    if (window_class)
        return;
    window_class = vxl_class_new("vxl_window", QOR_METHOD(window_new), QOR_METHOD(window_free), (long)sizeof(window),
                                 QOR_A_CANT, 0);
    vxl_class_addmethod(window_class, QOR_METHOD(window_make), "make", QOR_A_NOTHING, 0);
    vxl_class_addattr(window_class, qor_plugins_offset_attr("visible", "long", 0, (void *)window_visible_set,
                                                            offsetof(window, visible)));
    vxl_class_addattr(window_class,
                      qor_plugins_offset_attr("fsaa", "long", 0, (void *)window_fsaa_set, offsetof(window, fsaa)));
    vxl_class_addattr(window_class, qor_plugins_offset_attr("canrebuild", "long", 0, (void *)window_canrebuild_set,
                                                            offsetof(window, canrebuild)));
    vxl_class_addattr(window_class,
                      qor_plugins_array_attr("size", "long", 2, (void *)window_size_set, offsetof(window, size)));
    vxl_class_addattr(window_class,
                      qor_plugins_offset_attr("name", "symbol", 0, (void *)window_name_set, offsetof(window, name)));
    vxl_class_register(window_class);
}

/* ---- the box ---- */

static void box_bang(void *box) { window_make((window *)qor_vxl_obex_vxlob_get(box)); }

void qor_plugins_load_window(void)
{
    make_window_class();
    qor_plugins_box_class("vxl.window", QOR_METHOD(box_bang));
}
