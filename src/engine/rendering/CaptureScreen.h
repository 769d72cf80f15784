#pragma once

#include <functional>
#include <string>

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

// The capture itself: reads the GL view's frame size of pixels from the
// current framebuffer, saves them and calls back. Run by the renderer.
void onCaptureScreen(const CaptureScreenCallback& afterCaptured, const std::string& filename);

} // namespace calyx::utils
