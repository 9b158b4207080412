/* 3D host boxes: "vxl.gl.shape" over the shape class "vxl_gl_shape" (a
   plane, a cube or a sphere with normals), "vxl.gl.camera" over the
   library's camera and "vxl.gl.node" over its node. A box's first word is the context it draws into; then
   "@name value..." sets attributes, and any message naming an attribute of
   the object sets it, others go to the object as they are. */
#include "plugins.h"

#include <GL/gl.h>
#include <math.h>
#include <stddef.h>
#include <string.h>

/* ---- the shape ---- */

typedef struct shape {
    qor_object ob;
    t_ob3d *ob3d;
    qor_symbol *kind; /* plane, cube or sphere */
} shape;

static qor_class *shape_class = NULL;

/* The rows and columns of a sphere's grid. */
enum { sphere_rows = 16, sphere_columns = 24 };

static void *shape_new(qor_symbol *context)
{
    shape *x = (shape *)vxl_object_alloc(shape_class);
    if (!x)
        return NULL;
    x->kind = gensym("cube");
    return vxl_ob3d_new(x, context ? context : gensym(""));
}

static void shape_free(shape *x) { vxl_ob3d_free(x); }

static void draw_plane(void)
{
    glBegin(GL_QUADS);
    glNormal3f(0, 0, 1);
    glVertex3f(-1, -1, 0);
    glVertex3f(1, -1, 0);
    glVertex3f(1, 1, 0);
    glVertex3f(-1, 1, 0);
    glEnd();
}

static void draw_cube(void)
{
    /* Per face: the normal axis and its sign; corners go counter-clockwise
       seen from outside. */
    static const float faces[6][4][3] = {
        {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},     {{-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}},
        {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}},     {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},
        {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},     {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}},
    };
    static const float normals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    glBegin(GL_QUADS);
    for (int f = 0; f < 6; ++f) {
        glNormal3fv(normals[f]);
        for (int c = 0; c < 4; ++c)
            glVertex3fv(faces[f][c]);
    }
    glEnd();
}

static void sphere_point(int row, int column)
{
    const double pi = 3.14159265358979323846;
    const double lat = pi * row / sphere_rows - pi / 2, lon = 2 * pi * column / sphere_columns;
    const float p[3] = {(float)(cos(lat) * sin(lon)), (float)sin(lat), (float)(cos(lat) * cos(lon))};
    glNormal3fv(p);
    glVertex3fv(p);
}

static void draw_sphere(void)
{
    for (int r = 0; r < sphere_rows; ++r) {
        glBegin(GL_QUAD_STRIP);
        for (int c = 0; c <= sphere_columns; ++c) {
            sphere_point(r + 1, c);
            sphere_point(r, c);
        }
        glEnd();
    }
}

static void *shape_draw(shape *x)
{
    const char *k = x->kind ? x->kind->s_name : "";
    if (!strcmp(k, "plane"))
        draw_plane();
    else if (!strcmp(k, "sphere"))
        draw_sphere();
    else
        draw_cube();
    return NULL;
}

static long shape_kind_set(shape *x, void *attr, long argc, qor_atom *argv)
{
    (void)attr;
    qor_symbol *k = argc > 0 && argv ? atom_getsym(argv) : NULL;
    if (k && (!strcmp(k->s_name, "plane") || !strcmp(k->s_name, "cube") || !strcmp(k->s_name, "sphere")))
        x->kind = k;
    else
        object_error(x, "vxl.gl.shape: shape is plane, cube or sphere");
    return 0;
}

static void make_shape_class(void)
{
    if (shape_class)
        return;
    shape_class = vxl_class_new("vxl_gl_shape", QOR_METHOD(shape_new), QOR_METHOD(shape_free), (long)sizeof(shape),
                                QOR_A_CANT, 0);
    vxl_ob3d_setup(shape_class, (long)offsetof(shape, ob3d), 0);
    vxl_class_addmethod(shape_class, QOR_METHOD(shape_draw), "ob3d_draw", QOR_A_CANT, 0);
    vxl_class_addattr(shape_class, vxl_object_new(gensym("vxl_attr_offset"), "shape", gensym("symbol"), (void *)0,
                                                  NULL, (void *)shape_kind_set, (void *)offsetof(shape, kind)));
    vxl_class_register(shape_class);
}

/* ---- boxes over a library object ---- */

typedef struct gl3d_box {
    qor_object ob;
    obex *ext;
    void *lib;
} gl3d_box;

static int is_attr_word(const qor_atom *a)
{
    return a->a_type == QOR_A_SYM && atom_getsym(a)->s_name[0] == '@';
}

void qor_plugins_gl3d_attr_args(void *lib, long argc, qor_atom *argv)
{
    long i = 0;
    while (i < argc && !is_attr_word(&argv[i]))
        ++i;
    while (i < argc) {
        qor_symbol *name = gensym(atom_getsym(&argv[i])->s_name + 1);
        long n = 0;
        while (i + 1 + n < argc && !is_attr_word(&argv[i + 1 + n]))
            ++n;
        if (object_attr_setvalueof(lib, name, n, argv + i + 1))
            object_error(NULL, "no attribute %s", name->s_name);
        i += 1 + n;
    }
}

qor_symbol *qor_plugins_gl3d_context_arg(long argc, qor_atom *argv)
{
    return argc > 0 && argv[0].a_type == QOR_A_SYM && !is_attr_word(&argv[0]) ? atom_getsym(&argv[0]) : gensym("");
}

void qor_plugins_gl3d_forward(void *lib, qor_symbol *s, long argc, qor_atom *argv)
{
    if (object_attr_get(lib, s))
        object_attr_setvalueof(lib, s, argc, argv);
    else
        typedmess(lib, s, argc, argv);
}

/* The library class behind each 3D box. */
static const char *library_class_of(qor_symbol *box_class)
{
    static const char *const pairs[][2] = {{"vxl.gl.shape", "vxl_gl_shape"},
                                           {"vxl.gl.camera", "vxl_gl_camera"},
                                           {"vxl.gl.node", "vxl_gl_node"},
                                           {"vxl.gl.render", "vxl_gl_render"},
                                           {"vxl.world", "vxl_gl_render"}};
    for (size_t i = 0; i < sizeof pairs / sizeof pairs[0]; ++i)
        if (!strcmp(box_class->s_name, pairs[i][0]))
            return pairs[i][1];
    return NULL;
}

static void *box_new(qor_symbol *s, long argc, qor_atom *argv)
{
    const char *libname = library_class_of(s);
    gl3d_box *x = libname ? (gl3d_box *)qor_vxl_object_alloc(class_findbyname(gensym("box"), s), gensym(libname)) : NULL;
    if (!x)
        return NULL;
    x->lib = vxl_object_new(gensym(libname), qor_plugins_gl3d_context_arg(argc, argv));
    if (!x->lib) {
        object_error(x, "%s: could not make the object", s->s_name);
        qor_vxl_obex_free(x);
        object_free(x);
        return NULL;
    }
    qor_vxl_obex_vxlob_set(x, x->lib);
    qor_plugins_gl3d_attr_args(x->lib, argc, argv);
    return x;
}

static void box_free(gl3d_box *x)
{
    vxl_object_free(x->lib);
    qor_vxl_obex_free(x);
}

static void box_anything(gl3d_box *x, qor_symbol *s, long argc, qor_atom *argv)
{
    qor_plugins_gl3d_forward(x->lib, s, argc, argv);
}

qor_class *qor_plugins_gl3d_box_class(const char *name, qor_method bang)
{
    qor_class *c = class_findbyname(gensym("box"), gensym(name));
    if (c)
        return c;
    c = class_new(name, QOR_METHOD(box_new), QOR_METHOD(box_free), (long)sizeof(gl3d_box), NULL, QOR_A_GIMME, 0);
    qor_vxl_class_obex_setup(c, (long)offsetof(gl3d_box, ext));
    if (bang)
        class_addmethod(c, bang, "bang", QOR_A_NOTHING, 0);
    class_addmethod(c, QOR_METHOD(box_anything), "anything", QOR_A_GIMME, 0);
    class_register(gensym("box"), c);
    return c;
}

static void load_shape(void)
{
    make_shape_class();
    qor_plugins_gl3d_box_class("vxl.gl.shape", NULL);
}

static void load_camera(void) { qor_plugins_gl3d_box_class("vxl.gl.camera", NULL); }

static void load_node(void) { qor_plugins_gl3d_box_class("vxl.gl.node", NULL); }

void qor_plugins_gl3d_init(void)
{
    qor_factory_add(gensym("vxl.gl.shape"), load_shape);
    qor_factory_add(gensym("vxl.gl.camera"), load_camera);
    qor_factory_add(gensym("vxl.gl.node"), load_node);
}
