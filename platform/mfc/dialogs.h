// Dialogs of the class library, headless: CDialog (modal and modeless), data
// exchange and validation, property pages and modeless property sheets.
//
// A dialog is built from its template (resources.h): its controls become
// child windows, their rectangles turned from dialog units into pixels by
// fixed base units. DoModal creates the dialog, runs OnInitDialog and then
// plays the next modal script queued with korvant::UiDriver; a dialog the
// script leaves open, or one with no script queued, ends at once as IDCANCEL,
// which is logged (without a driver, on standard error). Nothing waits for a
// user. Data exchange parses and checks as the class library does; a failure
// shows the standard prompt through the message-box sink with the
// exclamation icon and moves the focus to the control. Left out: wizards,
// dialog bars, form views, OLE controls in dialogs, the help button's
// context help.
#pragma once

#include "mfc/controls.h"
#include "mfc/resources.h"

#include <string>

class CDialog;

class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate);
    HWND PrepareCtrl(int nIDC);
    HWND PrepareEditCtrl(int nIDC);
    [[noreturn]] void Fail();

    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    HWND m_hWndLastControl = nullptr;
    BOOL m_bEditLastControl = FALSE;
};

// Thrown by CDataExchange::Fail, caught by UpdateData.
class CUserException : public CException {};

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
void DDX_Text(CDataExchange* pDX, int nIDC, int& value);
void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value);
void DDX_Text(CDataExchange* pDX, int nIDC, long& value);
void DDX_Text(CDataExchange* pDX, int nIDC, float& value);
void DDX_Text(CDataExchange* pDX, int nIDC, double& value);
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value);
void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index);
void DDX_CBString(CDataExchange* pDX, int nIDC, CString& value);
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars);
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal);
void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal);
void DDV_MinMaxDouble(CDataExchange* pDX, const double& value, double minVal, double maxVal);

// The dialog's default button, as messages (what the Enter key asks for).
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DC_HASDEFID 0x534B

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    CDialog();
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    virtual INT_PTR DoModal();
    // Modeless: creates the dialog from its template as a child of nothing.
    BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    void EndDialog(int nResult);
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    void NextDlgCtrl();
    void GotoDlgCtrl(CWnd* pWndCtrl);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnClose() override;
    void SetIcon(HICON hIcon, BOOL bBigIcon);
    HICON GetIcon(BOOL bBigIcon) const;
    // The button that Enter clicks: an id that names no control (-1) leaves
    // the dialog without one. GetDefID answers MAKELONG(id, DC_HASDEFID), 0
    // when none was set (Enter then clicks IDOK).
    void SetDefID(UINT nID);
    DWORD GetDefID() const;

    UINT m_nIDHelp = 0;
    UINT m_nIDTemplate = 0;
    CWnd* m_pParentWnd = nullptr;
    BOOL m_bModal = FALSE;
    int m_nModalResult = -1;

protected:
    DWORD m_dwDefID = 0;
    virtual void DoDataExchange(CDataExchange*) {}
    // Builds the dialog's window and controls from its template.
    BOOL CreateFromTemplate(UINT nIDTemplate, CWnd* pParentWnd, DWORD extraStyle);
    friend class CPropertySheet;
    DECLARE_MESSAGE_MAP()
};

#define PSBTN_BACK 0
#define PSBTN_NEXT 1
#define PSBTN_FINISH 2
#define PSBTN_OK 3
#define PSBTN_APPLYNOW 4
#define PSBTN_CANCEL 5
#define PSBTN_HELP 6
#define AFX_IDC_TAB_CONTROL 0x3020
#define PSH_NOAPPLYNOW 0x00000080u
#define PSH_HASHELP 0x00000200u

class CPropertySheet;

class CPropertyPage : public CDialog {
    DECLARE_DYNAMIC(CPropertyPage)
public:
    explicit CPropertyPage(UINT nIDTemplate, UINT nIDCaption = 0);
    virtual BOOL OnSetActive();
    virtual BOOL OnKillActive();
    virtual BOOL OnApply();
    virtual void OnReset();
    void OnOK() override;
    void OnCancel() override;
    void SetModified(BOOL bChanged = TRUE);
    BOOL IsModified() const { return m_bChanged; }
    CString m_strCaption;
    BOOL m_bChanged = FALSE;
    CPropertySheet* m_pSheet = nullptr;

protected:
    DECLARE_MESSAGE_MAP()
};

// A property sheet: a tab per page, the pages created when first shown, and
// the buttons OK (1), Cancel (2), Apply (12321) and Help (9) as windows.
class CPropertySheet : public CWnd {
    DECLARE_DYNAMIC(CPropertySheet)
public:
    explicit CPropertySheet(LPCTSTR pszCaption = nullptr, CWnd* pParentWnd = nullptr,
                            UINT iSelectPage = 0);
    ~CPropertySheet() override;

    void AddPage(CPropertyPage* pPage);
    void RemovePage(CPropertyPage* pPage);
    // Modeless only: the sheet and its first page exist when it returns.
    virtual BOOL Create(CWnd* pParentWnd = nullptr, DWORD dwStyle = (DWORD)-1, DWORD dwExStyle = 0);
    virtual BOOL OnInitDialog();
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int nPage) const;
    CPropertyPage* GetActivePage() const;
    int GetActiveIndex() const { return m_nActive; }
    int GetPageIndex(CPropertyPage* pPage) const;
    BOOL SetActivePage(int nPage);
    BOOL SetActivePage(CPropertyPage* pPage);
    CTabCtrl* GetTabControl() const;
    BOOL PressButton(int nButton);
    void SetTitle(LPCTSTR lpszText, UINT nStyle = 0);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    void OnClose() override;
    // Apply is enabled while a page is modified.
    void UpdateApplyButton();
    // Modal: the layer's queued script answers the sheet, which ends with
    // IDOK or IDCANCEL (Cancel when nobody answers). PSH_NOAPPLYNOW leaves
    // the Apply button out.
    INT_PTR DoModal();
    struct {
        DWORD dwFlags = 0;
    } m_psh;
    int m_nSheetResult = -1;

    CString m_strCaption;
    CWnd* m_pParentWnd;
    BOOL m_bModeless = TRUE;

protected:
    DECLARE_MESSAGE_MAP()

private:
    BOOL ApplyAll();
    std::vector<CPropertyPage*> m_pages;
    int m_nActive = -1;
    UINT m_nInitialPage;
};

#define OFN_READONLY 0x00000001u
#define OFN_OVERWRITEPROMPT 0x00000002u
#define OFN_HIDEREADONLY 0x00000004u
#define OFN_SHOWHELP 0x00000010u
#define OFN_NOCHANGEDIR 0x00000008u
#define OFN_PATHMUSTEXIST 0x00000800u
#define OFN_FILEMUSTEXIST 0x00001000u

struct OPENFILENAME {
    DWORD Flags;
    LPCSTR lpstrDefExt;
    LPCSTR lpstrFilter; // "text|pattern|...", as the class library takes it
    LPCSTR lpstrInitialName;
};

// The open and save dialogs. Nothing is shown: DoModal takes the next answer
// the driver has queued (a path, or Cancel) and logs the dialog as the user
// would have seen it; with no answer queued it ends as Cancel.
class CFileDialog : public CDialog {
    DECLARE_DYNAMIC(CFileDialog)
public:
    explicit CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt = nullptr,
                         LPCTSTR lpszFileName = nullptr,
                         DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                         LPCTSTR lpszFilter = nullptr, CWnd* pParentWnd = nullptr);
    INT_PTR DoModal() override;
    CString GetPathName() const { return m_strPath; }
    CString GetFileName() const;
    CString GetFileExt() const;

    OPENFILENAME m_ofn{};
    BOOL m_bOpenFileDialog;

private:
    CString m_strDefExt;
    CString m_strFileName;
    CString m_strFilter;
    CString m_strPath;
};

namespace korvant {
// The template's rectangle of a dialog-unit rectangle, in pixels.
RECT DialogUnitsToPixels(short x, short y, short cx, short cy);
} // namespace korvant
