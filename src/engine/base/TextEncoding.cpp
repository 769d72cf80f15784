/*
 * Converts text between UTF-8, UTF-16, UTF-32 and Latin-1, and reads numbers independently of the
 * process locale. The pointer-pair converters share trailingBytes, isLegalSequence and decode, and
 * the string helpers sit on top of them: utf8ToUtf16 runs through convertUTF8toWide into the
 * shared convertFromUTF8 loop, and utf16ToUtf8 runs through convertUTF16StringToUTF8 into
 * convertUTF16toUTF8. decodeUTF8Replacing, decodeUTF8MarkingBroken and the two encodeUTF8
 * overloads stand alone, each with its own rules for bad input. The only shared state is the "C"
 * locale, built once on first use.
 */
#include "engine/base/TextEncoding.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>

namespace calyx {

namespace {

// Numbers in game files are written with '.', so they are read in the "C"
// locale rather than whatever locale the process runs in.
locale_t cLocale()
{
    // Built on the first call, since function-local static initialisation is thread-safe, and
    // never freed, so every later strtod_l call reuses it.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

constexpr UTF32 kReplacementCharacter = 0xFFFD;
constexpr UTF32 kMaxBmp = 0xFFFF;
constexpr UTF32 kMaxUtf16 = 0x10FFFF;
constexpr UTF32 kSurrogateHighStart = 0xD800;
constexpr UTF32 kSurrogateHighEnd = 0xDBFF;
constexpr UTF32 kSurrogateLowStart = 0xDC00;
constexpr UTF32 kSurrogateLowEnd = 0xDFFF;
constexpr UTF16 kByteOrderMark = 0xFEFF;
constexpr UTF16 kByteOrderMarkSwapped = 0xFFFE;

// Trailing bytes announced by a first byte: 0 for 0x00-0xBF, 1 for 0xC0-0xDF,
// 2 for 0xE0-0xEF, 3 for 0xF0-0xF7, 4 for 0xF8-0xFB, 5 for 0xFC-0xFF.
int trailingBytes(UTF8 first)
{
    if (first < 0xC0)
        return 0;
    if (first < 0xE0)
        return 1;
    if (first < 0xF0)
        return 2;
    if (first < 0xF8)
        return 3;
    if (first < 0xFC)
        return 4;
    return 5;
}

// What the bytes of a sequence add up to beyond its code point, by trailing
// byte count (the length marks of the first byte and the 10 of each trailer).
constexpr UTF32 kOffsets[6] = { 0x00000000u, 0x00003080u, 0x000E2080u, 0x03C82080u, 0xFA082080u, 0x82082080u };

// Rules of one sequence of the given length, all of whose bytes are readable.
// Checked front to back, so a terminator inside the sequence ends the check
// before anything past it is looked at.
bool isLegalSequence(const UTF8* bytes, int length)
{
    if (length < 1 || length > 4)
        return false;
    // Rejects lead bytes that cannot start a legal sequence: continuation bytes, 0xC0 and 0xC1
    // (always over-long) and 0xF5 upward (past U+10FFFF).
    const UTF8 first = bytes[0];
    if (first >= 0x80 && (first < 0xC2 || first > 0xF4))
        return false;
    for (int i = 1; i < length; ++i) {
        const UTF8 byte = bytes[i];
        if (byte < 0x80 || byte > 0xBF)
            return false;
        if (i == 1) {
            // Only the second byte is narrowed further. After E0 it must be at least A0, else the
            // form is over-long. After ED it must be at most 9F, else it encodes a surrogate.
            // After F0 it must be at least 90, and after F4 at most 8F, else the value passes
            // U+10FFFF.
            if ((first == 0xE0 && byte < 0xA0) || (first == 0xED && byte > 0x9F) || (first == 0xF0 && byte < 0x90)
                || (first == 0xF4 && byte > 0x8F))
                return false;
        }
    }
    return true;
}

UTF32 decode(const UTF8* bytes, int extra)
{
    UTF32 ch = 0;
    // Sums the bytes, shifting six bits per byte with their marks included, then subtracts the
    // marks' total. For C3 A9: 0xC3 << 6 = 0x30C0, plus 0xA9 gives 0x3169, and less kOffsets[1] =
    // 0x3080 that is U+00E9.
    for (int i = 0; i <= extra; ++i) {
        if (i > 0)
            ch <<= 6;
        ch += bytes[i];
    }
    return ch - kOffsets[extra];
}

bool isSurrogate(UTF32 ch)
{
    return ch >= kSurrogateHighStart && ch <= kSurrogateLowEnd;
}

// Shared loop of the two UTF-8 decoders; Unit is UTF16 or UTF32.
template <typename Unit>
ConversionResult convertFromUTF8(
    const UTF8*& sourceCursor, const UTF8* sourceEnd, Unit*& targetCursor, Unit* targetEnd, ConversionMode mode)
{
    // kWide selects the UTF-32 path at compile time. That path writes a code point beyond the BMP
    // as one unit, where the UTF-16 path splits it into a surrogate pair.
    constexpr bool kWide = sizeof(Unit) == 4;
    ConversionResult result = ConversionResult::Ok;
    // Works on local copies and stores them back only at the end. On every break, the caller's
    // source cursor therefore stands on the sequence that stopped the loop, and the target cursor
    // stands after the last unit written.
    const UTF8* source = sourceCursor;
    Unit* target = targetCursor;
    while (source < sourceEnd) {
        const int extra = trailingBytes(*source);
        // A sequence needs extra + 1 bytes. With fewer left, the input ends mid-sequence, as with
        // a lone E2 at the end.
        if (extra >= sourceEnd - source) {
            result = ConversionResult::SourceExhausted;
            break;
        }
        // Checked before decoding, so five- and six-byte forms (length over 4) and over-long or
        // surrogate encodings stop the loop as SourceIllegal.
        if (!isLegalSequence(source, extra + 1)) {
            result = ConversionResult::SourceIllegal;
            break;
        }
        const UTF32 ch = decode(source, extra);
        if (target >= targetEnd) {
            result = ConversionResult::TargetExhausted;
            break;
        }
        if (ch <= (kWide ? kMaxUtf16 : kMaxBmp)) {
            if (isSurrogate(ch)) {
                if (mode == ConversionMode::Strict) {
                    result = ConversionResult::SourceIllegal;
                    break;
                }
                *target++ = static_cast<Unit>(kReplacementCharacter);
            } else {
                *target++ = static_cast<Unit>(ch);
            }
        } else if (ch > kMaxUtf16) {
            if constexpr (kWide) {
                // The wide decoder marks the text as illegal but keeps going.
                result = ConversionResult::SourceIllegal;
                *target++ = static_cast<Unit>(kReplacementCharacter);
            } else {
                if (mode == ConversionMode::Strict) {
                    result = ConversionResult::SourceIllegal;
                    break;
                }
                *target++ = static_cast<Unit>(kReplacementCharacter);
            }
        } else {
            // A pair needs two units. Stopping before writing either one keeps the output free of
            // a half pair.
            if (targetEnd - target < 2) {
                result = ConversionResult::TargetExhausted;
                break;
            }
            // For U+1F600 the offset is 0xF600, so the high unit is 0xD800 + 0x3D = 0xD83D and the
            // low unit is 0xDC00 + 0x200 = 0xDE00.
            const UTF32 offset = ch - 0x10000;
            *target++ = static_cast<Unit>(kSurrogateHighStart + (offset >> 10));
            *target++ = static_cast<Unit>(kSurrogateLowStart + (offset & 0x3FF));
        }
        source += extra + 1;
    }
    sourceCursor = source;
    targetCursor = target;
    return result;
}

} // namespace

double atofKeep7Decimals(const char* text)
{
    if (text == nullptr)
        return 0.0;
    constexpr size_t kBufferSize = 256;
    char buffer[kBufferSize];
    // Copies at most 255 characters, so the buffer always keeps room for the terminator.
    const size_t length = strnlen(text, kBufferSize - 1);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    if (const char* dot = std::strchr(buffer, '.')) {
        // Keeps the dot and seven characters after it. For "3.123456789" the dot is at index 1 and
        // the cut at 9, leaving "3.1234567". A cut past the last index is skipped, because the
        // copy then already holds fewer than seven characters after the dot.
        const size_t cut = static_cast<size_t>(dot - buffer) + 8;
        if (cut <= kBufferSize - 1)
            buffer[cut] = '\0';
    }
    // The "C" locale makes '.' the decimal point. The null end pointer means anything after the
    // number is ignored.
    return strtod_l(buffer, nullptr, cLocale());
}

ConversionResult convertUTF16toUTF8(
    const UTF16*& sourceCursor, const UTF16* sourceEnd, UTF8*& targetCursor, UTF8* targetEnd, ConversionMode mode)
{
    ConversionResult result = ConversionResult::Ok;
    const UTF16* source = sourceCursor;
    UTF8* target = targetCursor;
    while (source < sourceEnd) {
        const UTF16* start = source;
        UTF32 ch = *source++;
        if (ch >= kSurrogateHighStart && ch <= kSurrogateHighEnd) {
            // A high surrogate as the last unit could still be completed by more input, so this is
            // SourceExhausted in both modes, not SourceIllegal.
            if (source == sourceEnd) {
                source = start;
                result = ConversionResult::SourceExhausted;
                break;
            }
            const UTF32 low = *source;
            if (low >= kSurrogateLowStart && low <= kSurrogateLowEnd) {
                // For D83D DE00: (0x3D << 10) + 0x200 + 0x10000 = U+1F600.
                ch = ((ch - kSurrogateHighStart) << 10) + (low - kSurrogateLowStart) + 0x10000;
                ++source;
            } else if (mode == ConversionMode::Strict) {
                source = start;
                result = ConversionResult::SourceIllegal;
                break;
            }
        } else if (mode == ConversionMode::Strict && ch >= kSurrogateLowStart && ch <= kSurrogateLowEnd) {
            source = start;
            result = ConversionResult::SourceIllegal;
            break;
        }

        int bytes;
        // Under 0x80 takes one byte, under 0x800 two, supplementary points four, and the rest of
        // the BMP, lone surrogates included, three.
        if (ch < 0x80)
            bytes = 1;
        else if (ch < 0x800)
            bytes = 2;
        else if (ch >= 0x10000 && ch <= kMaxUtf16)
            bytes = 4;
        else
            bytes = 3;
        if (ch > kMaxUtf16)
            ch = kReplacementCharacter;
        // The whole sequence must fit. When it does not, the source is rewound so the unit can be
        // retried with a larger output.
        if (targetEnd - target < bytes) {
            source = start;
            result = ConversionResult::TargetExhausted;
            break;
        }
        static constexpr UTF8 kFirstByteMark[5] = { 0x00, 0x00, 0xC0, 0xE0, 0xF0 };
        // Fills the sequence from its end, six bits per trailing byte under the 10 mark. U+00E9
        // gives A9, then with 3 left over, C3 as the first byte.
        for (int i = bytes - 1; i > 0; --i) {
            target[i] = static_cast<UTF8>((ch | 0x80) & 0xBF);
            ch >>= 6;
        }
        target[0] = static_cast<UTF8>(ch | kFirstByteMark[bytes]);
        target += bytes;
    }
    sourceCursor = source;
    targetCursor = target;
    return result;
}

ConversionResult convertUTF8toUTF16(
    const UTF8*& source, const UTF8* sourceEnd, UTF16*& target, UTF16* targetEnd, ConversionMode mode)
{
    return convertFromUTF8(source, sourceEnd, target, targetEnd, mode);
}

ConversionResult convertUTF8toUTF32(
    const UTF8*& source, const UTF8* sourceEnd, UTF32*& target, UTF32* targetEnd, ConversionMode mode)
{
    return convertFromUTF8(source, sourceEnd, target, targetEnd, mode);
}

bool isLegalUTF8Sequence(const UTF8* bytes, long length)
{
    if (bytes == nullptr || length < 1)
        return false;
    const int sequenceLength = trailingBytes(bytes[0]) + 1;
    if (sequenceLength > length)
        return false;
    return isLegalSequence(bytes, sequenceLength);
}

bool isLegalUTF8String(const UTF8*& cursor, const UTF8* end)
{
    while (cursor < end) {
        const int length = trailingBytes(*cursor) + 1;
        // Stops on the first bad or truncated sequence without moving past it, so
        // convertUTF8toWide can report that spot as the error position.
        if (length > end - cursor || !isLegalSequence(cursor, length))
            return false;
        cursor += length;
    }
    return true;
}

std::u16string decodeUTF8MarkingBroken(const char* text)
{
    std::u16string units;
    const auto* p = reinterpret_cast<const UTF8*>(text ? text : "");
    while (*p) {
        const UTF8 first = *p;
        size_t length = 1;
        // 0xFFFF is the default for bytes that start no sequence (0x80-0xBF, 0xFE, 0xFF); each of
        // these is taken as one byte.
        UTF32 code = 0xFFFF;
        if (first < 0x80) {
            code = first;
        } else if (first >= 0xC0 && first <= 0xFD) {
            length = first < 0xE0 ? 2 : first < 0xF0 ? 3 : first < 0xF8 ? 4 : first < 0xFC ? 5 : 6;
            // 0x7F >> length keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for
            // three, down to 0x01 for six.
            code = first & (0x7F >> length);
            bool broken = false;
            for (size_t i = 1; i < length; ++i) {
                const UTF8 next = p[i];
                // Shortening to i bytes leaves p on the zero byte, so the outer loop ends there
                // rather than reading past it.
                if (next == 0) {
                    // The walk stops at the terminating byte.
                    length = i;
                    code = 0xFFFF;
                    break;
                }
                // A bad continuation byte is still counted into the length and consumed.
                // decodeUTF8Replacing, by contrast, rereads such a byte as a new lead.
                if (next < 0x80 || next > 0xBF)
                    broken = true;
                else
                    code = (code << 6) | (next & 0x3F);
            }
            // Only bad continuation bytes and values past U+10FFFF are caught. Over-long forms and
            // encoded surrogates decode to their values, so C0 80 gives a zero unit.
            if (broken || code > kMaxUtf16)
                code = 0xFFFF;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            units.push_back(static_cast<UTF16>(kSurrogateHighStart + (code >> 10)));
            units.push_back(static_cast<UTF16>(kSurrogateLowStart + (code & 0x3FF)));
        } else {
            units.push_back(static_cast<UTF16>(code));
        }
        p += length;
    }
    return units;
}

size_t decodeUTF8Replacing(const UTF8* source, size_t length, UTF16* target, LoneSurrogates surrogates)
{
    const bool keepSurrogates = surrogates == LoneSurrogates::Keep;
    size_t units = 0;
    // Always counts units but writes them only when target is given. A first call with a null
    // target therefore sizes the buffer, and a second call fills it.
    const auto put = [&](char32_t point) {
        if (point >= 0x10000) {
            if (target) {
                target[units] = static_cast<UTF16>(0xD800 + ((point - 0x10000) >> 10));
                target[units + 1] = static_cast<UTF16>(0xDC00 + ((point - 0x10000) & 0x3FF));
            }
            units += 2;
        } else {
            if (target)
                target[units] = static_cast<UTF16>(point);
            ++units;
        }
    };
    size_t i = 0;
    while (i < length) {
        const UTF8 lead = source[i++];
        if (lead < 0x80) {
            put(lead);
            continue;
        }
        size_t needed;
        char32_t point;
        // The first continuation byte's range rules out over-long forms,
        // surrogates and code points past U+10FFFF.
        UTF8 low = 0x80;
        UTF8 high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            needed = 1;
            point = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            needed = 2;
            point = lead & 0x0F;
            // E0 needs a second byte of at least A0. ED allows at most 9F unless surrogates are
            // kept, so under Keep ED A0 80 decodes to U+D800.
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED && !keepSurrogates ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            needed = 3;
            point = lead & 0x07;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            // C0, C1, F5-FF and stray continuation bytes each become one U+FFFD and are consumed
            // alone.
            put(0xFFFD);
            continue;
        }
        // After the first continuation byte the range widens to 80-BF. The loop stops at the
        // input's end or at an out-of-range byte without consuming it, so E2 82 41 yields U+FFFD,
        // then 'A'.
        for (; needed > 0 && i < length && source[i] >= low && source[i] <= high; --needed, ++i) {
            point = (point << 6) | (source[i] & 0x3F);
            low = 0x80;
            high = 0xBF;
        }
        // A byte that does not continue the sequence starts the next one.
        put(needed == 0 ? point : 0xFFFD);
    }
    return units;
}

size_t encodeUTF8(const UTF16* source, size_t length, UTF8* target, LoneSurrogates surrogates)
{
    size_t bytes = 0;
    const auto put = [&](UTF8 byte) {
        if (target)
            target[bytes] = byte;
        ++bytes;
    };
    for (size_t i = 0; i < length; ++i) {
        UTF32 point = source[i];
        if (point < 0x80) {
            put(static_cast<UTF8>(point));
            continue;
        }
        if (point < 0x800) {
            put(static_cast<UTF8>(0xC0 | (point >> 6)));
            put(static_cast<UTF8>(0x80 | (point & 0x3F)));
            continue;
        }
        if (point >= kSurrogateHighStart && point <= kSurrogateLowEnd) {
            // Only a high surrogate followed by a low one forms a pair. D83D DE00 gives F0 9F 98
            // 80 and consumes both units.
            if (point <= kSurrogateHighEnd && i + 1 < length && source[i + 1] >= kSurrogateLowStart
                && source[i + 1] <= kSurrogateLowEnd) {
                point = 0x10000 + ((point - kSurrogateHighStart) << 10) + (source[i + 1] - kSurrogateLowStart);
                ++i;
                put(static_cast<UTF8>(0xF0 | (point >> 18)));
                put(static_cast<UTF8>(0x80 | ((point >> 12) & 0x3F)));
                put(static_cast<UTF8>(0x80 | ((point >> 6) & 0x3F)));
                put(static_cast<UTF8>(0x80 | (point & 0x3F)));
                continue;
            }
            // Under Keep a lone surrogate falls through to the three-byte form of its own value,
            // so U+D800 is written as ED A0 80.
            if (surrogates == LoneSurrogates::Replace)
                point = kReplacementCharacter;
        }
        put(static_cast<UTF8>(0xE0 | (point >> 12)));
        put(static_cast<UTF8>(0x80 | ((point >> 6) & 0x3F)));
        put(static_cast<UTF8>(0x80 | (point & 0x3F)));
    }
    return bytes;
}

size_t encodeUTF8(const UTF8* latin1, size_t length, UTF8* target)
{
    size_t bytes = 0;
    for (size_t i = 0; i < length; ++i) {
        const UTF8 c = latin1[i];
        if (c < 0x80) {
            if (target)
                target[bytes] = c;
            ++bytes;
        } else {
            if (target) {
                // Latin-1 bytes from 0x80 have top bits 10 or 11, so the lead byte is C2 or C3.
                // For example, 0xE9 becomes C3 A9.
                target[bytes] = static_cast<UTF8>(0xC0 | (c >> 6));
                target[bytes + 1] = static_cast<UTF8>(0x80 | (c & 0x3F));
            }
            bytes += 2;
        }
    }
    return bytes;
}

long utf8StringLength(const UTF8* text)
{
    if (text == nullptr)
        return 0;
    long count = 0;
    while (*text != 0) {
        // Five- and six-byte leads give lengths over four, which isLegalSequence refuses, so they
        // also make the answer 0.
        const int length = trailingBytes(*text) + 1;
        // A terminator inside the sequence fails the continuation-byte rule
        // before any byte past it is read.
        if (!isLegalSequence(text, length))
            return 0;
        text += length;
        ++count;
    }
    return count;
}

bool convertUTF8toWide(unsigned width, const std::string& source, char*& output, const UTF8*& errorCursor)
{
    const UTF8* begin = reinterpret_cast<const UTF8*>(source.data());
    const UTF8* end = begin + source.size();
    const UTF8* cursor = begin;
    ConversionResult result = ConversionResult::Ok;
    switch (width) {
    case 1:
        // Width 1 only validates, then copies the bytes unchanged. On failure the cursor already
        // sits on the bad sequence.
        if (!isLegalUTF8String(cursor, end)) {
            result = ConversionResult::SourceIllegal;
            break;
        }
        if (!source.empty()) {
            std::memcpy(output, source.data(), source.size());
            output += source.size();
        }
        break;
    case 2: {
        UTF16* target = reinterpret_cast<UTF16*>(output);
        // The target limit is source.size() units, the most that one unit per byte can need.
        // Output moves only on success, so a failure leaves it where it was.
        result = convertUTF8toUTF16(cursor, end, target, target + source.size(), ConversionMode::Strict);
        if (result == ConversionResult::Ok)
            output = reinterpret_cast<char*>(target);
        break;
    }
    case 4: {
        UTF32* target = reinterpret_cast<UTF32*>(output);
        result = convertUTF8toUTF32(cursor, end, target, target + source.size(), ConversionMode::Strict);
        if (result == ConversionResult::Ok)
            output = reinterpret_cast<char*>(target);
        break;
    }
    default:
        // An unknown width leaves cursor at begin, which becomes the reported error position.
        result = ConversionResult::SourceIllegal;
        break;
    }
    if (result != ConversionResult::Ok) {
        errorCursor = cursor;
        return false;
    }
    return true;
}

bool convertUTF16StringToUTF8(const std::u16string& source, std::string& output)
{
    if (source.empty())
        return true;
    std::u16string swapped;
    const UTF16* begin = source.data();
    const UTF16* end = begin + source.size();
    // A leading U+FFFE means the units arrive byte-swapped. All of them are swapped into a copy,
    // after which the first unit reads U+FEFF and is dropped below like any byte-order mark.
    if (*begin == kByteOrderMarkSwapped) {
        swapped.reserve(source.size());
        for (UTF16 unit : source)
            swapped.push_back(static_cast<UTF16>(((unit & 0xFF) << 8) | (unit >> 8)));
        begin = swapped.data();
        end = begin + swapped.size();
    }
    if (*begin == kByteOrderMark)
        ++begin;

    output.resize(source.size() * 4 + 1);
    UTF8* target = reinterpret_cast<UTF8*>(output.data());
    UTF8* const targetStart = target;
    const ConversionResult result
        = convertUTF16toUTF8(begin, end, target, targetStart + output.size(), ConversionMode::Strict);
    if (result != ConversionResult::Ok) {
        output.clear();
        return false;
    }
    output.resize(static_cast<size_t>(target - targetStart));
    return true;
}

bool utf8ToUtf16(const std::string& utf8, std::u16string& output)
{
    if (utf8.empty()) {
        output.clear();
        return true;
    }
    // One unit per byte always suffices; the spare zero unit ends the result.
    std::unique_ptr<UTF16[]> scratch(new UTF16[utf8.size() + 1]());
    char* cursor = reinterpret_cast<char*>(scratch.get());
    const UTF8* errorCursor = nullptr;
    if (!convertUTF8toWide(2, utf8, cursor, errorCursor))
        return false;
    // Assigning from a pointer stops at the first zero unit: the spare unit for a text without
    // U+0000, or an earlier one for a text that holds it.
    output.assign(scratch.get());
    return true;
}

bool utf16ToUtf8(const std::u16string& utf16, std::string& output)
{
    if (utf16.empty()) {
        output.clear();
        return true;
    }
    return convertUTF16StringToUTF8(utf16, output);
}

long getUTF8CharacterCount(const std::string& utf8)
{
    // c_str supplies the terminator that utf8StringLength walks to, so a zero byte inside the
    // string ends the count.
    return utf8StringLength(reinterpret_cast<const UTF8*>(utf8.c_str()));
}

UTF16* utf8ToUtf16Array(const char* text, int /*length*/, int* size)
{
    if (text == nullptr)
        return nullptr;
    std::u16string converted;
    // text becomes a std::string up to its first zero byte, which is why length is not needed.
    if (!utf8ToUtf16(text, converted))
        return nullptr;
    UTF16* result = new UTF16[converted.size() + 1];
    std::copy(converted.begin(), converted.end(), result);
    result[converted.size()] = 0;
    if (size != nullptr)
        *size = static_cast<int>(converted.size());
    return result;
}

char* utf16ArrayToUtf8(const UTF16* array, int length)
{
    if (array == nullptr)
        return nullptr;
    std::u16string source;
    if (length < 0)
        source.assign(array);
    else
        source.assign(array, static_cast<size_t>(length));
    std::string converted;
    if (!utf16ToUtf8(source, converted))
        return nullptr;
    char* result = new char[converted.size() + 1];
    std::memcpy(result, converted.c_str(), converted.size() + 1);
    return result;
}

int lastIndexNotChar16(const std::vector<UTF16>& units, UTF16 unit)
{
    // Walks from the end. For {'a', 'b', ' ', ' '} with ' ', the answer is 1.
    for (size_t i = units.size(); i > 0; --i) {
        if (units[i - 1] != unit)
            return static_cast<int>(i - 1);
    }
    return -1;
}

bool isUnicodeWhiteSpace(UTF16 unit)
{
    return (unit >= 0x0009 && unit <= 0x000D) || unit == 0x0020 || unit == 0x0085 || unit == 0x00A0 || unit == 0x1680
        || (unit >= 0x2000 && unit <= 0x200A) || unit == 0x2028 || unit == 0x2029 || unit == 0x202F || unit == 0x205F
        || unit == 0x3000;
}

bool isCJKCharacter(UTF16 unit)
{
    return (unit >= 0x4E00 && unit <= 0x9FBF) // unified ideographs
        || (unit >= 0x2E80 && unit <= 0x2FDF) // radicals
        || (unit >= 0x2FF0 && unit <= 0x30FF) // description characters, punctuation, kana
        || (unit >= 0x3100 && unit <= 0x31BF) // bopomofo, hangul compatibility jamo, kanbun
        || (unit >= 0x31C0 && unit <= 0x4DFF) // strokes to extension A
        || (unit >= 0xAC00 && unit <= 0xD7AF) // hangul syllables
        || (unit >= 0xF900 && unit <= 0xFAFF) // compatibility ideographs
        || (unit >= 0xFE30 && unit <= 0xFE4F); // compatibility forms
}

void trimTrailingSpaces16(std::vector<UTF16>& units)
{
    // The early return skips the scan when nothing trails. Otherwise keep drops back over the run,
    // and one resize cuts it.
    if (units.empty() || !isUnicodeWhiteSpace(units.back()))
        return;
    size_t keep = units.size();
    while (keep > 0 && isUnicodeWhiteSpace(units[keep - 1]))
        --keep;
    units.resize(keep);
}

} // namespace calyx
