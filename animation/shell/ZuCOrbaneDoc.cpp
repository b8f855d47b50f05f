/*
 * Carries a scene document from creation to close and answers automation calls on it. Opening
 * refuses a second document, converts the chosen file through the service table, imports the
 * result into the scene and only then enters the document in the shared collection; closing takes
 * it out again. The document owns its scene and tells the services before deleting it. Outside
 * callers reach it by name through a small dispatch table, or through an embedded interface for
 * body poses that shares the document's reference count.
 */
#include "ZuCOrbaneDoc.h"
#include "ZuCWTKUniverse.h"

#include "ZuCBodies3DRoot.h"
#include "ZuCCommands.h"
#include "ZuCDlgProgressEx.h"
#include "ZuCDocumentCollection.h"
#include "ZuCMovableBody3D.h"
#include "ZuCScene3D.h"

#include "com/bstr.h"
#include "win32/messagebox.h"
#include "win32/paths.h"

#include <cstdio>

IMPLEMENT_DYNCREATE(ZuCOrbaneDoc, CDocument)

namespace {

// One record for all documents. Its pointers are null until SetServices runs, so each use in the
// document tests the pointer before calling it.
ZuCOrbaneDocServices g_services;

CString FileNameOf(const CString& strPath) {
    return CString(korvant::FileNameOf(std::string_view(CStringA(strPath))).c_str());
}

} // namespace

// The record is copied whole: a pointer left unset in the new record becomes null here too, even
// if an earlier call had set it.
void ZuCOrbaneDoc::SetServices(const ZuCOrbaneDocServices& services) {
    g_services = services;
}

const ZuCOrbaneDocServices& ZuCOrbaneDoc::GetServices() {
    return g_services;
}

void ZuCOrbaneDoc::ShowComponentHelp(DWORD dwHelpId, CWnd* pOwner) {
    if (g_services.ShowHelp)
        g_services.ShowHelp(_T(""), dwHelpId, pOwner);
}

ZuCOrbaneDoc::ZuCOrbaneDoc() : m_MenuHandler(this) {
    // The embedded interface has no state of its own and needs this pointer before anyone can
    // query for it.
    m_xScenePoses.m_pThis = this;
    ZuCWTKUniverse::GetInstance();
    m_pScene = new ZuCScene3D(this, g_services.GetHost ? g_services.GetHost() : nullptr);
    if (g_services.SceneCreated)
        g_services.SceneCreated(m_pScene);
    // Cleared after the scene is built, so nothing done during its construction counts as a change
    // by the user.
    m_bSceneModified = FALSE;
}

ZuCOrbaneDoc::ZuCOrbaneDoc(WithoutScene) : m_MenuHandler(this) {
    m_xScenePoses.m_pThis = this;
}

// Takes the scene down from the outside in: the services hear of it while it is still whole, then
// the dialogs close, then the contents are cleared, and the scene object goes last. A dialog
// closed later would refer to bodies that no longer exist.
ZuCOrbaneDoc::~ZuCOrbaneDoc() {
    if (m_pScene) {
        if (g_services.SceneDeleting)
            g_services.SceneDeleting(m_pScene);
        m_pScene->CloseObserverDialogs();
        m_pScene->CloseMovableBodyDialogs();
        m_pScene->CloseStaticBodyDialogs();
        m_pScene->CloseViewDialogs();
        ZuCClearSceneCommand clear(m_pScene);
        clear.ClearScene();
        delete m_pScene;
        m_pScene = nullptr;
    }
}

BOOL ZuCOrbaneDoc::IsModified() {
    return CDocument::IsModified();
}

void ZuCOrbaneDoc::SetModifiedFlag(BOOL bModified) {
    CDocument::SetModifiedFlag(bModified);
}

// The result is FALSE in every case, so OnNewDocument and OnOpenDocument can return it directly as
// their own failure.
BOOL ZuCOrbaneDoc::ShowLimitMessage() {
    CString text;
    text.Format(_T("The number of Vistrel documents is limited by %i"), 1);
    AfxMessageBox(text, MB_OK);
    return FALSE;
}

void ZuCOrbaneDoc::AddToCollection() {
    ZuCDocumentCollection* collection =
        g_services.GetCollection ? g_services.GetCollection() : nullptr;
    if (collection == nullptr)
        return;
    VARIANT item;
    VariantInit(&item);
    // The variant only borrows the document's dispatch pointer: GetIDispatch(FALSE) adds no
    // reference, so there must be no VariantClear on it afterwards.
    item.vt = VT_DISPATCH;
    item.pdispVal = GetIDispatch(FALSE);
    if (IDispatch* added = collection->Add(item))
        added->Release(); // the collection keeps its own reference
}

BOOL ZuCOrbaneDoc::OnNewDocument() {
    ZuCWTKUniverse::GetInstance();
    ZuCDocumentCollection* collection =
        g_services.GetCollection ? g_services.GetCollection() : nullptr;
    // This document is not in the collection yet, so the count must be 0; a count of 1 already
    // means another document is open.
    if (collection == nullptr || collection->GetCount() != 0)
        return ShowLimitMessage();
    if (!CDocument::OnNewDocument())
        return FALSE;
    AddToCollection();
    return TRUE;
}

// Works through its preconditions from cheap to costly: collection, document limit, interpreter
// and converter, base class, then conversion and import. A failure at any of these steps returns
// FALSE before the document is registered.
BOOL ZuCOrbaneDoc::OnOpenDocument(LPCTSTR lpszPathName) {
    ZuCWTKUniverse::GetInstance();
    ZuCDocumentCollection* collection =
        g_services.GetCollection ? g_services.GetCollection() : nullptr;
    if (collection == nullptr)
        return FALSE;
    if (collection->GetCount() != 0)
        return ShowLimitMessage();
    if (g_services.HasInterpreter == nullptr || !g_services.HasInterpreter() ||
        g_services.ConvertScene == nullptr)
        return FALSE;
    if (!CDocument::OnOpenDocument(lpszPathName))
        return FALSE;
    const CString path(lpszPathName);
    ZuCDlgProgressEx progress;
    progress.ShowDialog(ZuFormatResourceString1(6217, _T("Importing file '%1'"), FileNameOf(path)),
                        20);
    progress.SetProgressText(ZuFormatResourceString1(6220, _T("Analyzing VRML file"), CString()));
    CString converted;
    BOOL bResult = g_services.ConvertScene(path, converted);
    // Only a successful conversion is imported: a name alone may belong to a
    // stale or partial description. The converted file goes either way.
    if (bResult && m_pScene)
        bResult = m_pScene->ImportIsaScene(converted, &progress) != 0 ? TRUE : FALSE;
    if (!converted.IsEmpty())
        std::remove(CStringA(converted));
    if (!bResult)
        return FALSE;
    // Joining the collection comes last. A document entered before a failed import would still be
    // counted, and the next open would be refused by the limit.
    AddToCollection();
    // The import fills the scene and may mark it changed on the way; a freshly opened document
    // starts with both flags clear.
    SetModifiedFlag(FALSE);
    m_bSceneModified = FALSE;
    return TRUE;
}

// The path argument is ignored, because the scene file itself is not rewritten; just the settings
// are. With no changed settings, or no scene, the save counts as successful without touching the
// disk.
BOOL ZuCOrbaneDoc::OnSaveDocument(LPCTSTR) {
    if (!m_bSceneModified || m_pScene == nullptr)
        return TRUE;
    // Without the experiment support there is no settings file to write to.
    if (g_services.GetSettingsPath == nullptr)
        AfxThrowMemoryException();
    // A failed write is no save: the host hears of it.
    return m_pScene->SaveSettings(g_services.GetSettingsPath()) == 0 ? TRUE : FALSE;
}

void ZuCOrbaneDoc::OnCloseDocument() {
    // A document without a path is looked up by its title instead.
    const CString key = GetPathName().IsEmpty() ? GetTitle() : GetPathName();
    ZuCDocumentCollection* collection =
        g_services.GetCollection ? g_services.GetCollection() : nullptr;
    if (!key.IsEmpty() && collection) {
        const long index = collection->FindIndex(key);
        // A negative index means the document never joined the collection, as after a failed open;
        // there is then nothing to remove.
        if (index >= 0) {
            VARIANT position;
            VariantInit(&position);
            position.vt = VT_I4;
            position.lVal = index;
            collection->Remove(position);
        }
    }
    // The base class comes last because closing may delete this document, after which no member
    // may be used.
    CDocument::OnCloseDocument();
}

BOOL ZuCOrbaneDoc::CanCloseFrame(CFrameWnd*) {
    return FALSE;
}

void ZuCOrbaneDoc::OnFinalRelease() {
    // The template owns the document; the last automation reference of a
    // document that was closed already is all that is left of it.
    if (GetDocTemplate() == nullptr)
        delete this;
}

// The numbers returned here are the case labels of InvokeMember; change both together. Names match
// without regard to case.
DISPID ZuCOrbaneDoc::GetMemberId(const CStringW& strName) {
    if (strName.CompareNoCase(L"Name") == 0)
        return 1;
    if (strName.CompareNoCase(L"MovableBodies") == 0)
        return 2;
    if (strName.CompareNoCase(L"StaticBodies") == 0)
        return 3;
    return DISPID_UNKNOWN;
}

// Name can be read and written, the two body collections only read. Writing takes a BSTR and
// nothing else: a number gives DISP_E_TYPEMISMATCH, not a conversion. Without a scene the
// collections answer S_OK with a null object.
HRESULT ZuCOrbaneDoc::InvokeMember(DISPID id, WORD wFlags, DISPPARAMS* pParams, VARIANT* pResult) {
    const UINT n = pParams ? pParams->cArgs : 0;
    switch (id) {
    case 1:
        if (wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
            if (n < 1)
                return DISP_E_BADPARAMCOUNT;
            const VARIANT& value = pParams->rgvarg[0];
            if (value.vt != VT_BSTR)
                return DISP_E_TYPEMISMATCH;
            SetTitle(CString(korvant::Utf8FromBstr(value.bstrVal).c_str()));
            return S_OK;
        }
        if (pResult) {
            VariantInit(pResult);
            pResult->vt = VT_BSTR;
            pResult->bstrVal = korvant::BstrFromUtf8(std::string(CStringA(GetTitle())));
        }
        return S_OK;
    case 2:
    case 3: {
        if (wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF))
            return DISP_E_MEMBERNOTFOUND;
        IDispatch* bodies = nullptr;
        if (m_pScene) {
            ZuCVistrelAbstractObject* root =
                id == 2 ? static_cast<ZuCVistrelAbstractObject*>(m_pScene->GetMovableBodiesRoot())
                        : static_cast<ZuCVistrelAbstractObject*>(m_pScene->GetStaticBodiesRoot());
            // GetIDispatch(TRUE) adds a reference that passes to the caller with pResult. If the
            // caller wants no result, the reference is released below.
            if (root && root->GetChildren())
                bodies = root->GetChildren()->GetIDispatch(TRUE);
        }
        if (pResult) {
            VariantInit(pResult);
            pResult->vt = VT_DISPATCH;
            pResult->pdispVal = bodies;
        } else if (bodies) {
            bodies->Release();
        }
        return S_OK;
    }
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

BOOL ZuCOrbaneDoc::IsOwnInterface(REFIID iid) {
    return IsEqualIID(iid, IID_ZuIOrbaneDoc);
}

// ---- the desk's probe ---------------------------------------------------------------

namespace {

void CollectMovables(ZuCScene3D* pScene, ZuCObjectList& bodies) {
    if (pScene && pScene->GetMovableBodiesRoot())
        pScene->GetMovableBodiesRoot()->CollectDescendants(bodies);
    POSITION pos = bodies.GetHeadPosition();
    while (pos) {
        // GetNext moves pos on before the element is removed, so deleting the entry at the saved
        // position leaves the walk intact. What remains is movable bodies only, which GetBodyPose
        // relies on for its static_cast.
        POSITION at = pos;
        if (dynamic_cast<ZuCMovableBody3D*>(bodies.GetNext(pos)) == nullptr)
            bodies.RemoveAt(at);
    }
}

} // namespace

// The reference is counted on the document itself, so a caller holding just the embedded interface
// still keeps the whole document alive.
HRESULT ZuCOrbaneDoc::ExternalQueryInterface(REFIID iid, void** ppvObj) {
    if (ppvObj && IsEqualIID(iid, IID_IKorvantScenePoses)) {
        ExternalAddRef();
        *ppvObj = &m_xScenePoses;
        return S_OK;
    }
    if (ppvObj && IsEqualIID(iid, IID_IKorvantSceneWindow)) {
        ExternalAddRef();
        *ppvObj = static_cast<IKorvantSceneWindow*>(&m_xSceneWindow);
        return S_OK;
    }
    return ZuCAutomationTargetT<CDocument>::ExternalQueryInterface(iid, ppvObj);
}

HRESULT ZuCOrbaneDoc::XScenePoses::QueryInterface(REFIID riid, void** ppv) {
    return m_pThis->ExternalQueryInterface(riid, ppv);
}

ULONG ZuCOrbaneDoc::XScenePoses::AddRef() {
    return m_pThis->ExternalAddRef();
}

ULONG ZuCOrbaneDoc::XScenePoses::Release() {
    return m_pThis->ExternalRelease();
}

LONG ZuCOrbaneDoc::XScenePoses::GetBodyCount() {
    ZuCObjectList bodies;
    CollectMovables(m_pThis->m_pScene, bodies);
    return static_cast<LONG>(bodies.GetCount());
}

// The index counts through a list gathered anew on each call, so it holds only while the scene's
// bodies stay the same. pMatrix needs room for 16 floats, filled row by row: row 2, column 3 lands
// at 2 * 4 + 3 = 11. The name is optional, and the caller frees it.
HRESULT ZuCOrbaneDoc::XScenePoses::GetBodyPose(LONG lIndex, float* pMatrix, BSTR* pName) {
    if (pMatrix == nullptr)
        return E_POINTER;
    ZuCObjectList bodies;
    CollectMovables(m_pThis->m_pScene, bodies);
    POSITION pos = lIndex >= 0 ? bodies.FindIndex(lIndex) : nullptr;
    if (pos == nullptr)
        return E_INVALIDARG;
    auto* body = static_cast<ZuCMovableBody3D*>(bodies.GetAt(pos));
    WTm4 m;
    body->GetPose(m);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            pMatrix[r * 4 + c] = m[r][c];
    if (pName)
        *pName = korvant::BstrFromUtf8(std::string(CStringA(body->GetName())));
    return S_OK;
}

BOOL ZuCOrbaneDoc::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) {
    // The scene menu gets each command first; the base class sees just those it leaves unhandled.
    if (m_MenuHandler.OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    return ZuCAutomationTargetT<CDocument>::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}
