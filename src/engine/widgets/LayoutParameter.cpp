/*
 * Creates layout parameters autoreleased and clones them. clone asks the virtual
 * createCloneInstance for a blank object of the receiver's own class. The virtual copyProperties
 * chain then copies the base margin, followed by the fields the subclass adds. Each constructor
 * sets the kind tag, so a clone gets it from its class rather than by copying.
 */
#include "engine/widgets/LayoutParameter.h"

#include <new>

namespace calyx::ui {

namespace {

// With nothrow new, a failed allocation yields null, which is returned without autorelease.
template <typename T> T* createAutoreleased()
{
    T* parameter = new (std::nothrow) T();
    if (parameter)
        parameter->autorelease();
    return parameter;
}

} // namespace

LayoutParameter* LayoutParameter::create()
{
    return createAutoreleased<LayoutParameter>();
}

LayoutParameter* LayoutParameter::clone()
{
    LayoutParameter* copy = createCloneInstance();
    // A null from createCloneInstance is handed back unchanged.
    if (copy)
        copy->copyProperties(this);
    return copy;
}

LayoutParameter* LayoutParameter::createCloneInstance()
{
    return create();
}

void LayoutParameter::copyProperties(LayoutParameter* model)
{
    // A null model leaves the margin untouched.
    if (model)
        _margin = model->_margin;
}

LinearLayoutParameter* LinearLayoutParameter::create()
{
    return createAutoreleased<LinearLayoutParameter>();
}

LayoutParameter* LinearLayoutParameter::createCloneInstance()
{
    return create();
}

void LinearLayoutParameter::copyProperties(LayoutParameter* model)
{
    LayoutParameter::copyProperties(model);
    // The cast lets a model of another kind supply only its margin, and the gravity keeps its
    // default.
    if (auto* linear = dynamic_cast<LinearLayoutParameter*>(model))
        _linearGravity = linear->_linearGravity;
}

RelativeLayoutParameter* RelativeLayoutParameter::create()
{
    return createAutoreleased<RelativeLayoutParameter>();
}

LayoutParameter* RelativeLayoutParameter::createCloneInstance()
{
    return create();
}

void RelativeLayoutParameter::copyProperties(LayoutParameter* model)
{
    LayoutParameter::copyProperties(model);
    // As with the linear parameter, a model of another kind gives only its margin.
    if (auto* relative = dynamic_cast<RelativeLayoutParameter*>(model)) {
        _relativeAlign = relative->_relativeAlign;
        _relativeLayoutName = relative->_relativeLayoutName;
        _relativeWidgetName = relative->_relativeWidgetName;
    }
}

} // namespace calyx::ui
