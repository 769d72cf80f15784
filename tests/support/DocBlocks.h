#pragma once

// Examples a page of docs/ prints for game makers, taken from the page as it
// stands so that a test can check them against the engine.

#include <string>

namespace calyx::test {

// The fenced block that follows the line "<!-- KIND: NAME -->" in `page`,
// without its fences; empty when the page has none.
inline std::string documentedBlock(const std::string& page, const std::string& kind, const std::string& name)
{
    const std::string marker = "<!-- " + kind + ": " + name + " -->\n```";
    const size_t found = page.find(marker);
    if (found == std::string::npos)
        return "";
    const size_t start = page.find('\n', found + marker.size());
    if (start == std::string::npos)
        return "";
    const size_t end = page.find("\n```", start);
    return end == std::string::npos ? "" : page.substr(start + 1, end - start);
}

} // namespace calyx::test
