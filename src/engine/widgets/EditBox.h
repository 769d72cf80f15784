#pragma once

#include "engine/core/IMEDelegate.h"
#include "engine/widgets/Widget.h"

#include <string>

namespace calyx::ui {

class EditBox;
class Scale9Sprite;

// Hears an edit box's editing: begin, end, each text change and the return
// that closes editing. Not owned by the box.
class EditBoxDelegate {
public:
    virtual ~EditBoxDelegate() = default;
    virtual void editBoxEditingDidBegin(EditBox* editBox) { (void)editBox; }
    virtual void editBoxEditingDidEnd(EditBox* editBox) { (void)editBox; }
    virtual void editBoxTextChanged(EditBox* editBox, const std::string& text)
    {
        (void)editBox;
        (void)text;
    }
    virtual void editBoxReturn(EditBox* editBox) = 0;
};

// The platform side of an edit box: the native text field and the labels
// shown while it is not being edited. Owned by its box.
class EditBoxImpl {
public:
    explicit EditBoxImpl(EditBox* editBox)
        : _editBox(editBox)
    {
    }
    virtual ~EditBoxImpl() = default;
    EditBoxImpl(const EditBoxImpl&) = delete;
    EditBoxImpl& operator=(const EditBoxImpl&) = delete;

    virtual bool initWithSize(const Size& size) = 0;
    virtual void setFont(const char* fontName, int fontSize) = 0;
    virtual void setFontColor(const Color3B& color) = 0;
    virtual void setPlaceholderFont(const char* fontName, int fontSize) = 0;
    virtual void setPlaceholderFontColor(const Color3B& color) = 0;
    virtual void setInputMode(int inputMode) = 0;
    virtual void setInputFlag(int inputFlag) = 0;
    virtual void setMaxLength(int maxLength) = 0;
    virtual int getMaxLength() = 0;
    virtual void setReturnType(int returnType) = 0;
    virtual bool isEditing() = 0;
    virtual void setText(const char* text) = 0;
    virtual const char* getText() = 0;
    virtual void setPlaceHolder(const char* text) = 0;
    virtual void doAnimationWhenKeyboardMove(float duration, float distance) = 0;
    virtual void openKeyboard() = 0;
    virtual void closeKeyboard() = 0;
    virtual void setPosition(const Vec2& position) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual void setContentSize(const Size& size) = 0;
    virtual void setAnchorPoint(const Vec2& anchorPoint) = 0;
    virtual void updatePosition(float dt) = 0;
    virtual void visit() = 0;
    virtual void onEnter() = 0;

    void setDelegate(EditBoxDelegate* delegate) { _delegate = delegate; }
    EditBoxDelegate* getDelegate() const { return _delegate; }
    EditBox* getEditBox() const { return _editBox; }

protected:
    EditBoxDelegate* _delegate = nullptr;
    EditBox* _editBox = nullptr;
};

// A text-entry widget edited in a native text field of the platform: the box
// draws a nine-slice background and, while not edited, labels with its text or
// placeholder. A touch released on the box opens the keyboard; when the
// keyboard would cover the box being edited, the whole view slides up by the
// overlap and back when it hides. Not registered with the object factory.
class EditBox : public Widget, public IMEDelegate {
public:
    enum class InputMode {
        ANY = 0,
        EMAIL_ADDRESS = 1,
        NUMERIC = 2,
        PHONE_NUMBER = 3,
        URL = 4,
        DECIMAL = 5,
        SINGLE_LINE = 6
    };
    enum class InputFlag {
        PASSWORD = 0,
        SENSITIVE = 1,
        INITIAL_CAPS_WORD = 2,
        INITIAL_CAPS_SENTENCE = 3,
        INITIAL_CAPS_ALL_CHARACTERS = 4
    };
    enum class KeyboardReturnType { DEFAULT = 0, DONE = 1, SEND = 2, SEARCH = 3, GO = 4 };

    // Null (logged) when the background cannot be made.
    static EditBox* create(
        const Size& size, const std::string& backgroundImage, TextureSource texType = TextureSource::LOCAL_FILE);
    static EditBox* create(const Size& size, Scale9Sprite* background);
    // The normal sprite becomes the background; the pressed and disabled
    // sprites are not used by this box.
    static EditBox* create(const Size& size, Scale9Sprite* normalSprite, Scale9Sprite* pressedSprite,
        Scale9Sprite* disabledSprite = nullptr);
    bool initWithSizeAndBackgroundSprite(
        const Size& size, const std::string& backgroundImage, TextureSource texType = TextureSource::LOCAL_FILE);
    // A background already in another tree is refused (logged); a second
    // initialisation replaces the first background.
    bool initWithSizeAndBackgroundSprite(const Size& size, Scale9Sprite* background);

    // Not retained; the platform side calls it.
    void setDelegate(EditBoxDelegate* delegate);
    EditBoxDelegate* getDelegate() const { return _delegate; }
    // A script handler id (0: none), removed from the script engine with the box.
    void registerScriptEditBoxHandler(int handler);
    void unregisterScriptEditBoxHandler();
    int getScriptEditBoxHandler() const { return _editBoxEventHandler; }

    void setText(const char* text);
    // What the native field holds; never null.
    const char* getText() const;
    void setPlaceHolder(const char* text);
    const char* getPlaceHolder() const { return _placeHolder.c_str(); }
    void setFont(const char* fontName, int fontSize);
    void setFontName(const char* fontName);
    void setFontSize(int fontSize);
    void setFontColor(const Color3B& color);
    void setPlaceholderFont(const char* fontName, int fontSize);
    void setPlaceholderFontName(const char* fontName);
    void setPlaceholderFontSize(int fontSize);
    void setPlaceholderFontColor(const Color3B& color);
    void setInputMode(InputMode inputMode);
    InputMode getInputMode() const { return _editBoxInputMode; }
    void setInputFlag(InputFlag inputFlag);
    InputFlag getInputFlag() const { return _editBoxInputFlag; }
    void setReturnType(KeyboardReturnType returnType);
    void setMaxLength(int maxLength);
    int getMaxLength() const { return _maxLength; }
    // The overlap last computed when the keyboard was about to show.
    float getAdjustHeight() const { return _adjustHeight; }
    EditBoxImpl* getImpl() const { return _editBoxImpl; }

    // Node operations forwarded to the platform side after the node's own work.
    void setPosition(const Vec2& position) override;
    using Widget::setPosition;
    void setAnchorPoint(const Vec2& anchorPoint) override;
    void setContentSize(const Size& size) override;
    void setVisible(bool visible) override;
    void onEnter() override;
    void onExit() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Widget::visit;

    void keyboardWillShow(KeyboardNotificationInfo& info) override;
    void keyboardDidShow(KeyboardNotificationInfo& info) override;
    void keyboardWillHide(KeyboardNotificationInfo& info) override;
    void keyboardDidHide(KeyboardNotificationInfo& info) override;

    void touchDownAction(Ref* sender, TouchEventType controlEvent);

    // The bare box that script `new` makes: no background and no native
    // field until initWithSizeAndBackgroundSprite.
    EditBox() = default;

protected:
    ~EditBox() override;

    void adaptRenderers() override;
    void updatePosition(float dt);

private:
    EditBoxImpl* _editBoxImpl = nullptr;
    EditBoxDelegate* _delegate = nullptr;
    InputMode _editBoxInputMode = InputMode::SINGLE_LINE;
    InputFlag _editBoxInputFlag = InputFlag::INITIAL_CAPS_ALL_CHARACTERS;
    Scale9Sprite* _backgroundSprite = nullptr;
    std::string _text;
    std::string _placeHolder;
    std::string _fontName;
    std::string _placeholderFontName;
    int _fontSize = -1;
    int _placeholderFontSize = -1;
    Color3B _colText { 255, 255, 255 };
    Color3B _colPlaceHolder { 166, 166, 166 };
    int _maxLength = 0;
    float _adjustHeight = 0.0f;
    int _editBoxEventHandler = 0;
};

} // namespace calyx::ui
