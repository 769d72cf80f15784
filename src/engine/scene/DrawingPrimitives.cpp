/*
 * Keeps the immediate-mode primitives' program, initialised flag and draw colour in file-local
 * statics behind plain accessor functions.
 */
#include "engine/scene/DrawingPrimitives.h"

#include "engine/rendering/GLProgram.h"

namespace calyx {

namespace {

GLProgram* s_program = nullptr;
bool s_initialized = false;
Color4F s_color { 1.0f, 1.0f, 1.0f, 1.0f };

} // namespace

void releaseDrawingPrimitives()
{
    if (s_program != nullptr) {
        s_program->release();
        s_program = nullptr;
    }
    s_initialized = false;
}

void setDrawingPrimitivesProgram(GLProgram* program)
{
    setRetained(s_program, program);
    // Setting null also clears the flag, so "initialised" always means a program is held.
    s_initialized = program != nullptr;
}

GLProgram* getDrawingPrimitivesProgram()
{
    return s_program;
}

bool isDrawingPrimitivesInitialized()
{
    return s_initialized;
}

void setDrawingPrimitivesColor(const Color4F& color)
{
    s_color = color;
}

const Color4F& getDrawingPrimitivesColor()
{
    return s_color;
}

} // namespace calyx
