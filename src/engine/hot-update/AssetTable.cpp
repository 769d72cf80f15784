/*
 * Stores a manifest's texts in one string block, each with a length prefix, and indexes entries by
 * key in an open-addressing table with linear probing. add appends the entry, first growing the
 * slot array so it stays at most half full, then probes from the key's hash to the first free
 * slot. find walks the same probe sequence until it meets the key or a free slot. Slots hold an
 * entry's index plus one, so zero marks a free slot.
 */
#include "engine/hot-update/AssetTable.h"

#include <xxhash.h>

#include <array>
#include <random>

namespace calyx::extension {

namespace {

// XXH3 with a secret of random bytes: where texts land depends on bytes no
// server sees.
struct Secret {
    std::array<unsigned char, 192> bytes {};
    Secret()
    {
        std::random_device source;
        // Each draw from random_device fills sizeof(unsigned) bytes, low byte first.
        for (size_t i = 0; i < bytes.size(); i += sizeof(unsigned)) {
            const unsigned word = source();
            for (size_t k = 0; k < sizeof word; ++k)
                bytes[i + k] = static_cast<unsigned char>(word >> (8 * k));
        }
    }
};

size_t hashOf(std::string_view key)
{
    // Built once, on first use, and shared by every table; C++ makes this static initialisation
    // thread-safe.
    static const Secret secret;
    return static_cast<size_t>(
        XXH3_64bits_withSecret(key.data(), key.size(), secret.bytes.data(), secret.bytes.size()));
}

} // namespace

size_t KeyHash::operator()(std::string_view text) const
{
    return hashOf(text);
}

AssetTable::AssetTable()
    : _text(1, '\0') // the empty text: a length of 0
{
}

// Each text is its length in 7-bit groups (low group first, the high bit
// telling that another follows), then its bytes.
uint32_t AssetTable::addText(std::string_view text)
{
    // Every empty text shares offset 0, the single zero byte the constructor wrote.
    if (text.empty())
        return 0;
    const auto offset = static_cast<uint32_t>(_text.size());
    size_t length = text.size();
    // Example: a length of 300 gives the low group 0x2C, sent as 0xAC because more follows, then
    // 300 >> 7 = 2 gives 0x02, so the prefix is AC 02.
    do {
        auto group = static_cast<unsigned char>(length & 0x7f);
        length >>= 7;
        _text.push_back(static_cast<char>(length ? group | 0x80 : group));
    } while (length);
    _text.append(text);
    return offset;
}

std::string_view AssetTable::text(uint32_t offset) const
{
    size_t length = 0;
    unsigned shift = 0;
    size_t at = offset;
    for (;;) {
        auto group = static_cast<unsigned char>(_text[at++]);
        // The length is rebuilt from its groups, low group first and 7 bits higher each step,
        // until a byte without the high bit.
        length |= static_cast<size_t>(group & 0x7f) << shift;
        if (!(group & 0x80))
            break;
        shift += 7;
    }
    return std::string_view(_text).substr(at, length);
}

void AssetTable::add(const Entry& entry)
{
    // Keeps the table at most half full once this entry is in: 16 slots take 8 entries, and the
    // 9th doubles them to 32.
    if ((_entries.size() + 1) * 2 > _slots.size())
        grow();
    _entries.push_back(entry);
    const size_t mask = _slots.size() - 1;
    size_t slot = hashOf(text(entry.key)) & mask;
    while (_slots[slot])
        slot = (slot + 1) & mask;
    // The entry was just pushed, so its index plus one is the new size.
    _slots[slot] = static_cast<uint32_t>(_entries.size());
}

size_t AssetTable::find(std::string_view key) const
{
    // With no entry ever added there is nothing to probe.
    if (_slots.empty())
        return npos;
    const size_t mask = _slots.size() - 1;
    // Probing stops at the first free slot; the half-full sizing ensures one exists, so the loop
    // ends.
    for (size_t slot = hashOf(key) & mask; _slots[slot]; slot = (slot + 1) & mask) {
        const size_t index = _slots[slot] - 1;
        if (text(_entries[index].key) == key)
            return index;
    }
    return npos;
}

void AssetTable::grow()
{
    // Sizes stay powers of two (16, 32, ...), so & mask takes the remainder; every entry is placed
    // again because its slot depends on the size.
    std::vector<uint32_t> slots(_slots.empty() ? 16 : _slots.size() * 2, 0);
    const size_t mask = slots.size() - 1;
    for (size_t index = 0; index < _entries.size(); ++index) {
        size_t slot = hashOf(text(_entries[index].key)) & mask;
        while (slots[slot])
            slot = (slot + 1) & mask;
        slots[slot] = static_cast<uint32_t>(index + 1);
    }
    _slots.swap(slots);
}

} // namespace calyx::extension
