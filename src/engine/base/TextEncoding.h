#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace calyx {

// The text-to-double conversion of every reader of numbers in texts. Looks at
// no more than the first 255 characters and keeps at most seven digits after
// the first '.', so "3.123456789" reads as 3.1234567 and "12" as 12.0. Otherwise
// it reads like atof (leading spaces, sign, exponent, "inf", hex), but the
// decimal point is always '.', whatever the process locale. Answers 0.0 for a
// null text and for a text that does not start with a number.
double atofKeep7Decimals(const char* text);

using UTF8 = unsigned char;
using UTF16 = char16_t;
using UTF32 = char32_t;

// Answer of the pointer-pair converters.
enum class ConversionResult : int {
    Ok = 0,
    SourceExhausted = 1, // the input ends inside a sequence
    TargetExhausted = 2, // no room left in the output
    SourceIllegal = 3, // an illegal sequence or code point
};

enum class ConversionMode : int {
    Strict = 0,
    Lenient = 1, // surrogates and code points past U+10FFFF become U+FFFD
};

// Pointer-pair converters. Each reads [source, sourceEnd), writes into
// [target, targetEnd), advances both cursors past what it converted and stops
// at the first problem, leaving the source cursor on the sequence that caused
// it. Nothing is read or written outside the two ranges.
//
// One UTF-16 unit per UTF-8 byte is always enough room (plus one to spare), and
// at most four UTF-8 bytes are written per UTF-16 unit.
ConversionResult convertUTF16toUTF8(
    const UTF16*& source, const UTF16* sourceEnd, UTF8*& target, UTF8* targetEnd, ConversionMode mode);
ConversionResult convertUTF8toUTF16(
    const UTF8*& source, const UTF8* sourceEnd, UTF16*& target, UTF16* targetEnd, ConversionMode mode);
// Like convertUTF8toUTF16, except that a code point past U+10FFFF is written as
// U+FFFD, makes the answer SourceIllegal and conversion goes on.
ConversionResult convertUTF8toUTF32(
    const UTF8*& source, const UTF8* sourceEnd, UTF32*& target, UTF32* targetEnd, ConversionMode mode);

// Legality of the one UTF-8 sequence at bytes. Its length follows from its first
// byte; length is the number of bytes available there, and a sequence that
// needs more than that is not legal. Over-long forms, encoded surrogates, code
// points past U+10FFFF and five- and six-byte forms are illegal.
bool isLegalUTF8Sequence(const UTF8* bytes, long length);

// True when the whole of [cursor, end) is legal UTF-8. On false the cursor is
// left on the first illegal or truncated sequence.
bool isLegalUTF8String(const UTF8*& cursor, const UTF8* end);

// What becomes of a surrogate that is not part of a pair, in texts that cross
// between UTF-16 (script strings) and UTF-8 bytes.
enum class LoneSurrogates : int {
    // Written as U+FFFD, as a browser's text encoder does: the bytes are UTF-8.
    Replace = 0,
    // Written as its own three bytes (ED A0 80 to ED BF BF), and read back from
    // them: the bytes are UTF-8 but for those (the form called WTF-8), and any
    // UTF-16 text survives the round trip.
    Keep = 1,
};

// UTF-8 to UTF-16 as browsers decode text they receive: each maximal part of
// a sequence that cannot be completed (a byte that starts none, or the
// well-formed start of one cut short) becomes one U+FFFD, and reading goes on
// after it; nothing else is lost, NUL bytes included. Writes to `target` when
// it is not null, which then needs room for the answer; answers the number of
// units. With LoneSurrogates::Keep an encoded surrogate (ED A0..BF xx) is read
// as that unit instead of three U+FFFD.
size_t decodeUTF8Replacing(
    const UTF8* source, size_t length, UTF16* target, LoneSurrogates surrogates = LoneSurrogates::Replace);

// UTF-16 to UTF-8, every unit read (NUL units too): a pair becomes four bytes,
// a lone surrogate what `surrogates` says. Writes to `target` when it is not
// null, which then needs room for the answer; answers the number of bytes (at
// most three per unit).
size_t encodeUTF8(const UTF16* source, size_t length, UTF8* target, LoneSurrogates surrogates);
// Latin-1 (one character per byte, U+0000 to U+00FF) to UTF-8, likewise.
size_t encodeUTF8(const UTF8* latin1, size_t length, UTF8* target);

// UTF-8 to UTF-16 the way the plug-in layer has always read its texts, a
// variant more lenient than any conversion mode: reads up to the terminating
// zero byte (null reads as the empty text); five- and six-byte forms decode
// like the shorter ones; a broken character (a byte that starts no sequence,
// a sequence with a byte that does not continue it, one that decodes past
// U+10FFFF, one cut by the terminator) becomes one U+FFFF and takes all the
// bytes its first byte announced, up to the terminator.
std::u16string decodeUTF8MarkingBroken(const char* text);

// Number of characters of a zero-terminated UTF-8 text; 0 for a null or empty
// text and 0 as soon as any sequence is illegal or cut short by the terminator.
long utf8StringLength(const UTF8* text);

// Converts a UTF-8 text to units of width 1 (the bytes, once checked), 2 (UTF-16)
// or 4 (UTF-32), always in Strict mode. The output must have room for
// source.size() units of that width; the caller adds any terminator. On success
// advances the output cursor past what was written and answers true. On failure
// answers false with errorCursor on the place in source.data() where conversion
// stopped (the start of source for an unknown width).
bool convertUTF8toWide(unsigned width, const std::string& source, char*& output, const UTF8*& errorCursor);

// UTF-16 to UTF-8. A source starting with U+FFFE is read with its byte order
// swapped; a leading U+FEFF is dropped. An empty source answers true and leaves
// the output as it was. On any conversion problem the output is emptied and the
// answer is false: never a partial string.
bool convertUTF16StringToUTF8(const std::u16string& source, std::string& output);

// String-level helpers used by text layout, file names and the script bindings.

// Empty input empties the output. On failure answers false and leaves the output
// untouched. The result ends at the first U+0000 of the text.
bool utf8ToUtf16(const std::string& utf8, std::u16string& output);
// Empty input empties the output; otherwise convertUTF16StringToUTF8.
bool utf16ToUtf8(const std::u16string& utf16, std::string& output);

// utf8StringLength of the text: 0 when any sequence is illegal.
long getUTF8CharacterCount(const std::string& utf8);

// Converts a whole zero-terminated UTF-8 text (length is not used). Answers a new
// zero-terminated array owned by the caller (release with delete[]) and stores
// the unit count, terminator excluded, in *size when size is given. Null for a
// null text or a conversion failure.
UTF16* utf8ToUtf16Array(const char* text, int length, int* size = nullptr);

// Converts length units of a UTF-16 array (a negative length: up to its first
// zero unit). Answers a new zero-terminated byte array owned by the caller
// (release with delete[]), or null for a null array or a conversion failure.
char* utf16ArrayToUtf8(const UTF16* array, int length);

// Index of the last element that differs from unit; -1 when there is none.
int lastIndexNotChar16(const std::vector<UTF16>& units, UTF16 unit);

// U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000.
bool isUnicodeWhiteSpace(UTF16 unit);

// The CJK ideograph, kana, hangul, radical and compatibility blocks that text
// layout may break between.
bool isCJKCharacter(UTF16 unit);

// When the last unit is white space, removes the whole trailing run of white
// space; otherwise leaves the units as they are.
void trimTrailingSpaces16(std::vector<UTF16>& units);

} // namespace calyx
