#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/platform/gl/GLContextHost.h"

#include <gtest/gtest.h>

namespace calyx::test {

// A headless OpenGL ES 2.0 context for tests that draw: an offscreen surface of
// the given size, made current on construction and closed on destruction.
// Only one can be open in a process at a time; open it in a fixture (for
// example in SetUpTestSuite) when several cases draw.
class GLTestContext {
public:
    using Pixel = std::array<std::uint8_t, 4>; // R, G, B, A

    GLTestContext(int width, int height);
    ~GLTestContext() = default;
    GLTestContext(const GLTestContext&) = delete;
    GLTestContext& operator=(const GLTestContext&) = delete;

    // False when the surface could not be opened; error() says why.
    bool ok() const { return _host.isOpen(); }
    const std::string& error() const { return _host.lastError(); }
    int width() const { return _host.drawableWidth(); }
    int height() const { return _host.drawableHeight(); }

    // The pixel of the frame being drawn at (x, y), bottom-left origin as GL
    // counts. All zeros when closed or outside the surface.
    Pixel pixel(int x, int y) const;
    // Writes the frame being drawn to CALYX_TEST_FRAMES/<name>.png when that
    // variable names a folder (to look at what a test draws); false when it
    // does not or the file cannot be written.
    bool keepFrame(const std::string& name) const;
    // Clears colour (to the given colour, components 0..1), depth and stencil.
    void clear(float red, float green, float blue, float alpha);
    bool makeCurrent() { return _host.makeCurrent(); }
    platform::GLContextHost& host() { return _host; }

private:
    platform::GLContextHost _host;
};

// A fixture whose suite holds one Width x Height context, open from before
// its first test to after its last; each test checks that it opened.
template <int Width, int Height> class GLContextSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_gl = new GLTestContext(Width, Height); }
    static void TearDownTestSuite()
    {
        delete s_gl;
        s_gl = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_gl->ok()) << s_gl->error(); }

    static inline GLTestContext* s_gl = nullptr;
};

} // namespace calyx::test
