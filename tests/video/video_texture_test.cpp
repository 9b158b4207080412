// The video texture mixed into a producer of our own: the user's settings
// against the scene graph's implicit ones, the new-frame mark, the warning
// on draws without a context, the forwarded attributes, and automatic output
// of the producer's host object from a scene graph's draw.
#include "video/frame_texture_fixture.hpp"

#include "support/atoms.hpp"
#include "support/console_capture.hpp"
#include "vexil/gl_video_texture.h"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using test::sym;

// A producer: the video texture at an offset, and the two messages the scene
// graph sends its video clients, passed on.
struct producer {
    // The object header is the first member, so the producer's own address can be handed to the
    // host wherever it expects an object.
    qor_object ob;
    vxl_gl_video_texture *vt;
};

// The static local registers the class once per process, and later calls return the same pointer.
// A test has to call this before make(), which finds the class only by its name.
qor_class *producer_class()
{
    static qor_class *c = [] {
        qor_class *k = vxl_class_new(
            "vt_test_producer", QOR_METHOD(+[]() -> void * {
                auto *p = static_cast<producer *>(vxl_object_alloc(vxl_class_findbyname(gensym("vt_test_producer"))));
                // The class is looked up by name here because the lambda captures nothing. When
                // allocation fails, p is null and is returned as it is, without making a video
                // texture for it.
                if (p)
                    p->vt = vxl_gl_video_texture_new(p);
                return p;
            }),
            QOR_METHOD(+[](producer *p) { vxl_object_free(p->vt); }), long(sizeof(producer)), 0);
        vxl_class_addmethod(k, QOR_METHOD(+[](producer *p) { return vxl_object_method(p->vt, gensym("get_qor_ob")); }),
                            "get_qor_ob", QOR_A_CANT, 0);
        // The number arrives as a long and goes on as a pointer-sized argument, the form in which
        // vxl_object_method is given its arguments throughout this test.
        vxl_class_addmethod(k, QOR_METHOD(+[](producer *p, long v) {
                                vxl_object_method(p->vt, gensym("implicit_automatic"), reinterpret_cast<void *>(v));
                            }),
                            "implicit_automatic", QOR_A_CANT, 0);
        // The offset tells the class where each producer keeps its video texture pointer. This is
        // how the tests can set "automatic" or "drawto" on the producer, which declares no such
        // attributes itself.
        vxl_class_addinterface(k, vxl_class_findbyname(gensym("vxl_gl_video_texture")), offsetof(producer, vt), 0);
        vxl_class_register(k);
        return k;
    }();
    return c;
}

// A host object that counts "outputmatrix".
struct host {
    qor_object ob;
    long outputs;
};

// The class is registered on the first call and each call allocates a separate host. There is no
// constructor to set outputs, so the tests count on the allocation starting it at zero.
void *host_new()
{
    static qor_class *c = [] {
        qor_class *k = class_new("vt_test_host", nullptr, nullptr, long(sizeof(host)), nullptr, 0);
        class_addmethod(k, QOR_METHOD(+[](host *h) { ++h->outputs; }), "outputmatrix", QOR_A_CANT, 0);
        class_register(gensym("box"), k);
        return k;
    }();
    return object_alloc(c);
}

// Sends to the video texture directly, bypassing the producer's own two methods. Omitted arguments
// go as null, so call(p, "implicit_automatic") switches the setting off just as P(0) would.
void *call(producer *p, const char *message, void *a = nullptr, void *b = nullptr)
{
    return vxl_object_method(p->vt, gensym(message), a, b);
}

void *P(intptr_t v)
{
    return reinterpret_cast<void *>(v);
}

long get(void *o, const char *attr)
{
    return long(vxl_attr_getlong(o, gensym(attr)));
}

class VideoTexture : public test::frame_test {
protected:
    // The objects go before the base fixture is torn down. A test that frees a producer itself
    // must first take it out of made, or it would be freed twice here.
    void TearDown() override
    {
        for (void *o : made)
            vxl_object_free(o);
        test::frame_test::TearDown();
    }
    producer *make()
    {
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns a pointer.
        auto *p = static_cast<producer *>(vxl_object_new(sym("vt_test_producer")));
        EXPECT_NE(p, nullptr);
        EXPECT_NE(p ? p->vt : nullptr, nullptr);
        made.push_back(p);
        return p;
    }
    std::vector<void *> made;
    test::console_capture console;
};

TEST_F(VideoTexture, UserSettingsWinOverImplicitOnes)
{
    producer_class();
    // Each row runs its steps on a fresh producer, then gives the four values expected afterwards;
    // output_set tells whether output_texture counts as chosen by the user.
    struct row {
        const char *what;
        std::function<void(producer *)> steps;
        long automatic, automatic_implicit, output_texture, output_set;
    } rows[] = {
        {"the scene graph switches automatic on",
         [](producer *p) {
             vxl_attr_setlong(p, sym("automatic_implicit"), 1);
             call(p, "implicit_automatic", P(1));
         },
         1, 1, 0, 0},
        {"and off again", [](producer *p) { call(p, "implicit_automatic", P(1)), call(p, "implicit_automatic"); }, 0, 0,
         0, 0},
        {"automatic 0 by the user, then the frame texture joins a context",
         [](producer *p) {
             // Writing 0 counts as a choice even though nothing was on before. Both later
             // attempts, through the attribute and through the message, must then leave the two
             // values at 0.
             vxl_attr_setlong(p, sym("automatic"), 0);
             vxl_attr_setlong(p, sym("automatic_implicit"), 1);
             call(p, "implicit_automatic", P(1));
         },
         0, 0, 0, 0},
        {"automatic 1 by the user clears the implicit one",
         [](producer *p) {
             // The order matters: the implicit setting is on first, so the final 0 for
             // automatic_implicit shows that the user's write cleared it, while automatic itself
             // stays 1.
             vxl_attr_setlong(p, sym("automatic_implicit"), 1);
             vxl_attr_setlong(p, sym("automatic"), 1);
         },
         1, 0, 0, 0},
        {"implicit output on a producer never set", [](producer *p) { call(p, "implicit_output_texture", P(1)); }, 0, 0,
         1, 0},
        {"implicit output on, then off",
         [](producer *p) { call(p, "implicit_output_texture", P(1)), call(p, "implicit_output_texture", P(0)); }, 0, 0,
         0, 0},
        {"output set to its current value still counts as the user's",
         [](producer *p) {
             // The value does not change, yet the write sets output_texture_set to 1, so the
             // implicit 1 that follows is ignored and output stays 0. Without this write, the same
             // message gives 1, as the row of the producer never set shows.
             vxl_attr_setlong(p, sym("output_texture"), 0);
             call(p, "implicit_output_texture", P(1));
         },
         0, 0, 0, 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        producer *p = make();
        r.steps(p);
        EXPECT_EQ(get(p, "automatic"), r.automatic);
        EXPECT_EQ(get(p, "automatic_implicit"), r.automatic_implicit);
        EXPECT_EQ(get(p, "output_texture"), r.output_texture);
        // The mark is read from the struct. It separates the two ways to turn output on: the
        // implicit message leaves it 0 even when output_texture becomes 1.
        EXPECT_EQ(p->vt->output_texture_set, r.output_set);
        // The frame texture is drawn only while output is on.
        EXPECT_EQ(get(p->vt->frame, "enable"), r.output_texture);
    }
    // Switched off, it no longer owns its output texture either.
    producer *p = make();
    vxl_attr_setlong(p, sym("output_texture"), 1);
    vxl_attr_setlong(p, sym("output_texture"), 0);
    EXPECT_EQ(get(p->vt->frame, "ownsoutput"), 0);
}

TEST_F(VideoTexture, DrawsWithoutAContextWarnOnceOnTheThird)
{
    producer_class();
    producer *p = make();
    void *h = host_new();
    call(p, "set_qor_ob", h);
    const std::string warning = "output_texture requires a valid OpenGL context";
    // Draws 0 and 1 leave the error list empty, draw 2 adds the warning, and draws 3 and 4 add
    // nothing. The draw itself answers null each time, so the console is the only sign.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(call(p, "draw_texture"), nullptr);
        EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR).size(), i < 2 ? 0u : 1u) << i;
    }
    auto line = std::find_if(console.lines.begin(), console.lines.end(),
                             [&](const test::console_line &l) { return l.text == warning; });
    // Stops here when the warning is missing, since the next line dereferences the iterator.
    ASSERT_NE(line, console.lines.end());
    // The line is credited to the host object given by "set_qor_ob", not to the producer or its
    // video texture.
    EXPECT_EQ(line->object, h);
    // Switching output on again counts anew.
    vxl_attr_setlong(p, sym("output_texture"), 1);
    vxl_attr_setlong(p, sym("output_texture"), 0);
    vxl_attr_setlong(p, sym("output_texture"), 1);
    // Three draws are just enough to reach the limit again, so the console then holds two
    // warnings: the one from the first five draws and this one.
    for (int i = 0; i < 3; ++i)
        call(p, "draw_texture");
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), (std::vector<std::string>{warning, warning}));
    object_free(h);
}

TEST_F(VideoTexture, SubmissionsMarkANewFrame)
{
    producer_class();
    producer *p = make();
    // Before the frame texture has drawn in a context a bitmap is refused.
    _vxl_bitmap *b = vxl_bitmap_new(2, 2, 8, 0);
    ASSERT_TRUE(vxl_bitmap_allocate(b));
    // A refused bitmap must leave the new-frame mark alone, or the next draw would take it that
    // there is something to convert.
    EXPECT_EQ(call(p, "submit_bitmap", b), P(VXL_ERR_SUPPRESS));
    EXPECT_EQ(p->vt->new_frame, 0);
    // A drawn frame texture takes it, and the next draw converts it.
    vxl_object_method(p->vt->frame, sym("ob3d_draw"));
    EXPECT_EQ(call(p, "submit_bitmap", b), nullptr);
    EXPECT_EQ(p->vt->new_frame, 1);
    EXPECT_EQ(call(p, "draw_texture"), nullptr);
    EXPECT_EQ(p->vt->new_frame, 0);
    // Starting from zeros, the two 2s can only have come from the getter; they are the size of the
    // bitmap just converted.
    long dim[2] = {};
    EXPECT_EQ(vxl_attr_getlong_array(p, sym("vidtexdim"), 2, dim), 2);
    EXPECT_EQ(dim[0], 2);
    EXPECT_EQ(dim[1], 2);
    // Texture descriptions always count as new.
    qor_atom info[2] = {test::L(4), test::L(3)};
    // P(2) is the number of atoms in info. The preceding draw had cleared the mark, so the 1
    // checked next comes from this submission.
    EXPECT_EQ(call(p, "submit_texinfo", P(2), info), nullptr);
    EXPECT_EQ(p->vt->new_frame, 1);
    vxl_bitmap_free(b);
}

TEST_F(VideoTexture, ForwardedAttributes)
{
    producer_class();
    producer *p = make();
    // The name is written on the producer and read back both there and from the frame texture's
    // output object, which shows that one write reaches the object at the end of the chain.
    vxl_attr_setsym(p, sym("texture_name"), sym("vt_test_output"));
    EXPECT_EQ(vxl_attr_getsym(p, sym("texture_name")), sym("vt_test_output"));
    EXPECT_EQ(vxl_attr_getsym(p->vt->frame->output, sym("name")), sym("vt_test_output"));
    EXPECT_EQ(vxl_attr_getsym(p, sym("drawto")), sym(""));
    vxl_attr_setlong(p, sym("parentglready"), 1);
    EXPECT_EQ(p->vt->frame->parent_gl_ready, 1);
    EXPECT_EQ(get(p, "parentglready"), 1);
    vxl_attr_setlong(p, sym("use_hd_cspace"), 1);
    EXPECT_EQ(p->vt->frame->use_hd_cspace, 1);
    long count = 0;
    qor_atom *atoms = nullptr;
    // Writing this attribute reaches the frame texture, but reading it succeeds with no atoms, so
    // a caller must look at count and not just at the error code.
    EXPECT_EQ(object_attr_getvalueof(p, sym("use_hd_cspace"), &count, &atoms), QOR_ERR_NONE);
    EXPECT_EQ(count, 0) << "reading it gives no value";
    sysmem_freeptr(atoms);
    vxl_attr_setlong(p, sym("srctexflipped"), 1);
    EXPECT_EQ(p->vt->frame->srctexflipped, 1);
}

TEST_F(VideoTexture, TheHostObjectIsAnsweredOnlyWhileItLives)
{
    producer_class();
    producer *p = make();
    void *h = host_new();
    call(p, "set_qor_ob", h);
    EXPECT_EQ(call(p, "get_qor_ob"), h);
    object_free(h);
    EXPECT_EQ(call(p, "get_qor_ob"), nullptr);
    int not_an_object = 0;
    // The address is valid memory but holds no object. The answer must still be null, so a
    // non-null pointer alone is not enough to be taken as a host.
    call(p, "set_qor_ob", &not_an_object);
    EXPECT_EQ(call(p, "get_qor_ob"), nullptr);
}

TEST_F(VideoTexture, AJoinedFrameTextureMakesItsProducerOutputFromTheSceneGraph)
{
    producer_class();
    void *plain = vxl_object_new(sym("vxl_linklist"));
    void *world = vxl_object_new(sym("vxl_gl_node"), sym("vt_world"));
    ASSERT_NE(world, nullptr);
    // This attribute is what makes the node count as a world; the linked list above serves as an
    // owner that is none.
    vxl_attr_setlong(world, sym("vxl_world"), 1);
    struct row {
        const char *what;
        bool user_automatic;
        void *owner;
        long outputs, automatic_implicit_after;
    } rows[] = {
        {"automatic by the user", true, plain, 1, 0},
        {"implicit, not under a world", false, plain, 0, 0},
        {"implicit, under a world", false, world, 1, 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        producer *p = make();
        auto *h = static_cast<host *>(host_new());
        call(p, "set_qor_ob", h);
        // The user's setting comes before the join, so joining finds it in place and leaves
        // automatic_implicit at 0.
        if (r.user_automatic)
            vxl_attr_setlong(p, sym("automatic"), 1);
        // Setting the context's name brings the scene graph into being, so the lookup on the next
        // line must come after it.
        vxl_attr_setsym(p, sym("drawto"), sym("vt_ctx"));
        vxl_gl_scenegraph *g = vxl_gl_scenegraph_getscenegraph_if_exists(sym("vt_ctx"));
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(get(p, "automatic_implicit"), r.user_automatic ? 0 : 1) << "joined";
        long dim[2] = {64, 64};
        // The owner is first known at this draw. Joining had set automatic_implicit to 1 for both
        // implicit rows; with the plain owner it falls back to 0 and nothing is output, with the
        // world it stays 1 and the host gets one "outputmatrix".
        vxl_object_method(g, sym("draw"), r.owner, sym("vt_ctx"), dim, nullptr, nullptr);
        EXPECT_EQ(h->outputs, r.outputs);
        EXPECT_EQ(get(p, "automatic_implicit"), r.automatic_implicit_after);
        // Leaving the context, the producer is told.
        vxl_attr_setsym(p, sym("drawto"), sym("vt_elsewhere"));
        // Leaving turns automatic off where it was only implicit and keeps the user's 1.
        EXPECT_EQ(get(p, "automatic"), r.user_automatic ? 1 : 0);
        // Taken off the list first, because this row frees its producer itself, before the host it
        // refers to.
        std::erase(made, p);
        vxl_object_free(p);
        object_free(h);
    }
    // The owners outlive the loop because the table holds their pointers for every row.
    vxl_object_free(world);
    vxl_object_free(plain);
}

} // namespace
