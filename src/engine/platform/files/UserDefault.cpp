#include "engine/platform/files/UserDefault.h"

#include "engine/base/Log.h"
#include "engine/platform/files/DefaultsStore.h"
#include "engine/platform/files/RegularFile.h"
#include "engine/platform/files/StoragePaths.h"
#include "engine/platform/xml/XmlDocument.h"

#include <tinyxml2.h>

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace calyx {

namespace {

constexpr const char* kLegacyFileName = "UserDefault.xml";
// The legacy file held a few settings; one far larger is not read.
constexpr size_t kMaxLegacyFileSize = 16 * 1024 * 1024;

UserDefault* s_userDefault = nullptr;
std::string s_filePath;
bool s_isFilePathInitialized = false;

// atoi's reading of a legacy value (leading blanks, a sign, digits up to the
// first other character, 0 when there are none), without atoi's undefined
// behaviour on overflow: out-of-range values are clamped.
int legacyInteger(const char* text)
{
    if (text == nullptr)
        return 0;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    const char* end = text;
    while (*end >= '0' && *end <= '9')
        ++end;
    if (end == text)
        return 0;
    long long magnitude = 0;
    if (std::from_chars(text, end, magnitude).ec != std::errc())
        return negative ? INT_MIN : INT_MAX;
    long long value = negative ? -magnitude : magnitude;
    if (value < INT_MIN)
        return INT_MIN;
    if (value > INT_MAX)
        return INT_MAX;
    return static_cast<int>(value);
}

// Finds the legacy file's element for key. On a hit, *document receives the
// parsed file (the caller releases it, see deleteNode); otherwise it is null.
// A root without child elements means every key has moved: the file is
// deleted.
tinyxml2::XMLElement* getXMLNodeForKey(const char* key, tinyxml2::XMLDocument** document)
{
    *document = nullptr;
    if (key == nullptr || s_filePath.empty())
        return nullptr;
    // Looked for at every get and set: a named pipe or a device put there is
    // never opened, and is moved aside once so that no later call meets it.
    std::string text;
    std::string why;
    switch (platform::readRegularFile(s_filePath, kMaxLegacyFileSize, text, &why)) {
    case platform::FileCheck::Missing:
        return nullptr;
    case platform::FileCheck::NotRegular:
    case platform::FileCheck::TooLarge:
        platform::setAside(s_filePath, "UserDefault", why, "its settings are not moved");
        return nullptr;
    case platform::FileCheck::Failed:
    case platform::FileCheck::Opened:
        break;
    }
    // Text up to a first zero byte, as the file was always read.
    text.resize(std::strlen(text.c_str()));
    if (text.empty()) {
        logMessage("can not read xml file");
        return nullptr;
    }
    auto* parsed = new tinyxml2::XMLDocument(true, tinyxml2::PRESERVE_WHITESPACE);
    platform::parseXmlDocument(*parsed, text.data(), text.size());
    tinyxml2::XMLElement* root = parsed->RootElement();
    if (root == nullptr) {
        logMessage("read root node error");
        delete parsed;
        return nullptr;
    }
    tinyxml2::XMLElement* child = root->FirstChildElement();
    if (child == nullptr) {
        std::remove(s_filePath.c_str());
        delete parsed;
        return nullptr;
    }
    for (; child; child = child->NextSiblingElement()) {
        if (std::strcmp(child->Name(), key) == 0) {
            *document = parsed;
            return child;
        }
    }
    delete parsed;
    return nullptr;
}

// Removes node from its document, saves the document back to the legacy file
// and releases the document.
void deleteNode(tinyxml2::XMLDocument* document, tinyxml2::XMLNode* node)
{
    if (document == nullptr)
        return;
    if (node != nullptr) {
        document->DeleteNode(node);
        tinyxml2::XMLPrinter printer;
        document->Print(&printer);
        // Replaced whole, so a crash mid-write cannot cost the keys not yet
        // moved.
        platform::DefaultsStore::replaceFile(
            s_filePath, std::string_view(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1)));
    }
    delete document;
}

} // namespace

UserDefault* UserDefault::getInstance()
{
    if (!s_isFilePathInitialized) {
        std::string caches = platform::cachesPath();
        s_filePath = caches.empty() ? std::string() : caches + kLegacyFileName;
        s_isFilePathInitialized = true;
    }
    if (s_userDefault == nullptr)
        s_userDefault = new (std::nothrow) UserDefault();
    return s_userDefault;
}

void UserDefault::destroyInstance()
{
    delete s_userDefault;
    s_userDefault = nullptr;
}

int UserDefault::getIntForKey(const char* key)
{
    return getIntForKey(key, 0);
}

int UserDefault::getIntForKey(const char* key, int defaultValue)
{
    if (key == nullptr)
        return defaultValue;
    platform::DefaultsStore& store = platform::DefaultsStore::standard();

    tinyxml2::XMLDocument* document = nullptr;
    tinyxml2::XMLElement* node = getXMLNodeForKey(key, &document);
    if (node != nullptr) {
        if (node->FirstChild() != nullptr) {
            const int value = legacyInteger(node->FirstChild()->Value());
            // The key leaves the legacy file only once the database holds it
            // on disk, so no crash or write failure can lose the value.
            store.setInt(key, value);
            if (store.synchronize()) {
                deleteNode(document, node);
            } else {
                logMessage("UserDefault: \"%s\" stays in %s until the settings can be saved", key, s_filePath.c_str());
                delete document;
            }
            return value;
        }
        deleteNode(document, node);
    }

    std::optional<int32_t> stored = store.intForKey(key);
    return stored ? *stored : defaultValue;
}

void UserDefault::setIntForKey(const char* key, int value)
{
    if (key == nullptr) {
        logMessage("UserDefault: setIntForKey with a null key ignored");
        return;
    }
    platform::DefaultsStore::standard().setInt(key, value);

    tinyxml2::XMLDocument* document = nullptr;
    tinyxml2::XMLElement* node = getXMLNodeForKey(key, &document);
    deleteNode(document, node);
}

} // namespace calyx
