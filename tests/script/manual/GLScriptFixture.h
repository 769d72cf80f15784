#pragma once

// Scripts that draw through "gl": a headless GL context of 64 × 64 pixels, a
// director over it (GLNode drawing loads its matrices there), and the script
// host with the "gl" registration.

#include "engine/base/AutoreleasePool.h"
#include "engine/core/Director.h"
#include "engine/core/view/CCDirectorCaller.h"
#include "engine/core/view/GLView.h"
#include "script/host/ConversionsTestSupport.h"
#include "script/manual/GLNatives.h"
#include "support/DirectorFixture.h"
#include "support/GLTestContext.h"

namespace calyx::test {

class GLScriptFixture : public ScriptHostFixture {
protected:
    static constexpr int kSize = 64;

    static void SetUpTestSuite()
    {
        context = openDirectorGLSession(kSize, kSize);
        if (!context->ok())
            return;
        startHost({ jsb_opengl_register_all });
    }
    static void TearDownTestSuite()
    {
        endTestDirector();
        stopHost();
        delete context;
        context = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(context && context->ok()) << (context ? context->error() : "no context");
        ScriptHostFixture::SetUp();
        // WebGL-style constants for the snippets ("gl" itself defines none).
        eval("var GL = { TRIANGLES: 4, FLOAT: 0x1406, UNSIGNED_BYTE: 0x1401, UNSIGNED_SHORT: 0x1403, RGBA: 0x1908,"
             " ARRAY_BUFFER: 0x8892, ELEMENT_ARRAY_BUFFER: 0x8893, STATIC_DRAW: 0x88E4, COLOR_BUFFER_BIT: 0x4000,"
             " VERTEX_SHADER: 0x8B31, FRAGMENT_SHADER: 0x8B30, COMPILE_STATUS: 0x8B81, LINK_STATUS: 0x8B82,"
             " TEXTURE_2D: 0x0DE1, TEXTURE_MIN_FILTER: 0x2801, NEAREST: 0x2600 };");
    }
    void TearDown() override
    {
        ScriptHostFixture::TearDown();
        AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    }

    // Defines the script function `makeProgram(vertexSource, fragmentSource)`
    // that compiles, binds attribute 0 to "a_position", links and answers the
    // program through "gl" alone (its shaders go with it).
    void defineProgramHelper()
    {
        eval("function makeProgram(vs, fs) {"
             "  function shader(type, source) {"
             "    var s = gl._createShader(type); gl._shaderSource(s, source); gl._compileShader(s);"
             "    if (!gl._getShaderParameter(s, GL.COMPILE_STATUS)) throw new Error(gl._getShaderInfoLog(s));"
             "    return s;"
             "  }"
             "  var p = gl._createProgram();"
             "  var v = shader(GL.VERTEX_SHADER, vs), f = shader(GL.FRAGMENT_SHADER, fs);"
             "  gl._attachShader(p, v); gl._attachShader(p, f);"
             "  gl._bindAttribLocation(p, 0, 'a_position');"
             "  gl._linkProgram(p);"
             "  gl._deleteShader(v); gl._deleteShader(f);"
             "  if (!gl._getProgramParameter(p, GL.LINK_STATUS)) throw new Error(gl._getProgramInfoLog(p));"
             "  return p;"
             "}");
    }

    static GLTestContext* context;
};

inline GLTestContext* GLScriptFixture::context = nullptr;

} // namespace calyx::test
