#include "app/AppDelegate.h"

#include "engine/audio/SimpleAudioEngine.h"
#include "engine/base/ScriptSupport.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/GLViewImpl.h"
#include "engine/scene/Scene.h"

#include <string>
#include <vector>

AppDelegate::~AppDelegate()
{
    calyx::ScriptEngineManager::destroyInstance();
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

    // Later issues add here, in this order: the scene-file reader's
    // resolution scale (1.0), then the update object's installation of a
    // downloaded package (checkLocalUpdate).

    calyx::FileUtils* files = calyx::FileUtils::getInstance();
    std::vector<std::string> searchPaths = files->getSearchPaths();
    const std::string writable = files->getWritablePath();
    searchPaths.insert(searchPaths.begin(), "res");
    searchPaths.insert(searchPaths.begin(), writable);
    searchPaths.insert(searchPaths.begin(), writable + "update/");
    files->setSearchPaths(searchPaths);

    director->setAnimationInterval(1.0 / 60);

    // Later issues add here, in this order: the fifteen binding registration
    // functions handed to the script host, starting the host (which runs
    // "script/jsb_boot.js"), installing it as the script engine and running
    // "main.js". Until the script host exists the game shows an empty scene.
    director->runWithScene(calyx::Scene::create());

    // A later issue adds here the update object's server check (checkServerUpdate).
    return true;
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
