/*
 * Tests the hash maps through lookup, replacement, removal and above all the order in which a walk
 * visits the entries. That order is part of the tested behaviour: buckets are visited in ascending
 * number, and within a bucket the newest entry comes first. The expected sequences therefore
 * follow from the hash function, the bucket count and the order of insertion. A change to one of
 * these changes the expected lists.
 */
#include "mfc/mfcmap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// GetNextAssoc fills key and value and moves pos on, with null after the last entry. Key and Value
// cannot be deduced from the map argument, so callers name them.
template <class Map, class Key, class Value> std::vector<Key> WalkKeys(const Map& map) {
    std::vector<Key> keys;
    for (POSITION pos = map.GetStartPosition(); pos;) {
        Key key{};
        Value value{};
        map.GetNextAssoc(pos, key, value);
        keys.push_back(key);
    }
    return keys;
}

// Copies the keys to std::string so that the expected order can be written as plain literals and a
// mismatch prints readably.
std::vector<std::string> StringKeys(const CMapStringToPtrT<char>& map) {
    std::vector<std::string> out;
    for (const CStringA& key : WalkKeys<CMapStringToPtrT<char>, CStringA, void*>(map))
        out.emplace_back(key.GetString());
    return out;
}

} // namespace

TEST(CMap, StringKeysWalkInBucketOrderNewestFirst) {
    // h = h*33 + c, bucket h % 17: "ab" 3299 -> 1, "p" 112 -> 10,
    // "a" 97 and "r" 114 -> 12, "b" 98 and "cpu1" 3683641 -> 13,
    // "cpu2" 3683642 -> 14.
    CMapStringToPtrT<char> map;
    for (const char* key : {"a", "b", "p", "cpu1", "cpu2", "ab", "r"})
        map.SetAt(key, nullptr);
    EXPECT_EQ(map.GetHashTableSize(), 17u);
    // Bucket 12 received "a" before "r" and bucket 13 "b" before "cpu1", so both pairs come out
    // reversed.
    EXPECT_EQ(StringKeys(map),
              (std::vector<std::string>{"ab", "p", "r", "a", "cpu1", "b", "cpu2"}));
}

TEST(CMap, HashesCharactersUnsigned) {
    // 0xE9 taken unsigned: 233 % 17 = 12, the bucket of "a" (97); taken
    // signed it would land elsewhere.
    CMapStringToPtrT<char> map;
    map.SetAt("a", nullptr);
    map.SetAt("\xe9", nullptr);
    map.SetAt("b", nullptr);
    // The byte 0xE9 went in after "a" and shares its bucket 12, so it leads; "b" follows from
    // bucket 13.
    EXPECT_EQ(StringKeys(map), (std::vector<std::string>{"\xe9", "a", "b"}));
    // Narrow and wide text give the same hash for this character.
    EXPECT_EQ(HashKey("\xe9"), 233u);
    EXPECT_EQ(HashKey(L"\u00e9"), 233u);
}

TEST(CMap, IntegerKeysGroupBySixteenHighestFirst) {
    // Bucket (key >> 4) % 17: 1..15 share bucket 0, 16..31 and 300 bucket 1;
    // the newest entry leads its bucket.
    CMap<int, int, int, int> map;
    for (int key : {1, 2, 3, 16, 17, 15, 300})
        map[key] = key * 10;
    // 300 >> 4 is 18, and 18 % 17 is 1, which puts 300 beside 16 and 17. As the newest of them it
    // comes first.
    EXPECT_EQ((WalkKeys<CMap<int, int, int, int>, int, int>(map)),
              (std::vector<int>{15, 3, 2, 1, 300, 17, 16}));
    // A new size moves the entries: 300 >> 4 = 18 lands in bucket 4 of 7.
    map.InitHashTable(7);
    EXPECT_EQ(map.GetCount(), 7);
    EXPECT_EQ(map.GetHashTableSize(), 7u);
    // With 7 buckets, 16 and 17 stay in bucket 1 and the small keys in bucket 0, so 300 in bucket
    // 4 ends the walk.
    EXPECT_EQ((WalkKeys<CMap<int, int, int, int>, int, int>(map)).back(), 300);
    int value = 0;
    EXPECT_TRUE(map.Lookup(300, value));
    EXPECT_EQ(value, 3000);

    CMapWordToPtr words;
    for (WORD key : {WORD(5), WORD(40), WORD(6)})
        words.SetAt(key, nullptr);
    // Word keys group the same way: 5 and 6 share bucket 0, newest first, and 40 >> 4 is 2.
    EXPECT_EQ((WalkKeys<CMapWordToPtr, WORD, void*>(words)), (std::vector<WORD>{6, 5, 40}));
}

TEST(CMap, InitHashTableSetsTheBucketCount) {
    CMapStringToPtrT<char> map;
    map.InitHashTable(3);
    for (const char* key : {"a", "b", "c", "d"})
        map.SetAt(key, nullptr);
    // 97 % 3 = 1, 98 % 3 = 2, 99 % 3 = 0, 100 % 3 = 1
    EXPECT_EQ(StringKeys(map), (std::vector<std::string>{"c", "d", "a", "b"}));
}

TEST(CMap, LooksUpReplacesAndRemoves) {
    CMapStringToStringT<char> map;
    map.SetAt("key", "one");
    // Assigning through the index operator replaces the value of an existing key, so the count
    // stays at 2 after "other" is added.
    map["key"] = "two";
    map.SetAt("other", "x");
    CStringA value;
    EXPECT_TRUE(map.Lookup("key", value));
    EXPECT_STREQ(value, "two");
    EXPECT_EQ(map.GetCount(), 2);
    // Keys are compared with regard to case.
    EXPECT_FALSE(map.Lookup("KEY", value));
    EXPECT_TRUE(map.RemoveKey("key"));
    EXPECT_FALSE(map.RemoveKey("key"));
    EXPECT_FALSE(map.Lookup("key", value));
    map.RemoveAll();
    EXPECT_TRUE(map.IsEmpty());
    EXPECT_EQ(map.GetStartPosition(), nullptr);
}

TEST(CMap, RemovingTheWalkedEntryKeepsTheWalkGoing) {
    CMapPtrToPtr map;
    // The addresses serve as 40 distinct keys; the integers themselves are never read.
    int items[40];
    for (int& item : items)
        map.SetAt(&item, &item);
    int walked = 0;
    for (POSITION pos = map.GetStartPosition(); pos;) {
        void* key = nullptr;
        void* value = nullptr;
        // The call moves pos to the following entry before it returns, so the entry just handed
        // out can be removed without losing the place. Removing the entry pos now refers to would
        // not be covered by this.
        map.GetNextAssoc(pos, key, value);
        EXPECT_EQ(key, value);
        map.RemoveKey(key);
        ++walked;
    }
    EXPECT_EQ(walked, 40);
    EXPECT_TRUE(map.IsEmpty());
}

TEST(CTypedPtrMap, HandsOutTypedValues) {
    struct Item {
        int n;
    };
    Item a{1}, b{2};
    CTypedPtrMap<CMapStringToPtr, CString, Item*> map;
    map.SetAt(_T("a"), &a);
    map[_T("b")] = &b;
    Item* found = nullptr;
    EXPECT_TRUE(map.Lookup(_T("b"), found));
    EXPECT_EQ(found->n, 2);
    EXPECT_FALSE(map.Lookup(_T("c"), found));
    // "a" hashes to 97 and "b" to 98, buckets 12 and 13 of 17, so the walk meets "a" first
    // although lookup order plays no part.
    POSITION pos = map.GetStartPosition();
    CString key;
    Item* value = nullptr;
    map.GetNextAssoc(pos, key, value);
    EXPECT_TRUE(key == _T("a"));
    EXPECT_EQ(value, &a);
}

namespace {

class CNamedItem : public CObject {
public:
    explicit CNamedItem(int n) : m_n(n) {}
    int m_n;
};

} // namespace

TEST(CTypedPtrMap, WorksOverObjectMapsAndPointerKeys) {
    CNamedItem a(1), b(2);
    CTypedPtrMap<CMapStringToOb, CString, CNamedItem*> byName;
    byName.SetAt(_T("a"), &a);
    CNamedItem* found = nullptr;
    ASSERT_TRUE(byName.Lookup(_T("a"), found));
    EXPECT_EQ(found->m_n, 1);
    EXPECT_TRUE(byName.RemoveKey(_T("a")));

    CTypedPtrMap<CMapPtrToPtr, CNamedItem*, CNamedItem*> links;
    links.SetAt(&a, &b);
    POSITION pos = links.GetStartPosition();
    CNamedItem* key = nullptr;
    CNamedItem* value = nullptr;
    links.GetNextAssoc(pos, key, value);
    EXPECT_EQ(key, &a);
    EXPECT_EQ(value, &b);
    // The map has one entry, so a single step ends the walk with a null position.
    EXPECT_EQ(pos, nullptr);
}
