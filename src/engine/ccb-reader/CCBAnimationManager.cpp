#include "engine/ccb-reader/CCBAnimationManager.h"

#include "engine/scene/Node.h"

namespace calyxbuilder {

CCBAnimationManager::CCBAnimationManager() = default;
CCBAnimationManager::~CCBAnimationManager() = default;

CCBSequence* CCBAnimationManager::getSequence(int sequenceId) const
{
    for (CCBSequence* sequence : _sequences)
        if (sequence->getSequenceId() == sequenceId)
            return sequence;
    return nullptr;
}

calyx::Size CCBAnimationManager::getContainerSize(calyx::Node* node) const
{
    return node ? node->getContentSize() : _rootContainerSize;
}

void CCBAnimationManager::addDocumentOutletNode(calyx::Node* node)
{
    if (node)
        _documentOutletNodes.push_back(node);
}

void CCBAnimationManager::addDocumentCallbackNode(calyx::Node* node)
{
    if (node)
        _documentCallbackNodes.push_back(node);
}

const NodeSequences* CCBAnimationManager::getNodeSequences(calyx::Node* node) const
{
    auto found = _nodeSequences.find(node);
    return found == _nodeSequences.end() ? nullptr : &found->second;
}

void CCBAnimationManager::setBaseValue(const calyx::Value& value, calyx::Node* node, const std::string& name)
{
    _baseValues[node][name] = value;
}

const calyx::Value* CCBAnimationManager::getBaseValue(calyx::Node* node, const std::string& name) const
{
    auto found = _baseValues.find(node);
    if (found == _baseValues.end())
        return nullptr;
    auto value = found->second.find(name);
    return value == found->second.end() ? nullptr : &value->second;
}

void CCBAnimationManager::setObject(calyx::Ref* object, calyx::Node* node, const std::string& name)
{
    if (object)
        _objects[node].insert(name, object);
}

calyx::Ref* CCBAnimationManager::getObject(calyx::Node* node, const std::string& name) const
{
    auto found = _objects.find(node);
    return found == _objects.end() ? nullptr : found->second.at(name);
}

void CCBAnimationManager::moveAnimationsFromNode(calyx::Node* from, calyx::Node* to)
{
    if (from == to)
        return;
    if (auto found = _nodeSequences.find(from); found != _nodeSequences.end()) {
        _nodeSequences[to] = std::move(found->second);
        _nodeSequences.erase(from);
    }
    if (auto found = _baseValues.find(from); found != _baseValues.end()) {
        _baseValues[to] = std::move(found->second);
        _baseValues.erase(from);
    }
    if (auto found = _objects.find(from); found != _objects.end()) {
        _objects[to] = std::move(found->second);
        _objects.erase(from);
    }
}

} // namespace calyxbuilder
