// The code-generated shader object "vxl_gl_pix": a code-generation interface
// on the "VXS" back-end whose compiles hand a generated shader to the inner
// slab, which does all drawing. Around each compile the shader's parameter
// names are cached and compared, so that the parameters a new shader adds,
// keeps and drops become, stay and stop being dynamic attributes.
#include "core/class_spec.hpp"
#include "gl/materials/pix/answers.hpp"
#include "gl/materials/zeg/owner.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/gl_pix.h"
#include "vexil/matrix.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <cstring>
#include <vector>

namespace {

// A generation interface and an inner slab are paired in one object: pix_new builds both,
// vxl_gl_pix_init publishes them as one class, and pix_free takes them apart. The shader is never
// stored here but asked of the slab whenever it is needed. cache_params must run while the old
// shader is in place and compare_params once the new one is, since the second measures against the
// table the first left in x->params. The object is also attached to its slab by name, which is how
// the slab's recalc notice reaches m_notify and refreshes "dim1".
#define PIX_SYMBOLS(S, T)                                                                          \
    S(vxl_gl_slab) S(name) S(verbose_warning) S(backend) S(mode) S(VXS) S(pixel) S(get_shader)     \
    S(get_output) S(getparamlist) S(getparamval) S(getshaderparam) S(build_reset) S(recalc)        \
    S(texture) S(dim) S(param) S(dim1) S(exportfolder) S(outputs)
VXL_SYMBOLS(syms, PIX_SYMBOLS);

using namespace vxl::zeg_owner;
using vxl::pix::names_in;
using vxl::pix::shader_answer;

qor_class *pix_class = nullptr;

qor_symbol *slab_name(vxl_gl_pix *x) { return x->slab ? vxl_attr_getsym(x->slab, syms().name) : nullptr; }

// Asks the slab afresh on each call, because a compile can change the shader. Null stands for no
// slab, no shader or one that is no longer live, and callers must test for it.
vxl_gl_shader *shader_of(vxl_gl_pix *x)
{
    void *s = x->slab ? vxl_object_method(x->slab, syms().get_shader) : nullptr;
    return s && object_islive(s) ? static_cast<vxl_gl_shader *>(s) : nullptr;
}

// Parameters the generated shader sets itself, never shown as attributes:
// "dim1" and the samplers "tin%d". A patcher's own "tint" or "tiny" is shown.
bool own_parameter(const qor_symbol *s)
{
    const char *n = s->s_name;
    // The n[3] test keeps a bare "tin" out: with nothing after the prefix, strspn and strlen would
    // both be 0 and match. For "tin12" both give 2, so it is hidden; for "tint" they give 0 and 1.
    return s == syms().dim1 ||
           (std::strncmp(n, "tin", 3) == 0 && n[3] && std::strspn(n + 3, "0123456789") == std::strlen(n + 3));
}

// The shader's parameter names now (name to name).
qor_hashtab *params_to_hashtab(vxl_gl_pix *x)
{
    qor_hashtab *table = hashtab_new(0);
    std::vector<qor_atom> names;
    vxl_gl_shader *s = shader_of(x);
    // With no shader or no answer the table comes back empty, not null; null means only that the
    // table could not be made. The caller owns the result.
    if (!table || !s || !shader_answer(s, syms().getparamlist, 0, nullptr, names))
        return table;
    for (const qor_atom &a : names) {
        qor_symbol *name = a.a_type == QOR_A_SYM ? atom_getsym(&a) : nullptr;
        if (name && !own_parameter(name))
            hashtab_store(table, name, name);
    }
    return table;
}

// A null table holds nothing, so callers need not test it first. The stored value is ignored; the
// return code alone tells whether the name is there.
bool holds(qor_hashtab *table, qor_symbol *name)
{
    void *v = nullptr;
    return table && hashtab_lookup(table, name, &v) == QOR_ERR_NONE;
}

// ---- messages ----

void *m_compiler(vxl_gl_pix *x) { return x->slab; }

// Aliases and parameter names are the same here, so the name goes back unchanged.
void *m_palias_to_pname(vxl_gl_pix *, qor_symbol *alias) { return alias; }

void *m_build_reset(vxl_gl_pix *x)
{
    if (vxl_gl_shader *s = shader_of(x))
        vxl_object_method(s, syms().build_reset, x);
    return nullptr;
}

void *m_reset_param(vxl_gl_pix *x, qor_symbol *name)
{
    return vxl::as_arg(vxl_gl_dynamic_param_reset_param(x, name));
}

void *m_cache_params(vxl_gl_pix *x)
{
    // The old snapshot is given up only once a new table exists. Without a shader the new one is
    // empty, and the next comparison then treats every parameter as added.
    if (qor_hashtab *now = params_to_hashtab(x)) {
        hashtab_chuck(x->params);
        x->params = now;
    }
    return nullptr;
}

// Sorts names into three groups by two lookups. With a and b cached and b and c in the shader now,
// b is updated, c is added and a is deleted.
void *m_compare_params(vxl_gl_pix *x)
{
    qor_hashtab *now = params_to_hashtab(x);
    vxl_gl_shader *s = shader_of(x);
    // With no shader to compare against, the existing attributes are left as they are rather than
    // all deleted.
    if (!now || !s) {
        hashtab_chuck(now);
        return nullptr;
    }
    for (qor_symbol *name : names_in(now)) {
        auto *p = static_cast<vxl_gl_shader_param *>(vxl_object_method(s, syms().getshaderparam, name));
        if (!p) {
            vxl_object_error(x, "error creating parameter %s", name->s_name);
            continue;
        }
        // A name known before keeps its attribute and is only tied to the new shader's parameter
        // object.
        if (holds(x->params, name)) {
            vxl_gl_dynamic_param_update_param(x, x->slab, name, p);
            continue;
        }
        qor_atom n;
        atom_setsym(&n, name);
        std::vector<qor_atom> values;
        // The attribute's size is the number of values the shader answers for the parameter: three
        // values give a count of 3.
        if (shader_answer(s, syms().getparamval, 1, &n, values))
            vxl_gl_dynamic_param_addattr(x, name, long(values.size()), p);
        else
            vxl_object_error(x, "error creating parameter %s", name->s_name);
    }
    // Runs over the cached names, since a dropped parameter no longer appears in the new table.
    for (qor_symbol *name : names_in(x->params))
        if (!holds(now, name))
            vxl_gl_dynamic_param_deleteattr(x, name);
    // x->params still holds the old names after this, so another cache_params is needed before the
    // next comparison.
    hashtab_chuck(now);
    return nullptr;
}

// "dim1" follows the size of the input texture, else of the output.
void set_dim1(vxl_gl_pix *x)
{
    qor_symbol *first = nullptr;
    // The input counts only if a first texture name is set, is not the empty name and belongs to a
    // registered object; otherwise t is null and the output is used.
    void *t = vxl_attr_getsym_array(x->slab, syms().texture, 1, &first) > 0 && first && first != _vxl_sym_nothing
                  ? vxl_object_findregistered(first)
                  : nullptr;
    if (!t)
        t = vxl_object_method(x->slab, syms().get_output);
    if (!t)
        return;
    // Starts at 1 by 1, so a dimension the object does not fill in stays 1. A 640 by 480 input
    // sends "param dim1 640 480" to the slab.
    long dim[2] = {1, 1};
    vxl_attr_getlong_array(t, syms().dim, 2, dim);
    qor_atom a[3];
    atom_setsym(&a[0], syms().dim1);
    atom_setlong(&a[1], dim[0]);
    atom_setlong(&a[2], dim[1]);
    object_method_typed(x->slab, syms().param, 3, a, nullptr);
}

void *m_notify(vxl_gl_pix *x, qor_symbol *, qor_symbol *msg, void *sender, void *)
{
    // Other senders' recalc notices are ignored. Testing sender for null also rules out a null
    // slab, which set_dim1 uses unchecked.
    if (msg == syms().recalc && sender && sender == x->slab)
        set_dim1(x);
    return nullptr;
}

vxl_err m_exportcode(vxl_gl_pix *x, qor_symbol *s, long argc, qor_atom *argv)
{
    return vxl_zeg_interface_exportcode(x->interface, s, argc, argv);
}

// ---- attributes ----

vxl_err get_exportfolder(vxl_gl_pix *x, void *, long *c, qor_atom **a)
{
    return answer(c, a, sym_atom(x->interface->exportfolder));
}

vxl_err set_exportfolder(vxl_gl_pix *x, void *, long argc, qor_atom *argv)
{
    qor_atom s = sym_atom(first_sym(argc, argv));
    // Set through the interface's attribute, not its field, so that the attribute's own setter
    // runs; the getter above reads the field directly.
    return vxl_err(object_attr_setvalueof(x->interface, syms().exportfolder, 1, &s));
}

// ---- life ----

void set_word(void *o, qor_symbol *attr, qor_symbol *word)
{
    qor_atom a = sym_atom(word);
    object_attr_setvalueof(o, attr, 1, &a);
}

vxl_gl_pix *pix_new(qor_symbol *context)
{
    auto *x = static_cast<vxl_gl_pix *>(vxl_object_alloc(pix_class));
    if (!x)
        return nullptr;
    x->interface = vxl_zeg_interface_new();
    if (x->interface)
        x->interface->owner = x;
    x->slab = static_cast<vxl_gl_slab *>(vxl_object_new(syms().vxl_gl_slab, context ? context : _vxl_sym_nothing));
    x->params = hashtab_new(0);
    // All three parts are tried before this single test. Freeing the object leads to pix_free,
    // which skips a slab or interface that was not made.
    if (!x->interface || !x->slab || !x->params) {
        vxl_object_free(x);
        return nullptr;
    }
    // The name must be set before the attach at the end, which looks the slab up by it.
    vxl_attr_setsym(x->slab, syms().name, vxl_symbol_unique());
    if (vxl_gl_shader *s = shader_of(x))
        vxl_attr_setlong(s, syms().verbose_warning, 0);
    set_word(x->interface, syms().backend, syms().VXS);
    set_word(x->interface, syms().mode, syms().pixel);
    // Follows the backend and mode settings, so the update works from "VXS" and "pixel".
    vxl_zeg_interface_update_domain(x->interface);
    // The interface starts with one matrix description: two-dimensional, four planes of float32.
    vxl_matrix_info first;
    vxl_matrix_info_default(&first);
    first.type = _vxl_sym_float32;
    first.planecount = 4;
    first.dimcount = 2;
    vxl_zeg_interface_set_matrices(x->interface, 1, &first);
    vxl_object_attach(slab_name(x), x);
    return x;
}

void pix_free(vxl_gl_pix *x)
{
    if (x->slab) {
        // Detaching comes before the slab is freed, because the name to detach from is read from
        // the slab itself.
        vxl_object_detach(slab_name(x), x);
        vxl_object_free(x->slab);
        x->slab = nullptr;
    }
    if (x->interface)
        vxl_zeg_interface_free(x->interface);
    x->interface = nullptr;
    hashtab_chuck(x->params);
    x->params = nullptr;
}

} // namespace

extern "C" {

VXL_API vxl_gl_pix *vxl_gl_pix_new(qor_symbol *context) { return pix_new(context); }

VXL_API void vxl_gl_pix_free(vxl_gl_pix *x)
{
    if (x)
        pix_free(x);
}

VXL_API long vxl_gl_pix_init(void)
{
    // A repeated call leaves the existing class alone. After a failed make_class the pointer is
    // still null, so a later call tries again.
    if (pix_class)
        return 0;
    constexpr long flags = vxl::attr_deferred;
    const vxl::method_row methods[] = {
        {"load", QOR_METHOD(load<vxl_gl_pix>)},
        {"zeg_patcher", QOR_METHOD(patcher<vxl_gl_pix>)},
        {"compiler", QOR_METHOD(m_compiler)},
        {"palias_to_pname", QOR_METHOD(m_palias_to_pname)},
        {"build_reset", QOR_METHOD(m_build_reset)},
        {"reset_param", QOR_METHOD(m_reset_param)},
        {"cache_params", QOR_METHOD(m_cache_params)},
        {"compare_params", QOR_METHOD(m_compare_params)},
        {"zeg_interface", QOR_METHOD(interface<vxl_gl_pix>)},
        {"notify", QOR_METHOD(m_notify)},
        {"expr", QOR_METHOD(expr<vxl_gl_pix>), QOR_A_DEFER_LOW},
        {"full_source_code", QOR_METHOD(fullcode<vxl_gl_pix>), QOR_A_DEFER_LOW},
        {"exprcode", QOR_METHOD(exprcode<vxl_gl_pix>), QOR_A_DEFER_LOW},
        {"compile", QOR_METHOD(compile<vxl_gl_pix>), QOR_A_DEFER_LOW},
        {"exportcode", QOR_METHOD(m_exportcode), QOR_A_DEFER_LOW},
    };
    // "t" shares its accessors with "title", so both names reach one value. "dirty" has no setter
    // and is flagged read-only.
    const vxl::attr_row attrs[] = {
        {.name = "zeg",
         .type = &_vxl_sym_symbol,
         .flags = flags,
         .get = QOR_METHOD(get_zeg<vxl_gl_pix>),
         .set = QOR_METHOD(set_zeg<vxl_gl_pix>),
         .ui = {.label = "Zeg"}},
        {.name = "title",
         .type = &_vxl_sym_symbol,
         .flags = flags,
         .get = QOR_METHOD(get_title<vxl_gl_pix>),
         .set = QOR_METHOD(set_title<vxl_gl_pix>),
         .ui = {.label = "Title"}},
        {.name = "t",
         .type = &_vxl_sym_symbol,
         .flags = flags,
         .get = QOR_METHOD(get_title<vxl_gl_pix>),
         .set = QOR_METHOD(set_title<vxl_gl_pix>)},
        {.name = "dirty",
         .type = &_vxl_sym_long,
         .flags = flags | vxl::attr_user_read_only | vxl::attr_read_only,
         .get = QOR_METHOD(get_dirty<vxl_gl_pix>),
         .ui = {.label = "Dirty"}},
        // The host stand-in has no translation tables: the label is the text users read.
        {.name = "exportfolder",
         .type = &_vxl_sym_symbol,
         .flags = flags,
         .get = QOR_METHOD(get_exportfolder),
         .set = QOR_METHOD(set_exportfolder),
         .ui = {.label = "Folder to export into", .style = "filefolder", .category = "Export"}},
    };
    pix_class = vxl::make_class({"vxl_gl_pix", QOR_METHOD(vxl_gl_pix_new), QOR_METHOD(vxl_gl_pix_free),
                                 sizeof(vxl_gl_pix), QOR_A_DEFSYM, methods, attrs});
    if (!pix_class)
        return 0;
    // The offset lets the class find the slab inside each instance.
    vxl_class_addinterface(pix_class, vxl_class_findbyname(syms().vxl_gl_slab), offsetof(vxl_gl_pix, slab), 0);
    // Some of these names are not in the table above, so each is marked only if the class answers
    // to it.
    for (const char *m : {"export", "full_source_code", "exprcode", "expr", "dump", "dispose"})
        if (class_mess(pix_class, gensym(m)))
            class_method_attr_setlong(pix_class, m, "undocumented", 1);
    // "outputs" is not among the attributes listed above, so it is looked up only after the slab's
    // class has been added.
    vxl::add_inspector(vxl_class_attr_get(pix_class, syms().outputs), {.introduced = "7.0.0"});
    vxl_class_register(pix_class);
    return 0;
}

} // extern "C"
