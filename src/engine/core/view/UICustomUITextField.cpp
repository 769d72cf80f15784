/*
 * Keeps a text field's state and plays the window system's part for it. Text is held as UTF-16 and
 * converted to and from UTF-8 at the edges. Every edit from the platform view's text input goes
 * through replace, which asks the delegate first and reports the change after. Focus moves through
 * becomeFirstResponder and resign, which post keyboard will/did notices to the view the field was
 * added to; their frames come from a height fraction shared by every field. A field must be added
 * to a view before it can take focus, and leaving the view resigns it first.
 */
#include "engine/core/view/UICustomUITextField.h"

#include "engine/base/TextEncoding.h"

namespace calyx {

namespace {

// Shared by every field; it changes only through setKeyboardHeightFraction, which keeps it within
// 0..1.
float gKeyboardHeightFraction = 0.4f;
constexpr double kKeyboardDuration = 0.25;

} // namespace

UICustomUITextField::UICustomUITextField(const Rect& frame)
    : _frame(frame)
{
}

UICustomUITextField::~UICustomUITextField()
{
    // Cleared before leaving the view: resign skips a null delegate, so the resign that
    // removeFromSuperview may do cannot be refused and the keyboard hides.
    _delegate = nullptr;
    removeFromSuperview();
}

std::string UICustomUITextField::text() const
{
    std::string utf8;
    utf16ToUtf8(_text, utf8);
    return utf8;
}

void UICustomUITextField::setText(const std::string& text)
{
    std::u16string utf16;
    // When the text does not convert, the old text stays as it was.
    if (utf8ToUtf16(text, utf16))
        _text = std::move(utf16);
}

void UICustomUITextField::setFont(const std::string& name, float pointSize)
{
    _fontName = name;
    _fontSize = pointSize;
}

void UICustomUITextField::setTextColor(float r, float g, float b, float a)
{
    _textColor[0] = r;
    _textColor[1] = g;
    _textColor[2] = b;
    _textColor[3] = a;
}

Rect UICustomUITextField::textRectForBounds(const Rect& bounds, float inset)
{
    return Rect(bounds.origin.x + inset, bounds.origin.y + inset, bounds.size.width - 2 * inset,
        bounds.size.height - 2 * inset);
}

void UICustomUITextField::addToView(CCEAGLView* view)
{
    // Adding to the view it is already in does nothing, so the view is not given the field twice.
    if (_superview == view)
        return;
    // Leaving the old view resigns focus there and hides its keyboard before the field joins the
    // new one.
    removeFromSuperview();
    _superview = view;
    if (view)
        view->addTextField(this);
}

void UICustomUITextField::removeFromSuperview()
{
    if (!_superview)
        return;
    if (_firstResponder)
        resign(true);
    _superview->removeTextField(this);
    _superview = nullptr;
}

bool UICustomUITextField::becomeFirstResponder()
{
    if (_firstResponder)
        return true;
    if (!_superview)
        return false;
    // Another field giving up the keyboard for this one keeps it up.
    bool keyboardUp = false;
    if (PlatformTextField* other = _superview->firstResponderField()) {
        keyboardUp = true;
        // resign(false) lets a field of this kind hand over without a hide notice.
        if (auto* otherField = dynamic_cast<UICustomUITextField*>(other))
            otherField->resign(false);
        else
            other->resignFirstResponder();
        // The other field's delegate may refuse to end editing; that field then keeps focus and
        // this one does not take it.
        if (_superview->firstResponderField())
            return false;
    }
    if (_delegate && !_delegate->textFieldShouldBeginEditing(this))
        return false;
    _firstResponder = true;
    // When another field handed over, the keyboard is already up and no show notice is posted
    // again.
    if (!keyboardUp)
        postKeyboard(true);
    return true;
}

void UICustomUITextField::resignFirstResponder()
{
    resign(true);
}

void UICustomUITextField::resign(bool keyboardHides)
{
    if (!_firstResponder)
        return;
    // A refusal leaves the field first responder and the keyboard where it is.
    if (_delegate && !_delegate->textFieldShouldEndEditing(this))
        return;
    _firstResponder = false;
    if (keyboardHides)
        postKeyboard(false);
}

void UICustomUITextField::postKeyboard(bool show)
{
    CCEAGLView* view = _superview;
    if (!view)
        return;
    const Size viewSize = view->frame().size;
    // Example: an 800-point-tall view at fraction 0.4 gives a 320-point keyboard, hidden at y 800
    // and shown at y 480; showing slides from hidden to shown, hiding the other way.
    const float height = viewSize.height * gKeyboardHeightFraction;
    // Window-system frames: view points, origin top left.
    const Rect hidden(0, viewSize.height, viewSize.width, height);
    const Rect shown(0, viewSize.height - height, viewSize.width, height);
    KeyboardNotice notice;
    notice.duration = kKeyboardDuration;
    notice.beginFrame = show ? hidden : shown;
    notice.endFrame = show ? shown : hidden;
    notice.kind = show ? KeyboardNotice::Kind::WillShow : KeyboardNotice::Kind::WillHide;
    // Will and did are posted back to back with the same frames; the duration is only reported,
    // nothing waits for it.
    view->onUIKeyboardNotification(notice);
    notice.kind = show ? KeyboardNotice::Kind::DidShow : KeyboardNotice::Kind::DidHide;
    view->onUIKeyboardNotification(notice);
}

bool UICustomUITextField::replace(size_t location, size_t length, const std::u16string& replacement)
{
    // Written as a difference so location + length cannot overflow; with 5 units, (3, 2) passes
    // and (3, 3) fails.
    if (location > _text.size() || length > _text.size() - location)
        return false;
    if (_delegate && !_delegate->shouldChangeCharactersInRange(this, location, length, replacement))
        return false;
    _text.replace(location, length, replacement);
    if (_delegate)
        _delegate->textChanged();
    return true;
}

bool UICustomUITextField::insertText(const std::string& utf8)
{
    if (!_firstResponder)
        return false;
    // Only the text before the first newline is inserted; anything after it is dropped, and the
    // newline acts as the return key.
    const size_t newline = utf8.find('\n');
    std::u16string replacement;
    if (!utf8ToUtf16(utf8.substr(0, newline), replacement))
        return false;
    bool inserted = true;
    // An empty piece, as for a lone newline, asks no delegate and counts as inserted.
    if (!replacement.empty())
        inserted = replace(_text.size(), 0, replacement);
    // Return is pressed even when the delegate refused the text.
    if (newline != std::string::npos)
        pressReturn();
    return inserted;
}

void UICustomUITextField::deleteBackward()
{
    if (!_firstResponder || _text.empty())
        return;
    // Example: text of two or more units ending in a unit from 0xDC00 to 0xDFFF loses two units;
    // any other text loses one.
    size_t length = 1;
    // A surrogate pair is one character.
    if (_text.size() >= 2 && _text.back() >= 0xDC00 && _text.back() <= 0xDFFF)
        length = 2;
    // Goes through replace, so the delegate may refuse the deletion.
    replace(_text.size() - length, length, std::u16string());
}

void UICustomUITextField::pressReturn()
{
    // The delegate's answer is not used.
    if (_firstResponder && _delegate)
        _delegate->textFieldShouldReturn(this);
}

void UICustomUITextField::setKeyboardHeightFraction(float fraction)
{
    // Values outside 0..1 are ignored, and so is NaN, since both comparisons are false for it.
    if (fraction >= 0.0f && fraction <= 1.0f)
        gKeyboardHeightFraction = fraction;
}

float UICustomUITextField::keyboardHeightFraction()
{
    return gKeyboardHeightFraction;
}

} // namespace calyx
