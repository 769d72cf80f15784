#pragma once

// A fresh script host per test with the generated "cc" module (and, when a
// suite asks, more registration callbacks) registered, a game folder in a
// temporary directory, and helpers to run snippets, check failing calls and
// reach the engine objects behind script variables. Variants add the
// hand-written natives and a director over a headless GL context.

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/base/ScriptSupport.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/rendering/Image.h"
#include "engine/scene/Node.h"
#include "script/ScriptTestSupport.h"
#include "script/generated/jsb_calyx_auto.h"
#include "script/host/Binding.h"
#include "script/host/ScriptingCore.h"
#include "script/manual/SpecificsRegistration.h"
#include "support/DirectorFixture.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#pragma GCC diagnostic ignored "-Wdangling-pointer"

namespace calyx::test {

// The engine log as the binding suites read it.
class LogLines : public LogCapture {
public:
    std::vector<std::string> all() const { return lines(); }
};

// How the generated natives' first log line of a failure starts; hand-written
// natives name their own source file after "File ".
inline constexpr const char* kGeneratedLogSource
    = "jsb: ERROR: File frameworks/js-bindings/bindings/auto/jsb_calyx_auto: Line: ";

// A script call that fails: the message it raises and the two log lines (the
// source line naming the native, then the message) it writes, if any.
struct FailureCase {
    const char* code;
    const char* raised; // the thrown message, without "Error: "
    const char* loggedNative; // null: no log line at all
    const char* loggedMessage = nullptr; // the second log line where it is not `raised`
};

// A snippet and the text of its value.
struct Answer {
    const char* code;
    const char* answer;
};

// Saves an 8 x 8 picture at `path`: the left half opaque red, the right half
// opaque blue.
inline bool saveHalvesPicture(const std::string& path)
{
    std::vector<unsigned char> pixels;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool left = x < 4;
            pixels.insert(pixels.end(),
                { static_cast<unsigned char>(left ? 255 : 0), 0, static_cast<unsigned char>(left ? 0 : 255), 255 });
        }
    }
    auto* image = new Image();
    const bool saved = image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 8, 8, 8)
        && image->saveToFile(path, false);
    image->release();
    return saved;
}

using Registration = void (*)(JSContext*, JS::HandleObject);

// A fresh host per test with the generated module registered.
class BindingsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        FileUtils::getInstance()->setSearchPaths({ game.path() });
        std::vector<Registration> registrations { js_calyx_register_all };
        for (Registration callback : moreRegistrations())
            registrations.push_back(callback);
        host = installScriptHost(registrations);
        host->createRuntimeAndContext();
        log.clear();
    }
    void TearDown() override { uninstallScriptHost(); }

    // Registration callbacks run after the generated module's, in order.
    virtual std::vector<Registration> moreRegistrations() const { return {}; }

    JSContext* cx() const { return host->getContext(); }
    void endFrame() { AutoreleasePoolStack::getInstance()->getCurrentPool()->clear(); }

    // Evaluates a snippet: its value as text, "Error: <message>" for a thrown
    // error (cleared) or "uncatchable" for a stop without an exception.
    std::string run(const std::string& code) { return runSnippet(host, code); }

    std::string text(JS::HandleValue value) { return scriptText(cx(), value); }

    // Runs each case on a cleared log and checks what it raised and logged;
    // `logSource` is how the first log line starts.
    void expectFailures(const std::vector<FailureCase>& cases, const char* logSource = kGeneratedLogSource)
    {
        for (const FailureCase& c : cases) {
            SCOPED_TRACE(c.code);
            log.clear();
            EXPECT_EQ(run(c.code), std::string("Error: ") + c.raised);
            const std::vector<std::string> lines = log.all();
            if (!c.loggedNative) {
                EXPECT_TRUE(lines.empty()) << lines.front();
                continue;
            }
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_EQ(lines[0].rfind(logSource, 0), 0u) << lines[0];
            EXPECT_NE(lines[0].find(std::string(", Function: ") + c.loggedNative), std::string::npos) << lines[0];
            EXPECT_EQ(lines[1], c.loggedMessage ? c.loggedMessage : c.raised);
        }
    }

    void expectAnswers(const std::vector<Answer>& cases)
    {
        for (const Answer& c : cases)
            EXPECT_EQ(run(c.code), c.answer) << c.code;
    }

    // The engine node behind a global script variable.
    template <class T = Node> T* native(const char* variable)
    {
        JS::RootedObject global(cx(), host->getGlobal());
        JSAutoRealm realm(cx(), global);
        JS::RootedValue value(cx());
        if (!JS_GetProperty(cx(), global, variable, &value) || !value.isObject())
            return nullptr;
        return jsb::linkedAs<T>(&value.toObject());
    }

    TempDir game;
    LogLines log;
    ScriptingCore* host = nullptr;
};

// The fixture with the hand-written natives registered after the generated
// module.
class SpecificsBindingsFixture : public BindingsFixture {
protected:
    std::vector<Registration> moreRegistrations() const override { return { calyx_specifics_register_all }; }
};

// `Base` over a fresh director drawing into a Width x Height headless GL
// context that the whole suite shares.
template <int Width, int Height, class Base = BindingsFixture> class DirectorGLBindingsFixture : public Base {
protected:
    static void SetUpTestSuite() { context = openDirectorGLSession(Width, Height); }
    static void TearDownTestSuite() { closeDirectorGLSession(context); }

    void SetUp() override
    {
        ASSERT_TRUE(context && context->ok()) << (context ? context->error() : "no context");
        context->makeCurrent();
        Base::SetUp();
    }

    inline static GLTestContext* context = nullptr;
};

} // namespace calyx::test
