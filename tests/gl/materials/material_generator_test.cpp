// The writer of material definitions, reached through the generator
// script's global "material": the names of model, texture and option
// combinations, the uniforms and units of their definitions, and code that
// compiles with the scene's lights.
#include "material_system_fixture.hpp"

#include <gmock/gmock.h>

#include <string>

namespace {

using test::O;
using test::S;
using ::testing::HasSubstr;
using ::testing::Not;

// The script keeps models, slots and options in its own state between calls, so SetUp and the
// table loops reset it before they build a definition. The helpers run a chunk of calls and return
// its result as a string.
class MaterialGenerator : public test::material_system_test {
protected:
    void SetUp() override
    {
        material_system_test::SetUp();
        // The reset returns nothing, which lua() gives back as "nil"; any other text would be a
        // script error.
        ASSERT_EQ(lua("material('reset')"), "nil");
    }
    // The name and the declared uniforms ("name:type=default", in order)
    // after the chunk's calls.
    std::string name_and_uniforms(const std::string &calls)
    {
        // The definition is built first and the name is put in front of the uniforms found in it.
        // The pattern wants name, type and default in exactly this order, so a parameter written
        // otherwise would be missing from the result. The raw string needs its own delimiter
        // because the pattern contains a closing bracket followed by a quote, which would end a
        // plain one.
        return lua(calls + R"lua(
            local text = material('get_material')
            local out = { material('get_name') }
            for n, t, d in text:gmatch('<param name="([^"]*)" type="([^"]*)" default="([^"]*)" />') do
                out[#out + 1] = n .. ':' .. t .. '=' .. d
            end
            return table.concat(out, ' '))lua");
    }
    std::string definition_text(const std::string &calls) { return lua(calls + " return material('get_material')"); }
};

TEST_F(MaterialGenerator, SettingsGiveTheNameAndUniformsOfTheirDefinition)
{
    // For samplers the default is the texture unit, counted from 0, and the floats follow the slot
    // samplers. In the oren_nayer row, diffuse takes unit 0 and the environment that fresnel
    // brings takes unit 1, then come eta, fresnel and roughness. In the row with five slots,
    // glossmap sorts between emission and specular and takes unit 3, although the definition's
    // name does not mention it. Rows that switch something on and off again must end at the
    // default name with no uniforms left.
    const struct {
        const char *calls, *expected;
    } rows[] = {
        {"", "vxl.material.lambert.blinn"},
        {"material('material_type', 'diffuse', 'oren_nayer') material('enable_texture', 'diffuse', true) "
         "material('set_option', 'fresnel', true)",
         "vxl.material.oren_nayer.blinn.diffuse.fresnel diffuse:samplerVxl0=0 environment:samplerVxl1=1 "
         "eta:float=1.2 fresnel:float=0.3 roughness:float=1.0"},
        // An unknown model or component keeps what was there.
        {"material('material_type', 'diffuse', 'toon') material('material_type', 'diffuse', 'nope') "
         "material('material_type', 'glossy', 'phong')",
         "vxl.material.toon.blinn diffuse_size:float=0.3 diffuse_smooth:float=0.1"},
        {"material('material_type', 'diffuse', 'minnaert') material('material_type', 'specular', 'toon')",
         "vxl.material.minnaert.toon darkness:float=0.3 specular_size:float=0.3 specular_smooth:float=0.1"},
        // The lookup table takes the unit after the slots.
        {"material('material_type', 'diffuse', 'oren_nayer_lut') material('material_type', 'specular', 'ward') "
         "material('enable_texture', 'specular', true)",
         "vxl.material.oren_nayer_lut.ward.specular specular:samplerVxl0=0 roughness:float=1.0 "
         "ONlut:sampler2D=1"},
        // Slots in byte order of their names; the name lists four of them in
        // its own order; "shininess" is the glossmap.
        {"for _, s in ipairs({'specular', 'shininess', 'emission', 'diffuse', 'ambient'}) do "
         "material('enable_texture', s, true) end material('material_type', 'specular', 'cook_torrance')",
         "vxl.material.lambert.cook_torrance.emission.ambient.diffuse.specular ambient:samplerVxl0=0 "
         "diffuse:samplerVxl1=1 emission:samplerVxl2=2 glossmap:samplerVxl3=3 specular:samplerVxl4=4"},
        {"material('enable_texture', 'diffuse', true) material('enable_texture', 'diffuse', false)",
         "vxl.material.lambert.blinn"},
        {"material('set_option', 'parallax', true) material('set_option', 'bump', true)",
         "vxl.material.lambert.blinn.bump.parallax heightmap:samplerVxl0=0 normals:samplerVxl1=1 "
         "height:float=0.1"},
        // vtf_normals takes the heightmap away and reads the vertex texture.
        {"material('set_option', 'parallax', true) material('set_option', 'vtf_normals', true)",
         "vxl.material.lambert.blinn.bump.parallax.vtf_normals vtf:samplerVxl0=0 height:float=0.1"},
        {"material('set_option', 'vtf', true) material('set_option', 'vtf', false)", "vxl.material.lambert.blinn"},
        {"material('set_option', 'fresnel', true) material('set_option', 'cubemap', true) "
         "material('set_option', 'cubemap', false)",
         "vxl.material.lambert.blinn.fresnel environment:samplerVxl0=0 eta:float=1.2 fresnel:float=0.3"},
        {"material('set_option', 'cubemap', true) material('set_option', 'cubemap', false)",
         "vxl.material.lambert.blinn"},
        // Reset forgets models, slots and options.
        {"material('material_type', 'specular', 'phong') material('set_option', 'fresnel', true) "
         "material('reset')",
         "vxl.material.lambert.blinn"},
    };
    for (const auto &r : rows) {
        // Without this, options from the row before would carry over into the expected name.
        ASSERT_EQ(lua("material('reset')"), "nil");
        EXPECT_EQ(name_and_uniforms(r.calls), r.expected) << r.calls;
    }
}

// Whole definition texts, byte for byte against golden/.
TEST_F(MaterialGenerator, DefinitionTextsAreStable)
{
    // These rows cover what the name and uniform check cannot see, such as the shader code inside
    // the definition. A deliberate change to the script's output needs the golden files changed
    // with it.
    const struct {
        const char *file, *calls;
    } rows[] = {
        {"oren_nayer_blinn_diffuse_fresnel.vmtl",
         "material('material_type', 'diffuse', 'oren_nayer') material('enable_texture', 'diffuse', true) "
         "material('set_option', 'fresnel', true)"},
        {"fresnel_cubemap.vmtl", "material('set_option', 'fresnel', true) material('set_option', 'cubemap', true)"},
        {"all_slots_parallax_bump.vmtl",
         "for _, s in ipairs({'diffuse', 'specular', 'shininess', 'ambient', 'emission'}) do "
         "material('enable_texture', s, true) end material('set_option', 'parallax', true) "
         "material('set_option', 'bump', true) material('material_type', 'specular', 'toon')"},
        {"vtf_normals.vmtl", "material('set_option', 'vtf_normals', true)"},
    };
    for (const auto &r : rows) {
        ASSERT_EQ(lua("material('reset')"), "nil");
        expect_text_of(r.file, definition_text(r.calls));
    }
}

TEST_F(MaterialGenerator, ACubeMapEnvironmentIsReadAsACube)
{
    // Fresnel brings the environment and cubemap changes how it is read. The environment is the
    // only sampler here, so its default is unit 0.
    const std::string text = definition_text(
        "material('set_option', 'fresnel', true) material('set_option', 'cubemap', true)");
    EXPECT_THAT(text, HasSubstr("<param name=\"environment\" type=\"samplerCube\" default=\"0\" />"));
    EXPECT_THAT(text, HasSubstr("uniform samplerCube environment;"));
    EXPECT_THAT(text, HasSubstr("mix(textureCube(environment, Reflect), textureCube(environment, Refract), fresnel)"));
    // The environment colour must also be used in the result, not just declared and sampled.
    EXPECT_THAT(text, HasSubstr("* mat_diffuse * env;"));
    // The lookup for flat environment maps must be gone completely, since the sampler is now a
    // cube.
    EXPECT_THAT(text, Not(HasSubstr("sphere_map")));
}

TEST_F(MaterialGenerator, TheDefinitionIsAMaterialFileWithItsTextures)
{
    // The lookup table model is chosen because it is the one whose definition also has to carry a
    // texture file.
    const std::string text = definition_text("material('material_type', 'diffuse', 'oren_nayer_lut')");
    EXPECT_THAT(text, HasSubstr("<vexilmaterial name=\"vxl.gl.material.autogenerated\">"));
    EXPECT_THAT(text, HasSubstr("<description>automatically generated material</description>"));
    // The texture must have the sampler's name, ONlut, or the loaded image would have no uniform
    // to go to.
    EXPECT_THAT(text, HasSubstr("<texture name=\"ONlut\" file=\"oren-nayer.lut.exr\" rectangle=\"0\" "
                                "filter=\"none none\" wrap=\"clampedge clampedge\" mipmap=\"none\" "
                                "anisotropy=\"0\" />"));
    EXPECT_THAT(text, HasSubstr("<material name=\"vxl.material.oren_nayer_lut.blinn\">"));
    // The material system reads it as a definition under that name.
    ASSERT_EQ(vxl_gl_material_system_read_source(text.c_str()), VXL_ERR_NONE);
    // A non-null answer shows that the text was parsed and stored under the name the script gave
    // it.
    EXPECT_NE(vxl_gl_material_system_get_material_code(gensym("vxl.material.oren_nayer_lut.blinn")), nullptr);
}

// The definitions of every model and option compile and link with a
// shadowed light and a plain one, loaded as the material would load them.
TEST_F(MaterialGenerator, EveryModelAndOptionBuildsAShaderThatLinks)
{
    // The lights belong to the graph name that generate() gets further down, so the shaders are
    // built with light code as well.
    light("gen_links", "point");
    light("gen_links", "directional", 1);
    // Each model appears in at least one row, apart from the lookup table one, rather than every
    // pairing of diffuse and specular models.
    const char *const rows[] = {
        "material('material_type', 'diffuse', 'lambert') material('material_type', 'specular', 'blinn')",
        "material('material_type', 'diffuse', 'oren_nayer') material('material_type', 'specular', 'phong')",
        // The lookup table's file needs a reader the tests do not have.
        "material('material_type', 'specular', 'toon')",
        "material('material_type', 'diffuse', 'toon') material('material_type', 'specular', 'ward')",
        "material('material_type', 'diffuse', 'minnaert') material('material_type', 'specular', 'cook_torrance')",
        "for _, s in ipairs({'diffuse', 'specular', 'shininess', 'ambient', 'emission'}) do "
        "material('enable_texture', s, true) end",
        "material('set_option', 'fresnel', true)",
        "material('set_option', 'fresnel', true) material('set_option', 'cubemap', true)",
        "material('set_option', 'bump', true)",
        "material('set_option', 'bump', true) material('set_option', 'parallax', true)",
        "material('set_option', 'parallax', true)",
        "material('set_option', 'vtf', true)",
        "material('set_option', 'vtf_normals', true)",
    };
    for (const char *calls : rows) {
        ASSERT_EQ(lua("material('reset')"), "nil");
        const std::string text = definition_text(calls);
        // The order matters. The text is stored first, then the name is asked from the script
        // while it still holds this row's settings, then the definition is loaded by that name.
        // After the next reset the script would answer with the default name.
        ASSERT_EQ(vxl_gl_material_system_read_source(text.c_str()), VXL_ERR_NONE) << calls;
        const std::string name = lua("return material('get_name')");
        ASSERT_EQ(vxl_gl_material_system_initialize_material(sys, gensym(name.c_str())), VXL_ERR_NONE);
        // Passes 5 because the largest row switches on five slots, which take units 0 to 4.
        call("set_texunits", {test::L(5)});
        // Puts the row's calls into failures raised inside expect_links, which does not know the
        // row.
        SCOPED_TRACE(calls);
        const std::string description = generate("gen_links");
        EXPECT_THAT(description, HasSubstr("<vexilshader name=\"vxl.gl.material.vxs\">"));
        expect_links(description);
    }
}

// Loading a definition hands the script its code, defaults and textures; an
// unknown name selects the script's default material.
TEST_F(MaterialGenerator, LoadingADefinitionSetsTheScriptsMaterial)
{
    // The script that writes definitions and the one that builds shaders meet only through the
    // stored text: read_source stores it and initialize_material loads it by name.
    const std::string text = definition_text("material('material_type', 'diffuse', 'oren_nayer_lut')");
    ASSERT_EQ(vxl_gl_material_system_read_source(text.c_str()), VXL_ERR_NONE);
    ASSERT_EQ(vxl_gl_material_system_initialize_material(sys, gensym("vxl.material.oren_nayer_lut.blinn")),
              VXL_ERR_NONE);
    std::string description = generate("gen_load");
    // The default of 1.0 comes from the definition, so finding it here shows that the parameters
    // were handed over along with the code.
    EXPECT_THAT(description, HasSubstr("<param name=\"roughness\" type=\"float\" default=\"1.0\" />"));
    EXPECT_THAT(description, HasSubstr("<texture name=\"ONlut\" file=\"oren-nayer.lut.exr\""));
    EXPECT_THAT(description, HasSubstr("oren_nayer_lut(ONlut"));
    // An unknown name is no error for the caller. The fallback must also drop what the definition
    // before it brought, so ONlut may not appear any more.
    ASSERT_EQ(vxl_gl_material_system_initialize_material(sys, gensym("vxl.material.none_such")), VXL_ERR_NONE);
    description = generate("gen_load");
    EXPECT_THAT(description, Not(HasSubstr("ONlut")));
    EXPECT_THAT(description, HasSubstr("lambertian("));
    // A null system is answered with its own error code before any script runs.
    EXPECT_EQ(vxl_gl_material_system_initialize_material(nullptr, gensym("x")), VXL_ERR_INVALID_PTR);
    // A raising script function is posted and leaves the stack empty.
    ASSERT_EQ(lua("real_setmaterial = setmaterial function setmaterial() error('no material', 0) end"), "nil");
    // The function that raises is called while loading, so the failure comes back as a generic
    // error and is posted once.
    EXPECT_EQ(vxl_gl_material_system_initialize_material(sys, gensym("default")), VXL_ERR_GENERIC);
    EXPECT_EQ(errors_with("error generating material: no material"), 1);
    // A message left on the stack would pile up over repeated failures and shift the positions
    // later calls rely on.
    EXPECT_EQ(lua_gettop(L), 0);
    // Put back because the script's globals outlive the test.
    ASSERT_EQ(lua("setmaterial = real_setmaterial"), "nil");
}

TEST_F(MaterialGenerator, AnUnknownFunctionRaises)
{
    // lua() returns the error's text as its result, so it can be matched like any other answer.
    EXPECT_THAT(lua("material('no_such')"), HasSubstr("material: no function no_such"));
    // The same entry point with a known function succeeds, so the failure above comes from the
    // name and not from the way of calling.
    EXPECT_EQ(call("material", {S("get_name")}), VXL_ERR_NONE);
}

} // namespace
