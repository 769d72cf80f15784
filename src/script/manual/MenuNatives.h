#pragma once

#include "script/host/ScriptEngineHeaders.h"

namespace calyx {
class MenuItem;
}

// The script object of a menu item (made and linked on first use) with the
// click callback and its `this` stored in the object's reserved slots 0 and 1;
// an undefined value leaves its slot as it was. The script host calls slot 0
// with `this` = slot 1 (the item itself when unset) and the item as argument
// when the item is clicked. Null for a null item or when no script class is
// registered for the item.
template <class T>
JSObject* bind_menu_item(JSContext* cx, T* item, JS::HandleValue callback, JS::HandleValue thisValue);

// "setCallback" of MenuItem: (callback, this?). Raises the count error
// ("... was expecting 1 or 2"), "The callback function is undefined." or
// jsb::Text::InvalidNativeObject (all bare, nothing logged).
template <class T> bool js_calyx_setCallback(JSContext* cx, unsigned argc, JS::Value* vp);

// The factories that take items, layers and callbacks as arguments: "create"
// of MenuItem, MenuItemSprite, MenuItemLabel, MenuItemAtlasFont and
// MenuItemFont, "_create" of MenuItemToggle and Menu, "create" of
// LayerMultiplex. Each answers the new object's script object, or null when
// the engine made none. The two "_create" take their items as arguments or
// as one array.
bool js_calyx_MenuItem_create(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_MenuItemSprite_create(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_MenuItemLabel_create(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_CCMenuItemAtlasFont_create(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_MenuItemFont_create(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_MenuItemToggle_create(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_Menu_create(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_LayerMultiplex_create(JSContext* cx, unsigned argc, JS::Value* vp);

// "alignItemsInRows" and "alignItemsInColumns" of Menu: every argument a
// count. A count that converts to no value raises "Error in <native>".
bool js_calyx_CCMenu_alignItemsInRows(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_CCMenu_alignItemsInColumns(JSContext* cx, unsigned argc, JS::Value* vp);
// "init" of Layer: the node's own virtual init, no arguments.
bool js_calyx_CCLayer_init(JSContext* cx, unsigned argc, JS::Value* vp);
// "drawPoly" of DrawNode: (array of points, fill colour, border width, border
// colour), a filled polygon with a border.
bool js_calyx_CCDrawNode_drawPolygon(JSContext* cx, unsigned argc, JS::Value* vp);

// Defines the natives above on the prototypes and constructors of "cc" (run
// after the generated registration). A class not registered is skipped with a
// log line.
void jsb_register_menu_natives(JSContext* cx, JS::HandleObject global);
