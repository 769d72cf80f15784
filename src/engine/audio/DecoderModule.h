#pragma once

// What the engine and the compressed-sound decoder module share. The module
// (libcalyx_audio_ffmpeg.so, built from ffmpeg/) holds everything that calls
// FFmpeg; the engine opens it when the first sound that needs it is opened, so
// a game that plays no compressed sound never maps FFmpeg and the libraries it
// brings. Both sides are built together from this header: kDecoderModuleVersion
// changes with any change to it.

#include <cstddef>
#include <cstdint>

namespace calyx::audio {

// The bytes of one sound file: a file read as it is decoded, or bytes in
// memory. Owned by the engine; outlives the stream that reads it.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to n bytes; 0 at the end.
    virtual size_t read(uint8_t* out, size_t n) = 0;
    // False when the position is outside the bytes.
    virtual bool seekTo(int64_t offset) = 0;
    virtual int64_t position() const = 0;
    virtual int64_t size() const = 0;
};

// Reads exactly n bytes; false when the source ends first.
inline bool readExactly(ByteSource& source, uint8_t* out, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const size_t got = source.read(out + done, n - done);
        if (got == 0)
            return false;
        done += got;
    }
    return true;
}

// One opened sound, handing out interleaved 16-bit signed samples in native
// byte order at its own rate and channel count (one or two).
class DecodedStream {
public:
    virtual ~DecodedStream() = default;
    virtual int channels() const = 0;
    virtual int sampleRate() const = 0;
    // The length the file announces, in frames; 0 when it announces none.
    virtual int64_t announcedFrames() const = 0;
    // Up to maxFrames frames into `out`: fewer only at the end, 0 once it is
    // over, -1 when the data turned out to be corrupt (failure() says why).
    virtual int64_t read(int16_t* out, int64_t maxFrames) = 0;
    // Moves to `frame` frames from the start (at least 0). False when the
    // sound cannot be positioned (failure() says why).
    virtual bool seek(int64_t frame) = 0;
    // Why the last read or seek failed.
    virtual const char* failure() const = 0;
};

// What opening one sound may spend, up to its first samples: the opening
// thread's CPU time, and how much more memory the process may hold than when
// the opening began. With the memory of a game beside it (about 150 MB once
// FFmpeg is loaded), a file refused at the default budget leaves the process
// under 400 MB.
struct OpenLimits {
    int64_t timeNs;
    uint64_t memoryBytes;
};
constexpr OpenLimits kDefaultOpenLimits { 1'000'000'000, uint64_t(224) * 1024 * 1024 };

// The module's one entry.
struct DecoderModule {
    int version;
    // Opens the sound `source` holds; `name` names it in FFmpeg's probing only.
    // The opening is held to `limits`. Null when refused, with the reason
    // written to `why` (`whySize` bytes, terminated). The stream reads
    // `source` and never owns it.
    DecodedStream* (*open)(ByteSource* source, const char* name, OpenLimits limits, char* why, size_t whySize);
};

constexpr int kDecoderModuleVersion = 2;
// The module's file name, and the C symbol that answers its DecoderModule.
constexpr const char* kDecoderModuleFile = "libcalyx_audio_ffmpeg.so";
constexpr const char* kDecoderModuleEntry = "calyx_audio_decoder_module";

// The most the module lets FFmpeg allocate at once, and the bound a whole
// decoded sound has (kCDMaxDecodedBytes). A container whose tables ask for
// more is refused instead of indexed.
constexpr size_t kDecoderAllocationLimit = size_t(256) * 1024 * 1024;

} // namespace calyx::audio
