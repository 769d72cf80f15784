#include "engine/core/IMEDispatcher.h"

#include <algorithm>
#include <vector>

namespace calyx {

IMEDispatcher* IMEDispatcher::getInstance()
{
    // Never destroyed: a delegate owned by some other static object may be
    // destroyed at exit after any static of ours, and must still find the
    // dispatcher to unregister from.
    static IMEDispatcher* instance = new IMEDispatcher();
    return instance;
}

IMEDispatcher::~IMEDispatcher()
{
    _delegates.clear();
    _attached = nullptr;
}

bool IMEDispatcher::isRegistered(IMEDelegate* delegate) const
{
    return std::find(_delegates.begin(), _delegates.end(), delegate) != _delegates.end();
}

void IMEDispatcher::addDelegate(IMEDelegate* delegate)
{
    if (delegate == nullptr || isRegistered(delegate)) {
        return;
    }
    _delegates.push_front(delegate);
}

void IMEDispatcher::removeDelegate(IMEDelegate* delegate)
{
    if (delegate == nullptr) {
        return;
    }
    auto it = std::find(_delegates.begin(), _delegates.end(), delegate);
    if (it == _delegates.end()) {
        return;
    }
    if (_attached == delegate) {
        _attached = nullptr;
    }
    _delegates.erase(it);
}

bool IMEDispatcher::attachDelegate(IMEDelegate* delegate)
{
    if (delegate == nullptr || !isRegistered(delegate)) {
        return false;
    }
    if (_attached != nullptr) {
        IMEDelegate* previous = _attached;
        if (!previous->canDetachWithIME() || !delegate->canAttachWithIME()) {
            return false;
        }
        _attached = nullptr;
        previous->didDetachWithIME();
        _attached = delegate;
        delegate->didAttachWithIME();
        return true;
    }
    if (!delegate->canAttachWithIME()) {
        return false;
    }
    _attached = delegate;
    delegate->didAttachWithIME();
    return true;
}

bool IMEDispatcher::detachDelegate(IMEDelegate* delegate)
{
    if (delegate == nullptr || delegate != _attached || !delegate->canDetachWithIME()) {
        return false;
    }
    _attached = nullptr;
    delegate->didDetachWithIME();
    return true;
}

void IMEDispatcher::dispatchInsertText(const char* text, size_t len)
{
    if (text == nullptr || len == 0 || _attached == nullptr) {
        return;
    }
    _attached->insertText(text, len);
}

void IMEDispatcher::dispatchDeleteBackward()
{
    if (_attached != nullptr) {
        _attached->deleteBackward();
    }
}

void IMEDispatcher::notifyAll(void (IMEDelegate::*notify)(KeyboardNotificationInfo&), KeyboardNotificationInfo& info)
{
    // A delegate may destroy itself or another one while it moves out of the
    // keyboard's way, which would break a walk over the live list: walk a
    // snapshot and skip those gone since. Keyboard notifications are rare, so
    // the copy costs nothing that matters.
    const std::vector<IMEDelegate*> snapshot(_delegates.begin(), _delegates.end());
    for (IMEDelegate* delegate : snapshot) {
        if (isRegistered(delegate)) {
            (delegate->*notify)(info);
        }
    }
}

void IMEDispatcher::dispatchKeyboardWillShow(KeyboardNotificationInfo& info)
{
    notifyAll(&IMEDelegate::keyboardWillShow, info);
}

void IMEDispatcher::dispatchKeyboardDidShow(KeyboardNotificationInfo& info)
{
    notifyAll(&IMEDelegate::keyboardDidShow, info);
}

void IMEDispatcher::dispatchKeyboardWillHide(KeyboardNotificationInfo& info)
{
    notifyAll(&IMEDelegate::keyboardWillHide, info);
}

void IMEDispatcher::dispatchKeyboardDidHide(KeyboardNotificationInfo& info)
{
    notifyAll(&IMEDelegate::keyboardDidHide, info);
}

} // namespace calyx
