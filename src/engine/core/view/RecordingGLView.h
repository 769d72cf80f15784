#pragma once

#include "engine/core/view/HeadlessGLView.h"

#include <cstdint>
#include <string>
#include <vector>

namespace calyx {

// A headless view over its caller's surface that keeps what is asked of it,
// for checks on what the director, the text fields and the platform glue ask
// of the view: the frames presented, the event polls, the end, the text
// keyboard's state and the touches handed in. Touches are kept, not
// dispatched: nothing reaches the director's dispatcher or the shared touch
// table through this view. Main thread only.
class RecordingGLView : public HeadlessGLView {
public:
    // One touch as an entry point received it: phase 'b' (began), 'm'
    // (moved), 'e' (ended) or 'c' (cancelled), the platform id and the
    // position in pixels of the platform view.
    struct Touch {
        char phase;
        intptr_t id;
        float x, y;
    };

    // A view of width x height points; answers it autoreleased.
    static RecordingGLView* create(float width, float height);

    // Where the presents, polls and the end are also written, in the order
    // they come, as "swap", "poll" and "view end" (for logs that interleave
    // them with other calls); null writes nowhere.
    void setLog(std::vector<std::string>* log) { _log = log; }

    void end() override;
    void swapBuffers() override;
    void pollEvents() override;
    void setIMEKeyboardState(bool open) override { _keyboardShown = open; }
    void handleTouchesBegin(int num, const intptr_t ids[], const float xs[], const float ys[]) override;
    void handleTouchesMove(int num, const intptr_t ids[], const float xs[], const float ys[]) override;
    void handleTouchesEnd(int num, const intptr_t ids[], const float xs[], const float ys[]) override;
    void handleTouchesCancel(int num, const intptr_t ids[], const float xs[], const float ys[]) override;

    int swapCount() const { return _swaps; }
    int pollCount() const { return _polls; }
    int endCount() const { return _ends; }
    // The state the text keyboard was last set to; false at first.
    bool keyboardShown() const { return _keyboardShown; }
    // Every touch received, in order.
    const std::vector<Touch>& touches() const { return _touches; }
    void clearTouches() { _touches.clear(); }

private:
    RecordingGLView() = default;
    void note(const char* call);
    void keep(char phase, int num, const intptr_t ids[], const float xs[], const float ys[]);

    std::vector<std::string>* _log = nullptr;
    int _swaps = 0;
    int _polls = 0;
    int _ends = 0;
    bool _keyboardShown = false;
    std::vector<Touch> _touches;
};

} // namespace calyx
