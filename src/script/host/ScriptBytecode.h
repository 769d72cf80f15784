#pragma once

// ".jsc" bytecode: the engine's encoded compilation of a script, valid only
// for the exact engine build that wrote it (the host falls back to the source
// otherwise).

#include "script/host/ScriptEngineHeaders.h"

#include <cstdint>
#include <string>
#include <vector>

// Compiles UTF-8 source as a global script named `filename` and encodes it.
// Needs a context inside a realm. On failure answers false and leaves the
// compile error pending (or none, when encoding itself failed).
bool jsb_encode_script(JSContext* cx, const std::string& source, const char* filename, std::vector<uint8_t>* out);

// The build id that ".jsc" bytecode is tagged with: the embedded engine's
// version. Installed (JS::SetProcessBuildIdOp) by the host and by calyx-jsc
// before any transcoding.
bool jsb_bytecode_build_id(JS::BuildIdCharVector* buildId);
