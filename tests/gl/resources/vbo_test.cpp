// The vertex buffer object: its buffer name made once, its store, its
// mapping, its format from a plane count and its read-only "id".
#include "gl/context/gl_procs.hpp"
#include "gl/resources/buffers/vbo.hpp"
#include "support/console_capture.hpp"
#include "support/gl.hpp"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using vxl::gl::call;
namespace slot = vxl::gl;

// A buffer of 0 leaves nothing bound to GL_ARRAY_BUFFER.
void bind_array(GLuint id)
{
    call<slot::slot_BindBuffer>(GLenum(GL_ARRAY_BUFFER), id);
}

// Gives each test its own buffer object, held in x, on top of the GL setup of the base fixture.
// The object is made after that setup and freed before the base tears down.
class Vbo : public test::gl_test {
protected:
    void SetUp() override
    {
        gl_test::SetUp();
        initialize();
        x = static_cast<vxl_gl_vbo *>(vxl_object_new(gensym("vxl_gl_vbo")));
        ASSERT_NE(x, nullptr);
    }
    void TearDown() override
    {
        vxl_object_free(x);
        gl_test::TearDown();
    }
    void *message(const char *m) { return vxl_object_method(x, gensym(m)); }
    // Size that GL itself reports for the store, to set against the object's own size field. It
    // starts at -1, so a query that writes nothing can't pass for an empty store, and it leaves
    // GL_ARRAY_BUFFER unbound.
    static GLint store_size(GLuint id)
    {
        GLint size = -1;
        bind_array(id);
        call<slot::slot_GetBufferParameteriv>(GLenum(GL_ARRAY_BUFFER), GLenum(GL_BUFFER_SIZE), &size);
        bind_array(0);
        return size;
    }
    vxl_gl_vbo *x = nullptr;
};

TEST_F(Vbo, ANewObjectHasNoNameUntilItsFirstBind)
{
    EXPECT_EQ(x->id, 0u);
    EXPECT_EQ(x->datatype, GLenum(GL_FLOAT));
    EXPECT_EQ(x->format, GLenum(GL_RGB));
    EXPECT_EQ(x->target, GLenum(GL_ARRAY_BUFFER));
    EXPECT_EQ(x->usage, GLenum(GL_DYNAMIC_DRAW));

    EXPECT_EQ(message("destroy"), nullptr); // nothing to destroy
    EXPECT_EQ(x->id, 0u);
    EXPECT_EQ(message("bind"), nullptr);
    // Kept apart because destroy zeroes x->id, and the deleted name is still needed for the
    // IsBuffer check.
    const uint32_t id = x->id;
    ASSERT_NE(id, 0u);
    GLint bound = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), id);
    EXPECT_EQ(message("unbind"), nullptr);
    message("bind");
    EXPECT_EQ(x->id, id); // reused
    message("unbind");
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);

    EXPECT_EQ(message("destroy"), nullptr);
    EXPECT_EQ(x->id, 0u);
    EXPECT_FALSE(call<slot::slot_IsBuffer>(GLuint(id)));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Vbo, SubmitDefinesTheStore)
{
    // Null data still sets the size, but the contents are undefined, so only the size is checked.
    // No bind comes first: submit makes the name itself.
    ASSERT_EQ(vxl_gl_vbo_submit(x, 64, nullptr), 0u);
    EXPECT_EQ(x->size, 64);
    EXPECT_EQ(store_size(x->id), 64);

    const float v[4] = {1, 2, 3, 4};
    ASSERT_EQ(vxl_gl_vbo_submit(x, sizeof v, v), 0u);
    float back[4] = {};
    bind_array(x->id);
    call<slot::slot_GetBufferSubData>(GLenum(GL_ARRAY_BUFFER), GLintptr(0), GLsizeiptr(sizeof back),
                                      static_cast<void *>(back));
    bind_array(0);
    EXPECT_EQ(std::memcmp(back, v, sizeof v), 0);

    // 0 bytes release the store and keep the name; a negative size is refused.
    const uint32_t id = x->id;
    ASSERT_EQ(vxl_gl_vbo_submit(x, 0, nullptr), 0u);
    EXPECT_EQ(x->id, id);
    EXPECT_EQ(store_size(id), 0);
    // The refusal comes back as the return value only: the size stays 0 from the call before, and
    // the glGetError below finds nothing pending.
    EXPECT_EQ(vxl_gl_vbo_submit(x, -1, nullptr), GLenum(GL_INVALID_VALUE));
    EXPECT_EQ(x->size, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Vbo, CreateSetsTargetAndUsage)
{
    ASSERT_EQ(vxl_gl_vbo_create(x, GL_ELEMENT_ARRAY_BUFFER, GL_STATIC_DRAW), 0u);
    EXPECT_NE(x->id, 0u);
    EXPECT_EQ(x->target, GLenum(GL_ELEMENT_ARRAY_BUFFER));
    EXPECT_EQ(x->usage, GLenum(GL_STATIC_DRAW));
    // A null object answers 0, the same value as success.
    EXPECT_EQ(vxl_gl_vbo_create(nullptr, GL_ARRAY_BUFFER, GL_STATIC_DRAW), 0u);
    EXPECT_EQ(vxl_gl_vbo_submit(nullptr, 4, nullptr), 0u);
}

TEST_F(Vbo, TheFormatFollowsOneToFourPlanes)
{
    // The order of the rows matters. Counts outside 1 to 4 leave the format as it was, so 5 and 0
    // show GL_RGBA only because the row for 4 set it.
    const std::pair<long, GLenum> rows[] = {
        {1, GL_RED}, {2, GL_LUMINANCE_ALPHA}, {3, GL_RGB}, {4, GL_RGBA}, {5, GL_RGBA}, {0, GL_RGBA}};
    for (auto [planes, format] : rows) {
        vxl::vbo::set_format(x, planes);
        EXPECT_EQ(x->format, format) << planes;
    }
    // Starting from another format proves that 5 planes keep the old one: GL_RGB stays, which is 3
    // planes, where a default of GL_RGBA would give 4.
    x->format = GL_RGB;
    vxl::vbo::set_format(x, 5);
    EXPECT_EQ(vxl_gl_plane_from_format(int(x->format)), 3);
}

TEST_F(Vbo, IdIsReadOnly)
{
    // A bind makes the name, so the id compared below is a real one and not the initial 0.
    message("bind");
    message("unbind");
    EXPECT_EQ(vxl_attr_getlong(x, gensym("id")), long(x->id));
    const uint32_t id = x->id;
    test::console_capture console;
    vxl_attr_setlong(x, gensym("id"), 99);
    EXPECT_EQ(x->id, id);
}

} // namespace
