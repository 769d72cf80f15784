#include "engine/platform/files/DefaultsStore.h"

#include "engine/platform/files/AtomicFile.h"

#include "engine/base/Log.h"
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

// DefaultsStore::replaceFile, its failure put in `failure` when given.
bool putFile(const std::string& path, std::string_view bytes, std::string* failure)
{
    const std::filesystem::path target(path);
    const std::filesystem::path folder = target.parent_path();
    std::error_code error;
    if (!folder.empty())
        std::filesystem::create_directories(folder, error);
    if (error) {
        const std::string text = "cannot create folder " + folder.string() + ": " + error.message();
        if (failure)
            *failure = text;
        else
            logMessage("%s", text.c_str());
        return false;
    }
    return writeFileAtomically(path, bytes, failure);
}

enum class ReadResult { Missing, Read, Failed };

ReadResult readWholeFile(const std::string& path, std::string& out)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return ReadResult::Missing;
        logMessage("settings: cannot open %s: %s", path.c_str(), std::strerror(errno));
        return ReadResult::Failed;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxFileSize) {
        logMessage("settings: %s is not a settings file of a sensible size", path.c_str());
        ::close(fd);
        return ReadResult::Failed;
    }
    out.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < out.size()) {
        ssize_t got = ::read(fd, out.data() + done, out.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    ::close(fd);
    if (done != out.size()) {
        logMessage("settings: cannot read %s", path.c_str());
        return ReadResult::Failed;
    }
    return ReadResult::Read;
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
    return store->writeLocked(lock, true, nullptr);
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
            writeLocked(lock, true, nullptr);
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
    return writeLocked(lock, false, nullptr);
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
    // The one a fork copied (see _wake) is left alone.
    static_cast<void>(_wake.release());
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
        if (!writeLocked(lock, false, &failure)) {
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
        // Its writer stayed in the parent.
        store->_writerRuns = false;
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
    std::string text;
    ReadResult read = readWholeFile(_filePath, text);
    if (read == ReadResult::Missing)
        return;

    bool understood = false;
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    const tinyxml2::XMLElement* dict = nullptr;
    std::string reason = "no settings dictionary";
    if (read == ReadResult::Read && parseXmlDocument(document, text.data(), text.size(), &reason)) {
        const tinyxml2::XMLElement* root = document.RootElement();
        if (root && std::strcmp(root->Name(), "plist") == 0) {
            dict = root->FirstChildElement();
            understood = dict && std::strcmp(dict->Name(), "dict") == 0;
        }
    }
    if (!understood) {
        // Keep the unreadable file for whoever wants to look at it rather
        // than overwrite it with the next synchronise.
        const std::string aside = _filePath + ".unreadable";
        logMessage("settings: %s is not a settings list (%s); moved to %s, starting empty", _filePath.c_str(),
            read == ReadResult::Read ? reason.c_str() : "unreadable", aside.c_str());
        if (std::rename(_filePath.c_str(), aside.c_str()) != 0)
            logMessage("settings: cannot move %s aside: %s", _filePath.c_str(), std::strerror(errno));
        return;
    }

    for (const tinyxml2::XMLElement* key = dict->FirstChildElement(); key; key = key->NextSiblingElement()) {
        if (std::strcmp(key->Name(), "key") != 0)
            continue;
        const tinyxml2::XMLElement* value = key->NextSiblingElement();
        const char* name = key->GetText() ? key->GetText() : "";
        std::optional<int32_t> number;
        if (value && std::strcmp(value->Name(), "integer") == 0)
            number = parseInteger(value->GetText());
        if (!number) {
            logMessage("settings: value of \"%s\" in %s is not a 32-bit integer; skipped", name, _filePath.c_str());
        } else {
            _values[name] = *number;
        }
        if (value && std::strcmp(value->Name(), "key") != 0)
            key = value;
    }
}

bool DefaultsStore::writeLocked(std::unique_lock<std::mutex>& lock, bool keepLocked, std::string* failure)
{
    if (_version == _writtenVersion)
        return true;
    const uint64_t version = _version;
    const std::string bytes = plistText(_values);
    _changeWaiting = false;
    _notBefore = Clock::now() + kWriteInterval;
    if (!keepLocked)
        lock.unlock();
    const bool written = putFile(_filePath, bytes, failure);
    if (!keepLocked)
        lock.lock();
    if (!written)
        return false;
    // Writes are made one at a time, in the order of their snapshots.
    _writtenVersion = version;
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
