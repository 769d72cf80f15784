#pragma once

#include "engine/core/view/CCEAGLView.h"
#include "engine/math/Geometry.h"

#include <cstddef>
#include <string>

namespace calyx {

class UICustomUITextField;

// What a native text field asks its delegate, in the order the window system
// asks: may editing begin, may it end, what the return key does, whether an
// edit may replace a range (UTF-16 units) of the text. Not owned.
class UITextFieldDelegate {
public:
    virtual ~UITextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(UICustomUITextField* field) = 0;
    virtual bool textFieldShouldEndEditing(UICustomUITextField* field) = 0;
    virtual bool textFieldShouldReturn(UICustomUITextField* field) = 0;
    virtual bool shouldChangeCharactersInRange(
        UICustomUITextField* field, size_t location, size_t length, const std::u16string& replacement)
        = 0;
    // The field's editing-changed action: the text changed by an edit.
    virtual void textChanged() = 0;
};

// A native one-line text field laid over the platform view. It holds its text
// as UTF-16 (its lengths are UTF-16 units), its look (frame in view points,
// font, colours) and its keyboard settings; it draws nothing itself. While it
// is first responder the platform view's text input (typing, backspace,
// return) edits it, and the on-screen keyboard is shown: the field posts the
// keyboard's show and hide notices to the view it was added to. Main thread
// only.
class UICustomUITextField : public PlatformTextField {
public:
    explicit UICustomUITextField(const Rect& frame);
    ~UICustomUITextField() override;
    UICustomUITextField(const UICustomUITextField&) = delete;
    UICustomUITextField& operator=(const UICustomUITextField&) = delete;

    // ---- state ----
    const Rect& frame() const { return _frame; }
    void setFrame(const Rect& frame) { _frame = frame; }
    bool isHidden() const { return _hidden; }
    void setHidden(bool hidden) { _hidden = hidden; }
    std::string text() const;
    const std::u16string& text16() const { return _text; }
    void setText(const std::string& text);
    const std::string& placeholder() const { return _placeholder; }
    void setPlaceholder(const std::string& text) { _placeholder = text; }
    // An empty font name is the system font.
    const std::string& fontName() const { return _fontName; }
    float fontSize() const { return _fontSize; }
    void setFont(const std::string& name, float pointSize);
    // RGBA, each 0..1.
    void setTextColor(float r, float g, float b, float a);
    const float* textColor() const { return _textColor; }
    int keyboardType() const { return _keyboardType; }
    void setKeyboardType(int type) { _keyboardType = type; }
    int returnKeyType() const { return _returnKeyType; }
    void setReturnKeyType(int type) { _returnKeyType = type; }
    bool isSecureTextEntry() const { return _secureTextEntry; }
    void setSecureTextEntry(bool secure) { _secureTextEntry = secure; }
    int autocorrectionType() const { return _autocorrectionType; }
    void setAutocorrectionType(int type) { _autocorrectionType = type; }
    int autocapitalizationType() const { return _autocapitalizationType; }
    void setAutocapitalizationType(int type) { _autocapitalizationType = type; }
    void setDelegate(UITextFieldDelegate* delegate) { _delegate = delegate; }

    // The text area: the bounds inset on every side by `inset`.
    static Rect textRectForBounds(const Rect& bounds, float inset);

    // ---- view ----
    void addToView(CCEAGLView* view);
    void removeFromSuperview();
    CCEAGLView* superview() const { return _superview; }

    // ---- responder ----
    // Asks the delegate; on yes any other first-responder field of the view
    // resigns (the keyboard stays), this one takes the text input and the
    // keyboard shows when it was hidden. False without a view or on a no.
    bool becomeFirstResponder();
    bool isFirstResponder() const override { return _firstResponder; }
    // Asks the delegate whether editing may end; on yes the field lets go and
    // the keyboard hides.
    void resignFirstResponder() override;

    // ---- typing (what the platform view's text input calls) ----
    // Appends text at the end as one edit the delegate may refuse; a newline
    // is the return key. Answers whether the text went in.
    bool insertText(const std::string& utf8) override;
    void deleteBackward() override;
    // The return key: only the delegate acts.
    void pressReturn();

    // The keyboard's height as a fraction of the view's height (default 0.4)
    // and how long it takes to slide, in seconds.
    static void setKeyboardHeightFraction(float fraction);
    static float keyboardHeightFraction();

private:
    bool replace(size_t location, size_t length, const std::u16string& replacement);
    void postKeyboard(bool show);
    void resign(bool keyboardHides);

    Rect _frame;
    bool _hidden = false;
    std::u16string _text;
    std::string _placeholder;
    std::string _fontName;
    float _fontSize = 17.0f;
    float _textColor[4] = { 0.0f, 0.0f, 0.0f, 1.0f };
    int _keyboardType = 0;
    int _returnKeyType = 0;
    bool _secureTextEntry = false;
    int _autocorrectionType = 0;
    int _autocapitalizationType = 0;
    UITextFieldDelegate* _delegate = nullptr;
    CCEAGLView* _superview = nullptr;
    bool _firstResponder = false;
};

} // namespace calyx
