#pragma once

#include "engine/base/Ref.h"
#include "engine/base/Value.h"

namespace calyx::common {

// Turns the JSON texts the maker's server answers into the engine's value
// tree: false/true become booleans, null the empty value, every number a
// double (integers too), strings, arrays a ValueVector and objects a ValueMap
// (a name given twice keeps its later member).
class JSONConverter : public Ref {
public:
    static JSONConverter* getInstance();

    // The members of the top-level object; an empty map when the text is not
    // JSON or its top level is not an object (so "{}" reads the same as a
    // failure, which callers treat as "not JSON").
    ValueMap parseToValueMap(const char* text) const;

private:
    JSONConverter() = default;
};

} // namespace calyx::common
