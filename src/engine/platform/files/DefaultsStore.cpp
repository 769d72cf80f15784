#include "engine/platform/files/DefaultsStore.h"

#include "engine/platform/files/AtomicFile.h"

#include "engine/base/Log.h"
#include "engine/platform/files/RegularFile.h"
#include "engine/platform/files/StoragePaths.h"
#include "engine/platform/xml/XmlDocument.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace calyx::platform {

namespace {

// A settings list is small; anything far bigger is not ours.
constexpr off_t kMaxFileSize = 16 * 1024 * 1024;

std::mutex& standardMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Destroyed at exit, which writes whatever was not written yet. The
// destruction holds standardMutex(), so that synchronizeStandardWithoutWaiting
// on another thread does not reach a store going away.
struct StandardStore {
    std::unique_ptr<DefaultsStore> store;
    ~StandardStore()
    {
        std::lock_guard<std::mutex> lock(standardMutex());
        store.reset();
    }
};

std::unique_ptr<DefaultsStore>& standardStore()
{
    // Made first, so that it outlives the store.
    static_cast<void>(standardMutex());
    static StandardStore standard;
    return standard.store;
}

// Every open store, for the fork handlers. Never destroyed: a store may be
// closed at exit after any other static is gone.
struct OpenStores {
    std::mutex mutex;
    std::vector<DefaultsStore*> stores;
};

OpenStores& openStores()
{
    static OpenStores* all = new OpenStores;
    return *all;
}

std::string plistText(const std::map<std::string, int32_t>& values)
{
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration("xml version=\"1.0\" encoding=\"UTF-8\""));
    tinyxml2::XMLElement* plist = document.NewElement("plist");
    plist->SetAttribute("version", "1.0");
    document.InsertEndChild(plist);
    tinyxml2::XMLElement* dict = plist->InsertNewChildElement("dict");
    for (const auto& [name, value] : values) {
        dict->InsertNewChildElement("key")->SetText(name.c_str());
        char digits[16];
        auto end = std::to_chars(digits, digits + sizeof digits - 1, value).ptr;
        *end = '\0';
        dict->InsertNewChildElement("integer")->SetText(digits);
    }
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    return std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));
}

using Values = std::map<std::string, int32_t>;
using Changes = std::map<std::string, std::optional<int32_t>>;

// Sets and removes the changed keys in `values`.
void applyChanges(const Changes& changes, Values& values)
{
    for (const auto& [key, value] : changes) {
        if (value)
            values[key] = *value;
        else
            values.erase(key);
    }
}

void report(std::string* failure, const std::string& text)
{
    if (failure)
        *failure = text;
    else
        logMessage("%s", text.c_str());
}

// Makes the folder of path when it is missing.
bool makeFolderOf(const std::string& path, std::string* failure)
{
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code error;
    if (!folder.empty())
        std::filesystem::create_directories(folder, error);
    if (error) {
        report(failure, "cannot create folder " + folder.string() + ": " + error.message());
        return false;
    }
    return true;
}

// DefaultsStore::replaceFile, its failure put in `failure` when given.
bool putFile(const std::string& path, std::string_view bytes, std::string* failure)
{
    return makeFolderOf(path, failure) && writeFileAtomically(path, bytes, failure);
}

std::optional<int32_t> parseInteger(const char* text)
{
    if (text == nullptr)
        return std::nullopt;
    std::string_view view(text);
    while (!view.empty() && std::strchr(" \t\r\n", view.front()))
        view.remove_prefix(1);
    while (!view.empty() && std::strchr(" \t\r\n", view.back()))
        view.remove_suffix(1);
    if (!view.empty() && view.front() == '+')
        view.remove_prefix(1);
    int32_t value = 0;
    auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    if (error != std::errc() || end != view.data() + view.size() || view.empty())
        return std::nullopt;
    return value;
}

// The settings of a settings list's text into `values`; false, with the
// reason, when the text is no settings list. An entry whose value is not a
// 32-bit integer is logged and skipped.
bool parseSettings(const std::string& path, const std::string& text, Values& values, std::string* reason)
{
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    *reason = "no settings dictionary";
    if (!parseXmlDocument(document, text.data(), text.size(), reason))
        return false;
    const tinyxml2::XMLElement* root = document.RootElement();
    const tinyxml2::XMLElement* dict
        = root && std::strcmp(root->Name(), "plist") == 0 ? root->FirstChildElement() : nullptr;
    if (!dict || std::strcmp(dict->Name(), "dict") != 0)
        return false;
    for (const tinyxml2::XMLElement* key = dict->FirstChildElement(); key; key = key->NextSiblingElement()) {
        if (std::strcmp(key->Name(), "key") != 0)
            continue;
        const tinyxml2::XMLElement* value = key->NextSiblingElement();
        const char* name = key->GetText() ? key->GetText() : "";
        std::optional<int32_t> number;
        if (value && std::strcmp(value->Name(), "integer") == 0)
            number = parseInteger(value->GetText());
        if (!number)
            logMessage("settings: value of \"%s\" in %s is not a 32-bit integer; skipped", name, path.c_str());
        else
            values[name] = *number;
        if (value && std::strcmp(value->Name(), "key") != 0)
            key = value;
    }
    return true;
}

enum class ReadResult { Missing, Read, SetAside };

// The settings kept at path into `values`. A file that is no settings list,
// or no regular file of a sensible size, is never read again: it is kept for
// whoever wants to look at it (moved aside, logged with `then`) rather than
// overwritten by the next write.
ReadResult readSettings(const std::string& path, Values& values, const char* then)
{
    std::string text;
    std::string why;
    switch (readRegularFile(path, static_cast<size_t>(kMaxFileSize), text, &why)) {
    case FileCheck::Missing:
        return ReadResult::Missing;
    case FileCheck::Opened: {
        std::string reason;
        if (parseSettings(path, text, values, &reason))
            return ReadResult::Read;
        values.clear();
        why = "is not a settings list (" + reason + ")";
        break;
    }
    default:
        break;
    }
    setAside(path, "settings", why, then);
    return ReadResult::SetAside;
}

// Takes the advisory lock that every process writing the settings at path
// holds for the whole of its write: on path + ".lock", a file that stays.
// Anything else at that name (a link above all, which is never followed) is
// moved aside first. The descriptor answered holds the lock until it is
// closed. -1 when the lock is held by another process and `wait` is false
// (*busy set), or when no lock can be had at all (a file system without
// locks, a lock file this process may not open): the write then goes on
// without it, as a write did before there were two processes.
int lockSettings(const std::string& path, bool wait, bool* busy)
{
    *busy = false;
    const std::string lockPath = path + ".lock";
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct stat seen;
        if (::lstat(lockPath.c_str(), &seen) == 0 && !S_ISREG(seen.st_mode)) {
            setAside(lockPath, "settings",
                std::string("is ") + nonFileKind(seen.st_mode) + ", not the settings' lock file", "never followed");
        }
        // O_NOFOLLOW and O_NONBLOCK for whatever is put there meanwhile; the
        // lock needs no right to write.
        const int fd
            = ::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0 && (errno == ELOOP || errno == ENXIO))
            continue;
        if (fd < 0)
            return -1;
        struct stat info;
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            continue;
        }
        int locked;
        while ((locked = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB))) != 0 && errno == EINTR) { }
        if (locked == 0)
            return fd;
        *busy = errno == EWOULDBLOCK;
        ::close(fd);
        return -1;
    }
    return -1;
}

// The write of a store: under the lock, the settings on disk with `changes`
// over them replace the file, and `merged` holds what the file then holds.
// `own` (the store's settings) stands for a file on disk that is none.
bool mergeIntoFile(
    const std::string& path, const Changes& changes, const Values& own, bool wait, Values& merged, std::string* failure)
{
    if (!makeFolderOf(path, failure))
        return false;
    bool busy = false;
    const int lock = lockSettings(path, wait, &busy);
    if (busy) {
        report(failure, "cannot write " + path + " now: another process is writing it");
        return false;
    }
    merged.clear();
    if (readSettings(path, merged, "writing this process's settings in its place") == ReadResult::SetAside)
        merged = own;
    applyChanges(changes, merged);
    const bool written = writeFileAtomically(path, plistText(merged), failure);
    if (lock >= 0)
        ::close(lock);
    return written;
}

} // namespace

DefaultsStore& DefaultsStore::standard()
{
    std::lock_guard<std::mutex> lock(standardMutex());
    std::unique_ptr<DefaultsStore>& store = standardStore();
    if (!store) {
        const std::string& root = storagePaths().writableRoot;
        if (root.empty())
            logMessage("settings: no writable path is set; settings are kept in memory only");
        store = std::make_unique<DefaultsStore>(root.empty() ? std::string() : root + kFileName);
    }
    return *store;
}

void DefaultsStore::closeStandard()
{
    std::lock_guard<std::mutex> lock(standardMutex());
    standardStore().reset();
}

bool DefaultsStore::synchronizeStandardWithoutWaiting()
{
    std::unique_lock<std::mutex> standard(standardMutex(), std::try_to_lock);
    if (!standard.owns_lock())
        return false;
    DefaultsStore* store = standardStore().get();
    if (!store)
        return true;
    std::unique_lock<std::mutex> file(store->_fileMutex, std::try_to_lock);
    if (!file.owns_lock())
        return false;
    std::unique_lock<std::mutex> lock(store->_mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    if (store->_filePath.empty())
        return store->_version == store->_writtenVersion;
    return store->writeLocked(lock, true, false, nullptr);
}

DefaultsStore::DefaultsStore(std::string filePath)
    : _filePath(std::move(filePath))
{
    load();
    static std::once_flag forkHandlers;
    std::call_once(forkHandlers, [] { pthread_atfork(beforeFork, afterForkInParent, afterForkInChild); });
    OpenStores& all = openStores();
    std::lock_guard<std::mutex> registry(all.mutex);
    all.stores.push_back(this);
}

DefaultsStore::~DefaultsStore()
{
    stopWriter();
    {
        std::lock_guard<std::mutex> file(_fileMutex);
        std::unique_lock<std::mutex> lock(_mutex);
        if (!_filePath.empty())
            writeLocked(lock, true, true, nullptr);
    }
    OpenStores& all = openStores();
    std::lock_guard<std::mutex> registry(all.mutex);
    all.stores.erase(std::remove(all.stores.begin(), all.stores.end(), this), all.stores.end());
}

std::optional<int32_t> DefaultsStore::intForKey(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _values.find(key);
    if (found == _values.end())
        return std::nullopt;
    return found->second;
}

void DefaultsStore::setInt(const std::string& key, int32_t value)
{
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto [it, inserted] = _values.try_emplace(key, value);
        if (!inserted && it->second == value)
            return;
        it->second = value;
        _changes[key] = value;
        start = noteChangeLocked();
    }
    if (start)
        startWriter();
}

void DefaultsStore::removeKey(const std::string& key)
{
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_values.erase(key) == 0)
            return;
        _changes[key] = std::nullopt;
        start = noteChangeLocked();
    }
    if (start)
        startWriter();
}

bool DefaultsStore::synchronize()
{
    if (_filePath.empty()) {
        logMessage("settings: not saved, no writable path is set");
        return false;
    }
    std::lock_guard<std::mutex> file(_fileMutex);
    std::unique_lock<std::mutex> lock(_mutex);
    return writeLocked(lock, false, true, nullptr);
}

bool DefaultsStore::noteChangeLocked()
{
    ++_version;
    if (_filePath.empty())
        return false;
    if (!_changeWaiting) {
        _changeWaiting = true;
        _firstUnwritten = Clock::now();
        // Later changes of the same burst leave the writer's time as it is.
        if (_writerRuns)
            _wake->notify_one();
    }
    return !_writerRuns && !_stopWriter;
}

void DefaultsStore::startWriter()
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (_writerRuns || _stopWriter)
        return;
    _wake = std::make_unique<std::condition_variable>();
    // The writer takes no signals: they go to the threads they would reach
    // without it, and none interrupts a write.
    sigset_t every;
    sigset_t previous;
    sigfillset(&every);
    pthread_sigmask(SIG_BLOCK, &every, &previous);
    const int failed = pthread_create(
        &_writer, nullptr,
        [](void* store) -> void* {
            static_cast<DefaultsStore*>(store)->runWriter();
            return nullptr;
        },
        this);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (failed) {
        _stopWriter = true;
        logMessage("settings: no thread to write %s (%s); it is written when synchronised or closed", _filePath.c_str(),
            std::strerror(failed));
        return;
    }
    _writerRuns = true;
}

void DefaultsStore::runWriter()
{
    std::unique_lock<std::mutex> lock(_mutex);
    while (!_stopWriter) {
        if (_version == _writtenVersion) {
            _wake->wait(lock);
            continue;
        }
        const Clock::time_point due = _changeWaiting ? std::max(_firstUnwritten + kWriteDelay, _notBefore) : _notBefore;
        if (Clock::now() < due) {
            _wake->wait_until(lock, due);
            continue;
        }
        lock.unlock();
        std::lock_guard<std::mutex> file(_fileMutex);
        lock.lock();
        // Closing writes what is left.
        if (_stopWriter)
            break;
        std::string failure;
        if (!writeLocked(lock, false, true, &failure)) {
            if (!_writerFailing)
                logMessage("settings: %s; trying again every %lld s", failure.c_str(),
                    static_cast<long long>(kRetryInterval.count()));
            _writerFailing = true;
            _notBefore = Clock::now() + kRetryInterval;
        }
    }
}

void DefaultsStore::stopWriter()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopWriter = true;
        if (!_writerRuns)
            return;
        _wake->notify_one();
    }
    pthread_join(_writer, nullptr);
    std::lock_guard<std::mutex> lock(_mutex);
    _writerRuns = false;
}

void DefaultsStore::beforeFork()
{
    OpenStores& all = openStores();
    all.mutex.lock();
    for (DefaultsStore* store : all.stores) {
        store->_fileMutex.lock();
        store->_mutex.lock();
    }
}

void DefaultsStore::afterForkInParent()
{
    OpenStores& all = openStores();
    for (DefaultsStore* store : all.stores) {
        store->_mutex.unlock();
        store->_fileMutex.unlock();
    }
    all.mutex.unlock();
}

void DefaultsStore::afterForkInChild()
{
    OpenStores& all = openStores();
    for (DefaultsStore* store : all.stores) {
        // Its writer stayed in the parent, with the waits counted in the
        // copied condition variable, which is never destroyed here (that
        // would wait for them): a change in the child makes a new one.
        store->_writerRuns = false;
        static_cast<void>(store->_wake.release());
        store->_mutex.unlock();
        store->_fileMutex.unlock();
    }
    all.mutex.unlock();
}

void DefaultsStore::load()
{
    if (_filePath.empty())
        return;
    removeAbandonedTemporaries(_filePath);
    readSettings(_filePath, _values, "starting empty");
}

bool DefaultsStore::writeLocked(
    std::unique_lock<std::mutex>& lock, bool keepLocked, bool waitForFile, std::string* failure)
{
    if (_version == _writtenVersion)
        return true;
    const uint64_t version = _version;
    Changes changes;
    changes.swap(_changes);
    const Values own = _values;
    _changeWaiting = false;
    _notBefore = Clock::now() + kWriteInterval;
    if (!keepLocked)
        lock.unlock();
    Values merged;
    const bool written = mergeIntoFile(_filePath, changes, own, waitForFile, merged, failure);
    if (!keepLocked)
        lock.lock();
    if (!written) {
        // Tried again with the next write, under any change made since.
        for (auto& [key, value] : changes)
            _changes.try_emplace(key, value);
        return false;
    }
    // Writes are made one at a time, in the order of their snapshots.
    _writtenVersion = version;
    // What other processes wrote shows from now on, under the changes made
    // during the write.
    applyChanges(_changes, merged);
    _values.swap(merged);
    if (_writerFailing) {
        _writerFailing = false;
        logMessage("settings: %s saved again", _filePath.c_str());
    }
    return true;
}

bool DefaultsStore::replaceFile(const std::string& path, std::string_view bytes)
{
    return putFile(path, bytes, nullptr);
}

} // namespace calyx::platform
