/*
 * Declares the scene-document reader, a reference-counted object that holds the document's bytes
 * through a shared pointer and walks them with one byte-and-bit cursor. It also exposes what node
 * loaders and nested readers look up while nodes are built: owner, selector resolver, loader
 * library, animation managers and the chain of open documents. A malformed document is a flag set
 * by the primitive reads, not an exception, so a caller that reads several values can check
 * isMalformed once afterwards. During a read the reader collects owner outlets, owner callbacks
 * and per-node animation managers in lists exposed through the getters.
 */
#pragma once
// Reads one ".ccbi" scene document into a tree of engine nodes. The file is
// untrusted: every read is bounds-checked, and a truncated or hostile file
// gives null with one log line.
#include "engine/base/Data.h"
#include "engine/base/Map.h"
#include "engine/base/Ref.h"
#include "engine/base/Value.h"
#include "engine/base/Vector.h"
#include "engine/ccb-reader/CCBAnimationManager.h"
#include "engine/ccb-reader/NodeLoader.h"
#include "engine/math/Geometry.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace calyx {
// Declared only: this header uses these types through pointers, so it needs no definitions.
class Node;
class Scene;
class SpriteFrame;
} // namespace calyx

namespace calyxbuilder {

using NodeManagerMap = calyx::Map<calyx::Node*, CCBAnimationManager*>;

// Derives from calyx::Ref, so a reader is reference counted like the nodes it builds.
class CCBReader : public calyx::Ref {
public:
    // Enumerators take 0, 1, 2 and so on in declaration order (kPosition 0, kSize 1, kPoint 2), so
    // inserting or moving a name renumbers every later one; kLastPropertyType equals kFileName,
    // the highest.
    enum PropertyType {
        kPosition = 0,
        kSize,
        kPoint,
        kPointLock,
        kScaleLock,
        kDegrees,
        kInteger,
        kFloat,
        kFloatVar,
        kCheck,
        kSpriteFrame,
        kTexture,
        kByte,
        kColor3,
        kColor4FVar,
        kFlip,
        kBlendmode,
        kFntFile,
        kText,
        kFontTTF,
        kIntegerLabeled,
        kBlock,
        kAnimation,
        kCCBFile,
        kString,
        kBlockControl,
        kFloatScale,
        kFloatXY,
        kColor4,
        kFontName,
        kFileName,
        kLastPropertyType = kFileName
    };
    static constexpr int kVersion = 6;
    // Sub-documents nested deeper than this, and node records deeper than
    // kMaxNodeDepth, make the document malformed.
    static constexpr int kMaxDocumentDepth = 32;
    static constexpr int kMaxNodeDepth = 512;

    CCBReader(NodeLoaderLibrary* library, CCBMemberVariableAssigner* assigner = nullptr,
        CCBSelectorResolver* resolver = nullptr, NodeLoaderListener* listener = nullptr);
    explicit CCBReader(CCBReader* parent);
    CCBReader();
    ~CCBReader() override;

    calyx::Node* readNodeGraphFromFile(const char* fileName, calyx::Ref* owner, const calyx::Size& parentSize);
    calyx::Node* readNodeGraphFromFile(const char* fileName, calyx::Ref* owner = nullptr);
    calyx::Node* readNodeGraphFromData(
        std::shared_ptr<calyx::Data> data, calyx::Ref* owner, const calyx::Size& parentSize);
    calyx::Scene* createSceneWithNodeGraphFromFile(
        const char* fileName, calyx::Ref* owner, const calyx::Size& parentSize);
    calyx::Scene* createSceneWithNodeGraphFromFile(const char* fileName, calyx::Ref* owner = nullptr);
    // Reads header, string cache, sequences and the root node from the data
    // set on this reader; null when anything is malformed.
    calyx::Node* readFile(bool cleanUp, std::shared_ptr<NodeManagerMap> map);

    // Primitives. Reading past the data marks the document malformed and answers 0.
    int readInt(bool isSigned);
    float readFloat();
    unsigned char readByte();
    bool readBool();
    std::string readUTF8();
    std::string readCachedString();
    bool getBit();
    // True once any read ran past the data or found an impossible value.
    bool isMalformed() const { return _malformed; }
    // Marks the document malformed with one log line (only the first is logged).
    void fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

    calyx::SpriteFrame* readSpriteFrame();
    CCBKeyframe* readKeyframe(int type);

    CCBAnimationManager* getAnimationManager() const { return _animationManager; }
    void setAnimationManager(CCBAnimationManager* manager);
    // Hands out the shared pointer itself, so every reader given the same map through
    // setAnimationManagers adds to and sees one map.
    std::shared_ptr<NodeManagerMap> getAnimationManagers() const { return _animationManagers; }
    void setAnimationManagers(std::shared_ptr<NodeManagerMap> map) { _animationManagers = std::move(map); }
    const std::set<std::string>& getAnimatedProperties() const { return _animatedProps; }
    calyx::Ref* getOwner() const { return _owner; }
    void setOwner(calyx::Ref* owner);
    CCBSelectorResolver* getCCBSelectorResolver() const { return _selectorResolver; }
    NodeLoaderLibrary* getNodeLoaderLibrary() const { return _library; }
    bool isScriptControlled() const { return _scriptControlled; }
    const std::string& getCCBRootPath() const { return _rootPath; }
    // A null path is stored as an empty root path.
    void setCCBRootPath(const char* path) { _rootPath = path ? path : ""; }
    // Sets the data a child reader reads, with both positions at 0.
    void setData(std::shared_ptr<calyx::Data> data);
    // Full paths of the documents being read, outermost first.
    const std::vector<std::string>& getDocumentChain() const { return _documentChain; }
    void setDocumentChain(std::vector<std::string> chain) { _documentChain = std::move(chain); }

    // Names, nodes and control events are separate lists, so index i of one matches index i of
    // another only while every add is made in step.
    void addOwnerOutletName(const std::string& name) { _ownerOutletNames.push_back(name); }
    void addOwnerOutletNode(calyx::Node* node);
    void addOwnerCallbackName(const std::string& name) { _ownerCallbackNames.push_back(name); }
    void addOwnerCallbackNode(calyx::Node* node);
    // Wraps the event mask in a calyx::Value so that it fits the ValueVector returned by
    // getOwnerCallbackControlEvents.
    void addOwnerCallbackControlEvents(int events) { _ownerCallbackControlEvents.push_back(calyx::Value(events)); }
    void addDocumentCallbackName(const std::string& name);
    void addDocumentCallbackNode(calyx::Node* node);
    void addDocumentCallbackControlEvents(int events);
    // These two return a ValueVector by value, built from the std::string lists, so each call
    // makes a fresh copy; the node and event getters below instead return references that callers
    // can change.
    calyx::ValueVector getOwnerOutletNames() const;
    calyx::ValueVector getOwnerCallbackNames() const;
    calyx::Vector<calyx::Node*>& getOwnerOutletNodes() { return _ownerOutletNodes; }
    calyx::Vector<calyx::Node*>& getOwnerCallbackNodes() { return _ownerCallbackNodes; }
    calyx::ValueVector& getOwnerCallbackControlEvents() { return _ownerCallbackControlEvents; }
    calyx::Vector<calyx::Node*>& getNodesWithAnimationManagers() { return _nodesWithAnimationManagers; }
    calyx::Vector<CCBAnimationManager*>& getAnimationManagersForNodes() { return _animationManagersForNodes; }

    // One scale for every reader in the process; LabelTTFLoader multiplies outline width and
    // shadow blur radius by it as it reads them, so a change affects only documents read
    // afterwards.
    static void setResolutionScale(float scale) { s_resolutionScale = scale; }
    static float getResolutionScale() { return s_resolutionScale; }
    static void cleanUpNodeGraph(calyx::Node* node);
    static std::string lastPathComponent(const char* path);
    static std::string deletePathExtension(const char* path);
    static bool endsWith(const std::string& text, const std::string& ending);

private:
    void init();
    bool readHeader();
    bool readStringCache();
    bool readSequences();
    bool readCallbackKeyframesForSeq(CCBSequence* sequence);
    bool readSoundKeyframesForSeq(CCBSequence* sequence);
    calyx::Node* readNodeGraph(calyx::Node* parent);
    bool readAnimatedProperties(calyx::Node* node);
    bool readPhysicsBody(calyx::Node* node);
    unsigned long long readGammaCode();
    bool canRead(size_t bytes);
    void alignBits();

    std::shared_ptr<calyx::Data> _data;
    const unsigned char* _bytes = nullptr;
    size_t _size = 0;
    // Both start at -1 and stay there until setData puts both positions at 0.
    int _currentByte = -1;
    int _currentBit = -1;
    bool _malformed = false;
    int _nodeDepth = 0;
    std::vector<std::string> _stringCache;
    std::set<std::string> _loadedSpriteSheets;
    calyx::Ref* _owner = nullptr;
    CCBAnimationManager* _animationManager = nullptr;
    std::shared_ptr<NodeManagerMap> _animationManagers;
    std::set<std::string> _animatedProps;
    NodeLoaderLibrary* _library = nullptr;
    NodeLoaderListener* _listener = nullptr;
    CCBMemberVariableAssigner* _memberVariableAssigner = nullptr;
    CCBSelectorResolver* _selectorResolver = nullptr;
    std::vector<std::string> _ownerOutletNames;
    calyx::Vector<calyx::Node*> _ownerOutletNodes;
    calyx::Vector<calyx::Node*> _nodesWithAnimationManagers;
    calyx::Vector<CCBAnimationManager*> _animationManagersForNodes;
    std::vector<std::string> _ownerCallbackNames;
    calyx::Vector<calyx::Node*> _ownerCallbackNodes;
    calyx::ValueVector _ownerCallbackControlEvents;
    std::string _rootPath;
    // setDocumentChain takes the vector by value and moves it in, so this reader holds its own
    // copy and later changes never reach the caller's vector.
    std::vector<std::string> _documentChain;
    bool _fileReported = false; // the file being read was already said to be no document
    bool _scriptControlled = false;

    static bool s_scriptControlledDefault;
    static float s_resolutionScale;
};

} // namespace calyxbuilder
