#pragma once

// Running script snippets through the real script host, and reading back what
// a conversion or a native raised or logged.

#include "script/ScriptTestSupport.h"
#include "script/host/ScriptingCore.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#pragma GCC diagnostic ignored "-Wdangling-pointer"

namespace calyx::test {

// A fixture whose cases run inside the global realm of a script host made
// for the suite (with the given registrations added first) and installed as
// the engine's script engine, so that destroyed engine objects drop their
// script objects' links.
class ScriptHostFixture : public ::testing::Test {
protected:
    static void startHost(std::initializer_list<ScriptingCore::RegistrationCallback> registrations = {})
    {
        installScriptHost(registrations)->createRuntimeAndContext();
    }
    // Deletes the host, which tears its context down.
    static void stopHost() { uninstallScriptHost(); }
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
        JS::RootedValue result(cx);
        if (!evaluateSnippet(cx, code, "test", &result))
            return JS::UndefinedValue();
        return result;
    }

    // The message of the pending exception (cleared), or "" when none is.
    std::string takeError() { return takeScriptError(cx); }

    // The snippet's value as text.
    std::string evalText(const std::string& code)
    {
        JS::RootedValue v(cx, eval(code));
        return toText(v);
    }

    std::string toText(JS::HandleValue v) { return scriptText(cx, v); }

    JSContext* cx = nullptr;
    mozilla::Maybe<JS::RootedObject> global;
    mozilla::Maybe<JSAutoRealm> realm;
};

} // namespace calyx::test
