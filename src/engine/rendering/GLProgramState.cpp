/*
 * Stores values for a program's user uniforms and vertex attributes and uploads them before a
 * draw. A UniformValue holds a typed value or a callback, and a VertexAttribValue holds a pointer
 * description or a callback; each one is applied against the program's record for its uniform or
 * attribute. GLProgramState keeps one value per uniform and per attribute, and looks those records
 * up again by name whenever the program's link generation changes. GLProgramStateCache gives out
 * one state per program. Applying a state makes its program current, enables and points the
 * attribute arrays, then uploads the uniforms.
 */
#include "engine/rendering/GLProgramState.h"

#include <cstring>
#include <new>

#include "engine/rendering/GLProgramCache.h"
#include "engine/rendering/GLStateCache.h"

namespace calyx {

namespace {

// Attribute indices beyond the flag word's width have no bit.
std::uint32_t attributeBit(GLuint index)
{
    // Example: index 3 gives 0x8; index 32 or above gives 0, so such an attribute never
    // contributes to the flag word.
    return index < 32 ? 1u << index : 0u;
}

} // namespace

// ---- UniformValue ----

UniformValue::UniformValue(Uniform* uniform, GLProgram* program)
    : _uniform(uniform)
    , _glprogram(program)
    , _name(uniform ? uniform->name : std::string())
{
}

void UniformValue::apply()
{
    // A uniform with neither a stored value nor a callback uploads nothing, so whatever the
    // program itself last set stays in effect.
    if (!_uniform || !_glprogram || (!_useCallback && !_hasValue))
        return;
    // A callback takes precedence over any stored value; an empty callback uploads nothing.
    if (_useCallback) {
        if (_callback)
            _callback(_glprogram, _uniform);
        return;
    }
    const GLint location = _uniform->location;
    // The union member read is chosen by the uniform's GL type, not by which setter ran last.
    switch (_uniform->type) {
    case GL_INT:
        _glprogram->setUniformLocationWith1i(location, _value.intValue);
        break;
    case GL_FLOAT:
        _glprogram->setUniformLocationWith1f(location, _value.floatValue);
        break;
    case GL_FLOAT_VEC2:
        _glprogram->setUniformLocationWith2f(location, _value.v2Value[0], _value.v2Value[1]);
        break;
    case GL_FLOAT_VEC3:
        _glprogram->setUniformLocationWith3f(location, _value.v3Value[0], _value.v3Value[1], _value.v3Value[2]);
        break;
    case GL_FLOAT_VEC4:
        _glprogram->setUniformLocationWith4f(
            location, _value.v4Value[0], _value.v4Value[1], _value.v4Value[2], _value.v4Value[3]);
        break;
    case GL_FLOAT_MAT4:
        _glprogram->setUniformLocationWithMatrix4fv(location, _value.matrixValue, 1);
        break;
    case GL_SAMPLER_2D:
        // A sampler receives the unit number as an integer, and the texture is bound to that same
        // unit.
        _glprogram->setUniformLocationWith1i(location, static_cast<GLint>(_value.tex.textureUnit));
        ccGLBindTexture2DN(_value.tex.textureUnit, _value.tex.textureId);
        break;
    default:
        break;
    }
}

void UniformValue::setInt(int value)
{
    _value.intValue = value;
    // Storing a value turns off an earlier callback; the callback object itself is kept.
    _useCallback = false;
    _hasValue = true;
}

void UniformValue::setFloat(float value)
{
    _value.floatValue = value;
    _useCallback = false;
    _hasValue = true;
}

void UniformValue::setVec2(const Vec2& value)
{
    _value.v2Value[0] = value.x;
    _value.v2Value[1] = value.y;
    _useCallback = false;
    _hasValue = true;
}

void UniformValue::setVec3(const Vec3& value)
{
    _value.v3Value[0] = value.x;
    _value.v3Value[1] = value.y;
    _value.v3Value[2] = value.z;
    _useCallback = false;
    _hasValue = true;
}

void UniformValue::setVec4(const Vec4& value)
{
    _value.v4Value[0] = value.x;
    _value.v4Value[1] = value.y;
    _value.v4Value[2] = value.z;
    _value.v4Value[3] = value.w;
    _useCallback = false;
    _hasValue = true;
}

void UniformValue::setMat4(const Mat4& value)
{
    std::memcpy(_value.matrixValue, value.m, sizeof(_value.matrixValue));
    _useCallback = false;
    _hasValue = true;
}

void UniformValue::setTexture(GLuint textureId, GLuint textureUnit)
{
    _value.tex.textureId = textureId;
    _value.tex.textureUnit = textureUnit;
    _useCallback = false;
    _hasValue = true;
}

void UniformValue::setCallback(const std::function<void(GLProgram*, Uniform*)>& callback)
{
    // _hasValue is left as it is; apply ignores it while the callback is in use.
    _callback = callback;
    _useCallback = true;
}

// ---- VertexAttribValue ----

VertexAttribValue::VertexAttribValue(VertexAttrib* vertexAttrib)
    : _vertexAttrib(vertexAttrib)
{
}

void VertexAttribValue::apply()
{
    // An attribute whose value was never set stays disabled and makes no GL call.
    if (!_enabled || !_vertexAttrib)
        return;
    if (_useCallback) {
        if (_callback)
            _callback(_vertexAttrib);
        return;
    }
    // Uses the index from the current record, which updateUniformsAndAttributes replaces after a
    // relink.
    glVertexAttribPointer(
        _vertexAttrib->index, _pointer.size, _pointer.type, _pointer.normalized, _pointer.stride, _pointer.pointer);
    ccGLCountCalls(1);
}

void VertexAttribValue::setPointer(GLint size, GLenum type, GLboolean normalized, GLsizei stride, const GLvoid* pointer)
{
    _pointer.size = size;
    _pointer.type = type;
    _pointer.normalized = normalized;
    _pointer.stride = stride;
    _pointer.pointer = pointer;
    _useCallback = false;
    // Either setter enables the value; nothing shown here disables it again.
    _enabled = true;
}

void VertexAttribValue::setCallback(const std::function<void(VertexAttrib*)>& callback)
{
    _callback = callback;
    _useCallback = true;
    _enabled = true;
}

// ---- GLProgramState ----

GLProgramState* GLProgramState::getOrCreateForProgramName(const std::string& key)
{
    // The first use of the program cache builds the built-in programs; an unknown key gives null
    // without creating a state.
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(key);
    return program ? GLProgramStateCache::getInstance()->getGLProgramState(program) : nullptr;
}

GLProgramState* GLProgramState::getOrCreateForProgram(GLProgram* program)
{
    return GLProgramStateCache::getInstance()->getGLProgramState(program);
}

GLProgramState::GLProgramState() = default;

GLProgramState::~GLProgramState()
{
    if (_glprogram)
        _glprogram->release();
}

bool GLProgramState::init(GLProgram* program)
{
    if (!program)
        return false;
    // Retained before the old program is released, so calling init again with the same program
    // cannot drop it to zero references.
    program->retain();
    if (_glprogram)
        _glprogram->release();
    _glprogram = program;
    // Every stored value and callback is discarded, so calling init again starts from empty
    // values.
    _attributes.clear();
    _uniforms.clear();
    _uniformsByName.clear();
    _vertexAttribsFlags = 0;

    for (auto& [name, attribute] : _glprogram->getVertexAttribs())
        _attributes.emplace(name, VertexAttribValue(_glprogram->getVertexAttrib(name)));
    for (auto& [name, uniform] : _glprogram->getUserUniforms()) {
        // Uniform values are keyed by location, and _uniformsByName maps each name to that
        // location.
        _uniforms.emplace(uniform.location, UniformValue(_glprogram->getUniform(name), _glprogram));
        _uniformsByName[name] = uniform.location;
    }
    // Makes the first applyGLProgram look up the records and compute the flag word.
    _uniformAttributeValueDirty = true;
    return true;
}

void GLProgramState::updateUniformsAndAttributes()
{
    for (auto& [location, value] : _uniforms) {
        // Looked up again by the stored name because a relink replaces the records; a name the
        // program no longer has yields a null record, which apply then skips.
        value._uniform = _glprogram->getUniform(value._name);
    }
    // Rebuilt only from enabled values that have a record; for example, enabled attributes at
    // indices 0 and 2 give 0x5.
    _vertexAttribsFlags = 0;
    for (auto& [name, value] : _attributes) {
        value._vertexAttrib = _glprogram->getVertexAttrib(name);
        if (value._enabled && value._vertexAttrib)
            _vertexAttribsFlags |= attributeBit(value._vertexAttrib->index);
    }
    _uniformAttributeValueDirty = false;
    // Stored so that applyGLProgram can detect the next rebuild by comparing generations.
    _linkGeneration = _glprogram->getLinkGeneration();
}

void GLProgramState::apply(const Mat4& modelView)
{
    // The program must be current before the attribute pointers and uniform setters act on it.
    applyGLProgram(modelView);
    applyAttributes(true);
    applyUniforms();
}

void GLProgramState::applyGLProgram(const Mat4& modelView)
{
    if (!_glprogram)
        return;
    // A program rebuilt after a context loss has new uniform and attribute
    // records; the old ones are gone.
    if (_uniformAttributeValueDirty || _linkGeneration != _glprogram->getLinkGeneration())
        updateUniformsAndAttributes();
    // Runs after any refresh, so the built-in and user uniform uploads go to the rebuilt program's
    // records.
    _glprogram->use();
    _glprogram->setUniformsForBuiltins(modelView);
}

void GLProgramState::applyAttributes(bool applyAttribFlags)
{
    // With no bit set nothing is applied, including callbacks whose attribute has no record.
    if (_vertexAttribsFlags == 0)
        return;
    // Passing false lets a caller that has already enabled the arrays skip this step.
    if (applyAttribFlags)
        ccGLEnableVertexAttribs(_vertexAttribsFlags);
    for (auto& [name, value] : _attributes)
        value.apply();
}

void GLProgramState::applyUniforms()
{
    for (auto& [location, value] : _uniforms)
        value.apply();
}

UniformValue* GLProgramState::getUniformValue(const std::string& name)
{
    // Two lookups: the name gives a location, and the location gives the stored value.
    auto byName = _uniformsByName.find(name);
    if (byName == _uniformsByName.end())
        return nullptr;
    auto found = _uniforms.find(byName->second);
    return found != _uniforms.end() ? &found->second : nullptr;
}

VertexAttribValue* GLProgramState::getVertexAttribValue(const std::string& name)
{
    auto found = _attributes.find(name);
    return found != _attributes.end() ? &found->second : nullptr;
}

void GLProgramState::setUniformInt(const std::string& name, int value)
{
    if (UniformValue* stored = getUniformValue(name))
        stored->setInt(value);
}

void GLProgramState::setUniformFloat(const std::string& name, float value)
{
    if (UniformValue* stored = getUniformValue(name))
        stored->setFloat(value);
}

void GLProgramState::setUniformVec2(const std::string& name, const Vec2& value)
{
    if (UniformValue* stored = getUniformValue(name))
        stored->setVec2(value);
}

void GLProgramState::setUniformVec3(const std::string& name, const Vec3& value)
{
    if (UniformValue* stored = getUniformValue(name))
        stored->setVec3(value);
}

void GLProgramState::setUniformVec4(const std::string& name, const Vec4& value)
{
    if (UniformValue* stored = getUniformValue(name))
        stored->setVec4(value);
}

void GLProgramState::setUniformMat4(const std::string& name, const Mat4& value)
{
    if (UniformValue* stored = getUniformValue(name))
        stored->setMat4(value);
}

void GLProgramState::setUniformTexture(const std::string& name, GLuint textureId, GLuint textureUnit)
{
    if (UniformValue* stored = getUniformValue(name))
        stored->setTexture(textureId, textureUnit);
}

void GLProgramState::setUniformCallback(
    const std::string& name, const std::function<void(GLProgram*, Uniform*)>& callback)
{
    if (UniformValue* stored = getUniformValue(name))
        stored->setCallback(callback);
}

void GLProgramState::setVertexAttribPointer(
    const std::string& name, GLint size, GLenum type, GLboolean normalized, GLsizei stride, const GLvoid* pointer)
{
    VertexAttribValue* stored = getVertexAttribValue(name);
    if (!stored)
        return;
    stored->setPointer(size, type, normalized, stride, pointer);
    // The bit is set now so the next applyAttributes does not wait for a refresh; an attribute
    // without a record sets no bit here.
    if (stored->_vertexAttrib)
        _vertexAttribsFlags |= attributeBit(stored->_vertexAttrib->index);
}

void GLProgramState::setVertexAttribCallback(
    const std::string& name, const std::function<void(VertexAttrib*)>& callback)
{
    VertexAttribValue* stored = getVertexAttribValue(name);
    if (!stored)
        return;
    stored->setCallback(callback);
    if (stored->_vertexAttrib)
        _vertexAttribsFlags |= attributeBit(stored->_vertexAttrib->index);
}

// ---- GLProgramStateCache ----

namespace {
GLProgramStateCache* sharedStateCache = nullptr;
}

GLProgramStateCache* GLProgramStateCache::getInstance()
{
    // If allocation fails the instance stays null and the next call tries again.
    if (!sharedStateCache)
        sharedStateCache = new (std::nothrow) GLProgramStateCache();
    return sharedStateCache;
}

void GLProgramStateCache::destroyInstance()
{
    // The cache is deleted outright instead of being released.
    delete sharedStateCache;
    sharedStateCache = nullptr;
}

GLProgramState* GLProgramStateCache::getGLProgramState(GLProgram* program)
{
    if (!program)
        return nullptr;
    // A non-null entry for the program is returned as is, so repeated requests share one state.
    if (GLProgramState* existing = _glProgramStates.at(program))
        return existing;
    auto* state = new (std::nothrow) GLProgramState();
    if (!state)
        return nullptr;
    // The program is known to be non-null here, and for any non-null program init answers true.
    state->init(program);
    _glProgramStates.insert(program, state);
    // Gives up the reference from creation once the state is stored in the cache.
    state->release();
    return state;
}

} // namespace calyx
