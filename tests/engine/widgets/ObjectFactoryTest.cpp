#include "engine/widgets/ObjectFactory.h"
#include "engine/widgets/Widget.h"

#include "engine/base/AutoreleasePool.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace calyx {
namespace {

Ref* createWidget()
{
    return ui::Widget::create();
}

Ref* createNode()
{
    return Node::create();
}

TEST(ObjectFactoryTest, RegistersByNameAndKeepsTheFirstRecord)
{
    ObjectFactory* factory = ObjectFactory::getInstance();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory, ObjectFactory::getInstance());
    {
        ObjectFactory::TypeRecord first("TestWidget", &createWidget);
        ObjectFactory::TypeRecord second("TestWidget", &createNode);
    }
    // The factory keeps its own copy after the records are gone.
    const ObjectFactory::TypeRecord* record = factory->findType("TestWidget");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->className, "TestWidget");
    EXPECT_EQ(record->creator, &createWidget);
    EXPECT_FALSE(record->creatorFunc);

    Ref* made = factory->createObject("TestWidget");
    ASSERT_NE(dynamic_cast<ui::Widget*>(made), nullptr);
    EXPECT_EQ(static_cast<ui::Widget*>(made)->getDescription(), "Widget");

    test::LogCapture logs;
    EXPECT_EQ(factory->createObject("NoSuchClass"), nullptr);
    ASSERT_EQ(logs.lines().size(), 1u);
    EXPECT_NE(logs.lines()[0].find("NoSuchClass"), std::string::npos);
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
}

// The widget classes a program can build by name are there from the start,
// whatever the linker kept: exactly these thirteen (the boxes, rich text, the
// edit box and the base widget are not among them).
TEST(ObjectFactoryTest, BuiltInWidgetClassesAreRegisteredFromTheStart)
{
    ObjectFactory* factory = ObjectFactory::getInstance();
    ASSERT_NE(factory, nullptr);
    const char* const names[] = { "Button", "CheckBox", "ImageView", "Layout", "ListView", "LoadingBar", "PageView",
        "ScrollView", "Slider", "Text", "TextAtlas", "TextBMFont", "TextField" };
    for (const char* name : names) {
        Ref* made = factory->createObject(name);
        EXPECT_NE(dynamic_cast<ui::Widget*>(made), nullptr) << name;
    }
    for (const char* absent : { "Widget", "HBox", "VBox", "RelativeBox", "RichText", "EditBox" })
        EXPECT_EQ(factory->findType(absent), nullptr) << absent;
    size_t builtIn = 0;
    for (const auto& entry : factory->getTypes())
        builtIn += entry.first.rfind("Test", 0) == 0 ? 0 : 1; // other tests register "Test..." names
    EXPECT_EQ(builtIn, std::size(names));
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
}

} // namespace
} // namespace calyx
