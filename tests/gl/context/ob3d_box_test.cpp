// The host box of a 3D object: a bang draws, matrix output leaves the left
// outlet, help texts, and a dropped material file is imported.
#include "ob3d_classes.hpp"
#include "support/console_capture.hpp"
#include "support/gl_standins.hpp"
#include "support/host_fixture.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// Checks the host box that wraps a 3D object. The fixture puts the box and a recorder in one
// patcher, connects the box's left outlet to the recorder, and keeps pointers to the box, its
// inner object and that object's record. Tests act on one side and read the other: test::ob3d_log
// shows what the inner object was sent, outlet_heard what left the outlet. Both logs outlive a
// test, so SetUp empties them.
qor_symbol *S(const char *s)
{
    return gensym(s);
}

std::vector<std::string> &outlet_heard()
{
    static std::vector<std::string> h;
    return h;
}

// Turns a message into one line: the selector, then a space and the text of each symbol, with ?
// for an atom of another type. The selector vxl_matrix with the symbols a and points becomes
// "vxl_matrix a points".
void recorder_anything(void *, qor_symbol *s, long argc, qor_atom *argv)
{
    std::string t = s->s_name;
    for (long i = 0; i < argc; ++i)
        t += std::string(" ") + (argv[i].a_type == QOR_A_SYM ? atom_getsym(argv + i)->s_name : "?");
    outlet_heard().push_back(t);
}

struct box {
    qor_object ob;
    obex *ext;
};

constexpr const char *lib_name = "test_ob3d_boxed";

void *box_new(qor_symbol *, long, qor_atom *);

// The order matters: the inner object is reached through the obex, so the obex goes last, and the
// detach comes while both still exist.
void box_free(box *x)
{
    qor_vxl_ob3d_detach(x);
    vxl_object_free(qor_vxl_obex_vxlob_get(x));
    qor_vxl_obex_free(x);
}

qor_class *&box_class()
{
    static qor_class *c = nullptr;
    return c;
}

// Runs its body once per process, since the classes stay registered between tests; a class pointer
// already set marks it as done.
void setup_classes()
{
    if (box_class())
        return;
    // The wrapped class has to be registered before the wrap below, which looks it up by name.
    test::ob3d_constructing() = test::ob3d_class(lib_name, 0);
    qor_class *c = class_new("test.ob3d.box", QOR_METHOD(box_new), QOR_METHOD(box_free), sizeof(box), nullptr,
                             QOR_A_GIMME, 0);
    qor_vxl_class_obex_setup(c, offsetof(box, ext));
    qor_vxl_class_wrap_standard(c, vxl_class_findbyname(S(lib_name)), 0);
    qor_vxl_class_ob3d_wrap(c);
    class_register(S("box"), c);
    // box_new allocates from this pointer, so it must be set before the first box is made.
    box_class() = c;
    qor_class *r = class_new("test.ob3d.recorder",
                             QOR_METHOD(+[](qor_symbol *, long, qor_atom *) -> void * {
                                 return object_alloc(class_findbyname(gensym("box"), gensym("test.ob3d.recorder")));
                             }),
                             nullptr, sizeof(qor_object), nullptr, QOR_A_GIMME, 0);
    class_addmethod(r, QOR_METHOD(recorder_anything), "anything", QOR_A_GIMME, 0);
    class_register(S("box"), r);
}

void *box_new(qor_symbol *, long, qor_atom *)
{
    void *x = qor_vxl_object_alloc(box_class(), S(lib_name));
    // The constructor of the 3D class allocates whatever class this points at, and
    // ob3d_objects::make changes it, so it is set again right before the object is made.
    test::ob3d_constructing() = vxl_class_findbyname(S(lib_name));
    void *o = vxl_object_new(S(lib_name), S("ctx_box"));
    qor_vxl_obex_vxlob_set(x, o);
    void *matrix_outlet = outlet_new(x, nullptr);
    // A fatal ASSERT returns without a value and would not compile in a function that returns a
    // pointer, hence EXPECT.
    EXPECT_NE(qor_vxl_ob3d_attach(x, o, matrix_outlet), nullptr);
    return x;
}

// One vertex of three planes and no indices, so its output names a single matrix. The caller
// deletes the chunk.
vxl_glchunk *one_point()
{
    vxl_glchunk *c = vxl_glchunk_new(S("points"), 3, 1, 0);
    return c;
}

class Ob3dBox : public test::host_fixture {
protected:
    void SetUp() override
    {
        initialize();
        setup_classes();
        test::ob3d_log().clear();
        outlet_heard().clear();
        patcher = patcher_new();
        b = patcher_newbox(patcher, S("test.ob3d.box"), 0, nullptr);
        void *rec = patcher_newbox(patcher, S("test.ob3d.recorder"), 0, nullptr);
        patcher_connect(patcher, b, 0, rec, 0);
        x = box_getobject(b);
        o = qor_vxl_obex_vxlob_get(x);
        rec3d = vxl_ob3d_get_ob3d(o);
    }
    // Only the patcher is freed by hand. The inner object is freed by box_free, so a test must not
    // free x or o itself.
    void TearDown() override { object_free(patcher); }
    void set_long(const char *attr, long v)
    {
        qor_atom a;
        atom_setlong(&a, v);
        object_attr_setvalueof(o, S(attr), 1, &a);
    }
    void *patcher = nullptr, *b = nullptr, *x = nullptr, *o = nullptr;
    t_ob3d *rec3d = nullptr;
};

TEST_F(Ob3dBox, AttachingConnectsTheRecordToTheBox)
{
    ASSERT_NE(rec3d, nullptr);
    EXPECT_EQ(rec3d->qorob, x);
    EXPECT_NE(rec3d->outlet, nullptr);
    EXPECT_EQ(rec3d->name, vxl_attr_getsym(o, S("name")));
    EXPECT_EQ(qor_vxl_ob3d_attach(x, nullptr, nullptr), nullptr);
    void *plain = vxl_object_new(S("vxl_anim_node"));
    EXPECT_EQ(qor_vxl_ob3d_attach(x, plain, nullptr), nullptr); // no record
    vxl_object_free(plain);
}

TEST_F(Ob3dBox, ABangDrawsOnlyAnEnabledObject)
{
    set_long("enable", 0);
    typedmess(x, S("bang"), 0, nullptr);
    // Without this, an empty log could just mean that the bang had not been handled yet.
    pump();
    EXPECT_TRUE(test::heard(o).empty());
    // The pipeline draws for a known renderer, in a current context.
    ASSERT_NE(test::gl_shared::get().context(), nullptr);
    test::ob3d_objects objects;
    // No renderer is made for the box's context ctx_box, so one is handed to the object directly.
    vxl_object_method(o, S("render_ptr"), objects.make("vxl_gl_render", VXL_OB3D_RENDERER));
    set_long("enable", 1);
    typedmess(x, S("bang"), 0, nullptr);
    pump();
    EXPECT_EQ(test::heard(o), std::vector<std::string>{"ob3d_draw"});
}

// The path under test: drawing the chunk notifies the clients of the object's name with
// draw_chunk, the box's notify method fetches the record's output chunk, and its matrix name,
// primitive and ignore words leave the outlet.
TEST_F(Ob3dBox, MatrixOutputLeavesTheLeftOutletAsVxlMatrix)
{
    set_long("matrixoutput", 1);
    vxl_glchunk *c = one_point();
    c->m_flags = VXL_GLCHUNK_IGNORE_NORMALS;
    ASSERT_EQ(vxl_ob3d_draw_chunk(rec3d, c), VXL_ERR_NONE);
    EXPECT_EQ(outlet_heard(), std::vector<std::string>{std::string("vxl_matrix ") + c->m_vertex_name->s_name +
                                                       " points ignore_normals"});
    // Nothing to fetch: nothing sent.
    outlet_heard().clear();
    // From here the notify method is called directly, with output_chunk set by hand, so that one
    // condition at a time differs from the case that sends.
    rec3d->output_chunk = nullptr;
    qor_ob3d_notify(x, rec3d->name, S("draw_chunk"), o, nullptr);
    EXPECT_TRUE(outlet_heard().empty());
    // Other notifications and senders without a record are left alone.
    rec3d->output_chunk = c;
    qor_ob3d_notify(x, rec3d->name, S("attr_modified"), o, nullptr);
    qor_ob3d_notify(x, rec3d->name, S("draw_chunk"), patcher, nullptr);
    EXPECT_TRUE(outlet_heard().empty());
    // Seven atoms are the most a chunk can need: two matrix names, the primitive and four ignore
    // words.
    qor_atom buffer[7];
    send_chunk_to_outlet(c, nullptr, buffer); // no outlet: nothing
    // The chunk is deleted next, so the record must not keep pointing at it.
    rec3d->output_chunk = nullptr;
    vxl_glchunk_delete(c);
}

TEST_F(Ob3dBox, BothSetUpsGiveTheClassNotifyAndBang)
{
    EXPECT_EQ(class_method(box_class(), S("bang")), QOR_METHOD(qor_ob3d_bang));
    EXPECT_EQ(class_method(box_class(), S("notify")), QOR_METHOD(qor_ob3d_notify));
    // No other class may be made between this line and the set-up call, which has no argument to
    // say which class it means.
    qor_class *old = class_new("test.ob3d.box.old", nullptr, nullptr, sizeof(box), nullptr, 0);
    qor_ob3d_setup(); // to the class this thread made last
    EXPECT_EQ(class_method(old, S("bang")), QOR_METHOD(qor_ob3d_bang));
    EXPECT_EQ(class_method(old, S("notify")), QOR_METHOD(qor_ob3d_notify));
    class_free(old);
}

// Kind 1 asks about inlets and kind 2 about outlets. With one inlet and two outlets, index 1 of
// the first and index 2 of the second are out of range and must give an error.
TEST_F(Ob3dBox, AssistanceTextsNameTheInletAndOutlets)
{
    struct row {
        long kind, index;
        const char *text; // null: none
    };
    for (const row r : {row{1, 0, "messages to this 3d object"}, row{1, 1, nullptr},
                        row{2, 0, "matrix output if enabled"}, row{2, 1, "dumpout"}, row{2, 2, nullptr}}) {
        // Emptied for each row, so that a refused index is seen to write nothing.
        char text[512] = "";
        const vxl_err e = qor_vxl_ob3d_assist(x, b, r.kind, r.index, text);
        EXPECT_EQ(e, r.text ? VXL_ERR_NONE : VXL_ERR_GENERIC) << r.kind << " " << r.index;
        EXPECT_STREQ(text, r.text ? r.text : "");
    }
}

TEST_F(Ob3dBox, ADroppedMaterialFileIsImported)
{
    test::hear_material_file_messages(); // the internal material is the real class
    test::temp_folder folder;
    const std::string file = folder.write("drop.vxlmtl", "qordict 1\n{ k 9:shininess 1 f 7 }\n");
    // The same file under another drag type is refused, so the type of the drag decides and not
    // the file's extension.
    qor_drag *other = qor_drag_new(S("patcher"), file.c_str());
    EXPECT_EQ(qor_vxl_ob3d_acceptsdrag(x, other, nullptr), 0);
    EXPECT_EQ(qor_drag_message(other, x), nullptr);
    qor_drag_free(other);

    qor_drag *drag = qor_drag_new(S("material"), file.c_str());
    // Accepting also stores the message that the drop will send to the box, which is why the
    // refused drag above has none.
    ASSERT_EQ(qor_vxl_ob3d_acceptsdrag(x, drag, nullptr), 1);
    EXPECT_EQ(qor_drag_message(drag, x), S("import_material"));
    EXPECT_EQ(qor_drag_drop(drag), 1);
    // The import is checked only after pumping: the shininess of 7 written to the file must have
    // reached the object's attribute.
    pump();
    qor_drag_free(drag);
    EXPECT_EQ(rec3d->matfile, S(file.c_str()));
    EXPECT_EQ(vxl_attr_getfloat(o, S("shininess")), 7);
    EXPECT_NE(rec3d->internal_material, nullptr);
}

} // namespace
