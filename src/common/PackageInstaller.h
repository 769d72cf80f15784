#pragma once

#include <cstdint>
#include <string>

namespace calyx::common {

// Installs a package zip into the folder "update/" beside it, so that a kill
// at any moment leaves either the old "update/" or the new one, never a mix:
//  1. the current "update/" is copied to "update.new/" (symbolic links left
//     out) and the archive is unpacked over that copy;
//  2. only when every entry came out whole, "update.new/" is renamed to
//     "update.ready/", which marks the copy complete;
//  3. "update/" is renamed to "update.old/", "update.ready/" to "update/",
//     and "update.old/" removed.
// recoverInterruptedInstall finishes step 3 or throws away an unfinished
// step 1 left by an earlier run; installPackage runs it first.
//
// Entries are refused (and with them the whole archive) when their name is
// empty, absolute, carries a drive letter, has a ".." component ('\' counts
// as a separator), was cut short by the 512-byte name buffer, or is a
// symbolic link. A file entry's missing parent folders are made. Entries are
// streamed through one 8192-byte buffer.
//
// Main thread only. Each failure is logged with its reason.
class PackageInstaller {
public:
    // The most bytes one package may unpack to, so that a small download
    // cannot fill the disk; also the most a package download may bring.
    static constexpr uint64_t kMaxUnpackedBytes = uint64_t(1) << 30;

    // Finishes or rolls back an interrupted install under `folder` (ending
    // with '/'). Safe to call at every launch; does nothing when there is
    // nothing to do.
    static void recoverInterruptedInstall(const std::string& folder);

    // Unpacks the zip at `zipPath` into the "update/" folder beside it.
    // False, with "update/" as it was, when the path has no folder part, the
    // archive cannot be read, holds an unsafe entry, holds more than 65,536
    // entries or unpacks to more than 1 GiB (counted as written), or a file
    // cannot be written.
    static bool installPackage(const std::string& zipPath);
    // The unpack bound in force: kMaxUnpackedBytes unless a test set another.
    static uint64_t maxUnpackedBytes();

    // Whether an entry name may be unpacked (see above).
    static bool isSafeEntryName(const std::string& name);

    // Tests only: called at each step an install can be interrupted at:
    // "entry" after every entry written to the copy, "ready" once the copy
    // is marked complete, "swapped" once the old "update/" is set aside.
    using StepHook = void (*)(const char* step);
    static void setStepHookForTesting(StepHook hook);
    // Tests only: other unpack limits (0, 0: the usual ones); the byte limit
    // also bounds the package downloads started afterwards.
    static void setUnpackLimitsForTesting(uint64_t maxBytes, uint64_t maxEntries);
};

} // namespace calyx::common
