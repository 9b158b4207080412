/* The slab boxes: "vxl.gl.slab" over the library's slab and "vxl.gl.pix"
   over the code-generated shader object, whose inner slab draws. One inlet
   per input and one outlet per output (as `inputs` and `outputs` stand when
   the box is made), then the dumpout. A matrix or a texture name at inlet i
   fills input i; at inlet 0, and on bang, the slab draws once in its
   renderer's context and each output's name leaves its outlet as
   "vxl_gl_texture", the last output first. Other messages and "@name value"
   words are the object's ("@zeg NAME" names a "vxl.gl.pix" box's patcher). */
#include "box.h"
#include "loaders.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

typedef struct slab_box {
    qor_object ob;
    obex *ext;
    void *lib;         /* the box's object */
    vxl_gl_slab *slab; /* the slab that draws: the object or the one it owns */
    long outlets;
    qor_outlet *out[VXL_GL_SLAB_MAX_OUTPUTS];
} slab_box;

/* The library class behind each box name. */
static const char *library_class(qor_symbol *box)
{
    return strcmp(box->s_name, "vxl.gl.pix") ? "vxl_gl_slab" : "vxl_gl_pix";
}

static void *slab_box_new(qor_symbol *s, long argc, qor_atom *argv)
{
    qor_symbol *lib = gensym(library_class(s));
    slab_box *x = (slab_box *)qor_vxl_object_alloc(class_findbyname(qor_plugins_box_space(), s), lib);
    if (!x)
        return NULL;
    x->lib = vxl_object_new(lib, qor_plugins_context_arg(argc, argv));
    x->slab = !x->lib ? NULL : lib == gensym("vxl_gl_pix") ? ((vxl_gl_pix *)x->lib)->slab : (vxl_gl_slab *)x->lib;
    if (!x->slab) {
        object_error(x, "could not make the object");
        qor_vxl_obex_free(x);
        object_free(x);
        return NULL;
    }
    qor_vxl_obex_vxlob_set(x, x->lib);
    qor_plugins_attr_args(x->lib, argc, argv);
    /* Outlets and proxies are made right to left. */
    qor_vxl_obex_dumpout_set(x, outlet_new(x, NULL));
    x->outlets = (long)x->slab->outputs;
    for (long i = x->outlets - 1; i >= 0; --i)
        x->out[i] = outlet_new(x, "vxl_gl_texture");
    for (long i = (long)x->slab->inputs - 1; i >= 1; --i)
        qor_vxl_obex_proxy_new(x, i);
    qor_vxl_ob3d_attach(x, x->slab, NULL);
    return x;
}

static void slab_box_free(slab_box *x)
{
    qor_vxl_ob3d_detach(x);
    vxl_object_free(x->lib);
    qor_vxl_obex_free(x);
}

/* The slab's context made current by its renderer, found in the box's
   patcher or one above when the slab has none yet. */
static int make_current(slab_box *x)
{
    if (!vxl_object_method(x->slab, gensym("get_render_ptr")))
        vxl_gl_ob3d_activate_renderer(x->slab);
    if (vxl_ob3d_set_context(x->slab) != VXL_ERR_NONE) {
        object_error(x, "no renderer to draw with");
        return 0;
    }
    return 1;
}

/* One draw, then each output's name out of its outlet, last first. */
static void draw_and_send(slab_box *x)
{
    if (!make_current(x))
        return;
    vxl_object_method(x->slab, gensym("draw"));
    qor_symbol *names[VXL_GL_SLAB_MAX_OUTPUTS];
    long n = vxl_attr_getsym_array(x->slab, gensym("out_name"), VXL_GL_SLAB_MAX_OUTPUTS, names);
    if (n > x->outlets)
        n = x->outlets;
    for (long i = n - 1; i >= 0; --i) {
        qor_atom a;
        atom_setsym(&a, names[i]);
        outlet_anything(x->out[i], gensym("vxl_gl_texture"), 1, &a);
    }
}

/* "vxl_matrix NAME" and "vxl_gl_texture NAME" fill the input of the inlet
   they came through; at inlet 0 the slab then draws. */
static void slab_box_input(slab_box *x, qor_symbol *s, long argc, qor_atom *argv)
{
    const long inlet = qor_vxl_obex_inletnumber_get(x);
    vxl_attr_setlong(x->slab, gensym("activeinput"), inlet);
    if (!make_current(x))
        return;
    if ((vxl_err)(intptr_t)vxl_object_method(x->lib, s, as_ptr(argc), argv) == VXL_ERR_NONE && inlet == 0)
        draw_and_send(x);
}

static void slab_box_anything(slab_box *x, qor_symbol *s, long argc, qor_atom *argv)
{
    qor_plugins_pass_on(x->lib, s, argc, argv);
}

static void slab_box_assist(slab_box *x, void *box, long kind, long index, char *text)
{
    (void)box;
    if (kind == 1)
        snprintf(text, QOR_VXL_MOP_ASSIST_MAX, "(matrix or texture) input %ld", index);
    else if (index < x->outlets)
        snprintf(text, QOR_VXL_MOP_ASSIST_MAX, "(texture) output %ld", index);
    else
        snprintf(text, QOR_VXL_MOP_ASSIST_MAX, "dumpout");
}

static void make_box_class(const char *name)
{
    if (class_findbyname(qor_plugins_box_space(), gensym(name)))
        return;
    qor_class *c = class_new(name, QOR_METHOD(slab_box_new), QOR_METHOD(slab_box_free), (long)sizeof(slab_box), NULL,
                             QOR_A_GIMME, 0);
    qor_vxl_class_obex_setup(c, (long)offsetof(slab_box, ext));
    class_addmethod(c, QOR_METHOD(slab_box_input), "vxl_matrix", QOR_A_GIMME, 0);
    class_addmethod(c, QOR_METHOD(slab_box_input), "vxl_gl_texture", QOR_A_GIMME, 0);
    class_addmethod(c, QOR_METHOD(draw_and_send), "bang", QOR_A_NOTHING, 0);
    class_addmethod(c, QOR_METHOD(slab_box_assist), "assist", QOR_A_CANT, 0);
    class_addmethod(c, QOR_METHOD(slab_box_anything), "anything", QOR_A_GIMME, 0);
    class_register(qor_plugins_box_space(), c);
}

void qor_plugins_load_slab(void) { make_box_class("vxl.gl.slab"); }

void qor_plugins_load_pix(void) { make_box_class("vxl.gl.pix"); }
