// Error codes, their texts, crediting of console lines and deferred posting.
#include "support/console_capture.hpp"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Follows an error or a post from the call to the console: which code a host number becomes, which
// text a code gives, which object the line is credited to and when a line from another thread
// appears. This helper supplies registered classes, because the class name is what begins the
// lines. Each capture lives in a narrow scope so that lines are counted for one case at a time,
// and lines that were queued appear only after qor_queue_pump.
qor_class *named_class(const char *name)
{
    initialize();
    qor_class *c = vxl_class_findbyname(gensym(name));
    // Made and registered on the first request and found by name afterwards, so tests free their
    // objects but not this class.
    if (!c) {
        c = vxl_class_new(name, nullptr, nullptr, sizeof(qor_object), 0);
        vxl_class_register(c);
    }
    return c;
}

TEST(ErrorCodes, HostNumbersMapToCodes)
{
    // The codes are spelled out as four characters, which pins their packed values. Numbers
    // without a code of their own, such as -5 and 7, become the generic one.
    struct row {
        qor_err in;
        vxl_err out;
    } rows[] = {{0, 0},
                {-1, VXL_FOURCC('E', 'R', 'O', 'R')},
                {-2, VXL_FOURCC('I', 'N', 'V', 'P')},
                {-3, VXL_FOURCC('D', 'U', 'P', 'L')},
                {-4, VXL_FOURCC('O', 'M', 'E', 'M')},
                {-5, VXL_ERR_GENERIC},
                {7, VXL_ERR_GENERIC}};
    for (auto r : rows)
        EXPECT_EQ(vxl_err_from_qor_err(r.in), r.out) << r.in;
}

TEST(ErrorCodes, EachCodePostsItsTextForTheObject)
{
    void *m = vxl_object_alloc(named_class("vxl_matrix_stand_in"));
    struct row {
        // A code without a text is shown as its four characters and its decimal value: 'ABCD' is
        // 0x41424344, which is 1094861636.
        vxl_err code;
        const char *text; // empty: nothing is posted
    } rows[] = {
        {0, ""},
        {VXL_ERR_SUPPRESS, ""},
        {VXL_ERR_GENERIC, "vxl_matrix_stand_in: error type unspecified"},
        {VXL_ERR_INVALID_OBJECT, "vxl_matrix_stand_in: invalid object"},
        {VXL_ERR_OBJECT_BUSY, "vxl_matrix_stand_in: object busy"},
        {VXL_ERR_OUT_OF_MEM, "vxl_matrix_stand_in: out of memory"},
        {VXL_ERR_INVALID_PTR, "vxl_matrix_stand_in: invalid pointer"},
        {VXL_ERR_DUPLICATE, "vxl_matrix_stand_in: duplicate"},
        {VXL_ERR_OUT_OF_BOUNDS, "vxl_matrix_stand_in: out of bounds"},
        {VXL_ERR_INVALID_INPUT, "vxl_matrix_stand_in: invalid input"},
        {VXL_ERR_INVALID_OUTPUT, "vxl_matrix_stand_in: invalid output"},
        {VXL_ERR_MISMATCH_TYPE, "vxl_matrix_stand_in: mismatch type"},
        {VXL_ERR_MISMATCH_PLANE, "vxl_matrix_stand_in: mismatch plane"},
        {VXL_ERR_MISMATCH_DIM, "vxl_matrix_stand_in: mismatch dim"},
        {VXL_ERR_MATRIX_UNKNOWN, "vxl_matrix_stand_in: matrix unknown"},
        {VXL_ERR_DATA_UNAVAILABLE, "vxl_matrix_stand_in: data unavailable for request"},
        {VXL_ERR_HW_UNAVAILABLE, "vxl_matrix_stand_in: hardware unavailable for request"},
        {VXL_FOURCC('A', 'B', 'C', 'D'), "vxl_matrix_stand_in: 'ABCD' (1094861636)"},
    };
    for (auto &r : rows) {
        test::console_capture console;
        vxl_error_code(m, r.code);
        // Pumping before counting gives the right number whether a line came at once or through
        // the queue, and shows for the silent codes that nothing is waiting.
        qor_queue_pump();
        if (*r.text) {
            ASSERT_EQ(console.lines.size(), 1u) << r.text;
            EXPECT_EQ(console.lines[0].kind, QOR_CONSOLE_ERROR);
            EXPECT_EQ(console.lines[0].text, r.text);
            EXPECT_EQ(console.lines[0].object, nullptr); // neither boxed nor wrapped
        } else {
            EXPECT_TRUE(console.lines.empty()) << r.code;
        }
    }
    vxl_object_free(m);
}

TEST(Posting, LinesAreCreditedToTheBoxOrWrapperAndCut)
{
    qor_class *lib = named_class("vxl_credit");
    qor_class *host = class_new("vxl.credit", nullptr, nullptr, sizeof(qor_object), nullptr, 0);
    void *boxed = vxl_object_alloc(lib);
    void *wrapped = vxl_object_alloc(lib);
    void *plain = vxl_object_alloc(lib);
    void *wrapper = object_alloc(host);
    // An object with an entry under "#B" is credited itself; one with "qorwrapper" has its lines
    // credited to the stored wrapper.
    object_obex_store(boxed, gensym("#B"), boxed);
    object_obex_store(wrapped, gensym("qorwrapper"), wrapper);
    // A leading class name is cut, with its colon if there is one, only when it is the name of the
    // credited object's class. For the wrapped object that is "vxl.credit", so "vxl_credit:" stays
    // in the text. Without a credited object nothing is cut.
    struct row {
        void *o;
        const char *text;
        void *credited;
        const char *shown;
    } rows[] = {
        {boxed, "vxl_credit: unable to go", boxed, "unable to go"},
        {boxed, "vxl_credit said", boxed, "said"},
        {boxed, "no name here", boxed, "no name here"},
        {wrapped, "vxl.credit: texture lost", wrapper, "texture lost"},
        {wrapped, "vxl_credit: texture lost", wrapper, "vxl_credit: texture lost"},
        {plain, "vxl_credit: 100% sure", nullptr, "vxl_credit: 100% sure"},
        {nullptr, "nobody", nullptr, "nobody"},
    };
    for (auto &r : rows) {
        test::console_capture console;
        // The text is passed as an argument and not as the format, so the percent sign in "100%
        // sure" is not read as a conversion.
        vxl_object_post(r.o, "%s", r.text);
        vxl_object_error(r.o, "%s", r.text);
        ASSERT_EQ(console.lines.size(), 2u);
        EXPECT_EQ(console.lines[0].kind, QOR_CONSOLE_POST);
        EXPECT_EQ(console.lines[1].kind, QOR_CONSOLE_ERROR);
        for (auto &l : console.lines) {
            EXPECT_EQ(l.object, r.credited) << r.text;
            EXPECT_EQ(l.text, r.shown) << r.text;
        }
    }
    test::console_capture console;
    vxl_object_post(nullptr, "%s", std::string(5000, 'x').c_str());
    EXPECT_EQ(console.lines.at(0).text.size(), 2047u);
    // The wrapper is an instance of host, so the objects are freed before that class is.
    for (void *o : {boxed, wrapped, plain, wrapper})
        object_free(o);
    class_free(host);
}

TEST(PostingThreads, DeferredPostsSkipObjectsFreedBeforeTheyRun)
{
    void *o = vxl_object_alloc(named_class("vxl_gone"));
    void *kept = vxl_object_alloc(named_class("vxl_kept"));
    test::console_capture console;
    std::thread worker([&] {
        vxl_error_code(o, VXL_ERR_OUT_OF_MEM);
        vxl_error_sym(kept, gensym("went wrong"));
        vxl_post_sym(kept, gensym("all well"));
    });
    // Joining first makes certain that all three lines are queued before the checks and before o
    // is freed.
    worker.join();
    EXPECT_TRUE(console.lines.empty()); // queued for the main thread
    vxl_object_free(o);
    qor_queue_pump();
    // Three lines were queued and two come out, in the order they were sent: the one for the freed
    // object is dropped without a trace.
    ASSERT_EQ(console.lines.size(), 2u);
    EXPECT_EQ(console.lines[0].text, "vxl_kept: went wrong");
    EXPECT_EQ(console.lines[0].kind, QOR_CONSOLE_ERROR);
    EXPECT_EQ(console.lines[1].text, "vxl_kept: all well");
    EXPECT_EQ(console.lines[1].kind, QOR_CONSOLE_POST);
    vxl_object_free(kept);
}

TEST(Posting, ProcessLinesGetANewlineAndAreNotCut)
{
    test::console_capture console;
    // Longer than the 2047 characters an object's line is cut to, so a cut here would show.
    std::string word(3000, 'w');
    vxl_cpost("%s %d", word.c_str(), 7);
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(console.lines[0].kind, QOR_CONSOLE_CPOST);
    EXPECT_EQ(console.lines[0].text, word + " 7\n");
}

} // namespace
