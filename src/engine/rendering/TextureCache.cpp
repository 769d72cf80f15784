/*
 * Keeps one texture per key (usually a resolved full file path) and releases its reference to each
 * when the entry is removed. Image files are loaded either at once on the calling thread or
 * through a single loader thread. An asynchronous load goes from addImageAsync into the request
 * queue, is decoded by runLoaderThread into the response queue, and is turned into a texture by
 * finishAsyncLoads, which the director's scheduler runs while loads are pending and which calls
 * the callback on the main thread. Four mutexes split the shared state: one for the texture map
 * (which the loader only reads), one for each queue, and a sleep lock paired with the condition
 * the loader waits on. waitForQuit stops the loader for good, and the destructor calls it before
 * freeing queued work and releasing every cached texture.
 */
#include "engine/rendering/TextureCache.h"

#include <cstdio>
#include <iterator>

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/rendering/Image.h"
#include "engine/rendering/Texture2D.h"

namespace calyx {

namespace {

// Empty when there is no FileUtils instance; the synchronous loaders and reloadTexture treat an
// empty path as failure.
std::string fullPathOf(const std::string& path)
{
    FileUtils* files = FileUtils::getInstance();
    return files ? files->fullPathForFilename(path) : std::string();
}

Scheduler* directorScheduler()
{
    Director* director = Director::peekInstance();
    return director ? director->getScheduler() : nullptr;
}

} // namespace

TextureCache* TextureCache::getInstance()
{
    Director* director = Director::getInstance();
    return director ? director->getTextureCache() : nullptr;
}

TextureCache::TextureCache() = default;

TextureCache::~TextureCache()
{
    // The loader is stopped and joined first, so nothing touches the queues or the map while they
    // are freed below.
    waitForQuit();
    // A nonzero count means finishAsyncLoads is still scheduled with this object as its target.
    if (_asyncRefCount > 0) {
        if (Scheduler* scheduler = directorScheduler())
            scheduler->unschedule(static_cast<SEL_SCHEDULE>(&TextureCache::finishAsyncLoads), this);
    }
    for (auto& entry : _textures)
        entry.second->release();
    _textures.clear();
    freeQueues();
    delete _loadingThread;
}

void TextureCache::freeQueues()
{
    // Requests still queued were never taken by the loader and still hold the image made for them
    // in addImageAsync.
    if (_requestQueue) {
        while (!_requestQueue->empty()) {
            AsyncRequest* request = _requestQueue->front();
            _requestQueue->pop();
            if (request->image)
                request->image->release();
            delete request;
        }
        delete _requestQueue;
        _requestQueue = nullptr;
    }
    if (_responseQueue) {
        for (AsyncResponse* response : *_responseQueue) {
            if (response->image)
                response->image->release();
            // A load that decoded nothing handed its unused image back with
            // the request.
            if (response->request->image)
                response->request->image->release();
            delete response->request;
            delete response;
        }
        delete _responseQueue;
        _responseQueue = nullptr;
    }
}

std::string TextureCache::getDescription() const
{
    char text[64];
    std::snprintf(text, sizeof text, "<TextureCache | Number of textures = %d>", static_cast<int>(_textures.size()));
    return text;
}

void TextureCache::storeTexture(const std::string& key, Texture2D* texture)
{
    std::lock_guard<std::mutex> lock(_texturesMutex);
    // emplace leaves an existing entry in place, so callers look the key up first; the map keeps
    // the reference the new texture was created with. The lock guards against the loader thread's
    // reads.
    _textures.emplace(key, texture);
}

void TextureCache::eraseTexture(std::map<std::string, Texture2D*>::iterator it)
{
    // Saved before the erase invalidates the iterator, and released only after the lock is
    // dropped.
    Texture2D* texture = it->second;
    {
        std::lock_guard<std::mutex> lock(_texturesMutex);
        _textures.erase(it);
    }
    texture->release();
}

bool TextureCache::isCachedForLoader(const std::string& key)
{
    std::lock_guard<std::mutex> lock(_texturesMutex);
    return _textures.count(key) != 0;
}

Texture2D* TextureCache::addImage(const std::string& path)
{
    const std::string full = fullPathOf(path);
    if (full.empty())
        return nullptr;
    // Main-thread lookups take no lock: the loader thread only reads the map, and every change
    // goes through the locked writers.
    if (auto it = _textures.find(full); it != _textures.end())
        return it->second;

    auto* image = new Image();
    const bool decoded = image->initWithImageFile(full);
    Texture2D* texture = nullptr;
    // On a failed decode the texture stays null and nothing is cached; the image is released on
    // every path.
    if (decoded) {
        texture = new Texture2D();
        if (texture->initWithImage(image)) {
            storeTexture(full, texture);
        } else {
            // A texture without pixels would draw blank forever: answer the
            // failure instead and keep nothing.
            logMessage("TextureCache: could not create a texture from \"%s\" (%d x %d)", full.c_str(),
                image->getWidth(), image->getHeight());
            texture->release();
            texture = nullptr;
        }
    }
    image->release();
    return texture;
}

Texture2D* TextureCache::addImage(Image* image, const std::string& key)
{
    if (!image)
        return nullptr;
    // The key is used as given, not resolved to a full path; for an existing entry the image goes
    // unused.
    if (auto it = _textures.find(key); it != _textures.end())
        return it->second;
    auto* texture = new Texture2D();
    if (!texture->initWithImage(image)) {
        logMessage("TextureCache: could not create a texture for the key \"%s\"", key.c_str());
        texture->release();
        return nullptr;
    }
    storeTexture(key, texture);
    return texture;
}

void TextureCache::addImageAsync(const std::string& path, const Callback& callback)
{
    const std::string full = fullPathOf(path);
    // A cached path runs the callback at once, before this returns, rather than on a later frame.
    if (auto it = _textures.find(full); it != _textures.end()) {
        if (callback)
            callback(it->second);
        return;
    }
    Scheduler* scheduler = directorScheduler();
    if (_needQuit || !scheduler) {
        logMessage("TextureCache: \"%s\" cannot be loaded asynchronously: the loader has stopped", path.c_str());
        if (callback)
            callback(nullptr);
        return;
    }

    // The queues and the thread are made once, at the first asynchronous request, and live until
    // the destructor.
    if (!_loadingThread) {
        _requestQueue = new std::queue<AsyncRequest*>();
        _responseQueue = new std::deque<AsyncResponse*>();
        _needQuit = false;
        _loadingThread = new std::thread(&TextureCache::runLoaderThread, this);
    }

    // Each request adds one to _asyncRefCount and each handled response takes one away;
    // finishAsyncLoads stays scheduled while the count is above zero.
    if (_asyncRefCount == 0)
        scheduler->schedule(static_cast<SEL_SCHEDULE>(&TextureCache::finishAsyncLoads), this, 0, false);
    ++_asyncRefCount;

    auto* request = new AsyncRequest();
    request->filename = full;
    request->callback = callback;
    // Made here rather than on the loader: engine objects are counted by a
    // process-wide number that only the main thread may touch.
    request->image = new Image();
    {
        std::lock_guard<std::mutex> lock(_requestMutex);
        _requestQueue->push(request);
    }
    {
        // Taking the sleep lock orders this wake-up after a loader that has
        // just found the queue empty has started waiting.
        std::lock_guard<std::mutex> lock(_sleepMutex);
    }
    _sleepCondition.notify_one();
}

void TextureCache::runLoaderThread()
{
    for (;;) {
        AsyncRequest* request = nullptr;
        {
            // The quit flag and the queue are checked with the sleep lock held, and wait releases
            // it only while sleeping, so a quit or push made between the check and the wait is not
            // missed.
            std::unique_lock<std::mutex> sleep(_sleepMutex);
            for (;;) {
                if (_needQuit)
                    return;
                {
                    std::lock_guard<std::mutex> lock(_requestMutex);
                    if (!_requestQueue->empty()) {
                        request = _requestQueue->front();
                        _requestQueue->pop();
                    }
                }
                if (request)
                    break;
                _sleepCondition.wait(sleep);
            }
        }

        // Decoding is skipped when the path is cached or a response for it already waits. Example:
        // with two requests for one file, the first is decoded; the second finds that response
        // queued and goes on without an image, and once the first becomes a texture the second
        // finds it in the map.
        bool decode = !isCachedForLoader(request->filename);
        if (decode) {
            std::lock_guard<std::mutex> lock(_responseMutex);
            for (const AsyncResponse* waiting : *_responseQueue) {
                if (waiting->request->filename == request->filename) {
                    decode = false;
                    break;
                }
            }
        }

        auto* response = new AsyncResponse();
        response->request = request;
        Image* image = request->image;
        request->image = nullptr;
        // An empty path or a failed decode leaves the response without an image, so the callback
        // gets null unless the path is cached by then.
        if (decode && !request->filename.empty() && image->initWithImageFileThreadSafe(request->filename))
            response->image = image;
        else
            response->image = nullptr;
        if (!response->image) {
            // Only the main thread may release engine objects; hand the unused
            // image back with the request.
            request->image = image;
        }

        // If a quit is asked meanwhile, the loop returns at its next check and this response is
        // freed by freeQueues.
        std::lock_guard<std::mutex> lock(_responseMutex);
        _responseQueue->push_back(response);
    }
}

void TextureCache::finishAsyncLoads(float /*dt*/)
{
    // Handles at most one response per call, so N finished loads take N calls.
    AsyncResponse* response = nullptr;
    {
        std::lock_guard<std::mutex> lock(_responseMutex);
        // The queue does not exist before the first asynchronous request.
        if (!_responseQueue || _responseQueue->empty())
            return;
        response = _responseQueue->front();
        _responseQueue->pop_front();
    }
    AsyncRequest* request = response->request;

    Texture2D* texture = nullptr;
    if (response->image) {
        if (auto it = _textures.find(request->filename); it != _textures.end()) {
            // Another load stored this path meanwhile; the cached texture wins.
            texture = it->second;
        } else {
            auto* made = new Texture2D();
            if (made->initWithImage(response->image)) {
                storeTexture(request->filename, made);
                texture = made;
            } else {
                logMessage("TextureCache: could not create a texture from \"%s\"", request->filename.c_str());
                made->release();
            }
        }
    } else if (auto it = _textures.find(request->filename); it != _textures.end()) {
        texture = it->second;
    }

    // Null after unbindImageAsync, in which case the texture is still cached.
    if (request->callback) {
        // Alive until the frame ends even when the callback removes it from
        // the cache.
        if (texture) {
            texture->retain();
            texture->autorelease();
        }
        request->callback(texture);
    }

    if (response->image)
        response->image->release();
    if (request->image)
        request->image->release();
    delete request;
    delete response;

    if (--_asyncRefCount == 0) {
        if (Scheduler* scheduler = directorScheduler())
            scheduler->unschedule(static_cast<SEL_SCHEDULE>(&TextureCache::finishAsyncLoads), this);
    }
}

void TextureCache::unbindImageAsync(const std::string& filename)
{
    const std::string full = fullPathOf(filename);
    std::lock_guard<std::mutex> lock(_responseMutex);
    if (!_responseQueue)
        return;
    // Only responses the loader has already queued are reached, and only the first for the path;
    // requests it has not taken keep their callbacks, and the load still caches its texture.
    for (AsyncResponse* response : *_responseQueue) {
        if (response->request->filename == full) {
            response->request->callback = nullptr;
            break;
        }
    }
}

void TextureCache::unbindAllImageAsync()
{
    std::lock_guard<std::mutex> lock(_responseMutex);
    if (!_responseQueue)
        return;
    for (AsyncResponse* response : *_responseQueue)
        response->request->callback = nullptr;
}

bool TextureCache::reloadTexture(const std::string& fileName)
{
    const std::string full = fullPathOf(fileName);
    if (full.empty())
        return false;
    auto it = _textures.find(full);
    if (it == _textures.end())
        return addImage(full) != nullptr;
    // The cached texture is reinitialised in place, so holders of the pointer see the new pixels;
    // a failed decode leaves it untouched and answers false.
    auto* image = new Image();
    bool reloaded = image->initWithImageFile(full);
    if (reloaded)
        reloaded = it->second->initWithImage(image);
    image->release();
    return reloaded;
}

Texture2D* TextureCache::getTextureForKey(const std::string& key) const
{
    // Tried as given first, which finds keys from addImage(Image*, key), then as a resolved path.
    auto it = _textures.find(key);
    if (it == _textures.end())
        it = _textures.find(fullPathOf(key));
    return it == _textures.end() ? nullptr : it->second;
}

void TextureCache::removeAllTextures()
{
    // Swapped out under the lock so the loader sees an empty map at once; the releases happen
    // after the lock is dropped.
    std::map<std::string, Texture2D*> released;
    {
        std::lock_guard<std::mutex> lock(_texturesMutex);
        released.swap(_textures);
    }
    for (auto& entry : released)
        entry.second->release();
}

void TextureCache::removeUnusedTextures()
{
    for (auto it = _textures.begin(); it != _textures.end();) {
        auto next = std::next(it);
        // A count of 1 means only the cache's reference remains; a texture also retained
        // elsewhere, such as by an atlas, has 2 or more and stays.
        if (it->second->getReferenceCount() == 1)
            eraseTexture(it);
        it = next;
    }
}

void TextureCache::removeTexture(Texture2D* texture)
{
    if (!texture)
        return;
    // Linear search by pointer; only the first entry holding it is erased.
    for (auto it = _textures.begin(); it != _textures.end(); ++it) {
        if (it->second == texture) {
            eraseTexture(it);
            return;
        }
    }
}

void TextureCache::removeTextureForKey(const std::string& key)
{
    auto it = _textures.find(key);
    if (it == _textures.end())
        it = _textures.find(fullPathOf(key));
    if (it != _textures.end())
        eraseTexture(it);
}

std::string TextureCache::getCachedTextureInfo() const
{
    std::string info;
    unsigned long totalBytes = 0;
    char line[4096];
    for (const auto& [key, texture] : _textures) {
        const unsigned int bpp = texture->getBitsPerPixelForFormat();
        // Example: 256 x 256 at 32 bpp gives 262144 bytes, shown as 256 KB; snprintf cuts each
        // line at 4095 characters.
        const unsigned long bytes = static_cast<unsigned long>(texture->getPixelsWide())
            * static_cast<unsigned long>(texture->getPixelsHigh()) * bpp / 8;
        totalBytes += bytes;
        std::snprintf(line, sizeof line, "\"%s\" rc=%lu id=%lu %lu x %lu @ %ld bpp => %lu KB\n", key.c_str(),
            static_cast<unsigned long>(texture->getReferenceCount()), static_cast<unsigned long>(texture->getName()),
            static_cast<unsigned long>(texture->getPixelsWide()), static_cast<unsigned long>(texture->getPixelsHigh()),
            static_cast<long>(bpp), bytes / 1024);
        info += line;
    }
    std::snprintf(line, sizeof line, "TextureCache dumpDebugInfo: %ld textures, for %lu KB (%.2f MB)\n",
        static_cast<long>(_textures.size()), totalBytes / 1024, static_cast<double>(totalBytes) / (1024.0 * 1024.0));
    info += line;
    return info;
}

void TextureCache::waitForQuit()
{
    {
        // Set under the sleep lock, which the loader holds while checking the flag, so it either
        // sees the flag before waiting or is already waiting and gets the notification.
        std::lock_guard<std::mutex> lock(_sleepMutex);
        _needQuit = true;
    }
    _sleepCondition.notify_one();
    // Joins at most once; the thread object is deleted by the destructor, and addImageAsync
    // refuses new loads from then on since the flag stays set.
    if (_loadingThread && _loadingThread->joinable())
        _loadingThread->join();
}

} // namespace calyx
