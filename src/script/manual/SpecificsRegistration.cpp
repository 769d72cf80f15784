#include "script/manual/SpecificsRegistration.h"

#include "script/host/ScriptScheduling.h"
#include "script/manual/EventListenerNatives.h"

void calyx_specifics_register_all(JSContext* cx, JS::HandleObject global)
{
    // Each group of natives registers itself; a group whose classes are
    // missing logs and leaves the others working.
    jsb_register_host_natives(cx, global);
    jsb_register_event_listener_natives(cx, global);
    jsb_register_console_natives(cx, global);
}
