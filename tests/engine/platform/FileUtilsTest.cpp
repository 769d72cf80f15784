/*
 * Tests the engine's file lookup and file access layer against real temporary folders. A bundle
 * folder and a writable folder are installed as storage paths, and a fresh shared FileUtils
 * instance is built over them for every case. Each case is a named lambda in kCases, run by one
 * parameterised test that first builds a Files fixture, so search paths, caches and folders start
 * over for each case. The cases cover search path and resolution order, the full-path cache and
 * its purge, lookup dictionaries, whole-file and zip-entry reads, including cut or tampered
 * archives, and creating, removing and renaming folders and files. Two further tests reach
 * protected joins of the Apple backend through a subclass and check how storage paths are
 * normalised.
 */
#include "engine/platform/files/FileUtils.h"
#include "engine/platform/files/FileUtilsApple.h"
#include "engine/platform/files/StoragePaths.h"
#include "engine/platform/xml/PlistWriter.h"

#include "support/LogCapture.h"
#include "support/NonFiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using calyx::FileUtils;
using calyx::Value;
using calyx::ValueMap;
using calyx::test::LogCapture;
using calyx::test::TempDir;

namespace {
namespace fileutils_test {

// Uses stat, which follows symbolic links, so a link to a folder counts as a folder here.
bool isDir(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Uses lstat, so a symbolic link counts by itself whether or not its target exists; the removal
// case relies on this to see that a link itself is gone.
bool exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// Builds a zip archive with one deflated entry per (name, bytes) pair.
void writeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
    // APPEND_STATUS_CREATE makes a new archive file rather than adding to one.
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, bytes] : entries) {
        // Zeroed info gives every entry a zero timestamp and zero attributes.
        zip_fileinfo info {};
        // Entries are deflated at the default level, so reading them back goes through
        // decompression and its size and checksum checks.
        ASSERT_EQ(zipOpenNewFileInZip(
                      zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION),
            ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

// A bundle folder and a writable folder set as the storage paths, with a
// fresh shared instance over them.
class Files {
public:
    // Storage paths are set before the old instance is destroyed and a new one fetched, so the new
    // instance is built over this case's folders and not over ones left by an earlier case.
    Files()
    {
        calyx::platform::setStoragePaths({ bundle.path(), writable.path() });
        FileUtils::destroyInstance();
        fu = FileUtils::getInstance();
    }
    // The instance goes before the paths are cleared, and both go before the member TempDirs are
    // destroyed after this body.
    ~Files()
    {
        FileUtils::destroyInstance();
        calyx::platform::setStoragePaths({});
    }

    // Returns the entry's bytes, or the text "<null>" when nothing is returned; the caller owns
    // the buffer and releases it with std::free. On a null result size keeps whatever the call
    // wrote, which the cases check.
    std::string zipEntry(const std::string& zip, const std::string& entry, ssize_t* size)
    {
        unsigned char* bytes = fu->getFileDataFromZip(zip, entry, size);
        if (!bytes)
            return "<null>";
        // The length comes from size, so NUL bytes inside the entry are kept.
        std::string out(reinterpret_cast<char*>(bytes), static_cast<size_t>(*size));
        std::free(bytes);
        return out;
    }

    TempDir bundle;
    TempDir writable;
    FileUtils* fu = nullptr;
};

// name becomes the test's name suffix through the generator at the instantiation and is what
// PrintTo shows.
struct Case {
    const char* name;
    std::function<void(Files&)> run;
};

// Lets gtest print a parameter by its name instead of dumping the bytes of the std::function.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

const std::vector<Case> kCases = {
    { "EmptyAndAbsoluteNames",
        [](Files& f) {
            // An empty name resolves to empty; a missing absolute path comes back unchanged.
            EXPECT_EQ(f.fu->fullPathForFilename(""), "");
            EXPECT_EQ(f.fu->fullPathForFilename("/no/such/file.png"), "/no/such/file.png");
            EXPECT_FALSE(f.fu->isAbsolutePath(""));
            EXPECT_TRUE(f.fu->isAbsolutePath("/x"));
        } },
    { "SearchPathsOuterResolutionsInner",
        [](Files& f) {
            f.bundle.write("res/img/a.png", "res");
            f.bundle.write("res/img/hd/a.png", "res-hd");
            f.bundle.write("up/img/a.png", "up");
            f.bundle.write("root.png", "root");
            f.fu->setSearchPaths({ "up", "res" });
            f.fu->setSearchResolutionsOrder({ "hd" });
            // up/ holds no hd form but its plain form comes before res/'s hd form.
            EXPECT_EQ(f.fu->fullPathForFilename("img/a.png"), f.bundle.path() + "up/img/a.png");
            f.fu->setSearchPaths({ "res", "up" });
            // With res/ first, its hd/ form is found before its plain form and before anything in
            // up/, so resolutions are tried within each search path.
            EXPECT_EQ(f.fu->fullPathForFilename("img/a.png"), f.bundle.path() + "res/img/hd/a.png");
            // The bundle root stays searched last.
            EXPECT_EQ(f.fu->fullPathForFilename("root.png"), f.bundle.path() + "root.png");
        } },
    { "MissIsNotCachedAndFoundAfterAddSearchPath",
        [](Files& f) {
            // A miss returns the name as given.
            EXPECT_EQ(f.fu->fullPathForFilename("late.png"), "late.png");
            EXPECT_FALSE(f.fu->isFileExist("late.png"));
            f.writable.write("extra/late.png", "x");
            f.fu->addSearchPath(f.writable.path() + "extra");
            // Because the miss was not cached, the path added afterwards is searched and the file
            // found.
            EXPECT_EQ(f.fu->fullPathForFilename("late.png"), f.writable.path() + "extra/late.png");
            EXPECT_TRUE(f.fu->isFileExist("late.png"));
        } },
    { "CachedAnswerSurvivesAddSearchPathUntilPurge",
        [](Files& f) {
            f.bundle.write("a.png", "root");
            f.writable.write("update/a.png", "new");
            // This first answer is cached.
            EXPECT_EQ(f.fu->fullPathForFilename("a.png"), f.bundle.path() + "a.png");
            f.fu->addSearchPath(f.writable.path() + "update/", true);
            EXPECT_EQ(f.fu->getSearchPaths().front(), f.writable.path() + "update/");
            // Adding a path at the front leaves the cached answer in place.
            EXPECT_EQ(f.fu->fullPathForFilename("a.png"), f.bundle.path() + "a.png");
            f.fu->purgeCachedEntries();
            EXPECT_EQ(f.fu->fullPathForFilename("a.png"), f.writable.path() + "update/a.png");
        } },
    { "AddedSearchPathsKeepTheirOrder",
        [](Files& f) {
            f.bundle.write("f1/x.png", "1");
            f.bundle.write("f2/x.png", "2");
            f.bundle.write("f3/d/y.png", "3");
            // The list becomes m/ then the bundle root "". Front additions go before all, others
            // after the root: f1 gives f1/ m/ "" , e1 gives f1/ m/ "" e1/, f2 gives f2/ f1/ m/ ""
            // e1/.
            f.fu->setSearchPaths({ "m" });
            f.fu->addSearchPath("f1", true);
            f.fu->addSearchPath("e1");
            f.fu->addSearchPath("f2", true);
            EXPECT_EQ(f.fu->fullPathForFilename("x.png"), f.bundle.path() + "f2/x.png");
            f.fu->addSearchPath("f3", true);
            f.fu->addSearchPath("e2");
            EXPECT_TRUE(f.fu->isDirectoryExist("d"));
            // The folder answer is cached under its bare name as the search path joined to it,
            // without the bundle root prefix.
            EXPECT_EQ(f.fu->getFullPathCache().at("d"), "f3/d");
            f.fu->addSearchPath("f4", true);
            EXPECT_EQ(f.fu->getSearchPaths(),
                (std::vector<std::string> { "f4/", "f3/", "f2/", "f1/", "m/", "", "e1/", "e2/" }));
            // Replacing the list drops every path added before.
            f.fu->addSearchPath("f5", true);
            f.fu->setSearchPaths({ "n" });
            // setSearchPaths replaces the whole list, front additions included, and the root "" is
            // appended again.
            EXPECT_EQ(f.fu->getSearchPaths(), (std::vector<std::string> { "n/", "" }));
        } },
    { "SearchListsNormalised",
        [](Files& f) {
            f.fu->setSearchPaths({ "a", "/abs" });
            // Each entry gains a trailing slash, absolute entries stay absolute, and the root ""
            // is appended last.
            EXPECT_EQ(f.fu->getSearchPaths(), (std::vector<std::string> { "a/", "/abs/", "" }));
            f.fu->setSearchPaths({ "" });
            // A given "" is not added a second time.
            EXPECT_EQ(f.fu->getSearchPaths(), (std::vector<std::string> { "" }));
            f.fu->setSearchResolutionsOrder({ "hd" });
            EXPECT_EQ(f.fu->getSearchResolutionsOrder(), (std::vector<std::string> { "hd/", "" }));
            f.fu->setSearchResolutionsOrder({ "", "hd" });
            // "" already present keeps its place and is not appended again.
            EXPECT_EQ(f.fu->getSearchResolutionsOrder(), (std::vector<std::string> { "", "hd/" }));
            f.fu->addSearchResolutionsOrder("sd", true);
            // A front addition goes before "" as well.
            EXPECT_EQ(f.fu->getSearchResolutionsOrder(), (std::vector<std::string> { "sd/", "", "hd/" }));
        } },
    { "LookupDictionaryVersionOneOnly",
        [](Files& f) {
            f.bundle.write("real.png", "r");
            f.bundle.write("old.png", "o");
            // Builds a lookup dictionary with the given metadata version that maps old.png to
            // real.png.
            auto lookup = [](int version) {
                ValueMap meta { { "version", Value(version) } };
                ValueMap names { { "old.png", Value("real.png") } };
                return ValueMap { { "metadata", Value(meta) }, { "filenames", Value(names) } };
            };
            ASSERT_TRUE(calyx::platform::PlistWriter::writeToFile(lookup(2), f.bundle.path() + "v2.plist"));
            ASSERT_TRUE(calyx::platform::PlistWriter::writeToFile(lookup(1), f.bundle.path() + "v1.plist"));
            // Caches old.png at the bundle root before any dictionary is loaded.
            EXPECT_EQ(f.fu->fullPathForFilename("old.png"), f.bundle.path() + "old.png");
            // Version 2 changes nothing, not even the cache.
            f.fu->loadFilenameLookupDictionaryFromFile("v2.plist");
            EXPECT_EQ(f.fu->fullPathForFilename("old.png"), f.bundle.path() + "old.png");
            f.fu->loadFilenameLookupDictionaryFromFile("v1.plist");
            // The mapping applies though old.png was cached, so loading a version-1 dictionary
            // drops the earlier cached answer.
            EXPECT_EQ(f.fu->fullPathForFilename("old.png"), f.bundle.path() + "real.png");
            EXPECT_EQ(f.fu->getStringFromFile("old.png"), "r");
            // The mapping also applies when joining to a relative file's folder, with no check
            // that the result exists.
            EXPECT_EQ(f.fu->fullPathFromRelativeFile("old.png", "x/y/a.plist"), "x/y/real.png");
        } },
    { "RelativeToFile",
        [](Files& f) {
            // The name is joined to the relative file's text up to its last slash.
            EXPECT_EQ(f.fu->fullPathFromRelativeFile("b.png", "x/y/a.plist"), "x/y/b.png");
            // With no slash in the relative file the name comes back alone.
            EXPECT_EQ(f.fu->fullPathFromRelativeFile("b.png", "a.plist"), "b.png");
        } },
    { "WholeFileReads",
        [](Files& f) {
            f.bundle.write("nul.bin", std::string("ab\0cd", 5));
            f.bundle.write("empty.txt", "");
            f.bundle.write("folder/inner.txt", "x");
            // The string read stops at the first NUL, giving "ab"; the data read keeps all 5
            // bytes.
            EXPECT_EQ(f.fu->getStringFromFile("nul.bin"), "ab");
            EXPECT_EQ(f.fu->getDataFromFile("nul.bin").getSize(), 5);
            // An empty file reads as null data, the same as a missing one.
            EXPECT_TRUE(f.fu->getDataFromFile("empty.txt").isNull());
            EXPECT_TRUE(f.fu->getDataFromFile("missing.bin").isNull());
            // A folder given by absolute path also reads as null data.
            EXPECT_TRUE(f.fu->getDataFromFile(f.bundle.path() + "folder").isNull());
            EXPECT_EQ(f.fu->getStringFromFile(""), "");
            ssize_t size = -1;
            unsigned char* bytes = f.fu->getFileData("nul.bin", "rb", &size);
            ASSERT_NE(bytes, nullptr);
            EXPECT_EQ(size, 5);
            EXPECT_EQ(std::memcmp(bytes, "ab\0cd", 5), 0);
            std::free(bytes);
            EXPECT_EQ(f.fu->getFileData("missing.bin", "rb", &size), nullptr);
            // A missing file sets size to 0 as well as returning null.
            EXPECT_EQ(size, 0);
        } },
    { "NoFileIsReadButARegularOneAndEachIsSaidOnce",
        [](Files& f) {
            // Names a game reads from its writable folder ("server.txt"),
            // holding anything but a regular file: never waited on or read.
            int made = 0;
            // Runs once per kind of non-regular entry in the support table, each under its own
            // name so none collides with an earlier one.
            for (const calyx::test::NonFile& thing : calyx::test::kNonFiles) {
                SCOPED_TRACE(thing.kind);
                const std::string path = f.writable.path() + "server" + std::to_string(++made) + ".txt";
                ASSERT_TRUE(thing.make(path));
                // Capture starts here, so only this kind's three reads are counted.
                LogCapture log;
                EXPECT_EQ(f.fu->getStringFromFile(path), "");
                EXPECT_TRUE(f.fu->getDataFromFile(path).isNull());
                ssize_t size = -1;
                EXPECT_EQ(f.fu->getFileData(path, "rb", &size), nullptr);
                EXPECT_EQ(size, 0);
                // All three reads together log exactly one line naming the path and its kind.
                EXPECT_EQ(log.lines(),
                    std::vector<std::string> {
                        "FileUtils: " + path + " is " + thing.kind + ", not a regular file; not read" });
            }
        } },
    { "FileSize",
        [](Files& f) {
            f.bundle.write("res/seven.txt", "1234567");
            f.fu->setSearchPaths({ "res" });
            // A relative name is resolved through the search paths before its size is taken.
            EXPECT_EQ(f.fu->getFileSize("seven.txt"), 7);
            EXPECT_EQ(f.fu->getFileSize("missing.txt"), 0);
            // A missing relative name gives 0, while a missing absolute path gives -1.
            EXPECT_EQ(f.fu->getFileSize(f.bundle.path() + "missing.txt"), -1);
        } },
    { "ZipEntries",
        [](Files& f) {
            const std::string zip = f.writable.path() + "pack.zip";
            writeZip(zip, { { "dir/Entry.txt", "hello zip" }, { "empty", "" } });
            ssize_t size = -1;
            EXPECT_EQ(f.zipEntry(zip, "dir/Entry.txt", &size), "hello zip");
            EXPECT_EQ(size, 9);
            // An empty entry yields an empty result with size 0, not the null result.
            EXPECT_EQ(f.zipEntry(zip, "empty", &size), "");
            EXPECT_EQ(size, 0);
            EXPECT_EQ(f.zipEntry(zip, "dir/entry.txt", &size), "<null>") << "names match case-sensitively";
            EXPECT_EQ(size, 0);
            EXPECT_EQ(f.zipEntry(zip, "none", &size), "<null>");
            EXPECT_EQ(f.zipEntry("", "dir/Entry.txt", &size), "<null>");
            EXPECT_EQ(f.zipEntry(f.writable.path() + "missing.zip", "x", &size), "<null>");
            // Cut inside the central directory: not an archive any more.
            const std::string whole = TempDir::read(zip);
            // The end record of an archive with no comment is 22 bytes, so cutting 30 removes it
            // whole plus the last 8 bytes of the central entry.
            f.writable.write("cut.zip", whole.substr(0, whole.size() - 30));
            EXPECT_EQ(f.zipEntry(f.writable.path() + "cut.zip", "dir/Entry.txt", &size), "<null>");
            EXPECT_EQ(size, 0);
        } },
    { "ZipEntryShortOfDeclaredSizeOrCorrupt",
        [](Files& f) {
            const std::string zip = f.writable.path() + "pack.zip";
            // 4000 equal bytes deflate to a few bytes, so the declared size far exceeds the
            // stream.
            const std::string content(4000, 'q');
            writeZip(zip, { { "big.txt", content } });
            const std::string whole = TempDir::read(zip);
            const size_t local = whole.find("PK\x03\x04");
            const size_t central = whole.find("PK\x01\x02");
            // A single-entry archive begins with its local header; the central header follows the
            // data.
            ASSERT_EQ(local, 0u);
            ASSERT_NE(central, std::string::npos);
            // Rewrites a 4-byte field in the local and the central header alike,
            // so the archive stays coherent and only the entry's bytes disagree.
            auto patched = [&](size_t localField, size_t centralField, unsigned delta) {
                std::string bytes = whole;
                for (size_t at : { local + localField, central + centralField }) {
                    auto* p = reinterpret_cast<unsigned char*>(&bytes[at]);
                    // Reads the little-endian 32-bit field; p[3] is widened to unsigned before its
                    // shift so the top byte does not shift into an int's sign bit. The delta wraps
                    // modulo 2^32.
                    const unsigned v = (p[0] | p[1] << 8 | p[2] << 16 | unsigned(p[3]) << 24) + delta;
                    for (int i = 0; i < 4; ++i)
                        p[i] = static_cast<unsigned char>(v >> (8 * i));
                }
                return bytes;
            };
            ssize_t size = -1;
            // Declares 100 more bytes than the stream holds.
            f.writable.write("longer.zip", patched(22, 24, 100));
            EXPECT_EQ(f.zipEntry(f.writable.path() + "longer.zip", "big.txt", &size), "<null>");
            EXPECT_EQ(size, 0);
            // Declares the right size with a wrong checksum.
            f.writable.write("crc.zip", patched(14, 16, 1));
            EXPECT_EQ(f.zipEntry(f.writable.path() + "crc.zip", "big.txt", &size), "<null>");
            EXPECT_EQ(size, 0);
            // The untouched archive still reads in full, so the refusals above come from the
            // patched fields alone.
            EXPECT_EQ(f.zipEntry(zip, "big.txt", &size), content);
            // Declares nearly 2 GB from a stream of a few bytes: refused
            // before the declared size is allocated, with one line.
            f.writable.write("bomb.zip", patched(22, 24, 0x7FFF0000u));
            LogCapture log;
            EXPECT_EQ(f.zipEntry(f.writable.path() + "bomb.zip", "big.txt", &size), "<null>");
            EXPECT_EQ(size, 0);
            ASSERT_EQ(log.count(), 1u);
            // The single logged line names the entry that was refused.
            EXPECT_NE(log.lines()[0].find("entry \"big.txt\""), std::string::npos) << log.lines()[0];
        } },
    { "DirectoryExistence",
        [](Files& f) {
            // Writing x creates res/maps/hd/ with it.
            f.bundle.write("res/maps/hd/x", "");
            f.fu->setSearchPaths({ "res" });
            EXPECT_TRUE(f.fu->isDirectoryExist("maps"));
            EXPECT_TRUE(f.fu->isDirectoryExist(f.bundle.path() + "res/maps"));
            EXPECT_FALSE(f.fu->isDirectoryExist("nothing"));
            // The resolution directory comes after the directory name here.
            f.fu->setSearchResolutionsOrder({ "hd" });
            EXPECT_TRUE(f.fu->isDirectoryExist("maps/"));
            // isFileExist is true for a folder as well as for a file.
            EXPECT_TRUE(f.fu->isFileExist(f.bundle.path() + "res/maps")) << "folders count as existing";
        } },
    { "CreateDirectory",
        [](Files& f) {
            const std::string root = f.writable.path() + "a/";
            ASSERT_TRUE(f.fu->createDirectory(root));
            // Missing folders between are created too.
            EXPECT_TRUE(f.fu->createDirectory(root + "b/c/"));
            EXPECT_TRUE(isDir(root + "b/c"));
            EXPECT_TRUE(f.fu->createDirectory(root + "b/c")) << "an existing folder is a success";
            // A plain file in the way is not a folder created.
            f.writable.write("a/file", "x");
            // A plain file standing as a middle part makes creation fail; 335 shows the same when
            // it is the last part.
            EXPECT_FALSE(f.fu->createDirectory(root + "file/sub/"));
            EXPECT_FALSE(f.fu->createDirectory(root + "file"));
            // A single name without separator is made in the current folder.
            char old[PATH_MAX];
            ASSERT_NE(getcwd(old, sizeof(old)), nullptr);
            ASSERT_EQ(chdir(f.writable.path().c_str()), 0);
            // The result is kept so the working folder is put back straight after the call, before
            // anything is checked.
            const bool made = f.fu->createDirectory("single");
            ASSERT_EQ(chdir(old), 0);
            EXPECT_TRUE(made);
            EXPECT_TRUE(isDir(f.writable.path() + "single"));
        } },
    { "RemoveDirectoryNeverLeavesTheTree",
        [](Files& f) {
            TempDir outside;
            outside.write("keep/precious.txt", "p");
            f.writable.write("doomed/sub/file.txt", "x");
            // A link inside the doomed tree points at a folder outside it.
            ASSERT_EQ(symlink((outside.path() + "keep").c_str(), (f.writable.path() + "doomed/sub/link").c_str()), 0);
            // Without a trailing slash the call is refused and nothing is touched.
            EXPECT_FALSE(f.fu->removeDirectory(f.writable.path() + "doomed"));
            EXPECT_TRUE(exists(f.writable.path() + "doomed/sub/file.txt")) << "nothing removed without '/'";
            EXPECT_TRUE(f.fu->removeDirectory(f.writable.path() + "doomed/"));
            EXPECT_FALSE(exists(f.writable.path() + "doomed"));
            // The tree went, but the link was removed rather than followed, so the outside file
            // remains.
            EXPECT_TRUE(exists(outside.path() + "keep/precious.txt"));
            // A link given as the folder itself: the link goes, its target stays.
            ASSERT_EQ(symlink((outside.path() + "keep").c_str(), (f.writable.path() + "alias").c_str()), 0);
            EXPECT_TRUE(f.fu->removeDirectory(f.writable.path() + "alias/"));
            EXPECT_FALSE(exists(f.writable.path() + "alias"));
            EXPECT_TRUE(exists(outside.path() + "keep/precious.txt"));
            // A missing folder is reported as failure.
            EXPECT_FALSE(f.fu->removeDirectory(f.writable.path() + "missing/"));
        } },
    { "RenameAndRemoveFile",
        [](Files& f) {
            f.writable.write("old.txt", "x");
            // Takes the folder and the old and new names separately.
            EXPECT_TRUE(f.fu->renameFile(f.writable.path(), "old.txt", "new.txt"));
            EXPECT_TRUE(exists(f.writable.path() + "new.txt"));
            // Fails once the source name is gone; 370 likewise for a second removal.
            EXPECT_FALSE(f.fu->renameFile(f.writable.path(), "old.txt", "other.txt"));
            EXPECT_TRUE(f.fu->removeFile(f.writable.path() + "new.txt"));
            EXPECT_FALSE(f.fu->removeFile(f.writable.path() + "new.txt"));
        } },
    { "WritablePathIsTheWritableRoot",
        [](Files& f) {
            EXPECT_EQ(f.fu->getWritablePath(), f.writable.path());
            // The caches path is the writable root plus Caches/, and the folder exists on disk by
            // the time it is asked for.
            EXPECT_EQ(calyx::platform::cachesPath(), f.writable.path() + "Caches/");
            EXPECT_TRUE(isDir(f.writable.path() + "Caches"));
        } },
};

class FileUtilsCase : public ::testing::TestWithParam<Case> { };

TEST_P(FileUtilsCase, Behaves)
{
    // A fresh fixture per run keeps each case's search paths, caches and folders apart.
    Files files;
    ASSERT_NE(files.fu, nullptr);
    GetParam().run(files);
}

// Names come from Case.name, so a case reports as Lookup/FileUtilsCase.Behaves/<name>.
INSTANTIATE_TEST_SUITE_P(Lookup, FileUtilsCase, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Exposes the platform joins to the test.
class Probe : public calyx::FileUtilsApple {
public:
    using FileUtilsApple::getFullPathForDirectoryAndFilename;
    using FileUtilsApple::isFileExistInternal;
};

TEST(FileUtilsApple, JoinsAbsoluteDirectoryAsGivenAndAsksTheBundleOtherwise)
{
    TempDir bundle;
    bundle.write("top.png", "t");
    bundle.write("d/in.png", "i");
    bundle.write("ab.png", "quirk");
    calyx::platform::setStoragePaths({ bundle.path(), "" });
    Probe probe;
    // Cleared before any call; the probe's answers below still use the bundle folder, so it keeps
    // the root it saw when built.
    calyx::platform::setStoragePaths({});
    const std::string dirWithoutSlash = bundle.path() + "a";
    // An absolute folder is joined to the name as given, without a slash: .../a and b.png give
    // .../ab.png, which is why ab.png exists.
    EXPECT_EQ(probe.getFullPathForDirectoryAndFilename(dirWithoutSlash, "b.png"), bundle.path() + "ab.png");
    // A relative folder is resolved against the bundle root.
    EXPECT_EQ(probe.getFullPathForDirectoryAndFilename("d", "in.png"), bundle.path() + "d/in.png");
    EXPECT_EQ(probe.getFullPathForDirectoryAndFilename("", "top.png"), bundle.path() + "top.png");
    // A miss gives an empty string rather than the name.
    EXPECT_EQ(probe.getFullPathForDirectoryAndFilename("", "none.png"), "");
    EXPECT_TRUE(probe.isFileExistInternal("top.png"));
    EXPECT_TRUE(probe.isFileExistInternal("d/in.png"));
    EXPECT_FALSE(probe.isFileExistInternal(""));
}

TEST(StoragePaths, AddsSlashesAndCreatesTheWritableRoot)
{
    TempDir base;
    const std::string writable = base.path() + "deep/er/writable";
    // The writable folder and both folders above it do not exist yet.
    calyx::platform::setStoragePaths({ "/game", writable });
    // Slashes are appended to both roots.
    EXPECT_EQ(calyx::platform::storagePaths().bundleRoot, "/game/");
    EXPECT_EQ(calyx::platform::documentsPath(), writable + "/");
    // Setting the paths created the writable root with its missing parents.
    EXPECT_TRUE(isDir(writable));
    calyx::platform::setStoragePaths({});
    // With the paths cleared, the caches path is empty.
    EXPECT_EQ(calyx::platform::cachesPath(), "");
}

} // namespace fileutils_test
} // namespace
