#pragma once

// Helpers of the scroll and table view tests: points and sizes as short
// texts (rounded to hundredths), a delegate that logs what it hears, finger
// distances in inches and frame steps.

#include "ControlTestSupport.h"

#include "engine/controls/ScrollView.h"
#include "engine/platform/device/Device.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace calyx::test {

inline std::string pair(float a, float b)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g,%g", std::round(a * 100) / 100 + 0.0, std::round(b * 100) / 100 + 0.0);
    return text;
}
inline std::string xy(const Vec2& p)
{
    return pair(p.x, p.y);
}
inline std::string wh(const Size& s)
{
    return pair(s.width, s.height);
}

// Writes "scroll x,y" and "zoom s" for each call.
class ScrollLog : public extension::ScrollViewDelegate {
public:
    void scrollViewDidScroll(extension::ScrollView* view) override
    {
        calls.push_back("scroll " + xy(view->getContentOffset()));
    }
    void scrollViewDidZoom(extension::ScrollView* view) override
    {
        char text[32];
        std::snprintf(text, sizeof text, "zoom %g", view->getZoomScale());
        calls.push_back(text);
    }
    int count(const std::string& prefix) const
    {
        return int(
            std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
    }
    std::vector<std::string> calls;
};

class ScrollFixture : public ControlFixture {
protected:
    // Points a finger travels for `inches` at the screen's density.
    static float inches(float inches)
    {
        const GLView* glView = Director::getInstance()->getOpenGLView();
        return inches * float(Device::getDPI()) / ((glView->getScaleX() + glView->getScaleY()) / 2);
    }

    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            director->getScheduler()->update(1.0f / 60);
    }
};

} // namespace calyx::test
