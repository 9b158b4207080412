// The host's attribute machinery: lookup, reading and writing through
// attribute objects, typed calls, per-object attributes, touching, cloning.
#include "qor/qor.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

// The object under test, with a field for each of several storage types the attribute code
// converts. The qor_object header comes first, so a pointer to the struct can also serve as the
// object pointer. Attributes find the other fields by byte offset from that pointer.
struct owner {
    qor_object ob;
    unsigned char c;
    qor_atom_long l;
    float f;
    double d;
    qor_symbol *s;
    qor_atom a;
};

// The vector is held by pointer because class_new learns just a size, so no C++ constructor runs
// for the object. The test must set seen before the first notification and keep the vector alive
// as long as the client.
struct client {
    qor_object ob;
    std::vector<std::pair<std::string, void *>> *seen;
};

// The classes are made once and shared by the tests of this fixture; a non-null owner_class marks
// that this has been done.
qor_class *owner_class;
qor_class *client_class;
qor_class *plain_class;

// Logs the message name together with its data pointer. A touch passes the attribute object as
// that data, so a test can check which attribute was reported by comparing pointers.
void *client_notify(client *x, qor_symbol *, qor_symbol *msg, void *, void *data)
{
    x->seen->emplace_back(msg->s_name, data);
    return nullptr;
}

qor_symbol *S(const char *s) { return gensym(s); }

// The offset counts bytes from the start of the object. The type name alone decides how many bytes
// are read or written there, so it has to match the field's real width.
void *offset_attr(const char *name, const char *type, size_t offset, long flags = 0)
{
    return attr_offset_new(name, S(type), flags, nullptr, nullptr, long(offset));
}

class HostAttr : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Suite setup runs again when the tests are repeated in one process. Without this check
        // the same class names would be made a second time.
        if (owner_class)
            return;
        owner_class = class_new("attr_test_owner", nullptr, nullptr, sizeof(owner), nullptr, 0);
        const struct {
            const char *name, *type;
            size_t offset;
        } fields[] = {{"c", "char", offsetof(owner, c)},      {"l", "long", offsetof(owner, l)},
                      {"f", "float32", offsetof(owner, f)},   {"d", "float64", offsetof(owner, d)},
                      {"s", "symbol", offsetof(owner, s)},    {"a", "atom", offsetof(owner, a)}};
        // The order of this table matters: the test of attribute names expects the class's
        // attributes in the order they were added.
        for (auto &f : fields)
            class_addattr(owner_class, offset_attr(f.name, f.type, f.offset));
        // Two more views of field l, each closed in one direction. A write through "hidden"
        // therefore changes the same storage that "l" and "fixed" read.
        class_addattr(owner_class, offset_attr("hidden", "long", offsetof(owner, l), QOR_ATTR_GET_OPAQUE));
        class_addattr(owner_class, offset_attr("fixed", "long", offsetof(owner, l), QOR_ATTR_SET_OPAQUE));
        client_class = class_new("attr_test_client", nullptr, nullptr, sizeof(client), nullptr, 0);
        // QOR_A_CANT registers the handler without argument types, which suits a function that
        // takes raw pointers rather than atoms.
        class_addmethod(client_class, QOR_METHOD(client_notify), "notify", QOR_A_CANT, 0);
        plain_class = class_new("attr_test_plain", nullptr, nullptr, sizeof(qor_object), nullptr, 0);
    }
    // A new object for each test keeps attributes added to one object out of the next test.
    // TearDown frees whatever o points to, so a test that frees the object itself must put a live
    // one back.
    void SetUp() override { o = static_cast<owner *>(object_alloc(owner_class)); }
    void TearDown() override { object_free(o); }
    owner *o = nullptr;
};

TEST_F(HostAttr, ValuesConvertByTypeOnTheWayInAndOut)
{
    qor_atom in{}, out{};
    struct row {
        const char *name;
        qor_atom value;
        int type;
        double expected; // as a number, or the symbol below
        qor_symbol *sym;
    };
    // Inputs picked to force a conversion. 300 is 256 + 44, so a char keeps 44; -1 has its low
    // eight bits set and reads back as 255; 2.75 loses its fraction and becomes 2; 1e300 is beyond
    // the range of a long and stops at the largest one.
    qor_atom l300{}, lneg{}, fl{}, sy{}, big{};
    atom_setlong(&l300, 300);
    atom_setlong(&lneg, -1);
    atom_setfloat(&fl, 2.75);
    atom_setsym(&sy, S("word"));
    atom_setfloat(&big, 1e300);
    const row rows[] = {
        {"c", l300, QOR_A_LONG, 44, nullptr}, // the low 8 bits
        {"c", lneg, QOR_A_LONG, 255, nullptr},
        {"c", fl, QOR_A_LONG, 2, nullptr},
        {"l", fl, QOR_A_LONG, 2, nullptr},
        {"l", big, QOR_A_LONG, double(INT64_MAX), nullptr},
        {"f", fl, QOR_A_FLOAT, 2.75, nullptr},
        {"d", l300, QOR_A_FLOAT, 300, nullptr},
        {"s", sy, QOR_A_SYM, 0, S("word")},
        {"s", l300, QOR_A_SYM, 0, S("")}, // no symbol in the atom: the empty symbol
        {"a", sy, QOR_A_SYM, 0, S("word")},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.name) + " " + std::to_string(r.value.a_type));
        in = r.value;
        ASSERT_EQ(object_attr_setvalueof(o, S(r.name), 1, &in), QOR_ERR_NONE);
        // A count of 1 with a non-null pointer offers the getter room for one atom. Starting from
        // a count of 0 and a null pointer makes it allocate instead, as the flags test does.
        long count = 1;
        qor_atom *p = &out;
        ASSERT_EQ(object_attr_getvalueof(o, S(r.name), &count, &p), QOR_ERR_NONE);
        ASSERT_EQ(count, 1);
        ASSERT_EQ(p, &out); // the caller's array was used
        EXPECT_EQ(out.a_type, r.type);
        // A non-null sym selects comparison by symbol pointer. The other rows, integers included,
        // are compared as doubles, which is why the largest long is also written as a double in
        // the table.
        if (r.sym)
            EXPECT_EQ(atom_getsym(&out), r.sym);
        else
            EXPECT_EQ(atom_getfloat(&out), r.expected);
    }
}

TEST_F(HostAttr, TypedCallsRoundTripAndArraysReportTheWholeCount)
{
    EXPECT_EQ(object_attr_setlong(o, S("l"), -7), QOR_ERR_NONE);
    EXPECT_EQ(object_attr_getlong(o, S("l")), -7);
    EXPECT_EQ(object_attr_setfloat(o, S("d"), 0.5), QOR_ERR_NONE);
    EXPECT_EQ(object_attr_getfloat(o, S("d")), 0.5);
    EXPECT_EQ(object_attr_setsym(o, S("s"), S("x")), QOR_ERR_NONE);
    EXPECT_EQ(object_attr_getsym(o, S("s")), S("x"));

    // A value of one: a larger max writes one and reports one.
    double ds[3] = {9, 9, 9};
    EXPECT_EQ(object_attr_getdouble_array(o, S("d"), 3, ds), 1);
    EXPECT_EQ(ds[0], 0.5);
    EXPECT_EQ(ds[1], 9);

    // Nothing to read: 0 and nothing written.
    qor_atom_long l = 5;
    EXPECT_EQ(object_attr_getlong_array(o, S("nosuch"), 1, &l), 0);
    EXPECT_EQ(l, 5);
    // A missing attribute gives a null symbol, unlike the empty symbol that is stored when a
    // number is written to a symbol field.
    EXPECT_EQ(object_attr_getsym(o, S("nosuch")), nullptr);
    // A negative count and a null source are argument errors, reported with a different code from
    // a failed lookup.
    EXPECT_EQ(object_attr_setlong_array(o, S("l"), -1, &l), QOR_ERR_INVALID_PTR);
    EXPECT_EQ(object_attr_setlong_array(o, S("l"), 2, nullptr), QOR_ERR_INVALID_PTR);
}

TEST_F(HostAttr, FlagsAndMissingAttributesRefuse)
{
    long count = 0;
    qor_atom *atoms = nullptr;
    qor_atom v{};
    atom_setlong(&v, 1);
    // Each flag blocks one direction: "hidden" refuses to be read but accepts a write, and "fixed"
    // does the reverse.
    EXPECT_EQ(object_attr_getvalueof(o, S("hidden"), &count, &atoms), QOR_ERR_GENERIC);
    EXPECT_EQ(object_attr_setvalueof(o, S("hidden"), 1, &v), QOR_ERR_NONE);
    EXPECT_EQ(object_attr_setvalueof(o, S("fixed"), 1, &v), QOR_ERR_GENERIC);
    EXPECT_EQ(object_attr_getvalueof(o, S("fixed"), &count, &atoms), QOR_ERR_NONE);
    EXPECT_EQ(count, 1);
    // The getter was given a null pointer and allocated the atoms, so the caller has to free them.
    sysmem_freeptr(atoms);
    EXPECT_EQ(object_attr_getvalueof(o, S("nosuch"), &count, &atoms), QOR_ERR_GENERIC);
    EXPECT_EQ(object_attr_getvalueof(o, S("l"), nullptr, &atoms), QOR_ERR_INVALID_PTR);
    EXPECT_EQ(object_attr_setvalueof(o, S("l"), 0, &v), QOR_ERR_INVALID_PTR); // an offset needs a value
    EXPECT_EQ(object_attr_get(nullptr, S("l")), nullptr);
}

TEST_F(HostAttr, ObjectAttributesShadowTheClassAndGoWithTheObject)
{
    // This "l" differs from the class's in both type and offset. A write that lands in o->d
    // therefore proves that the object's own attribute was chosen.
    void *own = offset_attr("l", "float64", offsetof(owner, d));
    void *extra = offset_attr("extra", "long", offsetof(owner, l));
    ASSERT_EQ(object_addattr(o, own), QOR_ERR_NONE);
    ASSERT_EQ(object_addattr(o, extra), QOR_ERR_NONE);
    // A refused attribute still belongs to the caller and is freed here; the two that were
    // accepted now belong to the object.
    void *again = offset_attr("extra", "long", 0);
    EXPECT_EQ(object_addattr(o, again), QOR_ERR_DUPLICATE);
    object_free(again);

    EXPECT_EQ(object_attr_get(o, S("l")), own);
    EXPECT_EQ(object_attr_setfloat(o, S("l"), 1.5), QOR_ERR_NONE);
    EXPECT_EQ(o->d, 1.5); // written through the object's own attribute

    long count = 0;
    qor_symbol **names = nullptr;
    ASSERT_EQ(object_attr_getnames(o, &count, &names), QOR_ERR_NONE);
    std::vector<std::string> got;
    for (long i = 0; i < count; ++i)
        got.push_back(names[i]->s_name);
    sysmem_freeptr(names);
    // The object's own names come first, then the class's in the order they were added. The
    // shadowed "l" is listed once, so 2 own and 8 class attributes give 9 names.
    EXPECT_EQ(got, (std::vector<std::string>{"l", "extra", "c", "f", "d", "s", "a", "hidden", "fixed"}));

    // Deleting also frees the attribute object, and the lookup then falls back to the class's "l".
    EXPECT_EQ(object_deleteattr(o, S("l")), QOR_ERR_NONE);
    EXPECT_FALSE(object_islive(own));
    EXPECT_EQ(object_attr_get(o, S("l")), class_attr_get(owner_class, S("l")));
    EXPECT_EQ(object_deleteattr(o, S("l")), QOR_ERR_GENERIC); // the class's stays

    object_free(o);
    EXPECT_FALSE(object_islive(extra));
    // TearDown will free o again, so it needs a live object in place of the one freed above.
    o = static_cast<owner *>(object_alloc(owner_class));
}

TEST_F(HostAttr, TouchNotifiesAttachedClientsWithTheAttribute)
{
    std::vector<std::pair<std::string, void *>> seen;
    auto *c = static_cast<client *>(object_alloc(client_class));
    c->seen = &seen;
    qor_symbol *ns = S("vexil");
    // The owner is registered under a namespace and name, and the client attaches to that same
    // pair; this is the link that carries the notifications.
    object_register(ns, S("attr_test_touched"), o);
    object_attach(ns, S("attr_test_touched"), c);

    EXPECT_EQ(object_attr_touch(o, S("l")), QOR_ERR_NONE);
    EXPECT_EQ(object_attr_touch(o, S("nosuch")), QOR_ERR_GENERIC);
    // The unknown name in the middle makes the call return an error but does not stop it: "d",
    // which follows, is still touched and appears in the log below.
    EXPECT_EQ(object_attr_touch_parse(o, "c nosuch d"), QOR_ERR_GENERIC);
    using seen_t = std::vector<std::pair<std::string, void *>>;
    EXPECT_EQ(seen, (seen_t{{"attr_modified", class_attr_get(owner_class, S("l"))},
                            {"attr_modified", class_attr_get(owner_class, S("c"))},
                            {"attr_modified", class_attr_get(owner_class, S("d"))}}));
    // The client goes before seen leaves scope. TearDown frees the owner later, and a client still
    // attached then would hold a pointer to a destroyed vector.
    object_free(c);
}

TEST_F(HostAttr, CloneCopiesAnOffsetAttributeAndNeedsTheMessage)
{
    // This flag closes the attribute to the user but not to code: "usercanset" answers 0 below,
    // while object_attr_setfloat still succeeds.
    void *a = offset_attr("x", "float32", offsetof(owner, f), QOR_ATTR_SET_OPAQUE_USER);
    EXPECT_EQ(object_class(a), class_findbyname(gensym("nobox"), gensym("attr_offset")));
    void *b = object_clone(a);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b, a);
    EXPECT_EQ(object_method(b, S("getname")), S("x"));
    EXPECT_EQ(object_method(b, S("gettype")), S("float32"));
    EXPECT_EQ(object_method(b, S("usercanset")), nullptr);
    EXPECT_EQ(object_method(b, S("usercanget")), reinterpret_cast<void *>(1));
    // The object takes over the clone and frees it in the end. The original was not added to any
    // object, so the test frees it.
    ASSERT_EQ(object_addattr(o, b), QOR_ERR_NONE);
    EXPECT_EQ(object_attr_setfloat(o, S("x"), 0.25), QOR_ERR_NONE);
    EXPECT_EQ(o->f, 0.25f);
    object_free(a);

    // The plain class has no methods of its own, so there is no clone message to answer and the
    // result is null.
    void *p = object_alloc(plain_class);
    EXPECT_EQ(object_clone(p), nullptr);
    object_free(p);
}

TEST(HostAttrValues, TypeSizesAndUnknownTypes)
{
    const std::pair<const char *, long> sizes[] = {{"char", 1},   {"long", 8},    {"float32", 4},
                                                   {"float64", 8}, {"symbol", 8}, {"atom", 16},
                                                   {"object", 8}, {"pointer", 8}, {"int", 0}};
    for (auto &[type, size] : sizes)
        EXPECT_EQ(attr_typesize(gensym(type)), size) << type;

    // Both atoms start as symbols, so finding long 0 in them later shows that they were
    // overwritten and not skipped.
    qor_atom atoms[2];
    atom_setsym(&atoms[0], gensym("x"));
    atom_setsym(&atoms[1], gensym("y"));
    long stored = 77;
    attr_values_fromatoms(gensym("int"), &stored, 1, atoms);
    EXPECT_EQ(stored, 77); // an unknown type stores nothing
    attr_values_toatoms(gensym("int"), &stored, 2, atoms);
    EXPECT_EQ(atoms[0].a_type, QOR_A_LONG); // and reads as long 0
    EXPECT_EQ(atom_getlong(&atoms[1]), 0);

    qor_atom_long vals[3] = {1, 2, 3};
    qor_atom out[2];
    // The smaller of the two counts wins: with room for 2 atoms and 3 values, 2 are copied. A
    // negative count copies nothing.
    EXPECT_EQ(atom_setlong_array(2, out, 3, vals), 2);
    qor_atom_long back[3] = {};
    EXPECT_EQ(atom_getlong_array(2, out, 3, back), 2);
    EXPECT_EQ(back[1], 2);
    EXPECT_EQ(atom_getlong_array(2, out, -1, back), 0);
}

} // namespace
