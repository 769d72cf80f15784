/*
 * Finds widgets in a tree by tag, name or action tag, cuts UTF-8 text by character count, and
 * holds a process-wide switch for percent layout. The three seek functions differ only in the
 * predicate they hand to one recursive pre-order search. The substring function classifies each
 * lead byte to step from character to character, noting byte offsets where the answer starts and
 * ends. doLayout reads the switch on each call, so turning it off stops every later pass until it
 * is turned back on.
 */
#include "engine/widgets/Helper.h"

#include "engine/widgets/PercentLayoutComponent.h"
#include "engine/widgets/Widget.h"

#include <functional>

namespace calyx::ui {

namespace {

bool layoutSystemActive = true;

Widget* seekWidget(Widget* root, const std::function<bool(Widget*)>& matches)
{
    if (!root)
        return nullptr;
    if (matches(root))
        return root;
    // A child that is not a widget casts to null, and the null check above returns at once, so
    // nothing under a plain node is searched.
    for (Node* child : root->getChildren()) {
        if (Widget* found = seekWidget(dynamic_cast<Widget*>(child), matches))
            return found;
    }
    return nullptr;
}

// Bytes of the character that starts with `lead`, or 0 when no character can
// start with it.
size_t utf8SequenceLength(unsigned char lead)
{
    // Continuation bytes (0x80 to 0xBF) and bytes from 0xF8 up match none of the masks and give 0.
    // For example, 0xE4 & 0xF0 is 0xE0, so 3.
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 0;
}

} // namespace

Widget* Helper::seekWidgetByTag(Widget* root, int tag)
{
    return seekWidget(root, [tag](Widget* w) { return w->getTag() == tag; });
}

Widget* Helper::seekWidgetByName(Widget* root, const std::string& name)
{
    return seekWidget(root, [&name](Widget* w) { return w->getName() == name; });
}

Widget* Helper::seekActionWidgetByActionTag(Widget* root, int tag)
{
    return seekWidget(root, [tag](Widget* w) { return w->getActionTag() == tag; });
}

std::string Helper::getSubStringOfUTF8String(const std::string& text, size_t start, size_t length)
{
    if (length == 0)
        return "";
    const size_t bytes = text.size();
    size_t begin = bytes;
    size_t end = bytes;
    bool found = false;
    size_t offset = 0;
    // Trace for "aéb" (bytes a, C3 A9, b), start 1, length 1: index 1 at offset 1 sets begin 1,
    // index 2 at offset 3 sets end 3, and the answer is the two bytes of "é". When fewer
    // characters remain than `length`, end stays at the text's end. `found` is tested first, so
    // `index - start` is only computed once index has reached start.
    for (size_t index = 0; offset < bytes; ++index) {
        const size_t step = utf8SequenceLength(static_cast<unsigned char>(text[offset]));
        if (step == 0)
            return "";
        if (index == start) {
            begin = offset;
            found = true;
        }
        // The walk goes on to the end: a stray byte anywhere spoils the text.
        if (found && end == bytes && index - start == length)
            end = offset;
        // A sequence cut off by the end of the text ends at the text's end,
        // never past it.
        offset = offset + step < bytes ? offset + step : bytes;
    }
    if (!found)
        return "";
    return text.substr(begin, end - begin);
}

void Helper::changeLayoutSystemActiveState(bool active)
{
    layoutSystemActive = active;
}

bool Helper::isLayoutSystemActive()
{
    return layoutSystemActive;
}

void Helper::doLayout(Node* rootNode)
{
    if (!layoutSystemActive || !rootNode)
        return;
    for (Node* child : rootNode->getChildren()) {
        auto* component
            = dynamic_cast<PercentLayoutComponent*>(child->getComponent(PercentLayoutComponent::kComponentName));
        if (!component || !child->getParent())
            continue;
        // A percent position takes priority over a relative one, and a relative position is
        // re-applied only for reference points other than bottom-left.
        if (component->isUsingPercentPosition())
            component->setPercentPosition(component->getPercentPosition());
        else if (component->getReferencePoint() != PercentLayoutComponent::ReferencePoint::BOTTOM_LEFT)
            component->setRelativePosition(component->getRelativePosition());
        if (component->isUsingPercentContentSize())
            component->setPercentContentSize(component->getPercentContentSize());
    }
}

} // namespace calyx::ui
