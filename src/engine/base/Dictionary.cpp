/*
 * Keeps entries in a std::list in insertion order and indexes them with two hash maps from key to
 * list iterator, of which only the map for the dictionary's key kind is used. List iterators stay
 * valid when other entries are added or erased, so the maps can hold them. addEntry retains each
 * stored object. It is released once, after unlink or in removeAllObjects, only once the list and
 * index agree again.
 */
#include "engine/base/Dictionary.h"

#include "engine/base/Log.h"
#include "engine/base/ObjectVisitor.h"

namespace calyx {

__Dictionary* __Dictionary::create()
{
    auto* dictionary = new __Dictionary();
    // The result is autoreleased; a caller that keeps it must retain it.
    dictionary->autorelease();
    return dictionary;
}

__Dictionary::~__Dictionary()
{
    removeAllObjects();
}

bool __Dictionary::acceptKeyKind(KeyKind kind)
{
    // The first accepted call fixes the kind. removeAllObjects does not reset it, so an emptied
    // dictionary still refuses the other kind.
    if (_keyKind == KeyKind::Undefined)
        _keyKind = kind;
    if (_keyKind == kind)
        return true;
    logMessage("Dictionary: %s key refused by a dictionary of %s keys",
        kind == KeyKind::String ? "a text" : "an integer", _keyKind == KeyKind::String ? "text" : "integer");
    return false;
}

void __Dictionary::addEntry(std::string strKey, int intKey, Ref* object)
{
    // Retained before storing. When an object is replaced, setObject releases the old one only
    // after this new entry is in place.
    object->retain();
    _entries.push_back(DictionaryEntry(std::move(strKey), intKey, object));
    // The index maps to the iterator of the new last element; the text index copies its key from
    // the entry.
    auto position = std::prev(_entries.end());
    if (_keyKind == KeyKind::String)
        _byString.emplace(position->_strKey, position);
    else
        _byInt.emplace(intKey, position);
}

Ref* __Dictionary::unlink(EntryList::iterator position)
{
    Ref* object = position->_object;
    // The index entry is erased by key before the list erase, because the key string lives inside
    // the entry being freed.
    if (_keyKind == KeyKind::String)
        _byString.erase(position->_strKey);
    else
        _byInt.erase(position->_intKey);
    _entries.erase(position);
    // Not released here, so that each caller can release after the dictionary is consistent again.
    return object;
}

void __Dictionary::setObject(Ref* object, const std::string& key)
{
    if (object == nullptr) {
        logMessage("Dictionary: null object under key \"%s\" refused", key.c_str());
        return;
    }
    if (!acceptKeyKind(KeyKind::String))
        return;
    auto found = _byString.find(key);
    if (found == _byString.end()) {
        addEntry(key, 0, object);
        return;
    }
    // Storing the same object again keeps its retain count and its place in the order.
    if (found->second->_object == object)
        return;
    // The key may live inside the entry that is about to go.
    std::string keyCopy = key;
    // Example: with keys a, b, c, storing a different object under "a" unlinks it and appends a
    // new entry, giving b, c, a. The replaced object is released last.
    Ref* old = unlink(found->second);
    addEntry(std::move(keyCopy), 0, object);
    old->release();
}

void __Dictionary::setObject(Ref* object, int key)
{
    if (object == nullptr) {
        logMessage("Dictionary: null object under key %d refused", key);
        return;
    }
    if (!acceptKeyKind(KeyKind::Int))
        return;
    auto found = _byInt.find(key);
    if (found == _byInt.end()) {
        // Integer entries carry an empty text key.
        addEntry(std::string(), key, object);
        return;
    }
    if (found->second->_object == object)
        return;
    Ref* old = unlink(found->second);
    addEntry(std::string(), key, object);
    old->release();
}

DictionaryEntry* __Dictionary::lookup(const std::string& key) const
{
    // A dictionary of the other kind, or still Undefined, answers null without searching.
    if (_keyKind != KeyKind::String)
        return nullptr;
    auto found = _byString.find(key);
    // Dereferencing the list iterator gives the entry's address, which stays valid while the entry
    // remains in the list.
    return found != _byString.end() ? &*found->second : nullptr;
}

DictionaryEntry* __Dictionary::lookup(int key) const
{
    if (_keyKind != KeyKind::Int)
        return nullptr;
    auto found = _byInt.find(key);
    return found != _byInt.end() ? &*found->second : nullptr;
}

Ref* __Dictionary::objectForKey(const std::string& key) const
{
    const DictionaryEntry* entry = lookup(key);
    return entry != nullptr ? entry->_object : nullptr;
}

Ref* __Dictionary::objectForKey(int key) const
{
    const DictionaryEntry* entry = lookup(key);
    return entry != nullptr ? entry->_object : nullptr;
}

void __Dictionary::removeObjectForKey(const std::string& key)
{
    // An absent key gives null from lookup, which removeElement ignores.
    removeElement(lookup(key));
}

void __Dictionary::removeObjectForKey(int key)
{
    removeElement(lookup(key));
}

void __Dictionary::removeElement(DictionaryEntry* entry)
{
    if (entry == nullptr)
        return;
    // Only an entry found again under its own key is ours; anything else
    // (another dictionary's entry, a stale pointer) is left alone.
    EntryList::iterator position;
    if (_keyKind == KeyKind::String) {
        auto found = _byString.find(entry->_strKey);
        if (found == _byString.end() || &*found->second != entry)
            return;
        position = found->second;
    } else if (_keyKind == KeyKind::Int) {
        auto found = _byInt.find(entry->_intKey);
        if (found == _byInt.end() || &*found->second != entry)
            return;
        position = found->second;
    } else {
        return;
    }
    // unlink answers the object still retained; this is its single release.
    unlink(position)->release();
}

void __Dictionary::removeAllObjects()
{
    // Taken out first: a released object's destructor may touch this dictionary.
    EntryList entries;
    // The swap leaves the dictionary empty before any release runs.
    entries.swap(_entries);
    _byString.clear();
    _byInt.clear();
    for (DictionaryEntry& entry : entries)
        entry._object->release();
}

std::vector<DictionaryEntry*> __Dictionary::allEntries()
{
    std::vector<DictionaryEntry*> result;
    result.reserve(_entries.size());
    for (DictionaryEntry& entry : _entries)
        result.push_back(&entry);
    return result;
}

std::vector<std::string> __Dictionary::allKeys() const
{
    std::vector<std::string> result;
    // Empty also for an Undefined dictionary, which has no entries.
    if (_keyKind != KeyKind::String)
        return result;
    result.reserve(_entries.size());
    for (const DictionaryEntry& entry : _entries)
        result.push_back(entry._strKey);
    return result;
}

std::vector<int> __Dictionary::allIntKeys() const
{
    std::vector<int> result;
    if (_keyKind != KeyKind::Int)
        return result;
    result.reserve(_entries.size());
    for (const DictionaryEntry& entry : _entries)
        result.push_back(entry._intKey);
    return result;
}

void __Dictionary::accept(ObjectVisitor* visitor)
{
    if (visitor != nullptr)
        visitor->visit(this);
}

__Dictionary* __Dictionary::clone() const
{
    __Dictionary* result = create();
    for (const DictionaryEntry& entry : _entries) {
        // Entries whose objects are not Clonable are dropped from the copy.
        const auto* clonable = dynamic_cast<const Clonable*>(entry._object);
        if (clonable == nullptr)
            continue;
        // The clone is autoreleased; setObject retains it, so the new dictionary holds the only
        // lasting reference.
        Ref* copy = dynamic_cast<Ref*>(clonable->clone());
        if (copy == nullptr)
            continue;
        // The copy's key kind is fixed by this first setObject; a source without clonable objects
        // yields an Undefined dictionary.
        if (_keyKind == KeyKind::String)
            result->setObject(copy, entry._strKey);
        else
            result->setObject(copy, entry._intKey);
    }
    return result;
}

} // namespace calyx
