#pragma once

// The folders under one root, each looked at once: a folder is walked level
// by level from the deepest one already seen (a call or two a level, never a
// path walked again from the root), and the links in a folder are listed
// once, so checking many paths in one deep folder costs one walk of it and
// one listing. The assets manager checks with it that paths from a server
// stay inside the storage folder, and makes the folders they go into.
//
// For one thread at a time (any thread); the folders seen, and the links
// found in each, are trusted while the object lives (one check of an
// update's paths, one archive's unpacking): a link made later is found by
// the next object.

#include "engine/hot-update/AssetTable.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace calyx::extension {

class Folders {
public:
    // root: a folder path ending with '/'.
    explicit Folders(std::string root);

    // relative joined to the root stays under it: a safe relative path
    // (Manifest::isSafeRelativePath) none of whose existing parts, the last
    // included, is a symbolic link.
    bool staysInside(std::string_view relative) { return check(relative, false); }

    // As staysInside, making the missing folders that would hold relative;
    // false also when one cannot be made.
    bool makeFoldersOf(std::string_view relative) { return check(relative, true); }

    // Makes the missing folders that would hold relative (a safe relative
    // path), without looking at relative itself; false when one cannot be
    // made or a folder on the way is a link.
    bool makeFolders(std::string_view relative);

private:
    enum class Walk { Folder, Link, Missing };

    bool check(std::string_view relative, bool make);
    // The names of the links in folder (relative, "" for the root).
    const std::unordered_set<std::string, KeyHash>& linksIn(std::string_view folder);
    // folder: relative to the root, ending with '/'.
    Walk walk(std::string_view folder, bool make);

    std::string _root;
    // Folders found whole (relative, ending with '/'): no part of them a link.
    std::unordered_set<std::string, KeyHash> _seen;
    std::unordered_map<std::string, std::unordered_set<std::string, KeyHash>, KeyHash> _links;
};

// A path or key from a server quoted as a log line shows it: its first 256
// bytes, "..." after a longer one (one may be megabytes long).
std::string shownForLog(std::string_view text);

// Opens a file the update reads (a plan, a manifest, a record) without
// waiting, and only when it is a regular file of at most maxBytes: a named
// pipe there would hold the reader until a writer came, and a device or a
// huge file is no file of the update's. Links are followed unless
// `noLinks`. Answers the descriptor (blocking again, for reading), or -1
// with the reason in `why` (empty when nothing is there).
int openUpdateFile(const std::string& path, long long maxBytes, bool noLinks, std::string& why);

} // namespace calyx::extension
