#pragma once

#include <GLES2/gl2.h>
#include <cstddef>
#include <map>

#include "engine/base/Ref.h"

namespace calyx {

// A GL vertex buffer with a fixed vertex size. Created empty; owns its buffer.
class VertexBuffer : public Ref {
public:
    // Null (logged) for non-positive sizes or counts, or when GL fails.
    static VertexBuffer* create(int sizePerVertex, int vertexNumber, GLenum usage = GL_STATIC_DRAW);
    ~VertexBuffer() override;

    // Copies `count` vertices into the buffer from vertex `begin`; false
    // (nothing written) when the range falls outside the buffer.
    bool updateVertices(const void* vertices, int count, int begin);

    GLuint getVBO() const { return _vbo; }
    int getSizePerVertex() const { return _sizePerVertex; }
    int getVertexNumber() const { return _vertexNumber; }

private:
    VertexBuffer() = default;

    GLuint _vbo = 0;
    int _sizePerVertex = 0;
    int _vertexNumber = 0;
};

// A GL element buffer of 16-bit (type 0) or 32-bit (type 1) indices.
class IndexBuffer : public Ref {
public:
    enum class IndexType { INDEX_TYPE_SHORT_16 = 0, INDEX_TYPE_UINT_32 = 1 };

    // Null (logged) for a non-positive count or when GL fails.
    static IndexBuffer* create(IndexType type, int number, GLenum usage = GL_STATIC_DRAW);
    ~IndexBuffer() override;

    // Copies `count` indices from index `begin`; false when out of range.
    bool updateIndices(const void* indices, int count, int begin);

    GLuint getVBO() const { return _vbo; }
    IndexType getType() const { return _type; }
    int getSizePerIndex() const { return _type == IndexType::INDEX_TYPE_UINT_32 ? 4 : 2; }
    int getIndexNumber() const { return _indexNumber; }

private:
    IndexBuffer() = default;

    GLuint _vbo = 0;
    IndexType _type = IndexType::INDEX_TYPE_SHORT_16;
    int _indexNumber = 0;
};

// One attribute stream read from a vertex buffer.
struct VertexStreamAttribute {
    bool normalize = false;
    int offset = 0; // bytes from the start of a vertex
    int semantic = 0; // the attribute index
    GLenum type = GL_FLOAT;
    int size = 0; // components
};

// Attribute streams by attribute index; each stream retains its buffer.
class VertexData : public Ref {
public:
    static VertexData* create();
    ~VertexData() override;

    // Replaces the stream of the attribute's index; false for a null buffer.
    bool setStream(VertexBuffer* buffer, const VertexStreamAttribute& stream);
    void removeStream(int semantic);
    size_t getVertexStreamCount() const { return _streams.size(); }

    // Enables exactly the streams' attribute arrays (indices 32 and above are
    // not enabled) and sets their pointers, in ascending attribute order.
    void use();

private:
    VertexData() = default;

    struct Stream {
        VertexBuffer* buffer = nullptr;
        VertexStreamAttribute attribute;
    };
    std::map<int, Stream> _streams;
};

// Vertex data, optional index buffer and a range, drawn with one GL call.
class Primitive : public Ref {
public:
    // Retains the data and the (optional) index buffer; null without data.
    static Primitive* create(VertexData* verts, IndexBuffer* indices, GLenum type);
    ~Primitive() override;

    // Nothing without vertex data; otherwise glDrawElements over
    // [start, start + count) of the index buffer, or glDrawArrays.
    void draw();

    void setStart(int start) { _start = start; }
    void setCount(int count) { _count = count; }
    int getStart() const { return _start; }
    int getCount() const { return _count; }
    GLenum getType() const { return _type; }
    VertexData* getVertexData() const { return _verts; }
    IndexBuffer* getIndexData() const { return _indices; }

private:
    Primitive() = default;

    VertexData* _verts = nullptr;
    IndexBuffer* _indices = nullptr;
    int _start = 0;
    int _count = 0;
    GLenum _type = GL_POINTS;
};

} // namespace calyx
