/* The movie box "vxl.movie": the movie object of the video engine the box's
   words pick ("@engine NAME", else the preference), made by the factory
   "vxl_movie" with the words, and wrapped as an operator of no input: a bang
   (or its renderer, with "automatic" on) outputs a frame, to its output
   matrix or to its video texture. Its messages and "@name value" words are
   the object's; "read FILE" answers "read FILE 1" (or 0) from the dumpout. */
#include "box.h"
#include "loaders.h"

#include <stddef.h>
#include <string.h>

typedef struct movie_box {
    qor_object ob;
    obex *ext;
    void *lib;
} movie_box;

static int is_engine_word(const qor_atom *a)
{
    return a->a_type == QOR_A_SYM && atom_getsym(a) == gensym("@engine");
}

/* The words without the "@engine NAME" pair, which the factory alone reads:
   the engine's object names its own engine. */
static long without_engine(long argc, qor_atom *argv, qor_atom *kept)
{
    long n = 0;
    for (long i = 0; i < argc; ++i) {
        if (is_engine_word(&argv[i])) {
            ++i;
            continue;
        }
        kept[n++] = argv[i];
    }
    return n;
}

static void *movie_box_new(qor_symbol *s, long argc, qor_atom *argv)
{
    /* The factory says why when no engine makes the movie. */
    void *lib = vxl_object_new(gensym("vxl_movie"), as_ptr(argc), argv);
    if (!lib)
        return NULL;
    qor_class *c = class_findbyname(qor_plugins_box_space(), s);
    movie_box *x = (movie_box *)qor_vxl_object_alloc(c, vxl_object_classname(lib));
    qor_atom *kept = x ? (qor_atom *)sysmem_newptr((long)sizeof(qor_atom) * (argc + 1)) : NULL;
    if (!kept) {
        if (x) {
            qor_vxl_obex_free(x);
            object_free(x);
        }
        vxl_object_free(lib);
        return NULL;
    }
    x->lib = lib;
    qor_vxl_object_wrap_standard(x, lib, QOR_VXL_EXPOSE_GIMMEBACK_DUMPOUT);
    /* "adapt" is the movie's: its output follows the movie's size. The box
       computes its frames itself, having no input to start them. */
    qor_vxl_object_mop_wrap(x, lib, QOR_VXL_MOP_NO_ADAPT | QOR_VXL_MOP_NO_BANG | QOR_VXL_MOP_NO_OUTPUTMATRIX);
    qor_vxl_mop_setup_simple(x, lib, 0, NULL);
    /* Sizes the box gives are its output's. */
    if (qor_vxl_attr_args_offset(argc, argv) >= 2 && atom_getlong(argv) > 0 && atom_getlong(argv + 1) > 0)
        object_attr_setvalueof(x, gensym("dim"), 2, argv);
    vxl_object_method(lib, gensym("set_qor_ob"), x);
    qor_plugins_attr_args(lib, without_engine(argc, argv, kept), kept);
    sysmem_freeptr(kept);
    return x;
}

static void movie_box_free(movie_box *x)
{
    qor_vxl_mop_free(x);
    vxl_object_free(x->lib);
    qor_vxl_obex_free(x);
}

/* A frame into the output matrix (or the video texture), whose name then
   leaves the outlet; "Pass Output" only sends the name, "No Output" nothing.
   A movie with no frame to give sends nothing. */
static void movie_box_outputmatrix(movie_box *x)
{
    vxl_mop_io *out = qor_vxl_mop_getoutput(x, 1);
    const long mode = qor_vxl_mop_getoutputmode(x);
    if (!out || !out->matrix || mode == 0)
        return;
    if (mode != 3) {
        qor_linklist *outputs = vxl_linklist_new();
        if (!outputs)
            return;
        vxl_linklist_append(outputs, out->matrix);
        const intptr_t e = (intptr_t)vxl_object_method(x->lib, _vxl_sym_matrix_calc, NULL, outputs);
        vxl_linklist_chuck(outputs);
        if (e != VXL_ERR_NONE)
            return;
    }
    qor_vxl_mop_outputmatrix(x);
}

static void movie_box_anything(movie_box *x, qor_symbol *s, long argc, qor_atom *argv)
{
    qor_plugins_pass_on(x->lib, s, argc, argv);
}

void qor_plugins_load_movie(void)
{
    if (class_findbyname(qor_plugins_box_space(), gensym("vxl.movie")))
        return;
    qor_class *c = class_new("vxl.movie", QOR_METHOD(movie_box_new), QOR_METHOD(movie_box_free),
                             (long)sizeof(movie_box), NULL, QOR_A_GIMME, 0);
    qor_vxl_class_obex_setup(c, (long)offsetof(movie_box, ext));
    class_addmethod(c, QOR_METHOD(movie_box_outputmatrix), "bang", QOR_A_NOTHING, 0);
    class_addmethod(c, QOR_METHOD(movie_box_outputmatrix), "outputmatrix", QOR_A_NOTHING, 0);
    class_addmethod(c, QOR_METHOD(movie_box_anything), "anything", QOR_A_GIMME, 0);
    class_register(qor_plugins_box_space(), c);
}
