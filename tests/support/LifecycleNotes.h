#pragma once

// A node class that reports each of its life-cycle calls, by the call's own
// name ("onEnter", "onEnterTransitionDidFinish", "onExitTransitionDidStart",
// "onExit", "cleanup"), before its base class runs the call.

namespace calyx::test {

template <class Base> class LifecycleNotes : public Base {
public:
    void onEnter() override
    {
        note("onEnter");
        Base::onEnter();
    }
    void onEnterTransitionDidFinish() override
    {
        note("onEnterTransitionDidFinish");
        Base::onEnterTransitionDidFinish();
    }
    void onExitTransitionDidStart() override
    {
        note("onExitTransitionDidStart");
        Base::onExitTransitionDidStart();
    }
    void onExit() override
    {
        note("onExit");
        Base::onExit();
    }
    void cleanup() override
    {
        note("cleanup");
        Base::cleanup();
    }

protected:
    LifecycleNotes() = default;

    virtual void note(const char* call) = 0;
};

} // namespace calyx::test
