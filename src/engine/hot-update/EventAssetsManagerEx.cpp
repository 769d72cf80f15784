#include "engine/hot-update/EventAssetsManagerEx.h"

namespace calyx::extension {

EventAssetsManagerEx::EventAssetsManagerEx(const std::string& eventName, AssetsManagerEx* manager, EventCode code,
    float percent, float percentByFile, const std::string& assetId, const std::string& message, int curleCode,
    int curlmCode)
    : EventCustom(eventName)
    , _code(code)
    , _manager(manager)
    , _message(message)
    , _assetId(assetId)
    , _curleCode(curleCode)
    , _curlmCode(curlmCode)
    , _percent(percent)
    , _percentByFile(percentByFile)
{
}

} // namespace calyx::extension
