#include <gtest/gtest.h>

#include <GLES2/gl2.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <pthread.h>
#include <string>

#include "support/GLTestContext.h"

namespace calyx::test {
namespace {

// Watches the GL driver's threads through the C library's mutex and condition
// calls (defined below; the test binary's definitions come first in symbol
// lookup, so the driver calls them). Armed, the next broadcast made on one of
// Mesa's rasteriser threads ("llvmpipe-N": in a fence's signal, between its
// count and its unlock) waits until the test thread blocks on a later frame or
// a mutex still held is destroyed. A mutex destroyed while held is counted:
// its memory is about to be freed under the thread that holds it.
struct DriverThreadProbe {
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<pthread_t> testThread {};
    std::atomic<bool> armed { false };
    bool testThreadWaiting = false;
    int holds = 0;
    int heldMutexesDestroyed = 0;
};

// Never destroyed: the driver's threads may still broadcast while the
// process exits.
DriverThreadProbe& probe()
{
    static auto* instance = new DriverThreadProbe();
    return *instance;
}

template <typename Function> Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool onRasteriserThread()
{
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return std::strncmp(name, "llvmpipe-", 9) == 0;
}

void holdIfArmed()
{
    DriverThreadProbe& p = probe();
    std::unique_lock lock(p.mutex);
    if (!p.armed)
        return;
    p.armed = false;
    ++p.holds;
    p.changed.notify_all();
    const int destroyedBefore = p.heldMutexesDestroyed;
    // The bound only keeps a broken assumption from hanging the run.
    p.changed.wait_for(lock, std::chrono::seconds(20),
        [&] { return p.testThreadWaiting || p.heldMutexesDestroyed != destroyedBefore; });
}

} // namespace
} // namespace calyx::test

extern "C" int pthread_cond_broadcast(pthread_cond_t* cond)
{
    static const auto real = calyx::test::next<int (*)(pthread_cond_t*)>("pthread_cond_broadcast");
    if (calyx::test::probe().armed && calyx::test::onRasteriserThread())
        calyx::test::holdIfArmed();
    return real(cond);
}

extern "C" int pthread_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex)
{
    static const auto real = calyx::test::next<int (*)(pthread_cond_t*, pthread_mutex_t*)>("pthread_cond_wait");
    calyx::test::DriverThreadProbe& p = calyx::test::probe();
    if (!pthread_equal(pthread_self(), p.testThread))
        return real(cond, mutex);
    {
        std::lock_guard lock(p.mutex);
        p.testThreadWaiting = true;
        p.changed.notify_all();
    }
    const int result = real(cond, mutex);
    std::lock_guard lock(p.mutex);
    p.testThreadWaiting = false;
    return result;
}

extern "C" int pthread_mutex_destroy(pthread_mutex_t* mutex)
{
    static const auto real = calyx::test::next<int (*)(pthread_mutex_t*)>("pthread_mutex_destroy");
    const int result = real(mutex);
    if (result == EBUSY) {
        calyx::test::DriverThreadProbe& p = calyx::test::probe();
        std::lock_guard lock(p.mutex);
        ++p.heldMutexesDestroyed;
        p.changed.notify_all();
    }
    return result;
}

namespace calyx::test {
namespace {

// Offscreen presents bound the frames in flight with a fence per frame. The
// software rasteriser reads a fence as signalled while the thread that
// signalled it still holds the fence's lock; a fence let go right then is
// freed under that thread. Here that moment is stretched on one rasteriser
// thread at several frames: no fence may be destroyed while it lasts.
TEST(GLContextHost, OffscreenPresentsFreeNoFenceTheDriverStillSignals)
{
    DriverThreadProbe& p = probe();
    p.testThread = pthread_self();
    // One rasteriser thread: each fence is signalled by that thread alone.
    const char* threads = std::getenv("LP_NUM_THREADS");
    const std::string savedThreads = threads ? threads : "";
    setenv("LP_NUM_THREADS", "1", 1);
    GLTestContext context(64, 48);
    if (threads)
        setenv("LP_NUM_THREADS", savedThreads.c_str(), 1);
    else
        unsetenv("LP_NUM_THREADS");
    ASSERT_TRUE(context.ok()) << context.error();
    if (context.host().glRenderer().find("llvmpipe") == std::string::npos)
        GTEST_SKIP() << "the stretched moment is one of Mesa's software rasteriser; renderer: "
                     << context.host().glRenderer();

    for (int frame = 0; frame < 120; ++frame) {
        const bool held = frame % 8 == 4;
        int holdsBefore = 0;
        if (held) {
            // The frames before have finished: the next broadcast is this
            // frame's fence (or the last one's, still on its way), never one
            // the test thread is blocked on.
            glFinish();
            std::lock_guard lock(p.mutex);
            holdsBefore = p.holds;
            p.armed = true;
        }
        context.clear(frame % 2, 0, 1, 1);
        context.host().present();
        if (held) {
            // The frames after this one go on while the rasteriser thread is held.
            std::unique_lock lock(p.mutex);
            p.changed.wait_for(lock, std::chrono::seconds(20), [&] { return p.holds != holdsBefore; });
        }
    }
    {
        std::lock_guard lock(p.mutex);
        p.armed = false;
    }
    glFinish();
    std::lock_guard lock(p.mutex);
    EXPECT_GT(p.holds, 10);
    EXPECT_EQ(p.heldMutexesDestroyed, 0);
}

// Run at exit after the steps registered later: more threads than this one
// (the GL driver's, still running) end the process with status 3.
void requireOneThreadAtExit()
{
    int threads = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++threads;
    if (threads > 1) {
        std::fprintf(stderr, "%d threads alive at exit\n", threads);
        std::_Exit(3);
    }
}

// A test process may keep its surface open until it exits: the driver's
// threads must still be gone before the libraries' destructors and a leak
// checker run.
TEST(GLContextHostDeathTest, ASurfaceLeftOpenIsClosedAtExit)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(requireOneThreadAtExit);
            static GLTestContext* left = new GLTestContext(64, 48);
            if (!left->ok())
                std::_Exit(4);
            left->clear(1, 0, 0, 1);
            left->host().present();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace calyx::test
