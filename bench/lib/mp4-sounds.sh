# Sourced by the sound benchmarks (after outside.sh): the headless game they
# run, and generators of MP4 and QuickTime sound files, byte by byte (the
# same bytes as the tests' fixtures in tests/fixtures/AudioFixtures.h).

# sound_game PLAYER NAME: sets player (PLAYER, or the player of the build
# folder PLAYER, $root/build by default) and work, a temporary folder removed
# at exit holding the game NAME (its boot script and config.json; the
# benchmark writes main.js) in "game/" and its writable folder "w/".
sound_game() {
  player=${1:-$root/build}
  [ -d "$player" ] && player=$player/src/app/calyx-player
  export LIBGL_ALWAYS_SOFTWARE=${LIBGL_ALWAYS_SOFTWARE:-1} ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/game/script" "$work/w"
  cp "$root/samples/demo/script/jsb_boot.js" "$work/game/script/"
  printf '{ "init_cfg": { "name": "%s", "width": 320, "height": 240, "isLandscape": true, "entry": "main.js" } }\n' \
    "$2" >"$work/game/config.json"
}

# fragmented FILE TRACKS FRAGMENTS FRAGMENT_FRAMES TONE_FRAMES INDEXED RATE [WAVE]:
# TRACKS 16-bit mono PCM tracks of an 880 Hz tone, the first with
# TONE_FRAMES of it in its own sample tables, the others' tables empty; then
# FRAGMENTS movie fragments, each an empty box when FRAGMENT_FRAMES is 0, else
# holding the next FRAGMENT_FRAMES frames for every track; INDEXED 1 puts a
# segment index naming each fragment before them; WAVE 1 puts the fragments
# in a wave box after the last track's description fields instead. The same
# bytes as the tests' fragmentedMp4 (tests/fixtures/AudioFixtures.h).
fragmented() {
  python3 - "$@" <<'EOF'
import math, struct, sys
path = sys.argv[1]
tracks, count, frames, tone_frames, indexed, rate = (int(v) for v in sys.argv[2:8])
in_wave = len(sys.argv) > 8 and sys.argv[8] == "1"
def box(kind, body): return struct.pack(">I", 8 + len(body)) + kind + body
def full(kind, body, flags=0): return box(kind, struct.pack(">I", flags) + body)
def tone(start, n):
    out = bytearray()
    for i in range(start, start + n):
        v = 12000 * math.sin(2 * math.pi * 880.0 * i / rate)
        out += struct.pack("<h", int(math.copysign(math.floor(abs(v) + 0.5), v)))
    return bytes(out)
matrix = struct.pack(">9I", 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000)
def trak(id, n, data_at, after_fields=b""):
    if n:
        tables = (full(b"stts", struct.pack(">3I", 1, n, 1)) + full(b"stsc", struct.pack(">4I", 1, 1, n, 1))
                  + full(b"stsz", struct.pack(">2I", 2, n)) + full(b"stco", struct.pack(">2I", 1, data_at)))
    else:
        tables = full(b"stts", bytes(4)) + full(b"stsc", bytes(4)) + full(b"stsz", bytes(8)) + full(b"stco", bytes(4))
    sowt = box(b"sowt", bytes(6) + struct.pack(">H", 1) + bytes(8) + struct.pack(">HHII", 1, 16, 0, rate << 16)
               + after_fields)
    dinf = box(b"dinf", full(b"dref", struct.pack(">I", 1) + full(b"url ", b"", 1))) if n else b""
    minf = full(b"smhd", bytes(4)) + dinf + box(b"stbl", full(b"stsd", struct.pack(">I", 1) + sowt) + tables)
    mdia = (full(b"mdhd", bytes(8) + struct.pack(">3I", rate, n, 0x55C40000))
            + full(b"hdlr", bytes(4) + b"soun" + bytes(13)) + box(b"minf", minf))
    tkhd = full(b"tkhd", bytes(8) + struct.pack(">3I", id, 0, n) + bytes(16) + matrix + bytes(8), 7)
    return box(b"trak", tkhd + box(b"mdia", mdia))
def fragment(k):
    if frames == 0:
        return box(b"moof", b"")
    size = 8 + 16 + tracks * 60
    trafs = b"".join(box(b"traf", full(b"tfhd", struct.pack(">I", t + 1), 0x20000)
                         + full(b"tfdt", struct.pack(">I", k * frames))
                         + full(b"trun", struct.pack(">2I", 1, size + 8 + t * frames * 2), 1)) for t in range(tracks))
    return box(b"moof", full(b"mfhd", struct.pack(">I", k + 1)) + trafs) + box(b"mdat", tone(k * frames, frames) * tracks)
fragments = b"".join(fragment(k) for k in range(count)) if frames else fragment(0) * count
hidden = box(b"wave", fragments) if in_wave else b""
if in_wave:
    fragments = b""
size = len(fragment(0)) if count else 8
sidx = b""
if indexed and count:
    sidx = full(b"sidx", struct.pack(">2I", 1, rate) + bytes(8) + struct.pack(">HH", 0, count)
                + struct.pack(">3I", size, frames, 0x90000000) * count)
def movie(data_at):
    traks = b"".join(trak(id, tone_frames if id == 1 else 0, data_at, hidden if id == tracks else b"")
                     for id in range(1, tracks + 1))
    trex = b"".join(full(b"trex", struct.pack(">5I", id, 1, frames, frames * 2, 0)) for id in range(1, tracks + 1))
    mvhd = full(b"mvhd", bytes(8) + struct.pack(">3IH", rate, tone_frames, 0x10000, 0x100) + bytes(10) + matrix
                + bytes(24) + struct.pack(">I", tracks + 1))
    return box(b"ftyp", b"M4A \0\0\0\0M4A isom") + box(b"moov", mvhd + traks + box(b"mvex", trex))
data_at = len(movie(0)) + len(sidx) + len(fragments) + 8
with open(path, "wb") as f:
    f.write(movie(data_at) + sidx + fragments + box(b"mdat", tone(0, tone_frames)))
EOF
}

# opening FILE SHAPE [COUNT [EXTRA]]: QuickTime sounds (the PCM tone, 0.66 s,
# in its own track's tables) beside structures the demuxer spends on while
# it opens them, none of them in sample tables the check counts:
#   plain: nothing beside the tone.
#   title: a chapter track of COUNT samples, all over one 65,535-byte title.
#   named: a chapter track of COUNT samples over a one-letter title, named
#     EXTRA times in the sound track's chapter references (tref/chap).
#   long: COUNT chapters over one title whose text runs EXTRA bytes without
#     a NUL, to the end of the file.
#   trex: COUNT track fragment defaults (trex) for other tracks, then EXTRA
#     movie fragments, each a track fragment (traf) of the tone's track.
#   keys: a metadata key table (mdta) of COUNT distinct keys of EXTRA bytes,
#     alike but for their last digits, each set by an item.
#   pictures: COUNT video tracks named as chapters, each of one picture,
#     all over the same EXTRA bytes.
#   references: COUNT more sound tracks of empty tables, each with a data
#     reference table (dref) of EXTRA entries.
opening() {
  python3 - "$@" <<'EOF'
import math, struct, sys
path, shape = sys.argv[1], sys.argv[2]
count, extra = (int(v) for v in (sys.argv[3:5] + ["0", "0"])[:2])
rate, tone_frames = 22050, 14553
def box(kind, body): return struct.pack(">I", 8 + len(body)) + kind + body
def full(kind, body, flags=0): return box(kind, struct.pack(">I", flags) + body)
def be(*values): return struct.pack(">%dI" % len(values), *values)
tone = b"".join(struct.pack("<h", int(round(12000 * math.sin(2 * math.pi * 880.0 * i / rate)))) for i in range(tone_frames))
matrix = be(0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000)
def trak(id, handler, entry, tables, duration, scale, inside=b"", references=1):
    head = {b"soun": full(b"smhd", bytes(4)), b"vide": full(b"vmhd", bytes(8), 1)}.get(handler, full(b"gmhd", b""))
    minf = (head + box(b"dinf", full(b"dref", be(references) + full(b"url ", b"", 1) * references))
            + box(b"stbl", full(b"stsd", be(1) + entry) + tables))
    mdia = full(b"mdhd", bytes(8) + be(scale, duration, 0x55C40000)) + full(b"hdlr", bytes(4) + handler + bytes(13))
    tkhd = full(b"tkhd", bytes(8) + be(id, 0, duration) + bytes(16) + matrix + bytes(8), 7)
    return box(b"trak", tkhd + inside + box(b"mdia", mdia + box(b"minf", minf)))
sowt = box(b"sowt", bytes(6) + struct.pack(">H", 1) + bytes(8) + struct.pack(">HHII", 1, 16, 0, rate << 16))
def sound(at, inside=b""):
    tables = (full(b"stts", be(1, tone_frames, 1)) + full(b"stsc", be(1, 1, tone_frames, 1))
              + full(b"stsz", be(2, tone_frames)) + full(b"stco", be(1, at)))
    return trak(1, b"soun", sowt, tables, tone_frames, rate, inside)
def same(n, size, at):  # n samples of `size` bytes, a chunk each, all at `at`
    return (full(b"stts", be(1, n, 1)) + full(b"stsc", be(1, 1, 1, 1)) + full(b"stsz", be(0, n) + be(size) * n)
            + full(b"stco", be(n) + be(at) * n))
def mvhd(next_id):
    return full(b"mvhd", bytes(8) + be(rate, tone_frames, 0x10000) + struct.pack(">H", 0x100) + bytes(10) + matrix
                + bytes(24) + be(next_id))
def chap(ids): return box(b"tref", box(b"chap", be(*ids)))
text = box(b"text", bytes(6) + struct.pack(">H", 1) + bytes(43))
picture = box(b"xpic", bytes(6) + struct.pack(">H", 1) + bytes(16) + struct.pack(">HH", 64, 64)
              + be(0x480000, 0x480000, 0) + struct.pack(">H", 1) + bytes(32) + struct.pack(">Hh", 24, -1))
# What follows the tone's media data, in a media data box of its own.
after = {"title": struct.pack(">H", 65535) + b"T" * 65535 + b"\0", "named": struct.pack(">H", 1) + b"T\0",
         "long": struct.pack(">H", 100) + b"T" * extra, "pictures": bytes([0x5A]) * extra}.get(shape, b"")
def movie(at):
    then = at + len(tone) + 8
    if shape in ("title", "named", "long"):
        names = [2] * (extra if shape == "named" else 1)
        return mvhd(3) + sound(at, chap(names)) + trak(2, b"text", text, same(count, len(after), then), count, 1000)
    if shape == "pictures":
        ids = range(2, count + 2)
        return mvhd(count + 2) + sound(at, chap(ids)) + b"".join(
            trak(id, b"vide", picture, same(1, extra, then), 1, 1000) for id in ids)
    if shape == "references":
        empty = full(b"stts", bytes(4)) + full(b"stsc", bytes(4)) + full(b"stsz", bytes(8)) + full(b"stco", bytes(4))
        return mvhd(count + 2) + sound(at) + b"".join(
            trak(id, b"soun", sowt, empty, 0, rate, references=extra) for id in range(2, count + 2))
    if shape == "trex":
        return mvhd(2) + sound(at) + box(b"mvex", b"".join(full(b"trex", be(id, 1, 0, 0, 0)) for id in range(2, count + 2)))
    if shape == "keys":
        keys = b"".join(box(b"mdta", (b"k" * extra + b"%d" % i)[-extra:]) for i in range(count))
        items = b"".join(box(be(i + 1), full(b"data", bytes(4) + b"x", 1)) for i in range(count))
        return mvhd(2) + sound(at) + box(b"meta", full(b"hdlr", b"mhlr" + b"mdta" + bytes(13))
                                         + full(b"keys", be(count) + keys) + box(b"ilst", items))
    return mvhd(2) + sound(at)
ftyp = box(b"ftyp", b"qt  \0\0\0\0qt  ")
fragments = box(b"moof", box(b"traf", full(b"tfhd", be(1), 0x20000))) * extra if shape == "trex" else b""
at = len(ftyp) + len(box(b"moov", movie(0))) + len(fragments) + 8
with open(path, "wb") as f:
    f.write(ftyp + box(b"moov", movie(at)) + fragments + box(b"mdat", tone) + (box(b"mdat", after) if after else b""))
EOF
}
