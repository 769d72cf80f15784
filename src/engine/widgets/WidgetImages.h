#pragma once

// Loading an image into a widget's render node by file or by sprite-frame
// name, with one log line when the image cannot be had. The render node then
// keeps showing what it showed before.

#include "engine/widgets/Widget.h"

#include <string>

namespace calyx {

class Label;
class Sprite;

namespace ui {

class Scale9Sprite;

// False, with a log line naming the widget, when the file cannot be loaded,
// the frame name is unknown or the source is not one of the two kinds (then
// nothing is loaded and nothing is logged).
bool loadWidgetImage(Scale9Sprite* renderer, const std::string& name, Widget::TextureSource source, const char* widget);
bool loadWidgetImage(Sprite* renderer, const std::string& name, Widget::TextureSource source, const char* widget);

// Scales a render node so that its own size fills the widget's content size
// and centres it; a render node of zero size keeps scale 1 and its place.
void fitRendererByScale(Node* renderer, const Size& rendererSize, const Size& contentSize);

// What switching nine-slice rendering does to a widget's size: switched on,
// the widget keeps its custom size and `previousIgnoreSize` remembers the
// flag it had; switched off, that flag comes back.
void switchNineSliceSizing(Widget* widget, bool enabled, bool& previousIgnoreSize);

// Lays a glyph label out on its widget: at scale 1 when the widget follows
// the label's size, else stretched (not re-wrapped) to the widget's size;
// centred either way. A label of no size keeps scale 1 and its place.
void layoutGlyphLabel(Widget* widget, Label* label);

} // namespace ui
} // namespace calyx
