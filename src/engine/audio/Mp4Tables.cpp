#include "engine/audio/Mp4Tables.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <queue>
#include <vector>

namespace calyx::audio {

namespace {

constexpr uint32_t fourcc(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8)
        | uint32_t(uint8_t(s[3]));
}

uint32_t be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint64_t be64(const uint8_t* p)
{
    return (uint64_t(be32(p)) << 32) | be32(p + 4);
}

// a * b, held at UINT64_MAX instead of wrapping.
uint64_t times(uint64_t a, uint64_t b)
{
    if (a != 0 && b > UINT64_MAX / a)
        return UINT64_MAX;
    return a * b;
}

uint64_t plus(uint64_t a, uint64_t b)
{
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

// Boxes nest no deeper than this in any sound file.
constexpr int kMaxDepth = 12;
// Table entries read at a time.
constexpr size_t kBlockEntries = 1024;
// What the demuxer adds to a description's rest when it takes it whole
// (padding), with room.
constexpr uint64_t kExtradataRoom = 4096;

// What the demuxer holds while it opens a file, measured on the FFmpeg the
// module is built against. Each sample it indexes takes an index entry
// (position, time, size, flags); a track with composition offsets expands
// them to one per sample beside it. A track fragment's samples take both.
constexpr uint64_t kIndexEntryBytes = 24;
constexpr uint64_t kOffsetBytes = 8;
constexpr uint64_t kFragmentSampleBytes = kIndexEntryBytes + kOffsetBytes;
// A sound track counting single frames is indexed a piece of a chunk at a
// time: pieces of 1024 frames, or of one packet of 160 frames or more.
constexpr uint64_t kFramesPerPiece = 160;
// The tables themselves, as the demuxer keeps them: bytes for each entry.
constexpr uint64_t kTimeEntryBytes = 8; // stts
constexpr uint64_t kChunkRunBytes = 12; // stsc
constexpr uint64_t kSampleSizeBytes = 4; // stsz/stz2 with listed sizes
constexpr uint64_t kChunkOffsetBytes = 8; // stco/co64
constexpr uint64_t kSyncSampleBytes = 4; // stss/stps
constexpr uint64_t kEditBytes = 40; // elst, and the index range it makes
// A sample's encryption record (a "senc" box's samples, those a "saiz" box
// sizes), kept for every sample declared whatever the file holds for it
// (nothing, with a constant IV), and the time it takes to make one.
constexpr uint64_t kEncryptedSampleBytes = 512;
constexpr uint64_t kEncryptedSampleWork = 1'500;
// A data reference, kept for every one a reference table ("dref")
// declares, though each takes as little as 12 bytes of the file.
constexpr uint64_t kDataReferenceBytes = 120;

// Costs that grow with tracks and fragments rather than samples, measured
// on the same FFmpeg by varying one count at a time. Each track is a stream
// with its contexts, and probing opens a decoder for it: some KiB for PCM,
// about 600 KiB for AAC and 850 KiB for H.264, the most seen.
constexpr uint64_t kTrackBytes = 1024 * 1024;
// The fragment index keeps an item for every fragment a movie fragment box
// or a segment index reference names, and in it a record for every track
// the movie has by then.
constexpr uint64_t kFragmentBytes = 48;
constexpr uint64_t kFragmentRecordBytes = 56;

// What the demuxer's work on tracks and fragments takes before and while it
// reads, in nanoseconds as measured on a development machine: probing a
// track (its decoder opened: up to 12 ms for H.264 or HEVC, mostly less),
// adding a fragment, a record in it, reading a track run. Each run looks
// through the records of every fragment indexed past its own (segment
// indexes name them ahead of time), and a fragment indexed before others
// moves them up. The whole must stay within kIndexWorkLimit, so that no file
// keeps the script waiting for seconds however little it holds.
constexpr uint64_t kTrackWork = 8'000'000;
constexpr uint64_t kFragmentWork = 2'000;
constexpr uint64_t kFragmentRecordWork = 400;
constexpr uint64_t kRunWork = 300;
constexpr uint64_t kRunScanWork = 2; // for each record looked through
constexpr uint64_t kMovesPerNanosecond = 2; // index items moved
// A track fragment's header looks for its track's defaults among every
// track extends box ("trex") read so far, one after the other.
constexpr uint64_t kTrackDefaultsLookupWork = 1; // for each one looked through
constexpr uint64_t kIndexWorkLimit = 1'000'000'000; // one second
// Segment index references kept while the walk is behind them: past this
// many the work is over its limit anyway.
constexpr size_t kMaxPendingReferences = size_t(1) << 20;
static_assert(kMaxPendingReferences * kFragmentWork > kIndexWorkLimit);

// A track's kind as the demuxer takes it from its handlers.
enum class Kind { other, sound, video, subtitle };

struct Track {
    Kind kind = Kind::other;
    // Its sample descriptions: read once (a second table makes the demuxer
    // give up), the format of the first read (a later one of another format
    // is skipped), and of the last read.
    bool described = false;
    uint32_t codecTag = 0;
    uint32_t format = 0;
    uint64_t sizeCount = 0; // stsz/stz2
    uint64_t constantSize = 0;
    uint64_t timeSum = 0; // stts
    bool countsFrames = false; // one stts run of duration 1
    int64_t chunkTableAt = -1; // stsc entries
    uint64_t chunkRuns = 0;
    uint64_t chunks = 0; // stco/co64
    uint64_t edits = 0;
    bool compositionOffsets = false; // ctts
    uint64_t tableBytes = 0; // the tables as the demuxer keeps them
};

class Walker {
public:
    explicit Walker(ByteSource& source)
        : _source(source)
        , _size(uint64_t(std::max<int64_t>(source.size(), 0)))
    {
    }

    std::string run()
    {
        walk(0, _size, 0, nullptr, true);
        // Without a movie box the demuxer reads the file again, taking a
        // "free" box that opens with a movie header for the movie.
        if (!_movie && _why.empty()) {
            _retry = true;
            walk(0, _size, 0, nullptr, true);
        }
        if (_why.empty() && times(_samples, 1) > _size)
            _why = "its sample tables promise " + std::to_string(_samples) + " samples, more than its "
                + std::to_string(_size) + " bytes can hold";
        checkIndex();
        checkWork();
        return _why;
    }

private:
    bool readAt(uint64_t at, uint8_t* out, size_t n)
    {
        return at <= _size && n <= _size - at && _source.seekTo(int64_t(at)) && readExactly(_source, out, n);
    }

    void refuse(std::string why)
    {
        if (_why.empty())
            _why = std::move(why);
    }

    // `count` entries of `entrySize` bytes must fit in the `room` bytes of
    // their box.
    bool fits(uint64_t count, uint64_t entrySize, uint64_t room, const char* table)
    {
        if (times(count, entrySize) <= room)
            return true;
        refuse(std::string("its ") + table + " table declares " + std::to_string(count)
            + " entries, more than its box holds");
        return false;
    }

    // Walks the boxes from `from` to `to` as the demuxer reads the children
    // of a box, and answers where it leaves off: at `to`, or short of it (by
    // what cannot be a box, when there are 512 KiB or more), or at a track
    // or media data box met outside the file's top level and the movie
    // (`top`), where the demuxer stops reading the box.
    uint64_t walk(uint64_t from, uint64_t to, int depth, Track* track, bool top)
    {
        auto leave = [from, to](uint64_t at) { return to - from < 0x7FFFF ? to : at; };
        uint64_t pos = from;
        while (_why.empty() && to - pos >= 8) {
            uint8_t header[16];
            if (!readAt(pos, header, 8))
                return to;
            uint64_t size = be32(header);
            uint32_t type = be32(header + 4);
            if (!top && (type == fourcc("trak") || type == fourcc("mdat")))
                return pos;
            // A box that opens with a movie header is read as the movie: a
            // "hoov" box, and a "free" one when the file is read again.
            if ((type == fourcc("hoov") || (type == fourcc("free") && _retry)) && size >= 8
                && readAt(pos + 12, header + 8, 4)
                && (be32(header + 8) == fourcc("mvhd") || be32(header + 8) == fourcc("cmov")))
                type = fourcc("moov");
            uint64_t headerSize = 8;
            if (size == 1) {
                if (to - pos < 16)
                    return leave(pos + 8);
                if (!readAt(pos + 8, header + 8, 8))
                    return to;
                size = be64(header + 8);
                headerSize = 16;
            } else if (size == 0) {
                size = to - pos;
            }
            if (size < headerSize || size > uint64_t(INT64_MAX))
                return leave(pos + headerSize); // where the demuxer stops reading too
            size = std::min(size, to - pos);
            box(type, pos, pos + headerSize, pos + size, depth, track);
            pos += size;
        }
        return leave(pos);
    }

    void box(uint32_t type, uint64_t start, uint64_t body, uint64_t end, int depth, Track* track)
    {
        const uint64_t room = end - body;
        uint8_t head[16] {};
        const bool headRead = readAt(body, head, size_t(std::min<uint64_t>(room, sizeof head)));
        const bool deeper = depth < kMaxDepth;
        switch (type) {
        case fourcc("moof"):
            fragmentAt(start);
            if (deeper)
                walk(body, end, depth + 1, track, false);
            return;
        case fourcc("moov"):
            _movie = true;
            if (deeper)
                walk(body, end, depth + 1, track, true);
            return;
        // Boxes of boxes, wherever they are: the demuxer reads what it knows
        // in each (track references, protection schemes and item lists too).
        case fourcc("traf"):
        case fourcc("mdia"):
        case fourcc("minf"):
        case fourcc("stbl"):
        case fourcc("edts"):
        case fourcc("dinf"):
        case fourcc("udta"):
        case fourcc("mvex"):
        case fourcc("tref"):
        case fourcc("sinf"):
        case fourcc("schi"):
        case fourcc("ilst"):
            if (deeper)
                walk(body, end, depth + 1, track, false);
            return;
        case fourcc("meta"):
            if (deeper)
                metaBoxes(body, end, depth + 1, track);
            return;
        case fourcc("wave"):
            if (deeper)
                waveBoxes(body, end, headRead ? head : nullptr, depth + 1, track);
            return;
        case fourcc("stsd"):
            if (deeper && headRead)
                describe(body, room, head, depth + 1, track);
            return;
        case fourcc("trak"): {
            if (!deeper)
                return;
            // The demuxer makes the track's stream as it meets it.
            _tracks = plus(_tracks, 1);
            Track t;
            walk(body, end, depth + 1, &t, false);
            _last = t;
            if (_why.empty())
                finishTrack(t);
            return;
        }
        case fourcc("cmov"):
            refuse("its movie header is compressed");
            return;
        case fourcc("trun"): {
            // Samples of a track fragment: each field the flags name takes
            // four bytes per sample.
            if (!headRead || room < 8)
                return;
            const uint32_t flags = be32(head) & 0xFFFFFF;
            const uint64_t count = be32(head + 4);
            uint64_t fixed = 8 + ((flags & 0x1) ? 4 : 0) + ((flags & 0x4) ? 4 : 0);
            uint64_t perSample
                = 4 * uint64_t(((flags >> 8) & 1) + ((flags >> 9) & 1) + ((flags >> 10) & 1) + ((flags >> 11) & 1));
            if (fixed <= room && fits(count, perSample, room - fixed, "track run")) {
                _samples = plus(_samples, count);
                index(count, times(count, kFragmentSampleBytes));
                // Looks for its track in every fragment indexed past this one.
                work(plus(kRunWork, times(times(_ahead.size(), _tracks), kRunScanWork)));
            }
            return;
        }
        case fourcc("sidx"):
            segmentIndex(body, room, end, headRead ? head : nullptr);
            return;
        case fourcc("trex"):
            _trackDefaults = plus(_trackDefaults, 1);
            return;
        case fourcc("tfhd"):
            work(times(_trackDefaults, kTrackDefaultsLookupWork));
            return;
        case fourcc("senc"):
            if (headRead && room >= 8)
                encrypted(be32(head + 4));
            return;
        case fourcc("dref"):
            // Data references, wherever met, are the last track's: the
            // demuxer makes room for every one declared before it reads one.
            if (headRead && room >= 8 && _tracks > 0 && fits(be32(head + 4), 12, room - 8, "data reference"))
                index(0, times(be32(head + 4), kDataReferenceBytes));
            return;
        case fourcc("keys"):
            // Metadata keys: the demuxer makes room for every key declared
            // before it reads one, and each takes at least 8 bytes of the box.
            if (headRead && room >= 8)
                fits(be32(head + 4), 8, room - 8, "metadata key");
            return;
        case fourcc("saiz"): {
            // After the version and flags, an optional type and parameter,
            // then a default size and the count.
            uint8_t count[4];
            const uint64_t at = headRead && (be32(head) & 1) ? 13 : 5;
            if (headRead && room >= at + 4 && readAt(body + at, count, 4))
                encrypted(be32(count));
            return;
        }
        default:
            break;
        }
        if (!track || !headRead)
            return;
        switch (type) {
        case fourcc("hdlr"):
            // As the demuxer takes it: the last sound, video or subtitle
            // handler in the track decides (metadata and data handlers leave
            // it).
            if (room < 12)
                return;
            switch (be32(head + 8)) {
            case fourcc("soun"):
                track->kind = Kind::sound;
                break;
            case fourcc("vide"):
                track->kind = Kind::video;
                break;
            case fourcc("subp"):
            case fourcc("clcp"):
                track->kind = Kind::subtitle;
                break;
            default:
                break;
            }
            return;
        case fourcc("stsz"):
            if (room < 12)
                return;
            track->constantSize = be32(head + 4);
            track->sizeCount = be32(head + 8);
            if (track->constantSize == 0 && fits(track->sizeCount, 4, room - 12, "sample size"))
                keep(*track, track->sizeCount, kSampleSizeBytes);
            return;
        case fourcc("stz2"):
            if (room < 12)
                return;
            track->sizeCount = be32(head + 8);
            // Entries of 4, 8 or 16 bits: at least half a byte each.
            if (fits((track->sizeCount + 1) / 2, 1, room - 12, "sample size"))
                keep(*track, track->sizeCount, kSampleSizeBytes);
            return;
        case fourcc("stts"):
            if (room >= 8 && fits(be32(head + 4), 8, room - 8, "time-to-sample")) {
                keep(*track, be32(head + 4), kTimeEntryBytes);
                sumTimeTable(*track, body + 8, be32(head + 4));
            }
            return;
        case fourcc("stsc"):
            if (room >= 8 && fits(be32(head + 4), 12, room - 8, "sample-to-chunk")) {
                track->chunkTableAt = int64_t(body + 8);
                track->chunkRuns = be32(head + 4);
                keep(*track, track->chunkRuns, kChunkRunBytes);
            }
            return;
        case fourcc("stco"):
            if (room >= 8 && fits(be32(head + 4), 4, room - 8, "chunk offset")) {
                track->chunks = be32(head + 4);
                keep(*track, track->chunks, kChunkOffsetBytes);
            }
            return;
        case fourcc("co64"):
            if (room >= 8 && fits(be32(head + 4), 8, room - 8, "chunk offset")) {
                track->chunks = be32(head + 4);
                keep(*track, track->chunks, kChunkOffsetBytes);
            }
            return;
        case fourcc("ctts"):
            if (room >= 8 && fits(be32(head + 4), 8, room - 8, "composition offset")) {
                track->compositionOffsets = true;
                keep(*track, be32(head + 4), kOffsetBytes);
            }
            return;
        case fourcc("stss"):
        case fourcc("stps"):
            if (room >= 8 && fits(be32(head + 4), 4, room - 8, "sync sample"))
                keep(*track, be32(head + 4), kSyncSampleBytes);
            return;
        case fourcc("elst"):
            if (room >= 8 && fits(be32(head + 4), head[0] == 1 ? 20 : 12, room - 8, "edit list")) {
                track->edits = be32(head + 4);
                keep(*track, track->edits, kEditBytes);
            }
            return;
        default:
            return;
        }
    }

    // A meta box's boxes, as the demuxer finds them: from its handler box
    // on, wherever a search of four bytes at a time meets one ("hdlr"),
    // and none without one.
    void metaBoxes(uint64_t body, uint64_t end, int depth, Track* track)
    {
        const uint64_t room = end - body;
        uint8_t block[kBlockEntries * 4];
        for (uint64_t at = 0; at + 8 < room;) {
            const size_t n = size_t(std::min<uint64_t>(kBlockEntries, (room - 8 - at + 3) / 4));
            if (!readAt(body + at, block, n * 4))
                return;
            for (size_t k = 0; k < n; ++k) {
                if (be32(block + k * 4) == fourcc("hdlr")) {
                    walk(body + at + k * 4 - 4, end, depth, track, false);
                    return;
                }
            }
            at += n * 4;
        }
    }

    // A wave box's boxes: read by the demuxer once a track is there, from
    // the start, or for ALAC past eight bytes that are not a format box
    // ("frma").
    void waveBoxes(uint64_t body, uint64_t end, const uint8_t* head, int depth, Track* track)
    {
        const uint64_t room = end - body;
        if (_tracks == 0 || room <= 8 || room > (uint64_t(1) << 30))
            return;
        const Track& stream = track ? *track : _last;
        const bool formatFirst = head && be32(head + 4) == fourcc("frma") && be32(head) >= 8 && be32(head) <= room - 8;
        const uint64_t from = stream.format == fourcc("alac") && room >= 24 && !formatFirst ? body + 8 : body;
        walk(from, end, depth, track, false);
    }

    // What a reading of sample descriptions rested on besides the bytes.
    static constexpr unsigned kGuessedKind = 1; // a format of no kind the walk knows
    static constexpr unsigned kBrands = 2; // sound fields of version 1 or 2 in a version 1 table

    // A track's sample descriptions ("stsd"), read as the demuxer reads
    // them: each one's header and the fields its track's kind gives it, then
    // the boxes after them walked like any others, up to the description's
    // own end even when that lies past the table's. The next starts where
    // the demuxer leaves off. Where the fields rest on what the walk does
    // not know (the kind a format gives a track of no sound or video
    // handler, the brands that decide on some sound fields), each reading
    // is walked.
    void describe(uint64_t body, uint64_t room, const uint8_t* head, int depth, Track* track)
    {
        // Outside a track the demuxer describes the last one, if it has no
        // descriptions yet: a second table makes it give up.
        Track& stream = track ? *track : _last;
        if (_tracks == 0 || stream.described || room < 8)
            return;
        stream.described = true;
        const uint64_t entries = be32(head + 4);
        if (entries == 0 || entries > 1024 || entries > room / 8)
            return; // refused by the demuxer
        // Sound fields of version 1 or 2 follow in a version 0 table; in a
        // later one, only in files whose brands are QuickTime's.
        const bool laterTable = head[0] != 0;
        const Track before = stream;
        const unsigned rested
            = readDescriptions(body + 8, entries, Kind::sound, false, laterTable, depth, track, stream);
        const Track after = stream;
        // One reading at a time: within another reading, descriptions are
        // read the first way only, so that nesting cannot multiply the walk.
        if (_rereading)
            return;
        _rereading = true;
        if (rested & kGuessedKind) {
            stream = before;
            readDescriptions(body + 8, entries, Kind::video, false, laterTable, depth, track, stream);
            if (before.kind == Kind::subtitle) {
                stream = before;
                readDescriptions(body + 8, entries, Kind::subtitle, false, laterTable, depth, track, stream);
            }
        }
        if (rested & kBrands) {
            stream = before;
            readDescriptions(body + 8, entries, Kind::sound, true, laterTable, depth, track, stream);
        }
        _rereading = false;
        stream = after;
    }

    unsigned readDescriptions(uint64_t at, uint64_t entries, Kind unknownAs, bool quickTime, bool laterTable, int depth,
        Track* track, Track& stream)
    {
        unsigned rested = 0;
        for (uint64_t i = 0; i < entries && _why.empty(); ++i) {
            uint8_t header[8];
            if (!readAt(at, header, 8))
                break;
            const uint64_t size = be32(header);
            const uint32_t format = be32(header + 4);
            if (size < 8)
                break; // refused by the demuxer
            const uint64_t end = at + size;
            const uint64_t fields = at + (size >= 16 ? 16 : 8);
            // One format a track: the demuxer skips descriptions of others
            // but for a few it knows to go together.
            const uint32_t tag = stream.codecTag;
            if (tag != 0 && format != tag && !(tag == fourcc("AV1x") && format == fourcc("AVup"))
                && tag != fourcc("apcn") && tag != fourcc("apch") && tag != fourcc("dvpp") && tag != fourcc("dvcp")
                && tag != fourcc("jpeg")) {
                at = end;
                continue;
            }
            stream.codecTag = format;
            stream.format = format;
            uint64_t boxesAt = 0; // none: the demuxer takes the rest whole
            switch (kindOf(stream.kind, format, unknownAs, rested)) {
            case Kind::sound: {
                uint8_t version[2] {};
                readAt(fields, version, 2);
                boxesAt = fields + 20;
                const unsigned v = (unsigned(version[0]) << 8) | version[1];
                if (v == 1 || v == 2) {
                    if (laterTable)
                        rested |= kBrands;
                    if (!laterTable || quickTime)
                        boxesAt += v == 1 ? 16 : 36;
                }
                break;
            }
            case Kind::video: {
                boxesAt = videoFieldsEnd(fields, format);
                // Planar 4:2:0 named so is taken for the one format it is.
                static constexpr char kPlanar[] = "Planar Y'CbCr 8-bit 4:2:0";
                uint8_t name[sizeof kPlanar];
                if (readAt(fields + 34, name, sizeof name) && name[0] >= sizeof kPlanar - 1
                    && std::memcmp(name + 1, kPlanar, sizeof kPlanar - 1) == 0)
                    stream.codecTag = fourcc("I420");
                break;
            }
            case Kind::subtitle:
                // MPEG-4 subtitles have boxes after the header; others' rest
                // is taken whole unless too large to take.
                if (format == fourcc("mp4s") || end - fields + kExtradataRoom > kDecoderAllocationLimit)
                    boxesAt = fields;
                break;
            case Kind::other:
                break;
            }
            if (boxesAt == 0)
                at = end;
            else if (end > boxesAt + 8)
                at = walk(boxesAt, end, depth, track, false);
            else
                at = std::max(end, boxesAt);
        }
        return rested;
    }

    // The kind of a description of `format` in a track of `kind`: sound and
    // video tracks keep theirs, others take the format's, `unknownAs` for a
    // format the walk does not know.
    static Kind kindOf(Kind kind, uint32_t format, Kind unknownAs, unsigned& rested)
    {
        if (kind == Kind::sound || kind == Kind::video)
            return kind;
        switch (format) {
        case fourcc("text"):
        case fourcc("tx3g"):
        case fourcc("c608"):
            return Kind::subtitle;
        case fourcc("tmcd"):
        case fourcc("mp4s"):
            return kind;
        default:
            rested |= kGuessedKind;
            return unknownAs;
        }
    }

    // Where a video description's fields end: past its colour table when
    // it has one of its own (a depth of 1, 2, 4 or 8 bits and no table
    // named; grey Cinepak has none).
    uint64_t videoFieldsEnd(uint64_t fields, uint32_t format)
    {
        const uint64_t base = fields - 16;
        uint8_t depth[4];
        if (!readAt(base + 82, depth, 4))
            return base + 86;
        const unsigned bits = depth[1] & 0x1F;
        const bool grey = depth[1] & 0x20;
        const unsigned table = (unsigned(depth[2]) << 8) | depth[3];
        if ((bits != 1 && bits != 2 && bits != 4 && bits != 8) || table != 0 || (grey && format == fourcc("cvid")))
            return base + 86;
        uint8_t colours[8];
        if (!readAt(base + 86, colours, 8))
            return base + 94;
        const uint32_t first = be32(colours);
        const uint32_t last = (uint32_t(colours[6]) << 8) | colours[7];
        if (first > 255 || last > 255 || last < first)
            return base + 94;
        return base + 94 + 8 * uint64_t(last - first + 1);
    }

    void sumTimeTable(Track& track, uint64_t at, uint64_t entries)
    {
        uint8_t block[kBlockEntries * 8];
        uint64_t sum = 0;
        uint32_t firstDuration = 0;
        for (uint64_t i = 0; i < entries;) {
            size_t n = size_t(std::min<uint64_t>(kBlockEntries, entries - i));
            if (!readAt(at + i * 8, block, n * 8))
                return;
            for (size_t k = 0; k < n; ++k)
                sum = plus(sum, be32(block + k * 8));
            if (i == 0)
                firstDuration = be32(block + 4);
            i += n;
        }
        track.timeSum = sum;
        track.countsFrames = entries == 1 && firstDuration == 1;
    }

    // The samples the sample-to-chunk runs give the track's chunks.
    uint64_t chunkedSamples(const Track& track)
    {
        if (track.chunkTableAt < 0 || track.chunkRuns == 0)
            return 0;
        uint8_t block[kBlockEntries * 12];
        uint64_t total = 0;
        uint64_t prevFirst = 0, prevPerChunk = 0;
        for (uint64_t i = 0; i < track.chunkRuns;) {
            size_t n = size_t(std::min<uint64_t>(kBlockEntries, track.chunkRuns - i));
            if (!readAt(uint64_t(track.chunkTableAt) + i * 12, block, n * 12))
                return total;
            for (size_t k = 0; k < n; ++k) {
                uint64_t first = be32(block + k * 12);
                uint64_t perChunk = be32(block + k * 12 + 4);
                if (i + k > 0 && first > prevFirst)
                    total = plus(total, times(prevPerChunk, first - prevFirst));
                prevFirst = first;
                prevPerChunk = perChunk;
            }
            i += n;
        }
        // The last run lasts to the last chunk (at least one chunk).
        uint64_t lastRun = track.chunks >= prevFirst ? track.chunks - prevFirst + 1 : 1;
        return plus(total, times(prevPerChunk, lastRun));
    }

    // A movie fragment box at `at`: its fragment is indexed unless a segment
    // index already named it, before the fragments named past it.
    void fragmentAt(uint64_t at)
    {
        bool named = false;
        while (!_ahead.empty() && _ahead.top() <= at) {
            named = named || _ahead.top() == at;
            _ahead.pop();
        }
        if (!named)
            addFragment(at, _ahead.size());
    }

    // A segment index ("sidx"): each reference names a fragment, at the
    // offset the sizes before it add up to from the end of the box.
    void segmentIndex(uint64_t body, uint64_t room, uint64_t end, const uint8_t* head)
    {
        if (!head)
            return;
        const uint64_t fixed = head[0] == 0 ? 24 : 32;
        uint8_t fields[8];
        if (room < fixed || !readAt(body + fixed - 4, fields, 4))
            return;
        const uint64_t count = (uint64_t(fields[2]) << 8) | fields[3];
        if (!fits(count, 12, room - fixed, "segment index"))
            return;
        uint64_t at = end;
        if (readAt(body + fixed - 12, fields, 8))
            at = plus(at, head[0] == 0 ? be32(fields + 4) : be64(fields));
        uint8_t block[kBlockEntries * 12];
        for (uint64_t i = 0; i < count && _why.empty();) {
            size_t n = size_t(std::min<uint64_t>(kBlockEntries, count - i));
            if (!readAt(body + fixed + i * 12, block, n * 12))
                return;
            for (size_t k = 0; k < n; ++k) {
                // Named before fragments already indexed: they all move up.
                addFragment(at, at < _furthest ? _fragments : 0);
                if (_ahead.size() >= kMaxPendingReferences) {
                    checkWork();
                    return;
                }
                _ahead.push(at);
                at = plus(at, be32(block + k * 12) & 0x7FFFFFFF);
            }
            i += n;
        }
    }

    // One more item in the fragment index, with a record for every track
    // so far; `moved` items already there make room for it.
    void addFragment(uint64_t at, uint64_t moved)
    {
        _fragments = plus(_fragments, 1);
        _fragmentRecords = plus(_fragmentRecords, _tracks);
        _furthest = std::max(_furthest, at);
        work(plus(plus(kFragmentWork, times(_tracks, kFragmentRecordWork)), moved / kMovesPerNanosecond));
    }

    void work(uint64_t nanoseconds) { _work = plus(_work, nanoseconds); }

    // `count` samples' encryption records.
    void encrypted(uint64_t count)
    {
        index(count, times(count, kEncryptedSampleBytes));
        work(times(count, kEncryptedSampleWork));
    }

    void keep(Track& track, uint64_t entries, uint64_t entryBytes)
    {
        track.tableBytes = plus(track.tableBytes, times(entries, entryBytes));
    }

    void finishTrack(const Track& track)
    {
        uint64_t declared = std::max({ track.sizeCount, track.timeSum, chunkedSamples(track) });
        const bool countsFrames = track.kind == Kind::sound && track.countsFrames;
        if (countsFrames) {
            // Frames, not packets: indexed a chunk at a time.
            if (declared > times(_size, kFramesPerByte)) {
                refuse("its sample tables promise " + std::to_string(declared) + " frames, more than its "
                    + std::to_string(_size) + " bytes can hold");
                return;
            }
        } else {
            const uint64_t bytes = times(track.constantSize, track.sizeCount);
            if (bytes > _size) {
                refuse("its sample tables promise " + std::to_string(bytes) + " bytes of samples, more than its "
                    + std::to_string(_size) + " bytes");
                return;
            }
            // Each edit indexes the samples it covers again.
            _samples = plus(_samples, times(declared, std::max<uint64_t>(track.edits, 1)));
            if (_samples > _size) {
                refuse("its sample tables promise " + std::to_string(declared) + " samples, more than its "
                    + std::to_string(_size) + " bytes can hold");
                return;
            }
        }
        // An edit list has the index built again, once for each edit,
        // beside the first one until it is done.
        const uint64_t entries = countsFrames ? plus(track.chunks, declared / kFramesPerPiece) : declared;
        const uint64_t once = times(entries, kIndexEntryBytes + (track.compositionOffsets ? kOffsetBytes : 0));
        index(entries, plus(track.tableBytes, times(once, plus(track.edits, 1))));
    }

    // `entries` more samples indexed, holding `bytes`.
    void index(uint64_t entries, uint64_t bytes)
    {
        _indexed = plus(_indexed, entries);
        _indexBytes = plus(_indexBytes, bytes);
    }

    // "its sample tables promise N samples", naming the tracks and
    // fragments when there are more than one and any.
    std::string promise() const
    {
        auto count = [](uint64_t n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); };
        std::string what = "its sample tables promise " + std::to_string(_indexed) + " samples";
        if (_fragments > 0)
            what += " in " + count(_tracks, "track") + " and " + count(_fragments, "fragment");
        else if (_tracks > 1)
            what += " in " + count(_tracks, "track");
        return what;
    }

    // What the whole file would have the decoder hold, its tracks and
    // fragment index with the samples' index, may not pass its budget.
    void checkIndex()
    {
        const uint64_t grown
            = plus(plus(_indexBytes, times(_fragments, kFragmentBytes)), times(_fragmentRecords, kFragmentRecordBytes));
        // Arrays the demuxer grows a sixteenth at a time may hold that much more.
        const uint64_t held = plus(plus(grown, grown / 16), times(_tracks, kTrackBytes));
        constexpr uint64_t kMiB = 1024 * 1024;
        if (held > kDecoderAllocationLimit)
            refuse(promise() + ", an index of " + std::to_string((held + kMiB - 1) / kMiB)
                + " MiB, more than the decoder's " + std::to_string(kDecoderAllocationLimit / kMiB) + " MiB");
    }

    // Nor may its tracks and fragments keep the decoder working longer than
    // the work limit before a sound is heard.
    void checkWork()
    {
        const uint64_t total = plus(_work, times(_tracks, kTrackWork));
        constexpr uint64_t kMs = 1'000'000;
        if (total > kIndexWorkLimit)
            refuse(promise() + ", " + std::to_string(total / kMs) + " ms of indexing, more than the decoder's "
                + std::to_string(kIndexWorkLimit / kMs) + " ms");
    }

    ByteSource& _source;
    const uint64_t _size;
    uint64_t _samples = 0; // declared over the file, each needing a byte
    uint64_t _indexed = 0; // samples the demuxer indexes, over all tracks
    uint64_t _indexBytes = 0; // what it holds for them
    uint64_t _tracks = 0;
    uint64_t _fragments = 0; // items of the fragment index
    uint64_t _fragmentRecords = 0; // their records, one per track
    uint64_t _furthest = 0; // the furthest fragment indexed
    uint64_t _trackDefaults = 0; // track extends boxes read
    uint64_t _work = 0; // nanoseconds, less the tracks' own
    // Fragments segment indexes named past the walk's position, nearest first.
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> _ahead;
    Track _last; // the track made last
    bool _movie = false; // a movie box met
    bool _retry = false; // reading the file again for want of one
    bool _rereading = false; // reading descriptions another way
    std::string _why;
};

} // namespace

std::string checkMp4Tables(ByteSource& source)
{
    return Walker(source).run();
}

} // namespace calyx::audio
