#pragma once

// Sound tests that listen to what played: the test binary runs one of its own
// tests again in a child process whose OpenAL writes its mix to a WAV file,
// then reads the file. Header-only.

#include "support/TempDir.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace calyx::test {

// Runs the test `test` of this binary (also when disabled) in a child whose
// OpenAL output is the WAV file `output` (44.1 kHz stereo), with
// `variable`=`value` added to its environment and every other OpenAL setting
// left out. The configuration file is written into `dir`. Answers the
// child's exit status, or -1 when it could not be started or did not exit.
inline int runWithWaveOutput(const TempDir& dir, const std::string& output, const std::string& test,
    const std::string& variable, const std::string& value)
{
    const std::string config
        = dir.write("alsoft.conf", "drivers=wave\nfrequency=44100\nchannels=stereo\n[wave]\nfile=" + output + "\n");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("ALSOFT_", 0) != 0 && entry.rfind(variable + "=", 0) != 0)
            env.push_back(entry);
    }
    env.push_back("ALSOFT_CONF=" + config);
    env.push_back("ALSOFT_DRIVERS=wave");
    std::string entry = variable;
    entry.append("=").append(value);
    env.push_back(entry);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=" + test;
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = { self.data(), filter.data(), disabled.data(), nullptr };
    pid_t child = 0;
    if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// The mix the wave output wrote: samples in [-1, 1], interleaved.
struct WaveMix {
    int channels = 0;
    int rate = 0;
    std::vector<float> samples;
    size_t frames() const { return channels ? samples.size() / size_t(channels) : 0; }
};

// Reads a WAV file of 16-bit integer or 32-bit float samples (plain or
// extensible "fmt "); false for anything else.
inline bool readWaveMix(const std::string& path, WaveMix& mix)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    auto u16 = [&](size_t at) {
        uint16_t v = 0;
        std::memcpy(&v, bytes.data() + at, 2);
        return v;
    };
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return false;
    int tag = 0, bits = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = u32(at + 4);
        const size_t body = at + 8;
        if (bytes.compare(at, 4, "fmt ") == 0 && size >= 16 && body + 16 <= bytes.size()) {
            tag = u16(body);
            mix.channels = u16(body + 2);
            mix.rate = int(u32(body + 4));
            bits = u16(body + 14);
            if (tag == 0xFFFE && size >= 26)
                tag = u16(body + 24); // the sub-format's leading code
        } else if (bytes.compare(at, 4, "data") == 0) {
            const size_t end = std::min<size_t>(bytes.size(), body + size);
            if (mix.channels < 1 || !((tag == 1 && bits == 16) || (tag == 3 && bits == 32)))
                return false;
            for (size_t p = body; p + size_t(bits / 8) <= end; p += size_t(bits / 8)) {
                if (bits == 16) {
                    int16_t v = 0;
                    std::memcpy(&v, bytes.data() + p, 2);
                    mix.samples.push_back(float(v) / 32768.0f);
                } else {
                    float v = 0;
                    std::memcpy(&v, bytes.data() + p, 4);
                    mix.samples.push_back(v);
                }
            }
            return true;
        }
        at = body + size + (size & 1u);
    }
    return false;
}

} // namespace calyx::test
