/*
 * Builds GL views over a platform view, either one handed in or one made from a rectangle with
 * formats chosen from the class-wide context attributes. The chosen formats live in file-level
 * state shared by each later creation. The GL view owns its platform view for its own lifetime and
 * forwards presenting, keyboard focus and content scale to it.
 */
#include "engine/core/view/GLViewImpl.h"

#include "engine/core/view/CCDirectorCaller.h"
#include "engine/core/view/CCEAGLView.h"

namespace calyx {

namespace {

std::string g_pixelFormat = kEAGLColorFormatRGB565;
unsigned int g_depthFormat = kGL_DEPTH_COMPONENT16;

// Only ever moves the formats up to RGBA8 or depth-stencil and never back, so attributes lowered
// later still leave the richer formats in place.
void convertAttrs()
{
    const GLContextAttrs attrs = GLView::getGLContextAttrs();
    if (attrs.redBits == 8 && attrs.greenBits == 8 && attrs.blueBits == 8 && attrs.alphaBits == 8)
        g_pixelFormat = kEAGLColorFormatRGBA8;
    if (attrs.depthBits == 24 && attrs.stencilBits == 8)
        g_depthFormat = kGL_DEPTH24_STENCIL8_OES;
}

} // namespace

GLViewImpl* GLViewImpl::createWithPlatformView(std::unique_ptr<CCEAGLView> view)
{
    if (!view)
        return nullptr;
    auto* glView = new GLViewImpl();
    glView->initWithPlatformView(std::move(view));
    glView->autorelease();
    return glView;
}

GLViewImpl* GLViewImpl::createWithViewRect(const std::string&, const Rect& rect, float)
{
    // Converted first so the new view gets the formats of the attributes in force now.
    convertAttrs();
    std::unique_ptr<CCEAGLView> view
        = CCEAGLView::viewWithFrame(rect, g_pixelFormat, g_depthFormat, false, nullptr, false, 0);
    if (!view)
        return nullptr;
    view->setMultipleTouchEnabled(true);
    return createWithPlatformView(std::move(view));
}

bool GLViewImpl::initWithPlatformView(std::unique_ptr<CCEAGLView> view)
{
    _eaglView = std::move(view);
    // The sizes are the view's pixel size, but the scales stay 1 until a design resolution is set.
    const float width = static_cast<float>(_eaglView->getWidth());
    const float height = static_cast<float>(_eaglView->getHeight());
    _screenSize = Size(width, height);
    _designResolutionSize = Size(width, height);
    return true;
}

GLViewImpl::~GLViewImpl() = default;

void GLViewImpl::end()
{
    CCDirectorCaller::destroy();
    if (_eaglView)
        _eaglView->removeFromSuperview();
}

void GLViewImpl::swapBuffers()
{
    if (_eaglView)
        _eaglView->swapBuffers();
}

void GLViewImpl::setIMEKeyboardState(bool open)
{
    if (!_eaglView)
        return;
    if (open)
        _eaglView->becomeFirstResponder();
    else
        _eaglView->resignFirstResponder();
}

bool GLViewImpl::setContentScaleFactor(float scaleFactor)
{
    // Sets both scales directly, bypassing the resolution policy; the viewport rectangle is not
    // recomputed.
    _scaleX = _scaleY = scaleFactor;
    if (_eaglView)
        _eaglView->setNeedsLayout();
    return true;
}

float GLViewImpl::getContentScaleFactor() const
{
    return _eaglView ? _eaglView->contentScaleFactor() : 1.0f;
}

const std::string& GLViewImpl::defaultPixelFormat()
{
    return g_pixelFormat;
}

unsigned int GLViewImpl::defaultDepthFormat()
{
    return g_depthFormat;
}

} // namespace calyx
