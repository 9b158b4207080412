// The material object: its inputs, settings and setters, the shader it
// builds at "bind" from its definition and the lights of its scene graph,
// and what that shader draws on a 64x64 matrix.
#include "gl/materials/light_fixture.hpp"
#include "support/atoms.hpp"
#include "support/gl_standins.hpp"
#include "support/inspector.hpp"
#include "support/matrix.hpp"
#include "vexil/gl_material.h"

#include <lauxlib.h>
#include <lua.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using test::F;
using test::L;
using test::S;

// A test makes a material, draws shapes that refer to it by name, and calls frame(), which binds
// the material. Two flags tell what a bind still has to do: "generate" asks for a new definition
// from the generator settings, "rebuild" for a new shader from the current definition. Both go to
// 0 once the work succeeded, so tests read them after frame() to see whether the build went
// through, and set them to 0 by hand to see what raises them.
class MaterialObject : public test::light_scene {
protected:
    // The materials live in the fixture's context, so they are freed while it still exists, before
    // the base class takes it down.
    void TearDown() override
    {
        for (void *o : made_)
            vxl_object_free(o);
        light_scene::TearDown();
    }
    // A material in the renderer's context, registered under a new name.
    vxl_gl_material *material(const char *context = nullptr)
    {
        auto *m = static_cast<vxl_gl_material *>(
            vxl_object_new(gensym("vxl_gl_material"), gensym(context ? context : ctx.c_str())));
        // A function that returns a value cannot use ASSERT, so it returns null and the tests
        // check for that.
        EXPECT_NE(m, nullptr);
        if (!m)
            return nullptr;
        made_.push_back(m);
        // Holds the name of the newest material alone. With several materials, make the shapes of
        // one before creating the next, since material_name() points into this string.
        name_ = unique("mtl");
        vxl_attr_setsym(m, gensym("name"), gensym(name_.c_str()));
        return m;
    }
    const char *material_name() const { return name_.c_str(); }
    void *shape(std::vector<const char *> words)
    {
        // The context has to be the first argument of the box, in front of the attributes.
        words.insert(words.begin(), ctx.c_str());
        return lib(box("vxl.gl.shape", words));
    }
    // A message with atoms; its handler's answer.
    static long send(void *o, const char *msg, std::vector<qor_atom> args = {})
    {
        // The handler takes a count and an array of atoms. Its answer comes back as a pointer and
        // is read as a number, which is how error codes are compared in the tests.
        return long(intptr_t(vxl_object_method(o, gensym(msg), test::P(long(args.size())), args.data())));
    }
    static bool texture_on(vxl_gl_material *m, const char *kind) { return entry_on(m->generator->textures, kind); }
    static bool option_on(vxl_gl_material *m, const char *name) { return entry_on(m->generator->options, name); }
    // An entry that is missing and one switched off both read as false; a test that needs the
    // difference must look at the list itself.
    static bool entry_on(const vxl_gl_material_generator_entry *e, const char *name)
    {
        for (; e; e = e->next)
            if (e->name == gensym(name))
                return e->on != 0;
        return false;
    }
    // Counts the lines that contain the text, among both posts and errors, so a test can also
    // catch a message given twice.
    long posts_with(const std::string &part) const
    {
        long n = 0;
        for (int kind : {QOR_CONSOLE_POST, QOR_CONSOLE_ERROR})
            for (const std::string &t : console.texts(kind))
                n += t.find(part) != std::string::npos;
        return n;
    }
    // A registered 2D char matrix of 4 planes; owned by the test.
    void *named_matrix(const char *name)
    {
        // The vector keeps the matrix alive until the fixture is destroyed, which is after
        // TearDown has freed the materials that may refer to it.
        matrices_.push_back(test::make("char", 4, {8, 8}));
        return vxl_object_register(matrices_.back().get(), gensym(name));
    }
    test::standins standins;
    // A fragment-program parameter's uploaded floats.
    static std::vector<float> fragment_value(vxl_gl_material *m, const char *name)
    {
        vxl_gl_shader_program *p = vxl_gl_shader_get_program_by_type(m->shader, gensym("fragment"));
        vxl_gl_shader_param *sp = p ? vxl_gl_shader_program_get_param_by_name(p, gensym(name)) : nullptr;
        // A missing program, an unknown parameter and one without values all give an empty vector,
        // so check the size or use at() before reading an element.
        if (!sp || !sp->floats)
            return {};
        return std::vector<float>(sp->floats, sp->floats + sp->float_count);
    }
    // Null both for a missing list and for an unknown name.
    static vxl_gl_material_param *param(vxl_gl_material_param_list *l, const char *name)
    {
        return l ? vxl_gl_material_param_list_get_param(l, gensym(name)) : nullptr;
    }
    // Brightness summed over columns from..to of rows 16..47.
    long brightness(int from, int to, int y0 = 16, int y1 = 48) const
    {
        long sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int px = from; px < to; ++px) {
                // Element 0 is alpha and left out. With the default rows, half the matrix is 32 by
                // 32 pixels, 1024 in all.
                const std::vector<int> c = argb(px, y);
                sum += c[1] + c[2] + c[3];
            }
        return sum;
    }
    std::string errors() const
    {
        std::string out;
        for (const std::string &t : console.texts(QOR_CONSOLE_ERROR))
            out += t + "\n";
        return out;
    }
    long gl_errors() const
    {
        long n = 0;
        for (const std::string &t : console.texts(QOR_CONSOLE_ERROR))
            n += t.find("GL") != std::string::npos || t.find("error") != std::string::npos;
        return n;
    }

private:
    std::vector<test::matrix_ptr> matrices_;
    // Owned here as plain pointers; TearDown frees them.
    std::vector<void *> made_;
    std::string name_;
};

TEST_F(MaterialObject, ANewMaterialBuildsTheDefaultShaderAtItsFirstBind)
{
    vxl_gl_material *m = material();
    ASSERT_NE(m, nullptr);
    // A new material has a shader to build but no definition to write: it starts from the stored
    // definition called "default", so the generator is not needed for the first bind.
    EXPECT_EQ(m->rebuild, 1);
    EXPECT_EQ(m->generate, 0);
    EXPECT_STREQ(m->type->s_name, "default");
    EXPECT_FLOAT_EQ(m->diffuse_size, 0.3f);
    EXPECT_STREQ(m->heightmap_mode->s_name, "parallax");
    vxl_gl_scenegraph *g = graph();
    ASSERT_NE(g, nullptr);
    // The material entered itself in the scene graph of its context; the index would be negative
    // if it were not in the list.
    EXPECT_GE(linklist_objptr2index(g->materials, m), 0);
    // Drawing a shape is what binds the material; without one, frame() would leave rebuild at 1.
    shape({"@shape", "sphere", "@material", material_name()});
    frame();
    EXPECT_EQ(m->rebuild, 0) << errors();
    EXPECT_NE(vxl_gl_shader_get_program_handle(m->shader), 0u);
    EXPECT_NE(m->uniforms, nullptr);
}

// Lit from +x, a sphere drawn with the default generated material is
// brighter on its right half.
TEST_F(MaterialObject, TheDefaultMaterialLightsTheSpheresLitHalf)
{
    material();
    shape({"@shape", "sphere", "@scale", "0.6", "0.6", "0.6", "@material", material_name(), "@lighting_enable", "1"});
    // The direction is the way the light travels, so -1 in x lights the side facing +x. The
    // ambient is black so that the dark half gets no light from it.
    light({"@direction", "-1", "0", "0", "@ambient", "0", "0", "0", "1"});
    frame();
    frame();
    const long left = brightness(0, 32), right = brightness(32, 64);
    EXPECT_GT(right, 0);
    // Compares a ratio and not fixed values, so small differences between renderers do not matter.
    // The check before it rules out a black picture.
    EXPECT_GT(right, 4 * left) << "left " << left << ", right " << right;
}


TEST_F(MaterialObject, ItsAttributesComeInOrderWithTheirFlagsAndLabels)
{
    ASSERT_NE(material(), nullptr);
    qor_class *c = vxl_class_findbyname(gensym("vxl_gl_material"));
    ASSERT_NE(c, nullptr);
    // The rows are in the order in which the class must list its attributes, and the flags are
    // compared as whole numbers, so a single added or missing bit fails.
    const struct {
        const char *name;
        long flags;
        const char *label, *enumvals;
    } rows[] = {
        {"type", 0x8040200, "Type", ""},
        {"drawto", 0x8040000, "Drawto", ""},
        {"fog", 0x8040000, "Fog", "none linear exp exp2"},
        {"override", 0x8040000, "Override", ""},
        {"specular_model", 0x8040000, "Specular Model", "blinn phong toon ward cook_torrance"},
        {"diffuse_model", 0x8040000, "Diffuse Model", "lambert oren_nayer toon minnaert"},
        {"diffuse_size", 0x8040000, "Diffuse Size", ""},
        {"diffuse_smooth", 0x8040000, "Diffuse Smooth", ""},
        {"specular_size", 0x8040000, "Specular Size", ""},
        {"specular_smooth", 0x8040000, "Specular Smooth", ""},
        {"roughness", 0x8040000, "Roughness", ""},
        {"darkness", 0x8040000, "Darkness", ""},
        {"shadow_soft", 0x8040000, "Shadow Softness", ""},
        {"shadow_radius", 0x8040000, "Shadow Radius", ""},
        {"shadow_eps", 0x8040000, "Shadow Eps", ""},
        {"shadow_hard", 0x8040000, "Shadow Hardness", ""},
        {"heightmap_mode", 0x8040000, "Heightmap Mode", "parallax vtf vtf_normals"},
        {"activeinput", 0x8040300, "Active Input", ""},
    };
    std::vector<std::string> expected, order;
    for (const auto &r : rows) {
        auto *attr = static_cast<vxl_attr *>(vxl_class_attr_get(c, gensym(r.name)));
        ASSERT_NE(attr, nullptr) << r.name;
        EXPECT_EQ(attr->flags, r.flags) << r.name;
        EXPECT_EQ(test::inspector_meta("vxl_gl_material", r.name, "label"), r.label) << r.name;
        EXPECT_EQ(test::inspector_meta("vxl_gl_material", r.name, "enumvals"), r.enumvals) << r.name;
        expected.push_back(r.name);
    }
    long n = 0;
    qor_symbol **names = nullptr;
    ASSERT_EQ(hashtab_getkeys(static_cast<qor_hashtab *>(class_attr_table(c)), &n, &names), QOR_ERR_NONE);
    // Attributes that are not in the table are passed over, so the comparison covers the order of
    // the listed ones among each other and others may stand between them.
    for (long i = 0; i < n; ++i)
        for (const auto &r : rows)
            if (names[i]->s_name == std::string(r.name))
                order.push_back(r.name);
    // The array of keys is allocated by the call and has to be freed here; the symbols in it are
    // not.
    sysmem_freeptr(names);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(test::inspector_meta("vxl_gl_material", "shadow_soft", "introduced"), "7.0.0");
    EXPECT_EQ(vxl_class_method_argsafe_get(c, gensym("param")), gensym("param"));
}

TEST_F(MaterialObject, ShaderCodeShowsTheDescriptionAndFollowsRebuilds)
{
    vxl_gl_material *m = material();
    ASSERT_NE(m, nullptr);
    shape({"@shape", "sphere", "@material", material_name()});
    frame();
    ASSERT_EQ(m->rebuild, 0) << errors();
    // Copied into a string because the next build replaces the text behind the pointer.
    const std::string first = static_cast<const char *>(object_method(m->shader_text, gensym("getptr")));
    EXPECT_NE(first.find("<vexilshader"), std::string::npos);
    send(m, "shader_code");
    ASSERT_NE(m->editor, nullptr);
    void *editor = m->editor;
    qor_editor_state e{};
    ASSERT_EQ(qor_editor_get(editor, &e), QOR_ERR_NONE);
    EXPECT_EQ(e.owner, m);
    EXPECT_STREQ(e.title->s_name, "default");
    // The editor shows the text the shader was built from, and is neither hidden nor marked as
    // changed.
    EXPECT_EQ(e.text, first);
    EXPECT_EQ(e.visible, 1);
    EXPECT_EQ(e.dirty, 0);
    send(m, "shader_code");
    EXPECT_EQ(m->editor, editor) << "made once";

    // A new definition shows in the open editor with the generator's name.
    vxl_attr_setsym(m, gensym("diffuse_model"), gensym("toon"));
    // The new model only sets the flag; this frame writes the definition, builds the shader and
    // updates the open editor without another "shader_code".
    frame();
    ASSERT_EQ(qor_editor_get(editor, &e), QOR_ERR_NONE);
    EXPECT_STREQ(e.title->s_name, "vxl.material.toon.blinn");
    EXPECT_EQ(e.text, std::string(static_cast<const char *>(object_method(m->shader_text, gensym("getptr")))));
    EXPECT_NE(e.text, first);
}

TEST_F(MaterialObject, InputsSwitchTheirSlotsAndTheOptionsThatGoWithThem)
{
    vxl_gl_material *m = material();
    ASSERT_NE(m, nullptr);
    void *stone = standins.make_real("vxl_gl_texture", "mo_stone", ctx.c_str());
    EXPECT_EQ(send(m, "diffuse_texture", {S("mo_stone")}), 0);
    EXPECT_TRUE(texture_on(m, "diffuse"));
    // Slot 0 belongs to the diffuse input, and the name array uses the same index as
    // "activeinput".
    EXPECT_EQ(m->texture_names[0], gensym("mo_stone"));
    EXPECT_EQ(m->generate, 1);
    // Set to 0 by hand, so that the 1 expected below can only come from switching the input off.
    m->generate = 0;
    // No argument switches the input off and regenerates at the next bind.
    EXPECT_EQ(send(m, "diffuse_texture"), 0);
    EXPECT_FALSE(texture_on(m, "diffuse"));
    EXPECT_EQ(m->texture_names[0], gensym(""));
    EXPECT_EQ(m->generate, 1);

    // Normals carry the bump option; the environment carries fresnel, and a
    // cube map the cubemap option.
    send(m, "normals_texture", {S("mo_stone")});
    EXPECT_TRUE(option_on(m, "bump"));
    // A message for one input also makes it the active one; normals are number 4.
    EXPECT_EQ(m->activeinput, 4);
    standins.make_real("vxl_gl_cubemap", "mo_sky", ctx.c_str());
    send(m, "environment_texture", {S("mo_sky")});
    EXPECT_TRUE(option_on(m, "fresnel"));
    EXPECT_TRUE(option_on(m, "cubemap"));
    // The same input now gets a flat texture, so the cubemap option must not stay on from the one
    // before.
    send(m, "environment_texture", {S("mo_stone")});
    EXPECT_FALSE(option_on(m, "cubemap"));
    send(m, "environment_texture");
    EXPECT_FALSE(option_on(m, "fresnel"));
    // "clear" acts on the active input, the environment now.
    send(m, "normals_texture", {S("mo_stone")});
    // The normals message just before made normals the active input, so their slot and the bump
    // option with it are switched off.
    send(m, "clear");
    EXPECT_FALSE(texture_on(m, "normals"));
    EXPECT_FALSE(option_on(m, "bump"));
    (void)stone;
}

TEST_F(MaterialObject, AnActiveInputOutsideTheEightIsRefused)
{
    vxl_gl_material *m = material();
    ASSERT_NE(m, nullptr);
    named_matrix("mo_refused_matrix");
    // The attribute takes a number outside 0 to 7 without complaint; the refusal comes when a
    // message tries to use it.
    vxl_attr_setlong(m, gensym("activeinput"), 9);
    for (const char *msg : {"vxl_gl_texture", "vxl_matrix", "clear"}) {
        console.lines.clear();
        // Each message must fail with one post and without touching the settings, which the last
        // check confirms: no entry was added.
        EXPECT_EQ(send(m, msg, {S("mo_refused_matrix")}), VXL_ERR_GENERIC) << msg;
        EXPECT_EQ(posts_with("input 9 to vxl.gl.material not used right now"), 1) << msg;
    }
    EXPECT_EQ(m->generator->textures, nullptr);
}

TEST_F(MaterialObject, AMatrixLoadsIntoTheActiveInputsOwnTexture)
{
    vxl_gl_material *m = material();
    ASSERT_NE(m, nullptr);
    void *matrix = named_matrix("mo_matrix");
    // Each input has a texture object of its own, used for matrices. Its name is read first
    // because it is what the slot must refer to afterwards, not the matrix's name.
    qor_symbol *own = vxl_attr_getsym(m->textures[0], gensym("name"));
    EXPECT_EQ(send(m, "vxl_gl_texture", {S("vxl_matrix"), S("mo_matrix")}), 0);
    EXPECT_EQ(m->texture_names[0], own);
    EXPECT_TRUE(texture_on(m, "diffuse"));
    long dim[2] = {};
    // The texture takes its size from the 8 by 8 matrix, which shows that the data was really
    // loaded and not just the slot switched on.
    vxl_attr_getlong_array(m->textures[0], gensym("dim"), 2, dim);
    EXPECT_EQ(dim[0], 8);

    // An object atom is a matrix only when it is a live matrix.
    vxl_attr_setlong(m, gensym("activeinput"), 1);
    // The material is a valid object but no matrix. It must be refused and leave input 1 off, and
    // the matrix sent next must still be accepted.
    EXPECT_EQ(send(m, "vxl_matrix", {test::O(m)}), VXL_ERR_GENERIC);
    EXPECT_FALSE(texture_on(m, "specular"));
    EXPECT_EQ(send(m, "vxl_matrix", {test::O(matrix)}), 0);
    EXPECT_TRUE(texture_on(m, "specular"));
    EXPECT_EQ(m->texture_names[1], vxl_attr_getsym(m->textures[1], gensym("name")));
}

TEST_F(MaterialObject, AVertexHeightmapOnARectangleTextureWarnsOnceUntilReset)
{
    vxl_gl_material *m = material();
    ASSERT_NE(m, nullptr);
    standins.make_real("vxl_gl_texture", "mo_height", ctx.c_str());
    vxl_attr_setsym(m, gensym("heightmap_mode"), gensym("vtf"));
    const char *warning = "vxl.gl.material: heightmap_mode vtf requires rectangle 0 on heightmap input texture";
    // The same input is sent twice, but the warning may come once.
    for (int i = 0; i < 2; ++i)
        send(m, "heightmap_texture", {S("mo_height")});
    EXPECT_EQ(posts_with(warning), 1);
    // The mode is passed on to the settings in spite of the warning.
    EXPECT_STREQ(m->generator->heightmap_mode->s_name, "vtf");
    // Resetting makes the warning available again, so the same message now brings the count to 2.
    send(m, "reset");
    send(m, "heightmap_texture", {S("mo_height")});
    EXPECT_EQ(posts_with(warning), 2);
    // A new mode while the heightmap is on goes into the settings.
    m->generate = 0;
    // With the heightmap input on, the attribute goes straight into the generator settings and
    // asks for a new definition.
    vxl_attr_setsym(m, gensym("heightmap_mode"), gensym("vtf_normals"));
    EXPECT_STREQ(m->generator->heightmap_mode->s_name, "vtf_normals");
    EXPECT_EQ(m->generate, 1);
}

TEST_F(MaterialObject, SettersKeepTheirFieldsAndTheirRules)
{
    vxl_gl_material *m = material();
    ASSERT_NE(m, nullptr);
    // A list made by hand takes the place of the one a build would give, so the test can see which
    // setters write into it without drawing anything. It is handed to the material and not freed
    // here.
    vxl_gl_material_param_list *list = vxl_gl_material_param_list_new();
    for (const char *n : {"shadow_radius", "roughness"})
        vxl_gl_material_param_list_add_name(list, vxl_gl_material_param_new(gensym(n), gensym(n), gensym("float")));
    object_method(m, gensym("set_params"), list);

    EXPECT_EQ(vxl_attr_getlong(m, gensym("override")), 0);
    const float green[4] = {0, 1, 0, 1};
    // Setting a colour on the material switches the override on by itself.
    vxl_attr_setfloat_array(m, gensym("mat_diffuse"), 4, green);
    EXPECT_EQ(vxl_attr_getlong(m, gensym("override")), 1);

    // One value sets two fields: 0.25 goes to shadow_radius and 1 - 0.25 = 0.75 to shadow_hard.
    // Reading the attribute gives the 0.25 back.
    vxl_attr_setfloat(m, gensym("shadow_soft"), 0.25);
    EXPECT_FLOAT_EQ(m->shadow_radius, 0.25f);
    EXPECT_FLOAT_EQ(m->shadow_hard, 0.75f);
    EXPECT_FLOAT_EQ(float(vxl_attr_getfloat(m, gensym("shadow_soft"))), 0.25f);

    // The shadow values reach the shader only through "vsm_params".
    send(m, "param", {S("shadow_radius"), F(0.5)});
    EXPECT_FLOAT_EQ(m->shadow_radius, 0.5f);
    // The field changed but the list entry kept its 0, unlike roughness below, whose setter writes
    // both the field and the list.
    EXPECT_EQ(param(list, "shadow_radius")->values[0], 0.0f);
    vxl_attr_setfloat(m, gensym("roughness"), 0.25);
    EXPECT_FLOAT_EQ(m->roughness, 0.25f);
    EXPECT_EQ(param(list, "roughness")->values[0], 0.25f);

    send(m, "reset_shading_model");
    EXPECT_FLOAT_EQ(m->diffuse_size, 0.4f); // not the creation default 0.3
    EXPECT_FLOAT_EQ(m->roughness, 1.0f);

    // Values outside the enumerations are ignored; a changed model regenerates.
    m->generate = m->rebuild = 0;
    for (const char *attr : {"fog", "diffuse_model", "specular_model"})
        vxl_attr_setsym(m, gensym(attr), gensym("nope"));
    EXPECT_EQ(vxl_attr_getsym(m, gensym("fog")), gensym("none"));
    EXPECT_EQ(vxl_attr_getsym(m, gensym("diffuse_model")), gensym("lambert"));
    EXPECT_EQ(m->generate + m->rebuild, 0);
    vxl_attr_setsym(m, gensym("specular_model"), gensym("ward"));
    EXPECT_EQ(vxl_attr_getsym(m, gensym("specular_model")), gensym("ward"));
    EXPECT_EQ(m->generate, 1);
    // Fog is no part of the definition's name, so changing it asks for a new shader build.
    vxl_attr_setsym(m, gensym("fog"), gensym("exp2"));
    EXPECT_EQ(m->rebuild, 1);
}

TEST_F(MaterialObject, TheUniformsListIsKeptOnceAndQueriedByName)
{
    vxl_gl_material *m = material();
    ASSERT_NE(m, nullptr);
    vxl_gl_material_param_list *list = vxl_gl_material_param_list_new();
    // The vec2 gets a value and a default that differ, so the queries below cannot mix them up.
    // The first default is not set and reads as 0.
    vxl_gl_material_param *gain = vxl_gl_material_param_new(gensym("gain"), gensym("gain"), gensym("vec2"));
    vxl_gl_material_param_list_add_name(list, gain);
    gain->values[0] = 0.5f;
    gain->values[1] = 2;
    gain->defaults[1] = 1;
    object_method(m, gensym("set_uniforms"), list);
    // The list held already: kept, not freed.
    object_method(m, gensym("set_uniforms"), list);
    ASSERT_EQ(m->uniforms, list);
    EXPECT_EQ(param(m->uniforms, "gain"), gain);

    qor_atom rv;
    auto query = [&](const char *msg, std::vector<qor_atom> args) {
        // A recognisable value is put in first, because a query that finds nothing leaves the
        // result atom as it was. The lambda then turns any kind of answer into strings: a symbol,
        // a single float, or an array of atoms.
        atom_setsym(&rv, gensym("untouched"));
        object_method_typed(m, gensym(msg), long(args.size()), args.data(), &rv);
        std::vector<std::string> out;
        if (rv.a_type == QOR_A_SYM)
            return std::vector<std::string>{atom_getsym(&rv)->s_name};
        if (rv.a_type == QOR_A_FLOAT)
            return std::vector<std::string>{std::to_string(atom_getfloat(&rv))};
        long n = 0;
        qor_atom *a = nullptr;
        atomarray_getatoms(static_cast<qor_atomarray *>(atom_getobj(&rv)), &n, &a);
        for (long i = 0; i < n; ++i)
            out.push_back(a[i].a_type == QOR_A_SYM ? atom_getsym(a + i)->s_name : std::to_string(atom_getfloat(a + i)));
        // An array answer belongs to the caller and is freed after its atoms were turned into
        // strings.
        object_free(atom_getobj(&rv));
        return out;
    };
    EXPECT_EQ(query("getparamlist", {}), std::vector<std::string>{"gain"});
    EXPECT_EQ(query("getparamtype", {S("gain")}), std::vector<std::string>{"vec2"});
    EXPECT_EQ(query("getparamval", {S("gain")}), (std::vector<std::string>{"0.500000", "2.000000"}));
    EXPECT_EQ(query("getparamdefault", {S("gain")}), (std::vector<std::string>{"0.000000", "1.000000"}));
    // An unknown name and a missing argument are both answered by silence, not by an error or an
    // empty array.
    EXPECT_EQ(query("getparamval", {S("nothing_here")}), std::vector<std::string>{"untouched"});
    EXPECT_EQ(query("getparamtype", {}), std::vector<std::string>{"untouched"});
}

TEST_F(MaterialObject, ABindWhileDisabledNeitherGeneratesNorRebuilds)
{
    vxl_gl_material *m = material();
    ASSERT_NE(m, nullptr);
    vxl_attr_setsym(m, gensym("diffuse_model"), gensym("toon"));
    // Disabled before the first frame, so both flags are pending: rebuild from the creation and
    // generate from the new model.
    vxl_attr_setlong(m, gensym("enable"), 0);
    shape({"@shape", "sphere", "@material", material_name()});
    frame();
    EXPECT_EQ(m->generate, 1);
    EXPECT_EQ(m->rebuild, 1);
    EXPECT_STREQ(m->type->s_name, "default");
    vxl_attr_setlong(m, gensym("enable"), 1);
    // Nothing is set again; switching the material back on is enough for the pending work to be
    // done at the next bind.
    frame();
    EXPECT_EQ(m->generate + m->rebuild, 0) << errors();
    EXPECT_STREQ(m->type->s_name, "vxl.material.toon.blinn");
}

TEST_F(MaterialObject, AContextWithoutSceneGraphKeepsTheRebuildPending)
{
    vxl_gl_material *m = material("");
    ASSERT_NE(m, nullptr);
    // Called directly because nothing can bind this material: its context is empty. The failure
    // must keep the flag up, so that a later bind can try again.
    EXPECT_EQ(vxl_gl_material_rebuild_shader(m), VXL_ERR_GENERIC);
    EXPECT_EQ(m->rebuild, 1);
    // A context of no scene graph is looked up, not made.
    qor_symbol *none = gensym("mo_no_such_context");
    EXPECT_EQ(vxl_gl_material_system_get_src(vxl_gl_material_system_get(), m, none, m->type, m->shader_text, 0),
              VXL_ERR_GENERIC);
    // Checked after the request for the source, which would have left a graph behind had it
    // created one for the unknown context.
    EXPECT_EQ(vxl_gl_scenegraph_getscenegraph_if_exists(none), nullptr);
}

TEST_F(MaterialObject, ShadowValuesAndParamsReachTheShader)
{
    vxl_gl_material *m = material();
    ASSERT_NE(m, nullptr);
    shape({"@shape", "plane", "@scale", "4", "4", "1", "@material", material_name(), "@lighting_enable", "1"});
    light({"@direction", "-1", "0", "-1", "@shadows", "1"});
    frame();
    frame();
    ASSERT_EQ(m->rebuild, 0) << errors();
    // The shadow settings travel as one parameter with three values, and the last of them follows
    // shadow_hard, as the next frame shows.
    const std::vector<float> vsm = fragment_value(m, "vsm_params");
    ASSERT_EQ(vsm.size(), 3u);
    EXPECT_FLOAT_EQ(vsm[0], 0.003f);
    EXPECT_FLOAT_EQ(vsm[1], 0.0002f);
    EXPECT_FLOAT_EQ(vsm[2], 0.7f);
    vxl_attr_setfloat(m, gensym("shadow_hard"), 1.0);
    frame();
    // A hardness of 1.0 is uploaded as 0.999. Unlike an index, at() throws when the parameter is
    // missing and the vector is empty.
    EXPECT_FLOAT_EQ(fragment_value(m, "vsm_params").at(2), 0.999f);

    // A value set by "param" survives a rebuild.
    vxl_attr_setsym(m, gensym("diffuse_model"), gensym("oren_nayer"));
    frame();
    // The value is set after the build with oren_nayer, whose definition gives roughness a default
    // of 1.0. The rebuild reads that definition again, so 0.25 afterwards means that the set value
    // was carried over.
    send(m, "param", {S("roughness"), F(0.25)});
    object_method(m, gensym("rebuild"));
    frame();
    EXPECT_EQ(m->rebuild, 0);
    EXPECT_EQ(fragment_value(m, "roughness"), std::vector<float>{0.25f});
    EXPECT_TRUE(console.texts(QOR_CONSOLE_ERROR).empty()) << errors();
}

TEST_F(MaterialObject, WithoutLightsNoLightListIsMadeOrSent)
{
    vxl_gl_material *m = material();
    ASSERT_NE(m, nullptr);
    shape({"@shape", "sphere", "@material", material_name()});
    frame();
    ASSERT_EQ(m->rebuild, 0) << errors();
    // The material shader's own parameters are counted against the uniforms in use. Lights would
    // add theirs to the uniforms, so with no light in the scene the two counts must be equal.
    vxl_gl_material_param_list *own = vxl_gl_material_shader_get_params(m->material_shader, nullptr);
    ASSERT_NE(own, nullptr);
    long mine = 0, all = 0;
    vxl_gl_material_param_list_funall(own, [](vxl_gl_material_param *, void *n) { ++*static_cast<long *>(n); }, &mine);
    vxl_gl_material_param_list_funall(m->uniforms, [](vxl_gl_material_param *, void *n) { ++*static_cast<long *>(n); },
                                      &all);
    EXPECT_EQ(all, mine) << "only the material's parameters";
}

TEST_F(MaterialObject, ShadowSamplersBindOnlyTheirLightsMapsOnUsableUnits)
{
    vxl_gl_material *m = material();
    ASSERT_NE(m, nullptr);
    shape({"@shape", "plane", "@material", material_name(), "@lighting_enable", "1"});
    light({"@shadows", "1"});
    frame();
    frame();
    ASSERT_EQ(m->rebuild, 0) << errors();
    // Lights are numbered from 1, so the map of the only light is shadowMap1.
    vxl_gl_material_param *map = param(m->uniforms, "shadowMap1");
    ASSERT_NE(map, nullptr);
    // The unit is checked before it is used as an index in the two lines below.
    ASSERT_TRUE(map->unit >= 0 && map->unit < VXL_GL_SHADER_UNITS);
    EXPECT_NE(m->shader->units[map->unit], nullptr);
    // The shader uses the light's map without owning it.
    EXPECT_EQ(m->shader->owned[map->unit], 0);

    // Numbers of no light, and units outside the shader's, bind nothing.
    const struct {
        const char *name, *texture;
        int64_t unit;
        long posts;
    } rows[] = {
        {"shadowMap0", "", 5, 0}, {"shadowMap2", "", 5, 0}, {"shadowMap-1", "", 5, 0},
        {"shadowMap1", "", -1, 0}, {"shadowMap1", "", 40, 0}, {"shadowMap1", "mo_tex", 32, 1},
        {"shadowMap1", "mo_tex", -1, 1},
    };
    standins.make_real("vxl_gl_texture", "mo_tex", ctx.c_str());
    for (const auto &r : rows) {
        // Unit 5 is the one watched. It is emptied for each row, so anything found there was bound
        // by this row.
        m->shader->units[5] = nullptr;
        vxl_gl_material_param_list *list = vxl_gl_material_param_list_new();
        vxl_gl_material_param *p = vxl_gl_material_param_new(gensym(r.name), gensym(r.name), gensym("sampler2D"));
        p->texture = gensym(r.texture);
        p->unit = r.unit;
        vxl_gl_material_param_list_add_name(list, p);
        // Replaces the list of the row before, so the bind below sees this one parameter.
        object_method(m, gensym("set_uniforms"), list);
        console.lines.clear();
        // Binds the uniforms directly instead of drawing a frame, so no build can replace the list
        // that was just set.
        vxl_gl_material_bind_uniforms(m);
        EXPECT_EQ(m->shader->units[5], nullptr) << r.name << " " << r.unit;
        EXPECT_EQ(posts_with("vxl.gl.material: invalid texture unit"), r.posts) << r.name << " " << r.unit;
    }
}

// Three inputs take units 0 to 2; the map of the second light, the one that
// casts shadows, comes after them.
TEST_F(MaterialObject, AShadowMapTakesTheUnitAfterTheInputs)
{
    vxl_gl_material *m = material();
    ASSERT_NE(m, nullptr);
    for (const char *input : {"diffuse_texture", "specular_texture", "ambient_texture"}) {
        const std::string name = unique("mo_input");
        standins.make_real("vxl_gl_texture", name.c_str(), ctx.c_str());
        // Each input gets a texture of its own and asks for a new definition; all three are
        // written by the first frame together.
        send(m, input, {S(name.c_str())});
    }
    shape({"@shape", "sphere", "@material", material_name(), "@lighting_enable", "1"});
    light({"@direction", "-1", "0", "0"});
    // The second light is the one with shadows. Maps are named by the light's number and not by
    // counting maps, so this gives shadowMap2 and no shadowMap1.
    light({"@direction", "0", "0", "-1", "@shadows", "1"});
    frame();
    frame();
    ASSERT_EQ(m->rebuild + m->generate, 0) << errors();
    EXPECT_STREQ(m->type->s_name, "vxl.material.lambert.blinn.ambient.diffuse.specular");
    vxl_gl_material_param *map = param(m->uniforms, "shadowMap2");
    ASSERT_NE(map, nullptr);
    // The three inputs use units 0, 1 and 2, so 3 is the next one. A lower unit would replace an
    // input's texture.
    EXPECT_EQ(map->unit, 3);
    EXPECT_EQ(param(m->uniforms, "shadowMap1"), nullptr);
    for (const char *kind : {"ambient", "diffuse", "specular"}) {
        vxl_gl_material_param *p = param(m->uniforms, kind);
        ASSERT_NE(p, nullptr) << kind;
        // Which input gets which unit is left open here; it matters that each stays below the
        // map's unit and has a texture bound.
        EXPECT_LT(p->unit, 3) << kind;
        EXPECT_NE(m->shader->units[p->unit], nullptr) << kind;
    }
    EXPECT_TRUE(console.texts(QOR_CONSOLE_ERROR).empty()) << errors();
}

TEST_F(MaterialObject, EveryModelRendersWithoutAGlError)
{
    // Each diffuse model runs with blinn and each further specular model with lambert, so a
    // failing row points to one model.
    const struct {
        const char *diffuse, *specular;
    } rows[] = {{"lambert", "blinn"}, {"oren_nayer", "blinn"}, {"toon", "blinn"},       {"minnaert", "blinn"},
                {"lambert", "phong"}, {"lambert", "toon"},     {"lambert", "ward"},     {"lambert", "cook_torrance"}};
    vxl_gl_material *m = material();
    ASSERT_NE(m, nullptr);
    shape({"@shape", "sphere", "@scale", "0.6", "0.6", "0.6", "@material", material_name(), "@lighting_enable", "1"});
    light({"@direction", "-1", "0", "0"});
    for (const auto &r : rows) {
        // The error list is compared as a whole, so lines from the model before must not remain.
        console.lines.clear();
        vxl_attr_setsym(m, gensym("diffuse_model"), gensym(r.diffuse));
        vxl_attr_setsym(m, gensym("specular_model"), gensym(r.specular));
        frame();
        frame();
        EXPECT_EQ(m->rebuild + m->generate, 0) << r.diffuse << " " << r.specular;
        EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{}) << r.diffuse << " " << r.specular;
        // The light comes from +x, so the right half must not be black: a shader that builds but
        // draws nothing would fail here.
        EXPECT_GT(brightness(32, 64), 0) << r.diffuse << " " << r.specular;
    }
}

// A box over a plane, lit at 45 degrees from +x and seen from above: its
// shadow falls on the plane left of it, which stays as bright without
// shadows, as does the plane right of the box either way.
TEST_F(MaterialObject, AShadowingLightDarkensThePlaneUnderTheBox)
{
    // Indexed by the shadows setting: element 1 holds the sums with shadows, element 0 those
    // without.
    long shaded[2] = {}, open[2] = {};
    for (long shadows : {1L, 0L}) {
        // Each round has its own material, plane, box and light, so nothing built for shadows is
        // used again in the round without them.
        vxl_gl_material *m = material();
        ASSERT_NE(m, nullptr);
        void *plane = shape({"@shape", "plane", "@scale", "4", "4", "1", "@material", material_name(),
                             "@lighting_enable", "1"});
        void *cube = shape({"@shape", "cube", "@position", "0", "0", "0.25", "@scale", "0.25", "0.25", "0.25",
                            "@material", material_name(), "@lighting_enable", "1"});
        // The light travels towards -x and down by the same amount, so the raised box throws its
        // shadow to the left.
        vxl_gl_light *l = light({"@direction", "-1", "0", "-1", "@shadowrange", "2", "@shadows", shadows ? "1" : "0"});
        frame();
        frame();
        frame();
        // Two patches of 10 by 12 pixels at the same height: columns 6 to 15 left of the box,
        // where the shadow falls, and columns 46 to 55 to the right of it.
        shaded[shadows] = brightness(6, 16, 26, 38);
        open[shadows] = brightness(46, 56, 26, 38);
        // Disabled and not freed. Otherwise the shapes and the light of the first round would be
        // drawn again in the second and change its sums.
        for (void *o : {plane, cube, static_cast<void *>(l)})
            vxl_attr_setlong(o, gensym("enable"), 0);
    }
    // The shadow has to take away more than a fifth: if the patch sums to 10000 without shadows,
    // it must stay below 8000 with them.
    EXPECT_LT(shaded[1] * 10, shaded[0] * 8) << "with " << shaded[1] << ", without " << shaded[0] << errors();
    // The right patch may differ by 5 percent between the rounds, so that shadows do not darken
    // the whole plane.
    EXPECT_NEAR(double(open[1]), double(open[0]), 0.05 * double(open[0]));
    // Both comparisons would mean little on a black plane, so the open patch must have some light.
    EXPECT_GT(open[0], 0);
}

TEST_F(MaterialObject, AScriptErrorInAnyStageKeepsThePreviousShaderUntilTheNextGoodBuild)
{
    vxl_gl_material *m = material();
    ASSERT_NE(m, nullptr);
    shape({"@shape", "sphere", "@material", material_name(), "@lighting_enable", "1"});
    light({"@direction", "-1", "0", "0"});
    frame();
    ASSERT_EQ(m->rebuild, 0) << errors();
    // Takes the Lua state the material system itself uses, so replaced functions take effect in
    // the next bind.
    auto *L = static_cast<lua_State *>(object_method(vxl_gl_material_system_get()->lua, gensym("getstate")));
    auto run = [&](const std::string &chunk) {
        // An ASSERT in the lambda leaves the lambda, not the test. The stack is emptied so that
        // the chunks leave nothing for the system's own calls.
        ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1);
        lua_settop(L, 0);
    };
    // Each row breaks one function that a bind calls. The flag tells which kind of work fails, and
    // so which of the two flags must stay up.
    const struct {
        const char *global, *text;
        bool definition; // a definition generation, else a shader build
    } rows[] = {
        {"material", "error generating material: broken material", true},
        {"generate", "error generating material: broken generate", false},
        {"light_params", "error setting light parameters: broken light_params", false},
        {"mtl_params", "error setting material parameters: broken mtl_params", false},
    };
    for (const auto &r : rows) {
        const uint64_t program = vxl_gl_shader_get_program_handle(m->shader);
        // The function is saved in another global and replaced by one that raises at level 0, so
        // the message has no position in front of it.
        run(std::string("saved_stage = ") + r.global + "; " + r.global + " = function() error('broken " + r.global +
            "', 0) end");
        console.lines.clear();
        // A definition is written only after a change in the settings. The flag is 0 at this
        // point, so the model becomes phong, which differs from blinn; the other rows ask for a
        // build directly.
        if (r.definition)
            vxl_attr_setsym(m, gensym("specular_model"), gensym(m->generate ? "blinn" : "phong"));
        else
            object_method(m, gensym("rebuild"));
        frame();
        EXPECT_EQ(posts_with(r.text), 1) << r.global << errors();
        // The work that failed stays pending.
        EXPECT_EQ(r.definition ? m->generate : m->rebuild, 1) << r.global;
        // The same handle as before shows that the material still draws with the last good
        // program.
        EXPECT_EQ(vxl_gl_shader_get_program_handle(m->shader), program) << r.global;
        run(std::string(r.global) + " = saved_stage; saved_stage = nil");
        // Nothing is requested again here: with the function put back, the pending flag alone
        // makes this frame finish the work.
        frame();
        EXPECT_EQ(m->generate + m->rebuild, 0) << r.global << errors();
    }
}

} // namespace
