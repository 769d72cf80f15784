#pragma once

// A script host installed as the script engine for the length of one
// benchmark.

#include "engine/base/AutoreleasePool.h"
#include "engine/base/ScriptSupport.h"
#include "engine/platform/files/FileUtils.h"
#include "script/host/Binding.h"
#include "script/host/ScriptingCore.h"

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <system_error>
#include <unistd.h>

namespace calyx::bench {

// A script host installed as the script engine with the given registration
// callbacks, its game folder a fresh temporary directory. Torn down with the
// benchmark that made it: no script engine may be alive when the process
// exits.
class BenchScriptHost {
public:
    using Registration = void (*)(JSContext*, JS::HandleObject);

    explicit BenchScriptHost(std::initializer_list<Registration> registrations)
    {
        dir = std::filesystem::temp_directory_path() / ("calyx-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        FileUtils::getInstance()->setSearchPaths({ dir.string() + "/" });
        host = ScriptingCore::getInstance();
        for (Registration registration : registrations)
            host->addRegistrationCallback(registration);
        ScriptEngineManager::getInstance()->setScriptEngine(host);
        host->createRuntimeAndContext();
    }
    ~BenchScriptHost()
    {
        endFrame();
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    BenchScriptHost(const BenchScriptHost&) = delete;
    BenchScriptHost& operator=(const BenchScriptHost&) = delete;

    // Evaluates a snippet as a top-level script; false after reporting what
    // it threw.
    bool run(const std::string& code)
    {
        JSContext* cx = host->getContext();
        JS::RootedObject global(cx, host->getGlobal());
        JSAutoRealm realm(cx, global);
        JS::CompileOptions options(cx);
        options.setFileAndLine("bench.js", 1);
        JS::SourceText<mozilla::Utf8Unit> source;
        if (!source.init(cx, code.data(), code.size(), JS::SourceOwnership::Borrowed))
            return false;
        JS::RootedValue result(cx);
        ScriptingCore::ScriptCallScope scope(host);
        const bool ok = JS::Evaluate(cx, options, source, &result);
        if (!ok)
            ScriptingCore::reportPendingException(cx);
        return ok;
    }

    // Makes the engine object's script object the global `name`.
    template <class T> void expose(const char* name, T* object)
    {
        JSContext* cx = host->getContext();
        JS::RootedObject global(cx, host->getGlobal());
        JSAutoRealm realm(cx, global);
        JS::RootedValue value(cx, getJSObject<T>(cx, object));
        JS_SetProperty(cx, global, name, value);
    }

    // Writes a file into the game folder.
    void write(const std::string& name, const std::string& bytes)
    {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }

    // Ends the frame: what it autoreleased goes.
    static void endFrame() { AutoreleasePoolStack::getInstance()->getCurrentPool()->clear(); }

    std::filesystem::path dir;
    ScriptingCore* host = nullptr;
};

} // namespace calyx::bench
