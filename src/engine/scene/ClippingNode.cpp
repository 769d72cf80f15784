#include "engine/scene/ClippingNode.h"

#include "engine/base/Log.h"
#include "engine/base/ScopedFlag.h"
#include "engine/base/ScriptSupport.h"
#include "engine/core/Director.h"
#include "engine/rendering/GLProgram.h"
#include "engine/rendering/GLProgramCache.h"
#include "engine/rendering/GLStateCache.h"
#include "engine/rendering/Renderer.h"

#include <new>

namespace calyx {

int ClippingNode::s_stencilBits = -1;
int ClippingNode::s_layer = -1;

namespace {

// The alpha-test program, made current with its threshold uniform set; null
// when the cache has none.
GLProgram* useAlphaTestProgram(float threshold)
{
    GLProgram* program
        = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV);
    if (program == nullptr)
        return nullptr;
    const GLint alphaValueLocation = program->getUniformLocationForName(GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE);
    program->use();
    program->setUniformLocationWith1f(alphaValueLocation, threshold);
    return program;
}

void setProgramRecursively(Node* node, GLProgram* program)
{
    node->setGLProgram(program);
    for (Node* child : node->getChildren())
        setProgramRecursively(child, program);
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
    if (_inTraversal)
        return;
    const ScopedFlag traversal(_inTraversal);
    Node::onEnterTransitionDidFinish();
    if (stencilFollowsNode())
        _stencil->onEnterTransitionDidFinish();
}

void ClippingNode::onExit()
{
    if (_inTraversal)
        return;
    const ScopedFlag traversal(_inTraversal);
    if (stencilFollowsNode())
        _stencil->onExit();
    Node::onExit();
}

void ClippingNode::onExitTransitionDidStart()
{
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
    const ScopedFlag traversal(_inTraversal);

    const uint32_t flags = resolveVisitFlags(parentTransform, parentFlags);
    Director* director = Director::getInstance();
    director->pushMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW, _modelViewTransform);

    _groupCommand.init(_globalZOrder);
    renderer->addCommand(&_groupCommand);
    renderer->pushGroup(_groupCommand.getRenderQueueID());

    _beforeVisitCmd.init(_globalZOrder);
    renderer->addCommand(&_beforeVisitCmd);

    if (_alphaThreshold < 1.0f && _stencil != nullptr) {
        if (GLProgram* program = useAlphaTestProgram(_alphaThreshold))
            setProgramRecursively(_stencil, program);
    }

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
    ++s_layer;
    const GLuint mask = s_layer < 32 ? (1u << s_layer) : 0u;
    // With no bit left (layer 32 and above) this is every bit.
    _layerMask = static_cast<GLint>(mask | (mask - 1u));

    _currentStencilEnabled = glIsEnabled(GL_STENCIL_TEST);
    GLint value = 0;
    glGetIntegerv(GL_STENCIL_WRITEMASK, &value);
    _currentStencilWriteMask = static_cast<GLuint>(value);
    glGetIntegerv(GL_STENCIL_FUNC, &value);
    _currentStencilFunc = static_cast<GLenum>(value);
    glGetIntegerv(GL_STENCIL_REF, &_currentStencilRef);
    glGetIntegerv(GL_STENCIL_VALUE_MASK, &value);
    _currentStencilValueMask = static_cast<GLuint>(value);
    glGetIntegerv(GL_STENCIL_FAIL, &value);
    _currentStencilFail = static_cast<GLenum>(value);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_FAIL, &value);
    _currentStencilPassDepthFail = static_cast<GLenum>(value);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &value);
    _currentStencilPassDepthPass = static_cast<GLenum>(value);

    glEnable(GL_STENCIL_TEST);
    glStencilMask(mask);

    glGetBooleanv(GL_DEPTH_WRITEMASK, &_currentDepthWriteMask);
    glDepthMask(GL_FALSE);

    // Every pixel fails the test, so the operation on failure writes the
    // layer bit: 0 everywhere (1 when inverted).
    glStencilFunc(GL_NEVER, static_cast<GLint>(mask), mask);
    glStencilOp(_inverted ? GL_REPLACE : GL_ZERO, GL_KEEP, GL_KEEP);
    drawFullScreenQuadClearStencil();

    // The stencil's own pixels then set it to 1 (0 when inverted), drawing no colour.
    glStencilFunc(GL_NEVER, static_cast<GLint>(mask), mask);
    glStencilOp(_inverted ? GL_ZERO : GL_REPLACE, GL_KEEP, GL_KEEP);

    // The program the stencil draws with is shared: another clipping node
    // drawn in the same frame may have set a threshold of its own since
    // this one's traversal.
    if (_alphaThreshold < 1.0f && _stencil != nullptr)
        useAlphaTestProgram(_alphaThreshold);
}

void ClippingNode::onAfterDrawStencil()
{
    glDepthMask(_currentDepthWriteMask);
    // Children draw only where this layer's bit and every enclosing layer's bit are set.
    glStencilFunc(GL_EQUAL, _layerMask, static_cast<GLuint>(_layerMask));
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

void ClippingNode::onAfterVisit()
{
    glStencilFunc(_currentStencilFunc, _currentStencilRef, _currentStencilValueMask);
    glStencilOp(_currentStencilFail, _currentStencilPassDepthFail, _currentStencilPassDepthPass);
    glStencilMask(_currentStencilWriteMask);
    if (!_currentStencilEnabled)
        glDisable(GL_STENCIL_TEST);
    --s_layer;
}

void ClippingNode::drawFullScreenQuadClearStencil()
{
    Director* director = Director::getInstance();
    director->pushMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
    director->loadIdentityMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
    director->pushMatrix(MatrixStackType::MATRIX_STACK_PROJECTION);
    director->loadIdentityMatrix(MatrixStackType::MATRIX_STACK_PROJECTION);

    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_U_COLOR);
    if (program != nullptr) {
        const GLfloat vertices[] = { -1.0f, -1.0f, 1.0f, -1.0f, 1.0f, 1.0f, -1.0f, 1.0f };
        const GLfloat color[] = { 1.0f, 1.0f, 1.0f, 1.0f };
        const GLint colorLocation = program->getUniformLocationForName("u_color");
        program->use();
        program->setUniformsForBuiltins();
        program->setUniformLocationWith4fv(colorLocation, color, 1);

        // The corners come from client memory, so no array object or buffer may be bound.
        ccGLBindVAO(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        ccGLEnableVertexAttribs(kVertexAttribFlagPosition);
        glVertexAttribPointer(kVertexAttribPosition, 2, GL_FLOAT, GL_FALSE, 0, vertices);
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);

        if (Renderer* renderer = director->getRenderer()) {
            renderer->addDrawnBatches(1);
            renderer->addDrawnVertices(4);
        }
    }

    director->popMatrix(MatrixStackType::MATRIX_STACK_PROJECTION);
    director->popMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
}

} // namespace calyx
