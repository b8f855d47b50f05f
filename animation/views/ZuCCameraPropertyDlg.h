// The "Observer Properties" dialog of one observer: its name, follow mode,
// the movable body it follows and, on the "&Offset" page, its offset. While it
// is open the active view shows the edited observer; when it closes the view
// returns to the observer it showed before.
#pragma once

#include "ZuCAbstractPageManager.h"
#include "ZuCDoubleEdit.h"

#include "mfc/controls.h"

class ZuCCameraPropertyDlg;
class ZuCMovableBody3D;
class ZuCObserver3D;
class ZuCScene3D;

class ZuCCameraConfDataObject : public ZuCAbstractPageDataObject {
public:
    void ReadFromObject(CObject* pObject) override;
    void WriteToObject(CObject* pObject) override;

    CString m_strFollowMode;
    ZuCMovableBody3D* m_pBody = nullptr;
    float m_fX = 0, m_fY = 0, m_fZ = 0;
    float m_fRotX = 0, m_fRotY = 0, m_fRotZ = 0;
    float m_fEyeDistance = 0, m_fConvergence = 0;
    CString m_strName;
};

class ZuCOffsetPage : public ZuCAbstractPage {
public:
    enum { kTemplate = 6202 };
    explicit ZuCOffsetPage(ZuCCameraPropertyDlg* pDialog);
    BOOL OnInitDialog() override;
    void OnDestroy() override;
    BOOL CheckPage() override;
    void CancelPage() override {}
    void ApplyPage() override {}
    void EnableEdits(BOOL x, BOOL y, BOOL z, BOOL rotx, BOOL roty, BOOL rotz);
    void OnTranslationChange();
    void OnRotationChange();
    BOOL OnHelpInfo(HELPINFO*) override;

    ZuCDoubleEdit m_X, m_Y, m_Z, m_RotX, m_RotY, m_RotZ;

private:
    ZuCCameraPropertyDlg* m_pDialog;
    BOOL m_bInitialising = FALSE;
    DECLARE_MESSAGE_MAP()
};

class ZuCCameraPropertyDlg : public ZuCAbstractTabPageManager {
public:
    enum { kTemplate = 6201 };
    explicit ZuCCameraPropertyDlg(CWnd* pParent = nullptr);
    ~ZuCCameraPropertyDlg() override;

    void SetScene(ZuCScene3D* pScene) { m_pScene = pScene; }
    ZuCObserver3D* GetObserver();
    // Opens the modeless window for the observer.
    BOOL Open(ZuCObserver3D* pObserver, ZuCScene3D* pScene);
    void UpdateControls(int nFollowMode);

    BOOL CanApply() override;
    void RestoreObject() override;
    void StoreObject() override;
    void OnPageShown(int, BOOL) override {}

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnDestroy() override;
    void OnBehaviorChange();
    void OnBodyChange();
    void OnPreview();
    void OnHelp();
    BOOL OnHelpInfo(HELPINFO*) override;

private:
    class ZuCOrbaneView* ActiveView();
    void FillControls();

    CString m_strName;
    CComboBox m_Bodies;
    CComboBox m_Behavior;
    int m_nPreview = 0;
    ZuCScene3D* m_pScene = nullptr;
    ZuCOffsetPage* m_pOffsetPage = nullptr;
    CString m_strPreviousObserver;
    DECLARE_MESSAGE_MAP()
};
