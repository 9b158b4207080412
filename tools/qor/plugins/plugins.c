/* Host plug-ins written on the exported C interface, as a plug-in author
   would: a host class per library operator class ("vxl_op" appears as
   "vxl.op"), "vxl.matrix" over the named matrix wrapper, and the table of
   every plug-in class's loader. */
#include "plugins.h"
#include "box.h"
#include "loaders.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#define LIBNAME_MAX 64

typedef struct mop_host {
    qor_object ob;
    obex *ext;
} mop_host;

/* "vxl.la.mult" back to "vxl_la_mult"; false when it does not fit. */
static int library_name(const char *dotted, char *out)
{
    size_t n = strlen(dotted);
    if (n >= LIBNAME_MAX)
        return 0;
    for (size_t i = 0; i <= n; ++i)
        out[i] = dotted[i] == '.' ? '_' : dotted[i];
    return 1;
}

/* The highest input a subtree of an expression reads (in[i], in[i].p[j]);
   -1 when it reads none. */
static long highest_input(vxl_tree_node *node)
{
    const vxl_expr_token *t = (const vxl_expr_token *)node->thing;
    long high = -1, i;
    if (t && t->type == VXL_EXPR_TOKEN_VARIABLE && t->val.a_type == QOR_A_SYM &&
        sscanf(t->val.a_w.w_sym->s_name, "in[%ld]", &i) == 1)
        high = i;
    for (long k = 0; k < vxl_tree_node_getchildcount(node); ++k) {
        long below = highest_input(vxl_tree_node_getchild(node, k));
        if (below > high)
            high = below;
    }
    return high;
}

/* The expression evaluator leaves the number of its inputs to its box: one
   inlet for each input its expressions read, at least the left one, within
   the inlets a box can have. */
static long expression_inputs(const vxl_expr *e)
{
    long high = 0;
    for (long i = 0; i < e->exprcount && i < VXL_EXPR_MAX; ++i) {
        long read = e->tree[i] ? highest_input(e->tree[i]) : -1;
        if (read > high)
            high = read;
    }
    return high < QOR_MAX_PROXIES ? high + 1 : QOR_MAX_PROXIES + 1;
}

/* The expression box's inputs, made once its expressions are parsed from the
   creation arguments; they take the shape the arguments gave output 1, as
   the inputs of a box with a fixed count do. */
static void make_expression_inputs(void *x, const vxl_expr *e)
{
    qor_vxl_mop_inputs_resize(x, expression_inputs(e));
    vxl_mop_io *out = qor_vxl_mop_getoutput(x, 1);
    if (out && out->matrix)
        qor_vxl_mop_adapt_matrix_all(x, out->matrix);
}

/* Whether the library class is a code-generated operator. */
static int is_generated(qor_symbol *libname)
{
    return libname == gensym("vxl_zeg") || libname == gensym("vxl_pix");
}

/* A code-generated operator's interface, whose notifications its box
   follows; null for other operators. */
static qor_symbol *generated_interface(void *x)
{
    void *o = qor_vxl_obex_vxlob_get(x);
    void *i = o && is_generated(vxl_object_classname(o)) ? vxl_object_method(o, gensym("zeg_interface")) : NULL;
    return i ? vxl_object_findregisteredbyptr(i) : NULL;
}

/* The inlets and outlets a code-generated operator's patcher asks for. */
static void fit_generated_io(void *x)
{
    void *o = qor_vxl_obex_vxlob_get(x);
    qor_vxl_mop_inputs_resize(x, vxl_attr_getlong(o, gensym("inlets")));
    qor_vxl_mop_outputs_resize(x, vxl_attr_getlong(o, gensym("outlets")));
}

static void mop_host_notify(void *x, qor_symbol *s, qor_symbol *msg, void *sender, void *data)
{
    (void)s;
    (void)sender;
    (void)data;
    if (msg == gensym("configured"))
        fit_generated_io(x);
}

static void *mop_host_new(qor_symbol *s, long argc, qor_atom *argv)
{
    char lib[LIBNAME_MAX];
    if (!s || !library_name(s->s_name, lib))
        return NULL;
    qor_class *c = class_findbyname(qor_plugins_box_space(), s);
    void *x = qor_vxl_object_alloc(c, gensym(lib));
    if (!x)
        return NULL;
    void *o = vxl_object_new(gensym(lib));
    if (!o) {
        object_error(x, "could not make the operator");
        qor_vxl_obex_free(x);
        object_free(x);
        return NULL;
    }
    qor_vxl_mop_setup_simple(x, o, argc, argv);
    qor_vxl_attr_args(x, argc, argv);
    if (vxl_object_classname(o) == gensym("vxl_expr"))
        make_expression_inputs(x, (const vxl_expr *)o);
    qor_symbol *followed = generated_interface(x);
    if (followed) {
        vxl_object_attach(followed, x);
        fit_generated_io(x);
    }
    return x;
}

static void mop_host_free(void *x)
{
    qor_symbol *followed = generated_interface(x);
    if (followed)
        vxl_object_detach(followed, x);
    qor_vxl_mop_free(x);
    vxl_object_free(qor_vxl_obex_vxlob_get(x));
    qor_vxl_obex_free(x);
}

static void mop_host_assist(void *x, void *box, long kind, long index, char *text)
{
    qor_vxl_mop_assist(x, box, kind, index, text);
}

/* The matrix registered under the name a "vxl_matrix" message carries, or null. */
static void *named_matrix(long argc, qor_atom *argv)
{
    qor_symbol *name = argc > 0 && argv ? atom_getsym(argv) : NULL;
    void *m = name ? vxl_object_findregistered(name) : NULL;
    return m && vxl_object_method(m, _vxl_sym_class_vxl_matrix) ? m : NULL;
}

/* An operator that yields a number in place of an output matrix keeps it in
   "result", which users cannot read: its box sends "result" and the values
   out of its one outlet after each calculation, so that a patch sees it. */
static void result_host_vxl_matrix(void *x, qor_symbol *s, long argc, qor_atom *argv)
{
    static qor_symbol *getresult = NULL, *result = NULL;
    if (!getresult) {
        getresult = gensym("getresult");
        result = gensym("result");
    }
    const long mode = qor_vxl_mop_getoutputmode(x);
    /* Right inlets and the output modes 0, 2 and 3 calculate nothing. */
    const int calculates = qor_vxl_obex_inletnumber_get(x) == 0 && mode != 0 && mode != 2 && mode != 3;
    if (qor_vxl_mop_vxl_matrix(x, s, argc, argv) != VXL_ERR_NONE || !calculates || !named_matrix(argc, argv))
        return;
    long count = 0;
    qor_atom *atoms = NULL;
    vxl_object_method(qor_vxl_obex_vxlob_get(x), getresult, &count, &atoms);
    if (!atoms)
        return;
    qor_vxl_obex_dumpout(x, result, count, atoms);
    vxl_freebytes(atoms, count * (long)sizeof(qor_atom));
}

qor_class *qor_plugins_operator_class(const char *libname)
{
    char dotted[LIBNAME_MAX];
    size_t n = strlen(libname);
    if (n >= LIBNAME_MAX)
        return NULL;
    for (size_t i = 0; i <= n; ++i)
        dotted[i] = libname[i] == '_' ? '.' : libname[i];
    qor_class *lib = vxl_class_findbyname(gensym(libname));
    if (!lib || !vxl_class_adornment_get(lib, gensym("vxl_mop")))
        return NULL;
    qor_class *had = class_findbyname(qor_plugins_box_space(), gensym(dotted));
    if (had)
        return had;
    qor_class *c = class_new(dotted, QOR_METHOD(mop_host_new), QOR_METHOD(mop_host_free), (long)sizeof(mop_host),
                             NULL, QOR_A_GIMME, 0);
    qor_vxl_class_obex_setup(c, (long)offsetof(mop_host, ext));
    qor_vxl_class_wrap_standard(c, lib, 0);
    const int yields_result = vxl_class_method(lib, gensym("getresult")) != NULL;
    qor_vxl_class_mop_wrap(c, lib, yields_result ? QOR_VXL_MOP_NO_MATRIX : 0);
    if (yields_result)
        class_addmethod(c, QOR_METHOD(result_host_vxl_matrix), "vxl_matrix", QOR_A_GIMME, 0);
    class_addmethod(c, QOR_METHOD(mop_host_assist), "assist", QOR_A_CANT, 0);
    if (is_generated(gensym(libname)))
        class_addmethod(c, QOR_METHOD(mop_host_notify), "notify", QOR_A_CANT, 0);
    class_register(qor_plugins_box_space(), c);
    return c;
}

/* "vxl.matrix": the wrapper is the wrapped object, so that its attributes
   and messages are the box's; outlet 0 sends "vxl_matrix" and the name, the
   dumpout outlet is last and carries the answers. */
typedef struct matrix_host {
    qor_object ob;
    obex *ext;
    void *wrapper;
    void *out;
} matrix_host;

static void *matrix_of(matrix_host *x) { return object_method(x->wrapper, gensym("getmatrix")); }

static void *matrix_host_new(qor_symbol *s, long argc, qor_atom *argv)
{
    qor_class *c = class_findbyname(qor_plugins_box_space(), s);
    matrix_host *x = (matrix_host *)qor_vxl_object_alloc(c, gensym("vxl_matrix_wrapper"));
    if (!x)
        return NULL;
    long lead = qor_vxl_attr_args_offset(argc, argv);
    x->wrapper = object_new_typed(gensym("vexil"), gensym("vxl_matrix_wrapper"), lead, argv);
    if (!x->wrapper) {
        qor_vxl_obex_free(x);
        object_free(x);
        return NULL;
    }
    qor_vxl_obex_vxlob_set(x, x->wrapper);
    qor_vxl_obex_dumpout_set(x, outlet_new(x, NULL));
    x->out = outlet_new(x, "vxl_matrix");
    qor_vxl_attr_args(x, argc, argv);
    return x;
}

static void matrix_host_free(matrix_host *x)
{
    qor_vxl_mop_free(x); /* ends a probe on it */
    object_free(x->wrapper);
    qor_vxl_obex_free(x);
}

static void matrix_host_bang(matrix_host *x)
{
    qor_symbol *name = vxl_object_findregisteredbyptr(matrix_of(x));
    if (!name)
        return;
    qor_atom a;
    atom_setsym(&a, name);
    outlet_anything((qor_outlet *)x->out, gensym("vxl_matrix"), 1, &a);
}

/* A matrix that comes in is copied with the wrapper's copy attributes
   ("frommatrix"), and the result goes on. */
static void matrix_host_vxl_matrix(matrix_host *x, qor_symbol *s, long argc, qor_atom *argv)
{
    (void)s;
    void *in = named_matrix(argc, argv);
    if (!in) {
        vxl_error_code(x, VXL_ERR_MATRIX_UNKNOWN);
        return;
    }
    if (in != matrix_of(x)) {
        qor_atom source;
        atom_setsym(&source, atom_getsym(argv));
        object_method_typed(x->wrapper, _vxl_sym_frommatrix, 1, &source, NULL);
    }
    matrix_host_bang(x);
}

/* A texture that comes in is read back into the matrix ("tomatrix"), which
   takes the texture's size when its "adapt" is on; the result goes on. */
static void matrix_host_vxl_gl_texture(matrix_host *x, qor_symbol *s, long argc, qor_atom *argv)
{
    qor_symbol *name = argc > 0 && argv ? atom_getsym(argv) : NULL;
    void *t = name ? vxl_object_findregistered(name) : NULL;
    if (!t || vxl_object_classname(t) != gensym("vxl_gl_texture")) {
        object_error(x, "no texture %s", name ? name->s_name : "");
        return;
    }
    qor_atom into[2];
    atom_setobj(into, matrix_of(x));
    atom_setlong(into + 1, vxl_attr_getlong(x->wrapper, gensym("adapt")));
    if (vxl_gl_texture_tomatrix(t, s, 2, into) != VXL_ERR_NONE) {
        object_error(x, "could not read texture %s", name->s_name);
        return;
    }
    matrix_host_bang(x);
}

static void matrix_host_assist(matrix_host *x, void *box, long kind, long index, char *text)
{
    (void)x;
    (void)box;
    snprintf(text, QOR_VXL_MOP_ASSIST_MAX, "%s", kind == 1 ? "(matrix) in" : index == 0 ? "(matrix) out" : "dumpout");
}

static void load_matrix(void)
{
    if (class_findbyname(qor_plugins_box_space(), gensym("vxl.matrix")))
        return;
    qor_class *c = class_new("vxl.matrix", QOR_METHOD(matrix_host_new), QOR_METHOD(matrix_host_free),
                             (long)sizeof(matrix_host), NULL, QOR_A_GIMME, 0);
    qor_vxl_class_obex_setup(c, (long)offsetof(matrix_host, ext));
    class_addmethod(c, QOR_METHOD(matrix_host_vxl_matrix), "vxl_matrix", QOR_A_GIMME, 0);
    class_addmethod(c, QOR_METHOD(matrix_host_vxl_gl_texture), "vxl_gl_texture", QOR_A_GIMME, 0);
    class_addmethod(c, QOR_METHOD(matrix_host_bang), "bang", QOR_A_NOTHING, 0);
    class_addmethod(c, QOR_METHOD(matrix_host_assist), "assist", QOR_A_CANT, 0);
    /* The wrapper's messages answer through the dumpout outlet ("read" with
       its file and result, "getcell" with the values). */
    qor_vxl_class_wrap_standard(c, class_findbyname(gensym("vexil"), gensym("vxl_matrix_wrapper")),
                                QOR_VXL_EXPOSE_GIMMEBACK_DUMPOUT);
    qor_vxl_class_mop_wrap(c, NULL, QOR_VXL_MOP_PROBE_ONLY);
    class_register(qor_plugins_box_space(), c);
}

static void load_operators(void);

/* Every host class of the plug-ins by its name, and what makes it. The
   operator rows name library classes that may carry an operator
   description (those without one get no host class): the first of them a
   patch uses makes them all. */
static const struct loader {
    const char *name;
    qor_loaderfn load;
} loaders[] = {
    {"vxl.op", load_operators},
    {"vxl.la.mult", load_operators},
    {"vxl.la.inverse", load_operators},
    {"vxl.la.uppertri", load_operators},
    {"vxl.la.trace", load_operators},
    {"vxl.la.diagproduct", load_operators},
    {"vxl.la.determinant", load_operators},
    {"vxl.functor.evaluate", load_operators},
    {"vxl.functor.sampler.regular", load_operators},
    {"vxl.expr", load_operators},
    {"vxl.zeg", load_operators},
    {"vxl.pix", load_operators},
    {"vxl.matrix", load_matrix},
    {"vxl.pwindow", qor_plugins_load_pwindow},
    {"vxl.gl.shape", qor_plugins_load_shape},
    {"vxl.gl.camera", qor_plugins_load_camera},
    {"vxl.gl.node", qor_plugins_load_node},
    {"vxl.gl.light", qor_plugins_load_light},
    {"vxl.gl.material", qor_plugins_load_material},
    {"vxl.gl.render", qor_plugins_load_render},
    {"vxl.world", qor_plugins_load_world},
    {"vxl.gl.slab", qor_plugins_load_slab},
    {"vxl.gl.pix", qor_plugins_load_pix},
    {"vxl.window", qor_plugins_load_window},
    {"vxl.gl.gridshape", qor_plugins_load_gridshape},
    {"vxl.movie", qor_plugins_load_movie},
    {"vxl.gl.videoplane", qor_plugins_load_videoplane},
    {"vxl.gl.pass", qor_plugins_load_pass},
};

enum { loader_count = sizeof loaders / sizeof loaders[0] };

static void load_operators(void)
{
    char lib[LIBNAME_MAX];
    for (size_t i = 0; i < loader_count; ++i)
        if (loaders[i].load == load_operators && library_name(loaders[i].name, lib))
            qor_plugins_operator_class(lib);
}

void qor_plugins_init(void)
{
    initialize();
    for (size_t i = 0; i < loader_count; ++i)
        qor_factory_add(gensym(loaders[i].name), loaders[i].load);
    /* A library class that no box stands for, made by name. */
    qor_plugins_load_cubemap();
}
