#include "script/manual/SpecificsRegistration.h"

#include "script/manual/ActionNatives.h"
#include "script/manual/ComponentNatives.h"
#include "script/manual/CoreNatives.h"
#include "script/manual/EventListenerNatives.h"
#include "script/manual/FileNatives.h"
#include "script/manual/LabelNatives.h"
#include "script/manual/MenuNatives.h"
#include "script/manual/NodeGridNatives.h"
#include "script/manual/PlistParserNatives.h"
#include "script/manual/PointMathNatives.h"
#include "script/manual/RenderTextureNatives.h"
#include "script/manual/ScheduleNatives.h"
#include "script/manual/SpecificsSupport.h"
#include "script/manual/TMXNatives.h"
#include "script/manual/TouchNatives.h"

// Each area registers its own natives with one call, in this order. The order
// matters only where two calls define on the same object: a later definition
// of a name replaces an earlier one, as these all replace the generated
// natives of the same names. A class that is not registered is skipped with a
// log line; the others go on.
void calyx_specifics_register_all(JSContext* cx, JS::HandleObject global)
{
    // The generated registration made "cc" already; it is made here only when
    // this runs alone.
    JS::RootedObject cc(cx);
    ensure_namespace_object(cx, global, "cc", &cc);

    const char* const caller = "calyx_specifics_register_all";
    jsb_register_core_natives(cx, global);
    jsb_register_component_natives();
    jsb_register_touch_delegate(cx, cc);
    JS::RootedObject nodeProto(cx, jsb_specifics_prototype(cx, global, "Node", caller));
    JS::RootedObject schedulerProto(cx, jsb_specifics_prototype(cx, global, "Scheduler", caller));
    jsb_register_schedule_natives(cx, nodeProto, schedulerProto);

    JS::RootedObject fileUtils(cx, jsb_specifics_prototype(cx, global, "FileUtils", caller));
    jsb_register_file_natives(cx, fileUtils);

    jsb_register_event_listener_natives(cx, global);
    jsb_register_action_natives(cx, global);
    jsb_register_label_natives(cx, global);
    jsb_register_menu_natives(cx, global);
    jsb_register_render_texture_natives(cx, global);
    jsb_register_node_grid_natives(cx, global);
    jsb_register_tmx_natives(cx, global);

    // "getInstance" must be defined before "parse" is put on the one object it
    // answers.
    jsb_register_plist_parser_natives(cx, global);
    jsb_register_point_math_natives(cx, cc);
    // Last: "log" on "console" (reused when it exists).
    jsb_register_console_natives(cx, global);
}
