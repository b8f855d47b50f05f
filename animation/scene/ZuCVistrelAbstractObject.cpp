/*
 * Keeps the scene tree together through reference counts and answers automation clients that read
 * or rename its objects by name. A dispatch face only forwards: references go to the owner's
 * command target, names and calls to the owner's GetMemberId and InvokeMember. The constructor
 * hands a new object's first reference to the parent's list, RemoveChild gives it back, and
 * OnFinalRelease passes destruction down the tree. Links to the parent and the document are plain
 * pointers that hold no reference.
 */
#include "ZuCVistrelAbstractObject.h"

#include "ZuCBaseView3D.h"
#include "ZuCCommands.h"
#include "ZuCObserverReAssignment.h"
#include "ZuCOrbaneApp.h"
#include "ZuCOrbaneDoc.h"
#include "ZuCSceneNavigatorItems.h"
#include "ZuCSplitterEx.h"
#include "ZuCWTKUniverse.h"
#include "win32/messagebox.h"
#include "wt.h"

#include "com/bstr.h"

// ------------------------------------------------------ ZuCAutomationTarget

CCmdTarget* ZuAutomationObjectFromIDispatch(IDispatch* pDispatch) {
    auto* face = dynamic_cast<ZuCAutomationFace*>(pDispatch);
    return face && face->m_pOwner ? face->m_pOwner->GetAutomationTarget() : nullptr;
}

HRESULT ZuCAutomationFace::QueryInterface(REFIID riid, void** ppv) {
    return m_pOwner->GetAutomationTarget()->ExternalQueryInterface(riid, ppv);
}

ULONG ZuCAutomationFace::AddRef() {
    return m_pOwner->GetAutomationTarget()->ExternalAddRef();
}

ULONG ZuCAutomationFace::Release() {
    return m_pOwner->GetAutomationTarget()->ExternalRelease();
}

HRESULT ZuCAutomationFace::GetTypeInfoCount(UINT* pctinfo) {
    if (pctinfo)
        *pctinfo = 0;
    return S_OK;
}

HRESULT ZuCAutomationFace::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
    if (ppTInfo)
        *ppTInfo = nullptr;
    return E_NOTIMPL;
}

HRESULT ZuCAutomationFace::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (!names || !ids)
        return E_POINTER;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
        // Only the first name is looked up as a member; later ones would be argument names, which
        // are not supported. Asking for "Name" plus one argument name yields 500 and
        // DISPID_UNKNOWN, and the call returns DISP_E_UNKNOWNNAME.
        ids[i] = i == 0 && names[i] ? m_pOwner->GetMemberId(CStringW(names[i])) : DISPID_UNKNOWN;
        if (ids[i] == DISPID_UNKNOWN)
            hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT ZuCAutomationFace::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                  VARIANT* result, EXCEPINFO*, UINT*) {
    return m_pOwner->InvokeMember(id, flags, params, result);
}

bool ZuReadCollectionIndex(const VARIANT& index, long& n) {
    const VARIANT* v = &index;
    // A chain of references ends at a real variant; a cycle is refused.
    for (int depth = 0; v->vt == (VT_BYREF | VT_VARIANT); ++depth) {
        // The depth runs from 0 to 16, so up to 17 references are followed and an eighteenth is
        // refused. On failure n keeps the caller's value.
        if (!v->pvarVal || depth > 16)
            return false;
        v = v->pvarVal;
    }
    if (v->vt == VT_I2) {
        n = v->iVal;
        return true;
    }
    if (v->vt == VT_I4) {
        n = v->lVal;
        return true;
    }
    return false;
}

// ------------------------------------------------- ZuCVistrelAbstractObject

ZuCVistrelAbstractObject::ZuCVistrelAbstractObject(ZuCOrbaneDoc* pDoc,
                                                   ZuCVistrelAbstractObject* pParent, BOOL bListed)
    : m_bListed(bListed ? TRUE : FALSE), m_pDocument(pDoc) {
    if (!pParent)
        return;
    m_pParent = pParent;
    // AddChild raises the initial count of 1 to 2, and the release below brings it back to 1.
    // Releasing first would reach zero and run OnFinalRelease inside the constructor. Without a
    // parent, the creator keeps the initial reference.
    pParent->AddChild(this);
    // From here on the parent's list holds the object's only counted reference.
    ExternalRelease();
}

ZuCVistrelAbstractObject::~ZuCVistrelAbstractObject() = default;

void ZuCVistrelAbstractObject::OnFinalRelease() {
    if (m_pChildren) {
        auto* children = m_pChildren;
        m_pChildren = nullptr;
        // The children no longer have a parent to detach from.
        POSITION pos = children->GetList().GetHeadPosition();
        while (pos) {
            ZuCVistrelAbstractObject* child = children->GetList().GetNext(pos);
            child->m_pParent = nullptr;
        }
        // If this was the last reference, the collection now releases each child. If a client
        // still holds the collection, the children live on without a parent.
        children->ExternalRelease();
    }
    delete this;
}

BOOL ZuCVistrelAbstractObject::Accept(ZuCAbstractVisitor* pVisitor) {
    if (!pVisitor)
        return TRUE;
    return pVisitor->VisitObject(this);
}

long ZuCVistrelAbstractObject::LoadSettings(CString, ZuCIniAccessObject*) {
    return 0;
}

long ZuCVistrelAbstractObject::SaveSettings(CString, ZuCIniAccessObject*) {
    return 0;
}

CString ZuCVistrelAbstractObject::GetName() {
    return m_strName;
}

void ZuCVistrelAbstractObject::SetName(CString strName) {
    m_strName = strName;
}

ZuCListBasedCollectionEx<ZuCVistrelAbstractObject>* ZuCVistrelAbstractObject::GetChildren() {
    // Created on first use; code that merely walks the children tests m_pChildren, so it does not
    // create an empty collection.
    if (!m_pChildren) {
        m_pChildren = new ZuCListBasedCollectionEx<ZuCVistrelAbstractObject>();
        m_pChildren->SetReadOnly(TRUE);
    }
    return m_pChildren;
}

void ZuCVistrelAbstractObject::AddChild(ZuCVistrelAbstractObject* pChild) {
    if (!pChild)
        return;
    GetChildren()->GetList().AddTail(pChild);
    pChild->ExternalAddRef();
}

void ZuCVistrelAbstractObject::RemoveChild(ZuCVistrelAbstractObject* pChild) {
    if (!pChild || !m_pChildren)
        return;
    POSITION pos = m_pChildren->GetList().Find(pChild);
    if (!pos)
        return;
    m_pChildren->GetList().RemoveAt(pos);
    // The parent link is cleared before the release, because that release may destroy the child. A
    // caller that needs the child afterwards must hold its own reference.
    pChild->m_pParent = nullptr;
    pChild->ExternalRelease();
}

void ZuCVistrelAbstractObject::DetachFromParent() {
    ZuCVistrelAbstractObject* parent = m_pParent;
    if (!parent)
        return;
    m_pParent = nullptr;
    // This may drop the last reference and destroy the object, so it has to stay the final
    // statement.
    parent->RemoveChild(this);
}

ZuCVistrelAbstractObject* ZuCVistrelAbstractObject::GetFirstChild(POSITION& pos) {
    // pos moves on to the child after the one returned. With two children, the first call leaves
    // it at the second, and the next call returns that one and leaves null.
    pos = m_pChildren ? m_pChildren->GetList().GetHeadPosition() : nullptr;
    return GetNextChild(pos);
}

ZuCVistrelAbstractObject* ZuCVistrelAbstractObject::GetNextChild(POSITION& pos) {
    if (!pos || !m_pChildren)
        return nullptr;
    return m_pChildren->GetList().GetNext(pos);
}

ZuCVistrelAbstractObject* ZuCVistrelAbstractObject::FindByName(const CString& strName) {
    // The search is depth-first and tests this object before its children, so the first match in
    // tree order wins. Case matters.
    if (GetName() == strName)
        return this;
    POSITION pos = nullptr;
    for (ZuCVistrelAbstractObject* child = GetFirstChild(pos); child; child = GetNextChild(pos))
        if (ZuCVistrelAbstractObject* found = child->FindByName(strName))
            return found;
    return nullptr;
}

void ZuCVistrelAbstractObject::CollectInto(ZuCVistrelAbstractObject* pObject, ZuCObjectList& list) {
    POSITION pos = nullptr;
    for (ZuCVistrelAbstractObject* child = pObject->GetFirstChild(pos); child;
         child = pObject->GetNextChild(pos)) {
        // A child goes in before its own descendants: A with children A1 and A2, followed by B,
        // gives A, A1, A2, B. The list borrows the pointers and adds no references.
        list.AddTail(child);
        CollectInto(child, list);
    }
}

void ZuCVistrelAbstractObject::CollectDescendants(ZuCObjectList& list) {
    list.RemoveAll();
    CollectInto(this, list);
}

BOOL ZuCVistrelAbstractObject::IsChildNameUnique(const CString& strName) {
    if (strName.IsEmpty() || !m_pChildren)
        return FALSE;
    POSITION pos = nullptr;
    // Case is ignored here, unlike in FindByName, and only direct children count: "arm" is refused
    // beside "Arm", while a grandchild may carry the same name.
    for (ZuCVistrelAbstractObject* child = GetFirstChild(pos); child; child = GetNextChild(pos))
        if (child->GetName().CompareNoCase(strName) == 0)
            return FALSE;
    return TRUE;
}

void ZuCVistrelAbstractObject::SetModified() {
    if (m_pDocument)
        m_pDocument->SetSceneModified(TRUE);
}

DISPID ZuCVistrelAbstractObject::GetMemberId(const CStringW& strName) {
    if (strName.CompareNoCase(L"Name") == 0)
        return 500;
    if (strName.CompareNoCase(L"Children") == 0)
        return 501;
    return DISPID_UNKNOWN;
}

HRESULT ZuCVistrelAbstractObject::InvokeMember(DISPID id, WORD wFlags, DISPPARAMS* pParams,
                                               VARIANT* pResult) {
    if (id == 500 && (wFlags & DISPATCH_PROPERTYPUT)) {
        if (!pParams || pParams->cArgs != 1)
            return DISP_E_BADPARAMCOUNT;
        VARIANT text;
        VariantInit(&text);
        // The conversion accepts more than strings: a VT_I4 of 7 becomes "7". It leaves a new BSTR
        // in text, which VariantClear frees after SetName.
        if (FAILED(VariantChangeType(&text, &pParams->rgvarg[0], 0, VT_BSTR)))
            return DISP_E_TYPEMISMATCH;
        SetName(CString(CStringW(text.bstrVal ? text.bstrVal : L"")));
        VariantClear(&text);
        return S_OK;
    }
    if (id == 500) {
        if (pResult) {
            VariantInit(pResult);
            pResult->vt = VT_BSTR;
            pResult->bstrVal = SysAllocString(CStringW(GetName()));
        }
        return S_OK;
    }
    if (id == 501) {
        if (wFlags & DISPATCH_PROPERTYPUT)
            return DISP_E_MEMBERNOTFOUND;
        // The reference added here travels to the caller with the result; without a result it is
        // released again, or the collection would never be freed.
        IDispatch* p = GetChildren()->GetIDispatch(TRUE);
        if (pResult) {
            VariantInit(pResult);
            pResult->vt = VT_DISPATCH;
            pResult->pdispVal = p;
        } else {
            p->Release();
        }
        return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
}

BOOL ZuCVistrelAbstractObject::IsOwnInterface(REFIID iid) {
    return IsEqualIID(iid, IID_ZuIVistrelAbstractObject);
}
