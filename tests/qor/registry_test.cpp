// Registration by name, attached clients and notifications.
#include "qor/qor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct client {
    qor_object ob;
    std::vector<std::string> *seen;
};

qor_class *client_class;
qor_class *thing_class;

void *client_notify(client *x, qor_symbol *name, qor_symbol *msg, void *sender, void *data)
{
    x->seen->push_back(std::string(name->s_name) + " " + msg->s_name + (sender ? " sender" : "") +
                       (data ? " data" : ""));
    if (msg == gensym("free"))
        // The sender is still whole while its clients hear of its end.
        x->seen->push_back(object_classname(sender)->s_name);
    return nullptr;
}

class Registry : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        client_class = class_new("reg_client", nullptr, nullptr, sizeof(client), nullptr, 0);
        class_addmethod(client_class, QOR_METHOD(client_notify), "notify", QOR_A_CANT, 0);
        thing_class = class_new("reg_thing", nullptr, nullptr, sizeof(qor_object), nullptr, 0);
    }
    client *make_client()
    {
        auto *c = static_cast<client *>(object_alloc(client_class));
        c->seen = &seen;
        return c;
    }
    std::vector<std::string> seen;
    qor_symbol *ns = gensym("vexil");
};

TEST_F(Registry, TakenNameReturnsItsHolderAndFreesTheNewcomer)
{
    void *a = object_alloc(thing_class);
    void *b = object_alloc(thing_class);
    EXPECT_EQ(object_register(ns, gensym("reg_taken"), a), a);
    EXPECT_EQ(object_register(ns, gensym("reg_taken"), a), a);
    EXPECT_EQ(object_register(ns, gensym("reg_taken"), b), a);
    EXPECT_FALSE(object_islive(b));
    EXPECT_EQ(object_findregistered(ns, gensym("reg_taken")), a);
    qor_symbol *space = nullptr, *name = nullptr;
    EXPECT_EQ(object_findregisteredbyptr(&space, &name, a), QOR_ERR_NONE);
    EXPECT_EQ(space, ns);
    EXPECT_EQ(name, gensym("reg_taken"));
    EXPECT_EQ(object_unregister(a), QOR_ERR_NONE);
    EXPECT_EQ(object_findregistered(ns, gensym("reg_taken")), nullptr);
    EXPECT_NE(object_unregister(a), QOR_ERR_NONE);
    object_free(a);
}

TEST_F(Registry, NamesInDifferentNamespacesAreDistinct)
{
    void *a = object_alloc(thing_class);
    void *b = object_alloc(thing_class);
    EXPECT_EQ(object_register(ns, gensym("reg_ns"), a), a);
    EXPECT_EQ(object_register(gensym("elsewhere"), gensym("reg_ns"), b), b);
    EXPECT_EQ(object_findregistered(ns, gensym("reg_ns")), a);
    EXPECT_EQ(object_findregistered(gensym("elsewhere"), gensym("reg_ns")), b);
    object_free(a);
    object_free(b);
    EXPECT_EQ(object_findregistered(ns, gensym("reg_ns")), nullptr);
}

TEST_F(Registry, ClientsHearNotificationsAndTheFreeBeforeTheObjectGoes)
{
    client *c = make_client();
    EXPECT_EQ(object_attach(ns, gensym("reg_watched"), c), nullptr); // nothing there yet
    void *a = object_alloc(thing_class);
    object_register(ns, gensym("reg_watched"), a);
    EXPECT_EQ(object_attach(ns, gensym("reg_watched"), c), a);
    EXPECT_EQ(object_attach(ns, gensym("reg_watched"), c), a); // attaching twice is one attachment
    int payload = 0;
    EXPECT_EQ(object_notify(a, gensym("modified"), &payload), QOR_ERR_NONE);
    EXPECT_EQ(object_detach(ns, gensym("reg_watched"), c), QOR_ERR_NONE);
    object_notify(a, gensym("unheard"), nullptr);
    object_attach(ns, gensym("reg_watched"), c);
    object_free(a);
    EXPECT_EQ(seen, (std::vector<std::string>{"reg_watched modified sender data", "reg_watched free sender",
                                              "reg_thing"}));
    EXPECT_EQ(object_findregistered(ns, gensym("reg_watched")), nullptr);
    object_free(c);
}

TEST_F(Registry, FreedClientIsNotCalledAgain)
{
    void *a = object_alloc(thing_class);
    object_register(ns, gensym("reg_gone_client"), a);
    client *c = make_client();
    object_attach(ns, gensym("reg_gone_client"), c);
    object_free(c);
    EXPECT_EQ(object_notify(a, gensym("modified"), nullptr), QOR_ERR_NONE);
    EXPECT_TRUE(seen.empty());
    object_free(a);
}

TEST_F(Registry, KeyStoreKeepsValuesPerObject)
{
    void *a = object_alloc(thing_class);
    void *b = object_alloc(thing_class);
    void *v = nullptr;
    EXPECT_NE(object_obex_lookup(a, gensym("#B"), &v), QOR_ERR_NONE);
    object_obex_store(a, gensym("qorwrapper"), b);
    EXPECT_EQ(object_obex_lookup(a, gensym("qorwrapper"), &v), QOR_ERR_NONE);
    EXPECT_EQ(v, b);
    EXPECT_NE(object_obex_lookup(b, gensym("qorwrapper"), &v), QOR_ERR_NONE);
    EXPECT_EQ(v, nullptr);
    object_free(a);
    object_free(b);
}

} // namespace
