/*
 * Checks that the bitmap-font description parser reads the same font from its text form and its
 * binary form, survives truncated and malformed input, and lets FontFNT, its atlas and the atlas
 * registry place, kern and share its characters. The text form is a literal string. The binary
 * form is built by small little-endian helpers: a four-byte header, then blocks made of a type
 * byte, a 32-bit size and that many bytes. Every file is written into the fixture's temporary
 * folder, so atlas names are checked against temp.path().
 */
#include "engine/text/BMFontConfiguration.h"

#include "FontTestSupport.h"
#include "engine/text/FontAtlas.h"
#include "engine/text/FontFNT.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace calyx {
namespace {

// Three characters and two kerning pairs. The A width of 20.5 checks that fractional widths
// survive, and the 8364 line has no page field. The extra blanks after id=66 and the missing final
// newline check that line splitting is tolerant.
const std::string kTextFont = "info face=\"Test\" size=32 bold=0 padding=1,2,3,4 spacing=1,1\r\n"
                              "common lineHeight=36 base=29 scaleW=256 scaleH=256 pages=1 packed=0\r\n"
                              "page id=0 file=\"glyphs.png\"\r\n"
                              "chars count=3\r\n"
                              "char id=65 x=64 y=32 width=20.5 height=24 xoffset=-1 yoffset=5 xadvance=21 page=0\r\n"
                              "char id=66   x=0 y=0 width=18 height=24 xoffset=2 yoffset=5 xadvance=19 page=0\r\n"
                              "char id=8364 x=100 y=0 width=10 height=10 xoffset=0 yoffset=0 xadvance=12\r\n"
                              "kernings count=2\r\n"
                              "kerning first=65 second=66 amount=-3\r\n"
                              "kerning first=66 second=65 amount=2";

// Little-endian helpers for the binary form.
void put16(std::string& out, unsigned value)
{
    // Low byte first, so put16(out, 0x1234) appends 0x34 and then 0x12. Bits above 0xFFFF are
    // dropped.
    out += char(value & 0xFF);
    out += char((value >> 8) & 0xFF);
}
// Writes two 16-bit halves, low half first, so 0x00010041 becomes the bytes 41 00 01 00.
void put32(std::string& out, uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}
// A block is one type byte and a 32-bit size before the data, so a 15-byte payload becomes 20
// bytes.
std::string block(int type, const std::string& data)
{
    std::string out(1, char(type));
    put32(out, uint32_t(data.size()));
    return out + data;
}
// One 20-byte character record: a 32-bit id, seven 16-bit fields and two trailing zero bytes.
// Signed offsets and the advance are masked to 16 bits, so -1 is written as 0xFFFF and passes only
// if the parser reads it back as signed.
std::string charRecord(uint32_t id, unsigned x, unsigned y, unsigned w, unsigned h, int xo, int yo, int adv)
{
    std::string r;
    put32(r, id);
    put16(r, x);
    put16(r, y);
    put16(r, w);
    put16(r, h);
    put16(r, unsigned(xo) & 0xFFFF);
    put16(r, unsigned(yo) & 0xFFFF);
    put16(r, unsigned(adv) & 0xFFFF);
    return r + std::string(2, '\0');
}
// A 10-byte kerning record made of two full 32-bit codes and a 16-bit amount, so astral codes
// reach the parser intact.
std::string kerningRecord(uint32_t first, uint32_t second, int amount)
{
    std::string r;
    put32(r, first);
    put32(r, second);
    put16(r, unsigned(amount) & 0xFFFF);
    return r;
}

std::string binaryFont(int kerningPairs = 1)
{
    // Fourteen info bytes with padding in bytes 7 to 10. The first test reads these back as top 1,
    // right 2, bottom 3 and left 4.
    std::string info(14, '\0');
    info[7] = 1, info[8] = 2, info[9] = 3, info[10] = 4;
    std::string common;
    // The common block starts with the line height 36 and is padded to 15 bytes.
    put16(common, 36);
    common += std::string(13, '\0');
    std::string kernings;
    // Pair i kerns 65 with 66 + i by -3 - i, so every pair gets its own key. Pair 0 matches the
    // text form's A-B amount of -3.
    for (int i = 0; i < kerningPairs; ++i)
        kernings += kerningRecord(65, 66 + i, -3 - i);
    // The page name keeps its terminating zero byte. The unknown type-9 block between the
    // characters and the kernings shows that unknown blocks are skipped, and the truncation test
    // uses it to find where the characters end.
    return std::string("BMF\x03", 4) + block(1, info) + block(2, common) + block(3, std::string("glyphs.png\0", 11))
        + block(4, charRecord(65, 64, 32, 20, 24, -1, 5, 21) + charRecord(66, 0, 0, 18, 24, 2, 5, 19))
        + block(9, "unknown block") + block(5, kernings);
}

class BMFontTest : public test::FontFixture {
protected:
    BMFontConfiguration* parse(const std::string& name, const std::string& bytes)
    {
        // Writes the bytes under the temporary folder and parses the written path, so relative
        // page names resolve against the file's own folder.
        return BMFontConfiguration::create(temp.write(name, bytes));
    }
};

TEST_F(BMFontTest, TextAndBinaryFormsReadTheSameFont)
{
    for (const std::string& bytes : { kTextFont, binaryFont() }) {
        // Labels failures with the first three bytes, which differ between the two forms.
        SCOPED_TRACE(bytes.substr(0, 3));
        BMFontConfiguration* config = parse("fonts/test.fnt", bytes);
        ASSERT_NE(config, nullptr);
        EXPECT_EQ(config->getCommonHeight(), 36);
        EXPECT_EQ(config->getPadding().top, 1);
        EXPECT_EQ(config->getPadding().right, 2);
        EXPECT_EQ(config->getPadding().bottom, 3);
        EXPECT_EQ(config->getPadding().left, 4);
        // The page file resolves next to the description, inside its fonts folder.
        EXPECT_EQ(config->getAtlasName(), temp.path() + "fonts/glyphs.png");
        const BMFontCharacter* a = config->findCharacter(65);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->rect.origin.x, 64);
        EXPECT_EQ(a->rect.origin.y, 32);
        EXPECT_EQ(a->rect.size.height, 24);
        EXPECT_EQ(a->xOffset, -1);
        EXPECT_EQ(a->yOffset, 5);
        EXPECT_EQ(a->xAdvance, 21);
        EXPECT_EQ(config->getCharacters().front().id, 65u);
        EXPECT_EQ(config->getKernings().at(BMFontConfiguration::kerningKey(65, 66)), -3);
    }
    // CRLF line ends, the "chars count" line, extra blanks and a last line
    // without a newline.
    BMFontConfiguration* text = parse("text.fnt", kTextFont);
    EXPECT_EQ(text->getCharacters().size(), 3u);
    // Character 8364 is kept even though its line gives no page.
    EXPECT_EQ(text->getCharacterSet().count(8364), 1u);
    // Only the text form can carry a fractional width; the binary record holds whole pixels.
    EXPECT_EQ(text->findCharacter(65)->rect.size.width, 20.5f);
    EXPECT_EQ(text->findCharacter(66)->rect.size.width, 18);
    EXPECT_EQ(text->getKernings().at(BMFontConfiguration::kerningKey(66, 65)), 2);

    // Ten-byte kerning records: one per ten bytes.
    BMFontConfiguration* four = parse("four.fnt", binaryFont(4));
    // A 40-byte kerning block yields exactly four pairs.
    EXPECT_EQ(four->getKernings().size(), 4u);
}

// Pairs with codes above 0xFFFF are pairs of their own, in both forms: none
// of them takes the place of another that shares its low bits.
TEST_F(BMFontTest, KerningPairsKeepBothCodesWhole)
{
    struct Pair {
        uint32_t first;
        uint32_t second;
        int amount;
    } pairs[] = { { 65, 66, -3 }, { 0x10041, 66, 7 }, { 65, 0x10042, 5 }, { 0x1F600, 0x1F601, -9 } };
    // A minimal text font with no info or chars lines, only what the kernings need.
    std::string text = "common lineHeight=36\npage id=0 file=\"glyphs.png\"\n";
    std::string records;
    for (const Pair& pair : pairs) {
        text += "kerning first=" + std::to_string(pair.first) + " second=" + std::to_string(pair.second)
            + " amount=" + std::to_string(pair.amount) + "\n";
        records += kerningRecord(pair.first, pair.second, pair.amount);
    }
    std::string common;
    put16(common, 36);
    common += std::string(13, '\0');
    // The binary twin of the same pairs, with no info, page or character blocks.
    const std::string binary = std::string("BMF\x03", 4) + block(2, common) + block(5, records);
    for (const std::string& bytes : { text, binary }) {
        SCOPED_TRACE(bytes.substr(0, 3));
        BMFontConfiguration* config = parse("astral.fnt", bytes);
        ASSERT_NE(config, nullptr);
        // Codes 0x10041 and 65 share the low bits 0x41, so four entries prove that no pair
        // collapsed onto another.
        EXPECT_EQ(config->getKernings().size(), 4u);
        for (const Pair& pair : pairs) {
            const auto found = config->getKernings().find(BMFontConfiguration::kerningKey(pair.first, pair.second));
            ASSERT_NE(found, config->getKernings().end()) << pair.first << " " << pair.second;
            EXPECT_EQ(found->second, pair.amount) << pair.first << " " << pair.second;
        }
    }
}

// Every prefix of both forms parses without reading past the bytes (the
// sanitizer build checks) and keeps only what was complete.
TEST_F(BMFontTest, TruncatedFilesKeepWhatWasComplete)
{
    const std::string binary = binaryFont(2);
    // The position where the characters block ends, because the unknown block's type byte follows
    // it directly.
    const size_t charsEnd = binary.find(std::string(1, '\x09')); // the unknown block follows the chars
    for (size_t length = 0; length <= binary.size(); ++length) {
        SCOPED_TRACE(length);
        BMFontConfiguration* config = parse("cut.fnt", binary.substr(0, length));
        // An empty file is the one prefix that yields no configuration at all.
        if (length == 0) {
            EXPECT_EQ(config, nullptr);
            continue;
        }
        ASSERT_NE(config, nullptr);
        // A block cut short ends parsing: the characters come all or none.
        const size_t chars = config->getCharacters().size();
        EXPECT_EQ(chars, length >= charsEnd ? 2u : 0u);
        // Kernings are the last block, so only the whole file holds them.
        EXPECT_EQ(config->getKernings().size(), length == binary.size() ? 2u : 0u);
    }
    // Text prefixes start at one byte. Every cut still parses and never yields more than the three
    // declared characters.
    for (size_t length = 1; length <= kTextFont.size(); ++length) {
        SCOPED_TRACE(length);
        BMFontConfiguration* config = parse("cut.txt", kTextFont.substr(0, length));
        ASSERT_NE(config, nullptr);
        EXPECT_LE(config->getCharacters().size(), 3u);
    }
}

TEST_F(BMFontTest, BinaryFieldsAreCheckedAgainstTheirBlock)
{
    struct Case {
        const char* what;
        std::string bytes;
        int height;
        size_t chars;
        std::string page;
    };
    const std::string head("BMF\x03", 4);
    // Each case gives the expected line height, character count and page name. The 10-byte info
    // block is too short for the padding bytes, yet the block after it still sets height 32. The
    // size-past-end block declares far more than the three bytes that follow, so parsing stops
    // with the height 16 from the block before it.
    const Case cases[] = {
        { "short info block skipped", head + block(1, std::string(10, '\x07')) + block(2, std::string("\x20\0", 2)), 32,
            0, "" },
        { "one-byte common block skipped", head + block(2, "\x20"), 0, 0, "" },
        { "unterminated page name ends with its block", head + block(3, "a.png") + block(2, std::string("\x10\0", 2)),
            16, 0, "a.png" },
        { "partial char record dropped", head + block(4, charRecord(70, 1, 2, 3, 4, 0, 0, 5) + "tail"), 0, 1, "" },
        { "size past the end stops", head + block(2, std::string("\x10\0", 2)) + "\x04\xff\xff\xff\x7f" + "abc", 16, 0,
            "" },
        { "header only", head, 0, 0, "" },
        { "magic only", "BMF", 0, 0, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BMFontConfiguration* config = parse("case.fnt", c.bytes);
        ASSERT_NE(config, nullptr);
        EXPECT_EQ(config->getCommonHeight(), c.height);
        EXPECT_EQ(config->getCharacters().size(), c.chars);
        // A configuration without a page block has an empty atlas name. A page name without its
        // zero byte ends where its block ends.
        EXPECT_EQ(config->getAtlasName().empty(), c.page.empty());
        if (!c.page.empty()) {
            EXPECT_EQ(config->getAtlasName(), temp.path() + c.page);
        }
        // No case has a usable info block, so padding stays zero.
        EXPECT_EQ(config->getPadding().top, 0);
    }
}

TEST_F(BMFontTest, AtlasPlacesCharactersInPointsWithTheImageOffset)
{
    // The image sits where the description names it: glyphs.png relative to fonts/test.fnt.
    writePng("fonts/glyphs.png", 256, 256, [](int, int) { return Color4B(255, 255, 255, 255); });
    const std::string file = temp.write("fonts/test.fnt", kTextFont);
    director->setContentScaleFactor(2.0f);
    // The Vec2(10, 0) image offset is in pixels and is added before the conversion to points.
    FontFNT* font = FontFNT::create(file, Vec2(10, 0));
    ASSERT_NE(font, nullptr);
    FontAtlas* atlas = font->newFontAtlas();
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->getLineHeight(), 36);
    ASSERT_NE(atlas->getPage(0), nullptr);
    LetterDefinition a;
    ASSERT_TRUE(atlas->findLetter(u'A', a));
    // At content scale 2, U = (64 + 10) / 2 = 37 and V = (32 + 0) / 2 = 16 points.
    EXPECT_EQ(a.U, 37);
    EXPECT_EQ(a.V, 16);
    // Sizes are halved as well: 20.5 / 2 = 10.25 and 24 / 2 = 12. The line height stays the file's
    // 36.
    EXPECT_EQ(a.width, 10.25f);
    EXPECT_EQ(a.height, 12);
    // Offsets and advance stay in the file's pixels.
    EXPECT_EQ(a.offsetX, -1);
    EXPECT_EQ(a.offsetY, 5);
    EXPECT_EQ(a.xAdvance, 21);
    EXPECT_TRUE(a.valid);
    // Found even though its line names no page.
    EXPECT_TRUE(atlas->findLetter(u'\u20ac', a));
    // The caller holds this atlas's reference; the font itself is still used for the kerning
    // checks below.
    atlas->release();

    // Kernings: pair (i, i+1) at entry i, the last entry 0.
    int count = -1;
    // Empty text gives a null array and a count of 0.
    EXPECT_EQ(font->getKerningForText(u"", count), nullptr);
    EXPECT_EQ(count, 0);
    auto one = font->getKerningForText(u"A", count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(one[0], 0);
    auto three = font->getKerningForText(u"ABA", count);
    ASSERT_EQ(count, 3);
    // From the two kerning lines, A followed by B gives -3 and B followed by A gives 2. The last
    // letter has no following pair.
    EXPECT_EQ(three[0], -3);
    EXPECT_EQ(three[1], 2);
    EXPECT_EQ(three[2], 0);
    // A pair with no kerning entry gives 0.
    EXPECT_EQ(font->getPairKerning('A', 'A'), 0);
}

TEST_F(BMFontTest, ConfigurationsAreParsedOncePerName)
{
    const std::string file = temp.write("cached.fnt", kTextFont);
    // The cache is keyed by name, so a later rewrite of the file goes unseen until the cache is
    // cleared.
    BMFontConfiguration* first = BMFontConfiguration::getCached(file);
    ASSERT_NE(first, nullptr);
    temp.write("cached.fnt", "garbage");
    EXPECT_EQ(BMFontConfiguration::getCached(file), first);
    FontFNT::clearConfigurationCache();
    BMFontConfiguration* fresh = BMFontConfiguration::getCached(file);
    ASSERT_NE(fresh, nullptr);
    // After clearing, the file that now holds garbage is parsed again. The text parser still
    // returns a configuration, just one without characters.
    EXPECT_TRUE(fresh->getCharacters().empty());

    // Without its page image there is no font, but the configuration stays.
    const std::string missing = temp.write("missing.fnt", kTextFont);
    // No glyphs.png is written beside missing.fnt, so creating the font fails even though its
    // configuration has already been cached.
    EXPECT_EQ(FontFNT::create(missing), nullptr);
    EXPECT_NE(BMFontConfiguration::getCached(missing), nullptr);
    // A file that does not exist gives no configuration.
    EXPECT_EQ(BMFontConfiguration::getCached(temp.path() + "absent.fnt"), nullptr);
}

TEST_F(BMFontTest, RegistrySharesOneAtlasWhateverTheOffset)
{
    writePng("glyphs.png", 256, 256, [](int, int) { return Color4B(255, 255, 255, 255); });
    const std::string file = temp.write("shared.fnt", kTextFont);
    FontAtlas* first = FontAtlasRegistry::getBitmapFontAtlas(file, Vec2(0, 0));
    // The second offset plays no part in the lookup, so both calls return the one atlas.
    FontAtlas* second = FontAtlasRegistry::getBitmapFontAtlas(file, Vec2(5, 5));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    LetterDefinition a;
    first->findLetter(u'A', a);
    // With the first call's zero offset, U is A's pixel x of 64, unshifted.
    EXPECT_EQ(a.U, 64);
    // The key is the file path plus _CUSTOM_0, with nothing for the offset.
    EXPECT_EQ(FontAtlasRegistry::getAtlases().count(file + "_CUSTOM_0"), 1u);
    // Each of the two gets took a reference, so each is matched by a release.
    FontAtlasRegistry::releaseAtlas(first);
    FontAtlasRegistry::releaseAtlas(second);

    // A description without characters makes no atlas.
    temp.write("empty.fnt", "common lineHeight=10\npage id=0 file=\"glyphs.png\"\n");
    // The description parses but holds no characters, so no atlas comes back.
    EXPECT_EQ(FontAtlasRegistry::getBitmapFontAtlas(temp.path() + "empty.fnt"), nullptr);
}

} // namespace
} // namespace calyx
