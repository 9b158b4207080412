// The code-generated matrix operators and their interface: what compiles
// when, parameters as attributes with their bounds, and the faults of
// counts from outside (long value lists, many matrices, short input lists).
#include "gl/materials/zeg/interface.hpp"
#include "support/matrix.hpp"
#include "tests/gl/materials/zeg_engine_fixture.hpp"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace zegtest;

// Makes one matrix operator per test and drives it as a host would, through attributes, messages
// and lists of matrices. The usual path is use(), which writes a patcher file and names it to the
// operator, then calc(), which runs the kernel over the given matrices, then first(), which reads
// a cell of the output. Tests also look straight into the interface object behind the operator,
// where the kernel pointer and the matrix count show whether a compile took place. parsed_by()
// goes round the file and feeds the interface properties that no patcher text would give.
class ZegOperator : public engine_fixture {
protected:
    void *op = nullptr;
    vxl_zeg_interface *iface = nullptr;

    void SetUp() override
    {
        engine_fixture::SetUp();
        op = vxl_object_new(S("vxl_zeg"));
        ASSERT_TRUE(op);
        iface = static_cast<vxl_zeg_interface *>(vxl_object_method(op, S("zeg_interface")));
        ASSERT_TRUE(iface);
    }
    void TearDown() override
    {
        // The operator goes before the engine that the base class takes down.
        vxl_object_free(op);
        engine_fixture::TearDown();
    }

    // The file must be there before the attribute is set, because setting it loads the patcher. A
    // name that is already set is not loaded again, so a new text needs a new name.
    void use(const char *name, const std::string &text)
    {
        folder.write(std::string(name) + ".zegpat", text);
        vxl_attr_setsym(op, S("zeg"), S(name));
    }

    // Wraps the matrices in the two lists the operator expects. Chucking a list drops the list
    // alone, so the matrices stay with the caller and can be read afterwards. The error code comes
    // back as a pointer and is narrowed by way of intptr_t.
    vxl_err calc(std::vector<void *> in, std::vector<void *> out)
    {
        qor_linklist *ins = vxl_linklist_new(), *outs = vxl_linklist_new();
        for (void *m : in)
            vxl_linklist_append(ins, m);
        for (void *m : out)
            vxl_linklist_append(outs, m);
        const vxl_err e = vxl_err(intptr_t(vxl_object_method(op, S("matrix_calc"), ins, outs)));
        vxl_linklist_chuck(ins);
        vxl_linklist_chuck(outs);
        return e;
    }

    // Reads the start of the data as a float, so it fits float32 matrices only.
    static float first(void *m) { return *static_cast<float *>(data_of(m)); }

    // The interface told that a stand-in patcher was parsed; what the
    // interface notified meanwhile is what the listener heard.
    void parsed_by(void *fake)
    {
        qor_symbol *name = vxl_object_findregisteredbyptr(iface);
        // A failure here leaves this helper but not the test that called it.
        ASSERT_TRUE(name);
        vxl_object_attach(name, listener);
        // Cleared after attaching, so that what is heard dates from the notification below.
        listener->heard->clear();
        void *real = iface->patcher;
        iface->patcher = fake;
        vxl_object_method(iface, S("notify"), S(""), S("parsed"), fake, nullptr);
        iface->patcher = real;
        vxl_object_detach(name, listener);
    }
};

void set_first(void *m, float v) { *static_cast<float *>(data_of(m)) = v; }

TEST_F(ZegOperator, MixesTwoMatricesWithItsParameterAsAnAttribute)
{
    use("mix", "zegpat 1\nin a\nin b\nparam t 0.25\nout o = mix(a, b, t)\n");
    // With "uniform" off both inputs are described to the compiler, not the first one alone.
    vxl_attr_setlong(op, S("uniform"), 0);
    EXPECT_EQ(vxl_attr_getlong(op, S("inlets")), 2);
    EXPECT_EQ(vxl_attr_getlong(op, S("outlets")), 1);
    auto a = test::make("float32", 1, {1, 1}), b = test::make("float32", 1, {1, 1}),
         o = test::make("float32", 1, {1, 1});
    set_first(a.get(), 0);
    set_first(b.get(), 8);
    ASSERT_EQ(calc({a.get(), b.get()}, {o.get()}), VXL_ERR_NONE);
    // mix(0, 8, 0.25) is 0 * 0.75 + 8 * 0.25 = 2. With t at 0.5 below it is 4.
    EXPECT_EQ(first(o.get()), 2.0f);
    EXPECT_EQ(vxl_attr_getfloat(op, S("t")), 0.25);
    vxl_attr_setfloat(op, S("t"), 0.5);
    ASSERT_EQ(calc({a.get(), b.get()}, {o.get()}), VXL_ERR_NONE);
    EXPECT_EQ(first(o.get()), 4.0f);
    qor_symbol *name = nullptr;
    // Two inputs have the indexes 0 and 1, so these lie just outside on either side. The name
    // starts as "unset" to prove that the empty symbol was written and not just left there.
    for (long index : {-1L, 2L}) {
        name = S("unset");
        vxl_object_method(op, S("getinname"), P(index), &name);
        EXPECT_EQ(name, _vxl_sym_nothing);
    }
    vxl_object_method(op, S("getinname"), P(1), &name);
    EXPECT_EQ(name, S("b"));
    vxl_object_method(op, S("getoutname"), P(0), &name);
    EXPECT_EQ(name, S("o"));
}

TEST_F(ZegOperator, RecompilesOnlyWhenTheStructureOfTheDescribedInputsChanges)
{
    use("sum", "zegpat 1\nin a\nout o = a * 2\n");
    auto a = test::make("float32", 1, {4, 4}), other_size = test::make("float32", 1, {9, 3});
    auto b = test::make("float32", 1, {4, 4}), b_char = test::make("char", 1, {4, 4});
    auto o = test::make("float32", 1, {4, 4});
    ASSERT_EQ(calc({a.get(), b.get(), b.get()}, {o.get()}), VXL_ERR_NONE);
    // The kernel's address stands for its identity: an unchanged pointer means that the earlier
    // compile was used again.
    const vxl_zeg_compiled_kernel *k = iface->kernel;
    ASSERT_TRUE(k);
    EXPECT_EQ(iface->matrixcount, 1); // uniform: the first input alone is described
    struct step {
        const char *what;
        std::vector<void *> inputs;
        bool recompiles;
    };
    // Neither step may compile: the second input is not described while "uniform" is set, and the
    // size of a matrix is not part of its structure.
    const step uniform_steps[] = {
        {"the second input's type", {a.get(), b_char.get(), b.get()}, false},
        {"the first input's size", {other_size.get(), b.get(), b.get()}, false},
    };
    for (const step &s : uniform_steps) {
        SCOPED_TRACE(s.what);
        ASSERT_EQ(calc(s.inputs, {o.get()}), VXL_ERR_NONE);
        EXPECT_EQ(iface->kernel == k, !s.recompiles);
    }
    vxl_attr_setlong(op, S("uniform"), 0);
    ASSERT_EQ(calc({a.get(), b.get()}, {o.get()}), VXL_ERR_NONE);
    EXPECT_EQ(iface->matrixcount, 2);
    k = iface->kernel;
    // The same type change that was ignored above now counts, since the second input is described
    // too.
    ASSERT_EQ(calc({a.get(), b_char.get()}, {o.get()}), VXL_ERR_NONE);
    EXPECT_NE(iface->kernel, k);
    // Taken again, so that the next comparison sees the effect of the precision alone.
    k = iface->kernel;
    vxl_attr_setsym(op, S("precision"), S("float64"));
    ASSERT_EQ(calc({a.get(), b_char.get()}, {o.get()}), VXL_ERR_NONE);
    EXPECT_NE(iface->kernel, k);
}

TEST_F(ZegOperator, DescribesAtMostSixteenMatricesAndOnlyThoseItHolds)
{
    use("one", "zegpat 1\nin a\nout o = a + 1\n");
    vxl_attr_setlong(op, S("uniform"), 0);
    // This vector keeps the matrices alive. The one below holds bare pointers to them for calc().
    std::vector<test::matrix_ptr> many;
    std::vector<void *> inputs;
    for (int i = 0; i < 20; ++i) {
        many.push_back(test::make("float32", 1, {2, 2}));
        inputs.push_back(many.back().get());
    }
    auto o = test::make("float32", 1, {2, 2});
    ASSERT_EQ(calc(inputs, {o.get()}), VXL_ERR_NONE);
    EXPECT_EQ(iface->matrixcount, 16);
    const vxl_zeg_compiled_kernel *k = iface->kernel;
    ASSERT_EQ(calc(inputs, {o.get()}), VXL_ERR_NONE); // the same sixteen: no compile
    EXPECT_EQ(iface->kernel, k);

    // An empty list while "uniform" is set: nothing to describe, nothing read,
    // the kernel refuses and the output stays.
    vxl_attr_setlong(op, S("uniform"), 1);
    // A marker value: it would be overwritten if the refused calculation wrote to the output.
    set_first(o.get(), 42);
    EXPECT_EQ(calc({}, {o.get()}), VXL_ERR_GENERIC);
    EXPECT_EQ(iface->matrixcount, 0);
    EXPECT_EQ(first(o.get()), 42.0f);
    // A list entry that is not a matrix ends what is described.
    vxl_attr_setlong(op, S("uniform"), 0);
    // A list serves as an object that is surely no matrix. The matrix after it is not described
    // either, which is why the count is 1 and not 2.
    qor_linklist *not_a_matrix = vxl_linklist_new();
    EXPECT_EQ(calc({many[0].get(), not_a_matrix, many[1].get()}, {o.get()}), VXL_ERR_NONE);
    EXPECT_EQ(iface->matrixcount, 1);
    // calc() chucks only the lists it made, so this one is released here.
    vxl_linklist_chuck(not_a_matrix);
}

TEST_F(ZegOperator, ParameterBoundsFilterWhatIsSet)
{
    use("bounds", "zegpat 1\nparam both 0.5 min 0 max 1\nparam low 1 min 0\nparam high 0 max 1\n"
                  "param plain 0\nout o = both + low + high + plain\n");
    struct row {
        const char *param;
        double set, stays;
    };
    // A value past a bound is set to that bound, as 1.5 becomes 1 for "both". A side without a
    // bound lets the value through, so "low" keeps 5 and "high" keeps -7.
    const row rows[] = {
        {"both", 1.5, 1}, {"both", -1, 0},  {"both", 0.25, 0.25}, {"low", -1, 0},  {"low", 5, 5},
        {"high", 5, 1},   {"high", -7, -7}, {"plain", -3, -3},    {"plain", 9, 9},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.param) + " " + std::to_string(r.set));
        vxl_attr_setfloat(op, S(r.param), r.set);
        EXPECT_EQ(vxl_attr_getfloat(op, S(r.param)), r.stays);
    }
    // Not a number compares false with both bounds, yet the minimum is stored. The rows left 0.25
    // here, so 0 also shows that the value was not just ignored.
    vxl_attr_setfloat(op, S("both"), std::nan(""));
    EXPECT_EQ(vxl_attr_getfloat(op, S("both")), 0);
    // More values than the record holds bounds for: the first is held, the
    // rest are neither bounded nor kept.
    std::vector<float> forty(40, 7.0f);
    // The first 7 is held to the maximum 1, and the parameter still has the one value it was
    // declared with.
    vxl_attr_setfloat_array(op, S("both"), 40, forty.data());
    EXPECT_EQ(vxl_attr_getfloat(op, S("both")), 1);
    EXPECT_EQ(vxl_err(intptr_t(vxl_object_method(op, S("attr_getsize"), S("both")))), 1);
}

TEST_F(ZegOperator, ParameterValuesKeepTheirCountAndReadsKeepTheCallersRoom)
{
    use("three", "zegpat 1\nparam v 1 2 3\nout o = v\n");
    EXPECT_EQ(intptr_t(vxl_object_method(op, S("attr_getsize"), S("v"))), 3);
    // The message takes the parameter's name as its first atom and the values after it.
    auto param = [&](std::vector<qor_atom> atoms) {
        return vxl_err(intptr_t(vxl_object_method(op, S("param"), P(intptr_t(atoms.size())), atoms.data())));
    };
    auto values = [&] {
        // A count of zero and a null pointer ask the callee to allocate the atoms, which the
        // caller then has to free.
        long count = 0;
        qor_atom *atoms = nullptr;
        object_attr_getvalueof(op, S("v"), &count, &atoms);
        std::vector<double> v;
        for (long i = 0; i < count; ++i)
            v.push_back(atom_getfloat(&atoms[i]));
        sysmem_freeptr(atoms);
        return v;
    };
    // Five values for a parameter of three: 40 and 50 are dropped.
    EXPECT_EQ(param({test::S("v"), test::F(10), test::F(20), test::F(30), test::F(40), test::F(50)}), VXL_ERR_NONE);
    EXPECT_EQ(values(), (std::vector<double>{10, 20, 30}));
    // Fewer values than the parameter has replace the leading ones and leave the others as they
    // were.
    EXPECT_EQ(param({test::S("v"), test::F(-1)}), VXL_ERR_NONE);
    EXPECT_EQ(values(), (std::vector<double>{-1, 20, 30}));
    EXPECT_EQ(param({test::S("v")}), VXL_ERR_NONE); // no values: nothing

    // Here the caller brings the memory and says it has room for one atom. The second atom is a
    // guard: 77 must survive although the parameter has three values.
    qor_atom room[2] = {test::L(77), test::L(77)};
    long count = 1;
    qor_atom *atoms = room;
    EXPECT_EQ(object_attr_getvalueof(op, S("v"), &count, &atoms), QOR_ERR_NONE);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(atom_getfloat(&room[0]), -1);
    EXPECT_EQ(atom_getlong(&room[1]), 77);

    console.lines.clear();
    EXPECT_EQ(param({test::S("nothing"), test::F(1)}), VXL_ERR_GENERIC);
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{"nothing is not a valid parameter"});
}

// A patcher stand-in whose properties hold lists longer than a record.
struct long_lists {
    qor_object ob;
};

// Value and maximum are the same list, 0 to 39, so the value at an index equals its own bound. The
// counts of zero test the lower limit for inlets.
void long_lists_properties(long_lists *, qor_dictionary *d)
{
    std::vector<qor_atom> forty;
    for (int i = 0; i < 40; ++i)
        forty.push_back(test::F(i));
    qor_dictionary *params = dictionary_new(), *p = dictionary_new();
    dictionary_appendatoms(p, S("value"), 40, forty.data());
    dictionary_appendatoms(p, S("max"), 40, forty.data());
    dictionary_appenddictionary(params, S("long"), p);
    dictionary_appendlong(d, S("nin"), 0);
    dictionary_appendlong(d, S("nout"), 0);
    dictionary_appenddictionary(d, S("params"), params);
}

TEST_F(ZegOperator, ValueListsPastThirtyTwoKeepThirtyTwo)
{
    // Static, so the class is made once even if the test is repeated in the same process.
    static qor_class *c = [] {
        qor_class *k = class_new("zegtest.long_lists", nullptr, nullptr, sizeof(long_lists), nullptr, 0);
        class_addmethod(k, QOR_METHOD(long_lists_properties), "getproperties", QOR_A_CANT, 0);
        return k;
    }();
    parsed_by(keep(object_alloc(c)));
    std::vector<float> v(40, -1.0f);
    // Room for 40 is offered and 32 are filled: index 31 holds 31, and index 32 keeps the -1 it
    // started with.
    EXPECT_EQ(vxl_attr_getfloat_array(op, S("long"), 40, v.data()), 32);
    EXPECT_EQ(v[31], 31);
    EXPECT_EQ(v[32], -1);
    vxl_attr_setfloat(op, S("long"), 99); // held to the last maximum kept
    EXPECT_EQ(vxl_attr_getfloat(op, S("long")), 0); // the first maximum is 0
    EXPECT_EQ(iface->inlets, 1); // raised to at least 1
    EXPECT_EQ(*listener->heard, std::vector<std::string>{"configured"});
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR),
              (std::vector<std::string>{"parameter long: 40 value values, the first 32 kept",
                                        "parameter long: 40 max values, the first 32 kept"}));
    // Setting a single value did not shorten the list.
    EXPECT_EQ(intptr_t(vxl_object_method(op, S("attr_getsize"), S("long"))), 32);
}

// A patcher stand-in whose properties name inlets and outlets but no parameters.
void no_params_properties(long_lists *, qor_dictionary *d)
{
    dictionary_appendlong(d, S("nin"), 5);
    dictionary_appendlong(d, S("nout"), 5);
}

TEST_F(ZegOperator, PropertiesWithoutParametersChangeNothing)
{
    use("kept", "zegpat 1\nin a\nparam g 3\nout o = a * g\n");
    static qor_class *c = [] {
        qor_class *k = class_new("zegtest.no_params", nullptr, nullptr, sizeof(long_lists), nullptr, 0);
        class_addmethod(k, QOR_METHOD(no_params_properties), "getproperties", QOR_A_CANT, 0);
        return k;
    }();
    // Without a "params" entry the properties are dropped as a whole: the counts are not taken, g
    // keeps its 3 and no "configured" is sent.
    parsed_by(keep(object_alloc(c)));
    EXPECT_EQ(iface->inlets, 1);
    EXPECT_EQ(iface->outlets, 1);
    EXPECT_EQ(vxl_attr_getfloat(op, S("g")), 3);
    EXPECT_TRUE(listener->heard->empty());
}

TEST_F(ZegOperator, InterfaceAttributesKeepToTheirWords)
{
    use("words", "zegpat 1\nout o = 1\n");
    folder.write("other.zegpat", "zegpat 1\nout o = 2\n");
    qor_symbol *name = vxl_object_findregisteredbyptr(iface);
    vxl_object_attach(name, listener);
    listener->heard->clear();
    vxl_attr_setsym(op, S("zeg"), S("words")); // the same name: not loaded again
    EXPECT_TRUE(listener->heard->empty());
    vxl_attr_setsym(op, S("zeg"), S("other"));
    EXPECT_EQ(*listener->heard, std::vector<std::string>{"configured"});
    vxl_object_detach(name, listener);
    EXPECT_EQ(iface->firstload, 1);
    struct row {
        const char *attr, *word, *stays;
    };
    // For each attribute a refused word comes first, so what stays is the value it had before, and
    // an accepted word follows. The order matters after the loop as well, because the back-end is
    // left at WEBGL for the last check.
    const row rows[] = {{"precision", "half", "auto"}, {"precision", "fixed", "fixed"},
                        {"backend", "ISF", "CPP"},      {"backend", "WEBGL", "WEBGL"},
                        {"mode", "vertex", "data"},     {"mode", "pixel", "pixel"}};
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.attr) + " " + r.word);
        qor_atom a = test::S(r.word);
        object_attr_setvalueof(iface, S(r.attr), 1, &a);
        EXPECT_EQ(object_attr_getsym(iface, S(r.attr)), S(r.stays));
    }
    EXPECT_EQ(vxl_object_method(op, S("build_reset")), P(VXL_ERR_GENERIC)); // WEBGL
}

TEST_F(ZegOperator, APixOperatorShowsTheParametersAndWritesFourPlanes)
{
    void *pix = keep(vxl_object_new(S("vxl_pix")));
    ASSERT_TRUE(pix);
    folder.write("pixp.zegpat", "zegpat 1\nin a\nin b\nparam g 2 min 0\nout o = a * g + b\n");
    vxl_attr_setsym(pix, S("zeg"), S("pixp"));
    auto *inner = static_cast<vxl_zeg_interface *>(vxl_object_method(pix, S("zeg_interface")));
    ASSERT_TRUE(inner);
    EXPECT_NE(inner->owner, pix); // the inner operator owns it
    EXPECT_EQ(object_attr_getsym(inner, S("mode")), S("pixel"));
    EXPECT_EQ(vxl_attr_getlong(pix, S("inlets")), 2);
    auto a = test::make("float32", 4, {2, 2}), b = test::make("float32", 4, {2, 2});
    auto o = test::make("float32", 4, {2, 2});
    static_cast<float *>(data_of(a.get()))[0] = 1;
    static_cast<float *>(data_of(b.get()))[0] = 0.5f;
    qor_linklist *ins = vxl_linklist_new();
    vxl_linklist_append(ins, a.get());
    vxl_linklist_append(ins, b.get());
    // Unlike calc(), this passes the output matrix itself and not a list. A null answer means no
    // error.
    EXPECT_EQ(vxl_object_method(pix, _vxl_sym_matrix_calc, ins, o.get()), nullptr);
    vxl_linklist_chuck(ins);
    // The first cell is 1 * 2 + 0.5.
    EXPECT_EQ(first(o.get()), 2.5f);
    EXPECT_EQ(vxl_attr_getfloat(pix, S("g")), 2);
    // The minimum of 0 applies through the outer object too.
    vxl_attr_setfloat(pix, S("g"), -4);
    EXPECT_EQ(vxl_attr_getfloat(pix, S("g")), 0);
    void *mop = vxl_class_adornment_get(object_class(pix), _vxl_sym_vxl_mop);
    ASSERT_TRUE(mop);
    auto *out = static_cast<vxl_mop_io *>(vxl_object_method(mop, S("getoutput"), P(1)));
    ASSERT_TRUE(out);
    // Minimum and maximum are both 4 and the link is off, so the output has four planes whatever
    // the input has.
    EXPECT_EQ(out->minplanecount, 4);
    EXPECT_EQ(out->maxplanecount, 4);
    EXPECT_EQ(out->planelink, 0);
}

} // namespace
