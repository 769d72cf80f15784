/*
 * Ties each delegate's lifetime to its registration with the IMEDispatcher singleton, and passes
 * attach and detach requests to that dispatcher.
 */
#include "engine/core/IMEDelegate.h"

#include "engine/core/IMEDispatcher.h"

namespace calyx {

IMEDelegate::IMEDelegate()
{
    IMEDispatcher::getInstance()->addDelegate(this);
}

IMEDelegate::~IMEDelegate()
{
    IMEDispatcher::getInstance()->removeDelegate(this);
}

bool IMEDelegate::attachWithIME()
{
    return IMEDispatcher::getInstance()->attachDelegate(this);
}

bool IMEDelegate::detachWithIME()
{
    return IMEDispatcher::getInstance()->detachDelegate(this);
}

const std::string& IMEDelegate::getContentText()
{
    // A function-local static, so the returned reference stays valid after the call returns.
    static const std::string empty;
    return empty;
}

} // namespace calyx
