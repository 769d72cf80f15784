/*
 * Natives on the file utilities prototype. The two list setters and two getters share setList and
 * getList, which take a pointer to the FileUtils member to call, so each native only gives its own
 * name and that member. The other two natives read a file: one into a dictionary through the
 * shared file utilities, the other into a new Uint8Array filled by a byte copy.
 * jsb_register_file_natives puts all six on the prototype in two groups with different property
 * flags.
 */
#include "script/manual/FileNatives.h"

#include "engine/base/Data.h"
#include "engine/platform/files/FileUtils.h"
#include "script/host/Binding.h"
#include "script/host/Conversions.h"
#include "script/host/ScriptLink.h"
#include "script/manual/SpecificsSupport.h"

#include <js/Array.h>
#include <js/experimental/TypedData.h>

#include <cstring>

using jsb::Call;
using jsb::Report;

namespace {

using ListSetter = void (calyx::FileUtils::*)(const std::vector<std::string>&);
using ListGetter = const std::vector<std::string>& (calyx::FileUtils::*)() const;

// Converts the single argument to a vector of strings and hands it to the given setter. A value
// that does not convert fails with the arguments error, and the setter is not called, so the old
// list stays.
bool setList(Call& call, ListSetter setter)
{
    calyx::FileUtils* files = call.selfWithCount<calyx::FileUtils>(1, Report::Logged);
    if (!files)
        return false;
    std::vector<std::string> list;
    if (!jsval_to_string_vector(call.cx(), call.arg(0), &list))
        return call.argumentsError(Report::Logged);
    (files->*setter)(list);
    return call.done();
}

bool getList(Call& call, ListGetter getter)
{
    calyx::FileUtils* files = call.selfWithCount<calyx::FileUtils>(0, Report::Logged);
    if (!files)
        return false;
    // The list is copied out of the reference the getter returns before it is turned into a script
    // array, so the array does not depend on the utilities' own storage.
    const std::vector<std::string> list = (files->*getter)();
    call.args().rval().set(std_vector_string_to_jsval(call.cx(), list));
    return true;
}

} // namespace

bool js_calyx_CCFileUtils_setSearchResolutionsOrder(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCFileUtils_setSearchResolutionsOrder");
    return setList(call, &calyx::FileUtils::setSearchResolutionsOrder);
}

bool js_calyx_CCFileUtils_setSearchPaths(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCFileUtils_setSearchPaths");
    return setList(call, &calyx::FileUtils::setSearchPaths);
}

bool js_calyx_CCFileUtils_getSearchPaths(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCFileUtils_getSearchPaths");
    return getList(call, &calyx::FileUtils::getSearchPaths);
}

bool js_calyx_CCFileUtils_getSearchResolutionsOrder(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCFileUtils_getSearchResolutionsOrder");
    return getList(call, &calyx::FileUtils::getSearchResolutionsOrder);
}

bool js_calyx_FileUtils_createDictionaryWithContentsOfFile(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_FileUtils_createDictionaryWithContentsOfFile");
    // Checks only that `this` is file utilities and that exactly one argument came; the object
    // found is not used after this.
    if (!call.selfWithCount<calyx::FileUtils>(1, Report::Logged))
        return false;
    std::string name;
    if (!call.arg(0, &name))
        return call.argumentsError(Report::Logged);
    const calyx::ValueMap dictionary = calyx::FileUtils::getInstance()->getValueMapFromFile(name);
    return call.result(dictionary);
}

bool js_calyx_CCFileUtils_getByteArrayFromFile(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCFileUtils_getByteArrayFromFile");
    calyx::FileUtils* files = call.selfWithCount<calyx::FileUtils>(1, Report::Logged);
    if (!files)
        return false;
    std::string name;
    if (!call.arg(0, &name))
        return call.argumentsError(Report::Logged);
    const calyx::Data data = files->getDataFromFile(name);
    // Null data skips the array entirely and falls through to the raised failure below.
    if (!data.isNull()) {
        JS::RootedObject bytes(cx, JS_NewUint8Array(cx, static_cast<size_t>(data.getSize())));
        if (bytes) {
            // The array's data pointer is valid only while no garbage collection can run, and the
            // copy does nothing that could start one.
            JS::AutoCheckCannotGC nogc;
            bool isShared = false;
            uint8_t* target = JS_GetUint8ArrayData(bytes, &isShared, nogc);
            std::memcpy(target, data.getBytes(), static_cast<size_t>(data.getSize()));
        }
        if (bytes) {
            call.args().rval().setObject(*bytes);
            return true;
        }
        // A failed array allocation leaves an exception pending; it is cleared so the failure
        // below raises its own text in its place.
        JS_ClearPendingException(cx);
    }
    return call.fail(("get file(" + name + ") data fails").c_str(), Report::Raised);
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
    // There are two tables because the two groups take different property flags.
    jsb_define_natives(cx, fileUtilsProto, lists, JSPROP_PERMANENT);
    jsb_define_natives(cx, fileUtilsProto, additions, kJsbPrototypeFunctionFlags);
}
