// The video engine front end: which engine's class each factory makes, with
// which sizes and console lines, and the start and stop messages that reach
// every installed engine object.
#include "support/atoms.hpp"
#include "support/host_fixture.hpp"
#include "support/temp_folder.hpp"
#include "video/recording_engine.hpp"

#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using test::L;
using test::S;
namespace engine = test::engine;

using lines = std::vector<std::string>;

// Carries an integer in a pointer-sized argument, since vxl_object_new takes its arguments
// untyped. The same slot holds a width or height for one kind of factory and an atom count for the
// other.
void *as_arg(intptr_t v)
{
    return reinterpret_cast<void *>(v);
}

qor_symbol *videoengine()
{
    return gensym("videoengine");
}

// The installed engines are set before the library starts, so that start-up
// tells them "init": avf and kinmod have engine objects, qt has none.
struct installed_engines : ::testing::Environment {
    // A copy of the log taken right after initialize(). It has to be a copy because the fixture
    // empties the shared log before each test.
    lines started;
    void SetUp() override
    {
        ASSERT_EQ(qor_preferences_declare(videoengine(), "enumvals", "avf kinmod qt"), QOR_ERR_NONE);
        engine::add_engine_objects({"vxl.avf.engine", "vxl.kinmod.engine"});
        test::console_capture quiet;
        initialize();
        started = engine::log();
    }
};
// Registered during static initialization, so it is in place before the tests run. GoogleTest owns
// the environment and deletes it, so this pointer must not be freed. The cast only recovers the
// derived type, so that a test can read started.
auto *const installed = static_cast<installed_engines *>(::testing::AddGlobalTestEnvironment(new installed_engines));

// Gives each test an empty engine log and no chosen engine. Only the chosen value is reset, not
// the declared "enumvals" list, so a test that changes that list has to put it back itself.
class VideoEngine : public test::host_fixture {
protected:
    void SetUp() override
    {
        engine::log().clear();
        qor_preferences_set(videoengine(), 0, nullptr);
    }
    void TearDown() override { qor_preferences_set(videoengine(), 0, nullptr); }
};

// The init lines come from the environment's saved copy and the terminate lines from the live log.
// Both are compared as ordered lists, so avf must be told before kinmod each time.
TEST_F(VideoEngine, StartAndStopReachEveryInstalledEngineObject)
{
    EXPECT_EQ(installed->started, (lines{"vxl.avf.engine init", "vxl.kinmod.engine init"}));
    EXPECT_EQ(terminate(), 0);
    EXPECT_EQ(engine::log(), (lines{"vxl.avf.engine terminate", "vxl.kinmod.engine terminate"}));
    // qt is listed without an engine object of its own.
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), (lines{"vxl.qt.engine: no such object"}));
}

TEST_F(VideoEngine, AnEngineNameTooLongForItsClassNameIsNotCutToAnother)
{
    // Cut at 255 bytes, "vxl." + this + ".engine..." would name short's engine object.
    const std::string short_name(244, 'e'), long_name = short_name + ".engine" + "xyz";
    engine::add_engine_objects({"vxl." + short_name + ".engine"});
    ASSERT_EQ(qor_preferences_declare(videoengine(), "enumvals", (short_name + " " + long_name).c_str()),
              QOR_ERR_NONE);
    vxl_video_terminate();
    // One line, not two: were the long name cut, the short engine's object would be told a second
    // time under the same name.
    EXPECT_EQ(engine::log(), (lines{"vxl." + short_name + ".engine terminate"}));
    // Restores the usual list for the tests that follow in the same process.
    ASSERT_EQ(qor_preferences_declare(videoengine(), "enumvals", "avf kinmod qt"), QOR_ERR_NONE);
}

TEST_F(VideoEngine, NoEnginesListedMeansNoneIsTold)
{
    // Drops the declared list as well as the choice, which is why the list is declared again at
    // the end.
    qor_preferences_clear();
    EXPECT_EQ(vxl_video_terminate(), 0);
    EXPECT_TRUE(engine::log().empty());
    EXPECT_TRUE(console.lines.empty());
    ASSERT_EQ(qor_preferences_declare(videoengine(), "enumvals", "avf kinmod qt"), QOR_ERR_NONE);
}

// Each row registers some engine classes, sets the preference, calls one factory and compares the
// log, the object's class and the console. The rows show that a symbol after @engine beats the
// preference, that a missing or non-symbol value leaves the preference in force, and that avf is
// used when neither is given. Sizes are read up to the first @ word: 7, x, @dim, 3, 4 gives 7 0 0.
TEST_F(VideoEngine, FactoriesMakeTheChosenEnginesClass)
{
    // The last row asks for this name plus "_impzz", whose class name is 10 + 241 + 6 + 4 = 261
    // bytes. Cut at 255 it would match the class registered for cut_engine, but the row expects
    // the avf default instead.
    const std::string cut_engine(241, 'a'); // "vxl_movie_" + it + "_imp" is 255 bytes
    struct row {
        const char *factory;
        // For the vxl_qt_ factories, give either no atoms or at least two, because the call below
        // reads the second whenever the first exists.
        std::vector<qor_atom> args;
        const char *preference; // null: unset
        lines classes;          // "KIND ENGINE" registered for the row
        // Empty means that the factory must return null.
        lines made;             // the engine's log
        // Falling back to avf is an ordinary post, while failing to make an object is an error.
        // Rows that name neither expect a silent console.
        lines posts = {}, errors = {};
    } rows[] = {
        {"vxl_movie", {L(320), L(240), S("@engine"), S("kinmod")}, "qt", {"movie avf", "movie kinmod", "movie qt"},
         {"vxl_movie_kinmod_imp new 320 240 0"}},
        {"vxl_movie", {L(320), L(240), S("@engine")}, "kinmod", {"movie avf", "movie kinmod"},
         {"vxl_movie_kinmod_imp new 320 240 0"}},
        {"vxl_movie", {L(320), L(240), S("@engine"), L(3)}, "kinmod", {"movie avf", "movie kinmod"},
         {"vxl_movie_kinmod_imp new 320 240 0"}},
        {"vxl_movie", {L(640), L(480)}, nullptr, {"movie avf", "movie kinmod"}, {"vxl_movie_avf_imp new 640 480 0"}},
        {"vxl_qt_movie", {L(640), L(480)}, nullptr, {"movie avf"}, {"vxl_movie_avf_imp new 640 480 0"}},
        {"vxl_qt_movie", {}, "kinmod", {"movie kinmod"}, {"vxl_movie_kinmod_imp new 0 0 0"}},
        {"vxl_movie", {L(7), S("x"), S("@dim"), L(3), L(4)}, nullptr, {"movie avf"}, {"vxl_movie_avf_imp new 7 0 0"}},
        {"vxl_movie", {S("@dim"), L(3), L(4)}, nullptr, {"movie avf"}, {"vxl_movie_avf_imp new 0 0 0"}},
        {"vxl_movie", {test::F(12.7), L(5)}, nullptr, {"movie avf"}, {"vxl_movie_avf_imp new 12 5 0"}},
        {"vxl_record", {S("@engine"), S("qt")}, nullptr, {"record avf", "record qt"}, {"vxl_record_avf_imp new 0 0 0"}},
        {"vxl_qt_record", {L(64), L(48)}, "qt", {"record avf"}, {"vxl_record_avf_imp new 64 48 0"}},
        {"vxl_grab", {L(1), L(2), L(3), S("@engine"), S("qt")}, nullptr, {"grab avf", "grab qt", "grab qt_kit"},
         {"vxl_grab_qt_kit_imp new 1 2 3"}},
        {"vxl_grab", {L(4), L(5), L(6)}, "qt", {"grab avf", "grab qt_kit"}, {"vxl_grab_qt_kit_imp new 4 5 6"}},
        {"vxl_movie",
         {L(320), L(240), S("@engine"), S("nosuch")},
         nullptr,
         {"movie avf"},
         {"vxl_movie_avf_imp new 320 240 0"},
         {"vxl.movie: nosuch video engine not supported - using default avf video engine"}},
        {"vxl_grab",
         {S("@engine"), S("nosuch")},
         nullptr,
         {"grab avf"},
         {"vxl_grab_avf_imp new 0 0 0"},
         {"vxl.grab: nosuch video engine not supported - using default avf video engine"}},
        {"vxl_record", {S("@engine"), S("nosuch")}, nullptr, {}, {}, {}, {"vxl.record: could not load nosuch video engine"}},
        {"vxl_movie", {}, "avf", {"movie kinmod"}, {}, {}, {"vxl.movie: could not load avf video engine"}},
        {"vxl_grab", {}, nullptr, {}, {}, {}, {"vxl.grab: could not load avf video engine"}},
        {"vxl_movie",
         {L(1), L(1), S("@engine"), S((cut_engine + "_impzz").c_str())},
         nullptr,
         {"movie avf", "movie " + cut_engine},
         {"vxl_movie_avf_imp new 1 1 0"},
         {"vxl.movie: " + cut_engine + "_impzz video engine not supported - using default avf video engine"}},
    };
    for (row &r : rows) {
        SCOPED_TRACE(std::string(r.factory) + " " + (r.made.empty() ? "none" : r.made[0]));
        // The classes stay registered for as long as these pointers live, which is one pass of the
        // loop, so a row sees none of the classes from the row before.
        std::vector<std::unique_ptr<engine::engine_class>> classes;
        for (const std::string &c : r.classes) {
            // Splits at the first space, so "grab qt_kit" gives the kind "grab" and the engine
            // "qt_kit".
            const size_t space = c.find(' ');
            classes.push_back(std::make_unique<engine::engine_class>(c.substr(0, space).c_str(),
                                                                     c.substr(space + 1).c_str()));
        }
        // The atom is built even for an unset preference, with an empty string in place of the
        // null pointer. The count of 0 on the next line is what makes it unset.
        qor_atom choice = S(r.preference ? r.preference : "");
        qor_preferences_set(videoengine(), r.preference ? 1 : 0, &choice);
        // Cleared only after the classes and the preference are set up, so that what follows comes
        // from the factory call alone.
        engine::log().clear();
        console.lines.clear();
        // The two kinds of factory are called differently: vxl_qt_ names take width and height as
        // plain integers, 0 when the row has no atoms, and the others take an atom count and an
        // array.
        void *o = std::string(r.factory).starts_with("vxl_qt_")
                      ? vxl_object_new(gensym(r.factory), as_arg(r.args.empty() ? 0 : atom_getlong(&r.args[0])),
                                       as_arg(r.args.empty() ? 0 : atom_getlong(&r.args[1])))
                      : vxl_object_new(gensym(r.factory), as_arg(long(r.args.size())), r.args.data());
        EXPECT_EQ(engine::log(), r.made);
        EXPECT_EQ(o != nullptr, !r.made.empty());
        if (o && !r.made.empty()) {
            // The expected class is the first word of the log line: "vxl_movie_avf_imp new 640 480
            // 0" gives vxl_movie_avf_imp.
            EXPECT_STREQ(object_classname(o)->s_name, r.made[0].substr(0, r.made[0].find(' ')).c_str());
        }
        EXPECT_EQ(console.texts(QOR_CONSOLE_POST), r.posts);
        EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), r.errors);
        for (const test::console_line &l : console.lines)
            EXPECT_EQ(l.object, nullptr) << l.text;
        // Frees the object while its class is still registered, as classes is destroyed only at
        // the end of the loop body.
        vxl_object_free(o);
    }
}

// ---- the named matrix's movie messages ----

struct file_answer {
    std::string name;
    long result;
    bool operator==(const file_answer &) const = default;
};

// Lets GoogleTest print both fields when two answers differ.
std::ostream &operator<<(std::ostream &os, const file_answer &a)
{
    return os << "[" << a.name << ", " << a.result << "]";
}

// Sends a message and reads its answer, an array of a name and a result code. If there is no
// array, or it does not hold two atoms, the answer stays {"", -1}, which matches no expected row.
file_answer ask(void *w, const char *message, std::vector<qor_atom> args)
{
    qor_atom rv{};
    object_method_typed(w, gensym(message), long(args.size()), args.data(), &rv);
    file_answer a{"", -1};
    if (auto *array = static_cast<qor_atomarray *>(atom_getobj(&rv))) {
        long n = 0;
        qor_atom *got = nullptr;
        atomarray_getatoms(array, &n, &got);
        if (n == 2)
            a = {vxl_atom_getsym(got)->s_name, long(vxl_atom_getlong(got + 1))};
        // The caller of the message owns the returned array. The name has already been copied into
        // a std::string, so it outlives this call.
        object_free(array);
    }
    return a;
}

TEST_F(VideoEngine, TheNamedMatrixsMovieMessagesReachTheEngine)
{
    test::temp_folder dir;
    dir.write("clip.mov", "movie bytes");
    // Lets the bare name clip.mov be found. The expected load line carries the full path, which
    // shows that the lookup took place.
    qor_searchpath_add(dir.path().c_str());
    // Name, plane count, type and dimensions: four char planes, 4 by 2. These dimensions come back
    // as the "new 4 2 0" of each engine line.
    std::vector<qor_atom> make{S("engine_test_movie"), L(4), S("char"), L(4), L(2)};
    void *w = object_new_typed(gensym("vexil"), gensym("vxl_matrix_wrapper"), long(make.size()), make.data());
    ASSERT_NE(w, nullptr);
    struct row {
        const char *message;
        std::vector<qor_atom> args;
        // The answers with the engine classes registered and with none.
        file_answer installed, none;
        lines log;
        const char *error; // with no engine installed
    } rows[] = {
        {"importmovie",
         {S("clip.mov"), L(5)},
         {"clip.mov", 1},
         {"<none>", 0},
         {"vxl_movie_avf_imp new 4 2 0", "vxl_movie_avf_imp read clip.mov", "vxl_movie_avf_imp unload",
          "vxl_movie_avf_imp load " + dir.file("clip.mov") + " 0 argb", "vxl_movie_avf_imp matrix_calc",
          "vxl_movie_avf_imp do_planemap 0 argb 4 map 0 0 0 0 0 0 src 0 0 0 0 dst 0 0 0 0",
          "vxl_movie_avf_imp copy_bitmap"},
         "vxl.movie: could not load avf video engine"},
        {"exportimage",
         {S("out.png")},
         {"out.png", 1},
         {"<none>", 0},
         {"vxl_movie_avf_imp new 4 2 0", "vxl_movie_avf_imp matrix_to_image out.png"},
         "vxl.movie: could not load avf video engine"},
        {"exportmovie",
         {S("out.mov")},
         {"recorded.mov", 1},
         {"<none>", 0},
         {"vxl_record_avf_imp new 4 2 0", "vxl_record_avf_imp write out.mov", "vxl_record_avf_imp matrix_calc 4 2",
          "vxl_record_avf_imp stop"},
         "vxl.record: could not load avf video engine"},
    };
    for (row &r : rows) {
        SCOPED_TRACE(r.message);
        {
            // Both classes exist only inside this block, so the second ask() below runs with no
            // engine.
            engine::engine_class movie("movie", "avf"), record("record", "avf");
            engine::log().clear();
            EXPECT_EQ(ask(w, r.message, r.args), r.installed);
            EXPECT_EQ(engine::log(), r.log);
        }
        console.lines.clear();
        EXPECT_EQ(ask(w, r.message, r.args), r.none);
        EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), (lines{r.error}));
    }
    // The frame the engine delivered is the matrix's.
    void *m = object_method(w, gensym("getmatrix"));
    void *data = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &data);
    ASSERT_NE(data, nullptr);
    // With four one-byte planes, byte 5 is plane 1 of the second cell in the first row. It must
    // still hold the imported frame after both exports and after the requests made without an
    // engine.
    EXPECT_EQ(static_cast<unsigned char *>(data)[5], engine::pattern(5, 0));
    object_free(w);
    // Undoes the search path change, so that later lookups do not see this test's folder.
    qor_searchpath_remove(dir.path().c_str());
}

} // namespace
