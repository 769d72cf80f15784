#pragma once

// The plug-in script module ("plugin" on the global): the script classes of
// the plug-in fronts and managers, "PluginParam", the calls of plug-in
// methods by name, listener objects and the natives that take a per-call
// callback.

#include "script/host/ScriptEngineHeaders.h"

namespace calyx::plugin {
class PluginProtocol;
}

// The classes of the fronts, the agent and the plug-in manager, with their
// prototypes; first of the two.
void js_pluginx_protocols_register_all(JSContext* cx, JS::HandleObject global);
// The hand-written natives on those prototypes and the class "PluginParam";
// registered right after the classes.
void jsb_pluginx_manual_register_all(JSContext* cx, JS::HandleObject global);

// The script object of a plug-in front (made once, with the prototype of its
// dynamic class, and kept while the link lives); null for a null plug-in.
JSObject* js_pluginx_get_or_create_proxy(JSContext* cx, calyx::plugin::PluginProtocol* plugin);
