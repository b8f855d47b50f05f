// The component's "Simulation" property page: edits the data points'
// initial stream mode ("InitialStreamMode") of the objects the host desk
// hands it, through the check box 6503 of template 6221. Its class factory
// registers it as a property page under its own class identifier.
#pragma once

#include "com/dispatch.h"
#include "mfc/olefactory.h"
#include "mfc/olepropertypage.h"

#include <vector>

class ZuCSimulationPropertyPage : public COlePropertyPage {
    DECLARE_DYNCREATE(ZuCSimulationPropertyPage)

public:
    ZuCSimulationPropertyPage();
    ~ZuCSimulationPropertyPage() override;

    // The objects the page edits; not owned.
    using COlePropertyPage::SetObjects;
    void SetObjects(const std::vector<IDispatch*>& objects) { m_Objects = objects; }
    // Saving writes the member to every object; loading takes the first
    // object's value.
    void DoDataExchange(BOOL bSaveAndValidate);
    void OnHelp();
    BOOL OnHelp(LPCTSTR) override {
        OnHelp();
        return TRUE;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    BOOL m_bInitialStreamMode = FALSE; // check box 6503 "Initial &stream mode"
    UINT m_nDialogId = 6221;
    CString m_strHelpInfo = _T("Test");

protected:
    // The check box with the member, then the member with the objects.
    void DoDataExchange(CDataExchange* pDX) override;
};

class ZuCSimulationPropertyPageFactory : public COleObjectFactory {
public:
    ZuCSimulationPropertyPageFactory();
    // Registers the class as a property page, or removes its class key.
    BOOL UpdateRegistry(BOOL bRegister) override;
};

// {6FA5D0E6-A73F-4F91-8611-18D3CF4D8328}
extern const CLSID CLSID_ZuCSimulationPropertyPage;

// The one factory of the page, in the module that links the page.
ZuCSimulationPropertyPageFactory& ZuGetSimulationPropertyPageFactory();
