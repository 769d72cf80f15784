// Matrix products and transforms as the node traversal uses them: one
// multiply per node per frame, one transform per vertex. Figures are per call.
#include "engine/math/Mat4.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

// Fills all elements of m uniformly from -2 to 2; each benchmark seeds its own generator, so
// inputs repeat across runs.
calyx::Mat4 randomMatrix(std::mt19937& rng)
{
    std::uniform_real_distribution<float> dist(-2.0f, 2.0f);
    calyx::Mat4 m;
    for (float& e : m.m) {
        e = dist(rng);
    }
    return m;
}

void BM_Mat4Multiply(benchmark::State& state)
{
    std::mt19937 rng(1);
    const calyx::Mat4 a = randomMatrix(rng);
    const calyx::Mat4 b = randomMatrix(rng);
    calyx::Mat4 out;
    for (auto _ : state) {
        // Both inputs are const, so every iteration computes the same product; DoNotOptimize and
        // ClobberMemory keep it from being hoisted out or dropped.
        calyx::Mat4::multiply(a, b, &out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Mat4Multiply);

void BM_Mat4MultiplyInPlace(benchmark::State& state)
{
    std::mt19937 rng(2);
    const calyx::Mat4 start = randomMatrix(rng);
    // A rotation keeps the accumulated product bounded.
    calyx::Mat4 step;
    // A rotation of 0.01 radians about X, applied once per iteration.
    calyx::Mat4::createRotationX(0.01f, &step);
    calyx::Mat4 m = start;
    for (auto _ : state) {
        // In-place multiply, so each iteration builds on the previous result rather than repeating
        // one product.
        m.multiply(step);
        benchmark::DoNotOptimize(m);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Mat4MultiplyInPlace);

void BM_Mat4TransformPoint(benchmark::State& state)
{
    std::mt19937 rng(3);
    const calyx::Mat4 m = randomMatrix(rng);
    // The same input point every call; only the transform cost is measured.
    calyx::Vec3 p(1.0f, 2.0f, 3.0f);
    calyx::Vec3 out;
    for (auto _ : state) {
        m.transformPoint(p, &out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Mat4TransformPoint);

void BM_Mat4TransformVector(benchmark::State& state)
{
    std::mt19937 rng(4);
    const calyx::Mat4 m = randomMatrix(rng);
    // w is 1, so the translation part of m contributes to the result.
    calyx::Vec4 v(1.0f, 2.0f, 3.0f, 1.0f);
    calyx::Vec4 out;
    for (auto _ : state) {
        m.transformVector(v, &out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
// Like the others here, one call per iteration gives calls per second.
BENCHMARK(BM_Mat4TransformVector);

} // namespace
