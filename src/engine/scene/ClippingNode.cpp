#include "engine/scene/ClippingNode.h"

#include "engine/base/Log.h"
#include "engine/base/ScopedFlag.h"
#include "engine/base/ScriptSupport.h"
#include "engine/core/Director.h"
#include "engine/rendering/GLProgram.h"
#include "engine/rendering/GLProgramCache.h"
#include "engine/rendering/GLStateCache.h"
#include "engine/rendering/Renderer.h"
#include "engine/scene/DrawNode.h"

#include <new>

namespace calyx {

int ClippingNode::s_stencilBits = -1;

namespace {

// The alpha-test programs a stencil draws with: the textured one for sprites
// and every other node, and the draw node's own. A draw node's vertices are
// in its own space and carry no texture, so through the textured program its
// shapes would land near the origin, cut by whatever texture is bound; its
// own program tests the alpha of the shapes it draws. Each is made current
// with its threshold uniform set; one the cache lacks is null.
struct AlphaTestPrograms {
    GLProgram* textured = nullptr;
    GLProgram* shapes = nullptr;
};

GLProgram* useAlphaTestProgram(const char* key, float threshold)
{
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(key);
    if (program == nullptr)
        return nullptr;
    const GLint alphaValueLocation = program->getUniformLocationForName(GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE);
    program->use();
    program->setUniformLocationWith1f(alphaValueLocation, threshold);
    return program;
}

AlphaTestPrograms useAlphaTestPrograms(float threshold)
{
    AlphaTestPrograms programs;
    programs.textured = useAlphaTestProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV, threshold);
    programs.shapes = useAlphaTestProgram(GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR_ALPHA_TEST, threshold);
    return programs;
}

void setProgramRecursively(Node* node, const AlphaTestPrograms& programs)
{
    Node::walkSubtree(
        node, [](Node* n) -> const Vector<Node*>& { return n->getChildren(); },
        [&programs](Node* n, Node*) {
            GLProgram* program = dynamic_cast<DrawNode*>(n) != nullptr ? programs.shapes : programs.textured;
            if (program != nullptr)
                n->setGLProgram(program);
            return true;
        });
}

} // namespace

ClippingNode::ClippingNode()
{
    _beforeVisitCmd.func = [this]() { onBeforeVisit(); };
    _afterDrawStencilCmd.func = [this]() { onAfterDrawStencil(); };
    _afterVisitCmd.func = [this]() { onAfterVisit(); };
}

ClippingNode::~ClippingNode()
{
    if (_stencil != nullptr)
        _stencil->release();
}

ClippingNode* ClippingNode::create()
{
    return create(nullptr);
}

ClippingNode* ClippingNode::create(Node* stencil)
{
    auto* node = new (std::nothrow) ClippingNode();
    if (node == nullptr)
        return nullptr;
    if (!node->init(stencil)) {
        node->release();
        return nullptr;
    }
    node->autorelease();
    return node;
}

bool ClippingNode::init()
{
    return init(nullptr);
}

bool ClippingNode::init(Node* stencil)
{
    if (!Node::init())
        return false;
    setStencil(stencil);
    _alphaThreshold = 1.0f;
    _inverted = false;

    if (s_stencilBits < 0) {
        // Stays unknown (and is asked again) while no context is current.
        GLint bits = -1;
        glGetIntegerv(GL_STENCIL_BITS, &bits);
        s_stencilBits = bits;
    }
    return true;
}

void ClippingNode::setStencil(Node* stencil)
{
    if (stencil == _stencil)
        return;
    // The node or an ancestor as its own stencil would visit itself without end.
    if (stencil != nullptr && isThisOrAncestor(stencil)) {
        logMessage("ClippingNode::setStencil: the node itself or one of its ancestors cannot be its stencil; refused");
        return;
    }
    if (stencil != nullptr)
        stencil->retain();
    Node* previous = _stencil;
    // One that has become an ancestor since runs with the tree, not with this node.
    const bool previousFollowed = stencilFollowsNode();
    _stencil = stencil;
    // A stencil set on a running node runs with it (its actions and timers
    // start), and the one it replaces stops.
    if (_running) {
        if (previousFollowed) {
            previous->onExitTransitionDidStart();
            previous->onExit();
        }
        if (_stencil != nullptr) {
            _stencil->onEnter();
            if (_isTransitionFinished)
                _stencil->onEnterTransitionDidFinish();
        }
    }
    if (previous != nullptr)
        previous->release();
}

void ClippingNode::onEnter()
{
    const NestedWalk nested("ClippingNode::onEnter");
    if (!nested)
        return;
    if (_scriptType == kScriptTypeJavascript && ScriptEngineManager::currentEngineIfAny() != nullptr) {
        if (ScriptEngineManager::sendNodeEventUnlessFromScript(this, kNodeOnEnter))
            return;
    }
    if (_inTraversal)
        return;
    const ScopedFlag traversal(_inTraversal);
    Node::onEnter();
    if (stencilFollowsNode())
        _stencil->onEnter();
}

void ClippingNode::onEnterTransitionDidFinish()
{
    const NestedWalk nested("ClippingNode::onEnterTransitionDidFinish");
    if (!nested)
        return;
    if (_inTraversal)
        return;
    const ScopedFlag traversal(_inTraversal);
    Node::onEnterTransitionDidFinish();
    if (stencilFollowsNode())
        _stencil->onEnterTransitionDidFinish();
}

void ClippingNode::onExit()
{
    const NestedWalk nested("ClippingNode::onExit");
    if (!nested)
        return;
    if (_inTraversal)
        return;
    const ScopedFlag traversal(_inTraversal);
    if (stencilFollowsNode())
        _stencil->onExit();
    Node::onExit();
}

void ClippingNode::onExitTransitionDidStart()
{
    const NestedWalk nested("ClippingNode::onExitTransitionDidStart");
    if (!nested)
        return;
    if (_inTraversal)
        return;
    const ScopedFlag traversal(_inTraversal);
    if (stencilFollowsNode())
        _stencil->onExitTransitionDidStart();
    Node::onExitTransitionDidStart();
}

bool ClippingNode::stencilFollowsNode() const
{
    return _stencil != nullptr && !isThisOrAncestor(_stencil);
}

void ClippingNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible || _inTraversal)
        return;
    const NestedWalk nested("ClippingNode::visit");
    if (!nested)
        return;
    const ScopedFlag traversal(_inTraversal);

    const uint32_t flags = resolveVisitFlags(parentTransform, parentFlags);
    Director* director = Director::getInstance();
    director->pushMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW, _modelViewTransform);

    _groupCommand.init(_globalZOrder);
    renderer->addCommand(&_groupCommand);
    renderer->pushGroup(_groupCommand.getRenderQueueID());

    _beforeVisitCmd.init(_globalZOrder);
    renderer->addCommand(&_beforeVisitCmd);

    if (_alphaThreshold < 1.0f && _stencil != nullptr)
        setProgramRecursively(_stencil, useAlphaTestPrograms(_alphaThreshold));

    if (_stencil != nullptr)
        _stencil->visit(renderer, _modelViewTransform, flags);

    _afterDrawStencilCmd.init(_globalZOrder);
    renderer->addCommand(&_afterDrawStencilCmd);

    // The children and the node itself, as any node visits them. The flags
    // already carry this node's own changes, so its model-view matrix comes
    // out the same.
    Node::visit(renderer, parentTransform, flags);

    _afterVisitCmd.init(_globalZOrder);
    renderer->addCommand(&_afterVisitCmd);
    renderer->popGroup();

    director->popMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
}

void ClippingNode::onBeforeVisit()
{
    _stencilLevel.begin(_inverted);

    // The programs the stencil draws with are shared: another clipping node
    // drawn in the same frame may have set a threshold of its own since
    // this one's traversal.
    if (_alphaThreshold < 1.0f && _stencil != nullptr)
        useAlphaTestPrograms(_alphaThreshold);
}

void ClippingNode::onAfterDrawStencil()
{
    _stencilLevel.afterShape();
}

void ClippingNode::onAfterVisit()
{
    _stencilLevel.end();
}

} // namespace calyx
