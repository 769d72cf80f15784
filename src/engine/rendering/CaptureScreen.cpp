/*
 * Queues screen captures as render commands at the end of a frame, then reads the framebuffer,
 * saves it and reports back. captureScreen takes a pooled slot and gives its command the highest
 * global order, so that it runs after the frame's other commands, then hands it to the renderer.
 * When the renderer executes it, onCaptureScreen reads the pixels through readFramebufferImage and
 * writes the file. A slot stays busy from its request until its command has run, so pending
 * requests never share a command.
 */
#include "engine/rendering/CaptureScreen.h"

#include <GLES2/gl2.h>
#include <cfloat>
#include <cstring>
#include <deque>
#include <memory>
#include <new>

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/view/GLView.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/rendering/CustomCommand.h"
#include "engine/rendering/Image.h"
#include "engine/rendering/Renderer.h"

namespace calyx::utils {

namespace {

// Each request has a command of its own, so that two requests before the
// same frame are both captured and both called back. Commands are reused
// once they have run; the pool lives until the process exits.
struct CaptureSlot {
    CustomCommand command;
    bool busy = false;
};

// A deque of unique_ptr keeps every slot at a fixed address while the pool grows; the renderer's
// queued command pointers and the slot pointers captured by the lambdas rely on that.
std::deque<std::unique_ptr<CaptureSlot>>& capturePool()
{
    static std::deque<std::unique_ptr<CaptureSlot>> pool;
    return pool;
}

// Returns the first idle slot in pool order, or else appends a new one; the pool never shrinks.
CaptureSlot* freeSlot()
{
    auto& pool = capturePool();
    for (auto& slot : pool) {
        if (!slot->busy)
            return slot.get();
    }
    pool.push_back(std::make_unique<CaptureSlot>());
    return pool.back().get();
}

} // namespace

void captureScreen(const CaptureScreenCallback& afterCaptured, const std::string& filename)
{
    Director* director = Director::getInstance();
    Renderer* renderer = director ? director->getRenderer() : nullptr;
    // Without a renderer the request fails at once, and the callback is still called once, with an
    // empty path.
    if (!renderer) {
        logMessage("captureScreen: there is no renderer; \"%s\" is not captured", filename.c_str());
        if (afterCaptured)
            afterCaptured(false, std::string());
        return;
    }
    CaptureSlot* slot = freeSlot();
    slot->busy = true;
    // With FLT_MAX as its global order, the command sorts after every command of lower order in
    // the frame.
    slot->command.init(FLT_MAX);
    // The lambda holds its own copies of the callback and the name, because the caller's arguments
    // may be gone by the time the frame is drawn.
    slot->command.func = [slot, afterCaptured, filename] {
        onCaptureScreen(afterCaptured, filename);
        // A capture asked for from the callback took another slot, so this
        // one is reused only from the next request on.
        slot->busy = false;
    };
    renderer->addCommand(&slot->command);
}

Image* readFramebufferImage(int width, int height, bool flipped)
{
    if (width <= 0 || height <= 0) {
        logMessage("readFramebufferImage: the area is empty (%d x %d)", width, height);
        return nullptr;
    }
    // The sizes are computed in size_t so that large areas do not overflow int: 32768 x 32768
    // pixels need 4 GiB.
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    const size_t bytes = rowBytes * static_cast<size_t>(height);
    std::unique_ptr<unsigned char[]> pixels(new (std::nothrow) unsigned char[bytes]);
    std::unique_ptr<unsigned char[]> row(new (std::nothrow) unsigned char[rowBytes]);
    if (!pixels || !row) {
        logMessage("readFramebufferImage: out of memory for %d x %d pixels", width, height);
        return nullptr;
    }
    // Rows come back tightly packed at rowBytes each, which is the layout the flip and the Image
    // expect.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.get());
    if (flipped) {
        // GL hands back the bottom row first.
        for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
            unsigned char* upper = pixels.get() + static_cast<size_t>(top) * rowBytes;
            unsigned char* lower = pixels.get() + static_cast<size_t>(bottom) * rowBytes;
            std::memcpy(row.get(), upper, rowBytes);
            std::memcpy(upper, lower, rowBytes);
            std::memcpy(lower, row.get(), rowBytes);
        }
    }
    auto* image = new (std::nothrow) Image();
    // On failure the image is released rather than deleted, since the caller-releases contract
    // shows Image is reference-counted.
    if (!image || !image->initWithRawData(pixels.get(), static_cast<ssize_t>(bytes), width, height, 8, false)) {
        logMessage("readFramebufferImage: cannot make a %d x %d image", width, height);
        if (image)
            image->release();
        return nullptr;
    }
    return image;
}

void onCaptureScreen(const CaptureScreenCallback& afterCaptured, const std::string& filename)
{
    // Holds the callback by reference; that is enough because the lambda runs only inside this
    // call.
    auto answer = [&afterCaptured](bool succeeded, const std::string& path) {
        if (afterCaptured)
            afterCaptured(succeeded, path);
    };

    Director* director = Director::peekInstance();
    GLView* view = director ? director->getOpenGLView() : nullptr;
    if (!view) {
        logMessage("captureScreen: there is no GL view to capture");
        answer(false, std::string());
        return;
    }
    // The float frame size is truncated, so a frame 1023.7 pixels wide reads 1023 columns.
    const Size frame = view->getFrameSize();
    const int width = static_cast<int>(frame.width);
    const int height = static_cast<int>(frame.height);
    if (width <= 0 || height <= 0) {
        logMessage("captureScreen: the frame is empty (%d x %d)", width, height);
        answer(false, std::string());
        return;
    }

    Image* image = readFramebufferImage(width, height, true);
    if (!image) {
        answer(false, std::string());
        return;
    }

    // Relative names go under the writable path. Absolute names, and any name when FileUtils is
    // missing, are used as given.
    FileUtils* files = FileUtils::getInstance();
    std::string outputFile = filename;
    if (files && !files->isAbsolutePath(filename))
        outputFile = files->getWritablePath() + filename;
    const bool saved = image->saveToFile(outputFile, true);
    // The image is released before the callback, so the callback works only with the file.
    image->release();
    if (!saved)
        logMessage("captureScreen: could not write \"%s\"", outputFile.c_str());
    // On a failed save, the callback still receives the path that was tried.
    answer(saved, outputFile);
}

} // namespace calyx::utils
