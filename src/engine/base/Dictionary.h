#pragma once

#include "engine/base/Clonable.h"
#include "engine/base/Ref.h"

#include <list>
#include <string>
#include <unordered_map>
#include <vector>

namespace calyx {

class ObjectVisitor;
class __Dictionary;

// One key of a __Dictionary and the object stored under it (retained while
// the entry exists). Entries are owned by their dictionary.
class DictionaryEntry {
public:
    // The full key text; empty for integer keys.
    const std::string& getStrKey() const { return _strKey; }
    // The integer key; 0 for text keys.
    int getIntKey() const { return _intKey; }
    Ref* getObject() const { return _object; }

private:
    friend class __Dictionary;
    DictionaryEntry(std::string strKey, int intKey, Ref* object)
        : _strKey(std::move(strKey))
        , _intKey(intKey)
        , _object(object)
    {
    }

    std::string _strKey;
    int _intKey;
    Ref* _object;
};

// A reference-counted dictionary from text or integer keys to retained
// objects, kept for older interfaces. Entries keep their insertion order.
// All keys of one dictionary are of one kind, fixed by the first setObject;
// a call with the other kind of key is refused with a log line.
class __Dictionary : public Ref, public Clonable {
public:
    enum class KeyKind : int {
        Undefined = 0,
        String = 1,
        Int = 2,
    };

    __Dictionary() = default;

    // A new autoreleased empty dictionary.
    static __Dictionary* create();

    // Stores the object under the key, retaining it. Storing the object that
    // is already there changes nothing; replacing another object releases that
    // one once and moves the key to the end of the insertion order. Keys are
    // kept whole, whatever their length. A null object is refused (logged).
    void setObject(Ref* object, const std::string& key);
    void setObject(Ref* object, int key);

    // The object under the key; null when absent.
    Ref* objectForKey(const std::string& key) const;
    Ref* objectForKey(int key) const;
    // The entry under the key; null when absent.
    DictionaryEntry* lookup(const std::string& key) const;
    DictionaryEntry* lookup(int key) const;

    // Removes the entry under the key, releasing its object; nothing when absent.
    void removeObjectForKey(const std::string& key);
    void removeObjectForKey(int key);
    // Removes the entry, releasing its object, and frees it. Null, and entries
    // that are not this dictionary's, are ignored.
    void removeElement(DictionaryEntry* entry);
    // Removes every entry from the first inserted to the last, releasing each
    // object. The key kind stays.
    void removeAllObjects();

    unsigned int count() const { return static_cast<unsigned int>(_entries.size()); }
    KeyKind getKeyKind() const { return _keyKind; }
    // The entries in insertion order. Valid until the dictionary changes.
    std::vector<DictionaryEntry*> allEntries();
    std::vector<std::string> allKeys() const;
    std::vector<int> allIntKeys() const;

    // Removes every entry.
    ~__Dictionary() override;
    // Calls the visitor's dictionary operation. A null visitor is ignored.
    virtual void accept(ObjectVisitor* visitor);
    // A new autoreleased dictionary holding, under the same keys and in the
    // same order, clones of the clonable objects; other objects are skipped.
    __Dictionary* clone() const override;

private:
    using EntryList = std::list<DictionaryEntry>;

    // Adds an entry at the end of the insertion order; retains the object.
    void addEntry(std::string strKey, int intKey, Ref* object);
    // Unlinks the entry and answers its object, still retained.
    Ref* unlink(EntryList::iterator position);
    bool acceptKeyKind(KeyKind kind);

    EntryList _entries;
    std::unordered_map<std::string, EntryList::iterator> _byString;
    std::unordered_map<int, EntryList::iterator> _byInt;
    KeyKind _keyKind = KeyKind::Undefined;
};

} // namespace calyx
