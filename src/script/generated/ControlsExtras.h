#pragma once

// What the extension control natives need beyond the engine's own
// declarations: the controls that load their parts from image files take C
// strings, which scripts hand over as strings.

#include "engine/controls/ControlPotentiometer.h"
#include "engine/controls/ControlSlider.h"

#include <string>

namespace calyx::script {

inline extension::ControlSlider* sliderFromFiles(
    const std::string& background, const std::string& progress, const std::string& thumb)
{
    return extension::ControlSlider::create(background.c_str(), progress.c_str(), thumb.c_str());
}

inline extension::ControlSlider* sliderFromFiles(
    const std::string& background, const std::string& progress, const std::string& thumb, const std::string& selected)
{
    return extension::ControlSlider::create(background.c_str(), progress.c_str(), thumb.c_str(), selected.c_str());
}

inline extension::ControlPotentiometer* potentiometerFromFiles(
    const std::string& track, const std::string& progress, const std::string& thumb)
{
    return extension::ControlPotentiometer::create(track.c_str(), progress.c_str(), thumb.c_str());
}

} // namespace calyx::script
