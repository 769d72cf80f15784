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
constexpr uint64_t kIndexWorkLimit = 1'000'000'000; // one second
// Segment index references kept while the walk is behind them: past this
// many the work is over its limit anyway.
constexpr size_t kMaxPendingReferences = size_t(1) << 20;
static_assert(kMaxPendingReferences * kFragmentWork > kIndexWorkLimit);

struct Track {
    bool sound = false;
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
        walk(0, _size, 0, nullptr);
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

    void walk(uint64_t from, uint64_t to, int depth, Track* track)
    {
        uint64_t pos = from;
        while (_why.empty() && to - pos >= 8) {
            uint8_t header[16];
            if (!readAt(pos, header, 8))
                return;
            uint64_t size = be32(header);
            const uint32_t type = be32(header + 4);
            uint64_t headerSize = 8;
            if (size == 1) {
                if (to - pos < 16 || !readAt(pos + 8, header + 8, 8))
                    return;
                size = be64(header + 8);
                headerSize = 16;
            } else if (size == 0) {
                size = to - pos;
            }
            if (size < headerSize)
                return; // where a demuxer stops reading too
            size = std::min(size, to - pos);
            box(type, pos, pos + headerSize, pos + size, depth, track);
            pos += size;
        }
    }

    void box(uint32_t type, uint64_t start, uint64_t body, uint64_t end, int depth, Track* track)
    {
        const uint64_t room = end - body;
        uint8_t head[16] {};
        const bool headRead = readAt(body, head, size_t(std::min<uint64_t>(room, sizeof head)));
        switch (type) {
        case fourcc("moof"):
            fragmentAt(start);
            if (depth < kMaxDepth)
                walk(body, end, depth + 1, track);
            return;
        case fourcc("moov"):
        case fourcc("traf"):
        case fourcc("mdia"):
        case fourcc("minf"):
        case fourcc("stbl"):
        case fourcc("edts"):
        case fourcc("dinf"):
        case fourcc("udta"):
        case fourcc("mvex"):
            if (depth < kMaxDepth)
                walk(body, end, depth + 1, track);
            return;
        case fourcc("meta"):
            if (depth < kMaxDepth && room >= 4)
                walk(body + 4, end, depth + 1, track);
            return;
        case fourcc("trak"): {
            if (depth >= kMaxDepth)
                return;
            // The demuxer makes the track's stream as it meets it.
            _tracks = plus(_tracks, 1);
            Track t;
            walk(body, end, depth + 1, &t);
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
        default:
            break;
        }
        if (!track || !headRead)
            return;
        switch (type) {
        case fourcc("hdlr"):
            // As a demuxer takes it: the last sound or video handler in the
            // track decides (metadata and data handlers leave it).
            if (room >= 12 && be32(head + 8) == fourcc("soun"))
                track->sound = true;
            else if (room >= 12 && be32(head + 8) == fourcc("vide"))
                track->sound = false;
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

    void keep(Track& track, uint64_t entries, uint64_t entryBytes)
    {
        track.tableBytes = plus(track.tableBytes, times(entries, entryBytes));
    }

    void finishTrack(const Track& track)
    {
        uint64_t declared = std::max({ track.sizeCount, track.timeSum, chunkedSamples(track) });
        const bool countsFrames = track.sound && track.countsFrames;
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
    uint64_t _work = 0; // nanoseconds, less the tracks' own
    // Fragments segment indexes named past the walk's position, nearest first.
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> _ahead;
    std::string _why;
};

} // namespace

std::string checkMp4Tables(ByteSource& source)
{
    return Walker(source).run();
}

} // namespace calyx::audio
