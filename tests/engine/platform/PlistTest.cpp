/*
 * Builds binary property lists byte by byte and holds one tree in XML, binary and old text syntax,
 * then checks what PlistReader makes of each. The reader tests cover which value kinds come back,
 * which elements are dropped, and how truncated, corrupted, cyclic, oversized and deeply nested
 * input is refused. The writer tests go through FileUtils in a fixture that points the storage
 * paths at temporary folders and recreates the FileUtils instance for each test. They check round
 * trips through PlistWriter, stable output bytes, replacement of the old file, and which root
 * kinds and syntaxes each reader accepts.
 */
#include "engine/platform/files/FileUtils.h"
#include "engine/platform/files/StoragePaths.h"
#include "engine/platform/xml/PlistReader.h"
#include "engine/platform/xml/PlistWriter.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

using calyx::FileUtils;
using calyx::Value;
using calyx::ValueMap;
using calyx::ValueVector;
using calyx::platform::PlistReader;
using calyx::platform::PlistWriter;
using calyx::test::TempDir;
using Kind = calyx::Value::Kind;

namespace {

// ----------------------------------------------- binary property-list builder

std::string bigEndian(uint64_t value, int width)
{
    // Emits the low `width` bytes, most significant first, so 0x0102 with width 2 gives 01 02;
    // higher bytes are dropped.
    std::string out;
    for (int i = width - 1; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

std::string ascii(const std::string& text)
{
    // The marker byte carries the length in its low four bits, so text must stay under 16 bytes;
    // "scale" gives 0x55 and then its five characters.
    return std::string(1, static_cast<char>(0x50 | text.size())) + text;
}

std::string refs(std::initializer_list<int> list)
{
    // Each reference takes one byte, so an index above 255 does not fit.
    std::string out;
    for (int ref : list)
        out.push_back(static_cast<char>(ref));
    return out;
}

std::string array(std::initializer_list<int> items)
{
    // The count shares the marker byte with the 0xA tag, so arrays here hold at most 15 items.
    return std::string(1, static_cast<char>(0xA0 | items.size())) + refs(items);
}

std::string dict(std::initializer_list<int> keys, std::initializer_list<int> values)
{
    // All key references come before all value references; the count is taken from keys, so both
    // lists must be the same length.
    return std::string(1, static_cast<char>(0xD0 | keys.size())) + refs(keys) + refs(values);
}

std::string real4(float value)
{
    // Copying the bits and then shifting them out gives big-endian bytes whatever the host's byte
    // order.
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return "\x22" + bigEndian(bits, 4);
}

std::string real8(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    return "\x23" + bigEndian(bits, 8);
}

// Objects in order (object 0 is the root), one-byte references, two-byte offsets.
std::string bplist(const std::vector<std::string>& objects)
{
    // Offsets are taken as out.size() before each object is added, so they count from the start of
    // the file, header included; the first object sits at 8.
    std::string out = "bplist00";
    std::vector<size_t> offsets;
    for (const std::string& object : objects) {
        offsets.push_back(out.size());
        out += object;
    }
    const size_t table = out.size();
    for (size_t offset : offsets)
        out += bigEndian(offset, 2);
    // The trailer is 32 bytes: six unused bytes, offset size 2, reference size 1, then the object
    // count, the top object (0) and the offset table's position, each as 8 bytes.
    out += std::string(6, '\0') + "\x02\x01" + bigEndian(objects.size(), 8) + bigEndian(0, 8) + bigEndian(table, 8);
    return out;
}

// The same tree in each syntax: scale (real 2), flag (true), off (false),
// big (2^32 + 5), name ("a&b"), when (a date), blob (data),
// list (1, a date, "x"), nested ({k = v}).
const char kXml[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>scale</key><real>2.0</real>
	<key>flag</key><true/>
	<key>off</key><false/>
	<key>big</key><integer>4294967301</integer>
	<key>name</key><string>a&amp;b</string>
	<key>when</key><date>2020-01-01T00:00:00Z</date>
	<key>blob</key><data>AAEC</data>
	<key>list</key><array><integer>1</integer><date>2020-01-01T00:00:00Z</date><string>x</string></array>
	<key>nested</key><dict><key>k</key><string>v</string></dict>
</dict>
</plist>
)";

// The date is eight zero bytes, since the reader drops dates whatever they hold.
std::string binaryFixture()
{
    return bplist({
        // 0: root; keys 1-9, values 10-18
        dict({ 1, 2, 3, 4, 5, 6, 7, 8, 9 }, { 10, 11, 12, 13, 14, 15, 16, 17, 18 }), ascii("scale"), ascii("flag"),
        ascii("off"), ascii("big"), ascii("name"), ascii("when"), ascii("blob"), ascii("list"), ascii("nested"),
        real8(2.0), // 10
        "\x09", // 11 true
        "\x08", // 12 false
        "\x13" + bigEndian(4294967301ull, 8), // 13
        ascii("a&b"), // 14
        "\x33" + std::string(8, '\0'), // 15 date
        "\x43" + std::string("\0\1\2", 3), // 16 data
        array({ 19, 15, 20 }), // 17
        dict({ 21 }, { 22 }), // 18
        std::string("\x10\x01", 2), // 19 int 1
        ascii("x"), // 20
        ascii("k"), // 21
        ascii("v"), // 22
    });
}

// In this form every scalar is a string, <..> is data and is dropped, a trailing comma adds no
// element, and the quoted key uses \t, \" and \U escapes.
const char kText[] = R"(// old text form
{
    scale = 2.0;  /* strings only in this form */
    flag = "1";
    name = "a&b";
    blob = <00 0102>;
    list = (1, <0a>, "x",);
    nested = { k = v; };
    "quoted key" = "tab\there \"q\" \U00e9";
})";

Value parse(const std::string& bytes, unsigned syntaxes = PlistReader::Any)
{
    // The result of read is ignored; callers look only at the root it leaves.
    Value root;
    PlistReader::read(bytes.data(), bytes.size(), syntaxes, &root, "test");
    return root;
}

// Checks the parts of the shared tree that XML and binary forms carry alike.
void expectCommonTree(const ValueMap& map)
{
    // An ASSERT, so a missing tree stops here rather than at the first at() on an absent key.
    ASSERT_EQ(map.count("scale"), 1u);
    EXPECT_EQ(map.at("scale").getKind(), Kind::Double);
    EXPECT_EQ(map.at("scale").toDouble(), 2.0);
    EXPECT_EQ(map.at("flag").getKind(), Kind::Int);
    EXPECT_EQ(map.at("flag").toInt(), 1);
    EXPECT_EQ(map.at("off").getKind(), Kind::Int);
    EXPECT_EQ(map.at("off").toInt(), 0);
    EXPECT_EQ(map.at("big").getKind(), Kind::Int);
    // 2^32 + 5 keeps only its low 32 bits, which are 5.
    EXPECT_EQ(map.at("big").toInt(), 5) << "integers read by their low 32 bits";
    EXPECT_EQ(map.at("name").toString(), "a&b");
    EXPECT_EQ(map.count("when"), 0u) << "dates are dropped";
    EXPECT_EQ(map.count("blob"), 0u) << "data is dropped";
    const ValueVector& list = map.at("list").vectorRef();
    // The list has three elements, and dropping the date leaves 1 and "x".
    ASSERT_EQ(list.size(), 2u) << "an array with a date is one element shorter";
    EXPECT_EQ(list[0].toInt(), 1);
    EXPECT_EQ(list[1].toString(), "x");
    EXPECT_EQ(map.at("nested").mapRef().at("k").toString(), "v");
    // Nine keys, less when and blob, leaves seven.
    EXPECT_EQ(map.size(), 7u);
}

TEST(PlistReader, XmlAndBinaryGiveTheSameKinds)
{
    for (const std::string& bytes : { std::string(kXml), binaryFixture() }) {
        // The first eight bytes are enough to tell the XML case from the binary one in a failure.
        SCOPED_TRACE(bytes.substr(0, 8));
        Value root = parse(bytes, PlistReader::Xml | PlistReader::Binary);
        ASSERT_EQ(root.getKind(), Kind::Map);
        expectCommonTree(root.mapRef());
    }
}

TEST(PlistReader, BinaryRealsKeepTheirWidthAndStringsTheirCharacters)
{
    // "é" and a surrogate pair (U+1F600) in UTF-16, a 4-byte and an 8-byte real.
    const std::string utf16 = std::string("\x63\x00\xE9\xD8\x3D\xDE\x00", 7);
    // The 4-byte real must come back as a Float and the 8-byte one as a Double, each compared
    // exactly.
    Value root = parse(
        bplist({ dict({ 1, 2, 3 }, { 4, 5, 6 }), ascii("f"), ascii("d"), ascii("s"), real4(0.1f), real8(0.1), utf16 }));
    ASSERT_EQ(root.getKind(), Kind::Map);
    const ValueMap& map = root.mapRef();
    EXPECT_EQ(map.at("f").getKind(), Kind::Float);
    EXPECT_EQ(map.at("f").toFloat(), 0.1f);
    EXPECT_EQ(map.at("d").getKind(), Kind::Double);
    EXPECT_EQ(map.at("d").toDouble(), 0.1);
    // The expected value is the same two characters in UTF-8: two bytes for é and four for
    // U+1F600.
    EXPECT_EQ(map.at("s").toString(), "\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(PlistReader, OldTextFormHoldsStrings)
{
    Value root = parse(kText);
    ASSERT_EQ(root.getKind(), Kind::Map);
    const ValueMap& map = root.mapRef();
    EXPECT_EQ(map.at("scale").getKind(), Kind::String);
    // Numbers stay strings in this form; "2.0" is not read as a real.
    EXPECT_EQ(map.at("scale").toString(), "2.0");
    EXPECT_EQ(map.at("name").toString(), "a&b");
    EXPECT_EQ(map.count("blob"), 0u);
    // The list has 1, data and "x"; the data is dropped and the trailing comma adds nothing,
    // leaving two.
    ASSERT_EQ(map.at("list").vectorRef().size(), 2u);
    EXPECT_EQ(map.at("nested").mapRef().at("k").toString(), "v");
    EXPECT_EQ(map.at("quoted key").toString(), "tab\there \"q\" \xC3\xA9");
    // The strings-file form: pairs without braces.
    Value strings = parse("\"hello\" = \"world\";\nbye = now;\n");
    ASSERT_EQ(strings.getKind(), Kind::Map);
    EXPECT_EQ(strings.mapRef().at("bye").toString(), "now");
    // Not accepted where only the file syntaxes are.
    EXPECT_TRUE(parse(kText, PlistReader::Xml | PlistReader::Binary).isNull());
}

// Every prefix and some corrupted copies of each form: no crash, no
// over-read under the sanitizers, and a prefix is never taken for the whole.
TEST(PlistReader, TruncatedAndCorruptInputFailsCleanly)
{
    for (const std::string& whole : { std::string(kXml), binaryFixture(), std::string(kText) }) {
        // Every proper prefix, from empty up to one byte short of the whole.
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            // Heap copies of exactly the prefix, so an over-read is caught.
            std::vector<char> prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
            Value root;
            const bool ok = PlistReader::read(prefix.data(), prefix.size(), PlistReader::Any, &root, "fuzz");
            // Only the final newline may go without losing the tree. (A few
            // leading bytes may still read as a text-form string.)
            if (cut + 1 < whole.size()) {
                // A prefix may fail or give a scalar or an empty map; only a non-empty map counts
                // as taking it for the whole.
                EXPECT_FALSE(ok && root.getKind() == Kind::Map && !root.mapRef().empty()) << "cut at " << cut;
            }
        }
        // Every third byte is flipped, one at a time on a fresh copy; the result is ignored, and
        // only finishing the read is checked.
        for (size_t at = 0; at < whole.size(); at += 3) {
            std::vector<char> bytes(whole.begin(), whole.end());
            bytes[at] = static_cast<char>(bytes[at] ^ 0xA5);
            Value root;
            PlistReader::read(bytes.data(), bytes.size(), PlistReader::Any, &root, "fuzz");
        }
    }
}

TEST(PlistReader, HostileBinaryStructuresAreRefused)
{
    struct Hostile {
        const char* name;
        std::string bytes;
    };
    // The low nibble 0xF means the count follows as its own 8-byte integer, here far beyond the
    // buffer.
    std::string hugeCount = bplist({ std::string("\xAF\x13", 2) + bigEndian(UINT64_MAX / 2, 8) });
    // Each level refers to the next one twice: 2^40 nodes if expanded.
    std::vector<std::string> doubling;
    // Forty-one objects: level i refers twice to level i + 1, and the last is a string.
    for (int level = 0; level < 40; ++level)
        doubling.push_back(array({ level + 1, level + 1 }));
    doubling.push_back(ascii("leaf"));
    std::string badOffset = bplist({ ascii("a") });
    // The trailer is the last 32 bytes, so the byte before it is the low byte of the single
    // two-byte offset; 0x7F lies past the two-byte object and the table.
    badOffset[badOffset.size() - 32 - 1] = 0x7F; // the only offset now points past the objects
    std::string badTop = bplist({ ascii("a") });
    // Nine bytes from the end is the low byte of the 8-byte top-object field, which now names
    // object 5 when only one exists.
    badTop[badTop.size() - 9] = 5; // top object 5 of 1
    // "unknown marker" uses the 0x7 tag, and "2-byte real" gives a real a width of two bytes,
    // which the test expects to be refused.
    const std::vector<Hostile> cases = {
        { "self-containing array", bplist({ array({ 0 }) }) },
        { "mutual cycle", bplist({ dict({ 1 }, { 2 }), ascii("k"), array({ 0 }) }) },
        { "reference out of range", bplist({ array({ 9 }) }) },
        { "count beyond the buffer", hugeCount },
        { "shared containers exploding", bplist(doubling) },
        { "offset past the objects", badOffset },
        { "top object out of range", badTop },
        { "unknown marker", bplist({ "\x70" }) },
        { "2-byte real", bplist({ "\x21\x00\x00" }) },
    };
    for (const Hostile& c : cases) {
        // The root starts as a non-null value, so the null check shows that a failed read resets
        // it.
        Value root(7);
        EXPECT_FALSE(PlistReader::read(c.bytes.data(), c.bytes.size(), PlistReader::Any, &root, "hostile")) << c.name;
        EXPECT_TRUE(root.isNull()) << c.name;
    }
}

TEST(PlistReader, DeepNestingIsRefusedWithoutExhaustingTheStack)
{
    // 100000 nested text lists, 5000 unclosed XML arrays, and a binary chain of 200 arrays, each
    // referring to the next.
    const std::string text = std::string(100000, '(') + std::string(100000, ')');
    std::string xml = "<plist>";
    for (int i = 0; i < 5000; ++i)
        xml += "<array>";
    std::vector<std::string> chain;
    for (int i = 0; i < 200; ++i)
        chain.push_back(array({ i + 1 }));
    chain.push_back(ascii("end"));
    std::string binary = bplist(chain); // one-byte refs stop at 255 objects
    for (const std::string& bytes : { text, xml }) {
        Value root;
        EXPECT_FALSE(PlistReader::read(bytes.data(), bytes.size(), PlistReader::Any, &root, "deep"));
    }
    Value root;
    // The chain must still read, so the nesting limit lies above 200 levels.
    EXPECT_TRUE(PlistReader::read(binary.data(), binary.size(), PlistReader::Any, &root, "chain"))
        << "200 levels are within the limit";
}

// ------------------------------------------------------------------- writer

class PlistFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Paths are set before the instance is destroyed and created again, so no FileUtils from
        // an earlier test with other paths is left.
        calyx::platform::setStoragePaths({ bundle.path(), writable.path() });
        FileUtils::destroyInstance();
        fu = FileUtils::getInstance();
        ASSERT_NE(fu, nullptr);
    }
    void TearDown() override
    {
        // Tears down in reverse, leaving no instance and empty storage paths for the next suite.
        FileUtils::destroyInstance();
        calyx::platform::setStoragePaths({});
    }

    std::vector<std::string> folderEntries(const std::string& path)
    {
        // Names in the folder other than "." and ".."; a folder that cannot be opened gives an
        // empty list.
        std::vector<std::string> names;
        DIR* dir = opendir(path.c_str());
        if (!dir)
            return names;
        while (dirent* entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        }
        closedir(dir);
        return names;
    }

    // path() is joined straight to file names, so it ends with a separator.
    TempDir bundle;
    TempDir writable;
    FileUtils* fu = nullptr;
};

TEST_F(PlistFiles, WrittenMapReadsBackWithTheReaderKinds)
{
    // Written back, this list has two items with "s" at index 1, so the byte and the null value
    // are not kept.
    ValueVector list { Value(1), Value(static_cast<unsigned char>(3)), Value(), Value("s") };
    ValueMap inner { { "deep", Value(-7) } };
    ValueMap map {
        { "float", Value(0.1f) },
        { "double", Value(1e300) },
        { "yes", Value(true) },
        { "no", Value(false) },
        { "int", Value(-42) },
        { "text", Value("<a & b>") },
        { "list", Value(list) },
        { "map", Value(inner) },
        { "byte", Value(static_cast<unsigned char>(9)) },
        { "intkeys", Value(calyx::ValueMapIntKey { { 1, Value(2) } }) },
        { "none", Value() },
        { "k&<y>", Value("escaped key") },
    };
    const std::string path = writable.path() + "out.plist";
    ASSERT_TRUE(fu->writeToFile(map, path));
    EXPECT_EQ(folderEntries(writable.path()), std::vector<std::string> { "out.plist" }) << "no temporary left";

    ValueMap back = fu->getValueMapFromFile(path);
    // Twelve entries, less byte, intkeys and none, leaves nine.
    EXPECT_EQ(back.size(), 9u);
    EXPECT_EQ(back.count("byte") + back.count("intkeys") + back.count("none"), 0u);
    // A Float comes back as a Double that still rounds to 0.1f.
    EXPECT_EQ(back.at("float").getKind(), Kind::Double);
    EXPECT_EQ(back.at("float").toFloat(), 0.1f);
    EXPECT_EQ(back.at("double").toDouble(), 1e300);
    EXPECT_EQ(back.at("yes").getKind(), Kind::Int) << "a Bool comes back as Int";
    EXPECT_EQ(back.at("yes").toInt(), 1);
    EXPECT_EQ(back.at("no").toInt(), 0);
    EXPECT_EQ(back.at("int").toInt(), -42);
    EXPECT_EQ(back.at("text").toString(), "<a & b>");
    EXPECT_EQ(back.at("k&<y>").toString(), "escaped key");
    ASSERT_EQ(back.at("list").vectorRef().size(), 2u);
    EXPECT_EQ(back.at("list").vectorRef()[1].toString(), "s");
    EXPECT_EQ(back.at("map").mapRef().at("deep").toInt(), -7);

    // The same map gives the same bytes whatever the hash order.
    ValueMap copy;
    // Inserting in iteration order can give the copy a different hash order from map, while toXml
    // must still produce the same bytes.
    for (auto it = map.begin(); it != map.end(); ++it)
        copy.insert(*it);
    EXPECT_EQ(PlistWriter::toXml(copy), PlistWriter::toXml(map));
}

TEST_F(PlistFiles, FailedWriteLeavesTheOldFileAndNoTemporary)
{
    const std::string path = writable.path() + "keep.plist";
    ValueMap first { { "v", Value(1) } };
    ASSERT_TRUE(fu->writeToFile(first, path));
    ValueMap second { { "v", Value(2) } };
    ASSERT_TRUE(fu->writeToFile(second, path));
    // The second write replaced the first file's contents.
    EXPECT_EQ(fu->getValueMapFromFile(path).at("v").toInt(), 2);

    // The parent folder does not exist, so the write fails.
    EXPECT_FALSE(fu->writeToFile(second, writable.path() + "missing/x.plist"));
    writable.write("folder/inside", "x");
    // A path that names an existing folder fails, and the file inside it stays as written.
    EXPECT_FALSE(fu->writeToFile(second, writable.path() + "folder")) << "a folder is not replaced";
    EXPECT_EQ(TempDir::read(writable.path() + "folder/inside"), "x");
    EXPECT_FALSE(fu->writeToFile(second, ""));
    std::vector<std::string> entries = folderEntries(writable.path());
    std::sort(entries.begin(), entries.end());
    // After the three failed writes, only the folder and the first file remain.
    EXPECT_EQ(entries, (std::vector<std::string> { "folder", "keep.plist" }));
}

TEST_F(PlistFiles, RootKindsAndSyntaxesPerReader)
{
    bundle.write("res/list.plist", PlistWriter::toXml(ValueVector { Value(1), Value("two") }));
    bundle.write("res/sheet.plist", binaryFixture());
    bundle.write("res/text.plist", kText);
    // Files are written under res and looked up by bare name through the search path.
    fu->setSearchPaths({ "res" });

    ValueVector list = fu->getValueVectorFromFile("list.plist");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].toString(), "two");
    EXPECT_TRUE(fu->getValueMapFromFile("list.plist").empty()) << "an array root is not a map";
    // A map root gives an empty vector, just as an array root gives an empty map.
    EXPECT_TRUE(fu->getValueVectorFromFile("sheet.plist").empty());
    expectCommonTree(fu->getValueMapFromFile("sheet.plist"));
    EXPECT_TRUE(fu->getValueMapFromFile("text.plist").empty()) << "files take XML and binary only";
    EXPECT_TRUE(fu->getValueMapFromFile("missing.plist").empty());

    const std::string arrayBytes = TempDir::read(bundle.path() + "res/list.plist");
    EXPECT_TRUE(fu->getValueMapFromData(arrayBytes.data(), static_cast<int>(arrayBytes.size())).empty());
    // Reading from memory accepts the text form that the file readers refuse: seven keys, less
    // blob, gives six.
    EXPECT_EQ(fu->getValueMapFromData(kText, static_cast<int>(sizeof(kText) - 1)).size(), 6u);
    const std::string binary = binaryFixture();
    EXPECT_EQ(fu->getValueMapFromData(binary.data(), static_cast<int>(binary.size())).size(), 7u);
    const char garbage[] = "\x01\x02 not { a plist";
    EXPECT_TRUE(fu->getValueMapFromData(garbage, static_cast<int>(sizeof(garbage) - 1)).empty());
    // Null data with a non-zero size gives an empty map.
    EXPECT_TRUE(fu->getValueMapFromData(nullptr, 10).empty());
}

} // namespace
