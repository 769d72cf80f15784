#pragma once

#include <GLES2/gl2.h>
#include <cstdint>

namespace calyx {

// The process-wide record of the GL state the engine changes most often. Each
// function issues its GL call only when the requested state differs from the
// recorded one, so all engine drawing must change these states through here.
// Main thread only (the thread that owns the GL context).

// Forgets every recorded state (the next request always reaches GL) and resets
// the director's matrix stacks. The active texture unit keeps its record.
void ccGLInvalidateStateCache();

void ccGLUseProgram(GLuint program);
// Deletes the program; when it was current the record forgets it.
void ccGLDeleteProgram(GLuint program);

// The blend pair; (GL_ONE, GL_ZERO) turns blending off instead.
void ccGLBlendFunc(GLenum sfactor, GLenum dfactor);
// Applies a blend pair without consulting the record.
void ccGLApplyBlending(GLenum sfactor, GLenum dfactor);

// Binds a 2D texture on unit 0.
void ccGLBindTexture2D(GLuint textureId);
// Binds a 2D texture on unit 0..15; other units are refused with a log line.
void ccGLBindTexture2DN(GLuint textureUnit, GLuint textureId);
// Deletes the texture and forgets it on every unit it was bound to.
void ccGLDeleteTexture(GLuint textureId);

// Binds a vertex array object; does nothing at all unless the configuration
// reports shareable vertex array objects.
void ccGLBindVAO(GLuint vaoId);

// Vertex attribute arrays 0..15 enabled exactly where `flags` has a bit set.
// Unbinds any vertex array object first.
void ccGLEnableVertexAttribs(std::uint32_t flags);

// Tells the cache that array `index` was enabled or disabled by a direct GL
// call (the scripts' GL functions), so that the next ccGLEnableVertexAttribs
// turns it off again where the engine wants it off.
void ccGLVertexAttribArrayChanged(GLuint index, bool enabled);

// Called when the projection changes; nothing is cached for it.
void ccGLProjectionChanged();

// GL calls issued so far by the state cache, the programs' uniform uploads and
// the renderer (not every GL call of the engine): a figure for benchmarks.
std::uint64_t ccGLCallCount();
// Adds to that figure; for the engine's own GL paths.
void ccGLCountCalls(std::uint32_t calls);

// Vertex attribute indices fixed in every shader program, and their flag bits.
enum : GLuint {
    kVertexAttribPosition = 0,
    kVertexAttribColor = 1,
    kVertexAttribTexCoord = 2,
    kVertexAttribTexCoord1 = 3,
    kVertexAttribTexCoord2 = 4,
    kVertexAttribTexCoord3 = 5,
    kVertexAttribNormal = 6,
};
enum : std::uint32_t {
    kVertexAttribFlagNone = 0,
    kVertexAttribFlagPosition = 1 << 0,
    kVertexAttribFlagColor = 1 << 1,
    kVertexAttribFlagTexCoord = 1 << 2,
    kVertexAttribFlagPosColorTex = kVertexAttribFlagPosition | kVertexAttribFlagColor | kVertexAttribFlagTexCoord,
};

} // namespace calyx
