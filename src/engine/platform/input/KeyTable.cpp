/*
 * Maps between window-system key codes, engine key codes and window-system key names through one
 * constant table. keyForWindowKey is the lookup the other two end in: keyNamed turns a name into
 * an SDL keycode with SDL_GetKeyFromName first, and keyTyping turns a printable ASCII character
 * into its unshifted key plus a Shift flag. Nothing is kept between calls, and every lookup scans
 * the table from its start.
 */
#include "engine/platform/input/KeyTable.h"

#include <SDL.h>
#include <string>

namespace calyx::platform {

namespace {

// The one table of key codes. Names are the window system's own key names
// (SDL_GetKeyName), which its name lookup takes back.
constexpr KeyTableEntry kKeys[] = {
    { SDLK_BACKSPACE, 8, "Backspace" },
    { SDLK_TAB, 9, "Tab" },
    { SDLK_RETURN, 13, "Return" },
    { SDLK_ESCAPE, 27, "Escape" },
    { SDLK_SPACE, 32, "Space" },
    { SDLK_QUOTE, 39, "'" },
    { SDLK_COMMA, 44, "," },
    { SDLK_MINUS, 45, "-" },
    { SDLK_PERIOD, 46, "." },
    { SDLK_SLASH, 47, "/" },
    { SDLK_0, 48, "0" },
    { SDLK_1, 49, "1" },
    { SDLK_2, 50, "2" },
    { SDLK_3, 51, "3" },
    { SDLK_4, 52, "4" },
    { SDLK_5, 53, "5" },
    { SDLK_6, 54, "6" },
    { SDLK_7, 55, "7" },
    { SDLK_8, 56, "8" },
    { SDLK_9, 57, "9" },
    { SDLK_SEMICOLON, 59, ";" },
    { SDLK_EQUALS, 61, "=" },
    { SDLK_a, 65, "A" },
    { SDLK_b, 66, "B" },
    { SDLK_c, 67, "C" },
    { SDLK_d, 68, "D" },
    { SDLK_e, 69, "E" },
    { SDLK_f, 70, "F" },
    { SDLK_g, 71, "G" },
    { SDLK_h, 72, "H" },
    { SDLK_i, 73, "I" },
    { SDLK_j, 74, "J" },
    { SDLK_k, 75, "K" },
    { SDLK_l, 76, "L" },
    { SDLK_m, 77, "M" },
    { SDLK_n, 78, "N" },
    { SDLK_o, 79, "O" },
    { SDLK_p, 80, "P" },
    { SDLK_q, 81, "Q" },
    { SDLK_r, 82, "R" },
    { SDLK_s, 83, "S" },
    { SDLK_t, 84, "T" },
    { SDLK_u, 85, "U" },
    { SDLK_v, 86, "V" },
    { SDLK_w, 87, "W" },
    { SDLK_x, 88, "X" },
    { SDLK_y, 89, "Y" },
    { SDLK_z, 90, "Z" },
    { SDLK_LEFTBRACKET, 91, "[" },
    { SDLK_BACKSLASH, 92, "\\" },
    { SDLK_RIGHTBRACKET, 93, "]" },
    { SDLK_BACKQUOTE, 96, "`" },
    { SDLK_DELETE, 127, "Delete" },
    { SDLK_INSERT, 128, "Insert" },
    { SDLK_HOME, 129, "Home" },
    { SDLK_END, 130, "End" },
    { SDLK_PAGEUP, 131, "PageUp" },
    { SDLK_PAGEDOWN, 132, "PageDown" },
    { SDLK_PRINTSCREEN, 133, "PrintScreen" },
    { SDLK_PAUSE, 134, "Pause" },
    { SDLK_APPLICATION, 135, "Application" },
    { SDLK_CAPSLOCK, 136, "CapsLock" },
    { SDLK_NUMLOCKCLEAR, 137, "Numlock" },
    { SDLK_SCROLLLOCK, 138, "ScrollLock" },
    { SDLK_LSHIFT, 140, "Left Shift" },
    { SDLK_RSHIFT, 141, "Right Shift" },
    { SDLK_LCTRL, 142, "Left Ctrl" },
    { SDLK_RCTRL, 143, "Right Ctrl" },
    { SDLK_LALT, 144, "Left Alt" },
    { SDLK_RALT, 145, "Right Alt" },
    { SDLK_LGUI, 146, "Left GUI" },
    { SDLK_RGUI, 147, "Right GUI" },
    { SDLK_LEFT, 156, "Left" },
    { SDLK_RIGHT, 157, "Right" },
    { SDLK_UP, 158, "Up" },
    { SDLK_DOWN, 159, "Down" },
    { SDLK_F1, 160, "F1" },
    { SDLK_F2, 161, "F2" },
    { SDLK_F3, 162, "F3" },
    { SDLK_F4, 163, "F4" },
    { SDLK_F5, 164, "F5" },
    { SDLK_F6, 165, "F6" },
    { SDLK_F7, 166, "F7" },
    { SDLK_F8, 167, "F8" },
    { SDLK_F9, 168, "F9" },
    { SDLK_F10, 169, "F10" },
    { SDLK_F11, 170, "F11" },
    { SDLK_F12, 171, "F12" },
    { SDLK_KP_0, 176, "Keypad 0" },
    { SDLK_KP_1, 177, "Keypad 1" },
    { SDLK_KP_2, 178, "Keypad 2" },
    { SDLK_KP_3, 179, "Keypad 3" },
    { SDLK_KP_4, 180, "Keypad 4" },
    { SDLK_KP_5, 181, "Keypad 5" },
    { SDLK_KP_6, 182, "Keypad 6" },
    { SDLK_KP_7, 183, "Keypad 7" },
    { SDLK_KP_8, 184, "Keypad 8" },
    { SDLK_KP_9, 185, "Keypad 9" },
    { SDLK_KP_PERIOD, 186, "Keypad ." },
    { SDLK_KP_DIVIDE, 187, "Keypad /" },
    { SDLK_KP_MULTIPLY, 188, "Keypad *" },
    { SDLK_KP_MINUS, 189, "Keypad -" },
    { SDLK_KP_PLUS, 190, "Keypad +" },
    { SDLK_KP_ENTER, 191, "Keypad Enter" },
};

} // namespace

std::span<const KeyTableEntry> keyTable()
{
    // The span takes its length from the array itself, so entries added to the table need no
    // separate count.
    return kKeys;
}

const KeyTableEntry* keyForWindowKey(std::int32_t windowKey)
{
    // A linear scan that returns the first entry whose window key matches.
    for (const KeyTableEntry& entry : kKeys) {
        if (entry.windowKey == windowKey)
            return &entry;
    }
    // Any key the table lacks gives null, SDLK_UNKNOWN included.
    return nullptr;
}

const KeyTableEntry* keyNamed(std::string_view name)
{
    // An empty name is refused before SDL is asked, since it names no key.
    if (name.empty())
        return nullptr;
    // SDL takes a NUL-terminated C string, and a string_view need not end in one, so the name is
    // copied first.
    const std::string terminated(name);
    const SDL_Keycode key = SDL_GetKeyFromName(terminated.c_str());
    // SDL answers SDLK_UNKNOWN for a name it does not know; a name it does know still gives null
    // when the table leaves that key out, as with "F13".
    return key == SDLK_UNKNOWN ? nullptr : keyForWindowKey(key);
}

const KeyTableEntry* keyTyping(char32_t character, bool& shift)
{
    // The characters typed with Shift, each above the key that types it.
    constexpr std::string_view kShifted = "~!@#$%^&*()_+{}|:\"<>?";
    // Position pairs each shifted character with its base key: '!' at index 1 of kShifted becomes
    // '1' at index 1 here, and ')' at index 10 becomes '0'.
    constexpr std::string_view kUnshifted = "`1234567890-=[]\\;',./";
    // Equal lengths keep an index found in kShifted valid in kUnshifted.
    static_assert(kShifted.size() == kUnshifted.size());
    // shift is written on every path, so it is false whenever the answer is null.
    shift = false;
    // Only the printable ASCII range from space (0x20) to tilde (0x7e) can be a single key;
    // control characters and everything above are refused here.
    if (character < 0x20 || character > 0x7e)
        return nullptr;
    // The value is below 0x80 at this point, so narrowing to char keeps it unchanged.
    auto key = static_cast<char>(character);
    // A capital maps to its lowercase key with Shift: 'Q' becomes 'q', the key SDLK_q, whose
    // engine code is 81.
    if (key >= 'A' && key <= 'Z') {
        shift = true;
        key = static_cast<char>(key - 'A' + 'a');
    } else if (const size_t at = kShifted.find(key); at != std::string_view::npos) {
        // For example, '_' is found at index 11 of kShifted and becomes '-' with Shift held.
        shift = true;
        key = kUnshifted[at];
    }
    // The window system's keys of printable characters are those characters.
    return keyForWindowKey(static_cast<unsigned char>(key));
}

} // namespace calyx::platform
