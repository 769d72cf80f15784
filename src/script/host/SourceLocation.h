#pragma once

// The file and line a call is written at, for the failure log lines of the
// natives ("jsb: ERROR: File %s: Line: %d, Function: %s"). As a default
// argument, current() takes the place of the call that leaves the argument
// out, also through further default arguments, under g++ and clang alike
// (std::source_location needs a compiler builtin that clang 14 lacks).
namespace jsb {

class SourceLocation {
public:
    static constexpr SourceLocation current(const char* file = __builtin_FILE(), int line = __builtin_LINE()) noexcept
    {
        return SourceLocation(file, line);
    }

    constexpr const char* file_name() const noexcept { return _file; }
    constexpr unsigned line() const noexcept { return static_cast<unsigned>(_line); }

private:
    constexpr SourceLocation(const char* file, int line) noexcept
        : _file(file)
        , _line(line)
    {
    }

    const char* _file;
    int _line;
};

} // namespace jsb
