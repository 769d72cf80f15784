#include "common/WritableName.h"

#include "engine/base/Log.h"
#include "engine/hot-update/Manifest.h"

namespace calyx::common {

bool isWritableName(const std::string& name, const char* who)
{
    if (extension::Manifest::isSafeRelativePath(name))
        return true;
    // Printed up to a zero byte it may hold; the length tells that one apart.
    logMessage("%s: the file name \"%s\" (%zu bytes) is not a name inside the writable folder; refused", who,
        name.c_str(), name.size());
    return false;
}

} // namespace calyx::common
