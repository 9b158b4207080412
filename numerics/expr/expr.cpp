// The expression evaluator class "vxl_expr", its token class, and the parse
// that runs whenever "expr" is set.
#include "numerics/expr/expr.hpp"
#include "core/boundary.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/mop.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <iterator>

namespace vxl::expr {

namespace {

// These three stay null until vxl_expr_init and token_class_init register the classes. The
// constructors below allocate from them, so initialization has to run before an expression, token
// or function record is made.
qor_class *expr_class = nullptr;
qor_class *token_class = nullptr;
qor_class *mxfn_class = nullptr;

// Indexed directly by token type, so the order of the names must follow the numeric order of the
// types.
const char *const type_names[] = {"UNKNOWN", "WORD",  "NUMBER", "SPECIAL",  "LPAREN",   "RPAREN", "COMMA",
                                  "SEMI",    "GROUP", "INOP",   "OP",       "VARIABLE", "CONSTANT", "ATTRIBUTE"};

// ---- tokens ----

void *token_new(intptr_t type, qor_atom *val)
{
    auto *t = static_cast<vxl_expr_token *>(vxl_object_alloc(token_class));
    if (!t)
        return nullptr;
    t->type = type;
    if (val)
        t->val = *val;
    else
        vxl_atom_setlong(&t->val, 0);
    return t;
}

// Takes the pointer by reference and clears it, so a field that has been released reads as empty
// and a second call does nothing.
void free_owned(void *&o)
{
    if (o)
        vxl_object_free(o);
    o = nullptr;
}

vxl_err token_free(vxl_expr_token *t)
{
    free_owned(t->data);
    free_owned(t->evaluator);
    free_owned(t->argmatrix);
    free_owned(t->evalout);
    return VXL_ERR_NONE;
}

// The token owns its matrix: a new one replaces and frees the old.
vxl_err token_data(vxl_expr_token *t, void *m)
{
    if (!t)
        return VXL_ERR_INVALID_PTR;
    // Setting the matrix the token already holds must not free it, or the token would keep a dead
    // pointer. Passing null just drops the current one.
    if (t->data != m)
        free_owned(t->data);
    t->data = m;
    return VXL_ERR_NONE;
}

void *token_getdata(vxl_expr_token *t)
{
    return t ? t->data : nullptr;
}

void *mxfn_new(vxl_expr_mxfn_fill fn, intptr_t index, intptr_t mode, intptr_t spare, intptr_t inputdependent)
{
    auto *r = static_cast<vxl_expr_mxfn *>(vxl_object_alloc(mxfn_class));
    // The record is assigned as a whole, so the header that the allocation filled in is passed
    // back through r->ob; leaving it out would wipe it.
    if (r)
        *r = {r->ob, fn, index, mode, spare, inputdependent};
    return r;
}

// ---- the parse ----

void dump(vxl_expr *x, long i, const char *title)
{
    if (!x->verbose)
        return;
    post_line(x, "--------------------------");
    post_line(x, title);
    vxl_expr_printtree(x, i);
}

// Each stage works on the tree as the stage before left it, so the order is fixed and the first
// error ends the run. The half-processed tree stays in its slot for vxl_expr_parse to free.
vxl_err parse_one(vxl_expr *x, long i)
{
    if (vxl_err err = vxl_expr_sym2tok(x, i))
        return err;
    dump(x, i, "parsed tokens");
    vxl_tree *tree = x->tree[i];
    if (vxl_err err = vxl_expr_buildtree(x, tree))
        return err;
    dump(x, i, "built tree");
    if (vxl_err err = vxl_expr_infix2prefix(x, tree))
        return err;
    dump(x, i, "converted infix to prefix");
    if (vxl_err err = vxl_expr_cleantree(x, tree))
        return err;
    dump(x, i, "cleaned tree");
    if (vxl_err err = vxl_expr_flattenconstants(x, tree))
        return err;
    dump(x, i, "flattened constants");
    return VXL_ERR_NONE;
}

std::string format_number(const char *format, auto v)
{
    // The first call only measures. For 2.5 with "%f" it answers 8, and the second call gets 9
    // bytes to write "2.500000" and its terminator. A negative answer, meaning a format error, is
    // taken as an empty string.
    const int size = std::snprintf(nullptr, 0, format, v);
    std::string s(size_t(std::max(size, 0)), '\0');
    std::snprintf(s.data(), s.size() + 1, format, v);
    return s;
}

qor_symbol *atom_text(const qor_atom &a)
{
    if (a.a_type == QOR_A_LONG)
        return gensym(format_number("%lld", static_cast<long long>(vxl_atom_getlong(&a))).c_str());
    if (a.a_type == QOR_A_FLOAT)
        return gensym(format_number("%f", vxl_atom_getfloat(&a)).c_str());
    return vxl_atom_getsym(&a);
}

} // namespace

vxl_err plain_free(void *)
{
    return VXL_ERR_NONE;
}

vxl_expr_token *token_of(vxl_tree_node *n)
{
    void *t = n ? n->thing : nullptr;
    return t && object_class(t) == token_class ? static_cast<vxl_expr_token *>(t) : nullptr;
}

vxl_tree_node *token_node(int64_t type, const qor_atom &val)
{
    // The cast only drops const; token_new copies the atom and does not write to it.
    auto *t = static_cast<vxl_expr_token *>(token_new(intptr_t(type), const_cast<qor_atom *>(&val)));
    if (!t)
        return nullptr;
    vxl_tree_node *n = vxl_tree_node_new(t);
    // Without a node nothing else holds the token, so it is freed here.
    if (!n)
        vxl_object_free(t);
    return n;
}

const char *type_name(int64_t type)
{
    // With 14 names, types 0 to 13 are looked up; -1 or 14 gives "UNKNOWN".
    return type >= 0 && type < int64_t(std::size(type_names)) ? type_names[type] : "UNKNOWN";
}

void token_class_init()
{
    const method_row methods[] = {
        {"data", QOR_METHOD(token_data)},
        {"getdata", QOR_METHOD(token_getdata)},
    };
    const attr_row attrs[] = {
        {"type", &_vxl_sym_long, 0, offsetof(vxl_expr_token, type)},
        {"val", &_vxl_sym_atom, 0, offsetof(vxl_expr_token, val)},
    };
    token_class = register_class({"vxl_expr_token", QOR_METHOD(token_new), QOR_METHOD(token_free),
                                  sizeof(vxl_expr_token), QOR_A_CANT, methods, attrs});
    mxfn_class = register_class(
        {"vxl_expr_mxfn", QOR_METHOD(mxfn_new), QOR_METHOD(plain_free), sizeof(vxl_expr_mxfn)});
}

} // namespace vxl::expr

using namespace vxl::expr;

extern "C" {

VXL_API vxl_expr *vxl_expr_new(void)
{
    auto *x = static_cast<vxl_expr *>(vxl_object_alloc(expr_class));
    if (!x)
        return nullptr;
    vxl_expr_resetsyms(x);
    x->precision = _vxl_sym_float32;
    // With a nonzero cache the calculation may keep node matrices and reuse them next time; 0 has
    // them computed afresh.
    x->cache = 1;
    return x;
}

VXL_API vxl_err vxl_expr_free(vxl_expr *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    vxl_expr_freetrees(x);
    // Walks the addresses of the fields rather than their values, so each one can be cleared after
    // its table is freed.
    for (qor_hashtab **table : {&x->ophash, &x->consthash, &x->thirdhash}) {
        if (*table)
            vxl_object_free(*table);
        *table = nullptr;
    }
    return VXL_ERR_NONE;
}

VXL_API long vxl_expr_resetsyms(vxl_expr *x)
{
    if (!x)
        return 0;
    // Clears the text of every slot but leaves exprcount and the trees alone; callers handle those
    // separately.
    std::fill(std::begin(x->expr), std::end(x->expr), _vxl_sym_nothing);
    return VXL_EXPR_MAX;
}

VXL_API void vxl_expr_freetrees(vxl_expr *x)
{
    if (!x)
        return;
    for (vxl_tree *&tree : x->tree) {
        if (tree)
            vxl_object_free(tree);
        tree = nullptr;
    }
}

VXL_API vxl_err vxl_expr_expr(vxl_expr *x, void *, long argc, qor_atom *argv)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    // All slots are emptied before the new count is stored. Going from four expressions to two
    // therefore leaves no old text or tree in slots 2 and 3.
    vxl_expr_freetrees(x);
    vxl_expr_resetsyms(x);
    x->exprcount = argv ? std::clamp<long>(argc, 0, VXL_EXPR_MAX) : 0;
    // Building the strings can throw, and the guard turns that into an error code before it
    // reaches the C caller. Slots not yet parsed then have null trees, which the calculation
    // answers with an error.
    return vxl::guarded_err([&] {
        for (int64_t i = 0; i < x->exprcount; ++i)
            x->expr[i] = atom_text(argv[i]);
        return vxl_expr_parse(x);
    });
}

VXL_API vxl_err vxl_expr_parse(vxl_expr *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    for (long i = 0; i < std::min<int64_t>(x->exprcount, VXL_EXPR_MAX); ++i) {
        x->curexpr = i;
        // A failing expression costs only itself.
        if (parse_one(x, i) && x->tree[i]) {
            // The null slot makes the calculation fail just the planes that use it, while this
            // function still answers no error. With two expressions and a bad second one, planes 1
            // and 3 keep their contents and planes 0 and 2 are computed, since plane p uses tree p
            // % count.
            vxl_object_free(x->tree[i]);
            x->tree[i] = nullptr;
        }
    }
    return VXL_ERR_NONE;
}

VXL_API long vxl_expr_init(void)
{
    const vxl::method_row methods[] = {{"matrix_calc", QOR_METHOD(vxl_expr_matrix_calc)}};
    // Setting "expr" goes through vxl_expr_expr, which stores the text and parses at once. The
    // other attributes have no setter here, so changing them does not parse again.
    const vxl::attr_row attrs[] = {
        {.name = "expr",
         .type = &_vxl_sym_symbol,
         .flags = vxl::attr_deferred,
         .offset = offsetof(vxl_expr, expr),
         .size = VXL_EXPR_MAX,
         .count_offset = offsetof(vxl_expr, exprcount),
         .set = QOR_METHOD(vxl_expr_expr),
         .ui = {.label = "Expr"}},
        {.name = "precision",
         .type = &_vxl_sym_symbol,
         .flags = vxl::attr_deferred,
         .offset = offsetof(vxl_expr, precision),
         .ui = {.label = "Precision"}},
        {.name = "verbose",
         .type = &_vxl_sym_long,
         .flags = vxl::attr_deferred,
         .offset = offsetof(vxl_expr, verbose),
         .ui = {.label = "Verbose"}},
        {.name = "cache",
         .type = &_vxl_sym_long,
         .flags = vxl::attr_deferred,
         .offset = offsetof(vxl_expr, cache),
         .ui = {.label = "Cache"}},
    };
    expr_class = vxl::make_class({"vxl_expr", QOR_METHOD(vxl_expr_new), QOR_METHOD(vxl_expr_free), sizeof(vxl_expr),
                                  QOR_A_NOTHING, methods, attrs});
    if (expr_class) {
        vxl_class_addadornment(expr_class, vxl_object_new(_vxl_sym_vxl_mop, vxl::as_arg(-1), vxl::as_arg(1)));
        vxl_class_register(expr_class);
    }
    // Must come before mxfn_table_init: mxfn_new allocates from mxfn_class, which is registered in
    // here.
    token_class_init();
    mxfn_table_init();
    tables_init();
    vxl_expr_pcre_init();
    return 0;
}

} // extern "C"

// Pins the layout: the expression symbols directly after the object header, the count right behind
// their 8-byte pointers, and cache as the last 8 bytes. A field added after cache stops the build.
static_assert(offsetof(vxl_expr, expr) == sizeof(qor_object) &&
              offsetof(vxl_expr, exprcount) == sizeof(qor_object) + 8 * VXL_EXPR_MAX &&
              offsetof(vxl_expr, cache) == sizeof(vxl_expr) - 8);
// Likewise for tokens: 24 bytes between header and atom, and 32 after the atom.
static_assert(offsetof(vxl_expr_token, val) == sizeof(qor_object) + 24 &&
              sizeof(vxl_expr_token) == sizeof(qor_object) + 24 + sizeof(qor_atom) + 32);
