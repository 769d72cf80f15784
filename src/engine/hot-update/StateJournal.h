#pragma once

// The download states an update reaches, appended as they change to a
// journal beside the manifest that records them ("project.manifest.temp"):
// a few bytes an asset, where writing the manifest again would cost its
// whole size each time. A whole save of the manifest holds every state the
// journal held, so the journal is then emptied; reading the manifest back
// applies the journal to what was read.
//
// The journal begins with a header naming the manifest it belongs to (a
// digest of its version, groups and number of assets); each record then
// takes 8 bytes: the asset's position, its state and a check. A record that
// does not check (a write cut short, a tail of zeros) ends the journal
// there, and the next append starts after the last whole record.
//
// Any thread; one thread writes a journal at a time (the assets manager's
// job queue).

#include "engine/hot-update/ManifestContent.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace calyx::extension::journal {

// The suffix of a journal's name: "project.manifest.temp" + kSuffix.
constexpr const char* kSuffix = ".journal";

struct Change {
    uint32_t index; // the asset's position in its manifest
    uint8_t state; // a Manifest::AssetState
};

// Names the manifest a journal belongs to; the same in every process.
uint64_t identityOf(const ManifestContent& content, size_t assetCount);

// Appends changes to the journal at path (made, with its header, when
// missing or when it belongs to another manifest) and flushes it to disk.
// False with a log line when it cannot be written.
bool append(const std::string& path, uint64_t identity, const std::vector<Change>& changes);

// Applies the journal at path, in order, to states (a manifest's, by
// position) when it belongs to the manifest named by identity; answers the
// records applied. A journal of another manifest changes nothing.
size_t apply(const std::string& path, uint64_t identity, std::vector<uint8_t>& states);

} // namespace calyx::extension::journal
