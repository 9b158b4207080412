// What the shader's exported functions and query messages answer when the
// C++ inside them throws: the allocation failure is injected through
// operator new, and the same call succeeds once memory is there again.
#include "shader_fixture.hpp"
#include "support/failing_allocation.hpp"

#include <functional>
#include <string>
#include <vector>

namespace {

using test::S;
using test::sy;

using ShaderBoundary = test::shader_test;

const char *const description = R"(<vexilshader>
  <param name="gain" type="float" default="0.5"/>
  <param name="unit" type="int" default="1"/>
  <language name="glsl">
    <bind param="gain" program="v"/><bind param="unit" program="f"/>
    <program name="v" type="vertex"><![CDATA[void main() {}]]></program>
    <program name="f" type="fragment"><![CDATA[void main() {}]]></program>
  </language>
</vexilshader>)";

TEST_F(ShaderBoundary, AnAllocationFailureInsideIsTheCallsFailedAnswer)
{
    vxl_gl_shader *x = shader();
    ASSERT_EQ(read(x, description), VXL_ERR_NONE);
    // The symbols are made first: making one allocates too. The program's
    // name is longer than a short string holds, so its cache key allocates.
    qor_symbol *glsl = sy("glsl"), *v = sy("a_vertex_program_named_at_length"), *nothing = sy(""),
               *vertex = sy("vertex");
    qor_atom missing = S("none.vxs"), source = S("source");
    const struct {
        const char *name;
        std::function<intptr_t()> call;
    } cases[] = {
        {"vxl_gl_shader_read_xml", [&] { return vxl_gl_shader_read_xml(x); }},
        {"vxl_gl_shader_setup_program_params", [&] { return vxl_gl_shader_setup_program_params(x); }},
        {"vxl_gl_shader_dump_program_params", [&] { return vxl_gl_shader_dump_program_params(x, x->programs[0]); }},
        {"vxl_gl_shader_load_program",
         [&] { return vxl_gl_shader_load_program(x, glsl, v, nothing, vertex, 0, "void main() {}", 14, nullptr, nullptr); }},
        {"vxl_gl_shader_read_vxs", [&] { return vxl_gl_shader_read_vxs(x, nullptr, 1, &missing); }},
        {"GLSL dump of the source", [&] { return _vxl_gl_shader_backends[0].dump(x, nullptr, 1, &source); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(test::first_allocation_failing(c.call), VXL_ERR_NONE);
    }
    ASSERT_EQ(read(x, description), VXL_ERR_NONE);
    EXPECT_NE(param(x, "gain"), nullptr);
}

TEST_F(ShaderBoundary, AListThatCannotBeGatheredAnswersNothing)
{
    vxl_gl_shader *x = shader();
    ASSERT_EQ(read(x, description), VXL_ERR_NONE);
    qor_atom rv;
    atom_setlong(&rv, -1);
    test::first_allocation_failing([&] {
        vxl_object_method_typed(x, sy("getparamlist"), 0, nullptr, &rv);
        return 0;
    });
    EXPECT_EQ(rv.a_type, QOR_A_LONG);
    EXPECT_EQ(words(ask(x, "getparamlist")), (std::vector<std::string>{"gain", "unit"}));
}

} // namespace
