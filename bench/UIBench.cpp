// The ui widgets' heavy paths: a frame of 200 nine-slice sprites cut from one
// texture (counters: the draw calls, which stay few as the slices batch), the
// layout pass of a layout with 500 children placed linearly and relatively, a
// refresh of a list view of 1,000 items, and laying out a rich text of 2,000
// characters at a width of 300.
#include "BenchDirector.h"

#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>
#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/AutoreleasePool.h"
#include "engine/core/Director.h"
#include "engine/rendering/Image.h"
#include "engine/rendering/Renderer.h"
#include "engine/rendering/Texture2D.h"
#include "engine/rendering/TextureCache.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/widgets/Layout.h"
#include "engine/widgets/LayoutParameter.h"
#include "engine/widgets/ListView.h"
#include "engine/widgets/RichText.h"
#include "engine/widgets/Scale9Sprite.h"

namespace {

using namespace calyx;

void drainPool()
{
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
}

// A 32 x 32 texture for the nine-slice sprites; null (with the benchmark
// skipped) on failure.
Texture2D* sliceTexture(benchmark::State& state)
{
    static Texture2D* texture = nullptr;
    if (!calyx::bench::openBenchDirector(state))
        return nullptr;
    if (!texture) {
        std::vector<unsigned char> pixels(32 * 32 * 4, 200);
        auto* image = new Image();
        if (image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 32, 32, 8, false))
            texture = Director::getInstance()->getTextureCache()->addImage(image, "bench-nine-slice");
        image->release();
    }
    if (!texture)
        state.SkipWithError("no nine-slice texture");
    return texture;
}

void nineSliceFrame(benchmark::State& state)
{
    constexpr int kSprites = 200;
    Texture2D* texture = sliceTexture(state);
    if (!texture)
        return;
    Renderer* renderer = Director::getInstance()->getRenderer();
    Scene* scene = Scene::create();
    scene->retain();
    for (int i = 0; i < kSprites; ++i) {
        SpriteFrame* frame = SpriteFrame::createWithTexture(texture, Rect(0, 0, 32, 32));
        auto* slices = ui::Scale9Sprite::createWithSpriteFrame(frame, Rect(8, 8, 16, 16));
        // Sizes vary so that every sprite stretches its slices differently.
        slices->setContentSize(Size(40.0f + static_cast<float>(i % 7) * 5, 30.0f + static_cast<float>(i % 5) * 4));
        slices->setPosition(static_cast<float>(i % 20) * 50 + 30, static_cast<float>(i / 20) * 70 + 30);
        scene->addChild(slices);
    }
    scene->onEnter();
    drainPool();
    scene->render(renderer);

    ssize_t draws = 0;
    for (auto _ : state) {
        renderer->clearDrawStats();
        scene->render(renderer);
        glFinish();
        draws = renderer->getDrawnBatches();
    }
    state.counters["draw_calls"] = static_cast<double>(draws);
    state.counters["sprites_per_draw"] = draws > 0 ? static_cast<double>(kSprites) / static_cast<double>(draws) : 0.0;
    state.SetItemsProcessed(state.iterations() * kSprites);
    scene->onExit();
    scene->cleanup();
    scene->release();
}

// A 1000 x 6000 layout holding 500 children of 20 x 10; relative children
// stand each below the one before, named as their place in the chain.
ui::Layout* layoutOf500(ui::Layout::Type type)
{
    auto* layout = ui::Layout::create();
    layout->setContentSize(Size(1000, 6000));
    layout->setLayoutType(type);
    for (int i = 0; i < 500; ++i) {
        auto* child = ui::Layout::create();
        child->setContentSize(Size(20, 10));
        if (type == ui::Layout::Type::RELATIVE) {
            auto* parameter = ui::RelativeLayoutParameter::create();
            parameter->setRelativeName("c" + std::to_string(i));
            if (i == 0) {
                parameter->setAlign(ui::RelativeLayoutParameter::RelativeAlign::IN_PARENT_TOP_LEFT);
            } else {
                parameter->setAlign(ui::RelativeLayoutParameter::RelativeAlign::BELOW_TARGET_LEFT_EDGE);
                parameter->setRelativeToWidgetName("c" + std::to_string(i - 1));
            }
            child->setLayoutParameter(parameter);
        }
        layout->addChild(child);
    }
    layout->retain();
    drainPool();
    return layout;
}

void layoutPass(benchmark::State& state, ui::Layout::Type type)
{
    ui::Layout* layout = layoutOf500(type);
    for (auto _ : state)
        layout->forceDoLayout();
    auto* last = static_cast<ui::Widget*>(layout->getChildren().back());
    state.counters["last_child_top"] = last->getTopBoundary();
    state.SetItemsProcessed(state.iterations() * 500);
    layout->release();
}

void layoutPassLinear(benchmark::State& state)
{
    layoutPass(state, ui::Layout::Type::VERTICAL);
}
void layoutPassRelative(benchmark::State& state)
{
    layoutPass(state, ui::Layout::Type::RELATIVE);
}

// Refreshing (item parameters, order and container size) and placing 1,000
// items, as the list does after its items or margin changed.
void listViewRefresh(benchmark::State& state)
{
    constexpr int kItems = 1000;
    auto* list = ui::ListView::create();
    list->retain();
    list->setContentSize(Size(200, 400));
    for (int i = 0; i < kItems; ++i) {
        auto* item = ui::Layout::create();
        item->setContentSize(Size(200, 30));
        list->pushBackCustomItem(item);
    }
    drainPool();
    float margin = 0;
    for (auto _ : state) {
        margin = margin > 3 ? 0 : margin + 1;
        list->setItemsMargin(margin);
        list->refreshView();
        list->getInnerContainer()->forceDoLayout();
    }
    state.counters["inner_height"] = list->getInnerContainerSize().height;
    state.SetItemsProcessed(state.iterations() * kItems);
    list->release();
}

// A fresh rich text each time: 2,000 characters in 40 text elements of 50,
// wrapped at 300 points.
void richTextLayout(benchmark::State& state)
{
    // Labels make their glyph textures in the director's context.
    if (!calyx::bench::openBenchDirector(state))
        return;
    const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const std::string words = "Lorem ipsum dolor sit amet, consectetur adipisci ";
    std::string piece = words.substr(0, 50);
    piece.resize(50, 'x');
    float height = 0;
    for (auto _ : state) {
        auto* rich = ui::RichText::create();
        rich->ignoreContentAdaptWithSize(false);
        rich->setContentSize(Size(300, 0));
        for (int i = 0; i < 40; ++i) {
            Color3B colour(static_cast<uint8_t>(i * 6), 200, 255);
            rich->pushBackElement(ui::RichElementText::create(i, colour, 255, piece, font, 14));
        }
        rich->formatText();
        // Wrapped lines hang down from the top of the 300 x 0 area.
        float lowest = 0;
        for (Node* piece : rich->getRendererContainer()->getChildren())
            lowest = std::min(lowest, piece->getBoundingBox().getMinY());
        height = -lowest;
        drainPool();
    }
    state.counters["text_height"] = height;
    state.SetItemsProcessed(state.iterations() * 2000);
}

BENCHMARK(nineSliceFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(layoutPassLinear)->Unit(benchmark::kMicrosecond);
BENCHMARK(layoutPassRelative)->Unit(benchmark::kMicrosecond);
BENCHMARK(listViewRefresh)->Unit(benchmark::kMicrosecond);
BENCHMARK(richTextLayout)->Unit(benchmark::kMillisecond);

} // namespace
