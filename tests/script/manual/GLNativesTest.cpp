/*
 * Tests the script `gl` object. The checks cover the table of natives that jsb_opengl_functions
 * reports, their arities, the message and log line each failure raises, the refusal of data
 * shorter than GL would read, and how arguments and results map to GL types. GLScriptFixture
 * supplies the GL context, the script host, eval, evalText, takeError and a `makeProgram` helper.
 * Many checks compare script answers with direct GL queries on the same context.
 */
#include "script/manual/GLNatives.h"

#include "script/manual/GLScriptFixture.h"

#include <GLES2/gl2.h>

#include <sstream>
#include <string>
#include <vector>

namespace calyx::test {
namespace {

class GLNativesTest : public GLScriptFixture {
protected:
    // Runs a snippet that must throw; answers the raised message.
    std::string failure(const std::string& code)
    {
        eval(code);
        return takeError();
    }
};

// Checks that the properties of `gl` follow the native table in count and order, report their
// arity through `length`, and cannot be replaced or deleted.
TEST_F(GLNativesTest, GlHoldsTheFunctionTableReadOnlyAndPermanent)
{
    unsigned count = 0;
    const JSBGLFunction* functions = jsb_opengl_functions(&count);
    ASSERT_EQ(count, 127u);
    EXPECT_STREQ(functions[0].scriptName, "getSupportedExtensions");
    EXPECT_STREQ(functions[126].scriptName, "viewport");

    std::string expectedOrder;
    for (unsigned i = 0; i < count; ++i)
        expectedOrder += std::string(i ? "," : "") + functions[i].scriptName;
    // Object.keys lists only enumerable own properties, so this shows that every table entry is
    // enumerable and defined in table order.
    EXPECT_EQ(evalText("Object.keys(gl).join()"), expectedOrder);

    // Each script function's length is its declared arity; for example, `_texImage2D` takes 9
    // arguments and `finish` takes none.
    const std::pair<const char*, int> lengths[] = {
        { "_createBuffer", 2 },
        { "_deleteTexture", 2 },
        { "bufferData", 4 },
        { "uniformMatrix4fv", 4 },
        { "_getActiveUniform", 7 },
        { "_shaderSource", 4 },
        { "getTexParameter", 3 },
        { "readPixels", 7 },
        { "_texImage2D", 9 },
        { "finish", 0 },
        { "vertexAttribPointer", 6 },
        { "clearColor", 4 },
    };
    for (const auto& [name, length] : lengths)
        EXPECT_EQ(eval(std::string("gl.") + name + ".length").toInt32(), length) << name;

    // Neither the assignment nor the delete changes the property, so it still answers a function.
    EXPECT_EQ(evalText("gl.clear = 5; delete gl.clear; typeof gl.clear"), "function");
    EXPECT_EQ(evalText("var saved = gl; gl = 3; var replaced = gl; gl = saved; String(replaced)"), "3")
        << "the property \"gl\" itself is ordinary";
    EXPECT_EQ(evalText("typeof cc.GLNode"), "function");
}

TEST_F(GLNativesTest, FailuresRaiseTheirTextsAndLogTheNativesName)
{
    LogCapture log;
    struct Case {
        const char* script;
        const char* message;
        const char* logged; // a log line that names the failure
    };
    // Each case pairs the thrown message with a log line. For several cases the logged text is the
    // generic "Error processing arguments" rather than the native's name. The getter natives
    // prefix their messages with their own name.
    const Case cases[] = {
        { "gl.clearColor(0, 0, 0)", "Invalid number of arguments", "Function: JSB_glClearColor" },
        { "gl._createBuffer(1)", "Invalid number of arguments", "Function: JSB_glGenBuffers" },
        { "gl.clearColor(0, 0, NaN, 1)", "Error processing arguments", "Function: JSB_glClearColor" },
        { "gl.uniform1iv(0, 1, new Float32Array(1))", "TypedArray type different than expected type",
            "Function: JSB_glUniform1iv" },
        { "gl.uniform1fv(0, 1, new Int32Array(1))", "TypedArray type different than expected type",
            "Error processing arguments" },
        { "gl.drawElements(GL.TRIANGLES, 3, GL.UNSIGNED_SHORT, 0)", "Not an ArrayBufferView object",
            "Function: JSB_glDrawElements" },
        { "gl._texImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 1, 1, 0, GL.RGBA, GL.UNSIGNED_BYTE, null)",
            "Error converting value to object", "Error processing arguments" },
        { "gl.getTexParameter(GL.TEXTURE_2D)", "JSB_glGetTexParameterfv: Invalid number of arguments",
            "Function: JSB_glGetTexParameterfv" },
        { "gl.getTexParameter(GL.TEXTURE_2D, undefined)", "JSB_glGetTexParameterfv: Error processing arguments",
            "Function: JSB_glGetTexParameterfv" },
        { "gl._getUniform(1)", "JSB_glGetUniformfv: Invalid number of arguments", "Function: JSB_glGetUniformfv" },
        { "gl.clear({ valueOf() { throw new Error('own'); } })", "own", "Error processing arguments" },
        // Once script code threw, no later conversion runs more of it.
        { "gl.clearColor({ valueOf() { throw new Error('first'); } },"
          " { valueOf() { throw new Error('second'); } }, 0, 0)",
            "first", "Error processing arguments" },
    };
    for (const Case& c : cases) {
        // Cleared for each case, so a line logged by an earlier case cannot satisfy this one.
        log.clear();
        EXPECT_EQ(failure(c.script), c.message) << c.script;
        EXPECT_TRUE(log.contains(c.logged)) << c.script;
    }
}

// Every refused call must throw before reaching GL. The sizes are worked as follows: uniform4fv
// with count 2 needs 2×4 = 8 floats, uniformMatrix4fv needs 16, a 2×2 RGBA readPixels needs 16
// bytes, a 4×4 RGBA image needs 64 bytes, and drawing 4 shorts needs 4 elements.
TEST_F(GLNativesTest, DataShorterThanWhatGLWouldTouchIsRefused)
{
    LogCapture log;
    // Defines the script function `makeProgram` used just below.
    defineProgramHelper();
    eval("var program = makeProgram("
         "'attribute vec4 a_position; uniform vec4 u_v[2]; uniform mat4 u_m; void main() {"
         " gl_Position = a_position + u_v[0] + u_v[1] + u_m[0]; }',"
         "'precision mediump float; void main() { gl_FragColor = vec4(1.0); }');"
         "gl._useProgram(program);"
         "var v = gl._getUniformLocation(program, 'u_v');"
         "var m = gl._getUniformLocation(program, 'u_m');");
    ASSERT_EQ(takeError(), "");
    const char* refused[] = {
        "gl.uniform4fv(v, 2, new Float32Array(4))",
        "gl.uniform4fv(v, 1, [1, 2, 3])",
        "gl.uniformMatrix4fv(m, false, new Float32Array(15))",
        "gl.vertexAttrib4fv(1, new Float32Array(3))",
        "gl.readPixels(0, 0, 2, 2, GL.RGBA, GL.UNSIGNED_BYTE, new Uint8Array(15))",
        // Rows of 3 RGB bytes are padded to 4 under the default alignment.
        "gl._texImage2D(GL.TEXTURE_2D, 0, 0x1907, 1, 2, 0, 0x1907, GL.UNSIGNED_BYTE, new Uint8Array(6))",
        "gl._texImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 4, 4, 0, GL.RGBA, GL.UNSIGNED_BYTE, new Uint8Array(63))",
        "gl._texImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 1, 1, 0, GL.RGBA, 0x9999, new Uint8Array(64))",
        "gl.drawElements(GL.TRIANGLES, 4, GL.UNSIGNED_SHORT, new Uint16Array(3))",
        "gl.compressedTexImage2D(GL.TEXTURE_2D, 0, 0x8D64, 4, 4, 0, 9, new Uint8Array(8))",
    };
    for (const char* script : refused) {
        EXPECT_EQ(failure(script), "Error processing arguments") << script;
        // gl.getError stays 0, which shows that no GL call ran and raised an error.
        EXPECT_EQ(eval("gl.getError()").toInt32(), 0) << script << ": GL was not called";
    }
    // Checked once after the loop: at least one refused call logged this text.
    EXPECT_TRUE(log.contains("the array holds fewer values than the count asks for"));

    // The same calls with enough data reach GL.
    const char* accepted[] = {
        "gl.uniform4fv(v, 2, new Float32Array(8))",
        "gl.uniform4fv(v, 1, [1, 2, 3, 4])",
        "gl.uniformMatrix4fv(m, false, new Float32Array(16))",
        "gl.vertexAttrib4fv(1, new Float32Array(4))",
        "gl.readPixels(0, 0, 2, 2, GL.RGBA, GL.UNSIGNED_BYTE, new Uint8Array(16))",
        "gl._texImage2D(GL.TEXTURE_2D, 0, 0x1907, 1, 2, 0, 0x1907, GL.UNSIGNED_BYTE, new Uint8Array(7))",
    };
    for (const char* script : accepted) {
        EXPECT_EQ(failure(script), "") << script;
        EXPECT_EQ(eval("gl.getError()").toInt32(), 0) << script;
    }

    // An attribute offset without a bound array buffer would be read as an
    // address at the next draw.
    eval("gl._bindBuffer(GL.ARRAY_BUFFER, 0)");
    // The same call with a buffer bound is accepted in the next test.
    EXPECT_EQ(failure("gl.vertexAttribPointer(0, 2, GL.FLOAT, false, 0, 8)"), "Error processing arguments");
    EXPECT_TRUE(log.contains("no array buffer is bound"));
    // Deletes the program so later tests start with none in use.
    eval("gl._useProgram(0); gl._deleteProgram(program);");
}

TEST_F(GLNativesTest, ResultsAndArgumentsFollowTheirGLTypes)
{
    // A buffer name reaches script as a positive number, and isBuffer answers 1 or 0 rather than a
    // boolean.
    EXPECT_EQ(evalText("var b = gl._createBuffer(); gl._bindBuffer(GL.ARRAY_BUFFER, b);"
                       "[typeof b, b > 0, gl.isBuffer(b), gl.isBuffer(0), gl.getError()].join()"),
        "number,true,1,0,0");
    eval("gl.bufferData(GL.ARRAY_BUFFER, new Uint16Array(6), GL.STATIC_DRAW)");
    GLint size = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    EXPECT_EQ(size, 12) << "the view's byte length";
    // Writes 2 bytes at offset 4, inside the 12 bytes just allocated.
    eval("gl.bufferSubData(GL.ARRAY_BUFFER, 4, new Uint8Array([7, 8]))");
    EXPECT_EQ(eval("gl.getError()").toInt32(), 0);

    // With a buffer bound, the offset 8 is stored as the attribute's pointer value.
    eval("gl.vertexAttribPointer(1, 2, GL.FLOAT, false, 0, 8)");
    void* pointer = nullptr;
    glGetVertexAttribPointerv(1, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
    EXPECT_EQ(reinterpret_cast<intptr_t>(pointer), 8);
    eval("gl._bindBuffer(GL.ARRAY_BUFFER, 0); gl._deleteBuffer(b)");
    EXPECT_EQ(eval("gl.isBuffer(b)").toInt32(), 0);

    // Booleans and numbers both convert, so true, false, 1 and 0 give 1,0,1,0.
    eval("gl.colorMask(true, false, 1, 0)");
    GLboolean mask[4] = { 9, 9, 9, 9 };
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ(std::vector<int>(mask, mask + 4), (std::vector<int> { 1, 0, 1, 0 }));
    eval("gl.colorMask(256, 1, 1, 1)");
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ(mask[0], 0) << "256 passes its low byte";
    // Restores the full mask so the later clear and readPixels write every channel.
    eval("gl.colorMask(1, 1, 1, 1)");

    // Program names also come back as positive numbers, with isProgram answering 1.
    EXPECT_EQ(evalText("var p = gl._createProgram(); [p > 0, gl.isProgram(p), gl.getError()].join()"), "true,1,0");
    eval("gl._deleteProgram(p)");
    EXPECT_EQ(evalText("typeof gl.checkFramebufferStatus(0x8D40)"), "number");

    // clearColor and readPixels round trip through a Uint8Array.
    EXPECT_EQ(evalText("gl.clearColor(0.5, 0.25, 0, 1); gl.clear(GL.COLOR_BUFFER_BIT);"
                       "var px = new Uint8Array(4); gl.readPixels(3, 3, 1, 1, GL.RGBA, GL.UNSIGNED_BYTE, px);"
                       "Array.from(px).join()"),
        "128,64,0,255");
    // The context's own pixel read agrees with what the script got back.
    EXPECT_EQ(context->pixel(3, 3)[0], 128);
}

// Checks that program and uniform queries come back as script values: arrays, objects and typed
// arrays whose element type follows the GL type of the uniform.
TEST_F(GLNativesTest, ProgramQueriesAnswerScriptValues)
{
    defineProgramHelper();
    eval("var program = makeProgram("
         "'attribute vec4 a_position; attribute vec2 a_longer_attribute_name; uniform vec3 u_vec3;"
         " uniform mat4 u_mat4; uniform ivec3 u_ivec3; uniform float u_array[3]; uniform sampler2D u_sampler;"
         " varying vec4 v; void main() { v = vec4(u_vec3, float(u_ivec3.z) + u_array[2]) + u_mat4[1]"
         " + texture2D(u_sampler, a_longer_attribute_name); gl_Position = a_position; }',"
         "'precision mediump float; varying vec4 v; void main() { gl_FragColor = v; }');"
         "gl._useProgram(program);");
    ASSERT_EQ(takeError(), "");

    // The helper attached two shaders; a new program has none and answers an empty array.
    EXPECT_EQ(evalText("gl._getAttachedShaders(program).length"), "2");
    EXPECT_EQ(evalText("gl._getAttachedShaders(gl._createProgram()).length"), "0");
    EXPECT_EQ(evalText("gl._getProgramInfoLog(program)"), "") << "no log answers an empty text";
    EXPECT_EQ(evalText("var s = gl._getAttachedShaders(program)[0]; gl._getShaderSource(s).length > 20"), "true");

    // The longest active name comes back whole.
    EXPECT_EQ(evalText("var found = []; for (var i = 0; i < 2; ++i) { var a = gl._getActiveAttrib(program, i);"
                       " found.push(a.name + ':' + a.size); } found.sort().join()"),
        "a_longer_attribute_name:1,a_position:1");
    // The object from _getActiveUniform carries its keys in the order size, type, name.
    EXPECT_EQ(evalText("Object.keys(gl._getActiveUniform(program, 0)).join()"), "size,type,name");

    // A float vec3 comes back as a Float32Array, a mat4 as 16 values, and an ivec3 as an
    // Int32Array.
    EXPECT_EQ(evalText("gl.uniform3f(gl._getUniformLocation(program, 'u_vec3'), 1, 2, 3);"
                       "var r = gl._getUniform(program, gl._getUniformLocation(program, 'u_vec3'));"
                       "r.constructor.name + ':' + Array.from(r).join()"),
        "Float32Array:1,2,3");
    EXPECT_EQ(evalText("gl._getUniform(program, gl._getUniformLocation(program, 'u_mat4')).length"), "16");
    EXPECT_EQ(evalText("gl.uniform3i(gl._getUniformLocation(program, 'u_ivec3'), 4, 5, 6);"
                       "var r = gl._getUniform(program, gl._getUniformLocation(program, 'u_ivec3'));"
                       "r.constructor.name + ':' + Array.from(r).join()"),
        "Int32Array:4,5,6");
    // The elements of a uniform array have locations of their own.
    EXPECT_EQ(evalText("var at = gl._getUniformLocation(program, 'u_array[2]'); gl.uniform1f(at, 7.5);"
                       "Array.from(gl._getUniform(program, at)).join()"),
        "7.5");
    // Sampler uniforms have no supported read and raise this message.
    EXPECT_EQ(failure("gl._getUniform(program, gl._getUniformLocation(program, 'u_sampler'))"),
        "JSB_glGetUniformfv: Uniform Type not supported");
    // An unknown uniform name answers -1.
    EXPECT_EQ(evalText("gl._getUniformLocation(program, 'missing')"), "-1");

    // The extension names are GL's string split at its separators.
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    ASSERT_NE(extensions, nullptr);
    // Splitting at whitespace with the stream gives the same words the native answers, joined here
    // with '|' for comparison.
    std::istringstream words(extensions);
    std::vector<std::string> expected;
    for (std::string word; words >> word;)
        expected.push_back(word);
    std::string joined;
    for (const std::string& word : expected)
        joined += (joined.empty() ? "" : "|") + word;
    EXPECT_EQ(evalText("gl.getSupportedExtensions().join('|')"), joined);
    eval("gl._useProgram(0); gl._deleteProgram(program);");
}

} // namespace
} // namespace calyx::test
