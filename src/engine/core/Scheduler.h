#pragma once

#include "engine/base/ObjectArray.h"
#include "engine/base/Ref.h"
#include "engine/base/Vector.h"

#include <atomic>
#include <climits>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace calyx {

class Scheduler;

// A member function of a target, called by a timer with the elapsed time.
// Members of subclasses are passed as static_cast<SEL_SCHEDULE>(&Class::member).
using SEL_SCHEDULE = void (Ref::*)(float);

// The repeat count meaning "forever".
constexpr unsigned int kRepeatForever = 0xFFFFFFFEu;

// The priority of the action manager's per-frame update: before every other.
constexpr int kPriorityActionManager = INT_MIN;

// One scheduled callback with an interval, a repeat count and an optional first
// delay. Owned by the scheduler's timer array for its target.
class Timer : public Ref {
public:
    ~Timer() override = default;

    // Called by the timer's tick when it fires, with the elapsed time.
    virtual void trigger() = 0;
    // Removes the timer from its scheduler (which may release it).
    virtual void cancel() = 0;

    void setupTimerWithInterval(float seconds, unsigned int repeat, float delay);

    // The timer's tick. The first tick after scheduling only starts the clock;
    // after that the timer fires once the delay (first) or interval has
    // accumulated, and cancels itself after repeat + 1 firings. Time is summed
    // in double precision and compared within the clock's resolution, so an
    // interval of a whole number of frames fires on that frame.
    void update(float dt);

    // The frame clock's resolution: an interval reached to within it counts
    // as reached.
    static constexpr double kClockResolution = 1e-6;

    float getInterval() const { return _interval; }
    void setInterval(float interval) { _interval = interval; }
    float getElapsed() const { return static_cast<float>(_elapsed); }
    unsigned int getTimesExecuted() const { return _timesExecuted; }
    unsigned int getRepeat() const { return _repeat; }
    float getDelay() const { return _delay; }
    bool isRunForever() const { return _runForever; }

protected:
    Timer() = default;

    Scheduler* _scheduler = nullptr; // not retained
    double _elapsed = -1.0; // -1: not started
    bool _runForever = false;
    bool _useDelay = false;
    unsigned int _timesExecuted = 0;
    unsigned int _repeat = 0;
    float _delay = 0.0f;
    float _interval = 0.0f;
};

// A timer that calls a member function of a Ref target.
class TimerTargetSelector : public Timer {
public:
    TimerTargetSelector() = default;

    // Answers true. The target is not retained.
    bool initWithSelector(
        Scheduler* scheduler, SEL_SCHEDULE selector, Ref* target, float seconds, unsigned int repeat, float delay);

    SEL_SCHEDULE getSelector() const { return _selector; }
    Ref* getTarget() const { return _target; }

    void trigger() override;
    void cancel() override;

private:
    Ref* _target = nullptr;
    SEL_SCHEDULE _selector = nullptr;
};

// Calls code at the right time on the main thread: per-frame updates (one per
// target, by ascending priority), timers (any number per target, one per
// selector) and functions queued by other threads. The director ticks it once
// per drawn frame. Targets are never retained: a target removes its callbacks
// before it is destroyed.
//
// Every member runs on the main thread except performFunctionInCalyxThread.
class Scheduler : public Ref {
public:
    Scheduler();
    // Unschedules everything; queued functions are dropped without running.
    ~Scheduler() override;

    float getTimeScale() const { return _timeScale; }
    // Multiplies the time handed to updates and timers (1 is real time, 0
    // stops the clock). A negative scale runs the clock backwards: updates
    // get negative times, actions run back towards their start (and rest
    // there), and timers do not fire while their clocks count back; once
    // the scale is positive again a timer first makes up the time it lost.
    // A scale that is not a finite number (NaN, an infinity, or a double too
    // large for a float) is refused with a log line and the old one kept:
    // it would leave every timer's clock at NaN.
    void setTimeScale(float timeScale);

    // The tick: per-frame updates (negative, zero, then positive priorities),
    // then timers, then deferred removals, then the queued functions.
    void update(float dt);

    // Adds a timer calling selector on target every interval seconds, repeat + 1
    // times in all (kRepeatForever: forever), the first firing after delay when
    // delay > 0. When the target already has a timer for the selector, only its
    // interval changes. `paused` applies only when the target has no timers yet.
    // An interval or delay that is not a finite number is refused
    // (acceptsTimerTimes): nothing is added and a timer the target has keeps
    // its interval.
    void schedule(SEL_SCHEDULE selector, Ref* target, float interval, unsigned int repeat, float delay, bool paused);
    // The same, repeating forever with no delay.
    void schedule(SEL_SCHEDULE selector, Ref* target, float interval, bool paused);

    // Whether an interval and a delay can serve a timer: both finite numbers
    // (a NaN clock never fires, an infinite one never again). A refusal is
    // logged, naming the values. For callers that must decide before they
    // schedule (the script natives make a wrapper for the timer first).
    static bool acceptsTimerTimes(float interval, float delay);

    // Registers the target's update(dt) as its per-frame update.
    template <class T> void scheduleUpdate(T* target, int priority, bool paused)
    {
        schedulePerFrame([target](float dt) { target->update(dt); }, target, priority, paused);
    }

    // Registers a per-frame callback for the target (one per target; a second
    // call replaces the first). Lower priorities run first; equal priorities run
    // in registration order. During a tick a priority change is ignored and only
    // the paused flag is updated.
    void schedulePerFrame(const std::function<void(float)>& callback, void* target, int priority, bool paused);

    // Removes the target's timer for the selector. Null arguments do nothing.
    void unschedule(SEL_SCHEDULE selector, Ref* target);
    // Removes the target's per-frame update (during a tick: from the next call on).
    void unscheduleUpdate(void* target);
    // Removes every timer and the per-frame update of the target.
    void unscheduleAllForTarget(void* target);
    // Removes every timer and every per-frame update.
    void unscheduleAllCallbacks();
    // Removes every timer and the per-frame updates whose priority is at least min.
    void unscheduleAllCallbacksWithMinPriority(int minPriority);

    // Whether the target has a timer with that key. Only keyed timers carry a
    // key, and timers here are selector timers: always false.
    bool isScheduled(const std::string& key, void* target) const;

    // Pause and resume affect both the target's timers and its per-frame update.
    void pauseTarget(void* target);
    void resumeTarget(void* target);
    // The timers' paused flag when the target has timers, else that of its
    // per-frame update, else false.
    bool isTargetPaused(void* target) const;

    // Queues a function to run on the main thread at the end of the next tick.
    // Any thread may call it.
    void performFunctionInCalyxThread(const std::function<void()>& function);

    // Introspection for tools and tests.
    size_t getTimerCount(void* target) const;
    bool hasPerFrameUpdate(void* target) const;

private:
    struct UpdateListEntry {
        UpdateListEntry* prev = nullptr;
        UpdateListEntry* next = nullptr;
        std::function<void(float)> callback;
        void* target = nullptr;
        int priority = 0;
        bool paused = false;
        bool markedForDeletion = false;
    };

    struct UpdateHashEntry {
        UpdateListEntry** list = nullptr; // head of the list that holds entry
        UpdateListEntry* entry = nullptr;
        void* target = nullptr;
    };

    struct TimerHashEntry {
        ObjectArray* timers = nullptr; // retains its timers
        void* target = nullptr;
        int timerIndex = 0;
        Timer* currentTimer = nullptr;
        bool currentTimerSalvaged = false;
        bool paused = false;
        // Insertion order of the timer table.
        TimerHashEntry* prev = nullptr;
        TimerHashEntry* next = nullptr;
    };

    static void listAppend(UpdateListEntry*& head, UpdateListEntry* entry);
    static void listInsertBefore(UpdateListEntry*& head, UpdateListEntry* before, UpdateListEntry* entry);
    static void listRemove(UpdateListEntry*& head, UpdateListEntry* entry);

    void priorityIn(
        UpdateListEntry*& list, const std::function<void(float)>& callback, void* target, int priority, bool paused);
    void appendIn(UpdateListEntry*& list, const std::function<void(float)>& callback, void* target, bool paused);
    void removeUpdateFromHash(UpdateListEntry* entry);
    void removeTimerEntry(TimerHashEntry* element);
    TimerHashEntry* findTimerEntry(void* target) const;
    void purgeMarkedIn(UpdateListEntry*& list);
    void runQueuedFunctions();

    float _timeScale = 1.0f;
    UpdateListEntry* _updatesNegList = nullptr;
    UpdateListEntry* _updates0List = nullptr;
    UpdateListEntry* _updatesPosList = nullptr;
    std::unordered_map<void*, UpdateHashEntry*> _hashForUpdates;
    std::unordered_map<void*, TimerHashEntry*> _hashForTimers;
    TimerHashEntry* _timersHead = nullptr; // insertion order
    TimerHashEntry* _timersTail = nullptr;
    TimerHashEntry* _currentTarget = nullptr;
    bool _currentTargetSalvaged = false;
    bool _updateHashLocked = false;

    // Script-side entries: nothing adds to them here; emptied with the callbacks.
    Vector<Ref*> _scriptHandlerEntries;

    std::vector<std::function<void()>> _functionsToPerform;
    std::vector<std::function<void()>> _functionsRunning; // kept for its capacity
    std::atomic<bool> _hasFunctionsToPerform { false };
    std::mutex _performMutex;
};

} // namespace calyx
