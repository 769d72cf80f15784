// The director's statistics overlay: three atlas labels (frame rate, draw
// calls, vertices) drawn from the glyph image embedded in the engine.

#include "engine/core/Director.h"

#include "engine/base/Log.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/rendering/Image.h"
#include "engine/rendering/Renderer.h"
#include "engine/rendering/Texture2D.h"
#include "engine/rendering/TextureCache.h"
#include "engine/scene/LabelAtlas.h"

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <new>
#include <string>

namespace calyx {

// Generated at build time by tools/glyph-image: the PNG bytes of the
// statistics character map ('.' onwards in 12 x 32 cells).
extern const unsigned char kStatsGlyphImagePng[];
// Byte count of the embedded PNG, passed to the decoder as the data length because the array is
// declared without a bound and carries no size of its own.
extern const std::size_t kStatsGlyphImagePngSize;

namespace {

// Cache key for the glyph texture; the same key is used to remove the old texture before a
// rebuild, so the two uses must stay the same string.
const char* const kStatsTextureKey = "/cc_fps_images";
// Each character takes a 12 by 32 pixel cell, with cells counted from '.' as the first character
// passed to initWithString.
constexpr int kCellWidth = 12;
constexpr int kCellHeight = 32;

// Retains the label once, so the Director holds its own reference; the matching release is in
// releaseLabel. It returns null only when creation fails, leaving nothing to release.
LabelAtlas* makeStatsLabel(const std::string& text, Texture2D* texture, float scale)
{
    LabelAtlas* label = LabelAtlas::create();
    if (!label)
        return nullptr;
    label->retain();
    // Cells are measured in texture pixels whatever the content scale.
    label->setUsePixelSize(true);
    label->initWithString(text, texture, kCellWidth, kCellHeight, '.');
    label->setScale(scale);
    return label;
}

// Takes the field by reference so it is nulled after the release; later null checks then see the
// label as gone, and a null field is simply reset.
void releaseLabel(LabelAtlas*& label)
{
    if (label)
        label->release();
    label = nullptr;
}

// "%.1f / %.3f" in the "C" locale whatever the process locale.
std::string formatFrameRate(float frameRate, float secondsPerFrame)
{
    // One buffer serves both numbers: the first is copied into text before the second conversion
    // overwrites it. A failed conversion puts zeros in that part; for example 60 fps and 0.0166 s
    // give "60.0 / 0.017".
    char buffer[64];
    char* end = buffer + sizeof buffer;
    auto first = std::to_chars(buffer, end, frameRate, std::chars_format::fixed, 1);
    if (first.ec != std::errc())
        return "0.0 / 0.000";
    std::string text(buffer, first.ptr);
    auto second = std::to_chars(buffer, end, secondsPerFrame, std::chars_format::fixed, 3);
    if (second.ec != std::errc())
        return text + " / 0.000";
    return text + " / " + std::string(buffer, second.ptr);
}

} // namespace

// On a rebuild, the old label strings are kept so the new labels show the same text, and the old
// labels and cached texture are dropped before the texture is made again. Without a texture cache
// only that teardown runs and the labels stay null, so drawStatistics just counts frames.
void Director::buildStatisticsLabels()
{
    std::string fpsString = "00.0";
    std::string drawBatchString = "000";
    std::string drawVerticesString = "00000";
    if (_FPSLabel) {
        fpsString = _FPSLabel->getString();
        drawBatchString = _drawnBatchesLabel ? _drawnBatchesLabel->getString() : drawBatchString;
        drawVerticesString = _drawnVerticesLabel ? _drawnVerticesLabel->getString() : drawVerticesString;
        releaseLabel(_FPSLabel);
        releaseLabel(_drawnBatchesLabel);
        releaseLabel(_drawnVerticesLabel);
        if (_textureCache)
            _textureCache->removeTextureForKey(kStatsTextureKey);
        FileUtils::getInstance()->purgeCachedEntries();
    }
    if (!_textureCache)
        return;

    // The glyph texture is made in RGBA4444, and every exit path after this restores the previous
    // default so other textures keep their format.
    const Texture2D::PixelFormat previousFormat = Texture2D::getDefaultAlphaPixelFormat();
    Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::RGBA4444);

    Image* image = new (std::nothrow) Image();
    if (!image || !image->initWithImageData(kStatsGlyphImagePng, static_cast<ssize_t>(kStatsGlyphImagePngSize))) {
        logMessage("Director: the statistics glyph image does not decode; statistics are not shown");
        if (image)
            image->release();
        Texture2D::setDefaultAlphaPixelFormat(previousFormat);
        return;
    }
    // The cache keeps the texture, so the decoded image is released right away whether or not this
    // succeeds.
    Texture2D* texture = _textureCache->addImage(image, kStatsTextureKey);
    image->release();
    if (!texture) {
        logMessage("Director: the statistics glyph texture cannot be made; statistics are not shown");
        Texture2D::setDefaultAlphaPixelFormat(previousFormat);
        return;
    }

    // Cells are sized in pixels, so labels are scaled down by the content scale factor; a factor
    // of 2 gives 0.5.
    const float scale = 1.0f / _contentScaleFactor;
    _FPSLabel = makeStatsLabel(fpsString, texture, scale);
    _drawnBatchesLabel = makeStatsLabel(drawBatchString, texture, scale);
    _drawnVerticesLabel = makeStatsLabel(drawVerticesString, texture, scale);

    Texture2D::setDefaultAlphaPixelFormat(previousFormat);

    // If any label failed, none is positioned, and drawStatistics draws nothing while one is null.
    if (!_FPSLabel || !_drawnBatchesLabel || !_drawnVerticesLabel)
        return;
    // Row spacing is 22 over the scale factor, truncated to a whole number: factor 2 gives 11,
    // factor 3 gives 7. The frame rate sits at the visible origin, batches one row above and
    // vertices two rows above.
    const auto spacing = static_cast<float>(static_cast<int>(22 / _contentScaleFactor));
    const Vec2 origin = getVisibleOrigin();
    _drawnVerticesLabel->setPosition(origin + Vec2(0, spacing * 2));
    _drawnBatchesLabel->setPosition(origin + Vec2(0, spacing));
    _FPSLabel->setPosition(origin);
}

// Frames and time are counted even when the labels are missing. The frame rate is recomputed only
// once more than 0.1 s has built up; for example 7 frames over 0.116 s gives 60.3.
void Director::drawStatistics()
{
    ++_frames;
    _accumDt += _deltaTime;
    if (!_FPSLabel || !_drawnBatchesLabel || !_drawnVerticesLabel)
        return;

    if (_accumDt > 0.1f) {
        _frameRate = static_cast<float>(_frames) / _accumDt;
        _frames = 0;
        _accumDt = 0;
        _FPSLabel->setString(formatFrameRate(_frameRate, _secondsPerFrame));
    }

    // Integers print the same in every locale.
    char buffer[48];
    // Each counter is reformatted only when it differs from the last value shown, so an unchanged
    // count does not rebuild the label string every frame.
    const auto drawnBatches = static_cast<unsigned long>(_renderer->getDrawnBatches());
    if (drawnBatches != _prevDrawnBatches) {
        std::snprintf(buffer, sizeof buffer, "GL calls:%6lu", drawnBatches);
        _drawnBatchesLabel->setString(buffer);
        _prevDrawnBatches = drawnBatches;
    }
    const auto drawnVertices = static_cast<unsigned long>(_renderer->getDrawnVertices());
    if (drawnVertices != _prevDrawnVertices) {
        std::snprintf(buffer, sizeof buffer, "GL verts:%6lu", drawnVertices);
        _drawnVerticesLabel->setString(buffer);
        _prevDrawnVertices = drawnVertices;
    }

    // Visited with the identity transform, so the labels are placed in screen coordinates and not
    // by any scene node.
    _drawnVerticesLabel->visit(_renderer, Mat4::Identity, 0);
    _drawnBatchesLabel->visit(_renderer, Mat4::Identity, 0);
    _FPSLabel->visit(_renderer, Mat4::Identity, 0);
}

} // namespace calyx
