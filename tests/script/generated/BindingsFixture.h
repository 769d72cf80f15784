#pragma once

// A fresh script host per test with the generated "cc" module (and, when a
// suite asks, more registration callbacks) registered, a game folder in a
// temporary directory, and helpers to run snippets and reach the engine
// objects behind script variables.

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/base/ScriptSupport.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/Node.h"
#include "script/generated/jsb_calyx_auto.h"
#include "script/host/Binding.h"
#include "script/host/ScriptingCore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#pragma GCC diagnostic ignored "-Wdangling-pointer"

namespace calyx::test {


// Engine log lines written while it lives.
class LogLines {
public:
    LogLines()
    {
        std::lock_guard<std::mutex> lock(mutex());
        lines().clear();
        setLogForwarder(&LogLines::forward);
    }
    ~LogLines() { setLogForwarder(nullptr); }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex());
        lines().clear();
    }
    std::vector<std::string> all() const
    {
        std::lock_guard<std::mutex> lock(mutex());
        return lines();
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> l;
        return l;
    }
    static void forward(const char* text)
    {
        std::lock_guard<std::mutex> lock(mutex());
        std::string line(text);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        lines().push_back(line);
    }
};

// A fresh host per test with the generated module registered.
class BindingsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        FileUtils::getInstance()->setSearchPaths({ game.path() });
        host = ScriptingCore::getInstance();
        host->addRegistrationCallback(js_calyx_register_all);
        for (auto callback : moreRegistrations())
            host->addRegistrationCallback(callback);
        ScriptEngineManager::getInstance()->setScriptEngine(host);
        host->createRuntimeAndContext();
        log.clear();
    }
    void TearDown() override
    {
        endFrame();
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
        ScriptEngineManager::destroyInstance();
    }

    // Registration callbacks run after the generated module's, in order.
    virtual std::vector<void (*)(JSContext*, JS::HandleObject)> moreRegistrations() const { return {}; }

    JSContext* cx() const { return host->getContext(); }
    void endFrame() { AutoreleasePoolStack::getInstance()->getCurrentPool()->clear(); }

    // Evaluates a snippet: its value as text, "Error: <message>" for a thrown
    // error (cleared) or "uncatchable" for a stop without an exception.
    std::string run(const std::string& code)
    {
        JSContext* c = cx();
        JS::RootedObject global(c, host->getGlobal());
        JSAutoRealm realm(c, global);
        JS::CompileOptions options(c);
        options.setFileAndLine("test.js", 1);
        JS::SourceText<mozilla::Utf8Unit> source;
        if (!source.init(c, code.data(), code.size(), JS::SourceOwnership::Borrowed))
            return "init failed";
        JS::RootedValue result(c);
        ScriptingCore::ScriptCallScope scope(host);
        if (!JS::Evaluate(c, options, source, &result)) {
            if (!JS_IsExceptionPending(c))
                return "uncatchable";
            JS::RootedValue exception(c);
            JS_GetPendingException(c, &exception);
            JS_ClearPendingException(c);
            if (exception.isObject()) {
                JS::RootedObject error(c, &exception.toObject());
                JS::RootedValue message(c);
                if (JS_GetProperty(c, error, "message", &message) && message.isString())
                    return "Error: " + text(message);
            }
            return "Error: " + text(exception);
        }
        return text(result);
    }

    std::string text(JS::HandleValue value)
    {
        JS::RootedString str(cx(), JS::ToString(cx(), value));
        if (!str)
            return "";
        JS::UniqueChars chars = JS_EncodeStringToUTF8(cx(), str);
        return chars ? chars.get() : "";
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

} // namespace calyx::test
