// Lists and arrays of the Windows class library.
//
// Stands in for CList and CArray with the class library's POSITION walk, the
// named instances the code uses (CPtrList, CObList, CStringList, CPtrArray,
// CObArray, CStringArray, CDWordArray, CUIntArray, CByteArray, CWordArray)
// and the typed pointer wrappers CTypedPtrList and CTypedPtrArray.
// Everything is a template instantiated in the using module, so the ANSI and
// Unicode builds never share a definition. Collections are CObjects and, as
// there, not copyable (CArray has Copy, lists AddTail of another list).
// A null POSITION, an empty list or an index out of range throws
// std::out_of_range or std::invalid_argument where the class library would
// assert or throw an invalid-argument exception.
// Left out: serialization, diagnostics, block allocation of list nodes.
#pragma once

#include "mfc/mfcobject.h"
#include "mfc/mfcstring.h"

#include <stdexcept>
#include <vector>

// Never defined: it only gives POSITION a pointer type of its own, which callers can hold and test
// for null but not look into.
struct KorvantPositionTag;
using POSITION = KorvantPositionTag*;

// Doubly linked list: the head's pPrev and the tail's pNext are null, and both end pointers are
// null exactly when the count is 0. Each node is allocated on its own and stays where it is, so a
// POSITION or a reference to an element holds until that node is removed, whatever happens to its
// neighbours.
template <class TYPE, class ARG_TYPE = const TYPE&> class CList : public CObject {
    struct CNode {
        CNode* pNext;
        CNode* pPrev;
        TYPE data;
    };

public:
    explicit CList(INT_PTR nBlockSize = 10) { (void)nBlockSize; }
    ~CList() override { RemoveAll(); }

    INT_PTR GetCount() const { return m_nCount; }
    INT_PTR GetSize() const { return m_nCount; }
    BOOL IsEmpty() const { return m_nCount == 0; }

    TYPE& GetHead() { return NonEmpty(m_pNodeHead, "GetHead")->data; }
    const TYPE& GetHead() const { return NonEmpty(m_pNodeHead, "GetHead")->data; }
    TYPE& GetTail() { return NonEmpty(m_pNodeTail, "GetTail")->data; }
    const TYPE& GetTail() const { return NonEmpty(m_pNodeTail, "GetTail")->data; }

    TYPE RemoveHead() {
        CNode* pNode = NonEmpty(m_pNodeHead, "RemoveHead");
        // Copied out first, because RemoveAt deletes the node that holds the value.
        TYPE value = pNode->data;
        RemoveAt(ToPosition(pNode));
        return value;
    }
    TYPE RemoveTail() {
        CNode* pNode = NonEmpty(m_pNodeTail, "RemoveTail");
        TYPE value = pNode->data;
        RemoveAt(ToPosition(pNode));
        return value;
    }

    POSITION AddHead(ARG_TYPE newElement) { return InsertBefore(GetHeadPosition(), newElement); }
    POSITION AddTail(ARG_TYPE newElement) { return InsertAfter(GetTailPosition(), newElement); }
    void AddHead(const CList* pNewList) {
        if (pNewList == nullptr)
            return;
        // Walking backwards keeps the order, and copies first so a list can be
        // added to itself.
        std::vector<TYPE> items;
        for (CNode* p = pNewList->m_pNodeHead; p; p = p->pNext)
            items.push_back(p->data);
        // Each item goes in front of the one before it, so {1, 2} added to {3} puts in 2, then 1,
        // and ends as {1, 2, 3}.
        for (auto it = items.rbegin(); it != items.rend(); ++it)
            AddHead(*it);
    }
    void AddTail(const CList* pNewList) {
        if (pNewList == nullptr)
            return;
        // The snapshot lets a list be appended to itself: {1, 2} becomes {1, 2, 1, 2}. Walking the
        // live nodes instead would never reach the end, as each step would add another node.
        std::vector<TYPE> items;
        for (CNode* p = pNewList->m_pNodeHead; p; p = p->pNext)
            items.push_back(p->data);
        for (const TYPE& item : items)
            AddTail(item);
    }

    // Frees the nodes only. Where TYPE is a raw pointer, the objects pointed to are left to the
    // caller.
    void RemoveAll() {
        for (CNode* p = m_pNodeHead; p;) {
            // The link must be read before the node that holds it is deleted.
            CNode* pNext = p->pNext;
            delete p;
            p = pNext;
        }
        m_pNodeHead = m_pNodeTail = nullptr;
        m_nCount = 0;
    }

    POSITION GetHeadPosition() const { return ToPosition(m_pNodeHead); }
    POSITION GetTailPosition() const { return ToPosition(m_pNodeTail); }
    // Returns the element at the position passed in and moves the position on to the following
    // one, which is null after the tail; a loop therefore tests the position before each call.
    // Since the position has already moved on, the node just returned may be removed during the
    // walk, but removing the one after it leaves the position dangling.
    TYPE& GetNext(POSITION& rPosition) {
        CNode* pNode = FromPosition(rPosition, "GetNext");
        rPosition = ToPosition(pNode->pNext);
        return pNode->data;
    }
    const TYPE& GetNext(POSITION& rPosition) const {
        CNode* pNode = FromPosition(rPosition, "GetNext");
        rPosition = ToPosition(pNode->pNext);
        return pNode->data;
    }
    // Mirror of GetNext: start from GetTailPosition, and the position becomes null once the head
    // has been returned.
    TYPE& GetPrev(POSITION& rPosition) {
        CNode* pNode = FromPosition(rPosition, "GetPrev");
        rPosition = ToPosition(pNode->pPrev);
        return pNode->data;
    }
    const TYPE& GetPrev(POSITION& rPosition) const {
        CNode* pNode = FromPosition(rPosition, "GetPrev");
        rPosition = ToPosition(pNode->pPrev);
        return pNode->data;
    }
    TYPE& GetAt(POSITION position) { return FromPosition(position, "GetAt")->data; }
    const TYPE& GetAt(POSITION position) const { return FromPosition(position, "GetAt")->data; }
    void SetAt(POSITION position, ARG_TYPE newElement) {
        FromPosition(position, "SetAt")->data = newElement;
    }

    // The position must be a live node of this list, as only null is detected. A missing neighbour
    // means the node was at that end, so the list's own end pointer is updated instead; removing
    // the sole node sets both end pointers to null.
    void RemoveAt(POSITION position) {
        CNode* pNode = FromPosition(position, "RemoveAt");
        (pNode->pPrev ? pNode->pPrev->pNext : m_pNodeHead) = pNode->pNext;
        (pNode->pNext ? pNode->pNext->pPrev : m_pNodeTail) = pNode->pPrev;
        delete pNode;
        --m_nCount;
    }

    // A null position inserts at the head (InsertBefore) or the tail
    // (InsertAfter), as adding to an empty list needs.
    POSITION InsertBefore(POSITION position, ARG_TYPE newElement) {
        CNode* pOld = position ? FromPosition(position, "InsertBefore") : m_pNodeHead;
        // The node is complete, value copied, before any link changes, so a copy or allocation
        // that throws leaves the list as it was. With no pOld the list is empty, and the new node
        // becomes both head and tail.
        CNode* pNew = new CNode{pOld, pOld ? pOld->pPrev : nullptr, TYPE(newElement)};
        (pNew->pPrev ? pNew->pPrev->pNext : m_pNodeHead) = pNew;
        (pOld ? pOld->pPrev : m_pNodeTail) = pNew;
        ++m_nCount;
        return ToPosition(pNew);
    }
    POSITION InsertAfter(POSITION position, ARG_TYPE newElement) {
        // From here on this is InsertBefore with the directions swapped: in {1, 3}, inserting 2
        // after 1 links it between them, while inserting after 3 finds no next node and moves the
        // tail pointer.
        CNode* pOld = position ? FromPosition(position, "InsertAfter") : m_pNodeTail;
        CNode* pNew = new CNode{pOld ? pOld->pNext : nullptr, pOld, TYPE(newElement)};
        (pNew->pNext ? pNew->pNext->pPrev : m_pNodeTail) = pNew;
        (pOld ? pOld->pNext : m_pNodeHead) = pNew;
        ++m_nCount;
        return ToPosition(pNew);
    }

    // The search begins behind startAfter, so passing back each result visits every match once: in
    // {5, 7, 5}, Find(5) gives the first node and Find(5, first) the third. Elements are compared
    // with ==, which for pointer lists means the same address.
    POSITION Find(ARG_TYPE searchValue, POSITION startAfter = nullptr) const {
        CNode* p = startAfter ? FromPosition(startAfter, "Find")->pNext : m_pNodeHead;
        for (; p; p = p->pNext) {
            if (p->data == searchValue)
                return ToPosition(p);
        }
        return nullptr;
    }
    // Position of the 0-based index, null when there is no such element.
    POSITION FindIndex(INT_PTR nIndex) const {
        if (nIndex < 0 || nIndex >= m_nCount)
            return nullptr;
        CNode* p = m_pNodeHead;
        // Takes nIndex steps from the head, so index 0 stays there. The cost grows with the index;
        // prefer GetNext for a full walk.
        while (nIndex-- > 0)
            p = p->pNext;
        return ToPosition(p);
    }

private:
    // A POSITION is the node's address under another type. A null node gives a null position,
    // which is how walks and searches report the end.
    static POSITION ToPosition(CNode* pNode) { return reinterpret_cast<POSITION>(pNode); }
    static CNode* FromPosition(POSITION position, const char* what) {
        if (position == nullptr)
            throw std::invalid_argument(std::string("CList::") + what + ": null POSITION");
        return reinterpret_cast<CNode*>(position);
    }
    // Testing the one end pointer is enough, since head and tail are null together.
    static CNode* NonEmpty(CNode* pEnd, const char* what) {
        if (pEnd == nullptr)
            throw std::out_of_range(std::string("CList::") + what + ": the list is empty");
        return pEnd;
    }

    CNode* m_pNodeHead = nullptr;
    CNode* m_pNodeTail = nullptr;
    INT_PTR m_nCount = 0;
};

// Owns its nodes, not what the pointers refer to. BASE_TYPE tells CTypedPtrList which type to cast
// to and from.
class CPtrList : public CList<void*, void*> {
public:
    using BASE_TYPE = void*;
    using CList::CList;
};

class CObList : public CList<CObject*, CObject*> {
public:
    using BASE_TYPE = CObject*;
    using CList::CList;
};

template <class CharT> class CStringListT : public CList<CStringT<CharT>, const CStringT<CharT>&> {
public:
    using CList<CStringT<CharT>, const CStringT<CharT>&>::CList;
};
using CStringList = CStringListT<TCHAR>;

// A pointer list that hands out and takes TYPE instead of the base's
// untyped pointer.
template <class BASE_CLASS, class TYPE> class CTypedPtrList : public BASE_CLASS {
    using Base = typename BASE_CLASS::BASE_TYPE;

public:
    using BASE_CLASS::BASE_CLASS;

    // These members hide the base's versions of the same name. The casts are not checked at run
    // time, so whatever was stored through the untyped base must really be a TYPE. Elements come
    // back by value; to replace one, use SetAt.
    TYPE GetHead() const { return static_cast<TYPE>(BASE_CLASS::GetHead()); }
    TYPE GetTail() const { return static_cast<TYPE>(BASE_CLASS::GetTail()); }
    TYPE RemoveHead() { return static_cast<TYPE>(BASE_CLASS::RemoveHead()); }
    TYPE RemoveTail() { return static_cast<TYPE>(BASE_CLASS::RemoveTail()); }
    TYPE GetNext(POSITION& rPosition) const {
        return static_cast<TYPE>(BASE_CLASS::GetNext(rPosition));
    }
    TYPE GetPrev(POSITION& rPosition) const {
        return static_cast<TYPE>(BASE_CLASS::GetPrev(rPosition));
    }
    TYPE GetAt(POSITION position) const { return static_cast<TYPE>(BASE_CLASS::GetAt(position)); }
    void SetAt(POSITION position, TYPE newElement) {
        BASE_CLASS::SetAt(position, static_cast<Base>(newElement));
    }
    // The argument becomes a TYPE before it becomes the base's pointer, so the stored address is
    // the one the getters cast back from, even when a class derived from TYPE has several bases.
    POSITION AddHead(TYPE newElement) { return BASE_CLASS::AddHead(static_cast<Base>(newElement)); }
    POSITION AddTail(TYPE newElement) { return BASE_CLASS::AddTail(static_cast<Base>(newElement)); }
    // A pointer to const converts to neither void* nor CObject*, so this call can only reach the
    // base's list overload and not store the list itself as an element.
    void AddHead(const CTypedPtrList* pNewList) { BASE_CLASS::AddHead(pNewList); }
    void AddTail(const CTypedPtrList* pNewList) { BASE_CLASS::AddTail(pNewList); }
    POSITION InsertBefore(POSITION position, TYPE newElement) {
        return BASE_CLASS::InsertBefore(position, static_cast<Base>(newElement));
    }
    POSITION InsertAfter(POSITION position, TYPE newElement) {
        return BASE_CLASS::InsertAfter(position, static_cast<Base>(newElement));
    }
    POSITION Find(TYPE searchValue, POSITION startAfter = nullptr) const {
        return BASE_CLASS::Find(static_cast<Base>(searchValue), startAfter);
    }
};

// Elements lie in one contiguous block. Any call that grows the array may move them, so references
// from ElementAt and pointers from GetData must be fetched again afterwards.
template <class TYPE, class ARG_TYPE = const TYPE&> class CArray : public CObject {
public:
    CArray() = default;

    INT_PTR GetSize() const { return static_cast<INT_PTR>(m_data.size()); }
    INT_PTR GetCount() const { return GetSize(); }
    BOOL IsEmpty() const { return m_data.empty(); }
    // The signed size makes this -1 for an empty array, so a loop up to and including it does not
    // run.
    INT_PTR GetUpperBound() const { return GetSize() - 1; }
    // Growing keeps the existing elements and adds value-initialised ones, zero or null for
    // numbers and pointers; shrinking drops elements from the end. nGrowBy has no effect.
    void SetSize(INT_PTR nNewSize, INT_PTR nGrowBy = -1) {
        (void)nGrowBy;
        if (nNewSize < 0)
            throw std::invalid_argument("CArray::SetSize: negative size");
        m_data.resize(static_cast<std::size_t>(nNewSize));
    }
    void FreeExtra() { m_data.shrink_to_fit(); }
    // Clearing normally keeps the allocated block for reuse; FreeExtra afterwards asks for it to
    // be given back. Objects behind pointer elements are not deleted.
    void RemoveAll() { m_data.clear(); }

    const TYPE& GetAt(INT_PTR nIndex) const { return m_data[Checked(nIndex, "GetAt")]; }
    TYPE& GetAt(INT_PTR nIndex) { return m_data[Checked(nIndex, "GetAt")]; }
    void SetAt(INT_PTR nIndex, ARG_TYPE newElement) {
        m_data[Checked(nIndex, "SetAt")] = newElement;
    }
    TYPE& ElementAt(INT_PTR nIndex) { return m_data[Checked(nIndex, "ElementAt")]; }
    const TYPE& ElementAt(INT_PTR nIndex) const { return m_data[Checked(nIndex, "ElementAt")]; }
    const TYPE& operator[](INT_PTR nIndex) const { return GetAt(nIndex); }
    TYPE& operator[](INT_PTR nIndex) { return ElementAt(nIndex); }
    const TYPE* GetData() const { return m_data.data(); }
    TYPE* GetData() { return m_data.data(); }

    // Writing past the end stretches the array: with 2 elements, index 5 resizes it to 6 and
    // leaves slots 2 to 4 value-initialised.
    void SetAtGrow(INT_PTR nIndex, ARG_TYPE newElement) {
        if (nIndex < 0)
            throw std::out_of_range("CArray::SetAtGrow: negative index");
        TYPE value(newElement); // may refer into the array that grows
        if (nIndex >= GetSize())
            m_data.resize(static_cast<std::size_t>(nIndex) + 1);
        m_data[static_cast<std::size_t>(nIndex)] = std::move(value);
    }
    INT_PTR Add(ARG_TYPE newElement) {
        // The temporary is copied before the vector can reallocate, so adding an element of this
        // same array works.
        m_data.push_back(TYPE(newElement));
        return GetUpperBound();
    }
    // Returns the index of the first appended element, which is the old size. The copy is needed
    // because a vector cannot insert a range of its own iterators, as appending an array to itself
    // would ask.
    INT_PTR Append(const CArray& src) {
        INT_PTR nOldSize = GetSize();
        std::vector<TYPE> copy(src.m_data);
        m_data.insert(m_data.end(), copy.begin(), copy.end());
        return nOldSize;
    }
    void Copy(const CArray& src) {
        if (&src != this)
            m_data = src.m_data;
    }
    // An index past the end first fills the gap: inserting x at 4 into {a, b} gives a, b, two
    // value-initialised elements, then x. That growth happens even when nCount is 0.
    void InsertAt(INT_PTR nIndex, ARG_TYPE newElement, INT_PTR nCount = 1) {
        if (nIndex < 0 || nCount < 0)
            throw std::out_of_range("CArray::InsertAt: negative index or count");
        // Copied before the resize, which could otherwise move the element newElement refers to.
        TYPE value(newElement);
        if (nIndex > GetSize())
            m_data.resize(static_cast<std::size_t>(nIndex));
        m_data.insert(m_data.begin() + nIndex, static_cast<std::size_t>(nCount), value);
    }
    void InsertAt(INT_PTR nStartIndex, const CArray* pNewArray) {
        if (pNewArray == nullptr)
            return;
        if (nStartIndex < 0)
            throw std::out_of_range("CArray::InsertAt: negative index");
        // As in Append, a copy allows self-insertion: {1, 2} inserted into itself at 1 gives {1,
        // 1, 2, 2}.
        std::vector<TYPE> copy(pNewArray->m_data);
        if (nStartIndex > GetSize())
            m_data.resize(static_cast<std::size_t>(nStartIndex));
        m_data.insert(m_data.begin() + nStartIndex, copy.begin(), copy.end());
    }
    // Later elements move down: with 5 elements, RemoveAt(1, 3) keeps old 0 and 4, the latter now
    // at index 1. An index equal to the size is accepted only with a count of 0.
    void RemoveAt(INT_PTR nIndex, INT_PTR nCount = 1) {
        if (nIndex < 0 || nCount < 0 || nIndex + nCount > GetSize())
            throw std::out_of_range("CArray::RemoveAt: index or count out of range");
        m_data.erase(m_data.begin() + nIndex, m_data.begin() + nIndex + nCount);
    }

private:
    // Both bounds are tested while the index is still signed; converted first, -1 would turn into
    // a huge size.
    std::size_t Checked(INT_PTR nIndex, const char* what) const {
        if (nIndex < 0 || nIndex >= GetSize())
            throw std::out_of_range(std::string("CArray::") + what + ": index out of range");
        return static_cast<std::size_t>(nIndex);
    }

    std::vector<TYPE> m_data;
};

class CPtrArray : public CArray<void*, void*> {
public:
    using BASE_TYPE = void*;
};

class CObArray : public CArray<CObject*, CObject*> {
public:
    using BASE_TYPE = CObject*;
};

template <class CharT>
class CStringArrayT : public CArray<CStringT<CharT>, const CStringT<CharT>&> {};
using CStringArray = CStringArrayT<TCHAR>;

class CByteArray : public CArray<BYTE, BYTE> {};
class CWordArray : public CArray<WORD, WORD> {};
class CDWordArray : public CArray<DWORD, DWORD> {};
class CUIntArray : public CArray<UINT, UINT> {};

// Reference to an untyped slot that reads and writes TYPE, so that
// typed[i] = p and TYPE p = typed[i] work without aliasing the slot.
template <class SLOT, class TYPE> class KorvantTypedRef {
public:
    // Binds to the slot inside the array, so use it before the array grows or shrinks.
    explicit KorvantTypedRef(SLOT& slot) : m_slot(slot) {}
    KorvantTypedRef& operator=(TYPE value) {
        m_slot = static_cast<SLOT>(value);
        return *this;
    }
    operator TYPE() const { return static_cast<TYPE>(m_slot); }
    TYPE operator->() const { return static_cast<TYPE>(m_slot); }

private:
    SLOT& m_slot;
};

// Typed face over a pointer array: storage, bounds checks and exceptions stay in the base, and
// each member here only casts.
template <class BASE_CLASS, class TYPE> class CTypedPtrArray : public BASE_CLASS {
    using Base = typename BASE_CLASS::BASE_TYPE;

public:
    TYPE GetAt(INT_PTR nIndex) const { return static_cast<TYPE>(BASE_CLASS::GetAt(nIndex)); }
    void SetAt(INT_PTR nIndex, TYPE ptr) { BASE_CLASS::SetAt(nIndex, static_cast<Base>(ptr)); }
    // The slot's type is Base, so no TYPE& can refer to it; the wrapper casts on each access
    // instead. The index is checked here, once. Note that auto p = typed[i] keeps the wrapper,
    // which follows later changes to the slot, while TYPE p = typed[i] takes the pointer.
    KorvantTypedRef<Base, TYPE> ElementAt(INT_PTR nIndex) {
        return KorvantTypedRef<Base, TYPE>(BASE_CLASS::ElementAt(nIndex));
    }
    TYPE operator[](INT_PTR nIndex) const { return GetAt(nIndex); }
    KorvantTypedRef<Base, TYPE> operator[](INT_PTR nIndex) { return ElementAt(nIndex); }
    // Slots skipped over by growth read back as null.
    void SetAtGrow(INT_PTR nIndex, TYPE newElement) {
        BASE_CLASS::SetAtGrow(nIndex, static_cast<Base>(newElement));
    }
    INT_PTR Add(TYPE newElement) { return BASE_CLASS::Add(static_cast<Base>(newElement)); }
    INT_PTR Append(const CTypedPtrArray& src) { return BASE_CLASS::Append(src); }
    void Copy(const CTypedPtrArray& src) { BASE_CLASS::Copy(src); }
    void InsertAt(INT_PTR nIndex, TYPE newElement, INT_PTR nCount = 1) {
        BASE_CLASS::InsertAt(nIndex, static_cast<Base>(newElement), nCount);
    }
    void InsertAt(INT_PTR nStartIndex, CTypedPtrArray* pNewArray) {
        BASE_CLASS::InsertAt(nStartIndex, pNewArray);
    }
};
