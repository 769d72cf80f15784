/*
 * Implements the base front: version queries, debug mode and the call-by-name family, all reached
 * through this object's bridge record. The vector forms pack their parameters by count and read
 * the answer as text, int, float or non-nil. The variadic forms only gather their null-ended
 * arguments into a vector first. One file-static destruction observer is told about each front
 * before its record is erased.
 */
#include "plugins/PluginProtocol.h"

#include "plugins/PluginPlatformBridge.h"

#include <cstdarg>

namespace calyx::plugin {

namespace Bridge = PluginPlatformBridge;

namespace {

std::vector<PluginParam*> collect(PluginParam* first, va_list args)
{
    std::vector<PluginParam*> params;
    // Stops at the first null pointer, which the caller must pass last; a null given earlier cuts
    // off the rest.
    for (PluginParam* p = first; p; p = va_arg(args, PluginParam*))
        params.push_back(p);
    return params;
}

// Calls by name with the packing rule; nil with a log line without a record.
PlatformValue callByName(PluginProtocol* plugin, const char* funcName, const std::vector<PluginParam*>& params)
{
    // Checked here so an unregistered front logs this single line before any selector is built.
    if (!Bridge::getPluginData(plugin)) {
        Bridge::log("Can't find OC data for plugin : %s", plugin->getPluginName());
        return {};
    }
    if (params.empty())
        return Bridge::callReturningObject(plugin, funcName);
    if (params.size() == 1)
        return Bridge::callReturningObject(plugin, funcName, Bridge::paramToPlatformValue(params[0]));
    std::map<std::string, PluginParam*> packed;
    // Example: {a, b, null, c} packs Param1 = a and Param2 = b, and c is never sent. The pointers
    // are shared, and `all` stays alive for the whole call below.
    for (size_t i = 0; i < params.size() && params[i]; ++i)
        packed["Param" + std::to_string(i + 1)] = params[i];
    const PluginParam all(std::move(packed));
    return Bridge::callReturningObject(plugin, funcName, Bridge::paramToPlatformValue(&all));
}

// Shared by both version getters. The selector is checked first, so a plug-in without the method
// logs its class name and gives "" instead of being sent an unknown selector.
std::string versionText(PluginProtocol* plugin, const char* selector)
{
    _PluginOCData* data = Bridge::getPluginData(plugin);
    if (!data)
        return "";
    if (!data->obj->respondsToSelector(selector)) {
        Bridge::log("Can't find function '%s' in class '%s'", selector, data->className.c_str());
        return "";
    }
    return data->obj->perform(selector).text();
}

} // namespace

namespace {
PluginProtocol::DestructionObserver destructionObserver = nullptr;
} // namespace

void PluginProtocol::setDestructionObserver(DestructionObserver observer)
{
    destructionObserver = observer;
}

// The observer runs while the bridge record still exists; erasing the record afterwards releases
// the platform object.
PluginProtocol::~PluginProtocol()
{
    if (destructionObserver)
        destructionObserver(this);
    Bridge::erasePluginData(this);
}

std::string PluginProtocol::getPluginVersion()
{
    if (!Bridge::getPluginData(this)) {
        Bridge::log("Plugin %p not right initilized", static_cast<void*>(this));
        return "";
    }
    return versionText(this, "getPluginVersion");
}

std::string PluginProtocol::getSDKVersion()
{
    if (!Bridge::getPluginData(this)) {
        Bridge::log("Plugin %s not right initilized", getPluginName());
        return "";
    }
    return versionText(this, "getSDKVersion");
}

void PluginProtocol::setDebugMode(bool debug)
{
    Bridge::callWithOneParam(this, "setDebugMode", PlatformValue::fromBool(debug));
}

void PluginProtocol::callFuncWithParam(const char* funcName, const std::vector<PluginParam*>& params)
{
    callByName(this, funcName, params);
}

std::string PluginProtocol::callStringFuncWithParam(const char* funcName, const std::vector<PluginParam*>& params)
{
    return callByName(this, funcName, params).text();
}

int PluginProtocol::callIntFuncWithParam(const char* funcName, const std::vector<PluginParam*>& params)
{
    return callByName(this, funcName, params).intValue();
}

float PluginProtocol::callFloatFuncWithParam(const char* funcName, const std::vector<PluginParam*>& params)
{
    return callByName(this, funcName, params).floatValue();
}

bool PluginProtocol::callBoolFuncWithParam(const char* funcName, const std::vector<PluginParam*>& params)
{
    return !callByName(this, funcName, params).isNil();
}

void PluginProtocol::callFuncWithParam(const char* funcName, PluginParam* param, ...)
{
    va_list args;
    va_start(args, param);
    std::vector<PluginParam*> params = collect(param, args);
    va_end(args);
    callFuncWithParam(funcName, params);
}

std::string PluginProtocol::callStringFuncWithParam(const char* funcName, PluginParam* param, ...)
{
    va_list args;
    va_start(args, param);
    std::vector<PluginParam*> params = collect(param, args);
    va_end(args);
    return callStringFuncWithParam(funcName, params);
}

bool PluginProtocol::callBoolFuncWithParam(const char* funcName, PluginParam* param, ...)
{
    va_list args;
    va_start(args, param);
    std::vector<PluginParam*> params = collect(param, args);
    va_end(args);
    return callBoolFuncWithParam(funcName, params);
}

} // namespace calyx::plugin
