/*
 * Declares the loaders that BasicNodeLoaders.cpp implements and registers. Each loader overrides
 * createNode to make its engine node, and overrides only the typed property hooks whose names it
 * knows. LayerColorLoader, LayerGradientLoader and MenuLoader derive from LayerLoader, and
 * MenuItemImageLoader from MenuItemLoader; the rest derive straight from NodeLoader. Every
 * override is protected, so the loaders are driven only through NodeLoader's interface.
 */
#pragma once
// Loaders whose work is one engine call per property: layers, menus,
// sprites, bitmap-font labels, sprite batches, sub-document placeholders and
// tile maps.
#include "engine/ccb-reader/NodeLoader.h"

namespace calyxbuilder {

// Handles the touch and accelerometer flags and silently accepts the mouse and keyboard flags.
// Subclasses inherit this behaviour.
class LayerLoader : public NodeLoader {
protected:
    calyx::Node* createNode(calyx::Node* parent, CCBReader* reader) override;
    void handlePropCheck(
        calyx::Node* node, calyx::Node* parent, const std::string& name, bool value, CCBReader* reader) override;
};

// Adds a flat colour, an opacity and a blend function on top of LayerLoader. Float properties
// other than opacity are logged, not forwarded.
class LayerColorLoader : public LayerLoader {
protected:
    calyx::Node* createNode(calyx::Node* parent, CCBReader* reader) override;
    void handlePropColor3(calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Color3B& value,
        CCBReader* reader) override;
    void handlePropFloat(
        calyx::Node* node, calyx::Node* parent, const std::string& name, float value, CCBReader* reader) override;
    void handlePropBlendmode(calyx::Node* node, calyx::Node* parent, const std::string& name,
        const calyx::BlendFunc& value, CCBReader* reader) override;
};

// Adds start and end colours, start and end opacities, a blend function and a direction vector.
// Unknown names climb to LayerLoader.
class LayerGradientLoader : public LayerLoader {
protected:
    calyx::Node* createNode(calyx::Node* parent, CCBReader* reader) override;
    void handlePropColor3(calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Color3B& value,
        CCBReader* reader) override;
    void handlePropFloat(
        calyx::Node* node, calyx::Node* parent, const std::string& name, float value, CCBReader* reader) override;
    void handlePropBlendmode(calyx::Node* node, calyx::Node* parent, const std::string& name,
        const calyx::BlendFunc& value, CCBReader* reader) override;
    void handlePropPoint(calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Vec2& value,
        CCBReader* reader) override;
};

// Overrides only createNode, so menus get LayerLoader's touch and accelerometer handling.
class MenuLoader : public LayerLoader {
protected:
    calyx::Node* createNode(calyx::Node* parent, CCBReader* reader) override;
};

// Supplies only the "isEnabled" flag and has no createNode. It is not registered itself;
// MenuItemImageLoader builds on it.
class MenuItemLoader : public NodeLoader {
protected:
    void handlePropCheck(
        calyx::Node* node, calyx::Node* parent, const std::string& name, bool value, CCBReader* reader) override;
};

// Takes normal, selected and disabled frames. A null frame under a known name is ignored.
class MenuItemImageLoader : public MenuItemLoader {
protected:
    calyx::Node* createNode(calyx::Node* parent, CCBReader* reader) override;
    void handlePropSpriteFrame(calyx::Node* node, calyx::Node* parent, const std::string& name,
        calyx::SpriteFrame* value, CCBReader* reader) override;
};

// Handles frame, flip, colour, opacity and blend properties. Unknown names, floats included, go to
// NodeLoader.
class SpriteLoader : public NodeLoader {
protected:
    calyx::Node* createNode(calyx::Node* parent, CCBReader* reader) override;
    void handlePropSpriteFrame(calyx::Node* node, calyx::Node* parent, const std::string& name,
        calyx::SpriteFrame* value, CCBReader* reader) override;
    void handlePropFlip(calyx::Node* node, calyx::Node* parent, const std::string& name, std::pair<bool, bool> value,
        CCBReader* reader) override;
    void handlePropColor3(calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Color3B& value,
        CCBReader* reader) override;
    void handlePropFloat(
        calyx::Node* node, calyx::Node* parent, const std::string& name, float value, CCBReader* reader) override;
    void handlePropBlendmode(calyx::Node* node, calyx::Node* parent, const std::string& name,
        const calyx::BlendFunc& value, CCBReader* reader) override;
};

// Creates an empty batch node and loads its texture from the "png" property through the texture
// cache.
class SpriteBatchNodeLoader : public NodeLoader {
protected:
    calyx::Node* createNode(calyx::Node* parent, CCBReader* reader) override;
    void handlePropFontTTF(calyx::Node* node, calyx::Node* parent, const std::string& name, const std::string& value,
        CCBReader* reader) override;
};

// Bitmap-font label: its font file, text, colour, opacity and blend are set per property, and
// opacity-modifies-RGB is turned on once all properties are applied.
class LabelBMFontLoader : public NodeLoader {
protected:
    calyx::Node* createNode(calyx::Node* parent, CCBReader* reader) override;
    void handlePropColor3(calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Color3B& value,
        CCBReader* reader) override;
    void handlePropFloat(
        calyx::Node* node, calyx::Node* parent, const std::string& name, float value, CCBReader* reader) override;
    void handlePropBlendmode(calyx::Node* node, calyx::Node* parent, const std::string& name,
        const calyx::BlendFunc& value, CCBReader* reader) override;
    void handlePropFntFile(calyx::Node* node, calyx::Node* parent, const std::string& name, const std::string& value,
        CCBReader* reader) override;
    void handlePropText(calyx::Node* node, calyx::Node* parent, const std::string& name, const std::string& value,
        CCBReader* reader) override;
    void onEndProperties(calyx::Node* node, calyx::Node* parent, CCBReader* reader) override;
};

// Places a node loaded from a sub-document inside a placeholder node.
class CCBFileLoader : public NodeLoader {
protected:
    calyx::Node* createNode(calyx::Node* parent, CCBReader* reader) override;
    void handlePropCCBFile(calyx::Node* node, calyx::Node* parent, const std::string& name, calyx::Node* value,
        CCBReader* reader) override;
};

// Creates an unloaded map and loads and scales it when the "tmxFile" property arrives.
class TMXMapLoader : public NodeLoader {
protected:
    calyx::Node* createNode(calyx::Node* parent, CCBReader* reader) override;
    void handlePropFontTTF(calyx::Node* node, calyx::Node* parent, const std::string& name, const std::string& value,
        CCBReader* reader) override;
};

} // namespace calyxbuilder
