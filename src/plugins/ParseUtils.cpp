#include "plugins/ParseUtils.h"

#include <cmath>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace calyx::plugin {

namespace {

PlatformValue fromJson(const rapidjson::Value& json)
{
    if (json.IsString())
        return PlatformValue::fromString(std::string(json.GetString(), json.GetStringLength()));
    if (json.IsBool())
        return PlatformValue::fromBool(json.GetBool());
    if (json.IsInt64())
        return PlatformValue::fromInt(json.GetInt64());
    if (json.IsNumber())
        return PlatformValue::fromDouble(json.GetDouble());
    if (json.IsArray()) {
        PlatformValue::Array items;
        for (const auto& item : json.GetArray())
            items.push_back(fromJson(item));
        return PlatformValue::fromArray(std::move(items));
    }
    if (json.IsObject()) {
        PlatformValue::Dictionary entries;
        for (const auto& member : json.GetObject())
            entries[std::string(member.name.GetString(), member.name.GetStringLength())] = fromJson(member.value);
        return PlatformValue::fromDictionary(std::move(entries));
    }
    return {};
}

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

bool toJson(const PlatformValue& value, Writer& writer, std::string& error)
{
    using Kind = PlatformValue::Kind;
    switch (value.kind()) {
    case Kind::Nil:
        return writer.Null();
    case Kind::Int:
        return writer.Int64(value.longLongValue());
    case Kind::Bool:
    case Kind::Yes:
        return writer.Bool(value.boolValue());
    case Kind::Float:
    case Kind::Double:
        if (!std::isfinite(value.doubleValue())) {
            error = "a number that is not finite";
            return false;
        }
        return writer.Double(value.doubleValue());
    case Kind::String:
        return writer.String(value.text().c_str(), static_cast<rapidjson::SizeType>(value.text().size()));
    case Kind::Array:
        writer.StartArray();
        for (const PlatformValue& item : value.array())
            if (!toJson(item, writer, error))
                return false;
        return writer.EndArray();
    case Kind::Dictionary:
        writer.StartObject();
        for (const auto& [key, item] : value.dictionary()) {
            writer.Key(key.c_str(), static_cast<rapidjson::SizeType>(key.size()));
            if (!toJson(item, writer, error))
                return false;
        }
        return writer.EndObject();
    case Kind::Object:
        error = "an object of class " + value.object()->className();
        return false;
    }
    return false;
}

} // namespace

PlatformValue ParseUtils::NSStringToArrayOrNSDictionary(const std::string& json)
{
    rapidjson::Document document;
    document.Parse(json.c_str(), json.size());
    if (document.HasParseError())
        return {};
    return fromJson(document);
}

PlatformValue ParseUtils::NSDictionaryToNSString(const PlatformValue& dictionary)
{
    if (!dictionary.isDictionary()) {
        platformLog("Got an error: JSON text is made from a dictionary only");
        return {};
    }
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    std::string error;
    if (!toJson(dictionary, writer, error)) {
        platformLog("Got an error: %s cannot be written as JSON", error.c_str());
        return {};
    }
    return PlatformValue::fromString(std::string(buffer.GetString(), buffer.GetSize()));
}

PlatformValue ParseUtils::MakeJsonStringWithObject(const PlatformValue& object, const std::string& key)
{
    return NSDictionaryToNSString(PlatformValue::fromDictionary({ { key, object } }));
}

} // namespace calyx::plugin
