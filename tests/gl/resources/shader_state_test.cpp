// State-bound parameters at each bind, read back from GL: viewport, normal
// and software matrices with and without a camera, texture sizes of the
// drawing object, uniforms the linker removed, and the climbs from a node's
// scene graph to the one it draws into, which end on a cycle.
#include "shader_glsl_fixture.hpp"

#include "vexil/scenegraph.h"

#include <string>
#include <vector>

namespace {

using test::passthrough_vertex;
using test::sym;

class ShaderState : public test::glsl_test {
protected:
    // The graph must be found before top() is used, since top() goes through it. Both matrices are
    // saved because tests write over the tops of these stacks.
    void SetUp() override
    {
        glsl_test::SetUp();
        graph = vxl_gl_scenegraph_getscenegraph(sym(context));
        ASSERT_NE(graph, nullptr);
        saved_modelview.assign(top(vxl_gl_state_modelview_matrix), top(vxl_gl_state_modelview_matrix) + 16);
        saved_projection.assign(top(vxl_gl_state_projection_matrix), top(vxl_gl_state_projection_matrix) + 16);
    }
    void TearDown() override
    {
        // SetUp may have stopped before finding the graph, and then there is nothing saved to put
        // back.
        if (graph) {
            std::copy_n(saved_modelview.begin(), 16, top(vxl_gl_state_modelview_matrix));
            std::copy_n(saved_projection.begin(), 16, top(vxl_gl_state_projection_matrix));
        }
        // Frees in reverse order of creation, so an object goes before those made ahead of it.
        for (auto it = others_.rbegin(); it != others_.rend(); ++it)
            vxl_object_free(*it);
        others_.clear();
        // One test scales GL's own modelview matrix, which is separate from the software stack
        // restored above, so it is reset here too.
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glsl_test::TearDown();
    }
    // Returns a pointer into the live stack, so writing through it changes the matrix that later
    // binds read. It needs a graph that was found.
    float *top(float *(*stack)(vxl_gl_state *)) { return stack(vxl_gl_scenegraph_get_state(graph)); }
    void *make(const char *cls)
    {
        void *o = vxl_object_new(sym(cls), sym(context));
        EXPECT_NE(o, nullptr);
        others_.push_back(o);
        return o;
    }
    // An active camera of the test's context with a viewport of that size.
    void *camera(long width, long height)
    {
        void *c = make("vxl_gl_camera");
        // The size has to be in place before calc_viewport is sent, as the viewport is worked out
        // from it.
        ob3d_dest_dim_set(vxl_ob3d_get(c), width, height);
        vxl_object_method(c, sym("calc_viewport"));
        return c;
    }
    // A shader of the parameters, all used by its fragment program.
    vxl_gl_shader *shader_of(const std::string &params, const std::vector<std::string> &names, const std::string &sum)
    {
        // Binds the parameters to the fragment program in the order of the names, which is the
        // order the tests index params by.
        std::vector<std::pair<std::string, std::string>> binds;
        for (const std::string &n : names)
            binds.emplace_back(n, "fp");
        return shader(description(params, binds, {{"vp", "vertex", passthrough_vertex}, {"fp", "fragment", sum}}),
                      context);
    }

    static constexpr const char *context = "state_ctx";
    vxl_gl_scenegraph *graph = nullptr;

private:
    std::vector<float> saved_modelview, saved_projection;
    std::vector<void *> others_;
};

// The sixteen numbers differ, so a transposition shows at once: element 1 is 2 as written and 5
// when transposed.
const float ordered[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

TEST_F(ShaderState, ViewportNormalAndModelviewValuesFollowTheCameraGlAndTheSoftwareStack)
{
    void *c = camera(640, 480);
    ASSERT_EQ(vxl_gl_shader_find_active_camera(graph), c);
    // The software stack and GL get different matrices on purpose, so the results below tell which
    // of the two a state was read from.
    std::copy_n(ordered, 16, top(vxl_gl_state_modelview_matrix));
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glScalef(2, 4, 8);
    // The same state serves two widths: the vec2 takes both inverses and the float just the first.
    // The program reads all four uniforms, since the linker may drop unused ones.
    vxl_gl_shader *x = shader_of(R"(<param name="iv" type="vec2" state="INVERSE_VIEWPORT"/>
        <param name="ivf" type="float" state="INVERSE_VIEWPORT"/>
        <param name="nm" type="mat4" state="NORMAL_MATRIX"/>
        <param name="mvt" type="mat4" state="MODELVIEW_MATRIX" transform="TRANSPOSE"/>)",
                                 {"iv", "ivf", "nm", "mvt"},
                                 "uniform vec2 iv; uniform float ivf; uniform mat4 nm; uniform mat4 mvt;\n"
                                 "void main() { gl_FragColor = vec4(iv, ivf, 1.0) + nm[3] + mvt[3]; }");
    draw(x);
    EXPECT_EQ(uniform(x, "iv", 2), (std::vector<float>{1.f / 640, 1.f / 480}));
    EXPECT_EQ(uniform(x, "ivf", 1), (std::vector<float>{1.f / 640}));
    // The inverse of GL's scale by 2, 4 and 8 is 0.5, 0.25 and 0.125, which shows it came from GL
    // and not from the stack. The fourth row and column are zero, the corner included.
    EXPECT_EQ(uniform(x, "nm", 16),
              (std::vector<float>{0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0, 0, 0, 0, 0}));
    // Its row-major form: sent transposed again, GL holds the stack's top.
    EXPECT_EQ(uniform(x, "mvt", 16), std::vector<float>(ordered, ordered + 16));
    // The parameter's own array holds the transposed form, with 5 at element 1, although GL reads
    // back the original order.
    EXPECT_EQ(x->programs[2]->params[3]->floats[1], 5.f);
}

TEST_F(ShaderState, WithoutACameraTheViewIsKeptAndTheProjectionComesFromTheStack)
{
    ASSERT_EQ(vxl_gl_shader_find_active_camera(graph), nullptr);
    std::copy_n(ordered, 16, top(vxl_gl_state_projection_matrix));
    vxl_gl_shader *x = shader_of(R"(<param name="v" type="mat4" state="VIEW_MATRIX"/>
        <param name="vp" type="mat4" state="VIEW_PROJECTION_MATRIX"/>
        <param name="p" type="mat4" state="PROJECTION_MATRIX"/>)",
                                 {"v", "vp", "p"},
                                 "uniform mat4 v; uniform mat4 vp; uniform mat4 p;\n"
                                 "void main() { gl_FragColor = v[0] + vp[0] + p[0]; }");
    // Unlike both the identity and the ordered matrix, so finding it in GL after the draw proves
    // the earlier value was kept and not replaced by a default or by the stack.
    const std::vector<float> two = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    std::vector<qor_atom> previous;
    for (float f : two)
        previous.push_back(test::F(f));
    // The view states have no camera to read from, so these values must be set before the draw;
    // the projection is left unset because the stack supplies it.
    for (const char *name : {"v", "vp"})
        ASSERT_EQ(vxl_gl_shader_do_setparam(x, sym(name), 16, previous.data()), VXL_ERR_NONE);
    draw(x);
    EXPECT_EQ(uniform(x, "v", 16), two);
    EXPECT_EQ(uniform(x, "vp", 16), two);
    EXPECT_EQ(uniform(x, "p", 16), std::vector<float>(ordered, ordered + 16));
}

// Values a bind could not refresh are not transformed again: a transposed
// view matrix kept without a camera stays as it was, bind after bind.
TEST_F(ShaderState, AKeptMatrixIsNotTransformedAgainAtTheNextBind)
{
    ASSERT_EQ(vxl_gl_shader_find_active_camera(graph), nullptr);
    vxl_gl_shader *x = shader_of(R"(<param name="vt" type="mat4" state="VIEW_MATRIX" transform="TRANSPOSE"/>)",
                                 {"vt"}, "uniform mat4 vt; void main() { gl_FragColor = vt[0]; }");
    std::vector<qor_atom> previous;
    for (float f : ordered)
        previous.push_back(test::F(f));
    ASSERT_EQ(vxl_gl_shader_do_setparam(x, sym("vt"), 16, previous.data()), VXL_ERR_NONE);
    // Two binds are needed: transposing at each would give 5 after the first but be back at 2
    // after the second, so a check at the end alone would miss it.
    for (int bind = 0; bind < 2; ++bind) {
        draw(x);
        EXPECT_EQ(x->programs[2]->params[0]->floats[1], 2.f) << "bind " << bind;
        EXPECT_EQ(uniform(x, "vt", 16)[1], 5.f) << "bind " << bind; // sent transposed
    }
}

TEST_F(ShaderState, TextureSizesComeFromTheDrawingObjectsTexturesAndAMissingOneStopsTheUpload)
{
    void *t = texture();
    // The drawing object below refers to the texture by this name, not by pointer.
    vxl_attr_setsym(t, _vxl_sym_name, sym("state_tex"));
    std::vector<qor_atom> dim = {test::L(8), test::L(4)};
    object_attr_setvalueof(t, sym("dim"), 2, dim.data());
    qor_queue_pump();
    // The size was only requested until now. Binding once builds the texture, and the height is
    // asserted before the sizes are relied on.
    ASSERT_EQ(vxl_gl_texture_bind(t, nullptr, 0, nullptr), VXL_ERR_NONE); // builds it at that size
    vxl_gl_texture_unbind(t, nullptr, 0, nullptr);
    ASSERT_EQ(vxl_attr_getlong(t, sym("height")), 4);
    void *drawing = make("vxl_gl_mesh");
    vxl_attr_setsym(drawing, sym("texture"), sym("state_tex"));
    float w = 0, h = 0, d = 0;
    // Without a drawing object there is no texture to measure, so the call reports an error.
    EXPECT_EQ(vxl_gl_shader_get_texture_dim(nullptr, 1, &w, &h, &d), VXL_ERR_GENERIC);
    // TEXDIM without a digit reads the same texture as TEXDIM0. Unit 1 has no texture on the mesh,
    // so its bind must fail.
    const struct {
        const char *state;
        std::vector<float> got; // the vec2 in GL after the bind
        vxl_err bind;
    } cases[] = {
        {"TEXDIM0", {8, 4}, VXL_ERR_NONE},
        {"TEXDIM", {8, 4}, VXL_ERR_NONE},
        {"TEXDIM1", {0, 0}, VXL_ERR_GENERIC}, // one texture named: nothing at all is uploaded
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        vxl_gl_shader *x =
            shader_of(std::string("<param name=\"td\" type=\"vec2\" state=\"") + c.state +
                          "\"/><param name=\"u\" type=\"float\" default=\"1\"/>",
                      {"td", "u"}, "uniform vec2 td; uniform float u; void main() { gl_FragColor = vec4(td, u, 1.0); }");
        draw(x, drawing, c.bind);
        EXPECT_EQ(uniform(x, "td", 2), c.got);
        // The second parameter has nothing to do with textures, yet its default of 1 does not
        // reach GL when the bind fails: the uniform is still 0.
        EXPECT_EQ(uniform(x, "u", 1), (std::vector<float>{c.bind ? 0.f : 1.f}));
        if (!c.bind) {
            EXPECT_EQ(atom_getfloat(x->programs[2]->params[0]->defaults), 8.0); // the default follows
        }
    }
}

TEST_F(ShaderState, AStateUniformTheLinkerRemovedIsReportedAtEachBindWhileWarningsAreOn)
{
    // The fragment program does not declare the uniform, so GL has no location for it although the
    // description binds it.
    vxl_gl_shader *x = shader_of(R"(<param name="gone" type="mat4" state="MODELVIEW_MATRIX"/>)", {"gone"},
                                 "void main() { gl_FragColor = vec4(1.0); }");
    const std::string line = "vxl.gl.shader: unable to bind GLSL uniform param: 'gone'";
    draw(x);
    draw(x);
    // Two draws give two lines, so the report is repeated and not held back after the first.
    EXPECT_EQ(console_count(line), 2);
    x->verbose_warning = 0;
    draw(x);
    // The count stays at 2: the third draw had the shader's warnings turned off and added nothing.
    EXPECT_EQ(console_count(line), 2);
}

// Node graphs lead to the graph their node draws into; a cycle of them
// ends where it began.
TEST_F(ShaderState, CameraAndLightClimbsReachTheEnclosingGraphAndEndOnACycle)
{
    void *c = camera(64, 64);
    vxl_gl_scenegraph *a = vxl_gl_scenegraph_getscenegraph(sym("state_node_a"));
    vxl_gl_scenegraph *b = vxl_gl_scenegraph_getscenegraph(sym("state_node_b"));
    ASSERT_TRUE(a && b);
    void *node_a = make("vxl_gl_mesh"), *node_b = make("vxl_gl_mesh");
    // The owners are overwritten by hand below. They must be put back before TearDown frees the
    // two meshes, or the graphs would be left pointing at freed objects.
    const auto saved = std::make_pair(std::make_pair(a->owner, a->owner_kind), std::make_pair(b->owner, b->owner_kind));
    a->owner = node_a;
    b->owner = node_b;
    a->owner_kind = b->owner_kind = 2;
    // Builds a chain: graph a is owned by node_a, which draws into b, whose node_b draws into the
    // test's context. The camera there is two climbs away from a.
    vxl_attr_setsym(node_a, sym("drawto"), sym("state_node_b"));
    vxl_attr_setsym(node_b, sym("drawto"), sym(context));
    EXPECT_EQ(vxl_gl_shader_find_active_camera(a), c);
    // The climb reaches the context as well, but no light was made, so the answer is null.
    EXPECT_EQ(vxl_gl_shader_find_light_index(a, 0), nullptr);
    // Turns the chain into a loop from a to b and back, which no longer passes through the
    // context. The camera still exists but cannot be reached, so the search must stop and return
    // null instead of running forever.
    vxl_attr_setsym(node_b, sym("drawto"), sym("state_node_a"));
    EXPECT_EQ(vxl_gl_shader_find_active_camera(a), nullptr);
    // Starts from the other graph, so the loop has to be noticed wherever the climb enters it.
    EXPECT_EQ(vxl_gl_shader_find_light_index(b, 3), nullptr);
    a->owner = saved.first.first;
    a->owner_kind = saved.first.second;
    b->owner = saved.second.first;
    b->owner_kind = saved.second.second;
}

} // namespace
