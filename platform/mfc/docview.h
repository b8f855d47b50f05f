// The class library's documents, views, frames and document templates, and
// the message queue calls, as the animation component and the host desk use
// them.
//
// Stands in for CDocument, CView, CFrameWnd, CMDIChildWnd, CDocTemplate,
// CMultiDocTemplate and CCreateContext, window placement and the
// peek/translate/dispatch calls. A template creates its document from the
// document class, a frame window (a child of the main frame the host set with
// CDocTemplate::SetMainFrame) from the frame class, and the frame creates the
// view of the view class in its OnCreateClient. Documents, views and frames
// are deleted as the class library does: a view and a frame when their
// windows are destroyed, a document when it closes (m_bAutoDelete).
// A template runs its document operations under the module state that was
// current when it was built, so a host may call it directly.
// Left out: serialization through archives (OnOpenDocument only checks that
// the file opens), most-recently-used lists, printing, splitter support of
// the base frame, and SDI templates. PostMessage still delivers at once (the
// headless windows have no queue of their own); the queue holds what
// KorvantQueueMessage puts into it, and PeekMessage answers from it.
#pragma once

#include "mfc/mfccoll.h"
#include "mfc/winapp.h"

class CDocTemplate;
class CDocument;
class CFrameWnd;
class CView;

struct CCreateContext {
    CRuntimeClass* m_pNewViewClass = nullptr;
    CDocument* m_pCurrentDoc = nullptr;
    CDocTemplate* m_pNewDocTemplate = nullptr;
    CFrameWnd* m_pCurrentFrame = nullptr;
};

struct CREATESTRUCT {
    LPVOID lpCreateParams;
    HMODULE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy, cx, y, x;
    LONG style;
    LPCTSTR lpszName;
    LPCTSTR lpszClass;
    DWORD dwExStyle;
};
using LPCREATESTRUCT = CREATESTRUCT*;

struct WINDOWPLACEMENT {
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};

BOOL GetWindowPlacement(HWND hWnd, WINDOWPLACEMENT* lpwndpl);
BOOL SetWindowPlacement(HWND hWnd, const WINDOWPLACEMENT* lpwndpl);

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
// Takes the next queued message (of any window when hWnd is null).
BOOL PeekMessage(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
BOOL TranslateMessage(const MSG* lpMsg);
LRESULT DispatchMessage(const MSG* lpMsg);
// Puts a message into the thread's queue, for PeekMessage to find.
void KorvantQueueMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// Messages dispatched through DispatchMessage so far (for tests).
long KorvantDispatchedMessages();

class CDocument : public CCmdTarget {
    DECLARE_DYNAMIC(CDocument)
public:
    CDocument();
    ~CDocument() override;

    const CString& GetTitle() const { return m_strTitle; }
    virtual void SetTitle(LPCTSTR lpszTitle);
    const CString& GetPathName() const { return m_strPathName; }
    virtual void SetPathName(LPCTSTR lpszPathName, BOOL bAddToMRU = TRUE);
    CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }

    virtual BOOL IsModified();
    virtual void SetModifiedFlag(BOOL bModified = TRUE);

    void AddView(CView* pView);
    void RemoveView(CView* pView);
    POSITION GetFirstViewPosition() const;
    CView* GetNextView(POSITION& rPosition) const;

    virtual void DeleteContents() {}
    virtual BOOL OnNewDocument();
    // The file must open for reading; nothing is read.
    virtual BOOL OnOpenDocument(LPCTSTR lpszPathName);
    virtual BOOL OnSaveDocument(LPCTSTR lpszPathName);
    // Destroys the frames of the views, then deletes the document when
    // m_bAutoDelete is set.
    virtual void OnCloseDocument();
    virtual BOOL CanCloseFrame(CFrameWnd* pFrame);
    void OnFinalRelease() override;

    BOOL m_bAutoDelete = TRUE;

protected:
    CString m_strTitle;
    CString m_strPathName;
    CDocTemplate* m_pDocTemplate = nullptr;
    CList<CView*, CView*> m_viewList;
    BOOL m_bModified = FALSE;
    friend class CDocTemplate;
};

class CView : public CWnd {
    DECLARE_DYNAMIC(CView)
public:
    CView() : CWnd(NotCreated{}) {}
    ~CView() override;
    CDocument* GetDocument() const { return m_pDocument; }
    CFrameWnd* GetParentFrame() const;
    virtual void OnInitialUpdate() {}
    // Creates the view's window as a child of the frame and joins the
    // context's document.
    virtual BOOL CreateView(CWnd* pParent, const RECT& rect, UINT nID, CCreateContext* pContext);
    void PostNcDestroy() override;

protected:
    CDocument* m_pDocument = nullptr;
    friend class CDocument;
};

class CFrameWnd : public CWnd {
    DECLARE_DYNAMIC(CFrameWnd)
public:
    CFrameWnd() : CWnd(NotCreated{}) {}
    ~CFrameWnd() override = default;
    // Creates the frame window below the parent and its client views.
    virtual BOOL LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd,
                           CCreateContext* pContext);
    // One view of the context's view class filling the client area.
    virtual BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* pContext);
    virtual void ActivateFrame(int nCmdShow = -1);
    virtual CDocument* GetActiveDocument();
    CView* GetActiveView() const { return m_pViewActive; }
    void SetActiveView(CView* pView) { m_pViewActive = pView; }
    void InitialUpdateFrame(CDocument* pDoc, BOOL bMakeVisible);
    CView* CreateView(CCreateContext* pContext, UINT nID);
    void PostNcDestroy() override;

protected:
    CView* m_pViewActive = nullptr;
    CDocument* m_pDocument = nullptr; // the document the frame was made for
};

class CMDIChildWnd : public CFrameWnd {
    DECLARE_DYNAMIC(CMDIChildWnd)
};

class CDocTemplate : public CCmdTarget {
    DECLARE_DYNAMIC(CDocTemplate)
public:
    enum DocStringIndex {
        windowTitle,
        docName,
        fileNewName,
        filterName,
        filterExt,
        regFileTypeId,
        regFileTypeName
    };

    CDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                 CRuntimeClass* pViewClass);
    ~CDocTemplate() override;

    // The document string of the template's resource (loaded on first use).
    BOOL GetDocString(CString& rString, DocStringIndex index) const;
    UINT GetResourceID() const { return m_nIDResource; }

    virtual POSITION GetFirstDocPosition() const = 0;
    virtual CDocument* GetNextDoc(POSITION& rPos) const = 0;
    virtual void AddDocument(CDocument* pDoc);
    virtual void RemoveDocument(CDocument* pDoc);
    virtual CDocument* OpenDocumentFile(LPCTSTR lpszPathName, BOOL bMakeVisible = TRUE) = 0;
    virtual void CloseAllDocuments(BOOL bEndSession);
    virtual CDocument* CreateNewDocument();
    virtual CFrameWnd* CreateNewFrame(CDocument* pDoc, CFrameWnd* pOther);
    virtual void InitialUpdateFrame(CFrameWnd* pFrame, CDocument* pDoc, BOOL bMakeVisible = TRUE);
    virtual void SetDefaultTitle(CDocument* pDocument) = 0;

    // The window below which the templates create their frames (the host's
    // main frame); without one frames are top-level windows.
    static void SetMainFrame(CWnd* pMainFrame);
    static CWnd* GetMainFrame();

protected:
    UINT m_nIDResource;
    CRuntimeClass* m_pDocClass;
    CRuntimeClass* m_pFrameClass;
    CRuntimeClass* m_pViewClass;
    AFX_MODULE_STATE* m_pModuleState;
    mutable CString m_strDocStrings;
    mutable BOOL m_bDocStringsLoaded = FALSE;
};

class CMultiDocTemplate : public CDocTemplate {
    DECLARE_DYNAMIC(CMultiDocTemplate)
public:
    CMultiDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                      CRuntimeClass* pViewClass);
    ~CMultiDocTemplate() override;

    POSITION GetFirstDocPosition() const override;
    CDocument* GetNextDoc(POSITION& rPos) const override;
    void AddDocument(CDocument* pDoc) override;
    void RemoveDocument(CDocument* pDoc) override;
    // A new document in a new frame: untitled (OnNewDocument) without a
    // path, else opened from the path; null when anything fails.
    CDocument* OpenDocumentFile(LPCTSTR lpszPathName, BOOL bMakeVisible = TRUE) override;
    void SetDefaultTitle(CDocument* pDocument) override;

protected:
    CList<CDocument*, CDocument*> m_docList;
    UINT m_nUntitledCount = 0;
};
