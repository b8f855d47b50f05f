// Hash maps of the Windows class library.
//
// Stands in for CMap and its named instances (CMapStringToPtr,
// CMapStringToOb, CMapStringToString, CMapPtrToPtr, CMapWordToPtr) and the
// typed wrapper CTypedPtrMap. The walk order is part of the behaviour code
// relies on (which entry a walk reports first), so it is the class
// library's: a table of 17 buckets unless InitHashTable sets another size;
// strings hashed h = h*33 + c over their characters taken unsigned, integer
// and pointer keys by (key >> 4); bucket = hash % size; a new entry goes to
// the head of its bucket; GetStartPosition/GetNextAssoc walk the buckets
// from 0 upward and each bucket from its head. Removing the entry just
// returned by GetNextAssoc during a walk is allowed.
// Left out: serialization, diagnostics, PLookup/PGetFirstAssoc.
#pragma once

#include "mfc/mfccoll.h"

#include <type_traits>
#include <vector>

template <class ARG_KEY>
requires(std::is_integral_v<ARG_KEY> || std::is_enum_v<ARG_KEY> ||
         std::is_pointer_v<ARG_KEY>) inline UINT HashKey(ARG_KEY key) {
    if constexpr (std::is_pointer_v<ARG_KEY>)
        return static_cast<UINT>(reinterpret_cast<DWORD_PTR>(key) >> 4);
    else
        return static_cast<UINT>(static_cast<DWORD_PTR>(key) >> 4);
}

inline UINT HashKey(const char* key) {
    UINT nHash = 0;
    for (; key && *key; ++key)
        nHash = (nHash << 5) + nHash + static_cast<unsigned char>(*key);
    return nHash;
}

inline UINT HashKey(const wchar_t* key) {
    UINT nHash = 0;
    for (; key && *key; ++key)
        nHash = (nHash << 5) + nHash + static_cast<UINT>(*key);
    return nHash;
}

template <class CharT> inline UINT HashKey(const CStringT<CharT>& key) {
    return HashKey(key.GetString());
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE> class CMap : public CObject {
public:
    using BASE_KEY = KEY;
    using BASE_ARG_KEY = ARG_KEY;
    using BASE_VALUE = VALUE;
    using BASE_ARG_VALUE = ARG_VALUE;

    explicit CMap(INT_PTR nBlockSize = 10) { (void)nBlockSize; }
    ~CMap() override { RemoveAll(); }

    INT_PTR GetCount() const { return m_nCount; }
    INT_PTR GetSize() const { return m_nCount; }
    BOOL IsEmpty() const { return m_nCount == 0; }
    UINT GetHashTableSize() const { return m_nHashTableSize; }

    BOOL Lookup(ARG_KEY key, VALUE& rValue) const {
        CAssoc* pAssoc = Find(key, HashKey(key));
        if (pAssoc == nullptr)
            return FALSE;
        rValue = pAssoc->value;
        return TRUE;
    }
    // The value under the key, created with a default value when missing.
    VALUE& operator[](ARG_KEY key) {
        UINT nHash = HashKey(key);
        if (CAssoc* pAssoc = Find(key, nHash))
            return pAssoc->value;
        if (m_table.empty())
            m_table.assign(m_nHashTableSize, nullptr);
        CAssoc*& head = m_table[nHash % m_nHashTableSize];
        head = new CAssoc{head, nHash, KEY(key), VALUE()};
        ++m_nCount;
        return head->value;
    }
    void SetAt(ARG_KEY key, ARG_VALUE newValue) { (*this)[key] = newValue; }
    BOOL RemoveKey(ARG_KEY key) {
        if (m_table.empty())
            return FALSE;
        UINT nHash = HashKey(key);
        for (CAssoc** link = &m_table[nHash % m_nHashTableSize]; *link; link = &(*link)->pNext) {
            CAssoc* pAssoc = *link;
            if (pAssoc->nHashValue != nHash || !(pAssoc->key == key))
                continue;
            *link = pAssoc->pNext;
            delete pAssoc;
            --m_nCount;
            return TRUE;
        }
        return FALSE;
    }
    void RemoveAll() {
        for (CAssoc* head : m_table) {
            while (head) {
                CAssoc* pNext = head->pNext;
                delete head;
                head = pNext;
            }
        }
        m_table.clear();
        m_nCount = 0;
    }

    POSITION GetStartPosition() const { return ToPosition(FirstFrom(0)); }
    void GetNextAssoc(POSITION& rNextPosition, KEY& rKey, VALUE& rValue) const {
        if (rNextPosition == nullptr)
            throw std::invalid_argument("CMap::GetNextAssoc: null POSITION");
        CAssoc* pAssoc = reinterpret_cast<CAssoc*>(rNextPosition);
        CAssoc* pNext =
            pAssoc->pNext ? pAssoc->pNext : FirstFrom(pAssoc->nHashValue % m_nHashTableSize + 1);
        rNextPosition = ToPosition(pNext);
        rKey = pAssoc->key;
        rValue = pAssoc->value;
    }

    // Sets the number of buckets. Entries already in the map are moved to
    // the buckets of the new size rather than lost.
    void InitHashTable(UINT nHashSize, BOOL bAllocNow = TRUE) {
        if (nHashSize == 0)
            return;
        std::vector<CAssoc*> old;
        old.swap(m_table);
        m_nHashTableSize = nHashSize;
        if (bAllocNow || !old.empty() || m_nCount > 0)
            m_table.assign(m_nHashTableSize, nullptr);
        for (CAssoc* head : old) {
            while (head) {
                CAssoc* pNext = head->pNext;
                CAssoc*& bucket = m_table[head->nHashValue % m_nHashTableSize];
                head->pNext = bucket;
                bucket = head;
                head = pNext;
            }
        }
    }

private:
    struct CAssoc {
        CAssoc* pNext;
        UINT nHashValue;
        KEY key;
        VALUE value;
    };

    static POSITION ToPosition(CAssoc* pAssoc) { return reinterpret_cast<POSITION>(pAssoc); }
    CAssoc* Find(ARG_KEY key, UINT nHash) const {
        if (m_table.empty())
            return nullptr;
        for (CAssoc* p = m_table[nHash % m_nHashTableSize]; p; p = p->pNext) {
            if (p->nHashValue == nHash && p->key == key)
                return p;
        }
        return nullptr;
    }
    CAssoc* FirstFrom(UINT nBucket) const {
        for (; nBucket < m_table.size(); ++nBucket) {
            if (m_table[nBucket])
                return m_table[nBucket];
        }
        return nullptr;
    }

    std::vector<CAssoc*> m_table; // empty until the first entry
    UINT m_nHashTableSize = 17;
    INT_PTR m_nCount = 0;
};

template <class CharT>
class CMapStringToPtrT : public CMap<CStringT<CharT>, const CharT*, void*, void*> {};
template <class CharT>
class CMapStringToObT : public CMap<CStringT<CharT>, const CharT*, CObject*, CObject*> {};
template <class CharT>
class CMapStringToStringT
    : public CMap<CStringT<CharT>, const CharT*, CStringT<CharT>, const CharT*> {};
using CMapStringToPtr = CMapStringToPtrT<TCHAR>;
using CMapStringToOb = CMapStringToObT<TCHAR>;
using CMapStringToString = CMapStringToStringT<TCHAR>;

class CMapPtrToPtr : public CMap<void*, void*, void*, void*> {};
class CMapWordToPtr : public CMap<WORD, WORD, void*, void*> {};

// A pointer map that hands out and takes KEY and VALUE instead of the base's
// untyped ones.
template <class BASE_CLASS, class KEY, class VALUE> class CTypedPtrMap : public BASE_CLASS {
    using BaseKey = typename BASE_CLASS::BASE_KEY;
    using BaseArgKey = typename BASE_CLASS::BASE_ARG_KEY;
    using BaseValue = typename BASE_CLASS::BASE_VALUE;

public:
    BOOL Lookup(BaseArgKey key, VALUE& rValue) const {
        BaseValue value{};
        if (!BASE_CLASS::Lookup(key, value))
            return FALSE;
        rValue = static_cast<VALUE>(value);
        return TRUE;
    }
    KorvantTypedRef<BaseValue, VALUE> operator[](BaseArgKey key) {
        return KorvantTypedRef<BaseValue, VALUE>(BASE_CLASS::operator[](key));
    }
    void SetAt(BaseArgKey key, VALUE newValue) {
        BASE_CLASS::SetAt(key, static_cast<BaseValue>(newValue));
    }
    BOOL RemoveKey(BaseArgKey key) { return BASE_CLASS::RemoveKey(key); }
    void GetNextAssoc(POSITION& rPosition, KEY& rKey, VALUE& rValue) const {
        BaseKey key{};
        BaseValue value{};
        BASE_CLASS::GetNextAssoc(rPosition, key, value);
        if constexpr (std::is_pointer_v<KEY>)
            rKey = static_cast<KEY>(key);
        else
            rKey = key;
        rValue = static_cast<VALUE>(value);
    }
};
