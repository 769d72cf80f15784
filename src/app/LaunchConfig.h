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

// The launch configuration read from the game's "config.json". Of its fields
// only the landscape flag is consulted (by the root view controller); the
// others are kept for the game. Created on first use and never destroyed.
// Main thread only.
class LaunchConfig {
public:
    static LaunchConfig* getInstance();

    // Reads "config.json" along the search paths. A missing file, a text that
    // is not a JSON object or members of the wrong kind leave the defaults
    // (logged when the text is not JSON); it never fails the launch.
    void readConfigFile();

    bool isLandscape() const { return _isLandscape; }
    bool isRead() const { return _isRead; }
    // Width is always the larger of the two.
    const calyx::Size& getInitViewSize() const { return _initViewSize; }
    const std::string& getInitViewName() const { return _viewName; }
    const std::string& getEntryFile() const { return _entryFile; }
    const std::vector<ScreenSizeEntry>& getScreenSizes() const { return _screenSizeArray; }

    // Back to the defaults, as before any read (for tests).
    void reset();

private:
    LaunchConfig();

    std::vector<ScreenSizeEntry> _screenSizeArray;
    calyx::Size _initViewSize;
    std::string _viewName;
    std::string _entryFile;
    bool _isLandscape = true;
    bool _isRead = false;
    rapidjson::Document _docRootjson;
};
