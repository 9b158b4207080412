// The listener through its states on the virtual clock, and the rewriting
// of notifications.
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Takes listeners through polling, attaching and detaching, and checks what their callback hears.
// Time is a virtual clock which the cases move on through elapse; that also pumps the queue, so
// the polls run at known moments. A recorder passed as callback data collects the notifications
// for comparison. One case uses an object that answers with mouse records and values, to follow
// how notifications are rewritten, and the last runs without the fixture and notifies from a
// second thread.
struct subject {
    qor_object ob;
};
// Shared by the fixture and the ListenerThreads case. Each makes the class if it is still null, so
// either can run first or alone.
qor_class *subject_class;

// Holds its own copies of the names and the argument atoms, so they can be checked after the
// callback has returned.
struct notice {
    std::string sender, msg;
    std::vector<qor_atom> args;
};

struct recorder {
    std::vector<notice> heard;
    int cleanups = 0;
};

void callback(void *data, qor_symbol *sender, qor_symbol *msg, long argc, qor_atom *argv)
{
    // The pair of pointers is a range from which the vector copies argc atoms; with argc 0 it
    // stays empty.
    static_cast<recorder *>(data)->heard.push_back({sender->s_name, msg->s_name, {argv, argv + argc}});
}

void cleanup(void *data)
{
    ++static_cast<recorder *>(data)->cleanups;
}

struct Listener : ::testing::Test {
    recorder rec;
    std::vector<void *> listeners;
    void SetUp() override
    {
        initialize();
        if (!subject_class) {
            subject_class = vxl_class_new("listener_test_subject", nullptr, nullptr, sizeof(subject), 0);
            vxl_class_register(subject_class);
        }
    }
    void TearDown() override
    {
        // Done while rec still exists, because freeing a listener calls cleanup, which writes to
        // it.
        for (void *l : listeners)
            vxl_object_free(l);
        qor_queue_pump();
    }
    // Makes a listener from an argument count and an atom array; the count travels as a pointer.
    // All listeners of a case report to the same rec. Those in the listeners vector are freed by
    // TearDown, so a case that frees one itself has to take it out first.
    void *listen(std::vector<qor_atom> args)
    {
        void *l = vxl_object_new(gensym("vxl_listener"), reinterpret_cast<void *>(args.size()), args.data());
        EXPECT_NE(l, nullptr);
        vxl_object_method(l, gensym("setcallback"), reinterpret_cast<void *>(callback));
        vxl_object_method(l, gensym("setcbdata"), &rec);
        vxl_object_method(l, gensym("setcleanup"), reinterpret_cast<void *>(cleanup));
        listeners.push_back(l);
        return l;
    }
    void *listen(const char *name)
    {
        qor_atom a;
        atom_setsym(&a, gensym(name));
        return listen(std::vector<qor_atom>{a});
    }
    // The name given here is what a listener's subjectname is matched against.
    static void *make_subject(const char *name)
    {
        return vxl_object_register(vxl_object_alloc(subject_class), gensym(name));
    }
    // Moves the virtual clock on and runs what its ticks queued.
    static void elapse(long ms)
    {
        qor_sched_advance(ms);
        qor_queue_pump();
    }
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (auto &h : rec.heard)
            out.push_back(h.sender + " " + h.msg);
        return out;
    }
};

TEST_F(Listener, IdlePollingAttachedFreedAndPollingAgain)
{
    void *idle = listen(std::vector<qor_atom>{});
    void *l = listen("listener_subj");
    EXPECT_EQ(vxl_attr_getsym(idle, gensym("subjectname")), _vxl_sym_nothing);
    EXPECT_EQ(vxl_attr_getsym(l, gensym("subjectname")), gensym("listener_subj"));
    EXPECT_EQ(vxl_attr_getlong(l, gensym("polltime")), 100);
    for (const char *name : {"subjectname", "polltime"}) { // read deferred, written coalesced, both low
        void *attr = vxl_object_attr_get(l, gensym(name));
        EXPECT_EQ(intptr_t(vxl_object_method(attr, gensym("getmethodtype"), gensym("get"))), QOR_A_DEFER_LOW);
        EXPECT_EQ(intptr_t(vxl_object_method(attr, gensym("getmethodtype"), gensym("set"))), QOR_A_USURP_LOW);
    }

    // Registered after the listener was made, so the listener can find it only by polling.
    void *first = make_subject("listener_subj");
    elapse(99);
    vxl_object_notify(first, gensym("early"), nullptr);
    EXPECT_TRUE(rec.heard.empty()); // still polling
    elapse(1);                      // the poll after 100 ms attaches
    vxl_object_notify(first, gensym("bang"), nullptr);
    EXPECT_EQ(messages(), std::vector<std::string>{"listener_subj bang"});

    // Freed: "free" first, then polling for the next object of that name.
    vxl_object_free(first);
    // The clock does not move between the free and this check: "free" is heard while the object is
    // being freed.
    EXPECT_EQ(messages(), (std::vector<std::string>{"listener_subj bang", "listener_subj free"}));
    void *second = make_subject("listener_subj");
    // Polling started again when the first object went, so a full interval has to pass before the
    // second is found.
    elapse(100);
    vxl_object_notify(second, gensym("again"), nullptr);
    EXPECT_EQ(rec.heard.back().msg, "again");
    EXPECT_EQ(rec.heard.size(), 3u); // the idle listener heard nothing
    EXPECT_EQ(vxl_object_notify(second, gensym("x"), nullptr), 0);
    EXPECT_EQ(rec.heard.size(), 4u);

    // A new subject detaches from the old one.
    vxl_attr_setsym(l, gensym("subjectname"), gensym("listener_other"));
    vxl_object_notify(second, gensym("unheard"), nullptr);
    EXPECT_EQ(rec.heard.size(), 4u);
    vxl_object_free(second);
}

TEST_F(Listener, AZeroPollTimePollsEveryTwoMilliseconds)
{
    void *l = listen(std::vector<qor_atom>{});
    // Set before the subject name, so that the polling started by the name already uses the new
    // interval.
    vxl_attr_setlong(l, gensym("polltime"), 0);
    vxl_attr_setsym(l, gensym("subjectname"), gensym("listener_late"));
    // The 0 is raised when it is stored, so reading the attribute gives 2.
    EXPECT_EQ(vxl_attr_getlong(l, gensym("polltime")), 2);
    void *late = make_subject("listener_late");
    elapse(1);
    // Only 1 ms has passed, so the listener is not attached and this one is lost. The next follows
    // the poll at 2 ms and is heard.
    vxl_object_notify(late, gensym("one"), nullptr);
    elapse(1);
    vxl_object_notify(late, gensym("two"), nullptr);
    EXPECT_EQ(messages(), std::vector<std::string>{"listener_late two"});
    vxl_object_free(late);
}

TEST_F(Listener, AnEmptySubjectStopsPollingAfterOneMoreTick)
{
    void *l = listen("listener_gone");
    vxl_attr_setsym(l, gensym("subjectname"), _vxl_sym_nothing);
    // Registered under the old name while a tick is still pending; that tick must go by the
    // emptied name and not attach.
    void *s = make_subject("listener_gone");
    elapse(100); // the last tick finds no subject and stops
    // Ten more intervals: a poll still running for the old name would attach during this time, and
    // "unheard" would be recorded.
    elapse(1000);
    vxl_object_notify(s, gensym("unheard"), nullptr);
    EXPECT_TRUE(rec.heard.empty());
    // A subject registered already is attached at once, without polling.
    vxl_attr_setsym(l, gensym("subjectname"), gensym("listener_gone"));
    vxl_object_notify(s, gensym("heard"), nullptr);
    EXPECT_EQ(messages(), std::vector<std::string>{"listener_gone heard"});
    vxl_object_free(s);
}

TEST_F(Listener, FreeingCallsTheCleanupAndDetaches)
{
    void *s = make_subject("listener_freed");
    void *l = listen("listener_freed");
    EXPECT_EQ(vxl_object_method(l, gensym("getcbdata")), &rec);
    // This case frees its listener itself, so the list is emptied to keep TearDown from freeing it
    // again.
    listeners.clear();
    vxl_object_free(l);
    EXPECT_EQ(rec.cleanups, 1);
    vxl_object_notify(s, gensym("unheard"), nullptr);
    EXPECT_TRUE(rec.heard.empty());
    vxl_object_free(s);
}

// A stand-in for the GL context view, the attribute object and a value holder.
struct view {
    qor_object ob;
    // Handed out by address, like the wheel atoms, so both are valid only as long as the view
    // itself.
    vxl_listener_mouse_record mouse;
    qor_atom wheel[10];
    // The size gives the number of atoms and the sign their kind: 3 gives word, 1, 2, while -300
    // gives the numbers 0 to 299.
    long atoms;     // the value holder's atom count
    bool no_record; // answers without a record
};
qor_class *view_class;

// Answers 0 even when it has no record, so the caller has to look at the pointer and not at the
// result.
long get_mouse_info(view *v, vxl_listener_mouse_record **out)
{
    *out = v->no_record ? nullptr : &v->mouse;
    return 0;
}

long get_mousewheel_info(view *v, qor_atom **out)
{
    *out = v->wheel;
    return 0;
}

// Used when a view is the data of an attr_modified notification: this name then becomes the single
// argument the callback gets.
qor_symbol *getname(view *)
{
    return gensym("planecount");
}

// Atom 0 is "word" (or a number when atoms is negative), then 1, 2, 3...
long getvalueof(view *v, long *count, qor_atom **atoms)
{
    // The buffer made below is new for each call and no pointer to it is kept here, so releasing
    // it is up to the caller.
    long n = v->atoms < 0 ? -v->atoms : v->atoms;
    *count = n;
    *atoms = static_cast<qor_atom *>(sysmem_newptr(n * long(sizeof(qor_atom))));
    for (long i = 0; i < n; ++i)
        atom_setlong(&(*atoms)[i], i);
    // Strictly above zero: with no atoms there is no first entry to write to.
    if (v->atoms > 0)
        atom_setsym(&(*atoms)[0], gensym("word"));
    return 0;
}

TEST_F(Listener, NotificationsAreRewrittenForTheCallback)
{
    if (!view_class) {
        view_class = vxl_class_new("listener_test_view", nullptr, nullptr, sizeof(view), 0);
        vxl_class_addmethod(view_class, QOR_METHOD(get_mouse_info), "get_mouse_info", QOR_A_CANT, 0);
        vxl_class_addmethod(view_class, QOR_METHOD(get_mousewheel_info), "get_mousewheel_info", QOR_A_CANT, 0);
        vxl_class_addmethod(view_class, QOR_METHOD(getname), "getname", QOR_A_CANT, 0);
        vxl_class_addmethod(view_class, QOR_METHOD(getvalueof), "getvalueof", QOR_A_CANT, 0);
        vxl_class_register(view_class);
    }
    auto *v = static_cast<view *>(vxl_object_register(vxl_object_alloc(view_class), gensym("listener_view")));
    // Only passed along as notification data, so it is not registered and no listener can attach
    // to it.
    auto *data = static_cast<view *>(vxl_object_alloc(view_class));
    // The mouse atoms start at 10 and the wheel atoms at 20, so the first argument shows which of
    // the two the listener used.
    for (int i = 0; i < 8; ++i)
        atom_setlong(&v->mouse.atoms[i], 10 + i);
    for (int i = 0; i < 10; ++i)
        atom_setlong(&v->wheel[i], 20 + i);
    v->mouse.count = 8;
    // The view is registered already, so the listener attaches without the clock being moved.
    listen("listener_view");

    // For "3 atoms" the data answers word, 1, 2: the leading symbol becomes the message and two
    // arguments remain, the first being 1. With 300 atoms, 299 remain and are cut to 255. "300
    // numbers" has no leading symbol, so the message stays typedmess and the first argument is 0.
    struct row {
        const char *setup; // what the sender or data holds
        const char *msg;
        void *data;
        std::string heard;
        long count;
        qor_atom_long first; // the first argument when it is a number
    } rows[] = {
        {"mouse", "mouseout", nullptr, "mouse", 8, 10},
        {"mouseidle", "mouseout", nullptr, "mouseidle", 8, 10},
        {"mousewheel", "mouseout", nullptr, "mousewheel", 10, 20},
        {"no record", "mouseout", nullptr, "mouseout", 0, 0},
        {"", "attr_modified", data, "attr_modified", 1, 0},
        {"", "attr_modified", nullptr, "attr_modified", 0, 0},
        {"300 atoms", "typedmess", data, "word", 255, 1},
        {"3 atoms", "typedmess", data, "word", 2, 1},
        {"300 numbers", "typedmess", data, "typedmess", 255, 0},
        {"0 atoms", "typedmess", data, "typedmess", 0, 0},
        {"", "typedmess", nullptr, "typedmess", 0, 0},
        {"", "plain", data, "plain", 0, 0},
    };
    for (auto &r : rows) {
        std::string setup = r.setup;
        v->no_record = setup == "no record";
        // The event name in the record replaces "mouseout". For "no record" a usable event is set
        // all the same, so only the null record can be the reason why "mouseout" stays.
        v->mouse.event = gensym(setup == "no record" ? "mouse" : r.setup);
        data->atoms = setup == "300 atoms" ? 300 : setup == "3 atoms" ? 3 : setup == "300 numbers" ? -300 : 0;
        rec.heard.clear();
        vxl_object_notify(v, gensym(r.msg), r.data);
        ASSERT_EQ(rec.heard.size(), 1u) << r.setup << " " << r.msg;
        const notice &h = rec.heard[0];
        EXPECT_EQ(h.sender, "listener_view");
        EXPECT_EQ(h.msg, r.heard) << r.setup << " " << r.msg;
        ASSERT_EQ(long(h.args.size()), r.count) << r.setup << " " << r.msg;
        // The argument here is a symbol, so the numeric first column does not apply to these rows.
        if (r.count && std::string(r.msg) == "attr_modified") {
            EXPECT_EQ(atom_getsym(&h.args[0]), gensym("planecount"));
        } else if (r.count) {
            EXPECT_EQ(atom_getlong(&h.args[0]), r.first) << r.setup << " " << r.msg;
        }
    }
    vxl_object_free(v);
    vxl_object_free(data);
}

// Runs while the main thread is changing the listener and reading the count, so it does no more
// than raise an atomic counter.
void count_calls(void *data, qor_symbol *, qor_symbol *, long, qor_atom *)
{
    static_cast<std::atomic<long> *>(data)->fetch_add(1);
}

TEST(ListenerThreads, NotificationsMeetSubjectChanges)
{
    initialize();
    if (!subject_class) {
        subject_class = vxl_class_new("listener_test_subject", nullptr, nullptr, sizeof(subject), 0);
        vxl_class_register(subject_class);
    }
    void *s = vxl_object_register(vxl_object_alloc(subject_class), gensym("listener_busy"));
    std::atomic<long> calls{0};
    qor_atom a;
    atom_setsym(&a, gensym("listener_busy"));
    void *l = vxl_object_new(gensym("vxl_listener"), reinterpret_cast<void *>(1), &a);
    // The data goes in before the callback, so the callback cannot run without its counter.
    vxl_object_method(l, gensym("setcbdata"), &calls);
    vxl_object_method(l, gensym("setcallback"), reinterpret_cast<void *>(count_calls));
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        while (!stop.load())
            vxl_object_notify(s, gensym("ping"), nullptr);
    });
    // Odd rounds name the registered subject and even ones a name nothing is registered under, so
    // the listener keeps attaching and detaching while notifications arrive. The last round, 199,
    // is odd and leaves it attached.
    for (int i = 0; i < 200; ++i) {
        vxl_attr_setsym(l, gensym("subjectname"), i % 2 ? gensym("listener_busy") : gensym("listener_none"));
        // Writes the same pointer again: the result is unchanged, but the data is being set while
        // the other thread sends.
        vxl_object_method(l, gensym("setcbdata"), &calls);
    }
    // Ends because the listener was left attached and the sender is still running, so stop may be
    // set only after this loop.
    while (calls.load() == 0)
        std::this_thread::yield();
    stop.store(true);
    // The sender uses the subject until it ends, so it has to be joined before either object is
    // freed.
    sender.join();
    vxl_object_free(l);
    vxl_object_free(s);
    qor_queue_pump();
    EXPECT_GT(calls.load(), 0);
}

} // namespace
