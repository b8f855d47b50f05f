// The CAN message block dialog: a modeless property sheet with the four
// pages, its own OK and Cancel, a title line and a picture. OK and Apply
// check the whole block and hand the parameters to the block's M-function.
#pragma once

#include "CanRMPages.h"

#include "mfc/bitmap.h"

#ifndef WS_EX_CONTROLPARENT
#define WS_EX_CONTROLPARENT 0x00010000u
#endif
#ifndef WS_MINIMIZEBOX
#define WS_MINIMIZEBOX 0x00020000u
#endif

// The block check over the model's header, signals and options. Messages go
// to message boxes (exclamation); the first failing test reports.
bool ValidateBlock(const CanRMBlockModel& model, bool mustLoad, bool editorPending);

class QuorvCPropertySheet : public CPropertySheet {
public:
    explicit QuorvCPropertySheet(LPCTSTR caption);
    ~QuorvCPropertySheet() override;

    // A new model on the two arrays (owned from now on), given to the pages,
    // which load from it.
    void Attach(mxArray* dialogInfo, mxArray* blockParameters);
    // The model and the bitmap go.
    void Release();
    // Creates the modeless window (caption, system menu, minimise box).
    BOOL CreateSheet();
    bool ValidateBlock();
    CanRMBlockModel* Model() const { return m_pModel; }

    // Deletion that waits for the sheet's handlers: now when none runs, else
    // when the outermost one returns.
    void DeleteWhenIdle();
    void EnterHandler() { ++m_nBusy; }
    void LeaveHandler();

    CanRMPage4 m_Page4;
    CanRMPage3 m_Page3;
    CanRMPage2 m_Page2;
    CanRMPage1 m_Page1;

    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void OnOwnOK();
    void OnApplyNow();
    void OnOwnCancel();
    void OnClose() override;
    void OnHelpButton();
    BOOL OnHelpInfo(HELPINFO* pHelpInfo) override;
    LRESULT OnPageChanged(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void CloseSheet();

    CStatic m_Title;
    CButton m_OK;
    CButton m_Cancel;
    CStatic m_Picture;
    CBitmap m_Bitmap;
    CanRMBlockModel* m_pModel = nullptr;
    int m_nBusy = 0;
    bool m_bDeletePending = false;
};
