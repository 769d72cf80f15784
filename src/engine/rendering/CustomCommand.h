#pragma once

#include <functional>

#include "engine/rendering/RenderCommand.h"

namespace calyx {

// Runs a callback at its place in the draw order, after the renderer has
// drawn everything batched before it. Nodes that issue their own GL calls
// bind their drawing member here.
class CustomCommand : public RenderCommand {
public:
    CustomCommand();

    // Stores the global Z order only.
    void init(float globalOrder);
    // Calls func when one is set.
    void execute();

    std::function<void()> func;
};

} // namespace calyx
