// The "View Properties" dialog of one 3D window (a scene view or a
// sub-window): its name, its view angle and, for a sub-window, its edges in
// percent of its view. Edits show in the window at once; Cancel and Close
// return to the last Apply (or the opening), to the exact angle and pixel
// rectangle the window had then.
#pragma once

#include "ZuCAbstractPageManager.h"
#include "ZuCDoubleEdit.h"
#include "ZuCLongEdit.h"

class ZuCBaseView3D;
class ZuCSubView3D;
class CWTwindowPropertyDlg;

// The window's state the dialog returns to. Whole degrees and percents are
// what the dialog shows; the exact angle and rectangle are what Cancel and
// Close restore, so opening and closing the dialog changes nothing.
class ZuCWindowConfDataObject : public ZuCAbstractPageDataObject {
public:
    void ReadFromObject(CObject* pObject) override;
    void WriteToObject(CObject* pObject) override;

    CString m_strProjection;
    int m_nViewAngle = 0;                                        // whole degrees
    double m_dLeft = 0, m_dTop = 0, m_dRight = 0, m_dBottom = 0; // percent
    float m_fViewAngle = 0;                                      // radians, exact
    bool m_bHasRect = false;
    int m_nX = 0, m_nY = 0, m_nWidth = 0, m_nHeight = 0; // sub-window, pixels
};

// Owns at most one dialog; a new one replaces (deletes) the previous one. A
// dialog whose window has gone stays here until the holder is reset or
// given a new dialog, so it is deleted once, by the holder.
class ZuCWindowPropertyDialogHolder {
public:
    ZuCWindowPropertyDialogHolder() = default;
    ZuCWindowPropertyDialogHolder(const ZuCWindowPropertyDialogHolder&) = delete;
    ZuCWindowPropertyDialogHolder& operator=(const ZuCWindowPropertyDialogHolder&) = delete;
    ~ZuCWindowPropertyDialogHolder() { Reset(); }

    CWTwindowPropertyDlg* Get() const { return m_pDialog; }
    void Set(CWTwindowPropertyDlg* pDialog);
    void Reset() { Set(nullptr); }
    // A dialog whose window exists.
    BOOL IsOpen() const;
    // The module-wide holder of the scene views' dialog.
    static ZuCWindowPropertyDialogHolder& ModuleWide();

private:
    CWTwindowPropertyDlg* m_pDialog = nullptr;
};

class CWTwindowPropertyDlg : public ZuCAbstractTabPageManager {
public:
    enum { kTemplate = 6566, kProjectionPage = 6207, kSubWindowPage = 6208 };

    // nKind: 0 a scene view, 1 a sub-window.
    explicit CWTwindowPropertyDlg(int nKind, CWnd* pParent = nullptr);
    ~CWTwindowPropertyDlg() override;

    // Takes the window's snapshot, creates the modeless window centred over
    // its parent and shows it. FALSE when the window could not be made.
    BOOL Open(ZuCBaseView3D* pWindow, ZuCWindowPropertyDialogHolder* pHolder);
    // Drops unapplied changes and destroys the window.
    void Close();

    int GetWindowKind() const { return m_nKind; }
    ZuCBaseView3D* GetWindow();
    ZuCSubView3D* GetSubWindow();

    void RestoreObject() override;
    void StoreObject() override;
    void OnPageShown(int, BOOL) override {}

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnDestroy() override;
    void OnHelp();
    BOOL OnHelpInfo(HELPINFO*) override;

private:
    void GiveName();

    int m_nKind;
    ZuCWindowPropertyDialogHolder* m_pHolder = nullptr;
    DECLARE_MESSAGE_MAP()
};

// The "&Projection" page: the view angle in whole degrees, 20 to 60.
class ZuCProjectionPage : public ZuCAbstractPage {
public:
    explicit ZuCProjectionPage(CWTwindowPropertyDlg* pDialog);
    BOOL OnInitDialog() override;
    void OnDestroy() override;
    BOOL CheckPage() override;
    void CancelPage() override;
    void ApplyPage() override;
    void OnAngleChange();
    void OnHelp();
    BOOL OnHelpInfo(HELPINFO*) override;

private:
    CWTwindowPropertyDlg* m_pDialog;
    ZuCDoubleEdit m_Angle;
    BOOL m_bInitialising = FALSE;
    DECLARE_MESSAGE_MAP()
};

// The "Po&sition" page of a sub-window: its edges in percent; an edge never
// passes the opposite one.
class ZuCSubWindowPage : public ZuCAbstractPage {
public:
    explicit ZuCSubWindowPage(CWTwindowPropertyDlg* pDialog);
    BOOL OnInitDialog() override;
    void CancelPage() override {}
    void ApplyPage() override {}
    void OnLeftChange();
    void OnTopChange();
    void OnRightChange();
    void OnBottomChange();
    void OnHelp();
    BOOL OnHelpInfo(HELPINFO*) override;

    ZuCLongEdit m_Left, m_Top, m_Right, m_Bottom;

private:
    CWTwindowPropertyDlg* m_pDialog;
    BOOL m_bInitialising = FALSE;
    DECLARE_MESSAGE_MAP()
};
