#pragma once

#include "engine/math/AffineTransform.h"
#include "engine/math/Types.h"
#include "engine/rendering/CustomCommand.h"
#include "engine/rendering/GroupCommand.h"
#include "engine/scene/StencilClip.h"
#include "engine/widgets/LayoutManager.h"
#include "engine/widgets/Widget.h"

#include <functional>
#include <string>

namespace calyx {

class DrawNode;
class LayerColor;
class LayerGradient;

namespace ui {

class Scale9Sprite;

// The container widget. It draws an optional background (a solid colour or a
// two-colour gradient, and an image that may be nine-sliced), can clip its
// children to its rectangle through the stencil buffer or the scissor box,
// nested either way, and places its widget children with the manager of its
// layout type. The pass runs lazily, at the first visit after something
// asked for one (children added or removed, size or type changed,
// requestDoLayout). Main thread only.
class Layout : public Widget, public LayoutProtocol {
public:
    enum class Type { ABSOLUTE = 0, VERTICAL = 1, HORIZONTAL = 2, RELATIVE = 3 };
    enum class ClippingType { STENCIL = 0, SCISSOR = 1 };
    enum class BackGroundColorType { NONE = 0, SOLID = 1, GRADIENT = 2 };

    // An autoreleased layout of size zero with anchor (0, 0), or null.
    static Layout* create();
    static Ref* createInstance();

    std::string getDescription() const override;
    bool init() override;

    // ---- Children: widgets get the layout parameter the type needs ----
    void addChild(Node* child) override;
    void addChild(Node* child, int localZOrder) override;
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildren() override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void onEnter() override;
    void onExit() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::visit;

    // ---- Layout pass ----
    virtual void setLayoutType(Type type);
    virtual Type getLayoutType() const { return _layoutType; }
    // A pass at the next visit.
    void requestDoLayout() { _doLayoutDirty = true; }
    // A pass now.
    void forceDoLayout();
    bool isLayoutPending() const { return _doLayoutDirty; }
    // Runs the manager of the layout type when a pass is pending.
    void doLayout() override;
    LayoutManager* createLayoutManager() override;
    Size getLayoutContentSize() const override { return _contentSize; }
    const Vector<Node*>& getLayoutElements() const override { return _children; }

    // ---- Clipping ----
    virtual void setClippingEnabled(bool enabled);
    virtual bool isClippingEnabled() const { return _clippingEnabled; }
    // Switching keeps clipping on or off as it was.
    void setClippingType(ClippingType type);
    ClippingType getClippingType() const { return _clippingType; }
    // The scissor rectangle in world points: the content box cut to the
    // nearest clipping layout above. Recomputed when the size, the place in
    // the world or the enclosing rectangle changed.
    const Rect& getClippingRect();
    // Stencil levels being drawn (clipping nodes included), minus one.
    static int getStencilLayer() { return StencilClipLevel::currentLayer(); }
    DrawNode* getClippingStencil() const { return _clippingStencil; }

    // ---- Background ----
    void setBackGroundColorType(BackGroundColorType type);
    BackGroundColorType getBackGroundColorType() const { return _colorType; }
    void setBackGroundColor(const Color3B& color);
    const Color3B& getBackGroundColor() const { return _color; }
    void setBackGroundColor(const Color3B& startColor, const Color3B& endColor);
    const Color3B& getBackGroundStartColor() const { return _startColor; }
    const Color3B& getBackGroundEndColor() const { return _endColor; }
    void setBackGroundColorOpacity(uint8_t opacity);
    uint8_t getBackGroundColorOpacity() const { return _colorOpacity; }
    void setBackGroundColorVector(const Vec2& vector);
    const Vec2& getBackGroundColorVector() const { return _alongVector; }
    // An empty name does nothing; a file that does not load leaves the image
    // empty (the nine-slice sprite logs why).
    void setBackGroundImage(const std::string& fileName, TextureSource texType = TextureSource::LOCAL_FILE);
    void setBackGroundImageScale9Enabled(bool enabled);
    bool isBackGroundImageScale9Enabled() const { return _backGroundScale9Enabled; }
    void setBackGroundImageCapInsets(const Rect& capInsets);
    const Rect& getBackGroundImageCapInsets() const { return _backGroundImageCapInsets; }
    void removeBackGroundImage();
    const Size& getBackGroundImageTextureSize() const { return _backGroundImageTextureSize; }
    const std::string& getBackGroundImageFileName() const { return _backGroundImageFileName; }
    void setBackGroundImageColor(const Color3B& color);
    const Color3B& getBackGroundImageColor() const { return _backGroundImageColor; }
    void setBackGroundImageOpacity(uint8_t opacity);
    uint8_t getBackGroundImageOpacity() const { return _backGroundImageOpacity; }
    Scale9Sprite* getBackGroundImage() const { return _backGroundImage; }
    LayerColor* getBackGroundColorLayer() const { return _colorRender; }
    LayerGradient* getBackGroundGradientLayer() const { return _gradientRender; }

    // ---- Focus ----
    // Stepping past either end of a vertical or horizontal layout wraps around.
    void setLoopFocus(bool loop) { _loopFocus = loop; }
    bool isLoopFocus() const { return _loopFocus; }
    // Focus arriving at the layout goes on to one of its children.
    void setPassFocusToChild(bool pass) { _passFocusToChild = pass; }
    bool isPassFocusToChild() const { return _passFocusToChild; }
    Widget* findNextFocusedWidget(FocusDirection direction, Widget* current) override;
    // Chooses the child index that receives focus passed into the layout.
    std::function<int(FocusDirection, Widget*)> onPassFocusToChild;

    Layout();

protected:
    ~Layout() override;

    void onSizeChanged() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    bool isLayoutContainer() const override { return true; }
    bool clipsTouches() const override { return _clippingEnabled; }

    void supplyMissingLayoutParameter(Widget* child);
    void createBackgroundImageNode();
    void updateStencilShape();
    void stencilClippingVisit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags);
    void scissorClippingVisit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags);
    void beginStencilClip();
    void afterStencilShape();
    void endStencilClip();
    void beginScissorClip();
    void endScissorClip();

    // ---- Focus search ----
    Widget* passFocusIntoChildren(FocusDirection direction, Widget* current);
    Widget* nextFocusInOrder(FocusDirection direction, Widget* current);
    Widget* previousFocusInOrder(FocusDirection direction, Widget* current);
    // Steps from current to the neighbour `step` children away, skipping
    // focus-disabled widgets; one full round at most.
    Widget* stepFocus(FocusDirection direction, Widget* current, int step);
    Widget* focusInto(Widget* target, FocusDirection direction, Widget* current);
    bool isAtContainerEdge(Widget* widget, FocusDirection direction) const;
    bool ancestorLoopsFocus(Widget* widget, FocusDirection direction) const;
    bool hasFocusEnabledChild() const;
    Widget* childWidgetFromIndex(ssize_t index) const;
    Widget* firstNonLayoutWidget() const;
    int firstFocusEnabledChildIndex() const;
    Size accumulatedChildrenSize() const;
    Vec2 worldCenterOf(Widget* widget) const;
    float nearestChildDistance(Widget* base) const;
    float farthestChildDistance(Widget* base) const;
    int nearestChildIndex(FocusDirection direction, Widget* base) const;
    int farthestChildIndex(FocusDirection direction, Widget* base) const;
    float childDistance(Widget* base, bool nearest) const;
    int childIndexByDistance(FocusDirection direction, Widget* base, bool nearest) const;
    void chooseChildSearch(FocusDirection direction, Widget* previous);

    bool _backGroundScale9Enabled = false;
    Scale9Sprite* _backGroundImage = nullptr;
    std::string _backGroundImageFileName;
    Rect _backGroundImageCapInsets;
    BackGroundColorType _colorType = BackGroundColorType::NONE;
    TextureSource _bgImageTexType = TextureSource::LOCAL_FILE;
    Size _backGroundImageTextureSize;
    Color3B _backGroundImageColor = Color3B(255, 255, 255);
    uint8_t _backGroundImageOpacity = 255;
    LayerColor* _colorRender = nullptr;
    LayerGradient* _gradientRender = nullptr;
    Color3B _color = Color3B(255, 255, 255);
    Color3B _startColor = Color3B(255, 255, 255);
    Color3B _endColor = Color3B(255, 255, 255);
    Vec2 _alongVector = Vec2(0.0f, -1.0f);
    uint8_t _colorOpacity = 255;
    bool _clippingEnabled = false;
    Type _layoutType = Type::ABSOLUTE;
    ClippingType _clippingType = ClippingType::STENCIL;
    DrawNode* _clippingStencil = nullptr;
    Rect _clippingRect;
    Layout* _clippingParent = nullptr;
    bool _clippingRectDirty = true;
    // What the cached rectangle was computed from.
    AffineTransform _clippingRectTransform;
    Rect _clippingParentRect;
    StencilClipLevel _stencilLevel;
    ScissorClipState _scissorState;
    GroupCommand _groupCommand;
    CustomCommand _beforeVisitCmdStencil;
    CustomCommand _afterDrawStencilCmd;
    CustomCommand _afterVisitCmdStencil;
    CustomCommand _beforeVisitCmdScissor;
    CustomCommand _afterVisitCmdScissor;
    bool _doLayoutDirty = true;
    bool _isInterceptTouch = false;
    bool _loopFocus = false;
    bool _passFocusToChild = true;
    bool _isFocusPassing = false;
};

} // namespace ui
} // namespace calyx
