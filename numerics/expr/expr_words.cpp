// What a word of an expression names: a call (an operator of the operator
// library, a functor, a per-object operator or a matrix-operator class), a
// named constant, or a variable; and the infix operators.
#include "matrix/op.hpp"
#include "numerics/expr/expr.hpp"
#include "vexil/error.h"
#include "vexil/functor.h"
#include "vexil/mop.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vxl::expr {

namespace {

// Sorts words by looking them up in the operator library, the functors, the object's own operators
// and then the host's classes, and the first match settles the answer. tables_init fills the
// shared constant and infix tables; until it has run, infix lookups find nothing and only an
// object's own constants are known. classify posts an error on the object for a class word it
// refuses, while the vxl_expr_wordis functions use the same lookups and just return zero or null.
qor_class *infixop_class = nullptr;
qor_hashtab *constants = nullptr;
qor_hashtab *infixes = nullptr;

struct constant {
    const char *name;
    double value;
};

const constant constant_table[] = {
    {"PI", 3.141592653589793},
    {"TWOPI", 6.283185307179586},
    {"HALFPI", 1.5707963267948966},
    {"INVPI", 0.3183098861837907},
    {"DEGTORAD", 0.017453292519943295},
    {"RADTODEG", 57.29577951308232},
    {"E", 2.71828182845905}, // this decimal, as stored files expect
    {"LN2", 0.6931471805599453},
    {"LN10", 2.302585092994046},
    {"LOG10E", 0.4342944819032518},
    {"LOG2E", 1.4426950408889634},
    {"SQRT2", 1.4142135623730951},
    {"SQRT1_2", 0.7071067811865476},
};

struct infix {
    const char *infix;
    const char *prefix;
    // Smaller numbers go to the operators that C binds tighter: "*" has 2 and "+" has 3.
    int64_t precedence;
};

const infix infix_table[] = {
    {"!", "not", 1},  {"*", "mult", 2}, {"/", "div", 2}, {"%", "mod", 2},  {"+", "add", 3},
    {"-", "sub", 3},  {">", "gt", 4},   {"<", "lt", 4},  {">=", "gte", 4}, {"<=", "lte", 4},
    {"==", "eq", 5},  {"!=", "neq", 5}, {"&&", "and", 6}, {"||", "or", 7},
};

void *infixop_new(qor_symbol *infix, qor_symbol *prefix, intptr_t precedence)
{
    auto *x = static_cast<vxl_expr_infixop *>(vxl_object_alloc(infixop_class));
    if (x) {
        x->infix = infix;
        x->prefix = prefix;
        x->precedence = precedence;
    }
    return x;
}

constexpr size_t class_word_max = 255;

// A null word gives false, so callers that test a prefix first need no null check of their own.
bool starts_with(qor_symbol *word, const char *prefix)
{
    return word && std::strncmp(word->s_name, prefix, std::strlen(prefix)) == 0;
}

// Only a plain dotted name may make the host load anything.
bool loadable(const char *name)
{
    // The cast matters because std::isalnum is undefined for a negative char, which bytes above
    // 127 can be.
    for (const char *p = name; *p; ++p)
        if (!(std::isalnum(static_cast<unsigned char>(*p)) || *p == '_' || *p == '.'))
            return false;
    return true;
}

// One host instance of the dotted name loads its class (through the host's
// factory table, never a file); it is freed at once.
void load_host_class(const char *name)
{
    if (void *o = newinstance(gensym(name), 0, nullptr))
        freeobject(o);
}

// Both failures end as refused in classify; they are kept apart only to choose the message.
enum class class_state { found, not_operator, too_long };

// The class of a class word ("vxl.la.mult" is "vxl_la_mult") when it is a
// matrix operator.
qor_class *class_of_word(qor_symbol *word, class_state &state)
{
    // Set first, so that each later return of null already carries the right reason.
    state = class_state::not_operator;
    const std::string_view text(word->s_name);
    if (text.size() > class_word_max) {
        state = class_state::too_long;
        return nullptr;
    }
    // The 255 characters let through above and the terminator fill this buffer exactly.
    // std::replace_copy returns the position after the last character written, which is where the
    // terminator goes. Dots and underscores fall together, so "vxl.a.b" and "vxl.a_b" name the
    // same class.
    char name[class_word_max + 1];
    *std::replace_copy(text.begin(), text.end(), name, '.', '_') = '\0';
    qor_symbol *s = gensym(name);
    qor_class *c = class_findbyname(syms().vexil, s);
    // The load takes the dotted word but the lookup takes the underscored name, so the class is
    // looked up again after loading.
    if (!c && loadable(word->s_name)) {
        load_host_class(word->s_name);
        c = class_findbyname(syms().vexil, s);
    }
    // A class that exists but lacks the matrix-operator adornment is turned down just like a
    // missing one.
    if (!c || !vxl_class_adornment_get(c, _vxl_sym_vxl_mop))
        return nullptr;
    state = class_state::found;
    return c;
}

} // namespace

bool functor_known(qor_symbol *name)
{
    return vxl_functor_lookup(nullptr, name) != nullptr;
}

bool is_class_word(qor_symbol *word)
{
    return starts_with(word, "vxl.");
}

// Null means either that the symbol is not an infix operator or that the table has not been built
// yet.
const vxl_expr_infixop *infix_lookup(qor_symbol *s)
{
    void *v = nullptr;
    if (!infixes || hashtab_lookup(infixes, s, &v) != QOR_ERR_NONE)
        return nullptr;
    return static_cast<const vxl_expr_infixop *>(v);
}

// The prefix is tested after the three lookups, so a known operator that starts with "vxl." is
// still a call. Without the prefix an unknown word is plain and raises no error.
word_kind classify(vxl_expr *x, qor_symbol *word)
{
    if (vxl_op_fn_lookup(word) || functor_known(word) || vxl_expr_wordisexprop(x, word))
        return word_kind::call;
    if (!is_class_word(word))
        return word_kind::plain;
    class_state state;
    if (class_of_word(word, state))
        return word_kind::call;
    if (state == class_state::too_long)
        vxl_object_error(x, "vxl.expr: class word too long: %s", word->s_name);
    else
        vxl_object_error(x, "vxl.expr: not a matrix operator class: %s", word->s_name);
    return word_kind::refused;
}

void tables_init()
{
    // The class has to be registered before the infix loop below, because infixop_new allocates
    // from it.
    infixop_class = register_class(
        {"vxl_expr_infixop", QOR_METHOD(infixop_new), QOR_METHOD(plain_free), sizeof(vxl_expr_infixop)});
    if (!constants) {
        constants = hashtab_new(0);
        // The values live in the static table; the hash table holds their addresses.
        for (const constant &c : constant_table)
            hashtab_store(constants, gensym(c.name), const_cast<double *>(&c.value));
    }
    // Keyed by the infix spelling: "*" leads to the record whose prefix is "mult". A record that
    // could not be allocated is left out, and its operator is then not found.
    if (!infixes) {
        infixes = hashtab_new(0);
        for (const infix &i : infix_table)
            if (void *r = infixop_new(gensym(i.infix), gensym(i.prefix), i.precedence))
                hashtab_store(infixes, gensym(i.infix), r);
    }
}

} // namespace vxl::expr

using namespace vxl::expr;

extern "C" {

VXL_API long vxl_expr_wordisoperator(vxl_expr *x, qor_symbol *word)
{
    if (!word)
        return 0;
    if (vxl_op_fn_lookup(word) || functor_known(word) || vxl_expr_wordisexprop(x, word))
        return 1;
    return vxl_expr_wordisclass(nullptr, word) ? 1 : 0;
}

// Built-in constants are searched first, so an object's constant of the same name is hidden by
// them. The value is written only when the word is found. For a built-in it points into the const
// table, so callers may read through it but must not write.
VXL_API long vxl_expr_wordisconstant(vxl_expr *x, qor_symbol *word, double **value)
{
    void *v = nullptr;
    if (!word)
        return 0;
    if ((constants && hashtab_lookup(constants, word, &v) == QOR_ERR_NONE) ||
        (x && x->consthash && hashtab_lookup(x->consthash, word, &v) == QOR_ERR_NONE)) {
        if (value)
            *value = static_cast<double *>(v);
        return v ? 1 : 0;
    }
    return 0;
}

VXL_API void *vxl_expr_wordisexprop(vxl_expr *x, qor_symbol *word)
{
    void *v = nullptr;
    if (!x || !x->ophash || !word || hashtab_lookup(x->ophash, word, &v) != QOR_ERR_NONE)
        return nullptr;
    return v;
}

// The first argument is ignored. A call can load a host class as a side effect, and null does not
// tell a word that is too long from one that is no operator.
VXL_API qor_class *vxl_expr_wordisclass(void *, qor_symbol *word)
{
    if (!is_class_word(word))
        return nullptr;
    class_state state;
    return class_of_word(word, state);
}

VXL_API long vxl_expr_wordisfunctor(vxl_expr *, qor_symbol *word)
{
    return word && functor_known(word) ? 1 : 0;
}

// Strips the marker: "@size" gives the symbol "size".
VXL_API qor_symbol *vxl_expr_wordisattribute(vxl_expr *, qor_symbol *word)
{
    if (!starts_with(word, "@"))
        return nullptr;
    return gensym(word->s_name + 1);
}

// Asks the operator library and not the infix table, so precedence plays no part here.
VXL_API long vxl_expr_specialisinfix(vxl_expr *, qor_symbol *special)
{
    return special && vxl_op_fn_lookup(special) ? 1 : 0;
}

} // extern "C"
