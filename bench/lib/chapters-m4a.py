#!/usr/bin/env python3
"""Writes an M4A file of one playable track and a QuickTime chapter track.

    chapters-m4a.py FILE [SAMPLES] [NAMES]

The playable track is 11,000 frames of a 16-bit mono 880 Hz tone at 22,050 Hz
(0.5 s). Its track reference box names the chapter track NAMES times (4 by
default) in its "chap" list. The chapter track is a text track of SAMPLES
samples (60,000 by default), each with its own size (2 bytes) and its own
chunk offset, all pointing at the same empty title. 60,000 samples named four
times make a file of 503 kB that the demuxer takes over half a minute to open:
it reads every chapter once for each time the track is named, and looks each
one up among all the chapters it already holds.
"""
import math
import struct
import sys

path = sys.argv[1]
samples = int(sys.argv[2]) if len(sys.argv) > 2 else 60000
names = int(sys.argv[3]) if len(sys.argv) > 3 else 4
rate, frames = 22050, 11000


def box(kind, body):
    return struct.pack(">I", 8 + len(body)) + kind + body


def full(kind, body, flags=0):
    return box(kind, struct.pack(">I", flags) + body)


tone = b"".join(struct.pack("<h", int(round(12000 * math.sin(2 * math.pi * 880.0 * i / rate))))
                for i in range(frames))
matrix = struct.pack(">9I", 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000)
dinf = box(b"dinf", full(b"dref", struct.pack(">I", 1) + full(b"url ", b"", 1)))


def tkhd(track, duration):
    return full(b"tkhd", bytes(8) + struct.pack(">3I", track, 0, duration) + bytes(16) + matrix + bytes(8), 7)


def mdia(scale, duration, handler, minf):
    return box(b"mdia", full(b"mdhd", bytes(8) + struct.pack(">3I", scale, duration, 0x55C40000))
               + full(b"hdlr", bytes(4) + handler + bytes(13)) + box(b"minf", minf))


def movie(tone_at, title_at):
    sowt = box(b"sowt", bytes(6) + struct.pack(">H", 1) + bytes(8) + struct.pack(">HHII", 1, 16, 0, rate << 16))
    stbl = box(b"stbl", full(b"stsd", struct.pack(">I", 1) + sowt) + full(b"stts", struct.pack(">3I", 1, frames, 1))
               + full(b"stsc", struct.pack(">4I", 1, 1, frames, 1)) + full(b"stsz", struct.pack(">2I", 2, frames))
               + full(b"stco", struct.pack(">2I", 1, tone_at)))
    sound = box(b"trak", tkhd(1, frames) + box(b"tref", box(b"chap", struct.pack(">I", 2) * names))
                + mdia(rate, frames, b"soun", full(b"smhd", bytes(4)) + dinf + stbl))
    # A text sample description: its fields (flags, justification, colours,
    # text box, font, face, size, colour) all zero, then an empty font name.
    text = box(b"text", bytes(6) + struct.pack(">H", 1) + bytes(43) + b"\0")
    titles = box(b"stbl", full(b"stsd", struct.pack(">I", 1) + text)
                 + full(b"stts", struct.pack(">3I", 1, samples, 1))
                 + full(b"stsc", struct.pack(">4I", 1, 1, 1, 1))
                 + full(b"stsz", struct.pack(">2I", 0, samples) + struct.pack(">I", 2) * samples)
                 + full(b"stco", struct.pack(">I", samples) + struct.pack(">I", title_at) * samples))
    chapters = box(b"trak", tkhd(2, samples) + mdia(1000, samples, b"text", full(b"nmhd", b"") + dinf + titles))
    mvhd = full(b"mvhd", bytes(8) + struct.pack(">3IH", rate, frames, 0x10000, 0x100) + bytes(10) + matrix
                + bytes(24) + struct.pack(">I", 3))
    return box(b"ftyp", b"M4A \0\0\0\0M4A isom") + box(b"moov", mvhd + sound + chapters)


data_at = len(movie(0, 0)) + 8
with open(path, "wb") as f:
    f.write(movie(data_at, data_at + len(tone)) + box(b"mdat", tone + bytes(2)))
