// Evaluating the parsed expressions over whole matrices: every node owns a
// one-plane matrix of the output's size and precision, made on first use
// and reused between calculations while nothing it depends on can have
// changed; each output plane is computed from one tree and copied into the
// output.
#include "functors/evaluate.hpp"
#include "matrix/op.hpp"
#include "numerics/expr/expr.hpp"
#include "core/boundary.hpp"
#include "vexil/error.h"
#include "vexil/frommatrix.h"
#include "vexil/matrix.h"
#include "vexil/object.h"
#include "vexil/parallel.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace vxl::expr {

namespace {

struct object_free {
    void operator()(void *m) const { vxl_object_free(m); }
};
using owned_matrix = std::unique_ptr<void, object_free>;

// Pins a matrix's data for a scope and gives the previous state back.
class lock_scope {
public:
    explicit lock_scope(void *m) : m_(m), kept_(state(m, 1)) {}
    ~lock_scope() { state(m_, kept_); }
    lock_scope(const lock_scope &) = delete;
    lock_scope &operator=(const lock_scope &) = delete;

private:
    static long state(void *m, long s)
    {
        return long(reinterpret_cast<intptr_t>(vxl_object_method(m, _vxl_sym_lock, as_arg(s))));
    }
    void *m_;
    long kept_;
};

void *data_of(void *m)
{
    void *d = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &d);
    return d;
}

vxl_matrix_info info_of(void *m)
{
    vxl_matrix_info i{};
    vxl_object_method(m, _vxl_sym_getinfo, &i);
    return i;
}

// Whether the node matrix already has the calculation's layout (and data).
bool same_layout(const vxl_matrix_info &m, const vxl_matrix_info &calc)
{
    if (m.size <= 0 || m.type != calc.type || m.planecount != 1 || m.dimcount != calc.dimcount)
        return false;
    const int64_t n = std::clamp<int64_t>(calc.dimcount, 0, VXL_MATRIX_MAX_DIMCOUNT);
    return std::equal(calc.dim, calc.dim + n, m.dim);
}

const char *text_of(const vxl_expr_token *t)
{
    qor_symbol *s = symbol_of(t);
    return s ? s->s_name : "";
}

// The child's node matrix, made or given the calculation's layout; false
// (reported) when memory runs out. `all` falls to 0 when it cannot be reused.
bool prepare_matrix(vxl_expr *x, vxl_expr_token *t, const vxl_matrix_info &calc, long &all)
{
    if (!t->data) {
        t->data = vxl_matrix_new(&calc);
        t->cached = 0;
        all = 0;
    } else {
        // A node computed only in tiles left its matrix behind.
        const bool stale = t->cached < 0;
        t->cached = x->cache;
        if (stale || !same_layout(info_of(t->data), calc)) {
            t->cached = 0;
            all = 0;
        }
        if (!all)
            vxl_object_method(t->data, _vxl_sym_setinfo, &calc);
    }
    if (t->data && data_of(t->data))
        return true;
    t->cached = 0;
    all = 0;
    vxl_object_error(x, "vxl.expr: could not make a node matrix");
    return false;
}

// A leaf the tiled pass forms itself, its node matrix left as it was: an
// input read straight from its input, converted as the leaf's copy would
// convert it, or, when no node matrix is kept between calculations, a
// number (fn null) or a leaf of line_axis made as one line of its values.
struct direct_leaf {
    vxl_expr_token *t;
    vxl_tree_node *leaf;
    const vxl_expr_mxfn *fn;
    void *source; // null for a line
    int64_t plane;
    run_reader read;
};

bool read_direct(vxl_expr *x, vxl_tree_node *leaf, const vxl_expr_mxfn *fn, void *inputs,
                 const vxl_matrix_info &calc, std::vector<direct_leaf> *direct)
{
    if (!direct)
        return false;
    vxl_expr_token *t = token_of(leaf);
    if (x->cache == 0 && (!fn || line_axis(fn, calc) > -2)) {
        direct->push_back({t, leaf, fn, nullptr, 0, nullptr});
        return true;
    }
    int64_t plane = 0;
    void *in = fn ? input_read(x, fn, inputs, plane) : nullptr;
    const run_reader read = in ? plane_reader(info_of(t->data), info_of(in), plane) : nullptr;
    if (read)
        direct->push_back({t, leaf, fn, in, plane, read});
    return read != nullptr;
}

// What the preparation skipped for a leaf the pass did not form after all.
void fill_leaf(vxl_expr *x, const direct_leaf &d, void *inputs, vxl_matrix_info &calc)
{
    if (d.fn)
        d.fn->fn(x, d.leaf, inputs, &calc, d.fn->index, d.fn->mode, d.fn->spare);
    else
        vxl_object_method(d.t->data, _vxl_sym_setall, as_arg(1), &d.t->val);
}

// One node whose operands are being prepared: the next child, whether all
// of them may be reused so far, and the error met.
struct prep_frame {
    vxl_tree_node *node;
    long next = 0;
    long all = 1;
    vxl_err err = VXL_ERR_NONE;
};

// The operands of a node, and of every call below it, with their own stack:
// an operator chain is as deep as it is long.
// Leaves the tiled pass forms itself go to `direct` when it is given.
vxl_err prepare(vxl_expr *x, vxl_tree_node *node, void *inputs, vxl_matrix_info *calc, long *allcached,
                std::vector<direct_leaf> *direct = nullptr)
{
    std::vector<prep_frame> stack{{node}};
    for (;;) {
        prep_frame &f = stack.back();
        vxl_tree_node *child = f.next < vxl_tree_node_getchildcount(f.node) ? vxl_tree_node_getchild(f.node, f.next++)
                                                                             : nullptr;
        // Attribute groups, from the first "@name" on, are values, not operands.
        if (!child || starts_group(child)) {
            const prep_frame done = f;
            stack.pop_back();
            if (stack.empty()) {
                if (allcached)
                    *allcached = done.all;
                return done.err;
            }
            prep_frame &up = stack.back();
            if (done.err)
                up.err = VXL_ERR_GENERIC;
            if (!done.all)
                token_of(done.node)->cached = up.all = 0;
            continue;
        }
        vxl_expr_token *t = token_of(child);
        if (!t)
            continue;
        if (!prepare_matrix(x, t, *calc, f.all)) {
            f.err = VXL_ERR_GENERIC;
            continue;
        }
        switch (t->type) {
        case VXL_EXPR_TOKEN_NUMBER:
            if (!t->cached && !read_direct(x, child, nullptr, inputs, *calc, direct))
                vxl_object_method(t->data, _vxl_sym_setall, as_arg(1), &t->val);
            break;
        case VXL_EXPR_TOKEN_VARIABLE:
            if (const vxl_expr_mxfn *fn = mxfn_lookup(symbol_of(t))) {
                if (fn->inputdependent)
                    t->cached = f.all = 0;
                if (!t->cached && fn->fn && !read_direct(x, child, fn, inputs, *calc, direct))
                    fn->fn(x, child, inputs, calc, fn->index, fn->mode, fn->spare);
            } else {
                // A registered matrix may change between calculations: such
                // a leaf is read afresh and nothing above it is reused.
                t->cached = f.all = 0;
                if (vxl_expr_mxfn_default(x, child)) {
                    vxl_object_error(x, "vxl.expr: could not resolve variable %s", text_of(t));
                    f.err = VXL_ERR_GENERIC;
                }
            }
            break;
        case VXL_EXPR_TOKEN_OP:
            stack.push_back({child}); // f is not used again before it is back on top
            break;
        default:
            vxl_object_error(x, "vxl.expr: could not resolve variable %s", text_of(t));
            f.err = VXL_ERR_GENERIC;
            break;
        }
    }
}

void *evaluate(vxl_expr *x, vxl_tree_node *node);

// An operator of the operator library over the first one or two children;
// the first one's result is given when the caller has computed it.
void *op_call(vxl_expr *x, vxl_tree_node *node, vxl_expr_token *t, const vxl_op_fn *fn, void *first)
{
    qor_symbol *name = symbol_of(t);
    const long k = fn->operands == 1 ? 1 : 2;
    qor_atom args[3];
    long n = 0;
    vxl_atom_setsym(&args[n++], name);
    for (long i = 0; i < k; ++i) {
        vxl_tree_node *child = vxl_tree_node_getchild(node, i);
        if (!child || !token_of(child)) {
            vxl_object_error(x, "vxl.expr: missing arguments to op %s", name->s_name);
            continue;
        }
        void *m = i == 0 && first ? first : evaluate(x, child);
        if (!m) {
            vxl_object_error(x, "vxl.expr: null matrix in vxl_expr_treecalc");
            continue;
        }
        vxl_atom_setobj(&args[n++], m);
    }
    if (vxl_tree_node_getchildcount(node) > k)
        vxl_object_post(x, "warning: extra arguments to op %s", name->s_name);
    vxl_object_method(t->data, syms().op, as_arg(n), args);
    return t->data;
}

// The library operator of a node whose first operand is an operator to be
// computed again, and so on down (a-b-c is sub(sub(a,b),c)): the chain is
// gathered down the first operands and computed from the innermost out, so
// that its length costs no depth of calls.
void *op_chain(vxl_expr *x, vxl_tree_node *node, vxl_expr_token *t, const vxl_op_fn *fn)
{
    struct link {
        vxl_tree_node *node;
        vxl_expr_token *t;
        const vxl_op_fn *fn;
    };
    std::vector<link> chain{{node, t, fn}};
    for (;;) {
        vxl_tree_node *first = vxl_tree_node_getchild(chain.back().node, 0);
        vxl_expr_token *ft = token_of(first);
        const bool computed = ft && ft->type == VXL_EXPR_TOKEN_OP && ft->data && ft->cached <= 0;
        const vxl_op_fn *ffn = computed ? vxl_op_fn_lookup(symbol_of(ft)) : nullptr;
        if (!ffn)
            break;
        chain.push_back({first, ft, ffn});
    }
    void *inner = nullptr;
    for (auto l = chain.rbegin(); l != chain.rend(); ++l)
        inner = op_call(x, l->node, l->t, l->fn, inner);
    return inner;
}

void *evaluate(vxl_expr *x, vxl_tree_node *node)
{
    vxl_expr_token *t = token_of(node);
    if (!t) // the root stands for its first child
        t = token_of(node = vxl_tree_node_getchild(node, 0));
    if (!t)
        return nullptr;
    if (t->cached > 0 && t->data)
        return t->data;
    if (t->type == VXL_EXPR_TOKEN_NUMBER || t->type == VXL_EXPR_TOKEN_VARIABLE)
        return t->data;
    qor_symbol *name = symbol_of(t);
    if (t->type != VXL_EXPR_TOKEN_OP || !t->data || !name)
        return nullptr;
    if (const vxl_op_fn *fn = vxl_op_fn_lookup(name))
        return op_chain(x, node, t, fn);
    if (functor_known(name))
        return functor_call(x, node, t);
    if (qor_class *c = vxl_expr_wordisclass(nullptr, name))
        return class_call(x, node, t, c);
    return nullptr; // a name only the per-object operator table knows
}

// ---- operator trees a tile at a time ----
// A tree whose operator nodes all have a library kernel for the precision,
// or are functor calls over float32 nodes, is computed per band of rows, in
// tiles of a row that start at multiples of the tile from the row's start:
// every element then takes the path it takes when the kernel runs over the
// whole row. Nodes whose matrices can serve a later calculation write them;
// the others live in a tile of scratch.

constexpr int64_t tile_cells = 128;

int64_t element_of(qor_symbol *type)
{
    if (type == _vxl_sym_char)
        return 1;
    if (type == _vxl_sym_long || type == _vxl_sym_float32)
        return 4;
    return type == _vxl_sym_float64 ? 8 : 0;
}

// A node's values in the pass: rows of its node matrix, or, when scratch is
// not below 0, that tile of the scratch.
struct slot {
    char *rows = nullptr;
    int64_t stride = 0;
    int64_t scratch = -1;
    // An input read into the scratch tile: its reader, bytes per cell and planes.
    run_reader read = nullptr;
    int64_t cell = 0, planes = 0;
    // Whether the scratch tile holds copies of the row's one value.
    bool spread = false;
    // Whether the values are the same along each row.
    bool row_constant = false;
};

// A functor call's value runs over the slots of its arguments.
struct call_step {
    vxl::functor::value_runs runs;
    std::vector<int64_t> args;
};

// One kernel from its operands' slots into its node's slot, or a call when
// kernel is null. A step whose operands are the same along each row writes
// scratch that holds, for tiles of one row and length, the same values: it
// runs once per row and tile length.
struct step {
    vxl_op_kernel kernel;
    int64_t in1, in2, out;
    bool once_per_row = false;
    const call_step *call = nullptr;
};

struct tile_plan {
    std::vector<slot> slots;
    std::vector<step> steps; // children before their parents
    std::vector<vxl_expr_token *> fused;
    std::vector<owned_matrix> lines; // the values of the line leaves
    std::vector<std::unique_ptr<call_step>> calls;
    int64_t element = 0, width = 0, scratch = 0, root = -1;
    // The output plane the root's tiles are written to.
    run_writer write = nullptr;
    char *out = nullptr; // at the plane's first cell
    int64_t outstride = 0, outcell = 0, outplanes = 0;
    // Whether it reads a node matrix that the next plane's preparation fills
    // afresh (a registered matrix, an input copied into its leaf).
    bool refilled = false;
};

// Plans run in one pass, in their order within each tile, with the inputs
// they read pinned until it has run.
struct tile_batch {
    std::vector<tile_plan> plans;
    std::vector<std::unique_ptr<lock_scope>> pinned;
};

// How the pass computes an operator node: through a library kernel, or as
// a call of a functor over float32 nodes through the evaluator an earlier
// calculation made for it; neither when operands is 0.
struct tile_op {
    vxl_op_kernel kernel = nullptr;
    bool call = false;
    int64_t operands = 0;
};

tile_op op_for_tiles(vxl_tree_node *node, const vxl_expr_token *t, qor_symbol *type)
{
    qor_symbol *name = t && t->type == VXL_EXPR_TOKEN_OP ? symbol_of(t) : nullptr;
    if (!name)
        return {};
    tile_op op;
    if (const vxl_op_fn *fn = vxl_op_fn_lookup(name)) {
        op.kernel = vxl_op_sym2fn(name, type);
        if (!op.kernel || op.kernel == vxl_op_vector_ignore)
            return {};
        op.operands = fn->operands == 1 ? 1 : 2;
        if (vxl_tree_node_getchildcount(node) != op.operands)
            return {};
    } else {
        if (type != _vxl_sym_float32 || !t->evaluator || !functor_known(name))
            return {};
        op.call = true;
        op.operands = positional_count(node);
        if (op.operands > VXL_MATRIX_MAX_PLANECOUNT)
            return {};
    }
    for (int64_t i = 0; i < op.operands; ++i) {
        vxl_tree_node *child = vxl_tree_node_getchild(node, i);
        if (!child || !token_of(child) || starts_group(child))
            return {};
    }
    return op;
}

// A line leaf's values, made for the pass: a line along dimension 0 is read
// in every row, one along dimension 1 spread over the scratch tile of each row.
bool line_slot(vxl_expr *x, const direct_leaf &d, const vxl_matrix_info &calc, tile_plan &plan, slot &s)
{
    const int64_t along = d.fn ? line_axis(d.fn, calc) : -1, axis = std::max<int64_t>(along, 0);
    vxl_matrix_info layout = calc;
    std::fill(std::begin(layout.dim), std::end(layout.dim), 1);
    layout.dim[axis] = calc.dim[axis];
    owned_matrix line(vxl_matrix_new(&layout));
    char *data = line ? static_cast<char *>(data_of(line.get())) : nullptr;
    if (!data)
        return false;
    if (d.fn ? fill_line(x, d.fn, calc, line.get()) != VXL_ERR_NONE
             : vxl_err(intptr_t(vxl_object_method(line.get(), _vxl_sym_setall, as_arg(1), &d.t->val))))
        return false;
    if (axis == 1)
        s = {data, info_of(line.get()).dimstride[1], plan.scratch++, nullptr, 0, 0, true};
    else
        s = {data, 0};
    s.row_constant = along != 0;
    plan.lines.push_back(std::move(line));
    return true;
}

// A leaf of the pass: a prepared number or variable, a leaf formed by the
// pass, or a node reused from an earlier calculation; varies tells whether
// the values follow the inputs.
bool leaf_slot(vxl_expr *x, const vxl_expr_token *t, const std::vector<direct_leaf> &direct,
               const vxl_matrix_info &calc, tile_plan &plan, slot &s, bool &varies)
{
    const bool reused = t->type == VXL_EXPR_TOKEN_OP && t->cached > 0;
    if (!t->data || !(reused || t->type == VXL_EXPR_TOKEN_NUMBER || t->type == VXL_EXPR_TOKEN_VARIABLE))
        return false;
    const auto d = std::find_if(direct.begin(), direct.end(), [t](const direct_leaf &l) { return l.t == t; });
    if (d != direct.end() && !d->source) {
        if (!line_slot(x, *d, calc, plan, s))
            return false;
    } else if (d != direct.end()) {
        const vxl_matrix_info i = info_of(d->source);
        s = {static_cast<char *>(data_of(d->source)) + d->plane * (i.dimstride[0] / i.planecount),
             i.dimstride[1],
             plan.scratch++,
             d->read,
             i.dimstride[0],
             i.planecount};
    } else {
        s = {static_cast<char *>(data_of(t->data)), info_of(t->data).dimstride[1]};
    }
    if (t->type == VXL_EXPR_TOKEN_VARIABLE) {
        const vxl_expr_mxfn *fn = mxfn_lookup(symbol_of(t));
        varies = !fn || fn->inputdependent;
    }
    return s.rows != nullptr;
}

// The steps of the tree under `top`, walked with a stack of its own; false
// when some node is not for the pass.
bool plan_tiles(vxl_expr *x, vxl_tree_node *top, const vxl_matrix_info &calc, bool keep_root,
                const std::vector<direct_leaf> &direct, tile_plan &plan)
{
    struct frame {
        vxl_tree_node *node;
        vxl_expr_token *t;
        tile_op op;
        int64_t next = 0;
        int64_t in[VXL_MATRIX_MAX_PLANECOUNT] = {-1, -1};
        bool varies = false;
        bool row_constant = true;
    };
    std::vector<frame> stack;
    auto push = [&](vxl_tree_node *node, vxl_expr_token *t) {
        const tile_op op = op_for_tiles(node, t, calc.type);
        if (op.operands)
            stack.push_back({node, t, op});
        return op.operands != 0;
    };
    if (!push(top, token_of(top)))
        return false;
    while (!stack.empty()) {
        frame &f = stack.back();
        if (f.next < f.op.operands) {
            vxl_tree_node *child = vxl_tree_node_getchild(f.node, f.next);
            vxl_expr_token *t = token_of(child);
            if (t->type == VXL_EXPR_TOKEN_OP && t->cached <= 0) {
                if (!push(child, t)) // f is not used again before it is back on top
                    return false;
                continue;
            }
            slot s;
            bool varies = false;
            if (!leaf_slot(x, t, direct, calc, plan, s, varies))
                return false;
            f.varies |= varies;
            f.row_constant &= s.row_constant;
            plan.refilled |= varies && !s.read;
            f.in[f.next++] = int64_t(plan.slots.size());
            plan.slots.push_back(s);
            continue;
        }
        const frame done = f;
        stack.pop_back();
        const int64_t id = int64_t(plan.slots.size());
        if ((x->cache && !done.varies) || (stack.empty() && keep_root)) {
            plan.slots.push_back({static_cast<char *>(data_of(done.t->data)), info_of(done.t->data).dimstride[1]});
            if (!plan.slots.back().rows)
                return false;
        } else {
            plan.slots.push_back({nullptr, 0, plan.scratch++});
            plan.fused.push_back(done.t);
        }
        plan.slots.back().row_constant = done.row_constant;
        const bool once = done.row_constant && plan.slots[size_t(id)].scratch >= 0;
        if (done.op.call) {
            auto call = std::make_unique<call_step>();
            if (!vxl::functor::open_value_runs(done.t->evaluator, long(done.op.operands), calc, call->runs))
                return false;
            call->args.assign(done.in, done.in + done.op.operands);
            plan.steps.push_back({nullptr, -1, -1, id, once, call.get()});
            plan.calls.push_back(std::move(call));
        } else {
            plan.steps.push_back({done.op.kernel, done.in[0], done.in[1], id, once});
        }
        if (!stack.empty()) {
            frame &up = stack.back();
            up.in[up.next++] = id;
            up.varies |= done.varies;
            up.row_constant &= done.row_constant;
        }
    }
    plan.root = int64_t(plan.slots.size()) - 1;
    return true;
}

// n copies of the cell of e bytes at `value`.
void spread(int64_t n, const char *value, int64_t e, char *out)
{
    auto copies = [&](auto cell) {
        std::memcpy(&cell, value, sizeof cell);
        std::fill_n(reinterpret_cast<decltype(cell) *>(out), n, cell);
    };
    if (e == 1)
        copies(uint8_t());
    else if (e == 4)
        copies(uint32_t());
    else
        copies(uint64_t());
}

void run_tiles(const tile_batch *batch, int64_t dimcount, int64_t *dim, int64_t, vxl_matrix_info *, void *,
               vxl_parallel_band *band)
{
    const int64_t rows = dimcount >= 2 ? dim[1] : 1, first = band ? band->rowoffset : 0;
    // Each plan's scratch of its own, kept from tile to tile.
    const size_t count = batch->plans.size();
    std::vector<size_t> base(count);
    size_t bytes = 0, slots = 0;
    for (size_t q = 0; q < count; ++q) {
        const tile_plan &plan = batch->plans[q];
        base[q] = bytes;
        bytes += size_t(plan.scratch * tile_cells * plan.element + 7) / 8 * 8;
        slots = std::max(slots, plan.slots.size());
    }
    std::vector<double> scratch(bytes / 8);
    std::vector<vxl_op_vecdata> at(slots);
    const int64_t width = batch->plans.front().width;
    for (int64_t j = first; j < first + rows; ++j)
        for (int64_t i = 0; i < width; i += tile_cells) {
            const int64_t n = std::min(tile_cells, width - i);
            // Whether the last tile was of this row and length.
            const bool again = i > 0 && n == tile_cells;
            for (size_t q = 0; q < count; ++q) {
                const tile_plan &plan = batch->plans[q];
                const int64_t e = plan.element;
                char *tiles = reinterpret_cast<char *>(scratch.data()) + base[q];
                for (size_t k = 0; k < plan.slots.size(); ++k) {
                    const slot &s = plan.slots[k];
                    if (s.scratch < 0) {
                        at[k] = {s.rows + j * s.stride + i * e, 1};
                        continue;
                    }
                    at[k] = {tiles + s.scratch * tile_cells * e, 1};
                    if (s.read)
                        s.read(n, s.rows + j * s.stride + i * s.cell, s.planes, at[k].p);
                    else if (s.spread && !again)
                        spread(n, s.rows + j * s.stride, e, static_cast<char *>(at[k].p));
                }
                for (const step &s : plan.steps) {
                    if (s.once_per_row && again)
                        continue;
                    if (s.call) {
                        const float *coords[VXL_MATRIX_MAX_PLANECOUNT];
                        for (size_t k = 0; k < s.call->args.size(); ++k)
                            coords[k] = static_cast<const float *>(at[size_t(s.call->args[k])].p);
                        s.call->runs.eval(coords, n, static_cast<float *>(at[size_t(s.out)].p));
                    } else { // a one-operand kernel never reads its second
                        s.kernel(n, nullptr, &at[size_t(s.in1)], &at[size_t(s.in2 < 0 ? s.out : s.in2)],
                                 &at[size_t(s.out)]);
                    }
                }
                if (plan.write)
                    plan.write(n, at[size_t(plan.root)].p, plan.out + j * plan.outstride + i * plan.outcell,
                               plan.outplanes);
            }
        }
}

// Runs the batch's plans over the calculation's extents and empties it.
void run_batch(tile_batch &batch, const vxl_matrix_info &calc)
{
    if (!batch.plans.empty()) {
        int64_t dim[VXL_MATRIX_MAX_DIMCOUNT];
        std::copy(std::begin(calc.dim), std::end(calc.dim), dim);
        vxl_matrix_info band = calc;
        vxl_parallel_ndim_simplecalc1(VXL_PARALLEL_NDIM_FN(run_tiles), &batch, calc.dimcount, dim, 1, &band,
                                      nullptr, VXL_PARALLEL_WHOLE);
    }
    batch.plans.clear();
    batch.pinned.clear();
}

// Whether every node of the tree is an operator with a kernel for the
// precision or a functor call the pass takes, over numbers, variables and
// such nodes.
bool tileable(vxl_tree *tree, const vxl_matrix_info &calc)
{
    if (calc.dimcount < 1 || calc.dimcount > 2)
        return false;
    std::vector<vxl_tree_node *> todo{vxl_tree_node_getchild(tree, 0)};
    while (!todo.empty()) {
        vxl_tree_node *node = todo.back();
        todo.pop_back();
        const int64_t operands = op_for_tiles(node, token_of(node), calc.type).operands;
        if (!operands)
            return false;
        for (int64_t i = 0; i < operands; ++i) {
            vxl_tree_node *child = vxl_tree_node_getchild(node, i);
            const int64_t type = token_of(child)->type;
            if (type == VXL_EXPR_TOKEN_OP)
                todo.push_back(child);
            else if (type != VXL_EXPR_TOKEN_NUMBER && type != VXL_EXPR_TOKEN_VARIABLE)
                return false;
        }
    }
    return true;
}

enum class tiled { no, into_output, into_root };

// The prepared tree into plane p of the output through the pass, or into
// the root's node matrix when the output takes the general copy; no, with
// nothing computed, when the tree is not for the pass. A plan that writes
// the output and reads nothing the next plane's preparation refills joins
// the batch, which runs when a plane cannot wait for it or after the last.
tiled calculate_tiles(vxl_expr *x, vxl_tree *tree, const vxl_matrix_info &calc, void *out, int64_t p,
                      const std::vector<direct_leaf> &direct, tile_batch &batch)
{
    vxl_expr_token *t = token_of(vxl_tree_node_getchild(tree, 0));
    if (!t || !t->data || t->cached > 0)
        return tiled::no;
    for (const direct_leaf &d : direct)
        if (d.source)
            batch.pinned.push_back(std::make_unique<lock_scope>(d.source));
    const vxl_matrix_info o = info_of(out);
    tile_plan plan;
    plan.write = plane_writer(o, p, info_of(t->data), 0);
    plan.element = element_of(calc.type);
    plan.width = calc.dim[0];
    if (!plan_tiles(x, vxl_tree_node_getchild(tree, 0), calc, !plan.write, direct, plan))
        return tiled::no;
    if (plan.write) {
        plan.out = static_cast<char *>(data_of(out)) + p * (o.dimstride[0] / o.planecount);
        plan.outstride = o.dimstride[1];
        plan.outcell = o.dimstride[0];
        plan.outplanes = o.planecount;
    }
    for (vxl_expr_token *f : plan.fused)
        f->cached = -1;
    for (const direct_leaf &d : direct)
        if (!d.source)
            d.t->cached = -1;
    const bool into_output = plan.write, waits = plan.write && !plan.refilled;
    batch.plans.push_back(std::move(plan));
    if (!waits)
        run_batch(batch, calc);
    return into_output ? tiled::into_output : tiled::into_root;
}

// Plane p of the output: the tree's result, converted to the output's type.
// "EROR" when the expression has no value; the plane is then left as it was.
vxl_err calculate_plane(vxl_expr *x, vxl_tree *tree, void *inputs, vxl_matrix_info &calc, void *out, int64_t p,
                        tile_batch &batch)
{
    long all = 1;
    std::vector<direct_leaf> direct;
    const bool tiles = tree && tileable(tree, calc);
    if (!tree || prepare(x, tree, inputs, &calc, &all, tiles ? &direct : nullptr))
        return VXL_ERR_GENERIC;
    const tiled pass = tiles ? calculate_tiles(x, tree, calc, out, p, direct, batch) : tiled::no;
    if (pass == tiled::into_output)
        return VXL_ERR_NONE;
    if (pass == tiled::no) {
        // The batch may compute node matrices this tree shares; and the
        // leaves the pass would have read are filled.
        run_batch(batch, calc);
        for (const direct_leaf &d : direct)
            fill_leaf(x, d, inputs, calc);
    }
    void *m = pass == tiled::into_root ? token_of(vxl_tree_node_getchild(tree, 0))->data : evaluate(x, tree);
    if (!m)
        return VXL_ERR_GENERIC;
    if (copy_plane_banded(out, p, m, 0))
        return VXL_ERR_NONE;
    vxl_matrix_frommatrix_info planes{};
    std::fill(std::begin(planes.planemap), std::end(planes.planemap), -1);
    planes.planemap[p] = 0;
    vxl_object_method(out, _vxl_sym_frommatrix, m, &planes);
    return VXL_ERR_NONE;
}

} // namespace

qor_symbol *symbol_of(const vxl_expr_token *t)
{
    return t && t->val.a_type == QOR_A_SYM ? vxl_atom_getsym(&t->val) : nullptr;
}

bool starts_group(vxl_tree_node *child)
{
    const qor_symbol *s = symbol_of(token_of(child));
    return s && s->s_name[0] == '@';
}

void report_code(vxl_expr *x, const char *what, vxl_err code)
{
    const auto c = uint32_t(code);
    vxl_object_error(x, "vxl.expr: %s failed with '%c%c%c%c'", what, char(c >> 24), char(c >> 16), char(c >> 8),
                     char(c));
}

} // namespace vxl::expr

using namespace vxl::expr;

extern "C" {

VXL_API vxl_err vxl_expr_matrix_calc(vxl_expr *x, void *inputs, void *outputs)
{
    void *out = x && outputs ? vxl_object_method(outputs, _vxl_sym_getindex, vxl::as_arg(0)) : nullptr;
    if (!out)
        return VXL_ERR_INVALID_PTR;
    lock_scope pinned(out);
    const vxl_matrix_info info = info_of(out);
    if (!data_of(out))
        return VXL_ERR_INVALID_OUTPUT;
    // Node matrices own their data whatever the output's storage.
    vxl_matrix_info calc = info;
    calc.type = x->precision;
    calc.planecount = 1;
    calc.flags = 0;
    const int64_t count = std::min<int64_t>(x->exprcount, VXL_EXPR_MAX);
    const int64_t planes = std::clamp<int64_t>(info.planecount, 0, VXL_MATRIX_MAX_PLANECOUNT);
    bool failed = false;
    // A plane that fails keeps its contents; the others go on, and the
    // answer tells that not every plane was computed.
    auto account = [&](vxl_err err) {
        if (err == VXL_ERR_OUT_OF_MEM)
            vxl_object_error(x, "vxl.expr: could not make a node matrix");
        failed |= err != VXL_ERR_NONE;
    };
    tile_batch batch;
    for (int64_t p = 0; count > 0 && p < planes; ++p) {
        x->curplane = p;
        account(vxl::guarded_err([&] { return calculate_plane(x, x->tree[p % count], inputs, calc, out, p, batch); }));
    }
    account(vxl::guarded_err([&] {
        run_batch(batch, calc);
        return VXL_ERR_NONE;
    }));
    return failed ? VXL_ERR_GENERIC : VXL_ERR_NONE;
}

VXL_API vxl_err vxl_expr_prepcalc(vxl_expr *x, vxl_tree_node *node, void *inputs, vxl_matrix_info *calcinfo,
                                  long *allcached)
{
    if (!x || !node || !calcinfo)
        return VXL_ERR_GENERIC;
    // Its answers are 0 and "EROR" alone.
    return vxl::guarded(vxl_err(VXL_ERR_GENERIC), [&] { return prepare(x, node, inputs, calcinfo, allcached); });
}

VXL_API void *vxl_expr_treecalc(vxl_expr *x, vxl_tree_node *node)
{
    if (!x || !node)
        return nullptr;
    return vxl::guarded(nullptr, [&] { return evaluate(x, node); });
}

} // extern "C"
