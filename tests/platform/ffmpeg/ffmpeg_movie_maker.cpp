// Encodes solid-colour frames with FFmpeg, converted to the pixel format asked
// for (else the encoder's first) by libswscale.
#include "platform/ffmpeg/ffmpeg_movie_maker.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace test::ffmpeg {

namespace {

// Turns a list of colours into a movie file. The writer owns the FFmpeg objects, so an early
// return with an error text also releases whatever was made so far. Each colour fills a packed RGB
// picture, is converted into one reused frame and goes through encode, which passes the resulting
// packets to the container. The order matters: the encoder is opened before the header is written,
// and it is flushed before the trailer.
struct writer {
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    SwsContext *scale = nullptr;
    ~writer()
    {
        sws_freeContext(scale);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        // Freeing the format context does not close its file, so pb is closed first; it is still
        // null if the failure came before avio_open.
        if (format) {
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

// Sends a frame (null to flush) and writes every packet the encoder gives back.
bool encode(writer &w, AVStream *stream, AVFrame *frame)
{
    if (avcodec_send_frame(w.codec, frame) < 0)
        return false;
    // One frame may give no packet or several. EAGAIN means the encoder wants more input and EOF
    // that a flush is complete, so both end the loop as success.
    for (;;) {
        int r = avcodec_receive_packet(w.codec, w.packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0)
            return false;
        // Writing the header may have changed the stream's time base. At 10 frames a second, pts 3
        // becomes 300 in a container that counts in 1/1000 s.
        av_packet_rescale_ts(w.packet, w.codec->time_base, stream->time_base);
        w.packet->stream_index = stream->index;
        // This call takes over the packet's data and leaves the packet blank, so the next receive
        // can reuse it.
        if (av_interleaved_write_frame(w.format, w.packet) < 0)
            return false;
    }
}

} // namespace

std::string make_movie(const std::string &path, const movie_recipe &recipe)
{
    writer w;
    if (avformat_alloc_output_context2(&w.format, nullptr, nullptr, path.c_str()) < 0)
        return "no container for " + path;
    const AVCodec *encoder = avcodec_find_encoder_by_name(recipe.codec.c_str());
    if (!encoder || !encoder->pix_fmts)
        return "no encoder " + recipe.codec;
    AVStream *stream = avformat_new_stream(w.format, nullptr);
    w.codec = avcodec_alloc_context3(encoder);
    w.frame = av_frame_alloc();
    w.packet = av_packet_alloc();
    if (!stream || !w.codec || !w.frame || !w.packet)
        return "out of memory";
    w.codec->width = recipe.width;
    w.codec->height = recipe.height;
    w.codec->pix_fmt = recipe.pixel_format.empty() ? encoder->pix_fmts[0] : av_get_pix_fmt(recipe.pixel_format.c_str());
    if (w.codec->pix_fmt == AV_PIX_FMT_NONE)
        return "no pixel format " + recipe.pixel_format;
    // One tick lasts one frame, which lets the frame's index serve as its pts below.
    w.codec->time_base = AVRational{1, recipe.frames_per_second};
    w.codec->framerate = AVRational{recipe.frames_per_second, 1};
    w.codec->gop_size = 4;
    if (recipe.bt709)
        w.codec->colorspace = AVCOL_SPC_BT709;
    // Such containers keep the codec's setup data in their header; the flag has to be set before
    // the encoder is opened.
    if (w.format->oformat->flags & AVFMT_GLOBALHEADER)
        w.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The parameters are copied after opening, when the encoder has filled in its setup data.
    if (avcodec_open2(w.codec, encoder, nullptr) < 0 || avcodec_parameters_from_context(stream->codecpar, w.codec) < 0)
        return "cannot open encoder " + recipe.codec;
    stream->time_base = w.codec->time_base;
    if (avio_open(&w.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        return "cannot write " + path;
    if (avformat_write_header(w.format, nullptr) < 0)
        return "cannot write the header";

    w.frame->format = w.codec->pix_fmt;
    w.frame->width = recipe.width;
    w.frame->height = recipe.height;
    if (av_frame_get_buffer(w.frame, 0) < 0)
        return "out of memory";
    w.scale = sws_getContext(recipe.width, recipe.height, AV_PIX_FMT_RGB24, recipe.width, recipe.height, w.codec->pix_fmt,
                             SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!w.scale)
        return "no conversion to the encoder's format";
    // The RGB source is full range (1), the output limited range (0); 1 << 16 is 1.0 in 16.16
    // fixed point, leaving contrast and saturation unchanged.
    if (recipe.bt709)
        sws_setColorspaceDetails(w.scale, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709),
                                 0, 0, 1 << 16, 1 << 16);
    std::vector<unsigned char> pixels(size_t(3) * recipe.width * recipe.height);
    for (size_t i = 0; i < recipe.frames.size(); ++i) {
        for (size_t p = 0; p < pixels.size(); p += 3)
            pixels[p] = recipe.frames[i].r, pixels[p + 1] = recipe.frames[i].g, pixels[p + 2] = recipe.frames[i].b;
        // The encoder may still hold a reference to the previous picture; this gives the frame its
        // own buffer before it is overwritten.
        if (av_frame_make_writable(w.frame) < 0)
            return "out of memory";
        const uint8_t *source[1] = {pixels.data()};
        const int source_stride[1] = {3 * recipe.width};
        sws_scale(w.scale, source, source_stride, 0, recipe.height, w.frame->data, w.frame->linesize);
        w.frame->pts = int64_t(i);
        if (!encode(w, stream, w.frame))
            return "cannot encode frame " + std::to_string(i);
    }
    if (!encode(w, stream, nullptr))
        return "cannot flush the encoder";
    if (av_write_trailer(w.format) < 0)
        return "cannot write the trailer";
    // The writer's destructor closes the file on return, before the caller can open it.
    return {};
}

} // namespace test::ffmpeg
