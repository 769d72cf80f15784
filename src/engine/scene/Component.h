#pragma once

#include "engine/base/Ref.h"

#include <string>

namespace calyx {

class Node;

// A named piece of behaviour attached to a node. It is entered when attached
// and exited when removed (not when its node enters or leaves a scene), and
// updated from its node's per-frame update. Components of a JavaScript engine
// forward enter, exit and update to the script host as component events.
// Main thread only.
class Component : public Ref {
public:
    // An autoreleased component, or null when init fails.
    static Component* create();

    ~Component() override;

    virtual bool init();
    virtual void onEnter();
    virtual void onExit();
    // The elapsed time is not passed on to the script side.
    virtual void update(float delta);
    // Answers true; nothing is written.
    virtual bool serialize(void* record);
    // Nothing in the engine consults the flag: disabled components are still updated.
    virtual bool isEnabled() const;
    virtual void setEnabled(bool enabled);

    const std::string& getName() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    // The node the component is attached to (not retained), or null.
    Node* getOwner() const { return _owner; }
    void setOwner(Node* owner) { _owner = owner; }

    int getScriptType() const { return _scriptType; }

protected:
    Component();

    // Sends a component event (0 enter, 1 exit, 2 update) unless the current
    // call came from script, in which case the flag is cleared instead.
    void sendComponentEvent(int action);

    Node* _owner = nullptr;
    std::string _name;
    bool _enabled = true;
    int _scriptType = 0;
};

// Component event actions.
enum ComponentEventAction { kComponentOnEnter = 0, kComponentOnExit = 1, kComponentOnUpdate = 2 };

} // namespace calyx
