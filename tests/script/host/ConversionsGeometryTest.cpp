/*
 * Checks the conversions between script objects and the engine's geometry, colour, blend, matrix
 * and font records, in both directions. Each test evaluates script text on the suite's shared
 * host, converts the result with a jsval_to_* function and compares the native fields. In the
 * other direction it builds a value with a *_to_jsval function, stores it on the global and
 * inspects it from script with evalText. A failed conversion leaves a script exception, which
 * takeError reads and clears; LogCapture collects what the converters log.
 */
#include "script/host/Conversions.h"

#include "script/host/ConversionsTestSupport.h"

#include <cmath>
#include <cstring>

namespace calyx::test {
namespace {

// Compares both sizes exactly, field by field, with no tolerance.
bool same(const Size& a, const Size& b)
{
    return a.width == b.width && a.height == b.height;
}

class ConversionsGeometryTest : public ScriptHostFixture {
protected:
    // The host is started once for all tests of the suite, not once per test.
    static void SetUpTestSuite() { startHost(); }

    // The script object's property as a number (NaN when absent).
    double property(JS::HandleValue object, const char* name)
    {
        JS::RootedObject obj(cx, &object.toObject());
        JS::RootedValue v(cx);
        EXPECT_TRUE(JS_GetProperty(cx, obj, name, &v));
        // A missing property reads as undefined, so it gives NaN just as any other non-number
        // value does.
        return v.isNumber() ? v.toNumber() : NAN;
    }
};

TEST_F(ConversionsGeometryTest, ShapesFromScriptObjects)
{
    struct PointCase {
        const char* script;
        bool ok;
        float x;
        float y;
    };
    // Fields go through script number conversion: '2' becomes 2, and a missing y becomes NaN. An
    // array has neither property, so both fields are NaN, and extra properties such as z are
    // ignored. Non-objects and a throwing getter fail.
    const PointCase points[] = {
        { "({x: 1, y: '2'})", true, 1, 2 },
        { "({x: 1})", true, 1, NAN },
        { "[1, 2]", true, NAN, NAN },
        { "({x: 1.25, y: -3, z: 9})", true, 1.25f, -3 },
        { "5", false, 0, 0 },
        { "null", false, 0, 0 },
        { "({get x() { throw new Error('getter'); }, y: 1})", false, 0, 0 },
    };
    for (const PointCase& c : points) {
        JS::RootedValue v(cx, eval(c.script));
        // Seeded with 7 so a failed conversion can be shown to leave the output untouched.
        Vec2 out(7, 7);
        EXPECT_EQ(jsval_to_vec2(cx, v, &out), c.ok) << c.script;
        if (!c.ok) {
            EXPECT_TRUE(out.x == 7 && out.y == 7) << c.script << ": the output is written only on success";
            // Clears the exception the failed conversion left pending so that it does not reach
            // the next case.
            takeError();
            continue;
        }
        EXPECT_TRUE(std::isnan(c.x) ? std::isnan(out.x) : out.x == c.x) << c.script;
        EXPECT_TRUE(std::isnan(c.y) ? std::isnan(out.y) : out.y == c.y) << c.script;
    }

    JS::RootedValue rect(cx, eval("({x: 1, y: 2, width: 3, height: 4})"));
    Rect r;
    ASSERT_TRUE(jsval_to_rect(cx, rect, &r));
    EXPECT_TRUE(r.origin.x == 1 && r.origin.y == 2 && same(r.size, Size(3, 4)));
    JS::RootedValue size(cx, eval("({width: 5.5, height: 6})"));
    Size s;
    ASSERT_TRUE(jsval_to_size(cx, size, &s));
    EXPECT_TRUE(same(s, Size(5.5f, 6)));
    JS::RootedValue vec3(cx, eval("({x: 1, y: 2, z: 3})"));
    Vec3 v3;
    ASSERT_TRUE(jsval_to_vec3(cx, vec3, &v3));
    EXPECT_EQ(v3.z, 3.0f);
    JS::RootedValue sample(cx, eval("({x: 0.1, y: 0.2, z: 0.3, timestamp: 1234.5})"));
    Acceleration acceleration;
    ASSERT_TRUE(jsval_to_acceleration(cx, sample, &acceleration));
    // Compared as a double, since 0.1 rounded to a float would not equal the double 0.1.
    EXPECT_EQ(acceleration.x, 0.1) << "acceleration keeps doubles";
    EXPECT_EQ(acceleration.timestamp, 1234.5);
}

TEST_F(ConversionsGeometryTest, ColoursAndBlendFunctionsWrapTruncateAndScale)
{
    // Each channel keeps the low 8 bits of its integer: 256 gives 0, -1 gives 255, and 300 gives
    // 300 - 256 = 44. Alpha is absent and becomes 0.
    JS::RootedValue v(cx, eval("({r: 256, g: -1, b: 300})"));
    Color4B c4b(9, 9, 9, 9);
    ASSERT_TRUE(jsval_to_color4b(cx, v, &c4b));
    EXPECT_EQ(c4b, Color4B(0, 255, 44, 0)) << "low 8 bits; a missing alpha gives 0";
    Color3B c3b;
    // 12.9 truncates to 12, and 'x' converts to NaN, which becomes 0.
    v = eval("({r: 12.9, g: 'x', b: 255})");
    ASSERT_TRUE(jsval_to_color3b(cx, v, &c3b));
    EXPECT_EQ(c3b, Color3B(12, 0, 255)) << "NaN gives 0";

    // Float colours divide each channel by 255: 255 gives 1, 127.5 gives 0.5, and 510 gives 2.
    v = eval("({r: 255, g: 0, b: 127.5, a: 510})");
    Color4F c4f;
    ASSERT_TRUE(jsval_to_color4f(cx, v, &c4f));
    EXPECT_FLOAT_EQ(c4f.r, 1.0f);
    EXPECT_FLOAT_EQ(c4f.b, 0.5f);
    EXPECT_FLOAT_EQ(c4f.a, 2.0f) << "not clamped";

    // Going back to script, each channel is multiplied by 255 and truncated, so 0.5 gives 127.5
    // and then 127.
    JS::RootedValue back(cx, color4f_to_jsval(cx, Color4F(1, 0, 0.5f, 1)));
    EXPECT_EQ(property(back, "r"), 255);
    EXPECT_EQ(property(back, "g"), 0);
    EXPECT_EQ(property(back, "b"), 127);
    EXPECT_EQ(property(back, "a"), 255);
    back = color4b_to_jsval(cx, Color4B(1, 2, 3, 4));
    EXPECT_EQ(property(back, "a"), 4);

    BlendFunc blend;
    v = eval("({src: 1, dst: 771})");
    ASSERT_TRUE(jsval_to_blendfunc(cx, v, &blend));
    EXPECT_EQ(blend.src, 1u);
    EXPECT_EQ(blend.dst, 771u);
    // Blend factors saturate instead of wrapping: -1 gives 0, and 1e12 gives 4294967295.
    v = eval("({src: -1, dst: 1e12})");
    ASSERT_TRUE(jsval_to_blendfunc(cx, v, &blend));
    EXPECT_EQ(blend.src, 0u);
    EXPECT_EQ(blend.dst, 4294967295u);
    BlendFunc large;
    // 0x80000000 is 2147483648, one past the largest int32, so the script value must be a double.
    large.src = 0x80000000u;
    back = blendfunc_to_jsval(cx, large);
    JS::RootedObject obj(cx, &back.toObject());
    JS::RootedValue src(cx);
    ASSERT_TRUE(JS_GetProperty(cx, obj, "src", &src));
    EXPECT_TRUE(src.isDouble());
    EXPECT_EQ(src.toDouble(), 2147483648.0);
}

TEST_F(ConversionsGeometryTest, ObjectsMadeForScriptsKeepTheirPropertiesButStayWritable)
{
    JS::RootedValue point(cx, ccpoint_to_jsval(cx, Vec2(3, 4)));
    ASSERT_TRUE(point.isObject());
    JS::RootedObject g(cx, global.ref());
    ASSERT_TRUE(JS_SetProperty(cx, g, "p", point));
    // The properties cannot be deleted, so delete p.x leaves 3 in place. The assignment then
    // stores 3 + 1 = 4, which shows the property is still writable.
    EXPECT_EQ(evalText("delete p.x; p.x = p.x + 1; JSON.stringify(p)"), "{\"x\":4,\"y\":4}");

    JS::RootedValue rect(cx, rect_to_jsval(cx, Rect(1, 2, 3, 4)));
    ASSERT_TRUE(JS_SetProperty(cx, g, "r", rect));
    EXPECT_EQ(evalText("JSON.stringify(r)"), "{\"x\":1,\"y\":2,\"width\":3,\"height\":4}");
    JS::RootedValue sample(cx, acceleration_to_jsval(cx, Acceleration()));
    ASSERT_TRUE(JS_SetProperty(cx, g, "a", sample));
    // An all-zero Acceleration still yields all four keys, in this order.
    EXPECT_EQ(evalText("Object.keys(a).join()"), "x,y,z,timestamp");
    // A NaN with a payload and its sign bit set is not a valid script number
    // as it stands: it arrives as the canonical NaN.
    const uint32_t payloadBits = 0xFFC00001u;
    // The bit pattern is copied into the float with memcpy, so no arithmetic touches it on the way
    // in.
    float payloadNaN = 0;
    std::memcpy(&payloadNaN, &payloadBits, sizeof payloadNaN);
    JS::RootedValue nan(cx, size_to_jsval(cx, Size(payloadNaN, 1)));
    ASSERT_TRUE(JS_SetProperty(cx, g, "n", nan));
    EXPECT_EQ(evalText("typeof n.width + ' ' + isNaN(n.width)"), "number true");
}

TEST_F(ConversionsGeometryTest, EveryRecordKindIsANewObjectWithItsPropertiesInOrder)
{
    struct Case {
        const char* what;
        JS::Value (*make)(JSContext*);
        const char* json;
    };
    // Each maker is called twice per case so the two results can be compared for identity.
    const Case cases[] = {
        { "point", [](JSContext* c) { return ccpoint_to_jsval(c, Vec2(1.5f, -2)); }, "{\"x\":1.5,\"y\":-2}" },
        { "size", [](JSContext* c) { return size_to_jsval(c, Size(3, 4)); }, "{\"width\":3,\"height\":4}" },
        { "rect", [](JSContext* c) { return rect_to_jsval(c, Rect(1, 2, 3, 4)); },
            "{\"x\":1,\"y\":2,\"width\":3,\"height\":4}" },
        { "vec3", [](JSContext* c) { return vec3_to_jsval(c, Vec3(1, 2, 3)); }, "{\"x\":1,\"y\":2,\"z\":3}" },
        { "color3b", [](JSContext* c) { return color3b_to_jsval(c, Color3B(1, 2, 3)); }, "{\"r\":1,\"g\":2,\"b\":3}" },
        { "color4b", [](JSContext* c) { return color4b_to_jsval(c, Color4B(1, 2, 3, 4)); },
            "{\"r\":1,\"g\":2,\"b\":3,\"a\":4}" },
        { "blend",
            [](JSContext* c) {
                return blendfunc_to_jsval(c, BlendFunc { 1, 771 });
            },
            "{\"src\":1,\"dst\":771}" },
    };
    JS::RootedObject g(cx, global.ref());
    for (const Case& c : cases) {
        JS::RootedValue first(cx, c.make(cx));
        JS::RootedValue second(cx, c.make(cx));
        ASSERT_TRUE(first.isObject() && second.isObject()) << c.what;
        // Both results are stored on the global so that the script checks below can reach them by
        // name.
        ASSERT_TRUE(JS_SetProperty(cx, g, "first", first) && JS_SetProperty(cx, g, "second", second));
        EXPECT_EQ(evalText("JSON.stringify(first)"), c.json) << c.what;
        // Every property enumerable and permanent; a new object each time.
        EXPECT_EQ(evalText("Object.keys(first).every(function (k) {"
                           "  var d = Object.getOwnPropertyDescriptor(first, k);"
                           "  return d.enumerable && !d.configurable && d.writable; })"
                           " && first !== second && Object.getPrototypeOf(first) === Object.prototype"
                           " && (first.extra = 1) === 1"),
            "true")
            << c.what;
    }
}

TEST_F(ConversionsGeometryTest, MatricesGoAsArraysAndComeBackAsAffineParts)
{
    Mat4 translated;
    // A translation by (3, 4, 5). Only the 2D affine parts reach script, so the z offset 5 is
    // dropped.
    Mat4::createTranslation(3, 4, 5, &translated);
    JS::RootedValue affine(cx, mat4_to_jsval(cx, translated));
    JS::RootedObject g(cx, global.ref());
    ASSERT_TRUE(JS_SetProperty(cx, g, "m", affine));
    EXPECT_EQ(evalText("JSON.stringify(m)"), "{\"a\":1,\"b\":0,\"c\":0,\"d\":1,\"tx\":3,\"ty\":4}");

    AffineTransform t;
    JS::RootedValue v(cx, eval("({a: 2, b: 0, c: 0, d: 2, tx: 5, ty: 6})"));
    ASSERT_TRUE(jsval_to_affinetransform(cx, v, &t));
    EXPECT_EQ(t.a, 2.0f);
    EXPECT_EQ(t.ty, 6.0f);
    v.setNull();
    EXPECT_FALSE(jsval_to_affinetransform(cx, v, &t));
    v.setUndefined();
    EXPECT_FALSE(jsval_to_affinetransform(cx, v, &t));
    // A number converts to an object without the a..ty properties, so the conversion succeeds and
    // every field reads as NaN. Only null and undefined fail.
    v.setInt32(5);
    ASSERT_TRUE(jsval_to_affinetransform(cx, v, &t));
    EXPECT_TRUE(std::isnan(t.a) && std::isnan(t.ty));

    LogCapture log;
    // Each case gives three expectations: how many elements land in m.m, what line is logged about
    // a length error, and what exception message is left pending.
    struct MatrixCase {
        const char* script;
        bool ok;
        int stored; // elements taken from the array, in order
        const char* logged; // "" when nothing is logged
        const char* raised;
    };
    // A wrong length is logged but not fatal, and min(length, 16) elements are stored: 4 elements
    // fill m[0..3] and 20 elements fill all 16. A non-number at index 5 stops after m[0..4] and
    // raises. An array-like object or a plain number fails without writing anything or raising.
    const MatrixCase cases[] = {
        { "[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15]", true, 16, "", "" },
        { "[]", true, 0, "array length error: 0, was expecting 16", "" },
        { "[0,1,2,3]", true, 4, "array length error: 4, was expecting 16", "" },
        { "[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19]", true, 16, "array length error: 20, was expecting 16",
            "" },
        { "[0,1,2,3,4,'5',6,7,8,9,10,11,12,13,14,15]", false, 5, "", "not supported type in matrix" },
        { "({length: 16})", false, 0, "", "" },
        { "7", false, 0, "", "" },
    };
    for (const MatrixCase& c : cases) {
        log.clear();
        JS::RootedValue array(cx, eval(c.script));
        Mat4 m;
        // Every element starts at -1, so unwritten elements can be told apart from written ones,
        // which equal their index.
        for (float& element : m.m)
            element = -1;
        EXPECT_EQ(jsval_to_mat4(cx, array, &m), c.ok) << c.script;
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(m.m[i], i < c.stored ? static_cast<float>(i) : -1.0f) << c.script << " element " << i;
        EXPECT_EQ(takeError(), c.raised) << c.script << ": a successful conversion leaves no exception";
        if (*c.logged) {
            EXPECT_TRUE(log.contains(c.logged)) << c.script;
        }
    }
}

TEST_F(ConversionsGeometryTest, TextStylesFillDefaultsAndReadOnlyWhatIsOn)
{
    struct FontCase {
        const char* script;
        std::string name;
        int size;
        bool shadow;
        Size shadowOffset;
        bool stroke;
        Color3B strokeColour;
        float strokeSize;
    };
    // Defaults are Arial at size 32 with no shadow or stroke. fontSize 20.7 truncates to 20, and
    // an empty or non-string name keeps Arial. With the shadow on, offsets are taken only when
    // both X and Y are given, otherwise they are (5, 5); with it off they stay (0, 0). An enabled
    // stroke defaults to colour (0, 0, 255) and size 1. strokeStyle channels keep their low 8
    // bits, so b 300 gives 44, and a null strokeStyle keeps the default.
    const FontCase cases[] = {
        { "({})", "Arial", 32, false, Size(0, 0), false, Color3B(0, 0, 0), 0 },
        { "({fontName: '', fontSize: 20.7})", "Arial", 20, false, Size(0, 0), false, Color3B(0, 0, 0), 0 },
        { "({fontName: 7})", "Arial", 32, false, Size(0, 0), false, Color3B(0, 0, 0), 0 },
        { "({fontName: 'Sans'})", "Sans", 32, false, Size(0, 0), false, Color3B(0, 0, 0), 0 },
        { "({shadowEnabled: true})", "Arial", 32, true, Size(5, 5), false, Color3B(0, 0, 0), 0 },
        { "({shadowEnabled: 1, shadowOffsetX: 2})", "Arial", 32, true, Size(5, 5), false, Color3B(0, 0, 0), 0 },
        { "({shadowEnabled: 'y', shadowOffsetX: 2, shadowOffsetY: -3})", "Arial", 32, true, Size(2, -3), false,
            Color3B(0, 0, 0), 0 },
        { "({shadowEnabled: 0, shadowOffsetX: 2, shadowOffsetY: -3})", "Arial", 32, false, Size(0, 0), false,
            Color3B(0, 0, 0), 0 },
        { "({strokeEnabled: 'yes'})", "Arial", 32, false, Size(0, 0), true, Color3B(0, 0, 255), 1 },
        { "({strokeEnabled: false, lineWidth: 4})", "Arial", 32, false, Size(0, 0), false, Color3B(0, 0, 0), 0 },
        { "({strokeEnabled: true, strokeStyle: {r: 1, g: 2, b: 300}, lineWidth: 4})", "Arial", 32, false, Size(0, 0),
            true, Color3B(1, 2, 44), 4 },
        { "({strokeEnabled: true, strokeStyle: null})", "Arial", 32, false, Size(0, 0), true, Color3B(0, 0, 255), 1 },
    };
    for (const FontCase& c : cases) {
        JS::RootedValue v(cx, eval(c.script));
        FontDefinition font;
        ASSERT_TRUE(jsval_to_FontDefinition(cx, v, &font)) << c.script;
        EXPECT_EQ(font._fontName, c.name) << c.script;
        EXPECT_EQ(font._fontSize, c.size) << c.script;
        EXPECT_EQ(font._alignment, TextHAlignment::LEFT) << c.script;
        EXPECT_EQ(font._fontFillColor, Color3B::White) << c.script;
        EXPECT_TRUE(same(font._dimensions, Size(0, 0))) << c.script << ": dimensions stay without both bounding keys";
        EXPECT_EQ(font._shadow._shadowEnabled, c.shadow) << c.script;
        EXPECT_TRUE(same(font._shadow._shadowOffset, c.shadowOffset)) << c.script;
        EXPECT_EQ(font._stroke._strokeEnabled, c.stroke) << c.script;
        EXPECT_EQ(font._stroke._strokeColor, c.strokeColour) << c.script;
        EXPECT_EQ(font._stroke._strokeSize, c.strokeSize) << c.script;
    }

    LogCapture log;
    JS::RootedValue none(cx, JS::NullValue());
    FontDefinition font;
    // null is not an object, so the conversion fails, raises this message and logs the function
    // name.
    EXPECT_FALSE(jsval_to_FontDefinition(cx, none, &font));
    EXPECT_EQ(takeError(), "Not a valid JS object");
    EXPECT_TRUE(log.contains("Function: jsval_to_FontDefinition"));

    // A round trip gives the record back.
    FontDefinition original;
    // Every field gets a non-default value, so the round trip below shows that each one survives.
    original._fontName = "Serif";
    original._fontSize = 18;
    original._alignment = TextHAlignment::RIGHT;
    original._vertAlignment = TextVAlignment::BOTTOM;
    original._dimensions = Size(100, 40);
    original._fontFillColor = Color3B(10, 20, 30);
    original._shadow = { true, Size(2, 3), 4, 0.5f };
    original._stroke = { true, Color3B(1, 2, 3), 1.5f };
    JS::RootedValue script(cx, FontDefinition_to_jsval(cx, original));
    ASSERT_TRUE(script.isObject());
    JS::RootedObject g(cx, global.ref());
    ASSERT_TRUE(JS_SetProperty(cx, g, "style", script));
    EXPECT_EQ(eval("Object.keys(style).length").toInt32(), 15);
    FontDefinition copy;
    ASSERT_TRUE(jsval_to_FontDefinition(cx, script, &copy));
    EXPECT_EQ(copy._fontName, "Serif");
    EXPECT_EQ(copy._fontSize, 18);
    EXPECT_EQ(copy._alignment, TextHAlignment::RIGHT);
    EXPECT_EQ(copy._vertAlignment, TextVAlignment::BOTTOM);
    EXPECT_TRUE(same(copy._dimensions, Size(100, 40)));
    EXPECT_EQ(copy._fontFillColor, Color3B(10, 20, 30));
    EXPECT_TRUE(same(copy._shadow._shadowOffset, Size(2, 3)));
    EXPECT_EQ(copy._shadow._shadowBlur, 4.0f);
    EXPECT_EQ(copy._shadow._shadowOpacity, 0.5f);
    EXPECT_EQ(copy._stroke._strokeColor, Color3B(1, 2, 3));
    EXPECT_EQ(copy._stroke._strokeSize, 1.5f);
}

} // namespace
} // namespace calyx::test
