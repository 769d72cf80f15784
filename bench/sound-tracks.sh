#!/usr/bin/env bash
# Sound containers with many tracks: an MP4 file of T sound tracks of 8 Mi
# one-byte samples each (every track within the file's bytes, the tracks
# together far beyond what the decoder may index: 10 tracks, 84 MB, and 4
# tracks, 33.5 MB), played by a headless game as an effect (playEffect,
# preloadEffect) and as music (playMusic). Each must be refused before the
# decoder opens it, with one log line. Beside them, one track of 10.45 million
# samples, whose index just fits the check's budget (256 MiB) but not the
# memory an opening may take (224 MiB): refused while it is opened, within
# that memory.
#
# Then sound files of many empty tracks and fragments: a PCM tone (0.66 s)
# beside 998 tracks with empty sample tables and 20,000 or 40,000 empty movie
# fragment boxes (546 kB and 706 kB), refused the same way; and two files of
# two PCM tracks in many fragments, which must play: 10,000 fragments of 64
# frames each (29 s), and 12,000 fragments of 4 frames named by a segment
# index, near the most indexing work the decoder takes.
#
# Last, the same costs hidden in boxes the demuxer reads: four tracks of 8 Mi
# samples whose sample tables lie in a wave box after each description's
# fields (four-in-wave.m4a), 999 AAC tracks in a movie box named "hoov"
# (hoov.m4a), and 40,000 empty fragments in a wave box after the last of 100
# tracks' description fields (fragments-in-wave.m4a): each refused, with one
# line, like the same file with nothing hidden. And a PCM tone encrypted with
# a constant IV whose sample encryption box declares 2,000,000 samples with
# nothing for them in the file (encrypted.m4a, 30 kB): refused the same way.
#
# Then sound files whose structure has the demuxer spend while it opens
# them, beyond anything the check counts (the opening() generator): chapter
# tracks (12,000 chapters over one 65,535-byte title; 60,000 chapters
# named four times; 1,000 chapters over a title that runs 2 MB without a
# NUL), 60,000 trex boxes beside 60,000 fragments, a key table of 20,000
# alike 200-byte keys each set by an item, and 60 pictures of 4 MB named as
# chapters. Each must return within the decoder's opening budget (a second
# of work, 224 MiB more memory), played or refused with one line naming the
# budget. Two tracks whose data reference tables declare 1.2 million entries
# each (references.mov) are refused by the check, before they are opened, as
# is trex.mov, whose fragments would each look through the 60,000 defaults.
# Beside them a plain tone (plain.mov) and a valid file of 100,000 fragments
# (fragments100k.m4a), which must play.
#   bench/sound-tracks.sh [BUILD_DIR | PLAYER] [FILE...]
# Prints, for each file (those named, or all) and way, the game's answer and
# log line, the time the call took, and the peak resident memory and wall
# time of the whole run, beside those of the same game playing nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib/outside.sh"
source "$root/bench/lib/mp4-sounds.sh"
sound_game "${1:-}" "Sound tracks"
files=${*:2}

# tracks FILE T N [HIDE]: T AAC tracks of N one-byte samples, each over its
# own N bytes of the media data (zeros, left as a hole in the file). HIDE
# "wave" puts each track's sample tables in a wave box after its description's
# fields; "hoov" names the movie box so (read as the movie all the same) and
# gives each track the decoder's configuration (esds).
tracks() {
  python3 - "$1" "$2" "$3" "${4:-}" <<'EOF'
import struct, sys
path, count, n, hide = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
def box(kind, body): return struct.pack(">I", 8 + len(body)) + kind + body
def full(kind, body): return box(kind, b"\0\0\0\0" + body)
matrix = struct.pack(">9I", 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000)
def trak(i, data_at):
    tkhd = full(b"tkhd", struct.pack(">5I", 0, 0, i + 1, 0, 0) + bytes(8) + struct.pack(">HHHH", 0, 0, 0x100, 0) + matrix + bytes(8))
    mdhd = full(b"mdhd", struct.pack(">4IHH", 0, 0, 44100, 0, 0x55C4, 0))
    hdlr = full(b"hdlr", bytes(4) + b"soun" + bytes(13))
    tables = (full(b"stts", struct.pack(">3I", 1, n, 1024)) + full(b"stsc", struct.pack(">4I", 1, 1, n, 1))
              + full(b"stsz", struct.pack(">2I", 1, n)) + full(b"stco", struct.pack(">2I", 1, data_at)))
    config = b""
    if hide == "hoov":
        def desc(tag, body): return bytes([tag, len(body)]) + body
        config = full(b"esds", desc(3, struct.pack(">HB", 0, 0) + desc(4, bytes([0x40, 0x15]) + bytes(3)
                      + struct.pack(">II", 128000, 128000) + desc(5, bytes([0x12, 0x10]))) + desc(6, b"\x02")))
    mp4a = box(b"mp4a", bytes(6) + struct.pack(">H", 1) + bytes(8) + struct.pack(">HHHHI", 1, 16, 0, 0, 44100 << 16)
               + config + (box(b"wave", tables) if hide == "wave" else b""))
    stbl = box(b"stbl", full(b"stsd", struct.pack(">I", 1) + mp4a) + (b"" if hide == "wave" else tables))
    dinf = box(b"dinf", full(b"dref", struct.pack(">I", 1) + box(b"url ", b"\0\0\0\1")))
    minf = box(b"minf", full(b"smhd", bytes(4)) + dinf + stbl)
    return box(b"trak", tkhd + box(b"mdia", mdhd + hdlr + minf))
ftyp = box(b"ftyp", b"M4A \0\0\0\0M4A isom")
mvhd = full(b"mvhd", struct.pack(">4IIH", 0, 0, 44100, 0, 0x10000, 0x100) + bytes(10) + matrix + bytes(24)
            + struct.pack(">I", count + 1))
def moov(at): return box(b"hoov" if hide == "hoov" else b"moov", mvhd + b"".join(trak(i, at + i * n) for i in range(count)))
data_at = len(ftyp) + len(moov(0)) + 8
with open(path, "wb") as f:
    f.write(ftyp + moov(data_at) + struct.pack(">I", 8 + count * n) + b"mdat")
    f.truncate(data_at + count * n)
EOF
}
tracks "$work/game/ten.m4a" 10 $((8 << 20))
tracks "$work/game/four.m4a" 4 $((8 << 20))
tracks "$work/game/one.m4a" 1 10450000
tracks "$work/game/four-in-wave.m4a" 4 $((8 << 20)) wave
tracks "$work/game/hoov.m4a" 999 0 hoov

fragmented "$work/game/empty546.m4a" 999 20000 0 14553 0 22050
fragmented "$work/game/empty706.m4a" 999 40000 0 14553 0 22050
fragmented "$work/game/fragments.m4a" 2 10000 64 0 0 22050
fragmented "$work/game/indexed.m4a" 2 12000 4 0 1 22050
fragmented "$work/game/fragments-in-wave.m4a" 100 40000 0 14553 0 22050 1

# encrypted FILE N: a PCM tone in a track encrypted with a constant IV, whose
# sample encryption box declares N samples (nothing in the file for each).
encrypted() {
  python3 - "$1" "$2" <<'EOF'
import math, struct, sys
path, count, rate, n = sys.argv[1], int(sys.argv[2]), 22050, 14553
def box(kind, body): return struct.pack(">I", 8 + len(body)) + kind + body
def full(kind, body, flags=0): return box(kind, struct.pack(">I", flags) + body)
tone = b"".join(struct.pack("<h", int(round(12000 * math.sin(2 * math.pi * 880.0 * i / rate)))) for i in range(n))
matrix = struct.pack(">9I", 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000)
sinf = box(b"sinf", box(b"frma", b"sowt") + full(b"schm", b"cenc" + struct.pack(">I", 0x10000))
           + box(b"schi", full(b"tenc", bytes([0, 0, 1, 0]) + bytes(16) + bytes([16]) + bytes(16))))
def movie(data_at):
    enca = box(b"enca", bytes(6) + struct.pack(">H", 1) + bytes(8) + struct.pack(">HHII", 1, 16, 0, rate << 16) + sinf)
    stbl = box(b"stbl", full(b"stsd", struct.pack(">I", 1) + enca) + full(b"stts", struct.pack(">3I", 1, n, 1))
               + full(b"stsc", struct.pack(">4I", 1, 1, n, 1)) + full(b"stsz", struct.pack(">2I", 2, n))
               + full(b"stco", struct.pack(">2I", 1, data_at)))
    minf = full(b"smhd", bytes(4)) + box(b"dinf", full(b"dref", struct.pack(">I", 1) + full(b"url ", b"", 1))) + stbl
    mdia = (full(b"mdhd", bytes(8) + struct.pack(">3I", rate, n, 0x55C40000))
            + full(b"hdlr", bytes(4) + b"soun" + bytes(13)) + box(b"minf", minf))
    tkhd = full(b"tkhd", bytes(8) + struct.pack(">3I", 1, 0, n) + bytes(16) + matrix + bytes(8), 7)
    mvhd = full(b"mvhd", bytes(8) + struct.pack(">3IH", rate, n, 0x10000, 0x100) + bytes(10) + matrix + bytes(24)
                + struct.pack(">I", 2))
    trak = box(b"trak", tkhd + box(b"mdia", mdia) + full(b"senc", struct.pack(">I", count)))
    return box(b"ftyp", b"M4A \0\0\0\0M4A isom") + box(b"moov", mvhd + trak)
data_at = len(movie(0)) + 8
with open(path, "wb") as f:
    f.write(movie(data_at) + box(b"mdat", tone))
EOF
}
encrypted "$work/game/encrypted.m4a" 2000000

opening "$work/game/plain.mov" plain
opening "$work/game/title.mov" title 12000
opening "$work/game/named.mov" named 60000 4
opening "$work/game/long.mov" long 1000 2000000
opening "$work/game/trex.mov" trex 60000 60000
opening "$work/game/keys.mov" keys 20000 200
opening "$work/game/pictures.mov" pictures 60 4000000
opening "$work/game/references.mov" references 2 1200000
fragmented "$work/game/fragments100k.m4a" 1 100000 64 0 0 22050

# run WAY FILE: the game playing FILE one way; prints one line of figures.
run() {
  cat >"$work/game/main.js" <<EOF
var audio = cc.AudioEngine.getInstance(), start = Date.now(), answer = "nothing";
if ("$1" === "playEffect")
    answer = audio.playEffect("$2") === 0xFEEDBAB ? "refused" : "played";
else if ("$1" === "preloadEffect")
    answer = (audio.preloadEffect("$2"), "preloaded");
else if ("$1" === "playMusic")
    answer = (audio.playMusic("$2", false), audio.isMusicPlaying() ? "playing" : "silent");
cc.log("sound-tracks: " + answer + " after " + (Date.now() - start) + " ms");
EOF
  local peak wall
  timed_run "$work/out" "$work/time" "$player" "$work/game" --headless --frames 2 --size 320x240 \
    --writable-path "$work/w"
  printf "%-14s %-17s peak %8d KiB  wall %8s  %s\n" "$1" "${2:--}" "$peak" "$wall" \
    "$(sed -n 's/.*sound-tracks: //p' "$work/out")"
  sed -n 's/.*AudioDecoder: [^ ]* not played: /  not played: /p' "$work/out"
}

run none ""
all="ten.m4a four.m4a one.m4a empty546.m4a empty706.m4a fragments.m4a indexed.m4a four-in-wave.m4a hoov.m4a
  fragments-in-wave.m4a encrypted.m4a plain.mov title.mov named.mov long.mov trex.mov keys.mov pictures.mov
  references.mov fragments100k.m4a"
for file in ${files:-$all}; do
  printf "%-17s %9d bytes\n" "$file" "$(stat -c %s "$work/game/$file")"
done
for file in ${files:-$all}; do
  for way in playEffect preloadEffect playMusic; do
    run "$way" "$file"
  done
done
