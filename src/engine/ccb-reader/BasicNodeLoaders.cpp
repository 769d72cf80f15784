/*
 * Implements the property-applying node loaders and the library that maps document class names to
 * them. Each loader's createNode makes one engine node, and each typed handler compares the
 * property name against the names it knows, applies the value to the node after a static_cast to
 * the concrete type, and hands any other name up to its base loader or to logUnexpected. Those
 * casts rely on the node having come from the same loader's createNode. NodeLoaderLibrary either
 * builds a fresh autoreleased library or keeps one shared library, and both are filled by
 * registerDefaultNodeLoaders.
 */
#include "engine/ccb-reader/BasicNodeLoaders.h"

#include "engine/ccb-reader/CCBReader.h"
#include "engine/ccb-reader/CollectingNodeLoaders.h"
#include "engine/core/Director.h"
#include "engine/menus/Menu.h"
#include "engine/menus/MenuItemSprite.h"
#include "engine/rendering/TextureCache.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatchNode.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/text/Label.h"
#include "engine/tilemaps/TMXTiledMap.h"

namespace calyxbuilder {

namespace {

// Runs init on a node created with new. On failure it deletes the node and answers nullptr; on
// success it autoreleases the node, so the caller gets a node it does not own.
template <class T> T* autoreleasedNode(T* node)
{
    if (!node->init()) {
        delete node;
        return nullptr;
    }
    node->autorelease();
    return node;
}

// The engine makes batch nodes and maps only with their texture or file;
// documents make them empty and fill them from a property.
class EmptySpriteBatchNode final : public calyx::SpriteBatchNode {
public:
    EmptySpriteBatchNode() = default;
};
class UnloadedTMXTiledMap final : public calyx::TMXTiledMap {
public:
    UnloadedTMXTiledMap() = default;
};

} // namespace

// Same pattern as every createNode here: the create factory answers a node the caller does not
// own, and a null result is passed straight back.
calyx::Node* LayerLoader::createNode(calyx::Node*, CCBReader*)
{
    return calyx::Layer::create();
}

// The node is a Layer only because LayerLoader::createNode or a subclass made it.
void LayerLoader::handlePropCheck(
    calyx::Node* node, calyx::Node* parent, const std::string& name, bool value, CCBReader* reader)
{
    auto* layer = static_cast<calyx::Layer*>(node);
    // Mouse and keyboard flags are accepted and dropped here, not forwarded, so NodeLoader never
    // treats them as unknown names.
    if (name == "isTouchEnabled")
        layer->setTouchEnabled(value);
    else if (name == "isAccelerometerEnabled")
        layer->setAccelerometerEnabled(value);
    else if (name == "isMouseEnabled" || name == "isKeyboardEnabled")
        return;
    else
        NodeLoader::handlePropCheck(node, parent, name, value, reader);
}

calyx::Node* LayerColorLoader::createNode(calyx::Node*, CCBReader*)
{
    return calyx::LayerColor::create();
}

void LayerColorLoader::handlePropColor3(
    calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Color3B& value, CCBReader* reader)
{
    if (name == "color")
        node->setColor(value);
    else
        LayerLoader::handlePropColor3(node, parent, name, value, reader);
}

// Only "opacity" is handled. Any other float goes to logUnexpected rather than to LayerLoader,
// unlike SpriteLoader, which forwards unknown floats to NodeLoader.
void LayerColorLoader::handlePropFloat(
    calyx::Node* node, calyx::Node*, const std::string& name, float value, CCBReader*)
{
    if (name == "opacity")
        node->setOpacity(documentOpacity(value));
    else
        logUnexpected(name);
}

void LayerColorLoader::handlePropBlendmode(
    calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::BlendFunc& value, CCBReader* reader)
{
    if (name == "blendFunc")
        static_cast<calyx::LayerColor*>(node)->setBlendFunc(value);
    else
        LayerLoader::handlePropBlendmode(node, parent, name, value, reader);
}

calyx::Node* LayerGradientLoader::createNode(calyx::Node*, CCBReader*)
{
    return calyx::LayerGradient::create();
}

void LayerGradientLoader::handlePropColor3(
    calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Color3B& value, CCBReader* reader)
{
    auto* gradient = static_cast<calyx::LayerGradient*>(node);
    // Unmatched colours fall to LayerLoader, which does not override this hook, so they reach
    // NodeLoader.
    if (name == "startColor")
        gradient->setStartColor(value);
    else if (name == "endColor")
        gradient->setEndColor(value);
    else
        LayerLoader::handlePropColor3(node, parent, name, value, reader);
}

// Both opacities go through documentOpacity, the same conversion used for single-opacity nodes.
// Other floats are logged, not forwarded.
void LayerGradientLoader::handlePropFloat(
    calyx::Node* node, calyx::Node*, const std::string& name, float value, CCBReader*)
{
    auto* gradient = static_cast<calyx::LayerGradient*>(node);
    if (name == "startOpacity")
        gradient->setStartOpacity(documentOpacity(value));
    else if (name == "endOpacity")
        gradient->setEndOpacity(documentOpacity(value));
    else
        logUnexpected(name);
}

void LayerGradientLoader::handlePropBlendmode(
    calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::BlendFunc& value, CCBReader* reader)
{
    if (name == "blendFunc")
        static_cast<calyx::LayerGradient*>(node)->setBlendFunc(value);
    else
        LayerLoader::handlePropBlendmode(node, parent, name, value, reader);
}

void LayerGradientLoader::handlePropPoint(
    calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Vec2& value, CCBReader* reader)
{
    // Sets the gradient's direction vector. Other point properties go through LayerLoader to
    // NodeLoader.
    if (name == "vector")
        static_cast<calyx::LayerGradient*>(node)->setVector(value);
    else
        LayerLoader::handlePropPoint(node, parent, name, value, reader);
}

// A menu starts at zero content size instead of the size create gives it. When create answers
// null, the size step is skipped and null is returned.
calyx::Node* MenuLoader::createNode(calyx::Node*, CCBReader*)
{
    calyx::Menu* menu = calyx::Menu::create();
    if (menu)
        menu->setContentSize(calyx::Size::Zero);
    return menu;
}

void MenuItemLoader::handlePropCheck(
    calyx::Node* node, calyx::Node* parent, const std::string& name, bool value, CCBReader* reader)
{
    // MenuItemLoader makes no node itself; subclasses such as MenuItemImageLoader supply
    // createNode, and the cast assumes a MenuItem.
    if (name == "isEnabled")
        static_cast<calyx::MenuItem*>(node)->setEnabled(value);
    else
        NodeLoader::handlePropCheck(node, parent, name, value, reader);
}

calyx::Node* MenuItemImageLoader::createNode(calyx::Node*, CCBReader*)
{
    return calyx::MenuItemImage::create();
}

void MenuItemImageLoader::handlePropSpriteFrame(
    calyx::Node* node, calyx::Node* parent, const std::string& name, calyx::SpriteFrame* value, CCBReader* reader)
{
    auto* item = static_cast<calyx::MenuItemImage*>(node);
    // A recognised frame name with a null frame is consumed without a change, so the item keeps
    // its previous frame. Only unknown names reach MenuItemLoader.
    if (name == "normalSpriteFrame") {
        if (value)
            item->setNormalSpriteFrame(value);
    } else if (name == "selectedSpriteFrame") {
        if (value)
            item->setSelectedSpriteFrame(value);
    } else if (name == "disabledSpriteFrame") {
        if (value)
            item->setDisabledSpriteFrame(value);
    } else {
        MenuItemLoader::handlePropSpriteFrame(node, parent, name, value, reader);
    }
}

calyx::Node* SpriteLoader::createNode(calyx::Node*, CCBReader*)
{
    return calyx::Sprite::create();
}

void SpriteLoader::handlePropSpriteFrame(
    calyx::Node* node, calyx::Node* parent, const std::string& name, calyx::SpriteFrame* value, CCBReader* reader)
{
    // A null frame leaves the sprite's current frame in place and is not forwarded.
    if (name == "spriteFrame") {
        if (value)
            static_cast<calyx::Sprite*>(node)->setSpriteFrame(value);
    } else {
        NodeLoader::handlePropSpriteFrame(node, parent, name, value, reader);
    }
}

void SpriteLoader::handlePropFlip(
    calyx::Node* node, calyx::Node* parent, const std::string& name, std::pair<bool, bool> value, CCBReader* reader)
{
    // The pair carries the horizontal flip first and the vertical flip second.
    if (name == "flip") {
        static_cast<calyx::Sprite*>(node)->setFlippedX(value.first);
        static_cast<calyx::Sprite*>(node)->setFlippedY(value.second);
    } else {
        NodeLoader::handlePropFlip(node, parent, name, value, reader);
    }
}

void SpriteLoader::handlePropColor3(
    calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Color3B& value, CCBReader* reader)
{
    if (name == "color")
        node->setColor(value);
    else
        NodeLoader::handlePropColor3(node, parent, name, value, reader);
}

void SpriteLoader::handlePropFloat(
    calyx::Node* node, calyx::Node* parent, const std::string& name, float value, CCBReader* reader)
{
    // Opacity uses documentOpacity; any other float is forwarded to NodeLoader.
    if (name == "opacity")
        node->setOpacity(documentOpacity(value));
    else
        NodeLoader::handlePropFloat(node, parent, name, value, reader);
}

void SpriteLoader::handlePropBlendmode(
    calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::BlendFunc& value, CCBReader* reader)
{
    if (name == "blendFunc")
        static_cast<calyx::Sprite*>(node)->setBlendFunc(value);
    else
        NodeLoader::handlePropBlendmode(node, parent, name, value, reader);
}

// EmptySpriteBatchNode exists so a batch can be made before its texture is known. Its texture
// arrives later through the "png" property.
calyx::Node* SpriteBatchNodeLoader::createNode(calyx::Node*, CCBReader*)
{
    return autoreleasedNode(new EmptySpriteBatchNode());
}

void SpriteBatchNodeLoader::handlePropFontTTF(
    calyx::Node* node, calyx::Node* parent, const std::string& name, const std::string& value, CCBReader* reader)
{
    // The image path reaches this loader as a string property through the FontTTF hook, named
    // "png". Other names of that type are forwarded.
    if (name != "png") {
        NodeLoader::handlePropFontTTF(node, parent, name, value, reader);
        return;
    }
    // An image that fails to load was already reported; the batch keeps no texture.
    if (calyx::Texture2D* texture = calyx::Director::getInstance()->getTextureCache()->addImage(value))
        static_cast<calyx::SpriteBatchNode*>(node)->setTexture(texture);
}

calyx::Node* LabelBMFontLoader::createNode(calyx::Node*, CCBReader*)
{
    // The label starts empty; its font file and text come from the "fntFile" and "string"
    // properties.
    return calyx::Label::create();
}

void LabelBMFontLoader::handlePropColor3(
    calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Color3B& value, CCBReader* reader)
{
    if (name == "color")
        node->setColor(value);
    else
        NodeLoader::handlePropColor3(node, parent, name, value, reader);
}

void LabelBMFontLoader::handlePropFloat(
    calyx::Node* node, calyx::Node*, const std::string& name, float value, CCBReader*)
{
    // Other floats are logged, not forwarded, as in LayerColorLoader.
    if (name == "opacity")
        node->setOpacity(documentOpacity(value));
    else
        logUnexpected(name);
}

void LabelBMFontLoader::handlePropBlendmode(
    calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::BlendFunc& value, CCBReader* reader)
{
    if (name == "blendFunc")
        static_cast<calyx::Label*>(node)->setBlendFunc(value);
    else
        NodeLoader::handlePropBlendmode(node, parent, name, value, reader);
}

void LabelBMFontLoader::handlePropFntFile(
    calyx::Node* node, calyx::Node* parent, const std::string& name, const std::string& value, CCBReader* reader)
{
    // Only the last path component of the document's path is used, so the font is looked up by
    // file name alone. The second argument is a zero vector.
    if (name == "fntFile")
        static_cast<calyx::Label*>(node)->setBMFontFilePath(
            CCBReader::lastPathComponent(value.c_str()), calyx::Vec2::Zero);
    else
        NodeLoader::handlePropFntFile(node, parent, name, value, reader);
}

void LabelBMFontLoader::handlePropText(
    calyx::Node* node, calyx::Node* parent, const std::string& name, const std::string& value, CCBReader* reader)
{
    if (name == "string")
        static_cast<calyx::Label*>(node)->setString(value);
    else
        NodeLoader::handlePropText(node, parent, name, value, reader);
}

// Runs once after the node's properties are applied, whatever order they came in. It does not call
// the base onEndProperties.
void LabelBMFontLoader::onEndProperties(calyx::Node* node, calyx::Node*, CCBReader*)
{
    node->setOpacityModifyRGB(true);
}

calyx::Node* CCBFileLoader::createNode(calyx::Node*, CCBReader*)
{
    // The placeholder node stays empty until the "ccbFile" property hands it the already-loaded
    // sub-document node.
    return CCBFile::create();
}

void CCBFileLoader::handlePropCCBFile(
    calyx::Node* node, calyx::Node* parent, const std::string& name, calyx::Node* value, CCBReader* reader)
{
    if (name == "ccbFile")
        static_cast<CCBFile*>(node)->setCCBFileNode(value);
    else
        NodeLoader::handlePropCCBFile(node, parent, name, value, reader);
}

calyx::Node* TMXMapLoader::createNode(calyx::Node*, CCBReader*)
{
    // The map is autoreleased without init. Its contents are loaded only when the "tmxFile"
    // property arrives.
    auto* map = new UnloadedTMXTiledMap();
    map->autorelease();
    return map;
}

void TMXMapLoader::handlePropFontTTF(
    calyx::Node* node, calyx::Node* parent, const std::string& name, const std::string& value, CCBReader* reader)
{
    // Only "tmxFile" is handled here; other string properties of this type go to NodeLoader.
    if (name != "tmxFile") {
        NodeLoader::handlePropFontTTF(node, parent, name, value, reader);
        return;
    }
    // The map is loaded from the last path component alone. It is then scaled by the reader's
    // resolution scale, which overrides any scale applied earlier.
    static_cast<calyx::TMXTiledMap*>(node)->initWithTMXFile(CCBReader::lastPathComponent(value.c_str()));
    node->setScale(CCBReader::getResolutionScale());
}

// ---- The shared library

namespace {

// Gives the library a new loader, then releases the reference created by new, so ownership of the
// loader rests with the library.
template <class Loader> void registerNew(NodeLoaderLibrary* library, const char* className)
{
    auto* loader = new Loader();
    library->registerNodeLoader(className, loader);
    loader->release();
}

} // namespace

// Registers sixteen loaders, keyed by the class names that documents record. Some keys differ from
// the loader names: "CCNodeColor" maps to LayerColorLoader and "CCButton" to ControlButtonLoader.
void NodeLoaderLibrary::registerDefaultNodeLoaders()
{
    registerNew<NodeLoader>(this, "CCNode");
    registerNew<LayerLoader>(this, "CCLayer");
    registerNew<SpriteBatchNodeLoader>(this, "CCSpriteBatchNode");
    registerNew<LayerColorLoader>(this, "CCNodeColor");
    registerNew<LayerGradientLoader>(this, "CCNodeGradient");
    registerNew<SpriteLoader>(this, "CCSprite");
    registerNew<LabelBMFontLoader>(this, "CCLabelBMFont");
    registerNew<LabelTTFLoader>(this, "CCLabelTTF");
    registerNew<Scale9SpriteLoader>(this, "CCSprite9Slice");
    registerNew<ScrollViewLoader>(this, "CCScrollView");
    registerNew<CCBFileLoader>(this, "CCBFile");
    registerNew<MenuLoader>(this, "CCMenu");
    registerNew<MenuItemImageLoader>(this, "CCMenuItemImage");
    registerNew<ControlButtonLoader>(this, "CCButton");
    registerNew<ParticleSystemQuadLoader>(this, "CCParticleSystem");
    registerNew<TMXMapLoader>(this, "CCTiledMap");
}

// Each call builds a separate library with its own loaders. It comes back autoreleased, so a
// caller that keeps it must retain it.
NodeLoaderLibrary* NodeLoaderLibrary::newDefaultNodeLoaderLibrary()
{
    auto* library = new NodeLoaderLibrary();
    library->registerDefaultNodeLoaders();
    library->autorelease();
    return library;
}

NodeLoaderLibrary* NodeLoaderLibrary::getInstance()
{
    // The function-local static is built once, even with concurrent first calls, and is never
    // autoreleased or released, so it lives for the whole program.
    static NodeLoaderLibrary* shared = [] {
        auto* library = new NodeLoaderLibrary();
        library->registerDefaultNodeLoaders();
        return library;
    }();
    return shared;
}

} // namespace calyxbuilder
