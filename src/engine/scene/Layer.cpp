/*
 * Implements Layer and the layers derived from it. Layer turns touch, accelerometer and keyboard
 * input on and off by creating or removing dispatcher listeners, whose closures call its virtual
 * handlers; those handlers pass events to the script engine when the layer's script type calls for
 * it. LayerColor queues a custom command, transforms its four corners on the CPU in draw, and
 * draws them as one triangle strip in the command's callback. LayerGradient replaces the corner
 * colours with a start-to-end blend along a vector. LayerMultiplex retains a list of layers and
 * keeps at most one of them as its child. All factories share the autoreleased helper.
 */
#include "engine/scene/Layer.h"

#include "engine/base/Log.h"
#include "engine/base/ScriptSupport.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventListenerAcceleration.h"
#include "engine/core/EventListenerKeyboard.h"
#include "engine/core/EventListenerTouch.h"
#include "engine/math/Vec4.h"
#include "engine/platform/device/Device.h"
#include "engine/rendering/GLProgram.h"
#include "engine/rendering/GLProgramState.h"
#include "engine/rendering/GLStateCache.h"
#include "engine/rendering/Renderer.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <cstdio>
#include <new>

namespace calyx {

namespace {

// Answers 0 when no script engine is running, which callers treat as not handled.
int sendScriptEvent(ScriptEventType type, void* data)
{
    ScriptEngineProtocol* engine = ScriptEngineManager::currentEngineIfAny();
    if (engine == nullptr)
        return 0;
    ScriptEvent event { type, data };
    return engine->sendEvent(&event);
}

// A failed init releases the only reference, so a factory never hands out a half-built object.
template <typename T> T* autoreleased(T* object, bool initialised)
{
    if (object == nullptr)
        return nullptr;
    if (!initialised) {
        object->release();
        return nullptr;
    }
    object->autorelease();
    return object;
}

} // namespace

// ---- Layer ----------------------------------------------------------------

Layer::Layer()
{
    // The anchor point is set to the centre, but it is ignored when the layer is positioned.
    setAnchorPoint(Vec2(0.5f, 0.5f));
    ignoreAnchorPointForPosition(true);
}

// The listeners are not retained: the dispatcher drops them with the node.
Layer::~Layer() = default;

Layer* Layer::create()
{
    auto* layer = new (std::nothrow) Layer();
    return autoreleased(layer, layer != nullptr && layer->init());
}

bool Layer::init()
{
    // By default a layer is as large as the window.
    setContentSize(Director::getInstance()->getWinSize());
    return true;
}

std::string Layer::getDescription() const
{
    char text[48];
    // The 48-byte buffer holds the text with any int tag; snprintf truncates rather than
    // overflows.
    std::snprintf(text, sizeof(text), "<Layer | Tag = %d>", _tag);
    return text;
}

// The legacy hooks below do nothing; only the single-touch began hook answers, and it answers
// false.
bool Layer::legacyTouchBegan(Touch*, Event*)
{
    return false;
}
void Layer::legacyTouchMoved(Touch*, Event*) { }
void Layer::legacyTouchEnded(Touch*, Event*) { }
void Layer::legacyTouchCancelled(Touch*, Event*) { }
void Layer::legacyTouchesBegan(const std::vector<Touch*>&, Event*) { }
void Layer::legacyTouchesMoved(const std::vector<Touch*>&, Event*) { }
void Layer::legacyTouchesEnded(const std::vector<Touch*>&, Event*) { }
void Layer::legacyTouchesCancelled(const std::vector<Touch*>&, Event*) { }
void Layer::legacyDidAccelerate(Acceleration*) { }
void Layer::legacyRegisterWithTouchDispatcher() { }
void Layer::legacyKeyBackClicked() { }
void Layer::legacyKeyMenuClicked() { }
void Layer::legacyKeyPressed(int) { }
void Layer::legacyKeyReleased(int) { }

int Layer::sendTouchScriptEvent(int scriptEventType, int action, void* touches, Event* event)
{
    // Touches go to the script engine only for script type Other; every other layer gets 0.
    if (_scriptType != kScriptTypeOther)
        return 0;
    // The action codes the handlers pass are 0 began, 1 moved, 2 ended and 3 cancelled.
    ScriptEventTouchData data { action, this, touches, event };
    return sendScriptEvent(static_cast<ScriptEventType>(scriptEventType), &data);
}

bool Layer::onTouchBegan(Touch* touch, Event* event)
{
    // A layer without script type Other claims every touch; a script layer claims it only when the
    // script answers nonzero.
    if (_scriptType == kScriptTypeOther)
        return sendTouchScriptEvent(kTouchEvent, 0, touch, event) != 0;
    return true;
}

void Layer::onTouchMoved(Touch* touch, Event* event)
{
    sendTouchScriptEvent(kTouchEvent, 1, touch, event);
}

void Layer::onTouchEnded(Touch* touch, Event* event)
{
    sendTouchScriptEvent(kTouchEvent, 2, touch, event);
}

void Layer::onTouchCancelled(Touch* touch, Event* event)
{
    sendTouchScriptEvent(kTouchEvent, 3, touch, event);
}

// The script side reads the vector through the record; it is not changed.
void Layer::onTouchesBegan(const std::vector<Touch*>& touches, Event* event)
{
    sendTouchScriptEvent(kTouchesEvent, 0, const_cast<std::vector<Touch*>*>(&touches), event);
}

void Layer::onTouchesMoved(const std::vector<Touch*>& touches, Event* event)
{
    sendTouchScriptEvent(kTouchesEvent, 1, const_cast<std::vector<Touch*>*>(&touches), event);
}

void Layer::onTouchesEnded(const std::vector<Touch*>& touches, Event* event)
{
    sendTouchScriptEvent(kTouchesEvent, 2, const_cast<std::vector<Touch*>*>(&touches), event);
}

void Layer::onTouchesCancelled(const std::vector<Touch*>& touches, Event* event)
{
    sendTouchScriptEvent(kTouchesEvent, 3, const_cast<std::vector<Touch*>*>(&touches), event);
}

void Layer::onAcceleration(Acceleration* acceleration, Event*)
{
    // The accelerometer is forwarded for any script type except None, unlike touches, which need
    // Other.
    if (_scriptType == kScriptTypeNone)
        return;
    ScriptEventObjectData data { this, acceleration };
    sendScriptEvent(kAccelerometerEvent, &data);
}

// Key presses are not forwarded; only releases reach the script engine.
void Layer::onKeyPressed(EventKeyboard::KeyCode, Event*) { }

void Layer::onKeyReleased(EventKeyboard::KeyCode keyCode, Event*)
{
    if (_scriptType == kScriptTypeNone)
        return;
    ScriptEventKeyData data { static_cast<int>(keyCode), this };
    sendScriptEvent(kKeypadEvent, &data);
}

void Layer::setTouchEnabled(bool enabled)
{
    // Returning on an unchanged flag keeps repeated calls from registering a second listener.
    if (_touchEnabled == enabled)
        return;
    _touchEnabled = enabled;
    if (enabled) {
        // When a listener already exists or there is no dispatcher, only the flag changes.
        if (_touchListener != nullptr || _eventDispatcher == nullptr)
            return;
        // The mode is read only here, when the listener is created; setTouchMode rebuilds the
        // listener to change it.
        if (_touchMode == TouchMode::ALL_AT_ONCE) {
            EventListenerTouchAllAtOnce* listener = EventListenerTouchAllAtOnce::create();
            if (listener == nullptr)
                return;
            // The closures capture this unretained and call the virtual handlers, so overrides in
            // subclasses receive the events.
            listener->onTouchesBegan
                = [this](const std::vector<Touch*>& touches, Event* event) { onTouchesBegan(touches, event); };
            listener->onTouchesMoved
                = [this](const std::vector<Touch*>& touches, Event* event) { onTouchesMoved(touches, event); };
            listener->onTouchesEnded
                = [this](const std::vector<Touch*>& touches, Event* event) { onTouchesEnded(touches, event); };
            listener->onTouchesCancelled
                = [this](const std::vector<Touch*>& touches, Event* event) { onTouchesCancelled(touches, event); };
            _touchListener = listener;
        } else {
            EventListenerTouchOneByOne* listener = EventListenerTouchOneByOne::create();
            if (listener == nullptr)
                return;
            // The swallow setting is copied into the listener at creation; setSwallowsTouches
            // rebuilds the listener to change it.
            listener->setSwallowTouches(_swallowsTouches);
            listener->onTouchBegan = [this](Touch* touch, Event* event) { return onTouchBegan(touch, event); };
            listener->onTouchMoved = [this](Touch* touch, Event* event) { onTouchMoved(touch, event); };
            listener->onTouchEnded = [this](Touch* touch, Event* event) { onTouchEnded(touch, event); };
            listener->onTouchCancelled = [this](Touch* touch, Event* event) { onTouchCancelled(touch, event); };
            _touchListener = listener;
        }
        // The listener is registered with scene-graph priority for this node.
        _eventDispatcher->addEventListenerWithSceneGraphPriority(_touchListener, this);
    } else if (_touchListener != nullptr) {
        if (_eventDispatcher != nullptr)
            _eventDispatcher->removeEventListener(_touchListener);
        // The pointer is forgotten even when there was no dispatcher to remove it from.
        _touchListener = nullptr;
    }
}

void Layer::setTouchMode(TouchMode mode)
{
    if (_touchMode == mode)
        return;
    _touchMode = mode;
    // Turning touch off and then on rebuilds the listener in the new mode. Both calls are needed,
    // because setTouchEnabled returns early when the flag does not change.
    if (_touchEnabled) {
        setTouchEnabled(false);
        setTouchEnabled(true);
    }
}

void Layer::setSwallowsTouches(bool swallowsTouches)
{
    if (_swallowsTouches == swallowsTouches)
        return;
    _swallowsTouches = swallowsTouches;
    // The listener is rebuilt the same way, so it picks up the new swallow setting.
    if (_touchEnabled) {
        setTouchEnabled(false);
        setTouchEnabled(true);
    }
}

void Layer::setAccelerometerEnabled(bool enabled)
{
    if (_accelerometerEnabled == enabled)
        return;
    _accelerometerEnabled = enabled;
    // The device is switched first, even when there is no dispatcher to attach a listener to.
    Device::setAccelerometerEnabled(enabled);
    // Any existing listener is removed first, so enabling never stacks two listeners.
    if (_accelerationListener != nullptr) {
        if (_eventDispatcher != nullptr)
            _eventDispatcher->removeEventListener(_accelerationListener);
        _accelerationListener = nullptr;
    }
    if (enabled && _eventDispatcher != nullptr) {
        _accelerationListener = EventListenerAcceleration::create(
            [this](Acceleration* acceleration, Event* event) { onAcceleration(acceleration, event); });
        if (_accelerationListener != nullptr)
            _eventDispatcher->addEventListenerWithSceneGraphPriority(_accelerationListener, this);
    }
}

void Layer::setAccelerometerInterval(double interval)
{
    // The interval reaches the device only while the accelerometer is enabled and the layer is
    // running; otherwise it is dropped, not stored.
    if (_accelerometerEnabled && _running)
        Device::setAccelerometerInterval(static_cast<float>(interval));
}

void Layer::setKeyboardEnabled(bool enabled)
{
    if (_keyboardEnabled == enabled)
        return;
    _keyboardEnabled = enabled;
    // As with the accelerometer, the old listener goes first, so only one keyboard listener is
    // ever registered.
    if (_keyboardListener != nullptr) {
        if (_eventDispatcher != nullptr)
            _eventDispatcher->removeEventListener(_keyboardListener);
        _keyboardListener = nullptr;
    }
    if (enabled && _eventDispatcher != nullptr) {
        EventListenerKeyboard* listener = EventListenerKeyboard::create();
        if (listener == nullptr)
            return;
        listener->onKeyPressed = [this](EventKeyboard::KeyCode key, Event* event) { onKeyPressed(key, event); };
        listener->onKeyReleased = [this](EventKeyboard::KeyCode key, Event* event) { onKeyReleased(key, event); };
        _keyboardListener = listener;
        _eventDispatcher->addEventListenerWithSceneGraphPriority(listener, this);
    }
}

void Layer::setKeypadEnabled(bool enabled)
{
    // The keypad flag is the keyboard flag under another name.
    setKeyboardEnabled(enabled);
}

// ---- LayerColor -----------------------------------------------------------

LayerColor::LayerColor()
{
    // The callback runs later, when the renderer executes the command, so it reads the transform
    // and flags that draw copied.
    _customCommand.func = [this]() { onDraw(_drawTransform, _drawFlags); };
}

LayerColor::~LayerColor() = default;

LayerColor* LayerColor::create()
{
    auto* layer = new (std::nothrow) LayerColor();
    return autoreleased(layer, layer != nullptr && layer->init());
}

LayerColor* LayerColor::create(const Color4B& color, float width, float height)
{
    auto* layer = new (std::nothrow) LayerColor();
    return autoreleased(layer, layer != nullptr && layer->initWithColor(color, width, height));
}

LayerColor* LayerColor::create(const Color4B& color)
{
    auto* layer = new (std::nothrow) LayerColor();
    return autoreleased(layer, layer != nullptr && layer->initWithColor(color));
}

bool LayerColor::init()
{
    const Size& size = Director::getInstance()->getWinSize();
    return initWithColor(Color4B(0, 0, 0, 0), size.width, size.height);
}

bool LayerColor::initWithColor(const Color4B& color, float width, float height)
{
    if (!Layer::init())
        return false;
    // A non-premultiplied blend suits the plain RGBA colours built from Color4B.
    _blendFunc = BlendFunc::NonPremultiplied;
    _displayedColor = _realColor = Color3B(color.r, color.g, color.b);
    _displayedOpacity = _realOpacity = color.a;
    // All corners start at the origin; setContentSize then sets the x of corner 1, the y of corner
    // 2 and both of corner 3, so corner 0 stays at (0, 0).
    for (Vec2& vertex : _squareVertices)
        vertex = Vec2(0.0f, 0.0f);
    updateColor();
    setContentSize(Size(width, height));
    // The no-MVP program fits draw, which already moves the corners through the transform.
    setGLProgramState(GLProgramState::getOrCreateForProgramName(GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP));
    return true;
}

bool LayerColor::initWithColor(const Color4B& color)
{
    const Size& size = Director::getInstance()->getWinSize();
    return initWithColor(color, size.width, size.height);
}

std::string LayerColor::getDescription() const
{
    char text[48];
    std::snprintf(text, sizeof(text), "<LayerColor | Tag = %d>", _tag);
    return text;
}

void LayerColor::setContentSize(const Size& size)
{
    // Corner order is (0,0), (w,0), (0,h), (w,h), the order a triangle strip needs to cover the
    // rectangle; e.g. 100×50 gives (0,0), (100,0), (0,50), (100,50).
    _squareVertices[1].x = size.width;
    _squareVertices[2].y = size.height;
    _squareVertices[3] = Vec2(size.width, size.height);
    Layer::setContentSize(size);
}

void LayerColor::changeWidthAndHeight(float width, float height)
{
    setContentSize(Size(width, height));
}

void LayerColor::changeWidth(float width)
{
    setContentSize(Size(width, _contentSize.height));
}

void LayerColor::changeHeight(float height)
{
    setContentSize(Size(_contentSize.width, height));
}

void LayerColor::onDisplayedColorChanged()
{
    updateColor();
}

void LayerColor::updateColor()
{
    // E.g. colour (255, 128, 0) at opacity 255 gives about (1, 0.502, 0, 1) at every corner.
    const Color4F color(
        _displayedColor.r / 255.0f, _displayedColor.g / 255.0f, _displayedColor.b / 255.0f, _displayedOpacity / 255.0f);
    for (Color4F& corner : _squareColors)
        corner = color;
}

void LayerColor::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    _drawTransform = transform;
    _drawFlags = flags;
    // The command is sorted by the node's global Z order.
    _customCommand.init(_globalZOrder);
    renderer->addCommand(&_customCommand);

    // Each corner is moved through the transform and divided by w, so the shader needs no matrix.
    // This is done at queue time, before the renderer runs the callback.
    for (int i = 0; i < 4; ++i) {
        Vec4 position;
        transform.transformVector(Vec4(_squareVertices[i].x, _squareVertices[i].y, _positionZ, 1.0f), &position);
        _noMVPVertices[i] = Vec3(position.x / position.w, position.y / position.w, position.z / position.w);
    }
}

void LayerColor::onDraw(const Mat4& transform, uint32_t)
{
    GLProgram* program = getGLProgram();
    // Without a program the layer draws nothing.
    if (program == nullptr)
        return;
    program->use();
    program->setUniformsForBuiltins(transform);

    ccGLEnableVertexAttribs(kVertexAttribFlagPosition | kVertexAttribFlagColor);
    // The corners come from client memory, so no buffer object may be bound.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexAttribPointer(kVertexAttribPosition, 3, GL_FLOAT, GL_FALSE, 0, _noMVPVertices);
    glVertexAttribPointer(kVertexAttribColor, 4, GL_FLOAT, GL_FALSE, 0, _squareColors);
    // The blend function goes through the state cache rather than straight to GL.
    ccGLBlendFunc(_blendFunc.src, _blendFunc.dst);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);

    Renderer* renderer = Director::getInstance()->getRenderer();
    // The renderer's statistics count one batch of four vertices.
    renderer->addDrawnBatches(1);
    renderer->addDrawnVertices(4);
}

// ---- LayerGradient --------------------------------------------------------

LayerGradient* LayerGradient::create()
{
    auto* layer = new (std::nothrow) LayerGradient();
    return autoreleased(layer, layer != nullptr && layer->init());
}

LayerGradient* LayerGradient::create(const Color4B& start, const Color4B& end)
{
    auto* layer = new (std::nothrow) LayerGradient();
    return autoreleased(layer, layer != nullptr && layer->initWithColor(start, end));
}

LayerGradient* LayerGradient::create(const Color4B& start, const Color4B& end, const Vec2& vector)
{
    auto* layer = new (std::nothrow) LayerGradient();
    return autoreleased(layer, layer != nullptr && layer->initWithColor(start, end, vector));
}

bool LayerGradient::init()
{
    // By default the gradient runs from opaque black to opaque black.
    return initWithColor(Color4B(0, 0, 0, 255), Color4B(0, 0, 0, 255));
}

bool LayerGradient::initWithColor(const Color4B& start, const Color4B& end)
{
    // The default vector (0, -1) runs from top to bottom.
    return initWithColor(start, end, Vec2(0.0f, -1.0f));
}

bool LayerGradient::initWithColor(const Color4B& start, const Color4B& end, const Vec2& vector)
{
    _endColor = Color3B(end.r, end.g, end.b);
    _endOpacity = end.a;
    _startOpacity = start.a;
    _alongVector = vector;
    _isCompressedInterpolation = true;
    // These fields must be set first: LayerColor::initWithColor calls updateColor, which reaches
    // this class's override and reads them. The start alpha is kept in _startOpacity, and the
    // layer's own opacity is 255.
    return LayerColor::initWithColor(Color4B(start.r, start.g, start.b, 255));
}

void LayerGradient::updateColor()
{
    LayerColor::updateColor();

    // With a zero vector the corners keep the flat colour set by LayerColor::updateColor.
    const float h = _alongVector.length();
    if (h == 0.0f)
        return;

    // c is about √2, the length of the unit square's diagonal.
    const float c = 1.4142135f;
    Vec2 u(_alongVector.x / h, _alongVector.y / h);
    if (_isCompressedInterpolation) {
        // Compression scales u so that |u.x| + |u.y| = √2, which makes the corner weights reach
        // exactly 0 and 1. E.g. u = (0, -1) becomes (0, -1.414), giving corner 0 weight 0 (end
        // colour) and corner 2 weight 1 (start colour). Without compression corner 0 would get
        // about 0.146.
        const float scale = c / (std::fabs(u.x) + std::fabs(u.y));
        u = Vec2(u.x * scale, u.y * scale);
    }

    // Both end alphas are scaled by the displayed opacity, e.g. start opacity 255 at layer opacity
    // 128 gives about 0.502.
    const float opacity = _displayedOpacity / 255.0f;
    const Color4F S(_displayedColor.r / 255.0f, _displayedColor.g / 255.0f, _displayedColor.b / 255.0f,
        _startOpacity * opacity / 255.0f);
    const Color4F E(_endColor.r / 255.0f, _endColor.g / 255.0f, _endColor.b / 255.0f, _endOpacity * opacity / 255.0f);

    // Each weight is the start colour's share at a corner, in the order bottom-left, bottom-right,
    // top-left, top-right; the loop blends as E + (S − E) × w.
    const float weights[4] = {
        (c + u.x + u.y) / (2.0f * c),
        (c - u.x + u.y) / (2.0f * c),
        (c + u.x - u.y) / (2.0f * c),
        (c - u.x - u.y) / (2.0f * c),
    };
    for (int i = 0; i < 4; ++i) {
        const float w = weights[i];
        _squareColors[i]
            = Color4F(E.r + (S.r - E.r) * w, E.g + (S.g - E.g) * w, E.b + (S.b - E.b) * w, E.a + (S.a - E.a) * w);
    }
}

void LayerGradient::setStartColor(const Color3B& color)
{
    setColor(color);
}

const Color3B& LayerGradient::getStartColor() const
{
    // The start colour is the node's own colour, so it is read back from _realColor.
    return _realColor;
}

void LayerGradient::setEndColor(const Color3B& color)
{
    _endColor = color;
    updateColor();
}

void LayerGradient::setStartOpacity(uint8_t opacity)
{
    _startOpacity = opacity;
    updateColor();
}

void LayerGradient::setEndOpacity(uint8_t opacity)
{
    _endOpacity = opacity;
    updateColor();
}

void LayerGradient::setVector(const Vec2& vector)
{
    _alongVector = vector;
    updateColor();
}

void LayerGradient::setCompressedInterpolation(bool compressed)
{
    _isCompressedInterpolation = compressed;
    updateColor();
}

// ---- LayerMultiplex -------------------------------------------------------

LayerMultiplex::~LayerMultiplex()
{
    // Every layer is cleaned up before any is released. Null slots, left by switchToAndReleaseMe,
    // are skipped.
    for (Layer* layer : _layers) {
        if (layer != nullptr)
            layer->cleanup();
    }
    for (Layer* layer : _layers) {
        if (layer != nullptr)
            layer->release();
    }
}

LayerMultiplex* LayerMultiplex::create()
{
    auto* multiplex = new (std::nothrow) LayerMultiplex();
    return autoreleased(multiplex, multiplex != nullptr && multiplex->init());
}

LayerMultiplex* LayerMultiplex::createWithArray(const Vector<Layer*>& layers)
{
    auto* multiplex = new (std::nothrow) LayerMultiplex();
    return autoreleased(multiplex, multiplex != nullptr && multiplex->initWithArray(layers));
}

bool LayerMultiplex::init()
{
    if (!Layer::init())
        return false;
    _enabledLayer = 0;
    return true;
}

bool LayerMultiplex::initWithArray(const Vector<Layer*>& layers)
{
    if (!Layer::init())
        return false;
    _layers.reserve(static_cast<size_t>(layers.size()));
    for (Layer* layer : layers)
        addLayer(layer);
    _enabledLayer = 0;
    // Only the first layer becomes a child; the others are only retained.
    if (!_layers.empty())
        addChild(_layers[0]);
    return true;
}

std::string LayerMultiplex::getDescription() const
{
    char text[64];
    // The count shown is of children, which is 0 or 1, not the number of layers held.
    std::snprintf(
        text, sizeof(text), "<LayerMultiplex | Tag = %d, Layers = %d", _tag, static_cast<int>(_children.size()));
    return text;
}

void LayerMultiplex::addLayer(Layer* layer)
{
    if (layer == nullptr) {
        logMessage("LayerMultiplex::addLayer: null layer ignored");
        return;
    }
    // Refusing this or an ancestor keeps the layer list from holding a node that would become its
    // own descendant.
    if (isThisOrAncestor(layer)) {
        logMessage("LayerMultiplex::addLayer: the multiplex or an ancestor cannot be its own layer; ignored");
        return;
    }
    // The retain keeps the layer alive while it is not a child; the destructor releases it.
    layer->retain();
    _layers.push_back(layer);
}

Layer* LayerMultiplex::getLayerAt(int index) const
{
    // The answer is null for an index out of range and for a slot whose layer was released.
    if (index < 0 || index >= static_cast<int>(_layers.size()))
        return nullptr;
    return _layers[static_cast<size_t>(index)];
}

bool LayerMultiplex::canSwitchTo(int n, const char* operation) const
{
    if (n < 0 || n >= static_cast<int>(_layers.size())) {
        logMessage(
            "LayerMultiplex::%s: index %d outside 0..%d ignored", operation, n, static_cast<int>(_layers.size()) - 1);
        return false;
    }
    if (_layers[static_cast<size_t>(n)] == nullptr) {
        logMessage("LayerMultiplex::%s: layer %d was released; ignored", operation, n);
        return false;
    }
    return true;
}

void LayerMultiplex::switchTo(int n)
{
    if (!canSwitchTo(n, "switchTo"))
        return;
    // When the shown layer was released, its slot is null and nothing is removed.
    if (Layer* current = getLayerAt(_enabledLayer))
        removeChild(current, true);
    _enabledLayer = n;
    addChild(_layers[static_cast<size_t>(n)]);
}

void LayerMultiplex::switchToAndReleaseMe(int n)
{
    if (!canSwitchTo(n, "switchToAndReleaseMe"))
        return;
    // Releasing the shown layer and showing it again would show a dead layer.
    if (n == _enabledLayer) {
        logMessage("LayerMultiplex::switchToAndReleaseMe: layer %d is the one being released; ignored", n);
        return;
    }
    if (Layer* current = getLayerAt(_enabledLayer)) {
        removeChild(current, true);
        // The slot is nulled before the release, so getLayerAt, canSwitchTo and the destructor
        // skip it afterwards.
        _layers[static_cast<size_t>(_enabledLayer)] = nullptr;
        current->release();
    }
    _enabledLayer = n;
    addChild(_layers[static_cast<size_t>(n)]);
}

// ---- __LayerRGBA ----------------------------------------------------------

__LayerRGBA* __LayerRGBA::create()
{
    // It follows the same pattern as the other factories: a failed init releases the object and
    // gives null.
    auto* layer = new (std::nothrow) __LayerRGBA();
    return autoreleased(layer, layer != nullptr && layer->init());
}

} // namespace calyx
