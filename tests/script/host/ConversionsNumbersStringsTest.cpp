/*
 * Checks the script host's conversions for integers, text, functions and typed arrays, on a host
 * started once for the suite. Integer tables run through checkIntegers, which seeds each output
 * with 77 to reveal whether the conversion wrote it. String cases compare UTF-8 bytes, or the
 * UTF-16 units read back by units(). Failures are checked through takeError, which reads and
 * clears the pending exception, and through LogCapture for the logged function names and messages.
 */
#include "script/host/Conversions.h"

#include "engine/base/AutoreleasePool.h"
#include "script/host/ConversionsTestSupport.h"

#include <js/experimental/TypedData.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace calyx::test {
namespace {

// The expected result is held as int64_t, wide enough for every uint32 value and the whole int32
// range.
struct IntCase {
    const char* script;
    bool ok;
    int64_t value;
};

class ConversionsNumbersStringsTest : public ScriptHostFixture {
protected:
    static void SetUpTestSuite() { startHost(); }

    // The UTF-16 units of a string value, every one of them.
    std::u16string units(JS::HandleValue v)
    {
        if (!v.isString())
            return u"<not a string>";
        // The buffer is sized from the string's length first and then receives exactly that many
        // units, so embedded NULs survive.
        std::u16string out(JS_GetStringLength(v.toString()), u'\0');
        if (!JS_CopyStringChars(cx, mozilla::Range<char16_t>(out.data(), out.size()), v.toString()))
            return u"<unreadable>";
        return out;
    }

    // Runs one integer conversion over a table; values compare as 64-bit
    // numbers so that one table type serves every target type.
    template <class T>
    void checkIntegers(
        bool (*convert)(JSContext*, JS::HandleValue, T*), const std::vector<IntCase>& cases, const char* name)
    {
        for (const IntCase& c : cases) {
            JS::RootedValue v(cx, eval(c.script));
            // The seed 77 survives only if the conversion leaves the output alone.
            T out = static_cast<T>(77);
            const bool ok = convert(cx, v, &out);
            EXPECT_EQ(ok, c.ok) << name << "(" << c.script << ")";
            if (c.ok)
                EXPECT_EQ(static_cast<int64_t>(out), c.value) << name << "(" << c.script << ")";
            else
                EXPECT_EQ(static_cast<int64_t>(out), 77) << name << "(" << c.script << ") leaves the output alone";
            // Even a failed conversion in these tables leaves no exception pending; only a
            // throwing valueOf does, and that is tested separately.
            EXPECT_FALSE(JS_IsExceptionPending(cx)) << name << "(" << c.script << ")";
        }
    }
};

TEST_F(ConversionsNumbersStringsTest, IntegerConversionsTruncateSaturateAndRefuseNaN)
{
    // Doubles truncate toward zero (3.9 to 3, -3.9 to -3) and saturate at the int32 bounds (1e10
    // to 2147483647). Strings, booleans, null and valueOf all go through number conversion.
    // undefined, NaN, 'abc' and {} all give NaN and are refused.
    checkIntegers<int32_t>(jsval_to_int32,
        {
            { "3.9", true, 3 },
            { "-3.9", true, -3 },
            { "'42'", true, 42 },
            { "true", true, 1 },
            { "null", true, 0 },
            { "1e10", true, 2147483647 },
            { "-1e10", true, -2147483648LL },
            { "({ valueOf() { return 7.5; } })", true, 7 },
            { "undefined", false, 0 },
            { "NaN", false, 0 },
            { "'abc'", false, 0 },
            { "({})", false, 0 },
        },
        "jsval_to_int32");
    // jsval_to_uint32 saturates: -1 gives 0, and 4294967296 gives 4294967295.
    checkIntegers<uint32_t>(jsval_to_uint32,
        { { "-1", true, 0 }, { "4294967296", true, 4294967295LL }, { "7.9", true, 7 } }, "jsval_to_uint32");
    // The 16-bit targets wrap modulo 65536: 70000 - 65536 = 4464, -1 gives 65535, and 65536 gives
    // 0.
    checkIntegers<unsigned short>(
        jsval_to_ushort, { { "70000", true, 4464 }, { "-1", true, 65535 }, { "65536", true, 0 } }, "jsval_to_ushort");
    checkIntegers<uint16_t>(jsval_to_uint16, { { "70000", true, 4464 }, { "-1", true, 65535 } }, "jsval_to_uint16");
    // jsval_to_uint wraps -1 to 4294967295 but caps 2147483648 at 2147483647. jsval_to_long also
    // caps 1e12 at 2147483647 and truncates -2.5 to -2.
    checkIntegers<unsigned int>(
        jsval_to_uint, { { "-1", true, 4294967295LL }, { "2147483648", true, 2147483647 } }, "jsval_to_uint");
    checkIntegers<long>(jsval_to_long, { { "1e12", true, 2147483647 }, { "-2.5", true, -2 } }, "jsval_to_long");

    JS::RootedValue undefinedValue(cx);
    ssize_t size = 99;
    EXPECT_FALSE(jsval_to_ssize(cx, undefinedValue, &size));
    EXPECT_EQ(size, 0) << "a failed ssize conversion stores 0";
    // A null output pointer is refused rather than written through.
    EXPECT_FALSE(jsval_to_long(cx, undefinedValue, nullptr));

    // A throwing valueOf fails the conversion and its exception stays pending.
    JS::RootedValue throwing(cx, eval("({ valueOf() { throw new Error('no number'); } })"));
    int32_t out = 0;
    EXPECT_FALSE(jsval_to_int32(cx, throwing, &out));
    EXPECT_EQ(takeError(), "no number");
}

TEST_F(ConversionsNumbersStringsTest, EngineNumbersBecomeInt32UnlessTooLargeForIt)
{
    JS::Value small = uint32_to_jsval(cx, 5);
    ASSERT_TRUE(small.isInt32());
    EXPECT_EQ(small.toInt32(), 5);
    // 2147483648 is one past the largest int32, so it needs a double.
    JS::Value large = uint32_to_jsval(cx, 2147483648u);
    ASSERT_TRUE(large.isDouble());
    EXPECT_EQ(large.toDouble(), 2147483648.0);
    // Signed 64-bit values keep 32-bit semantics.
    EXPECT_EQ(long_to_jsval(cx, 0x100000005L).toInt32(), 5);
    EXPECT_EQ(ssize_to_jsval(cx, -7).toInt32(), -7);
    EXPECT_EQ(ushort_to_jsval(cx, 65535).toInt32(), 65535);
}

TEST_F(ConversionsNumbersStringsTest, ScriptValuesBecomeUtf8Text)
{
    struct Case {
        const char* script;
        std::string text; // lone surrogates replaced
        std::string kept; // lone surrogates kept as their own three bytes
    };
    // The UTF-8 bytes of U+FFFD, which is what each lone surrogate becomes when it is not kept.
    const std::string replacement = "\xef\xbf\xbd";
    // In Keep mode a lone surrogate is written as its own three-byte sequence, while a proper
    // surrogate pair becomes one four-byte character in both modes.
    const Case cases[] = {
        { "undefined", "undefined", "undefined" },
        { "null", "null", "null" },
        { "12.5", "12.5", "12.5" },
        { "'plain'", "plain", "plain" },
        { "'h\\u00e9llo \\u20ac \\ud834\\udd1e'", "h\xc3\xa9llo \xe2\x82\xac \xf0\x9d\x84\x9e",
            "h\xc3\xa9llo \xe2\x82\xac \xf0\x9d\x84\x9e" },
        // Latin-1 text beyond ASCII.
        { "'\\u00ff\\u0080x'", "\xc3\xbf\xc2\x80x", "\xc3\xbf\xc2\x80x" },
        // A leading byte-order mark is text like any other.
        { "'\\ufeffx'", "\xef\xbb\xbfx", "\xef\xbb\xbfx" },
        { "'\\ufffex'", "\xef\xbf\xbex", "\xef\xbf\xbex" },
        { "({ toString() { return 'made'; } })", "made", "made" },
        // NULs are characters like any other, wherever they are.
        { "'a\\u0000b'", std::string("a\0b", 3), std::string("a\0b", 3) },
        { "'\\u0000ends\\u0000'", std::string("\0ends\0", 6), std::string("\0ends\0", 6) },
        { "'\\u0000'", std::string(1, '\0'), std::string(1, '\0') },
        { "'\\u00e9\\u0000\\u20ac'", std::string("\xc3\xa9\0\xe2\x82\xac", 6),
            std::string("\xc3\xa9\0\xe2\x82\xac", 6) },
        // Lone surrogates, high and low, inside and at either end.
        { "'a\\ud800b'", "a" + replacement + "b",
            "a\xed\xa0\x80"
            "b" },
        { "'a\\udfffb'", "a" + replacement + "b",
            "a\xed\xbf\xbf"
            "b" },
        { "'\\udc00x'", replacement + "x", "\xed\xb0\x80x" },
        { "'x\\udbff'", "x" + replacement, "x\xed\xaf\xbf" },
        { "'\\udc00\\ud800'", replacement + replacement, "\xed\xb0\x80\xed\xa0\x80" },
        { "'\\ud83c\\udfae\\ud83c'", "\xf0\x9f\x8e\xae" + replacement, "\xf0\x9f\x8e\xae\xed\xa0\xbc" },
    };
    for (const Case& c : cases) {
        JS::RootedValue v(cx, eval(c.script));
        std::string out = "unchanged";
        EXPECT_TRUE(jsval_to_std_string(cx, v, &out)) << c.script;
        EXPECT_EQ(out, c.text) << c.script;
        std::string kept;
        EXPECT_TRUE(jsval_to_std_string(cx, v, &kept, LoneSurrogates::Keep)) << c.script;
        EXPECT_EQ(kept, c.kept) << c.script;
        // The kept form reads back as the same string.
        JS::RootedValue back(cx, std_string_to_jsval(cx, kept, LoneSurrogates::Keep));
        ASSERT_TRUE(back.isString()) << c.script;
        // ToString of the original value is the reference, so numbers, null and objects with
        // toString are compared by their text.
        JS::RootedString original(cx, JS::ToString(cx, v));
        int32_t order = 1;
        ASSERT_TRUE(JS_CompareStrings(cx, back.toString(), original, &order));
        EXPECT_EQ(order, 0) << c.script;
    }

    JS::RootedValue throwing(cx, eval("({ toString() { throw new Error('no text'); } })"));
    std::string out;
    EXPECT_FALSE(jsval_to_std_string(cx, throwing, &out));
    EXPECT_EQ(takeError(), "no text") << "silent: the script's own exception stays";

    // The wrapper converts only strings, and keeps them whole.
    JS::RootedValue number(cx, JS::Int32Value(5));
    JSStringWrapper wrapper(number.get(), cx);
    EXPECT_STREQ(wrapper.get(), "");
    JS::RootedValue text(cx, eval("'again\\u0000on'"));
    wrapper.set(text.get(), cx);
    EXPECT_EQ(wrapper.text(), std::string("again\0on", 8));
    // get() is a C string and stops at the first NUL, while text() holds all 8 bytes.
    EXPECT_STREQ(wrapper.get(), "again");
}

TEST_F(ConversionsNumbersStringsTest, CharPointerTextLivesInTheAutoreleasePoolAndFailuresAreStandard)
{
    LogCapture log;
    JS::RootedValue v(cx, eval("'pooled'"));
    const char* text = nullptr;
    // The returned char pointer lives in the current autorelease pool, which the test clears at
    // its end.
    ASSERT_TRUE(jsval_to_charptr(cx, v, &text));
    EXPECT_STREQ(text, "pooled");

    JS::RootedValue throwing(cx, eval("({ toString() { throw new Error('no'); } })"));
    // When toString throws, the failure is logged with the function's name and the script's own
    // exception stays pending.
    EXPECT_FALSE(jsval_to_charptr(cx, throwing, &text));
    EXPECT_TRUE(log.contains("Function: jsval_to_charptr"));
    EXPECT_TRUE(log.contains("invalid string"));
    EXPECT_EQ(takeError(), "no") << "the pending exception is not replaced";
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
}

TEST_F(ConversionsNumbersStringsTest, Utf8TextBecomesScriptStrings)
{
    // A null pointer gives script null, while an empty C string gives an empty string.
    EXPECT_TRUE(utf8_to_jsval(cx, nullptr).isNull());
    JS::RootedValue empty(cx, c_string_to_jsval(cx, ""));
    ASSERT_TRUE(empty.isString());
    EXPECT_EQ(JS_GetStringLength(empty.toString()), 0u);

    // Every byte arrives: NULs are characters, and each maximal part of a
    // broken sequence is one U+FFFD (as a browser's text decoder reads).
    struct Case {
        std::string bytes;
        std::u16string units;
        std::u16string kept; // with encoded lone surrogates read back
    };
    // On malformed input, a stray 0xff or a truncated sequence gives one U+FFFD per maximal part.
    // An overlong pair gives two, and a four-byte sequence past the Unicode range gives four. An
    // encoded surrogate gives three replacements normally, but Keep mode reads it back as a single
    // lone surrogate unit.
    const Case cases[] = {
        { "", u"", u"" },
        { std::string("before\0after", 12), std::u16string(u"before\0after", 12),
            std::u16string(u"before\0after", 12) },
        { std::string("\0", 1), std::u16string(1, u'\0'), std::u16string(1, u'\0') },
        { "\xe2\x82\xac\xf0\x9d\x84\x9e", u"\u20ac\U0001D11E", u"\u20ac\U0001D11E" },
        { "\xff"
          "ab",
            u"\ufffdab", u"\ufffdab" },
        { "a\xff"
          "b",
            u"a\ufffdb", u"a\ufffdb" },
        { "ab\xc3", u"ab\ufffd", u"ab\ufffd" },
        { "a\xe2\x82"
          "b",
            u"a\ufffdb", u"a\ufffdb" },
        { "a\xf0\x9f\x8e", u"a\ufffd", u"a\ufffd" },
        { "\xc0\xaf", u"\ufffd\ufffd", u"\ufffd\ufffd" },
        { "\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd", u"\ufffd\ufffd\ufffd\ufffd" },
        { "x\xed\xa0\x80y", u"x\ufffd\ufffd\ufffdy", std::u16string(u"x\xd800y", 3) },
        { "\xed\xbf\xbf", u"\ufffd\ufffd\ufffd", std::u16string(1, char16_t(0xDFFF)) },
    };
    for (const Case& c : cases) {
        // Each case runs in both modes; only the encoded surrogates come out differently.
        for (const bool keep : { false, true }) {
            JS::RootedValue v(
                cx, keep ? std_string_to_jsval(cx, c.bytes, LoneSurrogates::Keep) : std_string_to_jsval(cx, c.bytes));
            ASSERT_TRUE(v.isString()) << c.bytes;
            EXPECT_EQ(units(v), keep ? c.kept : c.units) << c.bytes << (keep ? " (kept)" : "");
            EXPECT_FALSE(JS_IsExceptionPending(cx));
        }
    }

    // A C string ends at its terminator; a length bounds the read: bytes past
    // it are never looked at.
    JS::RootedValue cString(cx, c_string_to_jsval(cx, "bad \xff byte"));
    EXPECT_EQ(units(cString), u"bad \ufffd byte");
    const char unterminated[4] = { 'a', '\0', 'c', 'd' };
    // With an explicit length of 3, the read stops before 'd', and the embedded NUL is kept as a
    // character.
    JS::RootedValue bounded(cx, utf8_to_jsval(cx, unterminated, 3));
    EXPECT_EQ(units(bounded), std::u16string(u"a\0c", 3));

    // Long text, plain ASCII or not down to its last byte, arrives whole.
    std::string ascii(1 << 20, 'k');
    ascii.back() = 'z';
    JS::RootedValue plain(cx, std_string_to_jsval(cx, ascii));
    EXPECT_EQ(toText(plain), ascii);
    JS::RootedValue lastWide(cx, std_string_to_jsval(cx, ascii + "\xc3\xa9"));
    ASSERT_TRUE(lastWide.isString());
    // The two trailing bytes form one character, adding one UTF-16 unit to the 1048576.
    EXPECT_EQ(JS_GetStringLength(lastWide.toString()), ascii.size() + 1);
    // Each broken tail, one or two bytes long, becomes a single U+FFFD after the intact 'z'.
    for (const char* tail : { "\xff", "\xc3", "\xe2\x82" }) {
        JS::RootedValue lastBad(cx, std_string_to_jsval(cx, ascii + tail));
        const std::u16string got = units(lastBad);
        ASSERT_EQ(got.size(), ascii.size() + 1) << "one U+FFFD for the broken end";
        EXPECT_EQ(got.back(), u'\ufffd');
        EXPECT_EQ(got[ascii.size() - 1], u'z');
    }
    // A bad first byte is replaced without disturbing the ASCII that follows it.
    JS::RootedValue firstBad(cx, std_string_to_jsval(cx, "\xff" + ascii));
    EXPECT_EQ(units(firstBad).substr(0, 2), u"\ufffdk");
}

TEST_F(ConversionsNumbersStringsTest, FunctionWrapperKeepsItsFunctionAndThisAcrossCollections)
{
    JS::RootedValue function(cx, eval("(function (a, b) { return this.base + a + b; })"));
    JS::RootedValue self(cx, eval("({ base: 100 })"));
    // Once the rooted values are cleared, the wrapper is the only holder of the function and its
    // this. The plain collection and the full shrinking one check that both stay alive and usable
    // after objects may have moved.
    auto* wrapper = new JSFunctionWrapper(cx, &self.toObject(), function);
    function.setUndefined();
    self.setUndefined();
    JS_GC(cx);
    JS::PrepareForFullGC(cx);
    JS::NonIncrementalGC(cx, JS::GCOptions::Shrink, JS::GCReason::API);

    JS::RootedValueArray<2> args(cx);
    args[0].setInt32(20);
    args[1].setInt32(3);
    JS::RootedValue result(cx);
    // this.base + a + b = 100 + 20 + 3 = 123.
    ASSERT_TRUE(wrapper->invoke(2, args.begin(), result.address()));
    EXPECT_EQ(result.toInt32(), 123);
    EXPECT_TRUE(wrapper->isLive());
    delete wrapper;

    JS::RootedValue throwing(cx, eval("(function () { throw new Error('inside'); })"));
    // With a null this and no result pointer, a throwing function makes invoke return false,
    // leaving the script's exception pending.
    JSFunctionWrapper failing(cx, nullptr, throwing);
    EXPECT_FALSE(failing.invoke(0, nullptr, nullptr));
    EXPECT_EQ(takeError(), "inside");
}

TEST_F(ConversionsNumbersStringsTest, TypedArrayDataIsHandedOverWithoutCopiesAndWrongKindsFail)
{
    LogCapture log;
    struct Case {
        const char* script;
        JS::Scalar::Type expected;
        bool ok;
        const char* message; // raised and logged on failure
        GLsizei count;
    };
    // Typed arrays must match the expected element type exactly: Int8Array is refused for Uint8,
    // and Float64 and Uint8Clamped are not supported at all. Plain arrays are converted to the
    // expected type, but Uint8 is not accepted for them. An empty array succeeds without writing
    // the count, so it stays -1.
    const Case cases[] = {
        { "new Float32Array([1, 2, 3])", JS::Scalar::Float32, true, "", 3 },
        { "new Uint8Array(5)", JS::Scalar::Uint8, true, "", 5 },
        { "new Int8Array(2)", JS::Scalar::Uint8, false, "TypedArray type different than expected type", 0 },
        { "new Float64Array(2)", JS::Scalar::Float64, false, "Unsupported typedarray type", 0 },
        { "new Uint8ClampedArray(2)", JS::Scalar::Uint8Clamped, false, "Unsupported typedarray type", 0 },
        { "5", JS::Scalar::Float32, false, "Object shall be a TypedArray or Sequence", 0 },
        { "null", JS::Scalar::Float32, false, "Error converting value to object", 0 },
        { "undefined", JS::Scalar::Float32, false, "Error converting value to object", 0 },
        { "[]", JS::Scalar::Float32, true, "", -1 },
        { "[1.5, 2]", JS::Scalar::Float32, true, "", 2 },
        { "[1, 2]", JS::Scalar::Uint8, false, "Unsupported typedarray type", 0 },
        { "[1, 'x']", JS::Scalar::Int32, false, "Sequence element is not a number", 0 },
    };
    for (const Case& c : cases) {
        log.clear();
        JS::RootedValue v(cx, eval(c.script));
        GLsizei count = -1;
        void* data = nullptr;
        const bool ok = JSB_jsval_typedarray_to_dataptr(cx, v, &count, &data, c.expected);
        EXPECT_EQ(ok, c.ok) << c.script;
        if (c.ok) {
            EXPECT_EQ(count, c.count) << c.script;
            EXPECT_FALSE(JS_IsExceptionPending(cx)) << c.script;
        } else {
            // Every failure both raises its message and logs it alongside the function name.
            EXPECT_EQ(takeError(), c.message) << c.script;
            EXPECT_TRUE(log.contains("Function: JSB_jsval_typedarray_to_dataptr")) << c.script;
            EXPECT_TRUE(log.contains(c.message)) << c.script;
        }
    }

    // The pointer is the array's own storage.
    JS::RootedValue array(cx, eval("var shared = new Float32Array([1, 2]); shared"));
    GLsizei count = 0;
    void* data = nullptr;
    ASSERT_TRUE(JSB_jsval_typedarray_to_dataptr(cx, array, &count, &data, JS::Scalar::Float32));
    // Writing through the returned pointer changes the script's array, so the data was not copied.
    static_cast<float*>(data)[1] = 42.0f;
    EXPECT_EQ(eval("shared[1]").toNumber(), 42.0);

    // A converted plain array holds the elements as the expected type.
    JS::RootedValue sequence(cx, eval("[1.5, -2]"));
    ASSERT_TRUE(JSB_jsval_typedarray_to_dataptr(cx, sequence, &count, &data, JS::Scalar::Float32));
    EXPECT_EQ(static_cast<float*>(data)[0], 1.5f);
    EXPECT_EQ(static_cast<float*>(data)[1], -2.0f);
}

TEST_F(ConversionsNumbersStringsTest, ArrayBufferViewsGiveTheirBytes)
{
    struct Case {
        const char* script;
        bool ok;
        GLsizei count;
        const char* message;
    };
    // The count is the view's byte length from its offset: 3 Uint16 elements are 6 bytes, a
    // DataView from offset 2 of a 10-byte buffer is 8, and 2 Float32 elements are 8.
    const Case cases[] = {
        { "new Uint16Array(3)", true, 6, "" },
        { "new DataView(new ArrayBuffer(10), 2)", true, 8, "" },
        { "new Float32Array(new ArrayBuffer(16), 4, 2)", true, 8, "" },
        { "[1, 2]", false, 0, "Not an ArrayBufferView object" },
        { "new ArrayBuffer(4)", false, 0, "Not an ArrayBufferView object" },
        { "null", false, 0, "Error converting value to object" },
    };
    // A plain array and a bare ArrayBuffer are not views and fail with the same message; null
    // fails earlier, at object conversion.
    for (const Case& c : cases) {
        JS::RootedValue v(cx, eval(c.script));
        GLsizei count = -1;
        GLvoid* data = nullptr;
        EXPECT_EQ(JSB_get_arraybufferview_dataptr(cx, v, &count, &data), c.ok) << c.script;
        if (c.ok)
            EXPECT_EQ(count, c.count) << c.script;
        else
            EXPECT_EQ(takeError(), c.message) << c.script;
    }
}

} // namespace
} // namespace calyx::test
