/*
 * Keeps up to a capacity of textured quads in a CPU array, with six index entries per quad forming
 * two triangles, and draws a run of them with one texture in one indexed call. Most editors move,
 * copy or clear quads in the array and mark it dirty. drawNumberOfQuads recreates the GL stores
 * through mapBuffers when the capacity changed, and uploads the used quads when they are dirty.
 * Indices are 16-bit up to kMaxQuads quads and 32-bit beyond. A vertex array object holds the
 * attribute setup when available; otherwise the setup is repeated at every draw.
 */
#include "engine/rendering/TextureAtlas.h"

#include <GLES2/gl2ext.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/rendering/Configuration.h"
#include "engine/rendering/GLExtensions.h"
#include "engine/rendering/GLStateCache.h"
#include "engine/rendering/Renderer.h"
#include "engine/rendering/Texture2D.h"
#include "engine/rendering/TextureCache.h"

namespace calyx {

namespace {

// The stride between quads in both the CPU array and the vertex buffer.
constexpr size_t kQuadBytes = sizeof(TexturedQuad);

size_t indexBytesPerQuadOfWidth(bool wide)
{
    // Six indices per quad make two triangles: 12 bytes at 16 bits, 24 bytes at 32 bits.
    return 6 * (wide ? sizeof(GLuint) : sizeof(GLushort));
}

void setAtlasVertexPointers()
{
    // Offsets are into the buffer bound to GL_ARRAY_BUFFER, so callers bind the vertex buffer
    // first. The stride of one QuadVertex interleaves position, colour and texture coordinates,
    // with colour bytes normalised to 0..1.
    glVertexAttribPointer(kVertexAttribPosition, 3, GL_FLOAT, GL_FALSE, sizeof(QuadVertex),
        reinterpret_cast<GLvoid*>(offsetof(QuadVertex, position)));
    glVertexAttribPointer(kVertexAttribColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(QuadVertex),
        reinterpret_cast<GLvoid*>(offsetof(QuadVertex, color)));
    glVertexAttribPointer(kVertexAttribTexCoord, 2, GL_FLOAT, GL_FALSE, sizeof(QuadVertex),
        reinterpret_cast<GLvoid*>(offsetof(QuadVertex, texCoords)));
    ccGLCountCalls(3);
}

// Editing calls with indices outside the arrays would corrupt memory; they
// are refused with one line naming the call.
bool refuse(const char* operation, ssize_t index, ssize_t amount, ssize_t total, ssize_t capacity)
{
    logMessage("TextureAtlas: %s refused (index %zd, amount %zd, %zd quads of %zd)", operation, index, amount, total,
        capacity);
    // Always answers false, so a caller can return its result directly.
    return false;
}

} // namespace

TextureAtlas* TextureAtlas::create(const std::string& file, ssize_t capacity)
{
    auto* atlas = new TextureAtlas();
    if (atlas->initWithFile(file, capacity)) {
        atlas->autorelease();
        return atlas;
    }
    // A failed init releases the new atlas and answers null.
    atlas->release();
    return nullptr;
}

TextureAtlas* TextureAtlas::createWithTexture(Texture2D* texture, ssize_t capacity)
{
    auto* atlas = new TextureAtlas();
    if (atlas->initWithTexture(texture, capacity)) {
        atlas->autorelease();
        return atlas;
    }
    atlas->release();
    return nullptr;
}

ssize_t TextureAtlas::getMaxQuads()
{
    // 32-bit index support raises the limit from kMaxQuads to kMaxWideQuads.
    return Configuration::getInstance()->supportsElementIndexUint() ? kMaxWideQuads : kMaxQuads;
}

TextureAtlas::TextureAtlas() = default;

TextureAtlas::~TextureAtlas()
{
    // Arrays and GL objects go first; the texture reference is released last.
    freeArrays();
    deleteGLObjects();
    if (_texture)
        _texture->release();
}

std::string TextureAtlas::getDescription() const
{
    char text[64];
    std::snprintf(text, sizeof text, "<TextureAtlas | totalQuads = %d>", static_cast<int>(_totalQuads));
    return text;
}

void TextureAtlas::freeArrays()
{
    std::free(_quads);
    std::free(_indices);
    _quads = nullptr;
    _indices = nullptr;
    // The width goes back to false with the array, so allocateIndices never resizes a freed block.
    _wideIndices = false;
}

size_t TextureAtlas::indexBytesPerQuad() const
{
    return indexBytesPerQuadOfWidth(_wideIndices);
}

bool TextureAtlas::allocateIndices(ssize_t capacity)
{
    // 16-bit indices as long as they reach every vertex: half the memory.
    const bool wide = capacity > kMaxQuads;
    // A capacity of 0 or less keeps no array but still records the width.
    if (capacity <= 0) {
        std::free(_indices);
        _indices = nullptr;
        _wideIndices = wide;
        return true;
    }
    // Entries of the same width stay valid (quad i always starts at vertex
    // 4i), so an array of that width is resized in place.
    const bool keep = _indices && wide == _wideIndices;
    // Example: 1000 quads at 16 bits take 12000 bytes.
    const size_t bytes = static_cast<size_t>(capacity) * indexBytesPerQuadOfWidth(wide);
    // realloc keeps the old block on failure and malloc leaves it untouched, so a false answer
    // leaves _indices as before.
    void* indices = keep ? std::realloc(_indices, bytes) : std::malloc(bytes);
    if (!indices)
        return false;
    // An array of the other width replaces the old one only once it exists; setupIndices then
    // rewrites all its entries from 0.
    if (!keep)
        std::free(_indices);
    _indices = indices;
    _wideIndices = wide;
    return true;
}

void TextureAtlas::deleteGLObjects()
{
    // Both names are deleted with one call; GL ignores names that are 0.
    if (_buffersVBO[0] || _buffersVBO[1])
        glDeleteBuffers(2, _buffersVBO);
    _buffersVBO[0] = _buffersVBO[1] = 0;
    if (_VAOname) {
        // The VAO is deleted only when the extension exists; the name is cleared either way.
        if (glExtensions().hasVertexArrays())
            glExtensions().deleteVertexArrays(1, &_VAOname);
        ccGLBindVAO(0);
        _VAOname = 0;
    }
}

bool TextureAtlas::initWithFile(const std::string& file, ssize_t capacity)
{
    Director* director = Director::peekInstance();
    // Loading goes through the director's texture cache, so without a director or cache the file
    // cannot be loaded.
    TextureCache* cache = director ? director->getTextureCache() : nullptr;
    Texture2D* texture = cache ? cache->addImage(file) : nullptr;
    if (!texture) {
        logMessage("TextureAtlas: could not load the texture \"%s\"", file.c_str());
        return false;
    }
    return initWithTexture(texture, capacity);
}

bool TextureAtlas::initWithTexture(Texture2D* texture, ssize_t capacity)
{
    // A capacity of 0 is accepted: no arrays are kept, but GL objects are still made.
    if (!texture || capacity < 0 || capacity > getMaxQuads())
        return false;
    // A second init starts from nothing.
    freeArrays();
    deleteGLObjects();

    _totalQuads = 0;
    _capacity = capacity;
    // Retaining before releasing keeps the texture alive when the same one is passed again.
    texture->retain();
    if (_texture)
        _texture->release();
    _texture = texture;

    if (capacity > 0) {
        _quads = static_cast<TexturedQuad*>(std::calloc(static_cast<size_t>(capacity), kQuadBytes));
        // On failure the atlas drops its texture and arrays and returns to capacity 0; the GL
        // objects were already deleted above.
        if (!_quads || !allocateIndices(capacity)) {
            freeArrays();
            _capacity = 0;
            _texture->release();
            _texture = nullptr;
            return false;
        }
    }

    // All index entries are written now; mapBuffers uploads them and they stay unchanged while the
    // capacity does.
    setupIndices(0);
    // The VAO path needs both the configuration's consent and the extension; without them the two
    // buffers are made bare and bound at every draw.
    _usesVAO = Configuration::getInstance()->supportsShareableVAO() && glExtensions().hasVertexArrays();
    if (_usesVAO)
        setupVertexArray();
    else
        glGenBuffers(2, _buffersVBO);
    // The buffers get their storage at the first draw, which sends the
    // quads as they are by then.
    _bufferCapacity = -1;
    _dirty = true;
    return true;
}

void TextureAtlas::setTexture(Texture2D* texture)
{
    if (texture)
        texture->retain();
    if (_texture)
        _texture->release();
    _texture = texture;
}

TexturedQuad* TextureAtlas::getQuads()
{
    // The caller may write through the pointer, so the next draw uploads the quads.
    _dirty = true;
    return _quads;
}

void TextureAtlas::setupIndices(ssize_t from)
{
    const auto count = static_cast<size_t>(_capacity);
    // The array is cast to the width it was allocated with; from lets resizeCapacity skip entries
    // that stay valid.
    if (_wideIndices)
        writeQuadIndices(static_cast<GLuint*>(_indices), count, static_cast<size_t>(from));
    else
        writeQuadIndices(static_cast<GLushort*>(_indices), count, static_cast<size_t>(from));
}

void TextureAtlas::setupVertexArray()
{
    glExtensions().genVertexArrays(1, &_VAOname);
    // The VAO is bound before the buffers, so it records the enabled attributes, their pointers
    // into buffer 0 and the element buffer.
    ccGLBindVAO(_VAOname);
    glGenBuffers(2, _buffersVBO);
    glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    glEnableVertexAttribArray(kVertexAttribPosition);
    glEnableVertexAttribArray(kVertexAttribColor);
    glEnableVertexAttribArray(kVertexAttribTexCoord);
    setAtlasVertexPointers();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    // The VAO is unbound before the element buffer: that binding is VAO state, and unbinding it
    // with the VAO bound would erase it.
    ccGLBindVAO(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void TextureAtlas::mapBuffers()
{
    ccGLBindVAO(0);
    glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    // The stores are sized for the full capacity and filled with every quad, used or not, and
    // every index; the index store is not written again until the capacity changes.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(_capacity * kQuadBytes), _quads, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(static_cast<size_t>(_capacity) * indexBytesPerQuad()),
        _indices, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    ccGLCountCalls(6);
    // Marks the stores as matching the capacity, and clears dirty because the quads have just been
    // uploaded.
    _bufferCapacity = _capacity;
    ++_bufferAllocations;
    _dirty = false;
}

// ---- editing ----

void TextureAtlas::updateQuad(const TexturedQuad* quad, ssize_t index)
{
    if (!quad || index < 0 || index >= _capacity) {
        refuse("updateQuad", index, 1, _totalQuads, _capacity);
        return;
    }
    // The index may lie past the used part, and the count grows to cover it. Example: with 3
    // quads, index 5 sets the count to 6, leaving quads 3 and 4 as they were.
    _totalQuads = std::max(index + 1, _totalQuads);
    _quads[index] = *quad;
    _dirty = true;
}

void TextureAtlas::insertQuad(const TexturedQuad* quad, ssize_t index)
{
    // The index may equal the count, which appends, and a full atlas refuses. Example: 4 quads,
    // insert at 1: quads 1 to 3 move to 2 to 4.
    if (!quad || index < 0 || index > _totalQuads || _totalQuads >= _capacity) {
        refuse("insertQuad", index, 1, _totalQuads, _capacity);
        return;
    }
    const ssize_t moving = _totalQuads - index;
    ++_totalQuads;
    if (moving > 0)
        std::memmove(&_quads[index + 1], &_quads[index], static_cast<size_t>(moving) * kQuadBytes);
    _quads[index] = *quad;
    _dirty = true;
}

void TextureAtlas::removeQuadAtIndex(ssize_t index)
{
    if (index < 0 || index >= _totalQuads) {
        refuse("removeQuadAtIndex", index, 1, _totalQuads, _capacity);
        return;
    }
    // Example: 5 quads, remove 1: quads 2 to 4 move down to 1 to 3.
    const ssize_t moving = _totalQuads - index - 1;
    if (moving > 0)
        std::memmove(&_quads[index], &_quads[index + 1], static_cast<size_t>(moving) * kQuadBytes);
    --_totalQuads;
    _dirty = true;
}

void TextureAtlas::removeQuadsAtIndex(ssize_t index, ssize_t amount)
{
    if (index < 0 || amount < 0 || index + amount > _totalQuads) {
        refuse("removeQuadsAtIndex", index, amount, _totalQuads, _capacity);
        return;
    }
    // Example: 10 quads, remove 3 at index 2: quads 5 to 9 move to 2 to 6 and the count becomes 7.
    const ssize_t moving = _totalQuads - (index + amount);
    _totalQuads -= amount;
    if (moving > 0)
        std::memmove(&_quads[index], &_quads[index + amount], static_cast<size_t>(moving) * kQuadBytes);
    _dirty = true;
}

void TextureAtlas::removeAllQuads()
{
    // Only the count is reset; the quads stay in memory and the dirty flag keeps its value.
    _totalQuads = 0;
}

void TextureAtlas::increaseTotalQuadsWith(ssize_t amount)
{
    // Counts quads already in the array as used without writing them; the count may reach the
    // capacity.
    if (amount < 0 || _totalQuads + amount > _capacity) {
        refuse("increaseTotalQuadsWith", _totalQuads, amount, _totalQuads, _capacity);
        return;
    }
    _totalQuads += amount;
}

void TextureAtlas::moveQuadsFromIndex(ssize_t oldIndex, ssize_t amount, ssize_t newIndex)
{
    // Bounds are checked against the capacity, not the count, so unused quads may take part.
    if (oldIndex < 0 || newIndex < 0 || amount < 0 || oldIndex + amount > _capacity || newIndex + amount > _capacity) {
        refuse("moveQuadsFromIndex", oldIndex, amount, _totalQuads, _capacity);
        return;
    }
    // Example: old 5, amount 2, new 1 rotates quads 1 to 6, so 5 and 6 land at 1 and 2 and 1 to 4
    // move to 3 to 6. Old 1, amount 2, new 5 sends 3 to 6 down to 1 to 4 and 1, 2 up to 5, 6.
    if (oldIndex == newIndex || amount == 0)
        return;
    // A rotation of the span between the two places: no scratch buffer, so
    // reordering sprites of a batch never allocates.
    if (newIndex < oldIndex)
        std::rotate(_quads + newIndex, _quads + oldIndex, _quads + oldIndex + amount);
    else
        std::rotate(_quads + oldIndex, _quads + oldIndex + amount, _quads + newIndex + amount);
    _dirty = true;
}

void TextureAtlas::shiftQuadsFromIndex(ssize_t index, ssize_t newIndex)
{
    // The tail from index to the count moves to newIndex, possibly overlapping itself, hence
    // memmove; the count and dirty flag are left to the caller. Example: 6 quads, index 2,
    // newIndex 4 moves quads 2 to 5 to 4 to 7, needing a capacity of at least 8.
    const ssize_t amount = _totalQuads - index;
    if (index < 0 || newIndex < 0 || amount < 0 || newIndex + amount > _capacity) {
        refuse("shiftQuadsFromIndex", index, amount, _totalQuads, _capacity);
        return;
    }
    if (amount > 0)
        std::memmove(&_quads[newIndex], &_quads[index], static_cast<size_t>(amount) * kQuadBytes);
}

void TextureAtlas::clearQuadsFromIndex(ssize_t index, ssize_t amount)
{
    // Zeroes quads anywhere below the capacity; the count does not change.
    if (index < 0 || amount < 0 || index + amount > _capacity) {
        refuse("clearQuadsFromIndex", index, amount, _totalQuads, _capacity);
        return;
    }
    if (amount > 0)
        std::memset(static_cast<void*>(&_quads[index]), 0, static_cast<size_t>(amount) * kQuadBytes);
}

bool TextureAtlas::resizeCapacity(ssize_t newCapacity)
{
    if (newCapacity < 0 || newCapacity > getMaxQuads()) {
        refuse("resizeCapacity", newCapacity, 0, _totalQuads, _capacity);
        return false;
    }
    if (newCapacity == _capacity)
        return true;
    const ssize_t oldCapacity = _capacity;
    // Index entries written for the old capacity stay when their width does.
    const bool sameWidth = _indices && (newCapacity > kMaxQuads) == _wideIndices;
    // Shrinking drops the quads past the new capacity from the count.
    _totalQuads = std::min(_totalQuads, newCapacity);
    _capacity = newCapacity;

    TexturedQuad* quads = nullptr;
    bool indices = false;
    if (newCapacity > 0) {
        // A successful realloc is stored at once, so a later index failure cannot leave _quads
        // pointing at a freed block.
        quads = static_cast<TexturedQuad*>(std::realloc(_quads, static_cast<size_t>(newCapacity) * kQuadBytes));
        if (quads)
            _quads = quads;
        indices = quads && allocateIndices(newCapacity);
    } else {
        freeArrays();
    }
    // Any allocation failure empties the atlas completely rather than keeping arrays of mismatched
    // sizes.
    if (newCapacity > 0 && (!quads || !indices)) {
        freeArrays();
        _totalQuads = 0;
        _capacity = 0;
        logMessage("TextureAtlas: out of memory growing to %zd quads", newCapacity);
        return false;
    }
    // Quads past the old capacity start zeroed, as calloc made them at init.
    if (newCapacity > oldCapacity) {
        std::memset(
            static_cast<void*>(&_quads[oldCapacity]), 0, static_cast<size_t>(newCapacity - oldCapacity) * kQuadBytes);
    }
    // Example: 100 to 150 quads at 16 bits writes entries from quad 100 on; growing past kMaxQuads
    // changes the width, so every entry is rewritten from 0.
    setupIndices(sameWidth ? std::min(oldCapacity, newCapacity) : 0);
    // The GL stores follow at the next draw, once for however many steps an
    // atlas grows by in between.
    _dirty = true;
    return true;
}

// ---- drawing ----

void TextureAtlas::drawQuads()
{
    drawNumberOfQuads(_totalQuads, 0);
}

void TextureAtlas::drawNumberOfQuads(ssize_t n)
{
    drawNumberOfQuads(n, 0);
}

void TextureAtlas::drawNumberOfQuads(ssize_t n, ssize_t start)
{
    if (start < 0)
        return;
    // Quads past the used part were never written for this draw; indices past
    // the capacity would make GL read beyond the buffers.
    n = std::min(n, _totalQuads - start);
    // Example: 10 quads, start 4, n 20 draws 6; start 12 makes n negative and draws nothing. An
    // atlas without GL buffers draws nothing.
    if (n <= 0 || !_buffersVBO[0])
        return;
    // After init _bufferCapacity is -1, so the first draw, and the first after a resize, recreate
    // the stores.
    if (_bufferCapacity != _capacity)
        mapBuffers();

    ccGLBindTexture2D(_texture ? _texture->getName() : 0);
    // The offset is in bytes into the element buffer: start 4 with 16-bit indices gives 48.
    const GLvoid* firstIndex = reinterpret_cast<GLvoid*>(static_cast<uintptr_t>(start) * indexBytesPerQuad());
    const GLenum indexType = getIndexType();
    // Only the used part is uploaded; quads past the count keep whatever the store last held.
    const auto usedBytes = static_cast<GLsizeiptr>(_totalQuads * kQuadBytes);

    if (_usesVAO) {
        if (_dirty) {
            glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
            // Re-specifying the store first lets the driver hand out fresh
            // memory instead of waiting for draws that still read the old one.
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(_capacity * kQuadBytes), nullptr, GL_DYNAMIC_DRAW);
            const GLExtensionFunctions& gl = glExtensions();
            // Falls back to glBufferSubData when the map extension is absent or mapping fails.
            void* mapped = gl.hasMapBuffer() ? gl.mapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES) : nullptr;
            if (mapped) {
                std::memcpy(mapped, _quads, static_cast<size_t>(usedBytes));
                gl.unmapBuffer(GL_ARRAY_BUFFER);
            } else {
                glBufferSubData(GL_ARRAY_BUFFER, 0, usedBytes, _quads);
            }
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            ccGLCountCalls(5);
            _dirty = false;
        }
        // The VAO already holds the pointers and the element buffer, so binding it is all the draw
        // needs.
        ccGLBindVAO(_VAOname);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(n * 6), indexType, firstIndex);
        ccGLCountCalls(1);
    } else {
        glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
        if (_dirty) {
            glBufferSubData(GL_ARRAY_BUFFER, 0, usedBytes, _quads);
            ccGLCountCalls(1);
            _dirty = false;
        }
        ccGLEnableVertexAttribs(kVertexAttribFlagPosColorTex);
        // Without a VAO the attributes and pointers are set again at every draw, with the vertex
        // buffer bound just above.
        setAtlasVertexPointers();
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(n * 6), indexType, firstIndex);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        ccGLCountCalls(5);
    }

    Director* director = Director::peekInstance();
    if (Renderer* renderer = director ? director->getRenderer() : nullptr) {
        // One batch is counted, plus six index entries per quad as vertices.
        renderer->addDrawnBatches(1);
        renderer->addDrawnVertices(n * 6);
    }
}

} // namespace calyx
