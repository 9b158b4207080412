// Message buffers: parsing host message text and sending it to receivers;
// the recording application object.
#include "qor/qor.h"
#include "support/console_capture.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A receiver that records each message as text.
struct receiver {
    qor_object ob;
};

// One log for the whole file. SetUp empties it before each test, and the table test empties it
// again before each row.
std::vector<std::string> received;

// Serves both "set" and "go": with QOR_A_GIMME the handler gets the message name and the raw
// atoms, so the name itself can be logged.
void record(receiver *, qor_symbol *s, long argc, qor_atom *argv)
{
    std::string line = s->s_name;
    for (long i = 0; i < argc; ++i) {
        char *text = nullptr;
        long size = 0;
        // Starting with a null text and size 0 makes atom_gettext allocate the string, which is
        // freed once it has been copied. It also puts quotes around a symbol containing a space,
        // as the "two words" row expects.
        atom_gettext(1, &argv[i], &size, &text, 0);
        line += std::string(" ") + text;
        sysmem_freeptr(text);
    }
    received.push_back(line);
}

long last_long = 0;
// Takes a plain integer instead of atoms, so it is reached correctly only if the evaluator
// converts the arguments by the declared type.
void takes_long(receiver *, qor_atom_long v)
{
    last_long = long(v);
}

struct Binbuf : ::testing::Test {
    qor_class *c = nullptr;
    receiver *r = nullptr;
    void SetUp() override
    {
        c = class_new("binbuf_test_receiver", nullptr, nullptr, sizeof(receiver), nullptr, 0);
        class_addmethod(c, QOR_METHOD(record), "set", QOR_A_GIMME, 0);
        class_addmethod(c, QOR_METHOD(record), "go", QOR_A_GIMME, 0);
        class_addmethod(c, QOR_METHOD(takes_long), "number", QOR_A_LONG, 0);
        r = static_cast<receiver *>(object_alloc(c));
        // Binding the object to the symbol's s_thing is what lets a message beginning with "rcv"
        // find it.
        gensym("rcv")->s_thing = r;
        received.clear();
    }
    void TearDown() override
    {
        // The name is unbound before the object is freed, so it does not point at freed memory.
        // The class goes last, after its one instance, and SetUp can then make it again under the
        // same name.
        gensym("rcv")->s_thing = nullptr;
        object_free(r);
        class_free(c);
    }
};

TEST_F(Binbuf, EachMessageGoesToTheObjectOfItsFirstWord)
{
    // Each row gives the text, the result of the evaluation, the messages delivered and the errors
    // posted. A failed message does not end the evaluation: in the "nobody" row "go" still
    // arrives, although the overall result is an error.
    struct row {
        const char *text;
        qor_err result;
        std::vector<std::string> messages;
        std::vector<std::string> errors;
    } rows[] = {
        {"rcv set 1 2.5 foo;", QOR_ERR_NONE, {"set 1 2.5 foo"}, {}},
        {"rcv set a; rcv go;\n rcv set \"two words\";", QOR_ERR_NONE, {"set a", "go", "set \"two words\""}, {}},
        {"rcv set 1, go 2;", QOR_ERR_NONE, {"set 1", "go 2"}, {}}, // a comma keeps the receiver
        {"rcv set 3", QOR_ERR_NONE, {"set 3"}, {}},                // the last message needs no ";"
        {";; rcv go;", QOR_ERR_NONE, {"go"}, {}},
        {"nobody set 1; rcv go;", QOR_ERR_GENERIC, {"go"}, {"nobody: no such object"}},
        {"rcv 5;", QOR_ERR_GENERIC, {}, {"rcv: message without a name"}},
        {"rcv;", QOR_ERR_GENERIC, {}, {"rcv: message without a name"}},
        {"rcv what 1;", QOR_ERR_GENERIC, {}, {"rcv: doesn't understand \"what\""}},
        {"7 set 1;", QOR_ERR_GENERIC, {}, {"message without a receiver"}},
    };
    for (auto &row : rows) {
        received.clear();
        // Made anew for each row, so errors posted by one row are not counted in the next.
        test::console_capture console;
        void *b = binbuf_new();
        ASSERT_EQ(binbuf_text(b, row.text, long(std::strlen(row.text))), QOR_ERR_NONE);
        EXPECT_EQ(binbuf_eval(b), row.result) << row.text;
        EXPECT_EQ(received, row.messages) << row.text;
        EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), row.errors) << row.text;
        object_free(b);
    }
    // Typed: the atoms are converted by the method's types.
    void *b = binbuf_new();
    // The length is given without the terminating zero: "rcv number 42;" has 14 characters.
    binbuf_text(b, "rcv number 42;", 14);
    EXPECT_EQ(binbuf_eval(b), QOR_ERR_NONE);
    EXPECT_EQ(last_long, 42);
    object_free(b);
}

TEST_F(Binbuf, ReadReplacesTheContentsWithAFileText)
{
    test::temp_folder folder;
    // The two lines end differently, with and without a carriage return. Neither ending may add an
    // atom or become part of a word.
    folder.write("msgs.txt", "rcv set 1;\r\nrcv go;\n");
    short path = qor_searchpath_add(folder.path().c_str());
    void *b = binbuf_new();
    binbuf_text(b, "rcv set old;", 12);
    ASSERT_EQ(binbuf_read(b, "msgs.txt", path, 0), QOR_ERR_NONE);
    long count = 0;
    qor_atom *atoms = nullptr;
    ASSERT_EQ(binbuf_getatoms(b, &count, &atoms), QOR_ERR_NONE);
    // Separators are atoms too: rcv, set, 1 and ; make four, then rcv, go and ; make three. The
    // old text would have added more.
    EXPECT_EQ(count, 7);
    EXPECT_EQ(binbuf_eval(b), QOR_ERR_NONE);
    EXPECT_EQ(received, (std::vector<std::string>{"set 1", "go"}));
    EXPECT_NE(binbuf_read(b, "missing.txt", path, 0), QOR_ERR_NONE);
    EXPECT_NE(binbuf_read(b, "msgs.txt", path, 1), QOR_ERR_NONE); // binary is not read
    object_free(b);
    qor_searchpath_remove(folder.path().c_str());
    // The receiver is a live object of another class, so the call has to check the class and not
    // just the pointer.
    EXPECT_NE(binbuf_eval(r), QOR_ERR_NONE); // not a buffer
}

// The application object, once the host is started.
void *started_app()
{
    // The class is looked up first, so the result is null when the host has not registered it, and
    // the tests then stop at their ASSERT instead of using a null object.
    return class_findbyname(gensym("nobox"), gensym("qor")) ? gensym("qor")->s_thing : nullptr;
}

TEST(Application, BoundToQorItRecordsWhatItReceives)
{
    void *app = started_app();
    ASSERT_NE(app, nullptr);
    // The record belongs to the process, not to this test, so messages left by earlier tests have
    // to go before counting.
    qor_app_clear();
    qor_atom a;
    atom_setlong(&a, 3);
    EXPECT_EQ(object_method_typed(app, gensym("setpollthrottle"), 1, &a, nullptr), QOR_ERR_NONE);
    atom_setsym(&a, gensym("/x/y.qorref.xml"));
    EXPECT_EQ(object_method_typed(app, gensym("showdoc"), 1, &a, nullptr), QOR_ERR_NONE);
    // A message the application does not understand is refused and leaves no record, so the count
    // below is 2 and not 3.
    EXPECT_NE(object_method_typed(app, gensym("unknown"), 0, nullptr, nullptr), QOR_ERR_NONE);
    ASSERT_EQ(qor_app_count(), 2);
    qor_symbol *msg = nullptr;
    long argc = 0;
    const qor_atom *argv = nullptr;
    // Messages are numbered from 0 in the order received: 1 is the second, "showdoc", and 2 is
    // already out of range.
    ASSERT_EQ(qor_app_message(1, &msg, &argc, &argv), QOR_ERR_NONE);
    EXPECT_EQ(msg, gensym("showdoc"));
    ASSERT_EQ(argc, 1);
    EXPECT_EQ(atom_getsym(&argv[0]), gensym("/x/y.qorref.xml"));
    EXPECT_NE(qor_app_message(2, &msg, &argc, &argv), QOR_ERR_NONE);
    qor_app_clear();
    EXPECT_EQ(qor_app_count(), 0);
}

TEST(Application, ReportsWhetherItIsARuntime)
{
    void *app = started_app();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(object_attr_getlong(app, gensym("isruntime")), 0);
    EXPECT_EQ(object_attr_setlong(app, gensym("isruntime"), 1), QOR_ERR_NONE);
    EXPECT_EQ(object_attr_getlong(app, gensym("isruntime")), 1);
    // The application object outlives the test, so the value is set back to 0 for whatever runs
    // next.
    EXPECT_EQ(object_attr_setlong(app, gensym("isruntime"), 0), QOR_ERR_NONE);
    EXPECT_EQ(object_attr_getlong(app, gensym("isruntime")), 0);
}

} // namespace
