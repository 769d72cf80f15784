#pragma once

#include <string>
#include <string_view>

namespace calyx::test {

// A fresh folder under the system temp directory, removed with everything in
// it when the object goes away. path() ends with '/'.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return _path; }

    // Writes bytes to path() + relative, creating parent folders; answers the full path.
    std::string write(const std::string& relative, std::string_view bytes) const;
    // Reads a whole file (empty when missing).
    static std::string read(const std::string& fullPath);

private:
    std::string _path;
};

} // namespace calyx::test
