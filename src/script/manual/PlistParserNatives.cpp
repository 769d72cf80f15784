/*
 * Binds the property-list parser. Registration makes sure cc.PlistParser exists and puts
 * getInstance on its constructor. It then calls getInstance once from script to get the parser
 * object and defines parse on that object. getInstance answers the script object linked to the
 * delegate's embedded SAXParser pointer. parse ignores `this`: it runs the process-wide delegate
 * to get JSON text, then hands that text to the engine's JSON parser.
 */
#include "script/manual/PlistParserNatives.h"

#include "engine/base/Log.h"
#include "script/host/Binding.h"
#include "script/host/Conversions.h"
#include "script/host/ScriptLink.h"
#include "script/host/ScriptingCore.h"
#include "script/manual/SpecificsSupport.h"

#include <js/JSON.h>

namespace {

// The script class of the parser when the generated module has none.
const JSClass kPlistParserClass = {
    "PlistParser",
    JSCLASS_HAS_RESERVED_SLOTS(kJsbReservedSlots),
    &jsb_linked_class_ops,
    nullptr,
    nullptr,
    nullptr,
};
// The fallback class defines no properties or methods of its own; getInstance and parse are added
// after registration.
const JSPropertySpec kNoProperties[] = { JS_PS_END };
const JSFunctionSpec kNoFunctions[] = { JS_FS_END };
// Receives the prototype that registerClass makes for the fallback class; it stays unused when the
// generated module already defined PlistParser.
jsb::PrototypeSlot gPlistParserPrototype;

// `new cc.PlistParser()` makes no parser of its own: the one object comes
// from getInstance.
bool plistParserConstructor(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "js_PlistParser_constructor");
    // Raised so that `new` cannot make a second parser object beside the one getInstance answers.
    return call.fail("PlistParser: use cc.PlistParser.getInstance()", jsb::Report::Raised);
}

} // namespace

bool js_PlistParser_getInstance(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "js_PlistParser_getInstance");
    call.args().rval().set(getJSObject(cx, __JSPlistDelegator::getInstance()->getParser()));
    return true;
}

bool js_PlistParser_parse(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "js_PlistParser_parse");
    if (argc != 1)
        return call.countError(1);
    std::string text;
    if (!call.arg(0, &text))
        return call.argumentsError(jsb::Report::Logged);
    __JSPlistDelegator* delegate = __JSPlistDelegator::getInstance();
    // An empty result, from a refusal or from text that is not a property list, fails JS_ParseJSON
    // below and so comes back as null.
    const std::string json = delegate->textToJson(text);
    if (!delegate->refusal().empty())
        calyx::logMessage("js_PlistParser_parse : %s", delegate->refusal().c_str());
    JS::RootedValue jsonText(cx, std_string_to_jsval(cx, json));
    JS::RootedValue parsed(cx);
    bool ok = false;
    // When the conversion gives no string, ok stays false and the call answers null, as it does
    // for bad JSON.
    if (jsonText.isString()) {
        JS::RootedString str(cx, jsonText.toString());
        ok = JS_ParseJSON(cx, str, &parsed);
    }
    if (!ok) {
        // A failed conversion is an answer (null), not an error: the caller
        // tests for null, and no exception may stay pending after success.
        JS_ClearPendingException(cx);
        calyx::logMessage("js_PlistParser_parse : parse error");
        return call.nullResult();
    }
    call.args().rval().set(parsed);
    return true;
}

void jsb_register_plist_parser_natives(JSContext* cx, JS::HandleObject global)
{
    JS::RootedObject cc(cx);
    if (!ensure_namespace_object(cx, global, "cc", &cc))
        return;
    JS::RootedValue existing(cx);
    // A failed lookup counts as no class: the exception is cleared so registration can go on.
    if (!JS_GetProperty(cx, cc, "PlistParser", &existing))
        JS_ClearPendingException(cx);
    // The fallback class is registered only when nothing is there yet. It is keyed by SAXParser's
    // type name, the type of the pointer getInstance passes to getJSObject.
    if (!existing.isObject()) {
        static const jsb::ClassSpec desc = {
            &kPlistParserClass,
            plistParserConstructor,
            kNoProperties,
            kNoFunctions,
            nullptr,
            typeid(calyx::SAXParser).name(),
            "jsb_register_plist_parser_natives",
        };
        jsb::registerClass(cx, cc, desc, gPlistParserPrototype, nullptr);
    }
    JS::RootedObject ctor(
        cx, jsb_specifics_constructor(cx, global, "PlistParser", "jsb_register_plist_parser_natives"));
    static const JsbNativeRow getInstance[] = { { "getInstance", js_PlistParser_getInstance, 0 } };
    jsb_define_natives(cx, ctor, getInstance, kJsbStaticFunctionFlags);

    // "parse" lives on the one parser object only, not on the class.
    JS::RootedValue instance(
        cx, js_evaluate_string(cx, global, "(function () { return cc.PlistParser.getInstance(); })()"));
    // Without an object from getInstance, parse is never defined, and only this log line shows it.
    if (!instance.isObject()) {
        calyx::logMessage("jsb_register_plist_parser_natives: the parser object cannot be made");
        return;
    }
    JS::RootedObject parserObject(cx, &instance.toObject());
    static const JsbNativeRow parse[] = { { "parse", js_PlistParser_parse, 1 } };
    // Defined as an own property of this one object rather than on the prototype, so no other
    // object carries parse.
    jsb_define_natives(cx, parserObject, parse, kJsbStaticFunctionFlags);
}
