#include "common/QilResUpdate.h"
#include "common/CommonTestSupport.h"
#include "common/PackageDownloadRecord.h"
#include "common/PackageInstaller.h"
#include "common/PackageTestSupport.h"
#include "common/QilCommon.h"
#include "common/ScrambledFile.h"
#include "common/Sha1Digest.h"
#include "support/LogCapture.h"
#include "support/NonFiles.h"
#include "support/RawHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>

using namespace calyx;
using namespace calyx::common;
using calyx::test::CommonFixture;
using calyx::test::filesUnder;
using calyx::test::TempDir;
using calyx::test::writeZip;
namespace fs = std::filesystem;

namespace {

// The fenced block that follows "<!-- package-update: NAME -->" in `doc`.
std::string docBlock(const std::string& doc, const std::string& name)
{
    const std::string marker = "<!-- package-update: " + name + " -->\n```";
    const size_t found = doc.find(marker);
    if (found == std::string::npos)
        return "";
    const size_t start = doc.find('\n', found + marker.size()) + 1;
    return doc.substr(start, doc.find("```", start) - start);
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class QilResUpdateTest : public CommonFixture {
protected:
    QilResUpdate* update() { return QilResUpdate::getInstance(); }
    std::string version() { return loadScrambledFile(QilResUpdate::kVersionFile); }
    void setVersion(const std::string& text)
    {
        saveScrambledFile(text.data(), QilResUpdate::kVersionFile, static_cast<int32_t>(text.size()));
    }
    std::string zipPath(const std::string& name) { return writable.path() + name; }
    // Publishes a package on the local server: its version reply and zip.
    void publish(const std::string& alias, const std::string& reply, const std::string& zipName = "",
        const std::vector<test::ZipEntry>& entries = {})
    {
        serverFiles->write("package/" + alias + "_latest.json", reply);
        if (!zipName.empty()) {
            fs::create_directories(packageDir());
            ASSERT_TRUE(writeZip(packageDir() + zipName, entries));
        }
    }
    // Serves {"v": 121} for `alias` from `raw`, with `zip` answering the
    // package of 121, and names `raw` in the bundle as `serverName` (its URL
    // when empty).
    void serveRaw(test::RawHttpServer& raw, const std::string& alias, test::RawHttpServer::Handler zip,
        const std::string& serverName = "")
    {
        ASSERT_TRUE(raw.running());
        raw.route("/package/" + alias + "_latest.json", [](test::RawHttpServer::Connection& c) {
            c.write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\n{\"v\": 121}");
        });
        raw.route("/package/" + alias + "_121.zip", std::move(zip));
        writeInfo("1.2", serverName.empty() ? raw.url("") : serverName);
        setVersion("120");
        setAlias(alias);
    }
    // Runs a server check to its end: the version reply handled, and a
    // download it started finished.
    void serverCheck(const std::string& alias)
    {
        const int before = server->requestCount(packageUrl(alias + "_latest.json"));
        update()->checkServerUpdate();
        ASSERT_TRUE(pumpUntil([&] { return server->requestCount(packageUrl(alias + "_latest.json")) > before; }));
        pumpFor(std::chrono::milliseconds(300));
    }
    static std::string sha1Hex(const std::string& bytes)
    {
        unsigned char sum[20];
        Sha1Digest digest;
        digest.update(bytes.data(), bytes.size());
        digest.final(sum, sizeof sum);
        std::string hex;
        char buf[3];
        for (unsigned char b : sum) {
            std::snprintf(buf, sizeof buf, "%02x", b);
            hex += buf;
        }
        return hex;
    }
};

} // namespace

// Two launches: the first records the bundle's version, finds a newer package
// and downloads it; the second installs it before the scripts, and the
// following check finds nothing newer.
TEST_F(QilResUpdateTest, APackageIsDownloadedThenInstalledAtTheNextLaunch)
{
    setAlias("hero");
    publish("hero", R"({"v": 121})", "hero_121.zip", { { "main.js", "updated" }, { "res/", "" } });

    serverCheck("hero");
    EXPECT_EQ(loadScrambledFile(QilResUpdate::kAliasFile), "hero");
    ASSERT_TRUE(pumpUntil([&] { return version() == "121"; })) << version();
    EXPECT_TRUE(fs::is_regular_file(zipPath("hero_121.zip")));
    EXPECT_FALSE(fs::exists(writable.path() + "update/main.js")) << "installed only at the next launch";
    EXPECT_FALSE(fs::exists(zipPath(PackageDownloadRecord::kFileName))) << "the download's end is recorded";

    EXPECT_TRUE(update()->checkLocalUpdate());
    EXPECT_EQ(TempDir::read(writable.path() + "update/main.js"), "updated");
    EXPECT_FALSE(fs::exists(zipPath("hero_121.zip")));
    EXPECT_FALSE(update()->checkLocalUpdate()) << "nothing waits any more";

    serverCheck("hero");
    EXPECT_EQ(server->requestCount(packageUrl("hero_121.zip")), 1);
    EXPECT_EQ(version(), "121");
}

// The newest version as the server sends it, against an installed 120.
TEST_F(QilResUpdateTest, VersionRepliesDecideWhetherToDownload)
{
    struct Case {
        const char* alias;
        const char* reply;
        const char* zip; // the zip a download fetches; "" for none
        const char* recorded; // the version recorded afterwards
    };
    const Case cases[] = {
        { "num", R"({"v": 121})", "num_121.zip", "121" },
        { "text", R"({"v": "121"})", "text_121.zip", "121" },
        { "same", R"({"v": 120})", "", "120" },
        { "older", R"({"v": 119})", "", "120" },
        { "fraction", R"({"v": 1.9})", "", "120" },
        { "missing", R"({"w": 500})", "", "120" },
        { "words", R"({"v": "new"})", "", "120" },
        { "huge", R"({"v": "99999999999"})", "", "120" },
        { "hugenum", R"({"v": 1e300})", "", "120" },
        { "notjson", "<html>", "", "120" },
        { "array", "[121]", "", "120" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alias);
        setVersion("120");
        setAlias(c.alias);
        publish(c.alias, c.reply, c.zip, { { "a.txt", "a" } });
        serverCheck(c.alias);
        if (*c.zip) {
            ASSERT_TRUE(pumpUntil([&] { return version() == c.recorded; }));
        }
        EXPECT_EQ(version(), c.recorded);
        EXPECT_EQ(fs::exists(zipPath(std::string(c.alias) + "_121.zip")), *c.zip != '\0');
    }
    int parsed = -5;
    EXPECT_TRUE(QilResUpdate::parseVersion("1.9000000000000000", &parsed));
    EXPECT_EQ(parsed, 1);
    EXPECT_TRUE(QilResUpdate::parseVersion("-3", &parsed));
    EXPECT_EQ(parsed, -3);
}

// A digest in the version reply is checked before the version is recorded: a
// package that does not match is thrown away and the installed one stays.
TEST_F(QilResUpdateTest, APackageThatFailsItsDigestIsThrownAway)
{
    setVersion("120");
    setAlias("signed");
    publish("signed", "{}", "signed_121.zip", { { "main.js", "new" } });
    const std::string digest = sha1Hex(TempDir::read(packageDir() + "signed_121.zip"));
    std::string wrong = digest;
    wrong[0] = wrong[0] == '0' ? '1' : '0';

    publish("signed", R"({"v": 121, "sha1": ")" + wrong + "\"}");
    serverCheck("signed");
    ASSERT_TRUE(pumpUntil([&] { return server->requestCount(packageUrl("signed_121.zip")) == 1; }));
    pumpFor(std::chrono::milliseconds(300));
    EXPECT_EQ(version(), "120");
    EXPECT_FALSE(fs::exists(zipPath("signed_121.zip")));
    EXPECT_FALSE(update()->checkLocalUpdate());

    publish("signed", R"({"v": 121, "sha1": ")" + digest + "\"}");
    serverCheck("signed");
    ASSERT_TRUE(pumpUntil([&] { return version() == "121"; }));
    EXPECT_TRUE(update()->checkLocalUpdate());
    EXPECT_EQ(TempDir::read(writable.path() + "update/main.js"), "new");
}

// A package answer that never says its length and goes on far past the
// bound (the one installs have; small here) is stopped there: the server sees
// the client go, neither the zip nor its partial file is left, and the
// version stays as it was, so the next launch asks again.
TEST_F(QilResUpdateTest, AnEndlessPackageDownloadStopsAtTheUnpackBoundAndLeavesNoFile)
{
    test::RawHttpServer raw;
    serveRaw(raw, "endless", [](test::RawHttpServer::Connection& c) {
        c.write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n") && c.writeFiller(64 << 20);
    });
    struct UsualLimits {
        ~UsualLimits() { PackageInstaller::setUnpackLimitsForTesting(0, 0); }
    } usualLimits;
    PackageInstaller::setUnpackLimitsForTesting(65536, 0);

    test::LogCapture log;
    update()->checkServerUpdate();
    ASSERT_TRUE(pumpUntil([&] { return log.contains("larger than 65536 bytes") || version() != "120"; }));
    pumpFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(pumpUntil([&] { return raw.clientGoneCount("/package/endless_121.zip") == 1; }));
    EXPECT_EQ(version(), "120");
    EXPECT_FALSE(fs::exists(zipPath("endless_121.zip")));
    EXPECT_FALSE(fs::exists(zipPath("endless_121.zip.temp")));
    EXPECT_FALSE(update()->checkLocalUpdate());
}

// Without an answer from the server, a zip of the recorded version still
// lying in the writable path is installed.
TEST_F(QilResUpdateTest, AFailedVersionCheckInstallsALeftoverZipOfTheRecordedVersion)
{
    setVersion("120");
    setAlias("gone"); // no reply published: 404
    ASSERT_TRUE(writeZip(zipPath("gone_120.zip"), { { "a.txt", "left over" } }));
    serverCheck("gone");
    ASSERT_TRUE(pumpUntil([&] { return !fs::exists(zipPath("gone_120.zip")); }));
    EXPECT_EQ(TempDir::read(writable.path() + "update/a.txt"), "left over");
    EXPECT_EQ(version(), "120");
}

// A package that cannot be installed records version 0, so that the next
// check downloads the newest again; the zip goes and the installed files stay.
TEST_F(QilResUpdateTest, AFailedInstallRecordsVersionZero)
{
    writable.write("update/main.js", "installed");
    const std::string alias = "bad";
    saveScrambledFile(alias.data(), QilResUpdate::kAliasFile, 3);
    setVersion("130");
    ASSERT_TRUE(writeZip(zipPath("bad_130.zip"), { { "main.js", "evil" }, { "../escape.js", "x" } }));
    EXPECT_TRUE(update()->checkLocalUpdate());
    EXPECT_EQ(version(), std::string("0\0", 2));
    EXPECT_EQ(update()->getLocalVersion(), 0);
    EXPECT_FALSE(fs::exists(zipPath("bad_130.zip")));
    EXPECT_EQ(
        filesUnder(writable.path() + "update"), (std::map<std::string, std::string> { { "main.js", "installed" } }));
    EXPECT_FALSE(fs::exists(writable.path() + "escape.js"));

    // No alias recorded: nothing is looked for.
    saveScrambledFile("", QilResUpdate::kAliasFile, 0);
    setVersion("131");
    ASSERT_TRUE(writeZip(zipPath("_131.zip"), { { "x", "x" } }));
    EXPECT_FALSE(update()->checkLocalUpdate());
    EXPECT_TRUE(fs::exists(zipPath("_131.zip")));
}

TEST_F(QilResUpdateTest, TheFirstLocalVersionComesFromTheBundle)
{
    const std::pair<const char*, int> cases[]
        = { { "1.2", 120 }, { "2", 200 }, { "1.2.3", 120 }, { "1.15", 114 }, { "", 0 } };
    for (const auto& [bundleVersion, expected] : cases) {
        SCOPED_TRACE(bundleVersion);
        fs::remove(writable.path() + QilResUpdate::kVersionFile);
        writeInfo(bundleVersion);
        FileUtils::getInstance()->purgeCachedEntries();
        EXPECT_EQ(update()->getLocalVersion(), expected);
        EXPECT_EQ(version(), std::to_string(expected)) << "recorded";
    }
}

// A server version that is not newer downloads nothing and says why, with
// where the installed version comes from in each state: the bundle ("1" is
// 100, so a server's 2 is older), an installed package, a package that waits
// to be installed, a package that failed to install (version 0), and a
// version an earlier bundle recorded.
TEST_F(QilResUpdateTest, AServerVersionThatIsNotNewerSaysWhereTheInstalledVersionComesFrom)
{
    struct Case {
        const char* alias;
        const char* bundle; // "CFBundleVersion"
        std::string recorded; // "NoIsrev.o" before the check; "" for none
        bool installed; // a package lies in "update/"
        const char* reply;
        std::string said; // "" for no line
    };
    const std::string w = writable.path();
    const std::string tail = "; no package is downloaded";
    const Case cases[] = {
        { "two", "1", "", false, R"({"v": 2})",
            "QilResUpdate: the server's version 2 is not newer than the installed version 100 (a bundle that "
            "installed no package counts its CFBundleVersion \"1\" times 100)"
                + tail },
        { "same", "1", "", false, R"({"v": 100})",
            "the server's version 100 is not newer than the installed version 100 (a bundle that installed no "
            "package counts its CFBundleVersion \"1\" times 100)" },
        { "newer", "1", "", false, R"({"v": 101})", "" },
        { "package", "1", "121", true, R"({"v": 121})",
            "the server's version 121 is not newer than the installed version 121 (the version of the package "
            "installed last, in "
                + w + "update/)" + tail },
        { "waiting", "1", "121", false, R"({"v": 120})",
            "the installed version 121 (the version of the package downloaded last, waiting_121.zip, not installed "
            "yet)" },
        { "refused", "1", std::string("0", 2), true, R"({"v": 0})",
            "the server's version 0 is not newer than the installed version 0 (the last package could not be "
            "installed, which records version 0 so that the newest is downloaded again)"
                + tail },
        { "nov", "1", std::string("0", 2), false, R"({"version": 5})",
            "the server's version 0 (its answer has no \"v\", which counts as 0) is not newer than the installed "
            "version 0 (the last package could not be installed" },
        { "words", "1.2", "", false, R"({"v": "new"})",
            "the server's version 0 (its \"v\" \"new\" starts with no digit, which counts as 0) is not newer than "
            "the installed version 120 (a bundle" },
        { "earlier", "2", "100", false, R"({"v": 100})",
            "the installed version 100 (recorded in \"NoIsrev.o\" by an earlier run; this bundle's CFBundleVersion "
            "\"2\" counts as 200 only where nothing is recorded)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alias);
        fs::remove_all(w + "update");
        fs::remove(w + QilResUpdate::kVersionFile);
        if (!c.recorded.empty())
            setVersion(c.recorded);
        if (c.installed)
            writable.write("update/main.js", "installed");
        writeInfo(c.bundle);
        setAlias(c.alias);
        publish(c.alias, c.reply, std::string(c.alias) + "_101.zip", { { "a.txt", "a" } });
        if (std::string(c.alias) == "waiting") {
            ASSERT_TRUE(writeZip(zipPath("waiting_121.zip"), { { "a.txt", "a" } }));
        }
        test::LogCapture logs;
        serverCheck(c.alias);
        EXPECT_EQ(logs.contains("is not newer"), !c.said.empty());
        if (!c.said.empty()) {
            EXPECT_TRUE(logs.contains(c.said)) << c.said;
        }
    }
}

// Each package download says in one line what came of it: the URL, and the
// size and where it goes, or the HTTP status or network error; a failed
// version check names its URL and status as well.
TEST_F(QilResUpdateTest, DownloadsAndVersionChecksSayWhatCameOfThem)
{
    const std::string w = writable.path();
    setVersion("120");

    setAlias("fetched");
    publish("fetched", R"({"v": 121})", "fetched_121.zip", { { "main.js", "updated" } });
    const auto size = fs::file_size(packageDir() + "fetched_121.zip");
    test::LogCapture logs;
    serverCheck("fetched");
    ASSERT_TRUE(pumpUntil([&] { return logs.contains("downloaded the package"); }));
    EXPECT_TRUE(logs.contains("QilResUpdate: downloaded the package " + server->url("/package/fetched_121.zip") + " ("
        + std::to_string(size) + " bytes) to " + w + "fetched_121.zip; version 121 is recorded and the next launch "
        + "installs it into " + w + "update/"));
    logs.clear();
    EXPECT_TRUE(update()->checkLocalUpdate());
    EXPECT_TRUE(logs.contains("QilResUpdate: installed the package " + w + "fetched_121.zip into " + w + "update/"));

    setAlias("nozip");
    publish("nozip", R"({"v": 122})");
    logs.clear();
    serverCheck("nozip");
    ASSERT_TRUE(pumpUntil([&] { return logs.contains("QilResUpdate: the package download"); }));
    EXPECT_TRUE(logs.contains("QilResUpdate: the package download " + server->url("/package/nozip_122.zip")
        + " failed: the server answered HTTP status 404; nothing is recorded, the next launch asks again"));
    EXPECT_EQ(version(), "121");
    EXPECT_FALSE(fs::exists(zipPath(PackageDownloadRecord::kFileName)));

    setAlias("nocheck"); // no reply published
    logs.clear();
    serverCheck("nocheck");
    EXPECT_TRUE(logs.contains("QilResUpdate: the version check " + server->url("/package/nocheck_latest.json")
        + " failed: the server answered HTTP status 404; no package is downloaded"));
    EXPECT_EQ(version(), "121");
}

// A package transfer that breaks off is a network error, named as such; a
// server named without "http://" is reached over HTTP all the same.
TEST_F(QilResUpdateTest, ABrokenPackageTransferIsNamed)
{
    test::RawHttpServer raw;
    const std::string bareHost = raw.url("").substr(std::string("http://").size());
    serveRaw(
        raw, "cut",
        [](test::RawHttpServer::Connection& c) {
            c.write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\nPK");
        },
        bareHost);
    EXPECT_EQ(QilResUpdate::serverBase(), raw.url(""));
    test::LogCapture logs;
    update()->checkServerUpdate();
    // The downloader says its own line first.
    ASSERT_TRUE(pumpUntil([&] { return logs.contains("QilResUpdate: the package download"); }));
    EXPECT_TRUE(logs.contains("QilResUpdate: the package download " + raw.url("/package/cut_121.zip")
        + " failed: transfer closed with 998 bytes remaining to read (curl error 18); nothing is recorded, the next "
          "launch asks again"));
    EXPECT_EQ(version(), "120");
    EXPECT_FALSE(fs::exists(zipPath("cut_121.zip")));
}

// The set-up of docs/package-update.md as printed there: its Info.plist
// (with this test's server in place of its address), its main.js's
// qil.getConfig, its server's answer and its package's entries give the log
// lines it shows for the first two launches.
TEST_F(QilResUpdateTest, TheDocumentedSetUpWorksAsPrinted)
{
    const std::string doc = TempDir::read(CALYX_SOURCE_DIR "/docs/package-update.md");
    const std::string docServer = "http://127.0.0.1:8765";
    const std::string docWritable = "/tmp/hero-state/";
    const auto here = [&](const std::string& text) {
        return replaceAll(replaceAll(text, docServer, server->url("")), docWritable, writable.path());
    };

    const std::string info = docBlock(doc, "Info.plist");
    ASSERT_NE(info.find("<string>" + docServer + "</string>"), std::string::npos) << info;
    bundle.write("Info.plist", here(info));
    FileUtils::getInstance()->purgeCachedEntries();

    const std::string mainJs = docBlock(doc, "main.js");
    const size_t from = mainJs.find("qil.getConfig = ");
    const size_t to = mainJs.find("\n};\n", from);
    ASSERT_NE(to, std::string::npos) << mainJs;
    run(mainJs.substr(from, to + 3 - from));

    std::smatch answer;
    const std::string package = docBlock(doc, "package");
    ASSERT_TRUE(
        std::regex_search(package, answer, std::regex("echo '(.*)' > /tmp/hero-server/package/hero_latest.json")))
        << package;
    std::vector<test::ZipEntry> entries;
    std::istringstream listing(docBlock(doc, "listing"));
    std::string line;
    std::getline(listing, line); // the heading
    while (listing >> line) {
        entries.push_back({ line, line.back() == '/' ? "" : "from the package: " + line });
        std::getline(listing, line);
    }
    ASSERT_EQ(entries.size(), 3u);
    publish("hero", answer[1], "hero_121.zip", entries);
    const std::string size = std::to_string(fs::file_size(packageDir() + "hero_121.zip"));

    test::LogCapture logs;
    const auto expectPrinted = [&](const std::string& block) {
        std::istringstream lines(docBlock(doc, block));
        int checked = 0;
        for (std::string printed; std::getline(lines, printed);) {
            const size_t at = printed.find("QilResUpdate: ");
            if (at == std::string::npos)
                continue;
            const std::string want
                = std::regex_replace(here(printed.substr(at)), std::regex("\\(\\d+ bytes\\)"), "(" + size + " bytes)");
            EXPECT_TRUE(logs.contains(want)) << want;
            ++checked;
        }
        EXPECT_GT(checked, 0) << block;
    };
    serverCheck("hero");
    ASSERT_TRUE(pumpUntil([&] { return version() == "121"; }));
    expectPrinted("first launch");

    logs.clear();
    EXPECT_TRUE(update()->checkLocalUpdate());
    serverCheck("hero");
    expectPrinted("second launch");
    EXPECT_EQ(filesUnder(writable.path() + "update"),
        (std::map<std::string, std::string> { { "greeting.txt", "from the package: greeting.txt" },
            { "src/level.js", "from the package: src/level.js" } }));
}

// No alias from the scripts: no request at all.
TEST_F(QilResUpdateTest, NoAliasAsksNothing)
{
    run("delete qil.getConfig;");
    const int before = server->requestCount(packageUrl("_latest.json"));
    update()->checkServerUpdate();
    pumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(server->requestCount(packageUrl("_latest.json")), before);
}

// A bundle that names no package server looks for no update: there is no
// built-in address to fall back on. The alias the scripts give is recorded
// all the same, so that the next launch installs that alias's package.
TEST_F(QilResUpdateTest, NoServerInTheBundleAsksNothing)
{
    saveScrambledFile("stale", QilResUpdate::kAliasFile, 5);
    setAlias("quiet");
    bundle.write("Info.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
        "<key>CFBundleVersion</key><string>1.2</string>\n</dict></plist>\n");
    test::LogCapture logs;
    const int before = server->requestCount(packageUrl("quiet_latest.json"));
    update()->checkServerUpdate();
    pumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(server->requestCount(packageUrl("quiet_latest.json")), before);
    EXPECT_EQ(loadScrambledFile(QilResUpdate::kAliasFile), "quiet");
    bool said = false;
    for (const std::string& line : logs.lines())
        said = said || line.find("names no \"QilPackageServer\"") != std::string::npos;
    EXPECT_TRUE(said);
}

// What a run that ended during its package download left, as the next launch
// finds it beside the download's record: a zip that came whole is recorded
// and installed, a zip that fails the server's digest and a partial file are
// removed, a damaged zip fails as any install does, and a record that is no
// record or names a file outside the writable folder is refused. Each says
// so in a line, and the record goes.
TEST_F(QilResUpdateTest, ADownloadAnEarlierRunDidNotSeeEndIsSettledAtLaunch)
{
    TempDir made;
    ASSERT_TRUE(writeZip(made.path() + "hero_121.zip", { { "main.js", "new" } }));
    const std::string whole = TempDir::read(made.path() + "hero_121.zip");
    const std::string digest = sha1Hex(whole);
    const std::string wrong = sha1Hex(whole + "x");
    const std::string url = "http://127.0.0.1:9/package/hero_121.zip";
    const auto record = [&](const std::string& alias, const std::string& version, const std::string& sha1) {
        return R"({"alias":")" + alias + R"(","version":)" + version + R"(,"sha1":")" + sha1 + R"(","url":")" + url
            + "\"}\n";
    };
    const std::string w = writable.path();
    const std::string failed("0", 2);
    struct Case {
        const char* what;
        std::string record; // the record file's bytes
        std::string zip; // at "hero_121.zip"; "" for none
        std::string temp; // at "hero_121.zip.temp"; "" for none
        bool tried; // checkLocalUpdate's answer: a zip was taken up
        const char* installed; // "update/main.js" afterwards; "" for none
        std::string version; // "NoIsrev.o" afterwards
        bool zipStays;
        std::string said;
    };
    const Case cases[] = {
        { "whole", record("hero", "121", ""), whole, "", true, "new", "121", false,
            "QilResUpdate: the package " + w
                + "hero_121.zip was downloaded whole by a run that ended before recording it; version 121 is "
                  "recorded and the package is installed now" },
        { "whole, its digest matches, a part of a later attempt beside it", record("hero", "121", digest), whole,
            whole.substr(0, 7), true, "new", "121", false,
            "QilResUpdate: installed the package " + w + "hero_121.zip into " + w + "update/" },
        { "its digest differs", record("hero", "121", wrong), whole, "", false, "", "120", false,
            "QilResUpdate: the package " + w
                + "hero_121.zip, downloaded by a run that ended before checking it, does not match its digest; it is "
                  "thrown away and the next server check downloads it again" },
        { "cut short", record("hero", "121", digest), "", whole.substr(0, whole.size() / 2), false, "", "120", false,
            "QilResUpdate: the download of " + url
                + " did not finish before the run that started it ended; its partial file " + w
                + "hero_121.zip.temp is removed; nothing is installed and the next server check downloads it again" },
        { "never begun", record("hero", "121", ""), "", "", false, "", "120", false,
            "QilResUpdate: the download of " + url
                + " did not finish before the run that started it ended; nothing is installed" },
        { "damaged", record("hero", "121", ""), whole.substr(0, whole.size() / 2), "", true, "", failed, false,
            "PackageInstaller: " + w + "hero_121.zip is not a readable zip archive" },
        { "cut record", record("hero", "121", "").substr(0, 20), whole, "", false, "", "120", true,
            "QilResUpdate: " + w
                + "PackageDownload.json is no record of a package download (it is not a JSON object)" },
        { "zero byte", std::string("{\"alias\":\"hero\"}\0{}", 18), whole, "", false, "", "120", true,
            "(it is not a JSON object)" },
        { "no version", R"({"alias":"hero","sha1":"","url":""})", whole, "", false, "", "120", true,
            "(it lacks a member" },
        { "huge version", record("hero", "4294967417", ""), whole, "", false, "", "120", true,
            "(its version is not a whole number of 32 bits)" },
        { "bad digest", record("hero", "121", "xyz"), whole, "", false, "", "120", true,
            "(its \"sha1\" is not a SHA-1 in hexadecimal)" },
        { "outside", record("../hero", "121", ""), "", "", false, "", "120", false,
            "QilResUpdate::checkLocalUpdate: the file name \"../hero_121.zip\" (15 bytes) is not a name inside the "
            "writable folder; refused" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(w + "update");
        fs::remove(zipPath("hero_121.zip"));
        setVersion("120");
        saveScrambledFile("hero", QilResUpdate::kAliasFile, 4);
        writable.write(PackageDownloadRecord::kFileName, c.record);
        if (!c.zip.empty())
            writable.write("hero_121.zip", c.zip);
        if (!c.temp.empty())
            writable.write("hero_121.zip.temp", c.temp);

        test::LogCapture logs;
        EXPECT_EQ(update()->checkLocalUpdate(), c.tried);
        EXPECT_TRUE(logs.contains(c.said)) << c.said;
        EXPECT_EQ(TempDir::read(w + "update/main.js"), c.installed);
        EXPECT_EQ(version(), c.version);
        EXPECT_EQ(fs::exists(zipPath("hero_121.zip")), c.zipStays);
        EXPECT_FALSE(fs::exists(zipPath("hero_121.zip.temp")));
        EXPECT_FALSE(fs::exists(zipPath(PackageDownloadRecord::kFileName)));
    }
}

// Anything but a regular file at the download's record or at the package
// zip the launch installs: never opened or waited on (the launch goes on),
// moved aside with one line, nothing installed. A failed install records
// version 0, so that the next server check downloads the package again.
TEST_F(QilResUpdateTest, NoFileAtThePackageNamesHoldsTheLaunchUp)
{
    const std::string w = writable.path();
    for (const test::NonFile& thing : test::kNonFiles) {
        for (const std::string name : { PackageDownloadRecord::kFileName, "hero_121.zip" }) {
            SCOPED_TRACE(name + " is " + thing.kind);
            fs::remove_all(w + "update");
            fs::remove_all(w + name + ".unreadable");
            setVersion("121");
            saveScrambledFile("hero", QilResUpdate::kAliasFile, 4);
            ASSERT_TRUE(thing.make(w + name));
            test::LogCapture logs;
            update()->checkLocalUpdate();
            const std::string who = name == "hero_121.zip" ? "PackageInstaller" : "QilResUpdate";
            const std::string then = name == "hero_121.zip" ? "nothing is installed" : "nothing is installed from it";
            EXPECT_TRUE(logs.contains(who + ": " + w + name + " is " + thing.kind + ", not a regular file; moved to "
                + w + name + ".unreadable, " + then));
            EXPECT_TRUE(test::standsAt(w + name + ".unreadable"));
            EXPECT_FALSE(test::standsAt(w + name));
            EXPECT_FALSE(fs::exists(w + "update"));
            EXPECT_EQ(version(), name == "hero_121.zip" ? std::string("0", 2) : "121");
        }
    }
}

// A check of local updates while this run's own download is under way (the
// scripts may ask for one) leaves the download, its partial file and its
// record alone; the download then ends and is recorded as usual.
TEST_F(QilResUpdateTest, ALocalCheckWhileTheDownloadRunsLeavesItAlone)
{
    TempDir made;
    ASSERT_TRUE(writeZip(made.path() + "held_121.zip", { { "main.js", "held" } }));
    test::RawHttpServer raw;
    test::HeldZip held(TempDir::read(made.path() + "held_121.zip"));
    serveRaw(raw, "held", held.handler());
    const std::string temp = zipPath("held_121.zip.temp");
    update()->checkServerUpdate();
    ASSERT_TRUE(pumpUntil([&] { return held.halfSent() && fs::exists(temp); }));

    EXPECT_FALSE(update()->checkLocalUpdate());
    EXPECT_TRUE(fs::exists(temp));
    EXPECT_TRUE(fs::exists(zipPath(PackageDownloadRecord::kFileName)));

    held.release();
    ASSERT_TRUE(pumpUntil([&] { return version() == "121"; }));
    EXPECT_FALSE(fs::exists(zipPath(PackageDownloadRecord::kFileName)));
    EXPECT_TRUE(update()->checkLocalUpdate());
    EXPECT_EQ(TempDir::read(writable.path() + "update/main.js"), "held");
}

// An alias whose package zip would lie outside the writable folder is refused
// before the version check: no connection reaches the server. The last,
// safe alias does reach it, which shows the server would have seen one.
TEST_F(QilResUpdateTest, AnAliasOutsideTheWritableFolderAsksTheServerNothing)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { listener };
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    writeInfo("1.2", "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));

    // As the scripts' single-quoted text: "\\\\" is one backslash.
    const std::pair<const char*, bool> cases[] = {
        { "../x", false },
        { "a/../../x", false },
        { "..\\\\x", false },
        { "/tmp/x", false },
        { "C:x", false },
        { "hero", true },
    };
    for (const auto& [alias, reached] : cases) {
        SCOPED_TRACE(alias);
        setAlias(alias);
        test::LogCapture logs;
        update()->checkServerUpdate();
        pumpFor(std::chrono::milliseconds(300));
        pollfd waiting { listener, POLLIN, 0 };
        EXPECT_EQ(::poll(&waiting, 1, reached ? 30000 : 0), reached ? 1 : 0);
        EXPECT_EQ(logs.contains("would name package files outside the writable folder"), !reached);
        if (reached) {
            ::close(::accept(listener, nullptr, nullptr));
            pumpFor(std::chrono::milliseconds(300));
        }
    }
}
