#!/usr/bin/env python3
"""Sound files whose few bytes cost much to read, for the sound benchmarks.

  pcm-sounds.py flac FILE FRAMES   a FLAC of FRAMES (< 65,536) frames of 32,768 stereo
                                   16-bit samples, each a constant: 15 bytes a
                                   frame, 128 KiB decoded
  pcm-sounds.py wav FILE CHUNKS MS a PCM WAV of MS ms of a 440 Hz tone (mono,
                                   22,050 Hz) whose format and data chunks
                                   follow CHUNKS empty chunks
"""
import math
import struct
import sys


def crc8(data):
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = ((crc << 1) ^ 0x07) & 0xFF if crc & 0x80 else (crc << 1) & 0xFF
    return crc


def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x8005) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


def flac(path, frames, block=32768, rate=44100):
    info = struct.pack(">HH", block, block) + bytes(6)
    # rate (20 bits), channels - 1 (3), bits - 1 (5), total samples (36)
    info += ((rate << 44) | (1 << 41) | (15 << 36) | (frames * block)).to_bytes(8, "big") + bytes(16)
    out = bytearray(b"fLaC" + bytes([0x80]) + len(info).to_bytes(3, "big") + info)
    for n in range(frames):
        number = chr(n).encode("utf-8", "surrogatepass")  # the frame's number, UTF-8 coded
        # 32,768-sample blocks at 44.1 kHz, left and right, 16 bits
        header = b"\xFF\xF8\xF9\x18" + number
        header += bytes([crc8(header)])
        frame = header + b"\x00\x03\xE8" * 2  # two constant subframes of 1000
        out += frame + crc16(frame).to_bytes(2, "big")
    with open(path, "wb") as f:
        f.write(out)


def wav(path, chunks, ms, rate=22050):
    n = rate * ms // 1000
    pcm = b"".join(struct.pack("<h", int(round(12000 * math.sin(2 * math.pi * 440 * i / rate)))) for i in range(n))
    body = b"WAVE"
    fmt = b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16)
    size = 4 + chunks * 8 + len(fmt) + 8 + len(pcm)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", size) + body)
        empty = b"junk" + bytes(4)
        for _ in range(chunks // 65536):
            f.write(empty * 65536)
        f.write(empty * (chunks % 65536))
        f.write(fmt + b"data" + struct.pack("<I", len(pcm)) + pcm)


if __name__ == "__main__":
    kind, path = sys.argv[1], sys.argv[2]
    if kind == "flac":
        flac(path, int(sys.argv[3]))
    else:
        wav(path, int(sys.argv[3]), int(sys.argv[4]))
