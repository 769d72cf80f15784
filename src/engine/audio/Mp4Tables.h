#pragma once

#include "engine/audio/DecoderModule.h"

#include <string>

namespace calyx::audio {

// Walks the boxes of an MP4/MOV/M4A file (the movie and its tracks, track
// fragments, edit lists) and answers why the container cannot be played
// within the decoder's budget, or "" when it can or is no such container.
// It goes wherever the demuxer goes looking for boxes, since tracks,
// fragments and sample tables count wherever it finds them: into the boxes
// after a sample description's fields (as many as the track's kind gives
// it, to the description's own end even past its table), "wave", "sinf",
// "schi", track references ("tref") and item lists ("ilst"); into a meta
// box from its handler box on; into a "hoov" box that opens with a movie
// header, read as the movie, and, in a file without a movie box, into a
// "free" box that does (the demuxer reads such a file again). Where the
// demuxer stops reading a box (at a track or media data box outside the
// movie) the walk stops too.
//
// A demuxer builds one index entry for every sample the tables declare,
// before any of them is read; a sample needs at least one byte of the file,
// so tables whose sample counts (a constant sample size times its count, the
// sums of the time-to-sample and sample-to-chunk runs, the samples of track
// fragments, each repeated by the track's edits) are beyond the file's size
// describe data that is not there, and tables whose entries run past their
// box are cut short. A sound track whose one time-to-sample run counts
// single frames (uncompressed or ADPCM sound, indexed a chunk at a time) may
// declare up to kFramesPerByte frames a byte. Compressed movie headers are
// refused outright: their tables could declare anything.
//
// Tables within the file can still ask for more than the decoder may hold:
// the demuxer keeps an index entry of some 24 bytes for each sample of every
// track (sound, video or any other), and the tables themselves, all at once,
// and some 120 bytes for each data reference a track's table declares.
// Tracks and fragments cost it more, whatever they hold: each track a
// stream and the decoder probing opens for it, each fragment (a movie
// fragment box, or a segment index reference) an item of the fragment index
// with a record for every track. What the whole file would have it hold,
// edit lists, tracks and fragments included, must stay within the decoder's
// budget (kDecoderAllocationLimit); a file over it is refused before it is
// opened. So is one whose tracks and fragments would keep the demuxer
// working for more than a second before a sound is heard: probing each
// track, indexing each fragment for each track, looking through the
// fragments a segment index named ahead for each track run, moving the
// index for fragments named out of order, and looking for each track
// fragment's defaults among all the track extends boxes before it.
//
// Reads only box headers, the fields of sample descriptions that place the
// boxes after them, the sample-to-time and sample-to-chunk tables, segment
// indexes and a meta box up to its handler, a bounded block at a time: time
// proportional to the file's size (and the logarithm of its segment index
// references), memory fixed but for the references not yet reached, at most
// a million of them. Where the demuxer's reading rests on what the walk does
// not know (the kind a format gives a track of no sound or video handler,
// the brands a version 1 description table's sound fields depend on), every
// reading is walked, nested ones the first way only; a file without a movie
// box is walked twice. The source's position is left anywhere.
std::string checkMp4Tables(ByteSource& source);

// Frames a byte that the coarsest ADPCM encodings of uncompressed-counted
// sound tracks reach (GSM: 160 frames in 33 bytes; MACE 6:1), with room.
constexpr uint64_t kFramesPerByte = 16;

} // namespace calyx::audio
