// What the parts of the expression evaluator share: its symbols, tokens,
// the tables made at start-up and the token patterns.
#pragma once

#include "core/class_spec.hpp"
#include "vexil/expr.h"

#include <memory>
#include <string>
#include <string_view>

namespace vxl::expr {

#define VXL_EXPR_SYMBOLS(S, T) S(op) S(sub) T(minus, "-") S(basis) S(setattr) S(vexil)
VXL_SYMBOLS(syms, VXL_EXPR_SYMBOLS);

// The destructor of the plain record classes, which own nothing.
vxl_err plain_free(void *);

// ---- tokens ----

// The node's token, or null for the root (or any thing that is not one).
vxl_expr_token *token_of(vxl_tree_node *n);
// A new node carrying a new token; null when either cannot be made.
vxl_tree_node *token_node(int64_t type, const qor_atom &val);
const char *type_name(int64_t type);
void token_class_init();

// ---- words ----

enum class word_kind { plain, call, refused };
// What a word is in a call position; a refused word has been reported.
word_kind classify(vxl_expr *x, qor_symbol *word);
// A class word: the word begins with "vxl.".
bool is_class_word(qor_symbol *word);
// Whether the functor registry knows the name under any category.
bool functor_known(qor_symbol *name);
const vxl_expr_infixop *infix_lookup(qor_symbol *infix);
void tables_init();

// ---- the token patterns ----

enum class pattern { token, word, number, special };
// A match from the offset: its start and end, or an error code below 0
// (PCRE2_ERROR_NOMATCH when there is none).
struct match {
    int rc;
    size_t start, end;
};
struct matcher;
struct matcher_free {
    void operator()(matcher *m) const;
};
using owned_matcher = std::unique_ptr<matcher, matcher_free>;
// Match data for one parse; null when the patterns were never compiled.
owned_matcher matcher_new();
match find(matcher *m, pattern p, std::string_view text, size_t offset);
int64_t token_type(matcher *m, std::string_view text);

// Depth of the deepest node, the root's children being at level 1; counted
// without recursion.
long levels(vxl_tree_node *root);

// Posts one line of the verbose dump, built without a fixed buffer.
void post_line(vxl_expr *x, std::string_view line);

// ---- evaluation ----

// The matrix-function table: dim[i], norm[i], snorm[i], cell[i], in[i] and
// in[i].p[j] for i and j below 32; built once by vxl_expr_init.
void mxfn_table_init();
const vxl_expr_mxfn *mxfn_lookup(qor_symbol *name);
// The input matrix an "in[i]" or "in[i].p[j]" leaf reads and the plane it
// reads there; null for any other leaf or an input that is not a matrix.
void *input_read(vxl_expr *x, const vxl_expr_mxfn *fn, void *inputs, int64_t &plane);

// Leaves whose values follow at most one dimension of the calculation
// (dim[i], norm[i], snorm[i], cell[i]): that dimension, -1 when they are
// the same everywhere; -2 for any other leaf.
int64_t line_axis(const vxl_expr_mxfn *fn, const vxl_matrix_info &calc);
// Such a leaf's values into `line`, a matrix of the calculation's type
// with the calculation's extent along the leaf's axis (dimension 0 for a
// leaf of none) and 1 in every other: the cells its node matrix holds there
// after its fill.
vxl_err fill_line(vxl_expr *x, const vxl_expr_mxfn *fn, const vxl_matrix_info &calc, void *line);

// The symbol value of a token, or null when it holds another kind of atom.
qor_symbol *symbol_of(const vxl_expr_token *t);
// Whether the child opens the attribute groups of a call.
bool starts_group(vxl_tree_node *child);
// Plane splane of src into plane dplane of dst, banded over the workers, for
// matrices of the same dimensions and the conversions char and float32 to
// float32 or char; false, with nothing written, for the general copy.
bool copy_plane_banded(void *dst, int64_t dplane, void *src, int64_t splane);
// Writes n contiguous cells of a node's values into one plane of dst's
// cells, dplanes apart, with the values copy_plane_banded gives.
using run_writer = void (*)(int64_t n, const void *src, void *dst, int64_t dplanes);
// The writer from plane splane of s into plane dplane of d where
// copy_plane_banded takes the pair; else null.
run_writer plane_writer(const vxl_matrix_info &d, int64_t dplane, const vxl_matrix_info &s, int64_t splane);
// Reads n cells of one plane of src, splanes apart, into contiguous cells,
// with the values copy_plane_banded gives.
using run_reader = void (*)(int64_t n, const void *src, int64_t splanes, void *dst);
// The reader from plane splane of s into the one-plane d, where
// copy_plane_banded takes the pair; else null.
run_reader plane_reader(const vxl_matrix_info &d, const vxl_matrix_info &s, int64_t splane);
// Reports an error code answered by what a call ran.
void report_code(vxl_expr *x, const char *what, vxl_err code);
// The arguments of a call: its children before the attribute groups.
long positional_count(vxl_tree_node *node);
// Calls through the functor evaluator and through a matrix-operator class:
// the node matrix filled, or null.
void *functor_call(vxl_expr *x, vxl_tree_node *node, vxl_expr_token *t);
void *class_call(vxl_expr *x, vxl_tree_node *node, vxl_expr_token *t, qor_class *c);

} // namespace vxl::expr
