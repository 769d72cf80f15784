#include "common/JSONConverter.h"

#include "engine/base/DocumentDepth.h"
#include "engine/base/Log.h"

#include <rapidjson/document.h>

#include <cstring>

namespace calyx::common {

namespace {

Value convertItem(const rapidjson::Value& node);

void fillValueMap(const rapidjson::Value& object, ValueMap& map)
{
    map.clear();
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it)
        map[std::string(it->name.GetString(), it->name.GetStringLength())] = convertItem(it->value);
}

void fillValueVector(const rapidjson::Value& array, ValueVector& vector)
{
    vector.clear();
    vector.reserve(array.Size());
    for (const auto& item : array.GetArray())
        vector.push_back(convertItem(item));
}

Value convertItem(const rapidjson::Value& node)
{
    switch (node.GetType()) {
    case rapidjson::kFalseType:
        return Value(false);
    case rapidjson::kTrueType:
        return Value(true);
    case rapidjson::kNumberType:
        return Value(node.GetDouble());
    case rapidjson::kStringType:
        return Value(std::string(node.GetString(), node.GetStringLength()));
    case rapidjson::kArrayType: {
        ValueVector vector;
        fillValueVector(node, vector);
        return Value(std::move(vector));
    }
    case rapidjson::kObjectType: {
        ValueMap map;
        fillValueMap(node, map);
        return Value(std::move(map));
    }
    default:
        return Value();
    }
}

} // namespace

JSONConverter* JSONConverter::getInstance()
{
    static JSONConverter* instance = new JSONConverter();
    return instance;
}

ValueMap JSONConverter::parseToValueMap(const char* text) const
{
    ValueMap map;
    if (!text)
        return map;
    // Parsed without recursion and with bounded nesting, so a hostile reply
    // cannot run the stack out here or in the walk below.
    rapidjson::Document document;
    std::string reason;
    if (!parseJsonDocument(document, text, std::strlen(text), &reason)) {
        logMessage("JSONConverter: not JSON: %s", reason.c_str());
        return map;
    }
    if (document.IsObject())
        fillValueMap(document, map);
    return map;
}

} // namespace calyx::common
