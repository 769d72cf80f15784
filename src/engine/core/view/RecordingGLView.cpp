/*
 * Counts and logs presents, polls and ends, and stores each touch handed to an entry point instead
 * of passing it on to GLView. Because of this, the shared touch table and the dispatcher never see
 * these touches, and tests can read them back in order.
 */
#include "engine/core/view/RecordingGLView.h"

namespace calyx {

RecordingGLView* RecordingGLView::create(float width, float height)
{
    auto* view = new RecordingGLView();
    view->setFrameSize(width, height);
    view->autorelease();
    return view;
}

void RecordingGLView::end()
{
    ++_ends;
    note("view end");
}

void RecordingGLView::swapBuffers()
{
    ++_swaps;
    note("swap");
}

void RecordingGLView::pollEvents()
{
    ++_polls;
    note("poll");
}

void RecordingGLView::handleTouchesBegin(int num, const intptr_t ids[], const float xs[], const float ys[])
{
    keep('b', num, ids, xs, ys);
}

void RecordingGLView::handleTouchesMove(int num, const intptr_t ids[], const float xs[], const float ys[])
{
    keep('m', num, ids, xs, ys);
}

void RecordingGLView::handleTouchesEnd(int num, const intptr_t ids[], const float xs[], const float ys[])
{
    keep('e', num, ids, xs, ys);
}

void RecordingGLView::handleTouchesCancel(int num, const intptr_t ids[], const float xs[], const float ys[])
{
    keep('c', num, ids, xs, ys);
}

void RecordingGLView::note(const char* call)
{
    // The counters are kept even without a log; the log adds only the order of the calls.
    if (_log != nullptr)
        _log->push_back(call);
}

void RecordingGLView::keep(char phase, int num, const intptr_t ids[], const float xs[], const float ys[])
{
    // One entry per touch, with the raw pixel position, not converted to view coordinates.
    for (int i = 0; i < num; ++i)
        _touches.push_back({ phase, ids[i], xs[i], ys[i] });
}

} // namespace calyx
