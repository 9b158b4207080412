// The engine's recorder class "vxl_record_ffmpeg_imp": "write" names the
// movie file (or asks for one) and its codec, each "matrix_calc" encodes one
// ARGB frame, "stop" finishes the file and answers its name and the result.
#include "record.hpp"

#include "decode.hpp"

#include "qor/dialog.h"
#include "qor/file.h"
#include "vexil/vexil.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cctype>
#include <climits>
#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace vxl_ffmpeg {

namespace {

// Each frame recorded lasts 1 / this many seconds of the movie.
constexpr int frames_per_second = 30;

struct codec_word {
    std::string_view word;
    AVCodecID codec;
};
constexpr codec_word codec_words[] = {
    {"ffv1", AV_CODEC_ID_FFV1},
    {"mpeg4", AV_CODEC_ID_MPEG4},
    {"mjpeg", AV_CODEC_ID_MJPEG},
    {"png", AV_CODEC_ID_PNG},
};

struct container {
    std::string_view extension; // lower case
    const char *muxer;
    AVCodecID codec; // without a codec word
};
constexpr container containers[] = {
    {".mov", "mov", AV_CODEC_ID_MPEG4},
    {".mp4", "mp4", AV_CODEC_ID_MPEG4},
    {".mkv", "matroska", AV_CODEC_ID_FFV1},
    {".avi", "avi", AV_CODEC_ID_MJPEG},
};

const container *container_of(std::string_view name)
{
    for (const container &c : containers) {
        if (name.size() <= c.extension.size())
            continue;
        std::string_view tail = name.substr(name.size() - c.extension.size());
        bool same = true;
        for (size_t i = 0; i < tail.size(); ++i)
            same = same && std::tolower(static_cast<unsigned char>(tail[i])) == c.extension[i];
        if (same)
            return &c;
    }
    return nullptr;
}

const codec_word *codec_of(qor_symbol *s)
{
    for (const codec_word &w : codec_words)
        if (s && w.word == s->s_name)
            return &w;
    return nullptr;
}

// One movie file being written: opened by "write", its encoder made at the
// first frame, which fixes the movie's size.
struct recording {
    std::string shown; // the name answered
    AVCodecID codec = AV_CODEC_ID_NONE;
    AVFormatContext *format = nullptr;
    AVStream *stream = nullptr;
    AVCodecContext *encoder = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    SwsContext *scale = nullptr;
    int64_t frames = 0;
    bool failed = false;

    recording() = default;
    recording(const recording &) = delete;
    recording &operator=(const recording &) = delete;
    ~recording()
    {
        sws_freeContext(scale);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&encoder);
        if (format) {
            avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

struct record_object {
    qor_object ob;
    recording *now; // null between "stop" and "write"
};

void *as_arg(intptr_t v)
{
    return reinterpret_cast<void *>(v);
}

// Sends a frame (null to flush) and writes every packet the encoder gives back.
bool encode(recording &r, const AVFrame *frame)
{
    if (avcodec_send_frame(r.encoder, frame) < 0)
        return false;
    for (;;) {
        int e = avcodec_receive_packet(r.encoder, r.packet);
        if (e == AVERROR(EAGAIN) || e == AVERROR_EOF)
            return true;
        if (e < 0)
            return false;
        // Each frame lasts a frame time, the last one too: QuickTime counts
        // a movie's length by the durations.
        if (r.packet->duration <= 0)
            r.packet->duration = 1;
        av_packet_rescale_ts(r.packet, r.encoder->time_base, r.stream->time_base);
        r.packet->stream_index = r.stream->index;
        if (av_interleaved_write_frame(r.format, r.packet) < 0)
            return false;
    }
}

// The encoder of the first frame's size, in the pixel format of the codec
// that loses least of ARGB, then the file's header.
bool start_encoding(recording &r, int width, int height)
{
    const AVCodec *codec = avcodec_find_encoder(r.codec);
    if (!codec || !codec->pix_fmts)
        return false;
    r.stream = avformat_new_stream(r.format, nullptr);
    r.encoder = avcodec_alloc_context3(codec);
    r.frame = av_frame_alloc();
    r.packet = av_packet_alloc();
    if (!r.stream || !r.encoder || !r.frame || !r.packet)
        return false;
    r.encoder->width = width;
    r.encoder->height = height;
    r.encoder->pix_fmt = avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, AV_PIX_FMT_ARGB, 0, nullptr);
    r.encoder->time_base = AVRational{1, frames_per_second};
    r.encoder->framerate = AVRational{frames_per_second, 1};
    if (r.format->oformat->flags & AVFMT_GLOBALHEADER)
        r.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(r.encoder, codec, nullptr) < 0 ||
        avcodec_parameters_from_context(r.stream->codecpar, r.encoder) < 0)
        return false;
    r.stream->time_base = r.encoder->time_base;
    r.frame->format = r.encoder->pix_fmt;
    r.frame->width = width;
    r.frame->height = height;
    return av_frame_get_buffer(r.frame, 0) >= 0 && avformat_write_header(r.format, nullptr) >= 0;
}

// Flushes the encoder and writes the trailer: true when the movie holds
// every frame given.
bool finish(recording &r)
{
    if (!r.encoder)
        return false;
    const bool ended = encode(r, nullptr) && av_write_trailer(r.format) >= 0;
    return ended && !r.failed && r.frames > 0 && avio_closep(&r.format->pb) >= 0;
}

// The absolute name of the file to write, made empty by the host first so
// that its confinement of written files holds; empty when refused.
std::string created_file(void *x, const char *name, short folder)
{
    char full[QOR_MAX_PATH_CHARS] = {};
    char file[QOR_MAX_FILENAME_CHARS] = {};
    short path = 0;
    qor_filehandle f = nullptr;
    if (path_topotentialname(folder, name, full, 0) != 0 || path_frompotentialpathname(full, &path, file) != 0 ||
        path_createsysfile(file, path, 0, &f) != 0) {
        object_error(x, "vxl.record: could not create file %s", name);
        return {};
    }
    sysfile_close(f);
    return path_topathname(path, file, full) == 0 ? full : std::string();
}

// The output through the file protocol alone: "file:" + the absolute name.
bool open_output(recording &r, const container &c, const std::string &full)
{
    if (avformat_alloc_output_context2(&r.format, nullptr, c.muxer, nullptr) < 0 || !r.format)
        return false;
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int opened = avio_open2(&r.format->pb, ("file:" + full).c_str(), AVIO_FLAG_WRITE, nullptr, &options);
    av_dict_free(&options);
    return opened >= 0 && av_opt_set(r.format, "protocol_whitelist", "file", 0) >= 0;
}

void stop_recording(record_object *x)
{
    if (x->now)
        finish(*x->now);
    delete x->now;
    x->now = nullptr;
}

// Atoms: the file name (none: the host's save dialog), then a codec word.
void record_write(record_object *x, qor_symbol *, long argc, qor_atom *argv)
{
    stop_recording(x);
    if (!argv)
        argc = 0;
    qor_symbol *name = argc > 0 ? atom_getsym(argv) : nullptr;
    const codec_word *word = nullptr;
    for (long i = name ? 1 : 0; i < argc && !word; ++i)
        word = codec_of(atom_getsym(argv + i));
    char chosen[QOR_MAX_FILENAME_CHARS] = "movie.mov";
    short folder = path_getdefault();
    if (!name) {
        qor_fourcc type = 0;
        if (saveasdialog_extended(chosen, &folder, &type, nullptr, 0) != 0)
            return;
        name = gensym(chosen);
    }
    const container *c = container_of(name->s_name);
    if (!c) {
        object_error(x, "vxl.record: no movie container for %s", name->s_name);
        return;
    }
    const AVCodecID codec = word ? word->codec : c->codec;
    if (avformat_query_codec(av_guess_format(c->muxer, nullptr, nullptr), codec, FF_COMPLIANCE_NORMAL) != 1) {
        object_error(x, "vxl.record: %s does not hold %s", name->s_name, avcodec_get_name(codec));
        return;
    }
    const std::string full = created_file(x, name->s_name, folder);
    if (full.empty())
        return;
    auto *r = new (std::nothrow) recording;
    if (!r)
        return;
    r->shown = name->s_name;
    r->codec = codec;
    if (!open_output(*r, *c, full)) {
        object_error(x, "vxl.record: could not write file %s", name->s_name);
        delete r;
        return;
    }
    x->now = r;
}

// One frame of a four-plane char matrix; frames after the first are scaled
// to its size.
long record_calc(record_object *x, void *matrix, void *)
{
    recording *r = x->now;
    vxl_matrix_info info{};
    char *data = nullptr;
    if (!r || r->failed || !matrix)
        return VXL_ERR_GENERIC;
    vxl_object_method(matrix, gensym("getinfo"), &info);
    vxl_object_method(matrix, _vxl_sym_getdata, &data);
    if (!data || info.type != _vxl_sym_char || info.planecount != 4 || info.dimcount < 2 || info.dim[0] < 1 ||
        info.dim[1] < 1 || info.dim[0] > max_frame_side || info.dim[1] > max_frame_side || info.dimstride[0] != 4 ||
        info.dimstride[1] < 4 * info.dim[0] || info.dimstride[1] > INT_MAX)
        return VXL_ERR_INVALID_PTR;
    const int width = int(info.dim[0]), height = int(info.dim[1]);
    if (!r->encoder && !start_encoding(*r, width, height)) {
        r->failed = true;
        return VXL_ERR_GENERIC;
    }
    r->scale = sws_getCachedContext(r->scale, width, height, AV_PIX_FMT_ARGB, r->encoder->width, r->encoder->height,
                                    r->encoder->pix_fmt, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    const uint8_t *rows[4] = {reinterpret_cast<const uint8_t *>(data), nullptr, nullptr, nullptr};
    const int strides[4] = {int(info.dimstride[1]), 0, 0, 0};
    if (!r->scale || av_frame_make_writable(r->frame) < 0 ||
        sws_scale(r->scale, rows, strides, 0, height, r->frame->data, r->frame->linesize) != r->encoder->height) {
        r->failed = true;
        return VXL_ERR_GENERIC;
    }
    r->frame->pts = r->frames;
    if (!encode(*r, r->frame)) {
        r->failed = true;
        return VXL_ERR_GENERIC;
    }
    ++r->frames;
    return VXL_ERR_NONE;
}

// Answer: the file's name and 1 when the movie was wholly written, else 0.
void record_stop(record_object *x, qor_symbol *, long, qor_atom *, qor_atom *rv)
{
    qor_atom answer[2];
    atom_setsym(answer, x->now ? gensym(x->now->shown.c_str()) : gensym("<none>"));
    atom_setlong(answer + 1, x->now && finish(*x->now) ? 1 : 0);
    delete x->now;
    x->now = nullptr;
    if (rv)
        atom_setobj(rv, object_new(gensym("nobox"), gensym("atomarray"), as_arg(2), answer));
}

void *record_new(long, long)
{
    auto *x = static_cast<record_object *>(vxl_object_alloc(vxl_class_findbyname(gensym("vxl_record_ffmpeg_imp"))));
    if (x)
        x->now = nullptr;
    return x;
}

// A recorder freed while recording finishes its movie.
void record_free(record_object *x)
{
    stop_recording(x);
}

} // namespace

void register_record_class()
{
    qor_class *c = vxl_class_new("vxl_record_ffmpeg_imp", QOR_METHOD(record_new), QOR_METHOD(record_free),
                                 long(sizeof(record_object)), QOR_A_DEFLONG, QOR_A_DEFLONG, 0);
    vxl_class_addmethod(c, QOR_METHOD(record_write), "write", QOR_A_GIMME, 0);
    vxl_class_addmethod(c, QOR_METHOD(record_calc), "matrix_calc", QOR_A_CANT, 0);
    vxl_class_addmethod(c, QOR_METHOD(record_stop), "stop", QOR_A_GIMMEBACK, 0);
    vxl_class_register(c);
}

} // namespace vxl_ffmpeg
