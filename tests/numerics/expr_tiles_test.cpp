// Operator trees computed a tile at a time against the same trees computed
// node by node through the public calls, one operator object per node: the
// same bytes for every operator of the library, precision, output type and
// plane count, with and without reuse, and when reuse is switched on after
// calculations that kept no node matrices.
#include "matrix/op.hpp"
#include "numerics/expr_eval_support.hpp"
#include "vexil/frommatrix.h"

#include <iterator>
#include <set>
#include <string>

namespace {

using test::fill;
using test::L;
using test::make;
using test::matrix_ptr;
using test::S;
using test::same_bytes;

class ExprTiles : public test::ExprEvalFixture {
protected:
    void SetUp() override
    {
        ExprEvalFixture::SetUp();
        ref = static_cast<vxl_expr *>(vxl_object_new(gensym("vxl_expr")));
        ASSERT_NE(ref, nullptr);
    }
    void TearDown() override
    {
        vxl_object_free(ref);
        ExprEvalFixture::TearDown();
    }
    void both(const char *name, qor_atom v)
    {
        object_attr_setvalueof(x, gensym(name), 1, &v);
        object_attr_setvalueof(ref, gensym(name), 1, &v);
    }
    // What the evaluator computed before tiles: each plane's tree node by
    // node, its result copied into the plane.
    void reference(void *in, void *out)
    {
        vxl_matrix_info calc = test::info_of(out);
        const int64_t planes = calc.planecount;
        calc.type = ref->precision;
        calc.planecount = 1;
        calc.flags = 0;
        for (int64_t p = 0; p < planes; ++p) {
            ref->curplane = p;
            vxl_tree *tree = ref->tree[p % ref->exprcount];
            long all = 0;
            ASSERT_EQ(vxl_expr_prepcalc(ref, tree, in, &calc, &all), VXL_ERR_NONE);
            void *m = vxl_expr_treecalc(ref, tree);
            ASSERT_NE(m, nullptr);
            vxl_matrix_frommatrix_info planes{};
            std::fill(std::begin(planes.planemap), std::end(planes.planemap), -1);
            planes.planemap[p] = 0;
            vxl_object_method(out, _vxl_sym_frommatrix, m, &planes);
        }
    }
    // One run per cache setting, the input filled afresh for each.
    void runs_agree(std::initializer_list<long> caches, void *in, void *got, void *want)
    {
        int64_t run = 0;
        for (long cache : caches) {
            both("cache", L(cache));
            fill(in, run);
            EXPECT_EQ(calc(in, got), VXL_ERR_NONE);
            reference(in, want);
            EXPECT_TRUE(same_bytes(got, want)) << "run " << run++;
        }
    }
    // The tree made for each operator of the library, at each precision into
    // each output, one run per cache setting.
    void each_operator(std::string (*tree)(const vxl_op_fn *), std::initializer_list<long> caches)
    {
        struct output {
            const char *type;
            int64_t planes, inplanes;
            std::vector<int64_t> dims;
        };
        // Rows of whole tiles and a part, one cell wide, one-dimensional, large
        // enough to be cut into bands, and planes past the input's.
        const output outputs[] = {{"char", 4, 4, {300, 5}}, {"float32", 1, 4, {256, 3}},  {"float32", 3, 4, {1, 4}},
                                  {"char", 1, 4, {130}},    {"float32", 2, 4, {700, 90}}, {"char", 3, 2, {200, 2}}};
        const char *precisions[] = {"char", "long", "float32", "float64"};
        std::set<std::string> names;
#define NAME_OF(op, type) names.insert(#op);
#define FLIP_NAME_OF(op, plain, type) names.insert(#op);
        VXL_OP_KERNEL_LIST(NAME_OF)
        VXL_OP_FLIP_LIST(FLIP_NAME_OF)
#undef FLIP_NAME_OF
#undef NAME_OF
        for (const std::string &word : names) {
            const vxl_op_fn *fn = vxl_op_fn_lookup(gensym(word.c_str()));
            if (!fn) // a kernel serving another name, such as the saturating char ones
                continue;
            const std::string text = tree(fn);
            for (const char *precision : precisions)
                for (const output &o : outputs) {
                    SCOPED_TRACE(text + " at " + precision + " into " + o.type + " of " + std::to_string(o.planes));
                    set({text.c_str()});
                    object_attr_setvalueof(ref, gensym("expr"), 1, std::vector<qor_atom>{S(text.c_str())}.data());
                    both("precision", S(precision));
                    matrix_ptr in = make(o.type, o.inplanes, o.dims), got = make(o.type, o.planes, o.dims),
                               want = make(o.type, o.planes, o.dims);
                    runs_agree(caches, in.get(), got.get(), want.get());
                }
        }
    }
    vxl_expr *ref = nullptr;
};

// A tree over the operator that reads two input planes, a coordinate ramp
// whose nodes may be reused, and numbers, with operators above and below it.
std::string tree_over(const vxl_op_fn *fn)
{
    const std::string name = fn->name->s_name;
    if (fn->operands == 1)
        return name + "(in[0] * 2 - norm[0] * 3) + 0.5";
    return name + "(in[0] * 2 - 1, norm[0] * 3 + in[0].p[1]) * 0.75 + " + name + "(norm[0], 0.25)";
}

TEST_F(ExprTiles, EveryOperatorGivesTheBytesOfTheNodeByNodeRun)
{
    // No reuse, then reuse switched on, then the input changed.
    each_operator(tree_over, {0, 1, 1});
}

// A tree over the operator whose operands hold along each row (a ramp down
// the rows, the size of a dimension, numbers), which the pass computes once
// per row, below an operator over a ramp along the rows.
std::string row_constant_tree(const vxl_op_fn *fn)
{
    const std::string name = fn->name->s_name;
    if (fn->operands == 1)
        return name + "(snorm[1] * 3 - 0.5) + norm[0]";
    return name + "(snorm[1] * 3, cell[1] - 2) * norm[0] - " + name + "(dim[1], norm[3] + 0.5)";
}

// Without reuse the pass forms the numbers and coordinate leaves itself;
// reuse switched on afterwards finds their node matrices filled.
TEST_F(ExprTiles, LeavesFormedByThePassGiveTheBytesOfTheNodeByNodeRun)
{
    each_operator(row_constant_tree, {0, 0, 1, 0});
}

// Functor calls in the pass, from the second calculation on (the first
// makes their evaluators), against the same calls node by node: calls over
// ramps, inputs and numbers, with attribute groups, over operands that hold
// along each row, nested and below operators; float32 nodes take the pass,
// the other precisions the node-by-node road.
TEST_F(ExprTiles, FunctorCallsGiveTheBytesOfTheNodeByNodeRun)
{
    const char *texts[] = {
        "noise.gradient(norm[0] * 8, norm[1] * 8)",
        "noise.simplex(snorm[0] * 3, in[0] * 2, cell[1] * 0.25, @seed 7) * 0.5 + 0.25",
        "transfer.smoothstep(in[0], @high 0.75) - transfer.cubic(norm[1]) * norm[0]",
        "fractal.mono(transfer.sine(norm[0] * 2) * 4, norm[1] * 3 + in[0].p[1])",
        "noise.voronoi(norm[1] * 5, dim[0] * 0.01) + noise.gradient(2.5)",
    };
    struct output {
        const char *type;
        int64_t planes;
        std::vector<int64_t> dims;
    };
    const output outputs[] = {{"float32", 1, {300, 5}}, {"char", 4, {130, 3}}, {"float32", 2, {700, 40}},
                              {"float32", 1, {200}}};
    for (const char *text : texts)
        for (const char *precision : {"float32", "float64"})
            for (const output &o : outputs) {
                SCOPED_TRACE(std::string(text) + " at " + precision + " into " + o.type);
                set({text});
                object_attr_setvalueof(ref, gensym("expr"), 1, std::vector<qor_atom>{S(text)}.data());
                both("precision", S(precision));
                matrix_ptr in = make(o.type, 4, o.dims), got = make(o.type, o.planes, o.dims),
                           want = make(o.type, o.planes, o.dims);
                runs_agree({0, 0, 1, 1, 0}, in.get(), got.get(), want.get());
            }
}

// Planes computed together in one pass, and planes that cannot wait for the
// others because their preparation refills what an earlier plane reads.
TEST_F(ExprTiles, PlanesOfOnePassGiveTheBytesOfTheNodeByNodeRun)
{
    matrix_ptr registered = make("char", 3, {300, 4});
    fill(registered.get(), 11);
    vxl_object_register(registered.get(), gensym("expr_tiles_r"));
    const std::vector<std::vector<const char *>> sets = {{"norm[0] * 2 + norm[1]"},
                                                         {"in[0] * 0.5 + 0.25"},
                                                         {"in[0] * 2", "expr_tiles_r * 2", "in[0].p[2] - norm[0]"},
                                                         {"expr_tiles_r - in[0]", "norm[1] * 0.5"}};
    for (const auto &texts : sets) {
        SCOPED_TRACE(texts.front());
        std::vector<qor_atom> a;
        for (const char *t : texts)
            a.push_back(S(t));
        set(texts);
        object_attr_setvalueof(ref, gensym("expr"), long(a.size()), a.data());
        for (const char *type : {"char", "float32"}) {
            SCOPED_TRACE(type);
            matrix_ptr in = make(type, 4, {300, 4}), got = make(type, 4, {300, 4}), want = make(type, 4, {300, 4});
            runs_agree({1, 1, 0, 1}, in.get(), got.get(), want.get());
        }
    }
    vxl_object_unregister(registered.get());
}

} // namespace
