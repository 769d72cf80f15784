#pragma once

// The assets of one manifest as read: every text (keys, MD5 sums, paths and
// the members the engine does not use) in one block, a 20-byte record per
// asset and an open-addressing index by key; about 30 bytes an asset beyond
// its texts, where a map of strings spends several hundred. The manifest
// reader fills it on any thread; afterwards nothing changes it (download
// states live beside it), so saves on another thread share it as it is.
//
// Keys come from a server, so the index hashes them with a key of this
// process's own (KeyHash): keys chosen to share slots cannot be made without
// knowing it, and a lookup stays a probe or two however the keys were picked.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace calyx::extension {

// A hash of texts from a server (asset keys, paths, group names) keyed with
// random bytes drawn once per process, for every table of them. Any thread.
struct KeyHash {
    size_t operator()(std::string_view text) const;
};

class AssetTable {
public:
    static constexpr uint32_t kNone = UINT32_MAX;
    static constexpr size_t npos = SIZE_MAX;

    // Texts are offsets into the block; offset 0 is the empty text.
    struct Entry {
        uint32_t key = 0;
        uint32_t md5 = 0;
        uint32_t path = 0; // the key's own offset when the asset names no path
        uint32_t extra = kNone; // the asset's other members, one compact JSON object
        bool compressed = false;
    };

    AssetTable();

    // Room for the texts of a file of `bytes` bytes: they never take more.
    // Pages never written are never resident.
    void reserve(size_t bytes) { _text.reserve(bytes + 1); }

    // Stores text in the block; answers its offset.
    uint32_t addText(std::string_view text);
    // Appends an asset whose key (stored with addText) is not in the table yet.
    void add(const Entry& entry);

    std::string_view text(uint32_t offset) const;
    size_t size() const { return _entries.size(); }
    const Entry& entry(size_t index) const { return _entries[index]; }
    std::string_view key(size_t index) const { return text(_entries[index].key); }
    // The position of key in file order, or npos.
    size_t find(std::string_view key) const;
    // Bytes held, for the reader's bound.
    size_t textBytes() const { return _text.size(); }

private:
    void grow();

    std::string _text;
    std::vector<Entry> _entries;
    std::vector<uint32_t> _slots; // entry index + 1; 0 is free
};

} // namespace calyx::extension
