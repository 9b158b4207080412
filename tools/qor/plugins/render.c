/* The renderer: the library class "vxl_gl_render" and its host boxes
   "vxl.gl.render" and "vxl.world". It owns a context view registered under
   its context name, attached to what "dest" names (a named matrix, a GL
   window, or nothing with "none"), and draws one frame per bang: "setup"
   (the view's context made current and erased), the scene graph's
   "prepare", "setup" and "draw", then a swap, which fills a matrix target.
   A matrix destination is followed by its name at every frame: another
   matrix under the name, or the same one at another size, gets a context
   made for it, and a matrix that is freed leaves the view at once. Made in
   a GL window's context (the name of the window's view), it draws into
   that window. "erase" and "drawswap" are a frame's two halves. Its
   console lines go through its box, which the console prefixes with the
   box's class. */
#include "box.h"
#include "loaders.h"

#include <GL/gl.h>
#include <stddef.h>

typedef struct render {
    qor_object ob;
    t_ob3d *ob3d;
    vxl_gl_context_view *view; /* owned */
    qor_symbol *context;
    qor_symbol *dest;
    float erase_color[4];
} render;

static qor_class *render_class = NULL;

static vxl_gl_context_view *view_named(qor_symbol *name);
static vxl_gl_context_view *drawing_view(render *x);

/* Whether the name is a GL window's, whose own view draws its context. */
static int names_window(qor_symbol *name)
{
    vxl_gl_context_view *v = view_named(name);
    return v && v->target && vxl_object_classname(v->target) == gensym("vxl_gl_window");
}

static void *render_new(qor_symbol *context)
{
    render *x = (render *)vxl_object_alloc(render_class);
    if (!x)
        return NULL;
    x->context = context && context != gensym("") ? context : symbol_unique();
    x->erase_color[3] = 1;
    x->view = vxl_gl_context_view_new();
    /* In a window's context the frames go to the window. Another taken name
       is refused by the view, which says so. */
    const int windowed = names_window(x->context);
    x->dest = windowed ? x->context : gensym("none");
    if (!x->view || (!windowed && vxl_attr_setsym(x->view, gensym("name"), x->context))) {
        vxl_object_free(x->view);
        x->view = NULL;
        vxl_object_free(x);
        return NULL;
    }
    return vxl_ob3d_new(x, x->context);
}

static vxl_gl_scenegraph *render_graph(render *x) { return vxl_gl_scenegraph_getscenegraph_if_exists(x->context); }

/* The clients are told that the context closes, and the view's context
   goes: the next frame makes one for the target the view has then. */
static void release_context(render *x)
{
    vxl_gl_scenegraph *g = render_graph(x);
    if (!x->view || !x->view->context)
        return;
    if (g)
        vxl_object_method(g, gensym("close"));
    vxl_gl_context_view_destroy(x->view);
}

/* The view draws into no matrix any more. */
static void drop_target(render *x)
{
    release_context(x);
    if (x->view && x->view->target && x->dest)
        vxl_object_detach(x->dest, x);
    if (x->view)
        vxl_gl_context_view_detach(x->view);
}

static void render_free(render *x)
{
    /* A window's context outlives the renderer: it is closed for the
       renderer's clients, which must not keep a renderer that is gone. */
    if (render_graph(x) && x->view && drawing_view(x) != x->view)
        vxl_object_method(render_graph(x), gensym("close"));
    drop_target(x);
    vxl_gl_scenegraph *g = render_graph(x); /* closing may have freed an empty one */
    if (g)
        vxl_object_method(g, gensym("release_implicit"));
    vxl_ob3d_free(x);
    vxl_object_free(x->view);
}

/* A matrix under dest's name that is freed must not be drawn into again. */
static void *render_notify(render *x, qor_symbol *name, qor_symbol *msg, void *sender, void *data)
{
    (void)name;
    (void)data;
    if (msg == gensym("free") && x->view && sender && sender == x->view->target)
        drop_target(x);
    return NULL;
}

/* Another view that dest names (a GL window's, registered under the
   window's name), or the view of a GL window; null for neither. Found by
   name each time, since the window may have gone. */
static vxl_gl_context_view *view_named(qor_symbol *name)
{
    void *o = vxl_object_findregistered(name);
    if (o && vxl_object_classname(o) == gensym("vxl_gl_context_view"))
        return (vxl_gl_context_view *)o;
    if (o && vxl_object_classname(o) == gensym("vxl_gl_window"))
        return ((vxl_gl_window *)o)->view;
    return NULL;
}

/* The view frames go to: a window's own, else the renderer's. */
static vxl_gl_context_view *drawing_view(render *x)
{
    vxl_gl_context_view *v = view_named(x->dest);
    return v ? v : x->view;
}

/* "setup": the view's context made current; 0 or an error code. A matrix
   destination's context is made here, so that a matrix the context refuses
   answers the refusal's code. */
static void *render_setup(render *x)
{
    vxl_gl_context_view *v = drawing_view(x);
    if (!v)
        return as_ptr(VXL_ERR_GENERIC);
    if (v->target_kind == VXL_GL_TARGET_MATRIX && !v->context) {
        const vxl_err err = vxl_gl_context_view_rebuild(v);
        if (err)
            return as_ptr(err);
    }
    return as_ptr(vxl_gl_context_view_make_current(v) ? VXL_ERR_GENERIC : VXL_ERR_NONE);
}

/* The size frames are drawn at: the matrix target's own, else the view's frame. */
static void render_size(render *x, long dim[2])
{
    vxl_gl_context_view *v = drawing_view(x);
    dim[0] = (long)v->frame[2];
    dim[1] = (long)v->frame[3];
    long d[2];
    if (v == x->view && v->target && vxl_attr_getlong_array(v->target, gensym("dim"), 2, d) == 2) {
        dim[0] = d[0];
        dim[1] = d[1];
    }
}

/* Whether the view's context was made for a matrix of another shape than
   the target has now: a "setinfo" may have changed it since. */
static int shape_changed(const render *x)
{
    const vxl_gl_context *c = x->view->context;
    vxl_matrix_info now, made;
    if (!c || !c->offscreen_matrix || !x->view->target)
        return 0;
    vxl_object_method(x->view->target, _vxl_sym_getinfo, &now);
    vxl_object_method(c->offscreen_matrix, _vxl_sym_getinfo, &made);
    if (now.type != made.type || now.planecount != made.planecount || now.dimcount != made.dimcount)
        return 1;
    for (int64_t d = 0; d < now.dimcount && d < VXL_MATRIX_MAX_DIMCOUNT; ++d)
        if (now.dim[d] != made.dim[d])
            return 1;
    return 0;
}

/* Whether dest's name stands for a target of the renderer's own view: not
   "none", and not a window, which draws through its own view. */
static int names_target(qor_symbol *name)
{
    return name != gensym("none") && !view_named(name);
}

/* The view takes the object registered under dest's name now, and a context
   made for its shape; 0 when there is none to draw into. */
static int follow_dest(render *x)
{
    if (!x->view || !names_target(x->dest))
        return 0;
    void *target = vxl_object_findregistered(x->dest);
    if (target != x->view->target || shape_changed(x))
        drop_target(x);
    if (target && !x->view->target) {
        if (vxl_gl_context_view_attach(x->view, target)) {
            vxl_gl_context_view_detach(x->view);
            return 0;
        }
        vxl_object_attach(x->dest, x);
    }
    if (!x->view->target)
        return 0;
    long dim[2];
    render_size(x, dim);
    x->view->frame[2] = dim[0];
    x->view->frame[3] = dim[1];
    return 1;
}

static void no_target(render *x, qor_symbol *name)
{
    object_error(vxl_object_gettopmost(x), "no drawing target %s", name->s_name);
}

/* A name that nothing is registered under is refused; the old one stays. */
static long render_dest_set(render *x, void *attr, long argc, qor_atom *argv)
{
    (void)attr;
    qor_symbol *name = argc > 0 && argv ? atom_getsym(argv) : NULL;
    if (!name || !x->view)
        return 0;
    if (names_target(name) && !vxl_object_findregistered(name)) {
        no_target(x, name);
        return 0;
    }
    if (name != x->dest)
        drop_target(x);
    x->dest = name;
    if (names_target(name) && !follow_dest(x))
        no_target(x, name);
    return 0;
}

static const struct {
    const char *name;
    GLenum mode;
    int grid;
} primitives[] = {
    {"points", GL_POINTS, 0},         {"lines", GL_LINES, 0},          {"line_strip", GL_LINE_STRIP, 0},
    {"line_loop", GL_LINE_LOOP, 0},   {"triangles", GL_TRIANGLES, 0},  {"tri_strip", GL_TRIANGLE_STRIP, 0},
    {"tri_fan", GL_TRIANGLE_FAN, 0},  {"quads", GL_QUADS, 0},          {"quad_strip", GL_QUAD_STRIP, 0},
    {"polygon", GL_POLYGON, 0},       {"tri_grid", GL_TRIANGLE_STRIP, 1}, {"quad_grid", GL_QUAD_STRIP, 1},
};
/* Their symbols, made with the class: every chunk's primitive is looked up. */
static qor_symbol *primitive_names[sizeof primitives / sizeof primitives[0]];

static GLenum primitive(qor_symbol *prim, int *grid)
{
    for (size_t i = 0; prim && i < sizeof primitives / sizeof primitives[0]; ++i)
        if (prim == primitive_names[i]) {
            *grid = primitives[i].grid;
            return primitives[i].mode;
        }
    *grid = 0;
    return GL_TRIANGLES;
}

/* One vertex: planes x y z, s t, normal, colour; the chunk's flags leave
   texture coordinates, normals or colours out. */
static void vertex(const float *v, long planes, int64_t ignore)
{
    if (planes >= 5 && !(ignore & VXL_GLCHUNK_IGNORE_TEXTURES))
        glTexCoord2f(v[3], v[4]);
    if (planes >= 8 && !(ignore & VXL_GLCHUNK_IGNORE_NORMALS))
        glNormal3f(v[5], v[6], v[7]);
    if (planes >= 12 && !(ignore & VXL_GLCHUNK_IGNORE_COLORS))
        glColor4f(v[8], v[9], v[10], v[11]);
    glVertex3f(v[0], v[1], planes >= 3 ? v[2] : 0.0f);
}

static const float *cell(const char *data, const vxl_matrix_info *i, int64_t x, int64_t y)
{
    return (const float *)(data + x * i->dimstride[0] + y * (i->dimcount > 1 ? i->dimstride[1] : 0));
}

/* A chunk matrix's record and data: read in place from a library matrix,
   else asked for by message into *copy. Null without data. */
static const vxl_matrix_info *chunk_matrix(void *m, vxl_matrix_info *copy, char **data)
{
    const vxl_matrix_info *in_place = m ? vxl_matrix_record_in_place(m, data) : NULL;
    if (in_place)
        return *data ? in_place : NULL;
    return qor_plugins_matrix_data(m, copy, data) ? copy : NULL;
}

/* The chunk's vertices as its primitive, through its index matrix when it
   has one; only float32 vertices of two planes or more are drawn. */
static void draw_chunk(render *x, vxl_glchunk *chunk)
{
    vxl_matrix_info vcopy;
    char *vd = NULL;
    const vxl_matrix_info *vi = chunk ? chunk_matrix(chunk->m_vertex, &vcopy, &vd) : NULL;
    if (!vi)
        return;
    if (vi->type != _vxl_sym_float32 || vi->planecount < 2) {
        object_error(vxl_object_gettopmost(x), "a chunk needs float32 vertices of two planes or more");
        return;
    }
    int grid = 0;
    const GLenum mode = primitive(chunk->prim, &grid);
    const int64_t w = vi->dim[0], h = vi->dimcount > 1 ? vi->dim[1] : 1;
    if (grid && h > 1) {
        for (int64_t y = 0; y + 1 < h; ++y) {
            glBegin(mode);
            for (int64_t i = 0; i < w; ++i) {
                vertex(cell(vd, vi, i, y), (long)vi->planecount, chunk->m_flags);
                vertex(cell(vd, vi, i, y + 1), (long)vi->planecount, chunk->m_flags);
            }
            glEnd();
        }
        return;
    }
    vxl_matrix_info icopy;
    char *id = NULL;
    const vxl_matrix_info *ii = chunk->m_index ? chunk_matrix(chunk->m_index, &icopy, &id) : NULL;
    glBegin(mode);
    if (ii && ii->type == _vxl_sym_long) {
        for (int64_t i = 0; i < ii->dim[0]; ++i) {
            const int32_t k = *(const int32_t *)(id + i * ii->dimstride[0]);
            if (k >= 0 && k < w * h)
                vertex(cell(vd, vi, k % w, k / w), (long)vi->planecount, chunk->m_flags);
        }
    } else {
        for (int64_t y = 0; y < h; ++y)
            for (int64_t i = 0; i < w; ++i)
                vertex(cell(vd, vi, i, y), (long)vi->planecount, chunk->m_flags);
    }
    glEnd();
}

/* Private: the atom holds a chunk pointer, so only code may send it. */
static void *render_glchunk(render *x, qor_symbol *s, long argc, qor_atom *argv)
{
    (void)s;
    if (argc > 0 && argv)
        draw_chunk(x, as_ptr(atom_getlong(argv)));
    return NULL;
}

/* The drawing view's context made current and its viewport set for a
   frame, whose size goes to dim; false, having said why, without one. */
static int begin_frame(render *x, long dim[2])
{
    if (names_target(x->dest) && !follow_dest(x)) {
        no_target(x, x->dest);
        return 0;
    }
    const vxl_err err = (vxl_err)(intptr_t)render_setup(x);
    if (err) {
        /* A refused destination has said why. */
        if (err != VXL_ERR_INVALID_OBJECT)
            object_error(vxl_object_gettopmost(x), "no context to draw in");
        return 0;
    }
    render_size(x, dim);
    /* The graph's whole-context viewport is read from the renderer's view. */
    vxl_gl_context_view *v = drawing_view(x);
    if (v != x->view)
        for (int i = 0; i < 4; ++i)
            x->view->frame[i] = v->frame[i];
    glViewport(0, 0, (GLsizei)dim[0], (GLsizei)dim[1]);
    return 1;
}

static void erase(const render *x)
{
    glClearColor(x->erase_color[0], x->erase_color[1], x->erase_color[2], x->erase_color[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

/* The scene drawn over what the view holds, then shown. */
static void draw_and_swap(render *x, long dim[2])
{
    vxl_gl_scenegraph *g = vxl_gl_getscenegraph(x->context);
    if (g) {
        vxl_object_method(g, gensym("prepare"), x, x->context);
        vxl_object_method(g, gensym("setup"), x, dim, (void *)0);
        vxl_object_method(g, gensym("draw"), x, x->context, dim, (void *)0, (void *)0);
    }
    vxl_gl_context_view_swap(drawing_view(x));
}

/* One frame. */
static void render_frame(render *x)
{
    long dim[2];
    if (!begin_frame(x, dim))
        return;
    erase(x);
    draw_and_swap(x, dim);
}

/* "erase" and "drawswap": a frame in two steps, for code that draws or
   reads between them. */
static void *render_erase(render *x)
{
    long dim[2];
    if (begin_frame(x, dim))
        erase(x);
    return NULL;
}

static void *render_drawswap(render *x)
{
    long dim[2];
    if (begin_frame(x, dim))
        draw_and_swap(x, dim);
    return NULL;
}

static void make_render_class(void)
{
    if (render_class)
        return;
    for (size_t i = 0; i < sizeof primitives / sizeof primitives[0]; ++i)
        primitive_names[i] = gensym(primitives[i].name);
    render_class = vxl_class_new("vxl_gl_render", QOR_METHOD(render_new), QOR_METHOD(render_free),
                                 (long)sizeof(render), QOR_A_CANT, 0);
    vxl_ob3d_setup(render_class, (long)offsetof(render, ob3d),
                   VXL_OB3D_RENDERER | VXL_OB3D_HAS_CAMERA | VXL_OB3D_HAS_LIGHTS | VXL_OB3D_NO_MATRIXOUTPUT |
                       VXL_OB3D_NO_BOUNDS);
    vxl_class_addmethod(render_class, QOR_METHOD(render_setup), "setup", QOR_A_CANT, 0);
    vxl_class_addmethod(render_class, QOR_METHOD(render_notify), "notify", QOR_A_CANT, 0);
    vxl_class_addmethod(render_class, QOR_METHOD(render_glchunk), "vxl_glchunk", QOR_A_CANT, 0);
    vxl_class_addmethod(render_class, QOR_METHOD(render_erase), "erase", QOR_A_NOTHING, 0);
    vxl_class_addmethod(render_class, QOR_METHOD(render_drawswap), "drawswap", QOR_A_NOTHING, 0);
    vxl_class_addattr(render_class,
                      qor_plugins_array_attr("erase_color", "float32", 4, NULL, offsetof(render, erase_color)));
    vxl_class_addattr(render_class,
                      qor_plugins_offset_attr("dest", "symbol", 0, (void *)render_dest_set, offsetof(render, dest)));
    vxl_class_register(render_class);
}

/* ---- the boxes ---- */

static void box_bang(void *box) { render_frame((render *)qor_vxl_obex_vxlob_get(box)); }

void qor_plugins_load_render(void)
{
    make_render_class();
    qor_plugins_box_class("vxl.gl.render", QOR_METHOD(box_bang));
}

/* A world box's "name" is its renderer's context: 3D objects made without
   a context in its patcher or below draw into it. */
static long world_name_get(void *box, void *attr, long *count, qor_atom **atoms)
{
    (void)attr;
    render *x = (render *)qor_vxl_obex_vxlob_get(box);
    if (!x || !count || !atoms)
        return QOR_ERR_GENERIC;
    if (*count < 1 || !*atoms) {
        *atoms = (qor_atom *)sysmem_newptrclear((long)sizeof(qor_atom));
        if (!*atoms)
            return QOR_ERR_GENERIC;
    }
    *count = 1;
    atom_setsym(*atoms, x->context);
    return QOR_ERR_NONE;
}

void qor_plugins_load_world(void)
{
    make_render_class();
    qor_class *c = qor_plugins_box_class("vxl.world", QOR_METHOD(box_bang));
    if (!class_attr_get(c, gensym("name")))
        class_addattr(c, attr_offset_new("name", gensym("symbol"), QOR_ATTR_SET_OPAQUE_USER,
                                         QOR_METHOD(world_name_get), NULL, 0));
}
