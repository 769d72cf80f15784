/*
 * Saves a ManifestSnapshot as an indented JSON manifest. write walks the shared texts, the asset
 * table and the copied download states and feeds them to a PrettyWriter whose output stream is
 * FileOutput. FileOutput buffers the text in 64 KiB pieces, hands each piece to the
 * AtomicFileWriter and stops writing once the running total passes the bound; write checks that at
 * the end to abandon or commit the file. Kept JSON objects of members the engine does not use, per
 * asset and for the whole manifest, are re-read by writeMembers with a SAX reader and spliced into
 * the enclosing object through MembersOf.
 */
#include "engine/hot-update/ManifestSnapshot.h"

#include "engine/base/Log.h"
#include "engine/platform/files/AtomicFile.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string_view>

namespace calyx::extension {

namespace {

using rapidjson::SizeType;

// The version of a group the reading listed without one.
const std::string kUnversioned = "0";

// The writer's output: pieces of 64 KiB into the file, counted against the
// bound; past it nothing more is written.
class FileOutput {
public:
    using Ch = char;

    FileOutput(platform::AtomicFileWriter& file, long maxBytes)
        : _file(file)
        , _maxBytes(maxBytes)
    {
    }

    void Put(char c)
    {
        // The buffer is flushed only when full, so every piece handed on is 65536 bytes except the
        // last.
        if (_used == sizeof _buffer)
            Flush();
        _buffer[_used++] = c;
    }
    void Flush()
    {
        // Bytes are counted even after the bound is passed, so tooLarge, once set, stays set.
        // Example: with maxBytes 100000, the first piece brings the total to 65536 and is written;
        // the next full piece brings it to 131072, is dropped and marks the output too large.
        _written += static_cast<long long>(_used);
        if (_written > _maxBytes)
            _tooLarge = true;
        else
            _file.write(std::string_view(_buffer, _used));
        _used = 0;
    }
    bool tooLarge() const { return _tooLarge; }

private:
    platform::AtomicFileWriter& _file;
    long long _maxBytes;
    long long _written = 0;
    bool _tooLarge = false;
    size_t _used = 0;
    char _buffer[65536];
};

using Writer = rapidjson::PrettyWriter<FileOutput>;

// Hands the members of a kept JSON object to the writer, without the
// object's own braces. Each member's value goes in as compact as it was kept:
// indenting it would add 4 bytes a level to every line, and a value nested a
// few hundred levels deep would grow a hundredfold.
class MembersOf {
public:
    explicit MembersOf(Writer& writer)
        : _writer(writer)
        , _compact(_value)
    {
    }
    // Members of the kept object itself (depth 1) go straight to the pretty writer; anything
    // nested deeper is collected in compact form.
    bool Null() { return _depth > 1 ? _compact.Null() : _writer.Null(); }
    bool Bool(bool value) { return _depth > 1 ? _compact.Bool(value) : _writer.Bool(value); }
    // Numbers arrive as their text (kParseNumbersAsStringsFlag).
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(int64_t) { return false; }
    bool Uint64(uint64_t) { return false; }
    bool Double(double) { return false; }
    bool RawNumber(const char* text, SizeType length, bool)
    {
        if (_depth > 1)
            return _compact.RawValue(text, length, rapidjson::kNumberType);
        return _writer.RawValue(text, length, rapidjson::kNumberType);
    }
    bool String(const char* text, SizeType length, bool)
    {
        return _depth > 1 ? _compact.String(text, length) : _writer.String(text, length);
    }
    bool Key(const char* text, SizeType length, bool)
    {
        return _depth > 1 ? _compact.Key(text, length) : _writer.Key(text, length);
    }
    bool StartObject() { return open(true); }
    bool StartArray() { return open(false); }
    bool EndObject(SizeType) { return close(true); }
    bool EndArray(SizeType) { return close(false); }

private:
    bool open(bool object)
    {
        // Depth counts open containers; the outermost one is the kept object, whose braces the
        // enclosing object already supplies.
        if (_depth++ == 0)
            return true; // the kept object itself
        // A member's own object or array starts a fresh compact buffer, and Reset lets the compact
        // writer begin a new root value for each such member.
        if (_depth == 2) {
            _value.Clear();
            _compact.Reset(_value);
        }
        return object ? _compact.StartObject() : _compact.StartArray();
    }
    bool close(bool object)
    {
        if (--_depth == 0)
            return true;
        if (!(object ? _compact.EndObject() : _compact.EndArray()))
            return false;
        // Only when a member's top-level value closes (back at depth 1) is its compact text handed
        // to the pretty writer as one raw value. Example: for {"a":1,"b":{"c":[2]}}, "a" and 1 go
        // straight through, while {"c":[2]} is built in _value and written whole after the key
        // "b".
        if (_depth > 1)
            return true;
        return _writer.RawValue(
            _value.GetString(), _value.GetSize(), object ? rapidjson::kObjectType : rapidjson::kArrayType);
    }

    Writer& _writer;
    int _depth = 0;
    rapidjson::StringBuffer _value; // the member value being copied
    rapidjson::Writer<rapidjson::StringBuffer> _compact;
};

void writeMembers(Writer& writer, std::string_view object)
{
    // An empty text adds no members; the parse result is not checked, so members already handed on
    // before a parse error stay written.
    if (object.empty())
        return;
    rapidjson::MemoryStream stream(object.data(), object.size());
    MembersOf members(writer);
    rapidjson::Reader reader;
    // The iterative flag keeps deeply nested values from using up the stack; numbers come as text
    // so they are copied digit for digit.
    reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag>(stream, members);
}

void writeString(Writer& writer, const char* key, const std::string& value)
{
    // Empty strings are left out of the file rather than written as empty members.
    if (value.empty())
        return;
    writer.Key(key);
    writer.String(value.data(), static_cast<SizeType>(value.size()));
}

void writeText(Writer& writer, std::string_view text)
{
    writer.String(text.data(), static_cast<SizeType>(text.size()));
}

} // namespace

bool ManifestSnapshot::write(const std::string& path, long maxBytes) const
{
    platform::AtomicFileWriter file(path);
    if (!file.ok())
        return false;
    FileOutput output(file, maxBytes);
    Writer writer(output);
    writer.SetIndent(' ', 4);

    const ManifestContent& texts = *content;
    writer.StartObject();
    // packageUrl is dereferenced, so the snapshot must carry a non-null pointer here.
    writeString(writer, "packageUrl", *packageUrl);
    writeString(writer, "remoteManifestUrl", texts.remoteManifestUrl);
    writeString(writer, "remoteVersionUrl", texts.remoteVersionUrl);
    writeString(writer, "version", texts.version);
    if (!texts.groups.empty()) {
        writer.Key("groupVersions");
        writer.StartObject();
        for (const std::string& name : texts.groups) {
            auto found = texts.groupVersions.find(name);
            // A group with no entry in the version map is written with version "0".
            const std::string& groupVersion = found == texts.groupVersions.end() ? kUnversioned : found->second;
            writer.Key(name.data(), static_cast<SizeType>(name.size()));
            writer.String(groupVersion.data(), static_cast<SizeType>(groupVersion.size()));
        }
        writer.EndObject();
    }
    writeString(writer, "engineVersion", texts.engineVersion);
    writer.Key("assets");
    writer.StartObject();
    // Stops adding assets once the output is already too large, since the file will be abandoned
    // anyway. states must have at least as many entries as the table.
    for (size_t index = 0; assets && index < assets->size() && !output.tooLarge(); ++index) {
        const AssetTable::Entry& entry = assets->entry(index);
        const std::string_view key = assets->text(entry.key);
        writer.Key(key.data(), static_cast<SizeType>(key.size()));
        writer.StartObject();
        if (entry.md5) {
            writer.Key("md5");
            writeText(writer, assets->text(entry.md5));
        }
        // path is written only when its text handle differs from the key's.
        if (entry.path != entry.key) {
            writer.Key("path");
            writeText(writer, assets->text(entry.path));
        }
        if (entry.compressed) {
            writer.Key("compressed");
            writer.Bool(true);
        }
        // State 0 is left out, so an asset with that state gets no downloadState member.
        if (states[index] != 0) {
            writer.Key("downloadState");
            writer.Int(states[index]);
        }
        if (entry.extra != AssetTable::kNone)
            writeMembers(writer, assets->text(entry.extra));
        writer.EndObject();
    }
    writer.EndObject();
    if (!texts.searchPaths.empty()) {
        writer.Key("searchPaths");
        writer.StartArray();
        for (const std::string& searchPath : texts.searchPaths)
            writer.String(searchPath.data(), static_cast<SizeType>(searchPath.size()));
        writer.EndArray();
    }
    writeMembers(writer, texts.extra);
    writer.EndObject();
    // The final line feed goes through Put and Flush, so it is counted against the bound as well.
    output.Put('\n');
    output.Flush();

    // The bound is checked only after all the text has gone through the output; the temporary file
    // is then dropped and the existing file at path is left alone.
    if (output.tooLarge()) {
        file.abandon();
        logMessage("Manifest: %s would be larger than %ld bytes, more than a manifest file may have to be read "
                   "back; not saved (the file there is kept)",
            path.c_str(), maxBytes);
        return false;
    }
    // Success needs the writer to have stayed healthy through every piece and the replacing commit
    // to succeed.
    return file.ok() && file.commit();
}

} // namespace calyx::extension
