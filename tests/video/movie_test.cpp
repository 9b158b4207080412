// The movie interface driven as an engine's movie object drives it: reads of
// URLs, still images and movie files, the offscreen bitmap that conform
// makes and the reference matrix over it, frames drawn into matrices, clears,
// the setters, the time attributes and "frameasjsurface".
#include "support/atoms.hpp"
#include "support/host_fixture.hpp"
#include "support/inspector.hpp"
#include "support/matrix.hpp"
#include "support/temp_folder.hpp"
#include "video/movie.hpp"
#include "video/recording_engine.hpp"

#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using test::atoms;
using test::F;
using test::L;
using test::make;
using test::matrix_ptr;
using test::O;
using test::P;
using test::S;
namespace engine = test::engine;
using lines = std::vector<std::string>;
using engine::movie_object;

// Methods answer with a pointer-sized value that carries the error code itself and points to
// nothing, so it is narrowed through an integer.
vxl_err err_of(void *answer)
{
    return vxl_err(intptr_t(answer));
}

// Finds a cell from the matrix's own strides, because rows may be longer than their cells: with 4
// char planes and rows of 20 bytes, cell (2, 1) starts at 2 * 4 + 20 = 28. The matrix must hold
// data and the position must lie inside it; the pointer is good only while that data stays in
// place.
unsigned char *cell_of(void *m, int64_t x, int64_t y)
{
    void *d = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &d);
    const vxl_matrix_info i = test::info_of(m);
    return static_cast<unsigned char *>(d) + x * i.dimstride[0] + y * i.dimstride[1];
}

// The lines as the owner's class logs them.
lines logged_by(const std::string &owner_class, const lines &l)
{
    lines out;
    for (const std::string &line : l)
        out.push_back(owner_class + " " + line);
    return out;
}

long get_long(void *o, const char *attr)
{
    return long(object_attr_getlong(o, gensym(attr)));
}

// Drives movie objects of three test engines and looks at what they log. The movies made through
// owner() are kept in a list and freed in TearDown, before the engine classes and the temporary
// folder, which are members, are destroyed.
class Movie : public test::host_fixture {
protected:
    void SetUp() override
    {
        // Puts the temporary folder on the search path, so that reads find the files a test writes
        // there by their plain names.
        qor_searchpath_add(dir.path().c_str());
        // The default folder is state of the whole process, so it is saved here and put back in
        // TearDown, whatever a read does to it.
        previous_default_ = path_getdefault();
    }
    void TearDown() override
    {
        // The movies go first, while the search path and the engine classes they were made with
        // are still there.
        for (void *o : owners)
            vxl_object_free(o);
        qor_searchpath_remove(dir.path().c_str());
        path_setdefault(previous_default_);
    }

    // A movie object of the engine, its log cleared.
    movie_object *owner(const char *engine_name = "avf", long width = 0, long height = 0)
    {
        // The engine's name selects the class, "avf" giving vxl_movie_avf_imp. Called with a width
        // and height the movie starts with a fixed size; with the zeros of the defaults it adapts
        // to its frames, which several tests below rely on.
        auto *o = static_cast<movie_object *>(
            vxl_object_new(gensym((std::string("vxl_movie_") + engine_name + "_imp").c_str()), P(width), P(height)));
        EXPECT_NE(o, nullptr);
        // Listed for TearDown at once, so the movie is freed even when a later ASSERT ends the
        // test.
        if (o)
            owners.push_back(o);
        engine::log().clear();
        return o;
    }
    vxl::movie::instance *base(movie_object *o) { return static_cast<vxl::movie::instance *>(o->base); }

    // "read" or "asyncread" through the base: the result and the answer.
    struct reply {
        vxl_err err;
        std::string name;
        // Stays at -1 when the read gave no answer of exactly two atoms, which keeps a missing
        // answer apart from 0, not opened.
        long opened;
    };
    // The atoms are taken by value because the message wants a writable array, and this copy lives
    // until the call is over.
    reply read(movie_object *o, const char *message, atoms a)
    {
        // The answer starts out zeroed, so a read that writes nothing into it is seen below as
        // giving no array.
        qor_atom rv{};
        reply r{err_of(engine::call(o, message, P(long(a.size())), a.data(), &rv)), "", -1};
        if (auto *array = static_cast<qor_atomarray *>(atom_getobj(&rv))) {
            long n = 0;
            qor_atom *got = nullptr;
            atomarray_getatoms(array, &n, &got);
            if (n == 2) {
                r.name = vxl_atom_getsym(got)->s_name;
                r.opened = long(vxl_atom_getlong(got + 1));
            }
            // The array was handed over to the caller. The name and number have been copied out of
            // it by now.
            object_free(array);
        }
        return r;
    }

    void write_png(const std::string &name, long w, long h)
    {
        matrix_ptr m = make("char", 4, {w, h});
        for (long y = 0; y < h; ++y)
            for (long x = 0; x < w; ++x) {
                unsigned char *c = cell_of(m.get(), x, y);
                // The planes are alpha, red, green and blue. Red grows along x and green along y,
                // so swapped axes or planes would show. The bytes hold for x up to 6 and y up to
                // 2; beyond that 40 * x and 90 * y pass 255 and wrap.
                c[0] = 255, c[1] = (unsigned char)(40 * x), c[2] = (unsigned char)(90 * y), c[3] = 200;
            }
        atoms a{S(dir.file(name).c_str()), S("png")};
        // The file lands in the folder on the search path, so a test can read it back by its name
        // alone.
        ASSERT_EQ(err_of(vxl_object_method(m.get(), gensym("export_image_surface"), P(2), a.data())), VXL_ERR_NONE);
    }

    test::temp_folder dir;
    // These must exist before a movie of their engine is created, since owner() looks the class up
    // by name.
    engine::engine_class avf{"movie", "avf"}, qt{"movie", "qt"}, kinmod{"movie", "kinmod"};
    std::vector<void *> owners;

private:
    short previous_default_ = 0;
};

// ---- the class ----

TEST_F(Movie, AttributesShowAsTheInspectorExpects)
{
    struct row {
        const char *cls, *attr, *label, *style;
        // What a user may set and see. The two attributes expected to be neither are hidden ones,
        // and they carry an empty label and style.
        bool user_settable, user_visible;
    } rows[] = {
        {"vxl_movie_interface", "moviefile", "Movie File", "", true, true},
        {"vxl_movie_interface", "moviename", "Movie Name", "", false, true},
        {"vxl_movie_interface", "moviedim", "Movie Dim", "", false, true},
        {"vxl_movie_interface", "vmovie_dim", "", "", false, false},
        {"vxl_movie_interface", "adapt", "Adapt", "onoff", true, true},
        {"vxl_movie_interface", "colormode", "Colormode", "enum", true, true},
        {"vxl_movie_interface", "srcrect", "Source Rect", "", true, true},
        {"vxl_movie_interface", "usedstrect", "Use Dest Rect", "onoff", true, true},
        {"vxl_movie_interface", "seconds", "Seconds", "", false, true},
        {"vxl_movie_interface", "position", "Position", "", true, true},
        {"vxl_movie_interface", "output_texture", "Output Texture", "onoff", true, true},
        {"vxl_gl_video_texture", "texture_name", "Texture Name", "", true, true},
        {"vxl_gl_video_texture", "automatic", "Automatic", "onoff", true, true},
        {"vxl_gl_video_texture", "automatic_implicit", "", "", false, false},
        {"vxl_gl_video_texture", "use_hd_cspace", "", "", false, false},
    };
    movie_object *o = owner();
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.cls) + " " + r.attr);
        EXPECT_EQ(test::inspector_meta(r.cls, r.attr, "label"), r.label);
        EXPECT_EQ(test::inspector_meta(r.cls, r.attr, "style"), r.style);
        // The engine's movie answers them all.
        EXPECT_EQ(vxl_object_attr_usercanset(o, gensym(r.attr)) != 0, r.user_settable);
        EXPECT_EQ(vxl_object_attr_usercanget(o, gensym(r.attr)) != 0, r.user_visible);
    }
    EXPECT_EQ(test::inspector_meta("vxl_movie_interface", "colormode", "enumvals"), "argb uyvy");
}

// ---- reads ----

TEST_F(Movie, URLsGoToTheOwnerWithoutASearch)
{
    // The name looks like a URL with a misspelt scheme. As a file of that name exists, it must be
    // found by the search and loaded by its full path.
    dir.write("htp:x.mov", "not a url: a file name with a colon");
    struct row {
        const char *request;
        // The number after the name in a load line is 1 for a URL and 0 for a file. The refused
        // requests expect an empty log: without even an "unload", a bad name leaves the movie that
        // was there alone.
        lines log;
        reply want;
    } rows[] = {
        {"http://host/clip.mov", {"unload", "load http://host/clip.mov 1 argb"}, {0, "http://host/clip.mov", 1}},
        {"RTSP://cam/1", {"unload", "load RTSP://cam/1 1 argb"}, {0, "RTSP://cam/1", 1}},
        {"hTTps://h/a", {"unload", "load hTTps://h/a 1 argb"}, {0, "hTTps://h/a", 1}},
        {"file:///tmp/a.mov", {"unload", "load file:///tmp/a.mov 1 argb"}, {0, "file:///tmp/a.mov", 1}},
        {"htp:x.mov", {"unload", "load " + dir.file("htp:x.mov") + " 0 argb"}, {0, "htp:x.mov", 1}},
        {"file://x/a.mov", {}, {VXL_ERR_GENERIC, "file://x/a.mov", 0}},
        {"ftp:/x", {}, {VXL_ERR_GENERIC, "ftp:/x", 0}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.request);
        movie_object *o = owner();
        reply got = read(o, "read", {S(r.request)});
        EXPECT_EQ(got.err, r.want.err);
        EXPECT_EQ(got.name, r.want.name);
        EXPECT_EQ(got.opened, r.want.opened);
        EXPECT_EQ(engine::log(), logged_by("vxl_movie_avf_imp", r.log));
    }
}

TEST_F(Movie, AStillImageBecomesTheImageMatrixWithoutALoad)
{
    write_png("still.png", 3, 2);
    // Both messages take the same route for an image; the number passed with "image_ready" is what
    // tells the owner whether the read was asynchronous.
    for (auto [message, async] : {std::pair{"read", "0"}, std::pair{"asyncread", "1"}}) {
        SCOPED_TRACE(message);
        movie_object *o = owner();
        reply got = read(o, message, {S("still.png")});
        EXPECT_EQ(got.err, VXL_ERR_NONE);
        EXPECT_EQ(got.name, "still.png");
        EXPECT_EQ(got.opened, 1);
        EXPECT_EQ(engine::log(), (lines{"vxl_movie_avf_imp unload", std::string("vxl_movie_avf_imp image_ready ") + async}));
        long dim[2] = {};
        EXPECT_EQ(vxl_attr_getlong_array(o, gensym("vmovie_dim"), 2, dim), 2);
        EXPECT_EQ(dim[0], 3);
        EXPECT_EQ(dim[1], 2);
        EXPECT_EQ(object_attr_getsym(o, gensym("moviename")), gensym("still.png"));
        EXPECT_EQ(object_attr_getsym(o, gensym("moviepath")), gensym(dir.file("still.png").c_str()));
        // The decoded picture stays in the base as a matrix, 3 cells wide like the file, and
        // "drawjimage" later draws from it.
        ASSERT_NE(base(o)->image, nullptr);
        EXPECT_EQ(test::info_of(base(o)->image).dim[0], 3);
    }
}

TEST_F(Movie, AMovieFileOfTheSearchPathIsLoadedByTheOwner)
{
    dir.write("clip.mov", "movie bytes");
    dir.write("sub/inner.mov", "movie bytes");
    const std::string full = dir.file("clip.mov");
    struct row {
        atoms request;
        // What the test engine answers to "load". With 1 the file is found and the old movie is
        // unloaded, but the read still fails and no name or path is kept.
        long load_result;
        vxl_err err;
        const char *name;
        long opened;
        lines log, errors;
    } rows[] = {
        {{S("clip.mov"), L(3)}, 0, 0, "clip.mov", 1, {"unload", "load " + full + " 0 argb"}, {}},
        {{S("clip.mov")}, 1, VXL_ERR_GENERIC, "clip.mov", 0, {"unload", "load " + full + " 0 argb"},
         {"error loading file clip.mov"}},
        {{S("missing.mov")}, 0, VXL_ERR_GENERIC, "missing.mov", 0, {},
         {"can't find file missing.mov", "error loading file missing.mov"}},
        // Only plain names: a file below a folder of the search path is not read.
        {{S("sub/inner.mov")}, 0, VXL_ERR_GENERIC, "sub/inner.mov", 0, {}, {"can't find file sub/inner.mov"}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.name) + " " + std::to_string(r.load_result));
        movie_object *o = owner();
        o->load_result = r.load_result;
        // One console serves all the rows, so the errors of the row before must be gone.
        console.lines.clear();
        reply got = read(o, "read", r.request);
        EXPECT_EQ(got.err, r.err);
        EXPECT_EQ(got.name, r.name);
        EXPECT_EQ(got.opened, r.opened);
        EXPECT_EQ(engine::log(), logged_by("vxl_movie_avf_imp", r.log));
        lines errors = console.texts(QOR_CONSOLE_ERROR);
        // The image import names what it could not find on its own.
        std::erase_if(errors, [](const std::string &l) { return l.find("vxl_matrix") != l.npos; });
        // The expected text is compared with the end of a line, so whatever the console puts ahead
        // of it does not matter.
        for (const std::string &e : r.errors)
            EXPECT_NE(std::find_if(errors.begin(), errors.end(), [&](const std::string &l) { return l.ends_with(e); }),
                      errors.end())
                << e;
        const bool loaded = r.opened == 1;
        EXPECT_EQ(object_attr_getsym(o, gensym("moviename")), gensym(loaded ? "clip.mov" : ""));
        EXPECT_EQ(object_attr_getsym(o, gensym("moviepath")), gensym(loaded ? full.c_str() : ""));
    }
}

TEST_F(Movie, DisposeUnloadsAndForgetsTheMovie)
{
    dir.write("clip.mov", "movie bytes");
    movie_object *o = owner();
    ASSERT_EQ(read(o, "read", {S("clip.mov")}).err, VXL_ERR_NONE);
    // Forgets the lines of the read, which include an "unload" of their own that would hide a
    // missing one here.
    engine::log().clear();
    vxl_object_method(o, gensym("dispose"), P(0), nullptr);
    EXPECT_EQ(engine::log(), (lines{"vxl_movie_avf_imp unload"}));
    EXPECT_EQ(object_attr_getsym(o, gensym("moviename")), gensym(""));
    EXPECT_EQ(object_attr_getsym(o, gensym("moviepath")), gensym(""));
    // The picture of the old movie may still be in the output matrix. The pending clear makes the
    // next pass fill it with black.
    EXPECT_EQ(base(o)->clear_pending, 1);
}

TEST_F(Movie, MoviefileReadsAsynchronously)
{
    dir.write("clip.mov", "movie bytes");
    movie_object *o = owner();
    // Setting the attribute is itself a read: the owner gets "asyncload" with the full path, while
    // the attribute gives back the name as it was set.
    ASSERT_EQ(object_attr_setsym(o, gensym("moviefile"), gensym("clip.mov")), QOR_ERR_NONE);
    EXPECT_EQ(engine::log(), (lines{"vxl_movie_avf_imp unload", "vxl_movie_avf_imp asyncload " + dir.file("clip.mov") + " 0 argb"}));
    EXPECT_EQ(object_attr_getsym(o, gensym("moviefile")), gensym("clip.mov"));
}

// ---- time ----

TEST_F(Movie, TimeAttributesConvertWithSaturation)
{
    movie_object *o = owner();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Without a duration and timescale, "time_secs" sets nothing.
    o->time = 7;
    object_attr_setfloat(o, gensym("time_secs"), 1.0);
    EXPECT_EQ(o->time, 7);
    EXPECT_EQ(object_attr_getfloat(o, gensym("seconds")), 0.0);
    // A duration of 600 at 600 units a second makes the movie one second long, so positions and
    // seconds come to the same times below.
    engine::call(o, "updatetime", P(600), P(600));
    EXPECT_EQ(object_attr_getfloat(o, gensym("seconds")), 1.0);
    // A position is held between 0 and 1 and multiplied by the duration: 0.5 gives 300, and 2.0
    // gives 600. Seconds are multiplied by the timescale, 0.25 giving 150, and are limited by the
    // range of long, not by the duration. Not-a-number becomes 0 in both, because converting it to
    // an integer directly is undefined.
    struct row {
        const char *attr;
        double value;
        long time;
    } rows[] = {
        {"position", 0.5, 300}, {"position", 2.0, 600},        {"position", -1.0, 0},      {"position", nan, 0},
        {"position", 1e300, 600}, {"time_secs", 0.25, 150},    {"time_secs", -3.0, 0},     {"time_secs", nan, 0},
        {"time_secs", 1e300, std::numeric_limits<long>::max()},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.attr) + " " + std::to_string(r.value));
        // No row expects 1, so a setter that did nothing would be noticed.
        o->time = 1;
        ASSERT_EQ(object_attr_setfloat(o, gensym(r.attr), r.value), QOR_ERR_NONE);
        EXPECT_EQ(o->time, r.time);
    }
    o->time = 300;
    EXPECT_EQ(object_attr_getfloat(o, gensym("position")), 0.5);
    EXPECT_EQ(object_attr_getfloat(o, gensym("time_secs")), 0.5);
}

// ---- setters ----

TEST_F(Movie, ColormodeChangesAskForAReformat)
{
    // Once conformed, a change to uyvy halves the 8 cells to 4 and a change to argb doubles them
    // to 16. Going to uyvy and on to argb gives 16, as the last change alone counts at the next
    // conform. Setting uyvy twice, or the argb already in force, leaves 8, and so does a change
    // made before the first conform.
    struct row {
        bool conformed_first; // clears the initial rebuild
        std::vector<const char *> modes;
        int64_t width_after; // of an 8 x 2 matrix at the next conform
    } rows[] = {
        {true, {"uyvy", "argb"}, 16}, {false, {"uyvy", "argb"}, 8}, {true, {"uyvy"}, 4},
        {true, {"uyvy", "uyvy"}, 8},  {true, {"argb"}, 8},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.modes.size()) + (r.conformed_first ? " conformed" : ""));
        movie_object *o = owner("avf", 8, 2);
        matrix_ptr m = make("char", 4, {8, 2});
        if (r.conformed_first) {
            ASSERT_EQ(err_of(engine::call(o, "conform", m.get(), P(8), P(2), P(32), P(0))), VXL_ERR_NONE);
        }
        for (const char *mode : r.modes)
            object_attr_setsym(o, gensym("colormode"), gensym(mode));
        engine::call(o, "conform", m.get(), P(8), P(2), P(32), P(0));
        EXPECT_EQ(test::info_of(m.get()).dim[0], r.width_after);
    }
    // Adapting, a change is passed on to the owner.
    movie_object *o = owner();
    // This movie was made without a size and so adapts: the change goes to the owner as "reformat"
    // at once and does not wait for a conform.
    object_attr_setsym(o, gensym("colormode"), gensym("uyvy"));
    EXPECT_EQ(engine::log(), (lines{"vxl_movie_avf_imp reformat uyvy 0"}));
    // The qt engine keeps its colour mode.
    movie_object *q = owner("qt");
    console.lines.clear();
    object_attr_setsym(q, gensym("colormode"), gensym("uyvy"));
    EXPECT_EQ(object_attr_getsym(q, gensym("colormode")), gensym("argb"));
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), (lines{"colormode is not currently supported on 64 bit qt engine"}));
}

TEST_F(Movie, AdaptLetsTheReferenceMatrixGoBeforeTheBitmap)
{
    movie_object *o = owner("avf", 4, 2);
    matrix_ptr m = make("char", 4, {4, 2});
    ASSERT_EQ(err_of(engine::call(o, "conform", m.get(), P(4), P(2), P(16), P(0))), VXL_ERR_NONE);
    void *data = nullptr;
    // The reference matrix has no memory of its own but describes the bitmap's, so its data is
    // there only while the bitmap is.
    vxl_object_method(base(o)->reference, _vxl_sym_getdata, &data);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(object_attr_setlong(o, gensym("adapt"), 1), QOR_ERR_NONE);
    EXPECT_EQ(base(o)->bitmap, nullptr);
    // With the bitmap gone, a reference that still gave the old address would point into freed
    // memory, so it must answer null.
    vxl_object_method(base(o)->reference, _vxl_sym_getdata, &data);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(engine::log(), (lines{"vxl_movie_avf_imp reformat argb 0"}));
}

// ---- conform ----

TEST_F(Movie, ConformPreparesBitmapAndMatrix)
{
    // Without adapting, the matrix keeps its 8 x 2 and the bitmap follows it, 8 * 4 = 32 bytes a
    // row. Adapting, both follow the frame, and uyvy packs two pixels into a cell, 6 / 2 = 3.
    // Forced, the bitmap takes the given rows: 12 bytes for 6 pixels is 2 a pixel, so it counts as
    // packed 4:2:2, format 3, with 3 cells.
    struct row {
        const char *what;
        bool adapt;
        const char *mode;
        long width, height, rowbytes, force;
        int64_t matrix_w, matrix_h; // after
        int64_t frame_w, bitmap_w, bitmap_rowbytes;
        int format;
        bool stays; // asked again, the bitmap stays
    } rows[] = {
        {"keeps the matrix size", false, "argb", 6, 3, 24, 0, 8, 2, 8, 8, 32, 4, false},
        {"a frame of the matrix size", false, "argb", 8, 2, 32, 0, 8, 2, 8, 8, 32, 4, true},
        {"adapts to the frame", true, "argb", 6, 3, 24, 0, 6, 3, 6, 6, 24, 4, true},
        {"adapts to uyvy at half width", true, "uyvy", 6, 3, 24, 0, 3, 3, 3, 3, 24, 4, true},
        {"forced, packed 4:2:2", false, "argb", 6, 3, 12, 1, 8, 2, 3, 3, 12, 3, true},
        {"forced with its row bytes", false, "argb", 6, 3, 28, 1, 8, 2, 6, 6, 28, 4, true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        movie_object *o = owner("avf", 8, 2);
        // The settings come before the first conform, so they shape the first bitmap and leave no
        // change of their own to apply at the second.
        object_attr_setlong(o, gensym("adapt"), r.adapt);
        object_attr_setsym(o, gensym("colormode"), gensym(r.mode));
        matrix_ptr m = make("char", 4, {8, 2});
        EXPECT_EQ(err_of(engine::call(o, "conform", m.get(), P(r.width), P(r.height), P(r.rowbytes), P(r.force))),
                  VXL_ERR_NONE);
        const vxl_matrix_info i = test::info_of(m.get());
        EXPECT_EQ(i.dim[0], r.matrix_w);
        EXPECT_EQ(i.dim[1], r.matrix_h);
        EXPECT_EQ(base(o)->framewidth, r.frame_w);
        _vxl_bitmap *b = base(o)->bitmap;
        ASSERT_NE(b, nullptr);
        EXPECT_NE(b->data, nullptr);
        EXPECT_EQ(b->width, r.bitmap_w);
        EXPECT_EQ(b->rowbytes, r.bitmap_rowbytes);
        EXPECT_EQ(b->format, r.format);
        // Asked again with nothing pending, the bitmap stays, unless it
        // follows the matrix with rows other than the frame's.
        EXPECT_EQ(err_of(engine::call(o, "conform", m.get(), P(r.width), P(r.height), P(r.rowbytes), P(r.force))),
                  VXL_ERR_NONE);
        // A rebuilt bitmap may land at the address of the old one, so a different pointer cannot
        // be asked for in the other row.
        if (r.stays) {
            EXPECT_EQ(base(o)->bitmap, b);
        }
    }
}

TEST_F(Movie, ABitmapThatCannotBeMadeIsOutOfMemory)
{
    movie_object *o = owner("avf", 4, 2);
    matrix_ptr m = make("char", 4, {4, 2});
    // With a 64-bit long, rows of 4 * 2^31 bytes times 2^31 rows come to 2^64, which wraps to 0. A
    // size worked out without a check would look tiny and the allocation would seem to succeed.
    const long side = 1L << 31;
    EXPECT_EQ(err_of(engine::call(o, "conform", m.get(), P(side), P(side), P(4 * side), P(1))), VXL_ERR_OUT_OF_MEM);
    // The failure must leave nothing half made: no bitmap, and no data described by the reference
    // matrix, which the draw below relies on to skip the frame.
    EXPECT_EQ(base(o)->bitmap, nullptr);
    void *data = nullptr;
    vxl_object_method(base(o)->reference, _vxl_sym_getdata, &data);
    EXPECT_EQ(data, nullptr);
    // Nothing to copy from: the frame is skipped.
    EXPECT_EQ(err_of(engine::call(o, "draw", m.get(), P(0))), VXL_ERR_NONE);
}

TEST_F(Movie, TheReferenceMatrixNeverDescribesMoreThanTheBitmapHolds)
{
    // A forced bitmap 6 wide whose rows hold 5 cells, and one of rows too
    // short for one cell.
    struct row {
        // A cell takes 4 bytes, so rows of 20 hold 20 / 4 = 5 of the 6 cells asked for, and rows
        // of 3 hold none.
        long rowbytes;
        int64_t cells; // 0: no data described
    } rows[] = {{20, 5}, {24, 6}, {3, 0}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.rowbytes);
        movie_object *o = owner("avf", 6, 2);
        matrix_ptr m = make("char", 4, {6, 2});
        ASSERT_EQ(err_of(engine::call(o, "conform", m.get(), P(6), P(2), P(r.rowbytes), P(1))), VXL_ERR_NONE);
        void *data = nullptr;
        vxl_object_method(base(o)->reference, _vxl_sym_getdata, &data);
        EXPECT_EQ(data != nullptr, r.cells > 0);
        if (!r.cells)
            continue;
        const vxl_matrix_info ref = test::info_of(base(o)->reference);
        EXPECT_EQ(ref.dim[0], r.cells);
        // The step from row to row stays at the bitmap's row length, while the width is cut to
        // whole cells.
        EXPECT_EQ(ref.dimstride[1], r.rowbytes);
        // The test engine's frame gets the same layout as the bitmap, so that its pattern lands
        // row for row.
        o->frame_rowbytes = r.rowbytes;
        o->frame_height = 2;
        matrix_ptr out = make("char", 4, {r.cells, 2});
        EXPECT_EQ(err_of(engine::call(o, "draw", out.get(), P(0))), VXL_ERR_NONE);
        // The last byte the reference may reach: for 5 cells that is byte 4 * 4 + 3 = 19 of the
        // second row, the same as 4 * 5 - 1.
        EXPECT_EQ(cell_of(out.get(), r.cells - 1, 1)[3], engine::pattern(4 * r.cells - 1, 1));
    }
}

TEST_F(Movie, ObjectsThatAreNotMatricesAreRefused)
{
    movie_object *o = owner("avf", 4, 2);
    matrix_ptr plain = make("char", 4, {4, 2});
    qor_linklist *list = vxl_linklist_new();
    // Three ways to be no matrix: the movie itself, an object of another class, and null. Each
    // message has to find out before it uses the pointer as a matrix.
    for (void *given : {static_cast<void *>(o), static_cast<void *>(list), static_cast<void *>(nullptr)}) {
        EXPECT_EQ(err_of(engine::call(o, "conform", given, P(4), P(2), P(16), P(0))), VXL_ERR_INVALID_PTR);
        EXPECT_EQ(err_of(engine::call(o, "draw", given, P(0))), VXL_ERR_INVALID_PTR);
        EXPECT_EQ(err_of(engine::call(o, "drawjimage", given)), VXL_ERR_INVALID_PTR);
        EXPECT_EQ(err_of(engine::call(o, "attach", given)), VXL_ERR_INVALID_PTR);
    }
    vxl_linklist_chuck(list);
    // The same message succeeds with a real matrix, so the refusals above came from the kind of
    // object.
    EXPECT_EQ(err_of(engine::call(o, "attach", plain.get())), VXL_ERR_NONE);
}

// ---- draw ----

TEST_F(Movie, AFrameIsCopiedIntoTheMatrixAndTheOwnerFollowsItsName)
{
    movie_object *o = owner();
    // The size the test engine gives for its movie. The output matrix is adapted to it, which is
    // why it is 4 x 2 below.
    o->movie_dim[0] = 4, o->movie_dim[1] = 2;
    qor_atom name = S("movie_test_out");
    // The wrapper gives its matrix a name, and that name is what the movie is expected to remember
    // as attached after the calculation.
    void *w = object_new_typed(gensym("vexil"), gensym("vxl_matrix_wrapper"), 1, &name);
    ASSERT_NE(w, nullptr);
    void *m = vxl_object_method(w, gensym("getmatrix"));
    EXPECT_EQ(vxl_object_method(o, _vxl_sym_matrix_calc, nullptr, m), nullptr);
    // The order is part of the contract: the owner prepares in "matrix_calc", the copy parameters
    // are handed to it next, and just then does it copy.
    EXPECT_EQ(engine::log(), (lines{"vxl_movie_avf_imp matrix_calc",
                                    "vxl_movie_avf_imp do_planemap 0 argb 4 map 0 0 0 0 0 0 src 0 0 0 0 dst 0 0 0 0",
                                    "vxl_movie_avf_imp copy_bitmap"}));
    const vxl_matrix_info i = test::info_of(m);
    ASSERT_EQ(i.dim[0], 4);
    ASSERT_EQ(i.dim[1], 2);
    // The pattern is a function of the byte offset in the row and the row number, so plane p of
    // cell x is byte 4 * x + p. A shifted plane or row would fail here.
    for (int64_t y = 0; y < 2; ++y)
        for (int64_t x = 0; x < 4; ++x)
            for (int p = 0; p < 4; ++p)
                EXPECT_EQ(cell_of(m, x, y)[p], engine::pattern(4 * x + p, y)) << x << " " << y << " " << p;
    EXPECT_EQ(base(o)->attached, gensym("movie_test_out"));
    object_free(w);
}

TEST_F(Movie, CopyParametersFollowTheRectanglesAndPlaneCount)
{
    // The first number logged adds up what applies: 2 for interpolation, 4 for the source
    // rectangle and 8 for the destination, so all three give 14. A 4-plane matrix with neither
    // rectangle is copied whole, and then even interpolation counts for nothing and the map and
    // rectangles stay zero.
    struct row {
        int64_t planes;
        bool src, dst, interp;
        std::string logged;
    } rows[] = {
        {4, false, false, true, "0 argb 4 map 0 0 0 0 0 0 src 0 0 0 0 dst 0 0 0 0"},
        {1, false, false, false, "0 argb 1 map 3 0 0 0 0 0 src 0 0 4 2 dst 0 0 4 2"},
        {3, false, false, true, "2 argb 3 map 3 1 2 0 0 0 src 0 0 4 2 dst 0 0 4 2"},
        {6, false, false, false, "0 argb 6 map 0 1 2 3 4 5 src 0 0 4 2 dst 0 0 4 2"},
        {4, true, false, false, "4 argb 4 map 0 1 2 3 0 0 src 0 0 4 2 dst 0 0 4 2"},
        {4, true, true, true, "14 argb 4 map 0 1 2 3 0 0 src 0 0 4 2 dst 0 0 4 2"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.logged);
        movie_object *o = owner("avf", 4, 2);
        object_attr_setlong(o, gensym("usesrcrect"), r.src);
        object_attr_setlong(o, gensym("usedstrect"), r.dst);
        object_attr_setlong(o, gensym("interp"), r.interp);
        matrix_ptr m = make("char", r.planes, {4, 2});
        // Setters may log lines of their own, and the first line after the draw has to be the copy
        // parameters.
        engine::log().clear();
        EXPECT_EQ(err_of(engine::call(o, "draw", m.get(), P(0))), VXL_ERR_NONE);
        // The line below reads the first element, which an empty log does not have.
        ASSERT_FALSE(engine::log().empty());
        EXPECT_EQ(engine::log()[0], "vxl_movie_avf_imp do_planemap " + r.logged);
    }
}

TEST_F(Movie, APendingClearFillsTheMatrixWithBlack)
{
    // Black depends on the mode. In argb it is opaque with no colour. In uyvy a cell holds two
    // pixels with neutral colour, 128, and a brightness of 16, the black of video range; zeros
    // would show as green.
    struct row {
        const char *mode;
        std::array<unsigned char, 4> cell;
    } rows[] = {{"argb", {255, 0, 0, 0}}, {"uyvy", {128, 16, 128, 16}}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.mode);
        movie_object *o = owner("avf", 2, 2);
        object_attr_setsym(o, gensym("colormode"), gensym(r.mode));
        matrix_ptr m = make("char", 4, {2, 2});
        vxl_object_method(o, gensym("clear"), P(0), nullptr);
        // Answers 1 when it has cleared. The call uses the pending clear up, so the second finds
        // nothing to do and frames can be drawn again.
        EXPECT_EQ(engine::call(o, "clear_mcalc", m.get()), P(1));
        EXPECT_EQ(engine::call(o, "clear_mcalc", m.get()), nullptr) << "once";
        // The last cell of the 2 x 2 matrix is looked at, which a clear of the first row or cell
        // alone would miss.
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(cell_of(m.get(), 1, 1)[p], r.cell[p]);
        EXPECT_EQ(engine::log().back(), "vxl_movie_avf_imp do_clear");
    }
}

TEST_F(Movie, AUyvyImageDrawGivesTheConvertersOutput)
{
    write_png("still.png", 4, 2);
    movie_object *o = owner("avf", 2, 2);
    ASSERT_EQ(read(o, "read", {S("still.png")}).err, VXL_ERR_NONE);
    object_attr_setlong(o, gensym("adapt"), 1);
    object_attr_setsym(o, gensym("colormode"), gensym("uyvy"));
    matrix_ptr m = make("char", 4, {2, 2});
    ASSERT_EQ(err_of(engine::call(o, "drawjimage", m.get())), VXL_ERR_NONE);
    // Two pixels go into each uyvy cell, so the 4-wide image needs 4 / 2 = 2.
    ASSERT_EQ(test::info_of(m.get()).dim[0], 2);
    // The wanted cells come from the converter itself, run on the same image, so the test does not
    // depend on the conversion's own arithmetic.
    matrix_ptr want = make("char", 4, {2, 2});
    void *converter = vxl_object_new(gensym("vxl_argb2uyvy"));
    ASSERT_EQ(err_of(vxl_object_method(converter, _vxl_sym_matrix_calc, base(o)->image, want.get())), VXL_ERR_NONE);
    vxl_object_free(converter);
    for (int64_t y = 0; y < 2; ++y)
        for (int64_t x = 0; x < 2; ++x)
            for (int p = 0; p < 4; ++p)
                EXPECT_EQ(cell_of(m.get(), x, y)[p], cell_of(want.get(), x, y)[p]) << x << " " << y << " " << p;
    // Drawn already at this size: nothing new, and with "unique" not even that.
    EXPECT_EQ(err_of(engine::call(o, "drawjimage", m.get())), VXL_ERR_NONE);
    // With "unique" on, a draw that brings nothing new is answered as suppressed, so that the same
    // picture is not sent out again.
    o->unique = 1;
    EXPECT_EQ(err_of(engine::call(o, "drawjimage", m.get())), VXL_ERR_SUPPRESS);
}

TEST_F(Movie, OutputToTheTextureAdaptsAndLeavesTheBitmapToTheOwner)
{
    movie_object *o = owner("avf", 4, 2);
    matrix_ptr m = make("char", 4, {4, 2});
    ASSERT_EQ(err_of(engine::call(o, "conform", m.get(), P(4), P(2), P(16), P(0))), VXL_ERR_NONE);
    ASSERT_NE(base(o)->bitmap, nullptr);
    // This one attribute has several effects, checked below: adapting goes on, the bitmap and its
    // memory go, the owner is asked to reformat with 1 for the texture, and the setting is passed
    // on to the video texture.
    ASSERT_EQ(object_attr_setlong(o, gensym("output_texture"), 1), QOR_ERR_NONE);
    EXPECT_EQ(engine::log(), (lines{"vxl_movie_avf_imp reformat argb 1"}));
    EXPECT_EQ(object_attr_getlong(o, gensym("adapt")), 1);
    EXPECT_EQ(base(o)->bitmap, nullptr);
    EXPECT_EQ(get_long(base(o)->video_texture, "output_texture"), 1);
    // Adapting to a frame for the texture, the bitmap gets no memory of its own.
    ASSERT_EQ(err_of(engine::call(o, "conform", m.get(), P(6), P(3), P(24), P(0))), VXL_ERR_NONE);
    ASSERT_NE(base(o)->bitmap, nullptr);
    // The bitmap only describes the frame here. Its data is for the owner to supply when it
    // submits to the texture, so nothing may read it straight after a conform.
    EXPECT_EQ(base(o)->bitmap->data, nullptr);
    EXPECT_EQ(test::info_of(m.get()).dim[0], 6);
    // A pending clear clears the texture in place of a frame.
    vxl_object_method(o, gensym("clear"), P(0), nullptr);
    // Drops the earlier lines, so the empty log after the draw shows that neither a copy nor a
    // submit took place. That draw also uses up the clear, and the next one submits a frame.
    engine::log().clear();
    EXPECT_EQ(err_of(engine::call(o, "draw", m.get(), P(0))), VXL_ERR_NONE);
    EXPECT_TRUE(engine::log().empty());
    // Whatever the owner answers to the submit must come back as the answer of the draw.
    o->submit_result = VXL_ERR_SUPPRESS;
    EXPECT_EQ(err_of(engine::call(o, "draw", m.get(), P(0))), VXL_ERR_SUPPRESS);
    EXPECT_EQ(engine::log(), (lines{"vxl_movie_avf_imp submit_texture texture bitmap"}));
    // "adapt" is left alone while output goes to the texture.
    object_attr_setlong(o, gensym("adapt"), 0);
    EXPECT_EQ(object_attr_getlong(o, gensym("adapt")), 1);
}

// ---- frame as surface ----

TEST_F(Movie, FrameAsSurface)
{
    dir.write("clip.mov", "movie bytes");
    // The request is a file, a time, a width and a height; with three atoms it is refused before
    // anything is unloaded. The kinmod engine's "loadframe" gives the finished surface in the size
    // asked for halved or not as it sees fit, 2 x 1 here, while avf has its frame drawn through a
    // matrix, which gives the movie's 3 x 2.
    struct row {
        const char *engine;
        atoms request;
        vxl_err err;
        long width, height; // of the surface
        lines log;
    } rows[] = {
        {"avf", {S("clip.mov"), F(0.5), L(3)}, VXL_ERR_GENERIC, 0, 0, {}},
        {"kinmod", {S("clip.mov"), F(0.5), L(3), L(2)}, VXL_ERR_NONE, 2, 1,
         {"unload", "loadframe " + dir.file("clip.mov") + " clip.mov 0.500000 3 2"}},
        {"avf", {S("clip.mov"), F(0.5), L(3), L(2)}, VXL_ERR_NONE, 3, 2,
         {"unload", "loadframe " + dir.file("clip.mov") + " clip.mov 0.500000 3 2", "matrix_calc",
          "do_planemap 0 argb 4 map 0 0 0 0 0 0 src 0 0 0 0 dst 0 0 0 0", "copy_bitmap"}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.engine) + " " + std::to_string(r.request.size()));
        movie_object *o = owner(r.engine);
        o->movie_dim[0] = 3, o->movie_dim[1] = 2;
        qor_atom rv{};
        EXPECT_EQ(err_of(vxl_object_method(o, gensym("frameasjsurface"), P(long(r.request.size())), r.request.data(), &rv)),
                  r.err);
        EXPECT_EQ(engine::log(), logged_by("vxl_movie_" + std::string(r.engine) + "_imp", r.log));
        auto *s = static_cast<qor_jsurface *>(atom_getobj(&rv));
        EXPECT_EQ(jgraphics_image_surface_get_width(s), r.width);
        EXPECT_EQ(jgraphics_image_surface_get_height(s), r.height);
        // The surface is handed to the caller, who has to destroy it. The refused request gives
        // none.
        if (s)
            jgraphics_surface_destroy(s);
    }
}

TEST_F(Movie, FrameAsSurfaceOfTheQtEngineKeepsTheAspectOfAMovieWithoutWidth)
{
    dir.write("clip.mov", "movie bytes");
    movie_object *o = owner("qt");
    // Keeping the aspect divides by the movie's width, so a width of 0 must be caught before the
    // division.
    o->movie_dim[0] = 0, o->movie_dim[1] = 5;
    atoms request{S("clip.mov"), F(0.0), L(-3), L(-2)};
    qor_atom rv{};
    vxl_object_method(o, gensym("frameasjsurface"), P(4), request.data(), &rv);
    // With no ratio to go by, the asked width is used for both sides: a request of -3 by -2
    // becomes -3 by -3. The negative numbers pass through with their sign.
    EXPECT_EQ(o->dim[0], -3);
    EXPECT_EQ(o->dim[1], -3);
    if (auto *s = static_cast<qor_jsurface *>(atom_getobj(&rv)))
        jgraphics_surface_destroy(s);
}

} // namespace
