// The component's general property page "Orbane.PropPage.1": the mouse
// sensitivity of the 3D views (slider 0..10) and the folder of the 3-D
// object library, whose name must be "Gostrel". It edits the properties
// "MouseSensitivity" and "LibraryPath3D" of the objects the host hands it.
#pragma once

#include "mfc/olefactory.h"
#include "mfc/olepropertypage.h"
#include "mfc/slider.h"

// Shows an error of the component's error module through the application's
// error object (class warning, message box, first value 1); the component
// application defines it.
void ZuShowOrbaneError(unsigned int uNumber, LPCTSTR lpszText);

class ZuCOrbanePropPage : public COlePropertyPage {
    DECLARE_DYNCREATE(ZuCOrbanePropPage)

public:
    ZuCOrbanePropPage();
    ~ZuCOrbanePropPage() override;

    BOOL OnInitDialog() override;
    BOOL OnHelp(LPCTSTR lpszHelpDir) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // The slider was released: its position becomes the sensitivity.
    void OnReleasedCaptureSlider();
    void OnBrowse();         // button 6524
    void OnSetDefaultPath(); // button 6525

    // Loads the members from the objects (first value; an indeterminate
    // value when they differ), or saves the members to them. Saving skips a
    // value that is indeterminate and untouched since loading.
    void ExchangeWithObjects(BOOL bSaveAndValidate);

    CSliderCtrl m_Slider; // control 6502
    CEdit m_Edit;         // not bound to a control
    CString m_strLibPath; // control 6523
    int m_nSensitivity = 0;

    static const TCHAR* const kLibraryName; // "Gostrel"
    static const TCHAR* const kBrowseTitle;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    // Shows an error of the component's error module (class warning, message box).
    virtual void ShowError(unsigned int uNumber, LPCTSTR lpszText);
    // The value "Path" of the ISA gallery key; empty when absent.
    static CString DefaultLibraryPath();

private:
    void RefreshControls();
    // What loading found indeterminate, and its value then.
    bool m_bSensitivityMixed = false;
    bool m_bPathMixed = false;
    bool m_bSliderMoved = false;
    CString m_strLoadedPath;

public:
    // Registers the class as a property page named by string 6222.
    class ZuCOrbanePropPageFactory : public COleObjectFactory {
    public:
        ZuCOrbanePropPageFactory();
        BOOL UpdateRegistry(BOOL bRegister) override;
    };
    static ZuCOrbanePropPageFactory& Factory();
};
