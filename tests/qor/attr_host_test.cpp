// What the host offers wrapping objects: holders of retained objects,
// attribute messages, objects that carry another object's attributes, the
// leading creation arguments, value objects and inspector metadata.
#include "qor/qor.h"
#include "support/atoms.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

using test::L;
using test::S;

struct holder {
    // The object header comes first, so that a pointer to the struct is also a pointer to its
    // qor_object.
    qor_object ob;
    qor_atom_long value;
};

// Carries the attributes of `inner` through the private messages.
struct carrier {
    qor_object ob;
    // It has to be set before any attribute call on the carrier, since the three methods below all
    // read it.
    holder *inner;
};

qor_class *holder_class;
qor_class *carrier_class;

void *carrier_get(carrier *x, qor_symbol *name) { return object_attr_get(x->inner, name); }
// carrier_get gives the attribute object, this one the object whose memory that attribute reads
// and writes. Both must go to the same object, as the attribute works by an offset into it.
void *carrier_target(carrier *x, qor_symbol *) { return x->inner; }
void *carrier_names(carrier *x, long *count, qor_symbol ***names)
{
    object_attr_getnames(x->inner, count, names);
    return nullptr;
}

class HostWrapping : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // GoogleTest runs this again for each round of --gtest_repeat. The class pointers outlive
        // a round, and this check keeps the classes from being made twice.
        if (holder_class)
            return;
        holder_class = class_new("wrapping_holder", nullptr, nullptr, sizeof(holder), nullptr, 0);
        class_addattr(holder_class, attr_offset_new("value", gensym("long"), 0, nullptr, nullptr,
                                                    long(offsetof(holder, value))));
        // The carrier's class gets no attribute of its own, so value can be answered only through
        // the three messages.
        carrier_class = class_new("wrapping_carrier", nullptr, nullptr, sizeof(carrier), nullptr, 0);
        class_addmethod(carrier_class, QOR_METHOD(carrier_get), "attr_get", QOR_A_CANT, 0);
        class_addmethod(carrier_class, QOR_METHOD(carrier_target), "attr_gettarget", QOR_A_CANT, 0);
        class_addmethod(carrier_class, QOR_METHOD(carrier_names), "attr_getnames", QOR_A_CANT, 0);
    }
};

TEST_F(HostWrapping, RetainedObjectsAreFreedByTheirLastHolder)
{
    void *o = object_alloc(holder_class);
    qor_linklist *a = linklist_new(), *b = linklist_new();
    // A new object starts with one holder and retain adds a second, one for each list. Freeing the
    // first list leaves 1, freeing the second leaves 0 and the object dies; after that retain
    // reports an invalid pointer.
    ASSERT_EQ(object_retain(o), QOR_ERR_NONE);
    linklist_append(a, o);
    linklist_append(b, o);
    object_free(a); // a list that frees its items lets one holder go
    EXPECT_TRUE(object_islive(o));
    object_free(b);
    EXPECT_FALSE(object_islive(o));
    EXPECT_EQ(object_retain(o), QOR_ERR_INVALID_PTR);
}

TEST_F(HostWrapping, AttributesAnswerMessagesOfTheirNames)
{
    auto *h = static_cast<holder *>(object_alloc(holder_class));
    qor_atom v = L(7);
    // Messages pass their arguments as pointer-sized values, so the atom count 1 is cast to a
    // pointer. The plain name sets the attribute; with get in front it is read.
    EXPECT_EQ(object_method(h, gensym("value"), reinterpret_cast<void *>(1), &v), nullptr); // 0: done
    EXPECT_EQ(h->value, 7);
    long count = 0;
    qor_atom *atoms = nullptr;
    EXPECT_EQ(object_method(h, gensym("getvalue"), &count, &atoms), nullptr);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(atom_getlong(atoms), 7);
    sysmem_freeptr(atoms);
    // Without out-pointers, or for a name that is no attribute, no call.
    EXPECT_EQ(object_method(h, gensym("getvalue")), nullptr);
    EXPECT_EQ(object_method(h, gensym("getother"), &count, &atoms), nullptr);
    EXPECT_EQ(object_getmethod(h, gensym("value")), nullptr); // not a method
    object_free(h);
}

TEST_F(HostWrapping, AnObjectCarriesAnotherObjectsAttributes)
{
    auto *c = static_cast<carrier *>(object_alloc(carrier_class));
    c->inner = static_cast<holder *>(object_alloc(holder_class));
    EXPECT_EQ(object_attr_get(c, gensym("value")), object_attr_get(c->inner, gensym("value")));
    // The carrier has no value field, so the write must go to the object that attr_gettarget
    // answers. Applied to the carrier itself, the attribute's offset would land outside its
    // header, where inner is kept.
    EXPECT_EQ(object_attr_setlong(c, gensym("value"), 12), QOR_ERR_NONE);
    EXPECT_EQ(c->inner->value, 12); // the value lives in the target
    EXPECT_EQ(object_attr_getlong(c, gensym("value")), 12);
    long n = 0;
    qor_symbol **names = nullptr;
    ASSERT_EQ(object_attr_getnames(c, &n, &names), QOR_ERR_NONE);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(names[0], gensym("value"));
    sysmem_freeptr(names);
    // Freeing the carrier does not free inner, so the test frees both.
    object_free(c->inner);
    object_free(c);
}

std::vector<std::string> taken;
void take_anything(void *, qor_symbol *s, long argc, qor_atom *) { taken.push_back(s->s_name + std::to_string(argc)); }
// Records no count, so a bang taken here reads bang, where take_anything would have written bang0.
void take_bang(void *, qor_symbol *, long, qor_atom *) { taken.push_back("bang"); }

TEST_F(HostWrapping, AReceiverOfEveryMessageTakesTheOnesItHasNoMethodFor)
{
    qor_class *c = class_new("wrapping_anything", nullptr, nullptr, sizeof(qor_object), nullptr, 0);
    class_addmethod(c, QOR_METHOD(take_anything), "anything", QOR_A_GIMME, 0);
    class_addmethod(c, QOR_METHOD(take_bang), "bang", QOR_A_GIMME, 0);
    void *o = object_alloc(c);
    qor_atom two[2] = {L(1), L(2)};
    EXPECT_EQ(typedmess(o, gensym("bang"), 0, nullptr), QOR_ERR_NONE);
    EXPECT_EQ(typedmess(o, gensym("whatever"), 2, two), QOR_ERR_NONE);
    EXPECT_EQ(taken, (std::vector<std::string>{"bang", "whatever2"}));
    object_free(o);
}

TEST_F(HostWrapping, LeadingArgumentsEndAtTheFirstAttributeWord)
{
    // The offset is the index of the first word that starts with @, or the whole count without
    // one: foo 3 @dim gives 2. An @ inside a word does not count, so a@b is passed over, while a
    // lone @ ends the arguments at 1.
    const struct {
        std::vector<qor_atom> args;
        long offset;
    } cases[] = {
        {{S("foo"), L(3), S("@dim"), L(320), L(240)}, 2},
        {{S("@dim"), L(1)}, 0},
        {{L(1), L(2)}, 2},
        {{S("a@b"), S("@")}, 1},
        {{}, 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(attr_args_offset(long(c.args.size()), c.args.empty() ? nullptr : c.args.data()), c.offset);
    qor_atom one = L(1);
    EXPECT_EQ(attr_args_offset(-1, &one), 0);
}

TEST_F(HostWrapping, ValueObjectsGiveACopyOfTheirAtoms)
{
    qor_atom in[2] = {L(4), S("x")};
    qor_atomarray *a = atomarray_new(2, in);
    long count = 0;
    qor_atom *atoms = nullptr;
    ASSERT_EQ(object_getvalueof(a, &count, &atoms), QOR_ERR_NONE);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(atom_getlong(atoms), 4);
    EXPECT_EQ(atom_getsym(atoms + 1), gensym("x"));
    sysmem_freeptr(atoms);
    object_free(a);
    void *h = object_alloc(holder_class);
    // A holder has no value to give. count still holds 2 and atoms the freed pointer from above,
    // so the checks after this show that a failing call resets both.
    EXPECT_EQ(object_getvalueof(h, &count, &atoms), QOR_ERR_GENERIC);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(atoms, nullptr);
    object_free(h);
}

std::vector<qor_atom> meta(void *attr, const char *name)
{
    long count = 0;
    qor_atom *atoms = nullptr;
    // Metadata that was not set gives an empty vector. Otherwise the atoms are copied before the
    // array, which is the caller's to free, is released.
    if (attr_attr_getvalueof(attr, gensym(name), &count, &atoms) != QOR_ERR_NONE)
        return {};
    std::vector<qor_atom> out(atoms, atoms + count);
    sysmem_freeptr(atoms);
    return out;
}

TEST_F(HostWrapping, InspectorMetadataReadsBack)
{
    void *attr = attr_offset_new("mode", gensym("long"), 0, nullptr, nullptr, long(offsetof(holder, value)));
    qor_class *c = class_new("wrapping_meta", nullptr, nullptr, sizeof(holder), nullptr, 0);
    class_addattr(c, attr);
    // The symbol type keeps the text as one symbol, space included. The atom type below splits it,
    // with quotes holding No Output together, which gives three atoms, the last of them the number
    // 3.
    ASSERT_EQ(object_addattr_parse(attr, "label", gensym("symbol"), 0, "Output Mode"), QOR_ERR_NONE);
    ASSERT_EQ(class_attr_addattr_parse(c, "mode", "enumvals", gensym("atom"), 0, "\"No Output\" Normal 3"),
              QOR_ERR_NONE);
    EXPECT_EQ(class_attr_addattr_parse(c, "nosuch", "label", gensym("symbol"), 0, "X"), QOR_ERR_GENERIC);
    object_addattr_parse(attr, "basic", gensym("long"), 0, "1");
    object_addattr_parse(attr, "basic", gensym("long"), 0, "0"); // replaces

    auto label = meta(attr, "label");
    ASSERT_EQ(label.size(), 1u);
    EXPECT_EQ(atom_getsym(&label[0]), gensym("Output Mode"));
    auto words = meta(attr, "enumvals");
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(atom_getsym(&words[0]), gensym("No Output"));
    EXPECT_EQ(atom_getsym(&words[1]), gensym("Normal"));
    EXPECT_EQ(atom_getlong(&words[2]), 3);
    auto basic = meta(attr, "basic");
    // Size 1 shows that the second basic took the place of the first instead of being added to it;
    // the value 0 shows which one stayed.
    ASSERT_EQ(basic.size(), 1u);
    EXPECT_EQ(atom_getlong(&basic[0]), 0);
    EXPECT_TRUE(meta(attr, "style").empty());

    // Through an instance and through the class.
    void *o = object_alloc(c);
    long count = 0;
    qor_atom *atoms = nullptr;
    // The metadata sits on the class's attribute, so an instance finds what was set before it was
    // allocated.
    ASSERT_EQ(object_attr_attr_getvalueof(o, gensym("mode"), gensym("label"), &count, &atoms), QOR_ERR_NONE);
    sysmem_freeptr(atoms);
    ASSERT_EQ(class_attr_attr_getvalueof(c, gensym("mode"), gensym("enumvals"), &count, &atoms), QOR_ERR_NONE);
    EXPECT_EQ(count, 3);
    sysmem_freeptr(atoms);
    object_free(o);
}

} // namespace
