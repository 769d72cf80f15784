#include "script/manual/MenuNatives.h"

#include "engine/base/Log.h"
#include "engine/menus/Menu.h"
#include "engine/menus/MenuItem.h"
#include "engine/menus/MenuItemSprite.h"
#include "engine/menus/MenuItemToggle.h"
#include "engine/scene/DrawNode.h"
#include "engine/scene/Layer.h"
#include "script/host/Conversions.h"
#include "script/host/ScriptLink.h"
#include "script/manual/SpecificsSupport.h"

#include <new>
#include <string>
#include <vector>

using calyx::Layer;
using calyx::Menu;
using calyx::MenuItem;
using calyx::Node;

namespace {

// The engine object of a script value as T; null for a non-object, an
// unlinked object or an engine object of another class.
template <class T> T* nativeOf(JS::HandleValue value)
{
    return value.isObject() ? jsb_native<T>(&value.toObject()) : nullptr;
}

template <class T> T* nativeOfThis(JSContext* cx, const JS::CallArgs& args)
{
    if (!args.thisv().isObject())
        return nullptr;
    (void)cx;
    return jsb_native<T>(&args.thisv().toObject());
}

// A text argument: strings as they are, anything else the empty text.
std::string textOf(JSContext* cx, JS::HandleValue value)
{
    std::string text;
    if (value.isString())
        jsval_to_std_string(cx, value, &text);
    return text;
}

// Answers the item's script object (null when there is none) with its click
// callback stored.
template <class T>
bool answerItem(JSContext* cx, JS::CallArgs& args, T* item, JS::HandleValue callback, JS::HandleValue thisValue)
{
    JSObject* obj = bind_menu_item<T>(cx, item, callback, thisValue);
    if (obj)
        args.rval().setObject(*obj);
    else
        args.rval().setNull();
    return true;
}

// The value of argument i when the call has a count in `counts`, else undefined.
JS::Value argWhen(const JS::CallArgs& args, unsigned i, std::initializer_list<unsigned> counts)
{
    for (unsigned count : counts) {
        if (args.length() == count)
            return args.get(i);
    }
    return JS::UndefinedValue();
}

} // namespace

template <class T>
JSObject* bind_menu_item(JSContext* cx, T* item, JS::HandleValue callback, JS::HandleValue thisValue)
{
    if (!item)
        return nullptr;
    js_proxy* proxy = js_get_or_create_proxy<T>(cx, item);
    if (!proxy || !proxy->obj)
        return nullptr;
    JS::RootedObject obj(cx, proxy->obj);
    // Classes without the two callback slots cannot keep a callback.
    if (JSCLASS_RESERVED_SLOTS(JS::GetClass(obj)) >= 2) {
        if (!callback.isUndefined())
            JS::SetReservedSlot(obj, 0, callback);
        if (!thisValue.isUndefined())
            JS::SetReservedSlot(obj, 1, thisValue);
    }
    return obj;
}

template JSObject* bind_menu_item<MenuItem>(JSContext*, MenuItem*, JS::HandleValue, JS::HandleValue);
template JSObject* bind_menu_item<calyx::MenuItemSprite>(
    JSContext*, calyx::MenuItemSprite*, JS::HandleValue, JS::HandleValue);
template JSObject* bind_menu_item<calyx::MenuItemLabel>(
    JSContext*, calyx::MenuItemLabel*, JS::HandleValue, JS::HandleValue);
template JSObject* bind_menu_item<calyx::MenuItemAtlasFont>(
    JSContext*, calyx::MenuItemAtlasFont*, JS::HandleValue, JS::HandleValue);
template JSObject* bind_menu_item<calyx::MenuItemFont>(
    JSContext*, calyx::MenuItemFont*, JS::HandleValue, JS::HandleValue);

template <class T> bool js_calyx_setCallback(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (argc != 1 && argc != 2)
        return jsb_raise(cx, "wrong number of arguments: %d, was expecting %d or %d", argc, 1, 2);
    if (args.get(0).isUndefined())
        return jsb_raise(cx, "The callback function is undefined.");
    T* item = nativeOfThis<T>(cx, args);
    if (!item)
        return jsb_raise(cx, "Invalid Native Object");
    JS::RootedValue callback(cx, args.get(0));
    JS::RootedValue thisValue(cx, argc == 2 ? args.get(1) : JS::UndefinedValue());
    bind_menu_item<MenuItem>(cx, item, callback, thisValue);
    args.rval().setUndefined();
    return true;
}

template bool js_calyx_setCallback<MenuItem>(JSContext*, unsigned, JS::Value*);

bool js_calyx_MenuItem_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (argc == 0)
        return jsb_raise(cx, "wrong number of arguments");
    JS::RootedValue callback(cx, args.get(0));
    JS::RootedValue thisValue(cx, argWhen(args, 1, { 2 }));
    return answerItem(cx, args, MenuItem::create(), callback, thisValue);
}

bool js_calyx_MenuItemSprite_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (argc < 2 || argc > 5)
        return jsb_raise(cx, "Invalid number of arguments. Expecting: 2 <= args <= 5");
    Node* normal = nativeOf<Node>(args.get(0));
    Node* selected = nativeOf<Node>(args.get(1));
    if (!normal || !selected)
        return jsb_raise(cx, "Invalid Native Object");
    Node* disabled = nullptr;
    JS::RootedValue callback(cx);
    JS::RootedValue thisValue(cx);
    if (argc >= 3) {
        JS::RootedValue third(cx, args.get(2));
        if (third.isObject() && JS_ObjectIsFunction(&third.toObject())) {
            callback = third;
            thisValue = argWhen(args, 3, { 4 });
        } else {
            disabled = nativeOf<Node>(third);
            if (!disabled)
                return jsb_raise(cx, "Invalid Native Object");
            callback = argWhen(args, 3, { 4, 5 });
            thisValue = argWhen(args, 4, { 5 });
        }
    }
    return answerItem(cx, args, calyx::MenuItemSprite::create(normal, selected, disabled), callback, thisValue);
}

bool js_calyx_MenuItemLabel_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (argc < 1 || argc > 3)
        return jsb_raise(cx, "wrong number of arguments: %d, was expecting %d or %d or %d", argc, 1, 2, 3);
    Node* label = nativeOf<Node>(args.get(0));
    if (!label)
        return jsb_raise(cx, "Invalid Native Object");
    JS::RootedValue callback(cx, argWhen(args, 1, { 2, 3 }));
    JS::RootedValue thisValue(cx, argWhen(args, 2, { 3 }));
    return answerItem(cx, args, calyx::MenuItemLabel::create(label), callback, thisValue);
}

bool js_calyx_CCMenuItemAtlasFont_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (argc < 5)
        return jsb_raise(cx, "wrong number of arguments");
    const std::string text = textOf(cx, args[0]);
    const std::string charMapFile = textOf(cx, args[1]);
    int32_t width = 0, height = 0, start = 0;
    const bool ok = jsval_to_int32(cx, args[2], &width) && jsval_to_int32(cx, args[3], &height)
        && jsval_to_int32(cx, args[4], &start);
    if (!ok)
        return JSB_REPORT_FAILURE(cx, "js_calyx_CCMenuItemAtlasFont_create", "Error processing arguments");
    JS::RootedValue callback(cx, argc >= 6 ? args.get(5) : JS::UndefinedValue());
    JS::RootedValue thisValue(cx, argWhen(args, 6, { 7 }));
    // The start character is the low byte of the number.
    auto* item = calyx::MenuItemAtlasFont::create(text, charMapFile, width, height, static_cast<char>(start & 0xff));
    return answerItem(cx, args, item, callback, thisValue);
}

bool js_calyx_MenuItemFont_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (argc < 1 || argc > 3)
        return jsb_raise(cx, "wrong number of arguments: %d, was expecting %d or %d or %d", argc, 1, 2, 3);
    const std::string text = textOf(cx, args[0]);
    JS::RootedValue callback(cx, argWhen(args, 1, { 2, 3 }));
    JS::RootedValue thisValue(cx, argWhen(args, 2, { 3 }));
    return answerItem(cx, args, calyx::MenuItemFont::create(text), callback, thisValue);
}

bool js_calyx_MenuItemToggle_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (argc == 0)
        return jsb_raise(cx, "wrong number of arguments");
    calyx::MenuItemToggle* toggle = calyx::MenuItemToggle::create();
    if (!toggle) {
        args.rval().setNull();
        return true;
    }
    for (unsigned i = 0; i < argc; ++i) {
        MenuItem* item = nativeOf<MenuItem>(args[i]);
        if (!item)
            return jsb_raise(cx, "Invalid Native Object");
        toggle->addSubItem(item);
    }
    toggle->setSelectedIndex(0);
    args.rval().set(getJSObject<calyx::MenuItemToggle>(cx, toggle));
    return true;
}

bool js_calyx_Menu_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    calyx::Vector<MenuItem*> items;
    for (unsigned i = 0; i < argc; ++i) {
        MenuItem* item = nativeOf<MenuItem>(args[i]);
        if (!item)
            return jsb_raise(cx, "Invalid Native Object");
        items.pushBack(item);
    }
    Menu* menu = argc == 0 ? Menu::create() : Menu::createWithArray(items);
    args.rval().set(getJSObject<Menu>(cx, menu));
    return true;
}

bool js_calyx_LayerMultiplex_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    calyx::Vector<Layer*> layers;
    // Arguments that are not linked layers are skipped.
    for (unsigned i = 0; i < argc; ++i) {
        if (Layer* layer = nativeOf<Layer>(args[i]))
            layers.pushBack(layer);
    }
    args.rval().set(getJSObject<calyx::LayerMultiplex>(cx, calyx::LayerMultiplex::createWithArray(layers)));
    return true;
}

namespace {

bool alignItems(JSContext* cx, unsigned argc, JS::Value* vp, const char* name,
    void (Menu::*align)(const calyx::ValueVector&))
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    Menu* menu = nativeOfThis<Menu>(cx, args);
    if (!menu)
        return jsb_raise(cx, "Invalid Native Object");
    calyx::ValueVector counts;
    counts.reserve(argc);
    for (unsigned i = 0; i < argc; ++i) {
        calyx::Value count;
        if (!jsval_to_ccvalue(cx, args[i], &count))
            return jsb_raise(cx, "Error in %s", name);
        counts.push_back(std::move(count));
    }
    (menu->*align)(counts);
    args.rval().setUndefined();
    return true;
}

} // namespace

bool js_calyx_CCMenu_alignItemsInRows(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return alignItems(cx, argc, vp, "js_calyx_CCMenu_alignItemsInRows", &Menu::alignItemsInRows);
}

bool js_calyx_CCMenu_alignItemsInColumns(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return alignItems(cx, argc, vp, "js_calyx_CCMenu_alignItemsInColumns", &Menu::alignItemsInColumns);
}

bool js_calyx_CCLayer_init(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    Node* node = nativeOfThis<Node>(cx, args);
    if (!node)
        return JSB_REPORT_FAILURE(cx, "js_calyx_CCLayer_init", "js_calyx_CCLayer_init : Invalid Native Object");
    if (argc != 0)
        return jsb_raise(cx, "js_calyx_CCLayer_init : wrong number of arguments: %d, was expecting %d", argc, 0);
    args.rval().setBoolean(node->init());
    return true;
}

bool js_calyx_CCDrawNode_drawPolygon(JSContext* cx, unsigned argc, JS::Value* vp)
{
    static const char* const kName = "js_calyx_CCDrawNode_drawPolygon";
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    auto* drawNode = nativeOfThis<calyx::DrawNode>(cx, args);
    if (!drawNode)
        return jsb_raise(cx, "Invalid Native Object");
    if (argc != 4)
        return jsb_raise(cx, "wrong number of arguments: %d, was expecting %d", argc, 4);

    bool isArray = false;
    JS::RootedObject vertices(cx);
    if (args[0].isObject())
        vertices = &args[0].toObject();
    if (!vertices || !JS::IsArrayObject(cx, vertices, &isArray) || !isArray)
        return JSB_REPORT_FAILURE(cx, kName, "Vertex should be anArray object");

    calyx::Color4F fill;
    calyx::Color4F border;
    double width = 0;
    bool ok = jsval_to_color4f(cx, args[1], &fill);
    ok = JS::ToNumber(cx, args[2], &width) && ok;
    ok = jsval_to_color4f(cx, args[3], &border) && ok;
    if (!ok)
        return JSB_REPORT_FAILURE(cx, kName, "Error parsing arguments");

    uint32_t length = 0;
    if (!JS::GetArrayLength(cx, vertices, &length))
        return false;
    // The points are read one by one: a length the array does not back with
    // elements fails at the first missing point instead of reserving memory.
    std::vector<calyx::Vec2> points;
    JS::RootedValue element(cx);
    for (uint32_t i = 0; i < length; ++i) {
        if (!JS_GetElement(cx, vertices, i, &element))
            return JSB_REPORT_FAILURE(cx, kName, "JS_GetElement fails.");
        calyx::Vec2 point;
        if (!jsval_to_ccpoint(cx, element, &point))
            return JSB_REPORT_FAILURE(cx, kName, "Error processing arguments");
        points.push_back(point);
    }
    drawNode->drawPolygon(points.data(), static_cast<int>(points.size()), fill, static_cast<float>(width), border);
    args.rval().setUndefined();
    return true;
}

void jsb_register_menu_natives(JSContext* cx, JS::HandleObject global)
{
    static const char* const kCaller = "jsb_register_menu_natives";
    auto onPrototype = [&](const char* className, std::initializer_list<JsbNativeRow> rows) {
        JS::RootedObject proto(cx, jsb_specifics_prototype(cx, global, className, kCaller));
        jsb_define_natives(cx, proto, rows.begin(), rows.size(), kJsbPrototypeFunctionFlags);
    };
    auto onConstructor = [&](const char* className, std::initializer_list<JsbNativeRow> rows) {
        JS::RootedObject constructor(cx, jsb_specifics_constructor(cx, global, className, kCaller));
        jsb_define_natives(cx, constructor, rows.begin(), rows.size(), kJsbStaticFunctionFlags);
    };

    onPrototype("DrawNode", { { "drawPoly", js_calyx_CCDrawNode_drawPolygon, 4 } });
    onPrototype("Menu",
        { { "alignItemsInRows", js_calyx_CCMenu_alignItemsInRows, 1 },
            { "alignItemsInColumns", js_calyx_CCMenu_alignItemsInColumns, 1 } });
    onPrototype("Layer", { { "init", js_calyx_CCLayer_init, 0 } });
    onPrototype("MenuItem", { { "setCallback", js_calyx_setCallback<MenuItem>, 2 } });
    onConstructor("Menu", { { "_create", js_calyx_Menu_create, 0 } });
    onConstructor("MenuItem", { { "create", js_calyx_MenuItem_create, 1 } });
    onConstructor("MenuItemSprite", { { "create", js_calyx_MenuItemSprite_create, 1 } });
    onConstructor("MenuItemLabel", { { "create", js_calyx_MenuItemLabel_create, 1 } });
    onConstructor("MenuItemAtlasFont", { { "create", js_calyx_CCMenuItemAtlasFont_create, 1 } });
    onConstructor("MenuItemFont", { { "create", js_calyx_MenuItemFont_create, 1 } });
    onConstructor("MenuItemToggle", { { "_create", js_calyx_MenuItemToggle_create, 1 } });
    onConstructor("LayerMultiplex", { { "create", js_calyx_LayerMultiplex_create, 0 } });
}
