/*
 * Wraps GL vertex and element buffers in reference-counted objects and draws them. VertexBuffer
 * and IndexBuffer allocate a fixed-size store at creation and take partial updates afterwards.
 * VertexData maps attribute indices to (buffer, layout) streams and, in use, enables those
 * attributes and points them at their buffers. Primitive holds a VertexData plus an optional
 * IndexBuffer and issues one indexed or plain draw over its start and count. Each holder retains
 * what it keeps and releases it in its destructor. Every method here that binds a buffer unbinds
 * it before returning, except use, whose array-buffer binding draw clears.
 */
#include "engine/rendering/Primitive.h"

#include <new>

#include "engine/base/Log.h"
#include "engine/rendering/GLStateCache.h"

namespace calyx {

namespace {

// GL takes sizes as signed pointer-sized values; refuse products that overflow.
bool bufferBytes(int elementBytes, int count, GLsizeiptr* bytes)
{
    // The division keeps the product within 0x7FFFFFFF: for 16-byte vertices the limit is
    // 134217727, so 200000000 vertices are refused before any multiplication happens. Zero sizes
    // and counts are refused as well.
    if (elementBytes <= 0 || count <= 0 || count > 0x7FFFFFFF / elementBytes)
        return false;
    *bytes = static_cast<GLsizeiptr>(elementBytes) * count;
    return true;
}

} // namespace

// ---- VertexBuffer ----

VertexBuffer* VertexBuffer::create(int sizePerVertex, int vertexNumber, GLenum usage)
{
    GLsizeiptr bytes = 0;
    if (!bufferBytes(sizePerVertex, vertexNumber, &bytes)) {
        logMessage("VertexBuffer: %d vertices of %d bytes is not a valid buffer", vertexNumber, sizePerVertex);
        return nullptr;
    }
    auto* buffer = new (std::nothrow) VertexBuffer();
    if (!buffer)
        return nullptr;
    buffer->_sizePerVertex = sizePerVertex;
    buffer->_vertexNumber = vertexNumber;
    glGenBuffers(1, &buffer->_vbo);
    glBindBuffer(GL_ARRAY_BUFFER, buffer->_vbo);
    // A null data pointer only allocates the store; its contents are written later through
    // updateVertices.
    glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, usage);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (!buffer->_vbo) {
        buffer->release();
        return nullptr;
    }
    // Callers that keep the buffer retain it, as VertexData::setStream does.
    buffer->autorelease();
    return buffer;
}

VertexBuffer::~VertexBuffer()
{
    if (_vbo)
        glDeleteBuffers(1, &_vbo);
}

bool VertexBuffer::updateVertices(const void* vertices, int count, int begin)
{
    // The end is checked as count > _vertexNumber - begin, so begin + count cannot overflow. With
    // 10 vertices, begin 8 and count 3, the test 3 > 2 refuses the write.
    if (!vertices || count <= 0 || begin < 0 || begin > _vertexNumber || count > _vertexNumber - begin)
        return false;
    glBindBuffer(GL_ARRAY_BUFFER, _vbo);
    // Offsets are widened before they are multiplied, so large buffers do not overflow int
    // arithmetic.
    glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(begin) * _sizePerVertex,
        static_cast<GLsizeiptr>(count) * _sizePerVertex, vertices);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

// ---- IndexBuffer ----

IndexBuffer* IndexBuffer::create(IndexType type, int number, GLenum usage)
{
    // These are the same widths as getSizePerIndex: any type other than 32-bit is taken as 16-bit.
    const int sizePerIndex = type == IndexType::INDEX_TYPE_UINT_32 ? 4 : 2;
    GLsizeiptr bytes = 0;
    if (!bufferBytes(sizePerIndex, number, &bytes)) {
        logMessage("IndexBuffer: %d indices is not a valid buffer", number);
        return nullptr;
    }
    auto* buffer = new (std::nothrow) IndexBuffer();
    if (!buffer)
        return nullptr;
    buffer->_type = type;
    buffer->_indexNumber = number;
    glGenBuffers(1, &buffer->_vbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer->_vbo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, bytes, nullptr, usage);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    if (!buffer->_vbo) {
        buffer->release();
        return nullptr;
    }
    buffer->autorelease();
    return buffer;
}

IndexBuffer::~IndexBuffer()
{
    if (_vbo)
        glDeleteBuffers(1, &_vbo);
}

bool IndexBuffer::updateIndices(const void* indices, int count, int begin)
{
    // This is the same range check as updateVertices, with offsets in bytes: begin 5 of 16-bit
    // indices starts at byte 10.
    if (!indices || count <= 0 || begin < 0 || begin > _indexNumber || count > _indexNumber - begin)
        return false;
    const int size = getSizePerIndex();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _vbo);
    glBufferSubData(
        GL_ELEMENT_ARRAY_BUFFER, static_cast<GLintptr>(begin) * size, static_cast<GLsizeiptr>(count) * size, indices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    return true;
}

// ---- VertexData ----

VertexData* VertexData::create()
{
    auto* data = new (std::nothrow) VertexData();
    if (data)
        data->autorelease();
    return data;
}

VertexData::~VertexData()
{
    // Each stream holds the reference taken in setStream.
    for (auto& [semantic, stream] : _streams)
        stream.buffer->release();
}

bool VertexData::setStream(VertexBuffer* buffer, const VertexStreamAttribute& stream)
{
    if (!buffer)
        return false;
    // The new buffer is retained before the old one is released, so setting the same buffer again
    // for an attribute never drops its last reference in between.
    buffer->retain();
    // A new attribute index gets a default Stream; an existing one keeps its map entry and has its
    // previous buffer released.
    auto [entry, inserted] = _streams.try_emplace(stream.semantic);
    if (!inserted)
        entry->second.buffer->release();
    entry->second.buffer = buffer;
    entry->second.attribute = stream;
    return true;
}

void VertexData::removeStream(int semantic)
{
    auto found = _streams.find(semantic);
    if (found == _streams.end())
        return;
    found->second.buffer->release();
    _streams.erase(found);
}

void VertexData::use()
{
    // The mask has one bit per attribute index: streams at 0 and 2 give 0b101.
    std::uint32_t flags = 0;
    for (const auto& [semantic, stream] : _streams) {
        if (stream.attribute.semantic >= 0 && stream.attribute.semantic < 32)
            flags |= 1u << stream.attribute.semantic;
    }
    ccGLEnableVertexAttribs(flags);
    // std::map iterates in ascending attribute index. The stride is the whole vertex, and the
    // offset is passed as a pointer, as GL expects while a buffer is bound.
    for (const auto& [semantic, stream] : _streams) {
        if (stream.attribute.semantic < 0)
            continue;
        glBindBuffer(GL_ARRAY_BUFFER, stream.buffer->getVBO());
        glVertexAttribPointer(static_cast<GLuint>(stream.attribute.semantic), stream.attribute.size,
            stream.attribute.type, stream.attribute.normalize ? GL_TRUE : GL_FALSE, stream.buffer->getSizePerVertex(),
            reinterpret_cast<GLvoid*>(static_cast<uintptr_t>(stream.attribute.offset)));
    }
}

// ---- Primitive ----

Primitive* Primitive::create(VertexData* verts, IndexBuffer* indices, GLenum type)
{
    if (!verts)
        return nullptr;
    auto* primitive = new (std::nothrow) Primitive();
    if (!primitive)
        return nullptr;
    // The vertex data is always retained; the index buffer only when one is given, and a null one
    // makes draw use glDrawArrays.
    verts->retain();
    primitive->_verts = verts;
    if (indices)
        indices->retain();
    primitive->_indices = indices;
    primitive->_type = type;
    primitive->autorelease();
    return primitive;
}

Primitive::~Primitive()
{
    if (_verts)
        _verts->release();
    if (_indices)
        _indices->release();
}

void Primitive::draw()
{
    if (!_verts)
        return;
    _verts->use();
    if (_indices) {
        const GLenum type
            = _indices->getType() == IndexBuffer::IndexType::INDEX_TYPE_UINT_32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _indices->getVBO());
        // The start is counted in indices, but the GL offset is in bytes: start 6 of 16-bit
        // indices gives byte 12.
        const uintptr_t offset = static_cast<uintptr_t>(_start) * static_cast<uintptr_t>(_indices->getSizePerIndex());
        glDrawElements(_type, _count, type, reinterpret_cast<GLvoid*>(offset));
    } else {
        // Without indices, start is the first vertex and count is the number of vertices.
        glDrawArrays(_type, _start, _count);
    }
    // Both bindings are cleared here, including the array buffer left bound by VertexData::use.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

} // namespace calyx
