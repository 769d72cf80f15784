/*
 * Tests a texture cache whose asynchronous loads finish through the director's scheduler:
 * completions arrive in request order, at most one per tick; a path requested twice yields one
 * texture; failures answer null and leave nothing cached. It also checks synchronous loading with
 * relative and full keys, reloading, the debug report, removal and purging, and releasing a cache
 * while loads are still in flight. Each case writes its PNGs into a temporary directory and uses a
 * cache of its own. `tickUntil` drives the scheduler against a wall-clock bound, and
 * `completionScheduled` checks whether the scheduler still has a timer for the cache.
 */
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "RenderingTestSupport.h"
#include "engine/core/Scheduler.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/platform/gl/PngWriter.h"
#include "engine/rendering/Image.h"
#include "engine/rendering/Texture2D.h"
#include "engine/rendering/TextureCache.h"
#include "support/TempDir.h"

namespace calyx::test {
namespace {

// A cache of its own per case (the director's stays untouched), completing
// on the director's scheduler.
class TextureCacheTest : public RenderingTest {
protected:
    void SetUp() override
    {
        RenderingTest::SetUp();
        // TearDown releases this cache unless a case has already released it and set the pointer
        // to null.
        cache = new TextureCache();
        scheduler = Director::getInstance()->getScheduler();
    }
    void TearDown() override
    {
        if (cache)
            cache->release();
    }

    // A width x height PNG of one colour; answers its full path.
    std::string writeImage(const std::string& name, int width, int height, std::uint8_t red)
    {
        // The buffer holds width * height RGBA pixels, zero-filled; only red and alpha are set, so
        // green and blue stay 0.
        std::vector<std::uint8_t> pixels(static_cast<size_t>(width) * height * 4);
        for (size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = red;
            pixels[i + 3] = 255;
        }
        platform::PngImage png;
        png.pixels = pixels.data();
        png.width = width;
        png.height = height;
        const std::string path = dir.path() + name;
        EXPECT_TRUE(platform::writePng(path, png));
        return path;
    }

    // Advances the scheduler by one tick of 1/60 s.
    void tick() { scheduler->update(1.0f / 60); }

    // Ticks until `done` holds; a bound so that a broken loader fails the
    // case instead of hanging it.
    template <class Done> bool tickUntil(Done done, int* ticks = nullptr)
    {
        // The deadline uses wall-clock time; the 1 ms sleep between ticks lets the loader thread
        // make progress.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            tick();
            if (ticks)
                ++*ticks;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // A timer registered for the cache means at least one completion is still waiting to be
    // delivered.
    bool completionScheduled() const { return scheduler->getTimerCount(cache) != 0; }

    TempDir dir;
    TextureCache* cache = nullptr;
    Scheduler* scheduler = nullptr;
};

TEST_F(TextureCacheTest, FiftyAsyncLoadsCompleteOnePerTickInOrder)
{
    constexpr int kCount = 50;
    std::vector<std::string> paths;
    for (int i = 0; i < kCount; ++i)
        paths.push_back(writeImage("image" + std::to_string(i) + ".png", 3, 2, static_cast<std::uint8_t>(i * 5)));

    std::vector<int> completed;
    std::vector<Texture2D*> textures;
    for (int i = 0; i < kCount; ++i) {
        // Each callback captures i by value and the two result vectors by reference; both vectors
        // outlive every callback.
        cache->addImageAsync(paths[static_cast<size_t>(i)], [&, i](Texture2D* texture) {
            completed.push_back(i);
            textures.push_back(texture);
        });
    }
    EXPECT_TRUE(completed.empty()); // nothing completes off a tick
    EXPECT_EQ(cache->getAsyncPendingCount(), kCount);
    EXPECT_TRUE(completionScheduled());

    size_t before = 0;
    bool atMostOnePerTick = true;
    ASSERT_TRUE(tickUntil([&] {
        // The predicate runs once before each tick, so the growth between two calls is what a
        // single tick delivered.
        atMostOnePerTick = atMostOnePerTick && completed.size() - before <= 1;
        before = completed.size();
        return completed.size() == kCount;
    }));
    EXPECT_TRUE(atMostOnePerTick);
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(completed[static_cast<size_t>(i)], i);
        ASSERT_NE(textures[static_cast<size_t>(i)], nullptr);
        // The texture handed to the callback is the one cached under the full path.
        EXPECT_EQ(cache->getTextureForKey(paths[static_cast<size_t>(i)]), textures[static_cast<size_t>(i)]);
        EXPECT_EQ(textures[static_cast<size_t>(i)]->getPixelsWide(), 3);
    }
    EXPECT_EQ(cache->getAsyncPendingCount(), 0);
    // Once nothing is pending, the cache's timer has been unscheduled.
    EXPECT_FALSE(completionScheduled());

    // Waiting for the loader to quit before the release leaves no thread running while the cache
    // is destroyed.
    cache->waitForQuit();
    cache->release(); // every texture released, no thread left
    cache = nullptr;
}

TEST_F(TextureCacheTest, OneFileRequestedTwiceGivesOneTexture)
{
    const std::string path = writeImage("twice.png", 2, 2, 200);
    Texture2D* first = nullptr;
    Texture2D* second = nullptr;
    cache->addImageAsync(path, [&](Texture2D* texture) { first = texture; });
    cache->addImageAsync(path, [&](Texture2D* texture) { second = texture; });
    // Both requests are pending at first; they resolve to the same texture.
    ASSERT_TRUE(tickUntil([&] { return cache->getAsyncPendingCount() == 0; }));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);

    // A cached path calls back at once.
    Texture2D* third = nullptr;
    // Once the path is cached, the callback runs before addImageAsync returns and no timer is
    // scheduled.
    cache->addImageAsync(path, [&](Texture2D* texture) { third = texture; });
    EXPECT_EQ(third, first);
    EXPECT_FALSE(completionScheduled());
}

TEST_F(TextureCacheTest, FailedLoadsAnswerNullAndCacheNothing)
{
    const int maxSize = Configuration::getInstance()->getMaxTextureSize();
    // One pixel wider than the GPU's maximum texture size; the second file has unreadable contents
    // and the third is never written.
    const std::string tooLarge = writeImage("wide.png", maxSize + 1, 1, 10);
    const std::string garbage = dir.write("garbage.png", "not an image at all, not even a TGA header");
    const std::string missing = dir.path() + "missing.png";

    for (const std::string& path : { tooLarge, garbage, missing }) {
        EXPECT_EQ(cache->addImage(path), nullptr) << path;
        bool called = false;
        // The non-null sentinel tells a null answer apart from a callback that never ran.
        Texture2D* answered = reinterpret_cast<Texture2D*>(1);
        cache->addImageAsync(path, [&](Texture2D* texture) {
            called = true;
            answered = texture;
        });
        ASSERT_TRUE(tickUntil([&] { return called; })) << path;
        EXPECT_EQ(answered, nullptr) << path;
        EXPECT_EQ(cache->getTextureForKey(path), nullptr) << path;
    }
    EXPECT_EQ(cache->getAsyncPendingCount(), 0);
    EXPECT_FALSE(completionScheduled());
    EXPECT_FALSE(cache->reloadTexture(garbage));

    Image* raw = new Image();
    // Raw data one pixel wider than the limit, at 8 bits per component, gives a valid image that
    // the cache still refuses to turn into a texture.
    ASSERT_TRUE(raw->initWithRawData(std::vector<std::uint8_t>(static_cast<size_t>(maxSize + 1) * 4).data(),
        static_cast<ssize_t>(maxSize + 1) * 4, maxSize + 1, 1, 8));
    EXPECT_EQ(cache->addImage(raw, "raw"), nullptr);
    EXPECT_EQ(cache->getTextureForKey("raw"), nullptr);
    raw->release();
}

TEST_F(TextureCacheTest, SynchronousCacheKeysRemovalAndReport)
{
    const std::string full = writeImage("sync.png", 4, 2, 50);
    const std::string other = writeImage("other.png", 2, 2, 60);
    // With the directory on the search path, "sync.png" resolves to `full`, and both keys find the
    // same texture.
    FileUtils::getInstance()->addSearchPath(dir.path(), true);

    Texture2D* texture = cache->addImage("sync.png");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(cache->addImage(full), texture);
    EXPECT_EQ(cache->getTextureForKey("sync.png"), texture);
    EXPECT_EQ(cache->getTextureForKey(full), texture);
    EXPECT_TRUE(cache->reloadTexture("sync.png"));
    EXPECT_EQ(cache->getTextureForKey(full), texture);

    const std::string info = cache->getCachedTextureInfo();
    // rc=1 is the cache's own reference; 4 x 2 pixels at 32 bpp is 32 bytes, which rounds down to
    // 0 KB.
    EXPECT_NE(info.find("\"" + full + "\" rc=1 id=" + std::to_string(texture->getName()) + " 4 x 2 @ 32 bpp => 0 KB\n"),
        std::string::npos)
        << info;
    EXPECT_NE(info.find("TextureCache dumpDebugInfo: 1 textures, for 0 KB (0.00 MB)\n"), std::string::npos) << info;
    EXPECT_EQ(cache->getDescription(), "<TextureCache | Number of textures = 1>");

    // A texture someone else holds survives the purge of unused ones.
    Texture2D* held = cache->addImage(other);
    ASSERT_NE(held, nullptr);
    // The extra reference is what makes this texture count as used when the purge runs.
    held->retain();
    cache->removeTexture(texture);
    EXPECT_EQ(cache->getTextureForKey(full), nullptr);
    ASSERT_NE(cache->addImage(full), nullptr);
    // The re-added `full` is held only by the cache, so the purge drops it, while `held` survives.
    cache->removeUnusedTextures();
    EXPECT_EQ(cache->getTextureForKey(full), nullptr);
    EXPECT_EQ(cache->getTextureForKey(other), held);
    // The relative key resolves through the search path to `other`; afterwards only the test's own
    // reference remains.
    cache->removeTextureForKey("other.png");
    EXPECT_EQ(cache->getTextureForKey(other), nullptr);
    EXPECT_EQ(held->getReferenceCount(), 1u);
    held->release();
    cache->removeAllTextures();
    EXPECT_EQ(cache->getDescription(), "<TextureCache | Number of textures = 0>");
}

TEST_F(TextureCacheTest, QuittingWithLoadsInFlightDoesNotHang)
{
    // The fixture cache has requested nothing, so no loader thread exists yet.
    cache->waitForQuit(); // no thread yet: returns at once

    auto* busy = new TextureCache();
    for (int i = 0; i < 20; ++i)
        busy->addImageAsync(writeImage("busy" + std::to_string(i) + ".png", 64, 64, 1),
            [](Texture2D*) { ADD_FAILURE() << "no completion runs after the quit"; });
    // The loads are still in flight when the quit happens; their callbacks must never run.
    busy->waitForQuit();
    // The completion stays scheduled until the cache goes; then every queued
    // load is freed.
    busy->release();
    // After the release the scheduler keeps no timer for the released cache.
    EXPECT_EQ(scheduler->getTimerCount(busy), 0u);
}

// A cache that goes while failed loads wait for their completion frees the
// images those loads left unused (the sanitizer build's leak check sees them).
TEST_F(TextureCacheTest, ReleasedWithFailedLoadsWaitingFreesTheirImages)
{
    auto* leaving = new TextureCache();
    for (int i = 0; i < 3; ++i)
        leaving->addImageAsync(dir.path() + "missing" + std::to_string(i) + ".png",
            [](Texture2D*) { ADD_FAILURE() << "no completion runs after the cache went"; });
    // The loader answers meanwhile; no tick delivers its answers.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The 200 ms sleep lets the loader answer the missing files without any tick delivering them;
    // the release then frees those waiting results and removes the timer.
    leaving->release();
    EXPECT_EQ(scheduler->getTimerCount(leaving), 0u);
}

} // namespace
} // namespace calyx::test
