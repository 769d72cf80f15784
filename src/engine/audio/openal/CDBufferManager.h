#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace calyx {

class CDSoundEngine;

// What the effects loaded may hold together by default: as much as one
// sound loaded whole (kCDMaxDecodedBytes).
constexpr size_t kCDMaxBufferedBytes = size_t(256) * 1024 * 1024;

// Gives every sound file a buffer id of the sound engine and loads it on
// first use. Ids of released files are reused, the last released first.
//
// The buffers loaded hold at most maxBytes() together. To load a file past
// it, the buffers used least recently that no source plays, holds paused or
// keeps attached are unloaded (their files are loaded again when next
// used); when the effects in use leave no room, the file is refused with a
// log line naming it and the sizes. Main thread only.
class CDBufferManager {
public:
    // engine is not owned and must outlive the manager.
    explicit CDBufferManager(CDSoundEngine* engine);

    // The file's buffer id, loading it into a new id when create is true and
    // the file is not loaded yet; -1 when it is not loaded and create is false,
    // or when loading fails or finds no room (the id is then kept for reuse).
    int bufferForFile(const std::string& filePath, bool create);
    // Unloads the file's buffer and frees its id; a file not loaded is ignored.
    void releaseBufferForFile(const std::string& filePath);

    CDSoundEngine* soundEngine() const { return _soundEngine; }

    // The bytes the loaded buffers hold, and what they may hold (for the
    // loads from then on).
    size_t heldBytes() const { return _heldBytes; }
    size_t maxBytes() const { return _maxBytes; }
    void setMaxBytes(size_t bytes) { _maxBytes = bytes; }

private:
    struct Loaded {
        int id;
        size_t bytes;
        uint64_t lastUse;
    };

    // Unloads buffers not in use, the least recently used first, until
    // `bytes` more fit; false (logged) when they cannot.
    bool makeRoom(const std::string& filePath, size_t bytes);

    std::unordered_map<std::string, Loaded> loadedBuffers;
    std::vector<int> freedBuffers;
    CDSoundEngine* _soundEngine;
    int nextBufferId = 0;
    size_t _heldBytes = 0;
    size_t _maxBytes = kCDMaxBufferedBytes;
    uint64_t _uses = 0; // a clock of uses, for the least recent
};

} // namespace calyx
