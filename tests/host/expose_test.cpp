// Exposure of a library class's methods and attributes as host messages, in
// the three variants, and the queries about them.
#include "host/wrapped.hpp"
#include "qor/refpage.h"

#include <string>
#include <vector>

namespace {

using test::L;
using wrapped::variant;

// Checks how a library class is exposed on host objects: which messages appear, which handler each
// one gets, and whether sending them reaches the wrapped object. Two helpers read an object's
// message table, one entry by name or the whole list in order, and the first tests compare those
// tables between variants. The later tests send messages, then look either at the wrapped object's
// own fields or at the text the recorder heard. The last two ask the query functions directly,
// with null and unwrapped objects among the inputs.
class Expose : public wrapped::fixture {};

qor_method handler(void *x, const std::string &name)
{
    // A message without an entry gives null, so a nullptr in a table row states that the message
    // must be absent.
    const qor_messentry *e = object_mess(x, gensym(name.c_str()));
    return e ? e->m_fun : nullptr;
}

std::vector<std::string> message_names(void *x)
{
    std::vector<std::string> out;
    // The list ends at an entry with a null symbol, and a null list gives an empty result. The
    // "qor_vxl_classex" entry is skipped, so it plays no part when variants are compared.
    for (const qor_messentry *e = object_messlist(x); e && e->m_sym; ++e)
        if (e->m_sym != gensym("qor_vxl_classex"))
            out.push_back(e->m_sym->s_name);
    return out;
}

TEST_F(Expose, MethodsAndAttributesBecomeMessagesByTheirTypes)
{
    const std::string longname = wrapped::long_attr_name();
    // flags1 is the handler expected of new_style_dumpout and flags0 that of the other three. Only
    // "getinfo" differs between them, because there its answer has to go out of the dumpout. "ro"
    // has just a getter and "wo" just a setter, hence their nullptr halves.
    const struct {
        std::string name;
        qor_method flags0, flags1;
    } rows[] = {
        {"bang", QOR_METHOD(qor_vxl_gimme_method), QOR_METHOD(qor_vxl_gimme_method)},
        {"getinfo", QOR_METHOD(qor_vxl_typed_method), QOR_METHOD(qor_vxl_obex_gimmeback_dumpout)},
        {"draw", QOR_METHOD(qor_vxl_defer_method), QOR_METHOD(qor_vxl_defer_method)},
        {"dosafe", QOR_METHOD(qor_vxl_typed_method), QOR_METHOD(qor_vxl_typed_method)},
        {"class_vexil", nullptr, nullptr},
        // The host-side version of the ignored library message.
        {"importattrs", QOR_METHOD(qor_defer_low_method), QOR_METHOD(qor_defer_low_method)},
        {"dim", QOR_METHOD(qor_vxl_attr_set), QOR_METHOD(qor_vxl_attr_set)},
        {"getdim", QOR_METHOD(qor_vxl_attr_getdump), QOR_METHOD(qor_vxl_attr_getdump)},
        {"ro", nullptr, nullptr},
        {"getro", QOR_METHOD(qor_vxl_attr_getdump), QOR_METHOD(qor_vxl_attr_getdump)},
        {"wo", QOR_METHOD(qor_vxl_attr_set), QOR_METHOD(qor_vxl_attr_set)},
        {"getwo", nullptr, nullptr},
        {"rate", QOR_METHOD(qor_vxl_usurp_method), QOR_METHOD(qor_vxl_usurp_method)},
        {"rate_usurp_low", QOR_METHOD(qor_vxl_attr_set), QOR_METHOD(qor_vxl_attr_set)},
        {longname, QOR_METHOD(qor_vxl_attr_set), QOR_METHOD(qor_vxl_attr_set)},
        {"get" + longname, QOR_METHOD(qor_vxl_attr_getdump), QOR_METHOD(qor_vxl_attr_getdump)},
    };
    for (variant v : {wrapped::new_style, wrapped::old_style, wrapped::per_instance, wrapped::new_style_dumpout}) {
        SCOPED_TRACE(wrapped::classes[v].name);
        void *x = make(v);
        for (auto &r : rows) {
            SCOPED_TRACE(r.name);
            EXPECT_EQ(handler(x, r.name), v == wrapped::new_style_dumpout ? r.flags1 : r.flags0);
        }
        // The coalesced-low setter's worker comes directly after its public message.
        const qor_messentry *e = object_messlist(x);
        while (e->m_sym && e->m_sym != gensym("rate"))
            ++e;
        // The walk also stops at the end of the list. Reading e[1] is valid only once e is known
        // to be a real entry, since the next one is then at worst the terminator.
        ASSERT_NE(e->m_sym, nullptr);
        EXPECT_EQ(e[1].m_sym, gensym("rate_usurp_low"));
        EXPECT_EQ(e[1].m_type[0], QOR_A_CANT);
    }
}

TEST_F(Expose, ExposureAloneLeavesOutPrivateAndIgnoredMethods)
{
    // A bare class with no other setup, so what it holds afterwards comes from the one call below.
    // "importattrs" is absent here although the fully wrapped classes above have it: another step
    // adds it.
    qor_class *c = class_new("test.exposure.only", nullptr, nullptr, sizeof(wrapped::host), nullptr, 0);
    qor_vxl_class_wrap_addmethods(c, wrapped::lib_class());
    for (const char *name : {"class_vexil", "importattrs", "exportattrs", "summary", "dumpout"})
        EXPECT_EQ(class_mess(c, gensym(name)), nullptr) << name;
    for (const char *name : {"bang", "getinfo", "draw", "dim", "getdim"})
        EXPECT_NE(class_mess(c, gensym(name)), nullptr) << name;
    qor_vxl_class_wrap_addmethods(nullptr, wrapped::lib_class()); // nothing to add to
    qor_vxl_object_wrap_addmethods(nullptr, nullptr);
}

TEST_F(Expose, TheThreeVariantsGiveTheSameMessages)
{
    // The vectors compare element by element, so a missing, extra or reordered message in a
    // variant fails.
    const auto want = message_names(make(wrapped::new_style));
    EXPECT_EQ(message_names(make(wrapped::old_style)), want);
    EXPECT_EQ(message_names(make(wrapped::per_instance)), want);
}

TEST_F(Expose, ValueReturningMethodsAnswerThroughDumpout)
{
    void *plain = make(wrapped::new_style);
    send(plain, "getinfo");
    EXPECT_TRUE(wrapped::heard().empty()); // the answer is dropped

    void *x = make(wrapped::new_style_dumpout);
    send(x, "getinfo");
    // Three sends but two expected lines: "getnothing" has no answer and must not send an empty
    // message.
    send(x, "getnothing");
    void *other = vxl_object_new(gensym("test_exposed"));
    // Set before the send, because "getother" answers with this object.
    wrapped::other_answer() = other;
    send(x, "getother");
    EXPECT_EQ(wrapped::heard(), (std::vector<std::string>{"info 1 2", "other <obj>"}));
    EXPECT_TRUE(object_islive(other)); // not an atom array: someone else's
    // Sending the answer left the object alive, so the test that made it also frees it.
    vxl_object_free(other);
}

TEST_F(Expose, AttributeMessagesSetAndReadTheWrappedObject)
{
    void *x = make(wrapped::new_style);
    send(x, "dim", {L(320), L(240)});
    // The field is read straight from the wrapped object, so the setter is checked without relying
    // on the getter.
    EXPECT_EQ(lib_of(x)->dimcount, 2);
    EXPECT_EQ(lib_of(x)->dim[1], 240);
    const std::string longname = wrapped::long_attr_name();
    send(x, longname.c_str(), {L(5)});
    EXPECT_EQ(lib_of(x)->longattr, 5);
    send(x, "getdim");
    // The answer begins with the attribute's name without "get", for the long name too.
    send(x, ("get" + longname).c_str());
    EXPECT_EQ(wrapped::heard(), (std::vector<std::string>{"dim 320 240", longname + " 5"}));
}

TEST_F(Expose, QueriesTellAttributeMessagesAndReferencePages)
{
    void *x = make(wrapped::new_style);
    // "getinfo" begins with "get" but is a method, and "get" alone names no attribute, so the
    // prefix by itself must not decide the answer.
    const struct {
        const char *selector;
        long is_attr;
    } rows[] = {{"getdim", 1}, {"dim", 1}, {"bang", 0}, {"getinfo", 0}, {"get", 0}};
    for (auto &r : rows)
        EXPECT_EQ(qor_vxl_method_is_attr(x, gensym(r.selector)), r.is_attr) << r.selector;
    EXPECT_EQ(qor_vxl_method_is_attr(nullptr, gensym("dim")), 0);

    // The marks go on the library class after x was made, while the queries below ask the host
    // object. The lookup must therefore go through to the library class at the time of the call.
    class_method_attr_setlong(wrapped::lib_class(), "bang", "undocumented", 1);
    class_method_attr_setlong(wrapped::lib_class(), "draw", "groupreference", 1);
    EXPECT_EQ(qor_vxl_method_is_undocumented(x, gensym("bang")), 1);
    EXPECT_EQ(qor_vxl_method_is_undocumented(x, gensym("draw")), 0);
    EXPECT_EQ(qor_vxl_method_is_groupreference(x, gensym("draw")), 1);
    EXPECT_EQ(qor_vxl_method_is_groupreference(x, gensym("nosuch")), 0);
    EXPECT_EQ(qor_vxl_method_is_undocumented(patcher, gensym("bang")), 0); // no record

    void *kernel = gensym("vxl")->s_thing;
    ASSERT_NE(kernel, nullptr);
    // The kernel object offers the same functions under "exp_" names, and the pointers must be
    // identical.
    EXPECT_EQ(object_getmethod(kernel, gensym("exp_qor_vxl_method_is_attr")), QOR_METHOD(qor_vxl_method_is_attr));
    EXPECT_EQ(object_getmethod(kernel, gensym("exp_qor_vxl_method_is_undocumented")),
              QOR_METHOD(qor_vxl_method_is_undocumented));
    EXPECT_EQ(object_getmethod(kernel, gensym("exp_qor_vxl_method_is_groupreference")),
              QOR_METHOD(qor_vxl_method_is_groupreference));
    EXPECT_EQ(object_getmethod(kernel, gensym("exp_qor_vxl_obex_attrlist_get")),
              QOR_METHOD(qor_vxl_obex_attrlist_get));
}

TEST_F(Expose, TypeWordsAndAttributeNames)
{
    // Both integer types become "int" and both float widths "float", while "symbol" stays itself.
    const std::pair<const char *, const char *> words[] = {
        {"char", "int"}, {"long", "int"}, {"float32", "float"}, {"float64", "float"}, {"symbol", "symbol"}};
    for (auto &[type, word] : words)
        EXPECT_EQ(vxl2qortype(gensym(type)), gensym(word)) << type;
    long count = 0;
    qor_symbol **names = nullptr;
    ASSERT_EQ(vxl_class_attr_getnames(wrapped::lib_class(), &count, &names), VXL_ERR_NONE);
    EXPECT_EQ(count, 6);
    EXPECT_EQ(names[0], gensym("dim"));
    // The caller owns the array of names and releases it.
    sysmem_freeptr(names);
    EXPECT_EQ(vxl_class_attr_getnames(nullptr, &count, &names), VXL_ERR_GENERIC);
    qor_class *bare = vxl_class_new("test_noattrs", nullptr, nullptr, sizeof(qor_object), 0);
    // A class without attributes is an error, as a null class is, not a success with a count of 0.
    EXPECT_EQ(vxl_class_attr_getnames(bare, &count, &names), VXL_ERR_GENERIC);
}

} // namespace
