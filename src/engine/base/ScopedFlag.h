#pragma once

namespace calyx {

// Sets a flag for the life of the scope and clears it again: a node marks
// itself while it walks what it holds, to notice being reached again.
class ScopedFlag {
public:
    explicit ScopedFlag(bool& flag)
        : _flag(flag)
    {
        _flag = true;
    }
    ~ScopedFlag() { _flag = false; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;

private:
    bool& _flag;
};

} // namespace calyx
