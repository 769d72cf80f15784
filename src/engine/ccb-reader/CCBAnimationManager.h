#pragma once
// The timelines of one scene document as the reader fills them: sequences,
// per-node keyframe tables, base values, the document's outlets and
// callbacks, and the container size its positions are relative to.
#include "engine/base/Ref.h"
#include "engine/base/Map.h"
#include "engine/base/Value.h"
#include "engine/base/Vector.h"
#include "engine/ccb-reader/CCBSequence.h"
#include "engine/math/Geometry.h"
#include "engine/scene/Node.h"

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace calyxbuilder {

// Sequence id to (property name to keyframes).
using NodeSequences = std::map<int, calyx::Map<std::string, CCBSequenceProperty*>>;

class CCBAnimationManager : public calyx::Ref {
public:
    CCBAnimationManager();
    ~CCBAnimationManager() override;

    calyx::Vector<CCBSequence*>& getSequences() { return _sequences; }
    CCBSequence* getSequence(int sequenceId) const;
    int getAutoPlaySequenceId() const { return _autoPlaySequenceId; }
    void setAutoPlaySequenceId(int id) { _autoPlaySequenceId = id; }

    // The document root, not retained (the root keeps its manager).
    calyx::Node* getRootNode() const { return _rootNode; }
    void setRootNode(calyx::Node* node) { _rootNode = node; }
    const calyx::Size& getRootContainerSize() const { return _rootContainerSize; }
    void setRootContainerSize(const calyx::Size& size) { _rootContainerSize = size; }
    // The parent's content size, or the root container size without a parent.
    calyx::Size getContainerSize(calyx::Node* node) const;

    calyx::Ref* getOwner() const { return _owner; }
    void setOwner(calyx::Ref* owner) { _owner = owner; }
    const std::string& getDocumentControllerName() const { return _documentControllerName; }
    void setDocumentControllerName(const std::string& name) { _documentControllerName = name; }
    bool isScriptControlled() const { return _scriptControlled; }
    void setScriptControlled(bool on) { _scriptControlled = on; }

    void addDocumentOutletName(const std::string& name) { _documentOutletNames.push_back(calyx::Value(name)); }
    void addDocumentOutletNode(calyx::Node* node);
    void addDocumentCallbackName(const std::string& name) { _documentCallbackNames.push_back(calyx::Value(name)); }
    void addDocumentCallbackNode(calyx::Node* node);
    void addDocumentCallbackControlEvents(int events) { _documentCallbackControlEvents.push_back(calyx::Value(events)); }
    const calyx::ValueVector& getDocumentOutletNames() const { return _documentOutletNames; }
    // The outlet and callback nodes belong to the document's tree, which keeps
    // this manager: held without a reference, or the root would keep itself.
    const std::vector<calyx::Node*>& getDocumentOutletNodes() const { return _documentOutletNodes; }
    const calyx::ValueVector& getDocumentCallbackNames() const { return _documentCallbackNames; }
    const std::vector<calyx::Node*>& getDocumentCallbackNodes() const { return _documentCallbackNodes; }
    const calyx::ValueVector& getDocumentCallbackControlEvents() const { return _documentCallbackControlEvents; }
    // "type:name" per callback keyframe of every sequence.
    const calyx::ValueVector& getKeyframeCallbacks() const { return _keyframeCallbacks; }
    void addKeyframeCallback(const std::string& text) { _keyframeCallbacks.push_back(calyx::Value(text)); }

    void setNodeSequences(calyx::Node* node, NodeSequences sequences) { _nodeSequences[node] = std::move(sequences); }
    const NodeSequences* getNodeSequences(calyx::Node* node) const;
    void setBaseValue(const calyx::Value& value, calyx::Node* node, const std::string& name);
    const calyx::Value* getBaseValue(calyx::Node* node, const std::string& name) const;
    void setObject(calyx::Ref* object, calyx::Node* node, const std::string& name);
    calyx::Ref* getObject(calyx::Node* node, const std::string& name) const;
    // Hands the timelines, base values and objects of one node to another
    // (a sub-document root taking its placeholder's place).
    void moveAnimationsFromNode(calyx::Node* from, calyx::Node* to);

private:
    calyx::Vector<CCBSequence*> _sequences;
    int _autoPlaySequenceId = -1;
    calyx::Node* _rootNode = nullptr;
    calyx::Size _rootContainerSize;
    calyx::Ref* _owner = nullptr;
    std::string _documentControllerName;
    bool _scriptControlled = false;
    calyx::ValueVector _documentOutletNames;
    std::vector<calyx::Node*> _documentOutletNodes;
    calyx::ValueVector _documentCallbackNames;
    std::vector<calyx::Node*> _documentCallbackNodes;
    calyx::ValueVector _documentCallbackControlEvents;
    calyx::ValueVector _keyframeCallbacks;
    std::unordered_map<calyx::Node*, NodeSequences> _nodeSequences;
    std::unordered_map<calyx::Node*, calyx::ValueMap> _baseValues;
    std::unordered_map<calyx::Node*, calyx::Map<std::string, calyx::Ref*>> _objects;
};

} // namespace calyxbuilder
