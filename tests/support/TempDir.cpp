/*
 * Makes a unique folder under the system temp directory, writes and reads whole files inside it,
 * and removes the folder with its contents on destruction.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace calyx::test {

TempDir::TempDir()
{
    std::string pattern = (fs::temp_directory_path() / "calyx-test-XXXXXX").string();
    // mkdtemp replaces the Xs in place in the string's own buffer, which then names the folder.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    _path = pattern + "/";
}

TempDir::~TempDir()
{
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    fs::remove_all(_path, ignored);
}

std::string TempDir::write(const std::string& relative, std::string_view bytes) const
{
    const std::string full = _path + relative;
    fs::create_directories(fs::path(full).parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return full;
}

std::string TempDir::read(const std::string& fullPath)
{
    std::ifstream in(fullPath, std::ios::binary);
    std::ostringstream all;
    // A missing file leaves the stream empty, so the result is "".
    all << in.rdbuf();
    return all.str();
}

} // namespace calyx::test
