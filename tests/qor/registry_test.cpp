// Registration by name, attached clients and notifications.
#include "qor/qor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

struct client {
    qor_object ob;
    // The test fills in raw storage from object_alloc, so the record points to the fixture's
    // vector instead of holding one.
    std::vector<std::string> *seen;
};

qor_class *client_class;
qor_class *thing_class;

void *client_notify(client *x, qor_symbol *name, qor_symbol *msg, void *sender, void *data)
{
    // Sender and data are only tested for null, so a notification with both reads "reg_watched
    // modified sender data".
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
        // Both classes are made once for the suite, and the tests share them.
        thing_class = class_new("reg_thing", nullptr, nullptr, sizeof(qor_object), nullptr, 0);
    }
    client *make_client()
    {
        auto *c = static_cast<client *>(object_alloc(client_class));
        // This has to be set before the client is attached, because client_notify follows the
        // pointer unchecked.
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
    // Registering the holder again adds no hold: with b's join below there are two holds, and two
    // unregisters use them up.
    EXPECT_EQ(object_register(ns, gensym("reg_taken"), a), a);
    // The call consumes b, which is why the test never frees it.
    EXPECT_EQ(object_register(ns, gensym("reg_taken"), b), a);
    EXPECT_FALSE(object_islive(b));
    EXPECT_EQ(object_findregistered(ns, gensym("reg_taken")), a);
    qor_symbol *space = nullptr, *name = nullptr;
    EXPECT_EQ(object_findregisteredbyptr(&space, &name, a), QOR_ERR_NONE);
    EXPECT_EQ(space, ns);
    EXPECT_EQ(name, gensym("reg_taken"));
    EXPECT_EQ(object_unregister(a), QOR_ERR_NONE); // releases b's join
    EXPECT_EQ(object_findregistered(ns, gensym("reg_taken")), a);
    EXPECT_EQ(object_unregister(a), QOR_ERR_NONE);
    EXPECT_EQ(object_findregistered(ns, gensym("reg_taken")), nullptr);
    // With the name gone there is nothing left to release, but a itself is still live and has to
    // be freed.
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
    // Freeing a registered object also takes its name out of the registry, with no unregister
    // needed.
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
    // The value does not matter; the address is not null, so the handler records " data".
    int payload = 0;
    EXPECT_EQ(object_notify(a, gensym("modified"), &payload), QOR_ERR_NONE);
    EXPECT_EQ(object_detach(ns, gensym("reg_watched"), c), QOR_ERR_NONE);
    object_notify(a, gensym("unheard"), nullptr);
    // Attach again, so that the client hears the free though it missed "unheard".
    object_attach(ns, gensym("reg_watched"), c);
    object_free(a);
    // Two notifications give three strings, because the handler adds the sender's class name after
    // "free". The free carries no data.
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
    // Freeing the client has to end its attachment, or the notification below would call into
    // freed memory.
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
    // A failed look-up clears the output, which still held b from the look-up before.
    EXPECT_EQ(v, nullptr);
    object_free(a);
    // The test frees b itself after a, so the stored entry is not treated as owning its value.
    object_free(b);
}

} // namespace

namespace {

qor_class *plain_class()
{
    // The tests below do not use the Registry fixture, so its suite set-up cannot be relied on for
    // a class. This one is made at the first call and then shared.
    static qor_class *c = class_new("reg_plain", nullptr, nullptr, sizeof(qor_object), nullptr, 0);
    return c;
}

// Registration gives one hold and each join another, three in all. One unregister and two frees
// release them, in that order here, and the object ends with the third.
TEST(RegistryJoins, AJoinedObjectStaysUntilEveryPartyLetsGo)
{
    qor_symbol *ns = gensym("vexil"), *name = gensym("reg_joined");
    void *first = object_alloc(plain_class());
    ASSERT_EQ(object_register(ns, name, first), first);
    void *second = object_alloc(plain_class());
    void *third = object_alloc(plain_class());
    EXPECT_EQ(object_register(ns, name, second), first); // joins
    EXPECT_EQ(object_register(ns, name, third), first);  // joins
    EXPECT_FALSE(object_islive(second));
    EXPECT_EQ(object_unregister(first), QOR_ERR_NONE); // one party lets go
    // Freeing an object that others still hold succeeds but only drops one hold, so first stays
    // valid for the checks that follow.
    EXPECT_EQ(object_free(first), QOR_ERR_NONE);       // another
    EXPECT_TRUE(object_islive(first));
    EXPECT_EQ(object_findregistered(ns, name), first);
    EXPECT_EQ(object_free(first), QOR_ERR_NONE); // the last
    EXPECT_FALSE(object_islive(first));
    EXPECT_EQ(object_findregistered(ns, name), nullptr);
}

// A client freed on one thread while its handler runs on another is freed
// only after the handler has returned.
struct slow_client {
    qor_object ob;
    // These point to locals of the test, which joins both threads before the locals go out of
    // scope.
    std::atomic<bool> *entered, *release, *finished;
};

void *slow_notify(slow_client *x, qor_symbol *, qor_symbol *, void *, void *)
{
    x->entered->store(true);
    while (!x->release->load())
        std::this_thread::yield();
    // Set as the last step before returning, so that the freeing thread can tell whether the
    // handler got this far.
    x->finished->store(true);
    return nullptr;
}

TEST(RegistryThreads, ClientFreedDuringItsHandlerWaitsForIt)
{
    // The initializer runs once, so the notify method is in place before an object of the class is
    // made.
    static qor_class *c = [] {
        qor_class *k = class_new("reg_slow_client", nullptr, nullptr, sizeof(slow_client), nullptr, 0);
        class_addmethod(k, QOR_METHOD(slow_notify), "notify", QOR_A_CANT, 0);
        return k;
    }();
    qor_symbol *ns = gensym("vexil"), *name = gensym("reg_slow_subject");
    void *subject = object_alloc(plain_class());
    object_register(ns, name, subject);
    std::atomic<bool> entered{false}, release{false}, finished{false}, freed{false};
    auto *client = static_cast<slow_client *>(object_alloc(c));
    client->entered = &entered;
    client->release = &release;
    client->finished = &finished;
    object_attach(ns, name, client);
    std::thread notifier([&] { object_notify(subject, gensym("modified"), nullptr); });
    // Wait until the handler is really running; otherwise the free could come first and the client
    // would never be called.
    while (!entered.load())
        std::this_thread::yield();
    std::thread freer([&] {
        object_free(client);
        freed.store(true);
        // Checked after object_free has returned: the handler must have got past its loop by then.
        EXPECT_TRUE(finished.load());
    });
    // The pause gives the other thread time to reach object_free. If it is slower than that, the
    // next check passes without proving anything, but it does not fail wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(freed.load());
    // Must come before the joins: the handler spins until it sees this, and the free waits for the
    // handler.
    release.store(true);
    notifier.join();
    freer.join();
    EXPECT_TRUE(freed.load());
    object_free(subject);
}

} // namespace
