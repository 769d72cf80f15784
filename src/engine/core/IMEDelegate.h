#pragma once

#include "engine/math/Geometry.h"

#include <string>

namespace calyx {

// What the platform view knows about the on-screen keyboard when it moves:
// its frame before and after the animation, in design coordinates of the GL
// view (origin bottom left), and how long the animation takes in seconds.
struct KeyboardNotificationInfo {
    Rect begin;
    Rect end;
    float duration = 0.0f;
};

// Receives typed text from the text-input dispatcher. Constructing a delegate
// registers it with IMEDispatcher; destroying it unregisters it, which also
// detaches it without a didDetachWithIME call. Main thread only.
class IMEDelegate {
public:
    virtual ~IMEDelegate();

    // Asks the dispatcher to make this delegate the one receiving text;
    // answers the dispatcher's answer.
    virtual bool attachWithIME();
    // Asks the dispatcher to stop sending text here; answers its answer.
    virtual bool detachWithIME();

protected:
    friend class IMEDispatcher;

    // Whether this delegate accepts being attached (default: never).
    virtual bool canAttachWithIME() { return false; }
    // Called right after this delegate became the attached one.
    virtual void didAttachWithIME() { }
    // Whether this delegate lets itself be detached (default: never).
    virtual bool canDetachWithIME() { return false; }
    // Called right after this delegate stopped being the attached one.
    virtual void didDetachWithIME() { }

    // Typed text: UTF-8 bytes, not terminated, len of them (at least 1).
    virtual void insertText(const char* text, size_t len)
    {
        (void)text;
        (void)len;
    }
    virtual void deleteBackward() { }
    // The text being edited; the default is a shared empty string.
    virtual const std::string& getContentText();

    // Keyboard notifications, sent to every registered delegate.
    virtual void keyboardWillShow(KeyboardNotificationInfo& info) { (void)info; }
    virtual void keyboardDidShow(KeyboardNotificationInfo& info) { (void)info; }
    virtual void keyboardWillHide(KeyboardNotificationInfo& info) { (void)info; }
    virtual void keyboardDidHide(KeyboardNotificationInfo& info) { (void)info; }

protected:
    // Registers this delegate with the dispatcher.
    IMEDelegate();

    IMEDelegate(const IMEDelegate&) = delete;
    IMEDelegate& operator=(const IMEDelegate&) = delete;
};

} // namespace calyx
