#include "engine/audio/openal/CDAudioFileData.h"

#include "engine/audio/AudioDecoder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace calyx {

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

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
    size_t slash = path.find_last_of('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = last.find_last_of('.');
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
    std::string ext = pathExtension(path);
    if (ext.empty() || equalsIgnoringCase(ext, "wav"))
        return CDLoadPcmFileData(path, outDataSize, outDataFormat, outSampleRate);
    return CDConvertAudioFileData(path, outDataSize, outDataFormat, outSampleRate);
}

void* CDLoadPcmFileData(const std::string& path, ALsizei* outDataSize, ALenum* outDataFormat, ALsizei* outSampleRate)
{
    File file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return nullptr;
    FILE* f = file.get();

    if (std::fseek(f, 0, SEEK_END) != 0)
        return nullptr;
    long fileSize = std::ftell(f);
    if (fileSize < 12 || std::fseek(f, 0, SEEK_SET) != 0)
        return nullptr;

    unsigned char riff[12];
    if (!readExactly(f, riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return nullptr; // RIFX (big-endian) and anything that is not WAVE end here

    bool haveFormat = false;
    int channels = 0, bits = 0;
    uint32_t rate = 0;
    long dataOffset = -1;
    uint32_t dataSize = 0;
    long pos = 12;
    while (pos + 8 <= fileSize) {
        unsigned char header[8];
        if (std::fseek(f, pos, SEEK_SET) != 0 || !readExactly(f, header, 8))
            return nullptr;
        uint32_t chunkSize = le32(header + 4);
        long body = pos + 8;
        if (std::memcmp(header, "fmt ", 4) == 0) {
            if (chunkSize < 16 || body + 16 > fileSize)
                return nullptr;
            unsigned char fmt[40] {};
            size_t want = chunkSize < sizeof fmt ? chunkSize : sizeof fmt;
            if (body + long(want) > fileSize || !readExactly(f, fmt, want))
                return nullptr;
            uint16_t tag = le16(fmt);
            if (tag == 0xFFFE) {
                // Extensible: the real encoding is the sub-format's identifier.
                if (want < 40 || std::memcmp(fmt + 24, kPcmSubFormat, 16) != 0)
                    return nullptr;
            } else if (tag != 1) {
                return nullptr;
            }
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
        if (next <= pos)
            return nullptr;
        pos = next;
    }
    if (!haveFormat || dataOffset < 0)
        return nullptr;
    if (channels < 1 || channels > 2 || (bits != 8 && bits != 16))
        return nullptr;
    if (rate == 0 || rate > 0x7FFFFFFFu)
        return nullptr;

    long available = fileSize - dataOffset;
    long bytes = long(dataSize) < available ? long(dataSize) : available;
    long frameBytes = long(channels) * (bits / 8);
    bytes -= bytes % frameBytes;
    if (bytes <= 0 || bytes > kCDMaxDecodedBytes)
        return nullptr;

    void* data = std::calloc(size_t(bytes), 1);
    if (!data)
        return nullptr;
    if (std::fseek(f, dataOffset, SEEK_SET) != 0 || !readExactly(f, data, size_t(bytes))) {
        std::free(data);
        return nullptr;
    }
    *outDataSize = ALsizei(bytes);
    if (channels == 1)
        *outDataFormat = bits == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
    else
        *outDataFormat = bits == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
    *outSampleRate = ALsizei(rate);
    return data;
}

void* CDConvertAudioFileData(
    const std::string& path, ALsizei* outDataSize, ALenum* outDataFormat, ALsizei* outSampleRate)
{
    auto decoder = audio::AudioDecoder::openFile(path);
    if (!decoder)
        return nullptr;
    size_t bytes = 0;
    int16_t* data = decoder->readAll(size_t(kCDMaxDecodedBytes), &bytes);
    if (!data)
        return nullptr;
    *outDataSize = ALsizei(bytes);
    *outDataFormat = decoder->channels() == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    *outSampleRate = ALsizei(decoder->sampleRate());
    return data;
}

} // namespace calyx
