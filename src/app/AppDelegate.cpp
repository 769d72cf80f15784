#include "app/AppDelegate.h"

#include "app/StopSignals.h"
#include "common/QilCommon.h"
#include "common/QilResUpdate.h"
#include "engine/audio/SimpleAudioEngineFacade.h"
#include "engine/base/ScriptSupport.h"
#include "engine/ccb-reader/CCBReader.h"
#include "engine/ccb-reader/CCBTimelineActions.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/view/GLViewImpl.h"
#include "engine/hot-update/Installation.h"
#include "engine/network/SocketFailureLog.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/platform/files/RegularFile.h"
#include "engine/scene/Scene.h"
#include "plugins/FacebookAgent.h"
#include "plugins/PluginManager.h"
#include "script/generated/jsb_calyx_auto.h"
#include "script/generated/jsb_calyx_builder_auto.h"
#include "script/generated/jsb_calyx_extension_auto.h"
#include "script/generated/jsb_calyx_ui_auto.h"
#include "script/host/ScriptingCore.h"
#include "script/manual/ExtensionNatives.h"
#include "script/manual/GLNatives.h"
#include "script/manual/LocalStorageNatives.h"
#include "script/manual/ReaderNatives.h"
#include "script/manual/SocketIONatives.h"
#include "script/manual/SpecificsRegistration.h"
#include "script/manual/WebSocketNatives.h"
#include "script/manual/XMLHttpRequestNatives.h"
#include "script/plugin/PluginxNatives.h"
#include "script/qil/QilNatives.h"

#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// What stands at `path` when it exists and is not a regular file ("a
// folder", "a named pipe", ...); null for a regular file or nothing. A path
// the search did not resolve comes back relative and names nothing here.
const char* nonFileKind(const std::string& path)
{
    struct stat info;
    if (path.empty() || path[0] != '/' || ::stat(path.c_str(), &info) != 0)
        return nullptr;
    return calyx::platform::nonFileKind(info.st_mode);
}

} // namespace

AppDelegate::~AppDelegate()
{
    calyx::ScriptEngineManager::destroyInstance();
    // The sockets' failure counts beside the script errors' the script host
    // told as it went.
    calyx::network::flushFailures();
    // The plug-ins outlive the script runtime that used them, not the game.
    calyx::plugin::FacebookAgent::destroyInstance();
    calyx::plugin::PluginManager::end();
}

// The engine module, the extension module, the engine's hand-written
// natives, the extension's hand-written natives, local storage, the "gl"
// natives, the builder module, the reader's hand-written natives, the plug-in
// protocols, the plug-in natives, the ui module, XMLHttpRequest, WebSocket,
// SocketIO and the common library.
const std::vector<LaunchRegistration>& launchRegistrations()
{
#define CALYX_REGISTRATION(function)                                                                                   \
    LaunchRegistration                                                                                                 \
    {                                                                                                                  \
#function, function                                                                                            \
    }
    static const std::vector<LaunchRegistration> registrations {
        CALYX_REGISTRATION(js_calyx_register_all),
        CALYX_REGISTRATION(js_calyx_extension_register_all),
        CALYX_REGISTRATION(calyx_specifics_register_all),
        CALYX_REGISTRATION(jsb_calyx_extension_manual_register_all),
        CALYX_REGISTRATION(js_bindings_system_functions_register_all),
        CALYX_REGISTRATION(jsb_opengl_register_all),
        CALYX_REGISTRATION(js_calyx_builder_register_all),
        CALYX_REGISTRATION(js_bindings_ccbreader_register_all),
        CALYX_REGISTRATION(js_pluginx_protocols_register_all),
        CALYX_REGISTRATION(jsb_pluginx_manual_register_all),
        CALYX_REGISTRATION(js_calyx_ui_register_all),
        CALYX_REGISTRATION(js_xmlhttprequest_register_all),
        CALYX_REGISTRATION(jsb_websocket_register_all),
        CALYX_REGISTRATION(jsb_socketio_register_all),
        CALYX_REGISTRATION(jsb_qil_common_register_all),
    };
#undef CALYX_REGISTRATION
    return registrations;
}

bool AppDelegate::applicationDidFinishLaunching()
{
    calyx::Director* director = calyx::Director::getInstance();
    calyx::GLView* glview = director->getOpenGLView();

    director->setProjection(calyx::Director::Projection::_2D);

    if (!glview) {
        glview = calyx::GLViewImpl::createWithViewRect(kDefaultViewName, calyx::Rect(0, 0, 960, 640), 1.0f);
        if (glview)
            director->setOpenGLView(glview);
    }

    // Added here as they join the engine, in this order: the scene-file reader's
    // resolution scale (1.0), then the update object's installation of a
    // downloaded package (checkLocalUpdate).
    calyxbuilder::CCBReader::setResolutionScale(1.0f);
    // Scene-document sound keyframes obey the common library's sound switch.
    calyxbuilder::CCBSoundEffect::setSoundSwitch(
        [] { return calyx::common::QilCommon::getInstance()->isSoundEnabled(); });
    calyx::FileUtils* files = calyx::FileUtils::getInstance();
    // A hot update the last run left half installed (the process killed, or
    // stopped by a signal whose grace ended while its files moved) is
    // finished, or undone, before anything reads the writable folder: no
    // script ever sees two versions at once.
    calyx::extension::Installation::recoverUnder(files->getWritablePath());
    calyx::common::QilResUpdate::getInstance()->checkLocalUpdate();

    std::vector<std::string> searchPaths = files->getSearchPaths();
    const std::string writable = files->getWritablePath();
    searchPaths.insert(searchPaths.begin(), "res");
    searchPaths.insert(searchPaths.begin(), writable);
    searchPaths.insert(searchPaths.begin(), writable + "update/");
    files->setSearchPaths(searchPaths);

    director->setAnimationInterval(1.0 / 60);

    ScriptingCore* host = ScriptingCore::getInstance();
    for (const LaunchRegistration& registration : launchRegistrations())
        host->addRegistrationCallback(registration.callback);
    // A missing script is not an error the script engine reports, so say it
    // here. A script's name taken by a folder, a pipe or a device fails the
    // start: the engine would read nothing from it and run an empty script.
    bool mainUnusable = false;
    for (const char* script : { "script/jsb_boot.js", "main.js" }) {
        const std::string name(script);
        const std::string bytecode = name.substr(0, name.size() - 3) + ".jsc";
        if (!files->isFileExist(name) && !files->isFileExist(bytecode)) {
            calyx::logMessage("the game has no %s (nor its .jsc form)", script);
            continue;
        }
        for (const std::string& form : { name, bytecode }) {
            const std::string path = files->fullPathForFilename(form);
            if (const char* kind = nonFileKind(path)) {
                calyx::logMessage("%s is %s, not a script file; the game cannot start", path.c_str(), kind);
                _startFailed = true;
                mainUnusable = mainUnusable || name == "main.js";
            }
        }
    }
    // Runs "script/jsb_boot.js" before the engine knows the host.
    host->start();
    calyx::ScriptEngineManager::getInstance()->setScriptEngine(host);
    // A stop signal that came while the game started ends the run here: the
    // game's own scripts do not begin only to be cut short.
    const bool stopping = calyx::app::StopSignals::stopRequested();
    if (stopping)
        calyx::logMessage("a stop signal came while the game started; main.js is not run");
    else
        _mainFailed = mainUnusable || !host->runScriptFile("main.js");
    // A game whose scripts start no scene shows an empty one.
    if (director->getSceneStackSize() == 0)
        director->runWithScene(calyx::Scene::create());

    // The update object's server check (checkServerUpdate) comes last, once
    // the common library exists.
    if (!stopping)
        calyx::common::QilResUpdate::getInstance()->checkServerUpdate();
    return true;
}

bool AppDelegate::scriptsFailed() const
{
    ScriptingCore* host = ScriptingCore::peekInstance();
    if (!host)
        return _startFailed;
    return _startFailed || host->bootFailed() || _mainFailed || host->scriptErrorCount() > 0;
}

void AppDelegate::applicationDidEnterBackground()
{
    calyx::Director* director = calyx::Director::getInstance();
    director->stopAnimation();
    director->getEventDispatcher()->dispatchCustomEvent("game_on_hide");
    if (CalyxSound::SimpleAudioEngine* audio = CalyxSound::SimpleAudioEngine::getInstance()) {
        audio->pauseBackgroundMusic();
        audio->pauseAllEffects();
    }
}

void AppDelegate::applicationWillEnterForeground()
{
    calyx::Director* director = calyx::Director::getInstance();
    director->startAnimation();
    director->getEventDispatcher()->dispatchCustomEvent("game_on_show");
    if (CalyxSound::SimpleAudioEngine* audio = CalyxSound::SimpleAudioEngine::getInstance()) {
        audio->resumeBackgroundMusic();
        audio->resumeAllEffects();
    }
}
