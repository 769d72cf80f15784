/*
 * Adapts the scene-document reader and animation manager to script arguments: script strings reach
 * the engine as C strings that stay valid for the call, and the manager's node lists are copied
 * into engine vectors that scripts receive.
 */
#pragma once

// The scene-document reader's and animation manager's operations as scripts
// call them: names arrive as script strings, node lists leave as engine
// vectors.

#include "engine/base/Vector.h"
#include "engine/ccb-reader/CCBAnimationManager.h"
#include "engine/ccb-reader/CCBReader.h"

#include <string>
#include <vector>

namespace calyx::script {

inline void readerSetRootPath(calyxbuilder::CCBReader* reader, const std::string& path)
{
    reader->setCCBRootPath(path.c_str());
}

// Copies the pointers in their order; an empty list gives an empty vector. The reserve takes a
// signed count, hence the cast.
inline calyx::Vector<calyx::Node*> nodeVector(const std::vector<calyx::Node*>& nodes)
{
    calyx::Vector<calyx::Node*> out;
    out.reserve(static_cast<ssize_t>(nodes.size()));
    for (calyx::Node* node : nodes)
        out.pushBack(node);
    return out;
}

inline calyx::Vector<calyx::Node*> managerOutletNodes(const calyxbuilder::CCBAnimationManager* manager)
{
    return nodeVector(manager->getDocumentOutletNodes());
}

inline calyx::Vector<calyx::Node*> managerCallbackNodes(const calyxbuilder::CCBAnimationManager* manager)
{
    return nodeVector(manager->getDocumentCallbackNodes());
}

// A name holding a NUL reaches the engine cut at the first NUL, as with every c_str call here.
inline void managerRunNamedTween(
    calyxbuilder::CCBAnimationManager* manager, const std::string& name, float tweenDuration, bool resetToBase)
{
    manager->runAnimationsForSequenceNamedTweenDuration(name.c_str(), tweenDuration, resetToBase);
}

inline float managerSequenceDuration(const calyxbuilder::CCBAnimationManager* manager, const std::string& name)
{
    return manager->getSequenceDuration(name.c_str());
}

inline int managerSequenceId(const calyxbuilder::CCBAnimationManager* manager, const std::string& name)
{
    return manager->getSequenceId(name.c_str());
}

} // namespace calyx::script
