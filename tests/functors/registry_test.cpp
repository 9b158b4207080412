// The functor registry, class set-up and the typed messages of functors.
#include "functor_support.hpp"
#include "support/console_capture.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace test;

// A functor whose float64 value is its coordinate count, set up like an
// outside class: only "evalfloat64" of its own.
double count_entry(void *, int32_t n, const double *)
{
    // The coordinates are never read, so the value tells only how many of them reached the entry,
    // whatever numbers were passed.
    return n;
}

// Assigned inside count_class once the class exists, because counter_new takes no argument that
// could carry it. No instance may be made before then.
qor_class *counter = nullptr;

void *counter_new()
{
    return vxl_object_alloc(counter);
}

// The static's initializer runs on the first call only, so tests can call this in any order and
// share one class. A second set-up under the same short name would be kept out of the registry.
qor_class *count_class()
{
    static qor_class *c = [] {
        initialize();
        qor_class *k = vxl_class_new("vxl_functor_test_count", QOR_METHOD(counter_new), nullptr,
                                     long(sizeof(qor_object)), 0);
        counter = k;
        // The entry has to be on the class before set-up, which fills the functor interface from
        // the entries it finds there.
        vxl_class_addmethod(k, QOR_METHOD(count_entry), "evalfloat64", QOR_A_CANT, 0);
        vxl_functor_setup_class(k, "test", "count");
        vxl_class_register(k);
        return k;
    }();
    return c;
}

// A null class becomes text, so a failed lookup can stand in the same expected column as a class
// name and shows readably in a failure.
std::string name_of(qor_class *c)
{
    return c ? class_nameget(c)->s_name : "(none)";
}

TEST(FunctorRegistry, NamesFindTheirClass)
{
    initialize();
    // Without a category, both the full and the short name find the class. With one, the class
    // must belong to it: "cubic" is found under "transfer" but not under "noise".
    struct row {
        const char *category, *name, *found;
    } rows[] = {
        {nullptr, "transfer.cubic", "vxl_functor_transfer_cubic"},
        {nullptr, "cubic", "vxl_functor_transfer_cubic"},
        {"transfer", "cubic", "vxl_functor_transfer_cubic"},
        {"noise", "cubic", "(none)"},
        {"transfer", "transfer.smoothpulse", "vxl_functor_transfer_smoothpulse"},
        {nullptr, "x.cubic", "(none)"}, // exact lookup does not relax
        {nullptr, "transfer", "(none)"},
    };
    for (const row &r : rows)
        EXPECT_EQ(name_of(vxl_functor_lookup(r.category ? gensym(r.category) : nullptr, gensym(r.name))), r.found)
            << r.name;
}

TEST(FunctorRegistry, RelaxedNamesDropLeadingWords)
{
    // "x.cubic", which the exact lookup turns down, is found here once "x" is dropped, and
    // "a.b.transfer.sine" loses two words. Only the front is relaxed, so the trailing dot of
    // "cubic." still fails.
    struct row {
        const char *name;
        const char *classname; // null: no functor
    } rows[] = {
        {"x.cubic", "vxl_functor_transfer_cubic"},
        {"a.b.transfer.sine", "vxl_functor_transfer_sine"},
        {".step", "vxl_functor_transfer_step"},
        {"cubic.", nullptr},
        {"nothing.here", nullptr},
    };
    for (const row &r : rows) {
        functor f = make_functor(r.name);
        if (!r.classname) {
            EXPECT_EQ(f.fi, nullptr) << r.name;
            continue;
        }
        ASSERT_NE(f.fi, nullptr) << r.name;
        EXPECT_STREQ(vxl_object_classname(f.ob.get())->s_name, r.classname);
    }
}

TEST(FunctorRegistry, NewObjectRefusesNullArguments)
{
    initialize();
    // Starts null so that the last check can show that no refused call stored an object, including
    // the two that were given a valid place for it.
    void *ob = nullptr;
    functor_interface *fi = nullptr;
    EXPECT_EQ(vxl_functor_new_object_with_interface(nullptr, &fi, nullptr, gensym("cubic")), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(vxl_functor_new_object_with_interface(&ob, nullptr, nullptr, gensym("cubic")), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(vxl_functor_new_object_with_interface(&ob, &fi, nullptr, nullptr), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(ob, nullptr);
}

TEST(FunctorRegistry, SetupFillsTheInterfaceFromTheClassEntries)
{
    qor_class *c = count_class();
    auto *fi = static_cast<functor_interface *>(class_extra_lookup(c, gensym("functor_interface")));
    ASSERT_NE(fi, nullptr);
    EXPECT_EQ(fi->evalfloat64, count_entry);
    // The class has a single entry of its own, and the slots for a fixed number of float64
    // coordinates take that same one. The fixed-point and float32 slots checked below hold the
    // library's general functions instead.
    EXPECT_EQ(fi->evalfloat64_3d, count_entry);
    EXPECT_EQ(fi->evalfixed, vxl_functor_eval_fixed);
    EXPECT_EQ(fi->evalfixed_2d, vxl_functor_eval_fixed);
    EXPECT_EQ(fi->evalfloat32_1d, vxl_functor_eval_float32);
    EXPECT_EQ(vxl_functor_lookup(gensym("test"), gensym("test.count")), c);
    auto *cats = vxl_functor_getcategorylist(c);
    ASSERT_NE(cats, nullptr);
    EXPECT_EQ(linklist_getindex(cats, 0), gensym("test"));
}

TEST(FunctorRegistry, ATakenShortNameOrAnOverlongNameStaysOutOfTheRegistry)
{
    // Takes the short name "count" first, so the twin collides with it even though it asks for
    // another category.
    count_class();
    qor_class *twin = vxl_class_new("vxl_functor_test_count2", nullptr, nullptr, long(sizeof(qor_object)), 0);
    // A taken short name is not reported as an error. The missing interface and the failed lookup
    // are what show that the class was left out.
    EXPECT_EQ(vxl_functor_setup_class(twin, "other", "count"), VXL_ERR_NONE);
    EXPECT_EQ(class_extra_lookup(twin, gensym("functor_interface")), nullptr);
    EXPECT_EQ(vxl_functor_lookup(nullptr, gensym("other.count")), nullptr);
    ASSERT_NE(vxl_functor_getcategorylist(twin), nullptr); // the category is added first, always

    const std::string longname(300, 'n');
    qor_class *big = vxl_class_new("vxl_functor_test_long", nullptr, nullptr, long(sizeof(qor_object)), 0);
    // Created after the class and just before the call, so the single line expected is the one
    // set-up prints when it refuses the name.
    console_capture console;
    EXPECT_EQ(vxl_functor_setup_class(big, "test", longname.c_str()), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(vxl_functor_lookup(nullptr, gensym(longname.c_str())), nullptr);
    EXPECT_EQ(class_extra_lookup(big, gensym("functor_interface")), nullptr);
}

TEST(FunctorRegistry, ClassListHoldsEachClassOncePerKey)
{
    initialize();
    qor_linklist *list = vxl_functor_classlist_in_category(gensym("transfer"));
    ASSERT_NE(list, nullptr);
    // A multiset keeps repeats: a class is listed under its short and its full name, so each of
    // the two counted below must appear twice.
    std::multiset<std::string> names;
    for (long i = 0; i < linklist_getsize(list); ++i)
        names.insert(name_of(static_cast<qor_class *>(linklist_getindex(list, i))));
    // The caller disposes of the list. The names were copied into strings, so the checks below no
    // longer need it.
    linklist_chuck(list);
    EXPECT_EQ(names.count("vxl_functor_transfer_cubic"), 2u);
    EXPECT_EQ(names.count("vxl_functor_transfer_sine"), 2u);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    for (const std::string &n : names)
        EXPECT_EQ(n.rfind("vxl_functor_transfer_", 0), 0u) << n;
    // An unknown category gives null and not an empty list, so there is nothing to dispose of.
    EXPECT_EQ(vxl_functor_classlist_in_category(gensym("nosuchcategory")), nullptr);
}

TEST(FunctorRegistry, EvalTakesAtMost256NumbersAndNoneGiveTheEmptyProduct)
{
    count_class();
    object_ptr counter = make_object("vxl_functor_test_count");
    functor cubic = make_functor("transfer.cubic");
    // One array serves every row, with argc choosing how much of it is passed. Of 300 atoms the
    // counter sees 256, while the cubic gives 0.5 for one and 0.5 * 0.5 = 0.25 for two.
    std::vector<qor_atom> many(300, F(0.5));
    struct row {
        void *ob;
        long argc;
        double expected;
    } rows[] = {
        {counter.get(), 300, 256},
        {counter.get(), 3, 3},
        {counter.get(), 0, 0},
        {cubic.ob.get(), 0, 1}, // the empty product
        {cubic.ob.get(), 1, 0.5},
        {cubic.ob.get(), 2, 0.25},
    };
    for (const row &r : rows)
        for (const char *msg : {"eval", "evaluate"}) {
            qor_atom rv{};
            ASSERT_EQ(object_method_typed(r.ob, gensym(msg), r.argc, many.data(), &rv), QOR_ERR_NONE);
            EXPECT_DOUBLE_EQ(atom_getfloat(&rv), r.expected) << msg << " " << r.argc;
        }
}

TEST(FunctorRegistry, SetattrSetsOwnAttributesOrForwardsToAHeldFunctor)
{
    functor step = make_functor("transfer.step");
    qor_symbol *setattr = gensym("setattr");
    atoms number = {F(1), F(2)};
    // The first atom must be a symbol naming the attribute, so an empty list and a list of two
    // numbers both fail.
    EXPECT_EQ(vxl_functor_setattr(step.ob.get(), setattr, 0, nullptr), VXL_ERR_GENERIC);
    EXPECT_EQ(vxl_functor_setattr(step.ob.get(), setattr, 2, number.data()), VXL_ERR_GENERIC);
    atoms threshold = {S("threshold"), F(0.25)};
    EXPECT_EQ(vxl_functor_setattr(step.ob.get(), setattr, 2, threshold.data()), VXL_ERR_NONE);
    EXPECT_DOUBLE_EQ(vxl_attr_getfloat(step.ob.get(), gensym("threshold")), 0.25);

    // The evaluator answers "subfunctor" for "basis": three atoms or more go
    // on to the functor it holds, two set its own attribute.
    object_ptr ev = make_object("vxl_functor_evaluate");
    ASSERT_EQ(set(ev.get(), "basis", {S("transfer.step")}), VXL_ERR_NONE);
    // Fetched while "transfer.step" is the basis. It is not used again after the basis is replaced
    // at the end.
    void *held = vxl_object_method(ev.get(), gensym("subfunctor"), gensym("basis"));
    ASSERT_NE(held, nullptr);
    // The first atom picks the held functor and the rest are its own name and value, so this sets
    // "threshold" to 0.75 on the step and not on the evaluator.
    atoms forward = {S("basis"), S("threshold"), F(0.75)};
    EXPECT_EQ(vxl_functor_setattr(ev.get(), setattr, 3, forward.data()), VXL_ERR_NONE);
    EXPECT_DOUBLE_EQ(vxl_attr_getfloat(held, gensym("threshold")), 0.75);
    atoms own = {S("basis"), S("transfer.cubic")};
    EXPECT_EQ(vxl_functor_setattr(ev.get(), setattr, 2, own.data()), VXL_ERR_NONE);
    EXPECT_EQ(vxl_attr_getsym(ev.get(), gensym("basis")), gensym("transfer.cubic"));
}

} // namespace
