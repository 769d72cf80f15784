#pragma once

#include "engine/text/TextFieldTTF.h"
#include "engine/widgets/Widget.h"

#include <functional>
#include <string>

namespace calyx {
class CalloutGuard;
}

namespace calyx::ui {

// The input label inside a TextField: a TextFieldTTF that is its own
// delegate, cuts input to a maximum length counted in UTF-8 characters, can
// show a one-character mask in place of the text, and raises one flag per
// kind of input-method event for the widget to turn into events.
class UICCTextField : public TextFieldTTF, public TextFieldDelegate {
public:
    // Autoreleased; null when the label cannot be initialised.
    static UICCTextField* create(const std::string& placeholder, const std::string& fontName, float fontSize);

    void onEnter() override;
    void insertText(const char* text, size_t len) override;
    void deleteBackward() override;

    bool onTextFieldAttachWithIME(TextFieldTTF* sender) override;
    bool onTextFieldDetachWithIME(TextFieldTTF* sender) override;
    bool onTextFieldInsertText(TextFieldTTF* sender, const char* text, size_t len) override;
    bool onTextFieldDeleteBackward(TextFieldTTF* sender, const char* deletedText, size_t len) override;

    void setMaxLengthEnabled(bool enable) { _maxLengthEnabled = enable; }
    bool isMaxLengthEnabled() const { return _maxLengthEnabled; }
    void setMaxLength(int length) { _maxLength = length; }
    int getMaxLength() const { return _maxLength; }
    void setPasswordEnabled(bool enable) { _passwordEnabled = enable; }
    bool isPasswordEnabled() const { return _passwordEnabled; }
    // Accepts only one printable character other than space; anything else
    // keeps the current mask.
    void setPasswordStyleText(const char* styleText);
    const std::string& getPasswordStyleText() const { return _passwordStyleText; }
    // Shows the mask once per character of `text` (at most the maximum length
    // while it is enabled); the input text is unchanged.
    void setPasswordText(const std::string& text);

    void setAttachWithIME(bool attach) { _attachWithIME = attach; }
    bool getAttachWithIME() const { return _attachWithIME; }
    void setDetachWithIME(bool detach) { _detachWithIME = detach; }
    bool getDetachWithIME() const { return _detachWithIME; }
    void setInsertText(bool insert) { _insertText = insert; }
    bool getInsertText() const { return _insertText; }
    void setDeleteBackward(bool deleteBackward) { _deleteBackward = deleteBackward; }
    bool getDeleteBackward() const { return _deleteBackward; }

protected:
    UICCTextField() = default;

private:
    bool _maxLengthEnabled = false;
    int _maxLength = 0;
    bool _passwordEnabled = false;
    std::string _passwordStyleText = "*";
    bool _attachWithIME = false;
    bool _detachWithIME = false;
    bool _insertText = false;
    bool _deleteBackward = false;
};

// One line of keyboard text in the scene graph. Touching the field attaches
// it to the input method (showing the keyboard); a touch elsewhere detaches
// it. What the input method did is raised as events once per frame, in the
// order attach, detach, insert, delete. Registered with the object factory as
// "TextField".
class TextField : public Widget {
public:
    enum class EventType { ATTACH_WITH_IME = 0, DETACH_WITH_IME = 1, INSERT_TEXT = 2, DELETE_BACKWARD = 3 };
    using ccTextFieldCallback = std::function<void(Ref*, EventType)>;
    using SEL_TextFieldEvent = void (Ref::*)(Ref*, EventType);

    static TextField* create();
    static TextField* create(const std::string& placeholder, const std::string& fontName, int fontSize);
    // The object-factory creator.
    static Ref* createInstance();

    bool init() override;
    std::string getDescription() const override;
    void onEnter() override;
    void update(float dt) override;

    // The input text: never the mask or the placeholder.
    void setString(const std::string& text);
    const std::string& getString() const;
    // UTF-16 units of what the label shows (placeholder, mask or text).
    int getStringLength() const;
    void setPlaceHolder(const std::string& text);
    const std::string& getPlaceHolder() const;
    void setPlaceHolderColor(const Color3B& color);
    void setPlaceHolderColor(const Color4B& color);
    const Color4B& getPlaceHolderColor() const;
    void setTextColor(const Color4B& color);
    void setFontName(const std::string& name);
    const std::string& getFontName() const { return _fontName; }
    void setFontSize(int size);
    int getFontSize() const { return _fontSize; }
    void setTextAreaSize(const Size& size);
    void setTextHorizontalAlignment(TextHAlignment alignment);
    void setTextVerticalAlignment(TextVAlignment alignment);

    // Switching the limit on does not cut the present text; setMaxLength does.
    void setMaxLengthEnabled(bool enable);
    bool isMaxLengthEnabled() const;
    void setMaxLength(int length);
    int getMaxLength() const;
    // The mask shows from the next insert, delete or setString on.
    void setPasswordEnabled(bool enable);
    bool isPasswordEnabled() const;
    void setPasswordStyleText(const char* styleText);
    // The last text given to setPasswordStyleText, accepted or not.
    const std::string& getPasswordStyleText() const { return _passwordStyleText; }

    void attachWithIME();
    virtual void didNotSelectSelf();
    void setAttachWithIME(bool attach);
    bool getAttachWithIME() const;
    void setDetachWithIME(bool detach);
    bool getDetachWithIME() const;
    void setInsertText(bool insert);
    bool getInsertText() const;
    void setDeleteBackward(bool deleteBackward);
    bool getDeleteBackward() const;

    void setTouchAreaEnabled(bool enable) { _useTouchArea = enable; }
    void setTouchSize(const Size& size);
    Size getTouchSize() const { return Size(_touchWidth, _touchHeight); }
    bool hitTest(const Vec2& worldPoint) const override;
    bool onTouchBegan(Touch* touch, Event* event) override;

    // Called with each raised event; the legacy pair (target not retained) is
    // called first.
    void addEventListener(const ccTextFieldCallback& callback) { _eventCallback = callback; }
    void addEventListenerTextField(Ref* target, SEL_TextFieldEvent selector);

    Node* getVirtualRenderer() override;
    Size getVirtualRendererSize() const override;
    UICCTextField* getTextRenderer() const { return _textFieldRenderer; }

    // The bare field that script `new` makes; init runs later or never.
    TextField() = default;

protected:
    void onSizeChanged() override;
    void initRenderer() override;
    void adaptRenderers() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

private:
    void rendererChanged();
    void layoutRenderer();
    // Calls the listeners of one event; false when the field is no longer
    // where it was before the call.
    bool dispatchEvent(EventType type, const CalloutGuard& keep);

    UICCTextField* _textFieldRenderer = nullptr;
    float _touchWidth = 0.0f;
    float _touchHeight = 0.0f;
    bool _useTouchArea = false;
    Ref* _textFieldEventListener = nullptr;
    SEL_TextFieldEvent _textFieldEventSelector = nullptr;
    ccTextFieldCallback _eventCallback;
    std::string _passwordStyleText;
    bool _textFieldRendererAdaptDirty = true;
    std::string _fontName = "Thonburi";
    int _fontSize = 10;
    int _fontType = 0;
};

} // namespace calyx::ui
