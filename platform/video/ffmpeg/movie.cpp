// The engine's movie class "vxl_movie_ffmpeg_imp": the owner of a movie
// interface, decoding the movie it is asked to load into the interface's
// offscreen bitmap.
#include "movie.hpp"

#include "convert.hpp"
#include "decode.hpp"

#include "qor/clock.h"
#include "vexil/vexil.h"

#include <cstddef>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace vxl_ffmpeg {

namespace {

struct bitmap_freer {
    void operator()(_vxl_bitmap *b) const { vxl_bitmap_free(b); }
};

// What the movie plays, replaced as a whole at each load.
struct playing {
    std::unique_ptr<decoder> movie;
    converter convert;
    // The frame handed to the texture: the decoder's planes, or BGRA pixels.
    std::unique_ptr<_vxl_bitmap, bitmap_freer> texture_frame;
    std::vector<uint8_t> texture_pixels;
};

struct movie_object {
    qor_object ob;
    void *base; // the movie interface
    qor_symbol *engine;
    long time;
    long movie_dim[2];
    long dim[2];
    long unique;
    long force_align_bitmap;
    double rate;
    playing *now;   // null while nothing is loaded
    long output_ms; // scheduler time of the last output
    bool output_before;
};

void *as_arg(intptr_t v)
{
    return reinterpret_cast<void *>(v);
}

// "adapt" and "colormode" are the interface's attributes, reached through the
// movie object.
bool uyvy_of(movie_object *x)
{
    return object_attr_getsym(x, gensym("colormode")) == gensym("uyvy");
}

void *base_call(movie_object *x, const char *message, void *a = nullptr, void *b = nullptr, void *c = nullptr,
                void *d = nullptr, void *e = nullptr)
{
    return vxl_object_method(x->base, gensym(message), a, b, c, d, e);
}

void unload(movie_object *x)
{
    delete x->now;
    x->now = nullptr;
    x->movie_dim[0] = x->movie_dim[1] = 0;
    x->time = 0;
    x->output_before = false;
}

// 0 when the movie opened and has a video stream of a size within bounds.
long open_movie(movie_object *x, input opened)
{
    unload(x);
    std::unique_ptr<decoder> d = decoder::open(std::move(opened));
    if (!d)
        return VXL_ERR_GENERIC;
    const AVRational tb = d->time_base();
    if (tb.num <= 0 || tb.den <= 0)
        return VXL_ERR_GENERIC;
    std::unique_ptr<_vxl_bitmap, bitmap_freer> frame(vxl_bitmap_new(1, 1, 4, 0));
    if (!frame)
        return VXL_ERR_OUT_OF_MEM;
    const int width = d->width(), height = d->height();
    // "time" counts 1 / den seconds, so a stream tick of num / den is num of
    // them; a duration a file claims beyond that count is unknown.
    const int64_t ticks = d->duration();
    x->now = new (std::nothrow) playing{std::move(d), {}, std::move(frame), {}};
    if (!x->now)
        return VXL_ERR_OUT_OF_MEM;
    x->movie_dim[0] = width, x->movie_dim[1] = height;
    base_call(x, "updatetime", as_arg(ticks <= INTPTR_MAX / tb.num ? intptr_t(ticks * tb.num) : 0), as_arg(tb.den));
    return VXL_ERR_NONE;
}

long load(movie_object *x, const char *path, long url, qor_symbol *, long)
{
    if (!path)
        return open_movie(x, nullptr);
    return open_movie(x, url ? open_url(path) : open_file(path));
}

// One frame of a located file or a URL, at the request's position (0 to 1
// of the duration) and its width and height, when it gives both, rather than
// the movie's: atoms file, position, width, height.
long loadframe(movie_object *x, const char *path, long argc, qor_atom *argv, qor_atom *)
{
    if (!path)
        return open_movie(x, nullptr);
    if (long e = open_movie(x, path[0] == '/' ? open_file(path) : open_url(path)))
        return e;
    if (argc >= 2 && argv)
        object_attr_setvalueof(x, gensym("position"), 1, argv + 1);
    if (argc >= 4 && argv && atom_getlong(argv + 2) > 0 && atom_getlong(argv + 3) > 0)
        object_attr_setlong(x, gensym("adapt"), 0);
    return VXL_ERR_NONE;
}

// A playing movie's time moves on by the scheduler time since the last output
// times the rate, in the interface's 1 / timescale units, within 0 and a
// time far beyond any movie's end whatever rate a script sets.
void advance(movie_object *x)
{
    const long now = sched_gettime();
    if (x->now && x->output_before && x->rate != 0) {
        const double ticks = double(now - x->output_ms) / 1000.0 * x->rate * x->now->movie->time_base().den;
        const double next = std::clamp(double(x->time) + ticks, 0.0, double(LONG_MAX / 2));
        if (std::isfinite(next))
            x->time = std::lround(next);
    }
    x->output_ms = now, x->output_before = true;
}

// The frame at the time, moved on first by the rate; null without one.
const AVFrame *next_frame(movie_object *x)
{
    if (!x->now)
        return nullptr;
    advance(x);
    return x->now->movie->frame_at(x->time / x->now->movie->time_base().num);
}

long copy_bitmap(movie_object *x, char *data)
{
    const AVFrame *f = data ? next_frame(x) : nullptr;
    if (!f)
        return VXL_ERR_GENERIC;
    const bool uyvy = uyvy_of(x);
    // The frame fills the output matrix the interface conformed; a UYVY cell
    // holds two pixels. The interface's bitmap rounds its rows up to 32
    // bytes when asked to align them.
    const long width = x->dim[0], height = x->dim[1];
    const long row_bytes = x->force_align_bitmap ? (4 * width + 31) & ~31L : 4 * width;
    return x->now->convert.write(f, uyvy ? AV_PIX_FMT_UYVY422 : AV_PIX_FMT_ARGB, reinterpret_cast<uint8_t *>(data),
                                 int(uyvy ? 2 * width : width), int(height), row_bytes)
               ? VXL_ERR_NONE
               : VXL_ERR_GENERIC;
}

// Video-range 4:2:0 planes go to the texture as they are, BT.709 colours
// told; every other frame as BGRA. The texture takes the pixels in at once,
// from the engine's own bitmap record: the interface's stays as it made it.
long submit_texture(movie_object *x, void *texture, _vxl_bitmap *)
{
    const AVFrame *f = texture ? next_frame(x) : nullptr;
    if (!f)
        return VXL_ERR_GENERIC;
    _vxl_bitmap *bitmap = x->now->texture_frame.get();
    bitmap->width = f->width, bitmap->height = f->height;
    const bool planes = f->format == AV_PIX_FMT_YUV420P && f->linesize[0] > 0 && f->linesize[1] > 0 &&
                        f->linesize[2] > 0;
    vxl_attr_setlong(texture, gensym("use_hd_cspace"), planes && f->colorspace == AVCOL_SPC_BT709);
    if (planes) {
        bitmap->format = 1;
        bitmap->rowbytes = f->linesize[0];
        vxl_bitmap_setplanes(bitmap, reinterpret_cast<char *>(f->data[0]), reinterpret_cast<char *>(f->data[1]),
                             reinterpret_cast<char *>(f->data[2]));
        vxl_bitmap_setplanestrides(bitmap, f->linesize[0], f->linesize[1], f->linesize[2]);
    } else {
        std::vector<uint8_t> &pixels = x->now->texture_pixels;
        const long row_bytes = 4L * f->width;
        pixels.resize(size_t(row_bytes) * size_t(f->height));
        if (!x->now->convert.write(f, AV_PIX_FMT_BGRA, pixels.data(), f->width, f->height, row_bytes))
            return VXL_ERR_GENERIC;
        bitmap->format = 4;
        bitmap->rowbytes = row_bytes;
        vxl_bitmap_setdata(bitmap, reinterpret_cast<char *>(pixels.data()));
    }
    return long(intptr_t(vxl_object_method(texture, gensym("submit_bitmap"), bitmap)));
}

// A matrix written as an image file, by the host's image writer: atoms as
// "export_image_surface" takes them, the file name first.
long matrix_to_image(movie_object *, void *matrix, long argc, qor_atom *argv, void *)
{
    if (!matrix)
        return VXL_ERR_GENERIC;
    return long(intptr_t(vxl_object_method(matrix, gensym("export_image_surface"), as_arg(argc), argv)));
}

// The output matrix, given alone or first in a list.
void *output_of(void *outputs)
{
    if (outputs && object_classname(outputs) == gensym("linklist"))
        return vxl_linklist_getindex(static_cast<qor_linklist *>(outputs), 0);
    return outputs;
}

long movie_calc(movie_object *x, void *, void *outputs)
{
    void *m = output_of(outputs);
    if (!m || !x->now)
        return VXL_ERR_GENERIC;
    const long width = x->movie_dim[0], height = x->movie_dim[1];
    const long row_bytes = uyvy_of(x) ? 2 * width : 4 * width;
    if (long e = long(intptr_t(base_call(x, "conform", m, as_arg(width), as_arg(height), as_arg(row_bytes)))))
        return e;
    vxl_matrix_info info{};
    vxl_object_method(m, gensym("getinfo"), &info);
    x->dim[0] = long(info.dim[0]), x->dim[1] = long(info.dim[1]);
    return long(intptr_t(base_call(x, "draw", m, nullptr)));
}

// The scene graph asks a video client for its host object and tells it when
// it draws frames implicitly; the box gives the host object. All three are
// the interface's video texture's.
void *video_texture(movie_object *x)
{
    return vxl_object_method(x->base, gensym("decorator"), gensym("get_qor_ob"));
}

void *get_qor_ob(movie_object *x)
{
    return vxl_object_method(video_texture(x), gensym("get_qor_ob"));
}

void set_qor_ob(movie_object *x, void *host)
{
    vxl_object_method(video_texture(x), gensym("set_qor_ob"), host);
}

void implicit_automatic(movie_object *x, long on)
{
    vxl_object_method(video_texture(x), gensym("implicit_automatic"), as_arg(on));
}

void *movie_read(movie_object *x, qor_symbol *, long argc, qor_atom *argv, qor_atom *rv)
{
    return base_call(x, "read", as_arg(argc), argv, rv);
}

void *movie_new(long width, long height)
{
    auto *x = static_cast<movie_object *>(vxl_object_alloc(vxl_class_findbyname(gensym("vxl_movie_ffmpeg_imp"))));
    if (!x)
        return nullptr;
    x->engine = gensym("ffmpeg");
    x->now = nullptr;
    x->base = vxl_movie_interface_new(x, width, height);
    if (!x->base) {
        vxl_object_free(x);
        return nullptr;
    }
    return x;
}

void movie_free(movie_object *x)
{
    unload(x);
    if (x->base)
        vxl_movie_interface_free(x->base);
}

void add_offset_attr(qor_class *c, const char *name, qor_symbol *type, long size, size_t offset)
{
    void *a = size ? vxl_object_new(_vxl_sym_vxl_attr_offset_array, name, type, as_arg(size), nullptr, nullptr,
                                    nullptr, nullptr, as_arg(intptr_t(offset)))
                   : vxl_object_new(_vxl_sym_vxl_attr_offset, name, type, nullptr, nullptr, nullptr,
                                    as_arg(intptr_t(offset)));
    vxl_class_addattr(c, a);
}

} // namespace

void register_movie_class()
{
    qor_class *c = vxl_class_new("vxl_movie_ffmpeg_imp", QOR_METHOD(movie_new), QOR_METHOD(movie_free),
                                 long(sizeof(movie_object)), QOR_A_DEFLONG, QOR_A_DEFLONG, 0);
    vxl_class_addmethod(c, QOR_METHOD(load), "load", QOR_A_CANT, 0);
    vxl_class_addmethod(c, QOR_METHOD(load), "asyncload", QOR_A_CANT, 0);
    vxl_class_addmethod(c, QOR_METHOD(loadframe), "loadframe", QOR_A_CANT, 0);
    vxl_class_addmethod(c, QOR_METHOD(unload), "unload", QOR_A_CANT, 0);
    vxl_class_addmethod(c, QOR_METHOD(copy_bitmap), "copy_bitmap", QOR_A_CANT, 0);
    vxl_class_addmethod(c, QOR_METHOD(submit_texture), "submit_texture", QOR_A_CANT, 0);
    vxl_class_addmethod(c, QOR_METHOD(movie_calc), "matrix_calc", QOR_A_CANT, 0);
    vxl_class_addmethod(c, QOR_METHOD(matrix_to_image), "matrix_to_image", QOR_A_CANT, 0);
    vxl_class_addmethod(c, QOR_METHOD(get_qor_ob), "get_qor_ob", QOR_A_CANT, 0);
    vxl_class_addmethod(c, QOR_METHOD(set_qor_ob), "set_qor_ob", QOR_A_CANT, 0);
    vxl_class_addmethod(c, QOR_METHOD(implicit_automatic), "implicit_automatic", QOR_A_CANT, 0);
    vxl_class_addmethod(c, QOR_METHOD(movie_read), "read", QOR_A_GIMMEBACK, 0);
    add_offset_attr(c, "engine", _vxl_sym_symbol, 0, offsetof(movie_object, engine));
    add_offset_attr(c, "time", _vxl_sym_long, 0, offsetof(movie_object, time));
    add_offset_attr(c, "movie_dim", _vxl_sym_long, 2, offsetof(movie_object, movie_dim));
    add_offset_attr(c, "dim", _vxl_sym_long, 2, offsetof(movie_object, dim));
    add_offset_attr(c, "unique", _vxl_sym_long, 0, offsetof(movie_object, unique));
    add_offset_attr(c, "force_align_bitmap", _vxl_sym_long, 0, offsetof(movie_object, force_align_bitmap));
    add_offset_attr(c, "rate", _vxl_sym_float64, 0, offsetof(movie_object, rate));
    vxl_class_addinterface(c, vxl_class_findbyname(gensym("vxl_movie_interface")), offsetof(movie_object, base), 0);
    // An operator of no input whose one output takes the frames.
    if (auto *mop = static_cast<vxl_mop *>(vxl_object_new(_vxl_sym_vxl_mop, as_arg(0), as_arg(1)))) {
        vxl_mop_single_type(mop, _vxl_sym_char);
        vxl_mop_single_planecount(mop, 4);
        vxl_class_addadornment(c, mop);
    }
    vxl_class_register(c);
}

} // namespace vxl_ffmpeg
