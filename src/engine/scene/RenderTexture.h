#pragma once

#include "engine/core/view/GLView.h"
#include "engine/math/Geometry.h"
#include "engine/math/Mat4.h"
#include "engine/math/Types.h"
#include "engine/rendering/CustomCommand.h"
#include "engine/rendering/Image.h"
#include "engine/rendering/Texture2D.h"
#include "engine/scene/Node.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace calyx {

class Sprite;

// A node that owns an off-screen frame buffer: a colour texture and, when
// asked, a depth or packed depth-stencil render buffer. One made without a
// stencil gets a packed depth-stencil buffer (replacing a depth-only one) the
// first time stencil clipping draws into it, a clipping node for one, and
// keeps it: from then on it is as if made with GL_DEPTH24_STENCIL8_OES, and
// clipping inside it works as on screen. Scissor clips drawn into it (a
// layout clipping by scissor, a scroll view) cut its own pixels: a clip
// covers the texels its nodes are drawn to, whatever the window's size and
// resolution policy. Neither stencil nor scissor clipping around the render
// texture reaches into it: what is drawn into the texture is clipped only by
// the clips drawn into it. Whatever is visited between begin() and end() is
// drawn into the texture instead of the screen; the node itself shows the
// texture through a sprite child flipped vertically. The texture can be
// cleared, read back into an image and saved as PNG or JPEG under the
// writable path.
//
// begin() and end() only add render commands and adjust the director's
// matrix stacks; the renderer does the GL work in order, so each begin/end
// pair, clear and save sees exactly the commands added before it, also when
// the same render texture is used several times in one frame. Pairs must nest
// properly with those of other render textures. A render texture stays alive
// until the commands it added have run.
//
// A begin left without its end (a script that forgot it, or threw in
// between) is ended for it, with a log line naming the render texture: by
// the director before it draws the frame's scene, and by the renderer before
// it runs its commands. The scene then draws on screen, and the node's hold
// on itself is given back. A director that ends drops those still open.
//
// Made with the plain constructor it has no texture, frame buffer or sprite
// until initWithWidthAndHeight succeeds; until then begin and end log and do
// nothing and newImage answers null. Main thread only.
class RenderTexture : public Node {
public:
    // Called once a save request has run: with this render texture and the
    // full path written (or tried).
    using SaveCallback = std::function<void(RenderTexture*, const std::string&)>;

    // Autoreleased and initialised, or null when the initialisation fails.
    // The width and height are in points.
    static RenderTexture* create(int width, int height);
    static RenderTexture* create(int width, int height, Texture2D::PixelFormat format);
    // depthStencilFormat: 0 for none (a stencil comes when clipping needs
    // one), a depth format GL takes (GL_DEPTH_COMPONENT16 0x81A5, ...) for
    // depth, or GL_DEPTH24_STENCIL8_OES (0x88F0) for depth and stencil.
    static RenderTexture* create(int width, int height, Texture2D::PixelFormat format, GLuint depthStencilFormat);

    // Builds the texture (width x height points at the content scale factor),
    // the frame buffer, the optional render buffer and the sprite; a second
    // call replaces what the first built. False, logged, with nothing left
    // built, when the size is empty or above the largest texture, the format
    // cannot be uploaded, memory runs out, or GL reports the frame buffer
    // incomplete (a format it cannot draw into, a depth-stencil format it
    // does not take).
    bool initWithWidthAndHeight(int width, int height, Texture2D::PixelFormat format);
    bool initWithWidthAndHeight(int width, int height, Texture2D::PixelFormat format, GLuint depthStencilFormat);

    // ---- drawing into the texture ----
    // Starts drawing into the texture: pushes both matrix stacks, sets up a
    // projection covering the texture (unless keepMatrix) and opens a render
    // group. Without a frame buffer, or while the renderer runs its commands
    // (a script node's draw), it logs and does nothing.
    virtual void begin();
    // begin, then clears the colour buffer with the colour (components 0..1).
    virtual void beginWithClear(float r, float g, float b, float a);
    // The same, clearing colour and depth.
    virtual void beginWithClear(float r, float g, float b, float a, float depthValue);
    // The same, clearing colour, depth and stencil.
    virtual void beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue);
    // Ends the latest begin: the frame buffer, viewport and matrices in use
    // before it come back. Without an open begin it logs and does nothing.
    virtual void end();
    // Stores the clear depth, then clears the depth buffer in a begin/end pair.
    virtual void clearDepth(float depthValue);
    // Clears the stencil buffer of the frame buffer bound right now (not
    // through a command) with the value; the GL stencil clear value is put
    // back and the stored clear stencil is not changed.
    virtual void clearStencil(int stencilValue);
    // Stores the clear values and flags, begins and clears what the flags
    // name (bits other than colour, depth and stencil are ignored, logged).
    virtual void beginWithClear(
        float r, float g, float b, float a, float depthValue, int stencilValue, GLbitfield flags);
    // beginWithClear(r, g, b, a), then end.
    void clear(float r, float g, float b, float a);

    // ---- begins left open ----
    // Ends every begin still open, innermost first, each with a log line
    // naming the render texture and saying `when` ("before ..."); the same
    // line again is counted (RepeatLog), however many take turns: one in
    // full, then in the summaries of the log, at most once a second.
    static void endUnfinished(const char* when);
    // Drops every begin still open without drawing, each logged (after the
    // counts still open of the lines above): for a director that ends. Their commands must be gone from the renderer
    // (Renderer::clean) or never run.
    static void dropUnfinished();

    // ---- reading back ----
    // The texture's pixels as they are in GL now, as a new RGBA8888 image
    // (reference count one: the caller releases it), top row first when
    // flipped, bottom row first otherwise. Null without a texture or when
    // memory runs out.
    Image* newImage(bool flipImage = true);
    // Saves as PNG when the lower-cased name contains ".png" (with alpha when
    // isRGBA), otherwise as JPEG without alpha.
    bool saveToFile(const std::string& fileName, bool isRGBA = true, SaveCallback callback = nullptr);
    // Queues a save of the texture as it will be once the commands added so
    // far have run, to getWritablePath() + fileName; the file appears whole
    // or not at all. The file name chooses PNG or JPEG, not `format`. Answers
    // true once queued; the callback then runs whether or not the file could
    // be written (a failure is logged). An empty name or one that climbs out
    // of the writable path (".."), or a request made while the renderer runs
    // its commands (from a save's callback), is refused: false, logged, no
    // callback.
    bool saveToFile(
        const std::string& fileName, Image::Format format, bool isRGBA = true, SaveCallback callback = nullptr);

    // ---- state ----
    // When set, begin keeps the projection in use instead of covering the texture.
    void setKeepMatrix(bool keepMatrix) { _keepMatrix = keepMatrix; }
    bool isKeepMatrix() const { return _keepMatrix; }
    // Draws into part of a larger virtual target: the viewport is offset by
    // (fullRect origin - rtBegin) scaled by fullViewport / fullRect. Sizes
    // that are not positive are refused with a log line.
    void setVirtualViewport(const Vec2& rtBegin, const Rect& fullRect, const Rect& fullViewport);

    Sprite* getSprite() const { return _sprite; }
    // Retains the new sprite, then releases the old one (which stays a child).
    // An ancestor of the node is refused with a log line.
    void setSprite(Sprite* sprite);
    // When set, the node's draw begins, clears with the stored values and
    // flags, draws every child except the sprite, and ends.
    bool isAutoDraw() const { return _autoDraw; }
    void setAutoDraw(bool autoDraw) { _autoDraw = autoDraw; }
    const Color4F& getClearColor() const { return _clearColor; }
    void setClearColor(const Color4F& clearColor) { _clearColor = clearColor; }
    float getClearDepth() const { return _clearDepth; }
    void setClearDepth(float clearDepth) { _clearDepth = clearDepth; }
    int getClearStencil() const { return _clearStencil; }
    void setClearStencil(int clearStencil) { _clearStencil = clearStencil; }
    GLbitfield getClearFlags() const { return _clearFlags; }
    // Bits other than colour, depth and stencil are ignored, logged.
    void setClearFlags(GLbitfield clearFlags);
    Texture2D::PixelFormat getPixelFormat() const { return _pixelFormat; }

    // ---- node operations ----
    // With auto draw: the children (not the sprite) drawn into the texture.
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    using Node::draw;
    // Visits the sprite, then draws; other children are drawn only by draw.
    // Reached again inside its own visit (the sprite became an ancestor
    // after it was set), the node adds nothing more.
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::visit;

    RenderTexture();

protected:
    ~RenderTexture() override;

private:
    // One begin/end pair: its render group, its commands and the state they
    // carry from the traversal to the renderer.
    struct Session;
    // One queued save.
    struct SaveRequest;

    // A session for the next begin, reused once every earlier one has run.
    Session* takeSession();
    // The orthographic fix-up that makes the window's projection cover the texture.
    Mat4 textureProjection() const;
    // "RenderTexture 64 x 32", with the node's name and tag when it has them.
    std::string describe() const;
    // Where design points land in the texture's pixels with the viewport at
    // (viewportX, viewportY): what scissor clips drawn into it map through.
    GLView::PixelMapping pixelMapping(GLint viewportX, GLint viewportY) const;
    // Adds the session's clear of the stored values and flags.
    void addClearCommand(Session* session);
    // Deletes the frame buffer, render buffer and textures, and takes the
    // sprite out of the children.
    void releaseTarget();
    // With the frame buffer bound, while the session draws: attaches a packed
    // depth-stencil buffer unless there is a stencil buffer already, or GL
    // refused one before (logged once).
    void provideStencil(const Session& session);
    // Clears a depth-stencil buffer just attached as the session's clear
    // would have.
    void clearNewDepthStencil(const Session& session);
    // On GPUs that need it, draws a cleared copy texture before the real one.
    void clearTextureCopy();

    void onBegin(Session* session);
    void onClear(const Session* session);
    void onClearDepth(const Session* session);
    void onEnd(Session* session);
    void onSaveToFile(const SaveRequest& request);

    bool _keepMatrix = false;
    Rect _rtTextureRect;
    Rect _fullRect;
    Rect _fullViewport;
    GLuint _FBO = 0;
    GLuint _depthRenderBuffer = 0;
    // Whether the render buffer holds a stencil; whether GL refused one.
    bool _hasStencil = false;
    bool _stencilRefused = false;
    // Retained here as well as by the sprite: scripts can take the sprite away.
    Texture2D* _texture = nullptr;
    Texture2D* _textureCopy = nullptr;
    Texture2D::PixelFormat _pixelFormat = Texture2D::PixelFormat::RGBA8888;
    GLbitfield _clearFlags = 0;
    Color4F _clearColor { 0.0f, 0.0f, 0.0f, 0.0f };
    float _clearDepth = 0.0f;
    int _clearStencil = 0;
    bool _autoDraw = false;
    Sprite* _sprite = nullptr;
    // Set while the node visits.
    bool _visiting = false;

    std::vector<std::unique_ptr<Session>> _sessions;
    std::vector<Session*> _openSessions;
    size_t _sessionsBegun = 0;
    size_t _sessionsRun = 0;
    std::vector<std::unique_ptr<SaveRequest>> _saveRequests;
};

} // namespace calyx
