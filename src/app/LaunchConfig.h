#pragma once

#include "engine/math/Geometry.h"

#include <rapidjson/document.h>

#include <string>
#include <vector>

// One "simulator_screen_size" entry of "config.json".
struct ScreenSizeEntry {
    std::string title;
    int width = 0;
    int height = 0;
};

// The launch configuration read from the game's "config.json". The player
// takes its default surface size from it and the root view controller its
// landscape flag; the other fields are kept for the game. Created on first
// use and never destroyed. Main thread only.
class LaunchConfig {
public:
    static LaunchConfig* getInstance();

    // Reads "config.json" along the search paths. A missing file, a text that
    // is not a JSON object or members of the wrong kind leave the defaults
    // (logged when the text is not JSON, and for each member of "init_cfg"
    // of the wrong kind, naming it and what was found); it never fails the
    // launch.
    void readConfigFile();

    bool isLandscape() const { return _isLandscape; }
    bool isRead() const { return _isRead; }
    // Width is always the larger of the two.
    const calyx::Size& getInitViewSize() const { return _initViewSize; }
    // "init_cfg"'s width and height as written (not turned), or 0x0 unless
    // both are whole numbers.
    const calyx::Size& getConfiguredSize() const { return _configuredSize; }
    const std::string& getInitViewName() const { return _viewName; }
    const std::string& getEntryFile() const { return _entryFile; }
    const std::vector<ScreenSizeEntry>& getScreenSizes() const { return _screenSizeArray; }

    // Back to the defaults, as before any read (for tests).
    void reset();

private:
    LaunchConfig();

    std::vector<ScreenSizeEntry> _screenSizeArray;
    calyx::Size _initViewSize;
    calyx::Size _configuredSize;
    std::string _viewName;
    std::string _entryFile;
    bool _isLandscape = true;
    bool _isRead = false;
    rapidjson::Document _docRootjson;
};
