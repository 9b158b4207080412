/* The patcher view: "vxl_pwindow", a drawing target that lives in a box of
   a patcher, and its host box "vxl.pwindow". The box keeps the native view
   it draws into (its size, a window number) and the last matrix it was
   asked to show. */
#include "box.h"
#include "loaders.h"
#include "gl-native/glnative.h"

#include <stddef.h>

/* A box and its view are made as a pair that point at each other: the box holds the size, name and
   native drawable, and the view is the object registered under the name for others to find. Size
   and name changes go through setters, which carry them on to the native drawable, the view's
   frame and the registry. An incoming matrix message is only recorded by name and counted; no
   pixels are drawn here. The view must exist before a setter runs, because resizing and
   registering use it unchecked. */
typedef struct pwindow_box pwindow_box;

typedef struct pwindow {
    qor_object ob;
    /* Back pointer, not owned: the box frees the view, never the reverse. */
    pwindow_box *box;
    int64_t glvisible;
    int64_t vpoffset[2];
    float scalefactor;
    /* Left, top, width and height, derived from the box's size by pwindow_update_frame. */
    int64_t frame[4];
} pwindow;

struct pwindow_box {
    qor_object ob;
    obex *ext;
    pwindow *view;
    /* Held by value, so the pointer that getnativedrawable gives out is good only while the box
       lives. */
    glnat_view native;
    int64_t size[2];
    qor_symbol *name;       /* the box name: a context name for objects below */
    qor_symbol *matrixname; /* the last matrix shown */
    int64_t matrices;       /* how many were shown */
};

static qor_class *pwindow_class = NULL;

/* ---- the library object ---- */

static void *pwindow_new(void) { return vxl_object_alloc(pwindow_class); }

static void *pwindow_get_qor_obj(pwindow *x) { return x->box; }

/* The && reduces the flag to 0 or 1, so a glvisible of 5 reads as 1, and a view without a box
   reads as hidden. */
static void *pwindow_getvisible(pwindow *x) { return as_ptr(x->box && x->glvisible); }

static void *pwindow_get_frame(pwindow *x, long *frame)
{
    if (!frame)
        return as_ptr(VXL_ERR_INVALID_PTR);
    /* Copied one by one because long may be narrower than the int64_t fields. */
    for (int i = 0; i < 4; ++i)
        frame[i] = (long)x->frame[i];
    return NULL;
}

static void *pwindow_update_frame(pwindow *x)
{
    /* Without a box there is no size to take, and the old frame stays. */
    if (x->box) {
        x->frame[0] = x->frame[1] = 0;
        x->frame[2] = x->box->size[0];
        x->frame[3] = x->box->size[1];
    }
    return NULL;
}

static void make_pwindow_class(void)
{
    if (pwindow_class)
        return;
    pwindow_class = vxl_class_new("vxl_pwindow", QOR_METHOD(pwindow_new), NULL, (long)sizeof(pwindow), 0);
    vxl_class_addmethod(pwindow_class, QOR_METHOD(pwindow_get_qor_obj), "get_qor_obj", QOR_A_CANT, 0);
    vxl_class_addmethod(pwindow_class, QOR_METHOD(pwindow_getvisible), "getvisible", QOR_A_CANT, 0);
    vxl_class_addmethod(pwindow_class, QOR_METHOD(pwindow_get_frame), "get_frame", QOR_A_CANT, 0);
    vxl_class_addmethod(pwindow_class, QOR_METHOD(pwindow_update_frame), "update_frame", QOR_A_CANT, 0);
    vxl_class_addattr(pwindow_class,
                      qor_plugins_offset_attr("glvisible", "long", 0, NULL, offsetof(pwindow, glvisible)));
    vxl_class_addattr(pwindow_class, qor_plugins_array_attr("vpoffset", "long", 2, NULL, offsetof(pwindow, vpoffset)));
    vxl_class_addattr(pwindow_class,
                      qor_plugins_offset_attr("scalefactor", "float32", 0, NULL, offsetof(pwindow, scalefactor)));
    vxl_class_register(pwindow_class);
}

/* ---- the host box ---- */

static void box_resize(pwindow_box *x, int64_t width, int64_t height)
{
    /* Both sides are kept within 1 to 16384, so a request for 0 by 20000 gives 1 by 16384. The
       casts to int32_t below rely on this range. */
    x->size[0] = width < 1 ? 1 : width > 16384 ? 16384 : width;
    x->size[1] = height < 1 ? 1 : height > 16384 ? 16384 : height;
    x->native.width = (int32_t)x->size[0];
    x->native.height = (int32_t)x->size[1];
    pwindow_update_frame(x->view);
}

/* The view is registered under the box name, so that a renderer's "dest"
   finds it; a name another object holds stays that object's. */
static void box_register(pwindow_box *x)
{
    void *holder = vxl_object_findregistered(x->name);
    if (holder == x->view)
        return;
    /* The old name is given up even when the new one is empty or taken, and then the view is
       registered under no name. */
    vxl_object_unregister(x->view);
    if (!holder && x->name != gensym(""))
        vxl_object_register(x->view, x->name);
}

static vxl_err box_size_set(pwindow_box *x, void *attr, long count, qor_atom *atoms)
{
    (void)attr;
    /* With fewer than two values the size stays as it was. */
    if (count >= 2 && atoms)
        box_resize(x, atom_getlong(&atoms[0]), atom_getlong(&atoms[1]));
    return VXL_ERR_NONE;
}

static vxl_err box_name_set(pwindow_box *x, void *attr, long count, qor_atom *atoms)
{
    (void)attr;
    qor_symbol *name = count > 0 && atoms ? atom_getsym(atoms) : NULL;
    /* A missing name becomes the empty symbol, which box_register takes as a request to have no
       registration. */
    x->name = name ? name : gensym("");
    box_register(x);
    return VXL_ERR_NONE;
}

static void *box_new(qor_symbol *s, long argc, qor_atom *argv)
{
    qor_class *c = class_findbyname(qor_plugins_box_space(), s);
    pwindow_box *x = (pwindow_box *)qor_vxl_object_alloc(c, gensym("vxl_pwindow"));
    if (!x)
        return NULL;
    x->view = (pwindow *)vxl_object_new(gensym("vxl_pwindow"));
    if (!x->view) {
        qor_vxl_obex_free(x);
        object_free(x);
        return NULL;
    }
    /* Set before box_resize, since pwindow_update_frame leaves the frame alone while the view has
       no box. */
    x->view->box = x;
    x->view->glvisible = 1;
    x->view->scalefactor = 1.0f;
    qor_vxl_obex_vxlob_set(x, x->view);
    qor_vxl_obex_dumpout_set(x, outlet_new(x, NULL));
    x->native.window_number = 1;
    x->matrixname = gensym("");
    x->name = qor_plugins_context_arg(argc, argv);
    box_register(x);
    box_resize(x, 320, 240);
    /* Last, so that typed attributes override the 320 by 240 default and their setters find the
       view in place. */
    qor_vxl_attr_args(x, argc, argv);
    return x;
}

static void box_free(pwindow_box *x)
{
    vxl_object_free(x->view);
    qor_vxl_obex_free(x);
}

static void *box_glview_vis(pwindow_box *x)
{
    x->view->glvisible = 1;
    return NULL;
}

static void *box_getnativedrawable(pwindow_box *x) { return &x->native; }

static void *box_getglobalrect(pwindow_box *x, double *r)
{
    if (r) {
        r[0] = x->native.x;
        r[1] = x->native.y;
        /* Right and bottom edges, not width and height: a 320 by 240 box at 10, 20 gives 10, 20,
           330, 260. */
        r[2] = x->native.x + (double)x->size[0];
        r[3] = x->native.y + (double)x->size[1];
    }
    return NULL;
}

static void box_vxl_matrix(pwindow_box *x, qor_symbol *s, long argc, qor_atom *argv)
{
    (void)s;
    qor_symbol *name = argc > 0 && argv ? atom_getsym(argv) : NULL;
    /* A name that nothing is registered under changes neither the shown name nor the count. */
    if (!name || !vxl_object_findregistered(name))
        return;
    x->matrixname = name;
    ++x->matrices;
}

void qor_plugins_load_pwindow(void)
{
    if (class_findbyname(qor_plugins_box_space(), gensym("vxl.pwindow")))
        return;
    /* The library class comes first: the box class wraps it below, and box_new makes an instance
       of it. */
    make_pwindow_class();
    qor_class *c = class_new("vxl.pwindow", QOR_METHOD(box_new), QOR_METHOD(box_free), (long)sizeof(pwindow_box),
                             NULL, QOR_A_GIMME, 0);
    qor_vxl_class_obex_setup(c, (long)offsetof(pwindow_box, ext));
    class_addmethod(c, QOR_METHOD(box_glview_vis), "glview_vis", QOR_A_CANT, 0);
    class_addmethod(c, QOR_METHOD(box_getnativedrawable), "getnativedrawable", QOR_A_CANT, 0);
    class_addmethod(c, QOR_METHOD(box_getglobalrect), "getglobalrect", QOR_A_CANT, 0);
    class_addmethod(c, QOR_METHOD(box_vxl_matrix), "vxl_matrix", QOR_A_GIMME, 0);
    qor_vxl_class_wrap_standard(c, pwindow_class, 0);
    qor_vxl_class_addattr(
        c, qor_plugins_array_attr("size", "long", 2, (void *)box_size_set, offsetof(pwindow_box, size)));
    qor_vxl_class_addattr(
        c, qor_plugins_offset_attr("name", "symbol", 0, (void *)box_name_set, offsetof(pwindow_box, name)));
    /* Closed to setting by the user, as is the count: both change only when a matrix message is
       accepted. */
    qor_vxl_class_addattr(c, qor_plugins_offset_attr("matrixname", "symbol", QOR_ATTR_SET_OPAQUE_USER, NULL,
                                                     offsetof(pwindow_box, matrixname)));
    qor_vxl_class_addattr(c, qor_plugins_offset_attr("matrices", "long", QOR_ATTR_SET_OPAQUE_USER, NULL,
                                                     offsetof(pwindow_box, matrices)));
    class_register(qor_plugins_box_space(), c);
}
