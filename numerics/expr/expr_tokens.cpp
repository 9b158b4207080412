// The token patterns and tokenising: each expression text becomes a flat
// list of token nodes under a fresh root. The patterns are compiled once at
// start-up and only read afterwards; match data is made per parse, since
// parses run on more than one thread.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "functors/functors.hpp"
#include "numerics/expr/expr.hpp"
#include "core/boundary.hpp"
#include "vexil/error.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <pcre2.h>

#include <cstdio>

namespace vxl::expr {

namespace {

struct compiled {
    const char *name;
    const char *text;
    pcre2_code *code;
};

// Alternatives of the token pattern, in this order: comma, opening and
// closing parenthesis, word, number, operator characters. Ordered
// alternation takes ">=" before ">" and a word wherever a letter starts.
compiled patterns[] = {
    {"re_token",
     R"re((\,)|(\()|(\))|((@?([a-z]|[A-Z])+\w*(\[[0-9]+\])?)(\.([a-z]|[A-Z])+\w*(\[[0-9]+\])*)?)|(([0-9]*\.?[0-9]+)|([0-9]+\.?[0-9]*))|(\*|\/|\+|\-|%|&&|&|\|\||\||>\=|>|<\=|<|\=\=|\=|\!\=|\!))re",
     nullptr},
    {"re_word", R"re(((@?([a-z]|[A-Z])+\w*(\[[0-9]+\])?)(\.([a-z]|[A-Z])+\w*(\[[0-9]+\])?)*))re", nullptr},
    {"re_number", R"re((([0-9]*\.?[0-9]+)|([0-9]+\.?[0-9]*)))re", nullptr},
    {"re_special", R"re((\*|\/|\+|\-|%|&&|&|\|\||\||>\=|>|<\=|<|\=\=|\=|\!\=|\!))re", nullptr},
};

// Bounds on one match, so that no text can make matching run away; the
// interpreter's backtracking depth grows with the length of a word.
constexpr uint32_t match_limit = 10'000'000;
constexpr uint32_t depth_limit = 100'000;
pcre2_match_context *context = nullptr;

using error_buffer = PCRE2_UCHAR[256];

// The library's text of an error code, or the code, written into the buffer:
// a failing start-up reports without allocating.
const char *error_text(int code, error_buffer &text)
{
    if (pcre2_get_error_message(code, text, sizeof text) < 0)
        std::snprintf(reinterpret_cast<char *>(text), sizeof text, "%d", code);
    return reinterpret_cast<const char *>(text);
}

bool compiled_all()
{
    for (const compiled &p : patterns)
        if (!p.code)
            return false;
    return true;
}

} // namespace

struct matcher {
    pcre2_match_data *data;
};

owned_matcher matcher_new()
{
    if (!compiled_all())
        return nullptr;
    owned_matcher m(new matcher{nullptr});
    m->data = pcre2_match_data_create_from_pattern(patterns[0].code, nullptr);
    return m->data ? std::move(m) : nullptr;
}

void matcher_free::operator()(matcher *m) const
{
    pcre2_match_data_free(m->data);
    delete m;
}

match find(matcher *m, pattern p, std::string_view text, size_t offset)
{
    const compiled &c = patterns[int(p)];
    const int rc = pcre2_match(c.code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), offset, 0,
                               m->data, context);
    if (rc < 0)
        return {rc, 0, 0};
    const PCRE2_SIZE *v = pcre2_get_ovector_pointer(m->data);
    return {rc, v[0], v[1]};
}

int64_t token_type(matcher *m, std::string_view text)
{
    if (text.size() == 1) {
        if (text[0] == ',')
            return VXL_EXPR_TOKEN_COMMA;
        if (text[0] == ')')
            return VXL_EXPR_TOKEN_RPAREN;
        if (text[0] == '(')
            return VXL_EXPR_TOKEN_LPAREN;
    }
    if (!m)
        return VXL_EXPR_TOKEN_UNKNOWN;
    const std::pair<pattern, int64_t> order[] = {{pattern::word, VXL_EXPR_TOKEN_WORD},
                                                 {pattern::number, VXL_EXPR_TOKEN_NUMBER},
                                                 {pattern::special, VXL_EXPR_TOKEN_SPECIAL}};
    for (auto [p, type] : order)
        if (find(m, p, text, 0).rc > 0)
            return type;
    return VXL_EXPR_TOKEN_UNKNOWN;
}

namespace {

// Appends a token of the text to tree i; false when it cannot be held.
bool append(vxl_expr *x, long i, matcher *m, const std::string &text)
{
    vxl_tree *tree = i >= 0 && i < VXL_EXPR_MAX ? x->tree[i] : nullptr;
    if (!tree) {
        vxl_object_error(x, "vxl.expr: no tree to append token");
        return false;
    }
    const int64_t type = token_type(m, text);
    qor_atom val;
    if (type == VXL_EXPR_TOKEN_NUMBER) {
        // Read in single precision, as the evaluator always has: 0.1 is
        // 0.10000000149011612 whatever the precision.
        float f = 0;
        if (std::sscanf(text.c_str(), "%f", &f) != 1) {
            vxl_object_error(x, "%s: bad number", text.c_str());
            f = 0;
        }
        vxl_atom_setfloat(&val, double(f));
    } else {
        vxl_atom_setsym(&val, gensym(text.c_str()));
    }
    vxl_tree_node *n = token_node(type, val);
    if (!n)
        return false;
    vxl_tree_node_appendchild(tree, n);
    return true;
}

bool is_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Where the token matched ends, or, for a word that goes on with further
// dotted parts ("noise.value" and ".cubicspline"), where the longest run of
// them that names a functor ends: a word holds at most two parts.
size_t functor_name_end(matcher *m, std::string_view text, const match &word)
{
    size_t end = word.end;
    if (!is_letter(text[word.start]))
        return end;
    for (size_t at = word.end; at + 1 < text.size() && text[at] == '.' && is_letter(text[at + 1]);) {
        const match part = find(m, pattern::token, text, at + 1);
        if (part.rc <= 0 || part.start != at + 1 || part.end - word.start > functor::longest_name)
            break;
        at = part.end;
        if (functor::registered_name(text.substr(word.start, at - word.start)))
            end = at;
    }
    return end;
}

// Appends the tokens of expression i to its fresh tree.
vxl_err tokenise(vxl_expr *x, long i)
{
    const owned_matcher owned = matcher_new();
    matcher *m = owned.get();
    if (!m) {
        vxl_object_error(x, "vxl.expr: no token patterns");
        return VXL_ERR_GENERIC;
    }
    qor_symbol *s = x->expr[i] ? x->expr[i] : _vxl_sym_nothing;
    const std::string_view text(s->s_name);
    long count = 0;
    for (size_t offset = 0; offset <= text.size();) {
        const match r = find(m, pattern::token, text, offset);
        if (r.rc == PCRE2_ERROR_NOMATCH)
            break;
        // A text cut short by a match error would parse as another
        // expression: it fails whole.
        if (r.rc < 0) {
            vxl_object_error(x, "vxl.expr: PCRE error %d", r.rc);
            return VXL_ERR_GENERIC;
        }
        if (r.rc == 0) {
            vxl_object_error(x, "vxl.expr: maximum substrings reached");
            return VXL_ERR_GENERIC;
        }
        if (++count > VXL_EXPR_MAX_TOKENS) {
            // Each node later holds a matrix of the output's size.
            vxl_object_error(x, "vxl.expr: expression too long");
            return VXL_ERR_GENERIC;
        }
        const size_t end = functor_name_end(m, text, r);
        if (!append(x, i, m, std::string(text.substr(r.start, end - r.start))))
            return VXL_ERR_OUT_OF_MEM;
        // No alternative matches empty text; the step is guarded all the same.
        offset = end > offset ? end : offset + 1;
    }
    return VXL_ERR_NONE;
}

} // namespace

} // namespace vxl::expr

using namespace vxl::expr;

extern "C" {

VXL_API void vxl_expr_pcre_init(void)
{
    if (!context) {
        context = pcre2_match_context_create(nullptr);
        if (context) {
            pcre2_set_match_limit(context, match_limit);
            pcre2_set_depth_limit(context, depth_limit);
        }
    }
    for (compiled &p : patterns) {
        if (p.code)
            continue;
        int code = 0;
        PCRE2_SIZE offset = 0;
        error_buffer text;
        p.code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(p.text), PCRE2_ZERO_TERMINATED, 0, &code, &offset,
                               nullptr);
        if (!p.code) {
            vxl_object_error(nullptr, "vxl.expr: PCRE error compiling %s (%s)", p.name, error_text(code, text));
            continue;
        }
        // The study step: without JIT, matching goes on in the interpreter.
        if (int rc = pcre2_jit_compile(p.code, PCRE2_JIT_COMPLETE); rc < 0)
            vxl_object_error(nullptr, "vxl.expr: PCRE error studying %s (%s)", p.name, error_text(rc, text));
    }
}

VXL_API void vxl_expr_pcre_dispose(void)
{
    for (compiled &p : patterns) {
        pcre2_code_free(p.code);
        p.code = nullptr;
    }
    pcre2_match_context_free(context);
    context = nullptr;
}

VXL_API long vxl_expr_token2type(const char *text)
{
    if (!text)
        return VXL_EXPR_TOKEN_UNKNOWN;
    return vxl::guarded(long(VXL_EXPR_TOKEN_UNKNOWN), [text] { return long(token_type(matcher_new().get(), text)); });
}

VXL_API void vxl_expr_append_token(vxl_expr *x, long i, const char *text)
{
    if (!x || !text)
        return;
    vxl::guarded([&] { append(x, i, matcher_new().get(), text); });
}

VXL_API vxl_err vxl_expr_sym2tok(vxl_expr *x, long i)
{
    if (!x || i < 0 || i >= VXL_EXPR_MAX)
        return VXL_ERR_INVALID_PTR;
    if (x->tree[i])
        vxl_object_free(x->tree[i]);
    x->tree[i] = vxl_tree_new();
    if (!x->tree[i])
        return VXL_ERR_OUT_OF_MEM;
    return vxl::guarded_err([&] { return tokenise(x, i); });
}

} // extern "C"
