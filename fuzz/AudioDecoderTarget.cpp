// Sound files read by the decoder effects and music go through. Beyond not
// crashing, an accepted file has one or two channels and a rate; a whole
// decode stays within its budget, hands out whole frames and is refused
// rather than cut; a seek back to the start gives the same first samples;
// slices read after a seek into the middle are whole frames too.
#include "FuzzSupport.h"
#include "engine/audio/AudioDecoder.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using calyx::audio::AudioDecoder;
using calyx::fuzz::require;

namespace {

// Small, so that inputs announcing long sounds are refused quickly.
constexpr size_t kBudget = 4 * 1024 * 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto decoder = AudioDecoder::openBytes(std::vector<uint8_t>(data, data + size), "fuzz");
    if (!decoder)
        return 0;
    const int channels = decoder->channels();
    require(channels == 1 || channels == 2);
    require(decoder->sampleRate() > 0);

    size_t bytes = 0;
    int16_t* all = decoder->readAll(kBudget, &bytes);
    require((all != nullptr) == (bytes > 0));
    require(bytes <= kBudget && bytes % (size_t(channels) * 2) == 0);

    if (decoder->seek(0)) {
        int16_t first[2 * 256];
        int64_t got = decoder->read(first, 256);
        require(got >= -1 && got <= 256);
        if (all && got > 0 && size_t(got) * size_t(channels) * 2 <= bytes) {
            for (int64_t i = 0; i < got * channels; ++i)
                require(first[i] == all[i]);
        }
        const int64_t frames = int64_t(bytes / (size_t(channels) * 2));
        if (decoder->seek(frames / 2)) {
            got = decoder->read(first, 256);
            require(got >= -1 && got <= 256);
        }
    }
    std::free(all);
    return 0;
}
