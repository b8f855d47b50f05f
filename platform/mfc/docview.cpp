/*
 * Builds, updates and tears down documents, views, frames and their templates, and keeps a small
 * message queue and window placement calls beside them. OpenDocumentFile makes the document, then
 * a frame whose LoadFrame makes a view that joins the document; only after that is the document
 * filled, and the views get their first update last. Document and view point at each other, as do
 * document and template, and whichever goes first clears the other's pointer. Closing runs the
 * other way: the document destroys the frames of its views until its list is empty, then deletes
 * itself if its flag says so.
 */
#include "mfc/docview.h"

#include <algorithm>
#include <cstdio>
#include <deque>

IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)
IMPLEMENT_DYNAMIC(CView, CWnd)
IMPLEMENT_DYNAMIC(CFrameWnd, CWnd)
IMPLEMENT_DYNAMIC(CMDIChildWnd, CFrameWnd)
IMPLEMENT_DYNAMIC(CDocTemplate, CCmdTarget)
IMPLEMENT_DYNAMIC(CMultiDocTemplate, CDocTemplate)

namespace {

// Oldest message first. KorvantQueueMessage appends at the back; PeekMessage may take one from the
// middle.
std::deque<MSG> g_queue;
long g_nDispatched = 0;
// Parent for the frames of every template, set through SetMainFrame and not owned here. While it
// is null, LoadFrame leaves out WS_CHILD and frames become top-level.
CWnd* g_pMainFrame = nullptr;

} // namespace

// ---- placement and message queue --------------------------------------------

BOOL GetWindowPlacement(HWND hWnd, WINDOWPLACEMENT* lpwndpl) {
    CWnd* wnd = CWnd::FromHandlePermanent(hWnd);
    if (lpwndpl == nullptr || wnd == nullptr || !IsWindow(hWnd))
        return FALSE;
    *lpwndpl = WINDOWPLACEMENT{};
    lpwndpl->length = sizeof(WINDOWPLACEMENT);
    // Iconic is tested first, so a minimized window reports 2 even when it is also visible;
    // otherwise 1 means visible and 0 hidden.
    lpwndpl->showCmd = wnd->IsIconic() ? 2 : (wnd->IsWindowVisible() ? 1 : 0);
    CRect rect;
    wnd->GetWindowRect(rect);
    if (CWnd* parent = wnd->GetParent())
        parent->ScreenToClient(rect);
    // Relative to the parent's client area for a child, in screen coordinates for a top-level
    // window. With the parent's client origin at (100,50), a child at screen (110,70) gives
    // (10,20), the form SetWindowPlacement hands back to MoveWindow.
    lpwndpl->rcNormalPosition = rect;
    return TRUE;
}

BOOL SetWindowPlacement(HWND hWnd, const WINDOWPLACEMENT* lpwndpl) {
    CWnd* wnd = CWnd::FromHandlePermanent(hWnd);
    if (lpwndpl == nullptr || wnd == nullptr || !IsWindow(hWnd))
        return FALSE;
    wnd->MoveWindow(&lpwndpl->rcNormalPosition, FALSE);
    // Of showCmd only the value 2 is tested: it makes the window iconic, and any other value
    // clears that state.
    wnd->SetIconic(lpwndpl->showCmd == 2);
    return TRUE;
}

void KorvantQueueMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    g_queue.push_back(MSG{hWnd, message, wParam, lParam});
}

BOOL PeekMessage(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    // Finds the oldest message that passes both filters; those skipped keep their place and order.
    for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
        if (hWnd != nullptr && it->hwnd != hWnd)
            continue;
        // Two zeros mean no message filter. Otherwise both ends of the range count as matches.
        if ((wMsgFilterMin != 0 || wMsgFilterMax != 0) &&
            (it->message < wMsgFilterMin || it->message > wMsgFilterMax))
            continue;
        if (lpMsg)
            *lpMsg = *it;
        // Without PM_REMOVE the message stays, and the same call finds it again. The erase
        // invalidates the iterator, which is harmless only because the function returns right
        // after it.
        if (wRemoveMsg & PM_REMOVE)
            g_queue.erase(it);
        return TRUE;
    }
    return FALSE;
}

BOOL TranslateMessage(const MSG* lpMsg) {
    // Only reports whether the message is a key press; no character message is queued.
    return lpMsg != nullptr && lpMsg->message == WM_KEYDOWN;
}

LRESULT DispatchMessage(const MSG* lpMsg) {
    if (lpMsg == nullptr)
        return 0;
    // Counted before the window check, so a message whose window has died since it was queued
    // still counts, while a null pointer does not.
    ++g_nDispatched;
    if (!IsWindow(lpMsg->hwnd))
        return 0;
    return ::SendMessage(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

long KorvantDispatchedMessages() {
    return g_nDispatched;
}

// ---- CDocument ----------------------------------------------------------------

CDocument::CDocument() = default;

CDocument::~CDocument() {
    // Views outliving their document forget it.
    POSITION pos = m_viewList.GetHeadPosition();
    while (pos)
        m_viewList.GetNext(pos)->m_pDocument = nullptr;
    // The call is virtual, so a CMultiDocTemplate also drops the document from its list. A
    // template of that kind that went first has already set this pointer to null.
    if (m_pDocTemplate)
        m_pDocTemplate->RemoveDocument(this);
}

void CDocument::SetTitle(LPCTSTR lpszTitle) {
    m_strTitle = lpszTitle ? lpszTitle : _T("");
}

void CDocument::SetPathName(LPCTSTR lpszPathName, BOOL) {
    m_strPathName = lpszPathName ? lpszPathName : _T("");
    // The title follows the file name, as the class library sets it.
    CString name = m_strPathName;
    // ReverseFind gives -1 when the character is absent, so the larger result is the last
    // separator of either kind. For C:\dir/a.txt the two positions are 6 and 2, and the title
    // becomes a.txt; with no separator the whole path is the title.
    const int slash = std::max(name.ReverseFind(_T('/')), name.ReverseFind(_T('\\')));
    if (slash >= 0)
        name = name.Mid(slash + 1);
    SetTitle(name);
}

BOOL CDocument::IsModified() {
    return m_bModified;
}

void CDocument::SetModifiedFlag(BOOL bModified) {
    m_bModified = bModified;
}

void CDocument::AddView(CView* pView) {
    // A view already in the list is not added twice, so one RemoveView is enough to take it out.
    if (pView == nullptr || m_viewList.Find(pView) != nullptr)
        return;
    m_viewList.AddTail(pView);
    pView->m_pDocument = this;
}

void CDocument::RemoveView(CView* pView) {
    POSITION pos = m_viewList.Find(pView);
    if (pos == nullptr)
        return;
    m_viewList.RemoveAt(pos);
    pView->m_pDocument = nullptr;
}

POSITION CDocument::GetFirstViewPosition() const {
    return m_viewList.GetHeadPosition();
}

CView* CDocument::GetNextView(POSITION& rPosition) const {
    return m_viewList.GetNext(rPosition);
}

// Clears contents, path and modified flag but leaves the title, which OpenDocumentFile has set
// just before.
BOOL CDocument::OnNewDocument() {
    DeleteContents();
    m_strPathName.Empty();
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CDocument::OnOpenDocument(LPCTSTR lpszPathName) {
    if (lpszPathName == nullptr)
        return FALSE;
    // The file is tried before DeleteContents, so a path that cannot be opened leaves the present
    // contents and flag as they were.
    std::FILE* file = std::fopen(CStringA(lpszPathName), "rb");
    if (file == nullptr)
        return FALSE;
    std::fclose(file);
    DeleteContents();
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CDocument::OnSaveDocument(LPCTSTR) {
    SetModifiedFlag(FALSE);
    return TRUE;
}

void CDocument::OnCloseDocument() {
    // The frames go first; their views leave the list as they are deleted.
    const BOOL autoDelete = m_bAutoDelete;
    // While the flag is off, code that runs as the windows go down and honours it cannot delete
    // the document in the middle of the loop. The saved value is put back before the final
    // decision.
    m_bAutoDelete = FALSE;
    while (!m_viewList.IsEmpty()) {
        CView* view = m_viewList.GetHead();
        CFrameWnd* frame = view->GetParentFrame();
        if (frame && IsWindow(frame->GetSafeHwnd()))
            frame->DestroyWindow();
        else if (IsWindow(view->GetSafeHwnd()))
            view->DestroyWindow();
        else
            RemoveView(view);
        // A deleted view has left the list through its destructor, so here the pointer is only
        // compared. If it is still at the head, the view survived its window and is detached by
        // hand; each pass thus loses a view and the loop ends.
        if (!m_viewList.IsEmpty() && m_viewList.GetHead() == view)
            RemoveView(view);
    }
    m_bAutoDelete = autoDelete;
    DeleteContents();
    // Nothing may touch the document after this, in here or in a caller that left the flag set.
    if (m_bAutoDelete)
        delete this;
}

BOOL CDocument::CanCloseFrame(CFrameWnd*) {
    return TRUE;
}

// Dropping the last reference closes the document, windows included; the object itself goes only
// if m_bAutoDelete is set.
void CDocument::OnFinalRelease() {
    OnCloseDocument();
}

// ---- CView and frames ---------------------------------------------------------------

CView::~CView() {
    // Keeps the document's list free of dead views. The pointer is null if the document died first
    // or has already removed the view.
    if (m_pDocument)
        m_pDocument->RemoveView(this);
}

CFrameWnd* CView::GetParentFrame() const {
    // Starts at the parent and stops at the nearest frame, so a view nested in other windows still
    // finds its own frame.
    for (CWnd* parent = GetParent(); parent; parent = parent->GetParent())
        if (auto* frame = DYNAMIC_DOWNCAST(CFrameWnd, parent))
            return frame;
    return nullptr;
}

BOOL CView::CreateView(CWnd* pParent, const RECT& rect, UINT nID, CCreateContext* pContext) {
    if (!Create(_T("AfxFrameOrView"), _T(""), WS_CHILD | WS_VISIBLE, rect, pParent, nID))
        return FALSE;
    // The view joins only once its window exists, so a failed creation leaves the document's list
    // untouched.
    if (pContext && pContext->m_pCurrentDoc)
        pContext->m_pCurrentDoc->AddView(this);
    return TRUE;
}

void CView::PostNcDestroy() {
    delete this;
}

BOOL CFrameWnd::LoadFrame(UINT, DWORD dwDefaultStyle, CWnd* pParentWnd, CCreateContext* pContext) {
    const RECT rect{0, 0, 640, 480};
    if (!CreateEx(0, _T("AfxMDIFrame"), _T(""), dwDefaultStyle | (pParentWnd ? WS_CHILD : 0), rect,
                  pParentWnd, 0))
        return FALSE;
    // Set before OnCreateClient, so GetActiveDocument can already answer while the views are being
    // made.
    if (pContext)
        m_pDocument = pContext->m_pCurrentDoc;
    CREATESTRUCT cs{};
    cs.cx = rect.right;
    cs.cy = rect.bottom;
    cs.hwndParent = pParentWnd ? pParentWnd->GetSafeHwnd() : nullptr;
    if (!OnCreateClient(&cs, pContext)) {
        // Destroying the window ends in PostNcDestroy, which deletes this frame. No member may be
        // used afterwards, and the caller must drop its pointer when it gets FALSE.
        DestroyWindow();
        return FALSE;
    }
    return TRUE;
}

CView* CFrameWnd::CreateView(CCreateContext* pContext, UINT nID) {
    if (pContext == nullptr || pContext->m_pNewViewClass == nullptr)
        return nullptr;
    CObject* object = pContext->m_pNewViewClass->CreateObject();
    auto* view = dynamic_cast<CView*>(object);
    // The runtime class may make something that is no view; it is deleted here, and deleting null
    // is harmless.
    if (view == nullptr) {
        delete object;
        return nullptr;
    }
    CRect client;
    GetClientRect(client);
    if (!view->CreateView(this, client, nID, pContext)) {
        delete view;
        return nullptr;
    }
    return view;
}

BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* pContext) {
    // Having no view class is not a failure: the frame simply stays without a view. FALSE is kept
    // for a view that could not be made, and it makes LoadFrame destroy the frame.
    if (pContext == nullptr || pContext->m_pNewViewClass == nullptr)
        return TRUE;
    CView* view = CreateView(pContext, 0xE900);
    if (view == nullptr)
        return FALSE;
    m_pViewActive = view;
    return TRUE;
}

void CFrameWnd::ActivateFrame(int nCmdShow) {
    ShowWindow(nCmdShow == -1 ? 1 : nCmdShow);
}

CDocument* CFrameWnd::GetActiveDocument() {
    // The active view's document wins; the one the frame was made for answers when there is no
    // active view or it has no document.
    if (m_pViewActive && m_pViewActive->GetDocument())
        return m_pViewActive->GetDocument();
    return m_pDocument;
}

void CFrameWnd::InitialUpdateFrame(CDocument* pDoc, BOOL bMakeVisible) {
    if (pDoc) {
        m_pDocument = pDoc;
        POSITION pos = pDoc->GetFirstViewPosition();
        while (pos) {
            CView* view = pDoc->GetNextView(pos);
            // A document can have views in several frames, and those of other frames must not get
            // a second initial update. The views are updated before the frame is shown.
            if (view->GetParentFrame() == this)
                view->OnInitialUpdate();
        }
    }
    if (bMakeVisible)
        ActivateFrame();
}

void CFrameWnd::PostNcDestroy() {
    delete this;
}

// ---- templates ------------------------------------------------------------------

CDocTemplate::CDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                           CRuntimeClass* pViewClass)
    : m_nIDResource(nIDResource), m_pDocClass(pDocClass), m_pFrameClass(pFrameClass),
      m_pViewClass(pViewClass), m_pModuleState(AfxGetModuleState()) {}

CDocTemplate::~CDocTemplate() = default;

BOOL CDocTemplate::GetDocString(CString& rString, DocStringIndex index) const {
    if (!m_bDocStringsLoaded) {
        // The resource belongs to the module that was current when the template was built, so that
        // state is switched in for the load. The text is then cached.
        AFX_MANAGE_STATE(m_pModuleState);
        KorvantLoadString(m_strDocStrings, m_nIDResource);
        m_bDocStringsLoaded = TRUE;
    }
    rString.Empty();
    int start = 0;
    // Skips one newline-ended field per step. For docName (1) in "A\nB\nC", start moves from 0 to
    // 2, the next newline is at 3, and the result is "B". Too few fields give FALSE, and so does
    // an empty one.
    for (int i = 0; i < static_cast<int>(index); ++i) {
        const int next = m_strDocStrings.Find(_T('\n'), start);
        if (next < 0)
            return FALSE;
        start = next + 1;
    }
    const int end = m_strDocStrings.Find(_T('\n'), start);
    rString = end < 0 ? m_strDocStrings.Mid(start) : m_strDocStrings.Mid(start, end - start);
    return !rString.IsEmpty();
}

void CDocTemplate::AddDocument(CDocument* pDoc) {
    // Sets only the back pointer; keeping a list of documents is left to derived templates.
    pDoc->m_pDocTemplate = this;
}

void CDocTemplate::RemoveDocument(CDocument* pDoc) {
    pDoc->m_pDocTemplate = nullptr;
}

void CDocTemplate::CloseAllDocuments(BOOL) {
    AFX_MANAGE_STATE(m_pModuleState);
    POSITION pos = GetFirstDocPosition();
    while (pos) {
        // GetNextDoc moves the position on before the close, because closing can delete the
        // document and remove its list node.
        CDocument* doc = GetNextDoc(pos);
        doc->OnCloseDocument();
    }
}

CDocument* CDocTemplate::CreateNewDocument() {
    if (m_pDocClass == nullptr)
        return nullptr;
    CObject* object = m_pDocClass->CreateObject();
    auto* doc = dynamic_cast<CDocument*>(object);
    if (doc == nullptr) {
        delete object;
        return nullptr;
    }
    // Virtual, so a CMultiDocTemplate lists the document from here on; every later failure has to
    // delete it, which also takes it off the list.
    AddDocument(doc);
    return doc;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* pDoc, CFrameWnd* pOther) {
    if (m_pFrameClass == nullptr)
        return nullptr;
    CCreateContext context;
    context.m_pCurrentFrame = pOther;
    context.m_pCurrentDoc = pDoc;
    context.m_pNewViewClass = m_pViewClass;
    context.m_pNewDocTemplate = this;
    CObject* object = m_pFrameClass->CreateObject();
    auto* frame = dynamic_cast<CFrameWnd*>(object);
    if (frame == nullptr) {
        delete object;
        return nullptr;
    }
    if (!frame->LoadFrame(m_nIDResource, WS_VISIBLE, g_pMainFrame, &context))
        return nullptr; // the frame deleted itself with its window
    return frame;
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* pFrame, CDocument* pDoc, BOOL bMakeVisible) {
    pFrame->InitialUpdateFrame(pDoc, bMakeVisible);
}

void CDocTemplate::SetMainFrame(CWnd* pMainFrame) {
    g_pMainFrame = pMainFrame;
}

CWnd* CDocTemplate::GetMainFrame() {
    return g_pMainFrame;
}

CMultiDocTemplate::CMultiDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass,
                                     CRuntimeClass* pFrameClass, CRuntimeClass* pViewClass)
    : CDocTemplate(nIDResource, pDocClass, pFrameClass, pViewClass) {}

// The base RemoveDocument is named outright because RemoveHead has already taken the document off
// the list. With its pointer cleared, a document closed later does not call into a dead template.
CMultiDocTemplate::~CMultiDocTemplate() {
    // Documents still open forget the template.
    while (!m_docList.IsEmpty())
        CDocTemplate::RemoveDocument(m_docList.RemoveHead());
}

POSITION CMultiDocTemplate::GetFirstDocPosition() const {
    return m_docList.GetHeadPosition();
}

CDocument* CMultiDocTemplate::GetNextDoc(POSITION& rPos) const {
    return m_docList.GetNext(rPos);
}

void CMultiDocTemplate::AddDocument(CDocument* pDoc) {
    CDocTemplate::AddDocument(pDoc);
    m_docList.AddTail(pDoc);
}

void CMultiDocTemplate::RemoveDocument(CDocument* pDoc) {
    CDocTemplate::RemoveDocument(pDoc);
    // Find gives null for a document that is not listed, so removing one twice does nothing.
    if (POSITION pos = m_docList.Find(pDoc))
        m_docList.RemoveAt(pos);
}

void CMultiDocTemplate::SetDefaultTitle(CDocument* pDocument) {
    CString name;
    if (!GetDocString(name, docName))
        name = _T("Untitled");
    CString number;
    // Numbers start at 1: with a count of 0 and no document name the title is Untitled1. The count
    // rises only after OnNewDocument succeeds, so a failed attempt leaves its number for the next.
    number.Format(_T("%u"), m_nUntitledCount + 1);
    pDocument->SetTitle(name + number);
}

CDocument* CMultiDocTemplate::OpenDocumentFile(LPCTSTR lpszPathName, BOOL bMakeVisible) {
    AFX_MANAGE_STATE(m_pModuleState);
    CDocument* doc = CreateNewDocument();
    if (doc == nullptr)
        return nullptr;
    const BOOL autoDelete = doc->m_bAutoDelete;
    doc->m_bAutoDelete = FALSE; // a failed frame must not take the document with it
    CFrameWnd* frame = CreateNewFrame(doc, nullptr);
    doc->m_bAutoDelete = autoDelete;
    if (frame == nullptr) {
        delete doc;
        return nullptr;
    }
    // Discards a document that failed to start, with its frame.
    auto discard = [doc]() {
        // Forced on so that OnCloseDocument really deletes the document, whatever its class chose
        // for the flag.
        doc->m_bAutoDelete = TRUE;
        doc->OnCloseDocument();
    };
    if (lpszPathName == nullptr) {
        SetDefaultTitle(doc);
        if (!doc->OnNewDocument()) {
            discard();
            return nullptr;
        }
        ++m_nUntitledCount;
    } else {
        if (!doc->OnOpenDocument(lpszPathName)) {
            discard();
            return nullptr;
        }
        // Comes after a successful open and replaces the title with the file name.
        doc->SetPathName(lpszPathName);
    }
    InitialUpdateFrame(frame, doc, bMakeVisible);
    return doc;
}
