#pragma once

#include "engine/math/Types.h"
#include "engine/scene/Node.h"

#include <functional>
#include <string>

namespace calyx {

// Callback run when an item is activated; receives the item.
using MenuCallback = std::function<void(Ref*)>;

// The base of every menu item: an enabled flag, a selected flag and an
// activation callback. Activation also sends a menu-click script event when
// the item is script-controlled. Main thread only.
//
// The default constructor leaves the item disabled and without a callback;
// the init operations enable it.
class MenuItem : public Node {
public:
    // Autoreleased; never null.
    static MenuItem* create();
    static MenuItem* create(const MenuCallback& callback);

    MenuItem() = default;

    // Anchor (0.5, 0.5), the callback stored, enabled, not selected; true.
    bool initWithCallback(const MenuCallback& callback);
    void setCallback(const MenuCallback& callback) { _callback = callback; }

    // Only while enabled: the callback (when set) with the item, then the
    // menu-click script event (script-controlled items only). The item stays
    // alive until both are done, even when the callback removes it.
    virtual void activate();
    virtual void selected();
    virtual void unselected();
    virtual bool isEnabled() const { return _enabled; }
    virtual void setEnabled(bool enabled);
    virtual bool isSelected() const { return _selected; }

    // The item's rectangle in its parent's space.
    Rect rect() const;

    // "<MenuItem | tag = N>".
    std::string getDescription() const override;
    void onExit() override;

protected:
    bool _selected = false;
    bool _enabled = false;
    MenuCallback _callback;
};

// An item showing a label node (any node; text operations need a label).
// While pressed it zooms to 1.2 times its scale; disabled it shows the
// disabled colour.
class MenuItemLabel : public MenuItem {
public:
    // Tag of the zoom action of a pressed label item.
    static constexpr int kZoomActionTag = static_cast<int>(0xc0c05002u);

    // Autoreleased; null when `label` is null.
    static MenuItemLabel* create(Node* label);
    static MenuItemLabel* create(Node* label, const MenuCallback& callback);

    MenuItemLabel() = default;
    ~MenuItemLabel() override;

    // Original scale 1, backup colour white, disabled colour (126, 126, 126),
    // the label set, cascading colour and opacity; true.
    bool initWithLabel(Node* label, const MenuCallback& callback);

    Node* getLabel() const { return _label; }
    // The node (anchor (0, 0), added as a child) replaces the previous label,
    // which is removed with cleanup; the item takes the node's size. A node
    // that cannot become the item's child is refused with a log line.
    void setLabel(Node* label);
    const Color3B& getDisabledColor() const { return _disabledColor; }
    void setDisabledColor(const Color3B& color) { _disabledColor = color; }

    // The label's text; the item takes the label's size. Logged and ignored
    // when the label is not a text label.
    void setString(const std::string& text);

    void activate() override;
    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;

protected:
    Color3B _colorBackup { 0, 0, 0 };
    float _originalScale = 0.0f;
    Color3B _disabledColor { 0, 0, 0 };
    // A child, and retained: a script may take it out of the item.
    Node* _label = nullptr;
};

// A label item over an atlas label made from a character map image.
class MenuItemAtlasFont : public MenuItemLabel {
public:
    // Autoreleased; null when the character map cannot be loaded.
    static MenuItemAtlasFont* create(
        const std::string& text, const std::string& charMapFile, int itemWidth, int itemHeight, char startCharMap);
    static MenuItemAtlasFont* create(const std::string& text, const std::string& charMapFile, int itemWidth,
        int itemHeight, char startCharMap, const MenuCallback& callback);

    MenuItemAtlasFont() = default;

    // False (logged) when the atlas label cannot be made from the file.
    bool initWithString(const std::string& text, const std::string& charMapFile, int itemWidth, int itemHeight,
        char startCharMap, const MenuCallback& callback);
};

// A label item over a system-font label. New items start from the class-wide
// font name and size.
class MenuItemFont : public MenuItemLabel {
public:
    static MenuItemFont* create();
    static MenuItemFont* create(const std::string& text);
    static MenuItemFont* create(const std::string& text, const MenuCallback& callback);

    MenuItemFont() = default;

    // Class-wide defaults ("Marker Felt", 32) for items made afterwards.
    static void setFontSize(int size);
    static int getFontSize();
    static void setFontName(const std::string& name);
    static const std::string& getFontName();

    bool initWithString(const std::string& text, const MenuCallback& callback);

    // This item's own font; the item takes the label's new size.
    void setFontSizeObj(int size);
    int getFontSizeObj() const { return _fontSize; }
    void setFontNameObj(const std::string& name);
    const std::string& getFontNameObj() const { return _fontName; }

protected:
    int _fontSize = 0;
    std::string _fontName;
};

} // namespace calyx
