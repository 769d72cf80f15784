#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace calyx::platform {

// One key of the keyboard that reaches the game: the window system's key,
// the engine's key code that keyboard listeners receive (the values of
// EventKeyboard::KeyCode) and the window system's name of the key, which is
// also how the player's --key names it.
//
// The codes: a key that types a printable ASCII character without Shift
// answers that character's code, letters as capitals (A 65 … Z 90, 0 48 … 9
// 57, Space 32, "," 44); Backspace 8, Tab 9, Return 13, Escape 27, Delete
// 127; the editing and lock keys 128–138; the modifiers 140–147; the arrow
// keys the d-pad codes 156–159 (Left, Right, Up, Down), which the widgets'
// focus navigation reads; F1–F12 160–171; the keypad 176–191.
struct KeyTableEntry {
    std::int32_t windowKey; // an SDL_Keycode
    int code;
    const char* name; // "Left", "A", "Return", "Left Shift", "Keypad 7"
};

// Every key that reaches the game, in the order of their codes. Keys not in
// the table (media keys, F13 and above, keys of other layouts) send nothing.
std::span<const KeyTableEntry> keyTable();

// The entry of a window-system key; null for a key the game does not get.
const KeyTableEntry* keyForWindowKey(std::int32_t windowKey);

// The entry of a key named as the window system names keys ("Left", "a" or
// "A", "Return", "Space", "Keypad Enter"; case is ignored); null when the
// name is no key's or names a key the game does not get.
const KeyTableEntry* keyNamed(std::string_view name);

// The key of a US keyboard that types `character` by itself, and in `shift`
// whether Shift is held for it: letters (capitals with Shift), digits, the
// space and the punctuation of printable ASCII ("!" is Shift and 1, "_"
// Shift and -). Null for every other character (control characters,
// anything beyond ASCII), which no single key types.
const KeyTableEntry* keyTyping(char32_t character, bool& shift);

} // namespace calyx::platform
