#pragma once

#include <string>

namespace calyx::common {

// Whether `name` may be joined to the writable path: a relative path that
// stays inside the writable folder (not empty, not absolute, no ".." part, no
// zero byte that would cut it short; see Manifest::isSafeRelativePath).
// Names reach the common library from scripts, which a package may have
// replaced, and from server replies the scripts pass on. A refused name is
// logged with `who` (the operation that was asked for it).
bool isWritableName(const std::string& name, const char* who);

} // namespace calyx::common
