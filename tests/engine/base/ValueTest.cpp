/*
 * Exercises Value, the engine's tagged variant. The tests cover conversions between kinds, text
 * parsing that ignores the global locale, deep copies and moves (including assignment from a
 * Value's own descendant), the shared empty containers returned for wrong-kind access, and the
 * tab-indented dump from getDescription. Each test builds Values directly and checks them only
 * through the public accessors. The global locale is the only state shared between tests, and the
 * test that changes it restores it before returning.
 */
#include "engine/base/Value.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <locale>
#include <string>

using namespace calyx;

namespace {

// One row of the conversion table: the results expected from toByte, toInt, toBool and toString
// for a single Value.
struct ConversionCase {
    const char* name;
    Value value;
    unsigned char byte;
    int integer;
    bool boolean;
    std::string text;
};

TEST(ValueTest, ConversionsFollowTheKindTable)
{
    // Worked rows: int 300 gives byte 44 (300 mod 256) and -1 gives 255. Doubles truncate toward
    // zero, so -2.7 gives int -2 and byte 254. Floats print with seven decimals and doubles with
    // sixteen, so rounding shows, as in 2.9000001. None and containers give 0, false and empty
    // text. Out-of-range numbers and texts give INT_MAX and byte 255, and NaN gives 0.
    const ConversionCase cases[] = {
        { "int 300", Value(300), 44, 300, true, "300" },
        { "int -1", Value(-1), 255, -1, true, "-1" },
        { "float 2.9", Value(2.9f), 2, 2, true, "2.9000001" },
        { "float 1.5", Value(1.5f), 1, 1, true, "1.5000000" },
        { "double -2.7", Value(-2.7), 254, -2, true, "-2.7000000000000002" },
        { "double 0.5", Value(0.5), 0, 0, true, "0.5000000000000000" },
        { "byte 65", Value(static_cast<unsigned char>(65)), 65, 65, true, "A" },
        { "bool", Value(true), 1, 1, true, "true" },
        { "text 12abc", Value("12abc"), 12, 12, true, "12abc" },
        { "text 300", Value(std::string("300")), 44, 300, true, "300" },
        { "null text", Value(static_cast<const char*>(nullptr)), 0, 0, true, "" },
        { "none", Value(), 0, 0, false, "" },
        { "vector", Value(ValueVector { Value(1) }), 0, 0, false, "" },
        { "map", Value(ValueMap { { "a", Value(1) } }), 0, 0, false, "" },
        { "int-key map", Value(ValueMapIntKey { { 1, Value(1) } }), 0, 0, false, "" },
        // Values from files can be anything: no undefined conversions.
        { "huge double", Value(1e20), 255, INT_MAX, true, "100000000000000000000.0000000000000000" },
        { "nan", Value(std::nan("")), 0, 0, true, "nan" },
        { "huge text", Value("3000000000"), 255, INT_MAX, true, "3000000000" },
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.toByte(), c.byte);
        EXPECT_EQ(c.value.toInt(), c.integer);
        EXPECT_EQ(c.value.toBool(), c.boolean);
        EXPECT_EQ(c.value.toString(), c.text);
    }
    // A null C string still yields a String-kind Value, which converts like empty text.
    EXPECT_EQ(Value(static_cast<const char*>(nullptr)).getKind(), Value::Kind::String);
}

TEST(ValueTest, TextsConvertLikeTheEngineReadsNumbers)
{
    // Only "0" and "false" convert to false; "False", "no", "0.0", "1" and the empty string are
    // all true.
    for (const char* falseText : { "0", "false" })
        EXPECT_FALSE(Value(falseText).toBool()) << falseText;
    for (const char* trueText : { "False", "no", "0.0", "", "1" })
        EXPECT_TRUE(Value(trueText).toBool()) << trueText;

    // Only seven decimals take part.
    EXPECT_EQ(Value("0.123456789").toDouble(), 0.1234567);
    EXPECT_EQ(Value("0.123456789").toFloat(), 0.1234567f);
    // Parsing stops at the first character that cannot continue the number; text with no leading
    // number, and any container, gives 0.
    EXPECT_EQ(Value("2.5xyz").toDouble(), 2.5);
    EXPECT_EQ(Value("abc").toDouble(), 0.0);
    EXPECT_EQ(Value(ValueMap()).toDouble(), 0.0);
}

// A locale whose decimal point is a comma, as many users' locales are.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(ValueTest, NumbersPrintTheSameInAnyLocale)
{
    // Installs a global locale with ',' as decimal point and '.' grouping by threes. The checks
    // show that printing and parsing still use '.' with no grouping. The EXPECTs do not return
    // early, so the previous locale is always restored.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    EXPECT_EQ(Value(1.5f).toString(), "1.5000000");
    EXPECT_EQ(Value(1234.25).toString(), "1234.2500000000000000");
    EXPECT_EQ(Value(1234567).toString(), "1234567");
    EXPECT_EQ(Value("1.25").toDouble(), 1.25);
    std::locale::global(previous);
}

TEST(ValueTest, CopyAndMoveKeepOwnershipStraight)
{
    Value map(ValueMap { { "list", Value(ValueVector { Value(1), Value("two") }) } });

    // A copy is deep: pushing into the copy's nested vector leaves the original's vector at two
    // elements.
    Value copy = map;
    copy.mapRef()["list"].vectorRef().push_back(Value(3));
    EXPECT_EQ(map.mapRef()["list"].vectorRef().size(), 2u);

    // Copy-assigning a map onto a map keeps the target's map object.
    const ValueMap* target = &copy.mapRef();
    copy = map;
    EXPECT_EQ(&copy.mapRef(), target);
    EXPECT_EQ(copy, map);

    // A move hands over the container object itself, at the same address, and leaves the source as
    // None.
    Value moved = std::move(copy);
    EXPECT_EQ(copy.getKind(), Value::Kind::None);
    EXPECT_EQ(&moved.mapRef(), target);

    // Self copy-assignment, and a self-move through an alias, must both leave the map unchanged.
    moved = moved;
    EXPECT_EQ(moved, map);
    Value& alias = moved;
    moved = std::move(alias);
    EXPECT_EQ(moved, map);

    // Walking down a tree by assigning a child to its own ancestor.
    Value tree(ValueMap { { "child", Value(ValueMap { { "leaf", Value(7) } }) } });
    // The right-hand side lives inside the target's own tree, so the child must be taken before
    // the old tree is released; reading "leaf" afterwards shows it was.
    tree = tree.mapRef()["child"];
    EXPECT_EQ(tree.mapRef().at("leaf").toInt(), 7);
    tree = std::move(tree.mapRef()["leaf"]);
    EXPECT_EQ(tree.getKind(), Value::Kind::Int);
    EXPECT_EQ(tree.toInt(), 7);
    Value list(ValueVector { Value(ValueVector { Value(1) }) });
    list = list.vectorRef()[0].vectorRef();
    EXPECT_EQ(list.vectorRef().size(), 1u);
    list = list.vectorRef()[0];
    EXPECT_EQ(list, Value(1));

    Value scalar(5);
    // Assigning a scalar of another kind replaces the kind, from Int to String to Float.
    scalar = std::string("text");
    EXPECT_EQ(scalar.getKind(), Value::Kind::String);
    scalar = 2.5f;
    EXPECT_EQ(scalar.getKind(), Value::Kind::Float);
    // reset turns the value into an empty container of the requested kind.
    scalar.reset(Value::Kind::IntKeyMap);
    EXPECT_TRUE(scalar.intKeyMapRef().empty());
}

TEST(ValueTest, WrongKindAccessAnswersAnEmptyContainer)
{
    const Value number(3);
    // On a const Value of the wrong kind, the container accessors return the shared empty
    // containers, compared by address.
    EXPECT_EQ(&number.vectorRef(), &EmptyValueVector);
    EXPECT_EQ(&number.mapRef(), &EmptyValueMap);
    EXPECT_EQ(&number.intKeyMapRef(), &EmptyValueMapIntKey);

    Value mutableNumber(3);
    // On a mutable Value of the wrong kind, writes through the returned container do not stick.
    // The shared empties stay empty and the number still equals 3.
    mutableNumber.mapRef()["lost"] = Value(1);
    EXPECT_TRUE(mutableNumber.mapRef().empty());
    mutableNumber.vectorRef().push_back(Value(1));
    EXPECT_TRUE(mutableNumber.vectorRef().empty());
    EXPECT_EQ(mutableNumber, Value(3));
    EXPECT_TRUE(Value::Empty.isNull());
}

TEST(ValueTest, DescriptionDumpsTheTree)
{
    // Each container opens on a line of its own, and its children are indented one tab further.
    // Vector children are labelled with their index and map children with their key. A container
    // child starts on the line after its label, and every dump begins and ends with a newline.
    const struct {
        const char* name;
        Value value;
        const char* text;
    } cases[] = {
        { "int", Value(5), "\n5\n" },
        { "none", Value(), "\n\n" },
        { "empty vector", Value(ValueVector()), "\n[\n]\n" },
        { "map", Value(ValueMap { { "a", Value(1) } }), "\n{\n\ta: 1\n}\n" },
        { "nested", Value(ValueMap { { "v", Value(ValueVector { Value(true) }) } }),
            "\n{\n\tv: \n\t[\n\t\t0: true\n\t]\n}\n" },
        { "int keys", Value(ValueMapIntKey { { 3, Value("x") } }), "\n{\n\t3: x\n}\n" },
        { "vector of map", Value(ValueVector { Value(ValueMap { { "k", Value(0.5f) } }) }),
            "\n[\n\t0: \n\t{\n\t\tk: 0.5000000\n\t}\n]\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.getDescription(), c.text) << c.name;
}

} // namespace
