#pragma once

#include <string>

namespace calyx::common {

// The package download a run has started, kept in the writable folder from
// before the first byte is asked for until the run records how it ended. A
// run can end at any moment, and the downloader's report of a finished zip
// reaches the main thread only on a later frame; the record lets the next
// launch finish what that report would have done. The downloader gives a zip
// its final name only once the transfer is whole, so a zip at that name is
// whole, and a partial one still ends in ".temp".
//
// The file is a small JSON object, {"alias": "hero", "version": 121, "sha1":
// "<40 hex digits>", "url": "..."} ("sha1" empty when the server gave none),
// replaced at once and flushed to disk so that a kill or a power cut leaves
// the earlier record or the new one whole.
struct PackageDownloadRecord {
    static constexpr const char* kFileName = "PackageDownload.json";

    std::string alias;
    int version = 0;
    std::string digest; // lower-case hexadecimal SHA-1; empty: none given
    std::string url; // where the zip comes from, for the log

    // The zip's name in the writable folder: alias + "_" + version + ".zip".
    std::string zipName() const;

    // Writes the record into `folder` (ending with '/'); false (with a log
    // line) when it cannot be written, any earlier record left as it was.
    bool save(const std::string& folder) const;

    enum class Loaded { None, Whole, Unreadable, NotAFile };
    // Reads the record kept in `folder`. None when there is none; Unreadable,
    // with the reason in `why`, when the file is not a record this code
    // wrote (cut, damaged, larger than a record can be, another format, a
    // version outside 32 bits, a digest that is no SHA-1); NotAFile, with the
    // reason, when a folder, a named pipe, a device or a socket stands at the
    // record's name (never opened or waited on).
    static Loaded load(const std::string& folder, PackageDownloadRecord* record, std::string* why);

    // Removes the record kept in `folder`, if any; a failure is logged.
    static void remove(const std::string& folder);
};

} // namespace calyx::common
