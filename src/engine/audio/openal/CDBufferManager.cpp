/*
 * Maps file paths to sound-engine buffer ids, loading each file on its first request and recording
 * its size and a use stamp. Before a decoded file is uploaded, the engine calls back into
 * makeRoom. makeRoom unloads idle buffers, least recently used first, until the new bytes fit
 * under the byte cap, or refuses the load.
 */
#include "engine/audio/openal/CDBufferManager.h"

#include "engine/audio/openal/CDSoundEngine.h"
#include "engine/base/Log.h"

#include <algorithm>

namespace calyx {

CDBufferManager::CDBufferManager(CDSoundEngine* engine)
    : _soundEngine(engine)
{
    loadedBuffers.reserve(64);
}

int CDBufferManager::bufferForFile(const std::string& filePath, bool create)
{
    auto it = loadedBuffers.find(filePath);
    if (it != loadedBuffers.end()) {
        // A hit advances the use clock, so this file becomes the most recent.
        it->second.lastUse = ++_uses;
        return it->second.id;
    }
    if (!create || !_soundEngine)
        return -1;
    int soundId;
    // The last freed id is reused first; otherwise ids count up from 0.
    if (!freedBuffers.empty()) {
        soundId = freedBuffers.back();
        freedBuffers.pop_back();
    } else {
        soundId = nextBufferId++;
    }
    // Negative sizes are treated as 0 before the cap is checked.
    auto admit = [this, &filePath](ALsizei bytes) { return makeRoom(filePath, size_t(std::max<ALsizei>(bytes, 0))); };
    if (_soundEngine->loadBuffer(soundId, filePath, admit)) {
        const size_t bytes = size_t(std::max<ALsizei>(_soundEngine->bufferSizeInBytes(soundId), 0));
        loadedBuffers.emplace(filePath, Loaded { soundId, bytes, ++_uses });
        _heldBytes += bytes;
        return soundId;
    }
    // A failed load returns its id to the free list.
    freedBuffers.push_back(soundId);
    return -1;
}

void CDBufferManager::releaseBufferForFile(const std::string& filePath)
{
    auto it = loadedBuffers.find(filePath);
    if (it == loadedBuffers.end())
        return;
    const Loaded loaded = it->second;
    if (_soundEngine)
        _soundEngine->unloadBuffer(loaded.id);
    loadedBuffers.erase(it);
    // Clamped so that a mismatch cannot wrap the unsigned total below zero.
    _heldBytes -= std::min(_heldBytes, loaded.bytes);
    freedBuffers.push_back(loaded.id);
}

bool CDBufferManager::makeRoom(const std::string& filePath, size_t bytes)
{
    if (_heldBytes + bytes <= _maxBytes)
        return true;
    std::vector<std::pair<uint64_t, std::string>> idle; // by last use
    size_t inUse = 0;
    for (const auto& [path, loaded] : loadedBuffers) {
        if (_soundEngine->bufferInUse(loaded.id))
            inUse += loaded.bytes;
        else
            idle.emplace_back(loaded.lastUse, path);
    }
    // Unloading every idle buffer would leave only about the in-use bytes, so this is the one
    // refusal. Example: with a 256 MiB cap, 100 MiB in use and 10 MiB requested fits after
    // evictions.
    if (inUse + bytes > _maxBytes) {
        logMessage("CDBufferManager: %s not loaded: its %zu KiB beside the %zu KiB of the effects in use would pass "
                   "the %zu KiB the effects loaded may hold",
            filePath.c_str(), bytes / 1024, inUse / 1024, _maxBytes / 1024);
        return false;
    }
    // Pairs sort by lastUse, oldest first. The loop walks this separate list, so erasing map
    // entries does not disturb it.
    std::sort(idle.begin(), idle.end());
    for (const auto& [lastUse, path] : idle) {
        if (_heldBytes + bytes <= _maxBytes)
            break;
        releaseBufferForFile(path);
    }
    return true;
}

} // namespace calyx
