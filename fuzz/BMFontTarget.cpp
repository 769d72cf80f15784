// Bitmap-font descriptions, text and binary ("BMF") forms. Beyond not
// crashing, every metric must come out in the range the label layout sums
// without overflow.
#include "FuzzSupport.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/text/BMFontConfiguration.h"

#include <cstdint>
#include <cstdlib>

using calyx::fuzz::require;

namespace {

using calyx::BMFontConfiguration;

bool isMetric(int value)
{
    return value >= BMFontConfiguration::kMinMetric && value <= BMFontConfiguration::kMaxMetric;
}

// Both bounds are inclusive, and a NaN fails both comparisons, so a rectangle with a NaN
// coordinate is rejected.
bool isExtent(float value)
{
    return value >= 0.0f && value <= float(BMFontConfiguration::kMaxExtent);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A null result means the bytes were refused; only an accepted configuration has its metrics
    // checked.
    BMFontConfiguration* config = BMFontConfiguration::createWithData(data, size, "/fuzz/font.fnt");
    if (config) {
        require(config->getCommonHeight() >= 0 && config->getCommonHeight() <= BMFontConfiguration::kMaxExtent);
        for (const calyx::BMFontCharacter& c : config->getCharacters()) {
            require(isExtent(c.rect.origin.x) && isExtent(c.rect.origin.y) && isExtent(c.rect.size.width)
                && isExtent(c.rect.size.height));
            // Each listed character must also be reachable through the id lookup, so the list and
            // the lookup stay consistent.
            require(config->findCharacter(c.id) != nullptr);
        }
        for (const auto& [pair, amount] : config->getKernings())
            require(isMetric(amount));
        const calyx::BMFontPadding& padding = config->getPadding();
        require(isMetric(padding.left) && isMetric(padding.top) && isMetric(padding.right) && isMetric(padding.bottom));
    }
    // The pool is cleared after every input so that objects from one input do not pile up over the
    // run.
    calyx::AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    return 0;
}
