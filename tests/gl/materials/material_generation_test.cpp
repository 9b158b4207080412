// Definitions written from a material's generator settings: what the C side
// hands the generator, the heightmap rules, and script errors that leave the
// settings as they were.
#include "material_system_fixture.hpp"
#include "vexil/gl_material.h"

#include <memory>
#include <string>

namespace {

// Calls the C destroy function, so the generator settings are released when the fixture ends or
// when a row swaps them with reset().
struct settings_deleter {
    void operator()(vxl_gl_material_generator *x) const { vxl_gl_material_generator_destroy(x); }
};
using settings_ptr = std::unique_ptr<vxl_gl_material_generator, settings_deleter>;

class MaterialGeneration : public test::material_system_test {
public:
    // Created together with the fixture object, before SetUp runs. Tests that go through several
    // rows replace it with fresh settings, because entries switched on in one row would otherwise
    // show up in the name of the next.
    settings_ptr settings{vxl_gl_material_generator_create()};

    void texture(const char *kind, long on) { vxl_gl_material_generator_texture(settings.get(), gensym(kind), on); }
    void option(const char *name, long on) { vxl_gl_material_generator_option(settings.get(), gensym(name), on); }

protected:

    // The restore is conditional because some tests put the real function back themselves and set
    // saved_material to nil; copying that nil over "material" would lose the function for the
    // tests that follow.
    void TearDown() override
    {
        // The script's globals outlive the test.
        lua("if saved_material then material = saved_material; saved_material = nil end");
        material_system_test::TearDown();
    }
    // Replaces the global "material" by one that runs the chunk (with fn and
    // the arguments as ...) in front of the real one.
    void intercept(const std::string &chunk)
    {
        // A chunk that returns or raises keeps the real function from being called; one that falls
        // through passes the call on. The wrapper looks up saved_material at call time, so a
        // second intercept must wait until the first is undone: otherwise saved_material would be
        // the first wrapper, which would then call itself without end.
        ASSERT_EQ(lua("saved_material = material; material = function(fn, ...) " + chunk +
                      " return saved_material(fn, ...) end"),
                  "nil");
    }
    std::string generated_code(qor_symbol *name)
    {
        return code_of(vxl_gl_material_system_get_material_code(name));
    }
};

TEST_F(MaterialGeneration, SettingsBecomeAStoredDefinitionOfTheirName)
{
    ASSERT_TRUE(settings);
    // The lambdas capture nothing, so they convert to plain function pointers and get the fixture
    // as an argument.
    const struct {
        void (*apply)(MaterialGeneration &);
        const char *name;
    } rows[] = {
        {[](MaterialGeneration &) {}, "vxl.material.lambert.blinn"},
        {[](MaterialGeneration &t) {
             // Expects the plain model name, which holds only while no lookup table was found;
             // OrenNayarTakesItsTableWhileTheTableWasFound accepts both cases.
             vxl_gl_material_generator_set_model(t.settings.get(), gensym("diffuse"), gensym("oren_nayer"));
             t.texture("diffuse", 1);
             t.option("fresnel", 1);
         },
         "vxl.material.oren_nayer.blinn.diffuse.fresnel"},
        // An entry switched off stays in the list and must reach the script
        // as false, not as a number (which Lua takes for true).
        {[](MaterialGeneration &t) {
             t.texture("specular", 1);
             t.texture("specular", 0);
             t.texture("emission", 1);
             vxl_gl_material_generator_set_model(t.settings.get(), gensym("specular"), gensym("phong"));
         },
         "vxl.material.lambert.phong.emission"},
        {[](MaterialGeneration &t) {
             t.option("bump", 1);
             t.option("bump", 0);
         },
         "vxl.material.lambert.blinn"},
    };
    for (const auto &r : rows) {
        settings.reset(vxl_gl_material_generator_create());
        r.apply(*this);
        EXPECT_EQ(vxl_gl_material_system_generate(settings.get()), VXL_ERR_NONE);
        // Generating writes the resulting name into the settings, and that same name is then the
        // key under which the stored code is looked up.
        EXPECT_STREQ(settings->name->s_name, r.name);
        EXPECT_NE(generated_code(settings->name), "(none)") << r.name;
    }
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{});
}

TEST_F(MaterialGeneration, OrenNayarTakesItsTableWhileTheTableWasFound)
{
    vxl_gl_material_generator_set_model(settings.get(), gensym("diffuse"), gensym("oren_nayer"));
    ASSERT_EQ(vxl_gl_material_system_generate(settings.get()), VXL_ERR_NONE);
    // The expected name depends on whether the system found the table, so the test passes with or
    // without the table's file.
    EXPECT_STREQ(settings->name->s_name, vxl_gl_material_system_oren_nayer_lut() ? "vxl.material.oren_nayer_lut.blinn"
                                                                                  : "vxl.material.oren_nayer.blinn");
}

TEST_F(MaterialGeneration, HeightmapModesFollowTheNormalsEntry)
{
    // The generator may rewrite the mode itself. With normals on, "vtf_normals" is turned into
    // "vtf", which mode_after checks in the settings and the name shows as ".bump.vtf".
    const struct {
        const char *mode;
        bool normals;
        const char *name, *warning, *mode_after;
    } rows[] = {
        {"parallax", false, "vxl.material.lambert.blinn",
         "vxl.gl.material: heightmap_mode parallax requires a normals texture, ignoring heightmap texture.",
         "parallax"},
        {"parallax", true, "vxl.material.lambert.blinn.bump.parallax", nullptr, "parallax"},
        {"vtf", false, "vxl.material.lambert.blinn.vtf", nullptr, "vtf"},
        {"vtf_normals", true, "vxl.material.lambert.blinn.bump.vtf",
         "vxl.gl.material: heightmap_mode vtf_normals not compatible with normal map, using heightmap_mode vtf.",
         "vtf"},
        {"vtf_normals", false, "vxl.material.lambert.blinn.bump.vtf_normals", nullptr, "vtf_normals"},
    };
    for (const auto &r : rows) {
        settings.reset(vxl_gl_material_generator_create());
        texture("heightmap", 1);
        settings->heightmap_mode = gensym(r.mode);
        if (r.normals) {
            // The settings do not link the two, so the bump option is switched on by hand next to
            // the normals texture.
            texture("normals", 1);
            option("bump", 1);
        }
        // Each row compares the complete list of posts, so lines from the row before must be gone.
        console.lines.clear();
        ASSERT_EQ(vxl_gl_material_system_generate(settings.get()), VXL_ERR_NONE) << r.mode;
        EXPECT_STREQ(settings->name->s_name, r.name) << r.mode;
        EXPECT_STREQ(settings->heightmap_mode->s_name, r.mode_after) << r.mode;
        const std::vector<std::string> posts = console.texts(QOR_CONSOLE_POST);
        if (r.warning)
            EXPECT_EQ(posts, std::vector<std::string>{r.warning}) << r.mode;
        else
            EXPECT_EQ(posts, std::vector<std::string>{}) << r.mode;
    }
}

TEST_F(MaterialGeneration, AScriptErrorInAnyStepKeepsTheSettingsName)
{
    // One row for each script function that generating calls. Both a texture and an option are
    // switched on, so that enable_texture and set_option are really reached.
    for (const char *step : {"reset", "material_type", "enable_texture", "set_option", "get_name", "get_material"}) {
        settings.reset(vxl_gl_material_generator_create());
        texture("diffuse", 1);
        option("fresnel", 1);
        // Level 0 keeps Lua from putting the chunk's position in front of the message, so the text
        // after the prefix is exactly "broken reset" and so on.
        intercept(std::string("if fn == '") + step + "' then error('broken " + step + "', 0) end");
        console.lines.clear();
        EXPECT_EQ(vxl_gl_material_system_generate(settings.get()), VXL_ERR_GENERIC) << step;
        // Fresh settings are called "default", so the name shows that a failed run wrote nothing
        // back, even when the error came as late as get_material.
        EXPECT_STREQ(settings->name->s_name, "default") << step;
        EXPECT_EQ(errors_with(std::string("error generating material: broken ") + step), 1) << step;
        // Undone before the next step intercepts again, and before the good run below.
        lua("material = saved_material; saved_material = nil");
        // The next good run writes the definition.
        EXPECT_EQ(vxl_gl_material_system_generate(settings.get()), VXL_ERR_NONE) << step;
        EXPECT_STREQ(settings->name->s_name, "vxl.material.lambert.blinn.diffuse.fresnel") << step;
    }
}

TEST_F(MaterialGeneration, NoDefinitionTextIsReportedAndTheNameStillTaken)
{
    // Here the script answers without raising: a nil text is reported as an error, yet the call
    // still returns VXL_ERR_NONE and the name is taken.
    intercept("if fn == 'get_material' then return nil end");
    EXPECT_EQ(vxl_gl_material_system_generate(settings.get()), VXL_ERR_NONE);
    EXPECT_EQ(errors_with("ERROR GENERATING MATERIAL"), 1);
    EXPECT_STREQ(settings->name->s_name, "vxl.material.lambert.blinn");
    lua("material = saved_material; saved_material = nil");
    // A name that is not a string ends up as the empty symbol and replaces the name taken by the
    // run before. TearDown removes this second wrapper.
    intercept("if fn == 'get_name' then return false end");
    EXPECT_EQ(vxl_gl_material_system_generate(settings.get()), VXL_ERR_NONE);
    EXPECT_STREQ(settings->name->s_name, "");
}

} // namespace
