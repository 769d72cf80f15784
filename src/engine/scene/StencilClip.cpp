/*
 * Implements nested stencil clipping and the scissor save and restore, using raw GL calls. A
 * StencilClipLevel calls begin before its stencil shape draws, afterShape once the shape is drawn,
 * and end after the clipped content. Each begin takes the next stencil bit from the shared s_layer
 * counter and end gives it back, so the calls must nest like brackets. enterTarget and leaveTarget
 * swap that counter and the current target around drawing into an off-screen frame buffer.
 * ScissorClipState keeps the scissor test and box across one nested scissor clip.
 */
#include "engine/scene/StencilClip.h"

#include "engine/core/Director.h"
#include "engine/rendering/GLProgram.h"
#include "engine/rendering/GLProgramCache.h"
#include "engine/rendering/GLStateCache.h"
#include "engine/rendering/Renderer.h"

namespace calyx {

// -1 means no level is being drawn, so the first begin takes bit 0.
int StencilClipLevel::s_layer = -1;
StencilTarget* StencilClipLevel::s_target = nullptr;

void StencilClipLevel::begin(bool inverted)
{
    // The stencil buffer is asked for before any stencil state is read or written, so the saved
    // state and the marking that follow apply to it.
    if (s_target != nullptr)
        s_target->provideStencil();
    // Layer 0 gives mask 1 and layer mask 1. Layer 2 gives mask 4 and layer mask 4 | 3 = 7, which
    // are bit 2 and the bits of the two enclosing levels.
    ++s_layer;
    const GLuint mask = s_layer >= 0 && s_layer < 32 ? (1u << s_layer) : 0u;
    // With no bit left (layer 32 and above) this is every bit.
    _layerMask = static_cast<GLint>(mask | (mask - 1u));

    // Everything end restores is read here, before any of it is changed below.
    _stencilEnabled = glIsEnabled(GL_STENCIL_TEST);
    GLint value = 0;
    glGetIntegerv(GL_STENCIL_WRITEMASK, &value);
    _writeMask = static_cast<GLuint>(value);
    glGetIntegerv(GL_STENCIL_FUNC, &value);
    _func = static_cast<GLenum>(value);
    glGetIntegerv(GL_STENCIL_REF, &_ref);
    glGetIntegerv(GL_STENCIL_VALUE_MASK, &value);
    _valueMask = static_cast<GLuint>(value);
    glGetIntegerv(GL_STENCIL_FAIL, &value);
    _fail = static_cast<GLenum>(value);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_FAIL, &value);
    _passDepthFail = static_cast<GLenum>(value);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &value);
    _passDepthPass = static_cast<GLenum>(value);

    glEnable(GL_STENCIL_TEST);
    // Only this level's bit is writable, so marking it leaves the bits of the enclosing levels
    // untouched.
    glStencilMask(mask);

    glGetBooleanv(GL_DEPTH_WRITEMASK, &_depthWriteMask);
    // The stencil shape writes no depth, so it cannot hide what the clipped content draws later.
    glDepthMask(GL_FALSE);
    // Marking the bit draws no colour. The stencil function already fails
    // every pixel, but a frame buffer without a stencil buffer passes every
    // stencil test, and the full-viewport quad would paint it white.
    glGetBooleanv(GL_COLOR_WRITEMASK, _colorWriteMask);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);

    // Every pixel fails the test, so the operation on failure writes the
    // layer bit: 0 everywhere (1 when inverted).
    glStencilFunc(GL_NEVER, static_cast<GLint>(mask), mask);
    glStencilOp(inverted ? GL_REPLACE : GL_ZERO, GL_KEEP, GL_KEEP);
    // The quad goes through the same stencil operations as the shape, so only this level's bit
    // changes across the viewport.
    drawFullScreenQuad();

    // The shape's own pixels then set it to 1 (0 when inverted), drawing no colour.
    glStencilFunc(GL_NEVER, static_cast<GLint>(mask), mask);
    glStencilOp(inverted ? GL_ZERO : GL_REPLACE, GL_KEEP, GL_KEEP);
}

void StencilClipLevel::afterShape()
{
    // The depth and colour masks come back here, not in end, so a level that skips afterShape
    // keeps writing neither.
    glDepthMask(_depthWriteMask);
    glColorMask(_colorWriteMask[0], _colorWriteMask[1], _colorWriteMask[2], _colorWriteMask[3]);
    // A pixel passes only when every bit from 0 up to this layer is 1. With layer mask 3, a pixel
    // whose bit 1 is clear fails even if the enclosing bit 0 is set. When inverted, the passing
    // pixels are the ones outside the shape.
    glStencilFunc(GL_EQUAL, _layerMask, static_cast<GLuint>(_layerMask));
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

void StencilClipLevel::end()
{
    glStencilFunc(_func, _ref, _valueMask);
    glStencilOp(_fail, _passDepthFail, _passDepthPass);
    glStencilMask(_writeMask);
    if (!_stencilEnabled)
        glDisable(GL_STENCIL_TEST);
    // This balances the increment in begin, so the next sibling level reuses the same bit.
    --s_layer;
}

StencilClipLevel::TargetContext StencilClipLevel::enterTarget(StencilTarget* target)
{
    TargetContext saved;
    saved.target = s_target;
    saved.layer = s_layer;
    saved.stencilTest = glIsEnabled(GL_STENCIL_TEST);
    glGetIntegerv(GL_STENCIL_WRITEMASK, &saved.writeMask);
    glGetBooleanv(GL_COLOR_WRITEMASK, saved.colorWriteMask);
    s_target = target;
    // Levels drawn inside the target start again at bit 0, whatever depth the enclosing target had
    // reached.
    s_layer = -1;
    if (saved.stencilTest)
        glDisable(GL_STENCIL_TEST);
    // Every bit becomes writable, so clearing the target's stencil is not limited by an enclosing
    // level's write mask.
    glStencilMask(~0u);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    return saved;
}

void StencilClipLevel::leaveTarget(const TargetContext& saved)
{
    // Only the test, the write mask and the colour mask are put back. The stencil function and
    // operations are left as they are.
    s_target = saved.target;
    s_layer = saved.layer;
    if (saved.stencilTest)
        glEnable(GL_STENCIL_TEST);
    glStencilMask(static_cast<GLuint>(saved.writeMask));
    glColorMask(saved.colorWriteMask[0], saved.colorWriteMask[1], saved.colorWriteMask[2], saved.colorWriteMask[3]);
}

void StencilClipLevel::drawFullScreenQuad()
{
    Director* director = Director::getInstance();
    // With identity model-view and projection matrices, the corners from -1 to 1 below are
    // clip-space coordinates that cover the whole viewport. Both matrices are pushed so that the
    // pops at the end restore the caller's matrices.
    director->pushMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
    director->loadIdentityMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
    director->pushMatrix(MatrixStackType::MATRIX_STACK_PROJECTION);
    director->loadIdentityMatrix(MatrixStackType::MATRIX_STACK_PROJECTION);

    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_U_COLOR);
    if (program != nullptr) {
        const GLfloat vertices[] = { -1.0f, -1.0f, 1.0f, -1.0f, 1.0f, 1.0f, -1.0f, 1.0f };
        const GLfloat color[] = { 1.0f, 1.0f, 1.0f, 1.0f };
        const GLint colorLocation = program->getUniformLocationForName("u_color");
        program->use();
        program->setUniformsForBuiltins();
        program->setUniformLocationWith4fv(colorLocation, color, 1);

        // The corners come from client memory, so no array object or buffer may be bound.
        ccGLBindVAO(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        ccGLEnableVertexAttribs(kVertexAttribFlagPosition);
        glVertexAttribPointer(kVertexAttribPosition, 2, GL_FLOAT, GL_FALSE, 0, vertices);
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);

        // The draw is added to the renderer's batch and vertex counts like any other draw.
        if (Renderer* renderer = director->getRenderer()) {
            renderer->addDrawnBatches(1);
            renderer->addDrawnVertices(4);
        }
    }

    director->popMatrix(MatrixStackType::MATRIX_STACK_PROJECTION);
    director->popMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
}

void ScissorClipState::save()
{
    _enabled = glIsEnabled(GL_SCISSOR_TEST);
    glGetIntegerv(GL_SCISSOR_BOX, _box);
    // The test is turned on but the box is not set. The caller sets the new rectangle after save.
    glEnable(GL_SCISSOR_TEST);
}

void ScissorClipState::restore()
{
    glScissor(_box[0], _box[1], _box[2], _box[3]);
    // The test is turned off only when it was off before save, so an enclosing scissor clip keeps
    // its test.
    if (!_enabled)
        glDisable(GL_SCISSOR_TEST);
}

} // namespace calyx
