// The modeless "Object Properties" dialog of a body (template 6204): for a
// movable body its center, scale, render mode and transparency and the
// element of the motion data that moves it; for a static body its render
// mode and transparency. A preview of the body in a kit window of its own
// (control 6265, class "wtkwindow") shows the edits: root A with the
// coordinate-system markers while the Center page is shown, root B (the
// body in its render mode) otherwise. The preview camera looks from the top,
// front or side, or orbits the body (Persp.) while the dialog is active.
#pragma once

#include "ZuCAbstractPageManager.h"
#include "ZuCBodyConfigPages.h"

#include "ZuCBitmapButtonEx.h"
#include "ZuCMouseInput.h"

#include "wt.h"

class ZuCBody3D;
class ZuCScene3D;

class ZuCBodyConfDataObject : public ZuCAbstractPageDataObject {
public:
    void ReadFromObject(CObject* pObject) override;
    void WriteToObject(CObject* pObject) override;

    float m_fOffsetTranslation[3] = {0, 0, 0};
    float m_fOffsetRotation[3] = {0, 0, 0};
    float m_fCenterTranslation[3] = {0, 0, 0};
    float m_fCenterRotation[3] = {0, 0, 0};
    int m_nRenderMode = 0;
    float m_fTransparency = 0;
    float m_fScale[3] = {100, 100, 100};
    int m_nSimulationDataIndex = -1;
    // The body's channel name goes with its index, so Cancel restores both.
    CString m_strChannelName;
};

class ZuCBodyConfigDlg : public ZuCAbstractTabPageManager {
public:
    explicit ZuCBodyConfigDlg(CWnd* pParent = nullptr);
    ~ZuCBodyConfigDlg() override;

    // A null scene is ignored.
    void SetScene(ZuCScene3D* pScene) {
        if (pScene)
            m_pScene = pScene;
    }
    ZuCScene3D* GetScene() const { return m_pScene; }
    ZuCBody3D* GetBody();
    BOOL IsMovableBody();
    // SetObject (the snapshot), the modeless window from template 6204, shown.
    BOOL Open(ZuCBody3D* pBody, ZuCScene3D* pScene, CWnd* pParent = nullptr);

    void RestoreObject() override;
    void StoreObject() override;
    void OnPageShown(int nPageId, BOOL bShown) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnDestroy() override;
    void PostNcDestroy() override;
    BOOL OnHelpInfo(HELPINFO*) override;

    void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized);
    void OnMotionDataChange();
    void OnTop();
    void OnFront();
    void OnSide();
    void OnPerspective();
    void OnZoomIn();
    void OnZoomOut();
    void OnHelp();

    // What the pages change in the preview.
    void SetMarkerTranslation(int nComponent, float fValue);
    void SetMarkerRotationFromBody();
    void UpdatePreviewScale();
    // Root B's copy (no markers) at the body's own opacities times a factor.
    void SetPreviewOpacity(float fFactor);
    // Root A's copy (with markers) at the body's own opacities times a factor.
    void SetMarkedPreviewOpacity(float fFactor);
    void ApplyPreviewRenderMode(int nMode);

    WTwindow* GetPreviewWindow() const { return m_pWindow; }
    WTviewpoint* GetPreviewViewpoint() const { return m_pViewpoint; }
    WTnode* GetRootA() const { return m_pRootA; }
    WTnode* GetRootB() const { return m_pRootB; }
    WTnode* GetRedMarker() const { return m_pRedMarker; }
    WTnode* GetPreviewLight() const { return m_pLightB; }
    BOOL IsOrbitActive() const { return m_bOrbitActive; }
    ZuCBodyConfigDlgMouseInput* GetMouseInput() { return &m_MouseInput; }
    ZuCBodyCenterPage& GetCenterPage() { return m_CenterPage; }
    ZuCBodyRenderPage& GetRenderPage() { return m_RenderPage; }

private:
    void BuildPreview();
    WTnode* BuildRoot(bool bMarkers, WTmtable** ppTable, WTnode** ppMovingSeparator);
    void ReleasePreview();
    void FillMotionData();
    void LookAlong(const WTp3 direction, int nAxisSign);
    void StopOrbit();
    void PlaceLightAtViewpoint();

    CComboBox m_MotionData;      // 6263
    ZuCBitmapButtonEx m_ZoomOut; // 6290
    ZuCBitmapButtonEx m_ZoomIn;  // 6289
    ZuCBodyConfigDlgMouseInput m_MouseInput;
    ZuCBodyCenterPage m_CenterPage;
    ZuCBodyScalePage m_ScalePage;
    ZuCBodyRenderPage m_RenderPage;
    CWnd* m_pPreview = nullptr; // 6265
    BOOL m_bOrbitActive = FALSE;
    ZuCScene3D* m_pScene = nullptr;
    WTwindow* m_pWindow = nullptr;
    WTviewpoint* m_pViewpoint = nullptr;
    WTnode* m_pRootA = nullptr;
    WTnode* m_pRootB = nullptr;
    WTnode* m_pRedMarker = nullptr;
    WTnode* m_pMovingB = nullptr;
    WTnode* m_pMovingA = nullptr;
    WTmtable* m_pTableA = nullptr;
    WTmtable* m_pTableB = nullptr;
    WTnode* m_pLightB = nullptr;
    DECLARE_MESSAGE_MAP()
};
