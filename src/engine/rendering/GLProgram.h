#pragma once

#include <GLES2/gl2.h>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/math/Mat4.h"

namespace calyx {

// A user uniform of a linked program, as GL reports it (an array uniform is
// kept under its name without "[0]").
struct Uniform {
    GLint location = -1;
    GLint size = 0;
    GLenum type = 0;
    std::string name;
};

// An active vertex attribute of a linked program.
struct VertexAttrib {
    GLuint index = 0;
    GLint size = 0;
    GLenum type = 0;
    std::string name;
};

// A reference-counted shader program. Sources are compiled behind a fixed
// precision line and a block declaring the engine's built-in "CC_" uniforms;
// the fixed attribute names are bound to their indices before every link.
// Uniform uploads go through a per-location cache of the last bytes sent, so
// an unchanged value costs no GL call. Main thread only.
class GLProgram : public Ref {
public:
    // Rows of the built-in uniform location table.
    enum {
        UNIFORM_AMBIENT_COLOR,
        UNIFORM_P_MATRIX,
        UNIFORM_MV_MATRIX,
        UNIFORM_MVP_MATRIX,
        UNIFORM_NORMAL_MATRIX,
        UNIFORM_TIME,
        UNIFORM_SIN_TIME,
        UNIFORM_COS_TIME,
        UNIFORM_RANDOM01,
        UNIFORM_SAMPLER0,
        UNIFORM_SAMPLER1,
        UNIFORM_SAMPLER2,
        UNIFORM_SAMPLER3,
        UNIFORM_MAX,
    };

    static const char* const SHADER_NAME_POSITION_TEXTURE_COLOR;
    static const char* const SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP;
    static const char* const SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST;
    static const char* const SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV;
    static const char* const SHADER_NAME_POSITION_COLOR;
    static const char* const SHADER_NAME_POSITION_COLOR_NO_MVP;
    static const char* const SHADER_NAME_POSITION_TEXTURE;
    static const char* const SHADER_NAME_POSITION_TEXTURE_U_COLOR;
    static const char* const SHADER_NAME_POSITION_TEXTURE_A8_COLOR;
    static const char* const SHADER_NAME_POSITION_U_COLOR;
    static const char* const SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR;
    static const char* const SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL;
    static const char* const SHADER_NAME_LABEL_DISTANCEFIELD_GLOW;
    static const char* const SHADER_NAME_LABEL_NORMAL;
    static const char* const SHADER_NAME_LABEL_OUTLINE;
    static const char* const SHADER_3D_POSITION;
    static const char* const SHADER_3D_POSITION_TEXTURE;
    static const char* const SHADER_3D_SKINPOSITION_TEXTURE;
    static const char* const SHADER_3D_POSITION_NORMAL;
    static const char* const SHADER_3D_POSITION_NORMAL_TEXTURE;
    static const char* const SHADER_3D_SKINPOSITION_NORMAL_TEXTURE;
    // The draw node's program with the alpha test of the textured
    // alpha-test programs, applied to the shape's own alpha.
    static const char* const SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR_ALPHA_TEST;

    static const char* const UNIFORM_NAME_AMBIENT_COLOR; // "CC_AmbientColor"
    static const char* const UNIFORM_NAME_P_MATRIX; // "CC_PMatrix"
    static const char* const UNIFORM_NAME_MV_MATRIX;
    static const char* const UNIFORM_NAME_MVP_MATRIX;
    static const char* const UNIFORM_NAME_NORMAL_MATRIX;
    static const char* const UNIFORM_NAME_TIME;
    static const char* const UNIFORM_NAME_SIN_TIME;
    static const char* const UNIFORM_NAME_COS_TIME;
    static const char* const UNIFORM_NAME_RANDOM01;
    static const char* const UNIFORM_NAME_SAMPLER0;
    static const char* const UNIFORM_NAME_SAMPLER1;
    static const char* const UNIFORM_NAME_SAMPLER2;
    static const char* const UNIFORM_NAME_SAMPLER3;
    static const char* const UNIFORM_NAME_ALPHA_TEST_VALUE; // "CC_alpha_value"

    static const char* const ATTRIBUTE_NAME_POSITION; // "a_position", index 0
    static const char* const ATTRIBUTE_NAME_COLOR; // "a_color", 1
    static const char* const ATTRIBUTE_NAME_TEX_COORD; // "a_texCoord", 2
    static const char* const ATTRIBUTE_NAME_TEX_COORD1; // "a_texCoord1", 3
    static const char* const ATTRIBUTE_NAME_TEX_COORD2; // "a_texCoord2", 4
    static const char* const ATTRIBUTE_NAME_TEX_COORD3; // "a_texCoord3", 5
    static const char* const ATTRIBUTE_NAME_NORMAL; // "a_normal", 6

    // The precision lines and the built-in uniform block put before every source.
    static const char* const VERTEX_PRECISION_HEADER;
    static const char* const FRAGMENT_PRECISION_HEADER;
    static const char* const SHADER_UNIFORMS_HEADER;

    // Compiled, linked and with its built-ins located, autoreleased; null when
    // a source does not compile or the program does not link (logged).
    static GLProgram* createWithByteArrays(const char* vShaderByteArray, const char* fShaderByteArray);
    static GLProgram* createWithFilenames(const std::string& vShaderFilename, const std::string& fShaderFilename);

    GLProgram();
    ~GLProgram() override;

    // Creates the GL program and compiles and attaches each non-null source.
    // False (logged with the compiler's log) when a source does not compile.
    // Does not link.
    bool initWithByteArrays(const char* vShaderByteArray, const char* fShaderByteArray);
    // The same with sources read through FileUtils; an unreadable file fails.
    bool initWithFilenames(const std::string& vShaderFilename, const std::string& fShaderFilename);

    // Binds the fixed attribute indices, links, fills the attribute and
    // uniform tables and deletes the shader objects. False (logged with the
    // linker's log) when GL reports the link failed.
    bool link();
    // Locates the built-in uniforms, sets the usage flags, makes the program
    // current and points "CC_Texture0".."CC_Texture3" at units 0..3.
    void updateUniforms();
    // Makes the program current through the state cache.
    void use();

    // Uploads the built-in uniforms the program uses, with the director's
    // model-view top (first form) or the given model-view matrix.
    void setUniformsForBuiltins();
    void setUniformsForBuiltins(const Mat4& modelView);

    // Null when the program has no such user uniform / active attribute.
    Uniform* getUniform(const std::string& name);
    VertexAttrib* getVertexAttrib(const std::string& name);

    GLint getAttribLocation(const std::string& attributeName) const;
    GLint getUniformLocation(const std::string& attributeName) const;
    GLint getUniformLocationForName(const char* name) const;
    // Takes effect at the next link.
    void bindAttribLocation(const std::string& attributeName, GLuint index);

    // The compiler's logs; empty once the shaders are gone (after link).
    std::string getVertexShaderLog() const;
    std::string getFragmentShaderLog() const;
    std::string getProgramLog() const;

    // Cached uniform setters: a negative location does nothing, and a value
    // equal to the one last uploaded to the location is not uploaded again.
    void setUniformLocationWith1i(GLint location, GLint i1);
    void setUniformLocationWith2i(GLint location, GLint i1, GLint i2);
    void setUniformLocationWith3i(GLint location, GLint i1, GLint i2, GLint i3);
    void setUniformLocationWith4i(GLint location, GLint i1, GLint i2, GLint i3, GLint i4);
    void setUniformLocationWith1f(GLint location, GLfloat f1);
    void setUniformLocationWith2f(GLint location, GLfloat f1, GLfloat f2);
    void setUniformLocationWith3f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3);
    void setUniformLocationWith4f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3, GLfloat f4);
    void setUniformLocationWith1fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays);
    void setUniformLocationWith3fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays);
    void setUniformLocationWith4fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays);
    void setUniformLocationWithMatrix3fv(GLint location, const GLfloat* matrixArray, unsigned int numberOfMatrices);
    void setUniformLocationWithMatrix4fv(GLint location, const GLfloat* matrixArray, unsigned int numberOfMatrices);

    // Forgets the GL names, the built-in locations and the uniform-value cache
    // (after a context loss), so the object can be initialised again.
    void reset();

    GLuint getProgram() const { return _program; }
    // Counts successful links. The attribute and uniform records are rebuilt
    // by every link, so holders of pointers to them re-fetch when it changes.
    unsigned int getLinkGeneration() const { return _linkGeneration; }
    GLint getBuiltinUniformLocation(int row) const
    {
        return row >= 0 && row < UNIFORM_MAX ? _builtInUniforms[row] : -1;
    }
    const std::unordered_map<std::string, Uniform>& getUserUniforms() const { return _userUniforms; }
    const std::unordered_map<std::string, VertexAttrib>& getVertexAttribs() const { return _vertexAttribs; }
    bool usesTime() const { return _flags.usesTime; }
    bool usesNormal() const { return _flags.usesNormal; }
    bool usesMVP() const { return _flags.usesMVP; }
    bool usesMV() const { return _flags.usesMV; }
    bool usesP() const { return _flags.usesP; }
    bool usesRandom() const { return _flags.usesRandom; }

    // "<GLProgram = %08zX | Program = %i, VertexShader = %i, FragmentShader = %i>"
    virtual std::string getDescription() const;

private:
    bool compileShader(GLuint* shader, GLenum type, const GLchar* source);
    void bindPredefinedVertexAttribs();
    void collectActiveAttributes();
    void collectActiveUniforms();
    // True when the bytes differ from those last recorded for the location
    // (and records them); false for a negative location or equal bytes.
    bool cacheUniformValue(GLint location, const void* data, size_t bytes);
    void deleteShaders();

    GLuint _program = 0;
    unsigned int _linkGeneration = 0;
    GLuint _vertShader = 0;
    GLuint _fragShader = 0;
    GLint _builtInUniforms[UNIFORM_MAX] = {};
    std::unordered_map<GLint, std::vector<unsigned char>> _uniformValueCache;
    struct Flags {
        bool usesTime = false;
        bool usesNormal = false;
        bool usesMVP = false;
        bool usesMV = false;
        bool usesP = false;
        bool usesRandom = false;
    } _flags;
    std::unordered_map<std::string, Uniform> _userUniforms;
    std::unordered_map<std::string, VertexAttrib> _vertexAttribs;
};

} // namespace calyx
