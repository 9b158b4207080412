// Dynamic shader parameters on a stand-in holder whose "compiler" answers an
// owner of a real shader (or none): clamps per value against the limits,
// reads that follow the shader, updates after a reload, resets, and holders
// or owners that answer nothing.
#include "support/gl.hpp"
#include "tests/gl/materials/pix_fixture.hpp"

#include <string>
#include <type_traits>
#include <vector>

namespace {

using pixtest::S;

// "compiler" answers the owner, "palias_to_pname" the name it is given.
struct holder {
    // The object header comes first because a pointer to the struct is also used as a pointer to
    // the object.
    qor_object ob;
    // Not freed with the holder; a test may point it elsewhere or set it to null to break the
    // chain.
    void *owner;
};
// "get_shader" answers the shader, which may be null.
struct owner {
    qor_object ob;
    vxl_gl_shader *shader;
};

// Registers the class on first use and then makes an object of it. Later calls find the class by
// name and ignore the function passed in, so nullptr will do once the class exists. The type
// decides the message: a holder answers "compiler", an owner "get_shader".
template <class T> T *make(const char *classname, void *(*answer)(T *, qor_symbol *))
{
    qor_class *c = vxl_class_findbyname(gensym(classname));
    if (!c) {
        c = vxl_class_new(classname, nullptr, nullptr, sizeof(T), QOR_A_CANT, 0);
        vxl_class_addmethod(c, QOR_METHOD(answer), std::is_same_v<T, holder> ? "compiler" : "get_shader",
                            QOR_A_CANT, 0);
        // The unary plus turns the lambda into a plain function pointer, which a method table can
        // hold.
        if (std::is_same_v<T, holder>)
            vxl_class_addmethod(c, QOR_METHOD(+[](holder *, qor_symbol *s) -> void * { return s; }),
                                "palias_to_pname", QOR_A_CANT, 0);
        vxl_class_register(c);
    }
    // No constructor runs, so the caller has to set the pointer field before the object is used.
    return static_cast<T *>(vxl_object_alloc(c));
}

// The parameters of the tests, one line each: name, type, default, limits.
std::string description(const std::string &grow_type, const std::string &grow_default)
{
    struct param {
        std::string name, type, values, limits;
    };
    // "three" has one limit per value, "short" a single limit for three values, "low" only a
    // minimum, and "free" and "five" none. "five" is a float with five defaults, which make it
    // five values long. Only "grow" varies, so that a second read can change a parameter's size.
    const param params[] = {
        {"unit", "float", "0.5", "min=\"0\" max=\"1\""},
        {"three", "vec3", "0.5 0.5 0.5", "min=\"0 0 0\" max=\"1 2 3\""},
        {"low", "float", "1", "min=\"0\""},
        {"free", "float", "0", ""},
        {"short", "vec3", "0.5 0.5 0.5", "min=\"0\" max=\"1\""},
        {"five", "float", "1 2 3 4 5", ""},
        {"grow", grow_type, grow_default, ""},
    };
    // The parameters are appended directly, while their bindings are collected apart, because
    // those belong inside the language element that follows all of them.
    std::string d = "<vexilshader name=\"t\">", binds;
    for (const param &p : params) {
        d += "<param name=\"" + p.name + "\" type=\"" + p.type + "\" default=\"" + p.values + "\" " + p.limits +
             "/>";
        binds += "<bind param=\"" + p.name + "\" program=\"fp\"/>";
    }
    // The program uses none of the parameters: the tests look at stored values, not at pixels.
    return d + "<language name=\"glsl\" version=\"1.0\">" + binds +
           "<program name=\"fp\" type=\"fragment\"><![CDATA[void main() { gl_FragColor = vec4(0.0); }]]>"
           "</program></language></vexilshader>";
}

// Sets up the chain that the dynamic parameter functions follow: the holder answers the owner, the
// owner answers the shader, and the shader holds the values. set() and get() go through the
// holder's attributes while held() looks into the shader itself, so a test can compare the two
// ends.
class DynamicParam : public test::gl_test {
protected:
    vxl_gl_shader *shader = nullptr;
    owner *own = nullptr;
    holder *hold = nullptr;
    test::console_capture console;

    void SetUp() override
    {
        gl_test::SetUp();
        initialize();
        shader = vxl_gl_shader_new(S(""));
        ASSERT_TRUE(shader);
        read("float", "0.5");
        own = make<owner>("pixtest_owner", +[](owner *o, qor_symbol *) -> void * { return o->shader; });
        own->shader = shader;
        hold = make<holder>("pixtest_holder", +[](holder *h, qor_symbol *) -> void * { return h->owner; });
        hold->owner = own;
        // Comes last, because add() asks the owner's shader for each parameter's size: the
        // description must have been read and the owner must know its shader.
        for (const char *name : {"unit", "three", "low", "free", "short", "five", "grow"})
            add(name);
    }
    void TearDown() override
    {
        // Freed from the holder down, so nothing is left pointing at an object already gone, and
        // all of it before the base class shuts down.
        object_free(hold);
        object_free(own);
        vxl_object_free(shader);
        gl_test::TearDown();
    }

    void read(const char *grow_type, const char *grow_default)
    {
        ASSERT_EQ(vxl_gl_shader_read_buffer(shader, description(grow_type, grow_default).c_str()), VXL_ERR_NONE);
    }
    // Looks the parameter up on each call, so that after a reload the tests get the one the shader
    // has now.
    vxl_gl_shader_param *param(const char *name)
    {
        return static_cast<vxl_gl_shader_param *>(vxl_object_method(shader, S("getshaderparam"), S(name)));
    }
    void add(const char *name)
    {
        vxl_gl_dynamic_param_addattr(hold, S(name), vxl_gl_dynamic_param_param_getsize(own, S(name)), param(name));
    }
    void set(const char *name, std::vector<float> v)
    {
        vxl_attr_setfloat_array(hold, S(name), long(v.size()), v.data());
    }
    std::vector<float> get(const char *name)
    {
        // Room for eight values is more than the longest parameter, "five", needs. A negative
        // count is taken as no values.
        float v[8] = {};
        const long n = vxl_attr_getfloat_array(hold, S(name), 8, v);
        return std::vector<float>(v, v + (n > 0 ? n : 0));
    }
    // The value atoms the shader holds.
    std::vector<float> held(const char *name)
    {
        // A name the shader does not know gives an empty list.
        const vxl_gl_shader_param *p = param(name);
        std::vector<float> out;
        for (int64_t i = 0; p && i < p->value_count; ++i)
            out.push_back(float(atom_getfloat(&p->value[i])));
        return out;
    }
    void update(const char *name) { vxl_gl_dynamic_param_update_param(hold, own, S(name), param(name)); }
};

TEST_F(DynamicParam, ValuesAreHeldToTheLimitOfTheirOwnIndex)
{
    struct row {
        const char *param;
        std::vector<float> set, stored;
    };
    // Each value meets the limit at its own index: 5 5 5 for "three" becomes 1 2 3, and -1 1.5 9
    // becomes 0 1.5 3. A side without a limit lets everything through, so "low" keeps 7 but raises
    // -1 to 0.
    const row rows[] = {
        {"unit", {1.5f}, {1}},
        {"unit", {-2}, {0}},
        {"unit", {0.25f}, {0.25f}},
        {"three", {5, 5, 5}, {1, 2, 3}},
        {"three", {-1, 1.5f, 9}, {0, 1.5f, 3}},
        {"low", {-1}, {0}},
        {"low", {7}, {7}},
        {"free", {9}, {9}},
        {"free", {-9}, {-9}},
        // One limit each: the values past them are held to the last.
        {"short", {2, -1, 0.5f}, {1, 0, 0.5f}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.param);
        set(r.param, r.set);
        // The shader must hold the limited value itself; limiting only what the holder answers
        // would pass the next check but fail this one.
        EXPECT_EQ(held(r.param), r.stored);
        EXPECT_EQ(get(r.param), r.stored);
    }
}

TEST_F(DynamicParam, TheFilterFollowsTheLimitsAParameterHas)
{
    struct row {
        const char *param;
        long size, uses_min, uses_max;
    };
    // The minimum and maximum are told apart: "low" uses the first and not the second. The size of
    // "five" follows its five default values, although its type is a single float.
    const row rows[] = {{"unit", 1, 1, 1}, {"three", 3, 1, 1}, {"low", 1, 1, 0}, {"free", 1, 0, 0}, {"five", 5, 0, 0}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.param);
        EXPECT_EQ(vxl_gl_dynamic_param_attr_getsize(hold, S(r.param)), r.size);
        EXPECT_EQ(vxl_gl_dynamic_param_attr_uses_min(hold, S(r.param)), r.uses_min);
        EXPECT_EQ(vxl_gl_dynamic_param_attr_uses_max(hold, S(r.param)), r.uses_max);
    }
}

TEST_F(DynamicParam, ReadsAnswerTheShaderNowAndKeepToTheCallersRoom)
{
    qor_atom v = test::F(0.7);
    // Sets the value directly in the shader, past the holder. That the holder then answers 0.7
    // shows that it reads the shader and not a copy of its own.
    vxl_gl_shader_do_setparam(shader, S("free"), 1, &v);
    EXPECT_EQ(get("free"), std::vector<float>{0.7f});

    // "three" has three values but the caller says there is room for two. The symbol in the third
    // atom would be overwritten if the call went past that count.
    qor_atom room[3] = {test::F(0), test::F(0), test::S("kept")};
    qor_atom *atoms = room;
    long count = 2;
    ASSERT_EQ(vxl_gl_dynamic_param_getattr_attr(hold, object_attr_get(hold, S("three")), &count, &atoms),
              VXL_ERR_NONE);
    EXPECT_EQ(count, 2);
    // The values were written into the caller's own array, and no new one was put in its place.
    EXPECT_EQ(atoms, room);
    EXPECT_FLOAT_EQ(float(atom_getfloat(&room[1])), 0.5f);
    EXPECT_EQ(atom_getsym(&room[2]), S("kept"));
}

TEST_F(DynamicParam, ResetSetsAtMostFourDefaultValues)
{
    set("five", {9, 9, 9, 9, 9});
    ASSERT_EQ(held("five"), (std::vector<float>{9, 9, 9, 9, 9}));
    EXPECT_EQ(vxl_gl_dynamic_param_reset_param(hold, S("five")), VXL_ERR_NONE);
    // The fifth value is neither reset to 5 nor left at 9: the parameter now holds four values
    // only.
    EXPECT_EQ(held("five"), (std::vector<float>{1, 2, 3, 4}));
}

TEST_F(DynamicParam, AReloadRemakesChangedAttributesAndGivesValuesBack)
{
    set("unit", {0.75f});
    set("five", {1, 2});
    // The values are cached before read() brings in the new description. "unit" has the default
    // 0.5 there, yet is back at 0.75 once it has been updated.
    vxl_gl_shader_cache_params(shader);
    read("vec3", "1 2 3");
    for (const char *name : {"unit", "five", "grow"})
        update(name);
    // "grow" had one value before. It was never set by the test, so there is nothing to give back
    // and it takes its new defaults.
    EXPECT_EQ(vxl_gl_dynamic_param_attr_getsize(hold, S("grow")), 3);
    EXPECT_EQ(get("grow"), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(held("unit"), std::vector<float>{0.75f});
    // The values set agree with the default as far as they go: the default stays.
    EXPECT_EQ(held("five"), (std::vector<float>{1, 2, 3, 4, 5}));
}

TEST_F(DynamicParam, HoldersWithoutOwnerOrShaderChangeNothing)
{
    // The class was registered in SetUp, so the null function is never installed; this owner
    // answers through the same method as the other.
    owner *empty = make<owner>("pixtest_owner", nullptr);
    empty->shader = nullptr;
    // Fetched once up front, so that the same attribute is used for both broken chains.
    void *attr = object_attr_get(hold, S("unit"));
    for (void *o : {static_cast<void *>(nullptr), static_cast<void *>(empty)}) {
        SCOPED_TRACE(o ? "owner without shader" : "no owner");
        hold->owner = o;
        // 1.5 lies above the maximum of "unit", so it would turn into 1 if the filter still ran,
        // and into 0.5 if the read did. The count and the atom have to come out as they went in.
        qor_atom atoms[1] = {test::F(1.5)}, *out = atoms;
        long count = 1;
        EXPECT_EQ(vxl_gl_dynamic_param_getattr_attr(hold, attr, &count, &out), VXL_ERR_INVALID_PTR);
        EXPECT_EQ(vxl_gl_dynamic_param_setattr_attr(hold, attr, 1, atoms), VXL_ERR_INVALID_PTR);
        EXPECT_EQ(vxl_gl_dynamic_param_attr_filter_minmax(hold, attr, 1, atoms), VXL_ERR_INVALID_PTR);
        EXPECT_EQ(vxl_gl_dynamic_param_reset_param(hold, S("unit")), VXL_ERR_INVALID_PTR);
        EXPECT_EQ(vxl_gl_dynamic_param_update_param(hold, o, S("unit"), param("unit")), VXL_ERR_INVALID_PTR);
        EXPECT_EQ(count, 1);
        EXPECT_DOUBLE_EQ(atom_getfloat(&atoms[0]), 1.5);
    }
    // The working owner goes back before the empty one is freed, so the holder is not left
    // pointing at it. The shader still has the default 0.5, so none of the refused calls reached
    // it.
    hold->owner = own;
    EXPECT_EQ(held("unit"), std::vector<float>{0.5f});
    object_free(empty);
}

} // namespace
