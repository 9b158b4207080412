// Start-up, library classes, objects by name and registration.
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The object header has to come first: the library allocates sizeof(thing) bytes and handles the
// result as a qor_object, so both pointers must be the same address.
struct thing {
    qor_object ob;
    long a, b;
};

// Set once by define_thing and shared by the tests below for the rest of the process.
qor_class *thing_class;

// Constructor for objects made by name. The arguments arrive as raw pointer-wide values, so
// vxl_object_new(name, (void *)2, (void *)3) gives a = 2 and b = 3. A failed allocation is passed
// on as null.
void *thing_new(long a, long b)
{
    auto *x = static_cast<thing *>(vxl_object_alloc(thing_class));
    if (x) {
        x->a = a;
        x->b = b;
    }
    return x;
}

// Handler of the "sum" message: a thing made from 1 and 1, sent 3, answers 5.
long thing_sum(thing *x, long c)
{
    return x->a + x->b + c;
}

// A class whose init makes an object of another library class during
// start-up: start-up must not run again.
void define_thing()
{
    // Tests call this in any order and may run alone. A second registration under the same name
    // would be refused as a duplicate, so later calls return here.
    if (thing_class)
        return;
    thing_class = vxl_class_new("test_thing", QOR_METHOD(thing_new), nullptr, sizeof(thing), QOR_A_CANT, 0);
    vxl_class_addmethod(thing_class, QOR_METHOD(thing_sum), "sum", QOR_A_CANT, 0);
    // ASSERT_EQ leaves the enclosing function with a plain return, which is why this helper
    // returns void.
    ASSERT_EQ(vxl_class_register(thing_class), VXL_ERR_NONE);
}

TEST(Startup, FirstObjectByNameStartsTheLibrary)
{
    // No class was defined by this process before: making a linked list by
    // name starts the library and finds its class.
    void *list = vxl_object_new(gensym("vxl_linklist"));
    ASSERT_NE(list, nullptr);
    // The list serves as its own member, since any object pointer will do; the answer 0 is the
    // index of the first entry. "chuck" then drops the list without freeing what it holds, which
    // here would be the list itself.
    EXPECT_EQ(vxl_object_method(list, gensym("append"), list), (void *)0);
    vxl_object_method(list, gensym("chuck"));
    // Both start-up calls may be repeated and still report success.
    EXPECT_EQ(initialize(), 0);
    EXPECT_EQ(vxl_object_init(), 0);
}

TEST(StartupThreads, StartingFromManyThreadsAtOnceIsWhole)
{
    std::atomic<int> found{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            // The lookup follows at once, so initialize() may not return to any thread before the
            // classes are registered. The counter is atomic because eight threads raise it.
            initialize();
            if (vxl_class_findbyname(gensym("vxl_class")))
                ++found;
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(found, 8);
}

TEST(Classes, EveryClassHasTheCommonMessages)
{
    define_thing();
    // This class is deliberately left unregistered: the common messages must come from
    // vxl_class_new, not from registration.
    qor_class *unregistered = vxl_class_new("test_unregistered", nullptr, nullptr, sizeof(qor_object), 0);
    for (qor_class *c : {thing_class, unregistered}) {
        // Allocating straight from the class bypasses both the name lookup and the constructor, so
        // it works for the unregistered class too. The fields of a thing stay unset and are not
        // read here.
        void *x = vxl_object_alloc(c);
        EXPECT_EQ(vxl_object_method(x, gensym("class_vexil")), (void *)1);
        EXPECT_NE(vxl_object_getmethod(x, gensym("importattrs")), nullptr);
        EXPECT_NE(vxl_object_getmethod(x, gensym("exportattrs")), nullptr);
        vxl_object_free(x);
    }
    EXPECT_EQ(vxl_class_findbyname(gensym("test_unregistered")), nullptr);
    // The class goes after its object, which was freed inside the loop.
    EXPECT_EQ(vxl_class_free(unregistered), VXL_ERR_NONE);
}

TEST(Classes, FoundOnlyInTheLibraryNamespace)
{
    qor_class *host = class_new("test_hostonly", nullptr, nullptr, sizeof(qor_object), nullptr, 0);
    // Registered in another namespace, so the library's lookup must answer as it does for a name
    // that was never registered.
    ASSERT_EQ(class_register(gensym("nobox"), host), QOR_ERR_NONE);
    EXPECT_EQ(vxl_class_findbyname(gensym("test_hostonly")), nullptr);
    EXPECT_EQ(vxl_object_new(gensym("test_hostonly")), nullptr);
    EXPECT_EQ(vxl_object_new(gensym("never_registered")), nullptr);
    define_thing();
    // Making a second class of the same name succeeds; the refusal comes at registration. The
    // registry did not take it, so the test frees it.
    qor_class *dup = vxl_class_new("test_thing", nullptr, nullptr, sizeof(thing), 0);
    EXPECT_EQ(vxl_class_register(dup), VXL_ERR_DUPLICATE);
    // Adding a message name the class already has is refused, even with the same function.
    EXPECT_EQ(vxl_class_addmethod(thing_class, QOR_METHOD(thing_sum), "sum", QOR_A_CANT, 0), VXL_ERR_DUPLICATE);
    vxl_class_free(dup);
}

TEST(Classes, TheClassOfClassesMakesClasses)
{
    define_thing();
    qor_class *meta = vxl_class_findbyname(gensym("vxl_class"));
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(vxl_class_nameget(meta), gensym("vxl_class"));
    // The arguments follow vxl_class_new: name, constructor, free function, size, then the type
    // list with its closing 0. Each is cast to pointer width because a message passes untyped
    // arguments.
    auto *c = static_cast<qor_class *>(vxl_object_new(gensym("vxl_class"), (void *)"test_by_meta",
                                                      QOR_METHOD(thing_new), nullptr, (void *)sizeof(thing),
                                                      (void *)QOR_A_CANT, (void *)0));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(vxl_class_nameget(c), gensym("test_by_meta"));
    EXPECT_EQ(vxl_class_method(c, gensym("class_vexil")), QOR_METHOD(vxl_method_true));
    EXPECT_EQ(vxl_class_register(c), VXL_ERR_NONE);
    auto *x = static_cast<thing *>(vxl_object_new(gensym("test_by_meta"), (void *)2, (void *)3));
    ASSERT_NE(x, nullptr);
    // 2 + 3 arriving intact shows that the constructor and type list given through the message
    // were taken over.
    EXPECT_EQ(x->a + x->b, 5);
    vxl_object_free(x);
}

TEST(Classes, TypeListsArePassedWhole)
{
    qor_class *c = vxl_class_new("test_typelist", nullptr, nullptr, sizeof(qor_object), 1, 1, 1, 1, 1, 1, 1, 1, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(vxl_class_addmethod(c, QOR_METHOD(thing_sum), "seven", 1, 2, 3, 4, 5, 7, 1, 0), VXL_ERR_NONE);
    qor_messentry *e = class_mess(c, gensym("seven"));
    ASSERT_NE(e, nullptr);
    // Each type code is stored as one byte in the order given, and the closing 0 ends the string,
    // so seven codes compare as seven characters.
    EXPECT_EQ(std::string(e->m_type), std::string("\1\2\3\4\5\7\1"));
    vxl_class_free(c);
}

TEST(Classes, ArgsafeMessagesAndTypedWrappers)
{
    define_thing();
    EXPECT_EQ(vxl_class_method_addargsafe(thing_class, "param", "param"), VXL_ERR_NONE);
    EXPECT_EQ(vxl_class_method_argsafe_get(thing_class, gensym("param")), gensym("param"));
    EXPECT_EQ(vxl_class_method_argsafe_get(thing_class, gensym("other")), nullptr);
    std::string longname(1000, 'n'); // names reach this from users: any length is kept apart
    EXPECT_EQ(vxl_class_method_addargsafe(thing_class, longname.c_str(), "m"), VXL_ERR_NONE);
    // Looking up the full 1000-character symbol fails if the name was cut anywhere on its way into
    // the table.
    EXPECT_EQ(vxl_class_method_argsafe_get(thing_class, gensym(longname.c_str())), gensym("m"));
    void *x = vxl_object_new(gensym("test_thing"), (void *)1, (void *)1);
    EXPECT_EQ(vxl_object_method_argsafe_get(x, gensym("param")), gensym("param"));
    EXPECT_EQ(vxl_object_method(x, gensym("sum"), (void *)3), (void *)5);
    vxl_object_free(x);
}

TEST(Registration, OnlyTheLibraryNamespaceCounts)
{
    define_thing();
    void *a = vxl_object_new(gensym("test_thing"), (void *)0, (void *)0);
    void *b = vxl_object_new(gensym("test_thing"), (void *)0, (void *)0);
    EXPECT_EQ(vxl_object_register(a, gensym("reg_a")), a);
    EXPECT_EQ(vxl_object_findregistered(gensym("reg_a")), a);
    EXPECT_EQ(vxl_object_findregisteredbyptr(a), gensym("reg_a"));
    // b is registered under a foreign namespace, so neither its pointer nor its name may be found
    // through the library's calls.
    object_register(gensym("nobox"), gensym("reg_b"), b);
    EXPECT_EQ(vxl_object_findregisteredbyptr(b), nullptr);
    EXPECT_EQ(vxl_object_findregistered(gensym("reg_b")), nullptr);
    EXPECT_EQ(vxl_object_attach(gensym("reg_nothing"), a), nullptr);
    // Notifying succeeds whether the object is registered with the library, as a is, or not, as b
    // is.
    EXPECT_EQ(vxl_object_notify(a, gensym("modified"), nullptr), 0);
    EXPECT_EQ(vxl_object_notify(b, gensym("modified"), nullptr), 0);
    EXPECT_EQ(vxl_object_unregister(a), VXL_ERR_NONE);
    // Unregistering twice is an error but leaves the object usable; it still has to be freed
    // separately.
    EXPECT_EQ(vxl_object_unregister(a), VXL_ERR_GENERIC);
    EXPECT_EQ(vxl_object_free(a), VXL_ERR_NONE);
    EXPECT_EQ(vxl_object_free(a), VXL_ERR_INVALID_PTR);
    vxl_object_free(b);
    EXPECT_EQ(vxl_object_classname_compare(nullptr, nullptr), 0);
}

} // namespace
