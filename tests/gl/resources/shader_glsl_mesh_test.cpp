// A mesh drawn through a GLSL shader: its position and tangent caches reach
// the shader's vertex attributes as arrays, and after unbind no attribute
// array is left enabled to point into a cache that may go.
#define GL_GLEXT_PROTOTYPES 1
#include "mesh_fixture.hpp"
#include "shader_glsl_attributes.hpp"

namespace {

using test::corner_colors;
using test::corners;
using test::matrix_ptr;
using test::near;

class ShaderGlslMesh : public test::mesh_test {
protected:
    void TearDown() override
    {
        vxl_object_free(shader);
        test::mesh_test::TearDown();
    }
    void load()
    {
        shader = static_cast<vxl_gl_shader *>(vxl_object_new(gensym("vxl_gl_shader"), gensym("mesh_ctx")));
        ASSERT_NE(shader, nullptr);
        ASSERT_EQ(vxl_gl_shader_read_buffer(shader, test::tangent_colour_description), VXL_ERR_NONE);
    }
    // Bind for the mesh, draw it, unbind.
    void shaded_draw()
    {
        clear();
        qor_atom a;
        atom_setobj(&a, mesh);
        ASSERT_EQ(vxl_gl_shader_bind(shader, nullptr, 1, &a), VXL_ERR_NONE);
        message("ob3d_draw");
        EXPECT_EQ(vxl_gl_shader_unbind(shader, nullptr, 0, nullptr), VXL_ERR_NONE);
        glFinish();
    }
    static void expect_no_array_enabled()
    {
        GLint attributes = 0;
        glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributes);
        for (GLint i = 0; i < attributes; ++i) {
            GLint enabled = -1;
            glGetVertexAttribiv(GLuint(i), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
            EXPECT_EQ(enabled, 0) << "location " << i;
        }
    }

    vxl_gl_shader *shader = nullptr;
    matrix_ptr vertices = test::square_vertices(), tangents;
};

TEST_F(ShaderGlslMesh, TangentsReachTheShaderAsAnArrayAndUnbindLeavesNoArrayEnabled)
{
    load();
    tangents = test::square_colors();
    ASSERT_EQ(send("vertex_matrix", vertices.get()), VXL_ERR_NONE);
    ASSERT_EQ(send("tangent_matrix", tangents.get()), VXL_ERR_NONE);
    shaded_draw();
    for (size_t i = 0; i < corners.size(); ++i)
        EXPECT_TRUE(near(pixel(corners[i][0], corners[i][1]), corner_colors[i])) << "corner " << i;
    expect_no_array_enabled();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
