// Creation arguments, "attrindex", host-owned attributes and their
// notifications.
#include "host/wrapped.hpp"

#include <string>
#include <vector>

namespace {

using test::L;
using test::S;
using wrapped::host;

class WrapperAttrs : public wrapped::fixture {};

// Only the first dimcount entries of dim are copied, so an object without dimensions gives an
// empty vector.
std::vector<long> dims(wrapped::lib *o)
{
    return std::vector<long>(o->dim, o->dim + o->dimcount);
}

TEST_F(WrapperAttrs, CreationArgumentGroups)
{
    const std::string prefix = "test.exposed: ";
    // An attrindex group reads as name, index, value. On {320, 240}, index 1 with 5 gives {320,
    // 5}, and index 3 with 7 grows the list to {320, 240, 0, 7}. With the name alone, index and
    // value both count as 0, giving {0, 240}.
    const struct {
        const char *name;
        std::vector<qor_atom> args;
        // A repeated @dim shows how an empty group is treated. With another word after it, it is
        // applied with no values and clears the earlier 7; as the very last argument it is
        // skipped, so the earlier 5 stays.
        std::vector<long> dim;
        long planecount;
        // The complete list of errors expected, so a row with an empty list also checks that
        // nothing was posted.
        std::vector<std::string> errors;
    } rows[] = {
        {"leading arguments, then two groups", {S("foo"), L(3), S("@dim"), L(320), L(240), S("@planecount"), L(4)},
         {320, 240}, 4, {}},
        {"a word followed by a word applies no values", {S("@dim"), L(7), S("@dim"), S("@planecount"), L(4)}, {}, 4, {}},
        {"a word that is the last argument is not applied", {S("@dim"), L(5), S("@dim")}, {5}, 0, {}},
        {"an unknown name is posted, the rest applied",
         {S("@nosuchthing"), L(1), S("@planecount"), L(2)}, {}, 2,
         {prefix + "\"nosuchthing\" is not a valid attribute argument"}},
        {"attrindex changes one element", {S("@dim"), L(320), L(240), S("@attrindex"), S("dim"), L(1), L(5)},
         {320, 5}, 0, {}},
        {"attrindex past the end pads with 0", {S("@dim"), L(320), L(240), S("@attrindex"), S("dim"), L(3), L(7)},
         {320, 240, 0, 7}, 0, {}},
        {"attrindex with only a name puts 0 at index 0", {S("@dim"), L(320), L(240), S("@attrindex"), S("dim")},
         {0, 240}, 0, {}},
        {"a negative index is refused", {S("@dim"), L(320), S("@attrindex"), S("dim"), L(-1), L(5)}, {320}, 0,
         {prefix + "attrindex dim: index -1 is outside 0 to 65535"}},
        {"an index past the limit is refused", {S("@dim"), L(320), S("@attrindex"), S("dim"), L(65536), L(5)},
         {320}, 0, {prefix + "attrindex dim: index 65536 is outside 0 to 65535"}},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.name);
        // Errors are compared as a whole list, so those of the row before must go first.
        console.lines.clear();
        host *x = make(wrapped::new_style, r.args);
        EXPECT_EQ(dims(lib_of(x)), r.dim);
        EXPECT_EQ(lib_of(x)->planecount, r.planecount);
        EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), r.errors);
    }
    std::vector<qor_atom> args{S("foo"), L(3), S("@dim"), L(320)};
    // The offset is the number of arguments before the first @ word: foo and 3 come first, so 2.
    EXPECT_EQ(qor_vxl_attr_args_offset(long(args.size()), args.data()), 2);
}

TEST_F(WrapperAttrs, ArgumentSafeMessagesAndCountsPast16Bits)
{
    // An argument can also name a message of the wrapped object: @safe 7 ends up as a call with 7,
    // not as a stored value.
    make(wrapped::new_style, {S("@safe"), L(7)});
    EXPECT_EQ(wrapped::calls(), (std::vector<std::string>{"dosafe 7"}));
    // 70000 leading arguments: a count cut to 16 bits would never reach the group.
    std::vector<qor_atom> args(70000, L(1));
    // The list ends at 70002 atoms. Cut to 16 bits that is 4466, which stops among the leading
    // ones and would leave planecount unset.
    args.push_back(S("@planecount"));
    args.push_back(L(9));
    EXPECT_EQ(lib_of(make(wrapped::new_style, args))->planecount, 9);
}

TEST_F(WrapperAttrs, AttrindexReadsTheWrappedObjectWhenNoHostAttributeHasTheName)
{
    // The host object owns "mode" and "adapt"; "dim" is the wrapped object's.
    host *x = make(wrapped::owning, {S("@dim"), L(320), L(240), S("@attrindex"), S("dim"), L(1), L(5), S("@mode"),
                                     L(3), S("@attrindex"), S("mode"), L(0), L(4)});
    EXPECT_EQ(dims(lib_of(x)), (std::vector<long>{320, 5}));
    // The host's own attribute takes the same route: @mode sets 3, then attrindex puts 4 at index
    // 0.
    EXPECT_EQ(x->mode, 4);
    qor_atom a[3] = {S("dim"), L(0), L(9)};
    // The same change sent as a message after creation. The count of 3 is cast to a pointer
    // because object_method passes its arguments at pointer size. Index 0 becomes 9 and the 5 set
    // earlier stays.
    object_method(x, gensym("attrindex"), gensym("attrindex"), reinterpret_cast<void *>(3), a);
    EXPECT_EQ(dims(lib_of(x)), (std::vector<long>{9, 5}));
}

// A client that keeps the notifications it hears.
struct listener {
    qor_object ob;
};
// Filled by every listener in the order heard, and shared by the whole file, so a test clears it
// before the step it measures.
std::vector<std::pair<void *, std::string>> notified;
void *listener_notify(listener *, qor_symbol *, qor_symbol *msg, void *sender, void *)
{
    notified.emplace_back(sender, msg->s_name);
    return nullptr;
}
qor_class *listener_class()
{
    // The static local builds the class on the first call and hands the same one to later callers.
    static qor_class *c = [] {
        qor_class *k = class_new("test.listener", nullptr, nullptr, sizeof(listener), nullptr, 0);
        class_addmethod(k, QOR_METHOD(listener_notify), "notify", QOR_A_CANT, 0);
        return k;
    }();
    return c;
}

TEST_F(WrapperAttrs, HostOwnedAttributesNotifyWhenSetByMessageOnly)
{
    host *x = make(wrapped::owning, {S("@mode"), L(2)});
    EXPECT_EQ(x->mode, 2);
    void *client = object_alloc(listener_class());
    qor_symbol *space = gensym("test.notify");
    // A client hears an object through the name it is registered under, so host and box are both
    // registered before the client attaches to them.
    object_register(space, gensym("host"), x);
    object_register(space, gensym("box"), box);
    object_attach(space, gensym("host"), client);
    object_attach(space, gensym("box"), client);
    // Drops whatever registering and attaching may have sent, so only the set below counts.
    notified.clear();
    send(x, "adapt", {L(1)});
    EXPECT_EQ(x->adapt, 1);
    // One set is reported twice, by the host object and then by its box. The vectors are compared
    // in order, so the host must come first.
    const std::vector<std::pair<void *, std::string>> want{{x, "attr_modified"}, {box, "attr_modified"}};
    EXPECT_EQ(notified, want);
    // A creation argument sets without notifying.
    notified.clear();
    qor_atom args[2] = {S("@adapt"), L(0)};
    // Calls the argument parser directly on the finished object, with the client still attached.
    // Silence here therefore comes from the argument route itself and not from a lack of
    // listeners.
    qor_vxl_attr_args(x, 2, args);
    EXPECT_EQ(x->adapt, 0);
    EXPECT_TRUE(notified.empty());
    send(x, "getadapt");
    EXPECT_EQ(wrapped::heard(), (std::vector<std::string>{"adapt 0"}));
    // Both objects outlive the client in this test, so their registrations end before it is freed.
    object_unregister(x);
    object_unregister(box);
    object_free(client);
}

TEST_F(WrapperAttrs, TheFirstInstanceAttributeCopiesTheClassListFirst)
{
    host *x = make(wrapped::owning);
    qor_linklist *shared = qor_vxl_obex_attrlist_get(x);
    ASSERT_EQ(linklist_getsize(shared), 2);
    void *mode = linklist_getindex(shared, 0), *adapt = linklist_getindex(shared, 1);
    // The new attribute is laid over the adapt field, so a value sent to extra can be read back in
    // x->adapt.
    void *extra = wrapped::host_attr("extra", offsetof(host, adapt));
    ASSERT_EQ(qor_vxl_object_addattr(x, extra), VXL_ERR_NONE);
    qor_linklist *own = qor_vxl_obex_attrlist_get(x);
    // The instance has moved to a list of its own: the class's two attributes in their old order,
    // then the new one. Adding to the shared list would have given extra to other instances too.
    ASSERT_NE(own, shared);
    ASSERT_EQ(linklist_getsize(own), 3);
    EXPECT_EQ(linklist_getindex(own, 0), mode);
    EXPECT_EQ(linklist_getindex(own, 1), adapt);
    EXPECT_EQ(linklist_getindex(own, 2), extra);
    // Adding the attribute also gives this object a message of the same name, handled by the
    // common setter, which is what lets the send below work.
    EXPECT_EQ(object_mess(x, gensym("extra"))->m_fun, QOR_METHOD(qor_vxl_obex_attr_set));
    send(x, "extra", {L(6)});
    EXPECT_EQ(x->adapt, 6);
    // Another instance still reads the class's list; freeing this one lets
    // go of the class's attributes without freeing them.
    EXPECT_EQ(qor_vxl_obex_attrlist_get(make(wrapped::owning)), shared);
    // Freeing the patcher frees the instances in it, x included. A new one takes its place so the
    // fixture still holds a valid patcher afterwards.
    object_free(patcher);
    patcher = patcher_new();
    EXPECT_TRUE(object_islive(mode));
    EXPECT_TRUE(object_islive(adapt));
    // The instance's own attribute goes with it, unlike the two that belong to the class.
    EXPECT_FALSE(object_islive(extra));
    EXPECT_EQ(qor_vxl_object_addattr(nullptr, extra), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(qor_vxl_class_addattr(nullptr, extra), VXL_ERR_INVALID_PTR);
}

TEST_F(WrapperAttrs, HostOwnedGettersWithoutAListPostTheirError)
{
    host *x = make(wrapped::new_style);
    // This kind of host has no attributes of its own, so there is no list to search and the calls
    // below take their failure path.
    EXPECT_EQ(qor_vxl_obex_attrlist_get(x), nullptr);
    long count = 0;
    qor_atom *atoms = nullptr;
    EXPECT_EQ(qor_vxl_obex_attr_get(x, gensym("mode"), &count, &atoms), VXL_ERR_GENERIC);
    EXPECT_EQ(qor_vxl_obex_attr_set(x, gensym("mode"), 0, nullptr), VXL_ERR_GENERIC);
    qor_vxl_obex_attr_getdump(x, gensym("getmode"), 0, nullptr);
    // One error for all three calls together, so two of them fail without posting.
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR).size(), 1u);
    EXPECT_TRUE(wrapped::heard().empty());
}

} // namespace
