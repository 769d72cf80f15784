/*
 * Runs two kinds of callbacks on each tick. Per-frame updates live in three intrusive lists, for
 * negative, zero and positive priority, indexed by target in _hashForUpdates. Timers are grouped
 * per target in TimerHashEntry records, kept both in _hashForTimers and in a doubly linked list in
 * first-scheduled order. update runs the per-frame callbacks, then the timers, then purges
 * per-frame entries marked during the tick, then runs functions queued from other threads. While a
 * tick runs, _updateHashLocked, markedForDeletion and the salvaged flags defer removals, so the
 * walks never touch a freed entry.
 */
#include "engine/core/Scheduler.h"

#include "engine/base/Log.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

namespace calyx {

// ---- Timer ----

void Timer::setupTimerWithInterval(float seconds, unsigned int repeat, float delay)
{
    // -1 is the marker that update checks for: the first tick after setup only starts the clock
    // and triggers nothing.
    _elapsed = -1.0;
    _interval = seconds;
    _delay = delay;
    // A delay of zero or less means there is no delay phase at all.
    _useDelay = delay > 0.0f;
    _repeat = repeat;
    _runForever = repeat == kRepeatForever;
    _timesExecuted = 0;
}

namespace {

// Whether `elapsed` seconds reach `period`. Frame lengths come in whole
// microseconds that do not add up exactly in binary (16667 + 16667 + 16666 is
// a hair short of 0.05 once summed), so a period is reached within the
// clock's resolution.
bool reaches(double elapsed, float period)
{
    // The sum is kept as a double and the period widened to double, so the comparison happens at
    // double precision.
    return elapsed + Timer::kClockResolution >= static_cast<double>(period);
}

} // namespace

void Timer::update(float dt)
{
    // setupTimerWithInterval is the only place that stores -1.0, so this branch runs once per
    // setup.
    if (_elapsed == -1.0) {
        // The tick that follows scheduling only starts the clock.
        _elapsed = 0.0;
        _timesExecuted = 0;
        return;
    }

    _elapsed += dt;

    // Runs forever without a delay: each firing resets the clock and nothing is counted, so the
    // repeat check below is never reached.
    if (_runForever && !_useDelay) {
        if (reaches(_elapsed, _interval)) {
            trigger();
            // Resetting to 0 drops any overshoot. With an interval of 0.1 that fires at an elapsed
            // 0.12, the next firing needs a full 0.1 more, not 0.08.
            _elapsed = 0.0;
        }
        return;
    }

    if (_useDelay) {
        if (reaches(_elapsed, _delay)) {
            trigger();
            // After the delay firing, the overshoot is kept: an elapsed 0.55 with a delay of 0.5
            // leaves 0.05 toward the first interval. The max removes the small negative rest that
            // the tolerance in reaches allows.
            _elapsed = std::max(0.0, _elapsed - _delay);
            _timesExecuted += 1;
            // The delay firing counts as an execution, so it uses up one of the repeats.
            _useDelay = false;
        }
    } else if (reaches(_elapsed, _interval)) {
        trigger();
        _elapsed = 0.0;
        _timesExecuted += 1;
    }

    // With repeat 2, the firings bring _timesExecuted to 1, 2 and 3, and only 3 > 2 cancels, so
    // the timer fires three times; repeat 0 fires once. A forever timer with a delay goes through
    // the interval branch after its delay and never cancels.
    if (!_runForever && _timesExecuted > _repeat)
        cancel();
}

// ---- TimerTargetSelector ----

bool TimerTargetSelector::initWithSelector(
    Scheduler* scheduler, SEL_SCHEDULE selector, Ref* target, float seconds, unsigned int repeat, float delay)
{
    _scheduler = scheduler;
    _target = target;
    _selector = selector;
    setupTimerWithInterval(seconds, repeat, delay);
    return true;
}

void TimerTargetSelector::trigger()
{
    // trigger runs before update resets _elapsed, so the selector receives the seconds collected
    // since the last firing (or since the clock started), not the frame's dt.
    if (_target && _selector)
        (_target->*_selector)(static_cast<float>(_elapsed));
}

void TimerTargetSelector::cancel()
{
    // This goes through Scheduler::unschedule, which copes with a timer that is removed during its
    // own tick.
    if (_scheduler)
        _scheduler->unschedule(_selector, _target);
}

// ---- Scheduler: intrusive list helpers ----
// The head's prev link points at the last entry, so appending is O(1).

void Scheduler::listAppend(UpdateListEntry*& head, UpdateListEntry* entry)
{
    // Only the head's prev link wraps around; the last entry's next stays null, so forward walks
    // end on null.
    entry->next = nullptr;
    if (!head) {
        entry->prev = entry;
        head = entry;
        return;
    }
    UpdateListEntry* last = head->prev;
    entry->prev = last;
    last->next = entry;
    head->prev = entry;
}

void Scheduler::listInsertBefore(UpdateListEntry*& head, UpdateListEntry* before, UpdateListEntry* entry)
{
    if (!before) {
        listAppend(head, entry);
        return;
    }
    // A new head takes over the old head's prev, which keeps the link to the last entry.
    if (before == head) {
        entry->prev = head->prev;
        entry->next = head;
        head->prev = entry;
        head = entry;
        return;
    }
    // before is not the head here, so before->prev is a real predecessor whose next can be
    // rewritten.
    entry->prev = before->prev;
    entry->next = before;
    before->prev->next = entry;
    before->prev = entry;
}

void Scheduler::listRemove(UpdateListEntry*& head, UpdateListEntry* entry)
{
    // When the head is removed and has a successor, the successor takes over the head's prev (the
    // last entry) and becomes the head.
    if (entry == head) {
        if (entry->next) {
            entry->next->prev = entry->prev;
            head = entry->next;
        } else {
            head = nullptr;
        }
    } else {
        entry->prev->next = entry->next;
        // When the last entry is removed, the head's prev must move back to the new last entry.
        if (entry->next)
            entry->next->prev = entry->prev;
        else
            head->prev = entry->prev;
    }
    entry->prev = nullptr;
    entry->next = nullptr;
}

// ---- Scheduler ----

Scheduler::Scheduler()
{
    _hashForUpdates.max_load_factor(1.0f);
    _hashForTimers.max_load_factor(1.0f);
    _scriptHandlerEntries.reserve(20);
    _functionsToPerform.reserve(30);
    _functionsRunning.reserve(30);
}

Scheduler::~Scheduler()
{
    // Releases the timers and the per-frame entries along the same path as explicit unscheduling.
    unscheduleAllCallbacks();
}

Scheduler::TimerHashEntry* Scheduler::findTimerEntry(void* target) const
{
    auto it = _hashForTimers.find(target);
    return it == _hashForTimers.end() ? nullptr : it->second;
}

void Scheduler::schedule(SEL_SCHEDULE selector, Ref* target, float interval, bool paused)
{
    schedule(selector, target, interval, kRepeatForever, 0.0f, paused);
}

void Scheduler::schedule(
    SEL_SCHEDULE selector, Ref* target, float interval, unsigned int repeat, float delay, bool paused)
{
    // A null target or selector is refused before any state changes.
    if (!target || !selector) {
        logMessage("Scheduler: schedule needs a target and a selector");
        return;
    }
    if (!acceptsTimerTimes(interval, delay))
        return;

    // A target's first timer creates its entry at the tail, so update visits targets in the order
    // they were first scheduled. The paused argument only matters when the entry is created here.
    TimerHashEntry* element = findTimerEntry(target);
    if (!element) {
        ObjectArray* timers = objectArrayCreate(10);
        if (!timers)
            return;
        element = new TimerHashEntry();
        element->target = target;
        element->timers = timers;
        element->paused = paused;
        element->prev = _timersTail;
        if (_timersTail)
            _timersTail->next = element;
        else
            _timersHead = element;
        _timersTail = element;
        _hashForTimers.emplace(target, element);
    }

    // When the selector is already scheduled, only its interval changes; repeat, delay and paused
    // are ignored for it.
    for (int i = 0; i < element->timers->count; ++i) {
        auto* timer = static_cast<TimerTargetSelector*>(element->timers->items[i]);
        if (timer && timer->getSelector() == selector) {
            timer->setInterval(interval);
            return;
        }
    }

    // The nothrow allocation lets an out-of-memory case log and return instead of throwing.
    auto* timer = new (std::nothrow) TimerTargetSelector();
    if (!timer) {
        logMessage("Scheduler: out of memory for a timer");
        return;
    }
    timer->initWithSelector(this, selector, target, interval, repeat, delay);
    objectArrayAppendWithResize(element->timers, timer);
    timer->release(); // the array holds the one reference
}

bool Scheduler::acceptsTimerTimes(float interval, float delay)
{
    // NaN and infinities are refused; zero and negative values pass this check.
    if (std::isfinite(interval) && std::isfinite(delay))
        return true;
    logMessage("Scheduler: a timer's interval and delay must be finite numbers of seconds (interval %g, delay %g); "
               "refused, the target's timers are left as they were",
        static_cast<double>(interval), static_cast<double>(delay));
    return false;
}

void Scheduler::setTimeScale(float timeScale)
{
    // NaN and infinity are refused; zero and negative scales are accepted and multiply dt as
    // given.
    if (!std::isfinite(timeScale)) {
        logMessage("Scheduler: a time scale must be a finite number (%g); refused, the scale stays %g",
            static_cast<double>(timeScale), static_cast<double>(_timeScale));
        return;
    }
    _timeScale = timeScale;
}

void Scheduler::removeTimerEntry(TimerHashEntry* element)
{
    // Unlinks the entry from both the hash and the target list, fixing the list head or tail when
    // the entry sits at an end.
    objectArrayFree(element->timers);
    _hashForTimers.erase(element->target);
    if (element->prev)
        element->prev->next = element->next;
    else
        _timersHead = element->next;
    if (element->next)
        element->next->prev = element->prev;
    else
        _timersTail = element->prev;
    delete element;
}

void Scheduler::unschedule(SEL_SCHEDULE selector, Ref* target)
{
    if (!target || !selector)
        return;

    TimerHashEntry* element = findTimerEntry(target);
    if (!element)
        return;

    for (int i = 0; i < element->timers->count; ++i) {
        auto* timer = static_cast<TimerTargetSelector*>(element->timers->items[i]);
        if (!timer || timer->getSelector() != selector)
            continue;

        // The salvaged flag ensures only one extra reference is taken, even if the timer is
        // unscheduled more than once during its tick; update releases it afterward.
        if (timer == element->currentTimer && !element->currentTimerSalvaged) {
            // Its own tick is still on the stack: keep it alive until that returns.
            element->currentTimer->retain();
            element->currentTimerSalvaged = true;
        }

        objectArrayRemoveAt(element->timers, i, true);

        // The tick loop keeps its position this way. If the loop is at index 2 and timer 1 is
        // removed, timerIndex becomes 1, and the loop's increment brings it to 2, which is the
        // timer that used to sit at 3, so none is skipped.
        if (element->timerIndex >= i)
            element->timerIndex--;

        if (element->timers->count == 0) {
            // If the target's last timer goes during that target's own tick, the entry must
            // outlive the walk; update frees it after moving on to the next entry.
            if (_currentTarget == element)
                _currentTargetSalvaged = true;
            else
                removeTimerEntry(element);
        }
        // schedule updates an existing selector instead of adding a duplicate, so the first match
        // is the only one.
        return;
    }
}

void Scheduler::priorityIn(
    UpdateListEntry*& list, const std::function<void(float)>& callback, void* target, int priority, bool paused)
{
    auto* entry = new UpdateListEntry();
    entry->callback = callback;
    entry->target = target;
    entry->priority = priority;
    entry->paused = paused;

    // The new entry goes before the first entry of strictly greater priority, so equal priorities
    // keep scheduling order: given 1, 3, 3, a new 3 goes after both 3s.
    UpdateListEntry* before = nullptr;
    for (UpdateListEntry* e = list; e; e = e->next) {
        if (priority < e->priority) {
            before = e;
            break;
        }
    }
    listInsertBefore(list, before, entry);

    auto* hashElement = new UpdateHashEntry();
    // Storing the address of the list head lets removal unlink from the right one of the three
    // lists without searching them.
    hashElement->list = &list;
    hashElement->entry = entry;
    hashElement->target = target;
    // schedulePerFrame removes any earlier record first, so this target is never already in the
    // hash here.
    _hashForUpdates.emplace(target, hashElement);
}

void Scheduler::appendIn(UpdateListEntry*& list, const std::function<void(float)>& callback, void* target, bool paused)
{
    auto* entry = new UpdateListEntry();
    entry->callback = callback;
    entry->target = target;
    entry->paused = paused;
    // Priority-0 entries need no search; appending keeps them in scheduling order.
    listAppend(list, entry);

    auto* hashElement = new UpdateHashEntry();
    hashElement->list = &list;
    hashElement->entry = entry;
    hashElement->target = target;
    _hashForUpdates.emplace(target, hashElement);
}

void Scheduler::schedulePerFrame(const std::function<void(float)>& callback, void* target, int priority, bool paused)
{
    if (!target) {
        logMessage("Scheduler: a per-frame update needs a target");
        return;
    }

    auto it = _hashForUpdates.find(target);
    if (it != _hashForUpdates.end()) {
        UpdateListEntry* entry = it->second->entry;
        // The stored callback is kept in both cases and the new one goes unused. During a tick a
        // changed priority is also ignored: the entry stays at its old priority, unmarked and with
        // the new paused flag.
        if (entry->priority == priority || _updateHashLocked) {
            // The list walk of a running tick must not see its entries move.
            entry->markedForDeletion = false;
            entry->paused = paused;
            return;
        }
        // Outside a tick, unscheduleUpdate removes the record at once, so the target can be
        // inserted again at its new priority.
        unscheduleUpdate(target);
    }

    if (priority == 0)
        appendIn(_updates0List, callback, target, paused);
    else if (priority < 0)
        priorityIn(_updatesNegList, callback, target, priority, paused);
    else
        priorityIn(_updatesPosList, callback, target, priority, paused);
}

void Scheduler::removeUpdateFromHash(UpdateListEntry* entry)
{
    auto it = _hashForUpdates.find(entry->target);
    if (it == _hashForUpdates.end())
        return;
    UpdateHashEntry* element = it->second;
    // Unlinks the entry, then frees both the list entry and its hash record, which owns the only
    // link to it.
    listRemove(*element->list, element->entry);
    delete element->entry;
    _hashForUpdates.erase(it);
    delete element;
}

void Scheduler::unscheduleUpdate(void* target)
{
    if (!target)
        return;
    auto it = _hashForUpdates.find(target);
    if (it == _hashForUpdates.end())
        return;
    // During a tick the entry is only marked: update skips marked entries and purgeMarkedIn frees
    // them after the walk.
    if (_updateHashLocked)
        it->second->entry->markedForDeletion = true;
    else
        removeUpdateFromHash(it->second->entry);
}

void Scheduler::unscheduleAllForTarget(void* target)
{
    if (!target)
        return;

    TimerHashEntry* element = findTimerEntry(target);
    if (element) {
        // This is the same salvage as in unschedule, applied only when the running timer still
        // belongs to this target and has not been salvaged yet.
        if (element->currentTimer && objectArrayContains(element->timers, element->currentTimer)
            && !element->currentTimerSalvaged) {
            element->currentTimer->retain();
            element->currentTimerSalvaged = true;
        }
        objectArrayRemoveAll(element->timers);

        // As in unschedule, the entry of the target being ticked survives until update has moved
        // past it.
        if (_currentTarget == element)
            _currentTargetSalvaged = true;
        else
            removeTimerEntry(element);
    }

    // The target's per-frame update is removed as well, or marked during a tick.
    unscheduleUpdate(target);
}

void Scheduler::unscheduleAllCallbacks()
{
    unscheduleAllCallbacksWithMinPriority(INT_MIN);
}

void Scheduler::unscheduleAllCallbacksWithMinPriority(int minPriority)
{
    for (TimerHashEntry* element = _timersHead; element;) {
        // The successor is read first, because unscheduleAllForTarget may delete this entry.
        TimerHashEntry* next = element->next;
        unscheduleAllForTarget(element->target);
        element = next;
    }

    // Entries are only marked during a tick and removed at once otherwise, so
    // the successor is taken before each call.
    if (minPriority < 0) {
        // The negative list is only walked when minPriority is negative. With -5, entries from -5
        // to -1 go and any below -5 stay.
        for (UpdateListEntry* entry = _updatesNegList; entry;) {
            UpdateListEntry* next = entry->next;
            if (entry->priority >= minPriority)
                unscheduleUpdate(entry->target);
            entry = next;
        }
    }
    if (minPriority <= 0) {
        // Entries added through appendIn all share one priority, so the whole list either goes or
        // stays.
        for (UpdateListEntry* entry = _updates0List; entry;) {
            UpdateListEntry* next = entry->next;
            unscheduleUpdate(entry->target);
            entry = next;
        }
    }
    // With a minPriority of 2, entries at priority 1 stay and entries at 2 and above go.
    for (UpdateListEntry* entry = _updatesPosList; entry;) {
        UpdateListEntry* next = entry->next;
        if (entry->priority >= minPriority)
            unscheduleUpdate(entry->target);
        entry = next;
    }

    // Script handler entries are cleared whatever minPriority is.
    _scriptHandlerEntries.clear();
}

bool Scheduler::isScheduled(const std::string& key, void* target) const
{
    (void)key;
    (void)target;
    return false;
}

void Scheduler::pauseTarget(void* target)
{
    // Pausing reaches both the target's timer entry and its per-frame entry, if either exists.
    if (TimerHashEntry* element = findTimerEntry(target))
        element->paused = true;
    auto it = _hashForUpdates.find(target);
    if (it != _hashForUpdates.end())
        it->second->entry->paused = true;
}

void Scheduler::resumeTarget(void* target)
{
    if (TimerHashEntry* element = findTimerEntry(target))
        element->paused = false;
    auto it = _hashForUpdates.find(target);
    if (it != _hashForUpdates.end())
        it->second->entry->paused = false;
}

bool Scheduler::isTargetPaused(void* target) const
{
    // The timer entry's flag takes precedence; the per-frame flag is only consulted when the
    // target has no timers, and the two can differ through the paused arguments passed when
    // scheduling.
    if (TimerHashEntry* element = findTimerEntry(target))
        return element->paused;
    auto it = _hashForUpdates.find(target);
    if (it != _hashForUpdates.end())
        return it->second->entry->paused;
    return false;
}

size_t Scheduler::getTimerCount(void* target) const
{
    TimerHashEntry* element = findTimerEntry(target);
    return element ? static_cast<size_t>(element->timers->count) : 0;
}

bool Scheduler::hasPerFrameUpdate(void* target) const
{
    auto it = _hashForUpdates.find(target);
    // A marked entry counts as gone, even though its record stays until the tick ends.
    return it != _hashForUpdates.end() && !it->second->entry->markedForDeletion;
}

void Scheduler::performFunctionInCalyxThread(const std::function<void()>& function)
{
    // This is the only entry point here guarded by a lock: the mutex protects the queue, and the
    // atomic flag lets a tick skip locking when nothing is queued.
    std::lock_guard<std::mutex> lock(_performMutex);
    _functionsToPerform.push_back(function);
    _hasFunctionsToPerform.store(true, std::memory_order_release);
}

void Scheduler::purgeMarkedIn(UpdateListEntry*& list)
{
    for (UpdateListEntry* entry = list; entry;) {
        UpdateListEntry* next = entry->next;
        // removeUpdateFromHash frees the entry, which is why its successor was read first.
        if (entry->markedForDeletion)
            removeUpdateFromHash(entry);
        entry = next;
    }
}

void Scheduler::runQueuedFunctions()
{
    // The flag is set under the mutex after each append, so a false reading
    // can only miss a function that will be seen on the next tick.
    if (!_hasFunctionsToPerform.load(std::memory_order_acquire))
        return;
    {
        std::lock_guard<std::mutex> lock(_performMutex);
        // Swapping moves the queue out under the lock, so the functions run without holding it; a
        // function that queues another adds it for the next tick.
        _functionsRunning.swap(_functionsToPerform);
        _hasFunctionsToPerform.store(false, std::memory_order_release);
    }
    for (auto& function : _functionsRunning) {
        if (function)
            function();
    }
    // clear keeps the vector's capacity for the next swap.
    _functionsRunning.clear();
}

void Scheduler::update(float dt)
{
    // Until the end of the tick, unscheduleUpdate only marks entries and schedulePerFrame does not
    // move them.
    _updateHashLocked = true;

    // The scale affects both per-frame updates and timers: 0.5 turns a 16 ms frame into 8 ms for
    // all of them.
    if (_timeScale != 1.0f)
        dt *= _timeScale;

    // Per-frame updates: negative priorities, then 0, then positive.
    for (UpdateListEntry** head : { &_updatesNegList, &_updates0List, &_updatesPosList }) {
        for (UpdateListEntry* entry = *head; entry;) {
            // Reading next before the call means an entry appended after the current last entry
            // during its callback first runs on the next tick.
            UpdateListEntry* next = entry->next;
            if (!entry->paused && !entry->markedForDeletion)
                entry->callback(dt);
            entry = next;
        }
    }

    // Timers, in the order their targets were first scheduled.
    for (TimerHashEntry* element = _timersHead; element;) {
        _currentTarget = element;
        _currentTargetSalvaged = false;

        if (!element->paused) {
            // timerIndex lives in the entry so that unschedule can step it back when a timer at or
            // before it is removed mid-loop.
            for (element->timerIndex = 0; element->timerIndex < element->timers->count; ++element->timerIndex) {
                element->currentTimer = static_cast<Timer*>(element->timers->items[element->timerIndex]);
                element->currentTimerSalvaged = false;

                // This may fire the timer, whose selector may unschedule this timer, others, or
                // the whole target.
                element->currentTimer->update(dt);

                if (element->currentTimerSalvaged) {
                    // Unscheduled during its own tick: the reference taken then goes now.
                    element->currentTimer->release();
                }
                element->currentTimer = nullptr;
            }
        }

        // The walk advances before the current entry may be freed, so it never reads next from
        // freed memory.
        element = element->next;

        // The count check keeps the entry when a timer was scheduled again for this target after
        // its last one was removed during the tick.
        if (_currentTargetSalvaged && _currentTarget->timers->count == 0)
            removeTimerEntry(_currentTarget);
    }

    // Marked per-frame entries are freed only now, after every walk is done.
    purgeMarkedIn(_updatesNegList);
    purgeMarkedIn(_updates0List);
    purgeMarkedIn(_updatesPosList);

    _updateHashLocked = false;
    // Cleared so that unscheduling outside a tick deletes emptied timer entries at once.
    _currentTarget = nullptr;

    // Queued functions run after the lock flag is dropped, so any scheduling or unscheduling they
    // do takes effect at once.
    runQueuedFunctions();
}

} // namespace calyx
