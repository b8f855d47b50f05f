/*
 * Gives a component's application object its link to the host and gives its interface manager one
 * idle-processing object. The application object may build a manager from a run-time class, then
 * receives the host's application pointer and dispatch interface, and passes wait-cursor and help
 * calls on to them. InitInstance registers the class factories and clears the host pointer and the
 * active flag, so SetHostApplication and Activate must come after it. Many overridables here
 * answer with nothing, zero or an empty string, so a derived class overrides just what it
 * supports.
 */
#include "ZuCAbstractComponentApp.h"

#include "mfc/olefactory.h"

#include "com/bstr.h"

namespace {

constexpr const TCHAR* kComponentName = _T("Orbane.Component");

} // namespace

IMPLEMENT_DYNCREATE(ZuCInterfaceManager, ZuCBaseInterfaceManager)

ZuCInterfaceManager::ZuCInterfaceManager() = default;

ZuCInterfaceManager::~ZuCInterfaceManager() {
    // An idle object still advised would call into a manager that is gone.
    DropIdleProcessing();
    m_Driver.ReleaseDispatch();
}

// The new object is created and checked before the old one is dropped, so a wrong class leaves the
// current idle processing running. When Advise fails, the object still stays in m_pIdleProcessing
// until the next drop.
bool ZuCInterfaceManager::AdviseIdleProcessing(CRuntimeClass* pIdleClass) {
    if (pIdleClass == nullptr)
        return false;
    CObject* object = pIdleClass->CreateObject();
    if (object == nullptr)
        AfxThrowMemoryException();
    // The downcast gives null for an object of another class, which then has no owner but this
    // function.
    auto* idle = DYNAMIC_DOWNCAST(ZuCIdleProcessingBase, object);
    if (idle == nullptr) {
        delete object;
        return false;
    }
    DropIdleProcessing();
    m_pIdleProcessing = idle;
    return m_pIdleProcessing->Advise(GetApplication());
}

void ZuCInterfaceManager::Reset() {
    ZuCBaseInterfaceManager::Reset();
    m_Driver.ReleaseDispatch();
    DropIdleProcessing();
}

// The member is cleared before the calls out, so a nested call during Unadvise finds nothing and
// cannot release the object twice. ExternalRelease is used instead of delete because the object is
// reference counted and may still be held elsewhere.
void ZuCInterfaceManager::DropIdleProcessing() {
    if (m_pIdleProcessing == nullptr)
        return;
    ZuCIdleProcessingBase* idle = m_pIdleProcessing;
    m_pIdleProcessing = nullptr;
    idle->Unadvise();
    idle->ExternalRelease();
}

// The module state is looked up once from the module handle, because later calls come from the
// host while the host's own state is current. With a null or unsuitable class the manager stays
// null and GetInterfaceManager throws.
ZuCAbstractComponentApp::ZuCAbstractComponentApp(CRuntimeClass* pInterfaceManagerClass,
                                                 HMODULE module)
    : CWinApp(nullptr, module), m_pComponentState(KorvantModuleStateOf(module)) {
    if (pInterfaceManagerClass == nullptr)
        return;
    CObject* manager = pInterfaceManagerClass->CreateObject();
    m_pInterfaceManager = DYNAMIC_DOWNCAST(ZuCBaseInterfaceManager, manager);
    if (m_pInterfaceManager == nullptr)
        delete manager;
}

ZuCAbstractComponentApp::~ZuCAbstractComponentApp() {
    delete m_pInterfaceManager;
    m_RemoteInterface.ReleaseDispatch();
}

BOOL ZuCAbstractComponentApp::InitInstance() {
    AFX_MANAGE_STATE(ModuleState());
    COleObjectFactory::RegisterAll();
    m_pHostApplication = nullptr;
    m_bActive = false;
    return TRUE;
}

// Without a host application the call has no effect; the base class is not asked instead.
void ZuCAbstractComponentApp::DoWaitCursor(int nCode) {
    AFX_MANAGE_STATE(ModuleState());
    if (m_pHostApplication)
        m_pHostApplication->DoWaitCursor(nCode);
}

// Packs the owner's window handle, the file name and the topic number into one record for the
// host. A null file name is sent as an empty one.
void ZuCAbstractComponentApp::ShowHelp(LPCTSTR lpszHelpFile, DWORD dwHelpId, CWnd* pOwner) {
    AFX_MANAGE_STATE(ModuleState());
    BSTR helpFile = korvant::BstrFromUtf8(
        std::string(CStringA(CString(lpszHelpFile ? lpszHelpFile : _T(""))).GetString()));
    ZuTNotificationRecord* record = ZuNewNotificationRecord(
        reinterpret_cast<LONG_PTR>(pOwner ? pOwner->GetSafeHwnd() : nullptr), 7,
        reinterpret_cast<LONG_PTR>(helpFile), dwHelpId);
    // No record has taken the string over yet, so it must be freed here.
    if (record == nullptr) {
        SysFreeString(helpFile);
        return;
    }
    // With no host attached there is nobody to take the record over.
    if (m_RemoteInterface.m_lpDispatch == nullptr) {
        ZuFreeNotificationRecord(record);
        return;
    }
    // The record is the host's once sent.
    m_RemoteInterface.NotifyBrennet(kComponentName, record, 0);
}

void ZuCAbstractComponentApp::OnHostHook(LONG_PTR, LONG_PTR) {}
void ZuCAbstractComponentApp::OnHostHook2() {}
void ZuCAbstractComponentApp::OnHostHook3() {}
CString ZuCAbstractComponentApp::GetComponentName() {
    return kComponentName;
}
long ZuCAbstractComponentApp::GetNumberOfDocTemplates() {
    return 0;
}
long ZuCAbstractComponentApp::GetNumberOfToolWindows() {
    return 0;
}
void ZuCAbstractComponentApp::SetToolWindow(long, CWnd*) {}

// Only the remote interface is dropped; the manager and the host application pointer stay. A later
// ShowHelp then finds no dispatch pointer and frees its record.
void ZuCAbstractComponentApp::ReleaseComponent() {
    AFX_MANAGE_STATE(ModuleState());
    m_RemoteInterface.ReleaseDispatch();
}

CString ZuCAbstractComponentApp::GetToolWindowCaption(long) {
    return CString();
}
CRuntimeClass* ZuCAbstractComponentApp::GetToolWindowClass(long) {
    return nullptr;
}
void* ZuCAbstractComponentApp::GetDocTemplate(long) {
    return nullptr;
}
void ZuCAbstractComponentApp::SetNavigatorTabWindow(CWnd*) {}
CWnd* ZuCAbstractComponentApp::GetNavigatorTabWindow() {
    return nullptr;
}
void ZuCAbstractComponentApp::OnDeactivateComponent() {}
void ZuCAbstractComponentApp::OnActivateComponent() {}
short ZuCAbstractComponentApp::QueryShort(LONG_PTR) {
    return 0;
}
CString ZuCAbstractComponentApp::QueryText(LONG_PTR) {
    return CString();
}
long ZuCAbstractComponentApp::QueryLong(LONG_PTR) {
    return 0;
}

void ZuCAbstractComponentApp::Activate() {
    AFX_MANAGE_STATE(ModuleState());
    m_bActive = true;
}

IDispatch* ZuCAbstractComponentApp::GetComponentInterface(IID) {
    return nullptr;
}
CString ZuCAbstractComponentApp::GetNavigatorTabName() {
    return CString();
}
CRuntimeClass* ZuCAbstractComponentApp::GetNavigatorTabClass() {
    return nullptr;
}
CString ZuCAbstractComponentApp::QueryText2(LONG_PTR) {
    return CString();
}
short ZuCAbstractComponentApp::QueryShort2(LONG_PTR) {
    return 0;
}
long ZuCAbstractComponentApp::QueryLong2(LONG_PTR) {
    return 0;
}

void ZuCAbstractComponentApp::Deactivate() {
    AFX_MANAGE_STATE(ModuleState());
    m_bActive = false;
}

void ZuCAbstractComponentApp::OnHostText(LPCTSTR) {}

ZuCBaseInterfaceManager* ZuCAbstractComponentApp::GetInterfaceManager() {
    AFX_MANAGE_STATE(ModuleState());
    if (m_pInterfaceManager == nullptr)
        AfxThrowNotSupportedException();
    return m_pInterfaceManager;
}

void ZuCAbstractComponentApp::SetHostApplication(CWinApp* pHostApplication) {
    AFX_MANAGE_STATE(ModuleState());
    m_pHostApplication = pHostApplication;
}

// AttachDispatch takes over a reference without adding one, so AddRef must come first; TRUE makes
// the driver release it later. That order also keeps the host alive when the same pointer is
// attached again. A null host leaves the present connection as it is.
void ZuCAbstractComponentApp::AttachHost(IDispatch* pHost) {
    AFX_MANAGE_STATE(ModuleState());
    if (pHost == nullptr)
        return;
    pHost->AddRef();
    m_RemoteInterface.AttachDispatch(pHost, TRUE);
}

ZuCAbstractComponentApp* ZuGetComponentApp() {
    return dynamic_cast<ZuCAbstractComponentApp*>(AfxGetApp());
}

void ZuShowComponentHelp(DWORD dwHelpId, CWnd* pOwner) {
    if (auto* app = dynamic_cast<ZuCAbstractComponentApp*>(AfxGetApp()))
        app->ShowHelp(_T(""), dwHelpId, pOwner);
}
