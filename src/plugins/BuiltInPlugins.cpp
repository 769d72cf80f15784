#include "plugins/BuiltInPlugins.h"

namespace calyx::plugin {

void registerBuiltInPluginClasses() { }

} // namespace calyx::plugin
