/*
 * Adds hand-written natives for the scene-document reader and its animation manager. load and
 * loadScene share readDocument, which checks `this`, the count and, for loadScene, the owner
 * before LoadArguments converts the path and optional size. Each loader lambda then picks the two-
 * or three-argument engine call from withSize. setCompletedAnimationCallback stores the script
 * this and function in an autoreleased JSCCBAnimationWrapper that the manager calls back, and
 * mirrors both values in reserved slots.
 */
#include "script/manual/ReaderNatives.h"

#include "engine/ccb-reader/CCBAnimationManager.h"
#include "engine/ccb-reader/CCBReader.h"
#include "engine/scene/Scene.h"
#include "script/host/Binding.h"
#include "script/host/ScriptingCore.h"
#include "script/manual/SpecificsSupport.h"

#include <new>
#include <string>

using calyxbuilder::CCBAnimationManager;
using calyxbuilder::CCBReader;
using jsb::Call;
using jsb::Report;
using jsb::Text;

void JSCCBAnimationWrapper::animationCompleteCallback()
{
    // With only a this registered, the function stays undefined, so every completion returns here
    // without calling anything.
    if (getCallbackFunction().isUndefined() || getCallbackThis().isUndefined())
        return;
    call(JS::HandleValueArray::empty());
}

namespace {

// The arguments of load and loadScene: the path, the owner and, with three
// arguments, the parent size. False when a path or size did not convert.
struct LoadArguments {
    std::string path;
    // Null with one argument; with more, whatever engine object argument 1 links to, which is null
    // for a plain object or null.
    calyx::Ref* owner = nullptr;
    calyx::Size parentSize;
    // Set only with exactly three arguments; the loader lambdas pick the overload from it.
    bool withSize = false;

    bool read(Call& call)
    {
        bool ok = call.arg(0, &path);
        if (call.argc() >= 2)
            owner = call.object<calyx::Ref>(1);
        if (call.argc() == 3) {
            withSize = true;
            // The size converts even after a failed path, because its conversion is evaluated
            // before ok; ok stays false either way.
            ok = call.arg(2, &parentSize) && ok;
        }
        return ok;
    }
};

// The steps load and loadScene share: `this` a reader, 1 to 3 arguments
// (loadScene: an owner that is an engine object), then the document read by
// `read(reader, arguments)` as the result.
template <class Result, class Read> bool readDocument(Call& call, bool ownerMustBeLinked, Read read)
{
    // `this` is checked first, so a wrong receiver is reported before a wrong count.
    CCBReader* reader = call.self<CCBReader>(Report::Raised);
    if (!reader)
        return false;
    if (call.argc() < 1 || call.argc() > 3)
        return call.countError({ 1, 2, 3 }, Report::RaisedPrefixed);
    // Only loadScene asks for this, and only when an owner argument was given; load instead treats
    // an unlinked owner as none.
    if (ownerMustBeLinked && call.argc() >= 2 && !call.object<calyx::Ref>(1))
        return call.fail(Text::InvalidNativeObject, Report::Raised);
    LoadArguments a;
    if (!a.read(call))
        return call.argumentsError(Report::Logged);
    return call.result<Result*>(read(reader, a));
}

} // namespace

bool js_calyx_CCBReader_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCBReader_create");
    // The nothrow form turns an allocation failure into a null result instead of an exception.
    auto* reader = new (std::nothrow) CCBReader(calyxbuilder::NodeLoaderLibrary::getInstance());
    if (!reader)
        return call.nullResult();
    // The reader is not retained here, so it is released at the end of the pool's frame.
    reader->autorelease();
    return call.result<CCBReader*>(reader);
}

bool js_calyx_CCBReader_readNodeGraphFromFile(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCBReader_readNodeGraphFromFile");
    return readDocument<calyx::Node>(call, false, [](CCBReader* reader, const LoadArguments& a) {
        return a.withSize ? reader->readNodeGraphFromFile(a.path.c_str(), a.owner, a.parentSize)
                          : reader->readNodeGraphFromFile(a.path.c_str(), a.owner);
    });
}

bool js_calyx_CCBReader_createSceneWithNodeGraphFromFile(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCBReader_createSceneWithNodeGraphFromFile");
    return readDocument<calyx::Scene>(call, true, [](CCBReader* reader, const LoadArguments& a) {
        return a.withSize ? reader->createSceneWithNodeGraphFromFile(a.path.c_str(), a.owner, a.parentSize)
                          : reader->createSceneWithNodeGraphFromFile(a.path.c_str(), a.owner);
    });
}

bool js_calyx_CCBAnimationManager_setCompletedAnimationCallback(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCBAnimationManager_setCompletedAnimationCallback");
    CCBAnimationManager* manager = call.self<CCBAnimationManager>(Report::Raised);
    if (!manager)
        return false;
    // Any count from 1 up passes; arguments past the second are ignored.
    if (argc == 0)
        return call.countError({ 1, 2 }, Report::RaisedPrefixed);
    auto* wrapper = new (std::nothrow) JSCCBAnimationWrapper();
    if (!wrapper)
        return call.fail("Out of memory", Report::Raised);
    wrapper->autorelease();
    // Argument 0 is the this; the function is set only when a second argument came, so one
    // argument registers a wrapper that never calls.
    wrapper->setCallbackThis(call.arg(0));
    if (argc >= 2)
        wrapper->setCallbackFunction(call.arg(1));
    manager->setCompletedAnimationCallback(
        wrapper, static_cast<calyxbuilder::SEL_CallFunc>(&JSCCBAnimationWrapper::animationCompleteCallback));
    // The manager's script object holds both values too, so a collector
    // walking it sees what the manager will call.
    JSObject* obj = call.thisObject();
    // The slots are written only on classes with at least two reserved slots; with one argument
    // slot 1 is reset to undefined, so no earlier function stays there.
    if (obj && JSCLASS_RESERVED_SLOTS(JS::GetClass(obj)) >= 2) {
        JS::SetReservedSlot(obj, 0, call.arg(0));
        JS::SetReservedSlot(obj, 1, argc >= 2 ? call.arg(1) : JS::UndefinedHandleValue);
    }
    return call.done();
}

bool js_calyx_builder_CCBAnimationManager_runAnimationsForSequenceNamed(JSContext* cx, unsigned argc, JS::Value* vp)
{
    // The extra label is passed to the Call, and the checks below give no Report modes, so they
    // use the Call's default reporting.
    Call call(cx, argc, vp, "js_calyx_builder_CCBAnimationManager_runAnimationsForSequenceNamed",
        "frameworks/js-bindings/bindings/auto/jsb_calyx_builder_auto");
    CCBAnimationManager* manager = call.self<CCBAnimationManager>();
    if (!manager)
        return false;
    if (argc == 0)
        return call.countError(1, Report::Raised);
    std::string name;
    // Stays true unless exactly two arguments came.
    bool resetToBase = true;
    // The flag is not converted when the name failed, because of the short circuit.
    if (!call.arg(0, &name) || (argc == 2 && !call.arg(1, &resetToBase)))
        return call.argumentsError();
    manager->runAnimationsForSequenceNamed(name.c_str(), resetToBase);
    return call.done();
}

void js_bindings_ccbreader_register_all(JSContext* cx, JS::HandleObject global)
{
    const char* const caller = "js_bindings_ccbreader_register_all";
    JS::RootedObject cc(cx);
    ensure_namespace_object(cx, global, "cc", &cc);

    static const JsbNativeRow readerStatics[] = {
        { "create", js_calyx_CCBReader_create, 2 },
        { "loadScene", js_calyx_CCBReader_createSceneWithNodeGraphFromFile, 2 },
    };
    static const JsbNativeRow readerMethods[] = {
        { "load", js_calyx_CCBReader_readNodeGraphFromFile, 2 },
    };
    static const JsbNativeRow managerMethods[] = {
        { "setCompletedAnimationCallback", js_calyx_CCBAnimationManager_setCompletedAnimationCallback, 2 },
    };
    // Statics go on the constructor and load on its prototype, so loadScene is called on the class
    // and load on an instance.
    JS::RootedObject reader(cx, jsb_specifics_constructor(cx, global, "_Reader", caller));
    jsb_define_natives(cx, reader, readerStatics, kJsbStaticFunctionFlags);
    JS::RootedObject readerProto(cx, jsb_specifics_prototype(cx, global, "_Reader", caller));
    jsb_define_natives(cx, readerProto, readerMethods, kJsbStaticFunctionFlags);
    JS::RootedObject managerProto(cx, jsb_specifics_prototype(cx, global, "BuilderAnimationManager", caller));
    jsb_define_natives(cx, managerProto, managerMethods, kJsbStaticFunctionFlags);
}
