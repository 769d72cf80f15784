#pragma once

#include "engine/core/view/Application.h"
#include "script/host/ScriptingCore.h"

#include <vector>

// One binding registration the launch hands the script host.
struct LaunchRegistration {
    const char* name; // the registration function's name
    ScriptingCore::RegistrationCallback callback;
};

// The binding registrations, in the order the launch hands them over: the
// order in which natives replace each other and parents' prototypes exist.
const std::vector<LaunchRegistration>& launchRegistrations();

// The game's application object: its launch hook prepares the director,
// the search paths and the frame rate and starts the game. One instance at a
// time; the host creates it before launching. Main thread only.
class AppDelegate : public calyx::Application {
public:
    AppDelegate() = default;
    // Destroys the script engine holder first; the bases then destroy the
    // autorelease pool stack.
    ~AppDelegate() override;

    // The launch sequence; always answers true.
    bool applicationDidFinishLaunching() override;
    // Stops the animation, sends "game_on_hide", pauses music and effects.
    void applicationDidEnterBackground() override;
    // Starts the animation, sends "game_on_show", resumes music and effects.
    void applicationWillEnterForeground() override;

    // Whether the boot script or "main.js" failed to run or is not a regular
    // file (a folder, a pipe, a device: "main.js" is then not run), or any
    // script error reached the host since (the player's exit status).
    bool scriptsFailed() const;

    // The name of the view the launch creates when the director has none.
    static constexpr const char* kDefaultViewName = "QuillonGames";

private:
    bool _mainFailed = false;
    bool _startFailed = false;
};
