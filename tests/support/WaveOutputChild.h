#pragma once

// Sound tests that listen to what played: the test binary runs one of its own
// tests again in a child process whose OpenAL writes its mix to a WAV file,
// then reads the file. Header-only.

#include "support/TempDir.h"

#include <spawn.h>
#include <sys/wait.h>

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

} // namespace calyx::test
