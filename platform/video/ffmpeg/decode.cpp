// Decoding keeps the frame shown and the one after it, so that a time
// between them needs no decoding and a later one decodes on from there.
#include "decode.hpp"

#include <utility>

namespace vxl_ffmpeg {

namespace {

int64_t start_of(const AVFrame *f)
{
    // A frame without a timestamp counts as starting at 0.
    return f->best_effort_timestamp == AV_NOPTS_VALUE ? 0 : f->best_effort_timestamp;
}

bool sound_size(int width, int height)
{
    return width > 0 && height > 0 && width <= max_frame_side && height <= max_frame_side;
}

} // namespace

std::unique_ptr<decoder> decoder::open(input movie)
{
    if (!movie)
        return nullptr;
    const AVCodec *codec = nullptr;
    int index = av_find_best_stream(movie.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || !codec)
        return nullptr;
    std::unique_ptr<decoder> d(new decoder);
    d->stream_ = movie->streams[index];
    // The size the file claims is checked before a codec is opened for it; the codec's own size is
    // checked again after opening, as it may differ.
    if (!sound_size(d->stream_->codecpar->width, d->stream_->codecpar->height))
        return nullptr;
    d->codec_.reset(avcodec_alloc_context3(codec));
    d->packet_.reset(av_packet_alloc());
    d->shown_.reset(av_frame_alloc());
    d->ahead_.reset(av_frame_alloc());
    if (!d->codec_ || !d->packet_ || !d->shown_ || !d->ahead_ ||
        avcodec_parameters_to_context(d->codec_.get(), d->stream_->codecpar) < 0 ||
        avcodec_open2(d->codec_.get(), codec, nullptr) < 0 || !sound_size(d->codec_->width, d->codec_->height))
        return nullptr;
    // stream_ points into the movie's context, which moving the handle leaves where it is; the
    // decoder must keep the movie as long as it uses the stream.
    d->movie_ = std::move(movie);
    return d;
}

int64_t decoder::duration() const
{
    if (stream_->duration != AV_NOPTS_VALUE && stream_->duration > 0)
        return stream_->duration;
    // The container counts in microseconds: 2000000 becomes 50 for a time base of 1/25.
    if (movie_->duration != AV_NOPTS_VALUE && movie_->duration > 0)
        return av_rescale_q(movie_->duration, AV_TIME_BASE_Q, stream_->time_base);
    return 0;
}

bool decoder::decode_next()
{
    for (;;) {
        int r = avcodec_receive_frame(codec_.get(), ahead_.get());
        if (r == 0)
            return true;
        // The end of the drained stream and a decoding error both stop here.
        if (r != AVERROR(EAGAIN))
            return false;
        // The decoder wants input: the next packet of the stream, or the
        // flush at the end that gives back the frames it still holds.
        for (;;) {
            r = av_read_frame(movie_.get(), packet_.get());
            if (r < 0) {
                if (avcodec_send_packet(codec_.get(), nullptr) < 0)
                    return false;
                break;
            }
            // Noted before the unref, which resets the packet's fields.
            bool ours = packet_->stream_index == stream_->index;
            int sent = ours ? avcodec_send_packet(codec_.get(), packet_.get()) : 0;
            av_packet_unref(packet_.get());
            // A packet with broken data is skipped and decoding goes on with the next one.
            if (sent < 0 && sent != AVERROR_INVALIDDATA)
                return false;
            if (ours)
                break;
        }
    }
}

bool decoder::restart_at(int64_t t)
{
    // Cleared before the seek, so a failed one leaves no frame of the old position to be shown.
    have_shown_ = have_ahead_ = ended_ = false;
    if (av_seek_frame(movie_.get(), stream_->index, t, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(movie_.get(), stream_->index, t, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
        return false;
    // Drops frames held from the old position and lets a codec already drained at the end take
    // packets again.
    avcodec_flush_buffers(codec_.get());
    return true;
}

const AVFrame *decoder::frame_at(int64_t t)
{
    // Nothing decoded before the end, or t before the frame shown.
    bool back = have_shown_ ? t < start_of(shown_.get()) : ended_;
    if (back && !restart_at(t))
        return nullptr;
    // With frames starting at 0, 40 and 80, a first call for 50 decodes all three: 0 and then 40
    // move into shown_, and 80 stays ahead. A call for 60 then decodes nothing, and one for 10
    // seeks back.
    for (;;) {
        if (have_ahead_) {
            if (have_shown_ && start_of(ahead_.get()) > t)
                return shown_.get();
            // The swap reuses the older frame as the next one to decode into, so a returned frame
            // holds only until the next call.
            std::swap(shown_, ahead_);
            have_shown_ = true;
            have_ahead_ = false;
        }
        // Past the end the last frame stays the answer for any later time.
        if (ended_)
            return have_shown_ ? shown_.get() : nullptr;
        have_ahead_ = decode_next();
        ended_ = !have_ahead_;
    }
}

} // namespace vxl_ffmpeg
