// The matrix-operator description: its inputs and outputs, their limits and
// attributes, growing and shrinking, copies and the input procedures.
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// Message arguments travel as pointers, so counts and one-based indexes are widened to intptr_t
// and cast. The sign survives, which lets tests pass values such as -2.
void *as_arg(intptr_t v)
{
    return reinterpret_cast<void *>(v);
}

// A null symbol becomes readable text, so a missing name shows up as a failed comparison instead
// of a null dereference.
std::string name_of(qor_symbol *s)
{
    return s ? s->s_name : "(null)";
}

// The cast is unchecked: null stays null, and a pointer to some other class would go unnoticed, so
// pass only entries of an input or output list or a fresh vxl_mop_io.
vxl_mop_io *io(void *o)
{
    return static_cast<vxl_mop_io *>(o);
}

// Objects made through the helpers below are recorded in made_ and freed after each test. An
// object obtained any other way, such as the result of newcopy, has to be freed by the test
// itself.
class Mop : public ::testing::Test {
protected:
    // Runs once ahead of the whole suite, not before each test, so what initialize() sets up is
    // shared by all of them.
    static void SetUpTestSuite() { initialize(); }
    void TearDown() override
    {
        // The liveness check lets a test free a recorded object early without a second free here.
        // Objects go in the order they were made.
        for (void *o : made_)
            if (object_islive(o))
                vxl_object_free(o);
    }

    vxl_mop *mop(intptr_t inputs, intptr_t outputs)
    {
        auto *m = static_cast<vxl_mop *>(vxl_object_new(_vxl_sym_vxl_mop, as_arg(inputs), as_arg(outputs)));
        made_.push_back(m);
        return m;
    }
    vxl_mop_io *single_io()
    {
        // This io belongs to no description's list, so nothing else would free it and it has to be
        // recorded.
        auto *x = io(vxl_object_new(gensym("vxl_mop_io")));
        made_.push_back(x);
        return x;
    }
    void *matrix(qor_symbol *type, int64_t planes, std::initializer_list<int64_t> dims)
    {
        vxl_matrix_info info;
        // Defaults come first because the call fills the record; placed after the assignments it
        // could undo them.
        vxl_matrix_info_default(&info);
        info.type = type;
        info.planecount = planes;
        info.dimcount = int64_t(dims.size());
        // The dims are copied without a bounds check, so the caller must not give more sizes than
        // info.dim holds.
        std::copy(dims.begin(), dims.end(), info.dim);
        void *m = vxl_matrix_new(&info);
        made_.push_back(m);
        return m;
    }
    // Walks the list by its real size and not by inputcount or outputcount, so a test can see the
    // two disagree. The result keeps list order, which means comparing it checks names, positions
    // and number of entries together.
    static std::vector<std::string> names(vxl_mop *m, bool inputs)
    {
        std::vector<std::string> out;
        qor_linklist *l = inputs ? m->inputlist : m->outputlist;
        for (long k = 0; k < vxl_linklist_getsize(l); ++k)
            out.push_back(name_of(io(vxl_linklist_getindex(l, k))->ioname));
        return out;
    }

private:
    std::vector<void *> made_;
};

TEST_F(Mop, NewDescriptionNamesItsInputsAndOutputs)
{
    vxl_mop *m = mop(2, 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->inputcount, 2);
    EXPECT_EQ(m->outputcount, 1);
    // The first entry carries no number and numbering starts at 2, hence "in" and then "in2".
    EXPECT_EQ(names(m, true), (std::vector<std::string>{"in", "in2"}));
    EXPECT_EQ(names(m, false), (std::vector<std::string>{"out"}));
    EXPECT_EQ(m->caninplace, 1);
    EXPECT_EQ(m->adapt, 1);
    EXPECT_EQ(m->outputmode, 1);
    for (long k : {1, 2}) {
        vxl_mop_io *x = io(vxl_object_method(m, _vxl_sym_getinput, as_arg(k)));
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(vxl_attr_getlong(x, _vxl_sym_mindimcount), 1);
        EXPECT_EQ(vxl_attr_getlong(x, _vxl_sym_maxdimcount), 32);
        EXPECT_EQ(vxl_attr_getlong(x, _vxl_sym_minplanecount), 1);
        EXPECT_EQ(vxl_attr_getlong(x, _vxl_sym_maxplanecount), 32);
        for (qor_symbol *link : {_vxl_sym_typelink, _vxl_sym_dimlink, _vxl_sym_planelink})
            EXPECT_EQ(vxl_attr_getlong(x, link), 1);
        qor_symbol *types[VXL_MOP_MAX_TYPES] = {};
        // The call returns how many symbols it stored. The assertion stops the test if that is not
        // 4, since the entries read next would then still be null.
        ASSERT_EQ(vxl_attr_getsym_array(x, _vxl_sym_types, VXL_MOP_MAX_TYPES, types), 4);
        EXPECT_EQ(types[0], _vxl_sym_char);
        EXPECT_EQ(types[1], _vxl_sym_long);
        EXPECT_EQ(types[2], _vxl_sym_float32);
        EXPECT_EQ(types[3], _vxl_sym_float64);
        EXPECT_EQ(x->matrix, nullptr);
        EXPECT_EQ(x->ioproc, nullptr);
    }
    EXPECT_EQ(name_of(single_io()->ioname), "io");
    // Negative counts make nothing and are kept.
    vxl_mop *none = mop(-2, 0);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->inputcount, -2);
    EXPECT_EQ(vxl_linklist_getsize(none->inputlist), 0);
}

TEST_F(Mop, GettersCountFromOne)
{
    // The expected pointers are read straight from the lists, which count from 0, while the
    // messages count from 1. Thus getinput 1 must be the object at index 0 and getinput 2 the one
    // at index 1; 0, 3 and -1 fall outside and give null.
    vxl_mop *m = mop(2, 1);
    struct row {
        qor_symbol *message;
        intptr_t n;
        void *expected;
    } rows[] = {
        {_vxl_sym_getinput, 0, nullptr},
        {_vxl_sym_getinput, 1, vxl_linklist_getindex(m->inputlist, 0)},
        {_vxl_sym_getinput, 2, vxl_linklist_getindex(m->inputlist, 1)},
        {_vxl_sym_getinput, 3, nullptr},
        {_vxl_sym_getoutput, 1, vxl_linklist_getindex(m->outputlist, 0)},
        {_vxl_sym_getoutput, 2, nullptr},
        {_vxl_sym_getoutput, -1, nullptr},
    };
    for (const row &r : rows)
        EXPECT_EQ(vxl_object_method(m, r.message, as_arg(r.n)), r.expected) << r.message->s_name << " " << r.n;
    EXPECT_EQ(vxl_object_method(m, _vxl_sym_getinputlist), m->inputlist);
    EXPECT_EQ(vxl_object_method(m, _vxl_sym_getoutputlist), m->outputlist);
    // Only the address matters here; the value is never read, so it needs no initialiser.
    int token;
    EXPECT_EQ(vxl_object_method(m, _vxl_sym_special, &token), nullptr);
    EXPECT_EQ(vxl_object_method(m, _vxl_sym_getspecial), &token);
}

TEST_F(Mop, AddingNamesByNumberAndCountsAtOnce)
{
    struct row {
        bool inputs;
        // start is the count given at creation and add the argument of the message. For 1 and 2
        // the count becomes 3 and "in2" and "in3" are appended. For -2 and 1 the sum starts from 0
        // and gives 1. For 1 and -3 the count becomes -2 while the one existing entry stays.
        intptr_t start, add;
        int64_t count;
        std::vector<std::string> names;
    } rows[] = {
        {true, 1, 2, 3, {"in", "in2", "in3"}},
        {true, 2, 1, 3, {"in", "in2", "in3"}},
        {true, 0, 1, 1, {"in"}},
        {true, -2, 1, 1, {"in"}}, // a negative count counts as 0
        {true, 1, 0, 1, {"in"}},
        {true, 1, -3, -2, {"in"}}, // the count moves, nothing is made
        {false, 1, 1, 2, {"out", "out2"}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << (r.inputs ? "inputs " : "outputs ") << r.start << " + " << r.add);
        // Only the side under test gets the row's start count; the other side gets a plain 1.
        vxl_mop *m = r.inputs ? mop(r.start, 1) : mop(1, r.start);
        void *result = vxl_object_method(m, r.inputs ? gensym("addinputs") : gensym("addoutputs"), as_arg(r.add));
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(r.inputs ? m->inputcount : m->outputcount, r.count);
        EXPECT_EQ(names(m, r.inputs), r.names);
    }
}

TEST_F(Mop, TailDeletersFreeTheLastOne)
{
    vxl_mop *m = mop(2, 2);
    // Kept only to ask about liveness after the deletion; the pointer must not be dereferenced
    // from then on.
    void *last = vxl_linklist_getindex(m->inputlist, 1);
    EXPECT_EQ(vxl_mop_input_deletetail(m), 0);
    EXPECT_EQ(m->inputcount, 1);
    EXPECT_EQ(names(m, true), (std::vector<std::string>{"in"}));
    EXPECT_FALSE(object_islive(last));
    EXPECT_EQ(vxl_mop_output_deletetail(m), 0);
    EXPECT_EQ(m->outputcount, 1);

    // With nothing to delete, the call still reports 0 and the count stays at 0 instead of
    // dropping to -1.
    vxl_mop *empty = mop(0, 0);
    EXPECT_EQ(vxl_mop_input_deletetail(empty), 0);
    EXPECT_EQ(vxl_mop_output_deletetail(empty), 0);
    EXPECT_EQ(empty->inputcount, 0);
    EXPECT_EQ(empty->outputcount, 0);
}

TEST_F(Mop, RestrictPlanecount)
{
    struct row {
        // planes goes in and expected is what the method writes back. An error result here means
        // the value had to be changed: 7 in 1..4 becomes 4 with an error, 3 stays 3 without one.
        // For 1..0 the cap gives 0, which is then lifted to 1.
        int64_t min, max, planes, expected;
        vxl_err result;
    } rows[] = {
        {1, 4, 0, 1, VXL_ERR_GENERIC},
        {1, 4, 7, 4, VXL_ERR_GENERIC},
        {1, 4, 3, 3, VXL_ERR_NONE},
        {2, 8, 1, 2, VXL_ERR_GENERIC},
        {1, 0, 3, 1, VXL_ERR_GENERIC}, // a maximum of 0 never gives 0 planes
        {0, 0, 5, 1, VXL_ERR_GENERIC},
    };
    vxl_mop_io *x = single_io();
    for (const row &r : rows) {
        // The limits are written straight into the fields, so a contradictory pair such as 1..0
        // reaches the method as it stands. One io serves all rows, so both limits must be set each
        // time.
        x->minplanecount = r.min;
        x->maxplanecount = r.max;
        vxl_matrix_info info;
        vxl_matrix_info_default(&info);
        info.planecount = r.planes;
        // The message result comes back as a pointer; intptr_t is the step that turns it into an
        // integer before it is narrowed to vxl_err.
        auto result = vxl_err(intptr_t(vxl_object_method(x, _vxl_sym_restrict_planecount, &info)));
        EXPECT_EQ(result, r.result) << r.min << ".." << r.max << " " << r.planes;
        EXPECT_EQ(info.planecount, r.expected) << r.min << ".." << r.max << " " << r.planes;
    }
}

TEST_F(Mop, RestrictDim)
{
    // index counts from 0. A max of 0 sets no cap: with {1, 10, 0} the size 5 is raised to 10 and
    // not cut to 0.
    struct limit {
        int64_t index, min, max;
    };
    struct row {
        const char *what;
        int64_t mindimcount, maxdimcount;
        std::vector<limit> limits;
        int64_t dimcount;
        // expected_dims may be longer or shorter than the resulting count. When the count drops
        // from 3 to 2, the third size, 6, is still expected in place; when it grows, sizes not
        // listed must be 1.
        std::vector<int64_t> dims, expected_dims;
        int64_t expected_dimcount;
        vxl_err result;
    } rows[] = {
        {"raise the count", 2, 32, {}, 1, {320}, {320, 1}, 2, VXL_ERR_GENERIC},
        {"raise the count, cap dim 0", 2, 32, {{0, 0, 256}}, 1, {320}, {256, 1}, 2, VXL_ERR_GENERIC},
        {"lower the count", 1, 2, {}, 3, {4, 5, 6}, {4, 5, 6}, 2, VXL_ERR_GENERIC},
        {"raise a size", 1, 32, {{1, 10, 0}}, 2, {4, 5}, {4, 10}, 2, VXL_ERR_GENERIC},
        {"within limits", 1, 32, {{0, 2, 8}}, 2, {4, 5}, {4, 5}, 2, VXL_ERR_NONE},
        {"no count limits", 0, 0, {}, 0, {}, {}, 0, VXL_ERR_NONE},
        {"a count limit past 32", 40, 32, {}, 1, {7}, {7}, 32, VXL_ERR_GENERIC},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // A fresh io for each row keeps the per-dimension limits of one row from reaching the
        // next.
        vxl_mop_io *x = single_io();
        ASSERT_EQ(vxl_attr_setlong(x, _vxl_sym_mindimcount, long(r.mindimcount)), 0);
        x->maxdimcount = r.maxdimcount;
        for (const limit &l : r.limits) {
            x->mindim[l.index] = l.min;
            x->maxdim[l.index] = l.max;
        }
        vxl_matrix_info info;
        vxl_matrix_info_default(&info);
        info.dimcount = r.dimcount;
        std::copy(r.dims.begin(), r.dims.end(), info.dim);
        std::fill(std::begin(info.dimstride), std::end(info.dimstride), 77); // stays: nothing past dim[31]
        auto result = vxl_err(intptr_t(vxl_object_method(x, _vxl_sym_restrict_dim, &info)));
        EXPECT_EQ(result, r.result);
        EXPECT_EQ(info.dimcount, r.expected_dimcount);
        for (size_t i = 0; i < r.expected_dims.size(); ++i)
            EXPECT_EQ(info.dim[i], r.expected_dims[i]) << "dim " << i;
        // Dimensions gained by raising the count get size 1. In the last row a minimum of 40 stops
        // at 32, so dim[0] keeps 7 and dim[1] to dim[31] are all 1.
        for (int64_t i = int64_t(r.expected_dims.size()); i < r.expected_dimcount; ++i)
            EXPECT_EQ(info.dim[i], 1) << "dim " << i;
        for (int64_t s : info.dimstride)
            ASSERT_EQ(s, 77);
    }
}

TEST_F(Mop, RestrictType)
{
    vxl_mop_io *x = single_io();
    qor_symbol *only_char = _vxl_sym_char;
    // With char as the sole allowed type, float32 has to be replaced, and the replacement without
    // a matrix can only be char.
    ASSERT_EQ(vxl_attr_setsym_array(x, _vxl_sym_types, 1, &only_char), 0);
    EXPECT_EQ(x->typecount, 1);
    struct row {
        // A null matrix_type means the io holds no matrix. The matrix's type is used only when the
        // requested one is refused: float32 turns into long, but char is allowed and stays
        // although the matrix is long.
        qor_symbol *type, *matrix_type, *expected;
        vxl_err result;
    } rows[] = {
        {_vxl_sym_float32, nullptr, _vxl_sym_char, VXL_ERR_GENERIC},
        {_vxl_sym_float32, _vxl_sym_long, _vxl_sym_long, VXL_ERR_GENERIC}, // the matrix's, allowed or not
        {_vxl_sym_char, _vxl_sym_long, _vxl_sym_char, VXL_ERR_NONE},
    };
    for (const row &r : rows) {
        // The io only borrows the matrix; replacing the pointer frees nothing, and the fixture
        // releases each matrix at the end.
        x->matrix = r.matrix_type ? matrix(r.matrix_type, 1, {2, 2}) : nullptr;
        vxl_matrix_info info;
        vxl_matrix_info_default(&info);
        info.type = r.type;
        auto result = vxl_err(intptr_t(vxl_object_method(x, _vxl_sym_restrict_type, &info)));
        EXPECT_EQ(result, r.result) << name_of(r.type);
        EXPECT_EQ(info.type, r.expected) << name_of(r.type);
    }
    // A null record is reported as an error by all three messages, so callers get a result to
    // check instead of a crash.
    for (qor_symbol *message : {_vxl_sym_restrict_type, _vxl_sym_restrict_planecount, _vxl_sym_restrict_dim})
        EXPECT_EQ(vxl_err(intptr_t(vxl_object_method(x, message, nullptr))), VXL_ERR_INVALID_PTR);
}

TEST_F(Mop, ArrayAttributesKeepTheirCounts)
{
    vxl_mop_io *x = single_io();
    const long four[] = {4, 4}, three[] = {9, 8, 7};
    // Storing an array also moves the matching count: two minimum sizes set mindimcount to 2, and
    // three maximum sizes set maxdimcount to 3.
    ASSERT_EQ(vxl_attr_setlong_array(x, _vxl_sym_mindim, 2, four), 0);
    EXPECT_EQ(x->mindimcount, 2);
    EXPECT_EQ(x->mindim[1], 4);
    ASSERT_EQ(vxl_attr_setlong_array(x, _vxl_sym_maxdim, 3, three), 0);
    EXPECT_EQ(x->maxdimcount, 3);
    EXPECT_EQ(x->maxdim[2], 7);
    ASSERT_EQ(vxl_attr_setsym(x, _vxl_sym_ioname, gensym("in7")), 0);
    ASSERT_EQ(vxl_attr_setsym(x, _vxl_sym_matrixname, gensym("u123")), 0);
    EXPECT_EQ(name_of(x->ioname), "in7");
    EXPECT_EQ(name_of(x->matrixname), "u123");

    // The description's counts change only the number, not the lists.
    vxl_mop *m = mop(1, 1);
    // The count now says 5 while the list holds one entry, and the fixture later frees the
    // description in that state, so freeing must not rely on the count.
    ASSERT_EQ(vxl_attr_setlong(m, _vxl_sym_inputcount, 5), 0);
    EXPECT_EQ(m->inputcount, 5);
    EXPECT_EQ(vxl_linklist_getsize(m->inputlist), 1);
    // Each flag starts at 1 in a new description, so reading back 0 shows that the setter took
    // effect.
    for (const char *flag : {"caninplace", "adapt", "outputmode"}) {
        ASSERT_EQ(vxl_attr_setlong(m, gensym(flag), 0), 0);
        EXPECT_EQ(vxl_attr_getlong(m, gensym(flag)), 0) << flag;
    }
}

TEST_F(Mop, HelpersReachEveryInputAndOutput)
{
    vxl_mop *m = mop(2, 2);
    // Filled in the order in, in2, out, out2; the expectations further down index by this order.
    std::vector<vxl_mop_io *> all;
    for (qor_linklist *l : {m->inputlist, m->outputlist})
        for (long k = 0; k < 2; ++k)
            all.push_back(io(vxl_linklist_getindex(l, k)));

    EXPECT_EQ(vxl_mop_single_type(m, _vxl_sym_float32), 0);
    // One number sets both ends of the range, so minimum and maximum become 3 and no other plane
    // count is accepted.
    EXPECT_EQ(vxl_mop_single_planecount(m, 3), 0);
    int token;
    // Sends the same message with the same argument to each io on both sides, so all four end up
    // holding one pointer.
    EXPECT_EQ(vxl_mop_methodall(m, _vxl_sym_special, &token), 0);
    for (vxl_mop_io *x : all) {
        EXPECT_EQ(x->typecount, 1);
        EXPECT_EQ(x->types[0], _vxl_sym_float32);
        EXPECT_EQ(x->minplanecount, 3);
        EXPECT_EQ(x->maxplanecount, 3);
        EXPECT_EQ(x->special, &token);
    }

    EXPECT_EQ(vxl_mop_input_nolink(m, 2), 0);
    EXPECT_EQ(vxl_mop_output_nolink(m, 1), 0);
    EXPECT_EQ(vxl_mop_input_nolink(m, 3), 0); // no such input
    // Follows the order of all: input 2 is index 1 and output 1 is index 2. The request for input
    // 3 must leave no trace.
    const int unlinked[] = {0, 1, 1, 0};
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i]->typelink, !unlinked[i]) << i;
        EXPECT_EQ(all[i]->planelink, !unlinked[i]) << i;
        EXPECT_EQ(all[i]->dimlink, !unlinked[i]) << i;
    }
    // A null description is accepted and reported as success, so these helpers need no check
    // before the call.
    EXPECT_EQ(vxl_mop_single_type(nullptr, _vxl_sym_char), 0);
    EXPECT_EQ(vxl_mop_single_planecount(nullptr, 1), 0);
}

TEST_F(Mop, IoMessagesStoreWhatTheyAreGiven)
{
    vxl_mop_io *x = single_io();
    // Plain ints serve as addresses to compare. They are gone by the time the fixture frees x, so
    // freeing an io must not touch its matrix or special pointer.
    int special, matrix_stand_in;
    vxl_object_method(x, _vxl_sym_special, &special);
    vxl_object_method(x, _vxl_sym_matrix, &matrix_stand_in);
    vxl_object_method(x, _vxl_sym_ioproc, (void *)vxl_mop_ioproc_copy_trunc);
    EXPECT_EQ(vxl_object_method(x, _vxl_sym_getspecial), &special);
    EXPECT_EQ(vxl_object_method(x, _vxl_sym_getmatrix), &matrix_stand_in);
    // The io answers "decorator" with its matrix, the same pointer that getmatrix returns.
    EXPECT_EQ(vxl_object_method(x, _vxl_sym_decorator), &matrix_stand_in);
    EXPECT_EQ(vxl_object_method(x, _vxl_sym_getioproc), (void *)vxl_mop_ioproc_copy_trunc);
}

// A stand-in operator that answers "matrix_calc" with what it was given.
struct calc_probe {
    // The header stays the first member so that a pointer to the probe is also a pointer to its
    // qor_object.
    qor_object ob;
    void *inputs, *outputs;
};
// Held outside the test because probe_new takes no argument that could bring the class along. It
// must be set before the first probe is made.
qor_class *probe_class = nullptr;
void *probe_new() { return vxl_object_alloc(probe_class); }
// Keeps both arguments for the test to compare. It returns an error on purpose: a plain 0 could
// not show that the description passes the operator's own result back.
vxl_err probe_calc(calc_probe *x, void *inputs, void *outputs)
{
    x->inputs = inputs;
    x->outputs = outputs;
    return VXL_ERR_INVALID_INPUT;
}

TEST_F(Mop, MatrixCalcSendsTheLists)
{
    // The guard keeps the class from being registered twice when the test is repeated within one
    // process.
    if (!probe_class) {
        probe_class = vxl_class_new("mop_test_calc", QOR_METHOD(probe_new), nullptr, sizeof(calc_probe), 0);
        vxl_class_addmethod(probe_class, QOR_METHOD(probe_calc), "matrix_calc", QOR_A_CANT, 0);
        vxl_class_register(probe_class);
    }
    // Not recorded in the fixture, so it is freed at the end of the test. Only EXPECT checks stand
    // in between, and they do not leave the function early.
    auto *p = static_cast<calc_probe *>(vxl_object_new(gensym("mop_test_calc")));
    vxl_mop *m = mop(1, 1);
    // The description receives the operator as its argument, then sends it matrix_calc with the
    // input list and the output list, in that order.
    EXPECT_EQ(vxl_err(intptr_t(vxl_object_method(m, _vxl_sym_matrix_calc, p))), VXL_ERR_INVALID_INPUT);
    EXPECT_EQ(p->inputs, m->inputlist);
    EXPECT_EQ(p->outputs, m->outputlist);
    vxl_object_free(p);
}

TEST_F(Mop, NewcopySharesOnlyMatricesSpecialsAndProcedures)
{
    vxl_mop *m = mop(2, 1);
    int special, stand_in;
    // These values differ from those of a new description, so finding them in the copy proves they
    // were carried over and not set up afresh.
    m->special = &special;
    m->adapt = 0;
    vxl_mop_io *in2 = io(vxl_linklist_getindex(m->inputlist, 1));
    in2->matrix = &stand_in;
    in2->ioproc = vxl_mop_ioproc_copy_adapt;
    in2->maxplanecount = 3;

    // The copy is the test's own to free, which happens below once its contents have been
    // compared.
    auto *c = static_cast<vxl_mop *>(vxl_object_method(m, _vxl_sym_newcopy));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->special, &special);
    EXPECT_EQ(c->adapt, 0);
    EXPECT_NE(c->inputlist, m->inputlist);
    EXPECT_EQ(names(c, true), names(m, true));
    EXPECT_EQ(names(c, false), names(m, false));
    vxl_mop_io *copy2 = io(vxl_linklist_getindex(c->inputlist, 1));
    EXPECT_NE(copy2, in2);
    EXPECT_EQ(copy2->matrix, &stand_in);
    EXPECT_EQ(copy2->ioproc, vxl_mop_ioproc_copy_adapt);
    EXPECT_EQ(copy2->maxplanecount, 3);
    // Freed before the liveness check on purpose: had the copy taken over the source's io objects,
    // in2 would be dead by then.
    vxl_object_free(c);
    EXPECT_TRUE(object_islive(in2)); // the source keeps its own

    // A count above what the list holds: no copy.
    m->inputcount = 3;
    EXPECT_EQ(vxl_object_method(m, _vxl_sym_newcopy), nullptr);
}

TEST_F(Mop, InputProcedureNames)
{
    // A lambda without captures converts to a plain function pointer. Its address matches none of
    // the library's procedures, which is what leads to "custom"; a null procedure gives "resamp"
    // instead.
    vxl_mop_ioproc_fn other = [](vxl_mop *, vxl_mop_io *, void *) -> vxl_err { return 0; };
    struct row {
        vxl_mop_ioproc_fn proc;
        const char *name;
    } rows[] = {{nullptr, "resamp"},
                {vxl_mop_ioproc_copy_adapt, "adapt"},
                {vxl_mop_ioproc_copy_trunc, "trunc"},
                {vxl_mop_ioproc_copy_trunc_zero, "trunc_zero"},
                {other, "custom"}};
    // Symbols are compared by pointer, which relies on gensym returning the same symbol for the
    // same spelling.
    for (const row &r : rows)
        EXPECT_EQ(vxl_mop_ioproc_tosym(r.proc), gensym(r.name)) << r.name;
}

// The record starts zeroed, so if the message fills nothing in, the checks see zeros and not
// leftover stack values.
vxl_matrix_info info_of(void *m)
{
    vxl_matrix_info info{};
    vxl_object_method(m, _vxl_sym_getinfo, &info);
    return info;
}

// Points at the first cell; the memory belongs to the matrix, so the pointer must not outlive it
// or be kept across a change of its shape.
unsigned char *bytes_of(void *m)
{
    void *data = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &data);
    return static_cast<unsigned char *>(data);
}

// Fills a one-plane char matrix of two dimensions.
void fill(void *m, unsigned char v)
{
    // Rows are stepped by dimstride[1] and not by dim[0], since a row may take more bytes than it
    // has cells. Adding x as it is works only because a cell is one byte here: char with one
    // plane.
    vxl_matrix_info info = info_of(m);
    for (int64_t y = 0; y < info.dim[1]; ++y)
        for (int64_t x = 0; x < info.dim[0]; ++x)
            bytes_of(m)[y * info.dimstride[1] + x] = v;
}

TEST_F(Mop, InputProceduresCopyIntoTheIoMatrix)
{
    // "adapt": the incoming record, restricted, becomes the io matrix's.
    vxl_mop_io *x = single_io();
    qor_symbol *only_char = _vxl_sym_char;
    vxl_attr_setsym_array(x, _vxl_sym_types, 1, &only_char);
    // With char and one plane as limits, the incoming 4-plane matrix of 5 by 3 must arrive as one
    // plane of 5 by 3. The io matrix starts at 2 by 2, so matching sizes prove it was reshaped.
    x->maxplanecount = 1;
    x->matrix = matrix(_vxl_sym_char, 1, {2, 2});
    void *incoming = matrix(_vxl_sym_char, 4, {5, 3});
    // The description argument is null in all the direct calls here, so the procedures must work
    // from the io and the incoming matrix alone.
    EXPECT_EQ(vxl_mop_ioproc_copy_adapt(nullptr, x, incoming), 0);
    vxl_matrix_info got = info_of(x->matrix);
    EXPECT_EQ(got.type, _vxl_sym_char);
    EXPECT_EQ(got.planecount, 1);
    EXPECT_EQ(got.dim[0], 5);
    EXPECT_EQ(got.dim[1], 3);

    // "trunc" keeps the io matrix's shape; "trunc_zero" clears it first.
    struct row {
        vxl_mop_ioproc_fn proc;
        unsigned char outside; // a cell the incoming matrix does not reach
    } rows[] = {{vxl_mop_ioproc_copy_trunc, 9}, {vxl_mop_ioproc_copy_trunc_zero, 0}};
    for (const row &r : rows) {
        SCOPED_TRACE(name_of(vxl_mop_ioproc_tosym(r.proc)));
        x->matrix = matrix(_vxl_sym_char, 1, {4, 4});
        // The 9s mark cells that were not written. The 2 by 2 matrix of 5s covers columns and rows
        // 0 and 1, so the cell at 3, 3 keeps 9 under "trunc" and becomes 0 under "trunc_zero".
        fill(x->matrix, 9);
        void *small = matrix(_vxl_sym_char, 1, {2, 2});
        fill(small, 5);
        EXPECT_EQ(r.proc(nullptr, x, small), 0);
        vxl_matrix_info kept = info_of(x->matrix);
        EXPECT_EQ(kept.dim[0], 4);
        EXPECT_EQ(kept.dim[1], 4);
        EXPECT_EQ(bytes_of(x->matrix)[0], 5);
        // One row down and one cell across is the far corner of the copied area, so both
        // directions of the copy are checked.
        EXPECT_EQ(bytes_of(x->matrix)[kept.dimstride[1] + 1], 5);
        EXPECT_EQ(bytes_of(x->matrix)[3 * kept.dimstride[1] + 3], r.outside);
    }

    // Without an incoming matrix or an io matrix nothing happens.
    for (vxl_mop_ioproc_fn proc : {vxl_mop_ioproc_copy_adapt, vxl_mop_ioproc_copy_trunc,
                                   vxl_mop_ioproc_copy_trunc_zero}) {
        EXPECT_EQ(proc(nullptr, x, nullptr), 0);
        // An io without a matrix must stay without one: the procedures copy into an existing
        // matrix and do not create it.
        vxl_mop_io *empty = single_io();
        EXPECT_EQ(proc(nullptr, empty, incoming), 0);
        EXPECT_EQ(empty->matrix, nullptr);
    }
}

} // namespace
