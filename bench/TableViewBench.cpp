// Scrolling a table view of 10,000 rows of 40 points in a 320 x 480 view,
// one frame per iteration: the offset moves on by the argument (points per
// frame; back to the top at the end), the table recycles the rows that left
// and fetches the rows that came in, and the scene is visited and rendered.
// Each cell holds a coloured layer and a sprite-less child node. The C++
// form has a C++ data source; the script form a script data source and
// script-made cells through the bridges. Counters: cells created and reused
// per frame (after the first screen, nothing should be created), and the
// time per frame is the iteration time.
#include "BenchDirector.h"
#include "BenchScriptHost.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/controls/TableView.h"
#include "engine/rendering/Renderer.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "script/generated/jsb_calyx_auto.h"
#include "script/generated/jsb_calyx_extension_auto.h"
#include "script/host/Conversions.h"
#include "script/manual/ExtensionNatives.h"

#include <benchmark/benchmark.h>

namespace {

using calyx::extension::TableView;
using calyx::extension::TableViewCell;

constexpr int kRows = 10000;
constexpr float kRowHeight = 40;
const calyx::Size kView(320, 480);

class Rows : public calyx::extension::TableViewDataSource {
public:
    TableViewCell* tableCellAtIndex(TableView* table, ssize_t idx) override
    {
        TableViewCell* cell = table->dequeueCell();
        if (cell) {
            ++reused;
        } else {
            ++created;
            cell = TableViewCell::create();
            cell->addChild(
                calyx::LayerColor::create(calyx::Color4B(40, 90, 160, 255), kView.width, kRowHeight - 1), 0, 1);
            cell->addChild(calyx::Node::create());
        }
        cell->getChildByTag(1)->setOpacity(idx % 2 ? 255 : 200);
        return cell;
    }
    calyx::Size tableCellSizeForIndex(TableView*, ssize_t) override { return calyx::Size(kView.width, kRowHeight); }
    ssize_t numberOfCellsInTableView(TableView*) override { return kRows; }

    long created = 0;
    long reused = 0;
};

// One frame: the offset moves on by `step` (wrapping to the top), then the
// scene is visited and drawn.
void scrollFrame(calyx::Scene* scene, TableView* table, float step)
{
    calyx::Vec2 offset = table->getContentOffset();
    offset.y += step;
    if (offset.y > 0)
        offset.y = table->minContainerOffset().y;
    table->setContentOffset(offset);
    calyx::Renderer* renderer = calyx::Director::getInstance()->getRenderer();
    scene->render(renderer);
    calyx::AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
}

void report(benchmark::State& state, long created, long reused)
{
    const auto frames = static_cast<double>(state.iterations());
    state.counters["created_per_frame"] = static_cast<double>(created) / frames;
    state.counters["reused_per_frame"] = static_cast<double>(reused) / frames;
}

void BM_TableViewScroll(benchmark::State& state)
{
    if (!calyx::bench::openBenchDirector(state))
        return;
    Rows rows;
    calyx::Scene* scene = calyx::Scene::create();
    scene->retain();
    scene->onEnter();
    TableView* table = TableView::create(&rows, kView);
    scene->addChild(table);
    // The first screen is made before the clock starts.
    rows.created = rows.reused = 0;
    const auto step = static_cast<float>(state.range(0));
    for (auto _ : state)
        scrollFrame(scene, table, step);
    report(state, rows.created, rows.reused);
    table->setDataSource(nullptr);
    scene->onExit();
    scene->release();
    calyx::AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
}
BENCHMARK(BM_TableViewScroll)->Arg(10)->Arg(40)->Arg(400)->Unit(benchmark::kMicrosecond);

// The script side: a data source counting what it makes and reuses, cells
// made by script (a coloured layer each).
const char* const kScript = R"(
globalThis.counts = { created: 0, reused: 0 };
globalThis.rows = {
    numberOfCellsInTableView: function (table) { return 10000; },
    tableCellSizeForIndex: function (table, idx) { return { width: 320, height: 40 }; },
    tableCellAtIndex: function (table, idx) {
        var cell = table.dequeueCell();
        if (cell) {
            counts.reused++;
        } else {
            counts.created++;
            cell = new cc.TableViewCell();
            cell.back = cc.LayerColor.create({ r: 40, g: 90, b: 160, a: 255 }, 320, 39);
            cell.addChild(cell.back);
        }
        cell.back.setOpacity(idx % 2 ? 255 : 200);
        return cell;
    }
};
globalThis.table = cc.TableView.create(rows, { width: 320, height: 480 });
scene.addChild(table);
counts.created = counts.reused = 0;
)";

// The global `name` as text ("" when undefined).
std::string scriptText(calyx::bench::BenchScriptHost& host, const char* name)
{
    JSContext* cx = host.host->getContext();
    JSAutoRealm realm(cx, host.host->getGlobal());
    JS::RootedObject global(cx, host.host->getGlobal());
    JS::RootedValue value(cx);
    std::string text;
    if (JS_GetProperty(cx, global, name, &value) && !value.isUndefined())
        jsval_to_std_string(cx, value, &text);
    return text;
}

void BM_TableViewScrollScript(benchmark::State& state)
{
    if (!calyx::bench::openBenchDirector(state))
        return;
    calyx::bench::BenchScriptHost host(
        { js_calyx_register_all, js_calyx_extension_register_all, jsb_calyx_extension_manual_register_all });
    calyx::Scene* scene = calyx::Scene::create();
    scene->retain();
    scene->onEnter();
    host.expose("scene", scene);
    TableView* table = nullptr;
    if (host.run(std::string("try {") + kScript + "} catch (e) { globalThis.failure = String(e); }")) {
        for (calyx::Node* child : scene->getChildren())
            table = table ? table : dynamic_cast<TableView*>(child);
    }
    if (!table) {
        state.SkipWithError(("the script failed: " + scriptText(host, "failure")).c_str());
        scene->onExit();
        scene->release();
        return;
    }
    const auto step = static_cast<float>(state.range(0));
    for (auto _ : state)
        scrollFrame(scene, table, step);
    long created = 0;
    long reused = 0;
    {
        JSContext* cx = host.host->getContext();
        JSAutoRealm realm(cx, host.host->getGlobal());
        JS::RootedObject global(cx, host.host->getGlobal());
        JS::RootedValue counts(cx);
        JS_GetProperty(cx, global, "counts", &counts);
        if (counts.isObject()) {
            JS::RootedObject object(cx, &counts.toObject());
            JS::RootedValue value(cx);
            if (JS_GetProperty(cx, object, "created", &value) && value.isNumber())
                created = static_cast<long>(value.toNumber());
            if (JS_GetProperty(cx, object, "reused", &value) && value.isNumber())
                reused = static_cast<long>(value.toNumber());
        }
    }
    report(state, created, reused);
    scene->removeAllChildren();
    scene->onExit();
    scene->release();
    calyx::bench::BenchScriptHost::endFrame();
}
BENCHMARK(BM_TableViewScrollScript)->Arg(10)->Arg(40)->Arg(400)->Unit(benchmark::kMicrosecond);

} // namespace
