/* What the host plug-ins share, above all the box over a library object
   that the 3D objects and the renderer are made in. Console lines of such an
   object go through the box, which the console prefixes with the box's
   class. */
#include "box.h"

#include <string.h>

qor_symbol *qor_plugins_box_space(void) { return gensym("box"); }

static int is_attr_word(const qor_atom *a)
{
    return a->a_type == QOR_A_SYM && atom_getsym(a)->s_name[0] == '@';
}

qor_symbol *qor_plugins_context_arg(long argc, qor_atom *argv)
{
    return argc > 0 && argv[0].a_type == QOR_A_SYM && !is_attr_word(&argv[0]) ? atom_getsym(&argv[0]) : gensym("");
}

/* ---- boxes over a library object ---- */

typedef struct lib_box {
    qor_object ob;
    obex *ext;
    void *lib;
    void *outlet; /* the 3D boxes' matrix output, left of the dumpout */
} lib_box;

void qor_plugins_attr_args(void *lib, long argc, qor_atom *argv)
{
    long i = 0;
    while (i < argc && !is_attr_word(&argv[i]))
        ++i;
    while (i < argc) {
        qor_symbol *name = gensym(atom_getsym(&argv[i])->s_name + 1);
        long n = 0;
        while (i + 1 + n < argc && !is_attr_word(&argv[i + 1 + n]))
            ++n;
        /* A message the class marks as safe for creation arguments goes
           through the typed call, as its host message would. */
        qor_symbol *safe = vxl_object_method_argsafe_get(lib, name);
        if (safe)
            object_method_typed(lib, safe, n, argv + i + 1, NULL);
        else if (object_attr_setvalueof(lib, name, n, argv + i + 1))
            object_error(vxl_object_gettopmost(lib), "\"%s\" is not a valid attribute argument", name->s_name);
        i += 1 + n;
    }
}

/* The library class behind each box, and whether the box is a 3D object's
   (a bang draws it, matrix output leaves its left outlet) or a renderer's. */
typedef struct box_kind {
    const char *box, *lib;
    int ob3d;
} box_kind;

static const box_kind *box_kind_of(qor_symbol *box_class)
{
    static const box_kind kinds[] = {{"vxl.gl.shape", "vxl_gl_shape", 1},   {"vxl.gl.camera", "vxl_gl_camera", 1},
                                     {"vxl.gl.node", "vxl_gl_node", 1},     {"vxl.gl.light", "vxl_gl_light", 1},
                                     {"vxl.gl.material", "vxl_gl_material", 1},
                                     {"vxl.gl.render", "vxl_gl_render", 0}, {"vxl.world", "vxl_gl_render", 0},
                                     {"vxl.gl.gridshape", "vxl_gl_gridshape", 1}, {"vxl.window", "vxl_window", 0},
                                     {"vxl.gl.videoplane", "vxl_gl_videoplane", 1},
                                     {"vxl.gl.pass", "vxl_gl_pass", 1}};
    for (size_t i = 0; i < sizeof kinds / sizeof kinds[0]; ++i)
        if (!strcmp(box_class->s_name, kinds[i].box))
            return &kinds[i];
    return NULL;
}

static void *box_new(qor_symbol *s, long argc, qor_atom *argv)
{
    const box_kind *k = box_kind_of(s);
    lib_box *x =
        k ? (lib_box *)qor_vxl_object_alloc(class_findbyname(qor_plugins_box_space(), s), gensym(k->lib)) : NULL;
    if (!x)
        return NULL;
    x->outlet = NULL;
    qor_symbol *context = qor_plugins_context_arg(argc, argv);
    /* A renderer's view takes its context's name, so the name must be free. */
    const int taken = !k->ob3d && vxl_object_findregistered(context);
    x->lib = taken ? NULL : vxl_object_new(gensym(k->lib), context);
    if (!x->lib) {
        if (taken)
            object_error(x, "context %s is taken", context->s_name);
        else
            object_error(x, "could not make the object");
        qor_vxl_obex_free(x);
        object_free(x);
        return NULL;
    }
    qor_vxl_obex_vxlob_set(x, x->lib);
    qor_plugins_attr_args(x->lib, argc, argv);
    if (k->ob3d) {
        qor_vxl_obex_dumpout_set(x, outlet_new(x, NULL));
        x->outlet = outlet_new(x, NULL);
        qor_vxl_ob3d_attach(x, x->lib, x->outlet);
    }
    return x;
}

static void box_free(lib_box *x)
{
    if (x->outlet)
        qor_vxl_ob3d_detach(x);
    vxl_object_free(x->lib);
    qor_vxl_obex_free(x);
}

void qor_plugins_pass_on(void *lib, qor_symbol *s, long argc, qor_atom *argv)
{
    if (object_attr_get(lib, s))
        object_attr_setvalueof(lib, s, argc, argv);
    else
        typedmess(lib, s, argc, argv);
}

static void box_anything(lib_box *x, qor_symbol *s, long argc, qor_atom *argv)
{
    qor_plugins_pass_on(x->lib, s, argc, argv);
}

qor_class *qor_plugins_box_class(const char *name, qor_method bang)
{
    qor_class *c = class_findbyname(qor_plugins_box_space(), gensym(name));
    if (c)
        return c;
    c = class_new(name, QOR_METHOD(box_new), QOR_METHOD(box_free), (long)sizeof(lib_box), NULL, QOR_A_GIMME, 0);
    qor_vxl_class_obex_setup(c, (long)offsetof(lib_box, ext));
    if (bang) {
        class_addmethod(c, bang, "bang", QOR_A_NOTHING, 0);
    } else {
        /* A bang sends the box "draw", which the box hands to its object. */
        qor_vxl_class_ob3d_wrap(c);
        class_addmethod(c, QOR_METHOD(qor_vxl_ob3d_assist), "assist", QOR_A_CANT, 0);
        class_addmethod(c, QOR_METHOD(qor_vxl_ob3d_acceptsdrag), "acceptsdrag", QOR_A_CANT, 0);
    }
    class_addmethod(c, QOR_METHOD(box_anything), "anything", QOR_A_GIMME, 0);
    class_register(qor_plugins_box_space(), c);
    return c;
}

/* ---- attributes and matrices ---- */

void *qor_plugins_offset_attr(const char *name, const char *type, long flags, void *set, size_t offset)
{
    return vxl_object_new(gensym("vxl_attr_offset"), name, gensym(type), as_ptr(flags), NULL, set,
                          as_ptr((intptr_t)offset));
}

void *qor_plugins_array_attr(const char *name, const char *type, long size, void *set, size_t offset)
{
    return vxl_object_new(gensym("vxl_attr_offset_array"), name, gensym(type), as_ptr(size), as_ptr(0), NULL, set,
                          as_ptr(0), as_ptr((intptr_t)offset));
}

int qor_plugins_matrix_data(void *matrix, vxl_matrix_info *info, char **data)
{
    static qor_symbol *getinfo = NULL, *getdata = NULL;
    if (!getinfo) {
        getinfo = gensym("getinfo");
        getdata = gensym("getdata");
    }
    *data = NULL;
    vxl_matrix_info_default(info);
    if (!matrix || vxl_object_method(matrix, getinfo, info))
        return 0;
    vxl_object_method(matrix, getdata, data);
    return *data != NULL;
}
