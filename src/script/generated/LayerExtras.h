#pragma once

// Checks the layer and menu natives make before they reach the engine.

#include "engine/menus/MenuItemToggle.h"
#include "engine/scene/Layer.h"
#include "script/host/Binding.h"

namespace calyx::script {

// A multiplex switches only to a layer it holds: an index outside its list,
// or an entry released by switchToAndReleaseMe, raises "<native> : index out
// of range" and leaves the shown layer as it is.
inline bool multiplexCanSwitch(jsb::Call& call, LayerMultiplex* self, int n)
{
    if (self->getLayerAt(n) != nullptr)
        return true;
    return call.fail("index out of range", jsb::Report::RaisedPrefixed);
}

// A toggle selects only one of its sub-items; see multiplexCanSwitch.
inline bool toggleCanSelect(jsb::Call& call, MenuItemToggle* self, unsigned int index)
{
    if (index < static_cast<size_t>(self->getSubItems().size()))
        return true;
    return call.fail("index out of range", jsb::Report::RaisedPrefixed);
}

} // namespace calyx::script
