#pragma once
// Writes ".ccbi" bytes for the tests: the primitives, and a node record from a
// small description. Strings are interned into the cache as they are used.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace calyx::test {

class CcbiBytes {
public:
    std::vector<uint8_t> bytes;

    void byte(uint8_t b) { bytes.push_back(b); }
    void raw(std::initializer_list<uint8_t> list) { bytes.insert(bytes.end(), list); }
    // Elias-gamma code of v + 1 (v >= 0), least significant bit of each byte first.
    void code(uint64_t v)
    {
        int n = 0;
        while ((v >> (n + 1)) != 0)
            ++n;
        std::vector<bool> bits(static_cast<size_t>(n), false);
        for (int i = n; i >= 0; --i)
            bits.push_back(((v >> i) & 1) != 0);
        for (size_t i = 0; i < bits.size(); i += 8) {
            uint8_t b = 0;
            for (size_t j = 0; j < 8 && i + j < bits.size(); ++j)
                if (bits[i + j])
                    b |= uint8_t(1u << j);
            bytes.push_back(b);
        }
    }
    void uint(uint32_t v) { code(uint64_t(v) + 1); }
    void sint(int v) { code(v > 0 ? uint64_t(v) * 2 + 1 : v == 0 ? 1 : uint64_t(-int64_t(v)) * 2); }
    void flt(float f)
    {
        byte(5);
        uint8_t p[4];
        std::memcpy(p, &f, 4);
        raw({ p[0], p[1], p[2], p[3] });
    }
    void utf8(const std::string& text)
    {
        byte(uint8_t(text.size() >> 8));
        byte(uint8_t(text.size() & 0xFF));
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
};

// A whole document: header, cache, sequences, then the body the test writes.
class CcbiDocument {
public:
    std::vector<std::string> strings;
    CcbiBytes sequences; // without the auto-play id
    int sequenceCount = 0;
    int autoPlay = -1;
    CcbiBytes body;

    uint32_t ref(const std::string& text)
    {
        for (size_t i = 0; i < strings.size(); ++i)
            if (strings[i] == text)
                return uint32_t(i);
        strings.push_back(text);
        return uint32_t(strings.size() - 1);
    }
    void str(const std::string& text) { body.uint(ref(text)); }

    // Node record start: class, custom class, assignment, no animated
    // properties, then the property counts.
    void beginNode(const std::string& className, int regular, int extra = 0, int assignment = 0,
        const std::string& member = "", const std::string& customClass = "")
    {
        str(className);
        str(customClass);
        body.uint(uint32_t(assignment));
        if (assignment != 0)
            str(member);
        body.uint(0);
        body.uint(uint32_t(regular));
        body.uint(uint32_t(extra));
    }
    void prop(int type, const std::string& name)
    {
        body.uint(uint32_t(type));
        str(name);
    }
    // Property values, in the order the reader takes their parts.
    void position(float x, float y, int corner = 0, int xUnit = 0, int yUnit = 0)
    {
        body.flt(x), body.flt(y), body.byte(uint8_t(corner)), body.byte(uint8_t(xUnit)), body.byte(uint8_t(yUnit));
    }
    void size(float w, float h, int wUnit = 0, int hUnit = 0)
    {
        body.flt(w), body.flt(h), body.byte(uint8_t(wUnit)), body.byte(uint8_t(hUnit));
    }
    void point(float x, float y) { body.flt(x), body.flt(y); }
    void colour(float r, float g, float b, float a = 1.0f) { body.flt(r), body.flt(g), body.flt(b), body.flt(a); }
    void check(bool on) { body.byte(on ? 1 : 0); }
    void text(const std::string& value, bool localized = false) { str(value), body.byte(localized ? 1 : 0); }
    // Type 1 multiplies by the resolution scale.
    void floatScale(float value, int type = 0) { body.flt(value), body.uint(uint32_t(type)); }
    void blend(int src, int dst) { body.uint(uint32_t(src)), body.uint(uint32_t(dst)); }

    // No physics body, then the child count.
    void endNode(int children)
    {
        body.byte(0);
        body.uint(uint32_t(children));
    }

    std::string bytes() const
    {
        CcbiBytes out;
        out.raw({ 'i', 'b', 'c', 'c' });
        out.uint(6);
        out.uint(uint32_t(strings.size()));
        for (const std::string& s : strings)
            out.utf8(s);
        out.uint(uint32_t(sequenceCount));
        out.bytes.insert(out.bytes.end(), sequences.bytes.begin(), sequences.bytes.end());
        out.sint(autoPlay);
        out.bytes.insert(out.bytes.end(), body.bytes.begin(), body.bytes.end());
        return std::string(out.bytes.begin(), out.bytes.end());
    }
};

} // namespace calyx::test
