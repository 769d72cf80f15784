#pragma once

#include "engine/base/Ref.h"
#include "engine/base/Vector.h"

#include <sys/types.h>
#include <unordered_map>

namespace calyx {

class Action;
class Node;
struct ObjectArray;

// Runs the actions of nodes. Each node with at least one action has an entry
// holding the node (retained) and its running actions (retained, in the order
// they were added). update() steps every action of every entry that is not
// paused, stops the actions that are done and drops them.
//
// Any action's step may add or remove actions of any node, itself and all of
// them included, while update() walks those very lists: the manager never
// frees an entry or an action the walk is standing on, it marks them salvaged
// and finishes the job when the walk has moved past them.
//
// Main thread only; no lock.
class ActionManager : public Ref {
public:
    ActionManager();
    // Removes every action of every node.
    ~ActionManager() override;

    // Appends the action to the node's list (retaining it) and starts it on the
    // node at once. A node without entry gets one with the given paused flag;
    // an existing entry keeps its own flag. A null action or node, or an action
    // already in the node's list, is ignored with a log line.
    void addAction(Action* action, Node* target, bool paused);

    // Removes every action of every node.
    void removeAllActions();
    // Releases every action of the node. Null or a node without actions: nothing.
    void removeAllActionsFromTarget(Node* target);
    // Removes the action from the list of its original target. Null, or an
    // action not in that list: nothing. Never calls stop.
    void removeAction(Action* action);
    // Removes the first action of the node's list with the tag whose original
    // target is the node.
    void removeActionByTag(int tag, Node* target);
    // Removes every action of the node's list with the tag whose original
    // target is the node.
    void removeAllActionsByTag(int tag, Node* target);

    // The first action of the node's list with the tag (whatever its original
    // target), or null.
    Action* getActionByTag(int tag, const Node* target) const;
    // The number of actions in the node's list, paused or not; 0 without entry.
    ssize_t getNumberOfRunningActionsInTarget(const Node* target) const;

    // Set or clear the entry's paused flag. A node without entry is left alone
    // and nothing is remembered for it.
    void pauseTarget(Node* target);
    void resumeTarget(Node* target);
    // Pauses every entry that is not paused and answers their nodes, in the
    // order the entries were created.
    Vector<Node*> pauseAllRunningActions();
    // resumeTarget for each node, in order.
    void resumeTargets(const Vector<Node*>& targets);

    // The per-frame pass: steps the actions by dt seconds.
    void update(float dt);

private:
    struct Entry {
        ObjectArray* actions = nullptr;
        Node* target = nullptr;
        int actionIndex = 0;
        Action* currentAction = nullptr;
        bool currentActionSalvaged = false;
        bool paused = false;
        // Creation order, the order update() visits entries in.
        Entry* previous = nullptr;
        Entry* next = nullptr;
    };

    Entry* findEntry(const Node* target) const;
    void deleteEntry(Entry* entry);
    void removeActionAtIndex(int index, Entry* entry);

    std::unordered_map<const Node*, Entry*> _targets;
    Entry* _first = nullptr;
    Entry* _last = nullptr;
    Entry* _currentTarget = nullptr;
    bool _currentTargetSalvaged = false;
    bool _updating = false;
};

} // namespace calyx
