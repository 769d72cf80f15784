#pragma once

// Everything a saved manifest holds, taken from a Manifest at one moment
// (its texts and asset table shared, not copied: they never change; the
// download states copied), so that the file is written on another thread
// while the manifest goes on changing.

#include "engine/hot-update/AssetTable.h"
#include "engine/hot-update/ManifestContent.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace calyx::extension {

struct ManifestSnapshot {
    std::shared_ptr<const std::string> packageUrl;
    std::shared_ptr<const ManifestContent> content;
    std::shared_ptr<const AssetTable> assets;
    std::vector<uint8_t> states; // per asset of the table

    // Writes the manifest as JSON, each level indented by 4 spaces (but for
    // the values of members the engine does not use, each written on one
    // line as compact as it was kept), with a final line feed, streamed into
    // a temporary file that then replaces path in one step. Text that would pass maxBytes (what the engine reads
    // back) is not written: a log line says so and the old file stays.
    // Answers whether the file was written. Any thread.
    bool write(const std::string& path, long maxBytes) const;
};

} // namespace calyx::extension
