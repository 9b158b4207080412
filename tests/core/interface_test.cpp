// Class interfaces: forwarded messages and attributes at offset 0 and at
// another offset, decorators, and what mixing in skips.
#include "support/console_capture.hpp"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

// Mixes one interface class into holder classes of two layouts and checks which object the
// messages and attributes reach. At offset 0 the holder itself is taken as the interface object;
// at another offset the pointer stored there is followed. SetUpTestSuite makes the interface class
// first, then the holders, and keeps the lines posted while mixing for the last test to check.
// Objects made through the fixture are recorded and freed after each test.
qor_symbol *S(const char *s) { return gensym(s); }
// Message arguments and answers are pointer-sized, so numbers and error codes are cast through
// here.
void *P(long v) { return reinterpret_cast<void *>(v); }

// The interface: its messages record on the object they are called on.
struct iface {
    qor_object ob;
    long level;
    double gain;
    // With last, this is how a test sees that a message arrived at this object and under which
    // name.
    long hits;
    qor_symbol *last;
};

// Offset 0: the holder's own layout begins like the interface's.
struct holder_self {
    // Must stay the first member: forwarding at offset 0 uses the holder's address as that of an
    // iface.
    iface base;
    long own;
};

// Another offset: the holder points to an interface object it made.
struct holder_ptr {
    qor_object ob;
    long own;
    // Null until holder() fills it; the test for a null target relies on that.
    iface *inner;
};

// Set once by SetUpTestSuite and shared by the tests. iface_new needs iface_class, so no interface
// object can be made before it is set.
qor_class *iface_class, *self_class, *ptr_class;

void *iface_new() { return vxl_object_alloc(iface_class); }

void *iface_bang(iface *x, qor_symbol *s, long, qor_atom *)
{
    // Serves both "bang" and "later", so the symbol is recorded to tell them apart.
    ++x->hits;
    x->last = s;
    return nullptr;
}

void *iface_answer(iface *x, qor_symbol *, long, qor_atom *, qor_atom *rv)
{
    atom_setlong(rv, x->level);
    return nullptr;
}

void *iface_secret(iface *x) { return x; }
// Exists for its type code: a message taking a plain long is not forwarded, and mixing reports it.
long iface_number(iface *, long n) { return n; }

void *own_bang(holder_self *x, qor_symbol *, long, qor_atom *)
{
    ++x->own;
    return nullptr;
}

void *offset_attr(const char *name, qor_symbol *type, size_t offset)
{
    return vxl_object_new(_vxl_sym_vxl_attr_offset, const_cast<char *>(name), type, nullptr, nullptr,
                          nullptr, P(long(offset)));
}

qor_class *make_class(const char *name, size_t size)
{
    return vxl_class_new(name, nullptr, nullptr, long(size), 0);
}

class Interface : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        initialize();
        // The classes outlive the suite, so a repeated run in the same process must not make them
        // again.
        if (iface_class)
            return;
        iface_class = vxl_class_new("interface_test_iface", QOR_METHOD(iface_new), nullptr, sizeof(iface), 0);
        vxl_class_addmethod(iface_class, QOR_METHOD(iface_bang), "bang", QOR_A_GIMME, 0);
        vxl_class_addmethod(iface_class, QOR_METHOD(iface_bang), "later", QOR_A_DEFER_LOW, 0);
        vxl_class_addmethod(iface_class, QOR_METHOD(iface_answer), "answer", QOR_A_GIMMEBACK, 0);
        vxl_class_addmethod(iface_class, QOR_METHOD(iface_secret), "secret", QOR_A_CANT, 0);
        vxl_class_addmethod(iface_class, QOR_METHOD(iface_number), "number", QOR_A_LONG, 0);
        vxl_class_addattr(iface_class, offset_attr("level", _vxl_sym_long, offsetof(iface, level)));
        void *gain = offset_attr("gain", _vxl_sym_float64, offsetof(iface, gain));
        // A scale of 2 reveals how often the filter runs: 1.5 must end as 3, and a second pass
        // would make it 6.
        vxl_attr_addfilterset_clip_scale(gain, 2, 0, 100, 1, 1);
        vxl_class_addattr(iface_class, gain);
        vxl_class_register(iface_class);

        // Opened after the interface class is complete, so that it holds only what making and
        // mixing the holders posts.
        test::console_capture console;
        self_class = make_class("interface_test_self", sizeof(holder_self));
        vxl_class_addinterface(self_class, iface_class, 0, 0);
        ptr_class = make_class("interface_test_ptr", sizeof(holder_ptr));
        // The offset is that of the pointer field in the holder, not of an interface object inside
        // it.
        vxl_class_addinterface(ptr_class, iface_class, long(offsetof(holder_ptr, inner)), 0);
        // Copied out because the capture ends with this function while the last test still needs
        // the lines.
        mixing_lines = new std::vector<std::string>(console.texts(QOR_CONSOLE_POST));
    }
    static std::vector<std::string> *mixing_lines;

    void TearDown() override
    {
        for (void *o : made)
            vxl_object_free(o);
    }
    template <class T> T *make(qor_class *c)
    {
        auto *o = static_cast<T *>(vxl_object_alloc(c));
        made.push_back(o);
        return o;
    }
    // A holder and the object its interface messages reach.
    std::pair<void *, iface *> holder(bool at_offset)
    {
        if (!at_offset) {
            auto *h = make<holder_self>(self_class);
            return {h, &h->base};
        }
        auto *h = make<holder_ptr>(ptr_class);
        h->inner = static_cast<iface *>(vxl_object_new(S("interface_test_iface")));
        // Recorded on its own, since freeing the holder does not free the object it points to.
        made.push_back(h->inner);
        return {h, h->inner};
    }
    std::vector<void *> made;
};

std::vector<std::string> *Interface::mixing_lines = nullptr;

TEST_F(Interface, ForwardsMessagesAndAttributes)
{
    for (bool at_offset : {false, true}) {
        SCOPED_TRACE(at_offset ? "at an offset" : "at offset 0");
        auto [h, target] = holder(at_offset);

        EXPECT_EQ(vxl_object_method(h, S("bang"), P(0), nullptr), nullptr);
        EXPECT_EQ(target->hits, 1);
        EXPECT_EQ(target->last, S("bang"));

        EXPECT_EQ(vxl_attr_setlong(h, S("level"), 7), VXL_ERR_NONE);
        EXPECT_EQ(target->level, 7);
        EXPECT_EQ(vxl_attr_getlong(h, S("level")), 7);
        qor_atom rv{};
        EXPECT_EQ(vxl_object_method_typed(h, S("answer"), 0, nullptr, &rv), QOR_ERR_NONE);
        EXPECT_EQ(atom_getlong(&rv), 7);

        // The interface's set filter scales once, not once per level of forwarding.
        EXPECT_EQ(vxl_attr_setfloat(h, S("gain"), 1.5), VXL_ERR_NONE);
        EXPECT_EQ(target->gain, 3);
        EXPECT_EQ(vxl_attr_getfloat(h, S("gain")), 3);

        // For a message the interface has, the answer is the object behind the holder, which at
        // offset 0 is the holder's own address. For an unknown name it is null.
        EXPECT_EQ(vxl_object_method(h, _vxl_sym_decorator, S("secret")), target);
        EXPECT_EQ(vxl_object_method(h, _vxl_sym_decorator, S("nosuch")), nullptr);
    }
    EXPECT_EQ(class_mess(ptr_class, S("later"))->m_type[0], QOR_A_DEFER_LOW); // the code is kept
    EXPECT_EQ(class_mess(ptr_class, S("number")), nullptr);
    void *mixed = nullptr;
    // The holder's class lists what was mixed into it in a table keyed by the interface's class
    // name.
    auto *interfaces = static_cast<qor_hashtab *>(class_extra_lookup(ptr_class, S("interfaces")));
    ASSERT_NE(interfaces, nullptr);
    hashtab_lookup(interfaces, S("interface_test_iface"), &mixed);
    EXPECT_EQ(mixed, iface_class);
}

TEST_F(Interface, NullTargetAnswersAnError)
{
    auto *h = make<holder_ptr>(ptr_class);
    // With no object to forward to, a message answers the error code in place of its result, and
    // so does an attribute write. A read can only give a number and answers 0.
    EXPECT_EQ(vxl_object_method(h, S("bang"), P(0), nullptr), P(VXL_ERR_GENERIC));
    EXPECT_EQ(vxl_attr_setlong(h, S("level"), 7), VXL_ERR_GENERIC);
    EXPECT_EQ(vxl_attr_getlong(h, S("level")), 0);
    EXPECT_EQ(vxl_object_method(h, _vxl_sym_decorator, S("secret")), nullptr);
}

TEST_F(Interface, OwnMessagesAndAttributesWinAndSkipsAreReported)
{
    const std::string unsupported =
        "vxl_class_interface_methodhash_cb: unsupported method type for number. trying to add from "
        "interface_test_iface to ";
    // One line for each holder class, in the order they were mixed. "number" is the only message
    // reported, as the other type codes are supported.
    EXPECT_EQ(*mixing_lines, (std::vector<std::string>{unsupported + "interface_test_self",
                                                        unsupported + "interface_test_ptr"}));

    for (long flags : {0L, 1L}) {
        SCOPED_TRACE(flags);
        qor_class *c = make_class("interface_test_own", sizeof(holder_self));
        vxl_class_addmethod(c, QOR_METHOD(own_bang), "bang", QOR_A_GIMME, 0);
        // Bound to the holder's own field, so a write shows whether it went to this attribute or
        // to the interface's, which would change base.level.
        void *level = offset_attr("level", _vxl_sym_long, offsetof(holder_self, own));
        vxl_class_addattr(c, level);
        test::console_capture console;
        // The class's own message and attribute are already in place at this point, which is how
        // mixing finds them and leaves them alone.
        EXPECT_EQ(vxl_class_addinterface(c, iface_class, 0, flags), VXL_ERR_NONE);
        std::vector<std::string> lines = console.texts(QOR_CONSOLE_POST);
        // The unsupported "number" always gives one line; flag 1 adds one for the overridden
        // attribute. The overridden "bang" is not reported in either case.
        EXPECT_EQ(lines.size(), size_t(1 + flags));
        if (flags) {
            EXPECT_EQ(lines.back(), "vxl_class_interface_attrhash_cb: IGNORING OVERRIDDEN ATTRIBUTE level. trying "
                                    "to add from interface_test_iface to interface_test_own");
        }

        auto *h = make<holder_self>(c);
        vxl_object_method(h, S("bang"), P(0), nullptr);
        EXPECT_EQ(h->own, 1);
        // Had the interface's handler run instead, it would have counted here.
        EXPECT_EQ(h->base.hits, 0);
        EXPECT_EQ(vxl_class_attr_get(c, S("level")), level);
        vxl_attr_setlong(h, S("level"), 5);
        EXPECT_EQ(h->own, 5);
        EXPECT_EQ(h->base.level, 0);
        vxl_object_method(h, S("later"), P(0), nullptr); // the rest is still mixed in
        EXPECT_EQ(h->base.hits, 1);
    }
    EXPECT_EQ(vxl_class_addinterface(nullptr, iface_class, 0, 0), VXL_ERR_GENERIC);
    EXPECT_EQ(vxl_class_addinterface(self_class, nullptr, 0, 0), VXL_ERR_GENERIC);
}

} // namespace
