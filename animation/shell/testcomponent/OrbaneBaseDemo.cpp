// A host-desk component on the component base alone.
//
// It starts like the animation component (error module, interface manager,
// experiment access provider, idle processing, resources in the chain),
// answers the host's notifications that the base covers (help, frame-rate
// pane, termination) and, when the host's experiment is loaded (208), keeps
// its settings file in the experiment: "<root>/OrbaneBaseDemo.ini", read and
// written through the settings access object. The headless desk's tests and
// the demo start and stop it; the animation component replaces it.
#include "OrbaneRc.h"
#include "ZuCAbstractComponentApp.h"
#include "ZuCExperimentAccessProvider.h"
#include "ZuCIniAccessObject.h"
#include "dispatchtools.h"

#include "com/bstr.h"
#include "mfc/olefactory.h"
#include "win32/messagebox.h"
#include "win32/paths.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

// {6F1D2B70-4C3A-4E8B-9D21-7A55C0E4B9A1}
DEFINE_GUID(CLSID_OrbaneBaseDemo, 0x6F1D2B70, 0x4C3A, 0x4E8B, 0x9D, 0x21, 0x7A, 0x55, 0xC0, 0xE4,
            0xB9, 0xA1);

namespace {

using korvant::hostdesk::DispatchArgs;

// Notification 3 adds the pane under this id and IdleStep looks it up by the same id, so both
// places must go on using this constant.
constexpr UINT kFrameRatePane = 38700;

// The result owns a copy of the characters, so it stays valid after the temporary CStringA is
// gone.
std::string Utf8(const CString& text) {
    return std::string(CStringA(text).GetString());
}

} // namespace

class ZuCBaseDemoIdleProcessing;

// Holds the component's state. The COM object further down keeps none of its own and passes the
// host's calls on to the one instance, theApp.
class ZuCBaseDemoApp : public ZuCAbstractComponentApp {
public:
    // InitializeComponent casts the interface manager to ZuCInterfaceManager without a check, so
    // the class named here must be that one or derived from it.
    ZuCBaseDemoApp() : ZuCAbstractComponentApp(RUNTIME_CLASS(ZuCInterfaceManager)) {}

    BOOL InitInstance() override {
        ZuCAbstractComponentApp::InitInstance();
        ZuInitComponentResources();
        return TRUE;
    }
    // Double dispatch: the visitor is handed the application object and its answer is returned. A
    // null visitor gives 0.
    long DoForVisitor(ZuCObject* pVisitor) override { return pVisitor ? pVisitor->Visit(this) : 0; }
    CString GetClassName() const override { return _T("Orbane Base Demo"); }
    void OnActivateComponent() override { Activate(); }
    // Active, the component's menu sits in the host's menu bar.
    void Activate() override {
        // A repeated activation ends here; otherwise another menu would be loaded and given to the
        // host each time.
        if (IsActive())
            return;
        ZuCAbstractComponentApp::Activate();
        ZuITolvaneMenu menuBar;
        menuBar.AttachDispatch(GetRemoteInterface().GetMenuBarInterface(GetComponentName()));
        CMenu menu;
        // The base is already active at this point. Without a menu bar or without menu resource
        // 6201 the component stays active and merely has no menu.
        if (menuBar.m_lpDispatch == nullptr || !menu.LoadMenu(6201))
            return;
        menuBar.AssignMenu(menu.GetSafeHmenu());
        // CMenu destroys the menu it still holds when it goes out of scope, so without this step
        // the host would be left with a dead handle.
        menu.Detach(); // the host's now
    }
    void Deactivate() override {
        // Notification 2 calls this whatever the state is. If the component is already inactive,
        // the host's menu bar is not touched again.
        if (!IsActive())
            return;
        ZuCAbstractComponentApp::Deactivate();
        ZuITolvaneMenu menuBar;
        menuBar.AttachDispatch(GetRemoteInterface().GetMenuBarInterface(GetComponentName()));
        // The null menu takes the place of the one that Activate assigned.
        if (menuBar.m_lpDispatch)
            menuBar.AssignMenu(nullptr);
    }

    BOOL InitializeComponent(CWinApp* pHostApplication, IDispatch* pHost);
    void ProcessNotification(const std::string& sender, ZuTNotificationRecord* pRecord);
    void IdleStep();
    void OnExperimentLoaded();

    // The component's toolbars as the host asks for them: name and command ids.
    struct ToolBar {
        CString strName;
        // QueryDefaultToolBar gives the host a raw pointer to these elements, so the vector must
        // not be changed or destroyed once it has been handed out.
        std::vector<UINT> ids;
    };
    std::vector<ToolBar> GetToolBars();

    // Created in InitializeComponent; if that fails, the whole start fails.
    ZuCTvFablor m_Fablor;
    // Filled by the first successful GetToolBars and kept from then on, because the host holds
    // pointers into it.
    std::vector<ToolBar> m_ToolBars;
    // Counts the idle steps taken while the main window exists and is not minimized.
    int m_nIdleSteps = 0;
    // True while IdleStep runs, so that a nested call can be recognized.
    bool m_bInIdle = false;
};

ZuCBaseDemoApp theApp;

// Carries the host's idle calls to the application. It has no link to the application object and
// therefore uses theApp directly.
class ZuCBaseDemoIdleProcessing : public ZuCIdleProcessingBase {
    // Lets an object be created from the runtime class alone, which is what InitializeComponent
    // passes to AdviseIdleProcessing.
    DECLARE_DYNCREATE(ZuCBaseDemoIdleProcessing)
public:
    BOOL OnIdle(LONG) override {
        // The call comes from outside this library. The macro switches MFC to this library's
        // module state until the method returns, and the other entry points below do the same for
        // the same reason.
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        theApp.IdleStep();
        return TRUE;
    }
};

IMPLEMENT_DYNCREATE(ZuCBaseDemoIdleProcessing, ZuCIdleProcessingBase)

BOOL ZuCBaseDemoApp::InitializeComponent(CWinApp* pHostApplication, IDispatch* pHost) {
    auto* manager = static_cast<ZuCInterfaceManager*>(GetInterfaceManager());
    // The host is attached before anything can fail, because the failure branch below already
    // prints to the host's output window.
    SetHostApplication(pHostApplication);
    AttachHost(pHost);
    // A value that starts with 1 forces the failure path, so that it can be tried out. The error
    // object is then not created at all, since the condition stops at its first half.
    const char* fail = std::getenv("KORVANT_BASE_DEMO_FAIL");
    if ((fail && *fail == '1') ||
        !m_Fablor.Create(ZuERR_MAINMOD_ORBANE, 0, 1, pHost, GetClassName())) {
        // String 6202 is a format that takes the component's name. The FALSE returned after it
        // makes the Initialize handler ask the host to end the component.
        CString strFormat, strMessage;
        KorvantLoadString(strFormat, 6202);
        strMessage.Format(strFormat, static_cast<LPCTSTR>(GetClassName()));
        GetRemoteInterface().PrintToOutputWindow(strMessage);
        return FALSE;
    }
    CString strManager;
    KorvantLoadString(strManager, 6204);
    manager->Initialize(pHost);
    manager->InitFablor(strManager, ZuERR_MAINMOD_ORBANE, 2);
    ZuCSingletonExperimentAccessProvider::GetInstance()->InitErrorReporting(ZuERR_MAINMOD_ORBANE, 1,
                                                                            pHost);
    manager->AdviseIdleProcessing(RUNTIME_CLASS(ZuCBaseDemoIdleProcessing));
    GetRemoteInterface().PrintToOutputWindow(_T("Orbane base demo: started"));
    return TRUE;
}

std::vector<ZuCBaseDemoApp::ToolBar> ZuCBaseDemoApp::GetToolBars() {
    // The list is built once and later calls return a copy of it. If no toolbar could be loaded
    // the list is still empty, and the next call tries again.
    if (!m_ToolBars.empty())
        return m_ToolBars;
    // The component toolbar and the motion player toolbar of the resources.
    const std::pair<UINT, UINT> bars[] = {{6200, 6206}, {6206, 38113}};
    // Each pair is a toolbar resource and the string that names it. 6206 appears in both roles: as
    // the name of toolbar 6200 and as the id of the second toolbar.
    for (const auto& [id, nameId] : bars) {
        const KorvantToolBarTemplate* bar = KorvantLoadToolBar(id);
        // A toolbar that is not in the resources is skipped without a gap, so if 6200 is missing
        // the second bar gets index 0.
        if (bar == nullptr)
            continue;
        ToolBar entry;
        KorvantLoadString(entry.strName, nameId);
        entry.ids.assign(bar->items, bar->items + bar->count);
        m_ToolBars.push_back(std::move(entry));
    }
    return m_ToolBars;
}

void ZuCBaseDemoApp::IdleStep() {
    // If something called below lets the host run its idle processing again, the nested call only
    // beeps and leaves, and the count and the pane are changed by the outer call alone.
    if (m_bInIdle) {
        MessageBeep(0);
        return;
    }
    m_bInIdle = true;
    CWnd* main = m_pHostApplication ? m_pHostApplication->GetMainWnd() : nullptr;
    // Without a main window, or with a minimized one, the step is not counted and the number in
    // the pane stands still.
    if (main && !main->IsIconic()) {
        ++m_nIdleSteps;
        ZuIStatusBarInterface statusBar;
        GetInterfaceManager()->GetStatusBarInterface(statusBar);
        // A negative index means the host has no such pane, as before notification 3. Steps are
        // counted even then, so the first text shown need not be "idle 1".
        if (statusBar.GetPaneIndex(kFrameRatePane) >= 0) {
            CString text;
            text.Format(_T("idle %d"), m_nIdleSteps);
            statusBar.SetPaneText(kFrameRatePane, text);
        }
    }
    m_bInIdle = false;
}

// Counts how often an experiment was loaded with this component, keeps the count in the settings
// file and makes that file part of the experiment.
void ZuCBaseDemoApp::OnExperimentLoaded() {
    ZuCExperimentAccessProvider* provider = ZuCSingletonExperimentAccessProvider::GetInstance();
    const CString root = provider->GetRootDirectory();
    GetRemoteInterface().PrintToOutputWindow(_T("Orbane base demo: experiment root ") + root);
    // Without a root directory there is no place for the settings file.
    if (root.IsEmpty())
        return;
    const CString path =
        CString(CStringA(korvant::JoinPath(Utf8(root), "OrbaneBaseDemo.ini").c_str()));
    ZuCIniAccessObject ini;
    // 0 means success. The result of Open, or that of Close if Open succeeded, is carried on to
    // the report below.
    long result = ini.Open(path);
    if (result == 0) {
        CString starts;
        long starts_count = 0;
        // If the key cannot be read the count stays 0, so the first load writes 1; a stored 4
        // becomes 5.
        if (ini.GetValue(_T("Scene Settings"), _T("Starts"), 1, starts) == 0)
            ZuCStringHelper::GetAs(starts, starts_count, 10);
        CString value;
        value.Format(_T("%ld"), starts_count + 1);
        ini.SetValue(_T("Scene Settings"), _T("Starts"), value, 1);
        result = ini.Close(1);
    }
    // Called after success too. An id of 0 means there is nothing to show, and any other id ends
    // the method before the file is added to the experiment.
    const DWORD id = provider->ReportIniResult(result, 0);
    if (id != 0) {
        // Only the low 16 bits of the id are passed on: 0x0001000B would be shown as error 11.
        provider->GetErrorObject().TvDisplayLastError(id & 0xFFFF, 1);
        return;
    }
    const CString relative = provider->GetRelativePath(path);
    // The experiment knows its files by their relative paths. The check keeps a later load from
    // adding the same file again.
    if (!provider->IsFileInExperiment(relative))
        provider->AddFileToExperiment(relative, CString(), 0x70000);
    GetRemoteInterface().PrintToOutputWindow(_T("Orbane base demo: settings ") + relative);
}

void ZuCBaseDemoApp::ProcessNotification(const std::string&, ZuTNotificationRecord* pRecord) {
    // The record's address arrives from the host as a plain integer and may be zero.
    if (pRecord == nullptr)
        return;
    switch (pRecord->lCode) {
    case 7:
        ShowHelp(_T(""), static_cast<DWORD>(pRecord->lValue2), nullptr);
        break;
    // The pane starts with the value 0.0 in the format of string 6219; IdleStep later replaces the
    // whole text with its own.
    case 3: {
        ZuIStatusBarInterface statusBar;
        GetInterfaceManager()->GetStatusBarInterface(statusBar);
        CString format, text;
        KorvantLoadString(format, 6219);
        text.Format(format, 0.0);
        statusBar.AddPane(text, kFrameRatePane, 60);
        break;
    }
    case 208:
        OnExperimentLoaded();
        break;
    // The menu is taken out of the host's bar first, and the interface manager is reset as the
    // last step.
    case 2:
        GetRemoteInterface().PrintToOutputWindow(_T("Orbane base demo: terminating"));
        Deactivate();
        GetInterfaceManager()->Reset();
        break;
    default:
        break;
    }
}

// The component object: the host's one entry into the component.
class ZuCBaseDemoComponent : public CCmdTarget {
    DECLARE_DYNCREATE(ZuCBaseDemoComponent)
public:
    ZuCBaseDemoComponent();
    ~ZuCBaseDemoComponent() override;
    HRESULT ExternalQueryInterface(REFIID iid, void** ppvObj) override;
    void OnFinalRelease() override;

    // The IDispatch the host holds. It is a member of the component, so its references are counted
    // on the owner: one reference to it keeps the whole component alive.
    struct XDispatch : korvant::hostdesk::DispatchObject {
        ZuCBaseDemoComponent* m_pOwner = nullptr;
        void Add(const char* name, korvant::hostdesk::DispatchHandler handler) {
            AddMember(name, std::move(handler));
        }
        STDMETHODIMP_(ULONG) AddRef() override { return m_pOwner->ExternalAddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_pOwner->ExternalRelease(); }
    } m_xDispatch;
};

IMPLEMENT_DYNCREATE(ZuCBaseDemoComponent, CCmdTarget)

ZuCBaseDemoComponent::ZuCBaseDemoComponent() {
    // Counts this object as in use, so that DllCanUnloadNow refuses to unload the library until
    // the destructor takes the lock back.
    AfxOleLockApp();
    // AddRef and Release go through this pointer, so it must be set before the interface is given
    // to anyone.
    m_xDispatch.m_pOwner = this;
    m_xDispatch.Add("GetComponentName", [](const DispatchArgs&, VARIANT* result) {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        korvant::hostdesk::SetText(result, Utf8(theApp.GetComponentName()));
        return S_OK;
    });
    // Argument 0 is the address of the host's application object as an integer, argument 1 the
    // host's IDispatch. The handler answers S_OK even when the start fails; the host learns of the
    // failure through its termination interface.
    m_xDispatch.Add("Initialize", [](const DispatchArgs& args, VARIANT*) {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        LONG_PTR application = 0;
        args.Long(0, application);
        IDispatch* host = args.Dispatch(1);
        BOOL ok = FALSE;
        try {
            ok = theApp.InitializeComponent(reinterpret_cast<CWinApp*>(application), host);
        } catch (CException* e) {
            // An MFC exception is caught by pointer and must be deleted by whoever catches it.
            // Afterwards ok is still FALSE, so this counts as a failed start.
            e->Delete();
        }
        if (ok || host == nullptr)
            return S_OK;
        ZuIComponentTerminationInterface* termination = nullptr;
        if (SUCCEEDED(host->QueryInterface(IID_ZuIComponentTerminationInterface,
                                           reinterpret_cast<void**>(&termination)))) {
            BSTR name = korvant::BstrFromUtf8(Utf8(theApp.GetComponentName()));
            termination->TerminateComponent(name);
            // The name was only lent for the call and is still owned here.
            SysFreeString(name);
            termination->Release();
        }
        return S_OK;
    });
    m_xDispatch.Add("ActivateComponent", [](const DispatchArgs&, VARIANT*) {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        theApp.OnActivateComponent();
        return S_OK;
    });
    m_xDispatch.Add("DeactivateComponent", [](const DispatchArgs&, VARIANT*) {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        theApp.OnDeactivateComponent();
        return S_OK;
    });
    m_xDispatch.Add("GetNumberOfDefaultToolBars", [](const DispatchArgs&, VARIANT* result) {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        korvant::hostdesk::SetLong(result, static_cast<LONG_PTR>(theApp.GetToolBars().size()));
        return S_OK;
    });
    m_xDispatch.Add("QueryDefaultToolBar", [](const DispatchArgs& args, VARIANT* result) {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        LONG_PTR index = 0;
        // The count is checked before arguments 1 to 3 are fetched.
        if (!args.Long(0, index) || args.Count() != 4)
            return DISP_E_BADPARAMCOUNT;
        VARIANT* ids = args.At(1);
        VARIANT* count = args.At(2);
        VARIANT* name = args.At(3);
        // The values are written through the caller's pointers, so their types must match exactly:
        // a 64-bit integer for the address, a short for the count and a BSTR for the name.
        if (ids->vt != (VT_I8 | VT_BYREF) || count->vt != (VT_I2 | VT_BYREF) ||
            name->vt != (VT_BSTR | VT_BYREF))
            return DISP_E_TYPEMISMATCH;
        // Called only to fill m_ToolBars. The returned copy dies at once, so the address given to
        // the host must come from the member.
        theApp.GetToolBars();
        // An index out of range leaves the caller's variables as they were, and the answer is
        // still S_OK. Otherwise the ids are lent to the host, while the name is a new BSTR that
        // the host must free.
        if (index >= 0 && static_cast<std::size_t>(index) < theApp.m_ToolBars.size()) {
            const auto& bar = theApp.m_ToolBars[static_cast<std::size_t>(index)];
            *ids->pllVal = reinterpret_cast<LONG_PTR>(bar.ids.data());
            *count->piVal = static_cast<SHORT>(bar.ids.size());
            *name->pbstrVal = korvant::BstrFromUtf8(Utf8(bar.strName));
        }
        korvant::hostdesk::SetLong(result, S_OK);
        return S_OK;
    });
    m_xDispatch.Add("QueryNavigatorTabObject", [](const DispatchArgs& args, VARIANT* result) {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        // The first argument is accepted but not read; only the tab's name, string 6207, is given
        // back in the second.
        if (args.Count() != 2 || args.At(1)->vt != (VT_BSTR | VT_BYREF))
            return DISP_E_TYPEMISMATCH;
        CString strName;
        KorvantLoadString(strName, 6207);
        *args.At(1)->pbstrVal = korvant::BstrFromUtf8(Utf8(strName));
        korvant::hostdesk::SetLong(result, S_OK);
        return S_OK;
    });
    // One handler serves both names registered below, so requests and notifications are treated
    // alike and both are answered with 0.
    auto notify = [](const DispatchArgs& args, VARIANT* result) {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        std::string sender;
        LONG_PTR record = 0;
        if (!args.Text(0, sender) || !args.Long(1, record))
            return DISP_E_TYPEMISMATCH;
        theApp.ProcessNotification(sender, reinterpret_cast<ZuTNotificationRecord*>(record));
        korvant::hostdesk::SetLong(result, 0);
        return S_OK;
    };
    m_xDispatch.Add("ProcessTolvaneNotification", notify);
    m_xDispatch.Add("ProcessTolvaneRequest", notify);
}

ZuCBaseDemoComponent::~ZuCBaseDemoComponent() {
    AfxOleUnlockApp();
}

HRESULT ZuCBaseDemoComponent::ExternalQueryInterface(REFIID iid, void** ppvObj) {
    if (ppvObj == nullptr)
        return E_POINTER;
    // Both interfaces give the same pointer, as COM requires for comparing the identity of
    // objects.
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
        *ppvObj = static_cast<IDispatch*>(&m_xDispatch);
        ExternalAddRef();
        return S_OK;
    }
    *ppvObj = nullptr;
    return E_NOINTERFACE;
}

void ZuCBaseDemoComponent::OnFinalRelease() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // Must come before the base call, which deletes this object.
    theApp.ReleaseComponent();
    CCmdTarget::OnFinalRelease();
}

namespace {

// The factory enters itself in the module's list when the library is loaded; the exported
// functions below find it there. FALSE allows several component objects, and they all share
// theApp.
COleObjectFactory factory(CLSID_OrbaneBaseDemo, RUNTIME_CLASS(ZuCBaseDemoComponent), FALSE,
                          _T("Orbane.BaseDemo"));

} // namespace

// The attribute exports the function even if the library is built with hidden symbols, since the
// loader has to find it by name.
extern "C" __attribute__((visibility("default"))) HRESULT
DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    return AfxDllGetClassObject(rclsid, riid, ppv);
}

// Answers S_OK only when the locks taken by the component's constructor have been given back.
extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    return AfxDllCanUnloadNow();
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return COleObjectFactory::UpdateRegistryAll(TRUE) ? S_OK : SELFREG_E_CLASS;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    COleObjectFactory::UpdateRegistryAll(FALSE);
    return S_OK;
}
