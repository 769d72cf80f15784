#pragma once

// An argument of a call into a plug-in, and the interfaces through which
// plug-ins report results back.

#include <functional>
#include <map>
#include <string>

namespace calyx::plugin {

// A plain value record; the caller owns it and keeps it alive for the call.
// Only the field of its kind is set.
class PluginParam {
public:
    enum ParamType : unsigned {
        kParamTypeNull = 0,
        kParamTypeInt = 1,
        kParamTypeFloat = 2,
        kParamTypeBool = 3,
        kParamTypeString = 4,
        kParamTypeStringMap = 5,
        kParamTypeMap = 6,
    };

    // Kind 0: converts to nothing.
    PluginParam() = default;
    explicit PluginParam(int value);
    explicit PluginParam(float value);
    explicit PluginParam(bool value);
    // A null text is refused with a log line and leaves the kind 0.
    explicit PluginParam(const char* value);
    explicit PluginParam(std::map<std::string, std::string> strings);
    // The pointed-to parameters are shared, not copied, and must outlive the call.
    explicit PluginParam(std::map<std::string, PluginParam*> params);

    ParamType getCurrentType() const { return _type; }
    int getIntValue() const { return _intValue; }
    float getFloatValue() const { return _floatValue; }
    bool getBoolValue() const { return _boolValue; }
    const std::string& getStringValue() const { return _stringValue; }
    const std::map<std::string, PluginParam*>& getMapValue() const { return _mapValue; }
    const std::map<std::string, std::string>& getStrMapValue() const { return _strMapValue; }

private:
    ParamType _type = kParamTypeNull;
    int _intValue = 0;
    float _floatValue = 0.0f;
    bool _boolValue = false;
    std::string _stringValue;
    std::map<std::string, PluginParam*> _mapValue;
    std::map<std::string, std::string> _strMapValue;
};

class ProtocolAds;
class ProtocolUser;

// Result callback of the protocol fronts: (code, message).
using ProtocolCallback = std::function<void(int, std::string&)>;

// Listeners are not owned by the fronts they are set on: a listener must
// outlive its registration or be replaced.
class AdsListener {
public:
    virtual void onAdsResult(int code, const char* message) = 0;
    virtual void onPlayerGetPoints(ProtocolAds* plugin, int points, const char* message) = 0;

protected:
    ~AdsListener() = default;
};

class ShareResultListener {
public:
    virtual void onShareResult(int code, const char* message) = 0;

protected:
    ~ShareResultListener() = default;
};

class SocialListener {
public:
    virtual void onSocialResult(int code, const char* message) = 0;

protected:
    ~SocialListener() = default;
};

class UserActionListener {
public:
    virtual void onActionResult(ProtocolUser* plugin, int code, const char* message) = 0;

protected:
    ~UserActionListener() = default;
};

} // namespace calyx::plugin
