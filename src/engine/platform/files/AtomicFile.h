#pragma once

#include <string>
#include <string_view>

namespace calyx::platform {

// Replaces the file at fullPath with bytes: a temporary file in the same
// folder is written, flushed to disk and renamed over the target, so a reader
// sees either the old file or the whole new one. On failure the temporary
// file is removed, the target is untouched, a line is logged and the answer
// is false.
// The folder must exist.
bool writeFileAtomically(const std::string& fullPath, std::string_view bytes);

} // namespace calyx::platform
