#pragma once

// Links each front object with its platform object, both ways, and carries
// calls by selector between them. Main thread only; nothing is locked.

#include "plugins/PlatformRuntime.h"
#include "plugins/PluginParam.h"

#include <map>
#include <string>

namespace calyx::plugin {

class PluginProtocol;

// One live plug-in's platform half: the object (one reference held) and the
// class it was made from.
struct _PluginOCData {
    PlatformObject* obj = nullptr;
    std::string className;
};

namespace PluginPlatformBridge {

// Replaces any record of the front object; retains the platform object.
void registerPlugin(PluginProtocol* plugin, PlatformObject* object, const std::string& className);
_PluginOCData* getPluginData(PluginProtocol* plugin);
PluginProtocol* getPluginForObject(PlatformObject* object);
// Removes both entries and releases the platform object; nothing without a record.
void erasePluginData(PluginProtocol* plugin);

// Kinds 1-6 as number, text or dictionary; nil for a null parameter or
// another kind. Map entries that convert to nil are left out; maps nested
// deeper than kMaxParamDepth are cut there with a log line.
PlatformValue paramToPlatformValue(const PluginParam* param);
// Nil for a null map; an empty map gives an empty dictionary.
PlatformValue stringMapToDictionary(const std::map<std::string, std::string>* strings);
PlatformValue stringMapToDictionary(const std::map<std::string, std::string>& strings);

// Calls the method of that name (with ':' for the one-argument form).
// Null or empty names do nothing; a missing record or method logs a line.
void callWithoutParam(PluginProtocol* plugin, const char* funcName);
void callWithOneParam(PluginProtocol* plugin, const char* funcName, const PlatformValue& value);
PlatformValue callReturningObject(PluginProtocol* plugin, const char* funcName);
PlatformValue callReturningObject(PluginProtocol* plugin, const char* funcName, const PlatformValue& value);

// Sends a selector of any arity to the plug-in's platform object when it
// conforms to protocol; silently nothing otherwise. A conforming object
// that lacks the selector logs the missing-function line.
void sendIfConforms(
    PluginProtocol* plugin, const char* protocol, const std::string& selector, const PlatformArgs& args);

// "Plugin-x: " and the message, cut to 255 characters.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

constexpr int kMaxParamDepth = 32;

} // namespace PluginPlatformBridge

} // namespace calyx::plugin
