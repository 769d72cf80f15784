/*
 * Checks screen capture by drawing a known frame, a red stripe over black, and queuing capture
 * requests. Each request must be answered only when the renderer draws its next frame, and each
 * callback must report the saved path. The test then reloads the saved files and checks their
 * pixels. The fixture redirects the platform storage paths into a temporary directory and restores
 * the saved ones in TearDown.
 */
#include <string>
#include <vector>

#include "RenderingTestSupport.h"
#include "engine/core/view/HeadlessGLView.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/platform/files/StoragePaths.h"
#include "engine/rendering/CaptureScreen.h"
#include "engine/rendering/Image.h"
#include "support/TempDir.h"

namespace calyx::test {
namespace {

class CaptureTest : public RenderingTest {
protected:
    void SetUp() override
    {
        RenderingTest::SetUp();
        Director* director = Director::getInstance();
        // A headless view of kSurfaceSize square is created only if no view exists yet, so a view
        // left by an earlier test is reused.
        if (!director->getOpenGLView()) {
            director->setOpenGLView(HeadlessGLView::create(kSurfaceSize, kSurfaceSize));
        }
        renderer = director->getRenderer();
        renderer->initGLView();
        // The current paths are saved before they are overwritten so TearDown can put them back.
        savedPaths = platform::storagePaths();
        platform::setStoragePaths({ dir.path(), dir.path() + "documents/" });
    }
    // Restoring here keeps later tests from resolving writable paths inside this test's temporary
    // directory.
    void TearDown() override { platform::setStoragePaths(savedPaths); }

    // Black with a red stripe along the top 8 rows.
    static void drawRedTopStripe()
    {
        renderingContext().clear(0, 0, 0, 1);
        glEnable(GL_SCISSOR_TEST);
        // GL's window origin is bottom-left, so a scissor box starting at y = kSurfaceSize - 8
        // with height 8 limits the red clear to the top 8 rows.
        glScissor(0, kSurfaceSize - 8, kSurfaceSize, 8);
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // Scissoring is switched off again so later clears cover the whole surface.
        glDisable(GL_SCISSOR_TEST);
    }

    // Counts callback invocations and keeps the arguments of the last one.
    struct Answer {
        int calls = 0;
        bool succeeded = false;
        std::string path;
    };
    static utils::CaptureScreenCallback recordInto(Answer& answer)
    {
        // The lambda holds the Answer by reference, so the Answer must outlive the call; here both
        // live until after render() runs.
        return [&answer](bool succeeded, const std::string& path) {
            ++answer.calls;
            answer.succeeded = succeeded;
            answer.path = path;
        };
    }

    TempDir dir;
    Renderer* renderer = nullptr;
    platform::StoragePaths savedPaths;
};

TEST_F(CaptureTest, TwoRequestsBeforeAFrameAreEachSavedAndCalledBackOnce)
{
    drawRedTopStripe();
    Answer relative;
    Answer absolute;
    utils::captureScreen(recordInto(relative), "shot.png");
    // The second name has an upper-case extension, and the loop below still expects a PNG file.
    utils::captureScreen(recordInto(absolute), dir.path() + "Second.PNG");
    EXPECT_EQ(relative.calls, 0); // the capture waits for the frame
    renderer->render();

    EXPECT_EQ(relative.calls, 1);
    EXPECT_TRUE(relative.succeeded);
    // A relative name is resolved against the writable path, while an absolute one is reported
    // unchanged.
    EXPECT_EQ(relative.path, FileUtils::getInstance()->getWritablePath() + "shot.png");
    EXPECT_EQ(absolute.calls, 1);
    EXPECT_TRUE(absolute.succeeded);
    EXPECT_EQ(absolute.path, dir.path() + "Second.PNG");

    for (const std::string& path : { relative.path, absolute.path }) {
        auto* image = new Image();
        ASSERT_TRUE(image->initWithImageFile(path)) << path;
        EXPECT_EQ(image->getFileType(), Image::Format::PNG);
        ASSERT_EQ(image->getWidth(), kSurfaceSize);
        ASSERT_EQ(image->getHeight(), kSurfaceSize);
        // RGB888 images carry 3 bytes per pixel, and any other render format is treated as 4.
        const int channels = image->getRenderFormat() == Texture2D::PixelFormat::RGB888 ? 3 : 4;
        const unsigned char* top = image->getData();
        // Rows are stored top first, so bottom is the first pixel of the last row; with a 64-pixel
        // surface and 4 channels that is 63 * 64 * 4 = 16128 bytes in.
        const unsigned char* bottom = top + static_cast<size_t>(kSurfaceSize - 1) * kSurfaceSize * channels;
        EXPECT_EQ(top[0], 255);
        EXPECT_EQ(top[1], 0);
        EXPECT_EQ(bottom[0], 0);
        image->release();
    }

    // Nothing is left queued for the next frame.
    renderer->render();
    // A second frame must not fire either callback again.
    EXPECT_EQ(relative.calls, 1);
    EXPECT_EQ(absolute.calls, 1);
}

TEST_F(CaptureTest, AFailedSaveReportsTheTriedPath)
{
    drawRedTopStripe();
    Answer answer;
    // missing-folder is never created, so saving there fails.
    const std::string unwritable = dir.path() + "missing-folder/shot.jpg";
    utils::captureScreen(recordInto(answer), unwritable);
    renderer->render();
    // A failed save still fires the callback exactly once, with succeeded false and the path as
    // given.
    EXPECT_EQ(answer.calls, 1);
    EXPECT_FALSE(answer.succeeded);
    EXPECT_EQ(answer.path, unwritable);
}

} // namespace
} // namespace calyx::test
