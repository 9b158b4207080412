/* The video plane "vxl_gl_videoplane" (box "vxl.gl.videoplane"): a 3D
   object that draws one quad from -1 to 1, which covers the view when its
   "transform_reset" is 2, with the textures of its "texture" list and its
   "shader" bound by the draw pipeline. A pass draws its depth sub-passes
   through one; its other attributes ("layer", "automatic", "drawto") are
   the 3D object's. */
#include "box.h"
#include "loaders.h"

#include <stddef.h>
#include <string.h>

typedef struct videoplane {
    qor_object ob;
    t_ob3d *ob3d;
    vxl_glchunk *chunk; /* owned: the quad, made at the first draw */
} videoplane;

static qor_class *videoplane_class = NULL;

/* Vertex planes: x y z, s t. */
enum { plane_planes = 5 };

static void *videoplane_new(qor_symbol *context)
{
    videoplane *x = (videoplane *)vxl_object_alloc(videoplane_class);
    if (!x)
        return NULL;
    x->chunk = NULL;
    return vxl_ob3d_new(x, context ? context : gensym(""));
}

static void videoplane_free(videoplane *x)
{
    vxl_glchunk_delete(x->chunk);
    vxl_ob3d_free(x);
}

static vxl_glchunk *quad(videoplane *x)
{
    static const float cells[4][plane_planes] = {{-1, -1, 0, 0, 0}, {1, -1, 0, 1, 0}, {1, 1, 0, 1, 1}, {-1, 1, 0, 0, 1}};
    if (x->chunk)
        return x->chunk;
    vxl_glchunk *chunk = vxl_glchunk_new(gensym("quads"), plane_planes, 4, 0);
    vxl_matrix_info info;
    char *data = NULL;
    if (!chunk || !qor_plugins_matrix_data(chunk->m_vertex, &info, &data) || info.planecount < plane_planes) {
        vxl_glchunk_delete(chunk);
        return NULL;
    }
    for (int c = 0; c < 4; ++c)
        memcpy(data + c * info.dimstride[0], cells[c], sizeof cells[c]);
    return x->chunk = chunk;
}

static void *videoplane_draw(videoplane *x)
{
    vxl_glchunk *chunk = quad(x);
    if (!chunk) {
        object_error(vxl_object_gettopmost(x), "could not make the geometry");
        return as_ptr(VXL_ERR_OUT_OF_MEM);
    }
    chunk->m_flags = VXL_GLCHUNK_IGNORE_COLORS;
    return as_ptr(vxl_ob3d_draw_chunk(x->ob3d, chunk));
}

void qor_plugins_load_videoplane(void)
{
    if (!videoplane_class) {
        videoplane_class = vxl_class_new("vxl_gl_videoplane", QOR_METHOD(videoplane_new), QOR_METHOD(videoplane_free),
                                         (long)sizeof(videoplane), QOR_A_CANT, 0);
        vxl_ob3d_setup(videoplane_class, (long)offsetof(videoplane, ob3d), VXL_OB3D_NO_BOUNDS);
        vxl_class_addmethod(videoplane_class, QOR_METHOD(videoplane_draw), "ob3d_draw", QOR_A_CANT, 0);
        vxl_class_register(videoplane_class);
    }
    qor_plugins_box_class("vxl.gl.videoplane", NULL);
}

void qor_plugins_load_pass(void) { qor_plugins_box_class("vxl.gl.pass", NULL); }
