#include "engine/base/JsonText.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

namespace calyx {

bool writeJsonText(const rapidjson::Value& value, unsigned indent, std::string& text)
{
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', indent);
    if (!value.Accept(writer)) {
        text.clear();
        return false;
    }
    text.assign(buffer.GetString(), buffer.GetSize());
    return true;
}

} // namespace calyx
