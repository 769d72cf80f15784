#include "engine/core/Director.h"

#include "engine/base/Log.h"
#include "engine/core/EventCustom.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/view/GLView.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/platform/gl/GLFrame.h"
#include "engine/rendering/Configuration.h"
#include "engine/rendering/GLStateCache.h"
#include "engine/rendering/Renderer.h"
#include "engine/rendering/TextureCache.h"
#include "engine/scene/Node.h"
#include "engine/scene/SpriteFrameCache.h"

#include <cmath>
#include <cstdio>

namespace calyx {

namespace {

constexpr float kZEyeDivisor = 1.1566f;

} // namespace

// ---- projection and GL defaults ----

void Director::setProjection(Projection projection)
{
    const Size size = _winSizeInPoints;
    setViewport();

    switch (projection) {
    case Projection::_2D: {
        MatrixStack& stack = _projectionMatrixStack;
        stack.top() = Mat4::Identity;
        Mat4 orthoMatrix;
        Mat4::createOrthographicOffCenter(0, size.width, 0, size.height, -1024, 1024, &orthoMatrix);
        stack.top().multiply(orthoMatrix);
        _modelViewMatrixStack.top() = Mat4::Identity;
        break;
    }
    case Projection::_3D: {
        const float zeye = getZEye();
        Mat4 perspective;
        Mat4 lookAt;
        _projectionMatrixStack.top() = Mat4::Identity;
        Mat4::createPerspective(60, size.width / size.height, 10, zeye + size.height / 2, &perspective);
        _projectionMatrixStack.top().multiply(perspective);
        Mat4::createLookAt(Vec3(size.width / 2, size.height / 2, zeye), Vec3(size.width / 2, size.height / 2, 0),
            Vec3(0, 1, 0), &lookAt);
        _projectionMatrixStack.top().multiply(lookAt);
        _modelViewMatrixStack.top() = Mat4::Identity;
        break;
    }
    default:
        // Custom projections are the caller's to load.
        break;
    }

    _projection = projection;
    ccGLProjectionChanged();
    _eventDispatcher->dispatchEvent(_eventProjectionChanged);
}

float Director::getZEye() const
{
    return _winSizeInPoints.height / kZEyeDivisor;
}

void Director::setViewport()
{
    if (_openGLView)
        _openGLView->setViewPortInPoints(0, 0, _winSizeInPoints.width, _winSizeInPoints.height);
}

void Director::setAlphaBlending(bool on)
{
    if (on)
        ccGLBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    else
        ccGLBlendFunc(GL_ONE, GL_ZERO);
}

void Director::setDepthTest(bool on)
{
    platform::setDepthTestEnabled(on);
}

void Director::setGLDefaultValues()
{
    setAlphaBlending(true);
    setDepthTest(false);
    setProjection(_projection);
    platform::setClearColor(0.0f, 0.0f, 0.0f, 1.0f);
}

void Director::setOpenGLView(GLView* view)
{
    if (view == _openGLView)
        return;
    if (!view) {
        // Nothing to size or draw to: drop the old view and stop there.
        _openGLView->release();
        _openGLView = nullptr;
        return;
    }
    Configuration::getInstance()->gatherGPUInfo();

    view->retain();
    if (_openGLView)
        _openGLView->release();
    _openGLView = view;

    _winSizeInPoints = _openGLView->getDesignResolutionSize();
    buildStatisticsLabels();
    setGLDefaultValues();
    _renderer->initGLView();
    _eventDispatcher->setEnabled(true);
}

void Director::applyDesignResolution()
{
    if (!_openGLView)
        return;
    _winSizeInPoints = _openGLView->getDesignResolutionSize();
    buildStatisticsLabels();
    setGLDefaultValues();
}

// ---- matrix stacks ----

MatrixStack* Director::stackFor(MatrixStackType type)
{
    switch (type) {
    case MatrixStackType::MATRIX_STACK_MODELVIEW:
        return &_modelViewMatrixStack;
    case MatrixStackType::MATRIX_STACK_PROJECTION:
        return &_projectionMatrixStack;
    case MatrixStackType::MATRIX_STACK_TEXTURE:
        return &_textureMatrixStack;
    }
    return nullptr;
}

const MatrixStack* Director::stackFor(MatrixStackType type) const
{
    return const_cast<Director*>(this)->stackFor(type);
}

void Director::pushMatrix(MatrixStackType type)
{
    if (MatrixStack* stack = stackFor(type))
        stack->push();
}

void Director::pushMatrix(MatrixStackType type, const Mat4& mat)
{
    if (MatrixStack* stack = stackFor(type)) {
        // The top itself would be a reference into the storage push may move.
        if (&mat == &stack->top())
            stack->push();
        else
            stack->push(mat);
    }
}

void Director::popMatrix(MatrixStackType type)
{
    if (MatrixStack* stack = stackFor(type))
        stack->pop();
}

void Director::loadIdentityMatrix(MatrixStackType type)
{
    if (MatrixStack* stack = stackFor(type))
        stack->top() = Mat4::Identity;
}

void Director::loadMatrix(MatrixStackType type, const Mat4& mat)
{
    if (MatrixStack* stack = stackFor(type))
        stack->top() = mat;
}

void Director::multiplyMatrix(MatrixStackType type, const Mat4& mat)
{
    if (MatrixStack* stack = stackFor(type))
        stack->top().multiply(mat);
}

Mat4 Director::getMatrix(MatrixStackType type) const
{
    const MatrixStack* stack = stackFor(type);
    return stack ? stack->top() : _modelViewMatrixStack.top();
}

void Director::resetMatrixStack()
{
    _modelViewMatrixStack.reset();
    _projectionMatrixStack.reset();
    _textureMatrixStack.reset();
}

size_t Director::getMatrixStackDepth(MatrixStackType type) const
{
    const MatrixStack* stack = stackFor(type);
    return stack ? stack->depth() : 0;
}

// ---- sizes and coordinates ----

Size Director::getWinSizeInPixels() const
{
    return Size(_winSizeInPoints.width * _contentScaleFactor, _winSizeInPoints.height * _contentScaleFactor);
}

Size Director::getVisibleSize() const
{
    return _openGLView ? _openGLView->getVisibleSize() : Size::Zero;
}

Vec2 Director::getVisibleOrigin() const
{
    return _openGLView ? _openGLView->getVisibleOrigin() : Vec2(0, 0);
}

void Director::setContentScaleFactor(float scaleFactor)
{
    // Every point size is divided by the factor: a factor that is no positive
    // number would turn all of them into NaN or infinities.
    if (!(scaleFactor > 0) || !std::isfinite(scaleFactor)) {
        logMessage("Director::setContentScaleFactor: %g is no positive scale; the factor stays %g",
            static_cast<double>(scaleFactor), static_cast<double>(_contentScaleFactor));
        return;
    }
    if (scaleFactor != _contentScaleFactor) {
        _contentScaleFactor = scaleFactor;
        buildStatisticsLabels();
    }
}

Vec2 Director::convertToGL(const Vec2& uiPoint) const
{
    if (!_openGLView)
        return uiPoint;
    Mat4 transform;
    Mat4::multiply(_projectionMatrixStack.top(), _modelViewMatrixStack.top(), &transform);
    const Mat4 inverse = transform.getInversed();
    const float zClip = transform.m[14] / transform.m[15];
    const Size glSize = _openGLView->getDesignResolutionSize();
    const Vec4 clipCoord(2.0f * uiPoint.x / glSize.width - 1.0f, 1.0f - 2.0f * uiPoint.y / glSize.height, zClip, 1);
    Vec4 glCoord;
    inverse.transformVector(clipCoord, &glCoord);
    return Vec2(glCoord.x / glCoord.w, glCoord.y / glCoord.w);
}

Vec2 Director::convertToUI(const Vec2& glPoint) const
{
    if (!_openGLView)
        return glPoint;
    Mat4 transform;
    Mat4::multiply(_projectionMatrixStack.top(), _modelViewMatrixStack.top(), &transform);
    Vec4 clipCoord(glPoint.x, glPoint.y, 0.0f, 1.0f);
    transform.transformVector(clipCoord, &clipCoord);
    clipCoord.x /= clipCoord.w;
    clipCoord.y /= clipCoord.w;
    clipCoord.z /= clipCoord.w;
    const Size glSize = _openGLView->getDesignResolutionSize();
    const double x = static_cast<double>(glSize.width) * (clipCoord.x * 0.5 + 0.5);
    const double y = static_cast<double>(glSize.height) * (0.5 - clipCoord.y * 0.5);
    return Vec2(static_cast<float>(x), static_cast<float>(y));
}

void Director::setNotificationNode(Node* node)
{
    if (node)
        node->retain();
    if (_notificationNode)
        _notificationNode->release();
    _notificationNode = node;
}

// ---- statistics and caches ----

// buildStatisticsLabels and drawStatistics live in DirectorStats.cpp.

static std::vector<std::pair<std::function<void()>, std::function<void()>>>& cachePurgers()
{
    static std::vector<std::pair<std::function<void()>, std::function<void()>>> purgers;
    return purgers;
}

void Director::addCachePurger(std::function<void()> onPurge, std::function<void()> onTearDown)
{
    cachePurgers().emplace_back(std::move(onPurge), std::move(onTearDown));
}

void Director::runCachePurgers(bool tearDown)
{
    for (const auto& purger : cachePurgers()) {
        const std::function<void()>& run = tearDown ? purger.second : purger.first;
        if (run)
            run();
    }
}

void Director::purgeCachedData()
{
    runCachePurgers(false);
    if (_openGLView && _textureCache) {
        SpriteFrameCache::getInstance()->removeUnusedSpriteFrames();
        _textureCache->removeUnusedTextures();
        logMessage("%s\n", _textureCache->getCachedTextureInfo().c_str());
    }
    FileUtils::getInstance()->purgeCachedEntries();
}

} // namespace calyx
