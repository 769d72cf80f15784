#pragma once

#include "engine/core/view/GLView.h"

#include <memory>
#include <string>

namespace calyx {

// The GL view over a platform view (CCEAGLView). Main thread only.
class GLViewImpl : public GLView {
public:
    // Wraps an existing platform view and takes ownership of it; the frame
    // and design resolution sizes become the view's pixel size. Answers an
    // autoreleased GL view, or null for a null view.
    static GLViewImpl* createWithPlatformView(std::unique_ptr<CCEAGLView> view);
    // Creates a platform view of its own with the rectangle (points) as frame,
    // formats from the context attributes (8/8/8/8 bits give RGBA8, depth 24
    // with stencil 8 gives GL_DEPTH24_STENCIL8_OES; otherwise RGB565 and
    // GL_DEPTH_COMPONENT16). The name and zoom factor are not used. Answers an
    // autoreleased GL view, or null when the platform view cannot be made.
    static GLViewImpl* createWithViewRect(const std::string& viewName, const Rect& rect, float frameZoomFactor = 1.0f);

    ~GLViewImpl() override;

    // Stops the display-link caller and detaches the platform view.
    void end() override;
    bool isOpenGLReady() override { return _eaglView != nullptr; }
    void swapBuffers() override;
    void setIMEKeyboardState(bool open) override;
    bool setContentScaleFactor(float scaleFactor) override;
    float getContentScaleFactor() const override;
    bool isRetinaDisplay() const override { return getContentScaleFactor() == 2.0f; }
    CCEAGLView* getEAGLView() const override { return _eaglView.get(); }

    // The formats the next createWithViewRect view gets (sticky once converted).
    static const std::string& defaultPixelFormat();
    static unsigned int defaultDepthFormat();

private:
    GLViewImpl() = default;
    bool initWithPlatformView(std::unique_ptr<CCEAGLView> view);

    std::unique_ptr<CCEAGLView> _eaglView;
};

} // namespace calyx
