/*
 * Sets up the director's projection and GL defaults, routes matrix-stack calls to one of three
 * stacks, converts points between view and GL coordinates, and purges caches. setProjection loads
 * the projection and model-view tops from the window size. For the 2D projection it also keeps the
 * orthographic matrix in double next to the float matrix it became, and clipTransform uses the
 * double one while that float matrix is still the projection top. convertToGL solves the clip
 * transform in double, and convertToUI applies it.
 */
#include "engine/core/Director.h"

#include "engine/base/Log.h"
#include "engine/core/EventCustom.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/view/GLView.h"
#include "engine/math/MathBase.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/platform/gl/GLFrame.h"
#include "engine/rendering/Configuration.h"
#include "engine/rendering/GLStateCache.h"
#include "engine/rendering/Renderer.h"
#include "engine/rendering/TextureCache.h"
#include "engine/scene/Node.h"
#include "engine/scene/SpriteFrameCache.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace calyx {

namespace {

// The window height in points is divided by this to give the eye distance of the 3D camera, so a
// 320-point-high window puts the eye at about 276.7.
constexpr float kZEyeDivisor = 1.1566f;
// The depth range is symmetric, so the 2D projection's z translation (m[14]) is 0 and its z scale
// is -1/1024.
constexpr float kOrthoNear = -1024;
constexpr float kOrthoFar = 1024;

// 4x4 matrices and 4-vectors in double, matrices column-major as Mat4.
using Matrix4d = std::array<double, 16>;
using Vector4d = std::array<double, 4>;

// Copies the 16 floats into double in the same column-major order, so the products below see the
// float matrix exactly.
Matrix4d widened(const Mat4& matrix)
{
    Matrix4d wide;
    std::copy(std::begin(matrix.m), std::end(matrix.m), wide.begin());
    return wide;
}

// Column-major product in which element (row, col) is row `row` of a dotted with column `col` of
// b, so b acts first on a vector.
Matrix4d product(const Matrix4d& a, const Matrix4d& b)
{
    Matrix4d result {};
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a[k * 4 + row] * b[col * 4 + k];
            result[col * 4 + row] = sum;
        }
    }
    return result;
}

// Multiplies the column-major m by the column vector v; element (row, col) of m sits at m[col * 4
// + row].
Vector4d transformed(const Matrix4d& m, const Vector4d& v)
{
    Vector4d result {};
    for (int row = 0; row < 4; ++row)
        result[row] = m[row] * v[0] + m[4 + row] * v[1] + m[8 + row] * v[2] + m[12 + row] * v[3];
    return result;
}

// Solves m x = v by elimination with partial pivoting, leaving x in v. A
// singular m, one whose determinant is no larger than Mat4::inverse allows
// (or NaN), answers false and leaves v alone.
bool solveInPlace(Matrix4d m, Vector4d& v)
{
    // Lets the elimination read (row, col) while storage stays column-major; m is a copy, so the
    // caller's matrix is untouched.
    const auto at = [&m](int row, int col) -> double& { return m[col * 4 + row]; };
    Vector4d x = v;
    // The determinant is the product of the pivots, negated once per row swap, and it is checked
    // only after elimination.
    double determinant = 1;
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int row = col + 1; row < 4; ++row) {
            if (std::fabs(at(row, col)) > std::fabs(at(pivot, col)))
                pivot = row;
        }
        if (pivot != col) {
            for (int k = 0; k < 4; ++k)
                std::swap(at(pivot, k), at(col, k));
            std::swap(x[pivot], x[col]);
            determinant = -determinant;
        }
        determinant *= at(col, col);
        // After picking the largest pivot, a zero means the rest of the column is zero, so the
        // matrix is singular and the determinant is already 0.
        if (at(col, col) == 0)
            break;
        for (int row = col + 1; row < 4; ++row) {
            const double factor = at(row, col) / at(col, col);
            // Rows that are already zero in this column need no update.
            if (factor == 0)
                continue;
            for (int k = col; k < 4; ++k)
                at(row, k) -= factor * at(col, k);
            x[row] -= factor * x[col];
        }
    }
    // The negated comparison makes a NaN determinant fail too, and v is written only on success.
    if (!(std::fabs(determinant) > static_cast<double>(kMathTinyDivisor)))
        return false;
    // Back substitution on the upper-triangular result, from the last row up.
    for (int row = 3; row >= 0; --row) {
        double sum = x[row];
        for (int k = row + 1; k < 4; ++k)
            sum -= at(row, k) * x[k];
        x[row] = sum / at(row, row);
    }
    v = x;
    return true;
}

// What Mat4::createOrthographicOffCenter(0, width, 0, height, near, far)
// computes, without rounding to float.
Matrix4d orthographic(double width, double height)
{
    // With left and bottom at 0, a width of 480 gives m[0] = 2/480 and m[12] = -1, so x = 0 maps
    // to -1 and x = 480 maps to +1.
    const double left = 0;
    const double bottom = 0;
    const double zNear = kOrthoNear;
    const double zFar = kOrthoFar;
    Matrix4d m {};
    m[0] = 2 / (width - left);
    m[5] = 2 / (height - bottom);
    m[10] = 2 / (zNear - zFar);
    m[12] = (left + width) / (left - width);
    m[13] = (height + bottom) / (bottom - height);
    m[14] = (zNear + zFar) / (zNear - zFar);
    m[15] = 1;
    return m;
}

} // namespace

// ---- projection and GL defaults ----

void Director::setProjection(Projection projection)
{
    const Size size = _winSizeInPoints;
    // The viewport is set for every projection kind, custom included.
    setViewport();

    switch (projection) {
    case Projection::_2D: {
        MatrixStack& stack = _projectionMatrixStack;
        // The top is reset before the multiply, so a repeated call does not compound the previous
        // projection.
        stack.top() = Mat4::Identity;
        Mat4 orthoMatrix;
        Mat4::createOrthographicOffCenter(0, size.width, 0, size.height, kOrthoNear, kOrthoFar, &orthoMatrix);
        stack.top().multiply(orthoMatrix);
        _modelViewMatrixStack.top() = Mat4::Identity;
        // clipTransform compares the projection top element by element with _storedOrtho to decide
        // whether _exactOrtho still applies.
        _storedOrtho = stack.top();
        _exactOrtho = orthographic(size.width, size.height);
        _hasExactOrtho = true;
        break;
    }
    // _hasExactOrtho stays set here; the comparison in clipTransform keeps the perspective top
    // from being taken for the stored ortho.
    case Projection::_3D: {
        const float zeye = getZEye();
        Mat4 perspective;
        Mat4 lookAt;
        _projectionMatrixStack.top() = Mat4::Identity;
        // The far plane is just past z = 0: the eye distance plus half the height, about 436.7 for
        // a 480x320 window.
        Mat4::createPerspective(60, size.width / size.height, 10, zeye + size.height / 2, &perspective);
        _projectionMatrixStack.top().multiply(perspective);
        // The camera sits above the window centre at height zeye and looks at z = 0 with y up; 160
        // / 276.7 is about tan 30 degrees, so the 60-degree view spans about the window height
        // there.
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

    // The projection is recorded and listeners are told after the matrices are loaded, so event
    // handlers read the new tops.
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
    // Sets blending to (ONE, ONE_MINUS_SRC_ALPHA), turns the depth test off, reapplies the current
    // projection at the current window size, and sets an opaque black clear colour.
    setAlphaBlending(true);
    setDepthTest(false);
    setProjection(_projection);
    platform::setClearColor(0.0f, 0.0f, 0.0f, 1.0f);
}

void Director::setOpenGLView(GLView* view)
{
    // The same view, including null when none is set, returns here, so the null branch below runs
    // only while a view is held.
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

    // The design size becomes the window size first, because the statistics labels and the
    // projection built next both read it.
    _winSizeInPoints = _openGLView->getDesignResolutionSize();
    buildStatisticsLabels();
    setGLDefaultValues();
    _renderer->initGLView();
    _eventDispatcher->setEnabled(true);
}

void Director::applyDesignResolution()
{
    // Without a view there is no design size to take.
    if (!_openGLView)
        return;
    _winSizeInPoints = _openGLView->getDesignResolutionSize();
    buildStatisticsLabels();
    setGLDefaultValues();
}

// ---- matrix stacks ----

MatrixStack* Director::stackFor(MatrixStackType type)
{
    // Null for a type outside the three; callers treat null as nothing to do, except getMatrix,
    // which answers the model-view top.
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
    // Reuses the non-const lookup, which only returns an address and changes nothing.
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

// Each stack goes back to a single identity, and any pushes not yet popped are dropped.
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
    // Points times the scale factor, so 480x320 at factor 2 gives 960x640.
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
    // An equal factor leaves the statistics labels as they are.
    if (scaleFactor != _contentScaleFactor) {
        _contentScaleFactor = scaleFactor;
        buildStatisticsLabels();
    }
}

std::array<double, 16> Director::clipTransform() const
{
    // Inverting the float matrix of the 2D projection puts a point an ulp or
    // more off the one the view gave (159.99998 for 160): 2 / width is
    // rounded in it. The projection is taken as it was meant while it is
    // in place.
    const Mat4& projection = _projectionMatrixStack.top();
    // All 16 floats must match; any change to the top since setProjection (a 3D or custom load, or
    // a multiply) falls back to widening the float top.
    const bool exact
        = _hasExactOrtho && std::equal(std::begin(projection.m), std::end(projection.m), std::begin(_storedOrtho.m));
    return product(exact ? _exactOrtho : widened(projection), widened(_modelViewMatrixStack.top()));
}

Vec2 Director::convertToGL(const Vec2& uiPoint) const
{
    if (!_openGLView)
        return uiPoint;
    const Matrix4d transform = clipTransform();
    const Size glSize = _openGLView->getDesignResolutionSize();
    // Maps the view point to normalized coordinates with y flipped; z is the clip z of the origin,
    // which is 0 under the 2D projection. In a 480x320 view, (120, 80) becomes (-0.5, 0.5), and
    // solving gives (120, 240).
    Vector4d point { 2.0 * uiPoint.x / glSize.width - 1.0, 1.0 - 2.0 * uiPoint.y / glSize.height,
        transform[14] / transform[15], 1.0 };
    // A singular transform has no inverse; as with Mat4::getInversed, the
    // transform itself stands in for it.
    if (!solveInPlace(transform, point))
        point = transformed(transform, point);
    // Divides by the solved w, which is 1 under the 2D projection; this is the only rounding to
    // float.
    return Vec2(static_cast<float>(point[0] / point[3]), static_cast<float>(point[1] / point[3]));
}

Vec2 Director::convertToUI(const Vec2& glPoint) const
{
    if (!_openGLView)
        return glPoint;
    // The GL point goes in at z 0 and w 1, and its clip x and y are mapped back to design points
    // with y flipped. In a 480x320 view under 2D, (120, 240) gives clip (-0.5, 0.5) and then (120,
    // 80).
    const Vector4d clip = transformed(clipTransform(), { glPoint.x, glPoint.y, 0.0, 1.0 });
    const Size glSize = _openGLView->getDesignResolutionSize();
    const double x = glSize.width * (clip[0] / clip[3] * 0.5 + 0.5);
    const double y = glSize.height * (0.5 - clip[1] / clip[3] * 0.5);
    return Vec2(static_cast<float>(x), static_cast<float>(y));
}

void Director::setNotificationNode(Node* node)
{
    // The new node is retained before the old one is released, so setting the same node again
    // keeps it alive.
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
    // A function-local static, built on first use, shared by every director and never cleared
    // here.
    static std::vector<std::pair<std::function<void()>, std::function<void()>>> purgers;
    return purgers;
}

void Director::addCachePurger(std::function<void()> onPurge, std::function<void()> onTearDown)
{
    // Pairs are appended in order with no duplicate check, so a pair added twice runs twice.
    cachePurgers().emplace_back(std::move(onPurge), std::move(onTearDown));
}

void Director::runCachePurgers(bool tearDown)
{
    for (const auto& purger : cachePurgers()) {
        const std::function<void()>& run = tearDown ? purger.second : purger.first;
        // Empty functions are skipped, so a module may register only one half.
        if (run)
            run();
    }
}

void Director::purgeCachedData()
{
    runCachePurgers(false);
    // The sprite-frame and texture purges need both a view and a texture cache; the registered
    // purgers and the file-cache purge run without them.
    if (_openGLView && _textureCache) {
        SpriteFrameCache::getInstance()->removeUnusedSpriteFrames();
        _textureCache->removeUnusedTextures();
        logMessage("%s\n", _textureCache->getCachedTextureInfo().c_str());
    }
    FileUtils::getInstance()->purgeCachedEntries();
}

} // namespace calyx
