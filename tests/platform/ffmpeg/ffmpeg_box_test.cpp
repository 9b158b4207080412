// The movie box "vxl.movie" in a patcher: its movie made by the engine its
// words pick, its read answered from the dumpout, a bang sending its frame.
#include "platform/ffmpeg/ffmpeg_checks.hpp"
#include "support/host_fixture.hpp"
#include "support/temp_folder.hpp"

#include "plugins.h"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace ff = test::ffmpeg;
using test::L;
using test::S;

std::vector<std::string> &heard()
{
    static std::vector<std::string> lines;
    return lines;
}

// A box that keeps what it hears, one line of words a message.
void listen(void *, qor_symbol *s, long argc, qor_atom *argv)
{
    std::string line = s->s_name;
    for (long i = 0; i < argc; ++i) {
        line += ' ';
        line += argv[i].a_type == QOR_A_SYM ? std::string(atom_getsym(argv + i)->s_name)
                                            : std::to_string(atom_getlong(argv + i));
    }
    heard().push_back(line);
}

void *listener_new(qor_symbol *, long, qor_atom *)
{
    static qor_class *c = [] {
        qor_class *k = class_new("ffmpeg.listener", QOR_METHOD(listener_new), nullptr, long(sizeof(qor_object)),
                                 nullptr, QOR_A_GIMME, 0);
        class_addmethod(k, QOR_METHOD(listen), "anything", QOR_A_GIMME, 0);
        class_register(gensym("box"), k);
        return k;
    }();
    return object_alloc(c);
}

class FfmpegBox : public test::host_fixture {
protected:
    test::temp_folder folder;
    void *patcher = nullptr;

    void SetUp() override
    {
        qor_plugins_init();
        listener_new(nullptr, 0, nullptr);
        qor_searchpath_add(folder.path().c_str());
        patcher = patcher_new();
        heard().clear();
        ASSERT_EQ(ff::make_movie(folder.file("solid.mkv"), {"ffv1", 16, 8, 10, {{200, 40, 10}}, "bgr0"}), "");
    }
    void TearDown() override
    {
        object_free(patcher);
        qor_searchpath_remove(folder.path().c_str());
        qor_preferences_set(gensym("videoengine"), 0, nullptr);
    }

    // The box's object, its outlets (frames, then the dumpout) heard.
    void *movie_box(std::vector<qor_atom> words)
    {
        void *box = patcher_newbox(patcher, gensym("vxl.movie"), long(words.size()), words.data());
        if (!box)
            return nullptr;
        void *ears = patcher_newbox(patcher, gensym("ffmpeg.listener"), 0, nullptr);
        EXPECT_EQ(patcher_connect(patcher, box, 0, ears, 0), QOR_ERR_NONE);
        EXPECT_EQ(patcher_connect(patcher, box, 1, ears, 0), QOR_ERR_NONE);
        return box_getobject(box);
    }
};

// "read" answers the file and whether it opened; a bang sends the frame in
// the output matrix, at the movie's size or at the box's.
TEST_F(FfmpegBox, ABoxReadsAMovieAndABangSendsItsFrame)
{
    const qor_atom engine = S("ffmpeg");
    ASSERT_EQ(qor_preferences_set(gensym("videoengine"), 1, &engine), QOR_ERR_NONE);
    const struct {
        std::vector<qor_atom> words;
        int64_t width, height;
    } cases[] = {{{}, 16, 8}, {{L(4), L(2), S("@adapt"), L(0)}, 4, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        heard().clear();
        void *x = movie_box(c.words);
        ASSERT_NE(x, nullptr);
        qor_atom missing = S("missing.mkv"), solid = S("solid.mkv");
        typedmess(x, gensym("read"), 1, &missing);
        typedmess(x, gensym("read"), 1, &solid);
        typedmess(x, gensym("bang"), 0, nullptr);
        ASSERT_EQ(heard().size(), 3u);
        EXPECT_EQ(heard()[0], "read missing.mkv 0");
        EXPECT_EQ(heard()[1], "read solid.mkv 1");
        ASSERT_EQ(heard()[2].rfind("vxl_matrix ", 0), 0u) << heard()[2];
        void *m = vxl_object_findregistered(gensym(heard()[2].substr(11).c_str()));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(test::info_of(m).dim[0], c.width);
        EXPECT_EQ(test::info_of(m).dim[1], c.height);
        EXPECT_TRUE(ff::near(ff::rgb_at(m, 1, 1), {200, 40, 10}, 2));
    }
}

// "@engine" picks the engine over the preference; the object keeps its own
// engine's name.
TEST_F(FfmpegBox, TheEngineWordPicksTheEngine)
{
    const qor_atom elsewhere = S("nosuch");
    ASSERT_EQ(qor_preferences_set(gensym("videoengine"), 1, &elsewhere), QOR_ERR_NONE);
    EXPECT_EQ(movie_box({}), nullptr);
    void *x = movie_box({S("@engine"), S("ffmpeg")});
    ASSERT_NE(x, nullptr);
    void *lib = qor_vxl_obex_vxlob_get(x);
    EXPECT_EQ(vxl_object_classname(lib), gensym("vxl_movie_ffmpeg_imp"));
    EXPECT_EQ(object_attr_getsym(lib, gensym("engine")), gensym("ffmpeg"));
    qor_atom solid = S("solid.mkv");
    typedmess(x, gensym("read"), 1, &solid);
    EXPECT_EQ(heard(), (std::vector<std::string>{"read solid.mkv 1"}));
}

} // namespace
