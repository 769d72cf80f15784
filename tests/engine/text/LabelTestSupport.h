#pragma once

// A fixture for the label tests: the font fixture (director over a headless
// GL context of 192 x 128, a running scene, a temporary folder, font caches
// emptied after each case) plus a bitmap font made here with exact metrics.

#include "FontTestSupport.h"
#include "engine/base/TextEncoding.h"
#include "engine/text/Label.h"

#include <string>

namespace calyx::test {

class LabelFixture : public FontFixture {
protected:
    void TearDown() override
    {
        // Labels give their atlases back before the registry is checked.
        scene->removeAllChildren();
        AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
        FontFixture::TearDown();
    }

    // Line height of the test bitmap font, in pixels.
    static constexpr int kLineHeight = 20;

    // A text bitmap font over a white 64 x 64 page: "a" to "z" and "A" to "Z"
    // are 8 x 16 pixel images (y offset 2) advancing 10; the space advances
    // 10 without an image; "W" is 40 wide and advances 42; the CJK "中" and
    // "文" are 18 wide and advance 20. Answers the description file's path.
    std::string writeBitmapFont()
    {
        writePng("fonts/page.png", 64, 64, [](int, int) { return Color4B(255, 255, 255, 255); });
        std::string fnt = "info face=\"Test\" size=16 bold=0 italic=0 padding=0,0,0,0 spacing=1,1\n"
                          "common lineHeight=20 base=16 scaleW=64 scaleH=64 pages=1 packed=0\n"
                          "page id=0 file=\"page.png\"\n"
                          "chars count=57\n";
        auto glyph = [&fnt](unsigned id, int width, int advance) {
            fnt += "char id=" + std::to_string(id) + " x=0 y=0 width=" + std::to_string(width)
                + " height=16 xoffset=0 yoffset=2 xadvance=" + std::to_string(advance) + " page=0 chnl=15\n";
        };
        for (unsigned c = 'a'; c <= 'z'; ++c)
            glyph(c, 8, 10);
        for (unsigned c = 'A'; c <= 'Z'; ++c) {
            if (c != 'W')
                glyph(c, 8, 10);
        }
        glyph('W', 40, 42);
        fnt += "char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=10 page=0 chnl=15\n";
        glyph(0x4E2D, 18, 20);
        glyph(0x6587, 18, 20);
        return temp.write("fonts/test.fnt", fnt);
    }

    // The laid-out text of a label as UTF-8, brought up to date first.
    static std::string laidOut(Label* label)
    {
        label->getContentSize();
        std::string utf8;
        utf16ToUtf8(label->getLaidOutString(), utf8);
        return utf8;
    }
};

} // namespace calyx::test
