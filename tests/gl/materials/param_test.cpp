// Material parameters: the records' value counts, the lists' shared
// ownership, merging between lists, and the material shader's get, set and
// description by name.
#include "support/atoms.hpp"
#include "vexil/gl_material_param.h"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using test::F;
using test::S;

// The fixture starts the library and registers the record and shader classes before each test, and
// supplies two helpers: one makes a record by type name, the other copies its values out for
// comparison. A new record belongs to no list, so a test either adds it to a list, which then
// frees it when the last hold goes, or frees it itself.
class MaterialParam : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The library comes up before the two class registrations, and both come before the first
        // vxl_object_new that names one of those classes.
        initialize();
        vxl_gl_material_param_init();
        vxl_gl_material_shader_init();
    }
    static vxl_gl_material_param *param(const char *name, const char *type, const char *alias = nullptr)
    {
        // The arguments go in the order name, alias, type. Without an alias the name serves as
        // both, so such a record can be found under one key.
        return static_cast<vxl_gl_material_param *>(
            vxl_object_new(gensym("vxl_gl_material_param"), gensym(name), gensym(alias ? alias : name), gensym(type)));
    }
    static std::vector<float> values(const vxl_gl_material_param *p)
    {
        // Copying exactly count values makes a vector comparison check the length as well as the
        // numbers, and the copy stays valid after the record is freed.
        return std::vector<float>(p->values, p->values + p->count);
    }
};

TEST_F(MaterialParam, ARecordHoldsAValuePerComponentOfItsType)
{
    // The vector types hold their number of components, while mat4 and the samplers hold a single
    // value. usampler contains the word sampler yet must not be reported as one.
    const struct {
        const char *type;
        int64_t count;
        long sampler;
    } rows[] = {
        {"float", 1, 0},      {"vec2", 2, 0},    {"vec3", 3, 0},        {"vec4", 4, 0},       {"int", 1, 0},
        {"mat4", 1, 0},       {"sampler2D", 1, 1}, {"samplerVxl3", 1, 1}, {"samplerCube", 1, 1}, {"usampler", 1, 0},
    };
    for (const auto &r : rows) {
        vxl_gl_material_param *p = param("p", r.type);
        ASSERT_NE(p, nullptr) << r.type;
        EXPECT_EQ(p->count, r.count) << r.type;
        EXPECT_EQ(values(p), std::vector<float>(size_t(r.count), 0.0f)) << r.type;
        EXPECT_EQ(vxl_gl_material_param_is_sampler(p), r.sampler) << r.type;
        EXPECT_EQ(p->unit, -1);
        // An unset texture is the empty symbol and not null, so code may read its name without a
        // null test.
        EXPECT_EQ(p->texture, gensym(""));
        // A new record starts at zero holds, as lists alone count themselves in. No list will free
        // this one, so the loop does it.
        EXPECT_EQ(p->refcount, 0);
        vxl_object_free(p);
    }
    // A null record is a permitted question and answers 0.
    EXPECT_EQ(vxl_gl_material_param_is_sampler(nullptr), 0);
}

TEST_F(MaterialParam, ASecondRecordUnderAKeyFreesTheFirstUnlessAnotherListHoldsIt)
{
    vxl_gl_material_param_list *own = vxl_gl_material_param_list_new();
    vxl_gl_material_param_list *uniforms = vxl_gl_material_param_list_new();
    vxl_gl_material_param *first = param("gain", "float");
    vxl_gl_material_param *second = param("gain", "float");
    // The three records share the key "gain" but are separate objects, so the pointer comparisons
    // below tell which one a list holds.
    vxl_gl_material_param *third = param("gain", "float");

    ASSERT_EQ(vxl_gl_material_param_list_add_name(own, first), VXL_ERR_NONE);
    EXPECT_EQ(first->refcount, 1);
    // The same record again: it stays, held once.
    ASSERT_EQ(vxl_gl_material_param_list_add_name(own, first), VXL_ERR_NONE);
    // The assertion ends the test here if the record is gone, before the next line would read its
    // refcount from freed memory.
    ASSERT_TRUE(object_islive(first));
    EXPECT_EQ(first->refcount, 1);
    ASSERT_EQ(vxl_gl_material_param_list_add_name(uniforms, first), VXL_ERR_NONE);
    // The count is the number of list entries that hold the record: one in own and one in
    // uniforms.
    EXPECT_EQ(first->refcount, 2);

    vxl_gl_material_param_list_add_name(own, second);
    ASSERT_TRUE(object_islive(first)) << "the uniforms list still holds it";
    // Replacing the entry in own drops the count from 2 to 1. Freeing the record outright at this
    // point would leave uniforms with a dangling pointer.
    EXPECT_EQ(first->refcount, 1);
    EXPECT_EQ(vxl_gl_material_param_list_get_param(own, gensym("gain")), second);
    EXPECT_EQ(vxl_gl_material_param_list_get_param(uniforms, gensym("gain")), first);

    vxl_gl_material_param_list_add_name(uniforms, third);
    // This replacement takes the last hold, 1 to 0, and the record goes with it. second is
    // untouched, since own still has it.
    EXPECT_FALSE(object_islive(first));
    EXPECT_EQ(second->refcount, 1);

    // A record under its name and its alias in one list counts twice.
    vxl_gl_material_param *light = param("shadowMap1", "sampler2D", "shadowMap");
    vxl_gl_material_param_list_add_name(own, light);
    // The second entry uses the alias "shadowMap" as its key, so this record can be looked up
    // under a key that differs from its name "shadowMap1".
    vxl_gl_material_param_list_add_alias(own, light);
    EXPECT_EQ(light->refcount, 2);
    EXPECT_EQ(vxl_gl_material_param_list_get_param(own, gensym("shadowMap")), light);
    EXPECT_EQ(vxl_gl_material_param_list_get_param(own, gensym("nosuch")), nullptr);
    // Either pointer being null is refused with an error code.
    EXPECT_EQ(vxl_gl_material_param_list_add_name(nullptr, light), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(vxl_gl_material_param_list_add_name(own, nullptr), VXL_ERR_INVALID_PTR);

    vxl_gl_material_param_list_free(own);
    // own held second once and light twice. Freeing the list has to give back both of light's
    // holds, and free it once, while third lives on because uniforms holds it.
    EXPECT_FALSE(object_islive(second));
    EXPECT_FALSE(object_islive(light));
    ASSERT_TRUE(object_islive(third));
    vxl_gl_material_param_list_free(uniforms);
    EXPECT_FALSE(object_islive(third));
}

TEST_F(MaterialParam, MergingCopiesBetweenRecordsOfOneTypeOrOfTwoVexilSamplers)
{
    // Each row builds a fresh pair of lists with one record "p" on either side and says whether
    // the merge may copy between their types. Two different samplerVxl types are compatible, but
    // sampler2D does not match samplerVxl0, nor vec3 the longer vec4.
    struct row {
        const char *from, *to;
        bool copies;
    };
    const row rows[] = {
        {"samplerVxl2", "samplerVxl0", true},
        {"vec4", "vec4", true},
        {"vec3", "vec4", false},
        {"sampler2D", "samplerVxl0", false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.from) + " into " + r.to);
        vxl_gl_material_param_list *source = vxl_gl_material_param_list_new();
        vxl_gl_material_param_list *destination = vxl_gl_material_param_list_new();
        vxl_gl_material_param *from = param("p", r.from), *to = param("p", r.to);
        // This record has no counterpart in the destination, and shows below that a merge updates
        // existing records and adds none.
        vxl_gl_material_param *lonely = param("only_here", "float");
        // The values run 1, 2, 3 and so on, so a copied value can't be mistaken for the zero a new
        // record holds.
        for (int64_t i = 0; i < from->count; ++i)
            from->values[i] = float(i + 1);
        from->texture = gensym("stone");
        from->unit = 3;
        lonely->values[0] = 9;
        vxl_gl_material_param_list_add_name(source, from);
        vxl_gl_material_param_list_add_name(source, lonely);
        vxl_gl_material_param_list_add_name(destination, to);

        vxl_gl_material_param_list_merge(source, destination);
        // The untouched result is as long as the receiving record: for vec3 into vec4 that is four
        // zeros, so even a partial copy of three values would show.
        const std::vector<float> none(size_t(to->count), 0.0f);
        EXPECT_EQ(values(to), r.copies ? values(from) : none);
        EXPECT_EQ(to->texture, gensym(r.copies ? "stone" : ""));
        // Values, texture and unit travel together or not at all. A refused merge leaves the unit
        // at its initial -1.
        EXPECT_EQ(to->unit, r.copies ? 3 : -1);
        EXPECT_EQ(vxl_gl_material_param_list_get_param(destination, gensym("only_here")), nullptr);
        vxl_gl_material_param_list_free(source);
        vxl_gl_material_param_list_free(destination);
    }
}

TEST_F(MaterialParam, FunallVisitsEveryRecordAndMayChangeTheList)
{
    // The callback alters the list during the walk. On the first visit, to "a", it puts a new vec2
    // record under "c", and the old "c" loses its only hold. The walk must therefore not reach "c"
    // through a pointer it took beforehand.
    vxl_gl_material_param_list *list = vxl_gl_material_param_list_new();
    for (const char *n : {"a", "b", "c"})
        vxl_gl_material_param_list_add_name(list, param(n, "float"));
    // The callback captures nothing, so the list and the visited names reach it through the void
    // pointer.
    struct visit {
        vxl_gl_material_param_list *list;
        std::vector<std::string> names;
    } v{list, {}};
    vxl_gl_material_param_list_funall(
        list,
        [](vxl_gl_material_param *p, void *arg) {
            auto *v = static_cast<visit *>(arg);
            v->names.push_back(p->name->s_name);
            // Replacing a record the walk has not reached yet.
            if (v->names.size() == 1)
                vxl_gl_material_param_list_add_name(
                    v->list, static_cast<vxl_gl_material_param *>(vxl_object_new(
                                 gensym("vxl_gl_material_param"), gensym("c"), gensym("c"), gensym("vec2"))));
        },
        &v);
    // The key "c" is visited once, in its old place, even though its record was exchanged on the
    // way.
    EXPECT_EQ(v.names, (std::vector<std::string>{"a", "b", "c"}));
    // A count of 2 shows that the list now holds the vec2 record, as the replaced one was a float.
    EXPECT_EQ(vxl_gl_material_param_list_get_param(list, gensym("c"))->count, 2);
    vxl_gl_material_param_list_free(list);
}

// This fixture adds a shader object and a filled parameter list that are not yet connected. Each
// test hands the list over with set_params, and from then on the shader owns it, which is why
// TearDown frees the holder alone.
class MaterialShader : public MaterialParam {
protected:
    void SetUp() override
    {
        // The base SetUp has to run first, because it registers the classes created here.
        MaterialParam::SetUp();
        holder = static_cast<vxl_gl_material_shader *>(vxl_object_new(gensym("vxl_gl_material_shader")));
        ASSERT_NE(holder, nullptr);
        list = vxl_gl_material_param_list_new();
        for (auto [name, type] : {std::pair{"color", "vec3"}, std::pair{"offset", "vec2"}, std::pair{"gain", "float"},
                                  std::pair{"tint", "vec4"}, std::pair{"image", "samplerVxl0"}})
            vxl_gl_material_param_list_add_name(list, param(name, type));
    }
    void TearDown() override { vxl_object_free(holder); }
    vxl_err set(std::vector<qor_atom> a)
    {
        // The message takes an atom count and an atom pointer, so the size is passed in a
        // pointer-sized argument, and the returned pointer carries an error code. Taking the
        // vector by value gives data() the non-const pointer.
        return vxl_err(intptr_t(
            vxl_object_method(holder, gensym("set_param"), reinterpret_cast<void *>(a.size()), a.data())));
    }
    vxl_gl_material_param *get(const char *name)
    {
        // The lookup goes through the fixture's own list pointer, so it must not be used once the
        // shader has been given a different list.
        return vxl_gl_material_param_list_get_param(list, gensym(name));
    }
    vxl_gl_material_shader *holder = nullptr;
    vxl_gl_material_param_list *list = nullptr;
};

TEST_F(MaterialShader, SetParamTakesValuesUpToTheRecordsCountOrATextureName)
{
    // The list is filled but the shader has not received it, so even a known name is refused.
    EXPECT_EQ(set({S("color"), F(1), F(2)}), VXL_ERR_GENERIC) << "no list yet";
    vxl_gl_material_param_list *answered = nullptr;
    EXPECT_EQ(vxl_object_method(holder, gensym("get_params"), &answered), nullptr);
    EXPECT_EQ(answered, nullptr);
    ASSERT_EQ(vxl_object_method(holder, gensym("set_params"), list), nullptr);
    // get_params answers twice, by its return value and through the pointer argument, and the two
    // must agree.
    EXPECT_EQ(vxl_object_method(holder, gensym("get_params"), &answered), list);
    EXPECT_EQ(answered, list);

    // color is a vec3, so the fourth value is dropped without an error.
    EXPECT_EQ(set({S("color"), F(1), F(2), F(3), F(4)}), VXL_ERR_NONE);
    EXPECT_EQ(values(get("color")), (std::vector<float>{1, 2, 3}));
    // Fewer values than components are accepted too: the first of tint's four is written and the
    // other three keep their zeros.
    EXPECT_EQ(set({S("tint"), F(0.5)}), VXL_ERR_NONE);
    EXPECT_EQ(values(get("tint")), (std::vector<float>{0.5f, 0, 0, 0}));
    EXPECT_EQ(set({S("image"), S("stone")}), VXL_ERR_NONE);
    EXPECT_EQ(get("image")->texture, gensym("stone"));

    // The refused messages are a name without values, an unknown name, a number where the name
    // belongs, and no atoms at all.
    for (const std::vector<qor_atom> &refused :
         {std::vector<qor_atom>{S("color")}, {S("nosuch"), F(1)}, {F(1), F(2)}, {}}) {
        EXPECT_EQ(set(refused), VXL_ERR_GENERIC);
        // A refused message must not have written to a record before failing.
        EXPECT_EQ(values(get("color")), (std::vector<float>{1, 2, 3}));
    }
}

TEST_F(MaterialShader, SettingTheListItHoldsChangesNothingAndAnotherFreesTheOld)
{
    vxl_gl_material_shader_set_params(holder, list);
    vxl_gl_material_param *color = get("color");
    // Freeing the old list before comparing it with the new one would destroy the very list being
    // set. The color record staying alive shows that this doesn't happen.
    EXPECT_EQ(vxl_gl_material_shader_set_params(holder, list), VXL_ERR_NONE);
    ASSERT_TRUE(object_islive(color));
    EXPECT_EQ(set({S("color"), F(7)}), VXL_ERR_NONE);
    EXPECT_EQ(color->values[0], 7);

    // A record another list holds outlives the old list.
    vxl_gl_material_param_list *keeper = vxl_gl_material_param_list_new();
    vxl_gl_material_param_list_add_name(keeper, get("gain"));
    // The pointer is taken now because the next call frees the old list, after which get() would
    // search freed memory.
    vxl_gl_material_param *gain = get("gain");
    vxl_gl_material_shader_set_params(holder, vxl_gl_material_param_list_new());
    EXPECT_FALSE(object_islive(color));
    ASSERT_TRUE(object_islive(gain));
    // gain had two holds, one by the old list and one by keeper. One is left, and freeing keeper
    // below ends it.
    EXPECT_EQ(gain->refcount, 1);
    vxl_gl_material_param_list_free(keeper);
    EXPECT_EQ(vxl_gl_material_shader_set_params(nullptr, nullptr), VXL_ERR_INVALID_PTR);
}

TEST_F(MaterialShader, GetParamAllocatesOrFillsAtMostTheCallersArray)
{
    vxl_gl_material_shader_set_params(holder, list);
    set({S("tint"), F(1), F(2), F(3), F(4)});

    // A zero count with a null pointer asks the method to allocate the array. The caller then owns
    // it and releases it with sysmem_freeptr.
    long count = 0;
    qor_atom *atoms = nullptr;
    ASSERT_EQ(vxl_object_method(holder, gensym("get_param"), gensym("tint"), &count, &atoms), nullptr);
    ASSERT_EQ(count, 4);
    ASSERT_NE(atoms, nullptr);
    for (long i = 0; i < 4; ++i)
        EXPECT_EQ(atom_getfloat(atoms + i), double(i + 1));
    sysmem_freeptr(atoms);

    // Symbols serve as markers here: a float written into an element would change its type, so an
    // overrun shows in a_type.
    qor_atom mine[2] = {S("untouched"), S("untouched")};
    qor_atom *into = mine;
    // With an array supplied, count goes in as its capacity. tint has four values but one fits, so
    // one is written and mine[1] stays a symbol.
    count = 1;
    EXPECT_EQ(vxl_gl_material_shader_get_param(holder, gensym("tint"), &count, &into), VXL_ERR_NONE);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(into, mine);
    EXPECT_EQ(atom_getfloat(mine), 1.0);
    EXPECT_EQ(mine[1].a_type, QOR_A_SYM);

    count = 2;
    EXPECT_EQ(vxl_gl_material_shader_get_param(holder, gensym("gain"), &count, &into), VXL_ERR_NONE);
    // On return count is the number written: gain has one value, so 2 becomes 1.
    EXPECT_EQ(count, 1);
    count = 2;
    EXPECT_EQ(vxl_gl_material_shader_get_param(holder, gensym("nosuch"), &count, &into), VXL_ERR_GENERIC);
    // An unknown name leaves the caller's count as it was.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(vxl_gl_material_shader_get_param(holder, gensym("tint"), nullptr, &into), VXL_ERR_GENERIC);

    // No array to be had: the count says nothing was written.
    count = 0;
    atoms = nullptr;
    // This makes the next allocation fail. It is switched off again right after the call, so that
    // the checks and the teardown run with normal memory.
    qor_sysmem_failnext(1);
    EXPECT_EQ(vxl_gl_material_shader_get_param(holder, gensym("tint"), &count, &atoms), VXL_ERR_OUT_OF_MEM);
    qor_sysmem_failnext(0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(atoms, nullptr);
}

TEST_F(MaterialShader, TheDescriptionGivesFloatsArraysAndASamplersUnit)
{
    // Without a list the description is an empty dictionary and not null. The caller owns the
    // result and frees it.
    qor_dictionary *empty = vxl_gl_material_shader_get_description(holder);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(dictionary_getentrycount(empty), 0);
    object_free(empty);

    vxl_gl_material_shader_set_params(holder, list);
    set({S("offset"), F(0.25), F(0.75)});
    set({S("gain"), F(2)});
    get("image")->unit = 5;
    auto *d = static_cast<qor_dictionary *>(vxl_object_method(holder, gensym("get_description")));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(dictionary_getentrycount(d), 5);

    long n = 0;
    qor_atom *a = nullptr;
    // A record with several values becomes an array of float atoms, here offset's two.
    ASSERT_EQ(dictionary_getatoms(d, gensym("offset"), &n, &a), QOR_ERR_NONE);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(a[0].a_type, QOR_A_FLOAT);
    EXPECT_EQ(atom_getfloat(a), 0.25);
    EXPECT_EQ(atom_getfloat(a + 1), 0.75);
    double gain = 0;
    EXPECT_EQ(dictionary_getfloat(d, gensym("gain"), &gain), QOR_ERR_NONE);
    EXPECT_EQ(gain, 2);
    // A sampler is described by its texture unit as an integer, so image gives the 5 set above.
    qor_atom_long unit = 0;
    EXPECT_EQ(dictionary_getlong(d, gensym("image"), &unit), QOR_ERR_NONE);
    EXPECT_EQ(unit, 5);
    // color was never set, but it is still described, with all three of its values.
    ASSERT_EQ(dictionary_getatoms(d, gensym("color"), &n, &a), QOR_ERR_NONE);
    EXPECT_EQ(n, 3);
    object_free(d);
}

} // namespace
