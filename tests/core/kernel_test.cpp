// The settings kernel: its settings, the host and desktop actions, the
// helpers for URLs and system properties.
#include "platform/desktop/desktop.h"
#include "support/console_capture.hpp"
#include "support/temp_folder.hpp"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Sends messages to the kernel object bound to the symbol "vxl" and checks the globals, host
// application messages, desktop counters and console lines that result. The fixture saves the
// settings listed here before a case and writes them back afterwards, so a case may change them
// freely. Its send helper pumps the main thread's queue after the message, because some effects
// wait there; a case that must see the state before that calls object_method_typed itself. The
// KernelHelpers cases at the end need no kernel object and call the URL and property functions
// directly.
int64_t *const settings[] = {&_vxl_parallel, &_vxl_parallelthreads, &_vxl_parallelthresh,
                             &_vxl_paralleldebug, &_vxl_glerrorcheck, &_vxl_glmatrixdebug,
                             &_vxl_glattribpush, &_vxl_gl_texture_verbose, &_vxl_javaload,
                             &_vxl_memreg, &_vxl_nosplash, &_vxl_cord_pattern, &_vxl_altivec};

struct Kernel : ::testing::Test {
    void *kernel = nullptr;
    // Runs parallel to settings: saved[i] is the value *settings[i] had before the case.
    int64_t saved[std::size(settings)] = {};
    void SetUp() override
    {
        initialize();
        // The record of host messages and the desktop counters outlive a case. Both are cleared
        // first, because the cases compare them with exact lists and totals.
        qor_app_clear();
        vxl_desktop_reset();
        kernel = gensym("vxl")->s_thing;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no case goes on to send
        // to a null kernel.
        ASSERT_NE(kernel, nullptr);
        for (size_t i = 0; i < std::size(settings); ++i)
            saved[i] = *settings[i];
    }
    void TearDown() override
    {
        for (size_t i = 0; i < std::size(settings); ++i)
            *settings[i] = saved[i];
        // Entry 1 is _vxl_parallelthreads, so the order of the settings array matters: an entry
        // inserted before it would pass another setting's value here. The count goes through the
        // library's setter as well as into the global.
        vxl_parallel_setthreadcount(long(saved[1]));
        vxl_desktop_reset();
        // Runs what the case left in the queue, so that it cannot show up in the next case.
        qor_queue_pump();
    }
    // Passes the atoms as a typed message and then pumps the queue, so effects deferred to the
    // main thread are visible on return. The error code is the one from the message itself, taken
    // before the pump; it tells nothing about the queued work.
    qor_err send(const char *msg, std::vector<qor_atom> atoms = {})
    {
        qor_err e = object_method_typed(kernel, gensym(msg), long(atoms.size()), atoms.data(), nullptr);
        qor_queue_pump();
        return e;
    }
    static qor_atom num(qor_atom_long v)
    {
        qor_atom a;
        atom_setlong(&a, v);
        return a;
    }
    static qor_atom word(const std::string &s)
    {
        qor_atom a;
        atom_setsym(&a, gensym(s.c_str()));
        return a;
    }
    // The recorded messages of the host application object, as text.
    static std::vector<std::string> app_messages()
    {
        // A message becomes its name followed by each argument after one space: setpollthrottle
        // with the number 1 gives "setpollthrottle 1".
        std::vector<std::string> out;
        for (long i = 0; i < qor_app_count(); ++i) {
            qor_symbol *msg = nullptr;
            long argc = 0;
            const qor_atom *argv = nullptr;
            qor_app_message(i, &msg, &argc, &argv);
            std::string line = msg->s_name;
            for (long k = 0; k < argc; ++k) {
                line += ' ';
                // A null result marks an atom that holds no symbol, and the atom is then written
                // as an integer.
                if (qor_symbol *s = atom_getsym(&argv[k]))
                    line += s->s_name;
                else
                    line += std::to_string(atom_getlong(&argv[k]));
            }
            out.push_back(line);
        }
        return out;
    }
};

TEST_F(Kernel, IsBoundToBothNamesAndRegisteredInTheHostNamespace)
{
    // SetUp took the object from "vxl"; the other name must lead to the same object, not to a
    // second kernel.
    EXPECT_EQ(gensym("vexil")->s_thing, kernel);
    EXPECT_EQ(object_classname(kernel), gensym("vxl_kernel"));
    // The class is found in the host's "nobox" namespace but not by the library's own lookup,
    // which is why creating it by name gives null below.
    EXPECT_NE(class_findbyname(gensym("nobox"), gensym("vxl_kernel")), nullptr);
    EXPECT_EQ(vxl_class_findbyname(gensym("vxl_kernel")), nullptr);
    EXPECT_EQ(vxl_object_new(gensym("vxl_kernel")), nullptr); // private creation
    // This symbol is not in the settings array, so the fixture does not restore it. Other cases
    // also expect "fbo", so a case that changed it would have to put it back.
    EXPECT_EQ(_vxl_glreadback, gensym("fbo"));
    EXPECT_STREQ(_vxl_version_str, "2.0.0");
}

TEST_F(Kernel, EachSettingMessageStoresItsValue)
{
    // Some settings become 0 or 1 (parallel 5 stores 1), some are clamped (parallelthreads -3
    // stores 0 and 20 stores 8, parallelthreshold -7 stores 1), and others keep the number as sent
    // (glerrorcheck 7, glattribpush -2). texture_verbose goes by sign: -1 stores 0 and 2 stores 1.
    struct row {
        const char *msg;
        qor_atom_long arg;
        int64_t *setting;
        int64_t stored;
    } rows[] = {
        {"parallel", 5, &_vxl_parallel, 1},
        {"parallel", 0, &_vxl_parallel, 0},
        {"parallelthreads", 0, &_vxl_parallelthreads, 0},
        {"parallelthreads", -3, &_vxl_parallelthreads, 0},
        {"parallelthreads", 20, &_vxl_parallelthreads, 8},
        {"parallelthreads", 3, &_vxl_parallelthreads, 3},
        {"parallelthreshold", 0, &_vxl_parallelthresh, 1},
        {"parallelthreshold", -7, &_vxl_parallelthresh, 1},
        {"parallelthreshold", 10000, &_vxl_parallelthresh, 10000},
        {"paralleldebug", 4, &_vxl_paralleldebug, 1},
        {"paralleldebug", 0, &_vxl_paralleldebug, 0},
        {"glerrorcheck", 7, &_vxl_glerrorcheck, 7},
        {"glattribpush", -2, &_vxl_glattribpush, -2},
        {"glmatrixdebug", 3, &_vxl_glmatrixdebug, 3},
        {"texture_verbose", -1, &_vxl_gl_texture_verbose, 0},
        {"texture_verbose", 2, &_vxl_gl_texture_verbose, 1},
        {"java", 2, &_vxl_javaload, 2},
        {"memdebug", 2, &_vxl_memreg, 2},
        {"memdebug", 0, &_vxl_memreg, 0},
        {"nosplash", 9, &_vxl_nosplash, 9},
        {"cordpattern", 6, &_vxl_cord_pattern, 6},
        {"altivec", 1, &_vxl_altivec, 0}, // no supported processor has the unit
    };
    // The rows run in order on one kernel with no reset between them, so a row storing 0 after a
    // nonzero one shows the setting going back.
    for (auto &r : rows) {
        EXPECT_EQ(send(r.msg, {num(r.arg)}), QOR_ERR_NONE) << r.msg;
        EXPECT_EQ(*r.setting, r.stored) << r.msg << " " << r.arg;
    }
    // Accepted, changing nothing.
    EXPECT_EQ(send("qtoptimize", {num(1)}), QOR_ERR_NONE);
    EXPECT_EQ(send("qtoptimise", {num(1)}), QOR_ERR_NONE);
    EXPECT_EQ(send("glreadback", {word("pbo")}), QOR_ERR_NONE);
    EXPECT_EQ(_vxl_glreadback, gensym("fbo"));
    // send discards results, so this method is fetched as a pointer and called directly to get its
    // symbol. The cast has to match the method's real signature.
    auto get = reinterpret_cast<qor_symbol *(*)(void *)>(object_getmethod(kernel, gensym("getglreadback")));
    ASSERT_NE(get, nullptr);
    EXPECT_EQ(get(kernel), gensym("fbo"));
}

// The text holds three messages separated by semicolons. The first word of each names the
// receiver, so "vexil" and "vxl" are resolved through their symbols on evaluation.
TEST_F(Kernel, ConfigurationTextReachesTheKernelThroughBothNames)
{
    void *b = binbuf_new();
    const char *text = "vexil parallelthreads 2; vxl parallelthreshold 500; vxl glerrorcheck 0;";
    binbuf_text(b, text, long(std::strlen(text)));
    EXPECT_EQ(binbuf_eval(b), QOR_ERR_NONE);
    object_free(b);
    EXPECT_EQ(_vxl_parallelthreads, 2);
    EXPECT_EQ(_vxl_parallelthresh, 500);
    EXPECT_EQ(_vxl_glerrorcheck, 0);
}

// The kernel forwards both throttles as host messages whose names start with "set". 0 and -4
// arrive as 1, while 5 passes unchanged. Comparing the whole list also fixes the order and shows
// that a repeated value is sent again.
TEST_F(Kernel, ThrottlesGoToTheHostApplicationRaisedToOne)
{
    send("pollthrottle", {num(0)});
    send("queuethrottle", {num(5)});
    send("pollthrottle", {num(-4)});
    EXPECT_EQ(app_messages(),
              (std::vector<std::string>{"setpollthrottle 1", "setqueuethrottle 5", "setpollthrottle 1"}));
}

TEST_F(Kernel, CursorAndMenuBarChangeOnTheMainThreadOnlyWhenNeeded)
{
    // The four counts are running totals since the reset in SetUp, not changes per step. The
    // second "cursor 0" leaves cursor_hides at 1, the next "cursor 1" raises cursor_shows to 1,
    // and the menubar rows carry both totals along.
    struct step {
        const char *msg;
        long arg;
        long cursor_hides, cursor_shows, menubar_hides, menubar_shows;
    } steps[] = {
        {"cursor", 1, 0, 0, 0, 0}, // not hidden by the kernel: nothing to show
        {"cursor", 0, 1, 0, 0, 0},
        {"cursor", 0, 1, 0, 0, 0}, // hidden once
        {"cursor", 1, 1, 1, 0, 0},
        {"menubar", 1, 1, 1, 0, 0}, // visible already
        {"menubar", 0, 1, 1, 1, 0},
        {"menubar", 0, 1, 1, 1, 0},
        {"menubar", 2, 1, 1, 1, 1},
    };
    vxl_desktop_state previous{};
    // Read before the first step, so that its check has a state to compare with.
    vxl_desktop_getstate(&previous);
    for (auto &s : steps) {
        qor_atom a = num(s.arg);
        // Sent directly, because send would pump the queue and hide whether the change had waited
        // for it.
        object_method_typed(kernel, gensym(s.msg), 1, &a, nullptr);
        vxl_desktop_state st{};
        vxl_desktop_getstate(&st);
        // One more hide or show of either kind would raise the sum, so a single comparison covers
        // all four counters.
        EXPECT_EQ(st.cursor_hides + st.cursor_shows + st.menubar_hides + st.menubar_shows,
                  previous.cursor_hides + previous.cursor_shows + previous.menubar_hides + previous.menubar_shows)
            << "changed before the main thread's queue ran";
        qor_queue_pump();
        vxl_desktop_getstate(&st);
        EXPECT_EQ(st.cursor_hides, s.cursor_hides) << s.msg << " " << s.arg;
        EXPECT_EQ(st.cursor_shows, s.cursor_shows) << s.msg << " " << s.arg;
        EXPECT_EQ(st.menubar_hides, s.menubar_hides) << s.msg << " " << s.arg;
        EXPECT_EQ(st.menubar_shows, s.menubar_shows) << s.msg << " " << s.arg;
        previous = st;
    }
}

TEST_F(Kernel, LaunchBrowserRunsTheOpenerWithoutAShell)
{
    test::temp_folder folder;
    // The script writes its argument count and then each argument on its own line to a file beside
    // itself, named with ".args" added. The case reads that file to see exactly how the opener was
    // started.
    std::string opener = folder.write("opener", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.args\"\nexit 0\n");
    // The opener is started as a program, so the file needs its execute permission.
    ASSERT_EQ(chmod(opener.c_str(), 0755), 0);
    vxl_desktop_set_opener(opener.c_str());
    std::string marker = folder.file("injected");
    // A shell would split this at the space or the semicolon and run touch through $(...) or the
    // backquotes, creating the marker. Handed over as one argument, the text comes back whole and
    // the marker stays absent.
    std::string url = "http://example.org/a b;touch " + marker + " $(touch " + marker + ")`touch " + marker + "`";
    test::console_capture console;
    send("launch_browser", {word(url)});
    EXPECT_EQ(folder.read("opener.args"), "1\n" + url + "\n"); // one argument, unchanged
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_TRUE(console.lines.empty());
    // The desktop layer keeps its own record of launched URLs; index 0 is the first since the
    // reset in SetUp.
    EXPECT_STREQ(vxl_desktop_launched(0), url.c_str());

    // Failures are posted with the opener's answer.
    std::string failing = folder.write("failing", "#!/bin/sh\nexit 3\n");
    ASSERT_EQ(chmod(failing.c_str(), 0755), 0);
    vxl_desktop_set_opener(failing.c_str());
    send("launch_browser", {word("http://example.org")});
    // No file is written under this name, so the start itself fails. The posted number is then 2,
    // the value of ENOENT, where the script before it gave its exit status 3.
    vxl_desktop_set_opener(folder.file("no-such-opener").c_str());
    send("launch_browser", {word("http://example.org")});
    send("launch_browser", {num(3)}); // no URL: nothing
    EXPECT_EQ(console.texts(QOR_CONSOLE_POST),
              (std::vector<std::string>{"Vexil could not launch URL. err = 3", "Vexil could not launch URL. err = 2"}));
}

TEST_F(Kernel, HtmlRefShowsTheReferenceFoundOnTheSearchPath)
{
    test::temp_folder folder;
    folder.write("vxl.matrix.qorref.xml", "<x/>");
    qor_searchpath_add(folder.path().c_str());
    test::console_capture console;
    send("html_ref", {word("vxl.matrix")});
    EXPECT_EQ(app_messages(), std::vector<std::string>{"showdoc " + folder.file("vxl.matrix.qorref.xml")});
    EXPECT_TRUE(console.lines.empty());
    // The first entry is a pattern whose "%s" stands for the name; the loop replaces it with the
    // full line. The other two lines are the same for each name.
    const std::vector<std::string> missing = {"Vexil could not locate %s.qorref.xml",
                                              "Please make sure that the xml object ",
                                              "reference is in the Qor search path."};
    // Missing, or a name too long for the file name buffer.
    for (std::string name : {std::string("vxl.nothing"), std::string(3000, 'n')}) {
        console.lines.clear();
        send("html_ref", {word(name)});
        std::vector<std::string> expected = missing;
        expected[0] = "Vexil could not locate " + name + ".qorref.xml";
        // The 3000-character name makes a line longer than 2047, so the expected text loses its
        // end, including ".qorref.xml". For "vxl.nothing" the minimum keeps the line's full
        // length.
        expected[0].resize(std::min<size_t>(expected[0].size(), 2047)); // a posted line is cut
        EXPECT_EQ(console.texts(QOR_CONSOLE_POST), expected);
    }
    console.lines.clear();
    send("html_ref", {num(1)});
    send("html_ref");
    EXPECT_TRUE(console.lines.empty());
    // The single message is the showdoc from the start of the case: neither the missing names nor
    // the calls without a symbol added one.
    EXPECT_EQ(qor_app_count(), 1);
    // The search path outlives the case, so the folder added above has to come off again.
    qor_searchpath_remove(folder.path().c_str());
}

struct window {
    // The header comes first, so a pointer to a window also serves as a pointer to its object.
    qor_object ob;
};
qor_class *window_class;
window *the_window;
// State for the functions below is kept in globals, because glstatus_show receives only a number
// and has no argument through which a case could pass its own data.
long shown_with;
std::vector<std::string> window_messages;

// The kernel sends the word of a glstatus message to the object returned here, so "glstatus front"
// ends in window_front.
void *glstatus_show(long arg)
{
    shown_with = arg;
    return the_window;
}

void window_front(window *)
{
    window_messages.push_back("front");
}

void window_glreadback(window *, qor_symbol *s)
{
    window_messages.push_back("glreadback " + std::string(s->s_name));
}

TEST_F(Kernel, GlStatusAndSendPropertyReachHostObjects)
{
    window_class = class_new("kernel_test_window", nullptr, nullptr, sizeof(window), nullptr, 0);
    class_addmethod(window_class, QOR_METHOD(window_front), "front", 0);
    class_addmethod(window_class, QOR_METHOD(window_glreadback), "glreadback", QOR_A_SYM, 0);
    the_window = static_cast<window *>(object_alloc(window_class));
    window_messages.clear();
    {
        // This block has to come before glstatus_show is bound: with nothing bound, the kernel
        // reports an error instead of looking for the window.
        test::console_capture console;
        send("glstatus", {word("front")});
        EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{"no glstatus window found"});
    }
    // The symbol carries the address of a function here, where other symbols carry an object.
    gensym("glstatus_show")->s_thing = reinterpret_cast<void *>(glstatus_show);
    send("glstatus", {word("front")});
    // Without a word nothing is sent on to the window, which is why the list below holds "front"
    // only once.
    send("glstatus");
    EXPECT_EQ(shown_with, 1);
    gensym("kernel_test_rcv")->s_thing = the_window;
    // The first word names a kernel attribute and the second the symbol of the receiver. The
    // receiver gets the current value as a message of the attribute's name, here "glreadback fbo".
    // An unknown attribute or a symbol with no object behind it sends nothing.
    send("sendproperty", {word("glreadback"), word("kernel_test_rcv")});
    send("sendproperty", {word("parallel"), word("kernel_test_rcv")}); // the kernel has no such attribute
    send("sendproperty", {word("glreadback"), word("kernel_test_nobody")});
    EXPECT_EQ(window_messages, (std::vector<std::string>{"front", "glreadback fbo"}));
    // Symbols outlive the case, so both bindings are cleared before the window goes; otherwise a
    // later message could reach a freed object. The window is freed before its class.
    gensym("glstatus_show")->s_thing = nullptr;
    gensym("kernel_test_rcv")->s_thing = nullptr;
    object_free(the_window);
    class_free(window_class);
}

TEST_F(Kernel, AboutVersionAndTheUndocumentedMarks)
{
    test::console_capture console;
    send("about");
    // Sent without the pump that send would add, so the check below can show that the version line
    // has not been posted yet.
    object_method_typed(kernel, gensym("postversion"), 0, nullptr, nullptr);
    EXPECT_EQ(console.texts(QOR_CONSOLE_POST), std::vector<std::string>{"meow"});
    qor_queue_pump(); // posted from the main thread's queue
    EXPECT_EQ(console.texts(QOR_CONSOLE_POST), (std::vector<std::string>{"meow", "Vexil version 2.0.0"}));

    qor_class *c = object_class(kernel);
    // The query in the loop takes a method as stored in the class's own table, so the names are
    // looked up there.
    auto *methods = static_cast<qor_hashtab *>(class_extra_lookup(c, gensym("methods")));
    for (auto [name, undocumented] : {std::pair{"cordpattern", 1}, {"texture_verbose", 1}, {"sendproperty", 1},
                                      {"endprobe", 1}, {"about", 0}, {"parallelthreads", 0}, {"exp_vxl_object_method", 0}}) {
        void *method = nullptr;
        ASSERT_EQ(hashtab_lookup(methods, gensym(name), &method), QOR_ERR_NONE) << name;
        EXPECT_EQ(object_refpage_method_is_undocumented(kernel, method), undocumented) << name;
    }
    // Library functions handed out as private methods.
    EXPECT_EQ(object_getmethod(kernel, gensym("exp_vxl_object_findregistered")),
              QOR_METHOD(vxl_object_findregistered));
    // Such a method can be fetched as a pointer, but calling it as a typed message gives an error.
    EXPECT_NE(object_method_typed(kernel, gensym("exp_vxl_object_method"), 0, nullptr, nullptr), QOR_ERR_NONE);
}

// Letters, digits, "-" and "_" pass unchanged, as do the marks in the fourth row, while "~"
// becomes %7E. Bytes outside ASCII are encoded one by one, so the two bytes of \xc3\xa9 give
// %C3%A9.
TEST(KernelHelpers, UrlEncodingIsBoundedToTheDestination)
{
    struct row {
        std::string src;
        // Counts the terminating null. "a b" becomes a%20b, five characters, so a size of 6 is
        // enough, while 5 gives -1 and an empty string.
        long size;
        long result;
        std::string out;
    } rows[] = {
        {"", 1, 0, ""},
        {"abc-XYZ_09~", 64, 0, "abc-XYZ_09%7E"},
        {"a b#%()<>[\\]^`{|}", 64, 0, "a%20b%23%25%28%29%3C%3E%5B%5C%5D%5E%60%7B%7C%7D"},
        {"!\"$&'*+,./:;=?@", 64, 0, "!\"$&'*+,./:;=?@"},
        {"\x7f\xc3\xa9", 64, 0, "%7F%C3%A9"},
        {"a b", 6, 0, "a%20b"},
        {"a b", 5, -1, ""}, // one short: nothing half-encoded
    };
    for (auto &r : rows) {
        char out[80];
        // The fill gives the byte just past the stated size a known value to check afterwards. The
        // largest size is 64, so that byte stays inside the 80.
        std::memset(out, 'z', sizeof out);
        EXPECT_EQ(vxl_urlencode(r.src.c_str(), out, r.size), r.result) << r.src;
        EXPECT_EQ(out, r.out) << r.src;
        EXPECT_EQ(out[r.size], 'z') << r.src; // nothing written past the size
    }
    char out[8];
    EXPECT_EQ(vxl_urlencode(nullptr, out, 8), -1);
    EXPECT_EQ(vxl_urlencode("a", nullptr, 8), -1);
    // With a size of 0 there is no room even for the terminating null, so this fails like the null
    // pointers.
    EXPECT_EQ(vxl_urlencode("a", out, 0), -1);
}

TEST(KernelHelpers, LocalPathsBecomeFileUrls)
{
    vxl_desktop_reset();
    // Colons separate the parts of the input path and become slashes. A slash inside a name is not
    // a separator, so it is encoded: as %2F normally, and as %3A, an encoded colon, when the
    // creator is 'MOSS'.
    struct row {
        uint32_t creator;
        std::string path;
        std::string url;
    } rows[] = {
        {0, "Disk:Users:a b:x.txt", "file:///Disk/Users/a%20b/x.txt"},
        {0, "Disk:half/half", "file:///Disk/half%2Fhalf"},
        {uint32_t(VXL_FOURCC('M', 'O', 'S', 'S')), "Disk:half/half", "file:///Disk/half%3Ahalf"},
    };
    for (auto &r : rows) {
        vxl_desktop_set_file_app_creator(r.creator);
        std::vector<char> out(8 + 3 * r.path.size() + 1);
        EXPECT_EQ(vxl_localpath2url(r.path.c_str(), out.data(), long(out.size())), 0);
        EXPECT_EQ(std::string(out.data()), r.url);
    }
    char small[10];
    EXPECT_EQ(vxl_localpath2url("Disk:x y", small, sizeof small), -1);
    EXPECT_STREQ(small, "");
    // No fixture cleans up here, so the creator set by the last row is cleared by hand.
    vxl_desktop_reset();
}

TEST(KernelHelpers, SystemPropertiesComeFromTheTable)
{
    // Starts below zero, so a positive value afterwards must have come from the lookup.
    int32_t v = -1;
    EXPECT_EQ(vxl_mac_gestalt(uint32_t(VXL_FOURCC('s', 'y', 's', 'v')), &v), 0);
    EXPECT_GT(v, 0);
    EXPECT_EQ(vxl_mac_gestalt(uint32_t(VXL_FOURCC('n', 'o', 'n', 'e')), &v), -5551);
    // A failed lookup also writes 0, so the value from the successful call before it does not
    // linger.
    EXPECT_EQ(v, 0);
}

} // namespace
