// Typed attribute access: through attributes and through the "get<name>"
// and "<name>" messages, touching the wrapping host object, per-object
// attributes and the filter functions.
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

// Exercises reading and writing attributes by name on a small library object, thing. A name the
// class declares goes to the field behind it; any other is tried as a "get<name>" or "<name>"
// message, answered from or recorded into vectors the fixture owns. Wrapping tests put a host
// object around the thing and compare the notifications its listener collects. The classes are
// static and made once, while each test gets a fresh thing; wrap and unwrap have to be paired
// within a test.
qor_symbol *S(const char *s) { return gensym(s); }
// Carries an integer in a pointer-sized argument, the form in which the attribute constructors are
// handed sizes and offsets.
void *P(long v) { return reinterpret_cast<void *>(v); }

// A library object with attributes over its fields, and messages that stand
// for attributes it does not declare.
struct thing {
    qor_object ob;
    long l;
    double d;
    qor_symbol *s;
    long arr[10];
    // A pointer, not a vector: the object comes from the library's allocator, which runs no C++
    // constructors. SetUp aims it at the fixture's vector before a message can arrive.
    std::vector<qor_atom> *answer; // what "get..." messages give
    long answer_err;
    std::vector<qor_atom> *received; // what "<name>" messages got
};

qor_class *thing_class;

void *thing_new() { return vxl_object_alloc(thing_class); }

// "getnum", "getbig", "get<long name>": the answer atoms, allocated as the read convention says.
vxl_err thing_get(thing *x, long *count, qor_atom **atoms)
{
    *count = long(x->answer->size());
    *atoms = static_cast<qor_atom *>(vxl_getbytes(*count * long(sizeof(qor_atom))));
    // The buffer and count are filled in even when answer_err is set, so a failing getter still
    // hands out memory.
    std::copy(x->answer->begin(), x->answer->end(), *atoms);
    return x->answer_err;
}

// "getsilent": answers 0 and gives nothing.
vxl_err thing_silent(thing *, long *, qor_atom **) { return VXL_ERR_NONE; }

// Always answers with an error code, so a test can tell that a setter passed on the message's own
// result. Each message replaces what the previous one left in received.
vxl_err thing_receive(thing *x, qor_symbol *, long count, qor_atom *atoms)
{
    x->received->assign(atoms, atoms + count);
    return VXL_ERR_INVALID_INPUT;
}

// With "get" in front the message name has 303 characters, so building it in a small fixed buffer
// would cut it off.
const std::string long_name(300, 'n');

// The host object that wraps a thing, and a client that hears its notifications.
struct host_box {
    qor_object ob;
    // Shares the name "d" with the thing's attribute; the box has no "l", which lets tests tell
    // matching names from others.
    double d;
};

struct listener {
    qor_object ob;
    std::vector<std::pair<std::string, void *>> *seen;
};

qor_class *box_class;
qor_class *listener_class;

// Keeps the message name and the data pointer, which for attribute notices is the attribute object
// concerned.
void *listener_notify(listener *x, qor_symbol *, qor_symbol *msg, void *, void *data)
{
    x->seen->emplace_back(msg->s_name, data);
    return nullptr;
}

// The three nulls stand for flags of 0 and for no custom getter or setter, so access goes straight
// to the field at the offset.
void *offset_attr(const char *name, qor_symbol *type, size_t offset)
{
    return vxl_object_new(_vxl_sym_vxl_attr_offset, const_cast<char *>(name), type, nullptr, nullptr,
                          nullptr, P(long(offset)));
}

class AttrAccess : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        initialize();
        // The classes stay registered for the life of the process, while a repeated run calls this
        // again; the guard stops a second registration.
        if (thing_class)
            return;
        thing_class = vxl_class_new("attr_access_thing", QOR_METHOD(thing_new), nullptr, sizeof(thing), 0);
        vxl_class_addattr(thing_class, offset_attr("l", _vxl_sym_long, offsetof(thing, l)));
        vxl_class_addattr(thing_class, offset_attr("d", _vxl_sym_float64, offsetof(thing, d)));
        vxl_class_addattr(thing_class, offset_attr("s", _vxl_sym_symbol, offsetof(thing, s)));
        vxl_class_addattr(thing_class,
                          vxl_object_new(_vxl_sym_vxl_attr_offset_array, const_cast<char *>("arr"), _vxl_sym_long,
                                         P(10), nullptr, nullptr, nullptr, nullptr, P(long(offsetof(thing, arr)))));
        // Getters take the raw count and atoms pointers, hence QOR_A_CANT. "big" and "silent" get
        // no matching setter message.
        for (const std::string &name : {std::string("getnum"), std::string("getbig"), "get" + long_name})
            vxl_class_addmethod(thing_class, QOR_METHOD(thing_get), name.c_str(), QOR_A_CANT, 0);
        vxl_class_addmethod(thing_class, QOR_METHOD(thing_silent), "getsilent", QOR_A_CANT, 0);
        // QOR_A_GIMME delivers the message name, a count and an atom array, matching
        // thing_receive's parameters.
        vxl_class_addmethod(thing_class, QOR_METHOD(thing_receive), "num", QOR_A_GIMME, 0);
        vxl_class_addmethod(thing_class, QOR_METHOD(thing_receive), long_name.c_str(), QOR_A_GIMME, 0);
        vxl_class_register(thing_class);

        box_class = class_new("attr_access_box", nullptr, nullptr, sizeof(host_box), nullptr, 0);
        class_addattr(box_class, attr_offset_new("d", S("float64"), 0, nullptr, nullptr, offsetof(host_box, d)));
        listener_class = class_new("attr_access_listener", nullptr, nullptr, sizeof(listener), nullptr, 0);
        class_addmethod(listener_class, QOR_METHOD(listener_notify), "notify", QOR_A_CANT, 0);
    }
    void SetUp() override
    {
        x = static_cast<thing *>(vxl_object_new(S("attr_access_thing")));
        x->answer = &answer;
        x->received = &received;
    }
    void TearDown() override { vxl_object_free(x); }

    // Wraps x in a registered host object with a listener attached.
    void wrap()
    {
        box = static_cast<host_box *>(object_alloc(box_class));
        // This slot on x is what makes the box its topmost object.
        object_obex_store(x, S("qorwrapper"), box);
        object_register(S("vexil"), S("attr_access_box"), box);
        ear = static_cast<listener *>(object_alloc(listener_class));
        // Set before attaching, because listener_notify dereferences it on the first notice.
        ear->seen = &seen;
        object_attach(S("vexil"), S("attr_access_box"), ear);
    }
    void unwrap()
    {
        // The link from x goes first so that it never points at a freed box, and the listener goes
        // before the box so that it hears nothing of the box's end.
        object_obex_store(x, S("qorwrapper"), nullptr);
        object_free(ear);
        object_free(box);
    }

    thing *x = nullptr;
    std::vector<qor_atom> answer, received;
    host_box *box = nullptr;
    listener *ear = nullptr;
    std::vector<std::pair<std::string, void *>> seen;
};

// Gives n consecutive values from "from", so longs(0, 10) holds 0 to 9; n must not be negative.
std::vector<qor_atom> longs(long from, long n)
{
    std::vector<qor_atom> out(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i)
        atom_setlong(&out[size_t(i)], from + i);
    return out;
}

TEST_F(AttrAccess, ThroughAttributes)
{
    EXPECT_EQ(vxl_attr_setlong(x, S("l"), -5), VXL_ERR_NONE);
    EXPECT_EQ(x->l, -5);
    EXPECT_EQ(vxl_attr_getlong(x, S("l")), -5);
    EXPECT_EQ(vxl_attr_setfloat(x, S("d"), 2.5), VXL_ERR_NONE);
    EXPECT_EQ(vxl_attr_getfloat(x, S("d")), 2.5);
    EXPECT_EQ(vxl_attr_setsym(x, S("s"), S("w")), VXL_ERR_NONE);
    EXPECT_EQ(vxl_attr_getsym(x, S("s")), S("w"));

    const long ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(vxl_attr_setlong_array(x, S("arr"), 10, ten), VXL_ERR_NONE);
    long three[4] = {-1, -1, -1, -1};
    EXPECT_EQ(vxl_attr_getlong_array(x, S("arr"), 3, three), 10); // a maximum of 3 on 10 values
    // The last slot keeps its -1: only three values were written, although the return value is the
    // full count of 10.
    EXPECT_EQ(std::vector<long>(three, three + 4), (std::vector<long>{0, 1, 2, -1}));
    float f[2];
    EXPECT_EQ(vxl_attr_getfloat_array(x, S("arr"), 2, f), 10);
    EXPECT_EQ(f[1], 1.0f);
    // 200 does not fit a signed char, so reading it back as 200 shows that the bytes are taken as
    // unsigned.
    const unsigned char bytes[2] = {200, 7};
    EXPECT_EQ(vxl_attr_setchar_array(x, S("arr"), 2, bytes), VXL_ERR_NONE);
    EXPECT_EQ(x->arr[0], 200);
    // It held 2 after the ten-value write, so a shorter write clears the values beyond those it
    // was given.
    EXPECT_EQ(x->arr[2], 0);
}

TEST_F(AttrAccess, ThroughMessages)
{
    struct row {
        const char *what;
        qor_atom atom;
        long as_long;
        double as_float;
        qor_symbol *as_sym;
        unsigned char as_char;
    };
    qor_atom l{}, f{}, s{};
    atom_setlong(&l, 260);
    atom_setfloat(&f, 1.75);
    atom_setsym(&s, S("word"));
    // Reads convert the atom: 1.75 truncates to 1, and 260 as a char keeps its low eight bits, 260
    // - 256 = 4. A symbol reads as 0, and a number reads as the empty symbol.
    const row rows[] = {
        {"long", l, 260, 260, S(""), 4},
        {"float", f, 1, 1.75, S(""), 1},
        {"symbol", s, 0, 0, S("word"), 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        answer = {r.atom};
        EXPECT_EQ(vxl_attr_getlong(x, S("num")), r.as_long);
        EXPECT_EQ(vxl_attr_getfloat(x, S("num")), r.as_float);
        EXPECT_EQ(vxl_attr_getsym(x, S("num")), r.as_sym);
        // A starting value no row expects, so an untouched buffer would show.
        unsigned char c = 99;
        EXPECT_EQ(vxl_attr_getchar_array(x, S("num"), 1, &c), 1);
        EXPECT_EQ(c, r.as_char);
    }

    answer = longs(0, 10);
    long got[3] = {};
    EXPECT_EQ(vxl_attr_getlong_array(x, S("big"), 3, got), 10);
    EXPECT_EQ(got[2], 2);

    // A failing getter gives nothing; a missing or silent one leaves nothing stale behind.
    x->answer_err = VXL_ERR_GENERIC;
    EXPECT_EQ(vxl_attr_getlong(x, S("num")), 0);
    x->answer_err = VXL_ERR_NONE;
    long untouched[2] = {7, 7};
    EXPECT_EQ(vxl_attr_getlong_array(x, S("silent"), 2, untouched), 0);
    EXPECT_EQ(vxl_attr_getlong_array(x, S("nosuch"), 2, untouched), 0);
    EXPECT_EQ(untouched[0], 7);
    // A missing attribute gives a null symbol, unlike a number read as a symbol, which gives the
    // empty one.
    EXPECT_EQ(vxl_attr_getsym(x, S("nosuch")), nullptr);

    // Names of any length reach their message.
    answer = longs(42, 1);
    EXPECT_EQ(vxl_attr_getlong(x, S(long_name.c_str())), 42);
    EXPECT_EQ(vxl_attr_setlong(x, S(long_name.c_str()), 3), VXL_ERR_INVALID_INPUT);
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(AttrAccess, SettersSendAtMost256ValuesAndRefuseNulls)
{
    std::vector<double> many(300, 0.5);
    EXPECT_EQ(vxl_attr_setdouble_array(x, S("num"), 300, many.data()), VXL_ERR_INVALID_INPUT); // the message's answer
    // An ASSERT, since the next line indexes element 255 and must not run on a shorter vector. Of
    // the 300 values the last 44 are dropped.
    ASSERT_EQ(received.size(), 256u);
    EXPECT_EQ(received[255].a_type, QOR_A_FLOAT);
    qor_symbol *syms[2] = {S("a"), S("b")};
    vxl_attr_setsym_array(x, S("num"), 2, syms);
    EXPECT_EQ(atom_getsym(&received[1]), S("b"));

    EXPECT_EQ(vxl_attr_setlong(nullptr, S("num"), 1), VXL_ERR_GENERIC);
    EXPECT_EQ(vxl_attr_setlong(x, nullptr, 1), VXL_ERR_GENERIC);
    EXPECT_EQ(vxl_attr_setlong_array(x, S("num"), 2, nullptr), VXL_ERR_GENERIC);
    EXPECT_EQ(vxl_attr_getlong(nullptr, S("l")), 0);
}

TEST_F(AttrAccess, SettersTouchTheWrappersAttribute)
{
    EXPECT_EQ(vxl_object_gettopmost(x), x);
    wrap();
    EXPECT_EQ(vxl_object_gettopmost(x), box);
    // The box's own attribute object, which the notices carry as their data.
    void *box_d = object_attr_get(box, S("d"));

    EXPECT_EQ(vxl_attr_setfloat(x, S("d"), 4.5), VXL_ERR_NONE);
    EXPECT_EQ(x->d, 4.5);
    EXPECT_EQ(vxl_attr_setlong(x, S("l"), 1), VXL_ERR_NONE); // the box has no "l": nothing told
    EXPECT_EQ(vxl_attr_setlong(x, S("d"), 1), VXL_ERR_NONE);
    using seen_t = std::vector<std::pair<std::string, void *>>;
    // Three writes give two notices, both for "d": one from the float setter and one from the long
    // setter. The list is compared here, before the next write can add to it.
    EXPECT_EQ(seen, (seen_t{{"attr_modified", box_d}, {"attr_modified", box_d}}));

    qor_atom v{};
    atom_setfloat(&v, 8);
    // Unlike the setters above, this writes to the topmost object: the box's "d" becomes 8, while
    // x keeps the 1 set before.
    EXPECT_EQ(vxl_attr_user_setvalueof(x, S("d"), 1, &v), VXL_ERR_NONE);
    EXPECT_EQ(box->d, 8); // through the wrapper
    EXPECT_EQ(x->d, 1);
    unwrap();
}

TEST_F(AttrAccess, ObjectAttributesTellTheWrapper)
{
    void *extra = offset_attr("extra", _vxl_sym_long, offsetof(thing, l));
    EXPECT_EQ(vxl_object_addattr(x, extra), VXL_ERR_NONE);
    EXPECT_EQ(vxl_object_attr_get(x, S("extra")), extra);
    EXPECT_EQ(vxl_object_deleteattr(x, S("extra")), VXL_ERR_NONE);
    // Adding the attribute made x its owner, so deleting it frees it too.
    EXPECT_FALSE(object_islive(extra));

    wrap();
    // A new object is needed because the first was freed; it again lies over the field l, so
    // writing "extra" changes x->l.
    extra = offset_attr("extra", _vxl_sym_long, offsetof(thing, l));
    EXPECT_EQ(vxl_object_addattr(x, extra), VXL_ERR_NONE);
    EXPECT_EQ(vxl_attr_setlong(x, S("extra"), 3), VXL_ERR_NONE);
    EXPECT_EQ(x->l, 3);
    EXPECT_EQ(vxl_object_deleteattr(x, S("extra")), VXL_ERR_NONE);
    EXPECT_EQ(vxl_object_deleteattr(x, S("l")), VXL_ERR_GENERIC); // the class's stays, untold
    using seen_t = std::vector<std::pair<std::string, void *>>;
    // The write to "extra" leaves no entry, as the box has no attribute of that name. The pointer
    // is only compared here, never followed, since the attribute is already gone.
    EXPECT_EQ(seen, (seen_t{{"attr_added", extra}, {"attr_deleted", extra}}));
    EXPECT_EQ(vxl_attr_user_touch_parse(x, "l d"), VXL_ERR_NONE);
    unwrap();
    EXPECT_EQ(vxl_attr_user_touch_parse(x, "l nosuch"), VXL_ERR_NONE); // not wrapped: nothing done
}

// Changes the atoms in place, which is how a filter procedure hands back its result.
vxl_err add_one(void *, void *, long count, qor_atom *atoms)
{
    for (long i = 0; i < count; ++i)
        atom_setfloat(&atoms[i], atom_getfloat(&atoms[i]) + 1);
    return VXL_ERR_NONE;
}

TEST_F(AttrAccess, FilterFunctionsMakeAndInstallFilters)
{
    struct row {
        const char *what;
        vxl_err (*add)(void *attr);
        double written, stored, read;
    };
    // Set filters act before the value is stored, get filters only on the way out: "get clip
    // scale" stores 80 and reads 80 * 2 = 160 clipped to 100. In "clip" the lower bound is
    // switched off, so -20 passes. The two-way scale multiplies by 100 when writing and divides
    // when reading, so 0.5 is stored as 50 and reads as 0.5.
    const row rows[] = {
        {"set clip", [](void *a) { return vxl_attr_addfilterset_clip(a, 0, 10, 1, 1); }, 20, 10, 10},
        {"get clip", [](void *a) { return vxl_attr_addfilterget_clip(a, 0, 10, 1, 1); }, 20, 20, 10},
        {"clip", [](void *a) { return vxl_attr_addfilter_clip(a, 0, 10, 0, 1); }, -20, -20, -20},
        {"set clip scale", [](void *a) { return vxl_attr_addfilterset_clip_scale(a, 2, 0, 100, 1, 1); }, 30, 60, 60},
        {"get clip scale", [](void *a) { return vxl_attr_addfilterget_clip_scale(a, 2, 0, 100, 1, 1); }, 80, 80, 100},
        {"clip scale both ways", [](void *a) { return vxl_attr_addfilter_clip_scale(a, 100, 0, 100, 1, 1); }, 0.5, 50, 0.5},
        {"set proc", [](void *a) { return vxl_attr_addfilterset_proc(a, add_one); }, 1, 2, 2},
        {"get proc", [](void *a) { return vxl_attr_addfilterget_proc(a, add_one); }, 1, 1, 2},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // Each row gets its own attribute and deletes it at the end, so no filter carries over and
        // the name "f" is free again.
        void *a = offset_attr("f", _vxl_sym_float64, offsetof(thing, d));
        ASSERT_EQ(r.add(a), VXL_ERR_NONE);
        ASSERT_EQ(vxl_object_addattr(x, a), VXL_ERR_NONE);
        EXPECT_EQ(vxl_attr_setfloat(x, S("f"), r.written), VXL_ERR_NONE);
        EXPECT_EQ(x->d, r.stored);
        EXPECT_EQ(vxl_attr_getfloat(x, S("f")), r.read);
        vxl_object_deleteattr(x, S("f"));
    }
    void *typed = offset_attr("t", _vxl_sym_long, offsetof(thing, l));
    vxl_attr_addfilterset_clip(typed, 0, 10, 1, 1);
    // Borrowed from the attribute, which still owns it; the next filter call frees it.
    void *filter = vxl_object_method(typed, S("get_filterset"));
    EXPECT_EQ(vxl_attr_getsym(filter, S("type")), _vxl_sym_long); // the attribute's type
    // A filter these functions made goes when another replaces it; one the
    // caller installed goes back to the caller.
    vxl_attr_addfilterset_clip(typed, 0, 5, 1, 1);
    EXPECT_FALSE(object_islive(filter));
    void *own = vxl_object_new(S("vxl_attr_filter_clip"));
    ASSERT_EQ(vxl_object_method(typed, S("filterset"), own), nullptr);
    vxl_attr_addfilterset_clip(typed, 0, 5, 1, 1);
    EXPECT_TRUE(object_islive(own));
    // Replacing it left it alive, so the test that made it has to free it.
    vxl_object_free(own);
    // It was never added to an object, so nothing else would free it.
    vxl_object_free(typed);
    EXPECT_EQ(vxl_attr_addfilterset_clip(nullptr, 0, 1, 1, 1), VXL_ERR_GENERIC);
    EXPECT_EQ(vxl_attr_addfilterget_proc(nullptr, add_one), VXL_ERR_GENERIC);
}

} // namespace
