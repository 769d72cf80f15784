#include "engine/scene/ComponentContainer.h"

#include "engine/base/Log.h"
#include "engine/scene/Component.h"
#include "engine/scene/Node.h"

#include <vector>

namespace calyx {

namespace {

using ComponentMap = Map<std::string, Component*>;

// Exits and detaches a component that is still in the map, then erases it.
// The component is held across onExit, which may remove it itself.
void detach(ComponentMap& components, const std::string& name, Component* component)
{
    component->retain();
    component->onExit();
    component->setOwner(nullptr);
    auto found = components.find(name);
    if (found != components.end() && found->second == component)
        components.erase(found);
    component->release();
}

} // namespace

ComponentContainer::ComponentContainer(Node* owner)
    : _owner(owner)
{
}

ComponentContainer::~ComponentContainer()
{
    delete _components;
}

Component* ComponentContainer::get(const std::string& name) const
{
    if (_components == nullptr)
        return nullptr;
    auto found = _components->find(name);
    return found != _components->end() ? found->second : nullptr;
}

bool ComponentContainer::add(Component* component)
{
    if (component == nullptr) {
        logMessage("ComponentContainer::add: null component refused");
        return false;
    }
    if (_components == nullptr)
        _components = new ComponentMap();
    if (_components->contains(component->getName()))
        return false;
    component->setOwner(_owner);
    _components->insert(component->getName(), component);
    component->onEnter();
    return true;
}

bool ComponentContainer::remove(const std::string& name)
{
    if (_components == nullptr)
        return false;
    auto found = _components->find(name);
    if (found == _components->end())
        return false;
    detach(*_components, name, found->second);
    return true;
}

bool ComponentContainer::remove(Component* component)
{
    if (_components == nullptr)
        return false;
    for (auto it = _components->begin(); it != _components->end(); ++it) {
        if (it->second == component) {
            const std::string name = it->first;
            detach(*_components, name, component);
            return true;
        }
    }
    // Callers take true as "not held here any more", which a component never
    // added is too.
    return true;
}

void ComponentContainer::removeAll()
{
    if (_components == nullptr)
        return;
    // Taken out first: an onExit that adds or removes components then works on
    // a fresh map instead of the one being walked.
    ComponentMap* components = _components;
    _components = nullptr;
    for (auto& entry : *components) {
        entry.second->onExit();
        entry.second->setOwner(nullptr);
    }
    delete components;
    if (_owner != nullptr)
        _owner->unscheduleUpdate();
}

void ComponentContainer::visit(float delta)
{
    if (_components == nullptr)
        return;
    if (_owner != nullptr)
        _owner->retain();
    // A snapshot, because an update may add or remove components; the buffer
    // is kept between frames so that steady updates do not allocate.
    std::vector<Component*> batch;
    batch.swap(_visitBuffer);
    batch.clear();
    for (auto& entry : *_components) {
        entry.second->retain();
        batch.push_back(entry.second);
    }
    for (Component* component : batch) {
        if (component->getOwner() == _owner)
            component->update(delta);
    }
    for (Component* component : batch)
        component->release();
    batch.clear();
    if (_visitBuffer.capacity() < batch.capacity())
        _visitBuffer.swap(batch);
    if (_owner != nullptr)
        _owner->release();
}

bool ComponentContainer::isEmpty() const
{
    return _components == nullptr || _components->empty();
}

} // namespace calyx
