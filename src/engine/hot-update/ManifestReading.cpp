/*
 * Reads one manifest file by streaming it through a SAX parser, never holding the whole text in
 * memory. The constructor opens the file and checks its size. run() then drives ManifestReader
 * over it, which fills the reading's fields, the AssetTable and the state vector. On success,
 * run() moves the texts into a shared ManifestContent for Manifest::take. ManifestReader tracks a
 * stack of open containers with the role of each one's next value, counts nested levels while
 * reading past unwanted values, and copies members it does not understand as compact JSON through
 * rapidjson writers. Bad values are noted; bounds, depth, a stop request or a parse error abort
 * the reading, leaving nothing loaded.
 */
#include "engine/hot-update/ManifestReading.h"

#include "engine/base/DocumentDepth.h"
#include "engine/base/Log.h"
#include "engine/hot-update/Folders.h"
#include "engine/hot-update/Manifest.h"
#include "engine/hot-update/StateJournal.h"
#include "engine/platform/files/FileUtils.h"

#include <rapidjson/error/en.h>
#include <rapidjson/filereadstream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdarg>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>

namespace calyx::extension {

namespace {

using rapidjson::SizeType;

enum class Kind { Null, Boolean, Number, String, Object, Array };

// The article is included so the result reads inside a sentence, as in "is a number, not a
// string".
const char* nameOf(Kind kind)
{
    switch (kind) {
    case Kind::Null:
        return "null";
    case Kind::Boolean:
        return "a boolean";
    case Kind::Number:
        return "a number";
    case Kind::String:
        return "a string";
    case Kind::Object:
        return "an object";
    case Kind::Array:
        return "an array";
    }
    return "a value";
}

// What the next value stands for.
enum class Role {
    // The role between an object's members: set after a value ends, replaced when the next key
    // arrives.
    None,
    Root,
    TopString, // a string member of the top-level object (_target)
    Groups,
    GroupVersion,
    Assets,
    Asset,
    AssetMd5,
    AssetPath,
    AssetCompressed,
    AssetState,
    SearchPaths,
    SearchPath,
    Skip, // read past it
    Capture, // read into the extra members being kept
};

// The containers that are understood, not skipped.
enum class Container { Top, Groups, Assets, Asset, SearchPaths };

// A few lines per file, then a count: a manifest of a million bad assets
// must not write a million lines.
constexpr int kMaxNotes = 16;
// How often (in parse events) a long reading looks at its stop flag.
constexpr unsigned kStopCheckEvents = 4096;

using Capture = rapidjson::Writer<rapidjson::StringBuffer>;

// A JSON number that is a 32-bit integer (no fraction, no exponent), as a
// document would hold it.
bool isInt(std::string_view text, int& value)
{
    // Rejects fractions and exponents even when they are whole, so "3.0" and "1e2" are not
    // integers. "4294967296" parses but falls outside int range and is refused too.
    if (text.find_first_of(".eE") != std::string_view::npos)
        return false;
    long long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number < INT_MIN || number > INT_MAX)
        return false;
    value = static_cast<int>(number);
    return true;
}

// Editors and some servers begin UTF-8 text with a byte order mark: it is no
// part of the JSON. Answers the bytes skipped (0 or 3).
size_t skipByteOrderMark(std::FILE* file)
{
    // A file shorter than three bytes, or one without the mark, is rewound so the parser sees it
    // from its first byte. The answer shifts reported error offsets back to file positions.
    unsigned char head[3] = {};
    if (std::fread(head, 1, sizeof head, file) == sizeof head && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF)
        return 3;
    std::rewind(file);
    return 0;
}

} // namespace

// The SAX handler: turns parse events into the reading's fields, keeping
// members it does not understand as compact JSON (whole manifests only).
class ManifestReader {
public:
    ManifestReader(ManifestReading& out, const std::atomic<bool>* stop)
        : _out(out)
        , _stop(stop)
        , _topCapture(_topExtra)
        , _assetCapture(_assetExtra)
    {
        // The Root role lets the first value be recognised, and its kind recorded, before any
        // container is open.
        _roles.push_back(Role::Root);
    }

    // ---- the reader's events ----------------------------------------------
    bool Null()
    {
        // Each non-number event clears _isInt so an earlier number's integer is never taken for
        // this value.
        _isInt = false;
        return scalar(Kind::Null, [](Capture& to) { return to.Null(); });
    }
    bool Bool(bool value)
    {
        _isInt = false;
        _bool = value;
        return scalar(Kind::Boolean, [value](Capture& to) { return to.Bool(value); });
    }
    // Numbers arrive as their text (the parser still refuses one too large
    // for a double): kept members are written back exactly as they were.
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(int64_t) { return false; }
    bool Uint64(uint64_t) { return false; }
    bool Double(double) { return false; }
    bool RawNumber(const char* text, SizeType length, bool)
    {
        _isInt = isInt(std::string_view(text, length), _int);
        return scalar(
            Kind::Number, [text, length](Capture& to) { return to.RawValue(text, length, rapidjson::kNumberType); });
    }
    bool String(const char* text, SizeType length, bool)
    {
        _isInt = false;
        _text = std::string_view(text, length);
        return scalar(Kind::String, [text, length](Capture& to) { return to.String(text, length); });
    }
    bool StartObject() { return open(Kind::Object); }
    bool StartArray() { return open(Kind::Array); }
    bool EndObject(SizeType) { return close(Kind::Object); }
    bool EndArray(SizeType) { return close(Kind::Array); }
    bool Key(const char* text, SizeType length, bool)
    {
        if (!tick())
            return false;
        std::string_view name(text, length);
        // Inside a value being read past, keys matter only when that value is being kept.
        if (_skip) {
            if (_capture)
                _capture->Key(text, length);
            return true;
        }
        switch (_containers.back()) {
        case Container::Top:
            return topKey(name);
        case Container::Groups:
            _group.assign(name);
            _roles.back() = Role::GroupVersion;
            return true;
        case Container::Assets:
            _key.assign(name);
            // A repeated asset key is still parsed in full, but endAsset drops it, so the first
            // occurrence wins, as a lookup by key would find it.
            _repeated = _out._table->find(name) != AssetTable::npos;
            _roles.back() = Role::Asset;
            return true;
        case Container::Asset:
            return assetKey(name);
        case Container::SearchPaths:
            break;
        }
        return false;
    }

    // ---- after the parse --------------------------------------------------
    bool exceededDepth() const { return _exceededDepth; }
    bool tooMany() const { return _tooMany; }
    const std::string& refusal() const { return _refusal; }
    bool stopped() const { return _stopped; }
    bool rootIsObject() const { return _rootKind == Kind::Object; }
    Kind rootKind() const { return _rootKind; }

    void finish()
    {
        // The top capture object was opened only if an unknown member was met, so _extra stays
        // empty when there were none.
        if (_topStarted) {
            _topCapture.EndObject();
            _out._extra.assign(_topExtra.GetString(), _topExtra.GetSize());
        }
    }

    // The lines noted while reading, when the file turned out readable.
    void logNotes(const std::string& url) const
    {
        for (const std::string& note : _notes)
            logMessage("Manifest: %s", note.c_str());
        // Example: 20 bad values give 16 noted lines and then "4 more values ...".
        if (_noteCount > kMaxNotes)
            logMessage("Manifest: %s: %d more values of the wrong kind ignored", url.c_str(), _noteCount - kMaxNotes);
    }

private:
    // ---- values -------------------------------------------------------------
    Role role() const { return _roles.back(); }

    template <typename Forward> bool scalar(Kind kind, Forward forward)
    {
        if (!tick())
            return false;
        if (_skip) {
            if (_capture)
                forward(*_capture);
            return true;
        }
        // At Root a scalar only records its kind, so run can report "holds a number". A captured
        // scalar is written once, and then capturing ends.
        switch (role()) {
        case Role::Root:
            _rootKind = kind;
            break;
        case Role::Capture:
            forward(*_capture);
            _capture = nullptr;
            break;
        default:
            take(kind);
            // take may refuse the manifest (a search path past its bounds), which must abort the
            // parse here.
            if (!_refusal.empty())
                return false;
            break;
        }
        return next();
    }

    // A scalar value for the current role.
    void take(Kind kind)
    {
        switch (role()) {
        case Role::TopString:
            if (kind == Kind::String)
                _target->assign(_text);
            else
                wrongKind(kind, "a string", "");
            break;
        case Role::GroupVersion:
            // A non-string group version is still recorded, as "0": {"g": 5} gives group "g" with
            // version "0" and a note.
            addGroup(kind == Kind::String ? std::string(_text) : std::string("0"), kind);
            break;
        case Role::AssetMd5:
            if (kind == Kind::String)
                _md5.assign(_text);
            else
                wrongKind(kind, "a string", assetWhere());
            break;
        case Role::AssetPath:
            if (kind == Kind::String) {
                _path.assign(_text);
                _hasPath = true;
            } else {
                wrongKind(kind, "a string", assetWhere());
            }
            break;
        case Role::AssetCompressed:
            if (kind == Kind::Boolean)
                _compressed = _bool;
            else
                wrongKind(kind, "a boolean", assetWhere());
            break;
        case Role::AssetState:
            // Only 0 to 2 are taken. 7 leaves the state at the 0 startAsset set, with a note; 1.0
            // is no integer and counts as the wrong kind.
            if (kind == Kind::Number && _isInt) {
                if (_int >= static_cast<int>(Manifest::AssetState::PENDING)
                    && _int <= static_cast<int>(Manifest::AssetState::DONE))
                    _state = static_cast<uint8_t>(_int);
                else
                    note("%s\"downloadState\" %d is no download state; taken as 0", assetWhere().c_str(), _int);
            } else {
                wrongKind(kind, "a 32-bit integer", assetWhere());
            }
            break;
        case Role::SearchPath:
            if (kind == Kind::String) {
                // searchPathFits may set _refusal, which scalar() then turns into an abort.
                // count() bounds the total of entries.
                if (searchPathFits() && count())
                    _out._searchPaths.emplace_back(_text);
            } else {
                note("a search path is %s, not a string; ignored", nameOf(kind));
            }
            break;
        // A container member given a scalar, as "assets": 3, is noted and otherwise ignored.
        case Role::Groups:
        case Role::Assets:
        case Role::SearchPaths:
            wrongKind(kind, role() == Role::SearchPaths ? "an array" : "an object", "");
            break;
        case Role::Asset:
            note("asset \"%s\" is %s, not an object; ignored", _key.c_str(), nameOf(kind));
            break;
        default:
            break;
        }
        _isInt = false;
    }

    bool open(Kind kind)
    {
        if (!tick())
            return false;
        // Depth is checked before anything else, so values being read past count too and nesting
        // stays bounded.
        if (++_depth > kMaxDocumentDepth) {
            _exceededDepth = true;
            return false;
        }
        if (_skip) {
            // Counts nested levels inside the skipped value so close() knows which end finishes
            // it.
            ++_skip;
            if (_capture)
                kind == Kind::Object ? _capture->StartObject() : _capture->StartArray();
            return true;
        }
        Role current = role();
        Container inside;
        switch (current) {
        case Role::Root:
            _rootKind = kind;
            // A non-object root is read past whole. run() then reports its kind as the reason
            // nothing loaded.
            if (kind != Kind::Object)
                return skip();
            inside = Container::Top;
            break;
        case Role::Groups:
            if (kind != Kind::Object)
                return skipWrong(kind, "an object", "");
            inside = Container::Groups;
            break;
        case Role::Assets:
            if (kind != Kind::Object)
                return skipWrong(kind, "an object", "");
            inside = Container::Assets;
            break;
        case Role::Asset:
            if (kind != Kind::Object) {
                note("asset \"%s\" is %s, not an object; ignored", _key.c_str(), nameOf(kind));
                return skip();
            }
            startAsset();
            inside = Container::Asset;
            break;
        case Role::SearchPaths:
            if (kind != Kind::Array)
                return skipWrong(kind, "an array", "");
            inside = Container::SearchPaths;
            break;
        case Role::Capture:
            // A captured container is forwarded whole: _skip reaches zero only at its matching
            // end, which also ends the capture.
            kind == Kind::Object ? _capture->StartObject() : _capture->StartArray();
            _skip = 1;
            return true;
        default:
            // A scalar member given a container, as "version": {}, gets its wrong-kind note from
            // take and is read past.
            take(kind); // the wrong kind for a scalar member
            return skip();
        }
        _containers.push_back(inside);
        // Every element of the search path array shares the SearchPath role; objects start with
        // None until their first key.
        _roles.push_back(inside == Container::SearchPaths ? Role::SearchPath : Role::None);
        return true;
    }

    bool close(Kind kind)
    {
        if (!tick())
            return false;
        // Decremented on every end, skipped or not, to mirror open().
        --_depth;
        if (_skip) {
            if (_capture)
                kind == Kind::Object ? _capture->EndObject() : _capture->EndArray();
            // The outermost skipped value has ended: capturing stops and the enclosing container
            // moves on to its next role.
            if (--_skip == 0) {
                _capture = nullptr;
                return next();
            }
            return true;
        }
        const Container ended = _containers.back();
        _containers.pop_back();
        _roles.pop_back();
        // endAsset fails only when the entry bound is passed, which aborts the parse.
        if (ended == Container::Asset && !endAsset())
            return false;
        // After the top object closes, no container is left whose role next() could reset.
        return ended == Container::Top ? true : next();
    }

    // The value for the current role has ended: an object's next member sets
    // the next role; an array's elements all have the same.
    bool next()
    {
        if (!_containers.empty() && _containers.back() != Container::SearchPaths)
            _roles.back() = Role::None;
        return true;
    }

    bool skip()
    {
        _skip = 1;
        return true;
    }

    bool skipWrong(Kind kind, const char* wanted, const std::string& where)
    {
        wrongKind(kind, wanted, where);
        return skip();
    }

    // ---- members ------------------------------------------------------------
    // The first member of a name counts, as a lookup by name finds it; later
    // ones are read past.
    bool firstOf(uint32_t bit)
    {
        // Each known member owns one bit of _seen, so a second member with the same name is read
        // past.
        if (_seen & bit)
            return false;
        _seen |= bit;
        return true;
    }

    bool topKey(std::string_view name)
    {
        struct Known {
            const char* name;
            Role role;
            std::string ManifestReading::*target;
            bool versionPart;
        };
        // An entry's position in this table is its bit in _seen (0 to 7). versionPart marks what a
        // version file reads; the rest is read past there.
        static const Known known[] = {
            { "packageUrl", Role::TopString, &ManifestReading::_packageUrl, false },
            { "remoteManifestUrl", Role::TopString, &ManifestReading::_remoteManifestUrl, true },
            { "remoteVersionUrl", Role::TopString, &ManifestReading::_remoteVersionUrl, true },
            { "version", Role::TopString, &ManifestReading::_version, true },
            { "groupVersions", Role::Groups, nullptr, true },
            { "engineVersion", Role::TopString, &ManifestReading::_engineVersion, true },
            { "assets", Role::Assets, nullptr, false },
            { "searchPaths", Role::SearchPaths, nullptr, false },
        };
        _member.assign(name);
        for (uint32_t i = 0; i < std::size(known); ++i) {
            if (name != known[i].name)
                continue;
            if (!known[i].versionPart && !_out._whole) {
                _roles.back() = Role::Skip;
            } else if (!firstOf(1u << i)) {
                _roles.back() = Role::Skip;
            } else {
                _roles.back() = known[i].role;
                if (known[i].target)
                    _target = &(_out.*known[i].target);
                // Set when the member is met, so run appends the "/" and publishes a package URL
                // even when the value turned out empty.
                if (known[i].target == &ManifestReading::_packageUrl)
                    _out._hasPackageUrl = true;
            }
            return true;
        }
        // A version file keeps no unknown members, so nothing is captured for it.
        if (!_out._whole) {
            _roles.back() = Role::Skip;
            return true;
        }
        return keep(_topCapture, _topStarted, name);
    }

    bool assetKey(std::string_view name)
    {
        static const std::pair<const char*, Role> known[] = {
            { "md5", Role::AssetMd5 },
            { "path", Role::AssetPath },
            { "compressed", Role::AssetCompressed },
            { "downloadState", Role::AssetState },
        };
        for (uint32_t i = 0; i < std::size(known); ++i) {
            if (name != known[i].first)
                continue;
            // Asset members use bits 8 to 11, cleared for each asset by startAsset.
            _roles.back() = firstOf(1u << (8 + i)) ? known[i].second : Role::Skip;
            return true;
        }
        return keep(_assetCapture, _assetStarted, name);
    }

    // The member `name` is not understood: its value is kept in `capture`,
    // an object started with its first such member.
    bool keep(Capture& capture, bool& started, std::string_view name)
    {
        // The object is opened lazily, so a manifest or asset with no unknown members keeps no
        // extra text.
        if (!started) {
            capture.StartObject();
            started = true;
        }
        capture.Key(name.data(), static_cast<SizeType>(name.size()));
        _capture = &capture;
        _roles.back() = Role::Capture;
        return true;
    }

    void startAsset()
    {
        // Clears only the asset bits, so top-level duplicates are still caught after the assets
        // object.
        _seen &= 0xffu; // the top level's members stay seen
        _md5.clear();
        _path.clear();
        _hasPath = false;
        _compressed = false;
        _state = 0;
        _assetStarted = false;
        _assetExtra.Clear();
        // The writer is rebound to the cleared buffer, so each asset's kept members start a fresh
        // object.
        _assetCapture.Reset(_assetExtra);
    }

    bool endAsset()
    {
        if (_repeated)
            return true;
        if (!count())
            return false;
        AssetTable& table = *_out._table;
        AssetTable::Entry entry;
        entry.key = table.addText(_key);
        entry.md5 = table.addText(_md5);
        // A path equal to its key, or a missing one, shares the key's text: {"a.png": {"path":
        // "a.png"}} stores one text.
        entry.path = _hasPath && _path != _key ? table.addText(_path) : entry.key;
        entry.compressed = _compressed;
        if (_assetStarted) {
            _assetCapture.EndObject();
            entry.extra = table.addText(std::string_view(_assetExtra.GetString(), _assetExtra.GetSize()));
        }
        table.add(entry);
        // States are pushed in step with table entries, so the same index names both.
        _out._states.push_back(_state);
        return true;
    }

    void addGroup(std::string version, Kind kind)
    {
        if (kind != Kind::String)
            note("the version of group \"%s\" is %s, not a string; taken as \"0\"", _group.c_str(), nameOf(kind));
        if (!count())
            return;
        _out._groups.push_back(_group);
        _out._groupVersions.emplace(_group, std::move(version));
    }

    // Whether the search path read can be one more: every lookup of a file
    // walks them all, so their number is bounded, and a path whose part
    // could never name a folder (or that could never be a path) is none.
    // Past either bound the manifest is refused.
    bool searchPathFits()
    {
        // At 1024 kept paths the next one refuses the manifest rather than being dropped.
        if (_out._searchPaths.size() >= Manifest::kMaxSearchPaths) {
            _refusal = "lists more than " + std::to_string(Manifest::kMaxSearchPaths) + " search paths";
            return false;
        }
        size_t longestPart = 0;
        // The loop runs to start == size so the last part counts: "a/bb/ccc" gives a longest part
        // of 3.
        for (size_t start = 0; start <= _text.size();) {
            size_t end = _text.find_first_of("/\\", start);
            if (end == std::string_view::npos)
                end = _text.size();
            longestPart = std::max(longestPart, end - start);
            start = end + 1;
        }
        // A 4096-byte path is refused; 4095 is the longest allowed.
        if (_text.size() >= Manifest::kMaxSearchPathBytes || longestPart > Manifest::kMaxSearchPathPart) {
            _refusal = "has a search path of " + std::to_string(_text.size()) + " bytes (at most "
                + std::to_string(Manifest::kMaxSearchPathBytes - 1) + ", each part at most "
                + std::to_string(Manifest::kMaxSearchPathPart) + ")";
            return false;
        }
        return true;
    }

    // One more asset, group or search path; false past the bound.
    bool count()
    {
        // Shared by assets, groups and search paths; _maxEntries comes from the constructor.
        if (++_entries <= _out._maxEntries)
            return true;
        _tooMany = true;
        return false;
    }

    // Also stops the reading once asked to, looking now and then.
    bool tick()
    {
        // Once refused or over the bound, every later event fails too, so no callback goes on
        // after an abort.
        if (_tooMany || !_refusal.empty())
            return false;
        // The stop flag is read only every 4096th event, with a relaxed load, to keep its cost low
        // on large files.
        if (_stop && ++_events % kStopCheckEvents == 0 && _stop->load(std::memory_order_relaxed)) {
            _stopped = true;
            return false;
        }
        return true;
    }

    // At most the start of a key: one may be megabytes long.
    std::string assetWhere() const
    {
        constexpr size_t kShown = 256;
        // Keys longer than 256 bytes are cut and marked with "...", so one huge key cannot make
        // every note huge.
        return "asset \"" + _key.substr(0, kShown) + (_key.size() > kShown ? "...\": " : "\": ");
    }

    void wrongKind(Kind kind, const char* wanted, const std::string& where)
    {
        // At the top level the message names the member; inside an asset it names the asset's
        // member after the asset.
        note("%s\"%s\" is %s, not %s; ignored", where.c_str(), where.empty() ? _member.c_str() : _assetMember().c_str(),
            nameOf(kind), wanted);
    }

    std::string _assetMember() const
    {
        switch (role()) {
        case Role::AssetMd5:
            return "md5";
        case Role::AssetPath:
            return "path";
        case Role::AssetCompressed:
            return "compressed";
        case Role::AssetState:
            return "downloadState";
        default:
            return "";
        }
    }

    void note(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        // Every note is counted but only the first 16 are kept; vsnprintf cuts each to 511 bytes.
        if (++_noteCount > kMaxNotes)
            return;
        char line[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        _notes.emplace_back(line);
    }

    ManifestReading& _out;
    const std::atomic<bool>* _stop;
    std::vector<Container> _containers;
    std::vector<Role> _roles; // per open container, the role of its next value
    int _depth = 0;
    int _skip = 0; // open containers inside a value read past
    Capture* _capture = nullptr; // where a value read past is kept
    Kind _rootKind = Kind::Null;
    bool _exceededDepth = false;
    bool _tooMany = false;
    std::string _refusal; // why the manifest is refused, once it is
    bool _stopped = false;
    unsigned _events = 0;
    size_t _entries = 0;
    uint32_t _seen = 0; // members met: the top level's in bits 0-7, the asset's in 8-11
    std::vector<std::string> _notes;
    int _noteCount = 0;

    // The current value's scalar, as the event gave it.
    std::string_view _text;
    bool _bool = false;
    bool _isInt = false;
    int _int = 0;

    std::string _member; // the current top-level member
    std::string* _target = nullptr;
    std::string _group;
    // The asset being read.
    std::string _key;
    bool _repeated = false;
    std::string _md5;
    std::string _path;
    bool _hasPath = false;
    bool _compressed = false;
    uint8_t _state = 0;
    bool _assetStarted = false;
    rapidjson::StringBuffer _assetExtra;
    bool _topStarted = false;
    rapidjson::StringBuffer _topExtra;
    Capture _topCapture;
    Capture _assetCapture;
};

ManifestReading::ManifestReading(const std::string& url, bool whole, long maxBytes, size_t maxEntries)
    : _url(url)
    , _whole(whole)
    , _maxEntries(maxEntries)
{
    FileUtils* files = FileUtils::getInstance();
    // A missing file leaves _file null, so run does nothing and the manifest stays unloaded
    // without a log line.
    if (!files || url.empty() || !files->isFileExist(url))
        return;
    const std::string path = files->fullPathForFilename(url);
    std::string why;
    const int fd = openUpdateFile(path, std::numeric_limits<long long>::max(), false, why);
    // If fdopen fails the descriptor is still open and is closed below; only a FILE* is kept past
    // this point.
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    struct stat info { };
    if (!file) {
        if (fd >= 0)
            ::close(fd);
        if (!why.empty())
            logMessage("Manifest: %s is not read: %s", url.c_str(), why.c_str());
        return;
    }
    if (::fstat(fileno(file), &info) != 0) {
        std::fclose(file);
        return;
    }
    // The size is checked before reading, so an oversized file is never parsed at all.
    if (info.st_size > maxBytes) {
        logMessage("Manifest: %s is larger than %ld bytes; not read", url.c_str(), maxBytes);
        std::fclose(file);
        return;
    }
    _file = file;
    _size = static_cast<long>(info.st_size);
}

ManifestReading::~ManifestReading()
{
    if (_file)
        std::fclose(_file);
}

void ManifestReading::run(const std::atomic<bool>* stop)
{
    if (!_file)
        return;
    // The file is taken out of _file first, so a second run returns at once and the destructor
    // does not close it again. Closer closes it on every return below.
    std::FILE* file = _file;
    _file = nullptr;
    struct Closer {
        std::FILE* file;
        ~Closer() { std::fclose(file); }
    } closer { file };
    // An empty file, or a stop asked before the start, ends the reading unloaded with no log line.
    if (_size == 0 || (stop && stop->load()))
        return;

    _table = std::make_shared<AssetTable>();
    // Reserving by file size is done only for whole manifests, since a version file adds no
    // assets.
    if (_whole)
        _table->reserve(static_cast<size_t>(_size));
    const size_t marked = skipByteOrderMark(file);
    char buffer[65536];
    // A 64 KiB buffer on the stack, refilled as the parser consumes it.
    rapidjson::FileReadStream stream(file, buffer, sizeof buffer);
    ManifestReader reader(*this, stop);
    rapidjson::Reader parser;
    // Iterative: the parser keeps its own heap stack, whatever the input.
    const rapidjson::ParseResult result
        = parser.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag>(stream, reader);
    // One reason is logged, the first that applies: refusal, too many entries, depth, then the
    // parser's own error. A stopped reading logs nothing. Offsets include any skipped byte order
    // mark.
    if (result.IsError()) {
        if (!reader.refusal().empty())
            logMessage("Manifest: %s %s; not read", _url.c_str(), reader.refusal().c_str());
        else if (reader.tooMany())
            logMessage("Manifest: %s lists more than %zu assets, groups and search paths; not read", _url.c_str(),
                _maxEntries);
        else if (reader.exceededDepth())
            logMessage("Manifest: %s is not valid JSON (nesting deeper than %d levels at offset %zu)", _url.c_str(),
                kMaxDocumentDepth, result.Offset() + marked);
        else if (!reader.stopped())
            logMessage("Manifest: %s is not valid JSON (%s at offset %zu)", _url.c_str(),
                rapidjson::GetParseError_En(result.Code()), result.Offset() + marked);
        // Dropping the table means take() sees nothing partial, since loaded() stays false.
        _table.reset();
        return;
    }
    if (!reader.rootIsObject()) {
        logMessage("Manifest: %s holds %s, not a JSON object", _url.c_str(), nameOf(reader.rootKind()));
        _table.reset();
        return;
    }
    reader.finish();
    // Notes are logged only now, after the file proved readable, so a refused file does not also
    // print its bad values.
    reader.logNotes(_url);
    auto content = std::make_shared<ManifestContent>();
    content->remoteManifestUrl = std::move(_remoteManifestUrl);
    content->remoteVersionUrl = std::move(_remoteVersionUrl);
    content->version = std::move(_version);
    content->groups = std::move(_groups);
    content->groupVersions = std::move(_groupVersions);
    content->engineVersion = std::move(_engineVersion);
    content->searchPaths = std::move(_searchPaths);
    content->extra = std::move(_extra);
    _content = std::move(content);
    if (_hasPackageUrl) {
        if (_packageUrl.empty() || _packageUrl.back() != '/')
            _packageUrl += '/';
        _package = std::make_shared<const std::string>(std::move(_packageUrl));
    }
    _loaded = true;
}

void ManifestReading::foldJournal(const std::string& path)
{
    if (!_loaded || !_whole || !_table)
        return;
    // The identity is built from the same inputs as Manifest::journalIdentity, so a journal
    // written for this manifest is applied to these states.
    journal::apply(path, journal::identityOf(*_content, _table->size()), _states);
}

} // namespace calyx::extension
