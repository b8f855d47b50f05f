// Automation base of every scene object (bodies, bodies roots, observers and
// the observers collection) and the automation collections over pointer
// lists that hold an object's children.
//
// A scene object lives as long as its automation reference count: the
// parent's children list holds the one counted reference of a child, so the
// final release of a parent destroys its subtree. Clients reach objects by
// name through a dispatch face ("Name" 500, "Children" 501); collections
// answer "Count" 1, "Item" 2 (the default member), "_NewEnum" -4 and, in the
// extended kind, "Remove" 3 and "Add" 4.
//
// The children collections of the scene tree are read-only for automation:
// their Add and Remove do nothing, so no client can free a built-in observer,
// detach a body the scene still uses or put a foreign object into the tree.
// The tree itself changes only through AddChild and RemoveChild.
#pragma once

#include "com/dispatch.h"
#include "mfc/afx.h"
#include "mfc/winapp.h"

#include <string>

class ZuCOrbaneDoc;
class ZuCAbstractVisitor;
class ZuCIniAccessObject;

// {1D48D065-C6EA-488E-8719-B86876D21FDE}: the dispatch interface of a scene object.
DEFINE_GUID(IID_ZuIVistrelAbstractObject, 0x1D48D065, 0xC6EA, 0x488E, 0x87, 0x19, 0xB8, 0x68, 0x76,
            0xD2, 0x1F, 0xDE);
// The collection interfaces of the outside data-class library.
DEFINE_GUID(IID_ZuIArrayBasedCollection, 0x5A1C0D10, 0x3B7E, 0x4C21, 0x9D, 0x4A, 0x11, 0x6E, 0x2B,
            0x90, 0x33, 0x01);
DEFINE_GUID(IID_ZuIArrayBasedCollectionEx, 0x5A1C0D10, 0x3B7E, 0x4C21, 0x9D, 0x4A, 0x11, 0x6E, 0x2B,
            0x90, 0x33, 0x02);

// The IDispatch face of an automation object: names and calls go to the
// object's hooks, references to its command target.
class ZuCAutomationHooks {
public:
    virtual ~ZuCAutomationHooks() = default;
    virtual CCmdTarget* GetAutomationTarget() = 0;
    // DISPID of a member name (case-insensitive); DISPID_UNKNOWN when none.
    virtual DISPID GetMemberId(const CStringW& strName) = 0;
    virtual HRESULT InvokeMember(DISPID id, WORD wFlags, DISPPARAMS* pParams, VARIANT* pResult) = 0;
    // The interface IDs answered with the dispatch face besides IDispatch.
    virtual BOOL IsOwnInterface(REFIID iid) = 0;
};

struct ZuCAutomationFace : IDispatch {
    ZuCAutomationHooks* m_pOwner = nullptr;
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override;
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo** ppTInfo) override;
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    STDMETHOD(Invoke)
    (DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
     UINT*) override;
};

// The object behind a dispatch interface when it is one of this component's
// automation objects; null otherwise.
CCmdTarget* ZuAutomationObjectFromIDispatch(IDispatch* pDispatch);

// A command target (or a class derived from one, such as a document) with an
// IDispatch face bound by name. The face's references are the object's own
// (CCmdTarget::ExternalAddRef/Release).
template <class TBase> class ZuCAutomationTargetT : public TBase, public ZuCAutomationHooks {
public:
    ZuCAutomationTargetT() { m_xDispatch.m_pOwner = this; }
    ~ZuCAutomationTargetT() override = default;

    IDispatch* GetIDispatch(BOOL bAddRef) {
        if (bAddRef)
            this->ExternalAddRef();
        return &m_xDispatch;
    }
    HRESULT ExternalQueryInterface(REFIID iid, void** ppvObj) override {
        if (!ppvObj)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
            IsOwnInterface(iid)) {
            *ppvObj = GetIDispatch(TRUE);
            return S_OK;
        }
        *ppvObj = nullptr;
        return E_NOINTERFACE;
    }
    static CCmdTarget* FromIDispatch(IDispatch* pDispatch) {
        return ZuAutomationObjectFromIDispatch(pDispatch);
    }
    CCmdTarget* GetAutomationTarget() override { return this; }

private:
    ZuCAutomationFace m_xDispatch;
};

using ZuCAutomationTarget = ZuCAutomationTargetT<CCmdTarget>;

template <class T> class ZuCListBasedCollection;
template <class T> class ZuCListBasedCollectionEx;

class ZuCVistrelNavigatorItem;

class ZuCVistrelAbstractObject : public ZuCAutomationTarget {
public:
    ZuCVistrelAbstractObject(ZuCOrbaneDoc* pDoc, ZuCVistrelAbstractObject* pParent, BOOL bListed);
    ~ZuCVistrelAbstractObject() override;

    void OnFinalRelease() override;

    virtual BOOL Accept(ZuCAbstractVisitor* pVisitor);                                // 22
    virtual long LoadSettings(CString strSection, ZuCIniAccessObject* pSettingsFile); // 23
    virtual long SaveSettings(CString strSection, ZuCIniAccessObject* pSettingsFile); // 24
    virtual CString GetName();                                                        // 25
    virtual void SetName(CString strName);                                            // 26

    ZuCListBasedCollectionEx<ZuCVistrelAbstractObject>* GetChildren();
    void AddChild(ZuCVistrelAbstractObject* pChild);
    void RemoveChild(ZuCVistrelAbstractObject* pChild);
    void DetachFromParent();
    ZuCVistrelAbstractObject* GetFirstChild(POSITION& pos);
    ZuCVistrelAbstractObject* GetNextChild(POSITION& pos);
    ZuCVistrelAbstractObject* FindByName(const CString& strName);
    void CollectDescendants(CList<ZuCVistrelAbstractObject*, ZuCVistrelAbstractObject*>& list);
    BOOL IsChildNameUnique(const CString& strName);

    ZuCVistrelAbstractObject* GetParent() const { return m_pParent; }
    ZuCOrbaneDoc* GetDocument() const { return m_pDocument; }
    ZuCVistrelNavigatorItem* GetNavigatorItem() const { return m_pNavigatorItem; }
    void SetNavigatorItem(ZuCVistrelNavigatorItem* pItem) { m_pNavigatorItem = pItem; }
    BOOL IsListed() const { return m_bListed; }
    void SetListed(BOOL bListed) { m_bListed = bListed ? TRUE : FALSE; }
    BOOL IsBuiltIn() const { return m_bBuiltIn; }
    void SetBuiltIn(BOOL bBuiltIn) { m_bBuiltIn = bBuiltIn ? TRUE : FALSE; }
    void SetModified();
    // For an object its document outlives: later changes mark nothing.
    void ForgetDocument() { m_pDocument = nullptr; }

protected:
    DISPID GetMemberId(const CStringW& strName) override;
    HRESULT InvokeMember(DISPID id, WORD wFlags, DISPPARAMS* pParams, VARIANT* pResult) override;
    BOOL IsOwnInterface(REFIID iid) override;

    ZuCListBasedCollectionEx<ZuCVistrelAbstractObject>* m_pChildren = nullptr;
    CString m_strName;
    ZuCVistrelAbstractObject* m_pParent = nullptr;
    BYTE m_bBuiltIn = FALSE;
    BYTE m_bListed = FALSE;
    ZuCOrbaneDoc* m_pDocument = nullptr;
    ZuCVistrelNavigatorItem* m_pNavigatorItem = nullptr;

private:
    static void CollectInto(ZuCVistrelAbstractObject* pObject,
                            CList<ZuCVistrelAbstractObject*, ZuCVistrelAbstractObject*>& list);
};

using ZuCObjectList = CList<ZuCVistrelAbstractObject*, ZuCVistrelAbstractObject*>;

// Reads a VARIANT index as the collections do: references to variants are
// followed, only VT_I2 and VT_I4 count; false for anything else.
bool ZuReadCollectionIndex(const VARIANT& index, long& n);

template <class T> class ZuCListBasedCollection : public ZuCAutomationTarget {
public:
    ZuCListBasedCollection() { m_xEnum.m_pOwner = this; }
    ~ZuCListBasedCollection() override = default;

    // Releases one reference of every object, then deletes the collection.
    void OnFinalRelease() override {
        CList<T*, T*> items;
        items.AddTail(&m_List);
        m_List.RemoveAll();
        POSITION pos = items.GetHeadPosition();
        while (pos)
            items.GetNext(pos)->ExternalRelease();
        delete this;
    }

    // A new collection holding the same objects (one reference each), its
    // enumeration at this one's position, as an IEnumVARIANT.
    virtual IEnumVARIANT* CreateEnumeratorCopy() { // 22
        auto* copy = new ZuCListBasedCollection<T>();
        POSITION pos = m_List.GetHeadPosition();
        while (pos) {
            T* p = m_List.GetNext(pos);
            p->ExternalAddRef();
            copy->m_List.AddTail(p);
        }
        copy->m_nEnumPosition = m_nEnumPosition;
        copy->m_xEnum.AddRef();
        copy->ExternalRelease(); // the enumerator's reference is now the only one
        return &copy->m_xEnum;
    }
    virtual T* GetItemByIndex(VARIANT index) { // 23
        long n = 0;
        if (!ZuReadCollectionIndex(index, n) || n < 0 || n > m_List.GetCount())
            return nullptr;
        POSITION pos = m_List.GetHeadPosition();
        for (long i = 0; pos && i < n; ++i)
            m_List.GetNext(pos);
        return pos ? m_List.GetAt(pos) : nullptr;
    }
    virtual long GetCount() { return static_cast<long>(m_List.GetCount()); } // 24
    virtual IDispatch* Item(VARIANT index) {                                 // 25
        T* p = GetItemByIndex(index);
        return p ? p->GetIDispatch(TRUE) : nullptr;
    }

    CList<T*, T*>& GetList() { return m_List; }

protected:
    DISPID GetMemberId(const CStringW& strName) override {
        if (strName.CompareNoCase(L"Count") == 0)
            return 1;
        if (strName.CompareNoCase(L"Item") == 0)
            return 2;
        if (strName.CompareNoCase(L"_NewEnum") == 0)
            return DISPID_NEWENUM;
        return DISPID_UNKNOWN;
    }
    HRESULT InvokeMember(DISPID id, WORD, DISPPARAMS* pParams, VARIANT* pResult) override {
        const UINT n = pParams ? pParams->cArgs : 0;
        switch (id) {
        case 1:
            if (pResult) {
                VariantInit(pResult);
                pResult->vt = VT_I4;
                pResult->lVal = GetCount();
            }
            return S_OK;
        case DISPID_VALUE:
        case 2: {
            if (n != 1)
                return DISP_E_BADPARAMCOUNT;
            IDispatch* p = Item(pParams->rgvarg[0]);
            if (pResult) {
                VariantInit(pResult);
                pResult->vt = VT_DISPATCH;
                pResult->pdispVal = p;
            } else if (p) {
                p->Release();
            }
            return S_OK;
        }
        case DISPID_NEWENUM: {
            m_nEnumPosition = 0;
            m_xEnum.AddRef();
            if (pResult) {
                VariantInit(pResult);
                pResult->vt = VT_UNKNOWN;
                pResult->punkVal = &m_xEnum;
            } else {
                m_xEnum.Release();
            }
            return S_OK;
        }
        default:
            return InvokeExtended(id, pParams, pResult);
        }
    }
    virtual HRESULT InvokeExtended(DISPID, DISPPARAMS*, VARIANT*) { return DISP_E_MEMBERNOTFOUND; }
    BOOL IsOwnInterface(REFIID iid) override {
        return IsEqualIID(iid, IID_ZuIArrayBasedCollection);
    }
    HRESULT ExternalQueryInterface(REFIID iid, void** ppvObj) override {
        if (ppvObj && IsEqualIID(iid, IID_IEnumVARIANT)) {
            m_xEnum.AddRef();
            *ppvObj = &m_xEnum;
            return S_OK;
        }
        return ZuCAutomationTarget::ExternalQueryInterface(iid, ppvObj);
    }

    CList<T*, T*> m_List;
    long m_nEnumPosition = 0;

    struct XEnum : IEnumVARIANT {
        ZuCListBasedCollection* m_pOwner = nullptr;
        ZuCListBasedCollection* Owner() { return m_pOwner; }
        STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
            if (!ppv)
                return E_POINTER;
            if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IEnumVARIANT)) {
                AddRef();
                *ppv = this;
                return S_OK;
            }
            return Owner()->ExternalQueryInterface(riid, ppv);
        }
        STDMETHOD_(ULONG, AddRef)() override { return Owner()->ExternalAddRef(); }
        STDMETHOD_(ULONG, Release)() override { return Owner()->ExternalRelease(); }
        STDMETHOD(Next)(ULONG celt, VARIANT* rgVar, ULONG* pFetched) override {
            ZuCListBasedCollection* c = Owner();
            ULONG got = 0;
            while (got < celt && c->m_nEnumPosition < c->GetCount()) {
                VARIANT index;
                VariantInit(&index);
                index.vt = VT_I4;
                index.lVal = c->m_nEnumPosition++;
                VariantInit(&rgVar[got]);
                rgVar[got].vt = VT_DISPATCH;
                rgVar[got].pdispVal = c->Item(index);
                ++got;
            }
            if (pFetched)
                *pFetched = got;
            return got == celt ? S_OK : S_FALSE;
        }
        STDMETHOD(Skip)(ULONG celt) override {
            ZuCListBasedCollection* c = Owner();
            c->m_nEnumPosition += static_cast<long>(celt);
            if (c->m_nEnumPosition <= c->GetCount())
                return S_OK;
            c->m_nEnumPosition = c->GetCount();
            return S_FALSE;
        }
        STDMETHOD(Reset)() override {
            Owner()->m_nEnumPosition = 0;
            return S_OK;
        }
        STDMETHOD(Clone)(IEnumVARIANT** ppEnum) override {
            if (!ppEnum)
                return E_POINTER;
            *ppEnum = Owner()->CreateEnumeratorCopy();
            return S_OK;
        }
    } m_xEnum;
};

template <class T> class ZuCListBasedCollectionEx : public ZuCListBasedCollection<T> {
public:
    ZuCListBasedCollectionEx() = default;

    // Collections of the scene tree refuse automation's Add and Remove.
    void SetReadOnly(BOOL bReadOnly) { m_bReadOnly = bReadOnly; }
    BOOL IsReadOnly() const { return m_bReadOnly; }

    virtual void Remove(VARIANT index) { // 26
        if (m_bReadOnly)
            return;
        T* p = this->GetItemByIndex(index);
        if (!p)
            return;
        this->m_List.RemoveAt(this->m_List.Find(p));
        p->ExternalRelease();
    }
    virtual IDispatch* Add(VARIANT object) { // 27
        if (m_bReadOnly || object.vt != VT_DISPATCH || !object.pdispVal)
            return nullptr;
        T* p = dynamic_cast<T*>(ZuCAutomationTarget::FromIDispatch(object.pdispVal));
        if (!p)
            return nullptr;
        p->ExternalAddRef();
        this->m_List.AddTail(p);
        return p->GetIDispatch(TRUE);
    }

protected:
    DISPID GetMemberId(const CStringW& strName) override {
        if (strName.CompareNoCase(L"Remove") == 0)
            return 3;
        if (strName.CompareNoCase(L"Add") == 0)
            return 4;
        return ZuCListBasedCollection<T>::GetMemberId(strName);
    }
    HRESULT InvokeExtended(DISPID id, DISPPARAMS* pParams, VARIANT* pResult) override {
        if (id != 3 && id != 4)
            return DISP_E_MEMBERNOTFOUND;
        if (!pParams || pParams->cArgs != 1)
            return DISP_E_BADPARAMCOUNT;
        if (id == 3) {
            Remove(pParams->rgvarg[0]);
            return S_OK;
        }
        IDispatch* p = Add(pParams->rgvarg[0]);
        if (pResult) {
            VariantInit(pResult);
            pResult->vt = VT_DISPATCH;
            pResult->pdispVal = p;
        } else if (p) {
            p->Release();
        }
        return S_OK;
    }
    BOOL IsOwnInterface(REFIID iid) override {
        return IsEqualIID(iid, IID_ZuIArrayBasedCollectionEx) ||
               ZuCListBasedCollection<T>::IsOwnInterface(iid);
    }

private:
    BOOL m_bReadOnly = FALSE;
};
