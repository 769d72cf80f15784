#pragma once

// A fixture for the font tests: the sprite fixture's director over a headless
// GL context, plus DejaVu Sans, and font caches emptied after every case.

#include "engine/scene/SpriteTestSupport.h"
#include "engine/text/FontAtlasCache.h"
#include "engine/text/FontFNT.h"

#include <gtest/gtest.h>

#include <string>

namespace calyx::test {

inline const std::string kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class FontFixture : public SpriteFixture {
protected:
    void TearDown() override
    {
        EXPECT_TRUE(FontAtlasRegistry::getAtlases().empty()) << "a case left an atlas in the registry";
        FontFNT::clearConfigurationCache();
        SpriteFixture::TearDown();
    }
};

} // namespace calyx::test
