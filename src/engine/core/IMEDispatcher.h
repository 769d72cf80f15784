#pragma once

#include "engine/core/IMEDelegate.h"

#include <cstddef>
#include <list>

namespace calyx {

// Routes keyboard text to at most one attached delegate and keyboard show/hide
// notifications to every registered delegate. The platform view is its only
// source of text. Delegates are not owned. Main thread only.
class IMEDispatcher {
public:
    // The process-wide dispatcher, created on the first call. It lives until
    // the process ends and never touches its delegates on the way out.
    static IMEDispatcher* getInstance();

    // Ignored for null or an already registered delegate; otherwise the
    // delegate goes to the front of the list. Delegates call it themselves.
    void addDelegate(IMEDelegate* delegate);
    // Ignored for null or an unregistered delegate; clears the attached
    // delegate (without didDetachWithIME) when it is this one, and unlinks it.
    void removeDelegate(IMEDelegate* delegate);

    // Makes the delegate the attached one. False for null or an unregistered
    // delegate, when it refuses (canAttachWithIME), or when the attached one
    // refuses to let go (canDetachWithIME) - which includes attaching the
    // attached delegate again. On success the previous delegate gets
    // didDetachWithIME, then the new one didAttachWithIME.
    bool attachDelegate(IMEDelegate* delegate);
    // False unless the delegate is the attached one and canDetachWithIME
    // answers true; then nothing is attached any more and the delegate gets
    // didDetachWithIME.
    bool detachDelegate(IMEDelegate* delegate);

    // Delivers typed UTF-8 bytes to the attached delegate; nothing happens for
    // null text, a length of 0 or no attached delegate.
    void dispatchInsertText(const char* text, size_t len);
    // Delivers a backspace to the attached delegate, if any.
    void dispatchDeleteBackward();

    // Each calls the matching operation on every registered delegate, front
    // (newest) to back. A delegate may unregister itself or others from inside
    // the call; those removed are not called afterwards.
    void dispatchKeyboardWillShow(KeyboardNotificationInfo& info);
    void dispatchKeyboardDidShow(KeyboardNotificationInfo& info);
    void dispatchKeyboardWillHide(KeyboardNotificationInfo& info);
    void dispatchKeyboardDidHide(KeyboardNotificationInfo& info);

    // The delegate receiving text, or null.
    IMEDelegate* getAttachedDelegate() const { return _attached; }

private:
    IMEDispatcher() = default;
    ~IMEDispatcher();
    IMEDispatcher(const IMEDispatcher&) = delete;
    IMEDispatcher& operator=(const IMEDispatcher&) = delete;

    bool isRegistered(IMEDelegate* delegate) const;
    void notifyAll(void (IMEDelegate::*notify)(KeyboardNotificationInfo&), KeyboardNotificationInfo& info);

    std::list<IMEDelegate*> _delegates;
    IMEDelegate* _attached = nullptr;
};

} // namespace calyx
