// The GLSL back-end on the binary's 64x64 context: programs of a description
// compiled with the sampler preamble, linked (also of one program, and with a
// geometry program), bound with their uniforms and vertex attributes, and
// the pixels a full-viewport quad draws through them.
#include "shader_glsl_fixture.hpp"

#include <string>
#include <vector>

namespace {

using test::F;
using test::S;
using test::passthrough_vertex;

class ShaderGlsl : public test::glsl_test {};

TEST_F(ShaderGlsl, AUserColourUniformColoursTheQuadAndAChangeShowsAtTheNextBind)
{
    vxl_gl_shader *x = shader(description(R"(<param name="tint" type="vec4" default="1 0 0 1"/>)",
                                          {{"tint", "fp"}}, passthrough_vertex,
                                          "uniform vec4 tint; void main() { gl_FragColor = tint; }"));
    EXPECT_TRUE(test::near(draw(x), {255, 0, 0}, 2));
    std::vector<qor_atom> blue = {F(0), F(0), F(1), F(1)};
    ASSERT_EQ(vxl_gl_shader_do_setparam(x, test::sym("tint"), 4, blue.data()), VXL_ERR_NONE);
    EXPECT_TRUE(test::near(draw(x), {0, 0, 255}, 2));
}

} // namespace
