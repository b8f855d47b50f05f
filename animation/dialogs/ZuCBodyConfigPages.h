// The three pages of the body configuration dialog: Center (center
// translation and rotation), Scale (percent per axis) and Render (render
// mode and transparency). Each reads the body when it is initialised, writes
// every change into the body at once and updates the dialog's preview;
// Cancel goes through the dialog's data object.
#pragma once

#include "ZuCAbstractPageManager.h"

#include "ZuCDoubleEdit.h"
#include "ZuCWTNodeRenderMode.h"

class ZuCBody3D;
class ZuCBodyConfigDlg;

class ZuCBodyPage : public ZuCAbstractPage {
public:
    ZuCBodyPage(UINT nIDTemplate, ZuCBodyConfigDlg* pDialog);
    void CancelPage() override {}
    void ApplyPage() override {}
    BOOL OnHelpInfo(HELPINFO*) override;

protected:
    ZuCBody3D* Body() const;
    // Sets a field up as every numeric field of the pages: error handling
    // bound to the page, range, format, step, no automatic step, acceleration.
    void SetUpField(ZuCDoubleEdit& field, int nId, double min, double max, LPCTSTR format,
                    double step);
    ZuCBodyConfigDlg* m_pDialog;
    BOOL m_bInitialising = FALSE;
    DECLARE_MESSAGE_MAP()
};

class ZuCBodyCenterPage : public ZuCBodyPage {
public:
    explicit ZuCBodyCenterPage(ZuCBodyConfigDlg* pDialog);
    BOOL OnInitDialog() override;
    void OnDestroy() override;
    BOOL CheckPage() override;

    void OnChangeX();
    void OnChangeY();
    void OnChangeZ();
    void OnChangeRotX();
    void OnChangeRotY();
    void OnChangeRotZ();

private:
    void RotationChanged();
    ZuCDoubleEdit m_Fields[6]; // 6254, 6255, 6256, 6257, 6258, 6260
    DECLARE_MESSAGE_MAP()
};

class ZuCBodyScalePage : public ZuCBodyPage {
public:
    explicit ZuCBodyScalePage(ZuCBodyConfigDlg* pDialog);
    BOOL OnInitDialog() override;
    void OnDestroy() override;
    BOOL CheckPage() override;

    void OnChangeX();
    void OnChangeY();
    void OnChangeZ();

private:
    ZuCDoubleEdit m_Fields[3]; // 6277, 6278, 6279
    DECLARE_MESSAGE_MAP()
};

class ZuCBodyRenderPage : public ZuCBodyPage {
public:
    explicit ZuCBodyRenderPage(ZuCBodyConfigDlg* pDialog);
    BOOL OnInitDialog() override;
    void OnDestroy() override;
    BOOL CheckPage() override;
    void CancelPage() override;

    // Radio button id to render mode and back.
    static int ModeOfButton(int nId);
    static int ButtonOfMode(int nMode);
    void SelectMode(int nMode);
    void OnModeButton(UINT nId);
    void OnChangeTransparency();

private:
    ZuCDoubleEdit m_Transparency; // 6275
    ZuCWTNodeRenderMode m_RenderMode;
    DECLARE_MESSAGE_MAP()
};
