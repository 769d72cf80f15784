#pragma once

#include <GLES2/gl2.h>
#include <string>
#include <sys/types.h>

#include "engine/base/Ref.h"
#include "engine/math/Types.h"

namespace calyx {

class Texture2D;

// A growable array of textured quads sharing one texture, the matching index
// array and the GL buffers that mirror them; draws any contiguous run of its
// quads with one indexed draw call. The GL buffers follow lazily: the first
// draw, and the first after a change of capacity, gives them storage for the
// capacity filled with every quad and index; the first draw after other
// changes sends the quads in use again. Up to kMaxQuads quads the indices
// are 16-bit; a larger atlas takes 32-bit indices, which the GL context must offer
// (GL_OES_element_index_uint): getMaxQuads says how far an atlas can grow.
// Main thread only.
//
// Editing operations refuse (with a log line, changing nothing) any index or
// amount that would reach outside the quad array; owners grow the atlas with
// resizeCapacity before inserting.
class TextureAtlas : public Ref {
public:
    // The largest capacity 16-bit indices can address.
    static constexpr ssize_t kMaxQuads = 16384;
    // The largest capacity with 32-bit indices (about 1.9 GB of quads and
    // indices): a bound on what one atlas may ask of memory.
    static constexpr ssize_t kMaxWideQuads = ssize_t(1) << 24;

    // The largest capacity an atlas can have in the current GL context:
    // kMaxWideQuads when it offers 32-bit indices, else kMaxQuads.
    static ssize_t getMaxQuads();

    // Autoreleased atlas over the texture (or the image file loaded through
    // the director's texture cache); null when that fails.
    static TextureAtlas* create(const std::string& file, ssize_t capacity);
    static TextureAtlas* createWithTexture(Texture2D* texture, ssize_t capacity);

    TextureAtlas();
    ~TextureAtlas() override;
    TextureAtlas(const TextureAtlas&) = delete;
    TextureAtlas& operator=(const TextureAtlas&) = delete;

    // "<TextureAtlas | totalQuads = %d>"
    virtual std::string getDescription() const;

    // Loads the file through the director's texture cache; false when it
    // cannot be loaded.
    bool initWithFile(const std::string& file, ssize_t capacity);
    // Retains the texture, allocates zeroed quads and indices for `capacity`
    // quads and creates the GL buffers (needs a current context), which get
    // their storage at the first draw. False, with
    // an empty atlas, for a null texture, a capacity outside 0..getMaxQuads()
    // or a failed allocation.
    bool initWithTexture(Texture2D* texture, ssize_t capacity);

    ssize_t getTotalQuads() const { return _totalQuads; }
    ssize_t getCapacity() const { return _capacity; }
    Texture2D* getTexture() const { return _texture; }
    // Retains the new texture and releases the old one.
    void setTexture(Texture2D* texture);
    // Marks the atlas dirty and answers the quad array for direct writing
    // (capacity entries; null while the atlas has none).
    TexturedQuad* getQuads();
    // The index array (6 per quad of capacity), for inspection: GLushort
    // entries up to kMaxQuads quads of capacity, GLuint entries beyond.
    const void* getIndices() const { return _indices; }
    // GL_UNSIGNED_SHORT or GL_UNSIGNED_INT, the type of getIndices' entries.
    GLenum getIndexType() const { return _wideIndices ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT; }
    bool isDirty() const { return _dirty; }
    void setDirty(bool dirty) { _dirty = dirty; }

    // Copies the quad to index; totalQuads grows to cover it.
    void updateQuad(const TexturedQuad* quad, ssize_t index);
    // Opens room at index (the later quads move up) and copies the quad
    // there. Needs totalQuads < capacity and index <= totalQuads.
    void insertQuad(const TexturedQuad* quad, ssize_t index);
    // The later quads move down over the removed one(s).
    void removeQuadAtIndex(ssize_t index);
    void removeQuadsAtIndex(ssize_t index, ssize_t amount);
    // totalQuads = 0; arrays and buffers are kept.
    void removeAllQuads();
    // totalQuads grows by amount (up to the capacity); nothing is copied.
    void increaseTotalQuadsWith(ssize_t amount);
    // Moves the block of `amount` quads at oldIndex so that it starts at
    // newIndex; the quads between shift to close the gap.
    void moveQuadsFromIndex(ssize_t oldIndex, ssize_t amount, ssize_t newIndex);
    // Moves the quads from index to the end of the used part so that they
    // start at newIndex (overlap allowed); totalQuads and dirty unchanged.
    void shiftQuadsFromIndex(ssize_t index, ssize_t newIndex);
    // Writes `amount` all-zero quads from index (dirty unchanged).
    void clearQuadsFromIndex(ssize_t index, ssize_t amount);

    // Reallocates quads and indices for the new capacity (totalQuads is cut
    // to it); the GL buffers take the new size at the next draw, once however
    // many resizes came before it. False on a capacity outside
    // 0..getMaxQuads() (nothing changes, logged) or a failed allocation (the
    // atlas is left empty with capacity 0).
    bool resizeCapacity(ssize_t newCapacity);
    // How many times the GL buffers were given storage for a capacity: at the
    // first draw, then once at each draw that follows resizes.
    size_t getBufferAllocations() const { return _bufferAllocations; }

    // Draws all used quads, or n quads from `start`. The caller has applied
    // the program and blend function. Nothing for n = 0; a run outside the
    // used quads is cut to them.
    void drawQuads();
    void drawNumberOfQuads(ssize_t n);
    void drawNumberOfQuads(ssize_t n, ssize_t start);

private:
    size_t indexBytesPerQuad() const;
    // Replaces the index array with one of the right width for `capacity`
    // quads; false (the old array kept) when it cannot be allocated.
    bool allocateIndices(ssize_t capacity);
    // Writes the index entries of the quads from `from` to the capacity.
    void setupIndices(ssize_t from);
    void setupVertexArray();
    // Gives the GL buffers storage for the capacity, filled with the quads
    // and indices (the atlas is then clean).
    void mapBuffers();
    void freeArrays();
    void deleteGLObjects();

    void* _indices = nullptr; // malloc'd, 6 per quad of capacity
    bool _wideIndices = false; // GLuint entries rather than GLushort
    GLuint _VAOname = 0;
    GLuint _buffersVBO[2] = { 0, 0 }; // vertex, index
    ssize_t _bufferCapacity = -1; // the capacity the buffers have storage for (-1: none yet)
    size_t _bufferAllocations = 0;
    bool _dirty = false;
    ssize_t _totalQuads = 0;
    ssize_t _capacity = 0;
    Texture2D* _texture = nullptr; // retained
    TexturedQuad* _quads = nullptr; // malloc'd, capacity entries
    bool _usesVAO = false; // decided when the GL objects are made
};

} // namespace calyx
