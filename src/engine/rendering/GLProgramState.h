#pragma once

#include <GLES2/gl2.h>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "engine/base/Map.h"
#include "engine/base/Ref.h"
#include "engine/math/Mat4.h"
#include "engine/math/Vec2.h"
#include "engine/math/Vec3.h"
#include "engine/math/Vec4.h"
#include "engine/rendering/GLProgram.h"

namespace calyx {

// A value stored for one user uniform of a program: a value of the uniform's
// type, or a callback that uploads it.
class UniformValue {
public:
    UniformValue() = default;
    UniformValue(Uniform* uniform, GLProgram* program);

    // Uploads through the program's cached setters according to the uniform's
    // GL type (or calls the callback); types without a rule upload nothing.
    // A uniform nobody stored a value for keeps what the program holds (a
    // value its owner set on the program itself).
    void apply();

    void setInt(int value);
    void setFloat(float value);
    void setVec2(const Vec2& value);
    void setVec3(const Vec3& value);
    void setVec4(const Vec4& value);
    void setMat4(const Mat4& value);
    // A sampler: the texture is bound on `textureUnit` when applied.
    void setTexture(GLuint textureId, GLuint textureUnit);
    void setCallback(const std::function<void(GLProgram*, Uniform*)>& callback);

    Uniform* getUniform() const { return _uniform; }
    bool usesCallback() const { return _useCallback; }

private:
    friend class GLProgramState;

    Uniform* _uniform = nullptr;
    GLProgram* _glprogram = nullptr; // not retained: the state retains it
    // Kept to find the uniform's record again after the program is rebuilt.
    std::string _name;
    bool _useCallback = false;
    bool _hasValue = false;
    std::function<void(GLProgram*, Uniform*)> _callback;
    union {
        int intValue;
        float floatValue;
        float v2Value[2];
        float v3Value[3];
        float v4Value[4];
        float matrixValue[16];
        struct {
            GLuint textureId;
            GLuint textureUnit;
        } tex;
    } _value = {};
};

// A value stored for one vertex attribute of a program: a pointer description
// or a callback. Disabled values are never applied.
class VertexAttribValue {
public:
    VertexAttribValue() = default;
    explicit VertexAttribValue(VertexAttrib* vertexAttrib);

    void apply();
    void setPointer(GLint size, GLenum type, GLboolean normalized, GLsizei stride, const GLvoid* pointer);
    void setCallback(const std::function<void(VertexAttrib*)>& callback);

    VertexAttrib* getVertexAttrib() const { return _vertexAttrib; }
    bool isEnabled() const { return _enabled; }

private:
    friend class GLProgramState;

    VertexAttrib* _vertexAttrib = nullptr;
    bool _useCallback = false;
    bool _enabled = false;
    std::function<void(VertexAttrib*)> _callback;
    struct {
        GLint size = 0;
        GLenum type = 0;
        GLboolean normalized = GL_FALSE;
        GLsizei stride = 0;
        const GLvoid* pointer = nullptr;
    } _pointer;
};

// A program together with stored values for its user uniforms and vertex
// attributes, applied in one call before a draw. States are shared: one per
// program, handed out by GLProgramStateCache, so a value set through one
// node's state applies to every node drawing with that program.
class GLProgramState : public Ref {
public:
    // The shared state of the program stored under `key` in the program
    // cache; null for an unknown key.
    static GLProgramState* getOrCreateForProgramName(const std::string& key);
    // The shared state of the program.
    static GLProgramState* getOrCreateForProgram(GLProgram* program);

    GLProgramState();
    ~GLProgramState() override;

    // Retains the program and makes an empty value for each of its user
    // uniforms and a disabled one for each attribute. Answers true.
    bool init(GLProgram* program);

    // applyGLProgram, applyAttributes(true), then applyUniforms.
    void apply(const Mat4& modelView);
    // Re-links the stored values to the program's records when dirty, makes
    // the program current and uploads its built-in uniforms.
    void applyGLProgram(const Mat4& modelView);
    // With enabled attribute values: enables their arrays (when asked) and
    // applies them. Nothing at all when no value is enabled.
    void applyAttributes(bool applyAttribFlags = true);
    void applyUniforms();

    // Null when the program has no user uniform of that name.
    UniformValue* getUniformValue(const std::string& name);
    VertexAttribValue* getVertexAttribValue(const std::string& name);

    // Each stores a value for a user uniform of that name; nothing when the
    // program has none.
    void setUniformInt(const std::string& name, int value);
    void setUniformFloat(const std::string& name, float value);
    void setUniformVec2(const std::string& name, const Vec2& value);
    void setUniformVec3(const std::string& name, const Vec3& value);
    void setUniformVec4(const std::string& name, const Vec4& value);
    void setUniformMat4(const std::string& name, const Mat4& value);
    void setUniformTexture(const std::string& name, GLuint textureId, GLuint textureUnit);
    void setUniformCallback(const std::string& name, const std::function<void(GLProgram*, Uniform*)>& callback);

    // Enables the attribute value of that name (nothing when the program has
    // no such attribute).
    void setVertexAttribPointer(
        const std::string& name, GLint size, GLenum type, GLboolean normalized, GLsizei stride, const GLvoid* pointer);
    void setVertexAttribCallback(const std::string& name, const std::function<void(VertexAttrib*)>& callback);

    GLProgram* getGLProgram() const { return _glprogram; }
    std::uint32_t getVertexAttribsFlags() const { return _vertexAttribsFlags; }
    // Number of user uniforms of the program (every one holds a value).
    ssize_t getUniformCount() const { return static_cast<ssize_t>(_uniforms.size()); }
    ssize_t getVertexAttribCount() const { return static_cast<ssize_t>(_attributes.size()); }

private:
    void resetGLProgram();
    void updateUniformsAndAttributes();

    bool _uniformAttributeValueDirty = true;
    // The program's link generation the stored values point into.
    unsigned int _linkGeneration = 0;
    std::unordered_map<std::string, GLint> _uniformsByName;
    std::unordered_map<GLint, UniformValue> _uniforms;
    std::unordered_map<std::string, VertexAttribValue> _attributes;
    std::uint32_t _vertexAttribsFlags = 0;
    GLProgram* _glprogram = nullptr;
};

// One program state per program, created on first request. Main thread only.
class GLProgramStateCache {
public:
    static GLProgramStateCache* getInstance();
    // Releases every state the cache holds.
    static void destroyInstance();

    // The state of the program, created (and held by the cache) on first request.
    GLProgramState* getGLProgramState(GLProgram* program);

private:
    Map<GLProgram*, GLProgramState*> _glProgramStates;
};

} // namespace calyx
