// The debug console driven over a socket pair, as a client would: every
// command's reply on a small scene, the reports the main thread sends later,
// simulated touches as the GL view receives them, the bound on the work
// queued for the main thread, uploads (and the names and
// sizes it refuses, writing nothing outside the writable folder), lines that
// name no command or are too long, and the log lines it queues; and the
// loopback front, which waits on none of its clients.

#include "engine/core/Console.h"
#include "engine/base/Log.h"
#include "engine/base/Utils.h"
#include "engine/core/Director.h"
#include "engine/core/view/CCDirectorCaller.h"
#include "engine/core/view/RecordingGLView.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/platform/files/StoragePaths.h"
#include "engine/rendering/Configuration.h"
#include "engine/rendering/Image.h"
#include "engine/rendering/TextureCache.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"
#include "support/DirectorFixture.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace calyx::test {
namespace {

namespace fs = std::filesystem;

class ConsoleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { context = openDirectorGLSession(64, 48); }
    static void TearDownTestSuite() { closeDirectorGLSession(context); }

    void SetUp() override
    {
        ASSERT_TRUE(context && context->ok());
        context->makeCurrent();
        savedPaths = platform::storagePaths();
        fs::create_directories(dir.path() + "game/writable");
        platform::setStoragePaths({ dir.path() + "game/", dir.path() + "game/writable/" });
        writable = FileUtils::getInstance()->getWritablePath();
        ASSERT_EQ(writable.rfind(dir.path() + "game/writable", 0), 0u) << writable;
        director = Director::getInstance();
        view = RecordingGLView::create(64, 48);
        director->setOpenGLView(view);
        director->setProjection(Director::Projection::_2D);
        console = new Console();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    }
    void TearDown() override
    {
        runQueued();
        console->release();
        for (int fd : fds) {
            if (fd >= 0)
                close(fd);
        }
        platform::setStoragePaths(savedPaths);
    }

    // What the console sent so far.
    std::string received()
    {
        std::string text;
        char buffer[4096];
        for (;;) {
            ssize_t got = recv(fds[1], buffer, sizeof buffer, MSG_DONTWAIT);
            if (got <= 0)
                break;
            text.append(buffer, static_cast<size_t>(got));
        }
        return text;
    }
    // Sends one client line (the newline added) and serves it.
    std::string serve(const std::string& line)
    {
        const std::string sent = line + "\n";
        EXPECT_EQ(send(fds[1], sent.data(), sent.size(), 0), static_cast<ssize_t>(sent.size()));
        console->serveLine(fds[0]);
        return received();
    }
    // One refresh's slice of the work the commands queued for the main
    // thread, as the display link runs it for the director's console.
    void runQueued() { console->runQueuedWork(); }

    std::vector<std::string> writableEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(writable))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    inline static GLTestContext* context = nullptr;
    TempDir dir;
    platform::StoragePaths savedPaths;
    std::string writable;
    Director* director = nullptr;
    RecordingGLView* view = nullptr;
    Console* console = nullptr;
    int fds[2] = { -1, -1 };
};

TEST_F(ConsoleTest, HelpListsEveryCommandInNameOrder)
{
    EXPECT_EQ(serve("help"),
        "\nAvailable commands:\n"
        "\tconfig\t\t\tPrint the Configuration object\n"
        "\tdebugmsg\t\tWhether or not to forward the debug messages on the console. Args: [on | off]\n"
        "\tdirector\t\tdirector commands, type -h or [director help] to list supported directives\n"
        "\texit\t\t\tClose connection to the console\n"
        "\tfileutils\t\tFlush or print the FileUtils info. Args: [flush | ] \n"
        "\tfps\t\t\tTurn on / off the FPS. Args: [on | off] \n"
        "\thelp\t\t\tPrint this message\n"
        "\tprojection\t\tChange or print the current projection. Args: [2d | 3d]\n"
        "\tresolution\t\tChange or print the window resolution. Args: [width height resolution_policy | ]\n"
        "\tscenegraph\t\tPrint the scene graph\n"
        "\ttexture\t\t\tFlush or print the TextureCache info. Args: [flush | ] \n"
        "\ttouch\t\t\tsimulate touch event via console, type -h or [touch help] to list supported directives\n"
        "\tupload\t\t\tupload file. Args: [filename base64_encoded_data]\n"
        "\tversion\t\t\tprint version string \n"
        "> ");
    EXPECT_EQ(console->getCommands().size(), 14u);
}

// Commands that answer at once (or not at all), and lines the console cannot
// use: each reply is followed by the prompt.
TEST_F(ConsoleTest, ImmediateRepliesAndRefusedLines)
{
    struct Case {
        std::string line;
        std::string reply;
    };
    const std::vector<Case> cases = {
        { "debugmsg ON", "Debug message is: off\n" },
        { "debugmsg on", "" },
        { "debugmsg", "Debug message is: on\n" },
        { "debugmsg off", "" },
        { "fps", "FPS is: off\n" },
        { "fps maybe", "FPS is: off\n" },
        { "projection", "Current projection: 2d\n" },
        { "projection 4d", "Unsupported argument: '4d'. Supported arguments: '2d' or '3d'\n" },
        { "projection 2D", "Unsupported argument: '2D'. Supported arguments: '2d' or '3d'\n" },
        { "fileutils purge", "Unsupported argument: 'purge'. Supported arguments: 'flush' or nothing\n" },
        { "texture %s%n", "Unsupported argument: '%s%n'. Supported arguments: 'flush' or nothing\n" },
        { "director bogus", "Unknown director directive 'bogus'. Type 'director help' for the list of directives.\n" },
        { "director", "No director directive given. Type 'director help' for the list of directives.\n" },
        { "director PAUSE", "Unknown director directive 'PAUSE'. Type 'director help' for the list of directives.\n" },
        { "director -h",
            "available director directives:\n\tpause, pause all scheduled timers, the draw rate will be 4 FPS to "
            "reduce CPU consumption\n\tend, exit this app.\n\tresume, resume all scheduled timers\n\tstop, Stops "
            "the animation. Nothing will be drawn.\n\tstart, Restart the animation again, Call this function only "
            "if [director stop] was called earlier\n" },
        { "touch help",
            "available touch directives:\n\ttap x y: simulate touch tap at (x,y)\n\tswipe x1 y1 x2 y2: simulate "
            "touch swipe from (x1,y1) to (x2,y2).\n" },
        { "touch tap 10 20 30", "touch: invalid arguments.\n" },
        { "touch tap 10 abc", "touch: invalid arguments.\n" },
        { "touch tap  10 20", "touch: invalid arguments.\n" },
        { "touch tap 10 20x", "touch: invalid arguments.\n" },
        { "touch tap inf 0", "touch: invalid arguments.\n" },
        { "touch swipe 0 0 1e30 0", "touch: invalid arguments.\n" },
        { "touch swipe 0 0 nan 0", "touch: invalid arguments.\n" },
        { "touch pinch 1 2", "Unknown touch directive 'pinch'. Type 'touch help' for the list of directives.\n" },
        { "touch tapp 1 1", "Unknown touch directive 'tapp'. Type 'touch help' for the list of directives.\n" },
        { "touch", "No touch directive given. Type 'touch help' for the list of directives.\n" },
        { "touch  tap 1 1", "Unknown touch directive ''. Type 'touch help' for the list of directives.\n" },
        { "resolution -640 480 0", "resolution: invalid arguments.\n" },
        { "resolution 640 480 9", "resolution: invalid arguments.\n" },
        // Sides beyond what a float holds exactly.
        { "resolution 2147483647 2147483647 4", "resolution: invalid arguments.\n" },
        { "resolution 16777217 480 0", "resolution: invalid arguments.\n" },
        { "resolution 640 16777217 0", "resolution: invalid arguments.\n" },
        { "version", std::string(engineVersion()) + "\n" },
        { "", "" },
        { "frobnicate now", "Unknown command 'frobnicate'. Type 'help' for the list of commands.\n" },
        { "HELP", "Unknown command 'HELP'. Type 'help' for the list of commands.\n" },
        { std::string(5000, 'x'), "Command line too long: at most 1024 characters\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 40));
        EXPECT_EQ(serve(c.line), c.reply + "> ");
    }
    runQueued();
    EXPECT_TRUE(view->touches().empty()) << "a refused touch was queued";
    EXPECT_EQ(view->getDesignResolutionSize().width, 64.0f) << "a refused resolution was queued";
}

TEST_F(ConsoleTest, ReportsAndChangesRunOnTheMainThread)
{
    Scene* scene = Scene::create();
    Node* a = Node::create();
    a->setTag(1);
    Node* b = Node::create();
    b->setTag(2);
    Node* c = Node::create();
    c->setTag(3);
    a->addChild(c);
    scene->addChild(a);
    scene->addChild(b);
    director->runWithScene(scene);
    // The first frame after the start is skipped; the second sets the scene.
    for (int i = 0; i < 2 && director->getRunningScene() != scene; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        director->mainLoop();
    }
    ASSERT_EQ(director->getRunningScene(), scene);

    // Nothing is sent before the main thread runs the report.
    EXPECT_EQ(serve("scenegraph"), "> ");
    runQueued();
    // Depth first in child order; the scene's own first child (tag -1) included.
    ASSERT_EQ(scene->getChildrenCount(), 3u);
    EXPECT_EQ(received(),
        "\n <Scene | tag = -1>\n- <Node | Tag = -1\n- <Node | Tag = 1\n-- <Node | Tag = 3\n- <Node | Tag = 2\n"
        "Total Nodes: 5\n> ");

    serve("config");
    runQueued();
    EXPECT_EQ(received(), Configuration::getInstance()->getInfo() + "> ");

    // A texture in the cache, then its report and a flush.
    auto* image = new Image();
    std::vector<unsigned char> white(4 * 4 * 4, 255);
    ASSERT_TRUE(image->initWithRawData(white.data(), static_cast<ssize_t>(white.size()), 4, 4, 8));
    ASSERT_NE(director->getTextureCache()->addImage(image, "white"), nullptr);
    image->release();
    serve("texture");
    runQueued();
    const std::string textures = received();
    EXPECT_EQ(textures, director->getTextureCache()->getCachedTextureInfo() + "> ");
    EXPECT_NE(textures.find("\"white\""), std::string::npos) << textures;
    serve("texture flush");
    EXPECT_NE(director->getTextureCache()->getTextureForKey("white"), nullptr);
    runQueued();
    EXPECT_EQ(director->getTextureCache()->getTextureForKey("white"), nullptr);

    // The file report, with one name looked up.
    dir.write("game/found.txt", "x");
    FileUtils* files = FileUtils::getInstance();
    files->setSearchPaths({ dir.path() + "game/" });
    const std::string found = files->fullPathForFilename("found.txt");
    serve("fileutils");
    runQueued();
    std::string expected = "\nSearch Paths:\n";
    for (const std::string& path : files->getSearchPaths())
        expected += path + "\n";
    expected += "\nResolution Order:\n";
    for (const std::string& order : files->getSearchResolutionsOrder())
        expected += order + "\n";
    expected += "\nWriteble Path:\n" + writable + "\n\nFull Path Cache:\n";
    for (const auto& [name, path] : files->getFullPathCache())
        expected += name + " -> " + path + "\n";
    EXPECT_EQ(received(), expected + "> ");
    EXPECT_NE(expected.find("found.txt -> " + found + "\n"), std::string::npos);
    serve("fileutils flush");
    runQueued();
    EXPECT_TRUE(files->getFullPathCache().empty());

    // Changes: each waits for the main thread.
    serve("fps on");
    serve("projection 3d");
    serve("director pause");
    EXPECT_FALSE(director->isDisplayStats());
    runQueued();
    EXPECT_TRUE(director->isDisplayStats());
    EXPECT_EQ(serve("fps"), "FPS is: on\n> ");
    EXPECT_EQ(director->getProjection(), Director::Projection::_3D);
    EXPECT_EQ(serve("projection"), "Current projection: 3d\n> ");
    EXPECT_TRUE(director->isPaused());
    serve("director resume");
    serve("fps off");
    runQueued();
    EXPECT_FALSE(director->isPaused());
    EXPECT_FALSE(director->isDisplayStats());
    auto* linked = dynamic_cast<DisplayLinkDirector*>(director);
    ASSERT_NE(linked, nullptr);
    serve("director stop");
    EXPECT_FALSE(linked->isInvalid());
    runQueued();
    EXPECT_TRUE(linked->isInvalid());
    serve("director start");
    runQueued();
    EXPECT_FALSE(linked->isInvalid());

    // A width alone: 1024 by 0, which the view ignores; then a full change.
    serve("resolution 1024");
    runQueued();
    EXPECT_EQ(view->getDesignResolutionSize().width, 64.0f);
    serve("resolution 32 24 2");
    runQueued();
    EXPECT_EQ(view->getDesignResolutionSize().width, 32.0f);
    EXPECT_EQ(view->getResolutionPolicy(), ResolutionPolicy::SHOW_ALL);
    const Size points = director->getWinSize();
    const Rect visible = view->getVisibleRect();
    const Size pixels = director->getWinSizeInPixels();
    char report[512];
    std::snprintf(report, sizeof report,
        "Window Size:\n\t%d x %d (points)\n\t%d x %d (pixels)\n\t32 x 24 (design resolution)\nResolution "
        "Policy: 2\nVisible Rect:\n\torigin: %d x %d\n\tsize: %d x %d\n> ",
        int(points.width), int(points.height), int(pixels.width), int(pixels.height), int(visible.origin.x),
        int(visible.origin.y), int(visible.size.width), int(visible.size.height));
    EXPECT_EQ(serve("resolution"), report);

    // The largest side taken; and sizes beyond an int (a game may set any)
    // are written in full.
    serve("resolution 16777216 16777216 0");
    runQueued();
    EXPECT_EQ(view->getDesignResolutionSize().width, 16777216.0f);
    view->setDesignResolutionSize(3e9f, 3e9f, ResolutionPolicy::EXACT_FIT);
    const std::string huge = serve("resolution");
    EXPECT_NE(huge.find("\n\t3000000000 x 3000000000 (points)\n"), std::string::npos) << huge;
    EXPECT_NE(huge.find("\n\t3000000000 x 3000000000 (design resolution)\n"), std::string::npos) << huge;
    EXPECT_NE(huge.find("\n\tsize: 3000000000 x 3000000000\n"), std::string::npos) << huge;
    serve("resolution 64 48 0");
    runQueued();
}

TEST_F(ConsoleTest, TouchesReachTheView)
{
    using Touch = RecordingGLView::Touch;
    auto points = [](const std::vector<Touch>& touches) {
        std::string text;
        for (const Touch& t : touches)
            text += std::string(1, t.phase) + "(" + std::to_string(int(t.x * 10)) + "," + std::to_string(int(t.y * 10))
                + ") ";
        return text;
    };
    struct Case {
        const char* line;
        const char* touches; // coordinates times 10
    };
    const std::vector<Case> cases = {
        { "touch tap 10 20", "b(100,200) e(100,200) " },
        { "touch tap -1.5 2.25", "b(-15,22) e(-15,22) " },
        { "touch swipe 0 0 5 0", "b(0,0) m(10,0) m(20,0) m(30,0) m(40,0) e(50,0) " },
        { "touch swipe 0 0 0.5 0", "b(0,0) e(5,0) " },
        { "touch swipe 5 5 5 2", "b(50,50) m(50,40) m(50,30) e(50,20) " },
        // The points stay on the segment: y is half of x all the way.
        { "touch swipe 0 0 10 5",
            "b(0,0) m(10,5) m(20,10) m(30,15) m(40,20) m(50,25) m(60,30) m(70,35) m(80,40) m(90,45) e(100,50) " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        view->clearTouches();
        EXPECT_EQ(serve(c.line), "> ");
        EXPECT_TRUE(view->touches().empty()) << "touches wait for the main thread";
        runQueued();
        EXPECT_EQ(points(view->touches()), c.touches);
        for (const Touch& t : view->touches())
            EXPECT_EQ(t.id, view->touches().front().id) << "one id for the whole gesture";
    }

    // Two gestures queued before either runs: each keeps its own id.
    view->clearTouches();
    serve("touch swipe 0 0 3 0");
    serve("touch tap 7 7");
    runQueued();
    ASSERT_EQ(view->touches().size(), 6u);
    for (size_t i = 1; i < 4; ++i)
        EXPECT_EQ(view->touches()[i].id, view->touches()[0].id);
    EXPECT_EQ(view->touches()[5].id, view->touches()[4].id);
}

// Every command that queues work counts against the bound, a piece per touch
// and one per other command, until the main thread has run it; past the bound
// it queues nothing and replies with one line naming it, while the commands
// that answer at once still answer. The first refusal is logged, once. The
// director's directives have a reserve of their own beyond the bound.
TEST_F(ConsoleTest, CommandsPastTheQueueBoundQueueNothing)
{
    LogCapture log;
    console->setMaxQueuedWork(3);
    const auto refused = [](const std::string& what, size_t waiting) {
        return what + ": too much work queued for the main thread (" + std::to_string(waiting)
            + " waiting); try again later.\n";
    };
    struct Case {
        std::string line;
        std::string reply;
    };
    const std::vector<Case> cases = {
        { "touch tap 1 2", "" },
        { "fps on", "" },
        { "config", refused("config", 3) },
        { "touch tap 3 4", refused("touch", 3) },
        { "director pause", "" },
        { "texture flush", refused("texture flush", 4) },
        { "resolution 32 24 2", refused("resolution", 4) },
        { "version", std::string(engineVersion()) + "\n" },
        { "fps", "FPS is: off\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(serve(c.line), c.reply + "> ");
    }
    EXPECT_EQ(console->getQueuedWork(), 4u);
    const std::vector<std::string> lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                  [](const std::string& line) {
                      return line.find("Console: 3 pieces of work wait for the main thread (at most 3); commands that "
                                       "would queue more are refused until it has run them")
                          != std::string::npos;
                  }),
        1);
    // The reserve has its bound too.
    for (size_t i = 1; i < Console::kDirectorReserve; ++i)
        ASSERT_EQ(serve("director resume"), "> ") << i;
    const size_t most = 3 + Console::kDirectorReserve;
    EXPECT_EQ(serve("director resume"), refused("director", most) + "> ");
    EXPECT_EQ(console->getQueuedWork(), most);

    view->clearTouches();
    runQueued();
    EXPECT_EQ(console->getQueuedWork(), 0u);
    ASSERT_EQ(view->touches().size(), 2u) << "only the first tap";
    EXPECT_EQ(view->touches()[1].phase, 'e');
    EXPECT_EQ(view->touches()[1].x, 1.0f);
    EXPECT_TRUE(director->isDisplayStats());
    EXPECT_FALSE(director->isPaused()) << "paused, then resumed, in order";
    EXPECT_EQ(view->getDesignResolutionSize().width, 64.0f);
    EXPECT_EQ(received(), "") << "no refused report runs";

    // Run, the work no longer counts; a gesture larger than the whole bound
    // never fits.
    serve("config");
    runQueued();
    EXPECT_EQ(received(), Configuration::getInstance()->getInfo() + "> ");
    EXPECT_EQ(serve("touch swipe 0 0 5 0"), refused("touch", 0) + "> ");
    EXPECT_EQ(console->getQueuedWork(), 0u);
    serve("fps off");
    runQueued();
    EXPECT_FALSE(director->isDisplayStats());
}

// The display link's step runs the director's console's work at every
// refresh, whether or not it calls the director's frame: a paused director
// (which runs no scheduler update and is called every 15th refresh) and a
// stopped one (which draws nothing) still take "director resume" and
// "director start". A queue that touches filled while the director was
// paused still takes the resume, which runs after them, every accepted touch
// delivered.
TEST_F(ConsoleTest, TheDisplayLinkRunsTheDirectorsConsoleWhateverTheDirectorsState)
{
    Console* own = director->getConsole();
    ASSERT_NE(own, nullptr);
    const auto serveOwn = [&](const std::string& line) {
        const std::string sent = line + "\n";
        EXPECT_EQ(send(fds[1], sent.data(), sent.size(), 0), static_cast<ssize_t>(sent.size()));
        own->serveLine(fds[0]);
        return received();
    };
    CCDirectorCaller* caller = CCDirectorCaller::sharedDirectorCaller();
    const auto refresh = [&](int times) {
        for (int i = 0; i < times; ++i)
            caller->onRefresh();
    };
    if (!director->getRunningScene())
        director->runWithScene(Scene::create());
    director->startAnimation();
    refresh(2);
    ASSERT_NE(director->getRunningScene(), nullptr);
    auto* linked = dynamic_cast<DisplayLinkDirector*>(director);
    ASSERT_NE(linked, nullptr);

    serveOwn("director pause");
    refresh(1);
    ASSERT_TRUE(director->isPaused());
    serveOwn("director resume");
    refresh(1);
    EXPECT_FALSE(director->isPaused());
    serveOwn("director pause");
    refresh(1);
    EXPECT_EQ(serveOwn("scenegraph"), "> ");
    refresh(1);
    EXPECT_NE(received().find("Total Nodes: "), std::string::npos) << "answered while paused";
    serveOwn("director resume");

    serveOwn("director stop");
    refresh(1);
    ASSERT_TRUE(linked->isInvalid());
    const unsigned int frames = director->getTotalFrames();
    refresh(3);
    EXPECT_EQ(director->getTotalFrames(), frames) << "a stopped director draws nothing";
    serveOwn("director start");
    refresh(1);
    EXPECT_FALSE(linked->isInvalid());

    own->setMaxQueuedWork(40);
    serveOwn("director pause");
    refresh(1);
    ASSERT_TRUE(director->isPaused());
    std::string replies;
    for (int i = 0; i < 30; ++i)
        replies += serveOwn("touch tap " + std::to_string(i) + " 1");
    EXPECT_EQ(serveOwn("director resume"), "> ");
    EXPECT_EQ(own->getQueuedWork(), 41u) << "the resume beyond the bound";
    view->clearTouches();
    refresh(1);
    own->setMaxQueuedWork(Console::kDefaultMaxQueuedWork);
    EXPECT_EQ(own->getQueuedWork(), 0u);
    EXPECT_FALSE(director->isPaused());
    size_t refusals = 0;
    for (size_t at = replies.find("touch: too much work"); at != std::string::npos;
         at = replies.find("touch: too much work", at + 1))
        ++refusals;
    EXPECT_EQ(refusals, 10u) << replies;
    ASSERT_EQ(view->touches().size(), 40u);
    for (size_t i = 0; i < 40; ++i)
        EXPECT_EQ(view->touches()[i].x, static_cast<float>(i / 2)) << i;
}

TEST_F(ConsoleTest, UploadWritesOnlyInsideTheWritableFolder)
{
    // "hello" in two groups.
    EXPECT_EQ(serve("upload hello.txt aGVsbG8="), "> ");
    EXPECT_EQ(TempDir::read(writable + "hello.txt"), "hello");
    // Again: truncated and rewritten; a group that does not decode adds nothing.
    EXPECT_EQ(serve("upload hello.txt QUJD!!!!QQ=="), "> ");
    EXPECT_EQ(TempDir::read(writable + "hello.txt"), "ABCA");

    const std::vector<std::string> refused = {
        "upload ../escape.txt QUJD",
        "upload sub/inner.txt QUJD",
        "upload ..\\escape.txt QUJD",
        "upload a:b QUJD",
        "upload what? QUJD",
        "upload a*b QUJD",
        "upload <x> QUJD",
        "upload \"q\" QUJD",
        "upload a|b QUJD",
        "upload 100% QUJD",
        std::string("upload nul\0name QUJD", 20),
        "upload tab\tname QUJD",
        "upload .. QUJD",
        "upload . QUJD",
        "upload  QUJD",
        "upload",
    };
    for (const std::string& line : refused) {
        SCOPED_TRACE(line);
        EXPECT_EQ(serve(line), "upload: invalid file name!\n> ");
        // The rest of the refused line went with it: the next line is a command.
        EXPECT_EQ(serve("version"), std::string(engineVersion()) + "\n> ");
    }
    EXPECT_EQ(writableEntries(), std::vector<std::string> { "hello.txt" });
    EXPECT_FALSE(fs::exists(dir.path() + "game/escape.txt"));
    EXPECT_FALSE(fs::exists(dir.path() + "escape.txt"));

    // A name as long as a name may be: no file system takes it.
    EXPECT_EQ(serve("upload " + std::string(Console::kMaxUploadNameLength, 'n') + " QUJD"), "can't create file!\n> ");
    EXPECT_EQ(serve("version"), std::string(engineVersion()) + "\n> ");

    // Beyond the size limit: nothing stays behind, and the rest of the line is
    // taken with the upload.
    console->setMaxUploadBytes(6);
    EXPECT_EQ(serve("upload big.bin QUJDQUJDQUJD"), "upload: file too large!\n> ");
    EXPECT_EQ(serve("version"), std::string(engineVersion()) + "\n> ");
    EXPECT_EQ(writableEntries(), std::vector<std::string> { "hello.txt" });
    EXPECT_EQ(serve("upload fits.bin QUJDQUJD"), "> ");
    EXPECT_EQ(TempDir::read(writable + "fits.bin"), "ABCABC");
}

// The last group of the data may come without its padding: two or three
// characters carry one or two bytes. A lone last character carries no whole
// byte: the upload is refused and the old file stays. A CR before the newline
// ends the line; it is no data.
TEST_F(ConsoleTest, ALastGroupWithoutPaddingCarriesItsBytes)
{
    struct Case {
        std::string data;
        std::string saved;
        std::string reply;
    };
    const std::string refused = "upload: incomplete base64 data!\n";
    const std::vector<Case> cases = {
        { "QUJDRA", "ABCD", "" },
        { "QUJDRA==", "ABCD", "" },
        { "QUJDRA=", "ABCD", "" },
        { "QUJDREU", "ABCDE", "" },
        { "QQ", "A", "" },
        { "QUJDREU\r", "ABCDE", "" },
        { "QUJD\r", "ABC", "" },
        { "", "", "" },
        { "QUJDR", "old", refused },
        { "QUJDR\r", "old", refused },
        { "QUJDRA==R", "old", refused },
    };
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        dir.write("game/writable/u.txt", "old");
        EXPECT_EQ(serve("upload u.txt " + c.data), c.reply + "> ");
        EXPECT_EQ(TempDir::read(writable + "u.txt"), c.saved);
        EXPECT_EQ(writableEntries(), std::vector<std::string> { "u.txt" });
    }
    EXPECT_TRUE(log.contains("upload of 'u.txt' refused: its data ends in a lone base64 character"));

    // The same line in two pieces, split anywhere (the console reads what has
    // come, then waits for the rest).
    const std::string line = "upload s.txt QUJDREU\r\n";
    for (size_t split = 1; split < line.size(); ++split) {
        SCOPED_TRACE(split);
        ASSERT_EQ(send(fds[1], line.data(), split, 0), static_cast<ssize_t>(split));
        std::thread rest([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_EQ(
                send(fds[1], line.data() + split, line.size() - split, 0), static_cast<ssize_t>(line.size() - split));
        });
        EXPECT_TRUE(console->serveLine(fds[0]));
        rest.join();
        EXPECT_EQ(received(), "> ");
        EXPECT_EQ(TempDir::read(writable + "s.txt"), "ABCDE");
    }
}

TEST_F(ConsoleTest, ExitClosesTheClient)
{
    const std::string line = "exit\n";
    ASSERT_EQ(send(fds[1], line.data(), line.size(), 0), static_cast<ssize_t>(line.size()));
    EXPECT_FALSE(console->serveLine(fds[0]));
    fds[0] = -1; // closed by the console
    char byte = 0;
    EXPECT_EQ(recv(fds[1], &byte, 1, 0), 0) << "the client sees the end of the connection";
}

TEST_F(ConsoleTest, TheDirectorsConsoleQueuesLogLinesWhileForwarding)
{
    Console* own = director->getConsole();
    ASSERT_NE(own, nullptr);
    own->takeLogLines();
    logMessage("before %d", 1);
    EXPECT_TRUE(own->takeLogLines().empty());
    own->commandDebugMsg(fds[0], "on");
    logMessage("after %d", 2);
    logMessage("%s", std::string(20000, 'z').c_str());
    std::thread worker([] { logMessage("from a worker"); });
    worker.join();
    own->commandDebugMsg(fds[0], "off");
    logMessage("off again");
    const std::vector<std::string> lines = own->takeLogLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "after 2\n");
    EXPECT_EQ(lines[1], std::string(16380, 'z') + "\n");
    EXPECT_EQ(lines[2], "from a worker\n");
    EXPECT_EQ(received(), "");
}

// With no front draining it, the queue keeps the newest lines within its
// line and byte limits; the take reports how many older lines it dropped.
TEST_F(ConsoleTest, LogQueueKeepsTheNewestLinesAndCountsTheDroppedOnes)
{
    console->commandDebugMsg(fds[0], "on");
    const auto logged = [&](const std::vector<std::string>& texts) {
        for (const std::string& text : texts)
            console->log(text.c_str());
        return console->takeLogLines();
    };
    using Lines = std::vector<std::string>;

    // The default line limit.
    Lines many;
    for (size_t i = 0; i < Console::kDefaultMaxLogLines + 5; ++i)
        many.push_back("line " + std::to_string(i) + "\n");
    const Lines kept = logged(many);
    ASSERT_EQ(kept.size(), Console::kDefaultMaxLogLines + 1);
    EXPECT_EQ(kept.front(), "console: 5 older log lines were dropped\n");
    EXPECT_EQ(kept[1], "line 5\n");
    EXPECT_EQ(kept.back(), many.back());
    EXPECT_TRUE(console->takeLogLines().empty()) << "the count starts again after a take";

    // The byte limit, and a line longer than it that is kept alone.
    console->setLogLimits(100, 10);
    EXPECT_EQ(
        logged({ "aaaa", "bbbb", "cccc" }), (Lines { "console: 1 older log lines were dropped\n", "bbbb", "cccc" }));
    EXPECT_EQ(logged({ "aaaa", std::string(40, 'x') }),
        (Lines { "console: 1 older log lines were dropped\n", std::string(40, 'x') }));
    EXPECT_EQ(logged({ "aaaa", "bb" }), (Lines { "aaaa", "bb" }));

    // Lower limits drop at once; a limit of no lines still keeps one.
    console->log("one");
    console->log("two");
    console->setLogLimits(0, 1000);
    EXPECT_EQ(console->takeLogLines(), (Lines { "console: 1 older log lines were dropped\n", "two" }));

    // Lines from several threads: each one is either kept or counted.
    console->setLogLimits(50, 1u << 20);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([this] {
            for (int i = 0; i < 300; ++i)
                console->log("from a writer\n");
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    const Lines mixed = console->takeLogLines();
    ASSERT_EQ(mixed.size(), 51u);
    EXPECT_EQ(mixed.front(), "console: 1150 older log lines were dropped\n");

    console->commandDebugMsg(fds[0], "off");
    EXPECT_EQ(logged({ "unseen" }), Lines {});
    EXPECT_EQ(received(), "");
}

// A TCP client of the console's front on the loopback address; -1 when the
// connection is refused.
int connectTo(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// What the client receives until the text ends with `end` (or the peer
// closes, which sets *ended, or `limit` passes); `tick` runs between waits
// (the main thread's work).
std::string readUntil(int fd, const std::string& end, const std::function<void()>& tick = {},
    std::chrono::milliseconds limit = std::chrono::seconds(5), bool* ended = nullptr)
{
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0)
            break;
        if (tick)
            tick();
        pollfd entry { fd, POLLIN, 0 };
        if (poll(&entry, 1, 20) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            if (ended)
                *ended = true;
            break;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
    return text;
}

// A client of the front that got its first prompt; -1 when none connects.
int promptedClient(int port)
{
    const int fd = connectTo(port);
    if (fd >= 0) {
        EXPECT_EQ(readUntil(fd, "> "), "> ");
    }
    return fd;
}

bool eventually(const std::function<bool()>& condition)
{
    for (int i = 0; i < 250 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return condition();
}

std::string encodeBase64(const std::string& bytes)
{
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t bits = 0;
        for (size_t k = 0; k < 3; ++k)
            bits = bits << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (size_t k = 0; k < 4; ++k)
            text.push_back(k <= n ? kDigits[(bits >> (18 - 6 * k)) & 63] : '=');
    }
    return text;
}

// The network front: clients on the loopback port get the prompt, their
// replies (main-thread reports included) and the forwarded log lines; one
// that leaves abruptly or with "exit" is dropped while the others are
// served; bad or taken ports are refused with a log line; stop() closes all.
TEST_F(ConsoleTest, TheFrontServesLoopbackClients)
{
    LogCapture log;
    EXPECT_FALSE(console->listenOnTCP(70000));
    EXPECT_FALSE(console->listenOnTCP(-1));
    EXPECT_TRUE(log.contains("Console: port 70000 is out of range"));
    EXPECT_EQ(console->getListenPort(), 0);

    ASSERT_TRUE(console->listenOnTCP(0));
    const int port = console->getListenPort();
    ASSERT_GT(port, 0);
    EXPECT_FALSE(console->listenOnTCP(0)) << "one front at a time";
    Console* other = new Console();
    EXPECT_FALSE(other->listenOnTCP(port));
    EXPECT_TRUE(log.contains("Console: cannot listen on port " + std::to_string(port)));
    other->release();

    const int a = connectTo(port);
    const int b = connectTo(port);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(readUntil(a, "> "), "> ");
    EXPECT_EQ(readUntil(b, "> "), "> ");
    const auto sendLine = [](int fd, const std::string& line) {
        const std::string sent = line + "\n";
        EXPECT_EQ(send(fd, sent.data(), sent.size(), 0), static_cast<ssize_t>(sent.size()));
    };
    sendLine(a, "version");
    EXPECT_EQ(readUntil(a, "> "), std::string(engineVersion()) + "\n> ");
    sendLine(b, "nosuch");
    EXPECT_EQ(readUntil(b, "> "), "Unknown command 'nosuch'. Type 'help' for the list of commands.\n> ");

    // A report the main thread sends later, after the immediate prompt.
    sendLine(a, "config");
    EXPECT_EQ(readUntil(a, "> "), "> ");
    const std::string info = Configuration::getInstance()->getInfo() + "> ";
    EXPECT_EQ(readUntil(a, info, [this] { runQueued(); }), info);

    // Forwarded log lines reach every client.
    sendLine(a, "debugmsg on");
    EXPECT_EQ(readUntil(a, "> "), "> ");
    console->log("shared line\n");
    EXPECT_EQ(readUntil(a, "shared line\n"), "shared line\n");
    EXPECT_EQ(readUntil(b, "shared line\n"), "shared line\n");

    // A report whose client left before the main thread ran it is dropped:
    // the next client (which likely gets the same descriptor) sees only its
    // prompt.
    const int d = connectTo(port);
    ASSERT_GE(d, 0);
    EXPECT_EQ(readUntil(d, "> "), "> ");
    sendLine(d, "scenegraph");
    EXPECT_EQ(readUntil(d, "> "), "> ");
    close(d);
    EXPECT_TRUE(eventually([this] { return console->getClientCount() == 2; }));
    const int e = connectTo(port);
    ASSERT_GE(e, 0);
    EXPECT_EQ(readUntil(e, "> "), "> ");
    runQueued();
    EXPECT_EQ(readUntil(e, "never", {}, std::chrono::milliseconds(300)), "")
        << "the left client's report went elsewhere";
    close(e);
    EXPECT_TRUE(eventually([this] { return console->getClientCount() == 2; }));

    // One client gone abruptly, the other by "exit".
    close(b);
    EXPECT_TRUE(eventually([this] { return console->getClientCount() == 1; }));
    sendLine(a, "version");
    EXPECT_EQ(readUntil(a, "> "), std::string(engineVersion()) + "\n> ");
    sendLine(a, "exit");
    EXPECT_EQ(readUntil(a, "never"), "") << "the connection ends";
    EXPECT_TRUE(eventually([this] { return console->getClientCount() == 0; }));
    close(a);

    // Stopped: the port is closed; the console listens again when asked, and
    // its destructor stops that front.
    const int c = connectTo(port);
    ASSERT_GE(c, 0);
    EXPECT_EQ(readUntil(c, "> "), "> ");
    console->stop();
    EXPECT_FALSE(console->isRunning());
    EXPECT_EQ(readUntil(c, "never"), "") << "stop closes the clients";
    close(c);
    EXPECT_EQ(connectTo(port), -1);
    ASSERT_TRUE(console->listenOnTCP(0));
    EXPECT_TRUE(console->isRunning());
}

// A client in the middle of a long upload does not hold up the others; the
// upload's data is read as it comes, in pieces of any size, and the lines
// after it in the same piece are served.
TEST_F(ConsoleTest, TheFrontServesOtherClientsWhileOneUploads)
{
    std::string fresh(300000, '\0');
    for (size_t i = 0; i < fresh.size(); ++i)
        fresh[i] = static_cast<char>(i * 7 % 253);
    const std::string data = encodeBase64(fresh);

    ASSERT_TRUE(console->listenOnTCP(0));
    const int uploader = promptedClient(console->getListenPort());
    const int other = promptedClient(console->getListenPort());
    ASSERT_GE(uploader, 0);
    ASSERT_GE(other, 0);
    const auto sendAll = [](int fd, const std::string& text) {
        EXPECT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    };
    const std::string version = std::string(engineVersion()) + "\n> ";

    sendAll(uploader, "upload big.bin " + data.substr(0, 200001));
    for (int i = 0; i < 3; ++i) {
        sendAll(other, "version\n");
        EXPECT_EQ(readUntil(other, version), version) << "served while the upload is open";
    }
    EXPECT_FALSE(fs::exists(writable + "big.bin"));
    sendAll(uploader, data.substr(200001) + "\r\nversion\n");
    EXPECT_EQ(readUntil(uploader, "> " + version), "> " + version);
    EXPECT_TRUE(TempDir::read(writable + "big.bin") == fresh) << "the saved bytes are the ones sent";
    close(uploader);
    close(other);
    EXPECT_EQ(writableEntries(), std::vector<std::string> { "big.bin" });
}

// stop() does not wait on clients: not on one that keeps an upload open by
// sending a character now and then, nor on one typing a command as slowly.
// Both see the connection closed while they are still sending; the upload
// leaves the old file, and the half-typed command does not run.
TEST_F(ConsoleTest, StopDoesNotWaitOnClientsInTheMiddleOfALine)
{
    dir.write("game/writable/keep.txt", "old");
    LogCapture log;
    ASSERT_TRUE(console->listenOnTCP(0));
    const int uploader = promptedClient(console->getListenPort());
    const int typist = promptedClient(console->getListenPort());
    ASSERT_GE(uploader, 0);
    ASSERT_GE(typist, 0);
    ASSERT_EQ(send(uploader, "upload keep.txt QUJD", 20, MSG_NOSIGNAL), 20);
    ASSERT_EQ(send(typist, "vers", 4, MSG_NOSIGNAL), 4);

    // A character to each every 100 ms, for a minute at most (well within the
    // receive timeout), until the console closes them.
    constexpr int kMaxTicks = 600;
    std::atomic<int> ticks { 0 };
    std::atomic<bool> closed { false };
    std::thread trickle([&] {
        for (int i = 0; i < kMaxTicks; ++i) {
            if (send(uploader, "Q", 1, MSG_NOSIGNAL) != 1 || send(typist, "x", 1, MSG_NOSIGNAL) != 1) {
                closed = true;
                return;
            }
            ++ticks;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    ASSERT_TRUE(eventually([&] { return ticks >= 3; }));
    console->stop();
    const int ticksAtStop = ticks;
    EXPECT_FALSE(console->isRunning());
    for (int fd : { uploader, typist }) {
        bool ended = false;
        EXPECT_EQ(readUntil(fd, "never", {}, std::chrono::seconds(30), &ended), "") << "nothing ran";
        EXPECT_TRUE(ended) << "the client's connection is closed";
    }
    trickle.join();
    EXPECT_TRUE(closed) << "the console let the clients go only when they stopped sending";
    EXPECT_LT(ticksAtStop, kMaxTicks);
    close(uploader);
    close(typist);

    EXPECT_TRUE(log.contains("upload of 'keep.txt' cut off after "));
    EXPECT_TRUE(log.contains("(the console stopped before the end of its line); 'keep.txt' is left as it was"));
    EXPECT_EQ(TempDir::read(writable + "keep.txt"), "old");
    EXPECT_EQ(writableEntries(), std::vector<std::string> { "keep.txt" });
}

// A client that sends lines but takes none of the replies (the front's or the
// main thread's reports) holds up neither the other clients nor the main
// thread, and is dropped once it has taken nothing for the timeout.
TEST_F(ConsoleTest, AClientThatTakesNoRepliesIsDroppedWithoutHoldingUpOthers)
{
    LogCapture log;
    ASSERT_TRUE(console->listenOnTCP(0));
    const int other = promptedClient(console->getListenPort());
    ASSERT_GE(other, 0);
    // A small receive buffer: the replies pile up on the console's side soon.
    const int idle = socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    ASSERT_EQ(setsockopt(idle, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(console->getListenPort()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(idle, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::string lines;
    for (int i = 0; i < 3000; ++i)
        lines += "help\nconfig\n";
    ASSERT_EQ(send(idle, lines.data(), lines.size(), MSG_NOSIGNAL), static_cast<ssize_t>(lines.size()));

    const std::string version = std::string(engineVersion()) + "\n> ";
    bool dropped = false;
    for (int i = 0; i < 100 && !dropped; ++i) {
        runQueued();
        const std::string line = "version\n";
        ASSERT_EQ(send(other, line.data(), line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(line.size()));
        ASSERT_EQ(readUntil(other, version), version) << "the other client is served";
        dropped = console->getClientCount() == 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(log.contains("Console: a client took none of its replies for 5 s; it is dropped"));
    close(idle);
    close(other);
}

// Uploads over a real session: a refused upload takes the rest of its line
// with it (none of it runs as a command), and a name that is a symbolic link
// in the writable folder is replaced by the upload, never written through.
TEST_F(ConsoleTest, UploadsOverALoopbackSessionNeitherRunTheirRestNorFollowLinks)
{
    dir.write("outside.txt", "secret");
    fs::create_directories(dir.path() + "elsewhere");
    fs::create_symlink(dir.path() + "outside.txt", writable + "link.txt");
    fs::create_symlink(dir.path() + "elsewhere", writable + "folderlink");
    fs::create_directories(writable + "folder");

    ASSERT_TRUE(console->listenOnTCP(0));
    const int client = connectTo(console->getListenPort());
    ASSERT_GE(client, 0);
    EXPECT_EQ(readUntil(client, "> "), "> ");
    const auto exchange = [client](const std::string& line) {
        const std::string sent = line + "\n";
        EXPECT_EQ(send(client, sent.data(), sent.size(), MSG_NOSIGNAL), static_cast<ssize_t>(sent.size()));
        return readUntil(client, "> ");
    };
    struct Case {
        std::string line;
        std::string reply;
    };
    const std::vector<Case> cases = {
        { "upload link.txt QUJD", "> " },
        { "upload folderlink QUJD", "> " },
        { "upload x/exit", "upload: invalid file name!\n> " },
        { "upload .. exit", "upload: invalid file name!\n> " },
        { "upload  exit", "upload: invalid file name!\n> " },
        { "upload folder exit", "can't create file!\n> " },
        { "upload " + std::string(Console::kMaxUploadNameLength, 'n') + " exit", "can't create file!\n> " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 40));
        EXPECT_EQ(exchange(c.line), c.reply);
        EXPECT_EQ(exchange("version"), std::string(engineVersion()) + "\n> ") << "the session goes on";
    }
    close(client);

    EXPECT_EQ(TempDir::read(dir.path() + "outside.txt"), "secret");
    EXPECT_TRUE(fs::is_empty(dir.path() + "elsewhere"));
    for (const char* name : { "link.txt", "folderlink" }) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(writable + name))) << name;
        EXPECT_EQ(TempDir::read(writable + name), "ABC") << name;
    }
    EXPECT_EQ(writableEntries(), (std::vector<std::string> { "folder", "folderlink", "link.txt" }))
        << "no temporary file stays behind";
}

// An upload replaces its file only once its whole line has come. One cut off
// by the client (inside the name, a third of the way through its data, right
// before its newline) leaves the old 1,000-byte save and no temporary file,
// with a log line saying why, and ends the session. A whole line (ended by LF
// or CR LF) replaces the save.
TEST_F(ConsoleTest, OnlyAWholeUploadLineReplacesTheSave)
{
    const std::string old(1000, 'o');
    std::string fresh(3000, '\0');
    for (size_t i = 0; i < fresh.size(); ++i)
        fresh[i] = static_cast<char>(i % 251);
    const std::string data = encodeBase64(fresh);
    ASSERT_EQ(data.size(), 4000u);

    struct Case {
        const char* name;
        std::string sent; // then the client closes
        std::string logged;
    };
    const std::vector<Case> cases = {
        { "closed inside the name", "upload save.d",
            "upload cut off inside its file name (the connection ended); nothing written" },
        { "closed a third of the way", "upload save.dat " + data.substr(0, 1333),
            "upload of 'save.dat' cut off after 1333 characters of data (the connection ended" },
        { "closed right before the newline", "upload save.dat " + data,
            "upload of 'save.dat' cut off after 4000 characters of data (the connection ended" },
        { "closed after a carriage return", "upload save.dat " + data + "\r",
            "upload of 'save.dat' cut off after 4001 characters" },
    };
    ASSERT_TRUE(console->listenOnTCP(0));
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("game/writable/save.dat", old);
        log.clear();
        const int client = connectTo(console->getListenPort());
        ASSERT_GE(client, 0);
        EXPECT_EQ(readUntil(client, "> "), "> ");
        EXPECT_EQ(send(client, c.sent.data(), c.sent.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.sent.size()));
        close(client);
        EXPECT_TRUE(eventually([this] { return console->getClientCount() == 0; }));
        EXPECT_TRUE(eventually([&] { return log.contains(c.logged); })) << c.logged;
        EXPECT_EQ(TempDir::read(writable + "save.dat"), old);
        EXPECT_EQ(writableEntries(), std::vector<std::string> { "save.dat" }) << "no temporary file stays behind";
    }

    for (const char* end : { "\n", "\r\n" }) {
        dir.write("game/writable/save.dat", old);
        const int client = connectTo(console->getListenPort());
        ASSERT_GE(client, 0);
        EXPECT_EQ(readUntil(client, "> "), "> ");
        const std::string line = "upload save.dat " + data + end;
        EXPECT_EQ(send(client, line.data(), line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(line.size()));
        EXPECT_EQ(readUntil(client, "> "), "> ");
        close(client);
        EXPECT_EQ(TempDir::read(writable + "save.dat"), fresh);
        EXPECT_EQ(writableEntries(), std::vector<std::string> { "save.dat" });
    }

    // A client that stops sending in the middle of its upload is dropped when
    // the receive timeout runs out, the save left as it was.
    dir.write("game/writable/save.dat", old);
    log.clear();
    const timeval shortWait { 0, 200 * 1000 };
    ASSERT_EQ(setsockopt(fds[0], SOL_SOCKET, SO_RCVTIMEO, &shortWait, sizeof shortWait), 0);
    const std::string stalled = "upload save.dat " + data.substr(0, 2000);
    EXPECT_EQ(send(fds[1], stalled.data(), stalled.size(), 0), static_cast<ssize_t>(stalled.size()));
    EXPECT_FALSE(console->serveLine(fds[0]));
    EXPECT_TRUE(log.contains("upload of 'save.dat' cut off after 2000 characters of data (the client stopped sending"));
    EXPECT_EQ(TempDir::read(writable + "save.dat"), old);
    EXPECT_EQ(writableEntries(), std::vector<std::string> { "save.dat" });
}

// A client sends ten of the longest swipes at once while the main thread runs
// nothing: the first is queued whole (32,769 touches fit in the bound), the
// others are refused whole, one line each. The main thread plays the swipe
// over as many frames as it takes, in order; then a swipe is accepted again.
TEST_F(ConsoleTest, SwipesPastTheQueueBoundAreRefusedWhole)
{
    ASSERT_TRUE(console->listenOnTCP(0));
    const int client = promptedClient(console->getListenPort());
    ASSERT_GE(client, 0);
    const std::string swipe = "touch swipe -16384 -16384 16384 16384\n";
    constexpr size_t kTouches = 32769;
    std::string lines;
    for (int i = 0; i < 10; ++i)
        lines += swipe;
    ASSERT_EQ(send(client, lines.data(), lines.size(), MSG_NOSIGNAL), static_cast<ssize_t>(lines.size()));
    std::string replies = "> ";
    for (int i = 1; i < 10; ++i)
        replies += "touch: too much work queued for the main thread (32769 waiting); try again later.\n> ";
    EXPECT_EQ(readUntil(client, replies), replies);
    EXPECT_EQ(console->getQueuedWork(), kTouches);

    view->clearTouches();
    for (int frame = 0; frame < 100000 && console->getQueuedWork() > 0; ++frame) {
        runQueued();
        ASSERT_EQ(view->touches().size() + console->getQueuedWork(), kTouches);
    }
    const std::vector<RecordingGLView::Touch>& touches = view->touches();
    ASSERT_EQ(touches.size(), kTouches) << "one swipe, whole";
    EXPECT_EQ(touches.front().phase, 'b');
    EXPECT_EQ(touches.back().phase, 'e');
    EXPECT_EQ(touches.back().x, 16384.0f);
    for (size_t i = 0; i + 1 < kTouches; ++i) {
        const RecordingGLView::Touch& t = touches[i];
        ASSERT_EQ(t.id, touches.back().id);
        ASSERT_EQ(t.phase, i == 0 ? 'b' : 'm') << i;
        ASSERT_EQ(t.x, -16384.0f + static_cast<float>(i)) << i;
        ASSERT_EQ(t.y, t.x) << i;
    }

    ASSERT_EQ(send(client, swipe.data(), swipe.size(), MSG_NOSIGNAL), static_cast<ssize_t>(swipe.size()));
    EXPECT_EQ(readUntil(client, "> "), "> ");
    EXPECT_EQ(console->getQueuedWork(), kTouches);
    close(client);
    for (int frame = 0; frame < 100000 && console->getQueuedWork() > 0; ++frame)
        runQueued();
    EXPECT_EQ(view->touches().size(), 2 * kTouches);
}

} // namespace
} // namespace calyx::test
