#pragma once

// Sounds made by the tests themselves: tones written with FFmpeg's encoders
// (support/SoundFiles.h), and byte-level WAV files for the cases the reader
// must refuse.

#include "support/SoundFiles.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace calyx::test {

// Without a sound card OpenAL still runs on its null output; a setting made
// outside the test (the wave output of a child process) wins.
inline const bool kAudioDriverChosen = [] {
    setenv("ALSOFT_DRIVERS", "null", 0);
    return true;
}();

// A canonical 44-byte-header WAV with the given header fields and payload.
inline std::string wavBytes(uint16_t formatTag, uint16_t channels, uint32_t rate, uint16_t bits,
    const std::string& payload, uint32_t declaredDataSize = 0xFFFFFFFFu)
{
    auto put32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s.push_back(char((v >> (8 * i)) & 0xFF));
    };
    auto put16 = [](std::string& s, uint16_t v) {
        s.push_back(char(v & 0xFF));
        s.push_back(char(v >> 8));
    };
    uint32_t dataSize = declaredDataSize == 0xFFFFFFFFu ? uint32_t(payload.size()) : declaredDataSize;
    std::string s = "RIFF";
    put32(s, 36 + uint32_t(payload.size()));
    s += "WAVEfmt ";
    put32(s, 16);
    put16(s, formatTag);
    put16(s, channels);
    put32(s, rate);
    put32(s, rate * channels * (bits / 8));
    put16(s, uint16_t(channels * (bits / 8)));
    put16(s, bits);
    s += "data";
    put32(s, dataSize);
    s += payload;
    return s;
}

// Waits (polling, up to timeoutSeconds) until done() holds; answers done().
inline bool waitFor(const std::function<bool()>& done, double timeoutSeconds = 5.0)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace calyx::test
