// Variable inputs and outputs, driven through a host class of the tests'
// own that resizes from its messages "inputs" and "outputs" and hands every
// other message to the io word handler.
#include "host/mop_fixture.hpp"

#include <algorithm>

namespace {

using mopfix::info_of;
using test::L;
using test::S;
using wrapped::heard;

// Resizes an operator object's inputs and outputs while it lives, and reads and sets single ios
// through words such as "in2_dim". Control runs from the fixture's send, through a message of the
// host class below, into the library function, whose error comes back through last_result because
// the messages return nothing. The tests then compare that error with inlet and outlet counts,
// registered matrices and the text heard from the outlets. Growing the outputs replaces the
// dumpout, so a test that listens there must wire a recorder again after the resize.
struct var_host {
    qor_object ob;
    obex *ext;
};

vxl_err &last_result()
{
    // One slot shared by the objects of the class. It holds the error of the last message that
    // reached one of the three handlers below.
    static vxl_err e = VXL_ERR_NONE;
    return e;
}

qor_class *&var_class()
{
    // Filled by var_host_class before a box is made, since var_new allocates from it.
    static qor_class *c = nullptr;
    return c;
}

void *var_new(qor_symbol *, long argc, qor_atom *argv)
{
    // The library class "test_mop_3_1" must be registered by now, which var_host_class sees to.
    // The host object comes first because the setup then joins a new library object to it.
    void *x = qor_vxl_object_alloc(var_class(), gensym("test_mop_3_1"));
    qor_vxl_mop_setup_simple(x, vxl_object_new(gensym("test_mop_3_1")), argc, argv);
    return x;
}
void var_free(void *x)
{
    // The order matters: the operator's part goes first, and the obex goes last because the
    // library object is still fetched through it.
    qor_vxl_mop_free(x);
    vxl_object_free(qor_vxl_obex_vxlob_get(x));
    qor_vxl_obex_free(x);
}
// The count is passed on unchecked, so negative and oversized values reach the resize function and
// its own limits are what the tests see.
void var_inputs(void *x, qor_atom_long n) { last_result() = qor_vxl_mop_inputs_resize(x, long(n)); }
void var_outputs(void *x, qor_atom_long n) { last_result() = qor_vxl_mop_outputs_resize(x, long(n)); }
void var_anything(void *x, qor_symbol *s, long argc, qor_atom *argv)
{
    // Takes both the set words and the "get" words, since neither has a message of its own in this
    // class.
    last_result() = qor_vxl_mop_variable_anything(x, s, argc, argv);
}

// "test.mop.var": 3 inputs and 1 output to begin with, the road's messages
// but no io attributes, so that io words reach the handler.
const char *var_host_class()
{
    // Built once and reused by later tests. op_host comes first because the wrapping reads the
    // library class from its slot.
    if (!var_class()) {
        mopfix::op_host<3, 1>();
        qor_class *c = class_new("test.mop.var", QOR_METHOD(var_new), QOR_METHOD(var_free), sizeof(var_host),
                                 nullptr, QOR_A_GIMME, 0);
        qor_vxl_class_obex_setup(c, offsetof(var_host, ext));
        qor_vxl_class_mop_wrap(c, mopfix::op_class_slot(3, 1),
                               QOR_VXL_MOP_NO_NAME | QOR_VXL_MOP_NO_TYPE | QOR_VXL_MOP_NO_DIM |
                                   QOR_VXL_MOP_NO_PLANECOUNT);
        class_addmethod(c, QOR_METHOD(var_inputs), "inputs", QOR_A_LONG, 0);
        class_addmethod(c, QOR_METHOD(var_outputs), "outputs", QOR_A_LONG, 0);
        class_addmethod(c, QOR_METHOD(var_anything), "anything", QOR_A_GIMME, 0);
        class_register(gensym("box"), c);
        var_class() = c;
    }
    return "test.mop.var";
}

class MopVariable : public mopfix::fixture {
protected:
    void *make() { return box_of(var_host_class()); }
    static vxl_err send(void *x, const char *msg, std::vector<qor_atom> args = {})
    {
        // Cleared first, so an error from an earlier message is not returned for one that never
        // reaches a handler.
        last_result() = VXL_ERR_NONE;
        typedmess(x, gensym(msg), long(args.size()), args.empty() ? nullptr : args.data());
        return last_result();
    }
    // A recorder on the dumpout, which resizes of the outputs make anew.
    void hear_dumpout(void *x)
    {
        void *rec = patcher_newbox(patcher, gensym("test.recorder"), 0, nullptr);
        // The dumpout is the rightmost outlet and outlets count from 0. With three outputs there
        // are four outlets, and the recorder goes on number 3.
        patcher_connect(patcher, box_for[x], outlet_count(x) - 1, rec, 0);
    }
};

// Each road hands the operator the ios the box has at that time.
TEST_F(MopVariable, ACalculationGetsTheIosOfTheMoment)
{
    void *x = make();
    registered_matrix("var_src", 4, "char", {1, 1});
    struct step {
        const char *msg;
        long n;
        std::pair<long, long> sizes;
    };
    // Each row starts from the counts the previous one left: after "inputs" 2, "outputs" 3 expects
    // {2, 3}. The first row asks for the count the box already has.
    const step steps[] = {{"inputs", 3, {3, 1}}, {"inputs", 5, {5, 1}}, {"inputs", 2, {2, 1}}, {"outputs", 3, {2, 3}},
                          {"outputs", 1, {2, 1}}};
    for (const step &s : steps) {
        SCOPED_TRACE(std::string(s.msg) + " " + std::to_string(s.n));
        EXPECT_EQ(send(x, s.msg, {L(s.n)}), VXL_ERR_NONE);
        // Emptied so that the sizes of the previous row cannot pass for this one if no calculation
        // runs.
        mopfix::calc_sizes() = {};
        matrix_in(x, "var_src");
        EXPECT_EQ(mopfix::calc_sizes(), s.sizes);
    }
}

bool registered_as_own(vxl_mop_io *io)
{
    // The name must lead back to the very matrix the io holds. A null io or an io without a matrix
    // gives false.
    return io && io->matrix && vxl_object_findregistered(io->matrixname) == io->matrix;
}

TEST_F(MopVariable, InputsGrowAndShrinkWithTheirProxiesAndMatrices)
{
    void *x = make();
    // Inlets count from 0 and inputs from 1, so inlet 3 feeds input 4. The left inlet stands for
    // input 1.
    ASSERT_EQ(inlet_count(x), 3);
    EXPECT_EQ(send(x, "inputs", {L(5)}), VXL_ERR_NONE);
    EXPECT_EQ(inlet_count(x), 5);
    EXPECT_EQ(mop(x)->inputcount, 5);
    ASSERT_TRUE(registered_as_own(in(x, 4)));
    ASSERT_TRUE(registered_as_own(in(x, 5)));
    // Two ios under one name would share a matrix, and the byte checks below could not tell them
    // apart.
    EXPECT_NE(in(x, 4)->matrixname, in(x, 5)->matrixname);
    // Inlets 3 and 4 carry proxy ids 3 and 4: each fills its own input.
    registered_matrix("var_in4", 4, "char", {1, 1});
    registered_matrix("var_in5", 4, "char", {1, 1});
    // Different first bytes show which source arrived in which input.
    mopfix::bytes(vxl_object_findregistered(gensym("var_in4")))[0] = 44;
    mopfix::bytes(vxl_object_findregistered(gensym("var_in5")))[0] = 55;
    matrix_in(x, "var_in4", 3);
    matrix_in(x, "var_in5", 4);
    EXPECT_EQ(mopfix::bytes(in(x, 4)->matrix)[0], 44);
    EXPECT_EQ(mopfix::bytes(in(x, 5)->matrix)[0], 55);

    // The names are taken before the shrink, because the ios that hold them are gone after it.
    qor_symbol *gone[] = {in(x, 4)->matrixname, in(x, 5)->matrixname};
    EXPECT_EQ(send(x, "inputs", {L(3)}), VXL_ERR_NONE);
    EXPECT_EQ(inlet_count(x), 3);
    EXPECT_EQ(mop(x)->inputcount, 3);
    for (qor_symbol *name : gone)
        EXPECT_EQ(vxl_object_findregistered(name), nullptr) << name->s_name;
    // The proxies left are those of inputs 2 and 3.
    registered_matrix("var_in3", 4, "char", {1, 1});
    mopfix::bytes(vxl_object_findregistered(gensym("var_in3")))[0] = 33;
    matrix_in(x, "var_in3", 2);
    EXPECT_EQ(mopfix::bytes(in(x, 3)->matrix)[0], 33);

    // The same count changes nothing.
    void *kept = in(x, 3)->matrix;
    // Comparing the pointer shows that the matrix was left in place, not freed and made again
    // under the same count.
    EXPECT_EQ(send(x, "inputs", {L(3)}), VXL_ERR_NONE);
    EXPECT_EQ(in(x, 3)->matrix, kept);
    EXPECT_EQ(inlet_count(x), 3);
}

TEST_F(MopVariable, OutputsKeepTheDumpoutRightmost)
{
    void *x = make();
    // One output and the dumpout.
    ASSERT_EQ(outlet_count(x), 2);
    EXPECT_EQ(send(x, "outputs", {L(3)}), VXL_ERR_NONE);
    ASSERT_EQ(outlet_count(x), 4);
    for (long k = 1; k <= 3; ++k) {
        ASSERT_TRUE(registered_as_own(out(x, k))) << k;
        // Output k sits at outlet k - 1, in order from the left, with the dumpout at index 3 after
        // them.
        EXPECT_EQ(qor_vxl_mop_io_getoutlet(out(x, k)), outlet_nth(x, k - 1)) << k;
    }
    EXPECT_EQ(qor_vxl_obex_dumpout_get(x), outlet_nth(x, 3));
    // The dumpout made anew answers.
    hear_dumpout(x);
    heard().clear();
    EXPECT_EQ(send(x, "getout3_planecount"), VXL_ERR_NONE);
    // The answer carries the attribute's name alone, without "getout3_".
    EXPECT_EQ(heard(), std::vector<std::string>{"planecount 4"});

    // Outputs leave last output first; the new ones join the road.
    qor_vxl_mop_outputmatrix(x);
    qor_symbol *gone[] = {out(x, 2)->matrixname, out(x, 3)->matrixname};
    // Shrinking, unlike growing, keeps the outlets that remain. Both pointers are saved to show
    // that output 1 and the dumpout are the same objects afterwards, so their patch cords have
    // something to stay on.
    void *out1_outlet = qor_vxl_mop_io_getoutlet(out(x, 1));
    void *dumpout = qor_vxl_obex_dumpout_get(x);
    EXPECT_EQ(send(x, "outputs", {L(1)}), VXL_ERR_NONE);
    ASSERT_EQ(outlet_count(x), 2);
    EXPECT_EQ(outlet_nth(x, 0), out1_outlet);
    EXPECT_EQ(outlet_nth(x, 1), dumpout);
    EXPECT_EQ(qor_vxl_obex_dumpout_get(x), dumpout);
    for (qor_symbol *name : gone)
        EXPECT_EQ(vxl_object_findregistered(name), nullptr);
    EXPECT_EQ(send(x, "outputs", {L(1)}), VXL_ERR_NONE);
    EXPECT_EQ(outlet_count(x), 2);
    EXPECT_EQ(qor_vxl_obex_dumpout_get(x), dumpout);
}

// A count below 0 counts as 0; with no input at all a matrix at the left
// inlet still runs the road, and every output's name is sent.
TEST_F(MopVariable, NoInputsAtAllAndCountsBelowZero)
{
    void *x = make();
    EXPECT_EQ(send(x, "inputs", {L(-4)}), VXL_ERR_NONE);
    EXPECT_EQ(mop(x)->inputcount, 0);
    // The left inlet belongs to the box itself and stays even with no inputs.
    EXPECT_EQ(inlet_count(x), 1);
    registered_matrix("var_left", 4, "char", {2, 2});
    heard().clear();
    matrix_in(x, "var_left");
    // The calculation runs once with an empty input list.
    EXPECT_EQ(mopfix::calc_count(), 1);
    EXPECT_EQ(heard(), std::vector<std::string>{"vxl_matrix " + std::string(out(x, 1)->matrixname->s_name)});
    EXPECT_EQ(send(x, "inputs", {L(2)}), VXL_ERR_NONE);
    EXPECT_EQ(inlet_count(x), 2);
    // Input 1 has no matrix of its own at rest, while input 2 and those after it get one
    // registered under a name.
    EXPECT_EQ(in(x, 1)->matrix, nullptr);
    EXPECT_TRUE(registered_as_own(in(x, 2)));

    EXPECT_EQ(send(x, "outputs", {L(-1)}), VXL_ERR_NONE);
    EXPECT_EQ(mop(x)->outputcount, 0);
    EXPECT_EQ(outlet_count(x), 1);
    EXPECT_EQ(qor_vxl_obex_dumpout_get(x), outlet_nth(x, 0));
    // Counts past the host's inlets and outlets are refused whole.
    EXPECT_EQ(send(x, "inputs", {L(1L << 40)}), VXL_ERR_GENERIC);
    // The dumpout needs an outlet too, so this many outputs would take one more than the limit.
    EXPECT_EQ(send(x, "outputs", {L(QOR_MAX_OUTLETS)}), VXL_ERR_GENERIC);
    // A refused resize leaves the earlier counts standing: no part of it is carried out.
    EXPECT_EQ(mop(x)->inputcount, 2);
    EXPECT_EQ(mop(x)->outputcount, 0);
    EXPECT_EQ(qor_vxl_mop_inputs_resize(nullptr, 1), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(qor_vxl_mop_outputs_resize(nullptr, 1), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(qor_vxl_mop_matrixout_append(nullptr, 0), VXL_ERR_GENERIC);
}

// A description made with negative counts leaves them to its box, which
// grows its inputs and outputs from none.
TEST_F(MopVariable, CountsLeftToTheBoxGrowFromNone)
{
    if (!vxl_class_findbyname(gensym("test_mop_open"))) {
        // The lambda captures nothing, so that it can become a plain function pointer; it finds
        // its class by name when called.
        qor_class *c = vxl_class_new("test_mop_open", QOR_METHOD(+[]() -> void * {
                                         return vxl_object_alloc(vxl_class_findbyname(gensym("test_mop_open")));
                                     }),
                                     nullptr, sizeof(qor_object), 0);
        vxl_class_addadornment(c, vxl_object_new(_vxl_sym_vxl_mop, wrapped::P(-1), wrapped::P(-1)));
        vxl_class_register(c);
        qor_plugins_operator_class("test_mop_open");
    }
    void *x = box_of("test.mop.open");
    // With no ios yet, the box has just its left inlet and its dumpout.
    ASSERT_EQ(inlet_count(x), 1);
    ASSERT_EQ(outlet_count(x), 1);
    EXPECT_EQ(qor_vxl_mop_inputs_resize(x, 2), VXL_ERR_NONE);
    EXPECT_EQ(qor_vxl_mop_outputs_resize(x, 2), VXL_ERR_NONE);
    EXPECT_EQ(mop(x)->inputcount, 2);
    EXPECT_EQ(mop(x)->outputcount, 2);
    EXPECT_EQ(inlet_count(x), 2);
    // Two outputs and the dumpout. The inputs give only two inlets, because input 1 uses the left
    // one that was already there.
    EXPECT_EQ(outlet_count(x), 3);
    EXPECT_TRUE(registered_as_own(in(x, 2)));
    for (long k = 1; k <= 2; ++k)
        EXPECT_TRUE(registered_as_own(out(x, k))) << k;
}

TEST_F(MopVariable, ParsesWords)
{
    struct row {
        const char *word;
        vxl_err result;
        const char *attr;
        long set;
    };
    // A leading "get" clears the set flag. The attribute is what follows the first underscore
    // after the word's first character: "out3_my_type" gives "my_type", and "_x_y" gives "y"
    // because its leading underscore does not count. Without such an underscore the result is an
    // error and a null attribute, but the flag is still written.
    const row rows[] = {
        {"in2_dim", VXL_ERR_NONE, "dim", 1},          {"getout_planecount", VXL_ERR_NONE, "planecount", 0},
        {"out3_my_type", VXL_ERR_NONE, "my_type", 1}, {"_x_y", VXL_ERR_NONE, "y", 1},
        {"outtype", VXL_ERR_GENERIC, nullptr, 1},     {"get", VXL_ERR_GENERIC, nullptr, 0},
    };
    for (const row &r : rows) {
        qor_symbol *attr = nullptr;
        // Neither 0 nor 1, so a call that leaves the flag unwritten is noticed.
        long set = -1;
        EXPECT_EQ(qor_vxl_mop_variable_parse_sym(gensym(r.word), &attr, &set), r.result) << r.word;
        EXPECT_EQ(attr, r.attr ? gensym(r.attr) : nullptr) << r.word;
        EXPECT_EQ(set, r.set) << r.word;
    }
    qor_symbol *attr;
    long set;
    EXPECT_EQ(qor_vxl_mop_variable_parse_sym(nullptr, &attr, &set), VXL_ERR_INVALID_PTR);
}

TEST_F(MopVariable, WordsGetAndSetAnyIo)
{
    struct row {
        long outputs; // resized to first
        const char *word;
        std::vector<qor_atom> args;
        vxl_err result;
        std::vector<std::string> sent; // out of the dumpout; "$in2" stands for input 2's name
        const char *check = nullptr;   // a get afterwards, and what it sends
        const char *checked = nullptr;
    };
    // A word that is well formed but finds nothing, such as output 9 or an unknown attribute,
    // succeeds silently and changes nothing. Errors come from a word that cannot be read or from
    // "type" and "planecount" set without a value. "dim" without values is accepted and leaves a
    // single dimension of 1. A word without a number, such as "getout_planecount", means the first
    // io.
    const row rows[] = {
        {2, "in2_dim", {L(320), L(240)}, VXL_ERR_NONE, {}, "getin2_dim", "dim 320 240"},
        {3, "out3_type", {S("float32")}, VXL_ERR_NONE, {}, "getout3_type", "type float32"},
        {2, "out2_planecount", {L(3)}, VXL_ERR_NONE, {}, "getout2_planecount", "planecount 3"},
        {2, "getout_planecount", {}, VXL_ERR_NONE, {"planecount 4"}},
        {2, "getin2_name", {}, VXL_ERR_NONE, {"name $in2"}},
        {2, "getout2_type", {}, VXL_ERR_NONE, {"type char"}},
        {2, "getout2_nosuchattr", {}, VXL_ERR_NONE, {}},
        {2, "in_dim", {L(10)}, VXL_ERR_NONE, {}, "getin2_dim", "dim 1 1"},
        {2, "getin_dim", {}, VXL_ERR_NONE, {}},
        {2, "getout9_type", {}, VXL_ERR_NONE, {}},
        {2, "out9_type", {S("long")}, VXL_ERR_NONE, {}, "getout_type", "type char"},
        {2, "out_dim", {}, VXL_ERR_NONE, {}, "getout_dim", "dim 1"},
        {2, "out_type", {}, VXL_ERR_GENERIC, {}, "getout_type", "type char"},
        {2, "out_planecount", {}, VXL_ERR_GENERIC, {}, "getout_planecount", "planecount 4"},
        {2, "out_nosuchattr", {L(1)}, VXL_ERR_NONE, {}, "getout_dim", "dim 1 1"},
        {2, "outtype", {S("long")}, VXL_ERR_GENERIC, {}, "getout_type", "type char"},
        {2, "foo_type", {S("long")}, VXL_ERR_GENERIC, {}, "getout_type", "type char"},
        {2, "getfoo_type", {}, VXL_ERR_GENERIC, {}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.word);
        // A fresh box for each row, so that what one word sets cannot show up in the next.
        void *x = make();
        ASSERT_EQ(send(x, "outputs", {L(r.outputs)}), VXL_ERR_NONE);
        // Wired after the resize, as growing to two or three outputs has just replaced the
        // dumpout. The clearing below then leaves only what the word itself sends.
        hear_dumpout(x);
        heard().clear();
        std::vector<qor_atom> args = r.args;
        EXPECT_EQ(send(x, r.word, args), r.result);
        std::vector<std::string> want;
        for (std::string s : r.sent) {
            // The name of input 2 is made at run time, so the table holds a placeholder of four
            // characters that is replaced here.
            if (auto at = s.find("$in2"); at != std::string::npos)
                s.replace(at, 4, in(x, 2)->matrixname->s_name);
            want.push_back(s);
        }
        EXPECT_EQ(heard(), want);
        if (r.check) {
            // Drops what the word itself sent, so that only the answer to the follow-up get is
            // compared.
            heard().clear();
            send(x, r.check);
            EXPECT_EQ(heard(), std::vector<std::string>{r.checked});
        }
        object_free(box_for[x]);
    }
}

// out2_name with the name of a "vxl.matrix" object's matrix: output 2 uses
// that matrix, and the object no longer hears its old name.
TEST_F(MopVariable, NamingAnOutputAfterAnotherObjectsMatrix)
{
    // Name, plane count, type and two dimensions: a 2 by 2 matrix that the other box makes and
    // registers.
    qor_atom margs[] = {S("var_shared"), L(1), S("char"), L(2), L(2)};
    patcher_newbox(patcher, gensym("vxl.matrix"), 5, margs);
    void *shared = vxl_object_findregistered(gensym("var_shared"));
    ASSERT_NE(shared, nullptr);
    void *x = make();
    ASSERT_EQ(send(x, "outputs", {L(2)}), VXL_ERR_NONE);
    // Kept because the io forgets it once the new name is set, and the check below needs it.
    qor_symbol *old = out(x, 2)->matrixname;
    EXPECT_EQ(send(x, "out2_name", {S("var_shared")}), VXL_ERR_NONE);
    EXPECT_EQ(out(x, 2)->matrixname, gensym("var_shared"));
    EXPECT_EQ(out(x, 2)->matrix, shared);
    // Detaching serves as the test for an attachment: it fails for the old name, which x has left,
    // and succeeds for the new one. The second call really removes the attachment, so it is put
    // back below.
    EXPECT_EQ(object_detach(gensym("vexil"), old, x), QOR_ERR_GENERIC);
    EXPECT_EQ(object_detach(gensym("vexil"), gensym("var_shared"), x), QOR_ERR_NONE);
    vxl_object_attach(gensym("var_shared"), x);
    // A name held by something that is not a matrix is refused.
    vxl_object_register(vxl_object_new(gensym("vxl_linklist")), gensym("var_not_matrix"));
    EXPECT_EQ(send(x, "out2_name", {S("var_not_matrix")}), VXL_ERR_GENERIC);
    // The refusal comes before the io is touched, so the earlier name stays in use.
    EXPECT_EQ(out(x, 2)->matrixname, gensym("var_shared"));
    // The test registered this object itself, so no box frees it.
    vxl_object_free(vxl_object_findregistered(gensym("var_not_matrix")));
    ASSERT_EQ(console.texts(QOR_CONSOLE_ERROR).size(), 1u);
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR)[0], "var_not_matrix exists and is not a matrix");
}

} // namespace

namespace {

// An attribute of one matrix with a 300-character name and more values than
// 16 bits count.
constexpr long many_values = 70000;
vxl_err many_get(void *, void *, long *count, qor_atom **atoms)
{
    *atoms = static_cast<qor_atom *>(vxl_getbytes(many_values * long(sizeof(qor_atom))));
    // Each value is its own index, so the last one, 69999, shows whether the end of the list
    // arrived. A count cut to 16 bits would leave 70000 - 65536 = 4464 values.
    for (long i = 0; i < many_values; ++i)
        atom_setlong(*atoms + i, i);
    *count = many_values;
    return VXL_ERR_NONE;
}

TEST_F(MopVariable, LongWordsAndLongAnswers)
{
    void *x = make(); // its dumpout already heard
    const std::string word(300, 'w');
    // Added to the matrix of output 1 alone, not to its class, so other matrices do not have it.
    // It has a getter and no setter.
    vxl_object_addattr(out(x, 1)->matrix, vxl_object_new(_vxl_sym_vxl_attribute, word.c_str(), _vxl_sym_long,
                                                         wrapped::P(0), reinterpret_cast<void *>(many_get),
                                                         nullptr));
    heard().clear();
    // The whole word has 307 characters: "getout_" and the 300 of the name.
    EXPECT_EQ(send(x, ("getout_" + word).c_str()), VXL_ERR_NONE);
    ASSERT_EQ(heard().size(), 1u);
    const std::string &h = heard()[0];
    EXPECT_EQ(h.substr(0, word.size() + 1), word + " ");
    // The name holds no space and one stands before each value, so the spaces count the values.
    EXPECT_EQ(std::count(h.begin(), h.end(), ' '), many_values);
    EXPECT_EQ(h.substr(h.rfind(' ') + 1), std::to_string(many_values - 1));
}

} // namespace
