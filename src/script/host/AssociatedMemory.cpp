/*
 * Keeps what the collector is told for one owner equal to the latest size, adding or taking back
 * only the difference.
 */
#include "script/host/AssociatedMemory.h"

namespace calyx::script {

void AssociatedMemory::tell(JSObject* owner, size_t bytes)
{
    if (!owner || bytes == _told)
        return;
    if (bytes > _told)
        JS::AddAssociatedMemory(owner, bytes - _told, _use);
    else
        JS::RemoveAssociatedMemory(owner, _told - bytes, _use);
    _told = bytes;
}

} // namespace calyx::script
