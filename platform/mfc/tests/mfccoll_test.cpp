/*
 * Tests the list and array collections: element order, positions, growth, typed pointer variants
 * and the exceptions thrown on misuse. Lists are checked by walking them from both ends into
 * vectors, so a broken forward or backward link shows up as a wrong sequence. Within a test the
 * steps build on each other, and an expected value depends on the edits before it.
 */
#include "mfc/mfccoll.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

// GetNext returns the element at pos and moves pos on, so pos is null once the tail has been read.
// An empty list starts with a null position and gives an empty vector.
std::vector<int> Walk(const CList<int, int>& list) {
    std::vector<int> out;
    for (POSITION pos = list.GetHeadPosition(); pos;)
        out.push_back(list.GetNext(pos));
    return out;
}

// Follows the backward links, which Walk never touches. An insert that repairs one direction alone
// fails here.
std::vector<int> WalkBack(const CList<int, int>& list) {
    std::vector<int> out;
    for (POSITION pos = list.GetTailPosition(); pos;)
        out.push_back(list.GetPrev(pos));
    return out;
}

} // namespace

TEST(CList, KeepsOrderThroughInsertsAndRemovals) {
    CList<int, int> list;
    list.AddTail(2);
    list.AddHead(1);
    POSITION three = list.AddTail(3);
    // The position of 3 stays valid while neighbours are inserted, so it can anchor both 25 before
    // it and 4 after it.
    list.InsertBefore(three, 25);
    list.InsertAfter(three, 4);
    // A null position means the end of the list: InsertBefore then adds at the head and
    // InsertAfter at the tail.
    list.InsertBefore(nullptr, 0);
    list.InsertAfter(nullptr, 5);
    EXPECT_EQ(Walk(list), (std::vector<int>{0, 1, 2, 25, 3, 4, 5}));
    EXPECT_EQ(WalkBack(list), (std::vector<int>{5, 4, 3, 25, 2, 1, 0}));

    list.RemoveAt(list.Find(25));
    EXPECT_EQ(list.RemoveHead(), 0);
    EXPECT_EQ(list.RemoveTail(), 5);
    EXPECT_EQ(Walk(list), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(list.GetCount(), 4);
    // The list is 1, 2, 3, 4 here, so index 2 holds 3 and index 4 is one past the end. Indexes out
    // of range give a null position, not an exception.
    EXPECT_EQ(list.GetAt(list.FindIndex(2)), 3);
    EXPECT_EQ(list.FindIndex(4), nullptr);
    EXPECT_EQ(list.FindIndex(-1), nullptr);
    list.SetAt(list.FindIndex(0), 10);
    EXPECT_EQ(list.GetHead(), 10);
    EXPECT_EQ(list.GetTail(), 4);
    // The second argument makes the search start after that position. The list holds a single 3,
    // so nothing is found.
    EXPECT_EQ(list.Find(3, list.Find(3)), nullptr);

    // Appending a list to itself must copy the four original elements and stop; a walk to the
    // moving tail would not end.
    list.AddTail(&list);
    EXPECT_EQ(Walk(list), (std::vector<int>{10, 2, 3, 4, 10, 2, 3, 4}));
    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
}

// An empty list and a null position are told apart: reading or removing from an empty list gives
// out_of_range, a null position gives invalid_argument.
TEST(CList, MisuseThrowsInsteadOfCrashing) {
    CList<int, int> list;
    EXPECT_THROW(list.RemoveHead(), std::out_of_range);
    EXPECT_THROW(list.GetTail(), std::out_of_range);
    POSITION pos = nullptr;
    EXPECT_THROW(list.GetNext(pos), std::invalid_argument);
    EXPECT_THROW(list.RemoveAt(nullptr), std::invalid_argument);
}

TEST(CTypedPtrList, HandsOutTypedPointers) {
    struct Item {
        int n;
    };
    Item a{1}, b{2};
    CTypedPtrList<CPtrList, Item*> list;
    list.AddTail(&a);
    list.AddTail(&b);
    POSITION pos = list.GetHeadPosition();
    // GetNext yields an Item* without a cast, so the member can be read directly from the result.
    EXPECT_EQ(list.GetNext(pos)->n, 1);
    EXPECT_EQ(list.GetNext(pos)->n, 2);
    EXPECT_EQ(list.Find(&b), list.GetTailPosition());
    EXPECT_EQ(list.RemoveTail(), &b);

    CStringList strings;
    strings.AddTail(_T("x"));
    strings.AddHead(CString(_T("w")));
    EXPECT_TRUE(strings.GetHead() == _T("w"));
    EXPECT_NE(strings.Find(_T("x")), nullptr);
}

TEST(CArray, GrowsInsertsAndRemoves) {
    CArray<int, int> array;
    array.Add(1);
    array.Add(3);
    array.InsertAt(1, 2);
    // Inserts the value 0 twice at index 0, turning 1, 2, 3 into 0, 0, 1, 2, 3.
    array.InsertAt(0, 0, 2);
    // The array has five elements, so writing index 6 grows it to seven and fills the skipped
    // index 5 with 0.
    array.SetAtGrow(6, 6);
    std::vector<int> got(array.GetData(), array.GetData() + array.GetSize());
    EXPECT_EQ(got, (std::vector<int>{0, 0, 1, 2, 3, 0, 6}));
    array.RemoveAt(0, 2);
    // Dropping the two leading zeros leaves 1, 2, 3, 0, 6. The upper bound is the last index, 4,
    // not the size.
    EXPECT_EQ(array.GetUpperBound(), 4);
    EXPECT_EQ(array[3], 0);
    array[3] = 4;
    EXPECT_EQ(array.GetAt(3), 4);
    // Append returns the index of the first added element, which is the old size 5. The source is
    // the array itself, so its size must be taken before it grows.
    EXPECT_EQ(array.Append(array), 5);
    EXPECT_EQ(array.GetSize(), 10);
    array.SetSize(2);
    EXPECT_EQ(array.GetSize(), 2);
    CArray<int, int> copy;
    copy.Copy(array);
    EXPECT_EQ(copy.GetAt(1), 2);
}

TEST(CArray, IndexErrorsThrow) {
    CDWordArray array;
    array.Add(7);
    EXPECT_THROW(array.GetAt(1), std::out_of_range);
    EXPECT_THROW(array.SetAt(-1, 0), std::out_of_range);
    // Index 0 exists but a count of 2 runs past the single element. The refused calls must leave
    // the array as it was, which the last check reads back.
    EXPECT_THROW(array.RemoveAt(0, 2), std::out_of_range);
    EXPECT_THROW(array.SetSize(-1), std::invalid_argument);
    EXPECT_EQ(array.GetAt(0), 7u);
}

TEST(CTypedPtrArray, ReadsAndWritesTypedSlots) {
    struct Item {
        int n;
    };
    Item a{1}, b{2};
    CTypedPtrArray<CPtrArray, Item*> array;
    array.Add(&a);
    array.Add(&a);
    // Writing through the index operator needs a typed slot that refers to the stored pointer; a
    // returned copy would leave &a in place.
    array[1] = &b;
    Item* second = array[1];
    EXPECT_EQ(second, &b);
    EXPECT_EQ(array[1]->n, 2);
    EXPECT_EQ(array.GetAt(0), &a);

    CStringArray strings;
    strings.Add(_T("first"));
    // Growing from one string to index 2 leaves an empty string at index 1.
    strings.SetAtGrow(2, CString(_T("third")));
    EXPECT_TRUE(strings[1].IsEmpty());
    EXPECT_TRUE(strings[2] == _T("third"));
    CUIntArray numbers;
    numbers.Add(5u);
    EXPECT_EQ(numbers[0], 5u);
}

namespace {

class CCountedItem : public CObject {
public:
    explicit CCountedItem(int n) : m_n(n) {}
    int m_n;
};

} // namespace

TEST(CTypedPtrList, WorksOverObjectListsAndArrays) {
    CCountedItem a(1), b(2);
    CTypedPtrList<CObList, CCountedItem*> list;
    list.AddTail(&a);
    list.AddHead(&b);
    EXPECT_EQ(list.GetHead()->m_n, 2);
    EXPECT_EQ(list.RemoveTail(), &a);

    CTypedPtrArray<CObArray, CCountedItem*> array;
    array.Add(&a);
    // The skipped slot 1 is filled with null, so a reader of a grown pointer array has to expect
    // null entries.
    array.SetAtGrow(2, &b);
    EXPECT_EQ(array.GetSize(), 3);
    EXPECT_EQ(array[1], nullptr);
    EXPECT_EQ(array[2]->m_n, 2);
    array.InsertAt(0, &b);
    EXPECT_EQ(array.GetAt(1), &a);
}
