#pragma once
// Loaders that gather some properties of a node between the start and end
// hooks and apply them together at the end, because the engine operations
// need several values at once or in a fixed order: nine-slice sprites,
// scroll views, buttons and TrueType labels; and the particle system loader, which maps
// many properties onto the emitter's setters.
//
// One loader serves every node of its class. The gathered values belong to
// the node being read: they are kept per node, so a document read while a
// node's properties are parsed (a sub-document property) cannot change the
// values of the node around it.
#include "engine/ccb-reader/NodeLoader.h"
#include "engine/math/Types.h"

#include <string>
#include <utility>
#include <vector>

namespace calyxbuilder {

// The values gathered for the nodes whose properties are being read, the
// innermost last.
template <class Fields> class NodeFieldStack {
public:
    // Fresh values for the node; a stack deeper than any legal nesting (left
    // by documents that failed part way) loses its oldest entries.
    Fields& start(calyx::Node* node)
    {
        if (_entries.size() > kMaxEntries)
            _entries.erase(_entries.begin(), _entries.end() - kMaxEntries);
        _entries.emplace_back(node, Fields());
        return _entries.back().second;
    }
    // The values of the node (fresh ones when it was never started).
    Fields& of(calyx::Node* node)
    {
        for (auto entry = _entries.rbegin(); entry != _entries.rend(); ++entry)
            if (entry->first == node)
                return entry->second;
        return start(node);
    }
    // Takes the node's values off the stack.
    Fields finish(calyx::Node* node)
    {
        for (auto entry = _entries.end(); entry != _entries.begin();) {
            --entry;
            if (entry->first == node) {
                Fields fields = std::move(entry->second);
                _entries.erase(entry);
                return fields;
            }
        }
        return Fields();
    }

private:
    static constexpr size_t kMaxEntries = 64;
    std::vector<std::pair<calyx::Node*, Fields>> _entries;
};

// "CCSprite9Slice": insets are fractions of the frame, applied once both the
// frame and the margins are known.
class Scale9SpriteLoader : public NodeLoader {
public:
    struct Fields {
        calyx::Size spriteFrameSize;
        calyx::Size preferredSize;
        float marginTop = 0.0f;
        float marginBottom = 0.0f;
        float marginLeft = 0.0f;
        float marginRight = 0.0f;
    };

protected:
    calyx::Node* createNode(calyx::Node* parent, CCBReader* reader) override;
    void onStartProperties(calyx::Node* node, calyx::Node* parent, CCBReader* reader) override;
    void onEndProperties(calyx::Node* node, calyx::Node* parent, CCBReader* reader) override;
    void handlePropSpriteFrame(calyx::Node* node, calyx::Node* parent, const std::string& name,
        calyx::SpriteFrame* value, CCBReader* reader) override;
    void handlePropColor3(calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Color3B& value,
        CCBReader* reader) override;
    void handlePropBlendmode(calyx::Node* node, calyx::Node* parent, const std::string& name,
        const calyx::BlendFunc& value, CCBReader* reader) override;
    void handlePropSize(calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Size& value,
        CCBReader* reader) override;
    void handlePropFloat(
        calyx::Node* node, calyx::Node* parent, const std::string& name, float value, CCBReader* reader) override;

private:
    NodeFieldStack<Fields> _fields;
};

// "CCScrollView": the direction follows from both scroll flags, known at the
// end.
class ScrollViewLoader : public NodeLoader {
public:
    struct Fields {
        bool horizontalScrollEnabled = false;
        bool verticalScrollEnabled = false;
    };

protected:
    calyx::Node* createNode(calyx::Node* parent, CCBReader* reader) override;
    void onStartProperties(calyx::Node* node, calyx::Node* parent, CCBReader* reader) override;
    void onEndProperties(calyx::Node* node, calyx::Node* parent, CCBReader* reader) override;
    void handlePropSize(calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Size& value,
        CCBReader* reader) override;
    void handlePropCheck(
        calyx::Node* node, calyx::Node* parent, const std::string& name, bool value, CCBReader* reader) override;
    void handlePropCCBFile(calyx::Node* node, calyx::Node* parent, const std::string& name, calyx::Node* value,
        CCBReader* reader) override;
    void handlePropFloat(
        calyx::Node* node, calyx::Node* parent, const std::string& name, float value, CCBReader* reader) override;

private:
    NodeFieldStack<Fields> _fields;
};

// Control properties shared by every control class.
class ControlLoader : public NodeLoader {
protected:
    void handlePropCheck(
        calyx::Node* node, calyx::Node* parent, const std::string& name, bool value, CCBReader* reader) override;
};

// "CCButton": title effects and margins need the finished title label.
class ControlButtonLoader : public ControlLoader {
public:
    struct Fields {
        calyx::Color4B shadowColor { 0, 0, 0, 255 };
        calyx::Size shadowOffset;
        float shadowBlurRadius = 0.0f;
        calyx::Color4B outlineColor { 0, 0, 0, 255 };
        float outlineWidth = 0.0f;
        int horizontalPadding = 0;
        int verticalPadding = 0;
    };

protected:
    calyx::Node* createNode(calyx::Node* parent, CCBReader* reader) override;
    void onStartProperties(calyx::Node* node, calyx::Node* parent, CCBReader* reader) override;
    void onEndProperties(calyx::Node* node, calyx::Node* parent, CCBReader* reader) override;
    void handlePropCheck(
        calyx::Node* node, calyx::Node* parent, const std::string& name, bool value, CCBReader* reader) override;
    void handlePropString(calyx::Node* node, calyx::Node* parent, const std::string& name, const std::string& value,
        CCBReader* reader) override;
    void handlePropFontTTF(calyx::Node* node, calyx::Node* parent, const std::string& name, const std::string& value,
        CCBReader* reader) override;
    void handlePropFloatScale(
        calyx::Node* node, calyx::Node* parent, const std::string& name, float value, CCBReader* reader) override;
    void handlePropPoint(calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Vec2& value,
        CCBReader* reader) override;
    void handlePropPosition(calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Vec2& value,
        CCBReader* reader) override;
    void handlePropSize(calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Size& value,
        CCBReader* reader) override;
    void handlePropSpriteFrame(calyx::Node* node, calyx::Node* parent, const std::string& name,
        calyx::SpriteFrame* value, CCBReader* reader) override;
    void handlePropColor3(calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Color3B& value,
        CCBReader* reader) override;

private:
    NodeFieldStack<Fields> _fields;
};

// "CCLabelTTF": a system-font label set up in one go at the end.
class LabelTTFLoader : public NodeLoader {
public:
    struct Fields {
        calyx::Color4B fontColor { 0, 0, 0, 255 };
        calyx::Color3B color { 255, 255, 255 };
        calyx::Color4B outlineColor { 255, 255, 255, 255 };
        calyx::Color4B shadowColor { 0, 0, 0, 255 };
        float fontSize = 12.0f;
        float outlineWidth = 0.0f;
        float shadowBlurRadius = 0.0f;
        int horizontalAlignment = 0;
        int verticalAlignment = 0;
        calyx::Size dimensions;
        calyx::Size shadowOffset;
        std::string text;
        std::string fontName;
    };

protected:
    calyx::Node* createNode(calyx::Node* parent, CCBReader* reader) override;
    void onStartProperties(calyx::Node* node, calyx::Node* parent, CCBReader* reader) override;
    void onEndProperties(calyx::Node* node, calyx::Node* parent, CCBReader* reader) override;
    void handlePropColor3(calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Color3B& value,
        CCBReader* reader) override;
    void handlePropFloat(
        calyx::Node* node, calyx::Node* parent, const std::string& name, float value, CCBReader* reader) override;
    void handlePropBlendmode(calyx::Node* node, calyx::Node* parent, const std::string& name,
        const calyx::BlendFunc& value, CCBReader* reader) override;
    void handlePropFontTTF(calyx::Node* node, calyx::Node* parent, const std::string& name, const std::string& value,
        CCBReader* reader) override;
    void handlePropText(calyx::Node* node, calyx::Node* parent, const std::string& name, const std::string& value,
        CCBReader* reader) override;
    void handlePropFloatScale(
        calyx::Node* node, calyx::Node* parent, const std::string& name, float value, CCBReader* reader) override;
    void handlePropIntegerLabeled(
        calyx::Node* node, calyx::Node* parent, const std::string& name, int value, CCBReader* reader) override;
    void handlePropSize(calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Size& value,
        CCBReader* reader) override;
    void handlePropPosition(calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Vec2& value,
        CCBReader* reader) override;

private:
    NodeFieldStack<Fields> _fields;
};

// "CCParticleSystem": one emitter setter (or value and variance pair) per property.
class ParticleSystemQuadLoader : public NodeLoader {
protected:
    calyx::Node* createNode(calyx::Node* parent, CCBReader* reader) override;
    void handlePropIntegerLabeled(
        calyx::Node* node, calyx::Node* parent, const std::string& name, int value, CCBReader* reader) override;
    void handlePropPoint(calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Vec2& value,
        CCBReader* reader) override;
    void handlePropFloat(
        calyx::Node* node, calyx::Node* parent, const std::string& name, float value, CCBReader* reader) override;
    void handlePropInteger(
        calyx::Node* node, calyx::Node* parent, const std::string& name, int value, CCBReader* reader) override;
    void handlePropFloatVar(calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Vec2& value,
        CCBReader* reader) override;
    void handlePropColor4FVar(calyx::Node* node, calyx::Node* parent, const std::string& name,
        const std::pair<calyx::Color4F, calyx::Color4F>& value, CCBReader* reader) override;
    void handlePropBlendmode(calyx::Node* node, calyx::Node* parent, const std::string& name,
        const calyx::BlendFunc& value, CCBReader* reader) override;
    void handlePropSpriteFrame(calyx::Node* node, calyx::Node* parent, const std::string& name,
        calyx::SpriteFrame* value, CCBReader* reader) override;
    void handlePropCheck(
        calyx::Node* node, calyx::Node* parent, const std::string& name, bool value, CCBReader* reader) override;
};

} // namespace calyxbuilder
