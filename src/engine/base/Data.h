#pragma once

#include <sys/types.h>

namespace calyx {

// A byte buffer that owns its bytes. The bytes come from malloc and go back
// with free, so a buffer made by C code (a decoder, zlib) can be handed over
// with takeBuffer. A plain value class; not thread-safe.
class Data {
public:
    // An empty buffer, built at program start.
    static const Data Empty;

    Data() = default;
    // Deep copy.
    Data(const Data& other);
    // Takes over the source's bytes; the source is left empty.
    Data(Data&& other) noexcept;
    ~Data();

    // Deep copy; self-assignment changes nothing.
    Data& operator=(const Data& other);
    // Frees the bytes held, takes over the source's bytes and leaves the
    // source empty. Self-assignment changes nothing.
    Data& operator=(Data&& other) noexcept;

    // The bytes (null when empty) and their count.
    unsigned char* getBytes() const { return _bytes; }
    ssize_t getSize() const { return _size; }

    // Replaces the content with a copy of size bytes. A size of 0 or less, or
    // null bytes, leaves the buffer empty; so does a failed allocation, which
    // is logged. Answers false only when the allocation failed.
    bool copy(const unsigned char* bytes, ssize_t size);

    // Takes ownership of a malloc'd buffer without copying, freeing the bytes
    // held before (unless they are the same buffer). A null buffer or a size
    // of 0 or less is stored as is; isNull then answers true, and the buffer
    // is still freed by clear and the destructor.
    void takeBuffer(unsigned char* bytes, ssize_t size);

    // Frees the bytes; pointer and size become 0.
    void clear();

    // Gives up ownership without freeing: answers the bytes (to be freed by
    // the caller with free) and their count, and leaves this buffer empty.
    unsigned char* takeOwnership(ssize_t* size);

    // True when the pointer is null or the size is 0 (or less).
    bool isNull() const { return _bytes == nullptr || _size <= 0; }

private:
    unsigned char* _bytes = nullptr;
    ssize_t _size = 0;
};

} // namespace calyx
