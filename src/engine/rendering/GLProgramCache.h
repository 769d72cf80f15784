#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/base/Ref.h"
#include "engine/rendering/GLProgram.h"

namespace calyx {

// The engine's shader programs by key: the 22 built-in programs, compiled at
// first use (a current GL context is needed then), and any program added
// under a key of its own. Main thread only.
class GLProgramCache : public Ref {
public:
    // Created, with the built-in programs loaded, on first use.
    static GLProgramCache* getInstance();
    static void destroyInstance();

    ~GLProgramCache() override;

    // Builds each built-in program and stores it under its key, unless the
    // key already holds a program. A built-in that fails to build is still
    // stored (it draws nothing) and the failure is logged.
    void loadDefaultGLPrograms();
    // Rebuilds every built-in program in place (after a context loss): the
    // same objects get new GL names, so holders keep working.
    void reloadDefaultGLPrograms();

    // Null for an unknown key. Allocates nothing: draws look programs up
    // every frame.
    GLProgram* getGLProgram(std::string_view key) const;
    // Retains the program and stores it under the key; a program stored there
    // before is released.
    void addGLProgram(GLProgram* program, const std::string& key);

    // "\n#define MAX_DIRECTIONAL_LIGHT_NUM %d \n..." with the configuration's
    // light counts, for the lit programs.
    static std::string buildLightMacros();

    // Built-in program types 0..21 and their keys.
    static constexpr int kBuiltinProgramCount = 22;
    static const char* builtinProgramKey(int type);

    GLProgramCache() = default;

private:
    // Builds the built-in program of `type` into `program`; false (logged)
    // when it did not compile or link. A type outside 0..21 does nothing.
    bool loadBuiltinProgram(GLProgram* program, int type);

    // Looked up by any string-like key without building a string.
    struct KeyHash {
        using is_transparent = void;
        size_t operator()(std::string_view key) const { return std::hash<std::string_view> {}(key); }
    };
    std::unordered_map<std::string, GLProgram*, KeyHash, std::equal_to<>> _programs;
};

} // namespace calyx
