/*
 * Creates each built-in widget class through ObjectFactory by its registered name. For each one it
 * checks the description it reports, its default touch setting and that it adapts to its content
 * size, then checks that a clone reports the same description. The class registered as "Text"
 * describes itself as "Label".
 */
#include "engine/base/AutoreleasePool.h"
#include "engine/widgets/Button.h"
#include "engine/widgets/CheckBox.h"
#include "engine/widgets/ImageView.h"
#include "engine/widgets/LoadingBar.h"
#include "engine/widgets/ObjectFactory.h"
#include "engine/widgets/Slider.h"
#include "engine/widgets/Text.h"
#include "engine/widgets/TextAtlas.h"
#include "engine/widgets/TextBMFont.h"

#include <gtest/gtest.h>

namespace calyx {
namespace {

TEST(WidgetClassesTest, EachIsMadeByNameWithItsOwnDescriptionAndTouchSetting)
{
    struct Case {
        const char* name;
        const char* description;
        bool touch;
    };
    const Case cases[] = {
        { "Button", "Button", true },
        { "CheckBox", "CheckBox", true },
        { "Slider", "Slider", true },
        { "ImageView", "ImageView", false },
        { "LoadingBar", "LoadingBar", false },
        { "Text", "Label", false },
        { "TextBMFont", "TextBMFont", false },
        { "TextAtlas", "TextAtlas", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cast yields null if the name is not registered or the object is not a widget, and
        // the assertion then stops this case.
        auto* widget = dynamic_cast<ui::Widget*>(ObjectFactory::getInstance()->createObject(c.name));
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->getDescription(), c.description);
        EXPECT_EQ(widget->isTouchEnabled(), c.touch);
        EXPECT_TRUE(widget->isIgnoreContentAdaptWithSize());
        // A clone is of the same class.
        ui::Widget* copy = widget->clone();
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->getDescription(), c.description);
    }
    // Drains the current autorelease pool so the widgets and clones made in the loop do not carry
    // over into later tests.
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
}

} // namespace
} // namespace calyx
