#pragma once

namespace calyx {

class Label;

// The three steps with which a label that has a font atlas turns its UTF-16
// text into letter positions. Placement works in pixels and stores points.
class LabelLayout {
public:
    // False for an empty text.
    static bool placeLetters(Label* label);
    // Inserts newlines into the label's UTF-16 text where lines exceed the
    // maximum line width; drops units that placement did not reach.
    static bool breakLines(Label* label);
    // Shifts each line for the horizontal alignment inside the content width
    // (widened to the label width).
    static bool alignLines(Label* label);
};

} // namespace calyx
