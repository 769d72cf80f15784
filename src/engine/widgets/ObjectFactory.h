#pragma once

#include <functional>
#include <string>
#include <unordered_map>

namespace calyx {

class Ref;

// The process-wide registry from a class name to a function that creates an
// instance of that class. The built-in widget classes are registered when
// the factory is first reached (ObjectFactory.cpp lists them); a TypeRecord
// made elsewhere registers itself the same way.
class ObjectFactory {
public:
    using Instance = Ref* (*)();
    using InstanceFunc = std::function<Ref*()>;

    struct TypeRecord {
        TypeRecord() = default;
        // Stores the name and the creator and registers a copy with the factory.
        TypeRecord(const std::string& className, Instance creator);
        TypeRecord(const TypeRecord& other) = default;
        TypeRecord& operator=(const TypeRecord& other) = default;
        ~TypeRecord();

        std::string className;
        Instance creator = nullptr;
        InstanceFunc creatorFunc;
    };

    // The factory, created on first use; null when it cannot be made.
    static ObjectFactory* getInstance();

    // Keeps the first record registered under a name; later ones are dropped.
    void registerType(const TypeRecord& record);

    // The record registered under the name, or null.
    const TypeRecord* findType(const std::string& className) const;
    // A new autoreleased instance of the named class, or null (with a log line)
    // when the name is not registered.
    Ref* createObject(const std::string& className) const;
    const std::unordered_map<std::string, TypeRecord>& getTypes() const { return _typeMap; }

    virtual ~ObjectFactory() = default;

private:
    ObjectFactory();
    void registerBuiltInTypes();

    std::unordered_map<std::string, TypeRecord> _typeMap;
};

} // namespace calyx
