/*
 * Binds "setGrid" for the grid node class. The native checks `this`, then the argument count, then
 * the one argument. Null clears the node's grid; an object has its engine grid looked up and set
 * on the node. Registration adds the native to the prototype that the generated bindings made.
 */
#include "script/manual/NodeGridNatives.h"

#include "engine/actions/Grid.h"
#include "engine/scene/NodeGrid.h"
#include "script/host/Binding.h"
#include "script/manual/SpecificsSupport.h"

using calyx::GridBase;
using calyx::NodeGrid;
using jsb::Call;
using jsb::Report;
using jsb::Text;

bool js_calyx_NodeGrid_setGrid(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_NodeGrid_setGrid");
    NodeGrid* node = call.self<NodeGrid>();
    if (!node)
        return false;
    if (argc != 1)
        return call.countError(1);
    // Null is tested before the object check because null is not an object and would otherwise
    // fail as an argument error.
    if (call.arg(0).isNull()) {
        node->setGrid(nullptr);
        return call.done();
    }
    if (!call.arg(0).isObject())
        return call.argumentsError();
    GridBase* grid = call.object<GridBase>(0);
    if (!grid)
        return call.fail(Text::InvalidNativeObject, Report::Logged);
    node->setGrid(grid);
    return call.done();
}

void jsb_register_node_grid_natives(JSContext* cx, JS::HandleObject global)
{
    JS::RootedObject prototype(cx, jsb_specifics_prototype(cx, global, "NodeGrid", "jsb_register_node_grid_natives"));
    static const JsbNativeRow rows[] = { { "setGrid", js_calyx_NodeGrid_setGrid, 1 } };
    jsb_define_natives(cx, prototype, rows, kJsbPrototypeFunctionFlags);
}
