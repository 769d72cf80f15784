/*
 * Runs each list of window signals through a LifecycleTracker and checks the host events it
 * reports. feed gives every sequence a fresh tracker, so no state carries from one case into the
 * next. The table covers start-up, a focus round trip, minimising, hiding, focus gained while
 * hidden and repeated close requests.
 */
#include "engine/platform/device/LifecycleTracker.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using calyx::platform::HostEvent;
using calyx::platform::LifecycleTracker;
using calyx::platform::WindowSignal;

std::vector<HostEvent> feed(const std::vector<WindowSignal>& signals)
{
    // A new tracker per call: the start-up case expects no events from Shown and FocusGained, and
    // that holds only from the tracker's initial state.
    LifecycleTracker tracker;
    std::vector<HostEvent> events;
    for (WindowSignal signal : signals)
        tracker.handle(signal, events);
    return events;
}

TEST(LifecycleTracker, ReportsChangesInThePhoneOrder)
{
    using S = WindowSignal;
    using E = HostEvent;
    struct Case {
        const char* name;
        std::vector<S> signals;
        std::vector<E> events;
    };
    // Minimised and hidden together report a single background and foreground pair, and a second
    // CloseRequested adds no second Quit.
    const Case cases[] = {
        { "start-up shows and focuses an active window", { S::Shown, S::FocusGained }, {} },
        { "focus round trip", { S::FocusLost, S::FocusGained }, { E::WillResignActive, E::DidBecomeActive } },
        { "minimise resigns first, restore waits for focus",
            { S::FocusLost, S::Minimized, S::Restored, S::FocusGained },
            { E::WillResignActive, E::DidEnterBackground, E::WillEnterForeground, E::DidBecomeActive } },
        { "hidden without a focus change", { S::Hidden, S::Shown },
            { E::WillResignActive, E::DidEnterBackground, E::WillEnterForeground, E::DidBecomeActive } },
        { "hidden and minimised count once", { S::Minimized, S::Hidden, S::Restored, S::Shown },
            { E::WillResignActive, E::DidEnterBackground, E::WillEnterForeground, E::DidBecomeActive } },
        { "focus while hidden stays in the background", { S::FocusLost, S::Hidden, S::FocusGained },
            { E::WillResignActive, E::DidEnterBackground } },
        { "close and quit end once", { S::CloseRequested, S::CloseRequested }, { E::Quit } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(feed(c.signals), c.events) << c.name;
}

} // namespace
