/* The expression evaluator "vxl_expr": a matrix operator that holds up to 32
   text expressions, one per output plane, each parsed into a prefix tree of
   tree nodes (vexil/tree.h) whose things are tokens "vxl_expr_token".
   Setting the attribute "expr" parses; a calculation never does. */
#ifndef VEXIL_EXPR_H
#define VEXIL_EXPR_H

#include "vexil/matrix_info.h"
#include "vexil/tree.h"

VXL_BEGIN_DECLS

#define VXL_EXPR_MAX 32
/* Limits of one expression: more tokens, or parentheses and calls nested
   more deeply, and its parse fails. A chain of infix operators is one level
   however long. */
#define VXL_EXPR_MAX_TOKENS 4096
#define VXL_EXPR_MAX_DEPTH 256

typedef struct vxl_expr {
    qor_object ob;
    qor_symbol *expr[VXL_EXPR_MAX]; /* the empty symbol beyond the count */
    int64_t exprcount;
    int64_t curexpr;                /* the expression being parsed */
    vxl_tree *tree[VXL_EXPR_MAX];   /* null where the expression did not parse; owned */
    qor_symbol *precision;          /* element type of intermediate matrices */
    qor_hashtab *ophash;            /* extra call names; null, filled by nothing */
    qor_hashtab *consthash;         /* extra named constants (to float64); null */
    qor_hashtab *thirdhash;         /* null; freed with the object */
    int64_t verbose;                /* nonzero: dump every tree after each parse stage */
    int64_t curplane;
    int64_t cache;
} vxl_expr;

/* Token types. */
enum {
    VXL_EXPR_TOKEN_UNKNOWN = 0,
    VXL_EXPR_TOKEN_WORD = 1,
    VXL_EXPR_TOKEN_NUMBER = 2,
    VXL_EXPR_TOKEN_SPECIAL = 3,
    VXL_EXPR_TOKEN_LPAREN = 4,
    VXL_EXPR_TOKEN_RPAREN = 5,
    VXL_EXPR_TOKEN_COMMA = 6,
    VXL_EXPR_TOKEN_SEMI = 7,
    VXL_EXPR_TOKEN_GROUP = 8,
    VXL_EXPR_TOKEN_INOP = 9,
    VXL_EXPR_TOKEN_OP = 10,
    VXL_EXPR_TOKEN_VARIABLE = 11,
    VXL_EXPR_TOKEN_CONSTANT = 12,
    VXL_EXPR_TOKEN_ATTRIBUTE = 13
};

/* The thing of every node of an expression tree. */
typedef struct vxl_expr_token {
    qor_object ob;
    int64_t type;
    int64_t cached;    /* the node's matrix may be reused */
    int64_t converted; /* the node's children are in prefix form */
    qor_atom val;      /* a float for numbers, a long 0 for groups, else the text's symbol */
    void *data;        /* the node's result matrix; owned */
    void *evaluator;   /* of a functor call; owned */
    void *argmatrix;   /* of a functor call; owned */
    void *evalout;     /* a functor call's float32 result at any other precision; owned */
} vxl_expr_token;

/* A leaf's fill function: (evaluator, leaf, input list, calculation record,
   index, mode or plane, spare). */
typedef vxl_err (*vxl_expr_mxfn_fill)(vxl_expr *x, vxl_tree_node *leaf, void *inputs, vxl_matrix_info *calcinfo,
                                      int64_t index, int64_t mode, int64_t spare);

typedef struct vxl_expr_mxfn {
    qor_object ob;
    vxl_expr_mxfn_fill fn;
    int64_t index;
    int64_t mode;
    int64_t spare;
    int64_t inputdependent;
} vxl_expr_mxfn;

typedef struct vxl_expr_infixop {
    qor_object ob;
    qor_symbol *infix;
    qor_symbol *prefix; /* an operator of the operator library */
    int64_t precedence;
} vxl_expr_infixop;

/* Registers the classes, compiles the token patterns and fills the tables;
   run once by vxl_object_init. Returns 0. */
VXL_API long vxl_expr_init(void);
VXL_API vxl_expr *vxl_expr_new(void);
VXL_API vxl_err vxl_expr_free(vxl_expr *x);
/* The setter of "expr": one expression per atom (at most 32), then parses. */
VXL_API vxl_err vxl_expr_expr(vxl_expr *x, void *attr, long argc, qor_atom *argv);
/* Parses every expression; one that fails leaves its tree null. Returns 0. */
VXL_API vxl_err vxl_expr_parse(vxl_expr *x);
VXL_API long vxl_expr_resetsyms(vxl_expr *x);
VXL_API void vxl_expr_freetrees(vxl_expr *x);
/* Computes plane p of the first output from expression p modulo the count;
   a plane whose expression did not parse or cannot be prepared keeps its
   contents. 'INVP' when the object or output is missing, 'INVO' when the
   output has no data, else 0. */
VXL_API vxl_err vxl_expr_matrix_calc(vxl_expr *x, void *inputs, void *outputs);
/* Gives the node's children their node matrices for one calculation, filling
   the leaves that must be; *allcached tells whether every one of them may be
   reused. 0 or 'EROR'. */
VXL_API vxl_err vxl_expr_prepcalc(vxl_expr *x, vxl_tree_node *node, void *inputs, vxl_matrix_info *calcinfo,
                                  long *allcached);
/* The node's result matrix (owned by its token), or null. A root stands for
   its first child. */
VXL_API void *vxl_expr_treecalc(vxl_expr *x, vxl_tree_node *node);

/* Fill functions of the matrix-function table; 0, or 'EROR' when the leaf,
   its token or its node matrix is missing. */
VXL_API vxl_err vxl_expr_mxfn_dim(vxl_expr *x, vxl_tree_node *leaf, void *inputs, vxl_matrix_info *calcinfo,
                                  int64_t index, int64_t mode, int64_t spare);
/* mode 0: 0 to 1, 1: -1 to 1, 2: 0 to n - 1 across dimension index. */
VXL_API vxl_err vxl_expr_mxfn_norm(vxl_expr *x, vxl_tree_node *leaf, void *inputs, vxl_matrix_info *calcinfo,
                                   int64_t index, int64_t mode, int64_t spare);
/* The current plane of input index (0 without such an input). */
VXL_API vxl_err vxl_expr_mxfn_input(vxl_expr *x, vxl_tree_node *leaf, void *inputs, vxl_matrix_info *calcinfo,
                                    int64_t index, int64_t mode, int64_t spare);
/* Plane `mode` of input index. */
VXL_API vxl_err vxl_expr_mxfn_input_plane(vxl_expr *x, vxl_tree_node *leaf, void *inputs,
                                          vxl_matrix_info *calcinfo, int64_t index, int64_t mode, int64_t spare);
/* Any other name: the matrix registered under it ("name.p[j]" for plane j
   of "name"), or 0 when there is none. */
VXL_API vxl_err vxl_expr_mxfn_default(vxl_expr *x, vxl_tree_node *leaf);

/* The parse stages, each 0 or 'EROR'. */
VXL_API vxl_err vxl_expr_sym2tok(vxl_expr *x, long i);
VXL_API vxl_err vxl_expr_buildtree(vxl_expr *x, vxl_tree *tree);
VXL_API vxl_err vxl_expr_infix2prefix(vxl_expr *x, vxl_tree_node *node);
VXL_API vxl_err vxl_expr_cleantree(vxl_expr *x, vxl_tree_node *node);
VXL_API vxl_err vxl_expr_flattenconstants(vxl_expr *x, vxl_tree_node *node);

VXL_API long vxl_expr_token2type(const char *text);
VXL_API void vxl_expr_append_token(vxl_expr *x, long i, const char *text);
/* Classifiers of a word. */
VXL_API long vxl_expr_wordisoperator(vxl_expr *x, qor_symbol *word);
VXL_API long vxl_expr_wordisconstant(vxl_expr *x, qor_symbol *word, double **value);
VXL_API void *vxl_expr_wordisexprop(vxl_expr *x, qor_symbol *word);
/* The class of a "vxl." word that carries a matrix-operator description,
   or null. */
VXL_API qor_class *vxl_expr_wordisclass(void *ignored, qor_symbol *word);
VXL_API long vxl_expr_wordisfunctor(vxl_expr *x, qor_symbol *word);
VXL_API qor_symbol *vxl_expr_wordisattribute(vxl_expr *x, qor_symbol *word);
VXL_API long vxl_expr_specialisinfix(vxl_expr *x, qor_symbol *special);

/* The verbose dump: one posted line per node. */
VXL_API void vxl_expr_printtree(vxl_expr *x, long i);
VXL_API void vxl_expr_printtree_helper(vxl_expr *x, vxl_tree_node *node, long depth);

VXL_API void vxl_expr_pcre_init(void);
VXL_API void vxl_expr_pcre_dispose(void);

VXL_END_DECLS

#endif
