#pragma once

// The script object "qil" and its class "Common", which scripts reach as
// qil.Common.getInstance(): the common library's services (QilCommon.h) for
// the game's scripts. Scripts put their own qil.getConfig(key) beside it,
// which the library calls back for "AppName", "AppAlias" and
// "AppDefaultClass" through the script caller that registering installs
// (QilCommon::setScriptCaller).
//
// The natives find the common object behind `this` (else they log and raise
// "Invalid Native Object"), check their argument count (raising "wrong
// number of arguments: <given>, was expecting <count>", the minimum for
// requestServer and downloadImage) and convert their arguments (else they log
// and raise "Error processing arguments"; numbers that are not numbers
// included). `new qil.Common()` gives no object.

#include "script/host/ScriptEngineHeaders.h"

// Defines "Common" on the global "qil", which it makes when absent; a "qil"
// the scripts defined earlier keeps its members. Registered last. Installs
// the common library's script caller first, whatever else fails.
void jsb_qil_common_register_all(JSContext* cx, JS::HandleObject global);

// Defines the class "Common" in `qil`.
void js_qil_Common_register(JSContext* cx, JS::HandleObject qil);
