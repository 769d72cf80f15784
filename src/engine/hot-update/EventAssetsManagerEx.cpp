/*
 * Builds the event an assets manager sends. The asset id and message arrive by value and are moved
 * into the fields, so a caller that moves long texts in never copies them.
 */
#include "engine/hot-update/EventAssetsManagerEx.h"

#include <utility>

namespace calyx::extension {

EventAssetsManagerEx::EventAssetsManagerEx(const std::string& eventName, AssetsManagerEx* manager, EventCode code,
    float percent, float percentByFile, std::string assetId, std::string message, int curleCode, int curlmCode)
    : EventCustom(eventName)
    , _code(code)
    , _manager(manager)
    , _message(std::move(message))
    , _assetId(std::move(assetId))
    , _curleCode(curleCode)
    , _curlmCode(curlmCode)
    , _percent(percent)
    , _percentByFile(percentByFile)
{
}

} // namespace calyx::extension
