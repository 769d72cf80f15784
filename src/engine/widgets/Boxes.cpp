/*
 * Makes the three fixed-type layouts: each init runs Layout::init and then sets the box's layout
 * type. The shared helpers handle allocation, autorelease and the sized form for all three box
 * kinds.
 */
#include "engine/widgets/Boxes.h"

#include <new>

namespace calyx::ui {

namespace {

// An autoreleased box after init, or after initWithSize when a size is given.
template <typename Box> Box* createBox(const Size* size)
{
    // A failed allocation or a failed init both return null; a failed init deletes the box
    // outright instead of releasing it.
    auto* box = new (std::nothrow) Box();
    if (box && (size ? box->initWithSize(*size) : box->init())) {
        box->autorelease();
        return box;
    }
    delete box;
    return nullptr;
}

template <typename Box> bool initBoxWithSize(Box* box, const Size& size)
{
    // Calls the box's own init through the Box type, so the layout type is set before the size is
    // applied.
    if (!box->init())
        return false;
    box->setContentSize(size);
    return true;
}

} // namespace

HBox* HBox::create()
{
    return createBox<HBox>(nullptr);
}

HBox* HBox::create(const Size& size)
{
    return createBox<HBox>(&size);
}

bool HBox::init()
{
    if (!Layout::init())
        return false;
    setLayoutType(Type::HORIZONTAL);
    return true;
}

bool HBox::initWithSize(const Size& size)
{
    return initBoxWithSize(this, size);
}

VBox* VBox::create()
{
    return createBox<VBox>(nullptr);
}

VBox* VBox::create(const Size& size)
{
    return createBox<VBox>(&size);
}

bool VBox::init()
{
    if (!Layout::init())
        return false;
    setLayoutType(Type::VERTICAL);
    return true;
}

bool VBox::initWithSize(const Size& size)
{
    return initBoxWithSize(this, size);
}

RelativeBox* RelativeBox::create()
{
    return createBox<RelativeBox>(nullptr);
}

RelativeBox* RelativeBox::create(const Size& size)
{
    return createBox<RelativeBox>(&size);
}

bool RelativeBox::init()
{
    if (!Layout::init())
        return false;
    setLayoutType(Type::RELATIVE);
    return true;
}

bool RelativeBox::initWithSize(const Size& size)
{
    return initBoxWithSize(this, size);
}

} // namespace calyx::ui
