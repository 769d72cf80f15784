/*
 * Each constructor sets the kind tag and the one matching field; the other fields keep their
 * defaults.
 */
#include "plugins/PluginParam.h"

#include "plugins/PluginPlatformBridge.h"

namespace calyx::plugin {

PluginParam::PluginParam(int value)
    : _type(kParamTypeInt)
    , _intValue(value)
{
}

PluginParam::PluginParam(float value)
    : _type(kParamTypeFloat)
    , _floatValue(value)
{
}

PluginParam::PluginParam(bool value)
    : _type(kParamTypeBool)
    , _boolValue(value)
{
}

PluginParam::PluginParam(const char* value)
{
    // Returning here leaves _type at kParamTypeNull, so converting this parameter gives nil.
    if (!value) {
        PluginPlatformBridge::log("PluginParam: a null text makes an empty parameter");
        return;
    }
    _type = kParamTypeString;
    _stringValue = value;
}

// The map is taken by value and moved in, so a caller passing a temporary pays no copy.
PluginParam::PluginParam(std::map<std::string, std::string> strings)
    : _type(kParamTypeStringMap)
    , _strMapValue(std::move(strings))
{
}

PluginParam::PluginParam(std::map<std::string, PluginParam*> params)
    : _type(kParamTypeMap)
    , _mapValue(std::move(params))
{
}

} // namespace calyx::plugin
