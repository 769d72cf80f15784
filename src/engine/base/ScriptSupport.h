#pragma once

#include <string>

namespace calyx {

class Ref;
class Touch;
class Event;

// The script kinds an engine reports.
enum ScriptType { kScriptTypeNone = 0, kScriptTypeOther = 1, kScriptTypeJavascript = 2 };

enum ScriptEventType {
    kNodeEvent = 0,
    kMenuClickedEvent = 1,
    kScheduleEvent = 3,
    kTouchEvent = 4,
    kTouchesEvent = 5,
    kKeypadEvent = 6,
    kAccelerometerEvent = 7,
    kControlEvent = 8,
    kEditBoxEvent = 9,
    kComponentEvent = 10,
};

// Node lifecycle actions carried by a node event.
enum NodeEventAction {
    kNodeOnEnter = 0,
    kNodeOnExit = 1,
    kNodeOnEnterTransitionDidFinish = 2,
    kNodeOnExitTransitionDidStart = 3,
    kNodeOnCleanup = 4
};

struct ScriptEventObjectData {
    void* nativeObject;
    void* value;
};

struct ScriptEventTouchData {
    int actionType; // 0 began, 1 moved, 2 ended, 3 cancelled
    void* nativeObject;
    void* touches; // Touch* for a single touch, std::vector<Touch*>* for several
    Event* event;
};

struct ScriptEventKeyData {
    int keyCode;
    void* nativeObject;
};

struct ScriptEventScheduleData {
    int handler;
    float elapse;
    void* node;
};

struct ScriptEvent {
    ScriptEventType type;
    void* data;
};

// The one way the engine reaches the script host. The engine never calls the
// host directly.
class ScriptEngineProtocol {
public:
    virtual ~ScriptEngineProtocol() = default;
    virtual int getScriptType() { return kScriptTypeNone; }
    // Forget everything linked to this native object; called from every Ref
    // destructor, also for objects that never had a script twin.
    virtual void removeScriptObject(Ref* object) = 0;
    virtual void removeScriptHandler(int handler) = 0;
    // Non-zero when the script handled the event.
    virtual int sendEvent(ScriptEvent* event) = 0;
    virtual void setCalledFromScript(bool called) { _calledFromScript = called; }
    virtual bool isCalledFromScript() const { return _calledFromScript; }
    virtual bool parseConfig(int kind, const std::string& text) = 0;

private:
    bool _calledFromScript = false;
};

// Holds the installed script engine (owned).
class ScriptEngineManager {
public:
    static ScriptEngineManager* getInstance();
    // Deletes the installed engine and the holder; a second call does nothing.
    static void destroyInstance();
    // The installed engine without creating the holder: null when there is none.
    static ScriptEngineProtocol* currentEngineIfAny();

    ScriptEngineProtocol* currentEngine() const { return _engine; }
    // Installing the engine already installed does nothing; otherwise the old
    // one is deleted.
    void setScriptEngine(ScriptEngineProtocol* engine);

    // The three node-event helpers require an installed engine.
    // When the called-from-script flag is set, clears it and answers false
    // without sending; otherwise sends and answers whether it was handled.
    static bool sendNodeEvent(Ref* node, int action);
    // Like sendNodeEvent but leaves the flag set when it is set.
    static bool sendNodeEventUnlessFromScript(Ref* node, int action);
    // Always sends; answers the engine's result.
    static int sendNodeEventAlways(Ref* node, int action);

private:
    ScriptEngineManager() = default;
    ~ScriptEngineManager();

    ScriptEngineProtocol* _engine = nullptr;
};

} // namespace calyx
