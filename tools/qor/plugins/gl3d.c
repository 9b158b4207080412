/* 3D host boxes: "vxl.gl.shape" over the shape class "vxl_gl_shape" (a
   plane, a cube or a sphere, drawn as one geometry chunk or sent out as its
   matrices), "vxl.gl.camera" over the library's camera, "vxl.gl.node"
   over its node and "vxl.gl.light" over its light, each in the box over a
   library object (box.c). Without a context word the object finds a context
   box in its patcher or a patcher above. A bang draws the object; with matrixoutput its geometry leaves the
   left outlet as "vxl_matrix" messages. */
#include "box.h"
#include "loaders.h"

#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

/* ---- the shape ---- */

typedef struct shape {
    qor_object ob;
    t_ob3d *ob3d;
    qor_symbol *kind;   /* plane, cube or sphere */
    vxl_glchunk *chunk; /* owned: the kind's geometry, made at the first draw */
    int drawn_only;     /* the chunk's vertices were written and only drawn since */
} shape;

static qor_class *shape_class = NULL;

/* The rows and columns of a sphere's grid. */
enum { sphere_rows = 16, sphere_columns = 24 };

/* Vertex planes: x y z, s t, normal, colour. */
enum { shape_planes = 12 };

static void *shape_new(qor_symbol *context)
{
    shape *x = (shape *)vxl_object_alloc(shape_class);
    if (!x)
        return NULL;
    x->kind = gensym("cube");
    x->chunk = NULL;
    x->drawn_only = 0;
    return vxl_ob3d_new(x, context ? context : gensym(""));
}

static void shape_free(shape *x)
{
    vxl_glchunk_delete(x->chunk);
    vxl_ob3d_free(x);
}

static int is_kind(const shape *x, const char *k) { return x->kind && !strcmp(x->kind->s_name, k); }

/* The chunk of the shape's kind, its vertices not yet written. */
static vxl_glchunk *shape_chunk_new(const shape *x)
{
    if (is_kind(x, "plane"))
        return vxl_glchunk_new(gensym("quads"), shape_planes, 4, 0);
    if (is_kind(x, "sphere"))
        return vxl_glchunk_grid_new(gensym("quad_grid"), shape_planes, sphere_columns + 1, sphere_rows + 1);
    return vxl_glchunk_new(gensym("quads"), shape_planes, 24, 0);
}

/* Writes vertex cells of a chunk's vertex matrix. */
typedef struct vertex_writer {
    char *data;
    int64_t stride[2];
    const float *rgba;
} vertex_writer;

static void put_vertex(const vertex_writer *w, int64_t i, int64_t row, const float p[3], float s, float t,
                       const float n[3])
{
    float *v = (float *)(w->data + i * w->stride[0] + row * w->stride[1]);
    const float cell[shape_planes] = {p[0], p[1], p[2], s, t, n[0], n[1], n[2], w->rgba[0], w->rgba[1], w->rgba[2],
                                      w->rgba[3]};
    memcpy(v, cell, sizeof cell);
}

static void write_plane(const vertex_writer *w)
{
    static const float corners[4][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    static const float normal[3] = {0, 0, 1};
    for (int c = 0; c < 4; ++c)
        put_vertex(w, c, 0, corners[c], (corners[c][0] + 1) / 2, (corners[c][1] + 1) / 2, normal);
}

static void write_cube(const vertex_writer *w)
{
    /* Per face its corners, counter-clockwise seen from outside, and its
       normal. */
    static const float faces[6][4][3] = {
        {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},     {{-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}},
        {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}},     {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},
        {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},     {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}},
    };
    static const float normals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    static const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int f = 0; f < 6; ++f)
        for (int c = 0; c < 4; ++c)
            put_vertex(w, f * 4 + c, 0, faces[f][c], st[c][0], st[c][1], normals[f]);
}

/* Grid row y holds latitude row sphere_rows - y, so that each strip of the
   grid runs from the upper latitude to the lower, facing out. */
static void write_sphere(const vertex_writer *w)
{
    const double pi = 3.14159265358979323846;
    for (int y = 0; y <= sphere_rows; ++y) {
        const int row = sphere_rows - y;
        const double lat = pi * row / sphere_rows - pi / 2;
        for (int c = 0; c <= sphere_columns; ++c) {
            const double lon = 2 * pi * c / sphere_columns;
            const float p[3] = {(float)(cos(lat) * sin(lon)), (float)sin(lat), (float)(cos(lat) * cos(lon))};
            put_vertex(w, c, y, p, (float)c / sphere_columns, (float)row / sphere_rows, p);
        }
    }
}

/* The shape's chunk with its vertices in the object's current colour; null
   when it cannot be made. A chunk that was only drawn since its vertices were
   written is drawn as it is: drawing ignores its colours. Sent out, its
   matrices are the receivers' too, so they are written anew. */
static vxl_glchunk *shape_chunk(shape *x)
{
    if (!x->chunk) {
        x->drawn_only = 0;
        if (!(x->chunk = shape_chunk_new(x)))
            return NULL;
    }
    const int drawing = !x->ob3d->matrixoutput;
    if (drawing && x->drawn_only)
        return x->chunk;
    vxl_matrix_info info;
    char *data = NULL;
    if (!qor_plugins_matrix_data(x->chunk->m_vertex, &info, &data) || info.planecount < shape_planes)
        return NULL;
    x->drawn_only = drawing;
    const vertex_writer w = {data, {info.dimstride[0], info.dimcount > 1 ? info.dimstride[1] : 0}, x->ob3d->color};
    if (is_kind(x, "plane"))
        write_plane(&w);
    else if (is_kind(x, "sphere"))
        write_sphere(&w);
    else
        write_cube(&w);
    return x->chunk;
}

/* Drawn, the vertices take the colour the draw set (a node's may override
   the object's own); sent out as matrices, they carry the object's. */
static void *shape_draw(shape *x)
{
    vxl_glchunk *chunk = shape_chunk(x);
    if (!chunk) {
        object_error(vxl_object_gettopmost(x), "could not make the geometry");
        return as_ptr(VXL_ERR_OUT_OF_MEM);
    }
    chunk->m_flags = x->ob3d->matrixoutput ? 0 : VXL_GLCHUNK_IGNORE_COLORS;
    return as_ptr(vxl_ob3d_draw_chunk(x->ob3d, chunk));
}

static long shape_kind_set(shape *x, void *attr, long argc, qor_atom *argv)
{
    (void)attr;
    qor_symbol *k = argc > 0 && argv ? atom_getsym(argv) : NULL;
    if (k && (!strcmp(k->s_name, "plane") || !strcmp(k->s_name, "cube") || !strcmp(k->s_name, "sphere"))) {
        if (k != x->kind) {
            vxl_glchunk_delete(x->chunk);
            x->chunk = NULL;
        }
        x->kind = k;
    } else
        object_error(vxl_object_gettopmost(x), "shape is plane, cube or sphere");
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
    vxl_class_addattr(shape_class,
                      qor_plugins_offset_attr("shape", "symbol", 0, (void *)shape_kind_set, offsetof(shape, kind)));
    vxl_class_register(shape_class);
}

void qor_plugins_load_shape(void)
{
    make_shape_class();
    qor_plugins_box_class("vxl.gl.shape", NULL);
}

void qor_plugins_load_camera(void) { qor_plugins_box_class("vxl.gl.camera", NULL); }

void qor_plugins_load_node(void) { qor_plugins_box_class("vxl.gl.node", NULL); }

void qor_plugins_load_light(void) { qor_plugins_box_class("vxl.gl.light", NULL); }
