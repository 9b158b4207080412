// A camera's work in GL: the erase of its viewport only, under the
// context's scale, and its colour mask.
#include "camera_fixture.hpp"
#include "support/gl.hpp"

#include <gtest/gtest.h>

#include <array>

namespace {

using test::F;
using test::L;
using test::sym;

// The object registered under the context name: it says whether it can be drawn into.
struct standin_view {
    // The header comes first, so a pointer to the record is also a pointer to its qor_object.
    qor_object ob;
    long valid;
};

void *view_is_valid(standin_view *v)
{
    // The flag travels in the pointer-sized return value: 1 is a non-null pointer and 0 is null.
    return reinterpret_cast<void *>(v->valid);
}

standin_view *new_view(const char *name, long valid)
{
    static qor_class *c = [] {
        // The class is made on the first call and kept in the static. Its constructor can answer
        // null because views are allocated directly below.
        qor_class *k = vxl_class_new("test_standin_view", QOR_METHOD(+[]() -> void * { return nullptr; }), nullptr,
                                     sizeof(standin_view), 0);
        vxl_class_addmethod(k, QOR_METHOD(view_is_valid), "is_valid", QOR_A_CANT, 0);
        return k;
    }();
    auto *v = static_cast<standin_view *>(vxl_object_alloc(c));
    v->valid = valid;
    vxl_object_register(v, sym(name));
    return v;
}

class CameraGl : public test::camera_test {
protected:
    void SetUp() override
    {
        test::camera_test::SetUp();
        ASSERT_NE(test::gl_shared::get().context(), nullptr) << "no GL context on this machine";
        // Each glGetError call hands back one recorded flag, so the loop drains them all; an old
        // one would otherwise fail the error check at the end of a test.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    static std::array<int, 4> pixel(int x, int y)
    {
        unsigned char p[4] = {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2], p[3]};
    }
    static void fill_blue()
    {
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
};

TEST_F(CameraGl, EraseClearsOnlyTheViewportWhenTheDestinationIsValid)
{
    standin_view *view = new_view("cam_erase", 1);
    vxl_gl_camera *c = camera("cam_erase");
    set(c, "viewport", {F(0), F(0), F(0.5), F(1)});
    // The viewport is the left half, x 0 to 31 of 64, so the probe at x = 10 is inside it and the
    // one at 50 outside.
    dest(c, 64, 64);
    fill_blue();
    vxl_object_method(c, sym("do_erase")); // no colour of its own: nothing
    EXPECT_EQ(pixel(10, 10), (std::array<int, 4>{0, 0, 255, 255}));

    set(c, "erase_color", {F(1), F(0), F(0)});
    vxl_object_method(c, sym("do_erase"));
    EXPECT_EQ(pixel(10, 10), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(50, 10), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));

    // The scissor box is in device pixels: twice the viewport here.
    fill_blue();
    c->scalefactor = 2;
    vxl_object_method(c, sym("do_erase"));
    // The width of 32 doubles to 64, so x = 50, spared before, is erased now.
    EXPECT_EQ(pixel(50, 10), (std::array<int, 4>{255, 0, 0, 255}));

    fill_blue();
    // With the view answering 0, the erase must leave the blue alone.
    view->valid = 0;
    vxl_object_method(c, sym("do_erase"));
    EXPECT_EQ(pixel(10, 10), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The name is given up before the memory, so that it does not lead to a freed object.
    vxl_object_unregister(view);
    vxl_object_free(view);
}

TEST_F(CameraGl, SetViewportAppliesTheColorMaskEvenWithoutAContextView)
{
    vxl_gl_camera *c = camera("cam_mask");
    set(c, "colormask", {L(1), L(0), L(1), L(0)});
    vxl_object_method(c, sym("set_viewport"));
    GLboolean mask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    // Copied into ints so that the comparison, and a failure message, work on plain numbers.
    const std::array<int, 4> got{mask[0], mask[1], mask[2], mask[3]};
    EXPECT_EQ(got, (std::array<int, 4>{1, 0, 1, 0}));
    // The mask is state of the shared context and would otherwise limit what later tests can draw.
    glColorMask(1, 1, 1, 1);
}

} // namespace
