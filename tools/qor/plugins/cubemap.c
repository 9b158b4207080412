/* The cube map: the library class "vxl_gl_cubemap", a GL cube-map texture
   of six square faces of "edge_length" texels a side (1 to 4096), which a
   3D object names as a texture like any other and the draw binds on a unit
   ("bind" and "unbind" with the unit). It is made in its context ("drawto")
   and registered under its "name"; it is never drawn as a client.

   Settings, applied at the next bind: "wrap" (up to three words for s, t
   and r, fewer repeat the last: clamp, repeat, clampedge, clampborder,
   mirroredrepeat), "bordercolor" (four floats), "filter" (nearest, linear:
   the magnification, and the minification without mipmaps) and "mipmap"
   (none, or nearest, linear, bilinear, trilinear for GL's
   NEAREST_MIPMAP_NEAREST, NEAREST_MIPMAP_LINEAR, LINEAR_MIPMAP_NEAREST and
   LINEAR_MIPMAP_LINEAR).

   Its faces come from and go to a panorama: a "char" matrix of 4 planes
   (alpha, red, green, blue) of 4 E x 3 E cells for edge length E, cut into
   squares of E x E in a cross, row 0 at the top:

             +Y
       -X    +Z    +X    -Z
             -Y

   Each square is its face as GL samples it, its row 0 the face's first row
   (the +y edge of the four side faces, the -z edge of +Y and the +z edge of
   -Y), so that neighbouring squares of the cross share their edges. The
   other squares are 0. "panorama_matrix" (a matrix of any size and type)
   resamples the matrix onto the panorama; "to_panorama_matrix" (a matrix)
   makes that matrix the panorama's size, type and planes and copies it.
   Until it is given one the panorama is 0. */
#include "box.h"
#include "loaders.h"

#include <GL/gl.h>
#include <stddef.h>
#include <string.h>

typedef struct cubemap {
    qor_object ob;
    t_ob3d *ob3d;
    int64_t edge_length;
    qor_symbol *wrap[3];
    float bordercolor[4];
    qor_symbol *filter;
    qor_symbol *mipmap;
    void *panorama;         /* owned: the faces, 4 E x 3 E */
    GLuint id;              /* 0 without a GL texture */
    int stale;              /* settings or faces changed since it was made */
} cubemap;

static qor_class *cubemap_class = NULL;

enum { edge_max = 4096 };

typedef struct gl_word {
    const char *word;
    GLint value;
} gl_word;

static const gl_word wrap_words[] = {{"clamp", GL_CLAMP},
                                     {"repeat", GL_REPEAT},
                                     {"clampedge", GL_CLAMP_TO_EDGE},
                                     {"clampborder", GL_CLAMP_TO_BORDER},
                                     {"mirroredrepeat", GL_MIRRORED_REPEAT}};
static const gl_word filter_words[] = {{"nearest", GL_NEAREST}, {"linear", GL_LINEAR}};
static const gl_word mipmap_words[] = {{"none", 0},
                                       {"nearest", GL_NEAREST_MIPMAP_NEAREST},
                                       {"linear", GL_NEAREST_MIPMAP_LINEAR},
                                       {"bilinear", GL_LINEAR_MIPMAP_NEAREST},
                                       {"trilinear", GL_LINEAR_MIPMAP_LINEAR}};

#define WORDS(table) table, sizeof table / sizeof table[0]

/* The word's entry of the table, or null. */
static const gl_word *find_word(const gl_word *table, size_t n, qor_symbol *word)
{
    for (size_t i = 0; word && i < n; ++i)
        if (!strcmp(word->s_name, table[i].word))
            return &table[i];
    return NULL;
}

/* The squares of the faces in GL's order: +X, -X, +Y, -Y, +Z, -Z. */
static const int face_square[6][2] = {{2, 1}, {0, 1}, {1, 0}, {1, 2}, {1, 1}, {3, 1}};

/* A cleared panorama of the edge length; null when it cannot be made. */
static void *new_panorama(int64_t edge)
{
    vxl_matrix_info info;
    vxl_matrix_info_default(&info);
    info.dim[0] = 4 * edge;
    info.dim[1] = 3 * edge;
    void *m = vxl_matrix_new(&info);
    if (m)
        vxl_object_method(m, _vxl_sym_clear);
    return m;
}

static int is_matrix(void *o)
{
    return o && object_islive(o) && vxl_object_method(o, _vxl_sym_class_vxl_matrix);
}

static void *cubemap_new(qor_symbol *context)
{
    cubemap *x = (cubemap *)vxl_object_alloc(cubemap_class);
    if (!x)
        return NULL;
    x->edge_length = 64;
    for (int i = 0; i < 3; ++i)
        x->wrap[i] = gensym("clampedge");
    x->filter = gensym("linear");
    x->mipmap = gensym("none");
    x->stale = 1;
    x->panorama = new_panorama(x->edge_length);
    if (!x->panorama || !vxl_ob3d_new(x, context ? context : gensym(""))) {
        vxl_object_free(x);
        return NULL;
    }
    /* Drawn only by those who bind it. */
    vxl_attr_setlong(x, gensym("automatic"), 0);
    return x;
}

/* With its context current. */
static void delete_texture(cubemap *x)
{
    if (x->id)
        glDeleteTextures(1, &x->id);
    x->id = 0;
    x->stale = 1;
}

/* The GL texture goes with the context, which is current while it closes. */
static void *cubemap_dest_closing(cubemap *x)
{
    delete_texture(x);
    return NULL;
}

static void cubemap_free(cubemap *x)
{
    if (x->id) {
        vxl_gl_context *found = vxl_gl_get_context();
        if (vxl_ob3d_set_context(x) == VXL_ERR_NONE)
            delete_texture(x);
        vxl_gl_set_context(found);
    }
    vxl_object_free(x->panorama);
    if (x->ob3d)
        vxl_ob3d_free(x);
}

static GLint word_value(const gl_word *table, size_t n, qor_symbol *word)
{
    const gl_word *w = find_word(table, n, word);
    return w ? w->value : table[0].value;
}

static void apply_settings(const cubemap *x)
{
    static const GLenum wrap_axes[3] = {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R};
    for (int i = 0; i < 3; ++i)
        glTexParameteri(GL_TEXTURE_CUBE_MAP, wrap_axes[i], word_value(WORDS(wrap_words), x->wrap[i]));
    glTexParameterfv(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BORDER_COLOR, x->bordercolor);
    const GLint filter = word_value(WORDS(filter_words), x->filter);
    const GLint mipmap = word_value(WORDS(mipmap_words), x->mipmap);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, mipmap ? mipmap : filter);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_GENERATE_MIPMAP, mipmap ? GL_TRUE : GL_FALSE);
}

/* Each square of the panorama into its face; the matrix's cells are alpha,
   red, green, blue bytes, which GL reads as BGRA in 8_8_8_8 order. */
static int upload_faces(const cubemap *x)
{
    vxl_matrix_info info;
    char *data = NULL;
    const int64_t e = x->edge_length;
    if (!qor_plugins_matrix_data(x->panorama, &info, &data) || info.dim[0] != 4 * e || info.dim[1] != 3 * e ||
        info.dimstride[1] % 4)
        return 0;
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, (GLint)(info.dimstride[1] / 4));
    for (int f = 0; f < 6; ++f) {
        const char *square = data + face_square[f][1] * e * info.dimstride[1] + face_square[f][0] * e * 4;
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + (GLenum)f, 0, GL_RGBA8, (GLsizei)e, (GLsizei)e, 0, GL_BGRA,
                     GL_UNSIGNED_INT_8_8_8_8, square);
    }
    glPopClientAttrib();
    return 1;
}

/* The GL texture made anew in the current context for what changed. */
static vxl_err make_texture(cubemap *x)
{
    if (x->id)
        glDeleteTextures(1, &x->id);
    glGenTextures(1, &x->id);
    glBindTexture(GL_TEXTURE_CUBE_MAP, x->id);
    apply_settings(x);
    if (!upload_faces(x) || vxl_gl_report_error("vxl.gl.cubemap: making the cube map") != GL_NO_ERROR) {
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        delete_texture(x);
        vxl_gl_object_error(x, "vxl.gl.cubemap: unable to create cube map");
        return VXL_ERR_GENERIC;
    }
    x->stale = 0;
    return VXL_ERR_NONE;
}

/* The unit of a "bind" or "unbind", 0 without one, within GL's 32. */
static GLenum unit_of(long argc, qor_atom *argv)
{
    const qor_atom_long u = argc > 0 && argv ? atom_getlong(argv) : 0;
    return GL_TEXTURE0 + (GLenum)(u < 0 ? 0 : u > 31 ? 31 : u);
}

static void *cubemap_bind(cubemap *x, qor_symbol *s, long argc, qor_atom *argv)
{
    (void)s;
    if (!vxl_gl_get_context())
        return as_ptr(VXL_ERR_GENERIC);
    GLint active = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(unit_of(argc, argv));
    vxl_err err = x->stale || !x->id ? make_texture(x) : VXL_ERR_NONE;
    if (!err) {
        glBindTexture(GL_TEXTURE_CUBE_MAP, x->id);
        glEnable(GL_TEXTURE_CUBE_MAP);
    }
    glActiveTexture((GLenum)active);
    return as_ptr(err);
}

static void *cubemap_unbind(cubemap *x, qor_symbol *s, long argc, qor_atom *argv)
{
    (void)x;
    (void)s;
    if (!vxl_gl_get_context())
        return NULL;
    GLint active = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(unit_of(argc, argv));
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    glDisable(GL_TEXTURE_CUBE_MAP);
    glActiveTexture((GLenum)active);
    return NULL;
}

/* ---- the panorama ---- */

static void *cubemap_panorama_matrix(cubemap *x, void *m)
{
    if (!is_matrix(m))
        return as_ptr(VXL_ERR_GENERIC);
    const vxl_err err = (vxl_err)(intptr_t)vxl_object_method(x->panorama, _vxl_sym_frommatrix, m, NULL);
    x->stale = 1;
    return as_ptr(err);
}

static void *cubemap_to_panorama_matrix(cubemap *x, void *m)
{
    if (!is_matrix(m))
        return as_ptr(VXL_ERR_GENERIC);
    vxl_matrix_info info;
    vxl_object_method(x->panorama, _vxl_sym_getinfo, &info);
    vxl_err err = (vxl_err)(intptr_t)vxl_object_method(m, _vxl_sym_setinfo, &info);
    if (!err)
        err = (vxl_err)(intptr_t)vxl_object_method(m, _vxl_sym_frommatrix, x->panorama, NULL);
    return as_ptr(err);
}

/* ---- settings ---- */

/* A changed edge length resamples the faces to it. */
static long cubemap_edge_set(cubemap *x, void *attr, long argc, qor_atom *argv)
{
    (void)attr;
    if (argc < 1 || !argv)
        return 0;
    const qor_atom_long e = atom_getlong(argv);
    if (e < 1 || e > edge_max) {
        vxl_gl_object_error(x, "vxl.gl.cubemap: edge_length is 1 to %d", edge_max);
        return 0;
    }
    if (e == x->edge_length)
        return 0;
    void *resized = new_panorama(e);
    if (!resized) {
        vxl_gl_object_error(x, "vxl.gl.cubemap: no memory for an edge length of %ld", (long)e);
        return 0;
    }
    vxl_object_method(resized, _vxl_sym_frommatrix, x->panorama, NULL);
    vxl_object_free(x->panorama);
    x->panorama = resized;
    x->edge_length = e;
    x->stale = 1;
    return 0;
}

/* Sets a word of one of the tables; an unknown word is refused. */
static int take_word(cubemap *x, const gl_word *table, size_t n, qor_symbol *word, qor_symbol **field,
                     const char *attr)
{
    if (!find_word(table, n, word)) {
        vxl_gl_object_error(x, "vxl.gl.cubemap: %s: no such word %s", attr, word ? word->s_name : "");
        return 0;
    }
    *field = word;
    x->stale = 1;
    return 1;
}

static long cubemap_wrap_set(cubemap *x, void *attr, long argc, qor_atom *argv)
{
    (void)attr;
    if (argc < 1 || !argv)
        return 0;
    /* All three words or none. */
    qor_symbol *words[3];
    for (long i = 0; i < 3; ++i)
        if (!take_word(x, WORDS(wrap_words), atom_getsym(&argv[i < argc ? i : argc - 1]), &words[i], "wrap"))
            return 0;
    memcpy(x->wrap, words, sizeof words);
    return 0;
}

static long cubemap_filter_set(cubemap *x, void *attr, long argc, qor_atom *argv)
{
    (void)attr;
    if (argc > 0 && argv)
        take_word(x, WORDS(filter_words), atom_getsym(argv), &x->filter, "filter");
    return 0;
}

static long cubemap_mipmap_set(cubemap *x, void *attr, long argc, qor_atom *argv)
{
    (void)attr;
    if (argc > 0 && argv)
        take_word(x, WORDS(mipmap_words), atom_getsym(argv), &x->mipmap, "mipmap");
    return 0;
}

static long cubemap_bordercolor_set(cubemap *x, void *attr, long argc, qor_atom *argv)
{
    (void)attr;
    for (long i = 0; i < 4 && i < argc && argv; ++i)
        x->bordercolor[i] = (float)atom_getfloat(&argv[i]);
    x->stale = 1;
    return 0;
}

void qor_plugins_load_cubemap(void)
{
    if (cubemap_class)
        return;
    cubemap_class = vxl_class_new("vxl_gl_cubemap", QOR_METHOD(cubemap_new), QOR_METHOD(cubemap_free),
                                  (long)sizeof(cubemap), QOR_A_CANT, 0);
    vxl_ob3d_setup(cubemap_class, (long)offsetof(cubemap, ob3d),
                   VXL_OB3D_NO_ROTATION | VXL_OB3D_NO_POLY | VXL_OB3D_NO_BLEND | VXL_OB3D_NO_TEXTURE |
                       VXL_OB3D_NO_DEPTH | VXL_OB3D_NO_ANTIALIAS | VXL_OB3D_NO_FOG | VXL_OB3D_NO_LIGHTING |
                       VXL_OB3D_NO_COLOR | VXL_OB3D_NO_BOUNDS | VXL_OB3D_NO_MATRIXOUTPUT);
    vxl_class_addmethod(cubemap_class, QOR_METHOD(cubemap_bind), "bind", QOR_A_DEFER_LOW, 0);
    vxl_class_addmethod(cubemap_class, QOR_METHOD(cubemap_unbind), "unbind", QOR_A_DEFER_LOW, 0);
    vxl_class_addmethod(cubemap_class, QOR_METHOD(cubemap_dest_closing), "dest_closing", QOR_A_CANT, 0);
    vxl_class_addmethod(cubemap_class, QOR_METHOD(cubemap_panorama_matrix), "panorama_matrix", QOR_A_CANT, 0);
    vxl_class_addmethod(cubemap_class, QOR_METHOD(cubemap_to_panorama_matrix), "to_panorama_matrix", QOR_A_CANT,
                        0);
    vxl_class_addattr(cubemap_class, qor_plugins_offset_attr("edge_length", "long", 0, (void *)cubemap_edge_set,
                                                             offsetof(cubemap, edge_length)));
    vxl_class_addattr(cubemap_class,
                      qor_plugins_array_attr("wrap", "symbol", 3, (void *)cubemap_wrap_set, offsetof(cubemap, wrap)));
    vxl_class_addattr(cubemap_class, qor_plugins_array_attr("bordercolor", "float32", 4,
                                                            (void *)cubemap_bordercolor_set,
                                                            offsetof(cubemap, bordercolor)));
    vxl_class_addattr(cubemap_class, qor_plugins_offset_attr("filter", "symbol", 0, (void *)cubemap_filter_set,
                                                             offsetof(cubemap, filter)));
    vxl_class_addattr(cubemap_class, qor_plugins_offset_attr("mipmap", "symbol", 0, (void *)cubemap_mipmap_set,
                                                             offsetof(cubemap, mipmap)));
    vxl_class_register(cubemap_class);
}
