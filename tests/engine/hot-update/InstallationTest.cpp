#include "UpdateSupport.h"

#include "engine/hot-update/Installation.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

using namespace calyx::test;
using calyx::extension::Installation;

namespace installationtest {

namespace fs = std::filesystem;

// Versions whose files and folders trade places: 2.0 has the folder "x"
// (x/y.txt) and the file "z"; 3.0 has the file "x" and the folder "z"
// (z/w.txt), and a folder of its own ("more"); 4.0 goes back. Each changes
// "kept.txt" and "res/a.txt" and drops "only<v>.txt".
Package version(int v)
{
    Package package;
    package["kept.txt"] = { "kept " + std::to_string(v) };
    package["only" + std::to_string(v) + ".txt"] = { "only " + std::to_string(v) };
    package["res/a.txt"] = { "a " + std::to_string(v) };
    if (v % 2 == 0) {
        package["x/y.txt"] = { "y " + std::to_string(v) };
        package["z"] = { "z " + std::to_string(v) };
    } else {
        package["x"] = { "x " + std::to_string(v) };
        package["z/w.txt"] = { "w " + std::to_string(v) };
        package["more/m.txt"] = { "m " + std::to_string(v) };
    }
    return package;
}

class InstallationTest : public ::testing::Test, public UpdateFixture {
protected:
    void SetUp() override
    {
        if (!server.running())
            GTEST_SKIP() << "the loopback server did not start";
        ship("1.0", version(1));
    }
    void TearDown() override { close(); }

    // Serves version v alone: its files and folders take the others' places.
    void serve(int v)
    {
        fs::remove_all(dir.path() + "server/pkg");
        publish(std::to_string(v) + ".0", version(v));
    }

    // Runs a whole update to version v on a new manager.
    void updateTo(int v)
    {
        serve(v);
        events.clear();
        open()->update();
        ASSERT_TRUE(runUntilEnd());
        ASSERT_EQ(events.back().code, UpdateCode::UPDATE_DONE);
    }

    // The storage folder holds exactly version v's files (besides the
    // manifests and what an update in progress keeps), each as v has it.
    void expectInstalled(int v)
    {
        SCOPED_TRACE("version " + std::to_string(v));
        std::map<std::string, std::string> there;
        for (fs::recursive_directory_iterator it(storage()), end; it != end; ++it) {
            const std::string relative = it->path().lexically_relative(storage()).generic_string();
            if (relative.starts_with(".update-staging")) {
                it.disable_recursion_pending();
                continue;
            }
            if (it->is_regular_file() && !relative.starts_with("project.manifest") && relative != ".keep"
                && relative != "version.manifest" && relative != ".update-unpacked")
                there[relative] = TempDir::read(it->path().string());
        }
        std::map<std::string, std::string> wanted;
        for (const auto& [key, asset] : version(v))
            wanted[key] = asset.bytes;
        // The bundle's own files are not copied into the storage folder.
        if (v == 1)
            wanted.clear();
        EXPECT_EQ(there, wanted);
        EXPECT_FALSE(fs::exists(storage() + "project.manifest.commit"));
        EXPECT_FALSE(fs::exists(storage() + Installation::BACKUP_FOLDER));
        EXPECT_FALSE(fs::exists(storage() + Installation::PLAN_FILENAME));
    }

    // Runs an update in a child process that kills itself at the step
    // `lethal` picks (by name and count); answers whether it was killed (it
    // ended the update otherwise).
    bool updateKilledWhere(const std::function<bool(const std::string& step)>& lethal)
    {
        pid_t child = fork();
        if (child == 0) {
            auto* doomed = new AssetsManagerEx(bundleManifest(), storage());
            doomed->setStepHookForTesting([&](const char* name) {
                if (lethal(name))
                    raise(SIGKILL);
            });
            doomed->update();
            pumpUntil([&] { return doomed->getUpdateState() == AssetsManagerEx::UpdateState::CURRENT; });
            _exit(3);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) ? WTERMSIG(status) == SIGKILL : WEXITSTATUS(status) == 3) << status;
        return WIFSIGNALED(status);
    }

    std::string installedVersion()
    {
        Manifest manifest(storage() + "project.manifest");
        return manifest.isLoaded() ? manifest.getVersion() : "1.0";
    }
};

// A file where the old version had a folder, and a folder where it had a
// file, are installed, each way round, and a game reading through the search
// paths finds the new version's files.
TEST_F(InstallationTest, FilesAndFoldersTradePlacesBetweenVersions)
{
    for (int v : { 2, 3, 4 }) {
        ASSERT_NO_FATAL_FAILURE(updateTo(v));
        expectInstalled(v);
        EXPECT_EQ(found("x" + std::string(v % 2 ? "" : "/y.txt")), (v % 2 ? "x " : "y ") + std::to_string(v));
        EXPECT_EQ(found("z" + std::string(v % 2 ? "/w.txt" : "")), (v % 2 ? "w " : "z ") + std::to_string(v));
    }
}

// An install that cannot be carried out is never reported done: it is
// refused before anything changes, or undone, so the old version stays
// whole with its manifest, and the update ends incomplete. Once what was in
// the way is gone, a retry installs it.
TEST_F(InstallationTest, AnInstallThatCannotBeCarriedOutKeepsTheOldVersionAndIsTriedAgain)
{
    struct Case {
        const char* name;
        // Puts something in the install's way: before the update, or once
        // its commit manifest is written.
        std::function<void(UpdateFixture&)> block;
        bool onceCommitted;
        const char* said;
        // Clears the way again.
        std::function<void(UpdateFixture&)> clear;
    } cases[] = {
        { "a file of the game's in the folder a file replaces",
            [](UpdateFixture& f) { f.dir.write("storage/x/saved.dat", "the game's"); }, false,
            "the updated file \"x\" goes where the storage folder has a folder holding \"x/saved.dat\", which the "
            "new version keeps; the update is not installed and stays incomplete",
            [](UpdateFixture& f) { fs::remove(f.storage() + "x/saved.dat"); } },
        { "a file of the game's where a folder goes",
            [](UpdateFixture& f) { f.dir.write("storage/more", "the game's"); }, false,
            "needs the folder \"more\", where the storage folder holds a file the new version keeps",
            [](UpdateFixture& f) { fs::remove(f.storage() + "more"); } },
        { "a folder filled while the files move",
            [](UpdateFixture& f) { f.dir.write("storage/x/late.dat", "written meanwhile"); }, true,
            "the updated file \"x\" goes where a folder still holds files; the install is undone, the old version "
            "kept",
            [](UpdateFixture& f) { fs::remove(f.storage() + "x/late.dat"); } },
        { "a staged file gone once committed",
            [](UpdateFixture& f) { fs::remove(f.storage() + ".update-staging/res/a.txt"); }, true,
            "the staged file \"res/a.txt\" is gone; the install is undone, the old version kept", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(storage());
        ASSERT_NO_FATAL_FAILURE(updateTo(2));
        serve(3);
        if (!c.onceCommitted)
            c.block(*this);
        events.clear();
        open();
        if (c.onceCommitted)
            manager->setStepHookForTesting([&](const char* step) {
                if (std::string(step) == "commit-written")
                    c.block(*this);
            });
        LogCapture log;
        manager->update();
        ASSERT_TRUE(runUntilEnd());
        EXPECT_EQ(events.back().code, UpdateCode::UPDATE_INCOMPLETE);
        EXPECT_EQ(count(UpdateCode::UPDATE_DONE), 0u);
        EXPECT_TRUE(log.contains(c.said)) << (log.count() ? log.lines().back() : "");
        manager->setStepHookForTesting(nullptr);
        if (c.clear)
            c.clear(*this);
        expectInstalled(2);
        EXPECT_EQ(manager->getLocalManifest()->getVersion(), "2.0");
        EXPECT_EQ(installedVersion(), "2.0");

        // Retried on the same manager (the file gone is fetched again), and
        // in place once nothing is in the way.
        for (int retry = 0; retry < 3 && events.back().code != UpdateCode::UPDATE_DONE; ++retry) {
            manager->downloadFailedAssets();
            ASSERT_TRUE(runUntilEnd());
        }
        EXPECT_EQ(events.back().code, UpdateCode::UPDATE_DONE);
        expectInstalled(3);
        EXPECT_EQ(installedVersion(), "3.0");
        close();
    }
}

// After a killed update, a staging folder that became a link to a folder
// outside the storage folder is not followed: nothing found there is
// installed (the files it stood for are fetched again) and nothing there is
// moved.
TEST_F(InstallationTest, AStagingFolderMadeALinkIsNotFollowed)
{
    ASSERT_NO_FATAL_FAILURE(updateTo(2));
    close();
    serve(3);
    int staged = 0;
    ASSERT_TRUE(updateKilledWhere([&](const std::string& step) { return step == "asset-staged" && ++staged == 3; }));

    const std::string outside = dir.path() + "outside/";
    fs::rename(storage() + ".update-staging", outside);
    dir.write("outside/evil.js", "not the update's");
    dir.write("outside/kept.txt", "not the update's either");
    const auto before = [&] {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(outside))
            if (entry.is_regular_file())
                files[entry.path().string()] = TempDir::read(entry.path().string());
        return files;
    }();
    fs::create_directory_symlink(outside, storage() + ".update-staging");

    LogCapture log;
    events.clear();
    open()->update();
    ASSERT_TRUE(runUntilEnd());
    EXPECT_EQ(events.back().code, UpdateCode::UPDATE_DONE);
    EXPECT_TRUE(log.contains(".update-staging is not a folder of the storage folder; removed"));
    expectInstalled(3);
    EXPECT_FALSE(fs::exists(storage() + "evil.js"));
    std::map<std::string, std::string> after;
    for (const auto& entry : fs::recursive_directory_iterator(outside))
        if (entry.is_regular_file())
            after[entry.path().string()] = TempDir::read(entry.path().string());
    EXPECT_EQ(after, before);
}

// A process killed between any two steps of an install (each file set
// aside, each file moved, the new manifest put in place) leaves a folder
// that the next start, before any script and before any manager, turns
// into one whole version: the old one with its manifest, or the new one
// with its own. An update from there ends on the new version.
TEST_F(InstallationTest, AKillBetweenAnyTwoStepsLeavesOneVersionForTheNextStart)
{
    int moments = 0;
    for (int at = 1;; ++at) {
        SCOPED_TRACE("killed at step " + std::to_string(at));
        fs::remove_all(storage());
        ASSERT_NO_FATAL_FAILURE(updateTo(2));
        close();
        serve(3);
        int steps = 0;
        const bool killed = updateKilledWhere([&](const std::string& step) {
            return (step == "commit-written" || step == "file-set-aside" || step == "file-moved" || step == "committed")
                && ++steps == at;
        });
        if (!killed)
            break; // every step was passed: the update ended
        ++moments;

        Installation::recoverUnder(dir.path());
        const std::string installed = installedVersion();
        ASSERT_TRUE(installed == "2.0" || installed == "3.0") << installed;
        expectInstalled(installed == "2.0" ? 2 : 3);

        events.clear();
        open()->update();
        ASSERT_TRUE(runUntilEnd());
        expectInstalled(3);
        close();
    }
    // 2.0 to 3.0: the commit, 5 files set aside (3 dropped, 2 replaced) and 6
    // moved, the manifest.
    EXPECT_EQ(moments, 13);
}

// An install killed halfway, then left in each state a power cut, an older
// player or a damaged folder can leave its plan, its commit or its backups
// in: the next start, before any script and any manager, leaves one whole
// version and says in one line what it did. A plan that cannot be read is
// worked out again from the folder (finished when every new file is at
// hand, undone otherwise); a commit that is not a whole manifest is set
// aside and the install undone; backups that are gone never count as an
// undo, and when neither way gives one version the update is dropped and
// the game starts on its own. An update from there ends on 3.0.
TEST_F(InstallationTest, ACommittedInstallIsFinishedOrUndoneWhateverStateItsPlanIsIn)
{
    const std::string outside = dir.path() + "outside/";
    auto plan = [&] { return storage() + Installation::PLAN_FILENAME; };
    auto commit = [&] { return storage() + "project.manifest.commit"; };
    auto replaceBy = [](const std::string& path, const std::string& bytes) {
        fs::remove(path);
        std::ofstream(path, std::ios::binary) << bytes;
    };
    auto fifo = [](const std::string& path) {
        fs::remove(path);
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    };
    auto backupsTo = [&](bool link) {
        fs::remove_all(storage() + ".update-backup");
        if (link)
            fs::create_directory_symlink(outside, storage() + ".update-backup");
        else
            std::ofstream(storage() + ".update-backup") << "not a folder";
    };
    struct Case {
        const char* name;
        std::function<void()> damage;
        int version; // what the start leaves: 2, 3, or 1 (dropped: the game's own)
        std::vector<std::string> said;
    } cases[] = {
        { "plan empty", [&] { replaceBy(plan(), ""); }, 3,
            { "which the last run left unfinished; its plan could not be read (it is empty), so it was worked out "
              "again from the folder" } },
        { "plan of 4096 zero bytes", [&] { replaceBy(plan(), std::string(4096, '\0')); }, 3,
            { "its plan could not be read (it does not begin as a plan)" } },
        { "plan cut inside its last entry",
            [&] {
                const std::string whole = TempDir::read(plan());
                replaceBy(plan(), whole.substr(0, whole.size() - 4));
            },
            3, { "its plan could not be read (it ends inside an entry)" } },
        { "plan cut between two entries",
            [&] {
                const std::string whole = TempDir::read(plan());
                replaceBy(plan(), whole.substr(0, whole.size() - 2));
            },
            3, { "its plan could not be read (it ends before its last entry)" } },
        { "plan naming ../", [&] { replaceBy(plan(), std::string("calyx-install 1\nP../kept.txt\0E\0", 31)); }, 3,
            { "its plan could not be read (it names \"../kept.txt\", which is not a path inside the storage "
              "folder)" } },
        { "plan naming an absolute path", [&] { replaceBy(plan(), std::string("calyx-install 1\nM/tmp/x\0E\0", 26)); },
            3, { "(it names \"/tmp/x\", which is not a path inside the storage folder)" } },
        { "plan missing (an older player's commit)", [&] { fs::remove(plan()); }, 3,
            { "its plan could not be read (it is missing)" } },
        { "plan a named pipe", [&] { fifo(plan()); }, 3, { "its plan could not be read (it is not a regular file)" } },
        { "plan of 1 GiB, sparse",
            [&] {
                replaceBy(plan(), "");
                fs::resize_file(plan(), 1ull << 30);
            },
            3, { "its plan could not be read (it is larger than 268435456 bytes)" } },
        { "plan leaving out a staged file", [&] { replaceBy(plan(), std::string("calyx-install 1\nE\0", 18)); }, 3,
            { "its plan could not be read (it leaves out the staged file" } },
        { "commit empty", [&] { replaceBy(commit(), ""); }, 2,
            { "project.manifest.commit is not a whole manifest; set aside as",
                "was undone (its new manifest is not whole); it is installed again once the game updates" } },
        { "commit a named pipe", [&] { fifo(commit()); }, 2,
            { "is not a whole manifest (not a regular file); set aside as" } },
        { "commit and plan empty",
            [&] {
                replaceBy(commit(), "");
                replaceBy(plan(), "");
            },
            2, { "was undone (its new manifest is not whole; its plan could not be read (it is empty)" } },
        { "backups a link to a folder outside", [&] { backupsTo(true); }, 3,
            { ".update-backup is not a folder of the storage folder; removed", "finished installing the update in" } },
        { "backups a plain file", [&] { backupsTo(false); }, 3, { "finished installing the update in" } },
        { "plan missing and a staged file gone",
            [&] {
                fs::remove(plan());
                fs::remove(storage() + ".update-staging/res/a.txt");
            },
            2, { "was undone (1 of its new files are nowhere, \"res/a.txt\" the first; its plan could not be read" } },
        { "backups gone and a staged file gone",
            [&] {
                backupsTo(true);
                fs::remove(storage() + ".update-staging/res/a.txt");
            },
            1,
            { "can be neither finished (1 of its new files are nowhere, \"res/a.txt\" the first) nor undone (the "
              "old ",
                "the folder held files of both versions; both are removed with their manifests, so the game starts "
                "on the version it shipped with and updates again" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(storage());
        fs::remove_all(outside);
        dir.write("outside/kept.txt", "not the update's");
        ASSERT_NO_FATAL_FAILURE(updateTo(2));
        close();
        serve(3);
        // Killed once "kept.txt" is set aside and moved: "res/a.txt" waits
        // in staging ("kept.txt" and "res/a.txt" change, "only2.txt" goes).
        int moved = 0;
        ASSERT_TRUE(updateKilledWhere([&](const std::string& step) { return step == "file-moved" && ++moved == 2; }));
        ASSERT_TRUE(fs::exists(storage() + ".update-staging/res/a.txt"));
        c.damage();

        LogCapture log;
        Installation::recoverUnder(dir.path());
        for (const std::string& said : c.said)
            EXPECT_TRUE(log.contains(said)) << said << "\n" << (log.count() ? log.lines().back() : "");
        EXPECT_FALSE(log.contains("the install is undone, the old version kept"));
        expectInstalled(c.version);
        EXPECT_EQ(installedVersion(), c.version == 1 ? "1.0" : std::to_string(c.version) + ".0");
        EXPECT_EQ(TempDir::read(outside + "kept.txt"), "not the update's");
        EXPECT_EQ(fs::exists(commit() + ".damaged"), std::string(c.name).starts_with("commit"));

        // Current, or updated; a file lost on the way is fetched again by
        // a retry.
        events.clear();
        open()->update();
        ASSERT_TRUE(runUntilEnd());
        for (int retry = 0; retry < 2 && events.back().code == UpdateCode::UPDATE_INCOMPLETE; ++retry) {
            manager->downloadFailedAssets();
            ASSERT_TRUE(runUntilEnd());
        }
        EXPECT_EQ(events.back().code, c.version == 3 ? UpdateCode::VERSION_CURRENT : UpdateCode::UPDATE_DONE);
        expectInstalled(3);
        close();
    }
}

// A manifest the manager reads at its start that is not a regular file (a
// named pipe would hold the reading until a writer came) is said and set
// aside: the manager starts on the bundle's manifest and updates.
TEST_F(InstallationTest, ACachedManifestThatIsNotAFileIsSetAside)
{
    fs::create_directories(storage());
    ASSERT_EQ(mkfifo((storage() + "project.manifest").c_str(), 0600), 0);
    LogCapture log;
    ASSERT_NO_FATAL_FAILURE(updateTo(2));
    EXPECT_TRUE(log.contains("project.manifest is not a regular file; set aside as"));
    expectInstalled(2);
}

} // namespace installationtest
