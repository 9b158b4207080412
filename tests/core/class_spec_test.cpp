// Classes made from rows: messages in table order with their conditions,
// flags and type codes; attributes of the three kinds with their inspector
// words, set filters and name clashes; a module's symbol list.
#include "core/class_spec.hpp"
#include "support/console_capture.hpp"
#include "support/inspector.hpp"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

// Makes classes from constant row tables and reads them back through the lookups of both the
// library and the host. The rows name fields of this struct by offsetof, and add_methods and
// add_attrs leave out rows whose flag conditions do not hold. The attribute tests share one
// registered class, made once per process; tests that add to a class make their own unregistered
// one and free it at the end. The last test covers symbol lists, which are built from a macro
// instead of rows.
struct thing {
    qor_object ob;
    long level;
    long steps[4];
    long stepcount;
};

// No test calls these three; they serve as distinct addresses with different signatures to put in
// the method table.
void *m_first(void *) { return nullptr; }
void *m_second(void *, qor_symbol *, qor_symbol *) { return nullptr; }
void *m_typed(void *, qor_symbol *, long, qor_atom *, qor_atom *) { return nullptr; }

// Doubles what is written.
vxl_err double_it(void *, void *, long count, qor_atom *atoms)
{
    // The filter changes the atoms in place, so what is stored afterwards is the changed value:
    // writing 5 to "level" leaves 10 in the field.
    for (long i = 0; i < count; ++i)
        atom_setlong(&atoms[i], 2 * atom_getlong(&atoms[i]));
    return VXL_ERR_NONE;
}

std::vector<std::string> own_messages(qor_class *c)
{
    long n = 0;
    qor_messentry **list = class_messlist(c, &n);
    std::vector<std::string> names;
    for (long i = 3; i < n; ++i) // after "class_vexil", "importattrs" and "exportattrs"
        names.push_back(list[i]->m_sym->s_name);
    return names;
}

// One bit each, so a class can carry both at once.
constexpr long flag_a = 0x1, flag_b = 0x2;

// After the function come the first type, the row's flags, the second type, the flag a class must
// have and the flag it must not have. "always" stands here twice on purpose of the test: once as a
// plain message and once as a typed wrapper.
const vxl::method_row methods[] = {
    {"always", QOR_METHOD(m_first)},
    {"with_a", QOR_METHOD(m_first), QOR_A_CANT, vxl::method_group_reference, 0, flag_a},
    {"not_with_b", QOR_METHOD(m_first), QOR_A_LONG, vxl::method_undocumented, 0, 0, flag_b},
    {"pair", QOR_METHOD(m_second), QOR_A_SYM, 0, QOR_A_SYM},
    {"always", QOR_METHOD(m_typed), QOR_A_GIMMEBACK, vxl::method_typed_wrapper},
};

TEST(ClassSpec, MethodsKeepTableOrderAndTheirConditionsFlagsAndTypes)
{
    initialize();
    struct row {
        long class_flags;
        std::vector<std::string> names;
        // Counts rows taken, the typed wrapper included, while names lists plain messages only.
        // With no flags that is three names but 4 rows.
        long added;
    } rows[] = {
        {0, {"always", "not_with_b", "pair"}, 4},
        {flag_a, {"always", "with_a", "not_with_b", "pair"}, 5},
        {flag_a | flag_b, {"always", "with_a", "pair"}, 4},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.class_flags);
        // Each row starts from a new, empty class, so nothing added under other flags can be found
        // by mistake.
        qor_class *c = vxl::make_class({"class_spec_methods", nullptr, nullptr, sizeof(qor_object)});
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(vxl::add_methods(c, methods, r.class_flags), r.added);
        EXPECT_EQ(own_messages(c), r.names);
        // The two rows called "always" do not replace each other: the plain lookup finds m_first
        // and the wrapper lookup finds m_typed.
        EXPECT_EQ(class_mess(c, gensym("always"))->m_fun, QOR_METHOD(m_first));
        ASSERT_NE(vxl_class_typedwrapper_get(c, gensym("always")), nullptr);
        EXPECT_EQ(vxl_class_typedwrapper_get(c, gensym("always"))->m_fun, QOR_METHOD(m_typed));
        qor_messentry *pair = class_mess(c, gensym("pair"));
        EXPECT_EQ(pair->m_type[0], QOR_A_SYM);
        EXPECT_EQ(pair->m_type[1], QOR_A_SYM);
        // The type list ends with a zero after the two symbols.
        EXPECT_EQ(pair->m_type[2], 0);
        // Asking about a message the class does not have answers 0, so a row left out by its
        // condition reads the same as one without the mark.
        EXPECT_EQ(class_method_attr_getlong(c, "with_a", "groupreference"), r.class_flags & flag_a ? 1 : 0);
        EXPECT_EQ(class_method_attr_getlong(c, "not_with_b", "undocumented"), r.class_flags & flag_b ? 0 : 1);
        EXPECT_EQ(class_method_attr_getlong(c, "always", "undocumented"), 0);
        vxl_class_free(c);
    }
}

// Answers 42 by the read convention.
vxl_err get_constant(void *, void *, long *count, qor_atom **atoms)
{
    // A caller may bring its own atoms with their number in *count; an array is allocated only
    // when there is none or it has no room, and is then left to the caller.
    if (*count < 1 || !*atoms)
        *atoms = static_cast<qor_atom *>(vxl_getbytes(sizeof(qor_atom)));
    *count = 1;
    vxl_atom_setlong(*atoms, 42);
    return VXL_ERR_NONE;
}

// Values live in one of three places: in the object at an offset, in the attribute itself
// (own_value), or nowhere, when a getter computes them. Each type is the address of a symbol
// variable, so the table does not copy what that variable held when the table was built. Keep the
// two conditional rows at indexes 5 and 6, since a test takes them with subspan(5).
const vxl::attr_row attrs[] = {
    {.name = "level",
     .type = &_vxl_sym_long,
     .flags = vxl::attr_deferred,
     .offset = offsetof(thing, level),
     .ui = {.label = "World Level", .style = "onoff", .basic = true, .category = "THING", .introduced = "7.0.0"},
     .filter_set = double_it},
    {.name = "steps",
     .type = &_vxl_sym_long,
     .flags = 0,
     .offset = offsetof(thing, steps),
     .size = 4,
     .count_offset = offsetof(thing, stepcount),
     .ui = {.label = "Steps", .style = "enumindex", .enumvals = "Off \"Half Way\" \"All The Way\""}},
    {.name = "kept", .type = &_vxl_sym_float64, .flags = vxl::attr_user_hidden, .own_value = true},
    {.name = "fixed", .type = &_vxl_sym_long, .flags = vxl::attr_read_only, .get = QOR_METHOD(get_constant)},
    {.name = "computed", .type = &_vxl_sym_long, .flags = vxl::attr_user_read_only, .get = QOR_METHOD(get_constant)},
    {.name = "only_a", .type = &_vxl_sym_long, .flags = 0, .need = flag_a},
    {.name = "not_with_b", .type = &_vxl_sym_long, .flags = 0, .skip = flag_b},
};

struct ClassSpecAttrs : ::testing::Test {
    static void SetUpTestSuite()
    {
        initialize();
        // The lookup keeps the class from being registered again when the suite is set up more
        // than once in a process.
        if (!vxl_class_findbyname(gensym("class_spec_thing")))
            vxl::register_class({"class_spec_thing", nullptr, nullptr, sizeof(thing), QOR_A_CANT, {}, attrs});
    }
    // Looked up as each test's fixture is constructed, which is after SetUpTestSuite has
    // registered the class.
    qor_class *c = vxl_class_findbyname(gensym("class_spec_thing"));
};

TEST_F(ClassSpecAttrs, RowsMakeTheirKindOfAttributeWithItsFlagsAccessorsAndFilter)
{
    ASSERT_NE(c, nullptr);
    auto *x = static_cast<thing *>(vxl_object_alloc(c));
    EXPECT_EQ(vxl_attr_setlong(x, gensym("level"), 5), VXL_ERR_NONE);
    EXPECT_EQ(x->level, 10); // through the set filter
    void *level = vxl_class_attr_get(c, gensym("level"));
    // The deferred flag shows as the type code of the get method. The message answers a pointer,
    // so the code is converted to one for the comparison.
    EXPECT_EQ(vxl_object_method(level, gensym("getmethodtype"), _vxl_sym_get), vxl::as_arg(QOR_A_DEFER_LOW));

    const long steps[] = {1, 2};
    vxl_attr_setlong_array(x, gensym("steps"), 2, steps);
    // The field has room for four values; writing two sets the count field named by count_offset
    // to 2.
    EXPECT_EQ(x->stepcount, 2);
    EXPECT_EQ(x->steps[1], 2);

    vxl_attr_setfloat(x, gensym("kept"), 0.25);
    EXPECT_EQ(vxl_attr_getfloat(x, gensym("kept")), 0.25); // held by the attribute
    // Users may not set it, though the write from code just above took effect.
    EXPECT_EQ(vxl_object_attr_usercanset(x, gensym("kept")), 0);

    EXPECT_EQ(vxl_attr_getlong(x, gensym("fixed")), 42);
    EXPECT_EQ(vxl_object_method(vxl_class_attr_get(c, gensym("fixed")), gensym("canset")), nullptr);
    // Computed by its getter, it has no field: a write the host lets through
    // (users may not write it, code may) leaves the object's header alone.
    qor_atom seven;
    atom_setlong(&seven, 7);
    // The write is tried by the host's route and then by the library's, as each has its own error
    // codes and both must refuse.
    EXPECT_NE(object_attr_setvalueof(x, gensym("computed"), 1, &seven), QOR_ERR_NONE);
    EXPECT_NE(vxl_attr_setlong(x, gensym("computed"), 7), VXL_ERR_NONE);
    EXPECT_EQ(vxl_object_classname(x), gensym("class_spec_thing"));
    EXPECT_EQ(vxl_attr_getlong(x, gensym("computed")), 42);
    vxl_object_free(x);
}

TEST_F(ClassSpecAttrs, InspectorItemsReadBackAsTheirWords)
{
    struct row {
        // Empty words mean that the row did not give the item. The quotes in enumvals only group
        // words and are gone when read back.
        const char *attr, *item, *words;
    } rows[] = {
        {"level", "label", "World Level"},
        {"level", "style", "onoff"},
        {"level", "category", "THING"},
        {"level", "introduced", "7.0.0"},
        {"level", "enumvals", ""},
        {"steps", "enumvals", "Off Half Way All The Way"},
        {"steps", "basic", ""},
        {"steps", "category", ""},
        {"kept", "label", ""},
    };
    for (const row &r : rows)
        EXPECT_EQ(test::inspector_meta("class_spec_thing", r.attr, r.item), r.words) << r.attr << " " << r.item;
    long count = 0;
    qor_atom *words = nullptr;
    class_attr_attr_getvalueof(c, gensym("steps"), gensym("enumvals"), &count, &words);
    EXPECT_EQ(count, 3); // a quoted item is one word
    sysmem_freeptr(words);
    qor_atom *basic = nullptr;
    class_attr_attr_getvalueof(c, gensym("level"), gensym("basic"), &count, &basic);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(atom_getlong(basic), 1);
    sysmem_freeptr(basic);
}

TEST_F(ClassSpecAttrs, RowsWhoseConditionFailsAreLeftOut)
{
    qor_class *k = vxl::make_class({"class_spec_conditions", nullptr, nullptr, sizeof(thing)});
    ASSERT_NE(k, nullptr);
    // With flag_b, "only_a" lacks the flag it needs and "not_with_b" is excluded, so 0 are added.
    // With flag_a both conditions hold, so 2 are. The same class serves for both calls because the
    // first adds nothing.
    EXPECT_EQ(vxl::add_attrs(k, std::span(attrs).subspan(5), flag_b), 0);
    EXPECT_EQ(vxl::add_attrs(k, std::span(attrs).subspan(5), flag_a), 2);
    EXPECT_NE(vxl_class_attr_get(k, gensym("only_a")), nullptr);
    EXPECT_NE(vxl_class_attr_get(k, gensym("not_with_b")), nullptr);
    vxl_class_free(k);
}

TEST_F(ClassSpecAttrs, ANameTheClassHasIsKeptOrReplaced)
{
    // Same name as in the shared table but float64 instead of long, so the type tells which of the
    // two the class holds.
    const vxl::attr_row level[] = {{"level", &_vxl_sym_float64, 0, offsetof(thing, level)}};
    qor_class *k = vxl::make_class({"class_spec_clash", nullptr, nullptr, sizeof(thing), QOR_A_CANT, {}, attrs});
    ASSERT_NE(k, nullptr);
    void *first = vxl_class_attr_get(k, gensym("level"));

    EXPECT_EQ(vxl::add_attrs(k, level), 0);
    EXPECT_EQ(vxl_class_attr_get(k, gensym("level")), first);

    // Keeping the old attribute is the default. The class flags have to be written out here to
    // reach the clash argument after them.
    EXPECT_EQ(vxl::add_attrs(k, level, 0, vxl::on_clash::replace), 1);
    void *now = vxl_class_attr_get(k, gensym("level"));
    // Replacing frees the old attribute, so from here on first may only be asked whether it is
    // live.
    EXPECT_FALSE(object_islive(first));
    EXPECT_EQ(vxl_object_method(now, _vxl_sym_gettype), _vxl_sym_float64);
    vxl_class_free(k);
}

// S makes a symbol whose text is its member name. T gives the text separately, for texts that
// cannot be C++ names: "default" is a keyword and "two words" has a space.
#define TEST_SYMBOLS(S, T) S(getinfo) T(dflt, "default") T(spaced, "two words")
VXL_SYMBOLS(test_syms, TEST_SYMBOLS);

TEST(ClassSpec, SymbolListsAreMadeOnceWithTheirTexts)
{
    initialize();
    EXPECT_EQ(test_syms().getinfo, _vxl_sym_getinfo);
    EXPECT_EQ(test_syms().dflt, gensym("default"));
    EXPECT_EQ(test_syms().spaced, gensym("two words"));
    // Equal addresses show that each call answers the same list.
    EXPECT_EQ(&test_syms(), &test_syms());
}

} // namespace
