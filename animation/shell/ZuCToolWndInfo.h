// Small classes of the component shell: the record through which the
// component describes a tool window to the host, the tool window's class,
// one text pane of the host's status bar, and the window class "wtkwindow"
// that dialogs use as the place of a 3D preview.
#pragma once

#include "PnKrnl.h"

#include "mfc/controls.h"
#include "mfc/wndclass.h"

class ZuCToolWndInfo : public CObject {
public:
    ZuCToolWndInfo() = default;
    ZuCToolWndInfo(CRuntimeClass* pClass, const CString& strCaption)
        : m_strCaption(strCaption), m_pClass(pClass) {}

    CRuntimeClass* GetWindowClass() const { return m_pClass; }
    void SetWindowClass(CRuntimeClass* pClass) { m_pClass = pClass; }
    CString GetCaption() const { return m_strCaption; }
    void SetCaption(const CString& strCaption) { m_strCaption = strCaption; }
    CWnd* GetWindow() const { return m_pWnd; }
    void SetWindow(CWnd* pWnd) { m_pWnd = pWnd; }

private:
    CWnd* m_pWnd = nullptr; // the host's, not owned
    CString m_strCaption;
    CRuntimeClass* m_pClass = nullptr;
};

// The tool window: an edit control of the system class "Edit".
class ZuCToolWndBase : public CEdit {
    DECLARE_DYNCREATE(ZuCToolWndBase)
};

// One text pane of the host's status bar, sized to its text.
class ZuCStatusBarPane {
public:
    void Attach(ZuIStatusBarInterface* pStatusBar, long lPaneId, const CString& strText);
    void Detach() { m_pStatusBar = nullptr; }
    void SetText(const CString& strText);
    long GetPaneId() const { return m_lPaneId; }
    // The pixel width of a text in the status bar's font (10 without a window).
    static int MeasureText(ZuIStatusBarInterface* pStatusBar, const CString& strText);

private:
    long m_lPaneId = 0;
    ZuIStatusBarInterface* m_pStatusBar = nullptr;
};

// The preview window of the body and atmospherics dialogs: a plain window of
// the class "wtkwindow" with default handling of the mouse.
class ZuCCustCtrlWTKWindow : public CWnd {
public:
    ZuCCustCtrlWTKWindow() : CWnd(NotCreated{}) {}
    // Registers "wtkwindow" unless it exists; TRUE when it exists afterwards.
    static BOOL RegisterWindowClass();
    static LRESULT WindowProcedure(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

protected:
    void PostNcDestroy() override { delete this; }
};

#define ZuWTKWINDOW_CLASSNAME _T("wtkwindow")
