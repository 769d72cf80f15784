#include "script/manual/EditBoxNatives.h"

#include "engine/base/Log.h"
#include "engine/widgets/EditBox.h"
#include "script/host/Binding.h"
#include "script/host/Conversions.h"
#include "script/host/ScriptRoots.h"
#include "script/host/ScriptingCore.h"

#include <string>

using calyx::ui::EditBox;
using jsb::Call;
using jsb::Report;

namespace {

// A script object as an edit box's delegate. The box's user object owns it;
// the rooted object follows the collector's moves.
class ScriptEditBoxDelegate : public calyx::Ref, public calyx::ui::EditBoxDelegate {
public:
    ScriptEditBoxDelegate(EditBox* box, JSObject* object)
        : _box(box)
        , _object(JS::ObjectValue(*object))
    {
    }
    ~ScriptEditBoxDelegate() override
    {
        // Replaced as the user object while the box lives on: it must not
        // keep pointing here. A box being destroyed has no references left.
        if (_box->getReferenceCount() > 0 && _box->getDelegate() == this)
            _box->setDelegate(nullptr);
    }

    void editBoxEditingDidBegin(EditBox* box) override { notify("editBoxEditingDidBegin", box, nullptr); }
    void editBoxEditingDidEnd(EditBox* box) override { notify("editBoxEditingDidEnd", box, nullptr); }
    void editBoxTextChanged(EditBox* box, const std::string& text) override
    {
        notify("editBoxTextChanged", box, &text);
    }
    void editBoxReturn(EditBox* box) override { notify("editBoxReturn", box, nullptr); }

private:
    void notify(const char* method, EditBox* box, const std::string* text);

    EditBox* _box;
    calyx::ScriptValueRoot _object;
};

void ScriptEditBoxDelegate::notify(const char* method, EditBox* box, const std::string* text)
{
    ScriptingCore* host = ScriptingCore::peekInstance();
    JSContext* cx = host ? host->getContext() : nullptr;
    if (!cx || !_object.isLive() || !host->getGlobal())
        return;
    JSAutoRealm realm(cx, host->getGlobal());
    JS::RootedObject object(cx, _object.toObjectOrNull());
    JS::RootedValue function(cx);
    if (!object || !JS_GetProperty(cx, object, method, &function)) {
        JS_ClearPendingException(cx);
        return;
    }
    if (!function.isObject() || !JS::IsCallable(&function.toObject()))
        return; // the method is optional
    js_proxy* link = js_get_or_create_proxy<EditBox>(cx, box);
    if (!link || !link->obj)
        return;
    // Kept for the call: the method may replace the delegate.
    retain();
    JS::RootedValueArray<2> args(cx);
    args[0].setObject(*link->obj.get());
    if (text)
        args[1].set(std_string_to_jsval(cx, *text));
    JS::RootedValue result(cx);
    const JS::HandleValueArray passed = text ? JS::HandleValueArray(args) : JS::HandleValueArray::subarray(args, 0, 1);
    host->callFunctionValue(_object.handle(), function, passed, &result);
    release();
}

} // namespace

bool js_calyx_ui_EditBox_setDelegate(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_ui_EditBox_setDelegate");
    EditBox* box = call.selfWithCount<EditBox>(1, Report::RaisedPrefixed, Report::RaisedPrefixed);
    if (!box)
        return false;
    JS::HandleValue value = call.arg(0);
    if (!value.isObject() && !value.isNullOrUndefined())
        return call.refuse("the delegate is not an object");
    auto* current = dynamic_cast<ScriptEditBoxDelegate*>(box->getUserObject());
    if (value.isNullOrUndefined()) {
        if (current) {
            box->setDelegate(nullptr);
            box->setUserObject(nullptr);
        }
        return call.done();
    }
    if (box->getUserObject() && !current)
        calyx::logMessage("EditBox setDelegate: the box's user object is replaced by its script delegate");
    // Owned by the box alone (not autoreleased), so it dies no later than
    // the box it points at.
    auto* bridge = new ScriptEditBoxDelegate(box, &value.toObject());
    box->setUserObject(bridge);
    bridge->release();
    box->setDelegate(bridge);
    return call.done();
}
