#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <queue>
#include <string>
#include <thread>

#include "engine/base/Ref.h"

namespace calyx {

class Image;
class Texture2D;

// The director's map of textures keyed by full file path (or by a caller's
// key for textures made from images in memory), with asynchronous loading.
//
// Threads: every public operation runs on the main thread. One loader thread,
// started by the first addImageAsync, only reads and decodes files; the GL
// upload and the callback run on the main thread, one finished load per
// scheduler tick, in request order. The director creates the cache and, at
// its end, calls waitForQuit and then releases it.
class TextureCache : public Ref {
public:
    using Callback = std::function<void(Texture2D*)>;

    // One asynchronous load: the full path and the callback (may be empty).
    struct AsyncRequest {
        std::string filename;
        Callback callback;
        // Made on the main thread, decoded on the loader thread.
        Image* image = nullptr;
    };
    // A finished decode: the request and its image (null when nothing was
    // decoded).
    struct AsyncResponse {
        AsyncRequest* request = nullptr;
        Image* image = nullptr;
    };

    // The director's texture cache (null before the director made it).
    static TextureCache* getInstance();

    TextureCache();
    // Releases every texture and every load still queued; the loader thread
    // must have been stopped with waitForQuit (the destructor stops it too).
    ~TextureCache() override;
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // "<TextureCache | Number of textures = %d>"
    virtual std::string getDescription() const;

    // The texture cached under the file's full path, or the file decoded and
    // uploaded now and cached. Null for a name that resolves to nothing, a
    // file that cannot be decoded or a texture that could not be created
    // (nothing is cached then).
    Texture2D* addImage(const std::string& path);
    // The texture cached under key, or a new one made from the image and
    // cached under key. Null for a null image or a failed upload (nothing is
    // cached then).
    Texture2D* addImage(Image* image, const std::string& key);

    // Calls back at once with the texture cached under the full path;
    // otherwise queues the file for the loader thread and calls back on the
    // main thread from a later scheduler tick with the texture (null when the
    // file could not be loaded). Requires the director's scheduler. After
    // waitForQuit the callback gets null at once.
    virtual void addImageAsync(const std::string& path, const Callback& callback);
    // The first decoded (not yet completed) load of the path loses its
    // callback; loads not yet decoded keep theirs.
    virtual void unbindImageAsync(const std::string& filename);
    // Every decoded (not yet completed) load loses its callback.
    virtual void unbindAllImageAsync();

    // Decodes the file again into the cached texture (or loads it when not
    // cached). False for an empty name, a file that cannot be decoded or a
    // failed upload.
    bool reloadTexture(const std::string& fileName);

    // The texture under key, else under the key's full path, else null.
    Texture2D* getTextureForKey(const std::string& key) const;

    void removeAllTextures();
    // Removes every texture nobody but the cache holds.
    void removeUnusedTextures();
    void removeTexture(Texture2D* texture);
    void removeTextureForKey(const std::string& key);

    // One line per texture and a total; the debug console shows it.
    std::string getCachedTextureInfo() const;

    // Stops the loader thread (loads not yet decoded are dropped) and joins
    // it. Returns at once when there is none.
    void waitForQuit();

    // Asynchronous loads whose completion has not yet run.
    int getAsyncPendingCount() const { return _asyncRefCount; }

private:
    void runLoaderThread();
    void finishAsyncLoads(float dt);
    // Changes to the map from the main thread go through these two, under
    // the map lock that the loader's "already cached" test takes.
    void storeTexture(const std::string& key, Texture2D* texture);
    void eraseTexture(std::map<std::string, Texture2D*>::iterator it);
    bool isCachedForLoader(const std::string& key);
    void freeQueues();

    std::thread* _loadingThread = nullptr;
    std::queue<AsyncRequest*>* _requestQueue = nullptr;
    std::deque<AsyncResponse*>* _responseQueue = nullptr;
    std::mutex _requestMutex;
    std::mutex _responseMutex;
    std::mutex _sleepMutex;
    std::condition_variable _sleepCondition;
    std::atomic<bool> _needQuit { false };
    int _asyncRefCount = 0;
    // Written on the main thread only; the map lock orders those writes
    // against the loader's lookups.
    std::map<std::string, Texture2D*> _textures;
    mutable std::mutex _texturesMutex;
};

} // namespace calyx
