// The shader descriptions the generator writes, byte for byte against the
// texts under golden/, each loaded into a shader that compiles and links.
// VEXIL_UPDATE_GOLDEN=1 in the environment writes the texts instead.
#include "material_system_fixture.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using test::S;

class MaterialGolden : public test::material_system_test {
protected:
    void expect_golden(const std::string &file, const std::string &text)
    {
        const std::string path = std::string(VEXIL_GOLDEN_DIR) + "/" + file;
        if (std::getenv("VEXIL_UPDATE_GOLDEN")) {
            std::ofstream(path, std::ios::binary) << text;
            return;
        }
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        const std::string golden{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(text, golden) << file;
        expect_links(text);
    }
    // The description loads into a shader whose programs compile and link.
    void expect_links(const std::string &text)
    {
        console.lines.clear();
        auto *x = static_cast<vxl_gl_shader *>(vxl_object_new(gensym("vxl_gl_shader"), gensym("")));
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(vxl_gl_shader_read_buffer(x, text.c_str()), VXL_ERR_NONE);
        // Binding needs a scene for the state parameters; compiling and
        // linking need only GL.
        EXPECT_EQ(vxl_gl_shader_compile(x), VXL_ERR_NONE);
        EXPECT_EQ(vxl_gl_shader_link(x), VXL_ERR_NONE);
        EXPECT_NE(vxl_gl_shader_get_program_handle(x), 0u);
        vxl_object_free(x);
        EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{});
    }
};

TEST_F(MaterialGolden, TheDefaultMaterialWithTheDefaultLight)
{
    expect_golden("default.vxs", generate("golden_none"));
}

TEST_F(MaterialGolden, TwoLightsTheSecondAShadowedDirectionalOne)
{
    light("golden_two", "point");
    light("golden_two", "directional", 1);
    expect_golden("two_lights.vxs", generate("golden_two"));
}

TEST_F(MaterialGolden, ThreeTargets)
{
    call("set_targets", {test::L(3)});
    expect_golden("targets3.vxs", generate("golden_none"));
}

TEST_F(MaterialGolden, ExponentialFogOnAMaterialThatNeverReadsTheLightDirection)
{
    call("set_fog_type", {S("exp")});
    call("setmaterial", {S("golden_unlit"), S("void main() { vxl_Material.color = vxl_Material.diffuse; }")});
    expect_golden("fog_exp.vxs", generate("golden_none"));
}

TEST_F(MaterialGolden, AVertexDisplacementHeightmap)
{
    call("setmaterial", {S("golden_vtf"), S(R"(uniform samplerVxl0 vtf;
void main()
{
    vec3 Nn = normalize(gl_NormalMatrix * vxl_Surface.filtered_normal);
    accumulate {
        vec3 L = normalize(vxl_Surface.toLight);
        vxl_Material.color += vxl_Material.diffuse * vxl_Light.diffuse * lambertian(Nn, L);
    }
}
)")});
    expect_golden("vtf.vxs", generate("golden_none"));
}

} // namespace
