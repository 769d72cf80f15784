#pragma once

#include "engine/base/Map.h"

#include <string>
#include <vector>

namespace calyx {

class Component;
class Node;

// The components of one node, by name. Not reference counted: the node owns
// its container. The map is created by the first add. Main thread only.
class ComponentContainer {
public:
    // owner: the node the components are attached to (not retained).
    explicit ComponentContainer(Node* owner);
    // Releases the components left, without calling their onExit.
    virtual ~ComponentContainer();

    // The component under the name, or null.
    virtual Component* get(const std::string& name) const;
    // Attaches, retains and enters the component; false (nothing retained or
    // entered) for null or when a component of that name is attached.
    virtual bool add(Component* component);
    // Exits, detaches and releases the component of that name; false when absent.
    virtual bool remove(const std::string& name);
    // The same by identity. False only while no component was added since
    // the container was made or emptied; a component not held here (null
    // included) is removed already: true.
    virtual bool remove(Component* component);
    // Exits and releases every component, then ends the owner's per-frame update.
    virtual void removeAll();
    // Updates every component (in the map's order) with the elapsed time.
    virtual void visit(float delta);

    bool isEmpty() const;

private:
    ComponentContainer(const ComponentContainer&) = delete;
    ComponentContainer& operator=(const ComponentContainer&) = delete;

    Map<std::string, Component*>* _components = nullptr;
    Node* _owner;
    // Reused by visit.
    std::vector<Component*> _visitBuffer;
};

} // namespace calyx
