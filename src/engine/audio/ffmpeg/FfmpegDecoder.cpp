// The compressed-sound decoder module: every sound file that is not a plain
// PCM WAV (AAC in MP4/M4A or ADTS, CAF with PCM, IMA4, ALAC or AAC, MP3,
// AIFF/AIFC, Ogg Vorbis and Opus, FLAC, other WAV encodings) decoded with
// FFmpeg. The engine loads this library when the first such sound is opened
// (engine/audio/DecoderModule.h); nothing else calls FFmpeg.
//
// The decoder never reads past the bytes it was given, never opens another
// file or URL the input names, and holds no more than a few packets of
// decoded sound beyond what the caller asked for. Opening a file, up to its
// first decoded samples, is held to a budget of work and memory measured
// while FFmpeg spends them (DecodeBudget.h): a file whose structure has the
// demuxer work or hold more is refused, whatever that structure is.
#include "engine/audio/DecodeBudget.h"
#include "engine/audio/DecoderModule.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace calyx::audio {

namespace {

// The containers sound files come in. Anything else (playlists, image
// sequences, formats that name other files) is never probed.
constexpr const char* kContainers = "mov,aac,caf,mp3,aiff,ogg,flac,wav";

// Corrupt packets in a row before a file is given up as corrupt; a few are
// skipped so that a damaged spot in a long song does not end it.
constexpr int kMaxBadPacketsInARow = 64;

// Small, so that the demuxer comes back for bytes (and the budget is asked)
// every few boxes it parses, however little each takes: a table of a few
// thousand metadata items, each looked up among all before it, is asked
// every 25 ms of that work at 512 bytes (every 125 ms at 2 KiB).
constexpr int kIOBufferSize = 512;
// The source's bytes are read a window at a time: the refills of FFmpeg's
// small buffer and its seeks (all of them while an MP4 opens) cost a copy
// from the window rather than a call on the file.
constexpr size_t kWindowSize = 64 * 1024;

// What FFmpeg's I/O callbacks reach: the source seen through a window of
// its bytes, and the budget each read, seek and interrupt check asks while
// the file is being opened.
class Input {
public:
    explicit Input(ByteSource* source)
        : _source(source)
        , _window(kWindowSize)
    {
    }

    DecodeBudget budget;

    // From the start of the source again, nothing of it held. False when
    // the source cannot be read from there.
    bool rewind()
    {
        _position = 0;
        _windowSize = 0;
        _sourceAt = _source->seekTo(0) ? 0 : -1;
        return _sourceAt == 0;
    }

    int read(uint8_t* out, int size)
    {
        size_t n = size_t(std::max(size, 0));
        if (!budget.check(n))
            return AVERROR_EXIT;
        if (_position >= _windowAt && _position < _windowAt + int64_t(_windowSize)) {
            n = std::min(n, size_t(_windowAt + int64_t(_windowSize) - _position));
            std::memcpy(out, _window.data() + (_position - _windowAt), n);
        } else if (n >= kWindowSize) {
            n = readSource(out, n);
        } else {
            _windowSize = readSource(_window.data(), kWindowSize);
            _windowAt = _position;
            n = std::min(n, _windowSize);
            std::memcpy(out, _window.data(), n);
        }
        if (n == 0)
            return AVERROR_EOF;
        _position += int64_t(n);
        return int(n);
    }

    int64_t seek(int64_t offset, int whence)
    {
        if (!budget.check())
            return AVERROR_EXIT;
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return _source->size();
        case SEEK_SET:
            break;
        case SEEK_CUR:
            offset += _position;
            break;
        case SEEK_END:
            offset += _source->size();
            break;
        default:
            return AVERROR(EINVAL);
        }
        if (offset < 0 || offset > _source->size())
            return AVERROR(EINVAL);
        _position = offset;
        return offset;
    }

private:
    // Up to n bytes from the position (not moved), read from the source.
    size_t readSource(uint8_t* out, size_t n)
    {
        if (_sourceAt != _position && !_source->seekTo(_position)) {
            _sourceAt = -1;
            return 0;
        }
        const size_t got = _source->read(out, n);
        _sourceAt = _position + int64_t(got);
        return got;
    }

    ByteSource* _source;
    int64_t _position = 0;
    int64_t _sourceAt = -1; // where the source is, -1 when unknown
    std::vector<uint8_t> _window;
    int64_t _windowAt = 0;
    size_t _windowSize = 0;
};

int readPacket(void* opaque, uint8_t* buffer, int size)
{
    return static_cast<Input*>(opaque)->read(buffer, size);
}

int64_t seekSource(void* opaque, int64_t offset, int whence)
{
    return static_cast<Input*>(opaque)->seek(offset, whence);
}

// Ends the demuxer's waits and probing loops once the budget is passed.
int budgetPassed(void* opaque)
{
    return static_cast<Input*>(opaque)->budget.check() ? 0 : 1;
}

// Containers that point at other files or URLs get nothing.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

void setUpLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Refusals are logged by the engine, one line each.
        av_log_set_level(AV_LOG_QUIET);
        // No single allocation while opening or decoding may pass the
        // decoder's budget: an index or table a container asks for beyond it
        // fails to allocate and the file is refused.
        av_max_alloc(kDecoderAllocationLimit);
    });
}

bool sameLayout(const AVChannelLayout& a, const AVChannelLayout& b)
{
    return av_channel_layout_compare(&a, &b) == 0;
}

class FfmpegStream final : public DecodedStream {
public:
    FfmpegStream(ByteSource* s, OpenLimits limits)
        : input(s)
        , limits(limits)
    {
    }
    ~FfmpegStream() override { close(); }

    int channels() const override { return _channels; }
    int sampleRate() const override { return rate; }
    int64_t announcedFrames() const override { return _announced; }
    int64_t read(int16_t* out, int64_t maxFrames) override;
    bool seek(int64_t frame) override;
    const char* failure() const override { return _failure.c_str(); }

    // Empty on success, otherwise why the file cannot be played. Starts the
    // opening's budget; finishOpening() ends it.
    std::string open(const std::string& name);
    // Empty when some samples are pending, otherwise why the file gives none.
    std::string firstSamples()
    {
        bool corrupt = false;
        if (decodeMore(corrupt))
            return {};
        return corrupt ? "its audio data is corrupt" : "it holds no sound";
    }
    // Ends the opening: `why` as it was, or the budget it passed, which
    // refuses the file whatever the demuxer made of the failed reads.
    std::string finishOpening(std::string why)
    {
        input.budget.stop();
        if (io)
            io->direct = 0;
        if (input.budget.passed() != DecodeBudget::Passed::nothing)
            return input.budget.why();
        return why;
    }

private:
    void close()
    {
        swr_free(&resampler);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
        av_packet_free(&packet);
        av_frame_free(&frame);
        av_channel_layout_uninit(&inLayout);
        inFormat = -1;
        pending.clear();
        pendingAt = 0;
        draining = finished = false;
        badPackets = 0;
    }

    int64_t computeAnnouncedFrames() const
    {
        const AVStream* st = format->streams[stream];
        int64_t frames = 0;
        if (st->duration > 0 && st->duration != AV_NOPTS_VALUE)
            frames = av_rescale_q(st->duration, st->time_base, AVRational { 1, rate });
        else if (format->duration > 0 && format->duration != AV_NOPTS_VALUE)
            frames = av_rescale_q(format->duration, AVRational { 1, AV_TIME_BASE }, AVRational { 1, rate });
        return std::max<int64_t>(frames, 0);
    }

    size_t pendingFrames() const { return (pending.size() - pendingAt) / size_t(_channels); }

    bool queueFrame();
    bool convert(const uint8_t** input, int count);
    bool decodeMore(bool& corrupt);

    Input input;
    // What an opening may spend; a reopening (a seek in a file without an
    // index) is held to the same.
    const OpenLimits limits;
    std::string _name;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    int _channels = 0;
    int rate = 0;
    int64_t _announced = 0;
    std::string _failure;
    bool _failed = false;

    // The resampler's input as it was set up.
    AVChannelLayout inLayout {};
    int inFormat = -1;
    int inRate = 0;

    // Decoded samples not yet read, from `pendingAt` on.
    std::vector<int16_t> pending;
    size_t pendingAt = 0;
    bool draining = false;
    bool finished = false;
    int badPackets = 0;
    // After a seek: the frame reading resumes at, dropped up to once decoding
    // shows where it is (-1 when nothing is to be dropped).
    int64_t seekTarget = -1;
    int64_t position = 0;
    bool positionKnown = false;
};

std::string FfmpegStream::open(const std::string& name)
{
    setUpLibraries();
    _name = name;
    input.budget.start(limits);
    if (!input.rewind())
        return "cannot be read";
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIOBufferSize));
    if (!buffer)
        return "out of memory";
    io = avio_alloc_context(buffer, kIOBufferSize, 0, &input, readPacket, nullptr, seekSource);
    format = avformat_alloc_context();
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (!io || !format || !packet || !frame) {
        if (!io)
            av_free(buffer);
        return "out of memory";
    }
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->interrupt_callback = { budgetPassed, &input };
    format->io_open = refuseNestedOpen;
    format->format_whitelist = av_strdup(kContainers);
    // The container is probed first so that an MP4/QuickTime file is read
    // with every seek reaching the budget, even one within the buffer: its
    // demuxer goes over the same bytes again and again for some structures
    // (a chapter title for every chapter, say). Other containers keep the
    // buffer's seeks: Ogg checks each page through it.
    const AVInputFormat* container = nullptr;
    if (av_probe_input_buffer2(io, &container, name.c_str(), nullptr, 0, 0) < 0)
        container = nullptr;
    io->direct = container && container == av_find_input_format("mov") ? 1 : 0;
    if (!container || avformat_open_input(&format, name.c_str(), container, nullptr) < 0) {
        if (!container)
            avformat_free_context(format);
        format = nullptr; // freed by the failed open
        return "not a sound file (unknown or damaged container)";
    }
    if (avformat_find_stream_info(format, nullptr) < 0)
        return "its streams cannot be read";
    const AVCodec* decoder = nullptr;
    stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream == AVERROR_STREAM_NOT_FOUND)
        return "it has no audio stream";
    if (stream < 0 || !decoder)
        return "its audio encoding has no decoder";
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (int(i) != stream)
            format->streams[i]->discard = AVDISCARD_ALL;
    }
    codec = avcodec_alloc_context3(decoder);
    if (!codec)
        return "out of memory";
    if (avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) < 0)
        return "its audio parameters are invalid";
    codec->thread_count = 1;
    if (avcodec_open2(codec, decoder, nullptr) < 0)
        return "its audio decoder cannot start";
    _channels = codec->ch_layout.nb_channels;
    rate = codec->sample_rate;
    if (_channels < 1)
        return "it has no channels";
    if (_channels > 2)
        return "it has " + std::to_string(_channels) + " channels (at most two are played)";
    if (rate < 1 || rate > 768000)
        return "its sample rate is invalid";
    _announced = computeAnnouncedFrames();
    return {};
}

// Converts the decoded frame to the output layout and queues it, dropping
// what lies before a seek's target. False when it cannot be converted.
bool FfmpegStream::queueFrame()
{
    AVChannelLayout layout {};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels < 1)
        av_channel_layout_default(&layout, std::max(frame->ch_layout.nb_channels, 1));
    else if (av_channel_layout_copy(&layout, &frame->ch_layout) < 0)
        return false;
    if (layout.nb_channels > 64) {
        av_channel_layout_uninit(&layout);
        return false;
    }
    if (!resampler || frame->format != inFormat || frame->sample_rate != inRate || !sameLayout(layout, inLayout)) {
        swr_free(&resampler);
        AVChannelLayout out {};
        av_channel_layout_default(&out, _channels);
        int rateIn = frame->sample_rate > 0 ? frame->sample_rate : rate;
        bool ready = swr_alloc_set_opts2(&resampler, &out, AV_SAMPLE_FMT_S16, rate, &layout,
                         AVSampleFormat(frame->format), rateIn, 0, nullptr)
                >= 0
            && swr_init(resampler) >= 0;
        av_channel_layout_uninit(&out);
        av_channel_layout_uninit(&inLayout);
        inLayout = layout;
        inFormat = frame->format;
        inRate = frame->sample_rate;
        if (!ready) {
            swr_free(&resampler);
            return false;
        }
    } else {
        av_channel_layout_uninit(&layout);
    }
    if (seekTarget >= 0 && !positionKnown) {
        const AVStream* st = format->streams[stream];
        int64_t pts = frame->best_effort_timestamp;
        if (pts != AV_NOPTS_VALUE) {
            if (st->start_time != AV_NOPTS_VALUE)
                pts -= st->start_time;
            position = av_rescale_q(pts, st->time_base, AVRational { 1, rate });
        } else {
            position = seekTarget;
        }
        positionKnown = true;
    }
    return convert(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
}

// Runs `count` input samples (or, with none, what the resampler holds)
// through the resampler onto the pending samples.
bool FfmpegStream::convert(const uint8_t** input, int count)
{
    int room = swr_get_out_samples(resampler, count);
    if (room < 0)
        return false;
    if (room == 0)
        return true;
    if (pendingAt > 0 && pendingAt == pending.size()) {
        pending.clear();
        pendingAt = 0;
    }
    size_t at = pending.size();
    pending.resize(at + size_t(room) * size_t(_channels));
    auto* out = reinterpret_cast<uint8_t*>(pending.data() + at);
    int got = swr_convert(resampler, &out, room, input, count);
    if (got < 0) {
        pending.resize(at);
        return false;
    }
    pending.resize(at + size_t(got) * size_t(_channels));
    if (seekTarget >= 0) {
        int64_t drop = std::clamp<int64_t>(seekTarget - position, 0, got);
        pending.erase(pending.begin() + std::ptrdiff_t(at),
            pending.begin() + std::ptrdiff_t(at + size_t(drop) * size_t(_channels)));
        position += got;
        if (drop < got)
            seekTarget = -1;
    }
    return true;
}

// Decodes until some samples are pending or the sound is over. False when it
// is over (or corrupt: `corrupt` is then set).
bool FfmpegStream::decodeMore(bool& corrupt)
{
    while (pendingFrames() == 0) {
        if (finished)
            return false;
        int r = avcodec_receive_frame(codec, frame);
        if (r == 0) {
            bool ok = queueFrame();
            av_frame_unref(frame);
            if (!ok) {
                corrupt = true;
                return false;
            }
            continue;
        }
        if (r == AVERROR_EOF) {
            finished = true;
            if (resampler)
                convert(nullptr, 0);
            continue;
        }
        if (r != AVERROR(EAGAIN)) {
            corrupt = true;
            return false;
        }
        if (draining) {
            finished = true;
            continue;
        }
        // A read error past the last whole packet is where a cut file ends.
        if (av_read_frame(format, packet) < 0) {
            draining = true;
            avcodec_send_packet(codec, nullptr);
            continue;
        }
        if (packet->stream_index != stream) {
            av_packet_unref(packet);
            continue;
        }
        r = avcodec_send_packet(codec, packet);
        av_packet_unref(packet);
        if (r < 0 && r != AVERROR(EAGAIN)) {
            if (++badPackets > kMaxBadPacketsInARow) {
                corrupt = true;
                return false;
            }
        } else {
            badPackets = 0;
        }
    }
    return true;
}

int64_t FfmpegStream::read(int16_t* out, int64_t maxFrames)
{
    if (_failed)
        return -1;
    int64_t done = 0;
    while (done < maxFrames) {
        bool corrupt = false;
        if (!decodeMore(corrupt)) {
            if (corrupt) {
                _failed = true;
                _failure = "its audio data is corrupt";
                return -1;
            }
            break;
        }
        int64_t n = std::min<int64_t>(maxFrames - done, int64_t(pendingFrames()));
        size_t samples = size_t(n) * size_t(_channels);
        std::memcpy(out + done * _channels, pending.data() + pendingAt, samples * sizeof(int16_t));
        pendingAt += samples;
        done += n;
    }
    return done;
}

bool FfmpegStream::seek(int64_t frame)
{
    if (_failed)
        return false;
    frame = std::max<int64_t>(frame, 0);
    const AVStream* st = format->streams[stream];
    int64_t ts = av_rescale_q(frame, AVRational { 1, rate }, st->time_base);
    if (st->start_time != AV_NOPTS_VALUE)
        ts += st->start_time;
    // The start is read afresh: codecs drop their priming samples only for
    // the first packets after opening, so a seek back to frame 0 would
    // otherwise begin each loop with a gap.
    if (frame > 0 && av_seek_frame(format, stream, ts, AVSEEK_FLAG_BACKWARD) >= 0) {
        avcodec_flush_buffers(codec);
        swr_free(&resampler);
        pending.clear();
        pendingAt = 0;
        draining = finished = false;
        badPackets = 0;
    } else {
        // So do formats without an index.
        const int wasChannels = _channels;
        const int wasRate = rate;
        close();
        std::string why = finishOpening(open(_name));
        if (!why.empty() || _channels != wasChannels || rate != wasRate) {
            _failed = true;
            _failure = why.empty() ? "it changed while playing" : why;
            return false;
        }
        position = 0;
        positionKnown = frame > 0;
        seekTarget = frame > 0 ? frame : -1;
        return true;
    }
    // Everything decoded from here on is at or after the start; only a later
    // target needs samples dropped.
    seekTarget = frame > 0 ? frame : -1;
    positionKnown = false;
    return true;
}

DecodedStream* openStream(ByteSource* source, const char* name, OpenLimits limits, char* why, size_t whySize)
{
    auto stream = std::make_unique<FfmpegStream>(source, limits);
    // A file must give sound before it is taken: one whose packets all fail
    // to decode is refused here, not part way through a game.
    std::string reason = stream->open(name ? name : "");
    if (reason.empty())
        reason = stream->firstSamples();
    reason = stream->finishOpening(reason);
    if (reason.empty())
        return stream.release();
    if (why && whySize > 0)
        std::snprintf(why, whySize, "%s", reason.c_str());
    return nullptr;
}

const DecoderModule kModule { kDecoderModuleVersion, openStream };

} // namespace

} // namespace calyx::audio

extern "C" __attribute__((visibility("default"))) const calyx::audio::DecoderModule* calyx_audio_decoder_module()
{
    return &calyx::audio::kModule;
}
