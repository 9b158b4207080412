// Attribute objects and filters: the read convention, the three attribute
// classes, the filtering wrappers, the clip and procedure filters,
// "getformat" and "gettext".
#include "support/console_capture.hpp"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace {

// Exercises attribute objects on their own, by sending them messages together with an owner whose
// plain fields they read and write. Helpers build attributes and clip filters, while read() and
// write() carry values as atoms through the "get" and "set" messages, the same route an installed
// filter works on. The fixture makes a fresh owner for each test and frees the attributes handed
// to keep(). The text tests differ in adding their attributes to the owner's class, because
// "gettext" looks the value up by name on the owner.
struct owner {
    qor_object ob;
    long l;
    double d;
    long arr[300];
    long arrcount;
};

// Made once and shared by both fixtures, whose suite setups each test it for null first.
qor_class *owner_class;

qor_symbol *S(const char *s) { return gensym(s); }
// Puts an integer into a pointer-sized slot of an untyped message call, and makes expected answers
// comparable with what such a call returns.
void *P(long v) { return reinterpret_cast<void *>(v); }

std::vector<qor_atom> longs(std::initializer_list<long> vals)
{
    std::vector<qor_atom> out(vals.size());
    size_t i = 0;
    for (long v : vals)
        atom_setlong(&out[i++], v);
    return out;
}

std::vector<qor_atom> floats(std::initializer_list<double> vals)
{
    std::vector<qor_atom> out(vals.size());
    size_t i = 0;
    for (double v : vals)
        atom_setfloat(&out[i++], v);
    return out;
}

// Reads through the "get" message into a fresh array.
std::vector<qor_atom> read(void *attr, void *o)
{
    // A count of 0 and a null array ask the attribute to allocate the atoms itself.
    long n = 0;
    qor_atom *a = nullptr;
    vxl_object_method(attr, _vxl_sym_get, o, &n, &a);
    // Copied out before the array is freed. An empty value leaves the pointer null and the count
    // 0, which makes an empty range.
    std::vector<qor_atom> out(a, a + n);
    // The block is freed by its size in bytes, worked out from the count that "get" wrote back.
    if (a)
        vxl_freebytes(a, n * long(sizeof(qor_atom)));
    return out;
}

// Takes the vector by value, so atoms changed in place on the way to the field do not alter the
// caller's copy.
void write(void *attr, void *o, std::vector<qor_atom> atoms)
{
    vxl_object_method(attr, _vxl_sym_set, o, P(long(atoms.size())), atoms.data());
}

// Turns long and float atoms alike into doubles, so one comparison serves both.
std::vector<double> numbers(const std::vector<qor_atom> &atoms)
{
    std::vector<double> out;
    for (const qor_atom &a : atoms)
        out.push_back(atom_getfloat(&a));
    return out;
}

void *offset_attr(const char *name, qor_symbol *type, size_t offset, long flags = 0)
{
    return vxl_object_new(_vxl_sym_vxl_attr_offset, const_cast<char *>(name), type, P(flags), nullptr,
                          nullptr, P(long(offset)));
}

// An offsetcount of 0 means there is no count field, and size elements are read. It cannot clash
// with a real field, since offset 0 of the owner is its object header.
void *array_attr(const char *name, long size, long offsetcount)
{
    return vxl_object_new(_vxl_sym_vxl_attr_offset_array, const_cast<char *>(name), _vxl_sym_long,
                          P(size), nullptr, nullptr, nullptr, P(offsetcount), P(long(offsetof(owner, arr))));
}

// Takes no offset, because the value is kept inside the attribute object and not in a field of the
// owner.
void *value_attr(const char *name, qor_symbol *type)
{
    return vxl_object_new(_vxl_sym_vxl_attribute, const_cast<char *>(name), type, nullptr, nullptr, nullptr);
}

// A bound or scale counts only when its use flag is set, so the numbers may be given without
// taking effect. The caller owns the filter until an attribute accepts it through "filterset" or
// "filterget".
void *clip(const char *type, double min, double max, long usemin, long usemax, double scale = 1,
           long usescale = 0)
{
    void *f = vxl_object_new(S("vxl_attr_filter_clip"));
    vxl_attr_setsym(f, S("type"), S(type));
    vxl_attr_setfloat(f, S("min"), min);
    vxl_attr_setfloat(f, S("max"), max);
    vxl_attr_setfloat(f, S("scale"), scale);
    vxl_attr_setlong(f, S("usemin"), usemin);
    vxl_attr_setlong(f, S("usemax"), usemax);
    vxl_attr_setlong(f, S("usescale"), usescale);
    return f;
}

class Attr : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        initialize();
        if (!owner_class)
            owner_class = vxl_class_new("attr_test_owner", nullptr, nullptr, sizeof(owner), 0);
    }
    // The class is not registered by name here, so the owner is made from the class pointer.
    void SetUp() override { o = static_cast<owner *>(vxl_object_alloc(owner_class)); }
    void TearDown() override
    {
        vxl_object_free(o);
        for (void *a : made)
            vxl_object_free(a);
    }
    // Hands an object to TearDown for freeing and returns it for use in place. A filter installed
    // on an attribute must not be kept as well, since the attribute frees it and it would be freed
    // twice.
    void *keep(void *a)
    {
        made.push_back(a);
        return a;
    }
    owner *o = nullptr;
    std::vector<void *> made;
};

TEST_F(Attr, ClassesAnswerTheirMarkersAndDefaults)
{
    void *attrs[] = {keep(value_attr("v", _vxl_sym_long)), keep(offset_attr("l", _vxl_sym_long, offsetof(owner, l))),
                     keep(array_attr("arr", 4, 0))};
    // A value attribute without a value has size 0, a single field 1, and the array its declared
    // 4.
    const long sizes[] = {0, 1, 4};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(vxl_object_method(attrs[i], _vxl_sym_class_vxl_attribute), P(1));
        EXPECT_EQ(vxl_object_method(attrs[i], S("class_vexil")), P(1));
        EXPECT_EQ(vxl_object_method(attrs[i], _vxl_sym_gettype), _vxl_sym_long);
        EXPECT_EQ(vxl_object_method(attrs[i], _vxl_sym_getsize), P(sizes[i]));
        EXPECT_NE(vxl_object_method(attrs[i], _vxl_sym_getmethod, _vxl_sym_get), nullptr);
        // Asking for an accessor the attribute does not have gives null, not an error code.
        EXPECT_EQ(vxl_object_method(attrs[i], _vxl_sym_getmethod, S("other")), nullptr);
    }
    EXPECT_EQ(vxl_attr_symcompare(attrs[1], S("l")), 1);
    EXPECT_EQ(vxl_attr_symcompare(attrs[1], S("arr")), 0);
    // A null attribute compares as unequal.
    EXPECT_EQ(vxl_attr_symcompare(nullptr, S("l")), 0);
}

TEST_F(Attr, FlagsGiveAccessAndMethodTypes)
{
    struct row {
        long flags;
        long canget, canset, usercanget, usercanset, gettype, settype;
    };
    // User access is answered apart from general access: 0x1 | 0x200 clears canget and usercanset
    // but leaves usercanget at 1. Rows with two method flags fix which one wins, as 0x80000 |
    // 0x10000 giving 68. The getter and setter types are also separate, so the last two rows
    // change settype and leave gettype at 8.
    const row rows[] = {
        {0, 1, 1, 1, 1, 8, 8},
        {0x1 | 0x200, 0, 1, 1, 0, 8, 8},
        {0x2 | 0x100, 1, 0, 0, 1, 8, 8},
        {0x10000 | 0x40000, 1, 1, 1, 1, 67, 8}, // tested 68, 66, 67, 65 in that order
        {0x80000 | 0x10000, 1, 1, 1, 1, 68, 8},
        {0x1000000 | 0x2000000, 1, 1, 1, 1, 8, 66},
        {0x8000000, 1, 1, 1, 1, 8, 68},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.flags);
        void *a = keep(offset_attr("l", _vxl_sym_long, offsetof(owner, l), r.flags));
        EXPECT_EQ(vxl_object_method(a, S("canget")), P(r.canget));
        EXPECT_EQ(vxl_object_method(a, S("canset")), P(r.canset));
        EXPECT_EQ(vxl_object_method(a, S("usercanget")), P(r.usercanget));
        EXPECT_EQ(vxl_object_method(a, S("usercanset")), P(r.usercanset));
        EXPECT_EQ(vxl_object_method(a, S("getmethodtype"), _vxl_sym_get), P(r.gettype));
        EXPECT_EQ(vxl_object_method(a, S("getmethodtype"), _vxl_sym_set), P(r.settype));
    }
}

TEST_F(Attr, ReadConventionUsesTheCallersArrayOrAllocates)
{
    void *a = keep(value_attr("v", _vxl_sym_long));
    write(a, o, longs({1, 2, 3}));
    EXPECT_EQ(numbers(read(a, o)), (std::vector<double>{1, 2, 3}));

    qor_atom mine[2];
    qor_atom *p = mine;
    // On entry n is the capacity of the caller's array. Three values are stored but two fit, so
    // two come back and the pointer still names the caller's array.
    long n = 2;
    vxl_object_method(a, _vxl_sym_get, o, &n, &p);
    EXPECT_EQ(p, mine);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(atom_getlong(&mine[1]), 2);

    write(a, o, {}); // a write of nothing keeps the value
    EXPECT_EQ(read(a, o).size(), 3u);

    // A value attribute that was never written, unlike the one above, which still holds three
    // values.
    void *empty = keep(value_attr("e", _vxl_sym_long));
    n = 0;
    p = nullptr;
    vxl_object_method(empty, _vxl_sym_get, o, &n, &p);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(p, nullptr); // nothing allocated for an empty value
}

TEST_F(Attr, ValueAttributeTypesAndClones)
{
    test::console_capture console;
    void *a = keep(value_attr("v", _vxl_sym_char));
    write(a, o, longs({300, -1}));
    // Values of type char are stored in eight unsigned bits: 300 becomes 300 - 256 = 44, and -1
    // becomes 255.
    EXPECT_EQ(numbers(read(a, o)), (std::vector<double>{44, 255}));

    void *c = keep(vxl_object_method(a, S("object_clone")));
    ASSERT_NE(c, nullptr);
    // Written to the original after cloning, so storage shared with the clone would show up as a 7
    // in the next check.
    write(a, o, longs({7}));
    EXPECT_EQ(numbers(read(c, o)), (std::vector<double>{44, 255})); // the clone has its own values

    void *odd = keep(value_attr("odd", S("int")));
    write(odd, o, longs({5, 6}));
    // One error for a write of two atoms, so it is reported per write and not per atom. The value
    // still takes on the size of two and reads back as zeros.
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), (std::vector<std::string>{"vxl.attribute: unknown type"}));
    EXPECT_EQ(numbers(read(odd, o)), (std::vector<double>{0, 0}));
}

TEST_F(Attr, OffsetArraysHonourTheirCountField)
{
    // Element i holds i + 1, so the values read show both where a read starts and how far it goes.
    for (long i = 0; i < 300; ++i)
        o->arr[i] = i + 1;
    struct row {
        const char *what;
        long size;
        bool counted;
        long count_field;
        std::vector<double> expected;
    };
    // The count field is held between 0 and the declared size: 999 reads four elements, -3 reads
    // none. Without a count field, the number in arrcount plays no part.
    const row rows[] = {
        {"no count field: the maximum", 4, false, 0, {1, 2, 3, 4}},
        {"count field", 4, true, 2, {1, 2}},
        {"count field beyond the array is held to it", 4, true, 999, {1, 2, 3, 4}},
        {"negative count field reads nothing", 4, true, -3, {}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        o->arrcount = r.count_field;
        void *a = keep(array_attr("arr", r.size, r.counted ? long(offsetof(owner, arrcount)) : 0));
        EXPECT_EQ(numbers(read(a, o)), r.expected);
    }

    void *plain = keep(array_attr("arr", 4, 0));
    // The fields held 1 to 4 before. A shorter write to an array without a count field clears the
    // rest, so 3 and 4 turn to zeros.
    write(plain, o, longs({9, 8}));
    EXPECT_EQ(numbers(read(plain, o)), (std::vector<double>{9, 8, 0, 0})); // zeros after, still four
    void *counted = keep(array_attr("arr", 4, long(offsetof(owner, arrcount))));
    // Six values go to an array of four, and the count field records the 4 that fit, not the 6
    // that were sent.
    write(counted, o, longs({5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(o->arrcount, 4);
    // An empty write empties a counted array, whereas a value attribute keeps its value on such a
    // write.
    write(counted, o, {});
    EXPECT_EQ(o->arrcount, 0);
}

TEST_F(Attr, ClipFilterClampsScalesAndTruncates)
{
    struct row {
        const char *type;
        double min, max;
        long usemin, usemax;
        double scale;
        long usescale;
        qor_atom in;
        int out_type;
        double out;
    };
    qor_atom sym{};
    atom_setsym(&sym, S("word"));
    auto f = [](double v) { return floats({v})[0]; };
    // Scaling comes before clamping, and truncation last. In the float32 row 0.75 * 2 = 1.5 is
    // clamped to 1, and in the long row with scale 255, 0.5 * 255 = 127.5 lies within the bounds
    // and truncates to 127. The 1e300 row overflows and is held to the largest long. With min 5
    // above max 2, -10 is first raised to 5 and then lowered to 2.
    const row rows[] = {
        {"long", 0, 1, 1, 1, 1, 0, f(2.7), QOR_A_LONG, 1},
        {"long", 0, 1, 1, 1, 1, 0, f(-0.5), QOR_A_LONG, 0},
        {"long", 0, 255, 1, 1, 255, 1, f(0.5), QOR_A_LONG, 127},
        {"char", 0, 1000, 0, 0, 1, 0, f(-2.9), QOR_A_LONG, -2}, // toward zero
        {"long", 0, 0, 0, 0, 1e300, 1, f(1e300), QOR_A_LONG, double(INT64_MAX)},
        {"float64", 0, 1, 1, 1, 1, 0, f(0.25), QOR_A_FLOAT, 0.25},
        {"float32", 0, 1, 1, 1, 2, 1, f(0.75), QOR_A_FLOAT, 1},
        {"float64", 5, 2, 1, 1, 1, 0, f(-10), QOR_A_FLOAT, 2}, // min above max: max
        {"float64", 5, 2, 1, 1, 1, 0, f(3), QOR_A_FLOAT, 2},
        {"float64", 5, 2, 1, 1, 1, 0, f(10), QOR_A_FLOAT, 2},
        {"symbol", 0, 1, 1, 1, 1, 0, f(7), QOR_A_FLOAT, 7}, // other types untouched
        {"long", 0, 1, 1, 1, 1, 0, sym, QOR_A_LONG, 0},     // a symbol reads as 0
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.type) + " " + std::to_string(atom_getfloat(&r.in)));
        void *filter = keep(clip(r.type, r.min, r.max, r.usemin, r.usemax, r.scale, r.usescale));
        // The filter rewrites the atom in place, so it gets a copy of the row's input.
        qor_atom a = r.in;
        // The symbol appears twice, first as the message and then as the first argument of the
        // filter call.
        EXPECT_EQ(vxl_object_method(filter, _vxl_sym_filter, _vxl_sym_filter, P(1), &a), nullptr);
        EXPECT_EQ(a.a_type, r.out_type);
        // Both sides are compared as doubles, so the largest long, which a double cannot hold
        // exactly, rounds the same way on each.
        EXPECT_EQ(atom_getfloat(&a), r.out);
    }
}

TEST_F(Attr, FiltersWrapReadsAndWrites)
{
    void *a = keep(array_attr("arr", 300, long(offsetof(owner, arrcount))));
    // Fetched before the filter is installed, to show below that installing one changes the set
    // method the attribute hands out.
    void *plain_set = vxl_object_method(a, _vxl_sym_getmethod, _vxl_sym_set);
    // The clip is not passed to keep(), since the attribute takes it over and frees it.
    ASSERT_EQ(vxl_object_method(a, S("filterset"), clip("long", 0, 100, 1, 1)), nullptr);
    EXPECT_NE(vxl_object_method(a, _vxl_sym_getmethod, _vxl_sym_set), plain_set);

    std::vector<qor_atom> many(300);
    for (long i = 0; i < 300; ++i)
        atom_setfloat(&many[size_t(i)], double(i) + 0.5);
    // Of the 300 atoms, 3.5 at index 3 truncates to 3, and 255.5 at index 255 is clamped to 100.
    write(a, o, many);
    EXPECT_EQ(o->arrcount, 256); // the wrapper hands on at most 256
    EXPECT_EQ(o->arr[3], 3);
    EXPECT_EQ(o->arr[255], 100);

    // This filter works on reads and has just an upper bound. The elements are already whole
    // numbers by now, so 2 passes unchanged and the stored 50 reads as 10.
    ASSERT_EQ(vxl_object_method(a, S("filterget"), clip("long", 0, 10, 0, 1)), nullptr);
    std::vector<qor_atom> got = read(a, o);
    ASSERT_EQ(got.size(), 256u);
    EXPECT_EQ(atom_getlong(&got[2]), 2);
    EXPECT_EQ(atom_getlong(&got[50]), 10);
}

// Filter ownership through sequences of edits. An attribute frees its filters
// when it is freed, a filter shared by several holders (clones included) once;
// a filter replaced or removed goes back to the caller and is never freed for
// it. Each step is checked by the clipping of a write of 5 through every live
// attribute (F clips to 1, G to 2, none keeps 5) and by which filters live.
TEST_F(Attr, FilterSequencesKeepOwnershipStraight)
{
    // Attributes a and b are there at the start. Steps: "aF" installs F as a's
    // set filter, "a-" removes it, "c=a" makes c a clone of a, "~a" frees a.
    struct step {
        const char *op;
        long a, b, c; // the value each attribute stores for 5; 0 when it is not there
        bool f_live, g_live;
    };
    struct sequence {
        const char *name;
        std::vector<step> steps;
    };
    // A filter taken out of any holder belongs to the caller again, even while another attribute
    // still uses it. In "shared, then removed from one", removing F from a means that freeing b
    // leaves F alive, and installing it on a once more hands it back, so freeing a frees it.
    // "clone replaces its copy" works alike: c gives up F for G, so freeing a does not free F,
    // while G goes with c.
    const sequence rows[] = {
        {"replace", {{"aF", 1, 5, 0, true, true}, {"aG", 2, 5, 0, true, true}, {"~a", 0, 5, 0, true, false}}},
        {"remove and reinstall",
         {{"aF", 1, 5, 0, true, true},
          {"a-", 5, 5, 0, true, true},
          {"aF", 1, 5, 0, true, true},
          {"~a", 0, 5, 0, false, true}}},
        {"one filter on two attributes",
         {{"aF", 1, 5, 0, true, true},
          {"bF", 1, 1, 0, true, true},
          {"~a", 0, 1, 0, true, true},
          {"~b", 0, 0, 0, false, true}}},
        {"shared, then removed from one",
         {{"aF", 1, 5, 0, true, true},
          {"bF", 1, 1, 0, true, true},
          {"a-", 5, 1, 0, true, true},
          {"~b", 5, 0, 0, true, true},
          {"aF", 1, 0, 0, true, true},
          {"~a", 0, 0, 0, false, true}}},
        {"clone",
         {{"aF", 1, 5, 0, true, true},
          {"c=a", 1, 5, 1, true, true},
          {"~a", 0, 5, 1, true, true},
          {"~c", 0, 5, 0, false, true}}},
        {"clone replaces its copy",
         {{"aF", 1, 5, 0, true, true},
          {"c=a", 1, 5, 1, true, true},
          {"cG", 1, 5, 2, true, true},
          {"~a", 0, 5, 2, true, true},
          {"~c", 0, 5, 0, true, false}}},
        {"same filter twice", {{"aF", 1, 5, 0, true, true}, {"aF", 1, 5, 0, true, true}, {"~a", 0, 5, 0, false, true}}},
    };
    qor_symbol *filterset = S("filterset");
    for (const sequence &r : rows) {
        SCOPED_TRACE(r.name);
        // Made anew for each sequence, as the sequence before may have ended with its filters
        // freed.
        void *f = clip("long", 0, 1, 1, 1);
        void *g = clip("long", 0, 2, 1, 1);
        void *attrs[3] = {value_attr("a", _vxl_sym_long), value_attr("b", _vxl_sym_long), nullptr};
        // Maps 'a', 'b' and 'c' to indexes 0, 1 and 2. It returns a reference so that a step can
        // fill or empty the slot.
        auto slot = [&](char name) -> void *& { return attrs[name - 'a']; };
        for (const step &s : r.steps) {
            SCOPED_TRACE(s.op);
            std::string op = s.op;
            if (op[0] == '~') {
                // The slot is emptied as the attribute is freed, so the checks below skip it and
                // the final cleanup does not free it again.
                vxl_object_free(std::exchange(slot(op[1]), nullptr));
            } else if (op[1] == '=') {
                slot(op[0]) = vxl_object_method(slot(op[2]), S("object_clone"));
            } else {
                // For "a-" the filter is null, and installing null is how a filter is removed.
                void *filter = op[1] == 'F' ? f : op[1] == 'G' ? g : nullptr;
                EXPECT_EQ(vxl_object_method(slot(op[0]), filterset, filter), nullptr);
            }
            const long expected[3] = {s.a, s.b, s.c};
            for (int i = 0; i < 3; ++i) {
                if (!attrs[i]) {
                    // An absent attribute must have 0 in the table, which catches a row that
                    // expects a value from a freed or not yet made attribute.
                    EXPECT_EQ(expected[i], 0) << char('a' + i);
                    continue;
                }
                // Written afresh after each step, because a value stored earlier would not show a
                // change of filter.
                write(attrs[i], o, longs({5}));
                std::vector<qor_atom> got = read(attrs[i], o);
                ASSERT_EQ(got.size(), 1u);
                EXPECT_EQ(atom_getlong(&got[0]), expected[i]) << char('a' + i);
            }
            EXPECT_EQ(bool(object_islive(f)), s.f_live);
            EXPECT_EQ(bool(object_islive(g)), s.g_live);
        }
        // Attributes go before filters, since freeing them can free the filters they own. Liveness
        // then tells which filters are left to the caller.
        for (void *a : attrs)
            vxl_object_free(a);
        for (void *filter : {f, g}) // what came back to us is ours to free
            if (object_islive(filter))
                vxl_object_free(filter);
    }
}

TEST_F(Attr, FilterWithoutFilterMessageIsRefused)
{
    void *a = keep(offset_attr("l", _vxl_sym_long, offsetof(owner, l)));
    void *f = clip("long", 0, 1, 1, 1);
    qor_symbol *filterset = S("filterset");
    ASSERT_EQ(vxl_object_method(a, filterset, f), nullptr);
    // An attribute serves as an object that does not understand "filter". It is kept for TearDown
    // because the refusal leaves it with the caller.
    void *plain = keep(vxl_object_new(_vxl_sym_vxl_attribute, const_cast<char *>("x"), _vxl_sym_long));
    EXPECT_EQ(vxl_object_method(a, filterset, plain), P(VXL_ERR_GENERIC)); // no "filter" message
    // A refused install leaves the earlier filter in place, so f is still freed along with a.
    EXPECT_EQ(vxl_object_method(a, S("get_filterset")), f);
}

// Works in place: the doubled values replace the atoms it was given.
vxl_err double_it(void *, void *, long count, qor_atom *atoms)
{
    for (long i = 0; i < count; ++i)
        atom_setlong(&atoms[i], 2 * atom_getlong(&atoms[i]));
    return VXL_ERR_NONE;
}

TEST_F(Attr, ProcedureFilterCallsItsProcedure)
{
    // Kept for TearDown because it is called directly and not installed on an attribute that would
    // free it.
    void *f = keep(vxl_object_new(S("vxl_attr_filter_proc"), reinterpret_cast<void *>(double_it)));
    std::vector<qor_atom> v = longs({4});
    qor_symbol *filter = _vxl_sym_filter;
    // A null object is refused before the procedure runs. The 4 is still untouched, or the next
    // call would make it 16 and not 8.
    EXPECT_EQ(vxl_object_method(f, filter, filter, P(1), v.data(), nullptr, P(1)), P(VXL_ERR_INVALID_PTR));
    EXPECT_EQ(vxl_object_method(f, filter, filter, P(1), v.data(), o, P(1)), nullptr);
    EXPECT_EQ(atom_getlong(&v[0]), 8);
    EXPECT_EQ(vxl_object_method(f, S("getproc")), reinterpret_cast<void *>(double_it));
    // The procedure can be taken away later, after which a call with a valid object is refused
    // with the same error.
    vxl_object_method(f, S("setproc"), nullptr);
    EXPECT_EQ(vxl_object_method(f, filter, filter, P(1), v.data(), o, P(1)), P(VXL_ERR_INVALID_PTR));
}

TEST_F(Attr, GetformatGivesDollarArgumentsByShape)
{
    struct row {
        const char *what;
        long size, count_field;
        long expected;
    };
    // A count_field of -1 stands for no count field. The answer follows the current count but
    // stops at 9, so 12 gives 9, and an empty array falls back to its declared size, here 4.
    const row rows[] = {
        {"array of 1", 1, -1, 1}, {"array of 3", 3, -1, 3}, {"8 of a possible 16", 16, 8, 8},
        {"12 of a possible 16", 16, 12, 9}, {"2 of a possible 16", 16, 2, 2}, {"empty array of 4", 4, 0, 4},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        o->arrcount = r.count_field;
        void *a = keep(array_attr("arr", r.size, r.count_field < 0 ? 0 : long(offsetof(owner, arrcount))));
        long n = 0;
        qor_atom *atoms = nullptr;
        EXPECT_EQ(vxl_object_method(a, S("getformat"), o, &n, &atoms), nullptr);
        ASSERT_EQ(n, r.expected);
        for (long i = 0; i < n; ++i) {
            EXPECT_EQ(atoms[i].a_type, QOR_A_DOLLAR);
            // Dollar arguments are numbered from 1, not 0.
            EXPECT_EQ(atoms[i].a_w.w_long, i + 1);
        }
        // The "getformat" array goes back through sysmem_freeptr, unlike the one from "get", which
        // read() frees by its byte size.
        sysmem_freeptr(atoms);
    }
    long n = 0;
    qor_atom *atoms = nullptr;
    vxl_object_method(keep(offset_attr("l", _vxl_sym_long, offsetof(owner, l))), S("getformat"), o, &n, &atoms);
    EXPECT_EQ(n, 1);
    sysmem_freeptr(atoms);
}

// "gettext" reads the owner's attribute of its name through the host.
class Gettext : public Attr {
protected:
    // Hides the base fixture's static setup, so it has to call it to get the class. The attributes
    // are added once and stay with the class across tests, so they are not passed to keep().
    static void SetUpTestSuite()
    {
        Attr::SetUpTestSuite();
        if (vxl_class_attr_get(owner_class, S("arr")))
            return;
        vxl_class_addattr(owner_class, array_attr("arr", 10, 0));
        vxl_class_addattr(owner_class, value_attr("word", _vxl_sym_symbol));
        vxl_class_addattr(owner_class, value_attr("ptr", _vxl_sym_object));
    }
    // With a size of 0 the attribute allocates the text, otherwise it writes into a buffer of that
    // many bytes. The buffer starts full of 'x', so a missing terminator would show as trailing
    // x's, stopped by the string's own terminator.
    std::string text(const char *name, long maxatoms, long maxchars, long size = 0)
    {
        buffer.assign(size_t(size), 'x');
        char *t = size ? buffer.data() : nullptr;
        EXPECT_EQ(vxl_object_method(vxl_class_attr_get(owner_class, S(name)), S("gettext"), o, &size, &t,
                                    P(maxatoms), P(maxchars), nullptr),
                  nullptr);
        if (!t)
            return "<none>";
        std::string out(t);
        // Text that is not in the fixture's buffer was allocated by the attribute, and is freed by
        // the size written back through the call.
        if (t != buffer.data())
            vxl_freebytes(t, size);
        return out;
    }
    std::string buffer;
};

TEST_F(Gettext, ShortensAndTerminates)
{
    for (long i = 0; i < 10; ++i)
        o->arr[i] = i;
    // The second letter takes two bytes in UTF-8, which sets a limit in characters apart from one
    // in bytes.
    qor_symbol *word = S("h\xc3\xa9llo");
    vxl_attr_setsym(o, S("word"), word);
    struct row {
        const char *name;
        long maxatoms, maxchars, size;
        std::string expected;
    };
    // Shortened text ends in " ..." after the part that is kept: with maxchars 3, "0 1" is three
    // characters and gives "0 1 ...". A caller's buffer has to hold the terminator too, so 8 bytes
    // take the seven characters of "0 1 2 3", and 6 bytes take "0 1 2" with no dots.
    const row rows[] = {
        {"arr", 0, 0, 0, "0 1 2 3 4 5 6 7 8 9"},
        {"arr", 4, 0, 0, "0 1 2 3 ..."},
        {"arr", 4, 3, 0, "0 1 ..."},
        {"arr", 0, 0, 8, "0 1 2 3"}, // a small buffer of the caller's, left terminated
        {"arr", 4, 0, 6, "0 1 2"},
        {"word", 1, 2, 0, "h\xc3\xa9 ..."}, // characters, not bytes; symbols keep all atoms
        {"ptr", 0, 0, 0, "<none>"},         // no text for an object
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.name) + " " + std::to_string(r.maxatoms) + " " + std::to_string(r.size));
        EXPECT_EQ(text(r.name, r.maxatoms, r.maxchars, r.size), r.expected);
    }
    long size = 0;
    char *t = nullptr;
    void *arr = vxl_class_attr_get(owner_class, S("arr"));
    // Both the owner and the size pointer are required, and leaving out either one gives the
    // generic error.
    EXPECT_EQ(vxl_object_method(arr, S("gettext"), nullptr, &size, &t), P(VXL_ERR_GENERIC));
    EXPECT_EQ(vxl_object_method(arr, S("gettext"), o, nullptr, &t), P(VXL_ERR_GENERIC));
}

} // namespace
