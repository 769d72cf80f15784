#pragma once

// The tables of game code that removes a widget from inside the widget's own
// callbacks (ccui widgets, extension controls, menu items). A case builds its
// widget in a plain holder node under the running scene, routes each of the
// widget's callbacks to RemovalRig::hear(), and drives real input; when the
// chosen callback is heard, the rig removes the widget, its parent (the
// holder) or its items, with or without cleanup. The test then lets go of its
// own references, so that the scene alone owns the holder: the removal frees
// what it removes as soon as the engine lets go, and a handler that reads it
// after the callback is a use after free (reported by the sanitizer build).

#include "engine/base/AutoreleasePool.h"
#include "engine/scene/Node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace calyx::test {

enum class Removal { Widget, WidgetKept, Parent, ParentKept, Items };

inline const char* removalName(Removal removal)
{
    switch (removal) {
    case Removal::Widget:
        return "the widget";
    case Removal::WidgetKept:
        return "the widget, without cleanup";
    case Removal::Parent:
        return "its parent";
    case Removal::ParentKept:
        return "its parent, without cleanup";
    case Removal::Items:
        return "its items";
    }
    return "?";
}

constexpr Removal kRemovals[]
    = { Removal::Widget, Removal::WidgetKept, Removal::Parent, Removal::ParentKept, Removal::Items };

class RemovalRig {
public:
    RemovalRig(Node* scene, Removal removal, std::string removeAt)
        : removal(removal)
        , _removeAt(std::move(removeAt))
    {
        holder = Node::create();
        scene->addChild(holder);
    }

    // Called by every callback of the widget with its name. Answers whether
    // this call removed something. Once armed, a name is counted:
    // "percent#2" names its second call, a bare name the first.
    bool hear(const std::string& name)
    {
        if (!_armed)
            return false;
        const int seen = ++_counts[name];
        heard.push_back(name);
        if (removed || !(name == _removeAt || name + "#" + std::to_string(seen) == _removeAt))
            return false;
        removed = true;
        heardWhenRemoved = heard.size();
        switch (removal) {
        case Removal::Widget:
            widget->removeFromParentAndCleanup(true);
            break;
        case Removal::WidgetKept:
            widget->removeFromParentAndCleanup(false);
            break;
        case Removal::Parent:
            holder->removeFromParentAndCleanup(true);
            break;
        case Removal::ParentKept:
            holder->removeFromParentAndCleanup(false);
            break;
        case Removal::Items:
            removeItems();
            break;
        }
        return true;
    }
    // Lets go of everything the test made so far (the scene alone owns the
    // holder, the holder the widget), and listens from now on: what the
    // widget said while it was made is not counted.
    void arm()
    {
        dropTestReferences();
        _armed = true;
    }
    static void dropTestReferences() { AutoreleasePoolStack::getInstance()->getCurrentPool()->clear(); }

    // What was heard after the removal, the callbacks of the same event
    // that `sameEvent` names aside.
    std::vector<std::string> heardAfterRemoval(const std::vector<std::string>& sameEvent) const
    {
        std::vector<std::string> after;
        for (size_t i = heardWhenRemoved; i < heard.size(); ++i) {
            if (std::find(sameEvent.begin(), sameEvent.end(), heard[i]) == sameEvent.end())
                after.push_back(heard[i]);
        }
        return after;
    }

    Removal removal;
    Node* holder = nullptr;
    Node* widget = nullptr;
    // Removes the widget's items; empty for a widget that has none.
    std::function<void()> removeItems;
    std::vector<std::string> heard;
    size_t heardWhenRemoved = 0;
    bool removed = false;

private:
    bool _armed = false;
    std::string _removeAt;
    std::map<std::string, int> _counts;
};

// One call a widget makes: its name as heard, the other calls of the same
// event (they still hear it after a removal), and, when the kind's usual
// input does not reach it, the input that does.
struct RemovalCallout {
    std::string name;
    std::vector<std::string> sameEvent;
    std::function<void()> drive;
};

// Calls `run(kind, callout, removal)` for every callout of every kind (a
// struct with `name` and `callouts`) under every removal, each traced with
// what it is; stops at the first fatal failure.
template <class Kind, class Run> void forEachRemovalCase(const std::vector<Kind>& kinds, Run run)
{
    for (const Kind& kind : kinds) {
        for (const RemovalCallout& callout : kind.callouts) {
            for (Removal removal : kRemovals) {
                SCOPED_TRACE(std::string(kind.name) + ": " + callout.name + " removes " + removalName(removal));
                run(kind, callout, removal);
                if (::testing::Test::HasFatalFailure())
                    return;
            }
        }
    }
}

// Drives a rig whose widget is built (`drive` is the callout's input, with
// the frames that let deferred events come) and checks the outcome: the call was heard, the
// removal took place, and a widget no longer in place went on with nothing,
// no later event reaching the game. Then clears the case away. A widget
// without items skips the removal of its items.
inline void runRemovalCase(
    RemovalRig& rig, Node* scene, const RemovalCallout& callout, const std::function<void()>& drive)
{
    if (rig.removal == Removal::Items && !rig.removeItems) {
        rig.holder->removeFromParent();
        RemovalRig::dropTestReferences();
        return;
    }
    Node* holder = rig.holder;
    Node* widget = rig.widget;
    rig.arm();
    drive();

    const auto& children = scene->getChildren();
    const bool holderInScene = std::find(children.begin(), children.end(), holder) != children.end();
    ASSERT_TRUE(rig.removed) << "never heard; heard " << ::testing::PrintToString(rig.heard);
    switch (rig.removal) {
    case Removal::Widget:
    case Removal::WidgetKept:
        ASSERT_TRUE(holderInScene);
        EXPECT_EQ(holder->getChildrenCount(), 0);
        break;
    case Removal::Parent:
    case Removal::ParentKept:
        EXPECT_FALSE(holderInScene);
        break;
    case Removal::Items:
        ASSERT_TRUE(holderInScene);
        EXPECT_EQ(widget->getParent(), holder);
        break;
    }
    if (rig.removal != Removal::Items) {
        EXPECT_EQ(rig.heardAfterRemoval(callout.sameEvent), std::vector<std::string>());
    }
    if (holderInScene)
        holder->removeFromParent();
    // Whatever the case autoreleased goes now, while its rig lives.
    RemovalRig::dropTestReferences();
}

} // namespace calyx::test
