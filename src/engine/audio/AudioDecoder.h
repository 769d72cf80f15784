#pragma once

#include "engine/audio/DecoderModule.h"
#include "engine/audio/RefusedSounds.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace calyx::audio {

class ByteSource;
class DecodedStream;

// A WAV file's chunks are walked one at a time to its sound data: a file
// with more than this many before it (real files have a handful) is refused
// rather than walked, by either WAV reader.
constexpr int kMaxWavChunks = 1024;
constexpr const char* kTooManyWavChunks = "it has more than 1024 chunks before its sound data";

// Reads a compressed or container sound file (AAC in MP4/M4A or ADTS, CAF
// with PCM, IMA4, ALAC or AAC, MP3, AIFF/AIFC, Ogg Vorbis and Opus, FLAC,
// WAV) and hands out its samples as interleaved 16-bit signed integers in
// native byte order, at the file's own rate and channel count. Only files of
// one or two channels are taken.
//
// A WAV file of 8- or 16-bit linear PCM is read here; every other file by the
// decoder module (DecoderModule.h), which is loaded when the first such file
// is opened. When the module cannot be loaded, that file is refused with one
// log line saying so and every later one that needs it without a line. A
// WAV file with more than kMaxWavChunks chunks before its sound data is
// refused without the module.
//
// A file that cannot be read is refused with one log line naming it and the
// reason; the decoder never reads past the bytes it was given, never opens
// another file or URL the input names, and holds no more than a few
// packets of decoded sound beyond what the caller asked for. An MP4/M4A whose
// sample tables promise more than its bytes hold is refused before it is
// indexed (Mp4Tables.h). The module's opening of a file, up to its first
// samples, is held to a budget measured while it is spent (a second of the
// opening thread's work, 224 MiB more memory): a file that passes it is
// refused, its line naming the budget. So is a whole decode (readAll), held
// to the same budget again from its start, the sound's own buffer aside.
//
// A file refused (for reasons that would hold again: not for want of memory
// or of the module) is remembered with its stamp (RefusedSounds.h): opened
// again unchanged, it is refused at once with the same line. Changing the
// budget or the module's place forgets every refusal.
//
// One decoder is used by one thread at a time.
class AudioDecoder {
public:
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // The file at `path`, read as it is decoded. Null when refused.
    static std::unique_ptr<AudioDecoder> openFile(const std::string& path);
    // The bytes of a whole file; `name` is used in the log line only. Null when
    // refused.
    static std::unique_ptr<AudioDecoder> openBytes(std::vector<uint8_t> bytes, const std::string& name);

    // The decoder module's file. By default it is looked for beside the
    // running program, then where the build placed it; a path set here (before
    // the module is loaded) is the only place looked at. Setting it again
    // (empty: the default places) lets a module that could not be loaded be
    // looked for anew.
    static void setModulePath(const std::string& path);
    // Whether the decoder module has been loaded.
    static bool moduleLoaded();

    // The budget the module's openings begun from now on are held to
    // (kDefaultOpenLimits unless set): tests and tools that need one budget
    // to be reached whatever the other's, on any machine. Any thread.
    static void setOpenLimits(OpenLimits limits);
    static OpenLimits currentOpenLimits();

    int channels() const { return _channels; }
    int sampleRate() const { return _sampleRate; }
    // The length the file announces, in frames; 0 when it announces none.
    int64_t announcedFrames() const { return _announcedFrames; }

    // Decodes up to `maxFrames` frames into `out` (room for maxFrames *
    // channels() samples). Answers the frames written: fewer than asked only
    // at the end of the sound, 0 once it is over, -1 when the file turned out
    // to be corrupt (logged once; later calls answer -1 too).
    int64_t read(int16_t* out, int64_t maxFrames);

    // Moves to `frame` frames from the start (clamped at 0); the next read
    // begins there. False (logged) when the file cannot be positioned.
    bool seek(int64_t frame);

    // The rest of the sound decoded into a malloc'd buffer the caller frees,
    // its size in bytes in `outBytes`; at most `maxBytes` bytes are ever
    // allocated. A sound that announces or turns out to be longer, that
    // yields no frame at all or whose decoding passes the decoder's budget
    // (currentOpenLimits(), beside the buffer) is refused (logged, and
    // remembered as refused whole): the answer is then null.
    int16_t* readAll(size_t maxBytes, size_t* outBytes);

private:
    AudioDecoder(std::string name, std::optional<FileStamp> stamp, std::unique_ptr<ByteSource> source,
        std::unique_ptr<DecodedStream> stream);
    static std::unique_ptr<AudioDecoder> open(
        std::unique_ptr<ByteSource> source, const std::string& name, std::optional<FileStamp> stamp);
    void refuse(const std::string& why) const;

    std::string _name;
    std::optional<FileStamp> _stamp; // of the file opened; none for bytes
    // Declared before the stream that reads it, so destroyed after it.
    std::unique_ptr<ByteSource> _source;
    std::unique_ptr<DecodedStream> _stream;
    int _channels = 0;
    int _sampleRate = 0;
    int64_t _announcedFrames = 0;
    bool _failed = false;
    bool _decodingWhole = false; // within readAll
};

} // namespace calyx::audio
