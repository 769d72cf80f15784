#pragma once

#include "engine/math/Types.h"

namespace calyx {

class GLProgram;

// Shared state of the immediate-mode drawing primitives: the shader program
// they draw with (retained; none until the primitives are first used), whether
// they are initialised, and the current draw colour (white at start-up).
// Main thread only.

// Releases the program when there is one and marks the primitives
// uninitialised; the director's tear-down calls it. Safe to call repeatedly.
void releaseDrawingPrimitives();

// Retains the program the primitives draw with (null forgets it) and marks
// them initialised; the previous program is released.
void setDrawingPrimitivesProgram(GLProgram* program);
GLProgram* getDrawingPrimitivesProgram();
bool isDrawingPrimitivesInitialized();

void setDrawingPrimitivesColor(const Color4F& color);
const Color4F& getDrawingPrimitivesColor();

} // namespace calyx
