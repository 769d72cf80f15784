#pragma once

#include "engine/audio/DecoderModule.h"

#include <AL/al.h>

#include <string>

namespace calyx {

// Decoders that turn a sound file into bytes OpenAL takes. Each fills the
// byte size, the OpenAL format and the sample rate and answers a malloc'd
// buffer the caller frees, or null (the outputs are then left unspecified).
// Files with more than two channels are refused. Safe from any thread.

// ".wav" (in any case) and names without an extension go to CDLoadPcmFileData,
// everything else to CDConvertAudioFileData. A file either refused before,
// unchanged since, is refused at once with the line it had
// (audio/RefusedSounds.h).
void* CDLoadAudioFileData(const std::string& path, ALsizei* outDataSize, ALenum* outDataFormat, ALsizei* outSampleRate);

// A RIFF/WAVE file of linear PCM, one or two channels, 8 or 16 bits per sample:
// its sample bytes exactly as stored. Anything else (other encodings, 24 or 32
// bits, big-endian RIFX, truncated headers, an empty data chunk, more than
// audio::kMaxWavChunks chunks before the data) answers null and is logged
// with the reason, and remembered as refused.
// A data chunk that claims more bytes than the file holds gives the whole
// frames that are present.
void* CDLoadPcmFileData(const std::string& path, ALsizei* outDataSize, ALenum* outDataFormat, ALsizei* outSampleRate);

// Any format AudioDecoder reads (AAC, CAF, MP3, AIFF, Ogg Vorbis/Opus, FLAC,
// WAV), converted to 16-bit signed samples in native byte order, at the
// file's rate and channel count, held to the decoder's budget (AudioDecoder).
// A refusal is logged with its reason, and remembered.
void* CDConvertAudioFileData(
    const std::string& path, ALsizei* outDataSize, ALenum* outDataFormat, ALsizei* outSampleRate);

// The largest decoded sound the decoders hand out, in bytes.
constexpr long kCDMaxDecodedBytes = long(audio::kDecoderAllocationLimit);

} // namespace calyx
