#pragma once
// Creates one node of a scene document and applies its property records:
// one reader and one handler per value type, each virtual, so a loader for a
// special node class overrides only the handlers of the properties it adds.
#include "engine/base/Ref.h"
#include "engine/base/Value.h"
#include "engine/ccb-reader/CCBAnimationManager.h"
#include "engine/math/Geometry.h"
#include "engine/math/Types.h"
#include "engine/scene/Node.h"

#include <map>
#include <string>

namespace calyx {
class SpriteFrame;
class Animation;
} // namespace calyx

namespace calyxbuilder {

class CCBReader;

// A callback binding; readers record callbacks by name, so none is built today.
struct BlockData {
    std::string selectorName;
    calyx::Ref* target = nullptr;
};
struct BlockControlData : BlockData {
    int controlEvents = 0;
};

// Relative positioning: per axis unit 0 points, 1 points x resolution scale,
// 2 fraction of the container; then the reference corner (0 bottom-left,
// 1 top-left, 2 top-right, 3 bottom-right).
calyx::Vec2 getAbsolutePosition(const calyx::Vec2& point, int corner, int xUnit, int yUnit,
    const calyx::Size& containerSize, const std::string& propertyName);
// Scale type 1 multiplies both scales by the resolution scale.
void setRelativeScale(calyx::Node* node, float scaleX, float scaleY, int type, const std::string& propertyName);
// An opacity given from 0 to 1, as a byte (truncated; out of range clamped, NaN 0).
uint8_t documentOpacity(float fraction);
// A float of a document truncated toward zero, defined for every value:
// NaN gives 0, values beyond the int range the nearest end.
int documentInt(float value);
// A colour channel given from 0 to 1: the low byte of the channel x 255 truncated.
uint8_t documentColourByte(float channel);

class NodeLoader : public calyx::Ref {
public:
    NodeLoader();
    ~NodeLoader() override;

    virtual calyx::Node* loadNode(calyx::Node* parent, CCBReader* reader);
    // Reads every property record of the node; false when the document is malformed.
    virtual bool parseProperties(calyx::Node* node, calyx::Node* parent, CCBReader* reader);
    virtual calyx::ValueMap& getCustomProperties() { return _customProperties; }

protected:
    virtual calyx::Node* createNode(calyx::Node* parent, CCBReader* reader);

    virtual calyx::Vec2 parsePropPosition(
        calyx::Node* node, calyx::Node* parent, CCBReader* reader, const std::string& name);
    virtual calyx::Vec2 parsePropPoint(calyx::Node* node, calyx::Node* parent, CCBReader* reader);
    virtual calyx::Vec2 parsePropPointLock(calyx::Node* node, calyx::Node* parent, CCBReader* reader);
    virtual calyx::Size parsePropSize(calyx::Node* node, calyx::Node* parent, CCBReader* reader);
    virtual calyx::Vec2 parsePropScaleLock(
        calyx::Node* node, calyx::Node* parent, CCBReader* reader, const std::string& name);
    virtual float parsePropFloat(calyx::Node* node, calyx::Node* parent, CCBReader* reader, const std::string& name);
    virtual float parsePropDegrees(calyx::Node* node, calyx::Node* parent, CCBReader* reader, const std::string& name);
    virtual float parsePropFloatScale(calyx::Node* node, calyx::Node* parent, CCBReader* reader);
    virtual int parsePropInteger(calyx::Node* node, calyx::Node* parent, CCBReader* reader);
    virtual int parsePropIntegerLabeled(calyx::Node* node, calyx::Node* parent, CCBReader* reader);
    virtual calyx::Vec2 parsePropFloatVar(calyx::Node* node, calyx::Node* parent, CCBReader* reader);
    virtual bool parsePropCheck(calyx::Node* node, calyx::Node* parent, CCBReader* reader, const std::string& name);
    virtual calyx::SpriteFrame* parsePropSpriteFrame(
        calyx::Node* node, calyx::Node* parent, CCBReader* reader, const std::string& name);
    virtual calyx::Animation* parsePropAnimation(calyx::Node* node, calyx::Node* parent, CCBReader* reader);
    virtual calyx::Ref* parsePropTexture(calyx::Node* node, calyx::Node* parent, CCBReader* reader);
    virtual unsigned char parsePropByte(
        calyx::Node* node, calyx::Node* parent, CCBReader* reader, const std::string& name);
    virtual calyx::Color3B parsePropColor3(
        calyx::Node* node, calyx::Node* parent, CCBReader* reader, const std::string& name);
    // Colour and variance.
    virtual std::pair<calyx::Color4F, calyx::Color4F> parsePropColor4FVar(
        calyx::Node* node, calyx::Node* parent, CCBReader* reader);
    virtual std::pair<bool, bool> parsePropFlip(calyx::Node* node, calyx::Node* parent, CCBReader* reader);
    virtual calyx::BlendFunc parsePropBlendmode(calyx::Node* node, calyx::Node* parent, CCBReader* reader);
    virtual std::string parsePropFntFile(calyx::Node* node, calyx::Node* parent, CCBReader* reader);
    virtual std::string parsePropString(calyx::Node* node, calyx::Node* parent, CCBReader* reader);
    virtual std::string parsePropText(calyx::Node* node, calyx::Node* parent, CCBReader* reader);
    virtual std::string parsePropFontTTF(calyx::Node* node, calyx::Node* parent, CCBReader* reader);
    virtual BlockData* parsePropBlock(calyx::Node* node, calyx::Node* parent, CCBReader* reader);
    virtual BlockControlData* parsePropBlockControl(calyx::Node* node, calyx::Node* parent, CCBReader* reader);
    virtual calyx::Node* parsePropCCBFile(calyx::Node* node, calyx::Node* parent, CCBReader* reader);
    virtual calyx::Vec2 parsePropFloatXY(calyx::Node* node, calyx::Node* parent, CCBReader* reader);

    virtual void handlePropPosition(
        calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Vec2& value, CCBReader* reader);
    virtual void handlePropPoint(
        calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Vec2& value, CCBReader* reader);
    virtual void handlePropPointLock(
        calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Vec2& value, CCBReader* reader);
    virtual void handlePropSize(
        calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Size& value, CCBReader* reader);
    virtual void handlePropScaleLock(
        calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Vec2& value, CCBReader* reader);
    virtual void handlePropFloat(
        calyx::Node* node, calyx::Node* parent, const std::string& name, float value, CCBReader* reader);
    virtual void handlePropDegrees(
        calyx::Node* node, calyx::Node* parent, const std::string& name, float value, CCBReader* reader);
    virtual void handlePropFloatScale(
        calyx::Node* node, calyx::Node* parent, const std::string& name, float value, CCBReader* reader);
    virtual void handlePropInteger(
        calyx::Node* node, calyx::Node* parent, const std::string& name, int value, CCBReader* reader);
    virtual void handlePropIntegerLabeled(
        calyx::Node* node, calyx::Node* parent, const std::string& name, int value, CCBReader* reader);
    virtual void handlePropFloatVar(
        calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Vec2& value, CCBReader* reader);
    virtual void handlePropFloatXY(
        calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Vec2& value, CCBReader* reader);
    virtual void handlePropCheck(
        calyx::Node* node, calyx::Node* parent, const std::string& name, bool value, CCBReader* reader);
    virtual void handlePropSpriteFrame(
        calyx::Node* node, calyx::Node* parent, const std::string& name, calyx::SpriteFrame* value, CCBReader* reader);
    virtual void handlePropAnimation(
        calyx::Node* node, calyx::Node* parent, const std::string& name, calyx::Animation* value, CCBReader* reader);
    virtual void handlePropTexture(
        calyx::Node* node, calyx::Node* parent, const std::string& name, calyx::Ref* value, CCBReader* reader);
    virtual void handlePropByte(
        calyx::Node* node, calyx::Node* parent, const std::string& name, unsigned char value, CCBReader* reader);
    virtual void handlePropColor3(calyx::Node* node, calyx::Node* parent, const std::string& name,
        const calyx::Color3B& value, CCBReader* reader);
    virtual void handlePropColor4FVar(calyx::Node* node, calyx::Node* parent, const std::string& name,
        const std::pair<calyx::Color4F, calyx::Color4F>& value, CCBReader* reader);
    virtual void handlePropFlip(calyx::Node* node, calyx::Node* parent, const std::string& name,
        std::pair<bool, bool> value, CCBReader* reader);
    virtual void handlePropBlendmode(calyx::Node* node, calyx::Node* parent, const std::string& name,
        const calyx::BlendFunc& value, CCBReader* reader);
    virtual void handlePropFntFile(
        calyx::Node* node, calyx::Node* parent, const std::string& name, const std::string& value, CCBReader* reader);
    virtual void handlePropString(
        calyx::Node* node, calyx::Node* parent, const std::string& name, const std::string& value, CCBReader* reader);
    virtual void handlePropText(
        calyx::Node* node, calyx::Node* parent, const std::string& name, const std::string& value, CCBReader* reader);
    virtual void handlePropUnused(
        calyx::Node* node, calyx::Node* parent, const std::string& name, const std::string& value, CCBReader* reader);
    virtual void handlePropBlock(
        calyx::Node* node, calyx::Node* parent, const std::string& name, BlockData* value, CCBReader* reader);
    virtual void handlePropBlockControl(
        calyx::Node* node, calyx::Node* parent, const std::string& name, BlockControlData* value, CCBReader* reader);
    virtual void handlePropCCBFile(
        calyx::Node* node, calyx::Node* parent, const std::string& name, calyx::Node* value, CCBReader* reader);
    virtual void handlePropFontTTF(
        calyx::Node* node, calyx::Node* parent, const std::string& name, const std::string& value, CCBReader* reader);

    virtual void onStartProperties(calyx::Node* node, calyx::Node* parent, CCBReader* reader);
    virtual void onEndProperties(calyx::Node* node, calyx::Node* parent, CCBReader* reader);
    // The text for a localization key from the shared localization table.
    virtual std::string localizeText(const std::string& key);

    // "Unexpected property: '%s'!\n".
    static void logUnexpected(const std::string& name);

    calyx::ValueMap _customProperties;

private:
    bool parseOneProperty(
        calyx::Node* node, calyx::Node* parent, CCBReader* reader, int type, const std::string& name, bool apply);
};

// Class names of documents to loaders; the first loader registered under a
// name stays.
class NodeLoaderLibrary : public calyx::Ref {
public:
    NodeLoaderLibrary();
    ~NodeLoaderLibrary() override;

    // The shared library with the default loaders, made on first use.
    static NodeLoaderLibrary* getInstance();
    static NodeLoaderLibrary* newDefaultNodeLoaderLibrary();
    void registerDefaultNodeLoaders();
    void registerNodeLoader(const char* className, NodeLoader* loader);
    NodeLoader* getNodeLoader(const char* className) const;

private:
    std::map<std::string, NodeLoader*> _loaders;
};

// Placeholder of a sub-document while its record is read.
class CCBFile : public calyx::Node {
public:
    static CCBFile* create();
    ~CCBFile() override;

    calyx::Node* getCCBFileNode() const { return _ccbFileNode; }
    void setCCBFileNode(calyx::Node* node);

private:
    calyx::Node* _ccbFileNode = nullptr;
};

class NodeLoaderListener {
public:
    virtual ~NodeLoaderListener() = default;
    virtual void setReader(CCBReader*) { }
    virtual void onNodeLoaded(calyx::Node* node, NodeLoader* loader) = 0;
};

// Kept in the reader's interface; documents are read script-controlled, so
// no reading path consults them.
class CCBMemberVariableAssigner {
public:
    virtual ~CCBMemberVariableAssigner() = default;
};
// A callback keyframe's target (the document root or the owner) that is a
// resolver names the member function to call for it; null calls nothing.
// Reached only by documents that are not script-controlled.
class CCBSelectorResolver {
public:
    virtual ~CCBSelectorResolver() = default;
    virtual SEL_CallFuncN onResolveCallFuncSelector(calyx::Ref* /*target*/, const char* /*selectorName*/)
    {
        return nullptr;
    }
};

} // namespace calyxbuilder
