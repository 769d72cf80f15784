// The event-style XML reader: every event's strings are read whole.
#include "engine/platform/xml/SAXParser.h"

#include <cstdint>
#include <cstring>

namespace {

// Reads every string an event carries, so a name or attribute the parser leaves unterminated runs
// strlen past its end.
class Reader : public calyx::SAXDelegator {
public:
    void startElement(void*, const char* name, const char** atts) override
    {
        checksum += std::strlen(name);
        // Attributes come as name and value pairs, and the list ends at a null name.
        for (const char** a = atts; *a; a += 2)
            checksum += std::strlen(a[0]) + std::strlen(a[1]);
    }
    void endElement(void*, const char* name) override { checksum += std::strlen(name); }
    void textHandler(void*, const char* s, int len) override
    {
        // Text comes with a length rather than a terminator, and reading its last byte checks that
        // the whole span is there.
        if (len > 0)
            checksum += static_cast<unsigned char>(s[len - 1]);
    }

    size_t checksum = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    calyx::SAXParser parser;
    Reader reader;
    parser.init("UTF-8");
    parser.setDelegator(&reader);
    parser.parse(reinterpret_cast<const char*>(data), size);
    // The volatile copy keeps these reads from being optimized away.
    volatile size_t sink = reader.checksum;
    (void)sink;
    return 0;
}
