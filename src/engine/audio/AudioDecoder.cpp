#include "engine/audio/AudioDecoder.h"

#include "engine/base/Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace calyx::audio {

namespace {

// The containers sound files come in. Anything else (playlists, image
// sequences, formats that name other files) is never probed.
constexpr const char* kContainers = "mov,aac,caf,mp3,aiff,ogg,flac,wav";

// Corrupt packets in a row before a file is given up as corrupt; a few are
// skipped so that a damaged spot in a long song does not end it.
constexpr int kMaxBadPacketsInARow = 64;

constexpr int kIOBufferSize = 32 * 1024;

// Where the bytes come from: a file read as it is decoded, or bytes in memory.
class Source {
public:
    virtual ~Source() = default;
    // Up to n bytes; 0 at the end.
    virtual size_t read(uint8_t* out, size_t n) = 0;
    // False when the position is outside the bytes.
    virtual bool seekTo(int64_t offset) = 0;
    virtual int64_t position() const = 0;
    virtual int64_t size() const = 0;
};

class MemorySource final : public Source {
public:
    explicit MemorySource(std::vector<uint8_t> bytes)
        : _bytes(std::move(bytes))
    {
    }
    size_t read(uint8_t* out, size_t n) override
    {
        n = std::min(n, _bytes.size() - _pos);
        if (n == 0)
            return 0; // no bytes (an empty source has no data pointer)
        std::memcpy(out, _bytes.data() + _pos, n);
        _pos += n;
        return n;
    }
    bool seekTo(int64_t offset) override
    {
        if (offset < 0 || offset > size())
            return false;
        _pos = size_t(offset);
        return true;
    }
    int64_t position() const override { return int64_t(_pos); }
    int64_t size() const override { return int64_t(_bytes.size()); }

private:
    std::vector<uint8_t> _bytes;
    size_t _pos = 0;
};

class FileSource final : public Source {
public:
    FileSource(FILE* file, int64_t size)
        : _file(file)
        , _size(size)
    {
    }
    ~FileSource() override { std::fclose(_file); }
    size_t read(uint8_t* out, size_t n) override { return std::fread(out, 1, n, _file); }
    bool seekTo(int64_t offset) override
    {
        return offset >= 0 && offset <= _size && fseeko(_file, off_t(offset), SEEK_SET) == 0;
    }
    int64_t position() const override { return int64_t(ftello(_file)); }
    int64_t size() const override { return _size; }

private:
    FILE* _file;
    int64_t _size;
};

int readPacket(void* opaque, uint8_t* buffer, int size)
{
    size_t got = static_cast<Source*>(opaque)->read(buffer, size_t(std::max(size, 0)));
    return got == 0 ? AVERROR_EOF : int(got);
}

int64_t seekSource(void* opaque, int64_t offset, int whence)
{
    auto* source = static_cast<Source*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return source->size();
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += source->position();
        break;
    case SEEK_END:
        offset += source->size();
        break;
    default:
        return AVERROR(EINVAL);
    }
    return source->seekTo(offset) ? offset : AVERROR(EINVAL);
}

// Containers that point at other files or URLs get nothing.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

void quietenLibraries()
{
    static std::once_flag once;
    // Refusals are logged by the decoder itself, one line each.
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// The one line a refused file gets.
void logRefusal(const std::string& name, const char* reason)
{
    logMessage("AudioDecoder: %s not played: %s", name.c_str(), reason);
}

bool sameLayout(const AVChannelLayout& a, const AVChannelLayout& b)
{
    return av_channel_layout_compare(&a, &b) == 0;
}

} // namespace

struct AudioDecoder::Streams {
    std::unique_ptr<Source> source;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    int channels = 0;
    int rate = 0;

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

    explicit Streams(std::unique_ptr<Source> s)
        : source(std::move(s))
    {
    }
    ~Streams() { close(); }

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

    // Empty on success, otherwise why the file cannot be played.
    std::string open(const std::string& name)
    {
        quietenLibraries();
        if (!source->seekTo(0))
            return "cannot be read";
        auto* buffer = static_cast<uint8_t*>(av_malloc(kIOBufferSize));
        if (!buffer)
            return "out of memory";
        io = avio_alloc_context(buffer, kIOBufferSize, 0, source.get(), readPacket, nullptr, seekSource);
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
        format->io_open = refuseNestedOpen;
        format->format_whitelist = av_strdup(kContainers);
        if (avformat_open_input(&format, name.c_str(), nullptr, nullptr) < 0) {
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
        channels = codec->ch_layout.nb_channels;
        rate = codec->sample_rate;
        if (channels < 1)
            return "it has no channels";
        if (channels > 2)
            return "it has " + std::to_string(channels) + " channels (at most two are played)";
        if (rate < 1 || rate > 768000)
            return "its sample rate is invalid";
        return {};
    }

    int64_t announcedFrames() const
    {
        const AVStream* st = format->streams[stream];
        int64_t frames = 0;
        if (st->duration > 0 && st->duration != AV_NOPTS_VALUE)
            frames = av_rescale_q(st->duration, st->time_base, AVRational { 1, rate });
        else if (format->duration > 0 && format->duration != AV_NOPTS_VALUE)
            frames = av_rescale_q(format->duration, AVRational { 1, AV_TIME_BASE }, AVRational { 1, rate });
        return std::max<int64_t>(frames, 0);
    }

    size_t pendingFrames() const { return (pending.size() - pendingAt) / size_t(channels); }

    // Converts the decoded frame to the output layout and queues it, dropping
    // what lies before a seek's target. False when it cannot be converted.
    bool queueFrame()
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
            av_channel_layout_default(&out, channels);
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
    bool convert(const uint8_t** input, int count)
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
        pending.resize(at + size_t(room) * size_t(channels));
        auto* out = reinterpret_cast<uint8_t*>(pending.data() + at);
        int got = swr_convert(resampler, &out, room, input, count);
        if (got < 0) {
            pending.resize(at);
            return false;
        }
        pending.resize(at + size_t(got) * size_t(channels));
        if (seekTarget >= 0) {
            int64_t drop = std::clamp<int64_t>(seekTarget - position, 0, got);
            pending.erase(pending.begin() + std::ptrdiff_t(at),
                pending.begin() + std::ptrdiff_t(at + size_t(drop) * size_t(channels)));
            position += got;
            if (drop < got)
                seekTarget = -1;
        }
        return true;
    }

    // Decodes until some samples are pending or the sound is over. False
    // when it is over (or corrupt: `corrupt` is then set).
    bool decodeMore(bool& corrupt)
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
};

AudioDecoder::AudioDecoder(std::string name, std::unique_ptr<Streams> streams)
    : _name(std::move(name))
    , _streams(std::move(streams))
{
    _channels = _streams->channels;
    _sampleRate = _streams->rate;
    _announcedFrames = _streams->announcedFrames();
}

AudioDecoder::~AudioDecoder() = default;

void AudioDecoder::refuse(const char* reason) const
{
    logRefusal(_name, reason);
}

namespace {

std::unique_ptr<AudioDecoder::Streams> openStreams(std::unique_ptr<Source> source, const std::string& name)
{
    auto streams = std::make_unique<AudioDecoder::Streams>(std::move(source));
    std::string why = streams->open(name);
    if (why.empty()) {
        // A file must give sound before it is taken: one whose packets all
        // fail to decode is refused here, not part way through a game.
        bool corrupt = false;
        if (!streams->decodeMore(corrupt))
            why = corrupt ? "its audio data is corrupt" : "it holds no sound";
    }
    if (!why.empty()) {
        logRefusal(name, why.c_str());
        return nullptr;
    }
    return streams;
}

} // namespace

std::unique_ptr<AudioDecoder> AudioDecoder::openFile(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        logRefusal(path, std::strerror(errno));
        return nullptr;
    }
    int64_t size = -1;
    if (fseeko(file, 0, SEEK_END) == 0)
        size = int64_t(ftello(file));
    if (size < 0) {
        std::fclose(file);
        logRefusal(path, "cannot be read");
        return nullptr;
    }
    auto streams = openStreams(std::make_unique<FileSource>(file, size), path);
    if (!streams)
        return nullptr;
    return std::unique_ptr<AudioDecoder>(new AudioDecoder(path, std::move(streams)));
}

std::unique_ptr<AudioDecoder> AudioDecoder::openBytes(std::vector<uint8_t> bytes, const std::string& name)
{
    auto streams = openStreams(std::make_unique<MemorySource>(std::move(bytes)), name);
    if (!streams)
        return nullptr;
    return std::unique_ptr<AudioDecoder>(new AudioDecoder(name, std::move(streams)));
}

int64_t AudioDecoder::read(int16_t* out, int64_t maxFrames)
{
    if (_failed)
        return -1;
    Streams& s = *_streams;
    int64_t done = 0;
    while (done < maxFrames) {
        bool corrupt = false;
        if (!s.decodeMore(corrupt)) {
            if (corrupt) {
                _failed = true;
                refuse("its audio data is corrupt");
                return -1;
            }
            break;
        }
        int64_t n = std::min<int64_t>(maxFrames - done, int64_t(s.pendingFrames()));
        size_t samples = size_t(n) * size_t(_channels);
        std::memcpy(out + done * _channels, s.pending.data() + s.pendingAt, samples * sizeof(int16_t));
        s.pendingAt += samples;
        done += n;
    }
    return done;
}

bool AudioDecoder::seek(int64_t frame)
{
    if (_failed)
        return false;
    Streams& s = *_streams;
    frame = std::max<int64_t>(frame, 0);
    const AVStream* st = s.format->streams[s.stream];
    int64_t ts = av_rescale_q(frame, AVRational { 1, _sampleRate }, st->time_base);
    if (st->start_time != AV_NOPTS_VALUE)
        ts += st->start_time;
    // The start is read afresh: codecs drop their priming samples only for
    // the first packets after opening, so a seek back to frame 0 would
    // otherwise begin each loop with a gap.
    if (frame > 0 && av_seek_frame(s.format, s.stream, ts, AVSEEK_FLAG_BACKWARD) >= 0) {
        avcodec_flush_buffers(s.codec);
        swr_free(&s.resampler);
        s.pending.clear();
        s.pendingAt = 0;
        s.draining = s.finished = false;
        s.badPackets = 0;
    } else {
        // So do formats without an index.
        s.close();
        std::string why = s.open(_name);
        if (!why.empty() || s.channels != _channels || s.rate != _sampleRate) {
            _failed = true;
            refuse(why.empty() ? "it changed while playing" : why.c_str());
            return false;
        }
        s.position = 0;
        s.positionKnown = frame > 0;
        s.seekTarget = frame > 0 ? frame : -1;
        return true;
    }
    // Everything decoded from here on is at or after the start; only a later
    // target needs samples dropped.
    s.seekTarget = frame > 0 ? frame : -1;
    s.positionKnown = false;
    return true;
}

int16_t* AudioDecoder::readAll(size_t maxBytes, size_t* outBytes)
{
    *outBytes = 0;
    const size_t maxFrames = maxBytes / (size_t(_channels) * sizeof(int16_t));
    if (uint64_t(_announcedFrames) > maxFrames) {
        refuse(("it announces " + std::to_string(_announcedFrames / _sampleRate)
            + " seconds, more than a sound loaded whole may hold")
                   .c_str());
        return nullptr;
    }
    struct Free {
        void operator()(int16_t* p) const { std::free(p); }
    };
    std::unique_ptr<int16_t, Free> data;
    size_t capacity = 0; // frames
    size_t frames = 0;
    // The announced length is a hint for the first allocation, never trusted
    // further: the buffer grows as frames arrive, and never past the budget.
    size_t want = std::min(size_t(_announcedFrames) + 4096, maxFrames);
    for (;;) {
        if (frames == capacity) {
            if (capacity == maxFrames) {
                // One more frame would not fit.
                int16_t probe[2];
                int64_t more = read(probe, 1);
                if (more == 0)
                    break;
                if (more > 0)
                    refuse("it is longer than a sound loaded whole may be");
                return nullptr;
            }
            size_t grown = std::min(maxFrames, std::max(want, capacity * 2));
            auto* p = static_cast<int16_t*>(std::realloc(data.get(), grown * size_t(_channels) * sizeof(int16_t)));
            if (!p) {
                refuse("out of memory");
                return nullptr;
            }
            data.release();
            data.reset(p);
            capacity = grown;
        }
        int64_t got = read(data.get() + frames * size_t(_channels), int64_t(capacity - frames));
        if (got < 0)
            return nullptr;
        if (got == 0)
            break;
        frames += size_t(got);
    }
    if (frames == 0) {
        refuse("it holds no sound");
        return nullptr;
    }
    *outBytes = frames * size_t(_channels) * sizeof(int16_t);
    return data.release();
}

} // namespace calyx::audio
