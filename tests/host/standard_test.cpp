// The standard messages of wrapping host objects: their replies, exact, and
// the quick reference.
#include "host/wrapped.hpp"
#include "support/temp_folder.hpp"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

using test::F;
using test::L;
using test::S;
using wrapped::host;

class Standard : public wrapped::fixture {
protected:
    std::vector<std::string> quickref(void *x)
    {
        qor_symbol *lines[QOR_VXL_QUICKREF_MAX];
        // The count starts at -1 so that an unanswered message gives an empty list, and the
        // uninitialised array is not read.
        long count = -1;
        object_method(x, gensym("quickref"), &count, lines);
        std::vector<std::string> out;
        for (long i = 0; i < count; ++i)
            out.push_back(lines[i]->s_name);
        return out;
    }
    // A host-owned attribute of this instance that keeps its value itself.
    static void *own_attr(void *x, const char *name, qor_symbol *type, long flags, std::vector<qor_atom> value)
    {
        void *a = vxl_object_new(_vxl_sym_vxl_attribute, name, type, wrapped::P(flags), nullptr, nullptr);
        // The attribute has to be on the instance before the next line can find it by name. The
        // direct call also stores a value where users may not set one, which the read-only "hro"
        // depends on.
        qor_vxl_object_addattr(x, a);
        qor_vxl_obex_attr_method_direct(x, gensym(name), long(value.size()), value.data());
        return a;
    }
};

// Tests list the messages bound to this function without sending them, so it need not match their
// registered argument types.
void nothing(void *) {}

TEST_F(Standard, QuickReferenceLines)
{
    host *x = make(wrapped::new_style, {S("@dim"), L(320), L(240), S("@planecount"), L(4)});
    const std::string a300 = wrapped::long_attr_name();
    // Both sections are sorted by name. "dim" shows its capacity of 32 in the type but just the
    // two values in use, and "wo" has no value because it cannot be read.
    const std::vector<std::string> want{
        "",
        "Attributes:",
        "    " + a300 + " [long] (val = 0)",
        "    dim [long array[32]] (val = 320 240)",
        "    planecount [long] (val = 4)",
        "    rate [long] (val = 0)",
        "    ro [long] (val = 0) (get)",
        "    wo [long] (set)",
        "",
        "Messages:",
        "    bang [variable]",
        "    dosafe [variable]",
        "    draw [variable]",
        "    exportattrs [variable]",
        "    exportsummary [variable]",
        "    getattributes [variable]",
        "    getinfo [variable]",
        "    getnothing [variable]",
        "    getother [variable]",
        "    getstate [variable]",
        "    importattrs [variable]",
        "    summary [variable]",
    };
    EXPECT_EQ(quickref(x), want);
}

TEST_F(Standard, QuickReferenceValuesAndArgumentLists)
{
    host *x = make(wrapped::new_style);
    own_attr(x, "hdim", _vxl_sym_long, 0, {L(320), L(240)});
    // One value more than the listing shows: the first four are printed, followed by "...".
    own_attr(x, "hfive", _vxl_sym_long, 0, {L(1), L(2), L(3), L(4), L(5)});
    own_attr(x, "hf", _vxl_sym_float32, 0, {F(0.5)});
    own_attr(x, "hs", _vxl_sym_symbol, 0, {S("")});
    own_attr(x, "hro", _vxl_sym_long, QOR_ATTR_SET_OPAQUE_USER, {L(3)});
    own_attr(x, "hwo", _vxl_sym_long, QOR_ATTR_GET_OPAQUE_USER, {L(3)});
    object_addmethod(x, QOR_METHOD(nothing), "plain", 0);
    // Type 6 is expected to print as "float (0.0)", so this line reads "pair [int, float (0.0)]".
    // A message without argument types, like "plain", ends in a space with no brackets.
    object_addmethod(x, QOR_METHOD(nothing), "pair", QOR_A_LONG, 6, 0);
    object_addmethod(x, QOR_METHOD(nothing), "eight", 6, 6, 6, 6, 6, 6, 6, 6, 0);
    // These two exist on the object but must be left out of the listing, as the loop at the end
    // verifies.
    object_addmethod(x, QOR_METHOD(nothing), "assist", QOR_A_GIMME, 0);
    object_addmethod(x, QOR_METHOD(nothing), "preset", QOR_A_GIMME, 0);
    const auto lines = quickref(x);
    std::string eight = "    eight [";
    // The first entry goes in without a comma and the other seven with one, giving eight in total.
    for (int i = 0; i < 8; ++i)
        eight += i ? ", float (0.0)" : "float (0.0)";
    eight += "]";
    for (const std::string &line : {std::string("    hdim [long] (val = 320 240)"),
                                    std::string("    hfive [long] (val = 1 2 3 4 ...)"),
                                    std::string("    hf [float32] (val = 0.50)"),
                                    std::string("    hs [symbol] (val = <none>)"),
                                    std::string("    hro [long] (val = 3) (get)"), std::string("    hwo [long] (set)"),
                                    std::string("    plain "), std::string("    pair [int, float (0.0)]"), eight})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    // Searches every line, because a hidden or helper message could turn up anywhere in the sorted
    // listing.
    for (const std::string &line : lines)
        EXPECT_TRUE(line.find("assist") == std::string::npos && line.find("preset") == std::string::npos &&
                    line.find("getdim") == std::string::npos && line.find("_defer") == std::string::npos)
            << line;
}

TEST_F(Standard, ThreeHundredAttributesFillTheQuickReferenceAndAllAreListed)
{
    host *x = make(wrapped::new_style);
    for (int i = 0; i < 300; ++i) {
        char name[8];
        // Zero padding makes the alphabetical order equal to the numeric one. The longest name,
        // "a299", fits the buffer with its terminator.
        std::snprintf(name, sizeof name, "a%03d", i);
        own_attr(x, name, _vxl_sym_long, 0, {L(i)});
    }
    const auto lines = quickref(x);
    // The listing stops at 256 lines: an empty one, the heading and 254 attributes. That leaves no
    // room for the messages, so their heading must be missing.
    ASSERT_EQ(lines.size(), 256u);
    EXPECT_EQ(lines[1], "Attributes:");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Messages:"), 0);
    EXPECT_EQ(lines[2], "    a000 [long] (val = 0)");
    send(x, "getattributes");
    ASSERT_EQ(wrapped::heard().size(), 1u);
    std::istringstream words(wrapped::heard()[0]);
    std::vector<std::string> names{std::istream_iterator<std::string>(words), {}};
    // The reply is not cut like the listing. It has the word "attributes", the 300 added here and
    // the 6 of the library object.
    ASSERT_EQ(names.size(), 1u + 300 + 6);
    EXPECT_EQ(names[0], "attributes");
    EXPECT_EQ(names[300], "a299"); // host-owned first, in list order
    // Index 0 is the reply's own name, so "a299" is at 300, the library's long name at 301 and
    // "dim" at 302.
    EXPECT_EQ(names[302], "dim");
}

TEST_F(Standard, GetattributesAndGetstate)
{
    host *x = make(wrapped::owning, {S("@dim"), L(320), L(240), S("@mode"), L(1)});
    send(x, "getattributes");
    send(x, "getstate");
    const std::string a300 = wrapped::long_attr_name();
    // getattributes answers with one message holding all names, host-owned ones first. getstate
    // sends one message for each attribute that can be read, with both dimensions in a single
    // line.
    const std::vector<std::string> want{"attributes mode adapt " + a300 + " dim planecount rate ro wo",
                                        "mode 1",
                                        "adapt 0",
                                        a300 + " 0",
                                        "dim 320 240",
                                        "planecount 0",
                                        "rate 0",
                                        "ro 0"}; // "wo" may only be set
    EXPECT_EQ(wrapped::heard(), want);
}

TEST_F(Standard, SummaryOfAnObjectWithoutOperatorDescription)
{
    host *x = make(wrapped::new_style);
    send(x, "summary");
    const auto &h = wrapped::heard();
    ASSERT_FALSE(h.empty());
    EXPECT_EQ(h[0], "summary objectname test.exposed");
    const std::vector<std::string> attrs{"summary vxl_attribute dim get 1 set 1 int array 32",
                                         "summary vxl_attribute planecount get 1 set 1 int",
                                         "summary vxl_attribute rate get 1 set 1 int",
                                         "summary vxl_attribute ro get 1 set 0 int",
                                         "summary vxl_attribute wo get 0 set 1 int"};
    // Guards the iterator range below, which would run past the end of a shorter reply.
    ASSERT_GE(h.size(), 7u);
    // Entry 0 is the object name and entry 1 the sixth attribute, so the five compared here start
    // at 2.
    EXPECT_EQ(std::vector<std::string>(h.begin() + 2, h.begin() + 7), attrs);
    std::vector<std::string> messages;
    for (const std::string &line : h)
        if (line.rfind("summary message ", 0) == 0)
            messages.push_back(line.substr(16));
    // Unlike the quick reference, this list is not sorted: "draw" comes after "getother" here.
    const std::vector<std::string> want{"bang",          "getinfo",  "getnothing", "getother",     "draw",
                                        "dosafe",        "getattributes", "getstate", "summary", "importattrs",
                                        "exportattrs",   "exportsummary"};
    EXPECT_EQ(messages, want);
    // One line for the object name, six for attributes and twelve for messages make 19, so nothing
    // else may be sent.
    EXPECT_EQ(h.size(), 1 + 6 + want.size());
}

// A host object that wraps a library object of the class named by its first argument.
qor_class *any_class = nullptr;
qor_class *one_input_class = nullptr;
void *one_input_new() { return vxl_object_alloc(one_input_class); }
void *any_new(qor_symbol *, long argc, qor_atom *argv)
{
    void *o = argc > 0 ? vxl_object_new(atom_getsym(argv)) : nullptr;
    // The library class differs from box to box, so the record is made without one and the
    // standard wrapping is applied to the instance instead.
    void *x = qor_vxl_object_alloc(any_class, nullptr);
    qor_vxl_object_wrap_standard(x, o, 0);
    qor_vxl_obex_vxlob_set(x, o);
    qor_vxl_obex_dumpout_set(x, outlet_new(x, nullptr));
    return x;
}

TEST_F(Standard, SummaryOfOperators)
{
    // The classes stay registered after the test, so a repeated run in the same process must not
    // create them again.
    if (!any_class) {
        any_class = class_new("test.any", QOR_METHOD(any_new), QOR_METHOD(wrapped::host_free), sizeof(host), nullptr,
                              QOR_A_GIMME, 0);
        qor_vxl_class_obex_setup(any_class, offsetof(host, ext));
        class_register(gensym("box"), any_class);
        qor_class *one = one_input_class =
            vxl_class_new("test_oneinput", QOR_METHOD(one_input_new), nullptr, sizeof(qor_object), 0);
        // Gives the class one matrix input and one output, which the two count lines of its
        // summary must report.
        vxl_class_addadornment(one, vxl_object_new(_vxl_sym_vxl_mop, wrapped::P(1), wrapped::P(1)));
        vxl_class_register(one);
    }
    auto summary = [&](const char *libclass) {
        qor_atom arg = S(libclass);
        void *b = patcher_newbox(patcher, gensym("test.any"), 1, &arg);
        void *rec = patcher_newbox(patcher, gensym("test.recorder"), 0, nullptr);
        patcher_connect(patcher, b, 0, rec, 0);
        // Cleared after both boxes are made and connected, so what is returned holds just the
        // replies to "summary".
        wrapped::heard().clear();
        send(box_getobject(b), "summary");
        return wrapped::heard();
    };
    auto one = summary("test_oneinput");
    ASSERT_GE(one.size(), 4u);
    EXPECT_EQ(one[0], "summary objectname test.any");
    EXPECT_EQ(one[1], "summary matrixinputcount 1");
    // The output count directly follows the input count because the first input gets no line of
    // its own. With a single input there is nothing to describe.
    EXPECT_EQ(one[2], "summary matrixoutputcount 1");
    EXPECT_EQ(one[3].rfind("summary matrixoutput out ", 0), 0u) << one[3];

    auto op = summary("vxl_op");
    ASSERT_GE(op.size(), 6u);
    // Of the two inputs only the second is described, so the lines run: name, input count, "in2",
    // output count, output, attributes.
    EXPECT_EQ(op[1], "summary matrixinputcount 2");
    std::istringstream in(op[2]);
    std::vector<std::string> words{std::istream_iterator<std::string>(in), {}};
    ASSERT_GE(words.size(), 12u);
    const std::vector<std::string> head{"summary", "matrixinput", "in2", "planelink"};
    EXPECT_EQ(std::vector<std::string>(words.begin(), words.begin() + 4), head);
    // Names and values alternate from index 3: "planelink" at 3 has its value at 4, "typelink" is
    // at 5, and so on up to "types" at 11. The type names begin at 12.
    EXPECT_EQ(words[5], "typelink");
    EXPECT_EQ(words[7], "dimlink");
    EXPECT_EQ(words[9], "inmode");
    EXPECT_EQ(words[11], "types");
    void *mop = vxl_class_adornment_get(vxl_class_findbyname(gensym("vxl_op")), _vxl_sym_vxl_mop);
    // Inputs are numbered from 1, so 2 is the one reported as "in2". Reading its types here keeps
    // the test valid if the operator's list changes.
    void *in2 = vxl_object_method(mop, _vxl_sym_getinput, wrapped::P(2));
    qor_symbol *types[VXL_MOP_MAX_TYPES];
    long ntypes = vxl_attr_getsym_array(in2, _vxl_sym_types, VXL_MOP_MAX_TYPES, types);
    ASSERT_EQ(words.size(), 1 + 11 + size_t(ntypes)); // 11 atoms and the types
    for (long i = 0; i < ntypes; ++i)
        EXPECT_EQ(words[size_t(12 + i)], types[i]->s_name);
    EXPECT_EQ(op[3], "summary matrixoutputcount 1");
    EXPECT_EQ(op[5], "summary vxl_attribute op get 1 set 1 symbol array 32");
}

TEST_F(Standard, ExportThenImportRestoresTheAttributes)
{
    test::temp_folder folder;
    const std::string file = folder.file("attrs.xml");
    host *x = make(wrapped::owning, {S("@dim"), L(3), L(4), S("@planecount"), L(2), S("@mode"), L(5)});
    send(x, "exportattrs", {S(file.c_str())});
    // Made without arguments, so the values checked below can only have come from the file.
    host *y = make(wrapped::owning);
    send(y, "importattrs", {S(file.c_str())});
    // Compares just the dimcount entries in use, which also proves that two dimensions were
    // restored.
    EXPECT_EQ(std::vector<long>(lib_of(y)->dim, lib_of(y)->dim + lib_of(y)->dimcount), (std::vector<long>{3, 4}));
    EXPECT_EQ(lib_of(y)->planecount, 2);
    EXPECT_EQ(y->mode, 5); // a host-owned attribute too
    // Import problems could be reported on the console without stopping the test, so an empty
    // error list is checked as well.
    EXPECT_TRUE(console.texts(QOR_CONSOLE_ERROR).empty());
}

TEST_F(Standard, AttributeQueriesOfTheHost)
{
    host *x = make(wrapped::owning);
    long count = 0;
    qor_symbol **names = nullptr;
    object_method(x, gensym("attr_getnames"), &count, &names);
    // Two attributes belong to the host and six to the library object.
    ASSERT_EQ(count, 8);
    EXPECT_EQ(names[0], gensym("mode"));
    // Here "dim" comes straight after the two host attributes, whereas the getattributes reply
    // puts the long name before it.
    EXPECT_EQ(names[2], gensym("dim"));
    // The array was allocated for the caller and is released here. The symbols in it are not.
    sysmem_freeptr(names);
    // The target is the object that holds the attribute: the host for "mode", the library object
    // for "dim" and null for an unknown name.
    EXPECT_EQ(qor_vxl_obex_attr_gettarget(x, gensym("mode")), x);
    EXPECT_EQ(qor_vxl_obex_attr_gettarget(x, gensym("dim")), lib_of(x));
    EXPECT_EQ(qor_vxl_obex_attr_gettarget(x, gensym("nosuch")), nullptr);
    EXPECT_EQ(qor_vxl_obex_attr_getobject(x, gensym("dim")), vxl_object_attr_get(lib_of(x), gensym("dim")));
    // The result is 1 for equal names and 0 when the first sorts after the second.
    EXPECT_EQ(quickref_symcompare(gensym("a"), gensym("a")), 1);
    EXPECT_EQ(quickref_symcompare(gensym("b"), gensym("a")), 0);
}

} // namespace
