/*
 * Keeps a process-wide record of the current program, blend pair, 2D texture per unit, active
 * unit, vertex array object and enabled vertex attribute arrays, and skips any GL call that would
 * set what is already recorded. Each GL call issued here adds to glCalls, which ccGLCallCount
 * reports and ccGLCountCalls adds to from elsewhere. Deleting a program or texture clears every
 * record that names it, so a later object reusing that name still reaches GL.
 * ccGLInvalidateStateCache clears most records after GL state may have changed behind the cache.
 */
#include "engine/rendering/GLStateCache.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/rendering/Configuration.h"
#include "engine/rendering/GLExtensions.h"

namespace calyx {

namespace {

// Size of boundTextures and the number of low bits of enabledAttributes that are tracked; units or
// indices from 16 up are outside the record.
constexpr int kMaxTextureUnits = 16;
constexpr int kMaxVertexAttribs = 16;

// -1 stands for "unknown": GL names are never negative, so the first request
// always reaches GL.
struct StateRecord {
    long currentProgram = -1;
    long blendSource = -1;
    long blendDestination = -1;
    long activeTexture = -1;
    long boundTextures[kMaxTextureUnits] = { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 };
    // Starts at 0 rather than -1, so a request for vertex array object 0 is treated as already
    // bound.
    GLuint boundVAO = 0;
    // Bit i set means array i is recorded as enabled.
    std::uint32_t enabledAttributes = 0;
};

StateRecord state;
std::uint64_t glCalls = 0;

} // namespace

std::uint64_t ccGLCallCount()
{
    return glCalls;
}

void ccGLCountCalls(std::uint32_t calls)
{
    glCalls += calls;
}

void ccGLInvalidateStateCache()
{
    if (Director* director = Director::peekInstance())
        director->resetMatrixStack();
    state.enabledAttributes = 0;
    state.currentProgram = -1;
    for (long& texture : state.boundTextures)
        texture = -1;
    state.blendSource = -1;
    state.blendDestination = -1;
    state.boundVAO = 0;
}

void ccGLUseProgram(GLuint program)
{
    // For example, two ccGLUseProgram(5) calls in a row reach GL once and add 1 to glCalls.
    if (static_cast<long>(program) != state.currentProgram) {
        state.currentProgram = static_cast<long>(program);
        glUseProgram(program);
        ++glCalls;
    }
}

void ccGLDeleteProgram(GLuint program)
{
    // Forgetting it lets a new program that receives the same name be bound again.
    if (static_cast<long>(program) == state.currentProgram)
        state.currentProgram = -1;
    glDeleteProgram(program);
    ++glCalls;
}

void ccGLApplyBlending(GLenum sfactor, GLenum dfactor)
{
    // This pair makes the source replace the destination, so blending is switched off instead; the
    // count grows by 1 here or by 2 below.
    if (sfactor == GL_ONE && dfactor == GL_ZERO) {
        glDisable(GL_BLEND);
        ++glCalls;
    } else {
        glEnable(GL_BLEND);
        glBlendFunc(sfactor, dfactor);
        glCalls += 2;
    }
}

void ccGLBlendFunc(GLenum sfactor, GLenum dfactor)
{
    // A change in either factor alone is enough to reapply both.
    if (static_cast<long>(sfactor) != state.blendSource || static_cast<long>(dfactor) != state.blendDestination) {
        state.blendSource = static_cast<long>(sfactor);
        state.blendDestination = static_cast<long>(dfactor);
        ccGLApplyBlending(sfactor, dfactor);
    }
}

void ccGLBindTexture2D(GLuint textureId)
{
    ccGLBindTexture2DN(0, textureId);
}

void ccGLBindTexture2DN(GLuint textureUnit, GLuint textureId)
{
    if (textureUnit >= kMaxTextureUnits) {
        logMessage("ccGLBindTexture2DN: texture unit %u is outside 0..15", textureUnit);
        return;
    }
    // The same texture on the same unit returns here without changing the active unit either.
    if (state.boundTextures[textureUnit] == static_cast<long>(textureId))
        return;
    state.boundTextures[textureUnit] = static_cast<long>(textureId);
    // The active unit is recorded as its GL enum value, so unit 3 is stored as GL_TEXTURE0 + 3.
    const long unit = static_cast<long>(GL_TEXTURE0 + textureUnit);
    if (state.activeTexture != unit) {
        state.activeTexture = unit;
        glActiveTexture(GL_TEXTURE0 + textureUnit);
        ++glCalls;
    }
    glBindTexture(GL_TEXTURE_2D, textureId);
    ++glCalls;
}

void ccGLDeleteTexture(GLuint textureId)
{
    // Clears every unit holding the name, since one texture may be bound on several units.
    for (long& bound : state.boundTextures) {
        if (bound == static_cast<long>(textureId))
            bound = -1;
    }
    glDeleteTextures(1, &textureId);
    ++glCalls;
}

void ccGLBindVAO(GLuint vaoId)
{
    // Without support, neither GL nor the record is touched.
    if (!Configuration::getInstance()->supportsShareableVAO())
        return;
    if (state.boundVAO != vaoId) {
        state.boundVAO = vaoId;
        glExtensions().bindVertexArray(vaoId);
        ++glCalls;
    }
}

void ccGLEnableVertexAttribs(std::uint32_t flags)
{
    // Enabled arrays belong to the bound vertex array object, and the record describes object 0,
    // so that one is bound first.
    ccGLBindVAO(0);
    // For example, with 0b011 recorded and flags 0b101, array 1 is disabled and array 2 enabled:
    // two GL calls, while array 0 is skipped.
    for (int i = 0; i < kMaxVertexAttribs; ++i) {
        const std::uint32_t bit = 1u << i;
        const bool wanted = (flags & bit) != 0;
        if (wanted == ((state.enabledAttributes & bit) != 0))
            continue;
        if (wanted)
            glEnableVertexAttribArray(static_cast<GLuint>(i));
        else
            glDisableVertexAttribArray(static_cast<GLuint>(i));
        ++glCalls;
    }
    // Only bits 0..15 are kept, matching the arrays the loop visited.
    state.enabledAttributes = flags & 0xFFFFu;
}

void ccGLSetVertexAttribArrayEnabled(GLuint index, bool enabled)
{
    ccGLBindVAO(0);
    if (enabled)
        glEnableVertexAttribArray(index);
    else
        glDisableVertexAttribArray(index);
    ++glCalls;
    // Indices from 16 up still reach GL but leave the record unchanged.
    if (index >= static_cast<GLuint>(kMaxVertexAttribs))
        return;
    const std::uint32_t bit = 1u << index;
    state.enabledAttributes = enabled ? (state.enabledAttributes | bit) : (state.enabledAttributes & ~bit);
}

void ccGLProjectionChanged() { }

} // namespace calyx
