#pragma once

// The platform side of the plug-in layer: plug-in objects created by class
// name, with methods addressed by selector text ("login", "showAds:position:")
// and the loosely typed values they exchange. Main thread only.

#include "engine/base/Ref.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace calyx::plugin {

class PlatformObject;

// A value crossing into or out of a plug-in object: nothing, a boxed number
// (int, float, double or bool), a text, a dictionary, an array, an object, or
// the YES answered by a method whose result is a plain flag (a flag NO is
// nothing, as a flag read where an object is expected).
class PlatformValue {
public:
    enum class Kind { Nil, Int, Float, Double, Bool, String, Dictionary, Array, Object, Yes };
    using Dictionary = std::map<std::string, PlatformValue>;
    using Array = std::vector<PlatformValue>;

    PlatformValue() = default;
    static PlatformValue fromInt(long long value);
    static PlatformValue fromFloat(float value);
    static PlatformValue fromDouble(double value);
    static PlatformValue fromBool(bool value); // a boxed flag: never nil
    static PlatformValue flagResult(bool value); // a plain flag result: NO is nil
    static PlatformValue fromString(std::string text);
    // Nil for a null text.
    static PlatformValue fromCString(const char* text);
    static PlatformValue fromDictionary(Dictionary entries);
    static PlatformValue fromArray(Array items);
    static PlatformValue fromObject(PlatformObject* object); // retained; nil for null

    Kind kind() const { return _kind; }
    bool isNil() const { return _kind == Kind::Nil; }
    bool isNumber() const;
    bool isString() const { return _kind == Kind::String; }
    bool isDictionary() const { return _kind == Kind::Dictionary; }

    // Number readings. A text reads its leading number as the platform's
    // string classes do ("12abc" 12, "2.5" int 2, "abc" 0); nil and
    // containers read 0.
    int intValue() const;
    long long longLongValue() const;
    float floatValue() const;
    double doubleValue() const;
    // A number is true when non-zero; a text when it starts with Y, y, T, t
    // or a non-zero digit; YES is true; everything else false.
    bool boolValue() const;
    // The text of a String; a number's decimal form; "" otherwise.
    std::string text() const;

    // The entries of a dictionary (an empty shared one for other kinds), and
    // the entry under key (nil when absent).
    const Dictionary& dictionary() const;
    PlatformValue valueForKey(const std::string& key) const;
    const Array& array() const;
    PlatformObject* object() const { return _object.get(); }

    bool operator==(const PlatformValue& other) const;

private:
    struct Release {
        void operator()(PlatformObject* object) const;
    };

    Kind _kind = Kind::Nil;
    long long _integer = 0;
    double _real = 0.0;
    std::string _text;
    std::shared_ptr<const Dictionary> _dictionary;
    std::shared_ptr<const Array> _array;
    std::shared_ptr<PlatformObject> _object;
};

using PlatformArgs = std::vector<PlatformValue>;
using PlatformMethod = std::function<PlatformValue(const PlatformArgs& args)>;

// An instance of a plug-in class. Reference counted (created with one
// reference). Its methods are entered by the class's constructor under their
// selector text; a selector takes as many arguments as it has colons.
class PlatformObject : public Ref {
public:
    const std::string& className() const { return _className; }
    // Whether the class declares the protocol (set when created by name).
    bool conformsToProtocol(const std::string& protocol) const;
    bool respondsToSelector(const std::string& selector) const;
    // Calls the method; an unknown selector, or the wrong number of
    // arguments, logs a line and answers nil (the engine keeps running).
    PlatformValue perform(const std::string& selector, const PlatformArgs& args = {});

protected:
    PlatformObject() = default;
    void defineMethod(const std::string& selector, PlatformMethod method);

private:
    friend class PlatformClassRegistry;
    std::string _className;
    const std::set<std::string>* _protocols = nullptr;
    std::map<std::string, PlatformMethod> _methods;
};

// The classes that can be created by name. The plug-ins of this system are
// entered on first use; tests and apps add their own.
class PlatformClassRegistry {
public:
    // Answers a new object with one reference, or null when creation fails.
    using Factory = std::function<PlatformObject*()>;

    static void registerClass(const std::string& name, std::set<std::string> protocols, Factory factory);
    static void unregisterClass(const std::string& name);
    static bool hasClass(const std::string& name);
    // A new instance (one reference, class name and protocols set), or null
    // when there is no such class or its factory answers null.
    static PlatformObject* createInstance(const std::string& name);
    static bool classConformsToProtocol(const std::string& name, const std::string& protocol);
};

// The platform's own log line (what plug-ins and their services write), as
// the engine log: "calyx: <text>".
void platformLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Work the platform services hand back to the main thread (their
// completions): queued here and run by runPlatformMainQueue, which the
// director's scheduler is asked to call when one runs.
void postToPlatformMainQueue(std::function<void()> work);
// Runs what is queued, including work queued while running; answers how many ran.
int runPlatformMainQueue();

} // namespace calyx::plugin
