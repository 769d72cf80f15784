/*
 * Builds headless views that draw either into an offscreen surface they open and own, or into
 * whatever context the caller has current. The GLView base does the sizing and the touch handling.
 */
#include "engine/core/view/HeadlessGLView.h"

#include "engine/base/Log.h"

namespace calyx {

HeadlessGLView* HeadlessGLView::createWithSurface(int width, int height)
{
    auto surface = std::make_unique<platform::GLContextHost>();
    platform::SurfaceOptions options;
    options.width = width;
    options.height = height;
    options.offscreen = true;
    options.vsync = false;
    // The surface is opened before the view exists, so a failure leaves no view to release.
    if (!surface->open(options)) {
        logMessage(
            "HeadlessGLView: cannot open a %d x %d offscreen surface: %s", width, height, surface->lastError().c_str());
        return nullptr;
    }
    HeadlessGLView* view = create(static_cast<float>(width), static_cast<float>(height));
    view->_surface = std::move(surface);
    return view;
}

HeadlessGLView* HeadlessGLView::create(float width, float height)
{
    auto* view = new HeadlessGLView(width, height);
    view->autorelease();
    return view;
}

HeadlessGLView::HeadlessGLView(float width, float height)
{
    setFrameSize(width, height);
}

HeadlessGLView::~HeadlessGLView() = default;

bool HeadlessGLView::isOpenGLReady()
{
    // With no surface of its own the view counts as ready.
    return _surface == nullptr || _surface->isOpen();
}

} // namespace calyx
