// The application object base of a host-desk component, and its interface
// manager.
//
// A component library has one application object derived from
// ZuCAbstractComponentApp: it keeps the connection to the host (the host's
// remote interface and the host's own application object), owns the
// component's interface manager and declares the overridables through which
// the component object answers the host. ZuCInterfaceManager adds the
// component's idle processing to the kernel's interface manager. Every
// operation that touches a member runs under the component's module state.
#pragma once

#include "PnKrnl.h"

#include "mfc/winapp.h"

class ZuCInterfaceManager : public ZuCBaseInterfaceManager {
    DECLARE_DYNCREATE(ZuCInterfaceManager)
public:
    ZuCInterfaceManager();
    ~ZuCInterfaceManager() override;

    // Creates the idle-processing object of that class and advises it to the
    // host; false for a null class or a class that is not idle processing.
    // Raises the memory exception when the object cannot be created.
    bool AdviseIdleProcessing(CRuntimeClass* pIdleClass);
    ZuCIdleProcessingBase* GetIdleProcessing() const { return m_pIdleProcessing; }
    void Reset() override;

protected:
    ZuCDispatchDriver m_Driver;
    long m_lValue = 0;
    ZuCIdleProcessingBase* m_pIdleProcessing = nullptr;

private:
    void DropIdleProcessing();
};

class ZuCAbstractComponentApp : public CWinApp, public ZuCTolvaneObject {
public:
    // Creates the interface manager from its run-time class, when given.
    explicit ZuCAbstractComponentApp(CRuntimeClass* pInterfaceManagerClass,
                                     HMODULE module = KorvantThisModule());
    ~ZuCAbstractComponentApp() override;

    BOOL InitInstance() override;
    void DoWaitCursor(int nCode) override;

    virtual void ShowHelp(LPCTSTR lpszHelpFile, DWORD dwHelpId, CWnd* pOwner);
    // The further hooks and queries have no caller in the component; what the
    // host framework means by them is not known.
    virtual void OnHostHook(LONG_PTR lValue1, LONG_PTR lValue2);
    virtual void OnHostHook2();
    virtual void OnHostHook3();
    virtual CString GetComponentName();
    virtual long GetNumberOfDocTemplates();
    virtual long GetNumberOfToolWindows();
    virtual void SetToolWindow(long lIndex, CWnd* pWnd);
    virtual void ReleaseComponent();
    virtual CString GetToolWindowCaption(long lIndex);
    virtual CRuntimeClass* GetToolWindowClass(long lIndex);
    virtual void* GetDocTemplate(long lIndex);
    virtual void SetNavigatorTabWindow(CWnd* pWnd);
    virtual CWnd* GetNavigatorTabWindow();
    virtual void OnDeactivateComponent();
    virtual void OnActivateComponent();
    virtual short QueryShort(LONG_PTR lValue);
    virtual CString QueryText(LONG_PTR lValue);
    virtual long QueryLong(LONG_PTR lValue);
    virtual void Activate();
    virtual IDispatch* GetComponentInterface(IID iid);
    virtual CString GetNavigatorTabName();
    virtual CRuntimeClass* GetNavigatorTabClass();
    virtual CString QueryText2(LONG_PTR lValue);
    virtual short QueryShort2(LONG_PTR lValue);
    virtual long QueryLong2(LONG_PTR lValue);
    virtual void Deactivate();
    virtual void OnHostText(LPCTSTR lpszText);

    ZuITolvaneRemoteInterface& GetRemoteInterface() { return m_RemoteInterface; }
    // Raises the not-supported exception when there is no manager.
    ZuCBaseInterfaceManager* GetInterfaceManager();
    BOOL IsActive() const { return m_bActive; }
    void SetHostApplication(CWinApp* pHostApplication);
    CWinApp* GetHostApplication() const { return m_pHostApplication; }
    // Holds the host's dispatch interface with a reference of its own.
    void AttachHost(IDispatch* pHost);

protected:
    AFX_MODULE_STATE* ModuleState() const { return m_pComponentState; }

    ZuITolvaneRemoteInterface m_RemoteInterface;
    ZuCBaseInterfaceManager* m_pInterfaceManager = nullptr;
    bool m_bActive = false;
    CWinApp* m_pHostApplication = nullptr;

private:
    AFX_MODULE_STATE* m_pComponentState;
};

// The application object of the current module as a component application;
// null when the module has none.
ZuCAbstractComponentApp* ZuGetComponentApp();

// Help from the component's windows: the application object of the current
// module state shows the topic with its default help file and the window as
// owner. Nothing happens outside a component.
void ZuShowComponentHelp(DWORD dwHelpId, CWnd* pOwner);
