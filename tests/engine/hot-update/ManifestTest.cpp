#include "engine/hot-update/Manifest.h"
#include "engine/hot-update/AssetTable.h"
#include "engine/hot-update/ManifestReading.h"
#include "engine/hot-update/ManifestSnapshot.h"
#include "engine/hot-update/StateJournal.h"

#include "engine/base/DocumentDepth.h"
#include "engine/base/Ref.h"
#include "engine/platform/files/FileUtils.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

using calyx::FileUtils;
using calyx::extension::Downloader;
using calyx::extension::Manifest;
using calyx::extension::ManifestReading;
using calyx::extension::ManifestSnapshot;
using calyx::test::LogCapture;
using calyx::test::TempDir;

namespace {

using State = Manifest::AssetState;
using Kind = Manifest::ChangeKind;

// A manifest read from a file the test writes; released with the fixture.
class ManifestTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (Manifest* manifest : made)
            manifest->release();
    }

    Manifest* load(const std::string& name, const std::string& json)
    {
        auto* manifest = new Manifest(dir.write(name, json));
        made.push_back(manifest);
        return manifest;
    }

    TempDir dir;
    std::vector<Manifest*> made;
};

const char* const kFull = R"({
    "packageUrl": "http://127.0.0.1/pkg",
    "remoteManifestUrl": "http://127.0.0.1/project.manifest",
    "remoteVersionUrl": "http://127.0.0.1/version.manifest",
    "version": "1.2.0",
    "groupVersions": {"g1": "1", "g2": 7, "g1": "9"},
    "engineVersion": "3.0",
    "assets": {
        "a.js": {"md5": "aa", "path": "src/a.js", "compressed": true, "downloadState": 2},
        "b.png": {"md5": "bb"},
        "c.zip": {"md5": "cc", "compressed": 1, "downloadState": "2"},
        "a.js": {"md5": "second"}
    },
    "searchPaths": ["res", 5, "src/"]
})";

TEST_F(ManifestTest, ReadsEveryKeyWithItsDefaultsAndSkipsWrongTypes)
{
    LogCapture log;
    Manifest* manifest = load("m/project.manifest", kFull);
    ASSERT_TRUE(manifest->isLoaded());
    EXPECT_TRUE(manifest->isVersionLoaded());
    EXPECT_EQ(manifest->getManifestRoot(), dir.path() + "m/");
    EXPECT_EQ(manifest->getPackageUrl(), "http://127.0.0.1/pkg/");
    EXPECT_EQ(manifest->getManifestFileUrl(), "http://127.0.0.1/project.manifest");
    EXPECT_EQ(manifest->getVersionFileUrl(), "http://127.0.0.1/version.manifest");
    EXPECT_EQ(manifest->getVersion(), "1.2.0");
    EXPECT_EQ(manifest->getEngineVersion(), "3.0");
    // A repeated group is listed again but keeps its first version; a number counts as "0".
    EXPECT_EQ(manifest->getGroups(), (std::vector<std::string> { "g1", "g2", "g1" }));
    EXPECT_EQ(manifest->getGroupVersions().at("g1"), "1");
    EXPECT_EQ(manifest->getGroupVersions().at("g2"), "0");
    EXPECT_EQ(manifest->getSearchPaths(), (std::vector<std::string> { "res", "src/" }));

    const Manifest::AssetMap& assets = manifest->getAssets();
    ASSERT_EQ(assets.size(), 3u);
    const Manifest::AssetRecord& a = assets.at("a.js"); // the first of a repeated key
    EXPECT_EQ(a.md5, "aa");
    EXPECT_EQ(a.path, "src/a.js");
    EXPECT_TRUE(a.compressed);
    EXPECT_EQ(a.downloadState, static_cast<int>(State::DONE));
    const Manifest::AssetRecord& b = assets.at("b.png");
    EXPECT_EQ(b.path, "b.png");
    EXPECT_FALSE(b.compressed);
    EXPECT_EQ(b.downloadState, 0);
    const Manifest::AssetRecord& c = assets.at("c.zip");
    EXPECT_FALSE(c.compressed);
    EXPECT_EQ(c.downloadState, 0);
    EXPECT_TRUE(log.contains("\"compressed\" is a number"));
    EXPECT_TRUE(log.contains("\"downloadState\" is a string"));
    EXPECT_TRUE(log.contains("a search path is a number"));

    // A package URL that already ends with "/" is kept as it is.
    EXPECT_EQ(load("n.manifest", R"({"packageUrl": "http://h/p/"})")->getPackageUrl(), "http://h/p/");
}

// Each case is a whole file; none may crash or leave a wrong value behind.
TEST_F(ManifestTest, MalformedFilesGiveAClearLineAndNoWrongValue)
{
    struct Case {
        const char* name;
        std::string text;
        bool loaded;
        const char* logged; // "" when nothing need be logged
    };
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    const std::vector<Case> cases = {
        { "empty file", "", false, "" },
        { "array top level", R"([{"version": "1"}])", false, "holds an array, not a JSON object" },
        { "string top level", R"("version")", false, "holds a string" },
        { "not JSON", "version = 1", false, "is not valid JSON" },
        { "truncated", R"({"version": "1", "assets": {"a": {"md5": )", false, "is not valid JSON" },
        { "nesting past the bound", R"({"x": )" + deep + "}", false, "nesting deeper" },
        { "number past a double", R"({"assets": {"a": {"downloadState": 1e400}}})", false, "is not valid JSON" },
        { "version not a string", R"({"version": 2})", true, "\"version\" is a number, not a string" },
        { "assets an array", R"({"assets": [{"md5": "x"}]})", true, "\"assets\" is an array" },
        { "asset not an object", R"({"assets": {"a": 5}})", true, "asset \"a\" is a number" },
        { "search paths a string", R"({"searchPaths": "res"})", true, "\"searchPaths\" is a string" },
        { "groups an array", R"({"groupVersions": ["1"]})", true, "\"groupVersions\" is an array" },
        { "state past 32 bits", R"({"assets": {"a": {"downloadState": 99999999999}}})", true,
            "is a number, not a 32-bit integer" },
        { "state a fraction", R"({"assets": {"a": {"downloadState": 1.5}}})", true, "not a 32-bit integer" },
        { "state out of range", R"({"assets": {"a": {"downloadState": 7}}})", true, "7 is no download state" },
        { "state negative", R"({"assets": {"a": {"downloadState": -1}}})", true, "-1 is no download state" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        Manifest* manifest = load("bad.manifest", c.text);
        EXPECT_EQ(manifest->isLoaded(), c.loaded);
        EXPECT_EQ(manifest->isVersionLoaded(), c.loaded);
        if (*c.logged) {
            EXPECT_TRUE(log.contains(c.logged)) << (log.lines().empty() ? "" : log.lines().front());
        }
        EXPECT_EQ(manifest->getVersion(), "");
        for (const auto& [key, asset] : manifest->getAssets())
            EXPECT_EQ(asset.downloadState, 0) << key;
        EXPECT_TRUE(manifest->getSearchPaths().empty());
    }

    // A missing file leaves the manifest unloaded without a line.
    LogCapture log;
    Manifest missing(dir.path() + "absent.manifest");
    EXPECT_FALSE(missing.isLoaded());
    EXPECT_EQ(log.count(), 0u);
}

TEST_F(ManifestTest, ReparsingABrokenFileForgetsTheOldManifestAndSavesNothing)
{
    const std::string path = dir.write("project.manifest", kFull);
    Manifest manifest(path);
    ASSERT_TRUE(manifest.isLoaded());
    dir.write("project.manifest", "[1, 2]");
    manifest.parse(path);
    EXPECT_FALSE(manifest.isLoaded());
    EXPECT_TRUE(manifest.getAssets().empty());
    EXPECT_TRUE(manifest.getGroups().empty());
    EXPECT_EQ(manifest.getManifestFileUrl(), "");

    // The old document is gone too: saving refuses rather than writing it back.
    LogCapture log;
    const std::string saved = dir.write("kept.manifest", "old");
    EXPECT_FALSE(manifest.saveToFile(saved));
    EXPECT_EQ(TempDir::read(saved), "old");
    EXPECT_TRUE(log.contains("nothing loaded"));
}

// A version file read as one holds the version part only, even when the file
// names assets: it never stands for a whole manifest, nor is it saved as one.
TEST_F(ManifestTest, AVersionFileLoadsOnlyTheVersionPart)
{
    const std::string path = dir.write("m/version.manifest", kFull);
    Manifest manifest;
    manifest.parseVersionFile(path);
    EXPECT_TRUE(manifest.isVersionLoaded());
    EXPECT_FALSE(manifest.isLoaded());
    EXPECT_EQ(manifest.getVersion(), "1.2.0");
    EXPECT_EQ(manifest.getGroups().size(), 3u);
    EXPECT_EQ(manifest.getManifestFileUrl(), "http://127.0.0.1/project.manifest");
    EXPECT_TRUE(manifest.getAssets().empty());
    EXPECT_TRUE(manifest.getSearchPaths().empty());

    LogCapture log;
    const std::string saved = dir.write("kept.manifest", "old");
    EXPECT_FALSE(manifest.saveToFile(saved));
    EXPECT_EQ(TempDir::read(saved), "old");
    EXPECT_TRUE(log.contains("only a version file"));

    // The same file read whole afterwards is a whole manifest.
    manifest.parse(path);
    EXPECT_TRUE(manifest.isLoaded());
    EXPECT_EQ(manifest.getAssets().size(), 3u);
    EXPECT_TRUE(manifest.saveToFile(saved));
}

// Reading in steps (as the assets manager reads, on another thread) keeps to
// its bounds: a file past the byte bound is not even opened, one listing more
// assets, groups and search paths together than the entry bound does not
// load, each with one line naming the bound; a reading asked to stop ends
// unloaded without a line. At both bounds the file loads.
TEST_F(ManifestTest, ReadingKeepsToItsBoundsAndStopsWhenAsked)
{
    const std::string text = R"({"version": "1", "groupVersions": {"g": "1"}, "assets": {"a": {}, "b": {}},
        "searchPaths": ["s"]})";
    const std::string path = dir.write("bounded/project.manifest", text);
    const long size = static_cast<long>(text.size());
    const std::string pastBytes = "is larger than " + std::to_string(size - 1) + " bytes; not read";
    struct Case {
        const char* name;
        long maxBytes;
        size_t maxEntries;
        bool stop;
        const std::string logged; // "" when nothing may be logged
    } cases[] = {
        { "at both bounds", size, 4, false, "" },
        { "a byte past", size - 1, 4, false, pastBytes },
        { "an entry past", size, 3, false, "lists more than 3 assets, groups and search paths; not read" },
        { "asked to stop", size, 4, true, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        ManifestReading reading(path, true, c.maxBytes, c.maxEntries);
        std::atomic<bool> stop { c.stop };
        reading.run(&stop);
        Manifest manifest;
        manifest.take(reading);
        const bool loads = std::string(c.name) == "at both bounds";
        EXPECT_EQ(manifest.isLoaded(), loads);
        EXPECT_EQ(manifest.getAssets().size(), loads ? 2u : 0u);
        if (c.logged.empty())
            EXPECT_EQ(log.count(), 0u) << testing::PrintToString(log.lines());
        else
            EXPECT_TRUE(log.contains(c.logged)) << testing::PrintToString(log.lines());
    }
}

TEST_F(ManifestTest, VersionsAreTheSameOnlyWithEqualVersionAndGroupsInOrder)
{
    Manifest* base = load("base", R"({"version": "1", "groupVersions": {"a": "1", "b": "2"}})");
    struct Case {
        const char* name;
        const char* json;
        bool same;
    };
    const Case cases[] = {
        { "equal", R"({"version": "1", "groupVersions": {"a": "1", "b": "2"}})", true },
        { "other version", R"({"version": "2", "groupVersions": {"a": "1", "b": "2"}})", false },
        // No ordering: an older version also differs.
        { "older version", R"({"version": "0", "groupVersions": {"a": "1", "b": "2"}})", false },
        { "one group version", R"({"version": "1", "groupVersions": {"a": "1", "b": "3"}})", false },
        { "groups swapped", R"({"version": "1", "groupVersions": {"b": "2", "a": "1"}})", false },
        { "group missing", R"({"version": "1", "groupVersions": {"a": "1"}})", false },
        { "group renamed", R"({"version": "1", "groupVersions": {"a": "1", "c": "2"}})", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Manifest* other = load("other", c.json);
        EXPECT_EQ(base->sameVersionAs(other), c.same);
        EXPECT_EQ(other->sameVersionAs(base), c.same);
    }
    EXPECT_FALSE(base->sameVersionAs(nullptr));
}

TEST_F(ManifestTest, DiffNamesChangedNewAndGoneAssetsByTheirMd5Only)
{
    Manifest* local = load("local", R"({"assets": {
        "a": {"md5": "1", "path": "old/a", "downloadState": 2},
        "b": {"md5": "2", "path": "local/b"},
        "d": {"md5": "4", "path": "local/d"}}})");
    Manifest* remote = load("remote", R"({"assets": {
        "a": {"md5": "1", "path": "new/a", "compressed": true},
        "b": {"md5": "3", "path": "remote/b"},
        "c": {"md5": "5"}}})");
    Manifest::DiffMap diff = local->genDiff(remote);
    ASSERT_EQ(diff.size(), 3u);
    EXPECT_EQ(diff.at("b").type, Kind::CHANGED_ASSET);
    EXPECT_EQ(diff.at("b").asset.path, "remote/b");
    EXPECT_EQ(diff.at("b").asset.md5, "3");
    EXPECT_EQ(diff.at("c").type, Kind::NEW_ASSET);
    EXPECT_EQ(diff.at("c").asset.path, "c");
    EXPECT_EQ(diff.at("d").type, Kind::GONE_ASSET);
    EXPECT_EQ(diff.at("d").asset.path, "local/d");
    EXPECT_TRUE(local->genDiff(local).empty());
}

TEST_F(ManifestTest, UnfinishedAssetsBecomeUnitsAndUnsafePathsNever)
{
    Manifest* manifest = load("store/project.manifest", R"({"packageUrl": "http://127.0.0.1:1/p", "assets": {
        "pending": {"md5": "1", "path": "img/p.png"},
        "partial": {"md5": "2", "downloadState": 1},
        "done": {"md5": "3", "downloadState": 2},
        "up": {"md5": "4", "path": "../../outside.js"},
        "abs": {"md5": "5", "path": "/etc/passwd"}}})");
    Downloader::DownloadUnits units;
    units["kept"] = Downloader::DownloadUnit { "u", "s", "kept", false };
    LogCapture log;
    manifest->collectUnfinishedUnits(units);
    ASSERT_EQ(units.size(), 3u);
    const Downloader::DownloadUnit& pending = units.at("pending");
    EXPECT_EQ(pending.srcUrl, "http://127.0.0.1:1/p/img/p.png");
    EXPECT_EQ(pending.storagePath, dir.path() + "store/img/p.png");
    EXPECT_EQ(pending.customId, "pending");
    EXPECT_FALSE(pending.resumeDownload);
    EXPECT_TRUE(units.at("partial").resumeDownload);
    EXPECT_EQ(units.at("partial").storagePath, dir.path() + "store/partial");
    EXPECT_EQ(units.count("done"), 0u);
    EXPECT_EQ(units.at("kept").srcUrl, "u");
    EXPECT_TRUE(log.contains("\"../../outside.js\""));
    EXPECT_TRUE(log.contains("\"/etc/passwd\""));
}

TEST_F(ManifestTest, SearchPathsGoInFrontInFileOrderThenTheRoot)
{
    FileUtils* files = FileUtils::getInstance();
    ASSERT_NE(files, nullptr);
    const std::vector<std::string> before = files->getSearchPaths();
    files->setSearchPaths({ "/earlier/" });
    const std::vector<std::string> earlier = files->getSearchPaths(); // with the resource root the service adds
    Manifest* manifest = load("up/project.manifest", R"({"searchPaths": ["res", "../escape", "src/", "/abs"]})");
    LogCapture log;
    manifest->addSearchPathsToFront();
    const std::string root = dir.path() + "up/";
    std::vector<std::string> once { root + "res/", root + "src/", root };
    once.insert(once.end(), earlier.begin(), earlier.end());
    EXPECT_EQ(files->getSearchPaths(), once);
    EXPECT_TRUE(log.contains("\"../escape\""));
    EXPECT_TRUE(log.contains("\"/abs\""));

    manifest->addSearchPathsToFront(); // again: added again
    std::vector<std::string> twice { root + "res/", root + "src/", root };
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(files->getSearchPaths(), twice);
    files->setSearchPaths(before);
}

// Every lookup of a missing file walks the search paths: a manifest may list
// a bounded number of them, each short enough to be a path, no part longer
// than a folder's name. Past a bound it is not loaded, with one line; at the
// bounds it loads, and its paths go in front in one pass, in file order.
TEST_F(ManifestTest, SearchPathsAreBoundedInNumberAndLength)
{
    auto listing = [](size_t count, const std::string& path) {
        std::string text = "{\"version\":\"1\",\"searchPaths\":[";
        for (size_t i = 0; i < count; ++i)
            text += (i ? ",\"" : "\"") + path + std::to_string(i) + "\"";
        return text + "]}";
    };
    const std::string part(Manifest::kMaxSearchPathPart, 'p');
    std::string longest; // kMaxSearchPathBytes - 1 bytes once a digit is added
    while (longest.size() + part.size() + 1 < Manifest::kMaxSearchPathBytes - 1)
        longest += part + "/";
    longest += std::string(Manifest::kMaxSearchPathBytes - 2 - longest.size(), 'q');
    struct Case {
        const char* name;
        std::string text;
        const char* logged; // "" when it loads
    } cases[] = {
        { "as many as may be", listing(Manifest::kMaxSearchPaths, "res/"), "" },
        { "one more", listing(Manifest::kMaxSearchPaths + 1, "res/"), "lists more than 1024 search paths; not read" },
        { "the longest path and part", listing(1, longest), "" },
        { "a byte longer", listing(1, longest + "x"), "has a search path of 4096 bytes" },
        { "a part longer than a name", listing(1, "a/" + part), "each part at most 255" },
        { "30 MiB", listing(1, std::string(30u << 20, 's')), "has a search path of 31457281 bytes" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        Manifest* manifest = load("paths/project.manifest", c.text);
        const bool loads = std::string(c.logged).empty();
        EXPECT_EQ(manifest->isLoaded(), loads);
        if (loads) {
            EXPECT_EQ(log.count(), 0u) << testing::PrintToString(log.lines());
        } else {
            EXPECT_EQ(log.count(), 1u) << testing::PrintToString(log.lines());
            EXPECT_TRUE(log.contains(c.logged)) << testing::PrintToString(log.lines());
        }
    }

    // At the bound, in front of as many earlier paths, in file order.
    FileUtils* files = FileUtils::getInstance();
    ASSERT_NE(files, nullptr);
    const std::vector<std::string> before = files->getSearchPaths();
    std::vector<std::string> earlier;
    for (int i = 0; i < 50000; ++i)
        earlier.push_back("/earlier/" + std::to_string(i) + "/");
    files->setSearchPaths(earlier);
    earlier = files->getSearchPaths();
    Manifest* manifest = load("most/project.manifest", listing(Manifest::kMaxSearchPaths, "res/"));
    manifest->addSearchPathsToFront();
    const std::vector<std::string>& paths = files->getSearchPaths();
    ASSERT_EQ(paths.size(), Manifest::kMaxSearchPaths + 1 + earlier.size());
    const std::string root = dir.path() + "most/";
    for (size_t i = 0; i < Manifest::kMaxSearchPaths; ++i)
        ASSERT_EQ(paths[i], root + "res/" + std::to_string(i) + "/");
    EXPECT_EQ(paths[Manifest::kMaxSearchPaths], root);
    EXPECT_TRUE(std::equal(earlier.begin(), earlier.end(), paths.begin() + Manifest::kMaxSearchPaths + 1));
    files->setSearchPaths(before);
}

TEST_F(ManifestTest, SavedStatesReadBackAndTheFileIsIndentedByFourSpaces)
{
    Manifest* manifest = load("project.manifest", R"({"version": "5", "assets": {
        "a": {"md5": "1"},
        "b": {"md5": "2", "downloadState": "bad"},
        "c": {"md5": "3", "downloadState": 0}}})");
    manifest->setAssetDownloadState("a", State::DONE);
    manifest->setAssetDownloadState("b", State::IN_PROGRESS);
    manifest->setAssetDownloadState("c", State::DONE);
    manifest->setAssetDownloadState("unknown", State::DONE);
    EXPECT_EQ(manifest->getAssets().at("a").downloadState, 2);
    EXPECT_EQ(manifest->getAssets().count("unknown"), 0u);

    const std::string path = dir.path() + "saved.manifest";
    ASSERT_TRUE(manifest->saveToFile(path));
    const std::string text = TempDir::read(path);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.find("\n    \"version\": \"5\""), std::string::npos) << text;
    // A state of the wrong type is replaced, not doubled.
    EXPECT_EQ(text.find("\"bad\""), std::string::npos) << text;
    size_t states = 0;
    for (size_t at = text.find("downloadState"); at != std::string::npos; at = text.find("downloadState", at + 1))
        ++states;
    EXPECT_EQ(states, 3u) << text;

    Manifest* reread = load("unused", "{}");
    reread->parse(path);
    ASSERT_TRUE(reread->isLoaded());
    EXPECT_EQ(reread->getVersion(), "5");
    EXPECT_EQ(reread->getAssets().at("a").downloadState, 2);
    EXPECT_EQ(reread->getAssets().at("b").downloadState, 1);
    EXPECT_EQ(reread->getAssets().at("c").downloadState, 2);

    // A folder that does not exist: refused with a line, nothing half-written.
    LogCapture log;
    EXPECT_FALSE(manifest->saveToFile(dir.path() + "missing/saved.manifest"));
    EXPECT_GT(log.count(), 0u);
}

// Members the engine does not use are kept and saved back each on one line,
// as compact as they were kept (numbers as they were written), and read
// again unchanged, as are texts of any length; a repeated member counts once
// (the first). Saving what was read back gives the same file.
TEST_F(ManifestTest, MembersTheEngineDoesNotUseAreSavedBackAndSavingIsStable)
{
    const std::string longKey = "deep/" + std::string(300, 'k'); // lengths past one and two 7-bit groups
    const std::string longMd5(20000, 'm');
    Manifest* manifest = load("m/project.manifest",
        R"({"version": "3",
        "notes": {"text": "keep me", "list": [1, 2.5, null, true, {"x": []}]},
        "assets": {
            "a": {"md5": "1", "size": 1234, "tags": ["x", "y"], "md5": "second"},
            ")"
            + longKey + R"(": {"md5": ")" + longMd5 + R"(", "path": "p/long"}},
        "version": "repeated", "numbers": [55555050555550000000, 0e53, -0.0, 1E2], "last": "kept too"})");
    ASSERT_TRUE(manifest->isLoaded());
    EXPECT_EQ(manifest->getVersion(), "3");
    EXPECT_EQ(manifest->getAssets().at("a").md5, "1");
    EXPECT_EQ(manifest->getAssets().at(longKey).md5, longMd5);
    EXPECT_EQ(manifest->getAssets().at(longKey).path, "p/long");
    manifest->setAssetDownloadState("a", State::DONE);

    const std::string first = dir.path() + "m/first.manifest";
    ASSERT_TRUE(manifest->saveToFile(first));
    const std::string saved = TempDir::read(first);
    EXPECT_NE(saved.find("\n    \"notes\": {\"text\":\"keep me\",\"list\":[1,2.5,null,true,{\"x\":[]}]},\n"),
        std::string::npos)
        << saved.substr(0, 600);
    EXPECT_NE(saved.find("\n            \"size\": 1234,\n            \"tags\": [\"x\",\"y\"]\n"), std::string::npos)
        << saved.substr(0, 600);
    EXPECT_NE(saved.find("\"last\": \"kept too\""), std::string::npos);
    // Numbers are kept as written, not as a double prints.
    EXPECT_NE(saved.find("\"numbers\": [55555050555550000000,0e53,-0.0,1E2],\n"), std::string::npos)
        << saved.substr(saved.size() - 200);
    EXPECT_EQ(saved.find("repeated"), std::string::npos);
    EXPECT_EQ(saved.find("second"), std::string::npos);

    Manifest back(first);
    ASSERT_TRUE(back.isLoaded());
    EXPECT_EQ(back.getAssets().at("a").downloadState, 2);
    EXPECT_EQ(back.getAssets().at(longKey).md5, longMd5);
    const std::string second = dir.path() + "m/second.manifest";
    ASSERT_TRUE(back.saveToFile(second));
    EXPECT_EQ(TempDir::read(second), saved);
}

// Members nested as deep as the reader allows, in every asset and at the top
// level, are saved within a few times the size read (indenting them would
// multiply it by hundreds), and the saved file reads back the same.
TEST_F(ManifestTest, MembersNestedToTheReadersBoundSaveWithinAFewTimesTheirSize)
{
    // The asset's member sits 3 levels down (top level, "assets", the asset).
    const auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    std::string text = R"({"version":"1","deep":)" + nested(calyx::kMaxDocumentDepth - 1) + R"(,"assets":{)";
    for (int i = 0; i < 400; ++i) {
        text += (i ? ",\"a" : "\"a") + std::to_string(i) + R"(":{"md5":"x","deep":[)"
            + nested(calyx::kMaxDocumentDepth - 4) + R"(,{"k":1}]})";
    }
    text += "}}";
    Manifest* manifest = load("d/project.manifest", text);
    ASSERT_TRUE(manifest->isLoaded());
    ASSERT_EQ(manifest->getAssets().size(), 400u);
    for (size_t i = 0; i < 400; ++i)
        manifest->setAssetDownloadStateAt(i, State::DONE);

    const std::string path = dir.path() + "d/saved.manifest";
    ASSERT_TRUE(manifest->saveToFile(path));
    const std::string saved = TempDir::read(path);
    EXPECT_LT(saved.size(), 4 * text.size());
    EXPECT_LT(saved.size(), text.size() + 400 * 100); // some 100 bytes of layout and state an asset

    Manifest back(path);
    ASSERT_TRUE(back.isLoaded());
    EXPECT_EQ(back.getAssets().at("a399").downloadState, 2);
    const std::string again = dir.path() + "d/again.manifest";
    ASSERT_TRUE(back.saveToFile(again));
    EXPECT_EQ(TempDir::read(again), saved);
}

// A UTF-8 byte order mark before the JSON is skipped in every file read: a
// manifest, a version file and a manifest read in steps (as the assets manager
// reads the remote one and its records). Half a mark is no mark, and offsets
// in error lines still count from the file's start.
TEST_F(ManifestTest, AByteOrderMarkBeforeTheJsonIsSkippedInEveryFile)
{
    const std::string mark = "\xEF\xBB\xBF";
    const std::string json = R"({"version": "7", "assets": {"a": {"md5": "1"}}})";
    enum class Read { Whole, VersionFile, InSteps };
    for (Read read : { Read::Whole, Read::VersionFile, Read::InSteps }) {
        for (bool marked : { false, true }) {
            SCOPED_TRACE(testing::Message() << "reading " << static_cast<int>(read) << (marked ? ", marked" : ""));
            const std::string path = dir.write("bom/project.manifest", (marked ? mark : "") + json);
            Manifest manifest;
            if (read == Read::Whole) {
                manifest.parse(path);
            } else if (read == Read::VersionFile) {
                manifest.parseVersionFile(path);
            } else {
                ManifestReading reading(path, true);
                reading.run();
                manifest.take(reading);
            }
            EXPECT_TRUE(manifest.isVersionLoaded());
            EXPECT_EQ(manifest.isLoaded(), read != Read::VersionFile);
            EXPECT_EQ(manifest.getVersion(), "7");
            EXPECT_EQ(manifest.getAssets().size(), read == Read::VersionFile ? 0u : 1u);
        }
    }

    LogCapture log;
    EXPECT_FALSE(load("bom/half.manifest", "\xEF\xBB" + json)->isVersionLoaded());
    EXPECT_TRUE(log.contains("is not valid JSON (Invalid value. at offset 0)")) << testing::PrintToString(log.lines());
    EXPECT_FALSE(load("bom/bad.manifest", mark + "{,}")->isVersionLoaded());
    EXPECT_TRUE(log.contains("at offset 4)")) << testing::PrintToString(log.lines());
    EXPECT_FALSE(load("bom/only.manifest", mark)->isVersionLoaded());
}

// A snapshot writes the manifest as it was when taken, whatever changes
// since; a save that would pass the bound of what is read back writes
// nothing, keeps the file there and leaves no temporary file.
TEST_F(ManifestTest, SnapshotsWriteWhatWasAndNothingPastTheBound)
{
    Manifest* manifest = load("s/project.manifest", R"({"version": "1", "assets": {"a": {"md5": "1"}, "b": {}}})");
    manifest->setAssetDownloadState("a", State::IN_PROGRESS);
    std::shared_ptr<const ManifestSnapshot> snapshot = manifest->snapshot();
    manifest->setAssetDownloadState("a", State::DONE);
    manifest->parse(dir.path() + "s/missing.manifest");

    const std::string path = dir.write("s/saved.manifest", "old");
    LogCapture log;
    EXPECT_FALSE(snapshot->write(path, 40));
    EXPECT_EQ(TempDir::read(path), "old");
    EXPECT_TRUE(log.contains("would be larger than 40 bytes")) << testing::PrintToString(log.lines());
    ASSERT_TRUE(snapshot->write(path, Manifest::kMaxFileBytes));
    Manifest back(path);
    EXPECT_EQ(back.getAssets().at("a").downloadState, 1);
    EXPECT_EQ(back.getAssets().at("b").downloadState, 0);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() + "s"))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string> { "project.manifest", "saved.manifest" }));
}

TEST(ManifestPaths, OnlyRelativePathsThatStayInsideAreSafe)
{
    const struct {
        const char* path;
        bool safe;
    } cases[] = {
        { "a.png", true },
        { "src/game/a.js", true },
        { "a..b/c..", true },
        { "./a", true },
        { "", false },
        { "/etc/passwd", false },
        { "\\share\\x", false },
        { "C:/Windows/x", false },
        { "c:x", false },
        { "..", false },
        { "../a", false },
        { "a/../../b", false },
        { "a/..", false },
        { "a\\..\\..\\b", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Manifest::isSafeRelativePath(c.path), c.safe) << '"' << c.path << '"';
    EXPECT_FALSE(Manifest::isSafeRelativePath(std::string("a\0/../b", 7)));
}

} // namespace

// Keys that std::hash sends to one run of slots of a table of 4,096 (what
// a server could aim at when the table used it) are each found at their
// position, and keys not added are not.
TEST(AssetTableTest, KeysChosenToCollideAreAllFound)
{
    using calyx::extension::AssetTable;
    std::vector<std::string> keys;
    char key[32];
    for (unsigned long i = 0; keys.size() < 1500; ++i) {
        std::snprintf(key, sizeof key, "c%023lx", i);
        if ((std::hash<std::string_view> {}(std::string_view(key, 24)) & 4095) < 8)
            keys.emplace_back(key, 24);
    }
    AssetTable table;
    for (const std::string& name : keys) {
        ASSERT_EQ(table.find(name), AssetTable::npos);
        AssetTable::Entry entry;
        entry.key = table.addText(name);
        table.add(entry);
    }
    ASSERT_EQ(table.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        ASSERT_EQ(table.find(keys[i]), i) << keys[i];
    EXPECT_EQ(table.find("c" + std::string(23, 'z')), AssetTable::npos);
    EXPECT_EQ(table.find(""), AssetTable::npos);
}

// The journal of download states: batches appended in order, later records
// winning; a tail cut short or zeroed ends it at the last whole record, and
// the next append carries on from there; a journal of another manifest
// changes nothing and is started again by an append.
TEST_F(ManifestTest, StateJournalAppliesWholeRecordsOfItsOwnManifestOnly)
{
    namespace journal = calyx::extension::journal;
    const std::string path = dir.path() + "project.manifest.temp.journal";
    constexpr uint64_t kMine = 0x1234, kOther = 0x5678;
    auto applied = [&](uint64_t identity, size_t* count = nullptr) {
        std::vector<uint8_t> states(6, 0);
        const size_t records = journal::apply(path, identity, states);
        if (count)
            *count = records;
        return states;
    };
    const auto kInProgress = static_cast<uint8_t>(Manifest::AssetState::IN_PROGRESS);
    const auto kDone = static_cast<uint8_t>(Manifest::AssetState::DONE);
    EXPECT_EQ(applied(kMine), std::vector<uint8_t>(6, 0)); // none yet
    ASSERT_TRUE(journal::append(path, kMine, { { 1, kInProgress }, { 2, kInProgress } }));
    ASSERT_TRUE(journal::append(path, kMine, { { 1, kDone }, { 4, kDone } }));
    size_t count = 0;
    EXPECT_EQ(applied(kMine, &count), (std::vector<uint8_t> { 0, kDone, kInProgress, 0, kDone, 0 }));
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(applied(kOther), std::vector<uint8_t>(6, 0));

    const auto whole = std::filesystem::file_size(path);
    std::filesystem::resize_file(path, whole - 3); // the last record cut short
    EXPECT_EQ(applied(kMine), (std::vector<uint8_t> { 0, kDone, kInProgress, 0, 0, 0 }));
    ASSERT_TRUE(journal::append(path, kMine, { { 5, kDone } }));
    EXPECT_EQ(applied(kMine), (std::vector<uint8_t> { 0, kDone, kInProgress, 0, 0, kDone }));
    std::filesystem::resize_file(path, std::filesystem::file_size(path) + 16); // a tail of zeros
    ASSERT_TRUE(journal::append(path, kMine, { { 3, kDone } }));
    EXPECT_EQ(applied(kMine), (std::vector<uint8_t> { 0, kDone, kInProgress, kDone, 0, kDone }));

    // A record past the states it is applied to ends the journal there.
    ASSERT_TRUE(journal::append(path, kMine, { { 6, kDone }, { 0, kDone } }));
    EXPECT_EQ(applied(kMine), (std::vector<uint8_t> { 0, kDone, kInProgress, kDone, 0, kDone }));

    ASSERT_TRUE(journal::append(path, kOther, { { 0, kDone } }));
    EXPECT_EQ(applied(kMine), std::vector<uint8_t>(6, 0));
    EXPECT_EQ(applied(kOther), (std::vector<uint8_t> { kDone, 0, 0, 0, 0, 0 }));
}
