/*
 * Checks how the Conversions functions turn script objects, arrays and primitives into engine
 * Value trees and back, using a live script host started once for the suite. Each case evaluates a
 * snippet with the fixture's eval and hands the result to a converter, then inspects the native
 * container. For the reverse direction, the produced value is placed on the global object and read
 * back by script code such as JSON.stringify or Object.keys. The cases also pin down failure:
 * which inputs return false, what is left in the output, which error text is pending, and what is
 * logged when a tree loops or nests too deep.
 */
#include "script/host/Conversions.h"

#include "script/host/ConversionsTestSupport.h"

namespace calyx::test {
namespace {

class ConversionsValueTest : public ScriptHostFixture {
protected:
    // Only the default registrations are needed; the host lives for the whole suite and the
    // inherited TearDownTestSuite removes it.
    static void SetUpTestSuite() { startHost(); }

    // The script value as JSON, by the script engine's own stringify.
    std::string json(JS::HandleValue v)
    {
        JS::RootedObject g(cx, global.ref());
        // Each call overwrites the same global "converted" so the snippet can see v. The replacer
        // turns undefined into the text '<undefined>', because JSON.stringify would otherwise
        // write null for undefined array elements and drop undefined properties, hiding them from
        // the comparisons.
        EXPECT_TRUE(JS_SetProperty(cx, g, "converted", v));
        return evalText("JSON.stringify(converted, (k, v) => v === undefined ? '<undefined>' : v)");
    }
};

TEST_F(ConversionsValueTest, ScriptObjectsBecomeValueTrees)
{
    // Nine own properties go in. d (null) and h (undefined) give nothing and the integer-named 1
    // is skipped, so 9 - 3 = 6 entries are expected.
    JS::RootedValue v(cx,
        eval("({a: 1, b: 'x', c: true, d: null, e: [1, 'y'], f: {g: 2}, h: undefined, 1: 'i',"
             " '\\u00e9t\\u00e9': 3})"));
    ValueMap map;
    ASSERT_TRUE(jsval_to_ccvaluemap(cx, v, &map));
    EXPECT_EQ(map.size(), 6u) << "d and h give no entry; the integer-named property is skipped";
    // Script numbers arrive as Double even when integral, as with 1 here.
    EXPECT_EQ(map["a"].getKind(), Value::Kind::Double);
    EXPECT_EQ(map["b"].toString(), "x");
    EXPECT_EQ(map["c"].getKind(), Value::Kind::Bool);
    ASSERT_EQ(map["e"].getKind(), Value::Kind::Vector);
    EXPECT_EQ(map["e"].vectorRef().size(), 2u);
    EXPECT_EQ(map["e"].vectorRef()[1].toString(), "y");
    ASSERT_EQ(map["f"].getKind(), Value::Kind::Map);
    EXPECT_EQ(map["f"].mapRef().at("g").toDouble(), 2.0);
    EXPECT_EQ(map.count("\xc3\xa9t\xc3\xa9"), 1u) << "non-ASCII names arrive as UTF-8";

    // Names and texts arrive whole: names that differ after a NUL stay apart;
    // a lone surrogate is U+FFFD.
    v = eval("({'k\\u0000a': 'v\\u0000a', 'k\\u0000b': ['\\ud800', 'w\\u0000']})");
    ValueMap whole;
    ASSERT_TRUE(jsval_to_ccvaluemap(cx, v, &whole));
    ASSERT_EQ(whole.size(), 2u);
    // Building the keys with explicit lengths keeps the embedded NUL, so these lookups only
    // succeed if the converter did not stop at the NUL.
    EXPECT_EQ(whole[std::string("k\0a", 3)].toString(), std::string("v\0a", 3));
    ASSERT_EQ(whole[std::string("k\0b", 3)].getKind(), Value::Kind::Vector);
    EXPECT_EQ(whole[std::string("k\0b", 3)].vectorRef()[0].toString(), "\xef\xbf\xbd");
    EXPECT_EQ(whole[std::string("k\0b", 3)].vectorRef()[1].toString(), std::string("w\0", 2));

    // Existing keys are kept.
    ValueMap existing { { "a", Value("kept") } };
    // v still holds the NUL-keyed object, which has no "a", so this only shows that converting
    // into a non-empty map does not clear it first.
    ASSERT_TRUE(jsval_to_ccvaluemap(cx, v, &existing));
    EXPECT_EQ(existing["a"].toString(), "kept");

    struct MapCase {
        const char* script;
        bool ok;
        size_t size;
    };
    // Each case gives a snippet, the expected return and the entry count afterwards: arrays,
    // undefined and null succeed with an empty map while other primitives fail.
    const MapCase maps[] = {
        { "[1, 2]", true, 0 },
        { "undefined", true, 0 },
        { "null", true, 0 },
        { "3", false, 0 },
        { "'text'", false, 0 },
    };
    for (const MapCase& c : maps) {
        JS::RootedValue value(cx, eval(c.script));
        ValueMap out;
        EXPECT_EQ(jsval_to_ccvaluemap(cx, value, &out), c.ok) << c.script;
        EXPECT_EQ(out.size(), c.size) << c.script;
    }

    // Six elements go in; null and undefined are dropped, so the function lands at index 3.
    v = eval("[1, null, 'x', undefined, false, function () {}]");
    ValueVector vector;
    ASSERT_TRUE(jsval_to_ccvaluevector(cx, v, &vector));
    ASSERT_EQ(vector.size(), 4u) << "null and undefined append nothing";
    EXPECT_EQ(vector[0].getKind(), Value::Kind::Double);
    EXPECT_EQ(vector[1].toString(), "x");
    EXPECT_EQ(vector[2].getKind(), Value::Kind::Bool);
    EXPECT_EQ(vector[3].getKind(), Value::Kind::Map) << "functions are objects";
    // vector already holds four entries here; only the return value is checked for this non-array
    // object.
    v = eval("({0: 1})");
    EXPECT_FALSE(jsval_to_ccvaluevector(cx, v, &vector)) << "not an array";

    // single starts as an integer 5. Converting 7 replaces it with a Double, and the following
    // null conversion must then leave 7 in place.
    Value single(5);
    v = eval("7");
    ASSERT_TRUE(jsval_to_ccvalue(cx, v, &single));
    EXPECT_EQ(single.getKind(), Value::Kind::Double);
    v.setNull();
    ASSERT_TRUE(jsval_to_ccvalue(cx, v, &single));
    EXPECT_EQ(single.toDouble(), 7.0) << "null leaves the value unchanged";

    // A rooted array of four arguments is converted as a variadic list. The null at index 1 is
    // dropped, so the object lands at index 2 of the three results.
    JS::RootedValueArray<4> args(cx);
    args[0].setInt32(1);
    args[1].setNull();
    args[2].set(eval("'two'"));
    args[3].set(eval("({k: [3]})"));
    ValueVector variadic;
    ASSERT_TRUE(jsvals_variadic_to_ccvaluevector(cx, args.begin(), 4, &variadic));
    ASSERT_EQ(variadic.size(), 3u);
    EXPECT_EQ(variadic[2].mapRef().at("k").vectorRef()[0].toDouble(), 3.0);
}

TEST_F(ConversionsValueTest, IntegerKeyedMapsTakeOnlyIndexNames)
{
    // '12' and 7 are index names. 'name' is not numeric and '-5' is not an index, so two entries
    // remain, keyed by integers.
    JS::RootedValue v(cx, eval("({'12': {name: 'a'}, 7: 'x', name: 'skipped', '-5': 'y'})"));
    ValueMapIntKey map;
    ASSERT_TRUE(jsval_to_ccvaluemapintkey(cx, v, &map));
    ASSERT_EQ(map.size(), 2u);
    ASSERT_EQ(map[12].getKind(), Value::Kind::Map);
    EXPECT_EQ(map[12].mapRef().at("name").toString(), "a");
    EXPECT_EQ(map[7].toString(), "x");

    // The reverse direction writes the negative key as well: both 7 and -5 become string property
    // names readable from script, but reading the object back keeps only 7.
    ValueMapIntKey source { { 7, Value("x") }, { -5, Value("y") } };
    JS::RootedValue object(cx, ccvaluemapintkey_to_jsval(cx, source));
    JS::RootedObject g(cx, global.ref());
    ASSERT_TRUE(JS_SetProperty(cx, g, "keyed", object));
    EXPECT_EQ(evalText("keyed['7'] + keyed['-5']"), "xy");
    ValueMapIntKey back;
    ASSERT_TRUE(jsval_to_ccvaluemapintkey(cx, object, &back));
    EXPECT_EQ(back.size(), 1u) << "\"-5\" is not an index name";
}

TEST_F(ConversionsValueTest, ValueTreesBecomeScriptValues)
{
    // A Value holding an unsigned char has no script form here and comes out as null, the same as
    // the empty Value below.
    JS::RootedValue v(cx, ccvalue_to_jsval(cx, Value(static_cast<unsigned char>(3))));
    EXPECT_TRUE(v.isNull()) << "byte gives null";
    v = ccvalue_to_jsval(cx, Value());
    EXPECT_TRUE(v.isNull());

    // Inside an array the empty Value becomes undefined, which json() shows as '<undefined>'. 3
    // stays an int32 and the float 2.5 prints exactly.
    ValueVector vector { Value(3), Value(), Value("s"), Value(2.5f), Value(true) };
    v = ccvaluevector_to_jsval(cx, vector);
    EXPECT_EQ(json(v), "[3,\"<undefined>\",\"s\",2.5,true]");
    JS::RootedObject array(cx, &v.toObject());
    JS::RootedValue first(cx);
    ASSERT_TRUE(JS_GetElement(cx, array, 0, &first));
    EXPECT_TRUE(first.isInt32()) << "integers travel as int32";

    // The empty key is expected to be dropped, 'bad' holds a lone 0xff byte, and the nested vector
    // shows that maps recurse into arrays.
    ValueMap map { { "list", Value(ValueVector { Value(1.5) }) }, { "", Value(1) }, { "caf\xc3\xa9", Value("x") },
        { "bad", Value("\xff") } };
    v = ccvaluemap_to_jsval(cx, map);
    JS::RootedObject g(cx, global.ref());
    ASSERT_TRUE(JS_SetProperty(cx, g, "tree", v));
    // sort() makes the expected text independent of the order in which properties were defined.
    EXPECT_EQ(evalText("Object.keys(tree).sort().join()"), "bad,caf\xc3\xa9,list") << "an empty key is skipped";
    // delete answering true shows the properties are configurable.
    EXPECT_EQ(evalText("tree.list[0] + ' ' + tree.bad + ' ' + delete tree.list"), "1.5 \xef\xbf\xbd true")
        << "a byte that is not UTF-8 reads as U+FFFD; properties are ordinary";

    std::vector<std::string> strings;
    // An empty vector still yields an array, not null.
    v = std_vector_string_to_jsval(cx, strings);
    EXPECT_EQ(json(v), "[]");
    strings = { "a", "\xc3\xa9" };
    v = std_vector_string_to_jsval(cx, strings);
    EXPECT_EQ(json(v), "[\"a\",\"\xc3\xa9\"]");
}

TEST_F(ConversionsValueTest, StringAndPointListsFailOnTheFirstWrongElement)
{
    // The number at index 1 stops conversion after 'a' has been appended. The error is left
    // pending, and takeError reads and clears it.
    JS::RootedValue v(cx, eval("['a', 1, 'b']"));
    std::vector<std::string> strings;
    EXPECT_FALSE(jsval_to_std_vector_string(cx, v, &strings));
    EXPECT_EQ(takeError(), "not supported type in array");
    EXPECT_EQ(strings, std::vector<std::string> { "a" });
    // strings still holds 'a' from the previous call; only the return value and the absence of a
    // pending error are checked.
    v = eval("({})");
    EXPECT_FALSE(jsval_to_std_vector_string(cx, v, &strings));
    EXPECT_EQ(takeError(), "") << "a non-array fails silently";

    Vec2* points = nullptr;
    // count is set to -1 so a failing call that wrote it would show; after each success the array
    // is freed with delete[], which does nothing on null.
    int count = -1;
    v = eval("[]");
    ASSERT_TRUE(jsval_to_ccpoint_array(cx, v, &points, &count));
    EXPECT_EQ(count, 0);
    delete[] points;
    points = nullptr;
    v = eval("[{x: 1, y: 2}, {x: 3, y: 4}]");
    ASSERT_TRUE(jsval_to_ccpoint_array(cx, v, &points, &count));
    ASSERT_EQ(count, 2);
    EXPECT_EQ(points[1].y, 4.0f);
    delete[] points;
    points = nullptr;
    count = -1;
    // The second element 5 is not an object, so the call fails after a valid first point was read.
    v = eval("[{x: 1, y: 2}, 5]");
    EXPECT_FALSE(jsval_to_ccpoint_array(cx, v, &points, &count));
    EXPECT_EQ(points, nullptr) << "nothing is handed out on failure";
    EXPECT_EQ(count, -1);
    // A sparse array with a huge length fails at its first hole without
    // reserving room for all of it.
    v = eval("var sparse = []; sparse.length = 4000000000; sparse");
    EXPECT_FALSE(jsval_to_ccpoint_array(cx, v, &points, &count));
}

TEST_F(ConversionsValueTest, LoopingOrTooDeepTreesFailInsteadOfRecursingForever)
{
    // The log is cleared per script so each match comes from that script's own conversions.
    LogCapture log;
    // The cases are a self-loop through an object, a loop through an array, and a chain of 1001
    // objects. The chain has no loop but goes past the 256-level limit named in the log text.
    const char* scripts[] = {
        "var a = {}; a.self = a; a",
        "var b = [1]; b.push({back: b}); b",
        "var deep = {}; var at = deep; for (var i = 0; i < 1000; ++i) { at.next = {}; at = at.next; } deep",
    };
    for (const char* script : scripts) {
        log.clear();
        JS::RootedValue v(cx, eval(script));
        // value starts as int 1 so a partial write would show.
        Value value(1);
        EXPECT_FALSE(jsval_to_ccvalue(cx, v, &value)) << script;
        EXPECT_EQ(value.toInt(), 1) << script << ": the value is left unchanged";
        ValueMap map;
        ValueVector vector;
        bool isArray = false;
        JS::RootedObject obj(cx, &v.toObject());
        ASSERT_TRUE(JS::IsArrayObject(cx, obj, &isArray));
        // The container converter is chosen by array-ness, because jsval_to_ccvaluevector rejects
        // non-arrays outright and would fail for that reason alone.
        if (isArray)
            EXPECT_FALSE(jsval_to_ccvaluevector(cx, v, &vector)) << script;
        else
            EXPECT_FALSE(jsval_to_ccvaluemap(cx, v, &map)) << script;
        EXPECT_TRUE(log.contains("loops back on itself or nests deeper than 256 levels")) << script;
    }

    // The same object twice, side by side, is no loop.
    JS::RootedValue shared(cx, eval("var leaf = {n: 1}; ({left: leaf, right: leaf})"));
    ValueMap map;
    // leaf is reached twice along sibling paths, never twice along one path, so both sides must
    // convert.
    ASSERT_TRUE(jsval_to_ccvaluemap(cx, shared, &map));
    EXPECT_EQ(map["right"].mapRef().at("n").toDouble(), 1.0);
}

} // namespace
} // namespace calyx::test
