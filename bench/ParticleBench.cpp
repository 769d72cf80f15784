// 10,000 live particles updated and drawn every frame: one self-drawing quad
// system, and ten systems of 1,000 drawn through one batch node. Counters:
// live particles, draw calls, and bytes sent to GL per frame (the system's
// own vertex buffer and what the renderer or atlas uploads to draw). A tiny
// offscreen surface keeps rasterising out of the figure.
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include "BenchDirector.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/particles/ParticleBatchNode.h"
#include "engine/particles/ParticleExamples.h"
#include "engine/rendering/Renderer.h"
#include "engine/rendering/TextureAtlas.h"
#include "engine/scene/Scene.h"

namespace {

using namespace calyx;

constexpr float kFrame = 1.0f / 60;

ParticleSystemQuad* steadySystem(int capacity)
{
    ParticleSystemQuad* system = ParticleSystemQuad::createWithTotalParticles(capacity);
    system->setTexture(builtInParticleTexture());
    system->setDuration(kParticleDurationInfinity);
    system->setPosition(Vec2(512, 384));
    system->setLife(2);
    system->setLifeVar(0.5f);
    system->setAngleVar(360);
    system->setSpeed(60);
    system->setSpeedVar(20);
    system->setGravity(Vec2(0, -20));
    system->setRadialAccel(-10);
    system->setTangentialAccel(15);
    system->setStartSize(8);
    system->setStartSpinVar(90);
    system->setEndSpin(180);
    system->setEndSize(2);
    system->setStartColor(Color4F(1, 0.6f, 0.2f, 1));
    system->setEndColor(Color4F(0.2f, 0.2f, 1, 0));
    // Dying particles are replaced at once: the system stays full.
    system->setEmissionRate(static_cast<float>(capacity) * 4);
    for (int i = 0; i < 60; ++i)
        system->update(kFrame);
    return system;
}

void report(benchmark::State& state, int particles, ssize_t drawCalls, double bytes)
{
    state.counters["particles"] = particles;
    state.counters["draw_calls"] = static_cast<double>(drawCalls);
    state.counters["bytes_uploaded_per_frame"] = bytes;
    state.SetItemsProcessed(state.iterations() * particles);
}

void particlesOneSystem(benchmark::State& state)
{
    if (!bench::openBenchDirector(state))
        return;
    Renderer* renderer = Director::getInstance()->getRenderer();
    Scene* scene = Scene::create();
    scene->retain();
    ParticleSystemQuad* system = steadySystem(10000);
    scene->addChild(system);
    scene->onEnter(); // the scene's default camera
    ssize_t drawCalls = 0;
    for (auto _ : state) {
        system->update(kFrame);
        renderer->clearDrawStats();
        scene->render(renderer);
        glFinish();
        drawCalls = renderer->getDrawnBatches();
    }
    // The own buffer takes every record; the renderer copies the live quads.
    report(state, system->getParticleCount(), drawCalls,
        static_cast<double>(system->getLastUploadBytes()) + system->getUpdateCursor() * sizeof(TexturedQuad));
    scene->onExit();
    scene->release();
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
}

void particlesBatchedTenSystems(benchmark::State& state)
{
    if (!bench::openBenchDirector(state))
        return;
    Renderer* renderer = Director::getInstance()->getRenderer();
    Scene* scene = Scene::create();
    scene->retain();
    ParticleBatchNode* batch = ParticleBatchNode::createWithTexture(builtInParticleTexture(), 10000);
    scene->addChild(batch);
    std::vector<ParticleSystemQuad*> systems;
    for (int i = 0; i < 10; ++i) {
        ParticleSystemQuad* system = steadySystem(1000);
        system->setPosition(Vec2(100.0f + 80.0f * i, 384));
        batch->addChild(system, i, i);
        systems.push_back(system);
    }
    scene->onEnter();
    ssize_t drawCalls = 0;
    int live = 0;
    for (auto _ : state) {
        live = 0;
        for (ParticleSystemQuad* system : systems) {
            system->update(kFrame);
            live += system->getParticleCount();
        }
        renderer->clearDrawStats();
        scene->render(renderer);
        glFinish();
        drawCalls = renderer->getDrawnBatches();
    }
    // A changed atlas uploads all its quads.
    report(
        state, live, drawCalls, static_cast<double>(batch->getTextureAtlas()->getTotalQuads() * sizeof(TexturedQuad)));
    scene->onExit();
    scene->release();
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
}

BENCHMARK(particlesOneSystem)->Unit(benchmark::kMillisecond);
BENCHMARK(particlesBatchedTenSystems)->Unit(benchmark::kMillisecond);

} // namespace
