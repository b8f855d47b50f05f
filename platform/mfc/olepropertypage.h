// The class library's OLE property page, headless: a dialog page over the
// objects a property frame hands it (dispatch interfaces, not owned), with
// the modified flag and help information. Activate creates the page from its
// template and loads it from the objects; Apply saves the page's controls
// and members to the objects and clears the flag.
#pragma once

#include "com/dispatch.h"
#include "mfc/dialogs.h"

#include <vector>

class COlePropertyPage : public CDialog {
public:
    COlePropertyPage(UINT idDlg, UINT idCaption) : CDialog(idDlg), m_nIDCaption(idCaption) {
        if (idCaption)
            KorvantLoadString(m_strCaption, idCaption);
    }

    void SetObjects(ULONG nObjects, IDispatch* const* ppDisp) {
        m_Objects.assign(ppDisp, ppDisp + nObjects);
    }
    LPDISPATCH* GetObjectArray(ULONG* pnObjects) {
        *pnObjects = static_cast<ULONG>(m_Objects.size());
        return m_Objects.empty() ? nullptr : m_Objects.data();
    }
    void SetModifiedFlag(BOOL bModified = TRUE) { m_bModified = bModified; }
    BOOL IsModified() const { return m_bModified; }
    void SetHelpInfo(LPCTSTR lpszDocString, LPCTSTR lpszHelpFile = nullptr,
                     DWORD dwHelpContext = 0) {
        m_strDocString = lpszDocString ? lpszDocString : _T("");
        m_strHelpFile = lpszHelpFile ? lpszHelpFile : _T("");
        m_dwHelpContext = dwHelpContext;
    }
    virtual BOOL OnHelp(LPCTSTR /*lpszHelpDir*/) { return FALSE; }

    // Creates the page as a child of the frame's window (without one, on its
    // own) and loads it.
    BOOL Activate(CWnd* pParentWnd) {
        m_pParentWnd = pParentWnd;
        if (!CreateFromTemplate(m_nIDTemplate, pParentWnd, pParentWnd ? WS_CHILD : WS_POPUP))
            return FALSE;
        SendMessage(WM_INITDIALOG, 0, 0);
        return IsWindow(m_hWnd);
    }
    // Saves the page to its objects; FALSE when the data exchange failed.
    BOOL Apply() {
        if (!UpdateData(TRUE))
            return FALSE;
        m_bModified = FALSE;
        return TRUE;
    }

    UINT m_nIDCaption = 0;
    CString m_strCaption;
    CString m_strDocString;
    CString m_strHelpFile;
    DWORD m_dwHelpContext = 0;

protected:
    std::vector<IDispatch*> m_Objects;
    BOOL m_bModified = FALSE;
};
