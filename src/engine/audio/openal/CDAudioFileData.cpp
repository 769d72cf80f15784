/*
 * Reads a sound file whole into a malloc'd buffer for OpenAL. CDLoadAudioFileData first skips a
 * file already refused and unchanged, then sends WAV or extensionless names to the PCM reader and
 * the rest to AudioDecoder. The PCM path does its work in loadPcm, which answers a reason string
 * instead of logging. CDLoadPcmFileData then logs that reason and remembers the refusal against
 * the opened file's stamp, so the next attempt is refused at once.
 */
#include "engine/audio/openal/CDAudioFileData.h"

#include "engine/audio/AudioDecoder.h"
#include "engine/base/Log.h"
#include "engine/platform/files/RegularFile.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace calyx {

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Little-endian: bytes 0x44,0xAC,0x00,0x00 give 44100.
uint32_t le32(const unsigned char* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint16_t le16(const unsigned char* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

bool readExactly(FILE* f, void* out, size_t n)
{
    return std::fread(out, 1, n, f) == n;
}

// The extension of the last path component, without the dot; "" when none.
std::string pathExtension(const std::string& path)
{
    // Only the last component is searched, so "a.b/c" has no extension and goes to the PCM reader.
    size_t slash = path.find_last_of('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = last.find_last_of('.');
    // A leading dot starts a hidden name, not an extension: ".wav" answers "" (and still reaches
    // the PCM reader).
    if (dot == std::string::npos || dot == 0)
        return {};
    return last.substr(dot + 1);
}

bool equalsIgnoringCase(const std::string& a, const char* b)
{
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (x != b[i])
            return false;
    }
    return true;
}

// The PCM sub-format identifier that an extensible "fmt " chunk carries.
constexpr unsigned char kPcmSubFormat[16]
    = { 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };

} // namespace

void* CDLoadAudioFileData(const std::string& path, ALsizei* outDataSize, ALenum* outDataFormat, ALsizei* outSampleRate)
{
    // Checked before the extension is looked at, so neither reader runs for a file refused before
    // and unchanged since.
    if (audio::refusedBefore(path, audio::stampOf(path), audio::SoundUse::whole))
        return nullptr;
    std::string ext = pathExtension(path);
    if (ext.empty() || equalsIgnoringCase(ext, "wav"))
        return CDLoadPcmFileData(path, outDataSize, outDataFormat, outSampleRate);
    return CDConvertAudioFileData(path, outDataSize, outDataFormat, outSampleRate);
}

namespace {

constexpr const char* kOutOfMemory = "out of memory";

// The PCM reader's work: null with the bytes in `out` on success, otherwise
// why the file was refused. `stamp` is the opened file's.
const char* loadPcm(const std::string& path, void** out, ALsizei* outDataSize, ALenum* outDataFormat,
    ALsizei* outSampleRate, std::optional<audio::FileStamp>& stamp)
{
    // A named pipe is not waited on, nor a device read.
    int fd = -1;
    struct stat info;
    switch (platform::openRegularFile(path, -1, &fd, &info, nullptr)) {
    case platform::FileCheck::Opened:
        break;
    case platform::FileCheck::Missing:
        return std::strerror(ENOENT);
    case platform::FileCheck::NotRegular:
        return "not a regular file";
    default:
        return "cannot be read";
    }
    // On success the FILE owns fd and fclose closes it. On failure the File is empty, so fd must
    // be closed by hand.
    File file(::fdopen(fd, "rb"));
    if (!file) {
        const int error = errno;
        ::close(fd);
        return std::strerror(error);
    }
    FILE* f = file.get();
    // The stamp comes from the descriptor actually read, so a refusal is remembered against this
    // file's state rather than a later lookup by path.
    stamp = audio::stampOf(fileno(f));

    if (std::fseek(f, 0, SEEK_END) != 0)
        return "cannot be read";
    long fileSize = std::ftell(f);
    if (fileSize < 12 || std::fseek(f, 0, SEEK_SET) != 0)
        return "too short for a WAV file";

    unsigned char riff[12];
    if (!readExactly(f, riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return "not a RIFF/WAVE file"; // RIFX (big-endian) included

    bool haveFormat = false;
    int channels = 0, bits = 0;
    uint32_t rate = 0;
    long dataOffset = -1;
    uint32_t dataSize = 0;
    long pos = 12;
    // A data chunk found before any "fmt " chunk ends the loop with haveFormat false, so the
    // format must come first. When several "fmt " chunks precede the data, the last one's values
    // stand.
    for (int chunks = 0; pos + 8 <= fileSize; ++chunks) {
        if (chunks == audio::kMaxWavChunks)
            return audio::kTooManyWavChunks;
        unsigned char header[8];
        if (std::fseek(f, pos, SEEK_SET) != 0 || !readExactly(f, header, 8))
            return "cannot be read";
        uint32_t chunkSize = le32(header + 4);
        long body = pos + 8;
        if (std::memcmp(header, "fmt ", 4) == 0) {
            if (chunkSize < 16 || body + 16 > fileSize)
                return "its format chunk is cut short";
            // Zeroed and capped at 40 bytes, so a 16-byte chunk leaves the extensible fields zero
            // and larger chunks are read only in part.
            unsigned char fmt[40] {};
            size_t want = chunkSize < sizeof fmt ? chunkSize : sizeof fmt;
            if (body + long(want) > fileSize || !readExactly(f, fmt, want))
                return "its format chunk is cut short";
            uint16_t tag = le16(fmt);
            if (tag == 0xFFFE) {
                // Extensible: the real encoding is the sub-format's identifier.
                if (want < 40 || std::memcmp(fmt + 24, kPcmSubFormat, 16) != 0)
                    return "its samples are not linear PCM";
            } else if (tag != 1) {
                return "its samples are not linear PCM";
            }
            // Fields at offsets 2, 4 and 14 of the format chunk: channel count, sample rate, bits
            // per sample.
            channels = le16(fmt + 2);
            rate = le32(fmt + 4);
            bits = le16(fmt + 14);
            haveFormat = true;
        } else if (std::memcmp(header, "data", 4) == 0) {
            dataOffset = body;
            dataSize = chunkSize;
            break;
        }
        // Chunks are padded to an even size.
        long next = body + long(chunkSize) + long(chunkSize & 1u);
        // Stops a chunk size that would not move the scan forward from looping or seeking
        // backwards.
        if (next <= pos)
            return "a chunk size is invalid";
        pos = next;
    }
    if (!haveFormat || dataOffset < 0)
        return "it has no format or no data chunk";
    if (channels < 1 || channels > 2)
        return "it has not one or two channels";
    if (bits != 8 && bits != 16)
        return "its samples are not 8 or 16 bits";
    // The rate must fit ALsizei, which is signed, so it is at most 0x7FFFFFFF.
    if (rate == 0 || rate > 0x7FFFFFFFu)
        return "its sample rate is invalid";

    long available = fileSize - dataOffset;
    // The smaller of the claimed size and what the file holds after the data offset. A data chunk
    // claiming 5000 bytes with 1003 left gives 1003.
    long bytes = long(dataSize) < available ? long(dataSize) : available;
    long frameBytes = long(channels) * (bits / 8);
    // Trimmed to whole frames: for 16-bit stereo a frame is 4 bytes, so 1003 becomes 1000.
    bytes -= bytes % frameBytes;
    if (bytes <= 0)
        return "it holds no sound";
    if (bytes > kCDMaxDecodedBytes)
        return "it is longer than a sound loaded whole may be";

    // Allocated with calloc so the caller frees it with free(). The outputs are written only after
    // the read succeeds.
    void* data = std::calloc(size_t(bytes), 1);
    if (!data)
        return kOutOfMemory;
    if (std::fseek(f, dataOffset, SEEK_SET) != 0 || !readExactly(f, data, size_t(bytes))) {
        std::free(data);
        return "cannot be read";
    }
    *outDataSize = ALsizei(bytes);
    if (channels == 1)
        *outDataFormat = bits == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
    else
        *outDataFormat = bits == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
    *outSampleRate = ALsizei(rate);
    *out = data;
    return nullptr;
}

} // namespace

void* CDLoadPcmFileData(const std::string& path, ALsizei* outDataSize, ALenum* outDataFormat, ALsizei* outSampleRate)
{
    void* data = nullptr;
    std::optional<audio::FileStamp> stamp;
    // stamp stays empty when the file could not be opened, so missing or non-regular files are
    // logged but not remembered.
    if (const char* why = loadPcm(path, &data, outDataSize, outDataFormat, outSampleRate, stamp)) {
        const std::string line = "CDLoadPcmFileData: " + path + " not played: " + why;
        logMessage("%s", line.c_str());
        // Refused again unchanged, but for want of memory.
        if (stamp && why != kOutOfMemory)
            audio::RefusedSounds::remember(path, *stamp, audio::SoundUse::whole, line);
        return nullptr;
    }
    return data;
}

void* CDConvertAudioFileData(
    const std::string& path, ALsizei* outDataSize, ALenum* outDataFormat, ALsizei* outSampleRate)
{
    auto decoder = audio::AudioDecoder::openFile(path);
    if (!decoder)
        return nullptr;
    size_t bytes = 0;
    // Read through AudioDecoder, whose samples are 16-bit, so the format below is always a 16-bit
    // one. Any channel count other than one is given as stereo.
    int16_t* data = decoder->readAll(size_t(kCDMaxDecodedBytes), &bytes);
    if (!data)
        return nullptr;
    *outDataSize = ALsizei(bytes);
    *outDataFormat = decoder->channels() == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    *outSampleRate = ALsizei(decoder->sampleRate());
    return data;
}

} // namespace calyx
