/*
 * Connects the ScrollView and TableView delegate and data-source interfaces to script objects, and
 * defines the natives that set them. Each setter wraps the script object in a ScriptBridge
 * subclass and installs it as the engine's delegate or source. It then gives ownership to the
 * view's user object: a ScrollView holds its bridge directly, and a TableView holds its bridges in
 * a dictionary keyed by role. Every engine callback opens a BridgeScope, looks up the script
 * objects of its engine arguments and calls the method of the same name. A gone host, an argument
 * without a script object or a failed call ends the callback with a neutral answer: nothing, a
 * zero size, no cell or zero cells.
 */
#include "script/manual/TableViewNatives.h"

#include "engine/base/Dictionary.h"
#include "engine/base/Log.h"
#include "engine/controls/TableView.h"
#include "script/host/Binding.h"
#include "script/host/CallbackWrappers.h"
#include "script/host/Conversions.h"
#include "script/host/ScriptRoots.h"
#include "script/host/ScriptingCore.h"
#include "script/manual/SpecificsSupport.h"

#include <optional>

using calyx::Ref;
using calyx::Size;
using calyx::extension::ScrollView;
using calyx::extension::ScrollViewDelegate;
using calyx::extension::TableView;
using calyx::extension::TableViewCell;
using calyx::extension::TableViewDataSource;
using calyx::extension::TableViewDelegate;
using jsb::Call;
using jsb::Report;
using jsb::Text;

namespace {

// These are the keys of the two bridges in a table's dictionary. Each key holds at most one
// bridge, so setting it again releases the bridge before.
const char* const kDelegateKey = "TableViewDelegate";
const char* const kDataSourceKey = "TableViewDataSource";

// The host's context with the global realm entered, for a bridge call from
// the engine; null when the host or its context is gone.
class BridgeScope {
public:
    explicit BridgeScope(const calyx::ScriptValueRoot& object)
    {
        ScriptingCore* host = ScriptingCore::peekInstance();
        // The realm is entered only when all of these hold, so a failed scope leaves the context
        // untouched.
        if (!host || !host->getContext() || !host->getGlobal() || !object.isLive() || !object.get().isObject())
            return;
        _host = host;
        _realm.emplace(host->getContext(), host->getGlobal());
    }
    // The destructor body runs before `_realm` is destroyed, so the report happens while the
    // global realm is still entered.
    ~BridgeScope()
    {
        // Nothing a bridge call leaves behind may stay pending for the engine
        // code that called it.
        if (_host)
            ScriptingCore::reportPendingException(_host->getContext());
    }
    explicit operator bool() const { return _host != nullptr; }
    // This is valid only when the scope tested true; every caller returns before reaching here
    // otherwise.
    JSContext* cx() const { return _host->getContext(); }
    ScriptingCore* host() const { return _host; }

private:
    ScriptingCore* _host = nullptr;
    std::optional<JSAutoRealm> _realm;
};

// A script object that stands behind one of the view's interfaces. It keeps
// the object alive while it lives, and leaves the view when it goes while
// the view lives on.
class ScriptBridge : public Ref {
public:
    explicit ScriptBridge(JSObject* object)
        : _object(JS::ObjectValue(*object))
    {
    }

protected:
    // Calls the object's method `name` with `args`; false when the method is
    // missing or threw (reported).
    bool callMethod(const BridgeScope& scope, const char* name, const JS::HandleValueArray& args,
        JS::MutableHandleValue result) const
    {
        return scope.host()->callOwnerMethod(_object.handle(), name, args, result);
    }
    bool callMethod(const BridgeScope& scope, const char* name, const JS::HandleValueArray& args) const
    {
        // The caller does not use the answer, but callOwnerMethod still takes a rooted slot to
        // write it to.
        JS::RootedValue ignored(scope.cx());
        return callMethod(scope, name, args, &ignored);
    }

    calyx::ScriptValueRoot _object;
};

// Whether the view is not being destroyed: a view that is has no references left.
bool stillAlive(const Ref* view)
{
    // If a bridge is released while its view is being destroyed, the count is already zero, and
    // the bridge destructors below leave the view alone.
    return view->getReferenceCount() > 0;
}

class JSB_ScrollViewDelegate : public ScriptBridge, public ScrollViewDelegate {
public:
    JSB_ScrollViewDelegate(ScrollView* view, JSObject* object)
        : ScriptBridge(object)
        , _view(view)
    {
    }
    ~JSB_ScrollViewDelegate() override
    {
        // The `== this` test keeps a replaced bridge from clearing its successor. setDelegate
        // installs the new bridge before setUserObject releases the old one, so the old bridge
        // finds another delegate and does nothing. The qualified calls pick ScrollView's own
        // accessors rather than any that a subclass declares.
        if (stillAlive(_view) && _view->ScrollView::getDelegate() == this)
            _view->ScrollView::setDelegate(nullptr);
    }

    void scrollViewDidScroll(ScrollView* view) override { tell(view, "scrollViewDidScroll"); }
    void scrollViewDidZoom(ScrollView* view) override { tell(view, "scrollViewDidZoom"); }

private:
    void tell(ScrollView* view, const char* name)
    {
        BridgeScope scope(_object);
        if (!scope)
            return;
        JS::RootedValueArray<1> args(scope.cx());
        args[0].set(getJSObject(scope.cx(), view));
        // A view with no script object gives null, and the call is skipped.
        if (args[0].isNull())
            return;
        callMethod(scope, name, args);
    }

    ScrollView* _view;
};

class JSB_TableViewDelegate : public ScriptBridge, public TableViewDelegate {
public:
    JSB_TableViewDelegate(TableView* table, JSObject* object)
        : ScriptBridge(object)
        , _table(table)
    {
    }
    ~JSB_TableViewDelegate() override
    {
        // This is the same guard as in the scroll delegate: only a bridge that is still installed
        // unsets itself, and never on a table that is being destroyed.
        if (stillAlive(_table) && _table->getDelegate() == this)
            _table->setDelegate(nullptr);
    }

    void scrollViewDidScroll(ScrollView* view) override { callJSDelegate(view, "scrollViewDidScroll"); }
    void scrollViewDidZoom(ScrollView* view) override { callJSDelegate(view, "scrollViewDidZoom"); }
    void tableCellTouched(TableView* table, TableViewCell* cell) override
    {
        callJSDelegate(table, cell, "tableCellTouched");
    }
    void tableCellHighlight(TableView* table, TableViewCell* cell) override
    {
        callJSDelegate(table, cell, "tableCellHighlight");
    }
    void tableCellUnhighlight(TableView* table, TableViewCell* cell) override
    {
        callJSDelegate(table, cell, "tableCellUnhighlight");
    }
    void tableCellWillRecycle(TableView* table, TableViewCell* cell) override
    {
        callJSDelegate(table, cell, "tableCellWillRecycle");
    }

private:
    void callJSDelegate(ScrollView* view, const char* name)
    {
        BridgeScope scope(_object);
        if (!scope)
            return;
        JS::RootedValueArray<1> args(scope.cx());
        args[0].set(getJSObject(scope.cx(), view));
        if (!args[0].isNull())
            callMethod(scope, name, args);
    }
    void callJSDelegate(TableView* table, TableViewCell* cell, const char* name)
    {
        BridgeScope scope(_object);
        if (!scope)
            return;
        JS::RootedValueArray<2> args(scope.cx());
        args[0].set(getJSObject(scope.cx(), table));
        args[1].set(getJSObject(scope.cx(), cell));
        // Both the table and the cell need script objects; otherwise the script is not called.
        if (!args[0].isNull() && !args[1].isNull())
            callMethod(scope, name, args);
    }

    TableView* _table;
};

class JSB_TableViewDataSource : public ScriptBridge, public TableViewDataSource {
public:
    JSB_TableViewDataSource(TableView* table, JSObject* object)
        : ScriptBridge(object)
        , _table(table)
    {
    }
    ~JSB_TableViewDataSource() override
    {
        if (stillAlive(_table) && _table->getDataSource() == this)
            _table->setDataSource(nullptr);
    }

    Size tableCellSizeForIndex(TableView* table, ssize_t idx) override
    {
        BridgeScope scope(_object);
        if (!scope)
            return Size();
        JS::RootedValue result(scope.cx());
        // A source without tableCellSizeForIndex, or one whose method threw, is asked
        // cellSizeForTable(table) instead. For example, an object that defines only
        // cellSizeForTable answers every index with that one size. An answer that does not convert
        // to a size becomes a zero size.
        const bool answered = callJSDelegate(scope, table, idx, "tableCellSizeForIndex", &result)
            || callJSDelegate(scope, table, "cellSizeForTable", &result);
        Size size;
        if (!answered || !jsval_to_size(scope.cx(), result, &size))
            return Size();
        return size;
    }

    TableViewCell* tableCellAtIndex(TableView* table, ssize_t idx) override
    {
        BridgeScope scope(_object);
        if (!scope)
            return nullptr;
        JS::RootedValue result(scope.cx());
        if (!callJSDelegate(scope, table, idx, "tableCellAtIndex", &result))
            return nullptr;
        // Null or undefined is logged but not reported as an error. Any other answer that gives no
        // cell is reported below as an invalid native object.
        if (result.isNullOrUndefined()) {
            // No cell: the place stays empty.
            calyx::logMessage("tableCellAtIndex: the data source answered no cell for index %zd", idx);
            return nullptr;
        }
        TableViewCell* cell = result.isObject() ? jsb::linkedAs<TableViewCell>(&result.toObject()) : nullptr;
        if (!cell)
            jsb_report_failure(scope.cx(), __FILE__, __LINE__, "tableCellAtIndex", "Invalid Native Object");
        return cell;
    }

    ssize_t numberOfCellsInTableView(TableView* table) override
    {
        BridgeScope scope(_object);
        if (!scope)
            return 0;
        JS::RootedValue result(scope.cx());
        ssize_t count = 0;
        // A missing method, a thrown error or an answer that does not convert leaves the table
        // with zero cells.
        if (!callJSDelegate(scope, table, "numberOfCellsInTableView", &result)
            || !jsval_to_ssize(scope.cx(), result, &count))
            return 0;
        return count;
    }

private:
    bool callJSDelegate(const BridgeScope& scope, TableView* table, const char* name, JS::MutableHandleValue result)
    {
        JS::RootedValueArray<1> args(scope.cx());
        args[0].set(getJSObject(scope.cx(), table));
        return !args[0].isNull() && callMethod(scope, name, args, result);
    }
    bool callJSDelegate(
        const BridgeScope& scope, TableView* table, ssize_t idx, const char* name, JS::MutableHandleValue result)
    {
        JS::RootedValueArray<2> args(scope.cx());
        args[0].set(getJSObject(scope.cx(), table));
        // The index is passed as a script number after the table. The table's script object must
        // exist, or the method is not called.
        args[1].set(ssize_to_jsval(scope.cx(), idx));
        return !args[0].isNull() && callMethod(scope, name, args, result);
    }

    TableView* _table;
};

// The table's dictionary of bridges, made its user object when it has none
// (any other user object is replaced).
calyx::__Dictionary* bridgesOf(TableView* table)
{
    if (auto* bridges = dynamic_cast<calyx::__Dictionary*>(table->getUserObject()))
        return bridges;
    // Owned by the table alone (not autoreleased), so the bridges go as soon
    // as the table lets go of them.
    auto* bridges = new calyx::__Dictionary();
    table->setUserObject(bridges);
    bridges->release();
    return bridges;
}

// The one argument of a setter: an object, or null/undefined for none.
// False after reporting anything else.
bool objectOrNone(Call& call, JS::MutableHandleObject out)
{
    // Every caller has already checked the argument count, so argument 0 is present.
    JS::HandleValue value = call.arg(0);
    if (value.isObject()) {
        out.set(&value.toObject());
        return true;
    }
    if (value.isNullOrUndefined()) {
        out.set(nullptr);
        return true;
    }
    return call.refuse("the delegate is not an object", Report::Logged);
}

void attachDataSource(TableView* table, JSObject* object)
{
    calyx::__Dictionary* bridges = bridgesOf(table);
    // The source is unset before the bridge is dropped, so the table never points at a deleted
    // bridge. The bridge's destructor then finds it is no longer the source and leaves the table
    // alone.
    if (!object) {
        table->setDataSource(nullptr);
        bridges->removeObjectForKey(kDataSourceKey);
        return;
    }
    auto* bridge = new JSB_TableViewDataSource(table, object);
    table->setDataSource(bridge);
    // Replacing the earlier bridge lets it go; it is no longer the source.
    bridges->setObject(bridge, kDataSourceKey);
    // This drops the reference from new, so the dictionary's reference is the only one left.
    bridge->release();
}

// "_init" and "create": the arguments, then the table initialised and filled.
bool initTable(Call& call, TableView* table)
{
    const unsigned argc = call.argc();
    // The arguments are the data source (an object, or null/undefined), the view size, and an
    // optional container node.
    if (argc != 2 && argc != 3)
        return call.fail(Text::WrongNumberOfArguments, Report::Raised);
    JS::RootedObject source(call.cx());
    if (!objectOrNone(call, &source))
        return false;
    Size size;
    const bool sized = jsval_to_size(call.cx(), call.arg(1), &size);
    calyx::Node* container = nullptr;
    // With three arguments, the container is checked before the size, so a bad container is
    // reported first. A size that does not convert is then an error rather than a zero size.
    if (argc == 3) {
        container = call.object<calyx::Node>(2);
        if (!container)
            return call.fail(Text::InvalidNativeObject, Report::Logged);
        if (!sized)
            return call.argumentsError(Report::Logged);
    } else if (!sized) {
        // Two arguments take what the size conversion left: a zero size.
        JS_ClearPendingException(call.cx());
        size = Size();
    }
    // The source is attached after initialisation and before reloadData, so the reload runs with
    // the new source in place.
    table->initWithViewSize(size, container);
    attachDataSource(table, source);
    table->reloadData();
    return true;
}

} // namespace

bool js_calyx_CCScrollView_setDelegate(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCScrollView_setDelegate");
    auto* view = call.selfWithCount<ScrollView>(1, Report::Logged);
    if (!view)
        return false;
    JS::RootedObject object(cx);
    if (!objectOrNone(call, &object))
        return false;
    // The delegate is cleared before the user object, so the released bridge finds no delegate of
    // its own to clear.
    if (!object) {
        view->ScrollView::setDelegate(nullptr);
        view->setUserObject(nullptr);
        return call.done();
    }
    auto* bridge = new JSB_ScrollViewDelegate(view, object);
    // The old user object (an earlier bridge) goes after the new delegate is in.
    view->ScrollView::setDelegate(bridge);
    view->setUserObject(bridge);
    bridge->release();
    return call.done();
}

bool js_calyx_CCTableView_setDelegate(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCTableView_setDelegate");
    auto* table = call.selfWithCount<TableView>(1, Report::Logged);
    if (!table)
        return false;
    JS::RootedObject object(cx);
    if (!objectOrNone(call, &object))
        return false;
    // The dictionary is made even when clearing, so a table's user object is a dictionary after
    // any call that gets this far.
    calyx::__Dictionary* bridges = bridgesOf(table);
    if (!object) {
        table->setDelegate(nullptr);
        bridges->removeObjectForKey(kDelegateKey);
        return call.done();
    }
    auto* bridge = new JSB_TableViewDelegate(table, object);
    table->setDelegate(bridge);
    bridges->setObject(bridge, kDelegateKey);
    bridge->release();
    return call.done();
}

bool js_calyx_CCTableView_setDataSource(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCTableView_setDataSource");
    auto* table = call.self<TableView>(Report::Logged);
    if (!table)
        return false;
    // Here the count is checked on its own, after `this`, and a wrong count is raised.
    if (argc != 1)
        return call.fail(Text::WrongNumberOfArguments, Report::Raised);
    JS::RootedObject object(cx);
    if (!objectOrNone(call, &object))
        return false;
    attachDataSource(table, object);
    return call.done();
}

bool js_calyx_CCTableView_init(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCTableView_init");
    auto* table = call.self<TableView>(Report::Logged);
    if (!table || !initTable(call, table))
        return false;
    return call.done();
}

bool js_calyx_CCTableView_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_CCTableView_create");
    if (argc != 2 && argc != 3)
        return call.fail(Text::WrongNumberOfArguments, Report::Raised);
    // The table is autoreleased, so the reference from new does not outlast the current pool. The
    // script link from js_get_or_create_proxy is made before initialisation.
    auto* table = new TableView();
    table->autorelease();
    js_proxy* link = js_get_or_create_proxy<TableView>(cx, table);
    if (!link || !link->obj)
        return call.fail(Text::InvalidNativeObject, Report::Logged);
    // The object is rooted so that it stays valid across initTable, which may run script and so
    // trigger a collection, until it is set as the return value.
    JS::RootedObject object(cx, link->obj.get());
    if (!initTable(call, table))
        return false;
    call.args().rval().setObject(*object);
    return true;
}

bool js_calyx_extension_ScrollView_pause(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_extension_ScrollView_pause",
        "frameworks/js-bindings/bindings/auto/jsb_calyx_extension_auto");
    auto* view = call.self<ScrollView>();
    if (!view)
        return false;
    view->pause();
    return call.done();
}

void jsb_register_tableview_natives(JSContext* cx, JS::HandleObject global)
{
    const char* const caller = "jsb_register_tableview_natives";
    static const JsbNativeRow scrollView[] = {
        { "setDelegate", js_calyx_CCScrollView_setDelegate, 1 },
    };
    JS::RootedObject scrollProto(cx, jsb_specifics_prototype(cx, global, "ScrollView", caller));
    // A class that is not registered gives a null prototype, and its rows are skipped while the
    // others are still defined.
    jsb_define_natives(cx, scrollProto, scrollView, kJsbPrototypeFunctionFlags);

    // "_init" is declared with length 1, the length scripts read, though it takes two or three
    // arguments.
    static const JsbNativeRow tableView[] = {
        { "setDelegate", js_calyx_CCTableView_setDelegate, 1 },
        { "setDataSource", js_calyx_CCTableView_setDataSource, 1 },
        { "_init", js_calyx_CCTableView_init, 1 },
    };
    JS::RootedObject tableProto(cx, jsb_specifics_prototype(cx, global, "TableView", caller));
    // These own properties of the TableView prototype are found before any setDelegate a table
    // inherits, so tables get the dictionary-based bridge.
    jsb_define_natives(cx, tableProto, tableView, kJsbPrototypeFunctionFlags);

    static const JsbNativeRow tableStatics[] = {
        { "create", js_calyx_CCTableView_create, 3 },
    };
    // "create" goes on the constructor itself, with the static flags, not on the prototype.
    JS::RootedObject tableClass(cx, jsb_specifics_constructor(cx, global, "TableView", caller));
    jsb_define_natives(cx, tableClass, tableStatics, kJsbStaticFunctionFlags);
}
