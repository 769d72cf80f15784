#pragma once

#include "engine/math/Types.h"
#include "engine/rendering/BatchCommand.h"
#include "engine/scene/Node.h"
#include "engine/scene/Protocols.h"

#include <string>

namespace calyx {

class ParticleSystemQuad;
class TextureAtlas;

// Draws several quad particle systems that share one texture and one blend
// function with one texture atlas and one draw call. Children are kept in
// ascending local Z (equal Z: order of insertion); child i owns the atlas
// run of its capacity starting at its atlas index, and the runs follow one
// another without gaps. Children are not visited: each keeps simulating in
// its own scheduled update and writes its quads straight into its run.
// Only quad particle systems are accepted as children. Main thread only.
class ParticleBatchNode : public Node, public TextureProtocol {
public:
    static constexpr int kDefaultCapacity = 500;

    // Autoreleased nodes; a failed atlas initialisation leaves an empty atlas.
    static ParticleBatchNode* createWithTexture(Texture2D* texture, int capacity = kDefaultCapacity);
    static ParticleBatchNode* create(const std::string& imageFile, int capacity = kDefaultCapacity);

    ParticleBatchNode();
    ~ParticleBatchNode() override;

    bool initWithTexture(Texture2D* texture, int capacity);
    bool initWithFile(const std::string& fileImage, int capacity);

    // Inserts the child before the first child of greater local Z, gives it
    // the run after its predecessor's and moves its quads into the atlas.
    // Anything but a quad particle system is refused with a log line, as is
    // a child whose run would take the atlas past its 16384 quads.
    using Node::addChild;
    void addChild(Node* child, int zOrder, int tag) override;
    void addChild(Node* child, int zOrder, const std::string& name) override;
    // Opens the system's run at `index` (growing the atlas when needed) and
    // renumbers every child's run. False (logged) when the atlas cannot hold it.
    bool insertChild(ParticleSystemQuad* system, int index);
    // Takes the child's run out of the atlas and gives the child its own
    // arrays again.
    void removeChild(Node* child, bool cleanup) override;
    void removeChildAtIndex(int index, bool doCleanup);
    void removeAllChildrenWithCleanup(bool doCleanup) override;
    // Moves the child (and its run) to the place of the new local Z.
    void reorderChild(Node* child, int zOrder) override;
    // Sets the four corners of that atlas quad to (0, 0) so it draws nothing.
    void disableParticle(int particleIndex);

    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    Texture2D* getTexture() const override;
    void setTexture(Texture2D* texture) override;
    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }
    TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
    // Retains the new atlas and releases the old one.
    void setTextureAtlas(TextureAtlas* atlas);

private:
    using Node::insertChild;
    bool acceptsChild(Node* child) const;
    template <class TagOrName> void addSystem(Node* child, int zOrder, const TagOrName& tagOrName);
    // Places the child in the children vector by Z and takes it into the atlas.
    void adoptChild(ParticleSystemQuad* child, int zOrder);
    void updateAllAtlasIndexes();
    void getCurrentIndex(int* oldIndex, int* newIndex, Node* child, int z);

    TextureAtlas* _textureAtlas = nullptr; // owned (retained)
    BlendFunc _blendFunc = BlendFunc::Premultiplied;
    BatchCommand _batchCommand;
};

} // namespace calyx
