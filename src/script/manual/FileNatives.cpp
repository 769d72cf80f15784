#include "script/manual/FileNatives.h"

#include "engine/base/Data.h"
#include "engine/platform/FileUtils.h"
#include "script/host/Binding.h"
#include "script/host/Conversions.h"
#include "script/host/ScriptLink.h"
#include "script/manual/SpecificsSupport.h"

#include <js/Array.h>
#include <js/experimental/TypedData.h>

#include <cstring>

namespace {

calyx::FileUtils* fileUtilsOf(const JS::CallArgs& args)
{
    if (!args.thisv().isObject())
        return nullptr;
    return jsb::linkedAs<calyx::FileUtils>(&args.thisv().toObject());
}

bool countError(JSContext* cx, const JS::CallArgs& args, unsigned expected)
{
    return jsb_raise(cx, "wrong number of arguments: %d, was expecting %d", static_cast<int>(args.length()),
        static_cast<int>(expected));
}

// The FileUtils behind `this` for a call of `expected` arguments; null once
// the failure is raised.
calyx::FileUtils* checkedCall(JSContext* cx, const JS::CallArgs& args, const char* native, unsigned expected)
{
    calyx::FileUtils* files = fileUtilsOf(args);
    if (!files) {
        JSB_REPORT_FAILURE(cx, native, "Invalid Native Object");
        return nullptr;
    }
    if (args.length() != expected) {
        countError(cx, args, expected);
        return nullptr;
    }
    return files;
}

using ListSetter = void (calyx::FileUtils::*)(const std::vector<std::string>&);
using ListGetter = const std::vector<std::string>& (calyx::FileUtils::*)() const;

bool setList(JSContext* cx, unsigned argc, JS::Value* vp, const char* native, ListSetter setter)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    calyx::FileUtils* files = checkedCall(cx, args, native, 1);
    if (!files)
        return false;
    std::vector<std::string> list;
    if (!jsval_to_string_vector(cx, args[0], &list))
        return JSB_REPORT_FAILURE(cx, native, "Error processing arguments");
    (files->*setter)(list);
    args.rval().setUndefined();
    return true;
}

bool getList(JSContext* cx, unsigned argc, JS::Value* vp, const char* native, ListGetter getter)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    calyx::FileUtils* files = checkedCall(cx, args, native, 0);
    if (!files)
        return false;
    const std::vector<std::string> list = (files->*getter)();
    args.rval().set(string_vector_to_jsval(cx, list));
    return true;
}

} // namespace

bool jsval_to_string_vector(JSContext* cx, JS::HandleValue v, std::vector<std::string>* out)
{
    JS::RootedObject obj(cx);
    if (!v.isNull() && !JS_ValueToObject(cx, v, &obj))
        return JSB_REPORT_FAILURE(cx, "jsval_to_string_vector", "Error converting value to object");
    bool isArray = false;
    if (!obj || !JS::IsArrayObject(cx, obj, &isArray) || !isArray)
        return JSB_REPORT_FAILURE(cx, "jsval_to_string_vector", "Object must be an array");
    uint32_t length = 0;
    if (!JS::GetArrayLength(cx, obj, &length))
        return false;
    std::vector<std::string> strings;
    strings.reserve(length);
    JS::RootedValue element(cx);
    for (uint32_t i = 0; i < length; ++i) {
        if (!JS_GetElement(cx, obj, i, &element)) {
            JS_ClearPendingException(cx);
            continue;
        }
        if (!element.isString())
            continue;
        std::string text;
        if (jsval_to_std_string(cx, element, &text))
            strings.push_back(std::move(text));
    }
    out->insert(out->end(), strings.begin(), strings.end());
    return true;
}

JS::Value string_vector_to_jsval(JSContext* cx, const std::vector<std::string>& strings)
{
    JS::RootedObject array(cx, JS::NewArrayObject(cx, 0));
    if (!array) {
        JS_ClearPendingException(cx);
        return JS::NullValue();
    }
    JS::RootedValue element(cx);
    for (size_t i = 0; i < strings.size(); ++i) {
        element = std_string_to_jsval(cx, strings[i]);
        if (!JS_SetElement(cx, array, static_cast<uint32_t>(i), element)) {
            JS_ClearPendingException(cx);
            break;
        }
    }
    return JS::ObjectValue(*array);
}

bool js_calyx_CCFileUtils_setSearchResolutionsOrder(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return setList(
        cx, argc, vp, "js_calyx_CCFileUtils_setSearchResolutionsOrder", &calyx::FileUtils::setSearchResolutionsOrder);
}

bool js_calyx_CCFileUtils_setSearchPaths(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return setList(cx, argc, vp, "js_calyx_CCFileUtils_setSearchPaths", &calyx::FileUtils::setSearchPaths);
}

bool js_calyx_CCFileUtils_getSearchPaths(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return getList(cx, argc, vp, "js_calyx_CCFileUtils_getSearchPaths", &calyx::FileUtils::getSearchPaths);
}

bool js_calyx_CCFileUtils_getSearchResolutionsOrder(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return getList(
        cx, argc, vp, "js_calyx_CCFileUtils_getSearchResolutionsOrder", &calyx::FileUtils::getSearchResolutionsOrder);
}

bool js_calyx_FileUtils_createDictionaryWithContentsOfFile(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!checkedCall(cx, args, "js_calyx_FileUtils_createDictionaryWithContentsOfFile", 1))
        return false;
    std::string name;
    if (!jsval_to_std_string(cx, args[0], &name))
        return JSB_REPORT_FAILURE(
            cx, "js_calyx_FileUtils_createDictionaryWithContentsOfFile", "Error processing arguments");
    const calyx::ValueMap dictionary = calyx::FileUtils::getInstance()->getValueMapFromFile(name);
    args.rval().set(ccvaluemap_to_jsval(cx, dictionary));
    return true;
}

bool js_calyx_CCFileUtils_getByteArrayFromFile(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    calyx::FileUtils* files = checkedCall(cx, args, "js_calyx_CCFileUtils_getByteArrayFromFile", 1);
    if (!files)
        return false;
    std::string name;
    if (!jsval_to_std_string(cx, args[0], &name))
        return JSB_REPORT_FAILURE(cx, "js_calyx_CCFileUtils_getByteArrayFromFile", "Error processing arguments");
    const calyx::Data data = files->getDataFromFile(name);
    if (!data.isNull()) {
        JS::RootedObject bytes(cx, JS_NewUint8Array(cx, static_cast<size_t>(data.getSize())));
        if (bytes) {
            JS::AutoCheckCannotGC nogc;
            bool isShared = false;
            uint8_t* target = JS_GetUint8ArrayData(bytes, &isShared, nogc);
            std::memcpy(target, data.getBytes(), static_cast<size_t>(data.getSize()));
        }
        if (bytes) {
            args.rval().setObject(*bytes);
            return true;
        }
        JS_ClearPendingException(cx);
    }
    return jsb_raise(cx, "get file(%s) data fails", name.c_str());
}

void jsb_register_file_natives(JSContext* cx, JS::HandleObject fileUtilsProto)
{
    static const JsbNativeRow lists[] = {
        { "setSearchResolutionsOrder", js_calyx_CCFileUtils_setSearchResolutionsOrder, 1 },
        { "setSearchPaths", js_calyx_CCFileUtils_setSearchPaths, 1 },
        { "getSearchPaths", js_calyx_CCFileUtils_getSearchPaths, 0 },
        { "getSearchResolutionsOrder", js_calyx_CCFileUtils_getSearchResolutionsOrder, 0 },
    };
    static const JsbNativeRow additions[] = {
        { "createDictionaryWithContentsOfFile", js_calyx_FileUtils_createDictionaryWithContentsOfFile, 1 },
        { "getByteArrayFromFile", js_calyx_CCFileUtils_getByteArrayFromFile, 1 },
    };
    jsb_define_natives(cx, fileUtilsProto, lists, JSPROP_PERMANENT);
    jsb_define_natives(cx, fileUtilsProto, additions, kJsbPrototypeFunctionFlags);
}
