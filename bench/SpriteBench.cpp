// Frame CPU cost of 10,000 sprites: self-rendering (one quad command each,
// merged by the renderer) against one batch node (one atlas, one batch
// command), with every sprite moving each frame or all of them still. The
// surface is tiny so that rasterising stays out of the figure; the GL view is
// 1024 x 768 points so every sprite passes the visibility test. Counters show
// the draw calls and the GL calls of one frame.
#include "BenchDirector.h"

#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>
#include <vector>

#include "engine/base/AutoreleasePool.h"
#include "engine/core/Director.h"
#include "engine/rendering/GLStateCache.h"
#include "engine/rendering/Image.h"
#include "engine/rendering/Renderer.h"
#include "engine/rendering/Texture2D.h"
#include "engine/rendering/TextureCache.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatchNode.h"

namespace {

using namespace calyx;

constexpr int kSprites = 10000;

// Opens the context and the director once for the whole run and makes the
// sprites' texture; null on failure.
Texture2D* setUp(benchmark::State& state)
{
    static Texture2D* texture = nullptr;
    if (!calyx::bench::openBenchDirector(state))
        return nullptr;
    if (!texture) {
        std::vector<unsigned char> pixels(8 * 8 * 4, 255);
        auto* image = new Image();
        if (image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 8, 8, 8, false))
            texture = Director::getInstance()->getTextureCache()->addImage(image, "bench-sprite");
        image->release();
    }
    if (!texture)
        state.SkipWithError("no sprite texture");
    return texture;
}

void spriteFrame(benchmark::State& state, bool batched, bool moving)
{
    Texture2D* texture = setUp(state);
    if (!texture)
        return;
    Director* director = Director::getInstance();
    Renderer* renderer = director->getRenderer();

    Scene* scene = Scene::create();
    scene->retain();
    Node* parent = scene;
    if (batched) {
        parent = SpriteBatchNode::createWithTexture(texture, kSprites);
        scene->addChild(parent);
    }
    std::vector<Sprite*> sprites;
    sprites.reserve(kSprites);
    for (int i = 0; i < kSprites; ++i) {
        Sprite* sprite = Sprite::createWithTexture(texture);
        sprite->setPosition(static_cast<float>(i % 100) * 10 + 8, static_cast<float>(i / 100) * 7 + 8);
        parent->addChild(sprite);
        sprites.push_back(sprite);
    }
    scene->onEnter();
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    // One frame first: sorting, atlas order and the first visibility tests.
    scene->render(renderer);

    ssize_t draws = 0;
    std::uint64_t glCalls = 0;
    float shift = 0;
    for (auto _ : state) {
        if (moving) {
            shift = shift > 0.5f ? 0.0f : shift + 0.1f;
            for (Sprite* sprite : sprites)
                sprite->setPosition(sprite->getPositionX(), sprite->getPositionY() + (shift > 0 ? 0.1f : -0.5f));
        }
        renderer->clearDrawStats();
        const std::uint64_t callsBefore = ccGLCallCount();
        scene->render(renderer);
        glFinish();
        draws = renderer->getDrawnBatches();
        glCalls = ccGLCallCount() - callsBefore;
    }
    state.counters["draw_calls"] = static_cast<double>(draws);
    state.counters["gl_calls"] = static_cast<double>(glCalls);
    state.SetItemsProcessed(state.iterations() * kSprites);

    scene->onExit();
    scene->cleanup();
    scene->release();
}

void movingSelfRendered(benchmark::State& state)
{
    spriteFrame(state, false, true);
}
void movingBatched(benchmark::State& state)
{
    spriteFrame(state, true, true);
}
void staticSelfRendered(benchmark::State& state)
{
    spriteFrame(state, false, false);
}
void staticBatched(benchmark::State& state)
{
    spriteFrame(state, true, false);
}

BENCHMARK(movingSelfRendered)->Unit(benchmark::kMillisecond);
BENCHMARK(movingBatched)->Unit(benchmark::kMillisecond);
BENCHMARK(staticSelfRendered)->Unit(benchmark::kMillisecond);
BENCHMARK(staticBatched)->Unit(benchmark::kMillisecond);

} // namespace
