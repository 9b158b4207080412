// The operator registry and its records ("vxl_op_fn"): the 98 operator names
// with their operand counts and one kernel per element type.
#include "matrix/op.hpp"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <array>
#include <iterator>
#include <string>

namespace {

qor_class *fn_class = nullptr;
// Written once during start-up, read without a lock afterwards.
qor_hashtab *registry = nullptr;

// Kernels in record order: char, long, float32, float64.
struct kernels {
    vxl_op_kernel c, l, f, d;
};

// A record of the registry. The inspector offers one word per operator for
// "op": the record's name when `word` is set.
struct op_def {
    const char *name;
    int64_t operands;
    kernels k;
    bool word = true;
};

#define K4(c, l, f, d)                                                                             \
    kernels                                                                                        \
    {                                                                                              \
        vxl_op_vector_##c##_char, vxl_op_vector_##l##_long, vxl_op_vector_##f##_float32,           \
            vxl_op_vector_##d##_float64                                                            \
    }
#define K_ALL(op) K4(op, op, op, op)
// Bitwise operations exist for the integers, the math functions for the
// floats; the other types pass their first input.
#define K_INT(op) K4(op, op, pass, pass)
#define K_FLOAT(op) K4(pass, pass, op, op)
// A word name and its symbol alias: two records with the same contents. The
// inspector's word is the alias, or with NAMED_PAIR the name.
#define PAIR(name, alias, n, k) {name, n, k, false}, {alias, n, k, true}
#define NAMED_PAIR(name, alias, n, k) {name, n, k, true}, {alias, n, k, false}

// In the order of the inspector's words. Registering only fills the hash
// table, so the order is the inspector's alone.
constexpr op_def table[] = {
    PAIR("mult", "*", 2, K_ALL(mult)),
    PAIR("div", "/", 2, K_ALL(div)),
    // "+" and "-" saturate in char; "+m" and "-m" wrap.
    PAIR("add", "+", 2, K4(adds, add, add, add)),
    NAMED_PAIR("sub", "-", 2, K4(subs, sub, sub, sub)),
    PAIR("flipdiv", "!/", 2, K_ALL(flipdiv)),
    PAIR("flipsub", "!-", 2, K_ALL(flipsub)),
    PAIR("addmod", "+m", 2, K_ALL(add)),
    PAIR("submod", "-m", 2, K_ALL(sub)),
    PAIR("mod", "%", 2, K_ALL(mod)),
    PAIR("flipmod", "!%", 2, K_ALL(flipmod)),
    {"min", 2, K_ALL(min)},
    {"max", 2, K_ALL(max)},
    {"avg", 2, K_ALL(avg)},
    {"abs", 1, K4(pass, abs, abs, abs)},
    {"absdiff", 2, K_ALL(absdiff)},
    {"pass", 1, K_ALL(pass)},
    PAIR("flippass", "!pass", 2, K_ALL(flippass)),
    {"fold", 2, K_FLOAT(fold)},
    {"wrap", 2, K_FLOAT(wrap)},
    PAIR("bitand", "&", 2, K_INT(bitand)),
    PAIR("bitor", "|", 2, K_INT(bitor)),
    PAIR("bitxor", "^", 2, K_INT(bitxor)),
    PAIR("bitnot", "~", 1, K_INT(bitnot)),
    PAIR("rshift", ">>", 2, K_INT(rshift)),
    PAIR("lshift", "<<", 2, K_INT(lshift)),
    PAIR("and", "&&", 2, K_ALL(and)),
    PAIR("or", "||", 2, K_ALL(or)),
    PAIR("not", "!", 1, K_ALL(not)),
    PAIR("gt", ">", 2, K_ALL(gt)),
    PAIR("lt", "<", 2, K_ALL(lt)),
    PAIR("gte", ">=", 2, K_ALL(gte)),
    PAIR("lte", "<=", 2, K_ALL(lte)),
    PAIR("eq", "==", 2, K_ALL(eq)),
    PAIR("neq", "!=", 2, K_ALL(neq)),
    PAIR("gtp", ">p", 2, K_ALL(gtp)),
    PAIR("ltp", "<p", 2, K_ALL(ltp)),
    PAIR("gtep", ">=p", 2, K_ALL(gtep)),
    PAIR("ltep", "<=p", 2, K_ALL(ltep)),
    PAIR("eqp", "==p", 2, K_ALL(eqp)),
    PAIR("neqp", "!=p", 2, K_ALL(neqp)),
    {"sin", 1, K_FLOAT(sin)},
    {"cos", 1, K_FLOAT(cos)},
    {"tan", 1, K_FLOAT(tan)},
    {"asin", 1, K_FLOAT(asin)},
    {"acos", 1, K_FLOAT(acos)},
    {"atan", 1, K_FLOAT(atan)},
    {"atan2", 2, K_FLOAT(atan2)},
    {"sinh", 1, K_FLOAT(sinh)},
    {"cosh", 1, K_FLOAT(cosh)},
    {"tanh", 1, K_FLOAT(tanh)},
    {"asinh", 1, K_FLOAT(asinh)},
    {"acosh", 1, K_FLOAT(acosh)},
    {"atanh", 1, K_FLOAT(atanh)},
    {"exp", 1, K_FLOAT(exp)},
    {"exp2", 1, K_FLOAT(exp2)},
    {"ln", 1, K_FLOAT(log)},
    {"log", 1, K_FLOAT(log)},
    {"log2", 1, K_FLOAT(log2)},
    {"log10", 1, K_FLOAT(log10)},
    {"hypot", 2, K_FLOAT(hypot)},
    {"pow", 2, K_FLOAT(pow)},
    {"sqrt", 1, K_FLOAT(sqrt)},
    {"ceil", 1, K_FLOAT(ceil)},
    {"floor", 1, K_FLOAT(floor)},
    {"round", 1, K_FLOAT(round)},
    {"trunc", 1, K_FLOAT(trunc)},
};
static_assert(std::size(table) == 98);

#undef NAMED_PAIR
#undef PAIR
#undef K_FLOAT
#undef K_INT
#undef K_ALL
#undef K4

// The inspector's words as one text, made when compiling: each word and a
// space, the last one's replaced by the terminator.
constexpr size_t words_size()
{
    size_t n = 0;
    for (const op_def &d : table)
        if (d.word)
            n += std::char_traits<char>::length(d.name) + 1;
    return n;
}

constexpr std::array<char, words_size()> inspector_words = [] {
    std::array<char, words_size()> text{};
    size_t at = 0;
    for (const op_def &d : table)
        if (d.word) {
            for (const char *c = d.name; *c; ++c)
                text[at++] = *c;
            text[at++] = ' ';
        }
    text[at - 1] = '\0';
    return text;
}();

vxl_op_fn *record_new(qor_symbol *name, int64_t operands)
{
    auto *fn = static_cast<vxl_op_fn *>(vxl_object_alloc(fn_class));
    if (!fn)
        return nullptr;
    fn->name = name;
    fn->operands = operands;
    fn->char_fn = fn->long_fn = fn->float32_fn = fn->float64_fn = vxl_op_vector_ignore;
    return fn;
}

void *vxl_op_fn_object_new(qor_symbol *name, long operands)
{
    return record_new(name, operands);
}

vxl_err vxl_op_fn_object_free(vxl_op_fn *)
{
    return VXL_ERR_NONE;
}

} // namespace

extern "C" {

VXL_API vxl_op_fn *vxl_op_fn_lookup(qor_symbol *name)
{
    void *fn = nullptr;
    if (!registry || !name || hashtab_lookup(registry, name, &fn) != QOR_ERR_NONE)
        return nullptr;
    return static_cast<vxl_op_fn *>(fn);
}

VXL_API vxl_err vxl_op_fn_store(qor_symbol *name, vxl_op_fn *fn)
{
    if (!registry || !name || !fn || vxl_op_fn_lookup(name))
        return VXL_ERR_GENERIC;
    return hashtab_store(registry, name, fn) == QOR_ERR_NONE ? VXL_ERR_NONE : VXL_ERR_GENERIC;
}

VXL_API vxl_op_kernel vxl_op_sym2fn(qor_symbol *name, qor_symbol *type)
{
    const vxl_op_fn *fn = vxl_op_fn_lookup(name);
    if (!fn)
        return vxl_op_vector_ignore;
    if (type == _vxl_sym_char)
        return fn->char_fn;
    if (type == _vxl_sym_long)
        return fn->long_fn;
    if (type == _vxl_sym_float32)
        return fn->float32_fn;
    if (type == _vxl_sym_float64)
        return fn->float64_fn;
    return vxl_op_vector_ignore;
}

VXL_API void vxl_op_vector_init(void)
{
    if (registry || !(registry = hashtab_new(0)))
        return;
    for (const op_def &d : table) {
        qor_symbol *name = gensym(d.name);
        if (vxl_op_fn *fn = record_new(name, d.operands)) {
            fn->char_fn = d.k.c;
            fn->long_fn = d.k.l;
            fn->float32_fn = d.k.f;
            fn->float64_fn = d.k.d;
            vxl_op_fn_store(name, fn);
        }
    }
}

} // extern "C"

namespace vxl {

const char *op_inspector_words()
{
    return inspector_words.data();
}

// The record class; the registry's records are instances of it.
void op_fn_class_init()
{
    fn_class = vxl_class_new("vxl_op_fn", QOR_METHOD(vxl_op_fn_object_new), QOR_METHOD(vxl_op_fn_object_free),
                             sizeof(vxl_op_fn), QOR_A_CANT, 0);
    if (fn_class)
        vxl_class_register(fn_class);
}

} // namespace vxl
