#pragma once

#include "engine/widgets/Layout.h"

namespace calyx::ui {

// Layouts that start with a fixed type: children side by side (HBox),
// stacked (VBox) or aligned by name (RelativeBox). The type may still be
// changed later; a clone is a plain Layout carrying the box's settings.
class HBox : public Layout {
public:
    static HBox* create();
    static HBox* create(const Size& size);
    bool init() override;
    virtual bool initWithSize(const Size& size);
};

class VBox : public Layout {
public:
    static VBox* create();
    static VBox* create(const Size& size);
    bool init() override;
    virtual bool initWithSize(const Size& size);
};

class RelativeBox : public Layout {
public:
    static RelativeBox* create();
    static RelativeBox* create(const Size& size);
    bool init() override;
    virtual bool initWithSize(const Size& size);
};

} // namespace calyx::ui
