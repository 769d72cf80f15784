#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace calyx {

class CDSoundEngine;

// Gives every sound file a buffer id of the sound engine and loads it on
// first use. Ids of released files are reused, the last released first.
// Main thread only.
class CDBufferManager {
public:
    // engine is not owned and must outlive the manager.
    explicit CDBufferManager(CDSoundEngine* engine);

    // The file's buffer id, loading it into a new id when create is true and
    // the file is not loaded yet; -1 when it is not loaded and create is false,
    // or when loading fails (the id is then kept for reuse).
    int bufferForFile(const std::string& filePath, bool create);
    // Unloads the file's buffer and frees its id; a file not loaded is ignored.
    void releaseBufferForFile(const std::string& filePath);

    CDSoundEngine* soundEngine() const { return _soundEngine; }

private:
    std::unordered_map<std::string, int> loadedBuffers;
    std::vector<int> freedBuffers;
    CDSoundEngine* _soundEngine;
    int nextBufferId = 0;
};

} // namespace calyx
