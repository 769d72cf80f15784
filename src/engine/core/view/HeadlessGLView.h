#pragma once

#include "engine/core/view/GLView.h"
#include "engine/platform/gl/GLContextHost.h"

#include <memory>

namespace calyx {

// A GL view with no window and no platform view: the frame is drawn into an
// offscreen GL surface and stays there. Presenting shows nothing and leaves
// the frame in the back buffer, where a reader (a test reading pixels back, a
// capture) finds it until the next frame draws over it. The text keyboard
// has nowhere to show, so opening it does nothing. Touches come only through
// the entry points GLView offers. The frame and design resolution sizes are
// the size it is made with, in points. Main thread only.
class HeadlessGLView : public GLView {
public:
    // A view of width x height points over a surface of its own: an offscreen
    // GL surface of width x height pixels, opened through GLContextHost and
    // made current now, closed when the view goes. The process holds one
    // such surface at a time. Answers an autoreleased view, or null (with
    // the reason logged) when the surface cannot be opened.
    static HeadlessGLView* createWithSurface(int width, int height);
    // A view of width x height points over a surface its caller owns: it
    // draws into whatever GL context is current when the frame runs, which
    // may be of another size. Answers an autoreleased view.
    static HeadlessGLView* create(float width, float height);
    // The same view held by its maker rather than autoreleased (for a view
    // that lives in a scope and is never handed to the director).
    HeadlessGLView(float width, float height);

    ~HeadlessGLView() override;

    // Nothing to release: the surface, when the view has one, lives as long
    // as the view.
    void end() override { }
    // True over the caller's surface; over its own, while that is open.
    bool isOpenGLReady() override;
    void swapBuffers() override { }
    void setIMEKeyboardState(bool) override { }

    // The view's own surface, or null when it draws into its caller's.
    platform::GLContextHost* surface() const { return _surface.get(); }

protected:
    HeadlessGLView() = default;

private:
    std::unique_ptr<platform::GLContextHost> _surface;
};

} // namespace calyx
