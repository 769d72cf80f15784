#include "common/JSONConverter.h"

#include "engine/base/DocumentDepth.h"
#include "engine/base/Log.h"

#include <cjson/cJSON.h>

namespace calyx::common {

namespace {

// cJSON refuses nesting deeper than its own limit while parsing; the walk
// below, which recurses, also stops at the engine's document depth so no
// reply runs the stack deeper than any other document reader of the engine.
// Answers how many arrays and objects nest at most, from `node` and its
// siblings down.
int nestingDepth(const cJSON* node)
{
    int deepest = 0;
    for (const cJSON* item = node; item; item = item->next) {
        if (!cJSON_IsArray(item) && !cJSON_IsObject(item))
            continue;
        const int depth = 1 + nestingDepth(item->child);
        if (depth > deepest)
            deepest = depth;
        if (deepest > kMaxDocumentDepth)
            break;
    }
    return deepest;
}

Value convertItem(const cJSON* node);

void fillValueMap(const cJSON* object, ValueMap& map)
{
    map.clear();
    for (const cJSON* member = object->child; member; member = member->next)
        map[member->string ? member->string : ""] = convertItem(member);
}

void fillValueVector(const cJSON* array, ValueVector& vector)
{
    vector.clear();
    for (const cJSON* item = array->child; item; item = item->next)
        vector.push_back(convertItem(item));
}

Value convertItem(const cJSON* node)
{
    if (cJSON_IsFalse(node))
        return Value(false);
    if (cJSON_IsTrue(node))
        return Value(true);
    if (cJSON_IsNumber(node))
        return Value(node->valuedouble);
    if (cJSON_IsString(node))
        return Value(std::string(node->valuestring ? node->valuestring : ""));
    if (cJSON_IsArray(node)) {
        ValueVector vector;
        fillValueVector(node, vector);
        return Value(std::move(vector));
    }
    if (cJSON_IsObject(node)) {
        ValueMap map;
        fillValueMap(node, map);
        return Value(std::move(map));
    }
    return Value(); // null, and any other kind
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
    // Only whitespace may follow the value: "{} tail" is not JSON.
    const char* end = nullptr;
    cJSON* root = cJSON_ParseWithOpts(text, &end, 1);
    if (!root) {
        logMessage("JSONConverter: not JSON at offset %ld", end ? static_cast<long>(end - text) : 0L);
        return map;
    }
    if (cJSON_IsObject(root)) {
        if (nestingDepth(root) > kMaxDocumentDepth)
            logMessage("JSONConverter: nesting deeper than %d levels", kMaxDocumentDepth);
        else
            fillValueMap(root, map);
    }
    cJSON_Delete(root);
    return map;
}

} // namespace calyx::common
