// The object extension record: class setup, creation, slots, proxies,
// dumpout, adornments, value-returning calls and freeing.
#include "host/plugin.hpp"
#include "support/atoms.hpp"
#include "support/host_fixture.hpp"
#include "support/matrix.hpp"

#include <functional>

namespace {

using plug::wrap;
using test::L;

// Has room for an ext pointer after the header, as wrap does, but the class made from it gets no
// extension setup. The slot must therefore stay an ordinary field, and asking such an instance for
// its record has to give null.
struct plain {
    qor_object ob;
    void *ext;
};

void *sink_new(qor_symbol *, long, qor_atom *);
qor_class *sink_class = nullptr;
std::vector<std::string> sunk;

// Logs the selector and the number of atoms but not their values, so a dumpout of info without
// arguments is recorded as "info 0".
void sink_info(void *, qor_symbol *s, long argc, qor_atom *)
{
    sunk.push_back(std::string(s->s_name) + " " + std::to_string(argc));
}

void *sink_new(qor_symbol *, long, qor_atom *)
{
    return object_alloc(sink_class);
}

class Obex : public test::host_fixture {
protected:
    static void SetUpTestSuite()
    {
        // test.wrap has to be registered before a test asks patcher_newbox for it by name.
        // sink_class is assigned here too, ahead of the first sink box, because sink_new allocates
        // from it.
        plug::setup();
        sink_class = class_new("test.sink", QOR_METHOD(sink_new), nullptr, sizeof(qor_object), nullptr,
                               QOR_A_GIMME, 0);
        class_addmethod(sink_class, QOR_METHOD(sink_info), "info", QOR_A_GIMME, 0);
        class_register(gensym("box"), sink_class);
    }
    void SetUp() override
    {
        // Both logs are globals that outlive a test, so entries left by one test would otherwise
        // show up in the exact comparisons of the next.
        plug::calls().clear();
        sunk.clear();
    }
};

// What a message sees: the inlet number asked of the host, and slot 3.
std::vector<std::pair<long, long>> probed;
void probe(void *x, qor_symbol *, long, qor_atom *)
{
    // The record is read without a null check, so probe may be added only to an object whose class
    // has the extension setup.
    probed.emplace_back(qor_vxl_obex_inletnumber_get(x), qor_vxl_obex_get(x)->inletnumber);
}

TEST_F(Obex, CreationFillsTheRecordAndTheClassFlags)
{
    qor_class *c = plug::wrap_class();
    // The flags are set before the box is made because creating the instance is what changes them:
    // 0x10000 must become 0x20000, while the unrelated bit 0x1 has to survive.
    class_setflags(c, 0x10000 | 0x1);
    void *p = patcher_new();
    // Going through a patcher box, unlike plug::make, gives the record a box to remember, which
    // the box check below relies on.
    void *box = patcher_newbox(p, gensym("test.wrap"), 0, nullptr);
    auto *x = static_cast<wrap *>(box_getobject(box));
    EXPECT_EQ(class_getflags(c), 0x20000 | 0x1);
    ASSERT_NE(x->ext, nullptr);
    EXPECT_EQ(qor_vxl_obex_get(x), x->ext);
    EXPECT_EQ(qor_vxl_obex_box_get(x), box);
    EXPECT_EQ(qor_vxl_classex_get(x)->obexoffset, long(offsetof(wrap, ext)));
    EXPECT_EQ(class_extra_lookup(c, gensym("qor_vxl_classex")), qor_vxl_classex_get(x));
    void *lib = qor_vxl_obex_vxlob_get(x), *wrapper = nullptr;
    ASSERT_NE(lib, nullptr);
    // The link runs both ways: wrap_new stores the library object in the record, and that object
    // must hold its wrapper under the key "qorwrapper".
    EXPECT_EQ(object_obex_lookup(lib, gensym("qorwrapper"), &wrapper), QOR_ERR_NONE);
    EXPECT_EQ(wrapper, x);
    // One coalescing object per coalesced message: the host class's pairs
    // first, then the library class's.
    std::vector<std::pair<std::string, long>> made;
    qor_linklist *list = qor_vxl_obex_usurplist_get(x);
    for (long i = 0; i < linklist_getsize(list); ++i) {
        auto *u = static_cast<vxl_usurp *>(linklist_getindex(list, i));
        made.emplace_back(u->selector->s_name, long(u->flags));
    }
    // In these flags the low variant accounts for 1 and a message of the host class for 2. So
    // "rate", which is both, has 3, "setlow" from the library has 1 and plain "set" has 0. Within
    // each class the order is that of registration.
    const std::vector<std::pair<std::string, long>> want{
        {"dim", 2}, {"rate", 3}, {plug::long_name(), 2}, {"set", 0}, {"setlow", 1}};
    EXPECT_EQ(made, want);
    object_free(p);
}

TEST_F(Obex, OldStyleAndPerInstanceSetup)
{
    qor_class *old = class_new("test.old", nullptr, nullptr, sizeof(wrap), nullptr, 0);
    // Neither this call nor qor_addmethod_usurp names a class. They work on the one class_new has
    // just made, so they have to follow it directly.
    qor_vxl_classex *cx = qor_vxl_classex_setup(offsetof(wrap, ext));
    ASSERT_NE(cx, nullptr);
    EXPECT_EQ(qor_addmethod_usurp(QOR_METHOD(plug::worker), "dim"), VXL_ERR_NONE);
    // Adding "dim" must also leave an entry named "dim_usurp" on the class, with QOR_A_CANT as its
    // first argument type.
    EXPECT_EQ(class_mess(old, gensym("dim_usurp"))->m_type[0], QOR_A_CANT);
    void *x = qor_vxl_obex_new(old, nullptr);
    EXPECT_EQ(qor_vxl_classex_get(x), cx);
    ASSERT_NE(plug::usurp_of(x, "dim"), nullptr);
    EXPECT_EQ(plug::usurp_of(x, "dim")->flags, 2);
    // test.old has no free method that would release the record, so it is done by hand, and before
    // the instance that holds the pointer goes away.
    qor_vxl_obex_free(x);
    object_free(x);

    // Per-instance coalesced messages are added before the record is made.
    void *y = object_alloc(plug::wrap_class());
    qor_vxl_object_addmethod_usurp_low(y, QOR_METHOD(plug::worker), "own");
    void *lib = vxl_object_new(gensym("test_lib"));
    // Builds the record from what was added to y plus the class of lib. That is why both "own" and
    // "setlow" are found, "own" with 3 for host and low.
    qor_vxl_object_wrap_complete(y, lib);
    ASSERT_NE(plug::usurp_of(y, "own"), nullptr);
    EXPECT_EQ(plug::usurp_of(y, "own")->flags, 3);
    EXPECT_NE(plug::usurp_of(y, "setlow"), nullptr); // from the library object's class
    EXPECT_EQ(qor_vxl_obex_vxlob_get(y), nullptr);   // the plug-in stores it itself
    vxl_object_free(lib);
    qor_vxl_object_free(y);
    object_free(y);
}

TEST_F(Obex, SetupRefusesOffsetsOutsideTheInstance)
{
    qor_class *c = class_new("test.badoffset", nullptr, nullptr, sizeof(wrap), nullptr, 0);
    // Offset 4 would put the record pointer inside the object header, and the next one,
    // sizeof(wrap), starts just past the end of the instance.
    EXPECT_EQ(qor_vxl_class_obex_setup(c, 4), QOR_ERR_INVALID_PTR);
    EXPECT_EQ(qor_vxl_class_obex_setup(c, sizeof(wrap)), QOR_ERR_INVALID_PTR);
    EXPECT_EQ(qor_vxl_classex_setup(-8), nullptr);
    // None of the refused setups may leave anything behind on the class, so an instance still
    // reports no class record.
    EXPECT_EQ(qor_vxl_classex_get(object_alloc(c)), nullptr);
}

// The edge cases of the object extension, one fixture each.
struct edge_case {
    const char *name;
    std::function<void(Obex &)> run;
};

const edge_case edge_cases[] = {
    {"a class without the setup has no record and sends nothing",
     [](Obex &) {
         qor_class *c = class_new("test.plain", nullptr, nullptr, sizeof(plain), nullptr, 0);
         void *x = qor_vxl_obex_new(c, nullptr);
         ASSERT_NE(x, nullptr);
         EXPECT_EQ(qor_vxl_obex_get(x), nullptr);
         // Setting a record where the class has no slot for one counts as success with no effect,
         // while a null object is an error.
         EXPECT_EQ(qor_vxl_obex_set(x, nullptr), VXL_ERR_NONE);
         EXPECT_EQ(qor_vxl_obex_set(nullptr, nullptr), VXL_ERR_GENERIC);
         qor_vxl_obex_dumpout(x, gensym("info"), 0, nullptr);
         // A proxy is kept in the record's list, so without a record the request has to fail.
         EXPECT_EQ(qor_vxl_obex_proxy_new(x, 1), VXL_ERR_GENERIC);
         EXPECT_EQ(qor_vxl_obex_dumpout_get(x), nullptr);
         qor_vxl_obex_free(x);
         object_free(x);
     }},
    {"deletetail removes the proxy that append made",
     [](Obex &) {
         wrap *x = plug::make();
         ASSERT_EQ(qor_vxl_obex_proxy_new(x, 2), VXL_ERR_NONE);
         ASSERT_EQ(qor_vxl_obex_proxy_new(x, 1), VXL_ERR_NONE);
         ASSERT_EQ(qor_vxl_obex_proxy_append(x, 3), VXL_ERR_NONE);
         qor_linklist *list = qor_vxl_obex_proxylist_get(x);
         // The list runs from the highest inlet down. Making 2 and then 1 gives 2, 1, and
         // appending 3 puts it at the head: 3, 2, 1.
         void *appended = linklist_getindex(list, 0);
         EXPECT_EQ(qor_vxl_obex_proxy_deletetail(x), VXL_ERR_NONE);
         EXPECT_FALSE(object_islive(appended));
         EXPECT_EQ(linklist_getsize(list), 2);
         // Two proxies are left, and the object's own leftmost inlet makes three.
         EXPECT_EQ(inlet_count(x), 3);
         object_free(x);
     }},
    {"resize to the current count changes nothing; a negative count removes all",
     [](Obex &) {
         wrap *x = plug::make();
         EXPECT_EQ(qor_vxl_obex_proxy_deletetail(x), VXL_ERR_GENERIC); // no list yet
         ASSERT_EQ(qor_vxl_obex_proxy_resize(x, 3), VXL_ERR_NONE);
         qor_linklist *list = qor_vxl_obex_proxylist_get(x);
         void *before[3];
         // The pointers are copied to prove identity: resizing to the same count must keep the
         // very same proxies, not replace them with equal ones.
         linklist_makearray(list, before, 3);
         EXPECT_EQ(qor_vxl_obex_proxy_resize(x, 3), VXL_ERR_NONE);
         for (long i = 0; i < 3; ++i)
             EXPECT_EQ(linklist_getindex(list, i), before[i]);
         // A negative count is treated as 0. The list itself stays but is empty, and the inlet
         // count drops to the object's own one.
         EXPECT_EQ(qor_vxl_obex_proxy_resize(x, -2), VXL_ERR_NONE);
         EXPECT_EQ(linklist_getsize(list), 0);
         EXPECT_EQ(inlet_count(x), 1);
         EXPECT_EQ(qor_vxl_obex_proxy_deletetail(x), VXL_ERR_GENERIC);
         object_free(x);
     }},
    {"an adornment of an absent class is null; of two, the first added",
     [](Obex &) {
         wrap *x = plug::make();
         EXPECT_EQ(qor_vxl_obex_adornment_get(x, gensym("test_lib")), nullptr);
         // Two objects of the same class are needed because the lookup goes by class name. It has
         // to return the one added first.
         void *a = vxl_object_new(gensym("test_lib")), *b = vxl_object_new(gensym("test_lib"));
         EXPECT_EQ(qor_vxl_obex_addadornment(x, a), VXL_ERR_NONE);
         EXPECT_EQ(qor_vxl_obex_addadornment(x, b), VXL_ERR_NONE);
         EXPECT_EQ(qor_vxl_obex_addadornment(x, nullptr), VXL_ERR_GENERIC);
         EXPECT_EQ(qor_vxl_obex_adornment_get(x, gensym("test_lib")), a);
         EXPECT_EQ(qor_vxl_obex_adornment_get(x, gensym("vxl_mop")), nullptr);
         object_free(x); // the adornments go with the record
         EXPECT_FALSE(object_islive(a));
         EXPECT_FALSE(object_islive(b));
     }},
    {"gimmeback frees an atom-array answer, keeps a number and another live object",
     [](Obex &) {
         wrap *x = plug::make();
         plug::send(x, "bang"); // a plain library method for comparison
         auto args = plug::longs({0});
         qor_vxl_obex_gimmeback(x, gensym("answer"), 1, args.data());
         // The array was created by lib_answer for this one reply, so it must be gone once the
         // reply is sent. last_array() kept the pointer to make this check possible.
         EXPECT_FALSE(object_islive(plug::last_array()));
         args = plug::longs({1});
         qor_vxl_obex_gimmeback(x, gensym("answer"), 1, args.data());
         void *other = vxl_object_new(gensym("test_lib"));
         plug::other_answer() = other;
         args = plug::longs({2});
         qor_vxl_obex_gimmeback(x, gensym("answer"), 1, args.data());
         // An object that is not an atom array may belong to someone else, so sending it must not
         // free it. The test made it and frees it below.
         EXPECT_TRUE(object_islive(other));
         vxl_object_free(other);
         object_free(x);
     }},
    {"freeing a record that holds no lists frees only the record",
     [](Obex &) {
         qor_class *c = class_new("test.bare", nullptr, nullptr, sizeof(wrap), nullptr, 0);
         qor_vxl_class_obex_setup(c, offsetof(wrap, ext));
         // With no library class given and no coalesced messages on test.bare, the record is made
         // without a coalescing list.
         auto *x = static_cast<wrap *>(qor_vxl_object_alloc(c, nullptr));
         ASSERT_NE(x->ext, nullptr);
         EXPECT_EQ(qor_vxl_obex_usurplist_get(x), nullptr);
         void *lib = vxl_object_new(gensym("test_lib"));
         qor_vxl_obex_vxlob_set(x, lib);
         qor_vxl_obex_free(x);
         // Freeing also clears the slot in the instance, so a later lookup finds no record and
         // returns null rather than following a stale pointer.
         EXPECT_EQ(x->ext, nullptr);
         EXPECT_TRUE(object_islive(lib)); // the wrapped object is the plug-in's
         EXPECT_EQ(qor_vxl_obex_vxlob_get(x), nullptr);
         vxl_object_free(lib);
         object_free(x);
     }},
};

TEST_F(Obex, EdgeCases)
{
    // An ASSERT that fails inside a case returns from that lambda alone, so the remaining cases
    // still run.
    for (const edge_case &c : edge_cases) {
        SCOPED_TRACE(c.name);
        c.run(*this);
    }
}

TEST_F(Obex, ProxiesGiveTheInletNumberAndDumpoutReachesItsWires)
{
    void *p = patcher_new();
    void *box = patcher_newbox(p, gensym("test.wrap"), 0, nullptr);
    void *sink = patcher_newbox(p, gensym("test.sink"), 0, nullptr);
    auto *x = static_cast<wrap *>(box_getobject(box));
    // Inlets are made from the highest number down. After 2 and 1 the object has inlets 0, 1 and
    // 2, which the three wires below need.
    qor_vxl_obex_proxy_new(x, 2);
    qor_vxl_obex_proxy_new(x, 1);
    // Outlet 0 is the dumpout outlet, the one outlet wrap_new creates.
    ASSERT_EQ(patcher_connect(p, box, 0, sink, 0), QOR_ERR_NONE);
    qor_vxl_obex_dumpout(x, gensym("info"), 0, nullptr);
    EXPECT_EQ(sunk, (std::vector<std::string>{"info 0"}));

    // Through another object's outlet into each inlet of x.
    void *from = patcher_newbox(p, gensym("test.wrap"), 0, nullptr);
    for (long inlet = 0; inlet < 3; ++inlet)
        ASSERT_EQ(patcher_connect(p, from, 0, box, inlet), QOR_ERR_NONE);
    ASSERT_EQ(object_addmethod(x, QOR_METHOD(probe), "probe", QOR_A_GIMME, 0), QOR_ERR_NONE);
    // SetUp does not clear this log, so the test does it just before sending.
    probed.clear();
    // One message travels along three wires and is expected in the order they were connected. For
    // each arrival the host's inlet number and the record's field must agree.
    outlet_anything(outlet_nth(box_getobject(from), 0), gensym("probe"), 0, nullptr);
    EXPECT_EQ(probed, (std::vector<std::pair<long, long>>{{0, 0}, {1, 1}, {2, 2}}));
    // Outside a message the number has to be back at 0, although the last arrival came through
    // inlet 2.
    EXPECT_EQ(qor_vxl_obex_inletnumber_get(x), 0);
    object_free(p);
}

TEST_F(Obex, KernelCarriesTheBindingsFunctions)
{
    void *kernel = gensym("vxl")->s_thing;
    ASSERT_NE(kernel, nullptr);
    // The kernel object publishes binding functions as methods named "exp_" plus the C name. The
    // pointer found must be the function itself, not a forwarder.
    EXPECT_EQ(object_getmethod(kernel, gensym("exp_qor_vxl_obex_vxlob_get")), QOR_METHOD(qor_vxl_obex_vxlob_get));
    EXPECT_EQ(object_getmethod(kernel, gensym("exp_qor_vxl_classex_get")), QOR_METHOD(qor_vxl_classex_get));
    EXPECT_EQ(object_getmethod(kernel, gensym("exp_qor_vxl_usurp_method")), QOR_METHOD(qor_vxl_usurp_method));
    EXPECT_EQ(object_getmethod(kernel, gensym("exp_qor_defer_method")), QOR_METHOD(qor_defer_method));
}

TEST_F(Obex, ReservedSlotsHoldTheHostKeyStore)
{
    auto work = [](parallel_worker *) {};
    parallel_task *task = parallel_task_new(nullptr, work, 2);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->obex, nullptr);
    // The key store is created on first use: the slot is null in a new task and filled once a key
    // has been stored.
    object_obex_store(task, gensym("k"), task);
    EXPECT_NE(task->obex, nullptr);
    object_free(task);
    qor_class *wrapper = class_findbyname(gensym("vexil"), gensym("vxl_matrix_wrapper"));
    // The slot of this class must come directly after the object header, with no field in between.
    EXPECT_EQ(class_obexoffset_get(wrapper), long(sizeof(qor_object)));
}

TEST_F(Obex, GettextOfAWrappedObjectsAttributeReadsTheWrappedObject)
{
    wrap *x = plug::make();
    auto m = test::make("float32", 3, {4, 2});
    // The original library object is remembered because wrap_free frees whatever the record holds.
    // Without the swap back at the end, the matrix would be freed there and this object would
    // leak.
    void *lib = qor_vxl_obex_vxlob_get(x);
    qor_vxl_obex_vxlob_set(x, m.get());
    void *attr = vxl_object_attr_get(m.get(), gensym("planecount"));
    long size = 0;
    char *text = nullptr;
    // The host object is passed, not the matrix, so the attribute has to find its way to the
    // wrapped object to read the 3 planes.
    vxl_object_method(attr, gensym("gettext"), x, &size, &text, nullptr, nullptr, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "3");
    // gettext allocates the text and reports its size. Both are needed to release it.
    vxl_freebytes(text, size);
    qor_vxl_obex_vxlob_set(x, lib);
    object_free(x);
}

} // namespace
