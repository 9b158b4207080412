// The host wrapper of matrix operators: what it registers, the instance's
// inlets, outlets and io matrices, its attributes, and the matrix road
// through host objects wired in a patcher.
#include "host/mop_fixture.hpp"

#include <cstring>

namespace {

using mopfix::info_of;
using test::L;
using test::S;

// Adds nothing to the fixture, it just names the suite. Helpers the tests call without defining
// them, such as box_of, in, out, set_attr, matrix_in and pump, come from the fixture header.
class MopWrap : public mopfix::fixture {};

// Owns the atom array that an attribute getter hands back through &count and &atoms, and releases
// it when the scope ends. Do not copy one: both copies would free the same pointer.
struct attr_value {
    long count = 0;
    qor_atom *atoms = nullptr;
    ~attr_value() { sysmem_freeptr(atoms); }
    // A count without an array reads as 0, so a test can check for "no answer" whatever the getter
    // left in count.
    long size() const { return atoms ? count : 0; }
};

bool has_message(void *x, const char *name) { return zgetfn(x, gensym(name)) != nullptr; }
bool has_attr(void *x, const char *name) { return qor_vxl_obex_attr_usercanset(x, gensym(name)) != 0; }

// Wraps a new class for every flag word and inspects one instance of it. A row lists what must be
// missing; the other names in the two arrays must then be present, so a flag that removes too much
// fails as well as one that removes too little.
TEST_F(MopWrap, RegistersByFlags)
{
    const char *const messages[] = {"vxl_matrix", "bang", "outputmatrix", "clear", "notify", "vxl_matrix_startprobe",
                                    "vxl_matrix_probevalue", "vxl_matrix_endprobe"};
    const char *const attrs[] = {"outputmode", "adapt", "in2_name", "in2_type", "in2_dim", "in2_planecount",
                                 "out_name",   "type",  "dim",      "planecount", "out2_name", "out2_type",
                                 "out2_dim",   "out2_planecount"};
    struct row {
        int64_t flags;
        std::vector<std::string> absent;
    };
    // Probe-only leaves just the three probe messages. It is not additive: joined with 0x1 it
    // takes away vxl_matrix alone, and the other messages and attributes are back. Rows that join
    // several bits show what the bits remove together, not which bit removes which name.
    const row rows[] = {
        {0, {}},
        {QOR_VXL_MOP_PROBE_ONLY,
         {"vxl_matrix", "bang", "outputmatrix", "clear", "notify", "outputmode", "adapt", "in2_name", "in2_type",
          "in2_dim", "in2_planecount", "out_name", "type", "dim", "planecount", "out2_name", "out2_type", "out2_dim",
          "out2_planecount"}},
        {QOR_VXL_MOP_PROBE_ONLY | 0x1, {"vxl_matrix"}},
        {0x8 | 0x10, {"in2_name", "out_name", "out2_name", "in2_type", "type", "out2_type"}},
        {0x20 | 0x40, {"in2_dim", "dim", "out2_dim", "in2_planecount", "planecount", "out2_planecount"}},
        {0x2 | 0x4 | 0x80 | 0x100 | 0x200 | 0x400, {"bang", "outputmatrix", "clear", "notify", "adapt", "outputmode"}},
    };
    // The result is dropped. The call comes first so that the operator class for 2 inputs and 2
    // outputs exists when the loop reads its slot and makes hosts around test_mop_2_2.
    mopfix::op_host<2, 2>();
    for (const row &r : rows) {
        // The flag value goes into the name to keep the classes apart: 0x8 | 0x10 gives
        // "test.flags.24". The temporary string lives until the call returns, so passing its
        // c_str() is fine.
        qor_class *c = class_new(("test.flags." + std::to_string(r.flags)).c_str(), nullptr, nullptr,
                                 sizeof(wrapped::host), nullptr, QOR_A_GIMME, 0);
        // Tells the class at which offset the host struct keeps its ext field. This is done before
        // the wrap and before an instance is made.
        qor_vxl_class_obex_setup(c, offsetof(wrapped::host, ext));
        ASSERT_EQ(qor_vxl_class_mop_wrap(c, mopfix::op_class_slot(2, 2), r.flags), VXL_ERR_NONE);
        void *x = qor_vxl_object_alloc(c, gensym("test_mop_2_2"));
        auto absent = [&](const std::string &n) { return std::find(r.absent.begin(), r.absent.end(), n) != r.absent.end(); };
        for (const char *m : messages)
            EXPECT_EQ(has_message(x, m), !absent(m)) << r.flags << " " << m;
        for (const char *a : attrs)
            EXPECT_EQ(has_attr(x, a), !absent(a)) << r.flags << " " << a;
        // The obex goes first because its field lies inside x; after object_free that memory is
        // gone.
        qor_vxl_obex_free(x);
        object_free(x);
    }
}

// The old style (the class being defined) and the per-instance variant
// register the same.
TEST_F(MopWrap, OtherVariants)
{
    mopfix::op_host<2, 2>();
    qor_class *lib = mopfix::op_class_slot(2, 2);
    qor_class *c = class_new("test.mop.oldstyle", nullptr, nullptr, sizeof(wrapped::host), nullptr, QOR_A_GIMME, 0);
    // Takes an offset but no class, so it applies to the class that class_new has just begun. That
    // is why "bare" is created only after this one has been wrapped and registered.
    qor_vxl_classex *cx = qor_vxl_classex_setup(offsetof(wrapped::host, ext));
    ASSERT_EQ(qor_vxl_classex_mop_wrap(cx, lib, 0), VXL_ERR_NONE);
    class_register(gensym("box"), c);
    qor_class *bare = class_new("test.mop.bare", nullptr, nullptr, sizeof(wrapped::host), nullptr, QOR_A_GIMME, 0);
    qor_vxl_class_obex_setup(bare, offsetof(wrapped::host, ext));
    void *x = qor_vxl_object_alloc(c, gensym("test_mop_2_2"));
    // The class of y is not wrapped. What y answers to below comes from the call on the instance
    // alone.
    void *y = qor_vxl_object_alloc(bare, gensym("test_mop_2_2"));
    void *o = vxl_object_new(gensym("test_mop_2_2"));
    // This variant is given an operator object instead of a class. The object stays the test's own
    // and is freed by hand once the checks on y are done.
    ASSERT_EQ(qor_vxl_object_mop_wrap(y, o, 0), VXL_ERR_NONE);
    for (void *h : {x, y}) {
        for (const char *m : {"vxl_matrix", "bang", "outputmatrix", "clear", "notify", "vxl_matrix_endprobe"})
            EXPECT_TRUE(has_message(h, m)) << m;
        for (const char *a : {"outputmode", "adapt", "in2_dim", "out_name", "type", "out2_planecount"})
            EXPECT_TRUE(has_attr(h, a)) << a;
    }
    vxl_object_free(o);
    for (void *h : {x, y}) {
        qor_vxl_obex_free(h);
        object_free(h);
    }
}

// Each inspector item of the wrapper's attributes is one symbol of its whole
// text; "" for an item the attribute does not have.
TEST_F(MopWrap, InspectorTexts)
{
    void *x = box_of(mopfix::op_host<2, 2>());
    const std::string planecounts = "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 "
                                    "30 31 32";
    // Among the rows for "basic", the item is "1" for adapt and for output 1's type, dim and
    // planecount. Names, the outputmode and the attributes of the other inputs and outputs do not
    // have it.
    const struct {
        const char *attr, *item;
        std::string text;
    } rows[] = {
        {"outputmode", "category", "MOP"},
        {"outputmode", "style", "enumindex"},
        {"outputmode", "enumvals", "\"No Output\" Normal \"Pass Input\" \"Pass Output\""},
        {"outputmode", "basic", ""},
        {"adapt", "style", "onoff"},
        {"adapt", "basic", "1"},
        {"in2_name", "category", "MOP"},
        {"out_name", "basic", ""},
        {"in2_type", "enumvals", "char long float32 float64"},
        {"in2_type", "basic", ""},
        {"type", "style", "enum"},
        {"type", "basic", "1"},
        {"dim", "basic", "1"},
        {"out2_dim", "category", "MOP"},
        {"out2_dim", "basic", ""},
        {"planecount", "enumvals", planecounts},
        {"planecount", "basic", "1"},
        {"out2_planecount", "basic", ""},
    };
    for (const auto &r : rows) {
        void *attr = qor_vxl_obex_attr_getobject(x, gensym(r.attr));
        ASSERT_NE(attr, nullptr) << r.attr;
        attr_value v;
        attr_attr_getvalueof(attr, gensym(r.item), &v.count, &v.atoms);
        if (r.text.empty()) {
            EXPECT_EQ(v.size(), 0) << r.attr << " " << r.item;
            continue;
        }
        // One atom even where the text has several entries: the four output modes arrive as a
        // single symbol, with quotes around the entries that contain a space, not as four symbols.
        ASSERT_EQ(v.size(), 1) << r.attr << " " << r.item;
        ASSERT_EQ(v.atoms[0].a_type, QOR_A_SYM) << r.attr << " " << r.item;
        EXPECT_EQ(v.atoms[0].a_w.w_sym->s_name, r.text) << r.attr << " " << r.item;
    }
}

// The first input gets no attributes because its matrix comes with the message and is not held
// between messages. Without outputs the probe messages and the unnumbered type attribute are gone
// too, while input 2 keeps its own.
TEST_F(MopWrap, OneInputOneOutputAndNoOutputs)
{
    void *x = box_of(mopfix::op_host<1, 1>());
    for (const char *a : {"outputmode", "adapt", "out_name", "type", "dim", "planecount"})
        EXPECT_TRUE(has_attr(x, a)) << a;
    EXPECT_FALSE(has_attr(x, "in_name"));
    EXPECT_FALSE(has_attr(x, "in2_name"));
    void *y = box_of(mopfix::op_host<2, 0>());
    EXPECT_FALSE(has_message(y, "vxl_matrix_startprobe"));
    EXPECT_FALSE(has_attr(y, "out_name"));
    EXPECT_FALSE(has_attr(y, "type"));
    EXPECT_TRUE(has_attr(y, "in2_name"));
}

TEST_F(MopWrap, ParsesIoNames)
{
    struct row {
        const char *name;
        long kind, number;
    };
    // Kind 1 is an input, 2 an output and 0 neither. A missing number means 1, so in_name and
    // in1_name agree, and the part after the number may be absent, as in "out". Plain "type"
    // yields 0 although it is output 1's attribute. Digits too large for a long give 0, not a
    // wrapped number.
    const row rows[] = {{"in_name", 1, 1},      {"in1_name", 1, 1},   {"in2_dim", 1, 2},   {"out_type", 2, 1},
                        {"out12_planecount", 2, 12}, {"type", 0, 0}, {"dim", 0, 0},      {"out", 2, 1},
                        {"in99999999999999999999999_name", 0, 0}, {"i2_name", 0, 0}};
    for (const row &r : rows) {
        // Starting from -1 shows that the parser writes both results even for a name it does not
        // recognise, where 0 is expected.
        long kind = -1, number = -1;
        // An unrecognised name is not an error, it is reported through kind 0. A null symbol is
        // one, as the last check shows.
        EXPECT_EQ(qor_vxl_mop_parse_name(gensym(r.name), &kind, &number), VXL_ERR_NONE);
        EXPECT_EQ(kind, r.kind) << r.name;
        EXPECT_EQ(number, r.number) << r.name;
    }
    long kind, number;
    EXPECT_EQ(qor_vxl_mop_parse_name(nullptr, &kind, &number), VXL_ERR_INVALID_PTR);
}

TEST_F(MopWrap, InstanceLayout)
{
    void *x = box_of(mopfix::op_host<3, 2>());
    EXPECT_EQ(inlet_count(x), 3);
    // One outlet for each of the two outputs, plus the dumpout, which has the highest index.
    EXPECT_EQ(outlet_count(x), 3);
    EXPECT_EQ(mop(x)->outputmode, 1);
    // Input 1 is left out on purpose: it has no matrix while no message is being handled, which is
    // checked after the loop.
    for (auto *io : {in(x, 2), in(x, 3), out(x, 1), out(x, 2)}) {
        ASSERT_TRUE(io->matrix);
        EXPECT_EQ(vxl_object_findregistered(io->matrixname), io->matrix);
        vxl_matrix_info i = info_of(io->matrix);
        EXPECT_EQ(i.type, _vxl_sym_char);
        EXPECT_EQ(i.planecount, 4);
        EXPECT_EQ(i.dim[0], 1);
        EXPECT_EQ(i.dim[1], 1);
    }
    EXPECT_EQ(in(x, 1)->matrix, nullptr);
    EXPECT_EQ(qor_vxl_mop_io_getoutlet(out(x, 1)), outlet_nth(x, 0));
    EXPECT_EQ(qor_vxl_mop_io_getoutlet(out(x, 2)), outlet_nth(x, 1));
    EXPECT_EQ(qor_vxl_obex_dumpout_get(x), outlet_nth(x, 2));
    char text[QOR_VXL_MOP_ASSIST_MAX];
    struct row {
        long kind, index;
        vxl_err result;
        const char *text;
    };
    // Here indexes count from 0 while inputs and outputs count from 1, so inlet 1 is "in2" and the
    // first of a kind carries no number. Outlet 2 lies past both outputs and is the dumpout. Inlet
    // 3 does not exist on a box with three, so it gives an error and its text is not looked at.
    for (const row &r : {row{1, 0, VXL_ERR_NONE, "(matrix) in"}, row{1, 1, VXL_ERR_NONE, "(matrix) in2"},
                         row{2, 0, VXL_ERR_NONE, "(matrix) out"}, row{2, 2, VXL_ERR_NONE, "dumpout"},
                         row{1, 3, VXL_ERR_GENERIC, nullptr}}) {
        std::strcpy(text, "");
        EXPECT_EQ(qor_vxl_mop_assist(x, nullptr, r.kind, r.index, text), r.result);
        if (r.text) {
            EXPECT_STREQ(text, r.text);
        }
    }
}

// Arguments are read as planecount, type, then sizes, and what is left out keeps its default: a
// lone 1 gives one plane but still char and 1 by 1. An attribute argument such as @adapt does not
// count as one of them.
TEST_F(MopWrap, CreationArguments)
{
    struct row {
        std::vector<qor_atom> args;
        long planes;
        const char *type;
        std::vector<int64_t> dim;
        char adapt;
    };
    const row rows[] = {
        {{L(3), S("float32"), L(320), L(240)}, 3, "float32", {320, 240}, 0},
        {{L(1)}, 1, "char", {1, 1}, 0},
        {{S("@adapt"), L(1)}, 4, "char", {1, 1}, 1},
    };
    for (const row &r : rows) {
        void *x = box_of(mopfix::op_host<2, 1>(), r.args);
        EXPECT_EQ(mop(x)->adapt, r.adapt);
        EXPECT_EQ(mop(x)->outputmode, 1);
        // The arguments shape the right input as well as the output.
        for (auto *io : {in(x, 2), out(x, 1)}) {
            vxl_matrix_info i = info_of(io->matrix);
            EXPECT_EQ(i.planecount, r.planes);
            EXPECT_EQ(i.type, gensym(r.type));
            ASSERT_EQ(i.dimcount, int64_t(r.dim.size()));
            for (size_t d = 0; d < r.dim.size(); ++d)
                EXPECT_EQ(i.dim[d], r.dim[d]);
        }
    }
    // Of 40 sizes the first 32 are used.
    std::vector<qor_atom> many = {L(1), S("char")};
    for (int i = 0; i < 40; ++i)
        many.push_back(L(1));
    void *x = box_of(mopfix::op_host<1, 1>(), many);
    EXPECT_EQ(info_of(out(x, 1)->matrix).dimcount, 32);
}

TEST_F(MopWrap, RestrictedTypeAtCreation)
{
    void *x = box_of(mopfix::op_host<1, 1>());
    vxl_mop_io *o = out(x, 1);
    // Puts float32 first in the list of permitted types, so that cutting the list to one entry
    // below leaves exactly that type.
    o->types[0] = _vxl_sym_float32;
    set_attr(x, "type", {S("float32")});
    EXPECT_EQ(info_of(o->matrix).type, _vxl_sym_float32);
    // The matrix is float32 by now, so the refused "long" in the next arguments has a permitted
    // type to fall back on.
    o->typecount = 1;
    // A forbidden type gives way to the matrix's current one.
    qor_atom args[] = {L(4), S("long")};
    qor_vxl_mop_matrix_args(x, 2, args);
    EXPECT_EQ(info_of(o->matrix).type, _vxl_sym_float32);
}

TEST_F(MopWrap, ShapeAttributes)
{
    void *x = box_of(mopfix::op_host<2, 2>());
    vxl_mop_io *in2 = in(x, 2), *o1 = out(x, 1), *o2 = out(x, 2);
    // Cuts output 2 off from the planecount of output 1. The unnumbered attribute then reaches
    // input 2 and output 1, which become 3, while output 2 stays at 4.
    o2->planelink = 0;
    set_attr(x, "planecount", {L(3)});
    EXPECT_EQ(info_of(in2->matrix).planecount, 3);
    EXPECT_EQ(info_of(o1->matrix).planecount, 3);
    EXPECT_EQ(info_of(o2->matrix).planecount, 4);

    // With dimlink cleared, output 2 has dimensions of its own, set through its numbered
    // attribute.
    o2->dimlink = 0;
    set_attr(x, "out2_dim", {L(320), L(240)});
    vxl_matrix_info i = info_of(o2->matrix);
    EXPECT_EQ(i.dimcount, 2);
    EXPECT_EQ(i.dim[0], 320);
    EXPECT_EQ(i.dim[1], 240);

    // The limit of 32 dimensions holds for the attribute just as it does for creation arguments.
    std::vector<qor_atom> forty(40, L(1));
    set_attr(x, "dim", forty);
    EXPECT_EQ(info_of(o1->matrix).dimcount, 32);

    set_attr(x, "type", {S("float32")});
    // Input 1 has no matrix or attribute to take this, so it must not spill over to the others.
    // Input 2 is float32 because "type" set it through its link.
    set_attr(x, "in_type", {S("long")});
    EXPECT_EQ(info_of(o1->matrix).type, _vxl_sym_float32);
    EXPECT_EQ(info_of(in2->matrix).type, _vxl_sym_float32);

    attr_value v;
    EXPECT_EQ(qor_vxl_obex_attr_get(x, gensym("type"), &v.count, &v.atoms), VXL_ERR_NONE);
    ASSERT_EQ(v.size(), 1);
    EXPECT_EQ(atom_getsym(v.atoms), _vxl_sym_float32);
    vxl_object_method(in2, _vxl_sym_matrix, nullptr); // no matrix: output 1's answer
    attr_value w;
    EXPECT_EQ(qor_vxl_obex_attr_get(x, gensym("in2_type"), &w.count, &w.atoms), VXL_ERR_NONE);
    ASSERT_EQ(w.size(), 1);
    EXPECT_EQ(atom_getsym(w.atoms), _vxl_sym_float32);
    // Detaching the matrix left matrixname in place, so the matrix can be found again under it and
    // put back before the box is torn down.
    vxl_object_method(in2, _vxl_sym_matrix, vxl_object_findregistered(in2->matrixname));
}

// Two operators wired in a patcher: a sends into b's left inlet.
TEST_F(MopWrap, MatrixRoad)
{
    void *src = registered_matrix("road_src", 1, "char", {4, 3});
    mopfix::bytes(src)[0] = 7;

    struct row {
        const char *what;
        long outputmode;
        vxl_err calc;
        std::vector<std::string> heard; // outlets of the 1-in 2-out object, last output first
        long calcs;
    };
    // Mode 2 sends on the name of the incoming matrix, once although there are two outputs. Where
    // both outputs speak, the right one does so first, in the usual right-to-left order of a
    // patcher.
    const row rows[] = {
        {"normal", 1, VXL_ERR_NONE, {"vxl_matrix out2", "vxl_matrix out1"}, 1},
        {"no output", 0, VXL_ERR_NONE, {}, 0},
        {"pass input", 2, VXL_ERR_NONE, {"vxl_matrix road_src"}, 0},
        {"pass output", 3, VXL_ERR_NONE, {"vxl_matrix out2", "vxl_matrix out1"}, 0},
        {"failed", 1, VXL_ERR_INVALID_INPUT, {}, 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // Fixed output names make the recorded messages predictable; otherwise they would hold
        // generated names.
        void *x = box_of(mopfix::op_host<1, 2>(), {S("@out_name"), S("out1"), S("@out2_name"), S("out2")});
        mop(x)->outputmode = char(r.outputmode);
        // Result, counter and record are shared by all rows, so they are set anew before the
        // message is sent.
        mopfix::calc_result() = r.calc;
        mopfix::calc_count() = 0;
        wrapped::heard().clear();
        matrix_in(x, "road_src");
        EXPECT_EQ(wrapped::heard(), r.heard);
        EXPECT_EQ(mopfix::calc_count(), r.calcs);
        // The incoming matrix is bound to input 1 for the length of the message and let go
        // afterwards, also when the calculation fails or does not take place.
        EXPECT_EQ(in(x, 1)->matrix, nullptr);
        EXPECT_EQ(in(x, 1)->matrixname, _vxl_sym_nothing);
        if (r.what == std::string("normal")) {
            // The test operator writes input plus one: 7 becomes 8.
            EXPECT_EQ(mopfix::bytes(out(x, 1)->matrix)[0], 8);
        }
        // Freeing the patcher takes this row's objects along, so the next row can use the names
        // out1 and out2 again without meeting old boxes.
        object_free(patcher);
        patcher = patcher_new();
    }
    // Errors reach the console only when the queue is run, so the failed row's message is looked
    // for here.
    pump();
    EXPECT_TRUE(console.texts(QOR_CONSOLE_ERROR).size() >= 1);
}

// The wrapper's ios are what the description answers to "getinput" and
// "getoutput", past either end too; a description or an io with messages of
// its own is still asked through them, on the road as well.
void *other_input(vxl_mop *, long)
{
    // Null for every number, an answer the description itself would not give for input 1.
    return nullptr;
}
// Outlives the test that fills it, so a test clears it before recording.
std::vector<void *> &matrices_heard()
{
    static std::vector<void *> v;
    return v;
}
void *heard_matrix(vxl_mop_io *, void *m)
{
    // Notes the pointer without storing it in the io, so the test sees the binding calls
    // themselves.
    matrices_heard().push_back(m);
    return nullptr;
}

TEST_F(MopWrap, IosAreTheDescriptionsAnswers)
{
    void *x = box_of(mopfix::op_host<2, 2>());
    vxl_mop *m = mop(x);
    // With two inputs and two outputs, -1, 0 and 3 lie outside. The helpers and the messages must
    // agree there as well.
    for (long n : {-1L, 0L, 1L, 2L, 3L}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(in(x, n), vxl_object_method(m, _vxl_sym_getinput, reinterpret_cast<void *>(n)));
        EXPECT_EQ(out(x, n), vxl_object_method(m, _vxl_sym_getoutput, reinterpret_cast<void *>(n)));
    }
    // Without these two checks the loop above would also pass if both sides answered null
    // throughout.
    EXPECT_NE(in(x, 1), nullptr);
    EXPECT_NE(out(x, 2), nullptr);

    void *src = registered_matrix("own_src", 1, "char", {2, 2});
    ASSERT_NE(src, nullptr);
    vxl_mop_io *first = in(x, 1);
    // Adds the method to this one io object, not to its class, so other boxes are unaffected.
    ASSERT_EQ(object_addmethod(first, QOR_METHOD(heard_matrix), "matrix", QOR_A_CANT, 0), QOR_ERR_NONE);
    matrices_heard().clear();
    matrix_in(x, "own_src");
    // Two calls are expected: the matrix is bound before the calculation, and null is sent
    // afterwards to release it.
    EXPECT_EQ(matrices_heard(), (std::vector<void *>{src, nullptr}));
    // Comes last because from here on this box's description no longer yields an input.
    ASSERT_EQ(object_addmethod(m, QOR_METHOD(other_input), "getinput", QOR_A_CANT, 0), QOR_ERR_NONE);
    EXPECT_EQ(in(x, 1), nullptr);
}

// The operator gets lists of exactly the box's matrices on every road, also
// when a road of the same box runs inside its calculation.
TEST_F(MopWrap, EveryCalculationHasItsOwnMatrixLists)
{
    void *src = registered_matrix("lists_src", 1, "char", {2, 2});
    mopfix::bytes(src)[0] = 7;
    void *x = box_of(mopfix::op_host<2, 2>());
    const std::pair<long, long> both{2, 2};
    matrix_in(x, "lists_src");
    EXPECT_EQ(mopfix::calc_sizes(), both);
    // The second message shows that lists are not carried over: if the first run's entries stayed,
    // the sizes would grow beyond 2 and 2.
    matrix_in(x, "lists_src");
    EXPECT_EQ(mopfix::calc_sizes(), both);

    // The two messages above have already been counted.
    mopfix::calc_count() = 0;
    // Sends to the same box from inside its own calculation. The expected count of 2, outer plus
    // inner, means the hook must not run again in the inner calculation, or this would not end.
    mopfix::calc_hook() = [&] { matrix_in(x, "lists_src"); };
    // A new value tells these results from the earlier ones: 9 gives 10, where leftovers would
    // read 8.
    mopfix::bytes(src)[0] = 9;
    matrix_in(x, "lists_src");
    EXPECT_EQ(mopfix::calc_count(), 2);
    // The outer calculation read its lists after the inner one had ended.
    EXPECT_EQ(mopfix::calc_sizes(), both);
    EXPECT_EQ(mopfix::bytes(out(x, 1)->matrix)[0], 10);
    EXPECT_EQ(mopfix::bytes(out(x, 2)->matrix)[0], 10);
}

TEST_F(MopWrap, UnknownMatrixAndRightInlet)
{
    void *x = box_of(mopfix::op_host<2, 1>());
    registered_matrix("not_matrix_holder", 1, "char", {1});
    // A name that belongs to an object which is no matrix must lead to the same error as a name
    // nobody has registered.
    void *other = object_alloc(wrapped::recorder_class());
    vxl_object_register(other, gensym("road_notmatrix"));
    for (const char *name : {"road_nothing_here", "road_notmatrix"}) {
        // Cleared on each pass so that the exact comparison sees one error, not those of both
        // names.
        console.lines.clear();
        matrix_in(x, name);
        pump();
        ASSERT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{"matrix unknown"}) << name;
        // The error is posted through the box, so the console can tell which object it came from.
        EXPECT_EQ(console.lines[0].object, x);
        EXPECT_EQ(mopfix::calc_count(), 0);
    }
    object_free(other);
    EXPECT_TRUE(wrapped::heard().empty());

    // The right inlet resamples into input 2's own shape, without calculating.
    void *src = registered_matrix("road_right", 1, "char", {8, 8});
    // Fills the first 8 cells, enough for cell 0, which is what the 1 by 1 matrix of input 2 takes
    // over.
    std::memset(mopfix::bytes(src), 200, 8);
    matrix_in(x, "road_right", 1);
    vxl_matrix_info i = info_of(in(x, 2)->matrix);
    // Input 2 stays 1 wide with 4 planes although an 8 by 8 matrix with one plane came in.
    EXPECT_EQ(i.dim[0], 1);
    EXPECT_EQ(i.planecount, 4);
    EXPECT_EQ(mopfix::bytes(in(x, 2)->matrix)[0], 200);
    EXPECT_EQ(mopfix::calc_count(), 0);

    // With the adapting input procedure it takes the incoming shape.
    in(x, 2)->ioproc = vxl_mop_ioproc_copy_adapt;
    matrix_in(x, "road_right", 1);
    // The same message now changes the shape: width 1 becomes 8 and 4 planes become 1.
    EXPECT_EQ(info_of(in(x, 2)->matrix).dim[0], 8);
    EXPECT_EQ(info_of(in(x, 2)->matrix).planecount, 1);
}

TEST_F(MopWrap, Adaptation)
{
    void *src = registered_matrix("adapt_src", 1, "char", {6, 5});
    void *x = box_of(mopfix::op_host<2, 2>());
    mop(x)->adapt = 1;
    // Four bytes are the whole default matrix, one cell of four char planes.
    std::memset(mopfix::bytes(in(x, 2)->matrix), 9, 4);
    // An io procedure takes output 2 out of the automatic adapting; it stays 1 wide while output 1
    // becomes 6.
    out(x, 2)->ioproc = vxl_mop_ioproc_copy_adapt;
    matrix_in(x, "adapt_src");
    vxl_matrix_info i2 = info_of(in(x, 2)->matrix), o1 = info_of(out(x, 1)->matrix), o2 = info_of(out(x, 2)->matrix);
    EXPECT_EQ(i2.dim[0], 6);
    EXPECT_EQ(i2.dim[1], 5);
    EXPECT_EQ(mopfix::bytes(in(x, 2)->matrix)[0], 9); // kept, resampled
    EXPECT_EQ(o1.dim[0], 6);
    EXPECT_EQ(o1.planecount, 1);
    EXPECT_EQ(o2.dim[0], 1); // has an input procedure: keeps its shape

    // With creation arguments for the shape, adapt is off, so the output stays 3 by 2 when a 6 by
    // 5 matrix arrives.
    void *y = box_of(mopfix::op_host<1, 1>(), {L(4), S("char"), L(3), L(2)});
    EXPECT_EQ(mop(y)->adapt, 0);
    matrix_in(y, "adapt_src");
    EXPECT_EQ(info_of(out(y, 1)->matrix).dim[0], 3);
    (void)src;
}

// An operator without inputs calculates without binding any.
TEST_F(MopWrap, NoFirstInput)
{
    registered_matrix("noin_src", 1, "char", {2});
    void *x = box_of(mopfix::op_host<0, 1>());
    matrix_in(x, "noin_src");
    EXPECT_EQ(mopfix::calc_count(), 1);
    EXPECT_EQ(wrapped::heard().size(), 1u);
}

TEST_F(MopWrap, BangClearAndCustomProcedure)
{
    void *x = box_of(mopfix::op_host<1, 1>(), {S("@out_name"), S("bang_out")});
    // Sent from the scheduler, the bangs are put off until the queue runs, and two waiting bangs
    // merge into one output.
    on_scheduler([&] {
        typedmess(x, gensym("bang"), 0, nullptr);
        typedmess(x, gensym("bang"), 0, nullptr);
    });
    EXPECT_TRUE(wrapped::heard().empty());
    pump();
    EXPECT_EQ(wrapped::heard(), std::vector<std::string>{"vxl_matrix bang_out"});
    // With output switched off a bang is silent as well.
    mop(x)->outputmode = 0;
    wrapped::heard().clear();
    typedmess(x, gensym("bang"), 0, nullptr);
    pump();
    EXPECT_TRUE(wrapped::heard().empty());

    mopfix::bytes(out(x, 1)->matrix)[0] = 5;
    typedmess(x, gensym("clear"), 0, nullptr);
    pump();
    EXPECT_EQ(mopfix::bytes(out(x, 1)->matrix)[0], 0);

    // Static so that the lambda can use it without a capture; a capturing lambda would not convert
    // to a plain function pointer.
    static long custom_calls;
    // The static keeps its value if the test is run again in the same process.
    custom_calls = 0;
    // Counts the call and returns zero, since the count is multiplied by 0.
    auto proc = [](void *, vxl_mop *) -> vxl_err { return vxl_err(++custom_calls * 0); };
    qor_class *lib = mopfix::op_class_slot(1, 1);
    void *y = box_of(mopfix::op_host<1, 1>());
    EXPECT_EQ(qor_vxl_object_mop_mproc(nullptr, nullptr, proc), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(qor_vxl_object_mop_mproc(y, qor_vxl_obex_vxlob_get(y), proc), VXL_ERR_NONE);
    // Made after the procedure was installed through y, yet it has it: the setting belongs to the
    // operator class, not to one box.
    void *z = box_of(mopfix::op_host<1, 1>());
    EXPECT_EQ(qor_vxl_mop_getmproc(mop(z)), proc);
    registered_matrix("custom_src", 4, "char", {1});
    mop(z)->outputmode = 1;
    wrapped::heard().clear();
    matrix_in(z, "custom_src");
    EXPECT_EQ(custom_calls, 1);
    // The custom procedure replaces the whole matrix handling, so neither the calculation nor the
    // output takes place unless it sees to them.
    EXPECT_EQ(mopfix::calc_count(), 0);
    EXPECT_TRUE(wrapped::heard().empty());
    // Removes the procedure from the class description again. Left in place, it would take over in
    // later boxes made from the same operator class.
    vxl_object_method(vxl_class_adornment_get(lib, _vxl_sym_vxl_mop), _vxl_sym_special, nullptr);
}

TEST_F(MopWrap, NameBinding)
{
    void *held = box_of("vxl.matrix", {S("bind_shared"), L(1), S("char"), L(2), L(2)});
    void *shared = vxl_object_findregistered(gensym("bind_shared"));
    ASSERT_TRUE(shared);
    void *x = box_of(mopfix::op_host<1, 1>());
    set_attr(x, "out_name", {S("bind_shared")});
    // A name already in use is joined, not duplicated: the box and the io now hold the same
    // object.
    EXPECT_EQ(out(x, 1)->matrix, shared);
    registered_matrix("bind_src", 1, "char", {2, 2});
    mopfix::bytes(vxl_object_findregistered(gensym("bind_src")))[0] = 41;
    matrix_in(x, "bind_src");
    // The result lands directly in the shared matrix: 41 plus one.
    EXPECT_EQ(mopfix::bytes(shared)[0], 42);

    console.lines.clear();
    // Binding the name it already has must be quiet, without an error about the name being taken.
    set_attr(x, "out_name", {S("bind_shared")});
    pump();
    EXPECT_TRUE(console.lines.empty());

    void *other = object_alloc(wrapped::recorder_class());
    vxl_object_register(other, gensym("bind_notmatrix"));
    set_attr(x, "out_name", {S("bind_notmatrix")});
    pump();
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR).back(), "bind_notmatrix exists and is not a matrix");
    // A refused name leaves the former binding untouched.
    EXPECT_EQ(out(x, 1)->matrixname, gensym("bind_shared"));
    object_free(other);

    set_attr(x, "out_name", {S("")});
    EXPECT_NE(out(x, 1)->matrixname, gensym("bind_shared"));
    EXPECT_NE(out(x, 1)->matrixname, _vxl_sym_nothing);
    EXPECT_EQ(vxl_object_findregistered(out(x, 1)->matrixname), out(x, 1)->matrix);
    // The matrix the other box holds is still there.
    EXPECT_EQ(vxl_object_findregistered(gensym("bind_shared")), shared);
    (void)held;
}

// Another box joins an io's matrix under its name; the io moves on.
TEST_F(MopWrap, MovingLeavesJoinedMatrix)
{
    void *x = box_of(mopfix::op_host<1, 1>());
    // The name the wrapper generated. The matrix box below is created with it and so joins the
    // existing matrix instead of making one.
    qor_symbol *first = out(x, 1)->matrixname;
    void *joiner = box_of("vxl.matrix", {S(first->s_name)});
    void *joined = vxl_object_findregistered(first);
    EXPECT_EQ(joined, out(x, 1)->matrix);
    // A mark to follow the contents: it must stay in the old matrix and also turn up in the new
    // one.
    mopfix::bytes(joined)[0] = 77;
    set_attr(x, "out_name", {S("moved_name")});
    EXPECT_EQ(vxl_object_findregistered(first), joined);
    EXPECT_EQ(mopfix::bytes(joined)[0], 77);
    void *moved = vxl_object_findregistered(gensym("moved_name"));
    EXPECT_EQ(out(x, 1)->matrix, moved);
    // Moving makes a separate matrix with the contents copied. Renaming the old one would have
    // taken it away from the box that joined it.
    EXPECT_NE(moved, joined);
    EXPECT_EQ(mopfix::bytes(moved)[0], 77);
    (void)joiner;
}

// The last holder of a bound matrix lets it go: the io gets a live matrix
// of its shape under the same name.
TEST_F(MopWrap, ReplacementOnFree)
{
    void *shared = vxl_object_register(mopfix::new_matrix(2, "float32", {5, 4}), gensym("free_shared"));
    void *x = box_of(mopfix::op_host<2, 1>());
    // The io takes a second hold, which is why the matrix survives the first free below.
    set_attr(x, "in2_name", {S("free_shared")});
    EXPECT_EQ(in(x, 2)->matrix, shared);
    vxl_object_free(shared); // the owner's hold
    EXPECT_EQ(vxl_object_findregistered(gensym("free_shared")), shared);
    vxl_object_free(shared); // and the io's, let go behind the wrapper's back
    // Looked up by name because the old pointer is dead after the last hold has gone.
    void *now = vxl_object_findregistered(gensym("free_shared"));
    ASSERT_TRUE(now);
    EXPECT_EQ(in(x, 2)->matrix, now);
    EXPECT_EQ(in(x, 2)->matrixname, gensym("free_shared"));
    vxl_matrix_info i = info_of(now);
    EXPECT_EQ(i.type, _vxl_sym_float32);
    EXPECT_EQ(i.dim[0], 5);
    EXPECT_EQ(i.planecount, 2);
    // Still attached: the replacement is replaced in its turn.
    vxl_object_free(now);
    // Finding a matrix here means the io also watches the replacement, not just the matrix it was
    // first bound to.
    void *again = vxl_object_findregistered(gensym("free_shared"));
    ASSERT_TRUE(again);
    EXPECT_EQ(in(x, 2)->matrix, again);
}

// An operator that cannot be made makes no box, and says so in one line
// through the box, which the console prefixes with the box's class.
TEST_F(MopWrap, AnOperatorThatCannotBeMadeMakesNoBox)
{
    // The class registry outlives the test, so a repeated run must not register the class twice.
    if (!vxl_class_findbyname(gensym("test_mop_unmade"))) {
        // The constructor fails by returning null. The plus sign turns the lambda into the plain
        // function pointer that QOR_METHOD is given.
        qor_class *c = vxl_class_new("test_mop_unmade", QOR_METHOD(+[]() -> void * { return nullptr; }), nullptr,
                                     sizeof(qor_object), 0);
        // The class still needs a description, one input and one output, so that wrapping it
        // succeeds and the failure comes when the box is made.
        vxl_class_addadornment(c, vxl_object_new(_vxl_sym_vxl_mop, wrapped::P(1), wrapped::P(1)));
        vxl_class_register(c);
        qor_plugins_operator_class("test_mop_unmade");
    }
    EXPECT_EQ(newinstance(gensym("test.mop.unmade"), 0, nullptr), nullptr);
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{"could not make the operator"});
}

// Calls the wrapper's functions on an object that was never wrapped. They must report an error
// instead of following a missing description; setup has nothing to do and succeeds, and the output
// mode reads 0.
TEST_F(MopWrap, MissingDescription)
{
    void *x = object_alloc(wrapped::recorder_class());
    EXPECT_EQ(qor_vxl_mop_vxl_matrix(x, _vxl_sym_vxl_matrix, 0, nullptr), VXL_ERR_GENERIC);
    EXPECT_EQ(qor_vxl_mop_outputmatrix(x), VXL_ERR_GENERIC);
    EXPECT_EQ(qor_vxl_mop_adapt_matrix_all(x, nullptr), VXL_ERR_GENERIC);
    EXPECT_EQ(qor_vxl_mop_inputs(x), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(qor_vxl_mop_outputs(x), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(qor_vxl_mop_matrix_args(x, 0, nullptr), VXL_ERR_GENERIC);
    EXPECT_EQ(qor_vxl_mop_setup(x), VXL_ERR_NONE);
    EXPECT_EQ(qor_vxl_object_mop_wrap(nullptr, nullptr, 0), VXL_ERR_GENERIC);
    EXPECT_EQ(qor_vxl_mop_getoutputmode(x), 0);
    object_free(x);
}

} // namespace
