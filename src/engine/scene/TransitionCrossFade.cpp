#include "engine/actions/ActionAppearance.h"
#include "engine/actions/ActionComposite.h"
#include "engine/actions/ActionInstant.h"
#include "engine/scene/Layer.h"
#include "engine/scene/RenderTexture.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/Transition.h"

#include <GLES2/gl2.h>

namespace calyx {

namespace {

// Draws the scene as it is now into the texture.
void capture(RenderTexture* texture, Scene* scene)
{
    texture->begin();
    scene->visit();
    texture->end();
}

} // namespace

TransitionCrossFade* TransitionCrossFade::create(float duration, Scene* scene)
{
    return make<TransitionCrossFade>(duration, scene);
}

void TransitionCrossFade::onEnter()
{
    _showsImages = false;
    if (!enterTransition() || _inScene == nullptr)
        return;

    LayerColor* layer = LayerColor::create(Color4B(0, 0, 0, 0));
    // Both textures are made before anything is captured, so that a failure
    // leaves no capture queued for a texture that is never shown.
    RenderTexture* inTexture = makeSceneTexture();
    RenderTexture* outTexture = inTexture != nullptr ? makeSceneTexture() : nullptr;
    if (layer == nullptr || outTexture == nullptr) {
        finishWithoutEffect("the scenes cannot be captured for the cross-fade");
        return;
    }
    capture(inTexture, _inScene);
    capture(outTexture, _outScene);

    Sprite* inImage = inTexture->getSprite();
    Sprite* outImage = outTexture->getSprite();
    // The incoming image is added onto the cleared frame; the outgoing one is
    // laid over it with its fading opacity.
    inImage->setBlendFunc(BlendFunc { GL_ONE, GL_ONE });
    outImage->setBlendFunc(BlendFunc { GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA });
    layer->addChild(inTexture);
    layer->addChild(outTexture);
    inImage->setOpacity(255);
    outImage->setOpacity(255);

    runEffect(outImage,
        Sequence::create(
            FadeTo::create(_duration, 0), CallFunc::create([this] { hideOutShowIn(); }), makeFinishAction(), nullptr));
    addChild(layer, 2, kSceneFade);
    _showsImages = true;
}

void TransitionCrossFade::onExit()
{
    removeChildByTag(kSceneFade, false);
    _showsImages = false;
    exitTransition();
}

void TransitionCrossFade::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (_showsImages)
        Scene::draw(renderer, transform, flags);
    else
        TransitionScene::draw(renderer, transform, flags);
}

} // namespace calyx
