// The plug-in script module's own conversions and link tables, in a real
// script context.

#include "script/plugin/Pluginx.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginParam.h"
#include "plugins/ProtocolShare.h"
#include "script/ScriptTestSupport.h"
#include "script/plugin/PluginxNatives.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

using calyx::test::installScriptHost;
using calyx::test::runSnippet;
using calyx::test::takeScriptError;
using calyx::test::uninstallScriptHost;

class Pluginx : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = installScriptHost({ js_pluginx_protocols_register_all, jsb_pluginx_manual_register_all });
        host->createRuntimeAndContext();
        cx = host->getContext();
        global.emplace(cx, host->getGlobal());
        realm.emplace(cx, *global);
    }
    void TearDown() override
    {
        realm.reset();
        global.reset();
        uninstallScriptHost();
    }

    JS::Value eval(const std::string& code)
    {
        JS::RootedValue value(cx);
        EXPECT_TRUE(calyx::test::evaluateSnippet(cx, code, "test.js", &value)) << code;
        return value;
    }

    ScriptingCore* host = nullptr;
    JSContext* cx = nullptr;
    std::optional<JS::RootedObject> global;
    std::optional<JSAutoRealm> realm;
};

// Each case gives a script value, whether the conversion should succeed and the int32 it should
// produce. Fractions truncate toward zero, so -3.9 gives -3. Out-of-range values and Infinity
// saturate, so 1e10 gives 2147483647. The minimum is written -2147483647 - 1 because the literal
// 2147483648 does not fit in an int. Numeric strings parse, while NaN, undefined and non-numeric
// text fail.
TEST_F(Pluginx, IntegersTruncateAndSaturateAndNaNIsReported)
{
    struct Case {
        const char* script;
        bool ok;
        int32_t value;
    } cases[] = {
        { "3.9", true, 3 },
        { "-3.9", true, -3 },
        { "1e10", true, 2147483647 },
        { "-1e10", true, -2147483647 - 1 },
        { "Infinity", true, 2147483647 },
        { "'12'", true, 12 },
        { "NaN", false, 0 },
        { "undefined", false, 0 },
        { "'abc'", false, 0 },
    };
    for (const Case& c : cases) {
        JS::RootedValue v(cx, eval(c.script));
        int32_t out = 0;
        EXPECT_EQ(pluginx::jsval_to_int32(cx, v, &out), c.ok) << c.script;
        // A failed conversion leaves a pending script error; taking it both checks its text and
        // clears it so that it cannot leak into the next case.
        if (c.ok)
            EXPECT_EQ(out, c.value) << c.script;
        else
            EXPECT_EQ(takeScriptError(cx), "Error processing arguments") << c.script;
    }
}

TEST_F(Pluginx, StringsAndTheEmptyTextAsNull)
{
    // Each pair is a script expression and the bytes it should produce. Numbers, booleans and null
    // become their script text. Embedded NULs are kept by length. é and the astral emoji (a
    // surrogate pair in the script) become their UTF-8 bytes.
    for (auto [script, text] : { std::pair<const char*, std::string> { "5", "5" }, { "true", "true" },
             { "null", "null" }, { "'a\\u0000b'", std::string("a\0b", 3) }, { "'\\u0000'", std::string(1, '\0') },
             { "'\\u00e9\\ud83d\\ude00'", "\xC3\xA9\xF0\x9F\x98\x80" } }) {
        JS::RootedValue v(cx, eval(script));
        std::string out;
        ASSERT_TRUE(pluginx::jsval_to_std_string(cx, v, &out)) << script;
        EXPECT_EQ(out, text) << script;
    }
    // A lone high surrogate has no UTF-8 form: no text, and no read of a
    // missing buffer.
    JS::RootedValue lone(cx, eval("'x\\ud800'"));
    std::string out;
    EXPECT_FALSE(pluginx::jsval_to_std_string(cx, lone, &out));

    // An empty std::string and a null C string both become script null, not an empty script
    // string.
    EXPECT_TRUE(pluginx::std_string_to_jsval(cx, "").isNull());
    EXPECT_TRUE(pluginx::c_string_to_jsval(cx, nullptr).isNull());
    JS::RootedValue back(cx, pluginx::std_string_to_jsval(cx, "\xC3\xA9"));
    ASSERT_TRUE(back.isString());
    // The two UTF-8 bytes of é become a single UTF-16 unit.
    EXPECT_EQ(JS_GetStringLength(back.toString()), 1u);
    // NULs come back too; each stretch between them is read as before.
    back = pluginx::std_string_to_jsval(cx, std::string("\0a\0\xC3\xA9\xC3\0", 7));
    ASSERT_TRUE(back.isString());
    JS::RootedValue expected(cx, eval("'\\u0000a\\u0000\\u00e9\\uffff\\u0000'"));
    // Starting at 1 makes the final check fail if the comparison never writes its result.
    int32_t order = 1;
    ASSERT_TRUE(JS_CompareStrings(cx, back.toString(), expected.toString(), &order));
    EXPECT_EQ(order, 0);

    // A map entry whose key or text has no UTF-8 form fails the map.
    pluginx::StringMap map;
    // The first value holds a lone high surrogate and the second key a lone low surrogate; either
    // one is enough to fail the whole map.
    for (const char* script : { "({ k: 'x\\ud800' })", "({ 'k\\udc00': 'x' })" }) {
        JS::RootedValue v(cx, eval(script));
        EXPECT_FALSE(pluginx::jsval_to_string_map(cx, v, &map)) << script;
    }
}

TEST_F(Pluginx, MapsTakeWhatTheirKindAllows)
{
    // The values span strings, numbers, a boolean, an object and null, and one key is an integer
    // index.
    JS::RootedValue obj(cx, eval("({ a: 'x', n: 5, b: true, o: {}, z: null, 0: 'index', f: 1.5, big: 1234567 })"));
    pluginx::StringMap strings, info, text;
    ASSERT_TRUE(pluginx::jsval_to_string_map(cx, obj, &strings));
    ASSERT_TRUE(pluginx::jsval_to_info_map(cx, obj, &info));
    ASSERT_TRUE(pluginx::jsval_to_text_map(cx, obj, &text));
    // The string and info maps keep only the string-valued entry. The text map also keeps numbers
    // and booleans as text: 1234567 becomes 1.23457e+06 (six significant digits) and 1.5 stays
    // 1.5. All three drop the object, the null and the index key.
    EXPECT_EQ(strings, (pluginx::StringMap { { "a", "x" } }));
    EXPECT_EQ(info, strings);
    EXPECT_EQ(text,
        (pluginx::StringMap { { "a", "x" }, { "b", "true" }, { "big", "1.23457e+06" }, { "f", "1.5" }, { "n", "5" } }));

    JS::RootedValue undef(cx, JS::UndefinedValue());
    pluginx::StringMap empty;
    // undefined is an empty success for the string map but a failure for the info and text maps. A
    // string primitive is refused by the string map.
    EXPECT_TRUE(pluginx::jsval_to_string_map(cx, undef, &empty));
    EXPECT_TRUE(empty.empty());
    EXPECT_FALSE(pluginx::jsval_to_info_map(cx, undef, &empty));
    EXPECT_FALSE(pluginx::jsval_to_text_map(cx, undef, &empty));
    JS::RootedValue str(cx, eval("'s'"));
    EXPECT_FALSE(pluginx::jsval_to_string_map(cx, str, &empty));
}

TEST_F(Pluginx, CommaListsAndTheirFailures)
{
    // The number 2 is turned into text, and the elements are joined by commas with no spaces.
    JS::RootedValue list(cx, eval("['a', 2, 'c']"));
    std::string out = "";
    ASSERT_TRUE(pluginx::jsval_to_comma_list(cx, list, &out));
    EXPECT_EQ(out, "a,2,c");
    struct Case {
        const char* script;
        const char* error;
    } failures[] = { { "'a,b'", "Error converting value to object" }, { "({})", "Object must be an array" } };
    for (const Case& c : failures) {
        JS::RootedValue v(cx, eval(c.script));
        EXPECT_FALSE(pluginx::jsval_to_comma_list(cx, v, &out)) << c.script;
        EXPECT_EQ(takeScriptError(cx), c.error) << c.script;
    }
}

// Each malformed UTF-8 sequence becomes a single 0xFFFF unit. A lead byte swallows the byte that
// follows it even when that byte is no continuation, which is why "(" is lost. A four-byte
// sequence becomes a surrogate pair.
TEST(PluginxText, Utf8ToUtf16MarksBrokenCharactersAndPairsAstralOnes)
{
    struct Case {
        const char* text;
        std::u16string units;
    } cases[] = {
        { "\xC3(", u"\xFFFF" }, // the parenthesis goes with the broken character
        { "\xF0\x9F\x98\x80", u"\xD83D\xDE00" },
        { "a\x80z", u"a\xFFFFz" },
        { "\xE2\x82", u"\xFFFF" }, // cut by the end of the text
        { "", u"" },
    };
    for (const Case& c : cases) {
        size_t count = 0;
        // count excludes the terminator. The check below reads one unit past count, so the buffer
        // must end with a 0.
        std::unique_ptr<char16_t[]> units(pluginx::utf8_to_utf16(c.text, &count));
        EXPECT_EQ(std::u16string(units.get(), count), c.units) << c.text;
        EXPECT_EQ(units[count], 0);
    }
}

TEST(PluginxText, Utf16ToUtf8RefusesUnpairedSurrogates)
{
    const char16_t pair[] = { 0xD83D, 0xDE00 };
    // The buffer comes from the JS allocator and is freed with js_free.
    char* bytes = pluginx::utf16_to_utf8(pair, 2);
    ASSERT_NE(bytes, nullptr);
    EXPECT_STREQ(bytes, "\xF0\x9F\x98\x80");
    js_free(bytes);
    const char16_t high[] = { u'a', 0xD800 };
    const char16_t low[] = { 0xDC00, u'a' };
    const char16_t highThenOther[] = { 0xD800, u'a' };
    // All three are refused: a high surrogate at the end, a low surrogate with no high before it,
    // and a high surrogate followed by something other than a low one.
    EXPECT_EQ(pluginx::utf16_to_utf8(high, 2), nullptr);
    EXPECT_EQ(pluginx::utf16_to_utf8(low, 2), nullptr);
    EXPECT_EQ(pluginx::utf16_to_utf8(highThenOther, 2), nullptr);
}

TEST_F(Pluginx, LinksComeAndGoInPairsAndDieWithTheRuntime)
{
    const size_t before = pluginx::js_proxy_native_count();
    {
        JS::RootedObject obj(cx, JS_NewPlainObject(cx));
        int native = 0;
        // Linking enters one record into both the native table and the script-object table, and a
        // lookup by the object then finds that same record.
        pluginx::js_proxy* record = pluginx::js_proxy_link(&native, obj);
        EXPECT_EQ(pluginx::js_proxy_find_by_jsobject(obj), record);
        // Unlinking takes both the native-side and the object-side records, so the two tables stay
        // the same size.
        pluginx::js_proxy_unlink(pluginx::js_proxy_find_by_native(&native), record);
        EXPECT_EQ(pluginx::js_proxy_find_by_native(&native), nullptr);
    }
    EXPECT_EQ(pluginx::js_proxy_native_count(), before);
    EXPECT_EQ(pluginx::js_proxy_jsobject_count(), pluginx::js_proxy_native_count());

    // A front's link, made by the script, goes when the runtime does.
    EXPECT_EQ(runSnippet(host, "plugin.PluginManager.getInstance() === plugin.PluginManager.getInstance()"), "true");
    EXPECT_GT(pluginx::js_proxy_native_count(), 0u);
    // The realm and global root belong to the old context, so they are dropped before the restart.
    // Afterwards both tables are empty and the singleton can be reached again in the new runtime.
    realm.reset();
    global.reset();
    host->restartVM();
    EXPECT_EQ(pluginx::js_proxy_native_count(), 0u);
    EXPECT_EQ(pluginx::js_proxy_jsobject_count(), 0u);
    EXPECT_EQ(runSnippet(host, "plugin.PluginManager.getInstance() instanceof plugin.PluginManager"), "true");
    // The restart gives a new context, so cx is refreshed before the realm is re-entered, keeping
    // TearDown's resets valid.
    global.emplace(cx = host->getContext(), host->getGlobal());
    realm.emplace(cx, *global);
}

TEST_F(Pluginx, ParamsAreFinalizedWithTheirScriptObjects)
{
    const size_t before = pluginx::js_proxy_native_count();
    // The 50 parameters are unreachable as soon as the loop ends. Each one added a link, and a
    // full collection finalizes them and removes their links.
    EXPECT_EQ(runSnippet(host, "for (var i = 0; i < 50; ++i) new plugin.PluginParam(4, 'x' + i); 'made'"), "made");
    EXPECT_GE(pluginx::js_proxy_native_count(), before + 50);
    JS_GC(cx);
    EXPECT_EQ(pluginx::js_proxy_native_count(), before);
}

// The script objects of parameters move with compacting collections: the
// ones the script keeps still reach their own parameters, the ones it drops
// go with their links and parameters.
TEST_F(Pluginx, KeptParamsFollowTheirObjectsAcrossMovesAndDroppedOnesGo)
{
    const size_t before = pluginx::js_proxy_native_count();
    // Dropped and kept parameters are made in alternation, so the shrinking collection finds gaps
    // and moves the kept objects.
    constexpr int kCount = 300;
    EXPECT_EQ(runSnippet(host,
                  "globalThis.kept = []; for (var i = 0; i < " + std::to_string(kCount)
                      + "; ++i) {"
                        "  new plugin.PluginParam(4, 'dropped');"
                        "  kept.push(new plugin.PluginParam(4, 'v' + i));"
                        "} 'made'"),
        "made");
    // Each shrinking full collection leaves exactly the kept links. A lookup by the object's
    // current address finds its record, the record's native pointer maps back to it, and the
    // parameter's text matches its index.
    for (int round = 0; round < 2; ++round) {
        JS::PrepareForFullGC(cx);
        JS::NonIncrementalGC(cx, JS::GCOptions::Shrink, JS::GCReason::API);
        EXPECT_EQ(pluginx::js_proxy_native_count(), before + kCount);
        // The array is fetched again after each collection because it may have moved too.
        JS::RootedObject kept(cx, &eval("kept").toObject());
        JS::RootedValue element(cx);
        for (int i = 0; i < kCount; ++i) {
            ASSERT_TRUE(JS_GetElement(cx, kept, i, &element));
            pluginx::js_proxy* record = pluginx::js_proxy_find_by_jsobject(&element.toObject());
            ASSERT_NE(record, nullptr) << i;
            EXPECT_EQ(pluginx::js_proxy_find_by_native(record->ptr), record) << i;
            EXPECT_EQ(static_cast<calyx::plugin::PluginParam*>(record->ptr)->getStringValue(), "v" + std::to_string(i));
        }
    }
    // Once the array is dropped, the next collection takes the remaining kCount parameters and
    // their links.
    runSnippet(host, "kept = null; 'ok'");
    JS_GC(cx);
    EXPECT_EQ(pluginx::js_proxy_native_count(), before);
}

TEST_F(Pluginx, AFrontDeletedByNativeCodeLeavesADeadScriptObject)
{
    EXPECT_EQ(runSnippet(host,
                  "var ads = plugin.PluginManager.getInstance().loadPlugin('AdsGoogle');"
                  "ads.setListener({}); 'ok'"),
        "ok");
    calyx::plugin::PluginManager* manager = calyx::plugin::PluginManager::getInstance();
    const size_t links = pluginx::js_proxy_native_count();
    // Unloading deletes the native plugin and removes its link, one fewer. The script object lives
    // on, and its calls now report "Invalid Native Object" instead of reaching freed memory.
    ASSERT_TRUE(manager->unloadPluginObject(manager->loadPlugin("AdsGoogle")));
    EXPECT_EQ(pluginx::js_proxy_native_count(), links - 1);
    EXPECT_EQ(runSnippet(host, "ads.callStringFuncWithParam('getPluginVersion')"),
        "Error: js_pluginx_protocols_PluginProtocol_callStringFuncWithParam : Invalid Native Object");
    EXPECT_EQ(
        runSnippet(host, "ads.getListener()"), "Error: js_pluginx_ProtocolAds_getAdsListener : Invalid Native Object");
    // Ending the manager keeps its loaded plugins from carrying into later tests.
    calyx::plugin::PluginManager::end();
}

TEST_F(Pluginx, CallbackOfAShareReachesTheFunctionWithItsObjectAsThis)
{
    EXPECT_EQ(runSnippet(host,
                  "var share = plugin.PluginManager.getInstance().loadPlugin('QilShare');"
                  "var got = [];"
                  "share.share({}, function (code, msg) {"
                  "    got.push([this === share, code, msg]);"
                  "    if (code === 7) throw new Error('boom');"
                  "}); 'ok'"),
        "ok");
    // The test relies on loading "QilShare" again answering the share that the script loaded,
    // whose callback the script set.
    auto* share = dynamic_cast<calyx::plugin::ProtocolShare*>(
        calyx::plugin::PluginManager::getInstance()->loadPlugin("QilShare"));
    ASSERT_NE(share, nullptr);
    calyx::plugin::ProtocolCallback callback = share->getCallback();
    ASSERT_TRUE(callback);
    const int errorsBefore = host->scriptErrorCount();
    // Code 7 makes the script function throw, and the empty messages of 7 and 4 test how empty
    // text reaches the script.
    for (auto [code, text] : { std::pair { 3, "done" }, { 7, "" }, { 4, "" } }) {
        std::string message = text;
        callback(code, message);
    }
    // The throw is reported once, and the function still hears later results.
    EXPECT_EQ(host->scriptErrorCount(), errorsBefore + 1);
    // Empty messages arrive as null, and this is the share object on every call.
    EXPECT_EQ(runSnippet(host, "JSON.stringify(got)"), "[[true,3,\"done\"],[true,7,null],[true,4,null]]");
    // A restart takes the script's callback off the front.
    realm.reset();
    global.reset();
    host->restartVM();
    // After the restart the front holds no callback into the old runtime.
    EXPECT_FALSE(share->getCallback());
    global.emplace(cx = host->getContext(), host->getGlobal());
    realm.emplace(cx, *global);
    calyx::plugin::PluginManager::end();
}

} // namespace
