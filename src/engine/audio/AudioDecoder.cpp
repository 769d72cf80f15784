#include "engine/audio/AudioDecoder.h"

#include "engine/audio/DecodeBudget.h"
#include "engine/audio/DecoderModule.h"
#include "engine/audio/Mp4Tables.h"
#include "engine/base/Log.h"
#include "engine/platform/files/RegularFile.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace calyx::audio {

namespace {

class MemorySource final : public ByteSource {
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

// A file read through a window of its bytes: the many small reads and
// seeks of a container walk (a box header at a time) cost a copy rather
// than a call on the file.
class FileSource final : public ByteSource {
public:
    static constexpr size_t kWindowSize = 64 * 1024;

    FileSource(int fd, int64_t size)
        : _fd(fd)
        , _size(size)
    {
    }
    ~FileSource() override { ::close(_fd); }
    size_t read(uint8_t* out, size_t n) override
    {
        n = size_t(std::min<int64_t>(int64_t(n), _size - _position));
        if (n == 0)
            return 0;
        if (_position < _windowAt || _position >= _windowAt + int64_t(_windowSize)) {
            if (n >= kWindowSize)
                return advance(readAt(out, n, _position));
            _window.resize(kWindowSize);
            _windowAt = _position;
            _windowSize = readAt(_window.data(), kWindowSize, _position);
            if (_windowSize == 0)
                return 0;
        }
        n = std::min(n, size_t(_windowAt + int64_t(_windowSize) - _position));
        std::memcpy(out, _window.data() + (_position - _windowAt), n);
        return advance(n);
    }
    bool seekTo(int64_t offset) override
    {
        if (offset < 0 || offset > _size)
            return false;
        _position = offset;
        return true;
    }
    int64_t position() const override { return _position; }
    int64_t size() const override { return _size; }

private:
    size_t advance(size_t n)
    {
        _position += int64_t(n);
        return n;
    }
    // Up to n bytes at `at`; 0 at the end or on an error.
    size_t readAt(uint8_t* out, size_t n, int64_t at) const
    {
        for (;;) {
            const ssize_t got = pread(_fd, out, n, off_t(at));
            if (got >= 0)
                return size_t(got);
            if (errno != EINTR)
                return 0;
        }
    }

    int _fd;
    int64_t _size;
    int64_t _position = 0;
    std::vector<uint8_t> _window;
    int64_t _windowAt = 0;
    size_t _windowSize = 0;
};

uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint16_t le16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

// The PCM sub-format identifier that an extensible "fmt " chunk carries.
constexpr uint8_t kPcmSubFormat[16]
    = { 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };

// A RIFF/WAVE file of 8- or 16-bit linear PCM in one or two channels, read
// without the decoder module. A data chunk that claims more bytes than the
// file holds gives the whole frames that are present.
class WavStream final : public DecodedStream {
public:
    // Null when the source holds no such file: with `why` empty when it is
    // another sound (the module reads the rest), otherwise why the file is
    // refused.
    static std::unique_ptr<WavStream> open(ByteSource& source, std::string& why)
    {
        const int64_t fileSize = source.size();
        uint8_t riff[12];
        if (fileSize < 12 || !source.seekTo(0) || !readExactly(source, riff, 12) || std::memcmp(riff, "RIFF", 4) != 0
            || std::memcmp(riff + 8, "WAVE", 4) != 0)
            return nullptr;
        int channels = 0, bits = 0;
        uint32_t rate = 0;
        bool pcm = false;
        int64_t pos = 12;
        for (int chunks = 0; pos + 8 <= fileSize; ++chunks) {
            if (chunks == kMaxWavChunks) {
                why = kTooManyWavChunks;
                return nullptr;
            }
            uint8_t header[8];
            if (!source.seekTo(pos) || !readExactly(source, header, 8))
                return nullptr;
            const int64_t chunkSize = le32(header + 4);
            const int64_t body = pos + 8;
            if (std::memcmp(header, "fmt ", 4) == 0) {
                uint8_t fmt[40] {};
                size_t want = size_t(std::min<int64_t>(chunkSize, sizeof fmt));
                if (chunkSize < 16 || body + int64_t(want) > fileSize || !readExactly(source, fmt, want))
                    return nullptr;
                uint16_t tag = le16(fmt);
                pcm = tag == 1 || (tag == 0xFFFE && want == 40 && std::memcmp(fmt + 24, kPcmSubFormat, 16) == 0);
                channels = le16(fmt + 2);
                rate = le32(fmt + 4);
                bits = le16(fmt + 14);
            } else if (std::memcmp(header, "data", 4) == 0) {
                if (!pcm || channels < 1 || channels > 2 || (bits != 8 && bits != 16) || rate == 0 || rate > 768000)
                    return nullptr;
                auto stream = std::unique_ptr<WavStream>(new WavStream(source));
                stream->_channels = channels;
                stream->_rate = int(rate);
                stream->_bytesPerSample = bits / 8;
                stream->_dataAt = body;
                stream->_frames = std::min(chunkSize, fileSize - body) / (channels * (bits / 8));
                return stream;
            }
            // Chunks are padded to an even size.
            pos = body + chunkSize + (chunkSize & 1);
        }
        return nullptr;
    }

    int channels() const override { return _channels; }
    int sampleRate() const override { return _rate; }
    int64_t announcedFrames() const override { return _frames; }
    const char* failure() const override { return "cannot be read"; }

    int64_t read(int16_t* out, int64_t maxFrames) override
    {
        int64_t n = std::clamp<int64_t>(_frames - _at, 0, maxFrames);
        if (n == 0)
            return 0;
        const size_t samples = size_t(n) * size_t(_channels);
        if (!_source.seekTo(_dataAt + _at * _channels * _bytesPerSample))
            return -1;
        if (_bytesPerSample == 1) {
            // Unsigned 8-bit samples centred on 128.
            auto* bytes = reinterpret_cast<uint8_t*>(out) + samples;
            if (!readExactly(_source, bytes, samples))
                return -1;
            for (size_t i = 0; i < samples; ++i)
                out[i] = int16_t((int(bytes[i]) - 128) * 256);
        } else {
            auto* bytes = reinterpret_cast<uint8_t*>(out);
            if (!readExactly(_source, bytes, samples * 2))
                return -1;
            for (size_t i = 0; i < samples; ++i)
                out[i] = int16_t(le16(bytes + 2 * i));
        }
        _at += n;
        return n;
    }

    bool seek(int64_t frame) override
    {
        _at = std::clamp<int64_t>(frame, 0, _frames);
        return true;
    }

private:
    explicit WavStream(ByteSource& source)
        : _source(source)
    {
    }

    ByteSource& _source;
    int _channels = 0;
    int _rate = 0;
    int _bytesPerSample = 0;
    int64_t _dataAt = 0;
    int64_t _frames = 0;
    int64_t _at = 0;
};

// The decoder module, loaded once when first needed.
struct ModuleLoader {
    std::mutex mutex;
    std::string path; // set by setModulePath; empty: the default places
    bool tried = false;
    const DecoderModule* module = nullptr;
};

ModuleLoader& moduleLoader()
{
    static auto* loader = new ModuleLoader;
    return *loader;
}

// The budget of the openings to come (setOpenLimits).
std::atomic<int64_t> openTimeNs { kDefaultOpenLimits.timeNs };
std::atomic<uint64_t> openMemoryBytes { kDefaultOpenLimits.memoryBytes };

OpenLimits openLimits()
{
    return { openTimeNs.load(std::memory_order_relaxed), openMemoryBytes.load(std::memory_order_relaxed) };
}

std::string programFolder()
{
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    std::string path(buffer, size_t(n));
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The module, or null with why it cannot be loaded in `why` (set only by the
// call that tried).
const DecoderModule* loadModule(std::string& why)
{
    ModuleLoader& loader = moduleLoader();
    std::lock_guard lock(loader.mutex);
    if (loader.tried)
        return loader.module;
    loader.tried = true;
    std::vector<std::string> places;
    if (!loader.path.empty()) {
        places.push_back(loader.path);
    } else {
        places.push_back(programFolder() + kDecoderModuleFile);
#ifdef CALYX_AUDIO_MODULE_BUILD_PATH
        places.push_back(CALYX_AUDIO_MODULE_BUILD_PATH);
#endif
    }
    why.clear();
    for (const std::string& place : places) {
        if (access(place.c_str(), F_OK) != 0) {
            if (why.empty())
                why = place + " is missing";
            continue;
        }
        void* handle = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* error = dlerror();
            why = error ? error : place + " cannot be opened";
            continue;
        }
        using Entry = const DecoderModule* (*)();
        auto entry = reinterpret_cast<Entry>(dlsym(handle, kDecoderModuleEntry));
        const DecoderModule* module = entry ? entry() : nullptr;
        if (!module || module->version != kDecoderModuleVersion || !module->open) {
            why = place + " is not this engine's decoder module";
            dlclose(handle);
            continue;
        }
        // Kept open for the life of the process.
        loader.module = module;
        why.clear();
        return module;
    }
    return nullptr;
}

// The one line a refused file gets: logged, and remembered with the file's
// stamp when it would be refused again unchanged (`lasting`: not for want
// of memory or of the module, which another time may have).
void refuseFile(
    const std::string& name, const std::optional<FileStamp>& stamp, SoundUse use, const std::string& why, bool lasting)
{
    const std::string line = "AudioDecoder: " + name + " not played: " + why;
    logMessage("%s", line.c_str());
    if (stamp && lasting)
        RefusedSounds::remember(name, *stamp, use, line);
}

constexpr const char* kOutOfMemory = "out of memory";

// A whole decode reads this many frames between two looks at its budget.
constexpr int64_t kWholeSliceFrames = 16384;

// The module's stream of the source; null when refused, with why (empty
// when nothing is to be said) and whether the refusal would last.
std::unique_ptr<DecodedStream> openWithModule(
    ByteSource& source, const std::string& name, std::string& why, bool& lasting)
{
    std::string missing;
    const DecoderModule* module = loadModule(missing);
    if (!module) {
        // Said once, for the first sound that needed the module.
        if (!missing.empty())
            why = "the compressed-sound decoder cannot be loaded (" + missing + ")";
        lasting = false;
        return nullptr;
    }
    char reason[256] = "";
    std::unique_ptr<DecodedStream> stream(module->open(&source, name.c_str(), openLimits(), reason, sizeof reason));
    if (!stream) {
        why = reason;
        lasting = why != kOutOfMemory;
    }
    return stream;
}

} // namespace

void AudioDecoder::setModulePath(const std::string& path)
{
    ModuleLoader& loader = moduleLoader();
    std::lock_guard lock(loader.mutex);
    loader.path = path;
    // A module that failed to load is looked for again at the new place.
    if (!loader.module)
        loader.tried = false;
    RefusedSounds::forgetAll();
}

void AudioDecoder::setOpenLimits(OpenLimits limits)
{
    openTimeNs.store(limits.timeNs, std::memory_order_relaxed);
    openMemoryBytes.store(limits.memoryBytes, std::memory_order_relaxed);
    // What the old budget refused, another may take.
    RefusedSounds::forgetAll();
}

OpenLimits AudioDecoder::currentOpenLimits()
{
    return openLimits();
}

bool AudioDecoder::moduleLoaded()
{
    ModuleLoader& loader = moduleLoader();
    std::lock_guard lock(loader.mutex);
    return loader.module != nullptr;
}

AudioDecoder::AudioDecoder(std::string name, std::optional<FileStamp> stamp, std::unique_ptr<ByteSource> source,
    std::unique_ptr<DecodedStream> stream)
    : _name(std::move(name))
    , _stamp(stamp)
    , _source(std::move(source))
    , _stream(std::move(stream))
{
    _channels = _stream->channels();
    _sampleRate = _stream->sampleRate();
    _announcedFrames = _stream->announcedFrames();
}

AudioDecoder::~AudioDecoder() = default;

void AudioDecoder::refuse(const std::string& why) const
{
    // A sound refused while it is decoded whole would be again; one that
    // breaks while it streams has played up to there.
    refuseFile(_name, _stamp, SoundUse::whole, why, _decodingWhole && why != kOutOfMemory);
}

std::unique_ptr<AudioDecoder> AudioDecoder::open(
    std::unique_ptr<ByteSource> source, const std::string& name, std::optional<FileStamp> stamp)
{
    std::string why;
    bool lasting = true;
    std::unique_ptr<DecodedStream> stream = WavStream::open(*source, why);
    if (stream) {
        if (stream->announcedFrames() == 0)
            why = "it holds no sound";
    } else if (why.empty()) {
        why = checkMp4Tables(*source);
        if (why.empty()) {
            stream = openWithModule(*source, name, why, lasting);
            if (!stream && why.empty())
                return nullptr;
        }
    }
    if (!why.empty()) {
        refuseFile(name, stamp, SoundUse::any, why, lasting);
        return nullptr;
    }
    return std::unique_ptr<AudioDecoder>(new AudioDecoder(name, stamp, std::move(source), std::move(stream)));
}

std::unique_ptr<AudioDecoder> AudioDecoder::openFile(const std::string& path)
{
    // A named pipe is not waited on, nor a device read.
    int fd = -1;
    struct stat info;
    std::string why;
    switch (platform::openRegularFile(path, -1, &fd, &info, &why)) {
    case platform::FileCheck::Opened:
        break;
    case platform::FileCheck::Missing:
        refuseFile(path, std::nullopt, SoundUse::any, std::strerror(ENOENT), false);
        return nullptr;
    case platform::FileCheck::NotRegular:
        refuseFile(path, std::nullopt, SoundUse::any, "not a regular file", false);
        return nullptr;
    default:
        refuseFile(path, std::nullopt, SoundUse::any, why, false);
        return nullptr;
    }
    const std::optional<FileStamp> stamp = stampOf(fd);
    if (!stamp) {
        ::close(fd);
        refuseFile(path, std::nullopt, SoundUse::any, "not a regular file", false);
        return nullptr;
    }
    if (refusedBefore(path, stamp, SoundUse::any)) {
        ::close(fd);
        return nullptr;
    }
    return open(std::make_unique<FileSource>(fd, stamp->size), path, stamp);
}

std::unique_ptr<AudioDecoder> AudioDecoder::openBytes(std::vector<uint8_t> bytes, const std::string& name)
{
    return open(std::make_unique<MemorySource>(std::move(bytes)), name, std::nullopt);
}

int64_t AudioDecoder::read(int16_t* out, int64_t maxFrames)
{
    if (_failed)
        return -1;
    int64_t got = _stream->read(out, maxFrames);
    if (got < 0) {
        _failed = true;
        refuse(_stream->failure());
        return -1;
    }
    return got;
}

bool AudioDecoder::seek(int64_t frame)
{
    if (_failed)
        return false;
    if (!_stream->seek(std::max<int64_t>(frame, 0))) {
        _failed = true;
        refuse(_stream->failure());
        return false;
    }
    return true;
}

int16_t* AudioDecoder::readAll(size_t maxBytes, size_t* outBytes)
{
    *outBytes = 0;
    _decodingWhole = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done { _decodingWhole };
    const size_t frameBytes = size_t(_channels) * sizeof(int16_t);
    const size_t maxFrames = maxBytes / frameBytes;
    if (uint64_t(_announcedFrames) > maxFrames) {
        refuse("it announces " + std::to_string(_announcedFrames / _sampleRate)
            + " seconds, more than a sound loaded whole may hold");
        return nullptr;
    }
    struct Free {
        void operator()(int16_t* p) const { std::free(p); }
    };
    std::unique_ptr<int16_t, Free> data;
    size_t capacity = 0; // frames
    size_t frames = 0;
    // The decode after the opening is held to a budget of its own, the
    // sound's buffer aside: a few bytes can hold minutes of silence.
    DecodeBudget budget;
    budget.start(openLimits(), "decoding");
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
            auto* p = static_cast<int16_t*>(std::realloc(data.get(), grown * frameBytes));
            if (!p) {
                refuse(kOutOfMemory);
                return nullptr;
            }
            data.release();
            data.reset(p);
            capacity = grown;
            budget.allow(capacity * frameBytes);
        }
        if (!budget.check()) {
            refuse(budget.why());
            return nullptr;
        }
        const int64_t slice = std::min<int64_t>(int64_t(capacity - frames), kWholeSliceFrames);
        int64_t got = read(data.get() + frames * size_t(_channels), slice);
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
    *outBytes = frames * frameBytes;
    return data.release();
}

} // namespace calyx::audio
