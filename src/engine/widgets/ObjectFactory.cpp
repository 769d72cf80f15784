/*
 * Maps class names to functions that create objects of those classes, so objects can be built by
 * name. getInstance makes one heap factory on its first call and fills it with the built-in widget
 * creators before returning it. A TypeRecord built with a name and a creator registers a copy of
 * itself through that same instance. registerType keeps the first record under a name, so a later
 * record with a built-in name is dropped. createObject looks the name up and calls the record's
 * plain function pointer first, then its std::function.
 */
#include "engine/widgets/ObjectFactory.h"

#include "engine/base/Log.h"
#include "engine/base/Ref.h"
#include "engine/widgets/Button.h"
#include "engine/widgets/CheckBox.h"
#include "engine/widgets/ImageView.h"
#include "engine/widgets/Layout.h"
#include "engine/widgets/ListView.h"
#include "engine/widgets/LoadingBar.h"
#include "engine/widgets/PageView.h"
#include "engine/widgets/ScrollView.h"
#include "engine/widgets/Slider.h"
#include "engine/widgets/Text.h"
#include "engine/widgets/TextAtlas.h"
#include "engine/widgets/TextBMFont.h"
#include "engine/widgets/TextField.h"

#include <new>

namespace calyx {

ObjectFactory::TypeRecord::TypeRecord(const std::string& name, Instance create)
    : className(name)
    , creator(create)
{
    // getInstance is null only when the factory could not be allocated; the record then stays
    // unregistered. Calling it here also registers the built-in types first, so those names can't
    // be taken over.
    if (ObjectFactory* factory = ObjectFactory::getInstance())
        factory->registerType(*this);
}

ObjectFactory::TypeRecord::~TypeRecord()
{
    // The map holds its own copies of registered records, so clearing this one leaves its
    // registered entry intact.
    className.clear();
    creator = nullptr;
    creatorFunc = nullptr;
}

ObjectFactory::ObjectFactory()
{
    // An average of at most one record per bucket before the map rehashes.
    _typeMap.max_load_factor(1.0f);
}

namespace {

// Uses the default constructor on purpose: the two-argument one would call getInstance while
// getInstance is still initialising its own static, inside registerBuiltInTypes.
ObjectFactory::TypeRecord builtInType(const char* className, ObjectFactory::Instance creator)
{
    ObjectFactory::TypeRecord record;
    record.className = className;
    record.creator = creator;
    return record;
}

} // namespace

// The widget classes that can be built by name. Listed here rather than in
// static records beside each class: the linker drops object files of a
// static library that nothing references, and their records with them.
void ObjectFactory::registerBuiltInTypes()
{
    registerType(builtInType("Layout", &ui::Layout::createInstance));
    registerType(builtInType("Button", &ui::Button::createInstance));
    registerType(builtInType("CheckBox", &ui::CheckBox::createInstance));
    registerType(builtInType("Slider", &ui::Slider::createInstance));
    registerType(builtInType("ImageView", &ui::ImageView::createInstance));
    registerType(builtInType("LoadingBar", &ui::LoadingBar::createInstance));
    registerType(builtInType("Text", &ui::Text::createInstance));
    registerType(builtInType("TextBMFont", &ui::TextBMFont::createInstance));
    registerType(builtInType("TextAtlas", &ui::TextAtlas::createInstance));
    registerType(builtInType("TextField", &ui::TextField::createInstance));
    registerType(builtInType("ScrollView", &ui::ScrollView::createInstance));
    registerType(builtInType("ListView", &ui::ListView::createInstance));
    registerType(builtInType("PageView", &ui::PageView::createInstance));
}

ObjectFactory* ObjectFactory::getInstance()
{
    // Never destroyed: records registered by static initialisers in other
    // translation units may outlive any order of static destruction.
    static ObjectFactory* instance = [] {
        // With nothrow new a failed allocation gives null, and since the static is initialised
        // only once, every later getInstance call also returns null.
        auto* factory = new (std::nothrow) ObjectFactory();
        if (factory)
            factory->registerBuiltInTypes();
        return factory;
    }();
    return instance;
}

void ObjectFactory::registerType(const TypeRecord& record)
{
    // emplace does nothing when the name is already a key, which is what keeps the first
    // registration; the record is copied into the map.
    _typeMap.emplace(record.className, record);
}

const ObjectFactory::TypeRecord* ObjectFactory::findType(const std::string& className) const
{
    auto it = _typeMap.find(className);
    // Pointers to unordered_map elements survive rehashing, so the result stays valid while more
    // types register.
    return it == _typeMap.end() ? nullptr : &it->second;
}

Ref* ObjectFactory::createObject(const std::string& className) const
{
    const TypeRecord* record = findType(className);
    if (!record) {
        logMessage("ObjectFactory: no class registered under the name \"%s\"", className.c_str());
        return nullptr;
    }
    // A record with neither creator set yields null, and unlike an unknown name it logs nothing.
    if (record->creator)
        return record->creator();
    if (record->creatorFunc)
        return record->creatorFunc();
    return nullptr;
}

} // namespace calyx
