#pragma once

#include <functional>
#include <string>

namespace calyx {
class Image;
}

namespace calyx::utils {

// Called once per capture request with whether the file was written and the
// path it was written to (empty when there was nothing to save).
using CaptureScreenCallback = std::function<void(bool succeeded, const std::string& outputFile)>;

// Captures the next drawn frame, after every other command of that frame and
// before the buffers are swapped, into an image file: PNG when the name
// contains ".png" (any case), otherwise JPEG; alpha is dropped. A relative
// name is written under the writable path. Each call is one request, captured
// and called back exactly once, in call order, even when several are made
// before the same frame. Main thread only; needs the director's renderer.
void captureScreen(const CaptureScreenCallback& afterCaptured, const std::string& filename);

// The pixels (0, 0) to (width, height) of the bound framebuffer as a new
// RGBA8888 image, not premultiplied (reference count one: the caller releases
// it). With flipped the top row comes first, as image files store them;
// otherwise the bottom row, as GL reads them. Null, logged, for an empty size
// or when memory runs out.
Image* readFramebufferImage(int width, int height, bool flipped);

// The capture itself: reads the GL view's frame size of pixels from the
// current framebuffer, saves them and calls back. Run by the renderer.
void onCaptureScreen(const CaptureScreenCallback& afterCaptured, const std::string& filename);

} // namespace calyx::utils
