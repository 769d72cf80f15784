#pragma once

namespace calyx {

// Base64 decoding of the alphabet A-Z a-z 0-9 + /. Bytes outside the alphabet
// (line breaks, spaces, zero bytes) are skipped and the first '=' ends the input.
//
// Decodes into output, which must hold at least length * 3 / 4 bytes, and always
// stores the number of bytes written in *outputLength. Answers the number of
// errors (0 or 1). A single digit before the padding and a last group cut short
// without padding are errors, reported on standard error as
// "base64Decode: encoding incomplete: at least 2 bits missing" and
// "base64 encoding incomplete: at least N bits truncated" (no line end); the
// bytes of the complete groups stay written and counted.
int base64Decode(const unsigned char* input, unsigned int length, unsigned char* output, unsigned int* outputLength);

// Decodes into a new buffer stored in *output (owned by the caller, released
// with free) and answers the decoded length. On an error prints
// "Base64Utils: error decoding" to standard output, sets *output to null and
// answers 0; an input too large for an int result, or a failed allocation, also
// answers 0 with a null buffer.
int base64DecodeAlloc(const unsigned char* input, unsigned int length, unsigned char** output);

} // namespace calyx
