/*
 * Compiles, links and feeds GLSL ES programs. initWithByteArrays or initWithFilenames creates the
 * GL program and compiles each source behind a precision line and the built-in uniform block. link
 * then binds the fixed attribute indices, links, records the active attributes and user uniforms,
 * and drops the shader objects. updateUniforms locates the CC_ built-ins, sets the usage flags and
 * points the samplers at texture units; createLinked runs this whole sequence for the static
 * factories. At draw time setUniformsForBuiltins derives matrices, time and random values from the
 * Director. It pushes them through typed setters that share a per-location byte cache, so an
 * unchanged value costs no GL call and every real upload is counted.
 */
#include "engine/rendering/GLProgram.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/base/Log.h"
#include "engine/base/Random.h"
#include "engine/core/Director.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/rendering/GLStateCache.h"

namespace calyx {

const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR = "ShaderPositionTextureColor";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP = "ShaderPositionTextureColor_noMVP";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST = "ShaderPositionTextureColorAlphaTest";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV = "ShaderPositionTextureColorAlphaTest_NoMV";
const char* const GLProgram::SHADER_NAME_POSITION_COLOR = "ShaderPositionColor";
const char* const GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP = "ShaderPositionColor_noMVP";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE = "ShaderPositionTexture";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR = "ShaderPositionTexture_uColor";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_A8_COLOR = "ShaderPositionTextureA8Color";
const char* const GLProgram::SHADER_NAME_POSITION_U_COLOR = "ShaderPosition_uColor";
const char* const GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR = "ShaderPositionLengthTextureColor";
const char* const GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL = "ShaderLabelDFNormal";
const char* const GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_GLOW = "ShaderLabelDFGlow";
const char* const GLProgram::SHADER_NAME_LABEL_NORMAL = "ShaderLabelNormal";
const char* const GLProgram::SHADER_NAME_LABEL_OUTLINE = "ShaderLabelOutline";
const char* const GLProgram::SHADER_3D_POSITION = "Shader3DPosition";
const char* const GLProgram::SHADER_3D_POSITION_TEXTURE = "Shader3DPositionTexture";
const char* const GLProgram::SHADER_3D_SKINPOSITION_TEXTURE = "Shader3DSkinPositionTexture";
const char* const GLProgram::SHADER_3D_POSITION_NORMAL = "Shader3DPositionNormal";
const char* const GLProgram::SHADER_3D_POSITION_NORMAL_TEXTURE = "Shader3DPositionNormalTexture";
const char* const GLProgram::SHADER_3D_SKINPOSITION_NORMAL_TEXTURE = "Shader3DSkinPositionNormalTexture";
const char* const GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR_ALPHA_TEST
    = "ShaderPositionLengthTextureColorAlphaTest";

// The CC_ prefix keeps these out of the user uniform table, since collectActiveUniforms skips such
// names; they are reached only through the built-in location rows.
const char* const GLProgram::UNIFORM_NAME_AMBIENT_COLOR = "CC_AmbientColor";
const char* const GLProgram::UNIFORM_NAME_P_MATRIX = "CC_PMatrix";
const char* const GLProgram::UNIFORM_NAME_MV_MATRIX = "CC_MVMatrix";
const char* const GLProgram::UNIFORM_NAME_MVP_MATRIX = "CC_MVPMatrix";
const char* const GLProgram::UNIFORM_NAME_NORMAL_MATRIX = "CC_NormalMatrix";
const char* const GLProgram::UNIFORM_NAME_TIME = "CC_Time";
const char* const GLProgram::UNIFORM_NAME_SIN_TIME = "CC_SinTime";
const char* const GLProgram::UNIFORM_NAME_COS_TIME = "CC_CosTime";
const char* const GLProgram::UNIFORM_NAME_RANDOM01 = "CC_Random01";
const char* const GLProgram::UNIFORM_NAME_SAMPLER0 = "CC_Texture0";
const char* const GLProgram::UNIFORM_NAME_SAMPLER1 = "CC_Texture1";
const char* const GLProgram::UNIFORM_NAME_SAMPLER2 = "CC_Texture2";
const char* const GLProgram::UNIFORM_NAME_SAMPLER3 = "CC_Texture3";
// Starts with CC_ yet is not one of the built-in rows, so it is in neither table and is found only
// by a direct location lookup.
const char* const GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE = "CC_alpha_value";

const char* const GLProgram::ATTRIBUTE_NAME_POSITION = "a_position";
const char* const GLProgram::ATTRIBUTE_NAME_COLOR = "a_color";
const char* const GLProgram::ATTRIBUTE_NAME_TEX_COORD = "a_texCoord";
const char* const GLProgram::ATTRIBUTE_NAME_TEX_COORD1 = "a_texCoord1";
const char* const GLProgram::ATTRIBUTE_NAME_TEX_COORD2 = "a_texCoord2";
const char* const GLProgram::ATTRIBUTE_NAME_TEX_COORD3 = "a_texCoord3";
const char* const GLProgram::ATTRIBUTE_NAME_NORMAL = "a_normal";

// compileShader puts one of these first, chosen by shader type, so vertex code gets high precision
// and fragment code gets medium.
const char* const GLProgram::VERTEX_PRECISION_HEADER = "precision highp float;\n precision highp int;\n";
const char* const GLProgram::FRAGMENT_PRECISION_HEADER = "precision mediump float;\n precision mediump int;\n";
// Declares every built-in row except CC_AmbientColor, between the precision line and the user
// source, so user shaders use these names without declaring them.
const char* const GLProgram::SHADER_UNIFORMS_HEADER = "uniform mat4 CC_PMatrix;\n"
                                                      "uniform mat4 CC_MVMatrix;\n"
                                                      "uniform mat4 CC_MVPMatrix;\n"
                                                      "uniform mat3 CC_NormalMatrix;\n"
                                                      "uniform vec4 CC_Time;\n"
                                                      "uniform vec4 CC_SinTime;\n"
                                                      "uniform vec4 CC_CosTime;\n"
                                                      "uniform vec4 CC_Random01;\n"
                                                      "uniform sampler2D CC_Texture0;\n"
                                                      "uniform sampler2D CC_Texture1;\n"
                                                      "uniform sampler2D CC_Texture2;\n"
                                                      "uniform sampler2D CC_Texture3;\n"
                                                      "//CC INCLUDES END\n\n";

namespace {

// Indexed by the UNIFORM_* rows, so its order must follow the enum exactly; updateUniforms looks
// up row r by the name at index r.
const char* const kBuiltinUniformNames[GLProgram::UNIFORM_MAX] = {
    GLProgram::UNIFORM_NAME_AMBIENT_COLOR,
    GLProgram::UNIFORM_NAME_P_MATRIX,
    GLProgram::UNIFORM_NAME_MV_MATRIX,
    GLProgram::UNIFORM_NAME_MVP_MATRIX,
    GLProgram::UNIFORM_NAME_NORMAL_MATRIX,
    GLProgram::UNIFORM_NAME_TIME,
    GLProgram::UNIFORM_NAME_SIN_TIME,
    GLProgram::UNIFORM_NAME_COS_TIME,
    GLProgram::UNIFORM_NAME_RANDOM01,
    GLProgram::UNIFORM_NAME_SAMPLER0,
    GLProgram::UNIFORM_NAME_SAMPLER1,
    GLProgram::UNIFORM_NAME_SAMPLER2,
    GLProgram::UNIFORM_NAME_SAMPLER3,
};

struct AttributeBinding {
    const char* name;
    GLuint index;
};

// Bound before every link, so vertex data laid out at these indices fits any program without a
// location query.
const AttributeBinding kPredefinedAttributes[] = {
    { GLProgram::ATTRIBUTE_NAME_POSITION, kVertexAttribPosition },
    { GLProgram::ATTRIBUTE_NAME_COLOR, kVertexAttribColor },
    { GLProgram::ATTRIBUTE_NAME_TEX_COORD, kVertexAttribTexCoord },
    { GLProgram::ATTRIBUTE_NAME_TEX_COORD1, kVertexAttribTexCoord1 },
    { GLProgram::ATTRIBUTE_NAME_TEX_COORD2, kVertexAttribTexCoord2 },
    { GLProgram::ATTRIBUTE_NAME_TEX_COORD3, kVertexAttribTexCoord3 },
    { GLProgram::ATTRIBUTE_NAME_NORMAL, kVertexAttribNormal },
};

// Shaders and programs keep their logs behind the same pair of calls.
using ObjectQuery = decltype(&glGetShaderiv);
using InfoLogRead = decltype(&glGetShaderInfoLog);

// Empty for object 0 or an object without a log.
std::string infoLog(GLuint object, ObjectQuery query, InfoLogRead read)
{
    // Object 0 is the state after link or reset, when there is nothing to read.
    if (!object)
        return {};
    GLint length = 0;
    query(object, GL_INFO_LOG_LENGTH, &length);
    // The reported length counts the terminating NUL, and an object without a log reports 0.
    if (length < 1)
        return {};
    // The string's buffer takes the whole log plus its terminator.
    std::string log(static_cast<size_t>(length), '\0');
    GLsizei written = 0;
    read(object, length, &written, log.data());
    // written excludes the NUL, so this drops the terminator; a zero or negative count gives an
    // empty string.
    log.resize(static_cast<size_t>(written > 0 ? written : 0));
    return log;
}

// glGetActiveUniform has the same shape.
using ActiveVariableRead = decltype(&glGetActiveAttrib);

// Calls visit(name, size, type) for each active attribute or uniform that
// `read` reports for a linked program.
template <typename Visit>
void forEachActiveVariable(
    GLuint program, GLenum countQuery, GLenum maxLengthQuery, ActiveVariableRead read, Visit&& visit)
{
    GLint count = 0;
    GLint maxLength = 0;
    glGetProgramiv(program, countQuery, &count);
    glGetProgramiv(program, maxLengthQuery, &maxLength);
    // A program with no active variables, or one GL reports nothing for, visits nothing.
    if (count < 1 || maxLength < 1)
        return;
    // The max length includes the terminator, so one buffer fits every name; it is reused for each
    // index and only `length` characters are copied out.
    std::string name(static_cast<size_t>(maxLength), '\0');
    for (GLint i = 0; i < count; ++i) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        read(program, static_cast<GLuint>(i), maxLength, &length, &size, &type, name.data());
        visit(std::string(name.data(), static_cast<size_t>(length > 0 ? length : 0)), size, type);
    }
}

// Owns the new program's only reference: returns it autoreleased once `init`
// succeeded and it linked, otherwise releases it and returns null.
template <typename Init> GLProgram* createLinked(Init&& init)
{
    // Allocation failure returns null instead of throwing.
    auto* program = new (std::nothrow) GLProgram();
    if (!program)
        return nullptr;
    // Uniforms are located only after a successful link, because locations exist only then.
    if (init(*program) && program->link()) {
        program->updateUniforms();
        program->autorelease();
        return program;
    }
    // Drops the only reference rather than handing back a half-built program.
    program->release();
    return nullptr;
}

// GL reports array counts as int; null data, a zero count or a byte total
// that does not fit is refused before any copy.
bool arrayBytes(const void* data, unsigned int count, size_t elementBytes, size_t* bytes)
{
    // The bound keeps the byte total within a GLint and the count within GLsizei. For a 4×4 matrix
    // elementBytes is 64, so counts above 0x7FFFFFFF / 64 = 33,554,431 are refused.
    if (!data || count == 0 || count > 0x7FFFFFFFu / elementBytes)
        return false;
    *bytes = elementBytes * count;
    return true;
}

// Every uniform write is one call in the frame's GL statistics.
template <typename Upload, typename... Args> void countedUpload(Upload upload, Args... args)
{
    upload(args...);
    // One count per upload, whatever the element count.
    ccGLCountCalls(1);
}

} // namespace

GLProgram* GLProgram::createWithByteArrays(const char* vShaderByteArray, const char* fShaderByteArray)
{
    return createLinked(
        [&](GLProgram& program) { return program.initWithByteArrays(vShaderByteArray, fShaderByteArray); });
}

GLProgram* GLProgram::createWithFilenames(const std::string& vShaderFilename, const std::string& fShaderFilename)
{
    return createLinked(
        [&](GLProgram& program) { return program.initWithFilenames(vShaderFilename, fShaderFilename); });
}

GLProgram::GLProgram() = default;

GLProgram::~GLProgram()
{
    // Shader objects are still held only when link was never reached; after reset every name is 0,
    // so nothing is deleted.
    deleteShaders();
    if (_program)
        ccGLDeleteProgram(_program);
}

void GLProgram::deleteShaders()
{
    if (_vertShader)
        glDeleteShader(_vertShader);
    if (_fragShader)
        glDeleteShader(_fragShader);
    // Zeroing makes a second call, or the destructor after link, do nothing.
    _vertShader = 0;
    _fragShader = 0;
}

bool GLProgram::initWithByteArrays(const char* vShaderByteArray, const char* fShaderByteArray)
{
    // Initialising twice must not strand the first GL objects.
    deleteShaders();
    // The old program goes through the state cache's delete.
    if (_program)
        ccGLDeleteProgram(_program);
    _program = glCreateProgram();
    _vertShader = 0;
    _fragShader = 0;
    // On failure the shader name is kept, so the log call here can read the compiler output;
    // deleteShaders or the destructor frees it later. A null source is skipped, leaving its slot 0
    // and nothing attached.
    if (vShaderByteArray && !compileShader(&_vertShader, GL_VERTEX_SHADER, vShaderByteArray)) {
        logMessage("GLProgram: the vertex shader does not compile:\n%s", getVertexShaderLog().c_str());
        return false;
    }
    if (fShaderByteArray && !compileShader(&_fragShader, GL_FRAGMENT_SHADER, fShaderByteArray)) {
        logMessage("GLProgram: the fragment shader does not compile:\n%s", getFragmentShaderLog().c_str());
        return false;
    }
    if (_vertShader)
        glAttachShader(_program, _vertShader);
    if (_fragShader)
        glAttachShader(_program, _fragShader);
    // The new program's uniform locations can reuse numbers of the old one, so stale cached bytes
    // would suppress the first uploads.
    _uniformValueCache.clear();
    return true;
}

bool GLProgram::initWithFilenames(const std::string& vShaderFilename, const std::string& fShaderFilename)
{
    FileUtils* files = FileUtils::getInstance();
    // An empty result counts as unreadable, so an existing but empty file fails as well.
    const std::string vertexSource = files->getStringFromFile(files->fullPathForFilename(vShaderFilename));
    const std::string fragmentSource = files->getStringFromFile(files->fullPathForFilename(fShaderFilename));
    if (vertexSource.empty() || fragmentSource.empty()) {
        // When both sources are empty, only the vertex file is named.
        logMessage("GLProgram: cannot read the shader source \"%s\"",
            vertexSource.empty() ? vShaderFilename.c_str() : fShaderFilename.c_str());
        return false;
    }
    return initWithByteArrays(vertexSource.c_str(), fragmentSource.c_str());
}

bool GLProgram::compileShader(GLuint* shader, GLenum type, const GLchar* source)
{
    if (!source)
        return false;
    *shader = glCreateShader(type);
    // Compiled as one text in this order: precision, built-in uniforms, user code. The null length
    // array makes GL read each piece up to its NUL.
    const GLchar* sources[] = {
        type == GL_VERTEX_SHADER ? VERTEX_PRECISION_HEADER : FRAGMENT_PRECISION_HEADER,
        SHADER_UNIFORMS_HEADER,
        source,
    };
    glShaderSource(*shader, 3, sources, nullptr);
    glCompileShader(*shader);
    GLint status = 0;
    glGetShaderiv(*shader, GL_COMPILE_STATUS, &status);
    return status == GL_TRUE;
}

void GLProgram::bindPredefinedVertexAttribs()
{
    // Bindings take effect only at the next glLinkProgram, which is why link calls this first.
    for (const AttributeBinding& binding : kPredefinedAttributes)
        glBindAttribLocation(_program, binding.index, binding.name);
}

bool GLProgram::link()
{
    if (!_program) {
        logMessage("GLProgram: cannot link a program that was not initialised");
        return false;
    }
    bindPredefinedVertexAttribs();
    glLinkProgram(_program);
    // The tables are rebuilt before the status check, so a failed link also replaces the previous
    // records.
    collectActiveAttributes();
    collectActiveUniforms();
    // Deleting here, whether or not the link succeeded, leaves the shader logs empty from now on;
    // a link failure is reported through the program log instead.
    deleteShaders();
    // Bumped before the status check, since the records it guards were already rebuilt.
    ++_linkGeneration;

    // A program that failed to link would draw nothing; callers must know.
    GLint status = GL_FALSE;
    glGetProgramiv(_program, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
        logMessage("GLProgram: program %u does not link:\n%s", _program, getProgramLog().c_str());
        return false;
    }
    return true;
}

std::string GLProgram::getProgramLog() const
{
    return infoLog(_program, glGetProgramiv, glGetProgramInfoLog);
}

void GLProgram::collectActiveAttributes()
{
    _vertexAttribs.clear();
    forEachActiveVariable(_program, GL_ACTIVE_ATTRIBUTES, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, glGetActiveAttrib,
        [this](std::string name, GLint size, GLenum type) {
            // Each attribute's stored index is the location GL assigned at link, which for the
            // predefined names is the bound index.
            const auto index = static_cast<GLuint>(glGetAttribLocation(_program, name.c_str()));
            _vertexAttribs[name] = VertexAttrib { index, size, type, name };
        });
}

void GLProgram::collectActiveUniforms()
{
    _userUniforms.clear();
    forEachActiveVariable(_program, GL_ACTIVE_UNIFORMS, GL_ACTIVE_UNIFORM_MAX_LENGTH, glGetActiveUniform,
        [this](std::string name, GLint size, GLenum type) {
            // The built-ins are handled by updateUniforms, so they stay out of the user table.
            if (name.compare(0, 3, "CC_") == 0)
                return;
            // Arrays are reported as "name[0]"; callers ask for the bare name.
            if (name.size() >= 4) {
                const size_t bracket = name.rfind('[');
                if (bracket != std::string::npos)
                    name.erase(bracket);
            }
            const GLint location = glGetUniformLocation(_program, name.c_str());
            // A failed lookup leaves an error that must not be charged to later code.
            glGetError();
            _userUniforms[name] = Uniform { location, size, type, name };
        });
}

void GLProgram::updateUniforms()
{
    // An unused or optimised-out uniform yields -1 in its row.
    for (int row = 0; row < UNIFORM_MAX; ++row)
        _builtInUniforms[row] = glGetUniformLocation(_program, kBuiltinUniformNames[row]);

    _flags.usesP = _builtInUniforms[UNIFORM_P_MATRIX] != -1;
    _flags.usesMV = _builtInUniforms[UNIFORM_MV_MATRIX] != -1;
    _flags.usesMVP = _builtInUniforms[UNIFORM_MVP_MATRIX] != -1;
    _flags.usesNormal = _builtInUniforms[UNIFORM_NORMAL_MATRIX] != -1;
    // Any one of the three time uniforms enables all three uploads; the rows still at -1 are then
    // dropped by the cache's negative-location check.
    _flags.usesTime = _builtInUniforms[UNIFORM_TIME] != -1 || _builtInUniforms[UNIFORM_SIN_TIME] != -1
        || _builtInUniforms[UNIFORM_COS_TIME] != -1;
    _flags.usesRandom = _builtInUniforms[UNIFORM_RANDOM01] != -1;

    // glUniform writes to the current program, so this one must be current before the sampler
    // values are set.
    use();
    // Texture0..Texture3 are set to units 0..3, so Texture2 found at location 5 receives the value
    // 2.
    for (int unit = 0; unit < 4; ++unit) {
        const GLint location = _builtInUniforms[UNIFORM_SAMPLER0 + unit];
        if (location != -1)
            setUniformLocationWith1i(location, unit);
    }
}

void GLProgram::use()
{
    ccGLUseProgram(_program);
}

void GLProgram::setUniformsForBuiltins()
{
    setUniformsForBuiltins(Director::getInstance()->getMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW));
}

void GLProgram::setUniformsForBuiltins(const Mat4& modelView)
{
    // A program that uses no built-in makes no Director query at all.
    if (!(_flags.usesP || _flags.usesMV || _flags.usesMVP || _flags.usesNormal || _flags.usesTime || _flags.usesRandom))
        return;
    Director* director = Director::getInstance();
    const Mat4 projection = director->getMatrix(MatrixStackType::MATRIX_STACK_PROJECTION);

    if (_flags.usesP)
        setUniformLocationWithMatrix4fv(_builtInUniforms[UNIFORM_P_MATRIX], projection.m, 1);
    if (_flags.usesMV)
        setUniformLocationWithMatrix4fv(_builtInUniforms[UNIFORM_MV_MATRIX], modelView.m, 1);
    if (_flags.usesMVP) {
        Mat4 mvp;
        // MVP = projection × modelView, so the model-view transform applies to a vertex first.
        Mat4::multiply(projection, modelView, &mvp);
        setUniformLocationWithMatrix4fv(_builtInUniforms[UNIFORM_MVP_MATRIX], mvp.m, 1);
    }
    if (_flags.usesNormal) {
        Mat4 normal = modelView;
        // Elements 12..14 hold the translation. Clearing it leaves the linear part, whose inverse
        // transpose keeps normals perpendicular under non-uniform scale.
        normal.m[12] = normal.m[13] = normal.m[14] = 0.0f;
        normal.inverse();
        normal.transpose();
        // The upper-left 3×3 in column order: elements 0..2, 4..6 and 8..10.
        const GLfloat normalMatrix[9] = { normal.m[0], normal.m[1], normal.m[2], normal.m[4], normal.m[5], normal.m[6],
            normal.m[8], normal.m[9], normal.m[10] };
        setUniformLocationWithMatrix3fv(_builtInUniforms[UNIFORM_NORMAL_MATRIX], normalMatrix, 1);
    }
    if (_flags.usesTime) {
        // Time comes from the frame count, not a clock. 120 frames at an interval of 1/60 give
        // 2.0, so CC_Time = (0.2, 2, 4, 8), CC_SinTime = (0.25, 0.5, 1, sin 2), and CC_CosTime
        // ends in cos 2.
        const float time = static_cast<float>(director->getTotalFrames() * director->getAnimationInterval());
        setUniformLocationWith4f(_builtInUniforms[UNIFORM_TIME], time / 10.0f, time, time * 2, time * 4);
        setUniformLocationWith4f(
            _builtInUniforms[UNIFORM_SIN_TIME], time / 8.0f, time / 4.0f, time / 2.0f, std::sin(time));
        setUniformLocationWith4f(
            _builtInUniforms[UNIFORM_COS_TIME], time / 8.0f, time / 4.0f, time / 2.0f, std::cos(time));
    }
    if (_flags.usesRandom) {
        std::mt19937& random = randomEngine();
        float values[4];
        for (float& value : values)
            value = static_cast<float>(random()) * (1.0f / 4294967296.0f);
        setUniformLocationWith4f(_builtInUniforms[UNIFORM_RANDOM01], values[0], values[1], values[2], values[3]);
    }
}

Uniform* GLProgram::getUniform(const std::string& name)
{
    auto found = _userUniforms.find(name);
    // The pointer is into _userUniforms, and the next link clears that table.
    return found != _userUniforms.end() ? &found->second : nullptr;
}

VertexAttrib* GLProgram::getVertexAttrib(const std::string& name)
{
    auto found = _vertexAttribs.find(name);
    // Likewise invalid after the next link, which clears _vertexAttribs.
    return found != _vertexAttribs.end() ? &found->second : nullptr;
}

GLint GLProgram::getAttribLocation(const std::string& attributeName) const
{
    // Asks GL on every call instead of reading the tables filled at link; an absent name gives -1.
    return glGetAttribLocation(_program, attributeName.c_str());
}

GLint GLProgram::getUniformLocation(const std::string& attributeName) const
{
    return glGetUniformLocation(_program, attributeName.c_str());
}

GLint GLProgram::getUniformLocationForName(const char* name) const
{
    // A null name gives -1 without any GL call.
    return name ? glGetUniformLocation(_program, name) : -1;
}

void GLProgram::bindAttribLocation(const std::string& attributeName, GLuint index)
{
    glBindAttribLocation(_program, index, attributeName.c_str());
}

std::string GLProgram::getVertexShaderLog() const
{
    // _vertShader is nonzero only between compile and link, and stays 0 for a null source, so the
    // log is empty otherwise.
    return infoLog(_vertShader, glGetShaderiv, glGetShaderInfoLog);
}

std::string GLProgram::getFragmentShaderLog() const
{
    return infoLog(_fragShader, glGetShaderiv, glGetShaderInfoLog);
}

bool GLProgram::cacheUniformValue(GLint location, const void* data, size_t bytes)
{
    // -1 is GL's answer for an absent uniform, so callers can pass an unfound location straight
    // through and nothing happens.
    if (location < 0)
        return false;
    try {
        // A new location is inserted empty, so its first write always uploads. For example, 1f(3,
        // 0.5) uploads; repeating it finds 4 equal bytes and returns false; 1f(3, 0.6) uploads
        // again. Values are compared as bytes, so 0.0f and -0.0f count as different.
        auto [entry, inserted] = _uniformValueCache.try_emplace(location);
        std::vector<unsigned char>& cached = entry->second;
        // A different length (an array uploaded with another count) replaces
        // the copy instead of comparing or writing past it.
        if (!inserted && cached.size() == bytes && std::memcmp(cached.data(), data, bytes) == 0)
            return false;
        cached.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + bytes);
    } catch (const std::bad_alloc&) {
        // Without memory for the copy the value is simply uploaded uncached.
        _uniformValueCache.erase(location);
    }
    // After a bad_alloc the location has no cached copy, so this write and its next one both
    // upload.
    return true;
}

void GLProgram::setUniformLocationWith1i(GLint location, GLint i1)
{
    // Each scalar setter gives the cache the argument bytes; the negative-location check lives in
    // the cache, so no GL call is made for -1.
    if (cacheUniformValue(location, &i1, sizeof(i1)))
        countedUpload(glUniform1i, location, i1);
}

void GLProgram::setUniformLocationWith2i(GLint location, GLint i1, GLint i2)
{
    // The packed array holds exactly the bytes the upload sends, so the comparison matches what GL
    // last received.
    const GLint values[2] = { i1, i2 };
    if (cacheUniformValue(location, values, sizeof(values)))
        countedUpload(glUniform2i, location, i1, i2);
}

void GLProgram::setUniformLocationWith3i(GLint location, GLint i1, GLint i2, GLint i3)
{
    const GLint values[3] = { i1, i2, i3 };
    if (cacheUniformValue(location, values, sizeof(values)))
        countedUpload(glUniform3i, location, i1, i2, i3);
}

void GLProgram::setUniformLocationWith4i(GLint location, GLint i1, GLint i2, GLint i3, GLint i4)
{
    const GLint values[4] = { i1, i2, i3, i4 };
    if (cacheUniformValue(location, values, sizeof(values)))
        countedUpload(glUniform4i, location, i1, i2, i3, i4);
}

void GLProgram::setUniformLocationWith1f(GLint location, GLfloat f1)
{
    if (cacheUniformValue(location, &f1, sizeof(f1)))
        countedUpload(glUniform1f, location, f1);
}

void GLProgram::setUniformLocationWith2f(GLint location, GLfloat f1, GLfloat f2)
{
    const GLfloat values[2] = { f1, f2 };
    if (cacheUniformValue(location, values, sizeof(values)))
        countedUpload(glUniform2f, location, f1, f2);
}

void GLProgram::setUniformLocationWith3f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3)
{
    const GLfloat values[3] = { f1, f2, f3 };
    if (cacheUniformValue(location, values, sizeof(values)))
        countedUpload(glUniform3f, location, f1, f2, f3);
}

void GLProgram::setUniformLocationWith4f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3, GLfloat f4)
{
    const GLfloat values[4] = { f1, f2, f3, f4 };
    if (cacheUniformValue(location, values, sizeof(values)))
        countedUpload(glUniform4f, location, f1, f2, f3, f4);
}

void GLProgram::setUniformLocationWith1fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays)
{
    size_t bytes = 0;
    // Validation comes before the cache, so a null or zero-count array neither uploads nor touches
    // the cache. For example, 3 floats cache 12 bytes.
    if (arrayBytes(floats, numberOfArrays, sizeof(GLfloat), &bytes) && cacheUniformValue(location, floats, bytes))
        countedUpload(glUniform1fv, location, static_cast<GLsizei>(numberOfArrays), floats);
}

void GLProgram::setUniformLocationWith3fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays)
{
    size_t bytes = 0;
    // Three floats per element, so a count of 2 compares 24 bytes and uploads two vec3 values.
    if (arrayBytes(floats, numberOfArrays, 3 * sizeof(GLfloat), &bytes) && cacheUniformValue(location, floats, bytes))
        countedUpload(glUniform3fv, location, static_cast<GLsizei>(numberOfArrays), floats);
}

void GLProgram::setUniformLocationWith4fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays)
{
    size_t bytes = 0;
    if (arrayBytes(floats, numberOfArrays, 4 * sizeof(GLfloat), &bytes) && cacheUniformValue(location, floats, bytes))
        countedUpload(glUniform4fv, location, static_cast<GLsizei>(numberOfArrays), floats);
}

void GLProgram::setUniformLocationWithMatrix3fv(
    GLint location, const GLfloat* matrixArray, unsigned int numberOfMatrices)
{
    size_t bytes = 0;
    // Nine floats per matrix, so each matrix compares 36 bytes.
    if (arrayBytes(matrixArray, numberOfMatrices, 9 * sizeof(GLfloat), &bytes)
        && cacheUniformValue(location, matrixArray, bytes))
        countedUpload(glUniformMatrix3fv, location, static_cast<GLsizei>(numberOfMatrices), GL_FALSE, matrixArray);
}

void GLProgram::setUniformLocationWithMatrix4fv(
    GLint location, const GLfloat* matrixArray, unsigned int numberOfMatrices)
{
    size_t bytes = 0;
    // ES 2.0 accepts only GL_FALSE for transpose, so the arrays must already be column-major, as
    // Mat4::m is.
    if (arrayBytes(matrixArray, numberOfMatrices, 16 * sizeof(GLfloat), &bytes)
        && cacheUniformValue(location, matrixArray, bytes))
        countedUpload(glUniformMatrix4fv, location, static_cast<GLsizei>(numberOfMatrices), GL_FALSE, matrixArray);
}

void GLProgram::reset()
{
    // Only forgets the names, with no glDelete calls. With _program at 0 the destructor then
    // deletes nothing.
    _vertShader = 0;
    _fragShader = 0;
    _program = 0;
    for (GLint& location : _builtInUniforms)
        location = 0;
    // Cleared so that after a new initialisation the first uploads are not suppressed by bytes
    // sent to the lost program.
    _uniformValueCache.clear();
}

std::string GLProgram::getDescription() const
{
    // The formatted text stays well within 160 bytes even with a 16-digit address, and snprintf
    // truncates rather than overflows.
    char text[160];
    std::snprintf(text, sizeof text, "<GLProgram = %08zX | Program = %i, VertexShader = %i, FragmentShader = %i>",
        reinterpret_cast<size_t>(this), static_cast<int>(_program), static_cast<int>(_vertShader),
        static_cast<int>(_fragShader));
    return text;
}

} // namespace calyx
