#pragma once

#include <cstddef>
#include <string>

namespace calyx {

class Node;

namespace ui {

class Widget;

// Static helpers for widget trees and UTF-8 text.
class Helper {
public:
    // Depth first, pre-order, through widget children only (plain nodes and
    // protected children are not entered); the root itself counts. Null for
    // a null root or when nothing matches.
    static Widget* seekWidgetByTag(Widget* root, int tag);
    static Widget* seekWidgetByName(Widget* root, const std::string& name);
    static Widget* seekActionWidgetByActionTag(Widget* root, int tag);

    // Up to `length` characters from character number `start`. "" for a
    // length of 0, a start past the end, or text holding a byte that cannot
    // begin a character. A character cut off by the end of the text counts
    // as one and ends the answer at the text's end.
    static std::string getSubStringOfUTF8String(const std::string& text, size_t start, size_t length);

    // Percent layouts run only while the layout system is active (the default).
    static void changeLayoutSystemActiveState(bool active);
    static bool isLayoutSystemActive();
    // Re-applies the percent layout component of each ordinary child of the root.
    static void doLayout(Node* rootNode);
};

} // namespace ui
} // namespace calyx
