#pragma once

// Sound and video files made at run time with FFmpeg's encoders and muxers,
// for tests and benchmarks that need real files of a given format.
// Header-only; the user links FFmpeg's libraries (PkgConfig::FFMPEG).

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace calyx::test {

// One encoded stream written to a file: the muxer comes from `muxer` or, when
// null, from the file name's extension.
class StreamWriter {
public:
    StreamWriter(const std::string& path, const char* muxer)
        : _path(path)
    {
        avformat_alloc_output_context2(&_format, nullptr, muxer, path.c_str());
    }
    ~StreamWriter()
    {
        avcodec_free_context(&_codec);
        if (_format && _format->pb && !(_format->oformat->flags & AVFMT_NOFILE))
            avio_closep(&_format->pb);
        avformat_free_context(_format);
        av_packet_free(&_packet);
    }
    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;

    // The encoder context to fill in before start(); null when the muxer or
    // the encoder is missing.
    AVCodecContext* codec(const char* encoderName)
    {
        const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName);
        if (!_format || !encoder)
            return nullptr;
        _codec = avcodec_alloc_context3(encoder);
        _codec->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
        if (_format->oformat->flags & AVFMT_GLOBALHEADER)
            _codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        return _codec;
    }

    bool start()
    {
        _stream = avformat_new_stream(_format, nullptr);
        _packet = av_packet_alloc();
        if (!_stream || !_packet || avcodec_open2(_codec, _codec->codec, nullptr) < 0
            || avcodec_parameters_from_context(_stream->codecpar, _codec) < 0)
            return false;
        _stream->time_base = _codec->time_base;
        if (!(_format->oformat->flags & AVFMT_NOFILE) && avio_open(&_format->pb, _path.c_str(), AVIO_FLAG_WRITE) < 0)
            return false;
        return avformat_write_header(_format, nullptr) >= 0;
    }

    // Encodes one frame, or with null flushes the encoder.
    bool write(const AVFrame* frame)
    {
        if (avcodec_send_frame(_codec, frame) < 0)
            return false;
        for (;;) {
            int r = avcodec_receive_packet(_codec, _packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0)
                return false;
            av_packet_rescale_ts(_packet, _codec->time_base, _stream->time_base);
            _packet->stream_index = _stream->index;
            if (av_interleaved_write_frame(_format, _packet) < 0)
                return false;
        }
    }

    bool finish() { return write(nullptr) && av_write_trailer(_format) >= 0; }

private:
    std::string _path;
    AVFormatContext* _format = nullptr;
    AVCodecContext* _codec = nullptr;
    AVStream* _stream = nullptr;
    AVPacket* _packet = nullptr;
};

// A sound of `seconds` at `rate` whose sample of frame i, channel c is
// sample(i, c) in [-1, 1], encoded with the FFmpeg encoder `encoder` (e.g.
// "aac", "libmp3lame", "pcm_s16le"; "flac24" is FLAC of 24-bit samples).
// True on success.
inline bool writeSound(const std::string& path, const char* encoder, int channels, int rate, double seconds,
    const std::function<float(int64_t, int)>& sample, const char* muxer = nullptr)
{
    StreamWriter out(path, muxer);
    const bool flac24 = std::string(encoder) == "flac24";
    AVCodecContext* codec = out.codec(flac24 ? "flac" : encoder);
    if (!codec)
        return false;
    codec->sample_rate = rate;
    av_channel_layout_default(&codec->ch_layout, channels);
    codec->sample_fmt = codec->codec->sample_fmts ? codec->codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    if (flac24) {
        codec->sample_fmt = AV_SAMPLE_FMT_S32;
        codec->bits_per_raw_sample = 24;
    }
    // Lossy encoders refuse rates far above what the sample rate carries.
    codec->bit_rate = std::min(64000, rate * 3) * channels;
    codec->time_base = AVRational { 1, rate };
    if (!out.start())
        return false;

    const bool anyLength = codec->frame_size == 0 || (codec->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    const bool shortLast = anyLength || (codec->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
    const int frameSize = codec->frame_size > 0 ? codec->frame_size : 1024;
    SwrContext* convert = nullptr;
    swr_alloc_set_opts2(
        &convert, &codec->ch_layout, codec->sample_fmt, rate, &codec->ch_layout, AV_SAMPLE_FMT_FLT, rate, 0, nullptr);
    AVFrame* frame = av_frame_alloc();
    bool ok = convert && swr_init(convert) >= 0 && frame;
    const int64_t total = int64_t(seconds * rate);
    std::vector<float> in(size_t(frameSize * channels));
    for (int64_t at = 0; ok && at < total; at += frameSize) {
        int n = int(std::min<int64_t>(frameSize, total - at));
        std::fill(in.begin(), in.end(), 0.0f);
        for (int i = 0; i < n; ++i) {
            for (int c = 0; c < channels; ++c)
                in[size_t(i * channels + c)] = sample(at + i, c);
        }
        // Encoders of fixed-size frames take a short last one only when they say so.
        int length = shortLast ? n : frameSize;
        av_frame_unref(frame);
        frame->nb_samples = length;
        frame->format = codec->sample_fmt;
        frame->sample_rate = rate;
        av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
        frame->pts = at;
        const uint8_t* input = reinterpret_cast<const uint8_t*>(in.data());
        ok = av_frame_get_buffer(frame, 0) >= 0 && swr_convert(convert, frame->data, length, &input, length) == length
            && out.write(frame);
    }
    av_frame_free(&frame);
    swr_free(&convert);
    return ok && out.finish();
}

// A sine tone, the same on every channel.
inline bool writeTone(const std::string& path, const char* encoder, int channels, int rate, double seconds,
    double frequency = 440.0, double amplitude = 0.5, const char* muxer = nullptr)
{
    return writeSound(
        path, encoder, channels, rate, seconds,
        [&](int64_t i, int) { return float(amplitude * std::sin(2.0 * M_PI * frequency * double(i) / rate)); }, muxer);
}

// Uniform white noise (a fixed sequence): two copies played a little apart
// add up in power whatever their offset, which tones do not.
inline bool writeNoise(const std::string& path, const char* encoder, int channels, int rate, double seconds,
    double amplitude = 0.5, const char* muxer = nullptr)
{
    uint32_t state = 12345;
    return writeSound(
        path, encoder, channels, rate, seconds,
        [&](int64_t, int) {
            state = state * 1664525u + 1013904223u;
            return float(amplitude * (double(state >> 8) / double(1u << 24) * 2.0 - 1.0));
        },
        muxer);
}

// An AAC tone in a CAF file. FFmpeg's CAF muxer takes no AAC, so the
// packets of an ADTS stream are wrapped by hand: description, magic cookie
// (an MPEG-4 elementary stream descriptor), packet table and data.
inline bool writeAacCaf(const std::string& path, int channels, int rate, double seconds, double frequency = 440.0)
{
    const std::string adtsPath = path + ".adts";
    if (!writeTone(adtsPath, "aac", channels, rate, seconds, frequency, 0.5, "adts"))
        return false;
    std::ifstream in(adtsPath, std::ios::binary);
    const std::string adts((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(adtsPath.c_str());
    auto byte = [&](size_t at) { return unsigned(uint8_t(adts[at])); };

    std::vector<std::string> packets;
    unsigned profile = 1, rateIndex = 0, channelConfig = unsigned(channels);
    for (size_t at = 0; at + 7 <= adts.size();) {
        if (byte(at) != 0xFF || (byte(at + 1) & 0xF0) != 0xF0)
            return false;
        const size_t header = (byte(at + 1) & 1) ? 7 : 9;
        const size_t length = ((byte(at + 3) & 3) << 11) | (byte(at + 4) << 3) | (byte(at + 5) >> 5);
        if (length <= header || at + length > adts.size())
            return false;
        profile = byte(at + 2) >> 6;
        rateIndex = (byte(at + 2) >> 2) & 0xF;
        channelConfig = ((byte(at + 2) & 1) << 2) | (byte(at + 3) >> 6);
        packets.push_back(adts.substr(at + header, length - header));
        at += length;
    }
    if (packets.empty())
        return false;

    std::string out;
    auto put = [&](uint64_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            out.push_back(char((v >> (8 * i)) & 0xFF));
    };
    auto chunk = [&](const char* type, const std::string& body) {
        out += type;
        put(body.size(), 8);
        out += body;
    };
    out = "caff";
    put(1, 2);
    put(0, 2);

    std::string desc;
    std::swap(out, desc);
    double rateValue = rate;
    uint64_t rateBits = 0;
    std::memcpy(&rateBits, &rateValue, 8);
    put(rateBits, 8);
    out += "aac ";
    put(2, 4); // low complexity
    put(0, 4);
    put(1024, 4);
    put(uint64_t(channels), 4);
    put(0, 4);
    std::swap(out, desc);
    chunk("desc", desc);

    const char config[2]
        = { char(((profile + 1) << 3) | (rateIndex >> 1)), char(((rateIndex & 1) << 7) | (channelConfig << 3)) };
    std::string decoderConfig
        = std::string("\x04\x11\x40\x15", 4) + std::string(11, '\0') + "\x05\x02" + std::string(config, 2);
    std::string esds = std::string(4, '\0') + "\x03\x19" + std::string(3, '\0') + decoderConfig + "\x06\x01\x02";
    chunk("kuki", esds);

    const uint64_t frames = uint64_t(seconds * rate);
    const uint64_t priming = 1024;
    std::string table;
    std::swap(out, table);
    put(packets.size(), 8);
    put(frames, 8);
    put(priming, 4);
    put(packets.size() * 1024 - priming - frames, 4);
    for (const std::string& p : packets) {
        std::string vlq(1, char(p.size() & 0x7F));
        for (size_t v = p.size() >> 7; v; v >>= 7)
            vlq.insert(vlq.begin(), char(0x80 | (v & 0x7F)));
        out += vlq;
    }
    std::swap(out, table);
    chunk("pakt", table);

    std::string data(4, '\0'); // edit count
    for (const std::string& p : packets)
        data += p;
    chunk("data", data);
    std::ofstream file(path, std::ios::binary);
    file << out;
    return bool(file);
}

// A few grey frames of video and no sound, in the container the name says.
inline bool writeSilentVideo(const std::string& path)
{
    StreamWriter out(path, nullptr);
    AVCodecContext* codec = out.codec("mpeg4");
    if (!codec)
        return false;
    codec->width = 32;
    codec->height = 32;
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    codec->time_base = AVRational { 1, 25 };
    if (!out.start())
        return false;
    AVFrame* frame = av_frame_alloc();
    frame->format = codec->pix_fmt;
    frame->width = codec->width;
    frame->height = codec->height;
    bool ok = av_frame_get_buffer(frame, 0) >= 0;
    for (int i = 0; ok && i < 10; ++i) {
        ok = av_frame_make_writable(frame) >= 0;
        for (int p = 0; ok && p < 3; ++p)
            std::fill(frame->data[p], frame->data[p] + frame->linesize[p] * (p ? 16 : 32), uint8_t(128));
        frame->pts = i;
        ok = ok && out.write(frame);
    }
    av_frame_free(&frame);
    return ok && out.finish();
}

} // namespace calyx::test
