/*
 * Checks the engine's reference-counted containers and string helpers. Tracked is a Ref that
 * appends its tag to gReleased when destroyed, and SetUp empties that list. Tests can therefore
 * assert exactly which objects were freed, and in what order, alongside the reference counts after
 * each step. Those counts show which calls retain, which release, and which leave a count
 * unchanged, including replacement, self-assignment, copies, moves and removal of entries that are
 * absent.
 */
#include "engine/base/Array.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Dictionary.h"
#include "engine/base/Map.h"
#include "engine/base/ObjectArray.h"
#include "engine/base/ObjectVisitor.h"
#include "engine/base/PointerArray.h"
#include "engine/base/String.h"
#include "engine/base/StringUtils.h"
#include "engine/base/Vector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace calyx;

namespace {

// Tags appear in destruction order. Checks compare the whole vector, so order matters.
std::vector<int> gReleased;

// Records its tag when destroyed; not clonable.
class Tracked : public Ref {
public:
    // As the counts checked below show, a new Tracked starts at reference count 1, and its last
    // release destroys it.
    explicit Tracked(int tag)
        : tag(tag)
    {
    }
    ~Tracked() override { gReleased.push_back(tag); }
    int tag;
};

// Each test runs inside its own pool, so autoreleased objects go when it ends.
class ContainersTest : public ::testing::Test {
protected:
    void SetUp() override { gReleased.clear(); }
    AutoreleasePool _pool { "containers test" };
};

TEST_F(ContainersTest, FormattingCutsAtTheBufferSize)
{
    EXPECT_EQ(formatToString("%s-%d-%.2f", "a", 7, 1.5), "a-7-1.50");
    // A null format yields an empty string rather than failing.
    EXPECT_EQ(formatToString(nullptr), "");

    const std::string longText(200000, 'x');
    // A 200000-character result is cut to 102399 characters. This fits a 102400-byte buffer that
    // keeps one byte for the terminator.
    EXPECT_EQ(formatToString("%s", longText.c_str()).size(), 102399u);
    __String* string = __String::createWithFormat("%s!", longText.c_str());
    EXPECT_EQ(string->length(), 102399u);
    EXPECT_EQ(__String::createWithFormat("%d apples", 3)->getString(), "3 apples");
}

struct RecordingVisitor : ObjectVisitor {
    void visit(const __String*) override { seen += "string "; }
    void visit(const __Array*) override { seen += "array "; }
    void visit(const __Dictionary*) override { seen += "dictionary "; }
    std::string seen;
};

TEST_F(ContainersTest, StringComparesClonesAndVisits)
{
    __String* hello = __String::create("hello");
    auto* other = new Tracked(1);
    // Equality with a Ref of another type, or with null, is false rather than an error.
    EXPECT_FALSE(hello->equals(other));
    EXPECT_FALSE(hello->equals(nullptr));
    EXPECT_TRUE(hello->equals(__String::create("hello")));
    EXPECT_FALSE(hello->equals(__String::create("hello!")));
    EXPECT_EQ(hello->compare("hello"), 0);
    EXPECT_LT(hello->compare("world"), 0);
    // Any string compares greater than null.
    EXPECT_GT(hello->compare(nullptr), 0);
    other->release();

    __String* copy = hello->clone();
    EXPECT_NE(copy, hello);
    EXPECT_STREQ(copy->getCString(), "hello");
    Clonable* asClonable = hello;
    // Cloning through the Clonable base still produces a __String.
    EXPECT_TRUE(dynamic_cast<__String*>(asClonable->clone())->equals(hello));

    RecordingVisitor visitor;
    hello->accept(&visitor);
    __Array::create()->accept(&visitor);
    __Dictionary::create()->accept(&visitor);
    // A null visitor is ignored, so it adds nothing to seen.
    hello->accept(nullptr);
    EXPECT_EQ(visitor.seen, "string array dictionary ");
}

TEST_F(ContainersTest, DictionaryRetainsEachStoredObjectOnce)
{
    __Dictionary* dictionary = __Dictionary::create();
    auto* first = new Tracked(1);
    auto* second = new Tracked(2);
    auto* third = new Tracked(3);

    dictionary->setObject(first, "a");
    dictionary->setObject(second, "b");
    // Two references: the caller's own and the one the dictionary took on insertion.
    EXPECT_EQ(first->getReferenceCount(), 2u);

    // The same object again: no retain, no release.
    dictionary->setObject(first, "a");
    EXPECT_EQ(first->getReferenceCount(), 2u);

    // Replacing keeps the count and releases the old object exactly once.
    dictionary->setObject(third, "a");
    EXPECT_EQ(dictionary->count(), 2u);
    EXPECT_EQ(first->getReferenceCount(), 1u);
    EXPECT_EQ(dictionary->objectForKey("a"), third);
    // After replacement "a" comes after "b". A replaced key moves to the end of the insertion
    // order.
    EXPECT_EQ((std::vector<std::string> { "b", "a" }), dictionary->allKeys());

    // Keys are kept whole, so long ones are found again and never duplicated.
    const std::string longKey = std::string(300, 'k') + "1";
    // Both keys are 301 characters long and differ only in the last one.
    const std::string sameTail = std::string(301, 'k');
    dictionary->setObject(first, longKey);
    dictionary->setObject(second, sameTail);
    EXPECT_EQ(dictionary->objectForKey(longKey), first);
    EXPECT_EQ(dictionary->objectForKey(sameTail), second);

    // One kind of key per dictionary; null objects are refused.
    dictionary->setObject(first, 5);
    dictionary->setObject(nullptr, "n");
    EXPECT_EQ(dictionary->count(), 4u);
    EXPECT_EQ(dictionary->objectForKey(5), nullptr);

    // Entries of other dictionaries are not removed from this one.
    __Dictionary* stranger = __Dictionary::create();
    stranger->setObject(first, "a");
    // An element belonging to another dictionary, and a null element, are both ignored.
    dictionary->removeElement(stranger->lookup("a"));
    dictionary->removeElement(nullptr);
    EXPECT_EQ(dictionary->count(), 4u);
    dictionary->removeObjectForKey(longKey);
    EXPECT_EQ(dictionary->count(), 3u);
    stranger->removeAllObjects();

    first->release();
    second->release();
    third->release();
    // Only first is destroyed. Its long-key entry was removed and stranger cleared its own entry.
    // second is still held twice (b and the tail key), and third is still held under "a".
    EXPECT_EQ(gReleased, (std::vector<int> { 1 }));

    // Everything left goes in insertion order: b (second), a (third), tail (second again).
    dictionary->setObject(new Tracked(4), "z");
    // Tracked 4 now has count 1 and is owned only by the dictionary.
    dictionary->objectForKey("z")->release();
    dictionary->removeAllObjects();
    // Removal follows insertion order. Because second is still stored twice, its first removal
    // does not free it, so 3 is recorded before 2.
    EXPECT_EQ(gReleased, (std::vector<int> { 1, 3, 2, 4 }));
    EXPECT_EQ(dictionary->count(), 0u);
    // The key kind stays String after the dictionary is emptied.
    EXPECT_EQ(dictionary->getKeyKind(), __Dictionary::KeyKind::String);
}

TEST_F(ContainersTest, DictionaryCloneCopiesOnlyClonables)
{
    __Dictionary* byInt = __Dictionary::create();
    auto* plain = new Tracked(1);
    byInt->setObject(__String::create("one"), 1);
    byInt->setObject(plain, 2);
    byInt->setObject(__String::create("three"), 3);
    plain->release();

    __Dictionary* copy = byInt->clone();
    // Tracked is not clonable, so key 2 is left out of the copy. The copy has keys 1 and 3 only.
    EXPECT_EQ(copy->allIntKeys(), (std::vector<int> { 1, 3 }));
    // The clone holds new objects, not the originals.
    EXPECT_NE(copy->objectForKey(1), byInt->objectForKey(1));
    EXPECT_TRUE(static_cast<__String*>(copy->objectForKey(3))->equals(byInt->objectForKey(3)));

    EXPECT_EQ(__Dictionary::create()->clone()->count(), 0u);
}

TEST_F(ContainersTest, ObjectArrayGrowsByDoublingAndKeepsOrder)
{
    ObjectArray* array = objectArrayCreate(0);
    ASSERT_NE(array, nullptr);
    // Asking for capacity 0 gives a default capacity of 7.
    EXPECT_EQ(array->capacity, 7);
    EXPECT_EQ(objectArrayIndexOf(array, nullptr), -1);

    std::vector<Tracked*> objects;
    for (int i = 0; i < 8; ++i) {
        objects.push_back(new Tracked(i));
        objectArrayAppendWithResize(array, objects.back());
        objects.back()->release();
    }
    // The eighth append overflows capacity 7, which doubles it to 14.
    EXPECT_EQ(array->capacity, 14);
    EXPECT_EQ(array->count, 8);

    // The array held the only reference to Tracked 2, so removing it destroys that object. Later
    // items shift down, which puts objects[3] at index 2.
    objectArrayRemoveAt(array, 2);
    EXPECT_EQ(gReleased, (std::vector<int> { 2 }));
    EXPECT_EQ(objectArrayIndexOf(array, objects[3]), 2);
    // Out-of-range indices are ignored. The final free below still destroys the six remaining
    // objects.
    objectArrayRemoveAt(array, 99);
    objectArrayRemoveAt(array, -1);

    objects[4]->retain();
    // With false the removed object is not released: its count stays at 2, the caller's two
    // references.
    objectArrayRemoveObject(array, objects[4], false);
    EXPECT_EQ(objects[4]->getReferenceCount(), 2u);
    objects[4]->release();
    objects[4]->release();
    EXPECT_FALSE(objectArrayContains(array, objects[4]));

    // A full array grows instead of being written past its end.
    ObjectArray* tight = objectArrayCreate(1);
    objectArrayAppend(tight, objects[0]);
    objectArrayAppend(tight, objects[1]);
    EXPECT_EQ(tight->count, 2);
    objectArrayFree(tight);
    // objectArrayFree nulls the caller's pointer.
    EXPECT_EQ(tight, nullptr);

    gReleased.clear();
    objectArrayFree(array);
    // Freeing releases items from the last one back to the first.
    EXPECT_EQ(gReleased, (std::vector<int> { 7, 6, 5, 3, 1, 0 }));
    EXPECT_EQ(array, nullptr);
}

TEST_F(ContainersTest, PointerArrayDoublesBeforeItFills)
{
    PointerArray* array = pointerArrayCreate(0);
    ASSERT_NE(array, nullptr);
    int values[8] = {};
    for (int i = 0; i < 6; ++i)
        pointerArrayInsertAt(array, &values[i], i);
    EXPECT_EQ(array->capacity, 7);
    // Six items fit in capacity 7. Inserting the seventh already doubles the capacity to 14, and
    // inserting at 0 shifts the rest right.
    pointerArrayInsertAt(array, &values[6], 0);
    EXPECT_EQ(array->capacity, 14);
    EXPECT_EQ(array->count, 7);
    EXPECT_EQ(array->items[0], &values[6]);
    EXPECT_EQ(array->items[1], &values[0]);

    pointerArrayRemoveAt(array, 0);
    EXPECT_EQ(array->items[0], &values[0]);
    EXPECT_EQ(array->count, 6);
    // Index 9 is past count 6, so the insert fails and returns false. Removing at index 6 (equal
    // to count) changes nothing.
    EXPECT_FALSE(pointerArrayInsertAt(array, &values[7], 9));
    pointerArrayRemoveAt(array, 6);
    EXPECT_EQ(array->count, 6);
    pointerArrayFree(array);
    EXPECT_EQ(array, nullptr);
}

TEST_F(ContainersTest, ArrayClonesClonablesUpToTheFirstNull)
{
    __Array* array = __Array::create();
    EXPECT_EQ(array->capacity(), 7);
    auto* plain = new Tracked(1);
    array->addObject(__String::create("a"));
    array->addObject(plain);
    array->addObject(__String::create("b"));
    array->addObject(nullptr);
    array->addObject(__String::create("after null"));
    EXPECT_TRUE(array->contains(plain));
    // addObject retains, so plain is held by the caller and by the array.
    EXPECT_EQ(plain->getReferenceCount(), 2u);

    __Array* copy = array->clone();
    // The clone stops at the null at index 3 and skips the non-clonable Tracked. Only "a" and "b"
    // are copied, and "after null" is not.
    ASSERT_EQ(copy->count(), 2);
    EXPECT_STREQ(static_cast<__String*>(copy->getObjectAtIndex(1))->getCString(), "b");
    // Reading past the end returns null.
    EXPECT_EQ(copy->getObjectAtIndex(5), nullptr);

    array->removeObject(plain);
    EXPECT_EQ(plain->getReferenceCount(), 1u);
    plain->release();
    EXPECT_EQ(gReleased, (std::vector<int> { 1 }));

    // An array made without storage still takes objects.
    __Array bare;
    bare.addObject(__String::create("x"));
    EXPECT_EQ(bare.count(), 1);
}

TEST_F(ContainersTest, VectorRetainsWhatItHolds)
{
    auto* a = new Tracked(1);
    auto* b = new Tracked(2);
    {
        Vector<Tracked*> vector;
        vector.pushBack(a);
        vector.pushBack(b);
        vector.pushBack(a);
        vector.pushBack(nullptr);
        // The null push is ignored. a has count 3: its own reference plus two entries.
        EXPECT_EQ(vector.size(), 3);
        EXPECT_EQ(a->getReferenceCount(), 3u);

        Vector<Tracked*> copy = vector;
        // Copying retains every element again, so a, held twice, goes to 5.
        EXPECT_EQ(a->getReferenceCount(), 5u);
        copy = copy;
        copy = vector;
        // Self-assignment, and assigning a vector with the same contents, leave every count
        // unchanged.
        EXPECT_EQ(a->getReferenceCount(), 5u);
        // With true every occurrence of a is erased. That drops a by two, and only b remains.
        copy.eraseObject(a, true);
        EXPECT_EQ(copy.size(), 1);
        EXPECT_EQ(a->getReferenceCount(), 3u);

        // Without the flag only the first a is erased, which leaves b, a.
        vector.eraseObject(a);
        EXPECT_EQ(vector.at(0), b);
        vector.replace(0, a);
        // replace releases the old b and retains a. b falls from 3 to 2 (its own reference plus
        // the copy's entry).
        EXPECT_EQ(b->getReferenceCount(), 2u);
        vector.erase(1);
        vector.insert(0, b);
        EXPECT_EQ(vector.getIndex(a), 1);
        // An out-of-range at returns null.
        EXPECT_EQ(vector.at(7), nullptr);

        Vector<Tracked*> moved = std::move(vector);
        // Moving transfers the references without retaining them, and leaves the source empty.
        EXPECT_TRUE(vector.empty());
        EXPECT_EQ(moved.size(), 2);
    }
    // Leaving the scope destroys every vector, which releases every reference they held.
    EXPECT_EQ(a->getReferenceCount(), 1u);
    EXPECT_EQ(b->getReferenceCount(), 1u);
    a->release();
    b->release();
    EXPECT_EQ(gReleased, (std::vector<int> { 1, 2 }));
}

TEST_F(ContainersTest, MapKeepsAnObjectReinsertedUnderItsOwnKey)
{
    Map<std::string, Tracked*> map;
    auto* only = new Tracked(1);
    map.insert("k", only);
    // After this release the map holds the only reference to the object.
    only->release();
    // The map holds the only reference: re-inserting must not free it.
    map.insert("k", only);
    EXPECT_TRUE(gReleased.empty());
    EXPECT_EQ(only->getReferenceCount(), 1u);
    EXPECT_EQ(map.at("k")->tag, 1);

    auto* other = new Tracked(2);
    map.insert("k", other);
    // Replacing a key's value releases the old one, and Tracked 1 had no other owner.
    EXPECT_EQ(gReleased, (std::vector<int> { 1 }));
    map.insert("j", other);
    // Count 3: the caller's reference plus one for each key that maps to other.
    EXPECT_EQ(other->getReferenceCount(), 3u);
    {
        Map<std::string, Tracked*> copy(map);
        // Copying the map retains each value again.
        EXPECT_EQ(other->getReferenceCount(), 5u);
    }
    map.erase("k");
    // Erasing a missing key does nothing.
    map.erase("absent");
    EXPECT_EQ(map.size(), 1);
    // keys(value) returns every key that currently maps to that object.
    EXPECT_EQ(map.keys(other), (std::vector<std::string> { "j" }));
    map.clear();
    EXPECT_EQ(other->getReferenceCount(), 1u);
    other->release();
}

} // namespace
