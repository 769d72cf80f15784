#pragma once

#include "engine/core/Event.h"

namespace calyx {

// A key pressed or released. The event system does not interpret key codes.
class EventKeyboard : public Event {
public:
    // Key codes as ints; any int value may be carried. Only the codes the
    // engine itself refers to are named; the window's keys get theirs from
    // the platform's key table (platform/input/KeyTable.h).
    enum class KeyCode : int {
        KEY_NONE = 0,
        KEY_DPAD_LEFT = 156,
        KEY_DPAD_RIGHT = 157,
        KEY_DPAD_UP = 158,
        KEY_DPAD_DOWN = 159,
    };

    EventKeyboard(KeyCode keyCode, bool isPressed);

    KeyCode getKeyCode() const { return _keyCode; }
    bool isPressed() const { return _isPressed; }

private:
    KeyCode _keyCode;
    bool _isPressed;
};

} // namespace calyx
