#pragma once

// Running script snippets through the real script host, and reading back what
// a conversion or a native raised or logged.

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/base/ScriptSupport.h"
#include "script/host/ScriptingCore.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#pragma GCC diagnostic ignored "-Wdangling-pointer"

namespace calyx::test {

// The engine log lines written while it lives (without "calyx: " and the
// newline).
class LogCapture {
public:
    LogCapture()
    {
        std::lock_guard<std::mutex> lock(mutex());
        captured().clear();
        setLogForwarder(&LogCapture::forward);
    }
    ~LogCapture() { setLogForwarder(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(mutex());
        return captured();
    }
    bool contains(const std::string& text) const
    {
        for (const std::string& line : lines()) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex());
        captured().clear();
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& captured()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    static void forward(const char* text)
    {
        std::string line(text);
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        std::lock_guard<std::mutex> lock(mutex());
        captured().push_back(line);
    }
};

// A fixture whose cases run inside the global realm of a script host made
// for the suite (with the given registrations added first) and installed as
// the engine's script engine, so that destroyed engine objects drop their
// script objects' links.
class ScriptHostFixture : public ::testing::Test {
protected:
    static void startHost(std::initializer_list<ScriptingCore::RegistrationCallback> registrations = {})
    {
        ScriptingCore* host = ScriptingCore::getInstance();
        for (ScriptingCore::RegistrationCallback callback : registrations)
            host->addRegistrationCallback(callback);
        ScriptEngineManager::getInstance()->setScriptEngine(host);
        host->createRuntimeAndContext();
    }
    // Deletes the host, which tears its context down.
    static void stopHost()
    {
        AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
        ScriptEngineManager::destroyInstance();
    }
    static void TearDownTestSuite() { stopHost(); }

    void SetUp() override
    {
        ScriptingCore* host = ScriptingCore::getInstance();
        ASSERT_NE(host->getContext(), nullptr);
        cx = host->getContext();
        global.emplace(cx, host->getGlobal());
        realm.emplace(cx, host->getGlobal());
    }
    void TearDown() override
    {
        if (cx && JS_IsExceptionPending(cx))
            JS_ClearPendingException(cx);
        realm.reset();
        global.reset();
    }

    // Evaluates a snippet in the global object. A thrown error is kept
    // pending (takeError reads it) and the answer is undefined.
    JS::Value eval(const std::string& code)
    {
        JS::CompileOptions options(cx);
        options.setFileAndLine("test", 1);
        JS::SourceText<mozilla::Utf8Unit> source;
        if (!source.init(cx, code.data(), code.size(), JS::SourceOwnership::Borrowed))
            return JS::UndefinedValue();
        JS::RootedValue result(cx);
        if (!JS::Evaluate(cx, options, source, &result))
            return JS::UndefinedValue();
        return result;
    }

    // The message of the pending exception (cleared), or "" when none is.
    std::string takeError()
    {
        if (!JS_IsExceptionPending(cx))
            return "";
        JS::RootedValue exception(cx);
        JS_GetPendingException(cx, &exception);
        JS_ClearPendingException(cx);
        if (exception.isObject()) {
            JS::RootedObject error(cx, &exception.toObject());
            JS::RootedValue message(cx);
            if (JS_GetProperty(cx, error, "message", &message) && message.isString())
                return toText(message);
        }
        return toText(exception);
    }

    // The snippet's value as text.
    std::string evalText(const std::string& code)
    {
        JS::RootedValue v(cx, eval(code));
        return toText(v);
    }

    std::string toText(JS::HandleValue v)
    {
        JS::RootedString str(cx, JS::ToString(cx, v));
        if (!str)
            return "";
        JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, str);
        return chars ? chars.get() : "";
    }

    JSContext* cx = nullptr;
    mozilla::Maybe<JS::RootedObject> global;
    mozilla::Maybe<JSAutoRealm> realm;
};

} // namespace calyx::test
