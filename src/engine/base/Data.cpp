/*
 * Implements the owning byte buffer. Copies allocate a fresh malloc block, and moves hand over the
 * pointer and leave the source empty. Every path that gives up held bytes goes through clear,
 * which frees them and sets the pointer and size to zero.
 */
#include "engine/base/Data.h"

#include "engine/base/Log.h"

#include <cstdlib>
#include <cstring>

namespace calyx {

const Data Data::Empty;

Data::Data(const Data& other)
{
    // The members start at their defaults (null, 0), so the clear inside copy has nothing to free
    // here.
    copy(other._bytes, other._size);
}

Data::Data(Data&& other) noexcept
    : _bytes(other._bytes)
    , _size(other._size)
{
    // Emptying the source keeps its destructor from freeing the bytes this buffer now owns.
    other._bytes = nullptr;
    other._size = 0;
}

Data::~Data()
{
    clear();
}

Data& Data::operator=(const Data& other)
{
    if (this != &other)
        copy(other._bytes, other._size);
    return *this;
}

Data& Data::operator=(Data&& other) noexcept
{
    if (this == &other)
        return *this;
    // The self check above ensures the bytes freed here are never the ones about to be taken.
    clear();
    _bytes = other._bytes;
    _size = other._size;
    other._bytes = nullptr;
    other._size = 0;
    return *this;
}

bool Data::copy(const unsigned char* bytes, ssize_t size)
{
    // Copying from our own bytes must read them before they are freed.
    unsigned char* fresh = nullptr;
    if (size > 0 && bytes != nullptr) {
        fresh = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
        if (fresh == nullptr) {
            logMessage("Data: cannot allocate %zd bytes", size);
            // A failed allocation also drops the old content, so the buffer ends empty instead of
            // holding stale bytes.
            clear();
            return false;
        }
        std::memcpy(fresh, bytes, static_cast<size_t>(size));
    }
    clear();
    // Example: copy(p, 0) leaves fresh null, so the buffer ends empty and the answer is still
    // true.
    if (fresh != nullptr) {
        _bytes = fresh;
        _size = size;
    }
    return true;
}

void Data::takeBuffer(unsigned char* bytes, ssize_t size)
{
    // The bytes held before would otherwise leak.
    if (_bytes != bytes)
        std::free(_bytes);
    _bytes = bytes;
    _size = size;
}

void Data::clear()
{
    std::free(_bytes);
    _bytes = nullptr;
    _size = 0;
}

unsigned char* Data::takeOwnership(ssize_t* size)
{
    unsigned char* bytes = _bytes;
    if (size != nullptr)
        *size = _size;
    // Nulled so that the destructor does not free bytes the caller now owns.
    _bytes = nullptr;
    _size = 0;
    return bytes;
}

} // namespace calyx
