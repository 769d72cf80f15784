/*
 * Draws part of the scene into an off-screen GL frame buffer whose colour texture a child sprite
 * shows, and reads that texture back into images and files. begin queues a group and a begin
 * command on the renderer and end closes them; each pair is tied to a reused Session whose
 * commands later bind the frame buffer, swap matrices, viewport, stencil and scissor state, and
 * put them back. Clears and saves are further custom commands. Every begin retains the node until
 * its end command runs, and every save request until it has run, so the renderer holds no command
 * of a freed object. A process-wide list of open begins lets endUnfinished close, and
 * dropUnfinished discard, begins left without an end.
 */
#include "engine/scene/RenderTexture.h"

#include "engine/base/Log.h"
#include "engine/base/RepeatLog.h"
#include "engine/base/ScopedFlag.h"
#include "engine/core/Director.h"
#include "engine/core/view/GLView.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/rendering/CaptureScreen.h"
#include "engine/rendering/Configuration.h"
#include "engine/rendering/GroupCommand.h"
#include "engine/rendering/Renderer.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/StencilClip.h"

#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <new>
#include <utility>

namespace calyx {

namespace {

// The only clear bits the clear commands pass to glClear; setClearFlags and beginWithClear log any
// others.
constexpr GLbitfield kClearBits = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;

// Smallest power of two not below the value, capped at 1 << 30: 300 gives 512, 512 stays 512, and
// 0 or a negative value gives 1.
int nextPowerOfTwo(int value)
{
    int power = 1;
    while (power < value && power < (1 << 30))
        power <<= 1;
    return power;
}

// Whether a file name relative to the writable path stays inside it.
bool staysInside(const std::string& fileName)
{
    // Splits at each '/' and rejects a segment that is exactly "..": "a/../b" fails on its middle
    // segment, while "a..b" and "./x" pass. With a trailing slash the loop runs once more and
    // checks an empty last segment.
    size_t start = 0;
    while (start <= fileName.size()) {
        size_t end = fileName.find('/', start);
        if (end == std::string::npos)
            end = fileName.size();
        if (fileName.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

// Only logs; the caller still stores the flags as given.
void logIgnoredClearBits(const char* operation, GLbitfield flags)
{
    if ((flags & ~kClearBits) != 0) {
        logMessage("RenderTexture::%s: clear flags 0x%X carry bits other than colour, depth and stencil; "
                   "those are ignored",
            operation, static_cast<unsigned>(flags));
    }
}

// Every begin still open, in the order begun: a render texture once for each
// of its open begins, which holds it.
std::vector<RenderTexture*>& openBegins()
{
    // Function-local static, so it is made on first use; begin pushes onto it and end erases the
    // texture's last entry.
    static std::vector<RenderTexture*> open;
    return open;
}

// A game that leaves a begin open every frame says so once in full, then in
// counts at most once a second.
RepeatLog& unfinishedLog()
{
    // One log shared by every render texture, so repeats from different textures are counted
    // together.
    static RepeatLog log("", "warning");
    return log;
}

} // namespace

// Per-begin state: the four custom commands the renderer runs for one begin/end pair, and what
// they save and restore between them. Held by unique_ptr in _sessions, so its address, which the
// command lambdas capture, stays fixed as the vector grows.
struct RenderTexture::Session final : StencilTarget {
    explicit Session(RenderTexture* owner)
        : owner(owner)
    {
        beginCommand.func = [owner, this]() { owner->onBegin(this); };
        clearCommand.func = [owner, this]() { owner->onClear(this); };
        clearDepthCommand.func = [owner, this]() { owner->onClearDepth(this); };
        endCommand.func = [owner, this]() { owner->onEnd(this); };
    }

    // Forwards the StencilTarget request to the owner, which attaches a packed depth-stencil
    // buffer when the frame buffer has none.
    void provideStencil() override { owner->provideStencil(*this); }

    RenderTexture* owner;
    GroupCommand group;
    CustomCommand beginCommand;
    CustomCommand clearCommand;
    CustomCommand clearDepthCommand;
    CustomCommand endCommand;
    // Taken by begin, loaded by the begin command.
    Mat4 capturedProjection;
    Mat4 capturedModelView;
    // Found by the begin command, put back by the end command.
    Mat4 savedProjection;
    Mat4 savedModelView;
    // The frame buffer bound when the begin command ran; the end command rebinds it first.
    GLint previousFrameBuffer = 0;
    // The viewport found by the begin command: an enclosing render texture's,
    // put back at the end while that texture is still drawn into.
    GLint previousViewport[4] = {};
    // The stencil and scissor clipping around the session, set aside while it draws.
    StencilClipLevel::TargetContext enclosingStencil;
    GLView::OffscreenContext enclosingScissor;
    // The values the clear commands use.
    Color4F clearColor;
    float clearDepth = 0.0f;
    int clearStencil = 0;
    // Zero unless a clear command was queued for this session; clearNewDepthStencil reads it so a
    // stencil buffer added later matches that clear.
    GLbitfield clearFlags = 0;
};

// One pending saveToFile: the command that reads the texture back, and done, set once it has run
// so a later call can free it. Held by unique_ptr, as the command captures its address.
struct RenderTexture::SaveRequest {
    CustomCommand command;
    std::string path;
    bool isRGBA = true;
    SaveCallback callback;
    bool done = false;
};

RenderTexture::RenderTexture() = default;

RenderTexture::~RenderTexture()
{
    // The sprite leaves with the other children.
    if (_sprite != nullptr) {
        _sprite->release();
        _sprite = nullptr;
    }
    // _sprite is already null here, so this frees only the frame buffer, render buffer and
    // textures.
    releaseTarget();
}

RenderTexture* RenderTexture::create(int width, int height)
{
    return create(width, height, Texture2D::PixelFormat::RGBA8888, 0);
}

RenderTexture* RenderTexture::create(int width, int height, Texture2D::PixelFormat format)
{
    return create(width, height, format, 0);
}

// An allocation or init failure releases the half-made object and returns null; success hands out
// an autoreleased object.
RenderTexture* RenderTexture::create(int width, int height, Texture2D::PixelFormat format, GLuint depthStencilFormat)
{
    auto* texture = new (std::nothrow) RenderTexture();
    if (texture == nullptr)
        return nullptr;
    if (!texture->initWithWidthAndHeight(width, height, format, depthStencilFormat)) {
        texture->release();
        return nullptr;
    }
    texture->autorelease();
    return texture;
}

bool RenderTexture::initWithWidthAndHeight(int width, int height, Texture2D::PixelFormat format)
{
    return initWithWidthAndHeight(width, height, format, 0);
}

bool RenderTexture::initWithWidthAndHeight(
    int width, int height, Texture2D::PixelFormat format, GLuint depthStencilFormat)
{
    // Zero or negative sizes are refused before anything is freed, so such a failed re-init keeps
    // the old target.
    if (width <= 0 || height <= 0) {
        logMessage("RenderTexture: a size of %d x %d points holds no pixel; nothing made", width, height);
        return false;
    }
    // Frees any previous target, so calling init again replaces it; from here on every failure
    // leaves the node with none.
    releaseTarget();

    Configuration* configuration = Configuration::getInstance();
    int maxSide = configuration->getMaxTextureSize();
    // A driver that reports no limit falls back to the image decoder's largest side.
    if (maxSide <= 0)
        maxSide = Image::getMaxDecodeSide();
    const double scale = Director::getInstance()->getContentScaleFactor();
    const double wide = width * scale;
    const double high = height * scale;
    // Written negated so a NaN scale also fails. Example: 100 x 50 points at scale 2 need 200 x
    // 100 pixels, which fit a limit of 2048.
    if (!(wide >= 1.0 && high >= 1.0 && wide <= maxSide && high <= maxSide)) {
        logMessage("RenderTexture: %d x %d points at scale %g do not fit a texture of at most %d x %d pixels; "
                   "nothing made",
            width, height, scale, maxSide, maxSide);
        return false;
    }

    // The texture and full rectangles are in points; the viewport is in pixels and is taken before
    // any power-of-two rounding.
    _rtTextureRect = Rect(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
    _fullRect = _rtTextureRect;
    int pixelsWide = static_cast<int>(wide);
    int pixelsHigh = static_cast<int>(high);
    _fullViewport = Rect(0.0f, 0.0f, static_cast<float>(pixelsWide), static_cast<float>(pixelsHigh));

    GLint previousFrameBuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFrameBuffer);
    // Example: 200 x 100 pixels become a 256 x 128 texture when non-power-of-two sizes are
    // unsupported, while the viewport stays 200 x 100.
    if (!configuration->supportsNPOT()) {
        pixelsWide = nextPowerOfTwo(pixelsWide);
        pixelsHigh = nextPowerOfTwo(pixelsHigh);
    }

    // Four bytes a pixel, zero-filled so the new texture starts all zero; the buffer is freed when
    // the function returns.
    const size_t bytes = static_cast<size_t>(pixelsWide) * static_cast<size_t>(pixelsHigh) * 4;
    std::unique_ptr<unsigned char, decltype(&std::free)> zeroes(
        static_cast<unsigned char*>(std::calloc(bytes, 1)), &std::free);
    if (!zeroes) {
        logMessage("RenderTexture: out of memory for %d x %d pixels; nothing made", pixelsWide, pixelsHigh);
        return false;
    }
    _pixelFormat = format;

    const Size pixelSize(static_cast<float>(pixelsWide), static_cast<float>(pixelsHigh));
    // Shared by the main and copy textures: the same zeroed data, format and sizes.
    auto makeTexture = [&]() -> Texture2D* {
        auto* texture = new (std::nothrow) Texture2D();
        if (texture != nullptr
            && !texture->initWithData(
                zeroes.get(), static_cast<ssize_t>(bytes), format, pixelsWide, pixelsHigh, pixelSize)) {
            texture->release();
            texture = nullptr;
        }
        return texture;
    };
    _texture = makeTexture();
    if (_texture == nullptr) {
        logMessage("RenderTexture: cannot make a %d x %d texture of pixel format %d; nothing made", pixelsWide,
            pixelsHigh, static_cast<int>(format));
        return false;
    }
    GLint previousRenderBuffer = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &previousRenderBuffer);

    // With that extension a second texture of the same size is made; clearTextureCopy attaches it
    // briefly at each begin command and each readback.
    if (configuration->checkForGLExtension("GL_QCOM")) {
        _textureCopy = makeTexture();
        if (_textureCopy == nullptr) {
            logMessage("RenderTexture: cannot make the copy texture; nothing made");
            releaseTarget();
            return false;
        }
    }

    glGenFramebuffers(1, &_FBO);
    glBindFramebuffer(GL_FRAMEBUFFER, _FBO);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _texture->getName(), 0);
    // A depth buffer is made only when a format is asked for. GL_DEPTH24_STENCIL8_OES also serves
    // as the stencil attachment; any other format leaves _hasStencil false, so provideStencil may
    // add one later.
    if (depthStencilFormat != 0) {
        glGenRenderbuffers(1, &_depthRenderBuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, _depthRenderBuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, depthStencilFormat, pixelsWide, pixelsHigh);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, _depthRenderBuffer);
        if (depthStencilFormat == GL_DEPTH24_STENCIL8_OES) {
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _depthRenderBuffer);
            _hasStencil = true;
        }
    }
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // A refused render-buffer format leaves its error behind; later uploads
    // check for errors of their own.
    const GLenum error = glGetError();
    // Both bindings are restored before the result is judged, so a failure still leaves GL bound
    // as the caller had it.
    glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(previousRenderBuffer));
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFrameBuffer));
    if (status != GL_FRAMEBUFFER_COMPLETE || error != GL_NO_ERROR) {
        logMessage("RenderTexture: GL cannot draw into %d x %d pixels of pixel format %d with depth-stencil format "
                   "0x%X (frame buffer status 0x%X, error 0x%X); nothing made",
            pixelsWide, pixelsHigh, static_cast<int>(format), depthStencilFormat, status, error);
        // Frees the frame buffer, render buffer and textures made so far.
        releaseTarget();
        return false;
    }

    _texture->setAliasTexParameters();
    Sprite* sprite = Sprite::createWithTexture(_texture);
    if (sprite == nullptr) {
        logMessage("RenderTexture: cannot make the sprite that shows the texture; nothing made");
        releaseTarget();
        return false;
    }
    setSprite(sprite);
    // The frame buffer's rows run from the bottom, so the sprite shows the texture flipped to
    // stand upright.
    _sprite->setFlippedY(true);
    _sprite->setBlendFunc(BlendFunc::Premultiplied);
    // Off by default: draw then adds nothing, and only explicit begin/end calls fill the texture.
    _autoDraw = false;
    // The child list takes its own reference, besides the one setSprite holds in _sprite.
    addChild(_sprite);
    return true;
}

void RenderTexture::releaseTarget()
{
    if (_sprite != nullptr) {
        // Removed only while still this node's child; a sprite set by setSprite and never added is
        // just released.
        if (_sprite->getParent() == this)
            removeChild(_sprite, true);
        _sprite->release();
        _sprite = nullptr;
    }
    if (_FBO != 0) {
        glDeleteFramebuffers(1, &_FBO);
        _FBO = 0;
    }
    if (_depthRenderBuffer != 0) {
        glDeleteRenderbuffers(1, &_depthRenderBuffer);
        _depthRenderBuffer = 0;
    }
    _hasStencil = false;
    // Reset so a new target may try a stencil buffer again.
    _stencilRefused = false;
    setRetained(_textureCopy, static_cast<Texture2D*>(nullptr));
    setRetained(_texture, static_cast<Texture2D*>(nullptr));
}

void RenderTexture::setSprite(Sprite* sprite)
{
    // The node visits its sprite: an ancestor would visit the node again without end.
    if (sprite != nullptr && isThisOrAncestor(sprite)) {
        logMessage("RenderTexture::setSprite: one of the render texture's ancestors cannot be its sprite; refused");
        return;
    }
    // Does not add the sprite as a child; visit draws it directly through _sprite.
    setRetained(_sprite, sprite);
}

void RenderTexture::setClearFlags(GLbitfield clearFlags)
{
    logIgnoredClearBits("setClearFlags", clearFlags);
    // Kept whole; addClearCommand masks it down to colour, depth and stencil when a session copies
    // it.
    _clearFlags = clearFlags;
}

void RenderTexture::setVirtualViewport(const Vec2& rtBegin, const Rect& fullRect, const Rect& fullViewport)
{
    // onBegin divides by the full rectangle's size and uses the viewport's size as pixels, so none
    // of the four may be zero, negative or NaN.
    if (!(fullRect.size.width > 0.0f && fullRect.size.height > 0.0f && fullViewport.size.width > 0.0f
            && fullViewport.size.height > 0.0f)) {
        logMessage("RenderTexture::setVirtualViewport: the full rectangle (%g x %g) and viewport (%g x %g) must have "
                   "positive sizes; refused",
            fullRect.size.width, fullRect.size.height, fullViewport.size.width, fullViewport.size.height);
        return;
    }
    // Only the texture rectangle's origin moves; its size stays the one set at init.
    _rtTextureRect.origin = rtBegin;
    _fullRect = fullRect;
    _fullViewport = fullViewport;
}

// ---- begin and end ----------------------------------------------------------

RenderTexture::Session* RenderTexture::takeSession()
{
    // Sessions are reused once every one handed out has run: until then the
    // renderer may still hold their commands.
    if (_openSessions.empty() && _sessionsRun == _sessionsBegun)
        _sessionsBegun = _sessionsRun = 0;
    // A new session is made only when the index reaches the end of those made. Example: two begins
    // in a frame use sessions 0 and 1; once both end commands have run and none is open, the next
    // begin starts again at 0.
    if (_sessionsBegun == _sessions.size())
        _sessions.push_back(std::make_unique<Session>(this));
    return _sessions[_sessionsBegun++].get();
}

Mat4 RenderTexture::textureProjection() const
{
    // Example: a 960-pixel-wide window over a 256-pixel texture gives a ratio of 3.75 and an x
    // range of -1/3.75 to 1/3.75, about ±0.267; a texture as wide as the window gives -1 to 1.
    const Size window = Director::getInstance()->getWinSizeInPixels();
    const Size& texture = _texture->getContentSizeInPixels();
    const float widthRatio = window.width / texture.width;
    const float heightRatio = window.height / texture.height;
    Mat4 orthographic;
    Mat4::createOrthographicOffCenter(
        -1.0f / widthRatio, 1.0f / widthRatio, -1.0f / heightRatio, 1.0f / heightRatio, -1.0f, 1.0f, &orthographic);
    return orthographic;
}

GLView::PixelMapping RenderTexture::pixelMapping(GLint viewportX, GLint viewportY) const
{
    // The window's projection spreads the design area over the viewport. The
    // texture's projection first scales design points by the window's size
    // in pixels over the texture's, so that a point lands at the content
    // scale factor times itself (when the viewport is the texture's size;
    // a virtual one stretches that). A kept projection spreads the design
    // area over the viewport as the window's does. Either way the viewport's
    // origin shifts the whole.
    Director* director = Director::getInstance();
    const Size& texture = _texture->getContentSizeInPixels();
    const Size window = director->getWinSize();
    GLView::PixelMapping mapping;
    if (!_keepMatrix) {
        const float scale = director->getContentScaleFactor();
        // Example: scale 2, a 200-pixel viewport and a 256-pixel texture give scaleX 2 * 200 / 256
        // = 1.5625.
        mapping.scaleX = scale * (_fullViewport.size.width / texture.width);
        mapping.scaleY = scale * (_fullViewport.size.height / texture.height);
    } else if (window.width > 0.0f && window.height > 0.0f) {
        mapping.scaleX = _fullViewport.size.width / window.width;
        mapping.scaleY = _fullViewport.size.height / window.height;
    }
    mapping.offsetX = static_cast<float>(viewportX);
    mapping.offsetY = static_cast<float>(viewportY);
    return mapping;
}

void RenderTexture::begin()
{
    Director* director = Director::getInstance();
    Renderer* renderer = director->getRenderer();
    // Nothing is pushed on refusal, so the caller's matching end finds no open begin and only
    // logs.
    if (_FBO == 0 || _texture == nullptr || renderer == nullptr) {
        logMessage("RenderTexture::begin: the render texture has no frame buffer; nothing is drawn into it");
        return;
    }
    // The renderer drops what is added while it runs the queues, and with it
    // the session's hold on this node.
    if (renderer->isRendering()) {
        logMessage("RenderTexture::begin: called while the frame's commands are being rendered (a script node's "
                   "draw); nothing is drawn into it");
        return;
    }
    Session* session = takeSession();
    // Stays zero unless beginWithClear or draw queues a clear after this returns; a reused session
    // would otherwise keep an old value.
    session->clearFlags = 0;

    // Pushed here and popped by end, so drawing between them sees the texture's projection; the
    // captured copies let the begin command load the same matrices when it runs later.
    director->pushMatrix(MatrixStackType::MATRIX_STACK_PROJECTION);
    session->capturedProjection = director->getMatrix(MatrixStackType::MATRIX_STACK_PROJECTION);
    director->pushMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
    session->capturedModelView = director->getMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
    if (!_keepMatrix) {
        // Rebuilds the projection for the director's current mode, then multiplies in the
        // texture's scaling.
        director->setProjection(director->getProjection());
        director->multiplyMatrix(MatrixStackType::MATRIX_STACK_PROJECTION, textureProjection());
    }

    // The group gives the begin, clear, drawn and end commands a queue of their own, run together
    // in order at the node's global Z.
    session->group.init(_globalZOrder);
    renderer->addCommand(&session->group);
    renderer->pushGroup(session->group.getRenderQueueID());
    session->beginCommand.init(_globalZOrder);
    renderer->addCommand(&session->beginCommand);

    _openSessions.push_back(session);
    // One entry for each open begin, so nested begins on the same texture are each counted.
    openBegins().push_back(this);
    // Released once the end command has run: the renderer holds this
    // object's commands until then.
    retain();
}

void RenderTexture::beginWithClear(float r, float g, float b, float a)
{
    // Colour only; the depth and stencil values stored are not used by this clear.
    beginWithClear(r, g, b, a, 0.0f, 0, GL_COLOR_BUFFER_BIT);
}

void RenderTexture::beginWithClear(float r, float g, float b, float a, float depthValue)
{
    // Colour and depth; the stencil value stored is 0.
    beginWithClear(r, g, b, a, depthValue, 0, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void RenderTexture::beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue)
{
    beginWithClear(
        r, g, b, a, depthValue, stencilValue, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void RenderTexture::beginWithClear(
    float r, float g, float b, float a, float depthValue, int stencilValue, GLbitfield flags)
{
    logIgnoredClearBits("beginWithClear", flags);
    _clearColor = Color4F(r, g, b, a);
    _clearDepth = depthValue;
    _clearStencil = stencilValue;
    _clearFlags = flags;

    // begin may refuse; the open count tells whether a session was added to clear.
    const size_t open = _openSessions.size();
    begin();
    if (_openSessions.size() > open)
        addClearCommand(_openSessions.back());
}

void RenderTexture::addClearCommand(Session* session)
{
    // Copied now, as the object's values may change again before the command runs.
    session->clearColor = _clearColor;
    session->clearDepth = _clearDepth;
    session->clearStencil = _clearStencil;
    session->clearFlags = _clearFlags & kClearBits;
    session->clearCommand.init(_globalZOrder);
    Director::getInstance()->getRenderer()->addCommand(&session->clearCommand);
}

void RenderTexture::end()
{
    // An unmatched end does nothing beyond the log, so it never pops matrices or groups it did not
    // push.
    if (_openSessions.empty()) {
        logMessage("RenderTexture::end: no begin to end; ignored");
        return;
    }
    Session* session = _openSessions.back();
    _openSessions.pop_back();
    auto& open = openBegins();
    // The last entry for this texture, found from the back; std::next(last).base() turns that
    // reverse iterator into the forward one erase needs.
    if (auto last = std::find(open.rbegin(), open.rend(), this); last != open.rend())
        open.erase(std::next(last).base());

    Director* director = Director::getInstance();
    Renderer* renderer = director->getRenderer();
    // The end command goes into the session's group before the group is closed; the release for
    // begin's retain happens when it runs.
    session->endCommand.init(_globalZOrder);
    renderer->addCommand(&session->endCommand);
    renderer->popGroup();
    // Balances the two pushes in begin.
    director->popMatrix(MatrixStackType::MATRIX_STACK_PROJECTION);
    director->popMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
}

void RenderTexture::endUnfinished(const char* when)
{
    // Ends from the newest begin down, reporting each through the shared repeat log.
    auto& open = openBegins();
    while (!open.empty()) {
        RenderTexture* texture = open.back();
        unfinishedLog().report({ texture->describe() + ": begin() was not followed by end() " + when + "; ended" },
            RepeatLog::Clock::now());
        // Takes the texture's last entry, this one, off the list.
        texture->end();
    }
}

void RenderTexture::dropUnfinished()
{
    auto& open = openBegins();
    // The director may be absent; then no group or matrix is popped.
    Director* director = Director::peekInstance();
    Renderer* renderer = director != nullptr ? director->getRenderer() : nullptr;
    // Pending repeat counts are written out before the per-texture lines.
    unfinishedLog().flush();
    while (!open.empty()) {
        RenderTexture* texture = open.back();
        open.pop_back();
        logMessage(
            "%s: begin() was not followed by end() when the director ended; dropped", texture->describe().c_str());
        // The entry's session is the texture's newest open one, as begin and end add and remove
        // both in the same order.
        texture->_openSessions.pop_back();
        // Its commands will not run.
        ++texture->_sessionsRun;
        if (renderer != nullptr)
            renderer->popGroup();
        if (director != nullptr) {
            director->popMatrix(MatrixStackType::MATRIX_STACK_PROJECTION);
            director->popMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
        }
        // Released at once, not autoreleased: no end command will run to do it, and this balances
        // begin's retain.
        texture->release();
    }
}

std::string RenderTexture::describe() const
{
    // Example: a 100 x 50 texture named "hud" with tag 3 reads RenderTexture 100 x 50 "hud" (tag
    // 3); an empty name and tag -1 are left out.
    char size[64];
    std::snprintf(size, sizeof size, "RenderTexture %g x %g", _rtTextureRect.size.width, _rtTextureRect.size.height);
    std::string text = size;
    if (const std::string name = getName(); !name.empty())
        text += " \"" + name + "\"";
    if (const int tag = getTag(); tag != -1)
        text += " (tag " + std::to_string(tag) + ")";
    return text;
}

void RenderTexture::clear(float r, float g, float b, float a)
{
    // An immediate begin and end: the clear is queued with no drawing between them.
    beginWithClear(r, g, b, a);
    end();
}

void RenderTexture::clearDepth(float depthValue)
{
    // Stored so later colour clears use the value too; the session gets its own copy for the
    // command.
    _clearDepth = depthValue;
    const size_t open = _openSessions.size();
    begin();
    // begin refused: nothing was queued and there is no end to call.
    if (_openSessions.size() == open)
        return;
    Session* session = _openSessions.back();
    session->clearDepth = depthValue;
    session->clearDepthCommand.init(_globalZOrder);
    Director::getInstance()->getRenderer()->addCommand(&session->clearDepthCommand);
    end();
}

void RenderTexture::clearStencil(int stencilValue)
{
    // Acts at once on whatever frame buffer is bound at the call, not through the renderer, and
    // puts the stencil clear value back afterwards.
    GLint previous = 0;
    glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &previous);
    glClearStencil(stencilValue);
    glClear(GL_STENCIL_BUFFER_BIT);
    glClearStencil(previous);
}

void RenderTexture::provideStencil(const Session& session)
{
    // A buffer already attached, or a refusal already met, ends it, so GL is asked at most once
    // until releaseTarget resets the flags.
    if (_hasStencil || _stencilRefused)
        return;
    GLint previousRenderBuffer = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &previousRenderBuffer);
    GLuint buffer = 0;
    glGenRenderbuffers(1, &buffer);
    glBindRenderbuffer(GL_RENDERBUFFER, buffer);
    // Sized to the texture's full pixel size and attached to the frame buffer bound at the call.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, static_cast<GLsizei>(_texture->getPixelsWide()),
        static_cast<GLsizei>(_texture->getPixelsHigh()));
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, buffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, buffer);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    const GLenum error = glGetError();
    glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(previousRenderBuffer));
    if (status != GL_FRAMEBUFFER_COMPLETE || error != GL_NO_ERROR) {
        // Back as it was: the texture and the depth buffer it had, if any.
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, _depthRenderBuffer);
        glDeleteRenderbuffers(1, &buffer);
        _stencilRefused = true;
        logMessage("RenderTexture: GL gives the render texture no depth-stencil buffer (frame buffer status 0x%X, "
                   "error 0x%X); clipping nodes draw into it unclipped",
            status, error);
        return;
    }
    // A depth-only buffer gives way to the packed one.
    if (_depthRenderBuffer != 0)
        glDeleteRenderbuffers(1, &_depthRenderBuffer);
    // From here releaseTarget deletes the packed buffer along with the frame buffer.
    _depthRenderBuffer = buffer;
    _hasStencil = true;
    // Cleared at once so clipping starts from what the session's clear would have given.
    clearNewDepthStencil(session);
}

void RenderTexture::clearNewDepthStencil(const Session& session)
{
    // As the session's own clear would have left it, had the buffer been
    // there: its values where it cleared depth or stencil, else GL's first
    // ones (depth 1, stencil 0). The whole buffer: no mask or scissor box.
    GLfloat previousDepth = 1.0f;
    GLint previousStencil = 0;
    GLboolean depthWrite = GL_TRUE;
    // Defaults in case a query leaves them untouched; -1 sets every stencil bit.
    GLint stencilWrite = -1;
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &previousDepth);
    glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &previousStencil);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrite);
    glGetIntegerv(GL_STENCIL_WRITEMASK, &stencilWrite);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);

    glClearDepthf((session.clearFlags & GL_DEPTH_BUFFER_BIT) != 0 ? session.clearDepth : 1.0f);
    glClearStencil((session.clearFlags & GL_STENCIL_BUFFER_BIT) != 0 ? session.clearStencil : 0);
    glDepthMask(GL_TRUE);
    // Masks opened and scissor dropped so the clear reaches the whole new buffer; each is put back
    // below.
    glStencilMask(~0u);
    if (scissor)
        glDisable(GL_SCISSOR_TEST);
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

    if (scissor)
        glEnable(GL_SCISSOR_TEST);
    glStencilMask(static_cast<GLuint>(stencilWrite));
    glDepthMask(depthWrite);
    glClearStencil(previousStencil);
    glClearDepthf(previousDepth);
}

void RenderTexture::clearTextureCopy()
{
    if (_textureCopy == nullptr)
        return;
    // Runs with this node's frame buffer bound; the main texture is reattached before anything
    // else draws.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _textureCopy->getName(), 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _texture->getName(), 0);
}

void RenderTexture::onBegin(Session* session)
{
    // Before the projection is set, which puts the window's viewport back.
    glGetIntegerv(GL_VIEWPORT, session->previousViewport);
    Director* director = Director::getInstance();
    // The matrices in use when the command runs are saved for onEnd and the ones captured at begin
    // are loaded, as the stacks may differ by the time the command runs.
    session->savedProjection = director->getMatrix(MatrixStackType::MATRIX_STACK_PROJECTION);
    director->loadMatrix(MatrixStackType::MATRIX_STACK_PROJECTION, session->capturedProjection);
    session->savedModelView = director->getMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW, session->capturedModelView);
    if (!_keepMatrix) {
        director->setProjection(director->getProjection());
        director->multiplyMatrix(MatrixStackType::MATRIX_STACK_PROJECTION, textureProjection());
    }

    // Maps the full rectangle's offset from the texture rectangle's origin into pixels. Example: a
    // 200-pixel viewport over a 100-point full rectangle gives a ratio of 2, and a texture origin
    // at x 10 with the full rectangle at 0 puts the viewport at x -20.
    const float widthRatio = _fullViewport.size.width / _fullRect.size.width;
    const float heightRatio = _fullViewport.size.height / _fullRect.size.height;
    const float x = widthRatio * (_fullRect.origin.x - _rtTextureRect.origin.x);
    const float y = heightRatio * (_fullRect.origin.y - _rtTextureRect.origin.y);
    const GLint viewportX = static_cast<GLint>(x);
    const GLint viewportY = static_cast<GLint>(y);
    glViewport(viewportX, viewportY, static_cast<GLsizei>(_fullViewport.size.width),
        static_cast<GLsizei>(_fullViewport.size.height));

    // The binding found here is what onEnd rebinds first of all.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &session->previousFrameBuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, _FBO);
    // The enclosing target's stencil and scissor states are set aside in the session for onEnd.
    session->enclosingStencil = StencilClipLevel::enterTarget(session);
    session->enclosingScissor = GLView::enterOffscreenTarget(pixelMapping(viewportX, viewportY));
    clearTextureCopy();
}

void RenderTexture::onClear(const Session* session)
{
    // Only the clear values named in the flags are changed and restored; flags of 0 make glClear
    // do nothing.
    const GLbitfield flags = session->clearFlags;
    GLfloat previousColor[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
    GLfloat previousDepth = 0.0f;
    GLint previousStencil = 0;
    if (flags & GL_COLOR_BUFFER_BIT) {
        glGetFloatv(GL_COLOR_CLEAR_VALUE, previousColor);
        const Color4F& color = session->clearColor;
        glClearColor(color.r, color.g, color.b, color.a);
    }
    if (flags & GL_DEPTH_BUFFER_BIT) {
        glGetFloatv(GL_DEPTH_CLEAR_VALUE, &previousDepth);
        glClearDepthf(session->clearDepth);
    }
    if (flags & GL_STENCIL_BUFFER_BIT) {
        glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &previousStencil);
        glClearStencil(session->clearStencil);
    }
    glClear(flags);
    if (flags & GL_COLOR_BUFFER_BIT)
        glClearColor(previousColor[0], previousColor[1], previousColor[2], previousColor[3]);
    if (flags & GL_DEPTH_BUFFER_BIT)
        glClearDepthf(previousDepth);
    if (flags & GL_STENCIL_BUFFER_BIT)
        glClearStencil(previousStencil);
}

void RenderTexture::onClearDepth(const Session* session)
{
    // The same save, set, clear and restore as onClear, for depth alone.
    GLfloat previousDepth = 0.0f;
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &previousDepth);
    glClearDepthf(session->clearDepth);
    glClear(GL_DEPTH_BUFFER_BIT);
    glClearDepthf(previousDepth);
}

void RenderTexture::onEnd(Session* session)
{
    // Rebinding first means the stencil and scissor states are left, and the viewport set, with
    // the outer target bound.
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(session->previousFrameBuffer));
    StencilClipLevel::leaveTarget(session->enclosingStencil);
    GLView::leaveOffscreenTarget(session->enclosingScissor);
    Director* director = Director::getInstance();
    // Inside another render texture its viewport comes back, so what is drawn
    // into it after this one lands where its own drawing does; on the screen,
    // the window's.
    if (session->enclosingScissor.mapping) {
        const GLint* viewport = session->previousViewport;
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    } else {
        director->setViewport();
    }
    director->loadMatrix(MatrixStackType::MATRIX_STACK_PROJECTION, session->savedProjection);
    director->loadMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW, session->savedModelView);
    // Counted so takeSession may reuse sessions once all have run.
    ++_sessionsRun;
    // Not release: this very command belongs to the object.
    autorelease();
}

// ---- node operations --------------------------------------------------------

void RenderTexture::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // _visiting stops a second visit of this node while one is under way; ScopedFlag clears it
    // when visit returns.
    if (!_visible || _visiting || !isVisibleToVisitingCamera())
        return;
    const ScopedFlag visiting(_visiting);

    const uint32_t flags = resolveVisitFlags(parentTransform, parentFlags);
    Director* director = Director::getInstance();
    director->pushMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW, _modelViewTransform);
    // Only the sprite is visited here; the other children are walked only by draw, into the
    // texture.
    if (_sprite != nullptr)
        _sprite->visit(renderer, _modelViewTransform, flags);
    draw(renderer, _modelViewTransform, flags);
    director->popMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
}

void RenderTexture::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    // With auto-draw off, or no target, draw adds nothing.
    if (!_autoDraw || _FBO == 0)
        return;
    const size_t open = _openSessions.size();
    begin();
    if (_openSessions.size() == open)
        return;
    addClearCommand(_openSessions.back());

    sortAllChildren();
    // Visited in turn by each render texture above: counted as a walk.
    const NestedWalk nested("RenderTexture::draw");
    // Indexed and re-read: a child's visit may take children out.
    for (ssize_t i = 0; i < _children.size(); ++i) {
        Node* child = _children.at(i);
        // The sprite is skipped: it shows the texture and is visited by visit instead. When nested
        // is false no child is visited.
        if (nested && child != _sprite)
            child->visit(renderer, transform, flags);
    }
    end();
}

// ---- reading back -----------------------------------------------------------

Image* RenderTexture::newImage(bool flipImage)
{
    // Null with no target; otherwise the caller owns the returned image and releases it.
    if (_texture == nullptr || _FBO == 0)
        return nullptr;
    const Size& size = _texture->getContentSizeInPixels();
    const int width = static_cast<int>(size.width);
    const int height = static_cast<int>(size.height);

    GLint previousFrameBuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFrameBuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, _FBO);
    clearTextureCopy();
    // Reads with this frame buffer bound; the caller's binding is restored afterwards.
    Image* image = utils::readFramebufferImage(width, height, flipImage);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFrameBuffer));
    return image;
}

bool RenderTexture::saveToFile(const std::string& fileName, bool isRGBA, SaveCallback callback)
{
    // A lower-cased copy for the test only; the name as given is used for the file. Any name
    // containing ".png" saves PNG, any other JPG, then always without alpha.
    std::string lower = fileName;
    std::transform(
        lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.find(".png") != std::string::npos)
        return saveToFile(fileName, Image::Format::PNG, isRGBA, std::move(callback));
    return saveToFile(fileName, Image::Format::JPG, false, std::move(callback));
}

bool RenderTexture::saveToFile(const std::string& fileName, Image::Format, bool isRGBA, SaveCallback callback)
{
    // Empty names and any ".." segment are refused before any work is queued.
    if (fileName.empty() || !staysInside(fileName)) {
        logMessage(
            "RenderTexture::saveToFile: \"%s\" is not a file name under the writable path; refused", fileName.c_str());
        return false;
    }
    Renderer* renderer = Director::getInstance()->getRenderer();
    if (renderer == nullptr) {
        logMessage("RenderTexture::saveToFile: there is no renderer; \"%s\" is not saved", fileName.c_str());
        return false;
    }
    // A command added while the renderer runs its commands would be dropped
    // with the frame's queues, and with it the request's hold on this node.
    if (renderer->isRendering()) {
        logMessage("RenderTexture::saveToFile: \"%s\" is asked for while the frame is being rendered (a save's "
                   "callback); refused",
            fileName.c_str());
        return false;
    }

    // Requests that have run go; one still running (a callback saving
    // again) stays until the next call.
    std::erase_if(_saveRequests, [](const std::unique_ptr<SaveRequest>& request) { return request->done; });

    auto request = std::make_unique<SaveRequest>();
    SaveRequest* pending = request.get();
    // The path is fixed now, against the writable path at the time of the call.
    pending->path = FileUtils::getInstance()->getWritablePath() + fileName;
    pending->isRGBA = isRGBA;
    pending->callback = std::move(callback);
    pending->command.init(_globalZOrder);
    // Captures this and the request's fixed address; done marks the request for erase_if on a
    // later call.
    pending->command.func = [this, pending]() {
        onSaveToFile(*pending);
        pending->done = true;
        // Not release: this very command belongs to the object.
        autorelease();
    };
    _saveRequests.push_back(std::move(request));
    // Held until the request has run.
    retain();
    // Returns true once queued; the file is written only when the renderer runs the command.
    renderer->addCommand(&pending->command);
    return true;
}

void RenderTexture::onSaveToFile(const SaveRequest& request)
{
    // Read back when the command runs, so it holds what the commands before it drew.
    if (Image* image = newImage(true)) {
        if (!image->saveToFile(request.path, !request.isRGBA))
            logMessage("RenderTexture::saveToFile: \"%s\" was not written", request.path.c_str());
        image->release();
    } else {
        logMessage("RenderTexture::saveToFile: nothing to save to \"%s\": the render texture has no texture",
            request.path.c_str());
    }
    // The callback runs on failure too, with the same path; an empty callback is skipped.
    if (request.callback)
        request.callback(this, request.path);
}

} // namespace calyx
