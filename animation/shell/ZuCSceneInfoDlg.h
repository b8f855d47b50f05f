// The modeless "Scene Information" dialog: polygons of the scene, the
// toolkit's texture memory, and the polygons each enabled view and its
// sub-views drew in the last frame. Refreshed when shown and by "Update".
#pragma once

#include "ZuCResizingDialog.h"

class ZuCScene3D;

class ZuCSceneInfoDlg : public ZuCResizingDialog {
public:
    enum { IDD = 6224 };
    ZuCSceneInfoDlg(ZuCScene3D* pScene, CWnd* pParent);
    ~ZuCSceneInfoDlg() override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // F1 asks for the same help as the "Help" button.
    BOOL OnHelpInfo(HELPINFO* pInfo) override;
    void OnOK() override;
    void OnCancel() override;
    // Clears the text and builds it again.
    void UpdateText();
    CString GetText() const;

private:
    void AppendLine(const CString& strLine);
    HICON m_hSmallIcon;
    ZuCScene3D* m_pScene;
};
