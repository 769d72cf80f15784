/*
 * Makes a plug-in front from a platform class name. The registry must know the class, an instance
 * is made, and the first of five protocols it conforms to picks the front class. The front is
 * named and registered with the bridge, which keeps the platform object. The factory itself is
 * made lazily and deleted by purgeFactory.
 */
#include "plugins/PluginFactory.h"

#include "plugins/PluginPlatformBridge.h"
#include "plugins/ProtocolAds.h"
#include "plugins/ProtocolAnalytics.h"
#include "plugins/ProtocolShare.h"
#include "plugins/ProtocolSocial.h"
#include "plugins/ProtocolUser.h"

namespace calyx::plugin {

namespace {
PluginFactory* sharedFactory = nullptr;
}

PluginFactory* PluginFactory::getInstance()
{
    // Made on first use; after purgeFactory the pointer is null again, so the next call makes a
    // fresh factory.
    if (!sharedFactory)
        sharedFactory = new PluginFactory();
    return sharedFactory;
}

void PluginFactory::purgeFactory()
{
    delete sharedFactory;
    sharedFactory = nullptr;
}

PluginProtocol* PluginFactory::createPlugin(const char* name)
{
    if (!name || !*name)
        return nullptr;
    if (!PlatformClassRegistry::hasClass(name)) {
        PluginPlatformBridge::log(
            "Unable to load class '%s'. Did you add the plug-in's classes to the application?", name);
        return nullptr;
    }
    PlatformObject* object = PlatformClassRegistry::createInstance(name);
    if (!object)
        return nullptr;

    PluginProtocol* plugin = nullptr;
    // Checked in this order, so an object conforming to both ads and user gets a ProtocolAds
    // front.
    if (object->conformsToProtocol("InterfaceAds"))
        plugin = new ProtocolAds();
    else if (object->conformsToProtocol("InterfaceAnalytics"))
        plugin = new ProtocolAnalytics();
    else if (object->conformsToProtocol("InterfaceShare"))
        plugin = new ProtocolShare();
    else if (object->conformsToProtocol("InterfaceSocial"))
        plugin = new ProtocolSocial();
    else if (object->conformsToProtocol("InterfaceUser"))
        plugin = new ProtocolUser();

    if (plugin) {
        plugin->setPluginName(name);
        PluginPlatformBridge::registerPlugin(plugin, object, name);
    } else {
        PluginPlatformBridge::log("Plugin %s not implements a right protocol", name);
    }
    // registerPlugin took its own reference, so this release gives up only the one from
    // createInstance; when no front was made, nothing here keeps the object.
    object->release(); // the bridge holds its own reference
    return plugin;
}

} // namespace calyx::plugin
