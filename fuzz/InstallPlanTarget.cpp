// The plan of a hot update's install as a later launch meets it: the input
// is the ".update-install" file an earlier run left beside its commit
// manifest, whole, cut short or damaged anywhere, over a storage folder with
// an old version in place and a new one staged, links to a folder outside
// among them. Installation::recover finishes or undoes the install (a plan
// it cannot read is worked out again from the folder). Beyond not crashing:
// - nothing outside the storage folder changes, whatever paths the plan
//   names and whatever links lie on the way;
// - the outcome is what the folder shows: installed, the new manifest in
//   place and nothing of the install left; undone, the old manifest in
//   place and nothing of the install left; stuck, the commit kept for the
//   next launch; dropped, neither manifest nor anything of the install left;
// - a plan that is not one the engine wrote (anything but a whole plan)
//   still ends in one whole version: the new one, as the folder has every
//   file of it;
// - a second recover finds nothing to do after an install finished or
//   undone, and changes nothing.
#include "FuzzSupport.h"
#include "ScratchFolder.h"
#include "engine/hot-update/AssetsManagerEx.h"
#include "engine/hot-update/Installation.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace fs = std::filesystem;
using calyx::extension::AssetsManagerEx;
using calyx::extension::Installation;
using calyx::fuzz::require;

namespace {

// The old version (in place) and the new one (its commit; "d/b.txt" the
// same in both), their digests those of the files laid out below.
const std::string kOld = R"({"version": "1", "assets": {
    "a.txt": {"md5": "182d8c90d3e62bf99e5812b27a8621c4"}, "d/b.txt": {"md5": "9858819235870789815aded1dc26dbf2"},
    "gone.txt": {"md5": "73da437b9b924b946483bfa3f06f3105"}, "z": {"md5": "5f5776f9b556590e02820588bc4e59af"}}}
)";
const std::string kNew = R"({"version": "2", "assets": {
    "a.txt": {"md5": "49746909ac6ede6a7a85f557a212a066"}, "d/b.txt": {"md5": "9858819235870789815aded1dc26dbf2"},
    "d/c.txt": {"md5": "188e0877732ac5e4690c3d908cf667dd"}, "n/e.txt": {"md5": "2738abf73f1256d0371f33ed01db72e1"},
    "z/w.txt": {"md5": "7c9ace3208b507c3101186d22d6e6e61"}}}
)";

void put(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Every entry under `root` (links not followed): a file's bytes, a link's
// target, "<folder>" for a folder.
std::map<std::string, std::string> contents(const fs::path& root)
{
    std::map<std::string, std::string> out;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().lexically_relative(root).generic_string();
        if (it->is_symlink(error)) {
            out[name] = "-> " + fs::read_symlink(it->path(), error).string();
        } else if (it->is_directory(error)) {
            out[name] = "<folder>";
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            out[name] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return out;
}

std::string manifestText(const fs::path& storage)
{
    std::ifstream in(storage / AssetsManagerEx::MANIFEST_FILENAME, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool isThere(const fs::path& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fs::path root = calyx::fuzz::scratchFolder("install");
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(root, error))
        fs::remove_all(entry.path(), error);

    // Outside the storage folder: what no plan may touch.
    put(root / "outside.txt", "outside");
    put(root / "elsewhere/keep.txt", "keep");
    put(root / "elsewhere/a.txt", "elsewhere a");
    // The old version, and the new one staged (the seeds' plans are written
    // for these files: MakeCorpus.cpp).
    const fs::path storage = root / "s";
    const fs::path staging = storage / AssetsManagerEx::STAGING_FOLDER;
    put(storage / AssetsManagerEx::MANIFEST_FILENAME, kOld);
    put(storage / "a.txt", "old a");
    put(storage / "d/b.txt", "old b");
    put(storage / "gone.txt", "old gone");
    put(storage / "z", "old z");
    put(staging / "a.txt", "new a");
    put(staging / "d/c.txt", "new c");
    put(staging / "n/e.txt", "new e");
    put(staging / "z/w.txt", "new w");
    fs::create_directory_symlink("../elsewhere", storage / "link", error);
    fs::create_directory_symlink("../../elsewhere", staging / "out", error);
    put(storage / AssetsManagerEx::COMMIT_MANIFEST_FILENAME, kNew);
    put(storage / Installation::PLAN_FILENAME,
        std::string(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size));

    const std::map<std::string, std::string> before = contents(root);
    const Installation::Outcome outcome = Installation::recover(storage.string() + "/");
    const std::map<std::string, std::string> after = contents(root);

    // Outside the storage folder, nothing changed.
    for (const auto& [name, text] : before) {
        if (name.rfind("s/", 0) == 0 || name == "s")
            continue;
        const auto found = after.find(name);
        require(found != after.end() && found->second == text);
    }
    for (const auto& [name, text] : after)
        require(name == "s" || name.rfind("s/", 0) == 0 || before.count(name));

    const bool committed = isThere(storage / AssetsManagerEx::COMMIT_MANIFEST_FILENAME);
    const bool leftovers
        = isThere(storage / Installation::PLAN_FILENAME) || isThere(storage / Installation::BACKUP_FOLDER);
    switch (outcome) {
    case Installation::Outcome::installed:
        require(!committed && !leftovers && manifestText(storage) == kNew);
        break;
    case Installation::Outcome::undone:
        require(!committed && !leftovers && manifestText(storage) == kOld);
        break;
    case Installation::Outcome::stuck:
        require(committed);
        break;
    case Installation::Outcome::dropped:
        require(!committed && !leftovers && !isThere(storage / AssetsManagerEx::MANIFEST_FILENAME));
        break;
    case Installation::Outcome::nothing:
        // A commit was there to be carried out or undone.
        require(false);
        break;
    }

    // Not a plan the engine wrote: worked out from the folder, which holds
    // every file of the new version.
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (input.size() < 17 || input.compare(0, 16, "calyx-install 1\n") != 0
        || input.compare(input.size() - 2, 2, std::string("E\0", 2)) != 0) {
        require(outcome == Installation::Outcome::installed);
        require(after.at("s/a.txt") == "new a" && after.at("s/d/b.txt") == "old b" && after.at("s/d/c.txt") == "new c"
            && after.at("s/n/e.txt") == "new e" && after.at("s/z/w.txt") == "new w" && !after.count("s/gone.txt"));
    }

    if (outcome == Installation::Outcome::installed || outcome == Installation::Outcome::undone) {
        require(Installation::recover(storage.string() + "/") == Installation::Outcome::nothing);
        require(contents(root) == after);
    }
    return 0;
}
