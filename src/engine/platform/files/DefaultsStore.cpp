#include "engine/platform/files/DefaultsStore.h"

#include "engine/platform/files/AtomicFile.h"

#include "engine/base/Log.h"
#include "engine/platform/files/StoragePaths.h"
#include "engine/platform/xml/XmlDocument.h"

#include <tinyxml2.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace calyx::platform {

namespace {

// A settings list is small; anything far bigger is not ours.
constexpr off_t kMaxFileSize = 16 * 1024 * 1024;

std::mutex& standardMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Destroyed at exit, which writes whatever was not synchronised yet.
std::unique_ptr<DefaultsStore>& standardStore()
{
    static std::unique_ptr<DefaultsStore> store;
    return store;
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
    std::unique_lock<std::mutex> lock(store->_mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    if (!store->_dirty || store->_filePath.empty())
        return !store->_dirty;
    return store->writeLocked();
}

DefaultsStore::DefaultsStore(std::string filePath)
    : _filePath(std::move(filePath))
{
    load();
}

DefaultsStore::~DefaultsStore()
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (_dirty && !_filePath.empty())
        writeLocked();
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
    std::lock_guard<std::mutex> lock(_mutex);
    auto [it, inserted] = _values.try_emplace(key, value);
    if (inserted || it->second != value) {
        it->second = value;
        _dirty = true;
    }
}

void DefaultsStore::removeKey(const std::string& key)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (_values.erase(key) != 0)
        _dirty = true;
}

bool DefaultsStore::synchronize()
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (_filePath.empty()) {
        logMessage("settings: not saved, no writable path is set");
        return false;
    }
    if (!_dirty)
        return true;
    return writeLocked();
}

void DefaultsStore::load()
{
    if (_filePath.empty())
        return;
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

bool DefaultsStore::writeLocked()
{
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration("xml version=\"1.0\" encoding=\"UTF-8\""));
    tinyxml2::XMLElement* plist = document.NewElement("plist");
    plist->SetAttribute("version", "1.0");
    document.InsertEndChild(plist);
    tinyxml2::XMLElement* dict = plist->InsertNewChildElement("dict");
    for (const auto& [name, value] : _values) {
        dict->InsertNewChildElement("key")->SetText(name.c_str());
        char digits[16];
        auto end = std::to_chars(digits, digits + sizeof digits - 1, value).ptr;
        *end = '\0';
        dict->InsertNewChildElement("integer")->SetText(digits);
    }
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    if (!replaceFile(_filePath, std::string_view(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1))))
        return false;
    _dirty = false;
    return true;
}

bool DefaultsStore::replaceFile(const std::string& path, std::string_view bytes)
{
    const std::filesystem::path target(path);
    const std::filesystem::path folder = target.parent_path();
    std::error_code error;
    if (!folder.empty())
        std::filesystem::create_directories(folder, error);
    if (error) {
        logMessage("cannot create folder %s: %s", folder.c_str(), error.message().c_str());
        return false;
    }

    return writeFileAtomically(path, bytes);
}

} // namespace calyx::platform
