#pragma once

#include "engine/base/Value.h"
#include "engine/platform/files/AtomicFile.h"

#include <string>
#include <string_view>

namespace calyx::platform {

// Writes value trees as XML property lists. Stateless; callable from any
// thread (writers of one path serialise themselves).
class PlistWriter {
public:
    // The whole XML document with a dictionary root. Entries are written in
    // key order (bytewise) so that the same map always gives the same file.
    // Float and Double become <real> (shortest text that reads back to the
    // same number), Bool <true/> or <false/>, Int <integer>, String <string>,
    // Map <dict>, Vector <array>; None, Byte and IntKeyMap entries and
    // elements are left out.
    static std::string toXml(const ValueMap& dict);
    // The same with an array root.
    static std::string toXml(const ValueVector& array);

    // Writes toXml(dict) to fullPath atomically. Answers false (and logs)
    // when the file could not be written, or when a key or text holds a NUL
    // character (no XML can hold one); the old file, if any, is then left as
    // it was.
    static bool writeToFile(const ValueMap& dict, const std::string& fullPath);
};

} // namespace calyx::platform
