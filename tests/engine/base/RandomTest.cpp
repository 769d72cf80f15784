#include "engine/base/Random.h"

#include <gtest/gtest.h>

#include <thread>

using namespace calyx;

TEST(RandomEngine, OneSharedEngine)
{
    std::mt19937* fromThread = nullptr;
    std::thread([&] { fromThread = &randomEngine(); }).join();
    std::mt19937& engine = randomEngine();
    EXPECT_EQ(&engine, fromThread);

    // Draws through one reference advance the state seen through the other:
    // the engine is not re-seeded or copied between calls.
    std::mt19937 copy = engine;
    randomEngine()();
    copy();
    EXPECT_TRUE(copy == engine);
}
