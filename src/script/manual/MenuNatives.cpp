/*
 * Hand-written script natives for the menu classes, plus Layer.init and DrawNode.drawPoly. The
 * item makers create an engine item and, through bind_menu_item, store a click callback and its
 * `this` value on the item's script object. The toggle, menu and layer-multiplexer makers take
 * their children either as arguments or, for the item makers, as one array. Each native reads its
 * arguments and reports failures through a jsb::Call. jsb_register_menu_natives defines the
 * natives on the prototypes or constructors of the already registered classes and declares which
 * argument counts `new` of Menu and LayerMultiplex accepts.
 */
#include "script/manual/MenuNatives.h"

#include "engine/base/Log.h"
#include "engine/menus/Menu.h"
#include "engine/menus/MenuItem.h"
#include "engine/menus/MenuItemSprite.h"
#include "engine/menus/MenuItemToggle.h"
#include "engine/scene/DrawNode.h"
#include "engine/scene/Layer.h"
#include "script/host/Binding.h"
#include "script/host/Conversions.h"
#include "script/host/ConversionsDetail.h"
#include "script/host/ScriptLink.h"
#include "script/manual/SpecificsSupport.h"

#include <new>
#include <string>
#include <vector>

using calyx::Layer;
using calyx::Menu;
using calyx::MenuItem;
using calyx::Node;
using jsb::Call;
using jsb::Report;
using jsb::Text;

namespace {

// A text argument: strings as they are, anything else the empty text.
std::string textOf(JSContext* cx, JS::HandleValue value)
{
    // A number such as 5 is not converted: it yields the empty text.
    std::string text;
    if (value.isString())
        jsval_to_std_string(cx, value, &text);
    return text;
}

// Answers the item's script object (null when there is none) with its click
// callback stored.
template <class T> bool answerItem(Call& call, T* item, JS::HandleValue callback, JS::HandleValue thisValue)
{
    // Returns null as the script result rather than failing when the item or its object cannot be
    // had.
    JSObject* obj = bind_menu_item<T>(call.cx(), item, callback, thisValue);
    if (!obj)
        return call.nullResult();
    call.args().rval().setObject(*obj);
    return true;
}

// The value of argument i when the call has a count in `counts`, else undefined.
JS::Value argWhen(Call& call, unsigned i, std::initializer_list<unsigned> counts)
{
    // Example: argWhen(call, 3, {4, 5}) gives argument 3 for a call with 4 or 5 arguments and
    // undefined for one with 3, so optional trailing arguments read as undefined without index
    // checks.
    for (unsigned count : counts) {
        if (call.argc() == count)
            return call.arg(i);
    }
    return JS::UndefinedValue();
}

// The menu items a maker is given, in order: its arguments, or the elements
// of its one argument when that is an array (a list longer than a call can
// carry as arguments). False after raising the bare Text::InvalidNativeObject
// at the first that is not a linked menu item, or after the refusal of an
// array longer than the engine reads.
bool itemsOf(Call& call, calyx::Vector<MenuItem*>* items)
{
    JSContext* cx = call.cx();
    bool isArray = false;
    // Only a single object argument is tested for being an array. With two or more arguments, each
    // one is taken as an item.
    if (call.argc() == 1 && call.arg(0).isObject()) {
        JS::RootedObject first(cx, &call.arg(0).toObject());
        // Fails only with an exception pending, which the caller propagates by returning false.
        if (!JS::IsArrayObject(cx, first, &isArray))
            return false;
    }
    if (!isArray) {
        // With no arguments the loop adds nothing, and the answer is true with an empty list.
        for (unsigned i = 0; i < call.argc(); ++i) {
            MenuItem* item = call.object<MenuItem>(i);
            if (!item)
                return call.fail(Text::InvalidNativeObject, Report::Raised);
            items->pushBack(item);
        }
        return true;
    }
    JS::RootedObject array(cx, &call.arg(0).toObject());
    uint32_t length = 0;
    if (!calyx::script::conversions::arrayLength(cx, array, &length, call.name()))
        return false;
    items->reserve(static_cast<ssize_t>(length));
    JS::RootedValue element(cx);
    for (uint32_t i = 0; i < length; ++i) {
        if (!JS_GetElement(cx, array, i, &element))
            return false;
        // Holes and elements that are not objects give null and stop the read with the
        // invalid-native-object error.
        MenuItem* item = element.isObject() ? jsb::linkedAs<MenuItem>(&element.toObject()) : nullptr;
        if (!item)
            return call.fail(Text::InvalidNativeObject, Report::Raised);
        items->pushBack(item);
    }
    return true;
}

} // namespace

template <class T> JSObject* bind_menu_item(JSContext* cx, T* item, JS::HandleValue callback, JS::HandleValue thisValue)
{
    if (!item)
        return nullptr;
    // The script object is found or made with T as the proxy type.
    js_proxy* proxy = js_get_or_create_proxy<T>(cx, item);
    if (!proxy || !proxy->obj)
        return nullptr;
    JS::RootedObject obj(cx, proxy->obj);
    // Slot 0 holds the callback and slot 1 the `this` value. An undefined argument leaves its slot
    // untouched, so setCallback without a `this` keeps an earlier one. A failed store gives null.
    if ((!callback.isUndefined() && !jsb::setKeptValue(cx, obj, 0, callback))
        || (!thisValue.isUndefined() && !jsb::setKeptValue(cx, obj, 1, thisValue)))
        return nullptr;
    return obj;
}

// The template is defined in this file; these lines instantiate it for the five item types so that
// other files can call it with them.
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
    Call call(cx, argc, vp, "js_calyx_setCallback");
    if (argc != 1 && argc != 2)
        return call.countError({ 1, 2 }, Report::Raised);
    // Checked before the receiver, so an undefined callback is refused even on a wrong `this`.
    if (call.arg(0).isUndefined())
        return call.fail("The callback function is undefined.", Report::Raised);
    T* item = call.self<T>(Report::Raised);
    if (!item)
        return false;
    JS::RootedValue thisValue(cx, argWhen(call, 1, { 2 }));
    // Bound through the MenuItem instantiation whatever T is. The returned object is not used.
    bind_menu_item<MenuItem>(cx, item, call.arg(0), thisValue);
    return call.done();
}

template bool js_calyx_setCallback<MenuItem>(JSContext*, unsigned, JS::Value*);

bool js_calyx_MenuItem_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_MenuItem_create");
    // Any count of one or more is taken. Argument 0 is the callback, and argument 1 is its `this`
    // only when exactly two are given.
    if (argc == 0)
        return call.fail(Text::WrongNumberOfArguments, Report::Raised);
    JS::RootedValue thisValue(cx, argWhen(call, 1, { 2 }));
    return answerItem(call, MenuItem::create(), call.arg(0), thisValue);
}

bool js_calyx_MenuItemSprite_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_MenuItemSprite_create");
    if (argc < 2 || argc > 5)
        return call.fail("", Text::InvalidNumberOfArguments, ". Expecting: 2 <= args <= 5", Report::Raised);
    Node* normal = call.object<Node>(0);
    Node* selected = call.object<Node>(1);
    if (!normal || !selected)
        return call.fail(Text::InvalidNativeObject, Report::Raised);
    Node* disabled = nullptr;
    JS::RootedValue callback(cx);
    JS::RootedValue thisValue(cx);
    // Argument 2 is either the callback or the disabled image, and a function selects the
    // callback. Example: (n, s, fn, o) gives callback fn and this o. (n, s, d, fn, o) gives
    // disabled d, callback fn and this o. (n, s, fn, o, x) drops both o and x.
    if (argc >= 3) {
        if (call.arg(2).isObject() && JS_ObjectIsFunction(&call.arg(2).toObject())) {
            callback = call.arg(2);
            thisValue = argWhen(call, 3, { 4 });
        } else {
            disabled = call.object<Node>(2);
            if (!disabled)
                return call.fail(Text::InvalidNativeObject, Report::Raised);
            callback = argWhen(call, 3, { 4, 5 });
            thisValue = argWhen(call, 4, { 5 });
        }
    }
    return answerItem(call, calyx::MenuItemSprite::create(normal, selected, disabled), callback, thisValue);
}

bool js_calyx_MenuItemLabel_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_MenuItemLabel_create");
    if (argc < 1 || argc > 3)
        return call.countError({ 1, 2, 3 }, Report::Raised);
    Node* label = call.object<Node>(0);
    if (!label)
        return call.fail(Text::InvalidNativeObject, Report::Raised);
    JS::RootedValue callback(cx, argWhen(call, 1, { 2, 3 }));
    JS::RootedValue thisValue(cx, argWhen(call, 2, { 3 }));
    return answerItem(call, calyx::MenuItemLabel::create(label), callback, thisValue);
}

bool js_calyx_CCMenuItemAtlasFont_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCMenuItemAtlasFont_create");
    if (argc < 5)
        return call.fail(Text::WrongNumberOfArguments, Report::Raised);
    const std::string text = textOf(cx, call.arg(0));
    const std::string charMapFile = textOf(cx, call.arg(1));
    int width = 0, height = 0, start = 0;
    // Converted in order, stopping at the first that fails. The `this` value below is read only
    // with exactly seven arguments.
    if (!call.arg(2, &width) || !call.arg(3, &height) || !call.arg(4, &start))
        return call.argumentsError(Report::Logged);
    JS::RootedValue callback(cx, call.arg(5));
    JS::RootedValue thisValue(cx, argWhen(call, 6, { 7 }));
    // The start character is the low byte of the number.
    auto* item = calyx::MenuItemAtlasFont::create(text, charMapFile, width, height, static_cast<char>(start & 0xff));
    return answerItem(call, item, callback, thisValue);
}

bool js_calyx_MenuItemFont_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_MenuItemFont_create");
    if (argc < 1 || argc > 3)
        return call.countError({ 1, 2, 3 }, Report::Raised);
    const std::string text = textOf(cx, call.arg(0));
    JS::RootedValue callback(cx, argWhen(call, 1, { 2, 3 }));
    JS::RootedValue thisValue(cx, argWhen(call, 2, { 3 }));
    return answerItem(call, calyx::MenuItemFont::create(text), callback, thisValue);
}

bool js_calyx_MenuItemToggle_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_MenuItemToggle_create");
    calyx::Vector<MenuItem*> items;
    // With no arguments itemsOf is skipped. An empty list from either path, such as an empty
    // array, then raises the count error.
    if (argc > 0 && !itemsOf(call, &items))
        return false;
    if (items.empty())
        return call.fail(Text::WrongNumberOfArguments, Report::Raised);
    calyx::MenuItemToggle* toggle = calyx::MenuItemToggle::create();
    if (!toggle)
        return call.nullResult();
    for (MenuItem* item : items)
        toggle->addSubItem(item);
    // After all sub-items are added, the first one is shown as selected.
    toggle->setSelectedIndex(0);
    return call.result(toggle);
}

bool js_calyx_Menu_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_Menu_create");
    calyx::Vector<MenuItem*> items;
    if (!itemsOf(call, &items))
        return false;
    // With no items (no arguments or an empty array) the plain Menu::create is used. An invalid
    // item fails before any menu is made.
    return call.result(items.empty() ? Menu::create() : Menu::createWithArray(items));
}

bool js_calyx_LayerMultiplex_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_LayerMultiplex_create");
    calyx::Vector<Layer*> layers;
    // Arguments that are not linked layers are skipped.
    for (unsigned i = 0; i < argc; ++i) {
        if (Layer* layer = call.object<Layer>(i))
            layers.pushBack(layer);
    }
    // Even with no linked layers, a multiplexer is made from the empty list.
    return call.result(calyx::LayerMultiplex::createWithArray(layers));
}

namespace {

// Every argument is converted to a calyx::Value and passed unchanged to the given alignment
// method. The first that cannot be converted raises "Error in " followed by the native's name.
bool alignItems(Call& call, void (Menu::*align)(const calyx::ValueVector&))
{
    Menu* menu = call.self<Menu>(Report::Raised);
    if (!menu)
        return false;
    calyx::ValueVector counts;
    counts.reserve(call.argc());
    for (unsigned i = 0; i < call.argc(); ++i) {
        calyx::Value count;
        if (!call.arg(i, &count))
            return call.fail(("Error in " + std::string(call.name())).c_str(), Report::Raised);
        counts.push_back(std::move(count));
    }
    (menu->*align)(counts);
    return call.done();
}

} // namespace

bool js_calyx_CCMenu_alignItemsInRows(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCMenu_alignItemsInRows");
    return alignItems(call, &Menu::alignItemsInRows);
}

bool js_calyx_CCMenu_alignItemsInColumns(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCMenu_alignItemsInColumns");
    return alignItems(call, &Menu::alignItemsInColumns);
}

bool js_calyx_CCLayer_init(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCLayer_init");
    // Takes any linked Node as `this`, not only layers, and answers the result of its init.
    Node* node = call.self<Node>();
    if (!node)
        return false;
    if (argc != 0)
        return call.countError(0);
    return call.result(node->init());
}

bool js_calyx_CCDrawNode_drawPolygon(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCDrawNode_drawPolygon");
    auto* drawNode = call.self<calyx::DrawNode>(Report::Raised);
    if (!drawNode)
        return false;
    // The receiver is checked before the count, so a call on something that is not a DrawNode
    // reports that first.
    if (argc != 4)
        return call.countError(4, Report::Raised);

    bool isArray = false;
    JS::RootedObject vertices(cx);
    if (call.arg(0).isObject())
        vertices = &call.arg(0).toObject();
    if (!vertices || !JS::IsArrayObject(cx, vertices, &isArray) || !isArray)
        return call.fail("Vertex should be anArray object", Report::Logged);

    calyx::Color4F fill;
    calyx::Color4F border;
    double width = 0;
    // All three conversions run before the combined result is checked, so one report covers a
    // failure in any of them.
    bool ok = call.arg(1, &fill);
    ok = call.arg(2, &width) && ok;
    ok = call.arg(3, &border) && ok;
    if (!ok)
        return call.fail("Error parsing arguments", Report::Logged);

    uint32_t length = 0;
    if (!calyx::script::conversions::arrayLength(cx, vertices, &length, call.name()))
        return false;
    // The points are read one by one: a length the array does not back with
    // elements fails at the first missing point instead of reserving memory.
    std::vector<calyx::Vec2> points;
    JS::RootedValue element(cx);
    for (uint32_t i = 0; i < length; ++i) {
        if (!JS_GetElement(cx, vertices, i, &element))
            return call.fail("JS_GetElement fails.", Report::Logged);
        calyx::Vec2 point;
        if (!jsval_to_ccpoint(cx, element, &point))
            return call.argumentsError(Report::Logged);
        points.push_back(point);
    }
    // An empty array reaches drawPolygon with zero points. The count is narrowed to int for the
    // engine.
    drawNode->drawPolygon(points.data(), static_cast<int>(points.size()), fill, static_cast<float>(width), border);
    return call.done();
}

void jsb_register_menu_natives(JSContext* cx, JS::HandleObject global)
{
    static const char* const kCaller = "jsb_register_menu_natives";
    // The helpers look up a class's prototype or constructor and define the rows on it. The
    // lookup's result is passed on as it is.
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
    // Registered with length 2; the native takes one or two arguments.
    onPrototype("MenuItem", { { "setCallback", js_calyx_setCallback<MenuItem>, 2 } });
    onConstructor("Menu", { { "_create", js_calyx_Menu_create, 0 } });
    onConstructor("MenuItem", { { "create", js_calyx_MenuItem_create, 1 } });
    onConstructor("MenuItemSprite", { { "create", js_calyx_MenuItemSprite_create, 1 } });
    onConstructor("MenuItemLabel", { { "create", js_calyx_MenuItemLabel_create, 1 } });
    onConstructor("MenuItemAtlasFont", { { "create", js_calyx_CCMenuItemAtlasFont_create, 1 } });
    onConstructor("MenuItemFont", { { "create", js_calyx_MenuItemFont_create, 1 } });
    onConstructor("MenuItemToggle", { { "_create", js_calyx_MenuItemToggle_create, 1 } });
    onConstructor("LayerMultiplex", { { "create", js_calyx_LayerMultiplex_create, 0 } });
    // What `new` of these classes takes: their makers' arguments, none too.
    jsb::declareMaker(js_calyx_Menu_create, jsb::countsFrom(0));
    jsb::declareMaker(js_calyx_LayerMultiplex_create, jsb::countsFrom(0));
}
