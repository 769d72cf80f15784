#pragma once

// The hand-written natives of the extension scroll view and table view:
// script objects as their delegates and data source, and a table made and
// filled from a script data source. Main thread only.
//
// "setDelegate" of "ScrollView" makes the object the view's delegate: its
// methods "scrollViewDidScroll" and "scrollViewDidZoom" are called with the
// view. "setDelegate" of "TableView" adds "tableCellTouched",
// "tableCellHighlight", "tableCellUnhighlight" and "tableCellWillRecycle"
// (table, cell). "setDataSource" makes the object the table's data source:
// "numberOfCellsInTableView"(table), "tableCellAtIndex"(table, index),
// "tableCellSizeForIndex"(table, index) or else "cellSizeForTable"(table),
// each looked up when it is needed; a missing or throwing method counts as
// no answer (0 cells, no cell, a zero size). Null or undefined in place of an
// object removes the delegate or data source.
//
// "_init"(dataSource, size[, container]) initialises a table made with new
// and fills it; the static "create" of "TableView" does the same for a new
// table and answers it.
//
// The bridges behind these objects belong to the view (its user object):
// the scroll view's bridge itself, or a dictionary holding the table's
// bridges under "TableViewDelegate" and "TableViewDataSource". A bridge that
// goes (its user object replaced) first takes itself out of the view.

#include "script/host/ScriptEngineHeaders.h"

bool js_calyx_CCScrollView_setDelegate(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_CCTableView_setDelegate(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_CCTableView_setDataSource(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_CCTableView_init(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_CCTableView_create(JSContext* cx, unsigned argc, JS::Value* vp);
// "pause" of "ScrollView": pauses the view whatever arguments it is given.
bool js_calyx_extension_ScrollView_pause(JSContext* cx, unsigned argc, JS::Value* vp);

// Defines the natives above (but "pause", which the generated table lists)
// on the prototypes and constructor of "ScrollView" and "TableView"; a class
// that is not registered is skipped with a log line.
void jsb_register_tableview_natives(JSContext* cx, JS::HandleObject global);
