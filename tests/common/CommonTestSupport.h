#pragma once

// A game for the common library's tests: a bundle and a writable folder of
// their own, the script host with "qil" registered and a qil.getConfig
// answering ALIAS for "AppAlias", and the tests' HTTP server whose package
// server serves files the test puts under packageDir().

#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "engine/network/HttpClient.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/platform/files/StoragePaths.h"
#include "script/ScriptTestSupport.h"
#include "script/qil/QilNatives.h"
#include "support/LocalHttpServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace calyx::test {

class CommonFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        serverFiles = new TempDir();
        LocalHttpServer::Options options;
        options.root = serverFiles->path();
        server = new LocalHttpServer(options);
    }
    static void TearDownTestSuite()
    {
        network::HttpClient::destroyInstance();
        delete server;
        delete serverFiles;
    }
    void SetUp() override
    {
        ASSERT_TRUE(server->running());
        platform::setStoragePaths({ bundle.path(), writable.path() });
        FileUtils::destroyInstance();
        writeInfo("1.2");
        host = installScriptHost({ jsb_qil_common_register_all });
        host->createRuntimeAndContext();
        setAlias("game");
    }
    void TearDown() override
    {
        uninstallScriptHost();
        FileUtils::destroyInstance();
        platform::setStoragePaths({});
    }

    // The bundle's "Info.plist": the version and the package server (the
    // local one when none is given).
    void writeInfo(const std::string& version, const std::string& packageServer = "")
    {
        bundle.write("Info.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
            "<key>CFBundleVersion</key><string>"
                + version + "</string>\n<key>QilPackageServer</key><string>"
                + (packageServer.empty() ? server->url("") : packageServer) + "</string>\n</dict></plist>\n");
        FileUtils::getInstance()->purgeCachedEntries();
    }
    // What the scripts' qil.getConfig answers for "AppAlias".
    void setAlias(const std::string& alias)
    {
        run("var qil = this.qil; qil.getConfig = function (key) { return key === 'AppAlias' ? '" + alias
            + "' : 'config:' + key; };");
    }
    std::string run(const std::string& code) { return runSnippet(host, code); }

    static std::string packageDir() { return serverFiles->path() + "package/"; }
    static std::string packageUrl(const std::string& name) { return "/package/" + name; }

    // Runs the main thread's queued work until `done` holds (or 30 s).
    static bool pumpUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            Director::getInstance()->getScheduler()->update(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // Runs the queued work for a while (answers that arrive meanwhile are
    // handled).
    static void pumpFor(std::chrono::milliseconds span)
    {
        const auto end = std::chrono::steady_clock::now() + span;
        pumpUntil([&] { return std::chrono::steady_clock::now() >= end; });
    }

    static TempDir* serverFiles;
    static LocalHttpServer* server;
    TempDir bundle;
    TempDir writable;
    ScriptingCore* host = nullptr;
};

inline TempDir* CommonFixture::serverFiles = nullptr;
inline LocalHttpServer* CommonFixture::server = nullptr;

} // namespace calyx::test
