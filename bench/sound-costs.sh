#!/usr/bin/env bash
# What a sound costs the game's main thread before and after its opening,
# measured from outside the player (its peak resident memory, wall time and
# CPU time) and by the game (the time each call takes, the gaps between
# frames).
#
#   flac.flac       a 30 kB FLAC whose 2,045 frames decode to 256 MiB, just
#                   within what an effect may hold: played as an effect,
#                   preloaded and played as music; then (eight) eight copies
#                   under eight names preloaded in one frame.
#   fragments100k.m4a, trex.mov
#                   a valid MP4 of 100,000 fragments (22 MB), and a tone beside
#                   60,000 track fragment defaults and 60,000 fragments.
#   chunks.wav      a 64 MB PCM WAV whose format and data chunks (0.1 s of a
#                   tone) follow 8,000,000 empty chunks, beside tone.wav, the
#                   same 0.1 s alone.
#   named.mov       a file refused while it opens (60,000 chapters named four
#                   times): played ten times in one frame, then once a frame
#                   for eight frames, each frame's gap logged.
#   cache           eight FLACs of 125 MiB each preloaded in one frame: more
#                   than the effects loaded may hold together.
#   bench/sound-costs.sh [BUILD_DIR | PLAYER] [CASE...]   (cases: flac eight
#   cache fragments chunks repeat; all by default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib/outside.sh"
source "$root/bench/lib/mp4-sounds.sh"
sound_game "${1:-}" "Sound costs"
cases=${*:2}
echo "player $player, $(nproc) cores"
sounds="$root/bench/lib/pcm-sounds.py"

# game FRAMES SCRIPT: runs the game whose main.js is SCRIPT (with `audio`,
# `timed(label, fn)` and `say(text)` defined) for FRAMES frames; prints its
# peak memory and wall time, then what it logged and its refusal lines.
game() {
  cat >"$work/game/main.js" <<JS
var audio = cc.AudioEngine.getInstance();
audio.getEffectsVolume(); // the sound device opened before anything is timed
function say(text) { cc.log("sound-costs: " + text); }
function timed(label, fn) {
    var start = Date.now(), answer = fn();
    say(label + " " + (answer === undefined ? "" : answer === 0xFEEDBAB ? "refused " : "played ")
        + "after " + (Date.now() - start) + " ms");
}
$2
JS
  local peak wall
  timed_run "$work/out" "$work/time" "$player" "$work/game" --headless --frames "$1" --size 320x240 \
    --writable-path "$work/w"
  local cpu
  cpu=$(awk -F': ' '/User time|System time/ { t += $2 } END { printf "%.2f", t }' "$work/time")
  printf "  peak %8d KiB  wall %8s  cpu %6s s\n" "$peak" "$wall" "$cpu"
  sed -n 's/.*sound-costs: /  /p' "$work/out"
  sed -n 's/.*\(AudioDecoder\|CDLoadPcmFileData\|CDBufferManager\): \(.*\)/  \1: \2/p' "$work/out" | sort | uniq -c \
    | sed 's/^ */  /' | cut -c1-220
}

# Each call in a run of its own; the ways a file is played.
ways() {
  local file
  for file in "$@"; do
    printf "%-18s %10d bytes\n" "$file" "$(stat -c %s "$work/game/$file")"
    for way in playEffect preloadEffect playMusic; do
      echo " $way"
      game 2 "timed('$way', function () {
          if ('$way' === 'playMusic') { audio.playMusic('$file', false); return audio.isMusicPlaying() ? 1 : 0xFEEDBAB; }
          return audio.$way('$file'); });"
    done
  done
}

echo "nothing"
game 2 "say('nothing played');"
for c in ${cases:-flac eight cache fragments chunks repeat}; do
  case $c in
  flac)
    python3 "$sounds" flac "$work/game/flac.flac" 2045
    ways flac.flac
    ;;
  eight | cache)
    # cache: eight sounds of 125 MiB (1,000 frames), each decoded within
    # the budget, where the effects loaded may hold 256 MiB together.
    python3 "$sounds" flac "$work/game/flac.flac" "$([ "$c" = eight ] && echo 2045 || echo 1000)"
    for i in 1 2 3 4 5 6 7 8; do cp "$work/game/flac.flac" "$work/game/flac$i.flac"; done
    echo "eight FLACs of $(stat -c %s "$work/game/flac.flac") bytes preloaded in one frame"
    game 2 "timed('eight preloads', function () { for (var i = 1; i <= 8; ++i) audio.preloadEffect('flac' + i + '.flac'); });
      for (var i = 1; i <= 8; ++i) timed('then playEffect flac' + i, function () { return audio.playEffect('flac' + i + '.flac'); });"
    ;;
  fragments)
    fragmented "$work/game/fragments100k.m4a" 1 100000 64 0 0 22050
    opening "$work/game/trex.mov" trex 60000 60000
    ways fragments100k.m4a trex.mov
    ;;
  chunks)
    python3 "$sounds" wav "$work/game/chunks.wav" 8000000 100
    python3 "$sounds" wav "$work/game/tone.wav" 0 100
    for file in chunks.wav tone.wav; do
      printf "%-18s %10d bytes\n" "$file" "$(stat -c %s "$work/game/$file")"
      for way in playEffect playMusic; do
        echo " $way"
        game 2 "timed('$way', function () {
            if ('$way' === 'playMusic') { audio.playMusic('$file', false); return audio.isMusicPlaying() ? 1 : 0xFEEDBAB; }
            return audio.playEffect('$file'); });"
      done
    done
    ;;
  repeat)
    opening "$work/game/named.mov" named 60000 4
    echo "named.mov played ten times in one frame"
    game 2 "timed('ten playEffect', function () { for (var i = 0; i < 10; ++i) audio.playEffect('named.mov'); });"
    echo "named.mov played once a frame, eight frames"
    game 12 "var frames = 0, last = 0;
      cc.director.getScheduler().scheduleUpdateForTarget({ update: function () {
          var now = Date.now();
          if (frames > 0 && frames <= 9) say('frame ' + frames + ' gap ' + (now - last) + ' ms');
          if (frames < 8) audio.playEffect('named.mov');
          last = now; frames += 1; } }, 0, false);"
    ;;
  esac
done
