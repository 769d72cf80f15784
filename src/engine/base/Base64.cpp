#include "engine/base/Base64.h"

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace calyx {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct DigitTables {
    std::array<bool, 256> isDigit {};
    std::array<unsigned char, 256> value {};
};

// Built at compile time: tables refilled on every call would be written by
// every thread that decodes at the same time.
constexpr DigitTables makeDigitTables()
{
    DigitTables tables;
    for (int i = 0; i < 64; ++i) {
        const auto byte = static_cast<unsigned char>(kAlphabet[i]);
        tables.isDigit[byte] = true;
        tables.value[byte] = static_cast<unsigned char>(i);
    }
    return tables;
}

constexpr DigitTables kDigits = makeDigitTables();

} // namespace

int base64Decode(const unsigned char* input, unsigned int length, unsigned char* output, unsigned int* outputLength)
{
    if (input == nullptr)
        length = 0;
    unsigned int bits = 0;
    int count = 0;
    unsigned int written = 0;
    int errors = 0;
    bool padded = false;
    for (unsigned int i = 0; i < length; ++i) {
        const unsigned char c = input[i];
        if (c == '=') {
            padded = true;
            break;
        }
        if (!kDigits.isDigit[c])
            continue;
        bits += kDigits.value[c];
        ++count;
        if (count == 4) {
            output[written++] = static_cast<unsigned char>(bits >> 16);
            output[written++] = static_cast<unsigned char>(bits >> 8);
            output[written++] = static_cast<unsigned char>(bits);
            bits = 0;
            count = 0;
        } else {
            bits <<= 6;
        }
    }

    if (padded) {
        switch (count) {
        case 1:
            std::fputs("base64Decode: encoding incomplete: at least 2 bits missing", stderr);
            ++errors;
            break;
        case 2:
            output[written++] = static_cast<unsigned char>(bits >> 10);
            break;
        case 3:
            output[written++] = static_cast<unsigned char>(bits >> 16);
            output[written++] = static_cast<unsigned char>(bits >> 8);
            break;
        default:
            break;
        }
    } else if (count != 0) {
        std::fprintf(stderr, "base64 encoding incomplete: at least %d bits truncated", (4 - count) * 6);
        ++errors;
    }
    if (errors != 0)
        std::fflush(stderr);

    if (outputLength != nullptr)
        *outputLength = written;
    return errors;
}

int base64DecodeAlloc(const unsigned char* input, unsigned int length, unsigned char** output)
{
    // Whole groups of four give three bytes; a padded last group gives at most
    // two, so three spare bytes always cover it. Integer sizing: a float product
    // rounds below the decoded size for inputs of some million characters.
    const size_t capacity = static_cast<size_t>(length) / 4 * 3 + 3;
    if (capacity > static_cast<size_t>(INT_MAX)) {
        *output = nullptr;
        return 0;
    }
    *output = static_cast<unsigned char*>(std::malloc(capacity));
    if (*output == nullptr)
        return 0;
    unsigned int written = 0;
    if (base64Decode(input, length, *output, &written) > 0) {
        std::fputs("Base64Utils: error decoding", stdout);
        std::fflush(stdout);
        std::free(*output);
        *output = nullptr;
        return 0;
    }
    return static_cast<int>(written);
}

} // namespace calyx
