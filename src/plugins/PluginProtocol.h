#pragma once

// The engine-side front of a loaded plug-in. Its platform object lives in the
// bridge's records (PluginPlatformBridge); everything beyond the typed
// operations of the protocol classes is reached by name.

#include "plugins/PluginParam.h"

#include <string>
#include <vector>

namespace calyx::plugin {

class PluginProtocol {
public:
    // Erases the bridge record, releasing the platform object, after telling
    // the destruction observer (if one is set).
    virtual ~PluginProtocol();

    // Called with every plug-in object about to be destroyed, whoever
    // destroys it (the script bindings drop their link to it). One observer;
    // null removes it.
    using DestructionObserver = void (*)(PluginProtocol* plugin);
    static void setDestructionObserver(DestructionObserver observer);

    const char* getPluginName() const { return _pluginName.c_str(); }
    void setPluginName(const char* name) { _pluginName = name ? name : ""; }

    // The platform object's answers; "" with a log line when it cannot say.
    std::string getPluginVersion();
    std::string getSDKVersion();
    void setDebugMode(bool debug);

    // Calls by name. No argument: the selector is the bare name; one: the
    // name with ':' and the argument itself; more: one dictionary keyed
    // Param1..ParamN (stopping at the first null). Failures log a line and
    // answer the default ("", 0, 0.0, false).
    void callFuncWithParam(const char* funcName, const std::vector<PluginParam*>& params);
    std::string callStringFuncWithParam(const char* funcName, const std::vector<PluginParam*>& params);
    int callIntFuncWithParam(const char* funcName, const std::vector<PluginParam*>& params);
    float callFloatFuncWithParam(const char* funcName, const std::vector<PluginParam*>& params);
    // True when the method answers anything but nothing (a boxed NO included).
    bool callBoolFuncWithParam(const char* funcName, const std::vector<PluginParam*>& params);

    // Variadic forms: the parameters after funcName, ended by a null pointer.
    void callFuncWithParam(const char* funcName, PluginParam* param, ...);
    std::string callStringFuncWithParam(const char* funcName, PluginParam* param, ...);
    bool callBoolFuncWithParam(const char* funcName, PluginParam* param, ...);

protected:
    PluginProtocol() = default;

private:
    std::string _pluginName;
};

} // namespace calyx::plugin
