// The shader descriptions the generator writes, byte for byte against the
// texts under golden/, each loaded into a shader that compiles and links.
// VEXIL_UPDATE_GOLDEN=1 in the environment writes the texts instead.
#include "material_system_fixture.hpp"

#include <string>
#include <vector>

namespace {

using test::S;

class MaterialGolden : public test::material_system_test {
protected:
    void expect_golden(const std::string &file, const std::string &text)
    {
        expect_text_of(file, text);
        expect_links(text);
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
