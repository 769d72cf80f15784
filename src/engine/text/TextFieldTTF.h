#pragma once

#include "engine/core/IMEDelegate.h"
#include "engine/text/Label.h"

#include <cstddef>
#include <string>

namespace calyx {

class Renderer;
class TextFieldTTF;

// Lets its owner refuse each editing step of a text field. Every operation
// answers true to refuse (for onVisit: to skip drawing); the defaults refuse
// nothing. Not owned by the field.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;

    virtual bool onTextFieldAttachWithIME(TextFieldTTF* sender)
    {
        (void)sender;
        return false;
    }
    virtual bool onTextFieldDetachWithIME(TextFieldTTF* sender)
    {
        (void)sender;
        return false;
    }
    // text: the UTF-8 bytes about to be appended (not terminated), or the
    // one-byte "\n" before a newline closes the keyboard.
    virtual bool onTextFieldInsertText(TextFieldTTF* sender, const char* text, size_t len)
    {
        (void)sender;
        (void)text;
        (void)len;
        return false;
    }
    // deletedText: the bytes of the last character (not terminated).
    virtual bool onTextFieldDeleteBackward(TextFieldTTF* sender, const char* deletedText, size_t len)
    {
        (void)sender;
        (void)deletedText;
        (void)len;
        return false;
    }
    virtual bool onVisit(TextFieldTTF* sender, Renderer* renderer, const Mat4& transform, uint32_t flags)
    {
        (void)sender;
        (void)renderer;
        (void)transform;
        (void)flags;
        return false;
    }
};

// A system-font label that edits its text through the keyboard (the IME
// dispatcher). While the input is empty it shows a placeholder in the
// placeholder colour; with secure entry it shows one bullet per byte of the
// input. Typing a newline ends editing (detaches from the IME). Main thread
// only.
class TextFieldTTF : public Label, public IMEDelegate {
public:
    // Autoreleased; null only when allocation fails.
    static TextFieldTTF* textFieldWithPlaceHolder(const std::string& placeholder, const Size& dimensions,
        TextHAlignment alignment, const std::string& fontName, float fontSize);
    static TextFieldTTF* textFieldWithPlaceHolder(
        const std::string& placeholder, const std::string& fontName, float fontSize);

    // Always true.
    bool initWithPlaceHolder(const std::string& placeholder, const Size& dimensions, TextHAlignment alignment,
        const std::string& fontName, float fontSize);
    bool initWithPlaceHolder(const std::string& placeholder, const std::string& fontName, float fontSize);

    // Also shows the keyboard (or hides it) through the director's GL view
    // when the dispatcher agrees.
    bool attachWithIME() override;
    bool detachWithIME() override;

    virtual const Color4B& getColorSpaceHolder() const { return _colorSpaceHolder; }
    virtual void setColorSpaceHolder(const Color3B& color);
    virtual void setColorSpaceHolder(const Color4B& color);
    virtual void setPlaceHolder(const std::string& text);
    virtual const std::string& getPlaceHolder() const { return _placeHolder; }
    virtual void setSecureTextEntry(bool value);
    virtual bool isSecureTextEntry() const { return _secureTextEntry; }

    // The delegate may refuse each step; not retained, null for none.
    void setDelegate(TextFieldDelegate* delegate) { _delegate = delegate; }
    TextFieldDelegate* getDelegate() const { return _delegate; }
    // UTF-8 characters of the input text.
    int getCharCount() const { return _charCount; }

    // The input text (empty: the placeholder is shown).
    void setString(const std::string& text) override;
    const std::string& getString() const override { return _inputText; }
    // Colour of the input text; while the input is empty the placeholder
    // colour stays on screen.
    void setTextColor(const Color4B& color) override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

    // Text-input receiver: with no delegate the field accepts attaching and
    // detaching; a delegate's answer true refuses.
    bool canAttachWithIME() override;
    bool canDetachWithIME() override;
    // Appends the text up to its first newline; a newline then detaches.
    void insertText(const char* text, size_t len) override;
    // Removes the last UTF-8 character.
    void deleteBackward() override;
    const std::string& getContentText() override { return _inputText; }

protected:
    TextFieldTTF();
    ~TextFieldTTF() override;

    // Shows the placeholder in the placeholder colour.
    void showPlaceHolder();

    TextFieldDelegate* _delegate = nullptr;
    int _charCount = 0;
    std::string _inputText;
    std::string _placeHolder;
    Color4B _colorSpaceHolder { 127, 127, 127, 255 };
    Color4B _colorText { 255, 255, 255, 255 };
    bool _secureTextEntry = false;
};

} // namespace calyx
