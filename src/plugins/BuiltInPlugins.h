#pragma once

namespace calyx::plugin {

// Enters the plug-in classes this system ships (ads, mediation adapters,
// analytics, Game Center, share sheet) into the class registry. Called once,
// on the registry's first use.
void registerBuiltInPluginClasses();

} // namespace calyx::plugin
