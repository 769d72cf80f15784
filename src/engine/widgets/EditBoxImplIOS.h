#pragma once

#include "engine/core/view/UICustomUITextField.h"
#include "engine/widgets/EditBox.h"

#include <memory>
#include <string>

namespace calyx {
class Label;
}

namespace calyx::ui {

class EditBoxImplIOS;

// Owns the native text field of one edit box and is its delegate: tracks
// whether the box is being edited, moves the view for the keyboard and turns
// the field's questions into the box's editing notices.
class UIEditBoxImplIOS_objc : public UITextFieldDelegate {
public:
    UIEditBoxImplIOS_objc(const Rect& frame, EditBoxImplIOS* editBox);
    ~UIEditBoxImplIOS_objc() override;
    UIEditBoxImplIOS_objc(const UIEditBoxImplIOS_objc&) = delete;
    UIEditBoxImplIOS_objc& operator=(const UIEditBoxImplIOS_objc&) = delete;

    UICustomUITextField* textField() const { return _textField.get(); }
    bool isEditState() const { return _editState; }

    void doAnimationWhenKeyboardMoveWithDuration(float duration, float distance);
    void setPosition(const Vec2& pos);
    void setContentSize(const Size& size);
    void openKeyboard();
    void closeKeyboard();
    void animationSelector();

    bool textFieldShouldBeginEditing(UICustomUITextField* field) override;
    bool textFieldShouldEndEditing(UICustomUITextField* field) override;
    bool textFieldShouldReturn(UICustomUITextField* field) override;
    bool shouldChangeCharactersInRange(
        UICustomUITextField* field, size_t location, size_t length, const std::u16string& replacement) override;
    void textChanged() override;

private:
    std::unique_ptr<UICustomUITextField> _textField;
    EditBoxImplIOS* _editBox = nullptr;
    bool _editState = false;
    // Expires with the control: work posted for a later frame checks it.
    std::shared_ptr<bool> _alive;
};

// The edit box's platform side over a native text field laid on the platform
// view. Sizes and positions handed to the field are in view points: design
// units times the GL view's scale, halved on a double-density screen.
class EditBoxImplIOS : public EditBoxImpl {
public:
    explicit EditBoxImplIOS(EditBox* editBox);
    ~EditBoxImplIOS() override;

    bool initWithSize(const Size& size) override;
    void setFont(const char* fontName, int fontSize) override;
    void setFontColor(const Color3B& color) override;
    void setPlaceholderFont(const char* fontName, int fontSize) override;
    void setPlaceholderFontColor(const Color3B& color) override;
    void setInputMode(int inputMode) override;
    void setInputFlag(int inputFlag) override;
    void setMaxLength(int maxLength) override { _maxTextLength = maxLength; }
    int getMaxLength() override { return _maxTextLength; }
    void setReturnType(int returnType) override;
    bool isEditing() override;
    void setText(const char* text) override;
    const char* getText() override;
    void setPlaceHolder(const char* text) override;
    void doAnimationWhenKeyboardMove(float duration, float distance) override;
    void openKeyboard() override;
    void closeKeyboard() override;
    void setPosition(const Vec2& position) override;
    void setVisible(bool visible) override;
    void setContentSize(const Size& size) override;
    void setAnchorPoint(const Vec2& anchorPoint) override;
    void updatePosition(float dt) override;
    void visit() override { }
    void onEnter() override;

    virtual void refreshInactiveText();
    virtual void onEndEditing();
    // This platform's native field draws nothing of its own, so while it
    // edits, the box's text label shows the field's text (bullets for a
    // password) followed by a caret ("|"), its end kept in view when it is
    // wider than the box; the placeholder stays hidden. Nothing when the box
    // is not editing.
    void showEditingText();

    // Sends the script handler of the box (if any) the named editing event.
    void sendScriptEvent(const char* eventName);

    UIEditBoxImplIOS_objc* nativeControl() const { return _systemControl.get(); }
    Label* textLabel() const { return _label; }
    Label* placeholderLabel() const { return _labelPlaceHolder; }

private:
    void initInactiveLabels(const Size& size);
    void setInactiveText(const char* text);
    // The text as the label shows it: one bullet per byte for a password.
    std::string displayedText(const char* text);
    void adjustTextFieldPosition();
    // Design units to view points along x or y.
    float toPointsX(float value) const;
    float toPointsY(float value) const;

    // Lets go of the two labels (taking them off the box with `detach`).
    void dropInactiveLabels(bool detach);

    Label* _label = nullptr;
    Label* _labelPlaceHolder = nullptr;
    Size _contentSize;
    Vec2 _position;
    Vec2 _anchorPoint { 0.5f, 0.5f };
    std::unique_ptr<UIEditBoxImplIOS_objc> _systemControl;
    int _maxTextLength = -1;
    bool _inRetinaMode = false;
    std::string _text;
};

} // namespace calyx::ui
