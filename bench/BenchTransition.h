#pragma once

// The frames of a transition benchmark: scenes of 1,000 sprites, a director
// on a virtual clock that runs one of them, then a transition to another,
// and leaves an empty scene running for the benchmarks after it.

#include "engine/base/AutoreleasePool.h"
#include "engine/core/Director.h"
#include "engine/platform/clock/WallClock.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/Transition.h"

#include <GLES2/gl2.h>

#include <functional>

namespace calyx::bench {

constexpr int kTransitionSprites = 1000;
// Long enough that no effect ends within a run.
constexpr float kEndlessTransition = 1.0e6f;

using MakeBenchTransition = std::function<TransitionScene*(Scene*)>;

// 8 x 8 sprites in rows of 40, moved right by `offset` points.
inline Scene* spriteScene(float offset)
{
    Scene* scene = Scene::create();
    for (int i = 0; i < kTransitionSprites; ++i) {
        Sprite* sprite = Sprite::create();
        sprite->setTextureRect(Rect(0, 0, 8, 8));
        sprite->setPosition(static_cast<float>(i % 40) * 25 + offset, static_cast<float>(i / 40) * 30 + 8);
        scene->addChild(sprite);
    }
    return scene;
}

// Drives the bench director (opened by the caller) a 60th of a second a
// frame; `finishFrames` waits for each frame with glFinish.
class TransitionFrames {
public:
    explicit TransitionFrames(bool finishFrames)
        : _director(Director::getInstance())
        , _finishFrames(finishFrames)
    {
        _director->setWallClock(&_clock);
    }
    TransitionFrames(const TransitionFrames&) = delete;
    TransitionFrames& operator=(const TransitionFrames&) = delete;

    Director* director() const { return _director; }

    void frame()
    {
        _clock.advance(1.0 / 60);
        _director->mainLoop();
        if (_finishFrames)
            glFinish();
    }
    // The skipped first frame after a start, the switch: the scene of
    // sprites runs.
    void runSprites()
    {
        _director->replaceScene(spriteScene(0));
        frame();
        frame();
    }
    // Replaces it with the transition made to a second scene of sprites
    // (none without `makeTransition`), then draws the switch and the
    // effect's first step.
    void enter(const MakeBenchTransition& makeTransition)
    {
        TransitionScene* transition = makeTransition ? makeTransition(spriteScene(4)) : nullptr;
        if (transition)
            _director->replaceScene(transition);
        frame();
        frame();
    }
    // Leaves an empty scene running for the benchmarks after this one.
    void end()
    {
        _director->replaceScene(Scene::create());
        frame();
        _director->setWallClock(nullptr);
        AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    }

private:
    platform::VirtualWallClock _clock;
    Director* _director;
    bool _finishFrames;
};

} // namespace calyx::bench
