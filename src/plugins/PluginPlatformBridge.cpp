/*
 * Keeps two tables, one from each front to its platform record and one from each platform object
 * back to its front, and routes calls by selector through them. registerPlugin fills both and
 * retains the object; erasePluginData empties both and releases it. The call helpers look up the
 * record, build the selector and check that the object responds before performing it. Parameters
 * are converted to platform values recursively, with a cap on depth.
 */
#include "plugins/PluginPlatformBridge.h"

#include "engine/base/Log.h"
#include "plugins/PluginProtocol.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

namespace calyx::plugin::PluginPlatformBridge {

namespace {

std::map<PluginProtocol*, std::unique_ptr<_PluginOCData>>& pluginRecords()
{
    // A function-local static is built on first use, so registrations made during other static
    // setup still find a constructed map.
    static std::map<PluginProtocol*, std::unique_ptr<_PluginOCData>> records;
    return records;
}

std::map<PlatformObject*, PluginProtocol*>& objectRecords()
{
    static std::map<PlatformObject*, PluginProtocol*> records;
    return records;
}

PlatformValue convert(const PluginParam* param, int depth)
{
    // A null parameter gives nil; inside a map, the parent then leaves that entry out.
    if (!param)
        return {};
    switch (param->getCurrentType()) {
    case PluginParam::kParamTypeInt:
        return PlatformValue::fromInt(param->getIntValue());
    case PluginParam::kParamTypeFloat:
        return PlatformValue::fromFloat(param->getFloatValue());
    case PluginParam::kParamTypeBool:
        return PlatformValue::fromBool(param->getBoolValue());
    case PluginParam::kParamTypeString:
        return PlatformValue::fromString(param->getStringValue());
    case PluginParam::kParamTypeStringMap:
        return stringMapToDictionary(param->getStrMapValue());
    case PluginParam::kParamTypeMap: {
        // Example: a map holding itself recurses at depths 0, 1, 2 and on until depth 32, which
        // returns nil with this line. The parent at depth 31 then drops that entry, so the nesting
        // stops there.
        if (depth >= kMaxParamDepth) {
            log("A parameter map nests deeper than %d levels (a map holding itself?); the rest is left out",
                kMaxParamDepth);
            return {};
        }
        PlatformValue::Dictionary entries;
        for (const auto& [key, value] : param->getMapValue()) {
            PlatformValue converted = convert(value, depth + 1);
            if (!converted.isNil())
                entries.emplace(key, std::move(converted));
        }
        return PlatformValue::fromDictionary(std::move(entries));
    }
    default:
        return {};
    }
}

PlatformValue call(PluginProtocol* plugin, const char* funcName, const PlatformValue* value)
{
    if (!funcName || !*funcName)
        return {};
    _PluginOCData* data = getPluginData(plugin);
    if (!data) {
        log("Plugin %s not right initilized", plugin ? plugin->getPluginName() : "(null)");
        return {};
    }
    // A one-argument call uses the name plus ':', so "setDebugMode" becomes "setDebugMode:";
    // without an argument the bare name is the selector.
    std::string selector = funcName;
    if (value)
        selector += ':';
    if (!data->obj->respondsToSelector(selector)) {
        log("Can't find function '%s' in class '%s'", selector.c_str(), data->className.c_str());
        return {};
    }
    return value ? data->obj->perform(selector, { *value }) : data->obj->perform(selector);
}

} // namespace

void registerPlugin(PluginProtocol* plugin, PlatformObject* object, const std::string& className)
{
    if (!plugin || !object)
        return;
    // Erasing first releases any earlier platform object of this front and drops its reverse
    // entry, so a re-registration leaves no stale link.
    erasePluginData(plugin);
    auto data = std::make_unique<_PluginOCData>();
    object->retain();
    data->obj = object;
    data->className = className;
    objectRecords()[object] = plugin;
    pluginRecords()[plugin] = std::move(data);
}

_PluginOCData* getPluginData(PluginProtocol* plugin)
{
    auto it = pluginRecords().find(plugin);
    return it == pluginRecords().end() ? nullptr : it->second.get();
}

PluginProtocol* getPluginForObject(PlatformObject* object)
{
    auto it = objectRecords().find(object);
    return it == objectRecords().end() ? nullptr : it->second;
}

void erasePluginData(PluginProtocol* plugin)
{
    auto it = pluginRecords().find(plugin);
    if (it == pluginRecords().end())
        return;
    // The record is moved out before the erase, so data->obj can still be read for the reverse-map
    // erase and the release below.
    std::unique_ptr<_PluginOCData> data = std::move(it->second);
    pluginRecords().erase(it);
    objectRecords().erase(data->obj);
    // Last: the object's teardown may report results, which must find no front.
    data->obj->release();
}

PlatformValue paramToPlatformValue(const PluginParam* param)
{
    return convert(param, 0);
}

PlatformValue stringMapToDictionary(const std::map<std::string, std::string>* strings)
{
    return strings ? stringMapToDictionary(*strings) : PlatformValue();
}

PlatformValue stringMapToDictionary(const std::map<std::string, std::string>& strings)
{
    PlatformValue::Dictionary entries;
    for (const auto& [key, value] : strings)
        entries.emplace(key, PlatformValue::fromString(value));
    return PlatformValue::fromDictionary(std::move(entries));
}

void callWithoutParam(PluginProtocol* plugin, const char* funcName)
{
    call(plugin, funcName, nullptr);
}

void callWithOneParam(PluginProtocol* plugin, const char* funcName, const PlatformValue& value)
{
    call(plugin, funcName, &value);
}

PlatformValue callReturningObject(PluginProtocol* plugin, const char* funcName)
{
    return call(plugin, funcName, nullptr);
}

PlatformValue callReturningObject(PluginProtocol* plugin, const char* funcName, const PlatformValue& value)
{
    return call(plugin, funcName, &value);
}

void sendIfConforms(PluginProtocol* plugin, const char* protocol, const std::string& selector, const PlatformArgs& args)
{
    _PluginOCData* data = getPluginData(plugin);
    // With no record or no conformance this returns without a log line, unlike the call helpers.
    if (!data || !data->obj->conformsToProtocol(protocol))
        return;
    if (!data->obj->respondsToSelector(selector)) {
        log("Can't find function '%s' in class '%s'", selector.c_str(), data->className.c_str());
        return;
    }
    data->obj->perform(selector, args);
}

void log(const char* format, ...)
{
    // The 256-byte buffer holds 255 characters plus the terminator; vsnprintf cuts longer
    // messages.
    char buffer[256] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // The finished text is passed as a %s argument, so a '%' inside the message is not read again
    // as a format.
    logMessage("Plugin-x: %s", buffer);
}

} // namespace calyx::plugin::PluginPlatformBridge
