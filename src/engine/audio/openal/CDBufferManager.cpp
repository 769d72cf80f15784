#include "engine/audio/openal/CDBufferManager.h"

#include "engine/audio/openal/CDSoundEngine.h"

namespace calyx {

CDBufferManager::CDBufferManager(CDSoundEngine* engine)
    : _soundEngine(engine)
{
    loadedBuffers.reserve(64);
}

int CDBufferManager::bufferForFile(const std::string& filePath, bool create)
{
    auto it = loadedBuffers.find(filePath);
    if (it != loadedBuffers.end())
        return it->second;
    if (!create || !_soundEngine)
        return -1;
    int soundId;
    if (!freedBuffers.empty()) {
        soundId = freedBuffers.back();
        freedBuffers.pop_back();
    } else {
        soundId = nextBufferId++;
    }
    if (_soundEngine->loadBuffer(soundId, filePath)) {
        loadedBuffers.emplace(filePath, soundId);
        return soundId;
    }
    freedBuffers.push_back(soundId);
    return -1;
}

void CDBufferManager::releaseBufferForFile(const std::string& filePath)
{
    int soundId = bufferForFile(filePath, false);
    if (soundId == -1)
        return;
    if (_soundEngine)
        _soundEngine->unloadBuffer(soundId);
    loadedBuffers.erase(filePath);
    freedBuffers.push_back(soundId);
}

} // namespace calyx
