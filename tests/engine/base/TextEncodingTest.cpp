/*
 * Tests of the text helpers. They cover atofKeep7Decimals; UTF-8 legality checks and character
 * counts; UTF-8 to UTF-16 and wide conversions with their cursors and results; a replacing decoder
 * and an encoder with a choice for lone surrogates; owned-array converters; and UTF-16
 * white-space, CJK and trimming helpers. Most tests are tables of input and expected output.
 * Several use exact-size buffers, so under the address sanitizer a read past the end fails the
 * test.
 */
#include "engine/base/TextEncoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace calyx;

namespace {

using Units = std::vector<UTF8>;

// Builds a string from byte values, so sequences with NUL or high bytes can be written as numbers.
std::string bytes(std::initializer_list<int> list)
{
    std::string text;
    for (int b : list)
        text.push_back(static_cast<char>(b));
    return text;
}

} // namespace

// Each text must read as atof reads it after a cut seven digits past the decimal point; for
// example, "3.123456789" becomes 3.1234567, and a hexadecimal "0x10" still reads as 16.
TEST(AtofKeep7Decimals, CutsAfterSevenDecimalsAndReadsLikeAtof)
{
    struct {
        const char* text;
        double value;
    } cases[] = {
        { "3.123456789", 3.1234567 },
        { "12", 12.0 },
        { "-0.5", -0.5 },
        { "  2.5e2", 250.0 },
        // The cut also drops an exponent that comes after the seventh decimal.
        { "1.123456789e3", 1.1234567 },
        { "0x10", 16.0 },
        { "abc", 0.0 },
        { "", 0.0 },
        // A comma is never a decimal point, whatever the locale.
        { "1,5", 1.0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(atofKeep7Decimals(c.text), c.value) << c.text;
    // A null text reads as 0.
    EXPECT_EQ(atofKeep7Decimals(nullptr), 0.0);
    // "inf" reads as infinity, as the standard conversion reads it.
    EXPECT_TRUE(std::isinf(atofKeep7Decimals("inf")));
}

// Only the first 255 characters are kept before the cut and the reading, so a longer number is
// truncated there.
TEST(AtofKeep7Decimals, ReadsOnlyTheFirst255Characters)
{
    // 255 digits make the number; the 256th is ignored.
    const std::string digits = "1" + std::string(254, '0') + "9";
    // digits has 256 characters, "1", 254 zeros and "9"; the first 255 read as 1e254.
    EXPECT_DOUBLE_EQ(atofKeep7Decimals(digits.c_str()), 1e254);
    // A point too late for the cut: the number is whatever fits in 255 characters.
    const std::string late = std::string(250, '1') + ".123456789";
    // late has its point at index 250, so only four decimals fit in 255 characters, fewer than the
    // seven the cut keeps.
    EXPECT_DOUBLE_EQ(atofKeep7Decimals(late.c_str()), std::stod(late.substr(0, 255)));
}

// Each sequence is checked three ways: as one sequence, as a string through a cursor, and inside
// "ab" and "cd". In the last check an illegal sequence makes the whole count 0, while a legal one
// counts as a single character, giving 5.
TEST(Utf8Legality, SequencesTable)
{
    struct {
        std::string sequence;
        bool legal;
    } cases[] = {
        { "a", true }, { bytes({ 0xC2, 0xA9 }), true }, { bytes({ 0xE2, 0x82, 0xAC }), true },
        { bytes({ 0xED, 0x9F, 0xBF }), true }, { bytes({ 0xF0, 0x9F, 0x98, 0x80 }), true },
        { bytes({ 0xF4, 0x8F, 0xBF, 0xBF }), true }, { bytes({ 0x80 }), false }, // lone continuation byte
        { bytes({ 0xC0, 0x80 }), false }, // over-long zero
        { bytes({ 0xC1, 0xBF }), false }, { bytes({ 0xE0, 0x9F, 0x80 }), false }, // over-long three-byte form
        { bytes({ 0xED, 0xA0, 0x80 }), false }, // encoded surrogate
        { bytes({ 0xF0, 0x8F, 0x80, 0x80 }), false }, // over-long four-byte form
        { bytes({ 0xF4, 0x90, 0x80, 0x80 }), false }, // past U+10FFFF
        { bytes({ 0xF5, 0x80, 0x80, 0x80 }), false }, { bytes({ 0xF8, 0x88, 0x80, 0x80, 0x80 }), false },
        { bytes({ 0xC3, 0x41 }), false }, // trailer out of range
        { bytes({ 0xE2, 0x82 }), false }, // cut short
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.sequence));
        // Exact-size copies: a check that reads past the sequence shows up
        // under the address sanitizer.
        Units exact(c.sequence.begin(), c.sequence.end());
        EXPECT_EQ(isLegalUTF8Sequence(exact.data(), static_cast<long>(exact.size())), c.legal);

        const UTF8* cursor = exact.data();
        EXPECT_EQ(isLegalUTF8String(cursor, exact.data() + exact.size()), c.legal);
        // The cursor moves to the end on success and stays at the start on failure.
        EXPECT_EQ(cursor, c.legal ? exact.data() + exact.size() : exact.data());

        const std::string text = "ab" + c.sequence + "cd";
        EXPECT_EQ(getUTF8CharacterCount(text), c.legal ? 5 : 0);
    }
    // A null pointer is never legal, whatever the length.
    EXPECT_FALSE(isLegalUTF8Sequence(nullptr, 4));
}

TEST(Utf8Legality, CharacterCountStopsAtTheTerminator)
{
    EXPECT_EQ(getUTF8CharacterCount(""), 0);
    // Counts characters, not bytes: multi-byte sequences each count once, giving 8.
    EXPECT_EQ(getUTF8CharacterCount("h\xC3\xA9llo \xE2\x82\xAC\xF0\x9F\x98\x80"), 8);
    EXPECT_EQ(utf8StringLength(nullptr), 0);
    // A four-byte lead right before the terminator, in a buffer that ends there.
    Units cut = { 'a', 0xF0, 0 };
    // The four-byte lead has only the terminator after it, so utf8StringLength must stop there and
    // report 0 rather than read past the buffer.
    EXPECT_EQ(utf8StringLength(cut.data()), 0);
    // The illegal byte after legal characters still gives 0, not their count.
    EXPECT_EQ(getUTF8CharacterCount("abc\xFF"), 0);
}

// On failure, each cursor stays where the failing sequence starts, and everything before it has
// already been converted.
TEST(Utf8ToUtf16, CursorsStopOnTheFaultySequence)
{
    // "a" + U+1F600 + "b": the pair needs two units of room.
    const Units source = { 'a', 0xF0, 0x9F, 0x98, 0x80, 'b' };
    UTF16 out[4] = {};
    const UTF8* in = source.data();
    UTF16* target = out;
    // Room for two units: 'a' takes one and the pair needs two, so conversion stops with
    // TargetExhausted, and in and target each move one past 'a'.
    EXPECT_EQ(convertUTF8toUTF16(in, source.data() + source.size(), target, out + 2, ConversionMode::Strict),
        ConversionResult::TargetExhausted);
    EXPECT_EQ(in, source.data() + 1);
    EXPECT_EQ(target, out + 1);

    in = source.data();
    target = out;
    EXPECT_EQ(convertUTF8toUTF16(in, source.data() + source.size(), target, out + 4, ConversionMode::Strict),
        ConversionResult::Ok);
    EXPECT_EQ(std::u16string(out, 4), u"a\U0001F600b");

    // Input that ends inside a sequence.
    const Units cut = { 'x', 0xE2, 0x82 };
    in = cut.data();
    target = out;
    // The input ends inside a sequence, giving SourceExhausted, with in left on that sequence's
    // lead byte.
    EXPECT_EQ(convertUTF8toUTF16(in, cut.data() + cut.size(), target, out + 4, ConversionMode::Strict),
        ConversionResult::SourceExhausted);
    EXPECT_EQ(in, cut.data() + 1);

    const Units illegal = { 'x', 0xED, 0xA0, 0x80 };
    in = illegal.data();
    target = out;
    // An encoded surrogate is SourceIllegal even in Lenient mode, and in stays on its first byte.
    EXPECT_EQ(convertUTF8toUTF16(in, illegal.data() + illegal.size(), target, out + 4, ConversionMode::Lenient),
        ConversionResult::SourceIllegal);
    EXPECT_EQ(in, illegal.data() + 1);
}

TEST(Utf8ToUtf16, StringHelpers)
{
    std::u16string out = u"keep";
    // utf8ToUtf16 replaces out on success, including the four-byte character as a pair.
    EXPECT_TRUE(utf8ToUtf16("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", out));
    EXPECT_EQ(out, u"a\u00E9\u20AC\U0001F600");

    out = u"keep";
    // On failure, out keeps its previous text "keep".
    EXPECT_FALSE(utf8ToUtf16("ab\xC0\x80", out));
    EXPECT_EQ(out, u"keep");
    EXPECT_TRUE(utf8ToUtf16("", out));
    EXPECT_TRUE(out.empty());

    // Width 4 and the error cursor of the wide converter.
    const std::string text = "z\xF0\x9F\x98\x80";
    // One element per byte is always enough room, since each code point takes at least one byte.
    std::vector<UTF32> wide(text.size());
    char* cursor = reinterpret_cast<char*>(wide.data());
    const UTF8* error = nullptr;
    // Width 4 writes UTF-32 units; the cursor ends past the two units written.
    ASSERT_TRUE(convertUTF8toWide(4, text, cursor, error));
    EXPECT_EQ(cursor, reinterpret_cast<char*>(wide.data() + 2));
    EXPECT_EQ(wide[1], U'\U0001F600');
    const std::string bad = "ok\xED\xA0\x80";
    cursor = reinterpret_cast<char*>(wide.data());
    // For every width, failure sets error to the first byte of the illegal sequence, two bytes in,
    // after "ok".
    for (unsigned width : { 1u, 2u, 4u }) {
        error = nullptr;
        EXPECT_FALSE(convertUTF8toWide(width, bad, cursor, error)) << width;
        EXPECT_EQ(error, reinterpret_cast<const UTF8*>(bad.data()) + 2) << width;
    }
}

TEST(Utf8ToUtf16, ReplacingDecoderReadsAsBrowsersDo)
{
    // Each maximal part that cannot be completed is one U+FFFD; the byte that
    // broke a sequence off starts the next one.
    struct Case {
        std::string in;
        std::u16string out;
    };
    const Case cases[] = {
        { "plain", u"plain" },
        { "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"a\u00E9\u20AC\U0001F600" },
        { "a\xFF\x62", u"a\uFFFDb" },
        { "\x80\xBF", u"\uFFFD\uFFFD" }, // continuation bytes alone
        { "\xC0\x80", u"\uFFFD\uFFFD" }, // over-long: C0 starts nothing
        { "\xE2\x82(", u"\uFFFD(" }, // cut short: one for the well-formed start
        { "\xE2\x82", u"\uFFFD" }, // cut short by the end
        { "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD" }, // an encoded surrogate
        { "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD" }, // past U+10FFFF
        { "\xF0\x9F\x98\xC3\xA9", u"\uFFFD\u00E9" },
        { "caf\xE9 au lait", u"caf\uFFFD au lait" }, // Latin-1 text
        { bytes({ 'a', 0, 'b' }), std::u16string(u"a\0b", 3) },
    };
    for (const Case& c : cases) {
        const auto* source = reinterpret_cast<const UTF8*>(c.in.data());
        // A first call with a null output counts the units, and a second call fills a buffer of
        // that size; both must give the same count.
        const size_t units = decodeUTF8Replacing(source, c.in.size(), nullptr);
        std::u16string out(units, u'?');
        EXPECT_EQ(decodeUTF8Replacing(source, c.in.size(), out.data()), units);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

// With LoneSurrogates::Keep, an encoded surrogate decodes to its single unit instead of three
// U+FFFD, and a low-then-high order stays two units rather than a pair. A cut-short sequence and
// other bad bytes are still replaced.
TEST(Utf8ToUtf16, KeptSurrogatesReadBackFromTheirOwnBytes)
{
    struct Case {
        std::string in;
        std::u16string out;
    };
    const Case cases[] = {
        { "x\xED\xA0\x80y", std::u16string { 'x', 0xD800, 'y' } },
        { "\xED\xBF\xBF", std::u16string { 0xDFFF } },
        { "\xED\xB0\x80\xED\xA0\x80", std::u16string { 0xDC00, 0xD800 } },
        { "\xED\xA0", u"\uFFFD" }, // cut short, as in any sequence
        { "\xED\x9F\xBF", u"\uD7FF" },
        { "a\xFF\x62", u"a\uFFFDb" },
    };
    for (const Case& c : cases) {
        const auto* source = reinterpret_cast<const UTF8*>(c.in.data());
        const size_t units = decodeUTF8Replacing(source, c.in.size(), nullptr, LoneSurrogates::Keep);
        std::u16string out(units, u'?');
        EXPECT_EQ(decodeUTF8Replacing(source, c.in.size(), out.data(), LoneSurrogates::Keep), units);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(Utf16ToUtf8, EncoderKeepsEveryUnit)
{
    // NULs are units like any other; a lone surrogate is U+FFFD or, kept,
    // its own three bytes; a pair is always four bytes.
    struct Case {
        std::u16string in;
        std::string replaced;
        std::string kept;
    };
    const Case cases[] = {
        { std::u16string(u"a\0b", 3), std::string("a\0b", 3), std::string("a\0b", 3) },
        { std::u16string(u"\0", 1), std::string(1, '\0'), std::string(1, '\0') },
        { u"\u00E9\u07FF\u0800\uFFFF", "\xC3\xA9\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF",
            "\xC3\xA9\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF" },
        { u"\U0001F600", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80" },
        { std::u16string { 'a', 0xD83D }, "a\xEF\xBF\xBD", "a\xED\xA0\xBD" },
        { std::u16string { 0xDE00, 'a' },
            "\xEF\xBF\xBD"
            "a",
            "\xED\xB8\x80"
            "a" },
        { std::u16string { 0xDC00, 0xD800 }, "\xEF\xBF\xBD\xEF\xBF\xBD", "\xED\xB0\x80\xED\xA0\x80" },
        { std::u16string { 0xD83D, 0xD83D, 0xDE00 }, "\xEF\xBF\xBD\xF0\x9F\x98\x80", "\xED\xA0\xBD\xF0\x9F\x98\x80" },
    };
    for (const Case& c : cases) {
        for (const LoneSurrogates mode : { LoneSurrogates::Replace, LoneSurrogates::Keep }) {
            const std::string& expected = mode == LoneSurrogates::Keep ? c.kept : c.replaced;
            // Counting with a null output, then writing, must give the same byte count, in both
            // modes.
            const size_t bytes = encodeUTF8(c.in.data(), c.in.size(), nullptr, mode);
            std::string out(bytes, '?');
            EXPECT_EQ(encodeUTF8(c.in.data(), c.in.size(), reinterpret_cast<UTF8*>(out.data()), mode), bytes);
            EXPECT_EQ(out, expected);
            // Kept, the bytes decode to the very units.
            if (mode == LoneSurrogates::Keep) {
                const auto* source = reinterpret_cast<const UTF8*>(out.data());
                std::u16string back(decodeUTF8Replacing(source, out.size(), nullptr, mode), u'?');
                decodeUTF8Replacing(source, out.size(), back.data(), mode);
                EXPECT_EQ(back, c.in);
            }
        }
    }
    // Latin-1: one or two bytes a character.
    const std::string latin1("a\0\xE9\xFF", 4);
    // Given UTF8 units, encodeUTF8 reads each byte as one character, so bytes below 0x80 stay one
    // byte and others become two, as the expected text shows.
    std::string out(encodeUTF8(reinterpret_cast<const UTF8*>(latin1.data()), latin1.size(), nullptr), '?');
    encodeUTF8(reinterpret_cast<const UTF8*>(latin1.data()), latin1.size(), reinterpret_cast<UTF8*>(out.data()));
    EXPECT_EQ(out, std::string("a\0\xC3\xA9\xC3\xBF", 6));
}

// utf16ToUtf8 drops a leading byte order mark, and a swapped mark makes it swap every unit that
// follows. An unpaired surrogate fails and leaves out empty, and a lone mark gives an empty
// success.
TEST(Utf16ToUtf8, ByteOrderMarksAndSurrogates)
{
    struct {
        std::u16string source;
        bool ok;
        std::string utf8;
    } cases[] = {
        { u"\uFEFFhi", true, "hi" },
        // Swapped order: 0x6800 is 'h' read the other way round.
        { std::u16string { 0xFFFE, 0x6800, 0xAC20 }, true, "h\xE2\x82\xAC" },
        { u"\U0001F600", true, "\xF0\x9F\x98\x80" },
        { u"\u00E9\u0800", true, "\xC3\xA9\xE0\xA0\x80" },
        { std::u16string { 'a', 0xD83D }, false, "" }, // lone high surrogate at the end
        { std::u16string { 'a', 0xD83D, 'b' }, false, "" }, // high surrogate without its pair
        { std::u16string { 0xDE00, 'a' }, false, "" }, // lone low surrogate
        { std::u16string { 0xFEFF }, true, "" },
    };
    for (const auto& c : cases) {
        std::string out = "previous";
        EXPECT_EQ(utf16ToUtf8(c.source, out), c.ok) << testing::PrintToString(c.utf8);
        EXPECT_EQ(out, c.utf8);
    }
    std::string out = "previous";
    EXPECT_TRUE(utf16ToUtf8(u"", out));
    EXPECT_TRUE(out.empty());
    out = "previous";
    // Unlike utf16ToUtf8, convertUTF16StringToUTF8 succeeds on empty input without touching out.
    EXPECT_TRUE(convertUTF16StringToUTF8(u"", out));
    EXPECT_EQ(out, "previous");

    // Lenient mode writes a lone surrogate as it is; cursors stop on a full target.
    const std::u16string lone = { 0xDC00, 'x' };
    UTF8 buffer[4];
    const UTF16* in = lone.data();
    UTF8* target = buffer;
    // Lenient mode writes the lone low surrogate as its own three bytes, then 'x', filling all
    // four bytes.
    EXPECT_EQ(
        convertUTF16toUTF8(in, lone.data() + 2, target, buffer + 4, ConversionMode::Lenient), ConversionResult::Ok);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "\xED\xB0\x80x");
    in = lone.data();
    target = buffer;
    // Two bytes are too few for the surrogate's three, so nothing is written and both cursors stay
    // at the start.
    EXPECT_EQ(convertUTF16toUTF8(in, lone.data() + 2, target, buffer + 2, ConversionMode::Lenient),
        ConversionResult::TargetExhausted);
    EXPECT_EQ(in, lone.data());
    EXPECT_EQ(target, buffer);
}

TEST(Utf16Arrays, OwnedArraysAndSizes)
{
    int size = -1;
    // The caller owns the returned array, which is terminated so it reads as a C string; size gets
    // the 2 units, even though the length 99 runs past the text.
    std::unique_ptr<UTF16[]> units(utf8ToUtf16Array("a\xE2\x82\xAC", 99, &size));
    ASSERT_NE(units, nullptr);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(std::u16string(units.get()), u"a\u20AC");
    EXPECT_EQ(utf8ToUtf16Array(nullptr, 0, &size), nullptr);
    // Illegal input gives nullptr, and a null size pointer is accepted.
    EXPECT_EQ(utf8ToUtf16Array("\xFF", 1, nullptr), nullptr);

    const UTF16 source[] = { 'h', 0xE9, 'y', 0, 'z' };
    // Length -1 converts up to the first 0 unit, so 'z' is dropped; lengths 2 and 0 take exactly
    // that many units, and 0 gives an empty string.
    std::unique_ptr<char[]> all(utf16ArrayToUtf8(source, -1));
    ASSERT_NE(all, nullptr);
    EXPECT_STREQ(all.get(), "h\xC3\xA9y");
    std::unique_ptr<char[]> two(utf16ArrayToUtf8(source, 2));
    EXPECT_STREQ(two.get(), "h\xC3\xA9");
    std::unique_ptr<char[]> none(utf16ArrayToUtf8(source, 0));
    EXPECT_STREQ(none.get(), "");
    EXPECT_EQ(utf16ArrayToUtf8(nullptr, 3), nullptr);
    const UTF16 lone[] = { 0xD800, 0 };
    // A lone surrogate fails the whole conversion with nullptr rather than a partial string.
    EXPECT_EQ(utf16ArrayToUtf8(lone, -1), nullptr);
}

TEST(Utf16Helpers, WhiteSpaceCJKAndTrimming)
{
    for (int unit : { 0x09, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000 })
        EXPECT_TRUE(isUnicodeWhiteSpace(static_cast<UTF16>(unit))) << std::hex << unit;
    // Control characters next to the white-space range, the zero-width space, U+180E and the byte
    // order mark are not white space.
    for (int unit : { 0x08, 0x0E, 0x61, 0x180E, 0x200B, 0x1FFF, 0xFEFF })
        EXPECT_FALSE(isUnicodeWhiteSpace(static_cast<UTF16>(unit))) << std::hex << unit;

    for (int unit : { 0x4E00, 0x9FBF, 0x2E80, 0x2FDF, 0x2FF0, 0x30FF, 0x3100, 0x31BF, 0x31C0, 0x4DFF, 0xAC00, 0xD7AF,
             0xF900, 0xFAFF, 0xFE30, 0xFE4F })
        EXPECT_TRUE(isCJKCharacter(static_cast<UTF16>(unit))) << std::hex << unit;
    // Units just outside each CJK range, and plain 'A', are not CJK.
    for (int unit : { 0x2E7F, 0x2FE0, 0x9FC0, 0xABFF, 0xD7B0, 0xF8FF, 0xFB00, 0xFE2F, 0xFE50, 0x41 })
        EXPECT_FALSE(isCJKCharacter(static_cast<UTF16>(unit))) << std::hex << unit;

    // trimTrailingSpaces16 drops trailing white space of any kind in place, including U+3000 and a
    // newline, and keeps leading and inner spaces; an empty vector stays empty.
    struct {
        std::vector<UTF16> in, out;
    } trims[] = {
        { { ' ' }, {} },
        { { 'a', ' ', 'b' }, { 'a', ' ', 'b' } },
        { { 'a', ' ', 0x3000, '\n' }, { 'a' } },
        { {}, {} },
        { { ' ', 'b' }, { ' ', 'b' } },
    };
    for (auto& t : trims) {
        trimTrailingSpaces16(t.in);
        EXPECT_EQ(t.in, t.out);
    }

    // lastIndexNotChar16 gives the index of the last element unequal to the character, or -1 when
    // every element equals it or the vector is empty.
    EXPECT_EQ(lastIndexNotChar16({ 'a', ' ', ' ' }, ' '), 0);
    EXPECT_EQ(lastIndexNotChar16({ ' ', 'b' }, ' '), 1);
    EXPECT_EQ(lastIndexNotChar16({ ' ', ' ' }, ' '), -1);
    EXPECT_EQ(lastIndexNotChar16({}, ' '), -1);
}
