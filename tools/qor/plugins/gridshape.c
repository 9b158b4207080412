/* The grid shape: "vxl_gl_gridshape", a torus, a sphere or a plane as a
   grid of "dim" columns and rows (2 to 1024 each), every vertex with its
   texture coordinates (0 to 1 across the grid) and its normal, drawn
   through the draw pipeline so that textures, shaders and materials
   apply; its host box "vxl.gl.gridshape" is a 3D object's (box.c). The
   torus lies in the x-y plane around the z axis, radii 1 and 0.5; the
   sphere has radius 1 and its poles on the y axis; the plane spans -1 to 1
   in x and y, facing +z. */
#include "box.h"
#include "loaders.h"

#include <math.h>
#include <stddef.h>
#include <string.h>

typedef struct gridshape {
    qor_object ob;
    t_ob3d *ob3d;
    qor_symbol *kind;
    int64_t dim[2];
    vxl_glchunk *chunk; /* owned: the grid of kind and dim, made at a draw */
} gridshape;

static qor_class *gridshape_class = NULL;

enum { grid_min = 2, grid_max = 1024 };

/* Vertex planes: x y z, s t, normal; without colour planes the vertices take
   the colour the draw sets. */
enum { grid_planes = 8 };

typedef struct surface_point {
    float position[3], normal[3];
} surface_point;

/* A point of each kind at the grid's fractions u (columns) and v (rows). */
typedef surface_point (*surface_fn)(double u, double v);

static const double two_pi = 6.28318530717958647692;

static surface_point torus_at(double u, double v)
{
    const double a = two_pi * u, b = two_pi * v, ring = 1 + 0.5 * cos(b);
    const surface_point p = {{(float)(ring * cos(a)), (float)(ring * sin(a)), (float)(0.5 * sin(b))},
                             {(float)(cos(b) * cos(a)), (float)(cos(b) * sin(a)), (float)sin(b)}};
    return p;
}

static surface_point sphere_at(double u, double v)
{
    const double lon = two_pi * u, lat = two_pi / 2 * (v - 0.5);
    const float n[3] = {(float)(cos(lat) * sin(lon)), (float)sin(lat), (float)(cos(lat) * cos(lon))};
    const surface_point p = {{n[0], n[1], n[2]}, {n[0], n[1], n[2]}};
    return p;
}

static surface_point plane_at(double u, double v)
{
    const surface_point p = {{(float)(2 * u - 1), (float)(2 * v - 1), 0}, {0, 0, 1}};
    return p;
}

static const struct {
    const char *name;
    surface_fn at;
} kinds[] = {{"torus", torus_at}, {"sphere", sphere_at}, {"plane", plane_at}};

static surface_fn surface_of(qor_symbol *kind)
{
    for (size_t i = 0; kind && i < sizeof kinds / sizeof kinds[0]; ++i)
        if (!strcmp(kind->s_name, kinds[i].name))
            return kinds[i].at;
    return NULL;
}

static void *gridshape_new(qor_symbol *context)
{
    gridshape *x = (gridshape *)vxl_object_alloc(gridshape_class);
    if (!x)
        return NULL;
    x->kind = gensym("torus");
    x->dim[0] = x->dim[1] = 20;
    x->chunk = NULL;
    return vxl_ob3d_new(x, context ? context : gensym(""));
}

static void gridshape_free(gridshape *x)
{
    vxl_glchunk_delete(x->chunk);
    vxl_ob3d_free(x);
}

static void drop_chunk(gridshape *x)
{
    vxl_glchunk_delete(x->chunk);
    x->chunk = NULL;
}

/* The grid's chunk, its vertices written when it is made; null when it
   cannot be. Each strip of the grid runs from row y to row y + 1. */
static vxl_glchunk *grid_chunk(gridshape *x)
{
    if (x->chunk)
        return x->chunk;
    const surface_fn at = surface_of(x->kind);
    vxl_glchunk *chunk = vxl_glchunk_grid_new(gensym("quad_grid"), grid_planes, x->dim[0], x->dim[1]);
    vxl_matrix_info info;
    char *data = NULL;
    if (!chunk || !qor_plugins_matrix_data(chunk->m_vertex, &info, &data) || info.planecount < grid_planes ||
        info.dimcount < 2) {
        vxl_glchunk_delete(chunk);
        return NULL;
    }
    for (int64_t row = 0; row < x->dim[1]; ++row)
        for (int64_t col = 0; col < x->dim[0]; ++col) {
            const double u = (double)col / (double)(x->dim[0] - 1), v = (double)row / (double)(x->dim[1] - 1);
            const surface_point p = at(u, v);
            float *cell = (float *)(data + col * info.dimstride[0] + row * info.dimstride[1]);
            const float vertex[grid_planes] = {p.position[0], p.position[1], p.position[2], (float)u, (float)v,
                                               p.normal[0], p.normal[1], p.normal[2]};
            memcpy(cell, vertex, sizeof vertex);
        }
    x->chunk = chunk;
    return chunk;
}

static void *gridshape_draw(gridshape *x)
{
    vxl_glchunk *chunk = grid_chunk(x);
    if (!chunk) {
        object_error(vxl_object_gettopmost(x), "could not make the geometry");
        return as_ptr(VXL_ERR_OUT_OF_MEM);
    }
    return as_ptr(vxl_ob3d_draw_chunk(x->ob3d, chunk));
}

static long gridshape_kind_set(gridshape *x, void *attr, long argc, qor_atom *argv)
{
    (void)attr;
    qor_symbol *k = argc > 0 && argv ? atom_getsym(argv) : NULL;
    if (!surface_of(k)) {
        object_error(vxl_object_gettopmost(x), "shape is torus, sphere or plane");
        return 0;
    }
    if (k != x->kind)
        drop_chunk(x);
    x->kind = k;
    return 0;
}

static long gridshape_dim_set(gridshape *x, void *attr, long argc, qor_atom *argv)
{
    (void)attr;
    if (argc < 2 || !argv)
        return 0;
    const qor_atom_long w = atom_getlong(&argv[0]), h = atom_getlong(&argv[1]);
    if (w < grid_min || w > grid_max || h < grid_min || h > grid_max) {
        object_error(vxl_object_gettopmost(x), "dim is %d to %d a side", grid_min, grid_max);
        return 0;
    }
    if (w != x->dim[0] || h != x->dim[1])
        drop_chunk(x);
    x->dim[0] = w;
    x->dim[1] = h;
    return 0;
}

static void make_gridshape_class(void)
{
    if (gridshape_class)
        return;
    gridshape_class = vxl_class_new("vxl_gl_gridshape", QOR_METHOD(gridshape_new), QOR_METHOD(gridshape_free),
                                    (long)sizeof(gridshape), QOR_A_CANT, 0);
    vxl_ob3d_setup(gridshape_class, (long)offsetof(gridshape, ob3d), 0);
    vxl_class_addmethod(gridshape_class, QOR_METHOD(gridshape_draw), "ob3d_draw", QOR_A_CANT, 0);
    vxl_class_addattr(gridshape_class, qor_plugins_offset_attr("shape", "symbol", 0, (void *)gridshape_kind_set,
                                                               offsetof(gridshape, kind)));
    vxl_class_addattr(gridshape_class,
                      qor_plugins_array_attr("dim", "long", 2, (void *)gridshape_dim_set, offsetof(gridshape, dim)));
    vxl_class_register(gridshape_class);
}

void qor_plugins_load_gridshape(void)
{
    make_gridshape_class();
    qor_plugins_box_class("vxl.gl.gridshape", NULL);
}
