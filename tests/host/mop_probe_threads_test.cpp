// The matrix probe on the virtual clock: its clock ticks on the scheduler
// thread, its queue element sends on the main thread (here, when the test
// pumps the queue). Each row is a sequence of steps on fresh objects.
#include "host/mop_fixture.hpp"

#include <cstring>

namespace {

using test::S;

// Bound to the receive name: keeps every "vxl_matrix NAME" it is sent.
std::vector<std::string> &window_heard()
{
    static std::vector<std::string> h;
    return h;
}
void window_anything(void *, qor_symbol *s, long argc, qor_atom *argv)
{
    window_heard().push_back(wrapped::text(s, argc, argv));
}
void *window_object()
{
    static void *w = nullptr;
    if (!w) {
        qor_class *c = class_new("test.probe.window", nullptr, nullptr, sizeof(qor_object), nullptr, 0);
        class_addmethod(c, QOR_METHOD(window_anything), "anything", QOR_A_GIMME, 0);
        w = object_alloc(c);
    }
    return w;
}

qor_symbol *receive() { return gensym("__vxl_matrix_probe_receive"); }

// A host class with the probe messages alone that is not "vxl.matrix":
// its objects cannot be probed.
struct bare_host {
    qor_object ob;
    obex *ext;
};
qor_class *&plain_class()
{
    static qor_class *c = nullptr;
    return c;
}
void *plain_new(qor_symbol *, long, qor_atom *) { return object_alloc(plain_class()); }
const char *plain_host()
{
    if (!plain_class()) {
        qor_class *c = class_new("test.probe.plain", QOR_METHOD(plain_new), nullptr, sizeof(bare_host), nullptr,
                                 QOR_A_GIMME, 0);
        qor_vxl_class_obex_setup(c, offsetof(bare_host, ext));
        qor_vxl_class_mop_wrap(c, nullptr, QOR_VXL_MOP_PROBE_ONLY);
        class_register(gensym("box"), c);
        plain_class() = c;
    }
    return "test.probe.plain";
}

enum class op {
    start,     // on `who`; `arg` 1 when the object must come back
    value,     // "vxl_matrix_probevalue" with the index `arg` (through the probed object's message)
    advance,   // `arg` ms of scheduler time, then the main queue pumped
    heard,     // the window heard exactly `names` since the last check
    bind2,     // the operator's output 2 bound to the registered "probe_bound"
    free,      // `who` freed
    kernel,    // "endprobe" to the settings kernel
    end,       // "vxl_matrix_endprobe" straight
    unbind,    // nothing bound to the receive name
    rebind,    // the window bound again
};

// The objects of a row: two operators with two outputs, a "vxl.matrix"
// object and an object that cannot be probed.
enum who { opA, opB, mat, plain, nobody };

struct step {
    op what;
    who on = nobody;
    long arg = 0;
    std::vector<std::string> names = {};
};

struct row {
    const char *name;
    std::vector<step> steps;
};

class MopProbeThreads : public mopfix::fixture {
protected:
    void SetUp() override
    {
        mopfix::fixture::SetUp();
        window_heard().clear();
        receive()->s_thing = window_object();
        registered_matrix("probe_bound", 1, "char", {3, 3});
    }
    void TearDown() override
    {
        qor_vxl_mop_vxl_matrix_endprobe(nullptr);
        receive()->s_thing = nullptr;
        mopfix::fixture::TearDown();
    }

    void *objects[4] = {};
    void *boxes[4] = {};

    void make_objects()
    {
        const std::string cls = mopfix::op_host<1, 2>();
        const char *classes[] = {cls.c_str(), cls.c_str(), "vxl.matrix", plain_host()};
        for (int k = 0; k < 4; ++k) {
            qor_atom a = S("probe_mat");
            boxes[k] = patcher_newbox(patcher, gensym(classes[k]), k == mat ? 1 : 0, k == mat ? &a : nullptr);
            ASSERT_NE(boxes[k], nullptr) << classes[k];
            objects[k] = box_getobject(boxes[k]);
        }
    }

    // "out1", "out2" name the first operator's outputs as they are now.
    std::string resolve(const std::string &token)
    {
        if (token == "out1" || token == "out2")
            return "vxl_matrix " + std::string(out(objects[opA], token == "out1" ? 1 : 2)->matrixname->s_name);
        return "vxl_matrix " + token;
    }

    void run(const row &r)
    {
        make_objects();
        window_heard().clear();
        void *probed = nullptr;
        for (size_t i = 0; i < r.steps.size(); ++i) {
            const step &s = r.steps[i];
            SCOPED_TRACE(std::string(r.name) + ", step " + std::to_string(i));
            switch (s.what) {
            case op::start: {
                void *got = object_method(objects[s.on], gensym("vxl_matrix_startprobe"));
                EXPECT_EQ(got, s.arg ? objects[s.on] : nullptr);
                if (got)
                    probed = got;
                break;
            }
            case op::value:
                object_method(probed ? probed : objects[opA], gensym("vxl_matrix_probevalue"), nullptr,
                              wrapped::P(s.arg));
                break;
            case op::advance:
                ASSERT_EQ(qor_sched_advance(s.arg), QOR_ERR_NONE);
                pump();
                break;
            case op::heard: {
                std::vector<std::string> want;
                for (const std::string &n : s.names)
                    want.push_back(resolve(n));
                EXPECT_EQ(window_heard(), want);
                window_heard().clear();
                break;
            }
            case op::bind2:
                set_attr(objects[opA], "out2_name", {S("probe_bound")});
                pump();
                ASSERT_EQ(out(objects[opA], 2)->matrixname, gensym("probe_bound"));
                break;
            case op::free:
                if (probed == objects[s.on])
                    probed = nullptr;
                object_free(boxes[s.on]);
                boxes[s.on] = objects[s.on] = nullptr;
                break;
            case op::kernel:
                EXPECT_EQ(typedmess(gensym("vxl")->s_thing, gensym("endprobe"), 0, nullptr), QOR_ERR_NONE);
                break;
            case op::end:
                qor_vxl_mop_vxl_matrix_endprobe(nullptr);
                break;
            case op::unbind:
                receive()->s_thing = nullptr;
                break;
            case op::rebind:
                receive()->s_thing = window_object();
                break;
            }
        }
        qor_vxl_mop_vxl_matrix_endprobe(nullptr);
        for (void *&b : boxes)
            if (b) {
                object_free(b);
                b = nullptr;
            }
    }
};

step start(who w, bool comes_back) { return {op::start, w, comes_back ? 1 : 0}; }
step value(long index) { return {op::value, nobody, index}; }
step advance(long ms) { return {op::advance, nobody, ms}; }
step heard(std::vector<std::string> names = {}) { return {op::heard, nobody, 0, std::move(names)}; }
step freed(who w) { return {op::free, w}; }
step just(op o) { return {o}; }

TEST_F(MopProbeThreads, Sequences)
{
    const row rows[] = {
        {"an end without a start only stops what exists",
         {just(op::end), just(op::kernel), advance(100), heard(), start(opA, true), value(1), advance(0),
          heard({"out2"})}},
        {"output 2 at the first tick and every 100 ms, a new name from the tick after binding",
         {start(opA, true), value(1), advance(0), heard({"out2"}), advance(60), heard(), advance(40),
          heard({"out2"}), just(op::bind2), heard(), advance(100), heard({"probe_bound"})}},
        {"output 1 by index 0, and an index without an output sends nothing while the clock runs",
         {start(opA, true), value(0), advance(0), heard({"out1"}), value(5), advance(100), heard(), value(-1),
          advance(100), heard(), value(1), advance(0), heard({"out2"})}},
        {"start on the probed object gives none and the probe keeps running",
         {start(opA, true), value(1), advance(0), heard({"out2"}), start(opA, false), advance(100),
          heard({"out2"})}},
        {"start on an object that cannot be probed ends the probe; none is probed",
         {start(opA, true), value(1), advance(0), heard({"out2"}), start(plain, false), advance(100), heard(),
          value(1), advance(0), advance(100), heard()}},
        {"start on another object ends the first probe and stops the clock",
         {start(opA, true), value(1), advance(0), heard({"out2"}), start(mat, true), advance(100), heard(),
          value(0), advance(0), heard({"probe_mat"})}},
        {"nothing bound to the receive name sends nothing and the clock runs on",
         {start(opA, true), value(1), advance(0), heard({"out2"}), just(op::unbind), advance(100), advance(100),
          heard(), just(op::rebind), advance(100), heard({"out2"})}},
        {"freeing the probed operator stops the clock before it goes",
         {start(opA, true), value(1), advance(0), heard({"out2"}), freed(opA), advance(100), heard(),
          start(opB, true), advance(100), heard()}},
        {"a probed vxl.matrix object sends its name; freeing it stops the clock",
         {start(mat, true), value(0), advance(0), heard({"probe_mat"}), advance(100), heard({"probe_mat"}),
          freed(mat), advance(100), heard(), start(opB, true), advance(100), heard()}},
        {"the kernel's endprobe stops the probe",
         {start(opA, true), value(1), advance(0), heard({"out2"}), just(op::kernel), advance(100), heard(),
          start(opA, true), advance(100), heard()}},
    };
    for (const row &r : rows)
        run(r);
    EXPECT_TRUE(console.lines.empty());
}

// An operator object whose class frees its matrices but never ends the
// probe: once it is gone, the queue element no longer reads it.
void bare_free(void *x)
{
    qor_vxl_mop_outputs_resize(x, 0);
    qor_vxl_mop_inputs_resize(x, 0);
    vxl_object_free(qor_vxl_obex_vxlob_get(x));
    qor_vxl_obex_free(x);
}

TEST_F(MopProbeThreads, AnObjectFreedUnderTheProbeIsNotRead)
{
    mopfix::op_host<1, 2>();
    qor_class *c = class_new("test.probe.bare", nullptr, QOR_METHOD(bare_free), sizeof(bare_host), nullptr, 0);
    qor_vxl_class_obex_setup(c, offsetof(bare_host, ext));
    qor_vxl_class_mop_wrap(c, mopfix::op_class_slot(1, 2), QOR_VXL_MOP_PROBE_ONLY);
    void *x = qor_vxl_object_alloc(c, gensym("test_mop_1_2"));
    qor_vxl_mop_setup_simple(x, vxl_object_new(gensym("test_mop_1_2")), 0, nullptr);
    ASSERT_EQ(object_method(x, gensym("vxl_matrix_startprobe")), x);
    object_method(x, gensym("vxl_matrix_probevalue"), nullptr, wrapped::P(0));
    ASSERT_EQ(qor_sched_advance(0), QOR_ERR_NONE);
    pump();
    EXPECT_EQ(window_heard().size(), 1u);
    object_free(x);
    ASSERT_EQ(qor_sched_advance(100), QOR_ERR_NONE);
    pump();
    EXPECT_EQ(window_heard().size(), 1u);
}

TEST_F(MopProbeThreads, ShowAsksTheHostToOpenTheProbeWindow)
{
    qor_app_clear();
    auto show = reinterpret_cast<void (*)(void)>(gensym("matrixprobe_show")->s_thing);
    ASSERT_EQ(show, &qor_vxl_mop_vxl_matrix_showprobe);
    show();
    ASSERT_EQ(qor_app_count(), 1);
    qor_symbol *msg = nullptr;
    long argc = 0;
    const qor_atom *argv = nullptr;
    qor_app_message(0, &msg, &argc, &argv);
    EXPECT_EQ(wrapped::text(msg, argc, const_cast<qor_atom *>(argv)),
              "openfilefront __vxl_matrix_probe_window_ptr vxl_matrix_probe.qorpat");
}

// "vxl.matrix" gets the three probe messages alone by the whole flag value,
// private, and the probe reads its wrapper's "name". The box's own "clear"
// and "adapt" are its wrapper's, not the operator wrapper's.
TEST_F(MopProbeThreads, TheMatrixHostClassIsProbedThroughItsName)
{
    qor_atom a = S("probe_named");
    void *x = box_getobject(patcher_newbox(patcher, gensym("vxl.matrix"), 1, &a));
    for (const char *m : {"vxl_matrix_startprobe", "vxl_matrix_probevalue", "vxl_matrix_endprobe"}) {
        qor_messentry *e = class_mess(object_class(x), gensym(m));
        ASSERT_NE(e, nullptr) << m;
        EXPECT_EQ(e->m_type[0], QOR_A_CANT) << m;
    }
    for (const char *m : {"outputmatrix", "clear_defer", "notify", "getoutputmode", "outputmode"})
        EXPECT_EQ(class_mess(object_class(x), gensym(m)), nullptr) << m;
    EXPECT_EQ(qor_vxl_obex_attr_usercanset(x, gensym("adapt")), 0);
    EXPECT_EQ(vxl_attr_getsym(x, gensym("name")), gensym("probe_named"));
    vxl_attr_setsym(qor_vxl_obex_vxlob_get(x), gensym("name"), gensym("probe_renamed"));
    EXPECT_EQ(vxl_attr_getsym(x, gensym("name")), gensym("probe_renamed"));
}

} // namespace
