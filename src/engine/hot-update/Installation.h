#pragma once

// How a downloaded update goes into its storage folder, so that no launch
// ever reads two versions at once.
//
// The install is planned first (plan()): the staged files to move into
// place and the files of the old version the new one drops. A plan that
// could not be carried out (a staged file whose place is a folder holding
// files the update keeps, or a file where the update needs a folder; a link
// on the way; a staging folder that is not a folder of the storage folder)
// is refused before anything in the storage folder changes. The plan is
// written (".update-install"), then the new manifest as
// "project.manifest.commit": from then on the install is committed.
//
// Carrying it out first sets every dropped file aside into
// ".update-backup/", then, file by file, sets aside the file a staged one
// replaces and renames the staged one into its place. Once every file is
// there, the commit file becomes "project.manifest" and the backups, the
// plan, the states record and the staging folder are deleted.
//
// Every step is a rename, redone or undone from what is on disk: a process
// killed at any moment leaves a folder that recover() finishes. The player
// calls it before any script runs; every assets manager calls it for its
// own storage folder. A step that cannot be taken (a file that cannot be
// renamed, a staged file gone) undoes every step taken: the old files go
// back to their places, the staged ones back to staging, the commit file is
// deleted, and the update can be installed again later.
//
// Paths are relative to the storage folder (the staged ones to the staging
// folder, the backups to the backup folder); links are never followed.
// Any thread, one install of a folder at a time.

#include "engine/hot-update/Manifest.h"

#include <functional>
#include <string>
#include <vector>

namespace calyx::extension {

class Installation {
public:
    // Files and folders in the storage folder.
    static const std::string PLAN_FILENAME;
    static const std::string BACKUP_FOLDER;
    // The files unpacked from the update's archives into the staging folder,
    // written before each archive is unpacked: with the manifest's own
    // assets, the only staged files an install moves.
    static const std::string UNPACKED_FILENAME;

    struct Plan {
        // Staged files to move into place, folder by folder.
        std::vector<std::string> moves;
        // For each move, whether a file was in its place when the install
        // was planned: a staged file gone is then moved only if that file
        // was set aside.
        std::vector<bool> replacing;
        // Files of the old version the new one drops.
        std::vector<std::string> removals;
    };

    enum class Outcome {
        nothing, // no committed install was there
        installed, // the new version is in place
        undone, // the old version is whole again, the commit file gone
        stuck, // neither could be done: the commit stays for the next try
        dropped, // neither could be done for good: the files of both
                 // versions and their manifests are removed
    };

    using StepHook = std::function<void(const char*)>;

    // Works out the install of `incoming` over `previous`: the staged assets
    // of `incoming` that are not archives, the files its archives were
    // unpacked to, and the files of `previous` that `incoming` drops. False,
    // with the reason in `why`, when it could not be carried out; among the
    // reasons, new or changed assets (not archives) that are not staged,
    // whose positions in `incoming` go to `unstaged` to be fetched again.
    static bool plan(const std::string& storagePath, const Manifest::AssetMap& previous,
        const Manifest::AssetMap& incoming, Plan& plan, std::string& why, std::vector<uint32_t>& unstaged);
    // Writes the plan whole and flushes it, with the staged files, to disk
    // (the commit written next relies on both), or answers false (logged)
    // with nothing written.
    static bool writePlan(const std::string& storagePath, const Plan& plan);

    // Carries out a committed install (the commit file written): installed,
    // or undone (logged, with the reason) when a step could not be taken.
    // `step` hears "file-set-aside" and "file-moved" after each rename and
    // "committed" once the new manifest is in place.
    static Outcome carryOut(const std::string& storagePath, const Plan& plan, const StepHook& step = nullptr);

    // Finishes, or undoes, an install committed in storagePath (ending with
    // '/') whose process ended before it was done, and deletes what a
    // finished or abandoned one left behind. One line says what it did.
    //
    // A plan that cannot be read (missing, as an older engine left it;
    // empty or cut short, as a power cut may leave a file; naming a path
    // outside; not a regular file; too large) is worked out again from the
    // folder: the commit, the installed manifest, the staged files and the
    // backups. The install is finished when every new file is at hand
    // (staged, or moved into place as the new version has it), and undone
    // from the backups otherwise. A commit that is not a whole manifest is
    // set aside ("project.manifest.commit.damaged"), never installed, and
    // the install undone. When the backups cannot put every old file back
    // and the install cannot be finished either, the files of both
    // versions and their manifests are removed, so the game starts on the
    // version it shipped with and updates again.
    static Outcome recover(const std::string& storagePath, const StepHook& step = nullptr);
    // recover() for a folder and for every folder directly in it (links
    // are not followed): the player's writable folder, before any script
    // runs, whichever of its folders the game updates.
    static void recoverUnder(const std::string& root);

    // Adds the files (relative to the staging folder) an archive is about
    // to be unpacked to; flushed to disk before the answer. False (logged)
    // when they could not be recorded.
    static bool recordUnpacked(const std::string& storagePath, const std::vector<std::string>& files);
    // Forgets them: a new update starts from an empty staging folder.
    static void forgetUnpacked(const std::string& storagePath);
};

} // namespace calyx::extension
