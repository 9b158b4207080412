/* The public headers are plain C: a plug-in written in C includes them and
   makes, calls and frees library objects. */
#include "vexil/vexil.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

/* Drives the library from main in one straight run: it registers a small counter class and
   messages it, ties an instance to a host object, then calls math, half-float, functor, spline, GL
   and expression functions with inputs whose results can be worked out by hand. CHECK adds each
   mismatch to one static counter and carries on, so the exit status is settled at the end. Order
   matters, because later steps reuse x, v, z and xs from earlier ones. */
static int failures = 0;

/* The condition is evaluated exactly once and in every build, so calls with effects, such as
   freeing x, can stand inside it. The do/while wrapper keeps it a single statement after an if. */
#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond);                             \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

typedef struct counter {
    qor_object ob;
    /* Nothing here sets it, yet main expects 5 after bumps of 2 and 3, so it depends on the
       allocator handing out zeroed memory. */
    long count;
} counter;

static qor_class *counter_class;

/* Reads counter_class, so main has to store the new class there before the first object is made. */
static void *counter_new(void)
{
    return vxl_object_alloc(counter_class);
}

static long counter_bump(counter *x, long by)
{
    return x->count += by;
}

typedef struct c_wrapper {
    qor_object ob;
    /* Found through the offset given to qor_vxl_class_obex_setup; allocation through
       qor_vxl_object_alloc fills it in. */
    obex *ext;
} c_wrapper;

int main(void)
{
    counter_class = vxl_class_new("c_counter", QOR_METHOD(counter_new), NULL, sizeof(counter), 0);
    CHECK(counter_class != NULL);
    CHECK(vxl_class_addmethod(counter_class, QOR_METHOD(counter_bump), "bump", QOR_A_CANT, 0) == 0);
    CHECK(vxl_class_register(counter_class) == 0);

    counter *x = vxl_object_new(gensym("c_counter"));
    CHECK(x != NULL);
    vxl_object_method(x, gensym("bump"), (void *)2);
    /* Arguments and result travel as pointer-sized values, hence the casts both ways; the count
       goes 0, 2, 5. */
    CHECK((long)(intptr_t)vxl_object_method(x, gensym("bump"), (void *)3) == 5);
    CHECK(vxl_object_method(x, gensym("class_vexil")) == (void *)1);
    CHECK(vxl_object_register(x, gensym("c_counter_1")) == x);
    CHECK(vxl_object_findregistered(gensym("c_counter_1")) == x);
    CHECK(strcmp(vxl_object_classname(x)->s_name, "c_counter") == 0);

    void *list = vxl_object_new(gensym("vxl_linklist"));
    CHECK(list != NULL);
    vxl_linklist_append(list, x);
    CHECK(vxl_linklist_getsize(list) == 1);
    /* Drops the list but not its item: x is still used and freed further down. */
    vxl_linklist_chuck(list);

    CHECK(vxl_math_roundup_poweroftwo(1000) == 1024);
    CHECK(vxl_math_fast_sqrt(4.0f) == 2.0f);
    vxl_half_init();
    /* A half keeps its exponent, biased by 15, above 10 fraction bits, so 1.0 is 15 << 10 =
       0x3C00. */
    CHECK(vxl_float_to_half(1.0f) == 0x3C00);
    CHECK(vxl_half_to_float(vxl_half_add(0x3C00, 0x3C00)) == 2.0f);

    /* A host class whose instances carry an object extension record. */
    qor_class *wc = class_new("c.wrap", NULL, NULL, sizeof(c_wrapper), NULL, 0);
    CHECK(qor_vxl_class_obex_setup(wc, offsetof(c_wrapper, ext)) == 0);
    c_wrapper *w = qor_vxl_object_alloc(wc, NULL);
    CHECK(w != NULL && w->ext != NULL && qor_vxl_obex_get(w) == w->ext);
    qor_vxl_obex_vxlob_set(w, x);
    CHECK(qor_vxl_obex_vxlob_get(w) == x);
    /* Must come before w itself is freed, since the record hangs from a field of w; x survives
       both. */
    qor_vxl_obex_free(w);
    freeobject(w);

    void *cubic = NULL;
    functor_interface *fi = NULL;
    CHECK(vxl_functor_new_object_with_interface(&cubic, &fi, NULL, gensym("transfer.cubic")) == 0);
    double half = 0.5;
    CHECK(fi->evalfloat64(cubic, 1, &half) == 0.5);
    CHECK(vxl_object_free(cubic) == 0);

    CHECK(vxl_object_free(x) == 0);
    /* Freeing x also took its name out of the registry. */
    CHECK(vxl_object_findregistered(gensym("c_counter_1")) == NULL);

    vxl_vec3 v;
    vxl_vec3_from_coords(&v, 3, 0, 4);
    /* Normalizing returns the inverse of the old length: (3, 0, 4) has length 5, giving 0.2.
       Coordinate 3 lies past x, y, z and reads as 0. */
    CHECK(vxl_vec3_normalize(&v) == 0.2f && vxl_vec3_get_coord(&v, 3) == 0);
    vxl_quat q;
    vxl_vec3 z = {0, 0, 1}, turned;
    vxl_quat_from_axisangle(&q, &z, 3.14159265f / 2);
    vxl_quat_mult_vec3(&turned, &q, &v); /* (0.6, 0, 0.8) a quarter about z */
    CHECK(turned.x > -1e-6f && turned.x < 1e-6f && turned.y > 0.599f && turned.y < 0.601f);
    vxl_mat4 m, inv;
    vxl_mat4_identity(&m);
    vxl_mat4_set_translation(&m, &z);
    vxl_mat4_get_inverse(&inv, &m);
    /* The inverse of a move by (0, 0, 1) moves by -1 in z; an index of 4 is outside the matrix and
       reads as 0. */
    CHECK(vxl_mat4_get_coord(&inv, 2, 3) == -1 && vxl_mat4_get_coord(&inv, 4, 0) == 0);

    float xs[3] = {1, 2, 3}, ys[3] = {4, 5, 6};
    double dot = 0;
    vxl_op_vecdata dx = {xs, 1}, dy = {ys, 1};
    vxl_op_vector_dotprod_float32(3, &dot, &dx, &dy, NULL);
    CHECK(dot == 32);
    float basis[16];
    int32_t step = 0;
    CHECK(vxl_cubicspline_fillbasis_float32(gensym("catmullrom"), basis, &step) == 0 && step == 1);
    CHECK(vxl_cubicspline_general_eval_float32(step, 3, xs, basis, 0.5f) == 0); /* too few values */
    float spin[4];
    trackball(spin, 0.25f, 0.25f, 0.25f, 0.25f);
    /* Start and end of the drag coincide, so the result is the quaternion of no rotation, with w =
       1. */
    CHECK(spin[3] == 1 && tb_project_to_sphere(0, 0) == 0.4f);
    vxl_ray r = {{0, 0, -5}, {0, 0, 1}};
    float box[6] = {-1, -1, -1, 1, 1, 1}, t = 0;
    /* The ray starts at z = -5 and meets the face at z = -1 after 4 units. */
    CHECK(vxl_ray_intersects_box(&t, &r, box) == 1 && t == 4);

    vxl_gl_pixelformat *pf = vxl_gl_pixelformat_new();
    CHECK(pf != NULL && pf->colorsize == 32 && pf->depthsize == -1);
    vxl_gl_pixelformat_free(pf);
    CHECK(vxl_gl_get_blend_mode(11) == 0);
    CHECK(vxl_gl_get_context() == NULL);
    CHECK(vxl_ob3d_get(NULL) == NULL);
    CHECK(vxl_gl_getactiveqorob() == NULL);
    CHECK(vxl_gl_scenegraph_getscenegraph_sym(gensym("")) == NULL);
    vxl_glchunk *chunk = vxl_glchunk_new(gensym("points"), 3, 2, 0);
    CHECK(chunk != NULL && chunk->m_index == NULL && vxl_glchunk_new(gensym("points"), 3, -1, 0) == NULL);
    vxl_glchunk_delete(chunk);
    float turn[16];
    vxl_gl_build_rotation_matrix(turn, 90, 0, 0, 1);
    CHECK(turn[15] == 1 && turn[12] == 0);
    CHECK(vxl_gl_drawinfo_setup(NULL, NULL) == VXL_ERR_INVALID_PTR);

    /* An expression parsed into a tree: 2 * 3 folds to one number. */
    vxl_expr *e = vxl_object_new(gensym("vxl_expr"));
    qor_atom text;
    atom_setsym(&text, gensym("2 * 3"));
    CHECK(e != NULL && vxl_expr_expr(e, NULL, 1, &text) == 0);
    /* The only child already holds 6, so the multiplication was done while parsing and no operator
       node remains. */
    vxl_tree_node *six = vxl_tree_node_getchild(e->tree[0], 0);
    CHECK(vxl_tree_node_getchildcount(e->tree[0]) == 1 && six != NULL);
    CHECK(vxl_atom_getfloat(&((vxl_expr_token *)vxl_tree_node_getthing(six))->val) == 6);
    CHECK(vxl_object_free(e) == 0);
    if (failures)
        return 1;
    printf("1 passed, 0 failed\n");
    return 0;
}
