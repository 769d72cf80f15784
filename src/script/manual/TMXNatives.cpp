/*
 * Defines hand-written replacements for two TMXLayer natives that read the layer's GID storage
 * directly. getTileFlagsAt asks getTileGIDAt only for its flag output and drops the GID. getTiles
 * sizes a Uint32Array by the smaller of the layer's cell count and its stored tile count, then
 * copies the raw array into it.
 */
#include "script/manual/TMXNatives.h"

#include "engine/tilemaps/TMXLayer.h"
#include "script/host/Binding.h"
#include "script/manual/SpecificsSupport.h"

#include <js/experimental/TypedData.h>

#include <algorithm>
#include <cstring>

using calyx::TMXLayer;
using jsb::Call;
using jsb::Report;
using jsb::Text;

bool js_calyx_CCTMXLayer_getTileFlagsAt(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCTMXLayer_getTileFlagsAt");
    TMXLayer* layer = call.self<TMXLayer>(Report::Raised);
    if (!layer)
        return false;
    if (argc != 1)
        return call.fail(Text::WrongNumberOfArguments, Report::Raised);
    calyx::Vec2 cell;
    if (!call.arg(0, &cell)) {
        // A point that does not convert reads as the first cell.
        JS_ClearPendingException(cx);
        cell = calyx::Vec2();
    }
    uint32_t flags = 0;
    layer->getTileGIDAt(cell, &flags);
    return call.result(flags);
}

bool js_calyx_CCTMXLayer_getTiles(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCTMXLayer_getTiles");
    TMXLayer* layer = call.self<TMXLayer>(Report::Logged);
    if (!layer)
        return false;
    if (argc != 0)
        return call.countError(0, Report::Raised);
    const calyx::Size size = layer->getLayerSize();
    // Multiplying in double keeps large sizes exact: 70000 by 70000 gives 4.9e9 cells, which is
    // past uint32, so it is clamped to 4294967295 before the size_t cast. A zero or negative
    // dimension gives fewer than one cell, so the count is 0. A 10 by 5 layer holding 60 tiles
    // copies 50; one holding 40 copies 40.
    const double cells = double(size.width) * double(size.height);
    const uint32_t* tiles = layer->getTiles();
    // Never more than the data holds: the layer size can be changed from
    // scripts without the data following it.
    const size_t count
        = tiles && cells >= 1.0 ? std::min(layer->getTileCount(), size_t(std::min(cells, 4294967295.0))) : 0;
    JS::RootedObject array(cx, JS_NewUint32Array(cx, count));
    if (!array) {
        JS_ClearPendingException(cx);
        return call.fail("Can't allocate enough memory.", Report::Raised);
    }
    if (count > 0) {
        // No collection may run between fetching the data pointer and the copy, since a collection
        // could move the array's storage.
        JS::AutoCheckCannotGC nogc;
        bool isShared = false;
        uint32_t* target = JS_GetUint32ArrayData(array, &isShared, nogc);
        std::memcpy(target, tiles, count * sizeof(uint32_t));
    }
    call.args().rval().setObject(*array);
    return true;
}

void jsb_register_tmx_natives(JSContext* cx, JS::HandleObject global)
{
    // A null prototype makes jsb_define_natives return without defining anything.
    JS::RootedObject prototype(cx, jsb_specifics_prototype(cx, global, "TMXLayer", "jsb_register_tmx_natives"));
    static const JsbNativeRow rows[] = {
        // Declared with two, the length scripts read, though it takes one.
        { "getTileFlagsAt", js_calyx_CCTMXLayer_getTileFlagsAt, 2 },
        { "getTiles", js_calyx_CCTMXLayer_getTiles, 0 },
    };
    jsb_define_natives(cx, prototype, rows, kJsbPrototypeFunctionFlags);
}
