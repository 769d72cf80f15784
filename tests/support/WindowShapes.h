#pragma once

// Windows of other shapes for a test's director: a game's design resolution
// of 320 x 240 points on a frame of its own size and on larger frames under
// each resolution policy, a scope that gives the director's view one of them
// and puts the view's own back after, and a check of a picture read back
// from a texture. Only the view changes, not the GL surface it draws into:
// for tests of what is drawn off screen, which must not depend on the
// window. Header-only.

#include "engine/core/Director.h"
#include "engine/core/view/GLView.h"
#include "engine/rendering/Image.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace calyx::test {

struct WindowShape {
    const char* name;
    Size frame;
    ResolutionPolicy policy;
    float contentScaleFactor;
};

inline const Size kShapeDesign(320, 240);

inline const WindowShape kWindowShapes[] = {
    { "the frame the design size", Size(320, 240), ResolutionPolicy::SHOW_ALL, 1.0f },
    // Scale 1.5, bars 80 pixels wide at the left and right.
    { "SHOW_ALL on 640 x 360", Size(640, 360), ResolutionPolicy::SHOW_ALL, 1.0f },
    // Scales 2 and 1.5.
    { "EXACT_FIT on 640 x 360", Size(640, 360), ResolutionPolicy::EXACT_FIT, 1.0f },
    // Scale 2, the design area 60 pixels below the frame's bottom.
    { "NO_BORDER on 640 x 360", Size(640, 360), ResolutionPolicy::NO_BORDER, 1.0f },
    // Scale 3, the texture 2 pixels a point.
    { "content scale factor 2 on 960 x 720", Size(960, 720), ResolutionPolicy::SHOW_ALL, 2.0f },
};

// For its lifetime the director's view has the shape's frame, the design
// size 320 x 240 under its policy, and the director its content scale factor.
class ScopedWindowShape {
public:
    explicit ScopedWindowShape(const WindowShape& shape)
        : _director(Director::getInstance())
        , _view(_director->getOpenGLView())
    {
        if (_view == nullptr) {
            ADD_FAILURE() << "the director has no view";
            return;
        }
        _frame = _view->getFrameSize();
        _design = _view->getDesignResolutionSize();
        _policy = _view->getResolutionPolicy();
        _contentScaleFactor = _director->getContentScaleFactor();
        _view->setFrameSize(shape.frame.width, shape.frame.height);
        _view->setDesignResolutionSize(kShapeDesign.width, kShapeDesign.height, shape.policy);
        _director->setContentScaleFactor(shape.contentScaleFactor);
    }
    ~ScopedWindowShape()
    {
        if (_view == nullptr)
            return;
        _director->setContentScaleFactor(_contentScaleFactor);
        _view->setFrameSize(_frame.width, _frame.height);
        _view->setDesignResolutionSize(_design.width, _design.height, _policy);
    }
    ScopedWindowShape(const ScopedWindowShape&) = delete;
    ScopedWindowShape& operator=(const ScopedWindowShape&) = delete;

private:
    Director* _director;
    GLView* _view;
    Size _frame;
    Size _design;
    ResolutionPolicy _policy = ResolutionPolicy::UNKNOWN;
    float _contentScaleFactor = 1.0f;
};

// A rectangle of one colour, in points.
struct PictureArea {
    Rect rect;
    Color4B color;
};

// Whether an RGBA image read bottom row first (RenderTexture::newImage(false))
// holds exactly the areas, at `scale` texels a point, later areas over
// earlier ones, and transparent black elsewhere. Tells how many texels of
// each expected colour there are and the first wrong texel.
inline ::testing::AssertionResult pictureIs(const Image* image, const std::vector<PictureArea>& areas, float scale)
{
    const auto key = [](const Color4B& c) { return (c.r << 24 | c.g << 16 | c.b << 8 | c.a) & 0xFFFFFFFFu; };
    const auto text = [](const Color4B& c) {
        return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ", "
            + std::to_string(c.a) + ")";
    };
    std::map<unsigned, int> expected;
    std::map<unsigned, int> found;
    int wrong = 0;
    std::string first;
    const unsigned char* data = image->getData();
    for (int y = 0; y < image->getHeight(); ++y) {
        for (int x = 0; x < image->getWidth(); ++x) {
            Color4B want(0, 0, 0, 0);
            for (const PictureArea& area : areas) {
                const Rect& r = area.rect;
                if (x >= r.getMinX() * scale && x < r.getMaxX() * scale && y >= r.getMinY() * scale
                    && y < r.getMaxY() * scale)
                    want = area.color;
            }
            const unsigned char* p = data + (static_cast<size_t>(y) * image->getWidth() + x) * 4;
            const Color4B got(p[0], p[1], p[2], p[3]);
            ++expected[key(want)];
            if (key(got) == key(want))
                ++found[key(want)];
            else if (wrong++ == 0)
                first
                    = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + text(got) + ", not " + text(want);
        }
    }
    if (wrong == 0)
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    failure << wrong << " texels wrong, the first at " << first << ";";
    for (const PictureArea& area : areas)
        failure << " " << text(area.color) << ": " << found[key(area.color)] << " of " << expected[key(area.color)];
    return failure;
}

} // namespace calyx::test
