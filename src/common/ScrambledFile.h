#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace calyx::common {

// Small texts kept under the writable folder in a lightly scrambled form: a
// keyed XOR with a random starting offset. This hides the text from casual
// reading only; it is no protection and carries no integrity check, so never
// keep secrets in these files.
//
// File layout: byte 0 the offset r (0..125), bytes 1..4 the data length N
// (big-endian), then the N data bytes. Data runs in blocks of 200 bytes and the
// key position restarts at r in every block: data byte i is XORed with key byte
// (r + i % 200) % 16.

// The 16-byte key shared by writing and reading.
inline constexpr char kScrambleKey[] = "qIl.c0mm0n-K3y!7";
inline constexpr int kScrambleBlock = 200;
inline constexpr int kScrambleHeader = 5;

// Writes `length` bytes of `data` to writable path + name, replacing any
// earlier file at once: through a new temporary file (never one opened
// through a name already there) and renamed over it. Bad arguments,
// a name that leaves the writable folder (isWritableName) or a file that
// cannot be written log a line and leave any earlier file as it was. What
// stands at name + ".tmp", the temporary name of older players, is removed
// with a line and never written through. Main thread only.
void saveScrambledFile(const char* data, const char* name, int32_t length);

// The text kept in writable path + name (it may hold zero bytes); empty when
// the file is missing or shorter than its header, or the name leaves the
// writable folder (logged). A length field larger than the data gives all of
// the data. Something that is no regular file (a folder, a named pipe, a
// device, a socket) or a file over 16 MiB is never read: it is moved aside to
// name + ".unreadable" with a line, and the answer is empty. Main thread only.
std::string loadScrambledFile(const char* name);

// Tests only: the source of the 32-bit random value the offset byte is drawn
// from (empty: the system's random source again).
void setScrambleRandomSource(std::function<uint32_t()> source);

} // namespace calyx::common
