/*
 * Ties the 3D scene component to its host application: it owns the data player, sensor,
 * interpreter, document templates and collection, and turns the host's numbered notifications into
 * calls on them. InitInstance sets up what needs no host, InitializeComponent then attaches one
 * and creates the sensor and player, and ProcessNotification serves it while it runs. OnTerminate
 * stores the settings and drops documents and player, and ReleaseComponent takes down the rest. In
 * between, idle steps advance the player and render the open scenes. The helpers in the unnamed
 * namespace look up the application object at each call, so they follow a player or interpreter
 * that comes and goes.
 */
#include "ZuCOrbaneApp.h"
#include "ZuCOrbanePropPage.h"

#include "OrbaneRc.h"
#include "ZuCChildFrame.h"
#include "ZuCComponentTab.h"
#include "ZuCDocumentCollection.h"
#include "ZuCExperimentAccessProvider.h"
#include "ZuCIsaImporter.h"
#include "ZuCLocalIdleProcessing.h"
#include "ZuCObservers3D.h"
#include "ZuCOrbaneDoc.h"
#include "ZuCOrbaneExperiment.h"
#include "ZuCOrbaneInterface.h"
#include "ZuCOrbaneView.h"
#include "ZuCScene3D.h"
#include "ZuCSensor3D.h"
#include "ZuCSimulationDataControler.h"
#include "ZuCToolWndInfo.h"
#include "ZuCVistrelPythonInterpreter.h"
#include "ZuCWTKUniverse.h"

#include "com/bstr.h"
#include "mfc/cmdui.h"
#include "win32/clock.h"
#include "win32/messagebox.h"
#include "win32/modules.h"
#include "win32/registry.h"

#include <cstdio>
#include <ctime>
#include <string>

namespace {

constexpr UINT kFrameRatePane = 38700;
constexpr UINT kReloadScene = 38740;

// The idle step's guard: a nested idle call (a message box inside the step
// pumps messages) must not step the player or render again.
bool g_bInIdleStep = false;
// The notification being dispatched, for handlers that ask for it.
ZuTNotificationRecord* g_pCurrentRecord = nullptr;
CString g_strCurrentSender;
// The frame-rate pane: the last rate shown and the update count.
double g_dLastFrameRate = -1.0;
int g_nFrameRateUpdates = 0;
long g_lRateFrames = 0;
ULONGLONG g_ullRateTicks = 0;

// The kit's frame rate: frames rendered per second since the last reading
// (the toolkit stand-in counts frames but keeps no rate of its own).
double KitFrameRate() {
    const long frames = WTuniverse_getframecount();
    const ULONGLONG now = GetTickCount64();
    double rate = 0.0;
    // The first reading has no earlier tick to measure from and gives 0, as does one within the
    // same tick or after the frame counter has fallen back. 50 frames in 2000 ms give 50 * 1000.0
    // / 2000 = 25.
    if (now > g_ullRateTicks && frames >= g_lRateFrames && g_ullRateTicks != 0)
        rate = (frames - g_lRateFrames) * 1000.0 / static_cast<double>(now - g_ullRateTicks);
    // The baseline moves at every call, even one that returned 0, so an extra caller would shorten
    // the interval that the next reading covers.
    g_lRateFrames = frames;
    g_ullRateTicks = now;
    return rate;
}

CString LoadText(UINT id) {
    CString text;
    KorvantLoadString(text, id);
    return text;
}

// Reads a DWORD value; 0 when it cannot be read.
DWORD ReadDword(HKEY key, LPCSTR name) {
    DWORD value = 0, type = 0, size = sizeof value;
    // A value of another type or width counts as unreadable, so callers cannot tell a stored 0
    // from a missing value.
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        return 0;
    return value;
}

// Reads a string value of a key below the root; empty when absent.
// The scene importer reports through the interface manager's error object.
ZuCTvFablor* InterfaceManagerErrorObject() {
    return ZuGetOrbaneApp().GetInterfaceManager()->GetFablor();
}

CString ReadString(HKEY root, LPCSTR keyPath, LPCSTR name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return CString();
    // The buffer is zeroed and its last byte is kept out of the size, so the text ends inside it
    // even when the stored value has no terminator. A value longer than 999 bytes makes the query
    // fail and gives an empty string.
    char buffer[1000] = {};
    DWORD type = 0, size = sizeof buffer - 1;
    CString value;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ)
        value = CString(std::string(buffer, strnlen(buffer, size)).c_str());
    RegCloseKey(key);
    return value;
}

void WriteDword(HKEY key, LPCSTR name, DWORD value) {
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// A text the host passed by address, as single-byte text; empty for null.
CString TextAt(LONG_PTR address) {
    // The address must point to zero-terminated narrow text that stays valid until the CString has
    // copied it.
    return address ? CString(reinterpret_cast<LPCSTR>(address)) : CString();
}

// Registered as a data point source in InitInstance. It asks for the player at each call, so it
// gives an empty name while there is none.
CString PlayerDataPointName() {
    ZuCSimulationDataControler* player = ZuGetOrbaneApp().GetSimulationDataControler();
    return player ? player->GetDataPointName(0) : CString();
}

CString PlayerDataPointBodies() {
    ZuCSimulationDataControler* player = ZuGetOrbaneApp().GetSimulationDataControler();
    if (player == nullptr)
        return CString();
    const CString name = player->GetDataPointName(0);
    if (name.IsEmpty())
        return CString();
    CStringList names;
    player->GetNumberOfBodies(name, &names);
    // Names are joined with a bar between them and none at the ends: the bodies A and B give
    // "A|B", a single body A gives "A".
    CString joined;
    POSITION pos = names.GetHeadPosition();
    while (pos) {
        if (!joined.IsEmpty())
            joined += _T("|");
        joined += names.GetNext(pos);
    }
    return joined;
}

// What the scene documents need of the component.
ZuCDocumentCollection* DocumentCollection() {
    return ZuGetOrbaneApp().GetDocumentCollection();
}

IDispatch* HostDispatch() {
    return ZuGetOrbaneApp().GetRemoteInterface().m_lpDispatch;
}

BOOL HasInterpreter() {
    return ZuGetOrbaneApp().GetInterpreter() != nullptr;
}

BOOL ConvertScene(const CString& strPath, CString& strConverted) {
    // Without an interpreter the result is FALSE and strConverted keeps what the caller put in it.
    ZuCVistrelPythonInterpreter* python = ZuGetOrbaneApp().GetInterpreter();
    return python ? python->ConvertScene(strPath, strConverted) : FALSE;
}

CString SettingsPath() {
    return ZuCOrbaneExperiment::GetSettingsPath();
}

// An open scene is a sink of the player while it exists.
void SceneCreated(ZuCScene3D* pScene) {
    if (ZuCSimulationDataControler* player = ZuGetOrbaneApp().GetSimulationDataControler())
        player->RegisterSink(pScene);
}

void SceneDeleting(ZuCScene3D* pScene) {
    // DeletePlayer has already unregistered the open scenes by the time the player is null, so a
    // scene that goes later has nothing left to do here.
    if (ZuCSimulationDataControler* player = ZuGetOrbaneApp().GetSimulationDataControler())
        player->UnregisterSink(pScene);
}

void ShowComponentHelp(LPCTSTR lpszHelpFile, DWORD dwHelpId, CWnd* pOwner) {
    ZuGetOrbaneApp().ShowHelp(lpszHelpFile, dwHelpId, pOwner);
}

} // namespace

ZuCOrbaneApp theApp;

ZuCOrbaneApp& ZuGetOrbaneApp() {
    return theApp;
}

// Carries the idle call from the class registered in InitializeComponent to the application
// object, which is defined in this file.
void ZuCLocalIdleProcessing::RunIdleStep() {
    theApp.OnIdleStep();
}

ZuCOrbaneApp::ZuCOrbaneApp() : ZuCAbstractComponentApp(RUNTIME_CLASS(ZuCInterfaceManager)) {}

// Frees whatever OnTerminate and ReleaseComponent have not. Those clear the pointers and empty the
// tool window list as they go, so nothing is deleted a second time. The player goes after the
// documents, because the SceneDeleting service may still reach for it while scenes close.
ZuCOrbaneApp::~ZuCOrbaneApp() {
    // The two source functions read this object, so they are withdrawn before its members go.
    ZuCOrbaneApp::SetCurrentDataPointSource(nullptr, nullptr);
    if (m_pDocuments) {
        m_pDocuments->UnlinkAll();
        m_pDocuments->ExternalRelease();
    }
    for (ZuCMultiDocTemplateBase* pTemplate : m_DocTemplates) {
        pTemplate->CloseAllDocuments(TRUE);
        delete pTemplate;
    }
    for (ZuCToolWndInfo* pInfo : m_ToolWindows)
        delete pInfo;
    if (m_pInterface)
        m_pInterface->ExternalRelease();
    delete m_pInterpreter;
    delete m_pPlayer;
    delete m_pSensor;
}

// Prepares the parts that need no host. The checks for empty lists and a null interpreter keep a
// repeated call from adding a second template, tool window or interpreter. The result is FALSE
// when no interpreter could be created.
BOOL ZuCOrbaneApp::InitInstance() {
    ZuCAbstractComponentApp::InitInstance();
    m_pNavigatorTab = nullptr;
    ZuInitComponentResources();
    if (m_DocTemplates.empty())
        m_DocTemplates.push_back(new ZuCMultiDocTemplateBase(6200, RUNTIME_CLASS(ZuCOrbaneDoc),
                                                             RUNTIME_CLASS(ZuCChildFrame),
                                                             RUNTIME_CLASS(ZuCOrbaneView)));
    // The documents reach the component only through these functions. None of them captures an
    // object; each looks up the current one when called, so the table stays valid when player or
    // interpreter are replaced.
    ZuCOrbaneDocServices services;
    services.GetCollection = DocumentCollection;
    services.GetHost = HostDispatch;
    services.HasInterpreter = HasInterpreter;
    services.ConvertScene = ConvertScene;
    services.GetSettingsPath = SettingsPath;
    services.SceneCreated = SceneCreated;
    services.SceneDeleting = SceneDeleting;
    services.ShowHelp = ShowComponentHelp;
    services.GetCommandWindow = [] { return ZuGetOrbaneApp().GetNavigatorTabWindow(); };
    services.GetFablorWrapper = [] { return ZuGetOrbaneApp().GetFablorWrapper(); };
    ZuCOrbaneDoc::SetServices(services);
    if (m_ToolWindows.empty())
        m_ToolWindows.push_back(new ZuCToolWndInfo(RUNTIME_CLASS(ZuCToolWndBase), LoadText(6208)));
    ZuCOrbaneApp::SetCurrentDataPointSource(PlayerDataPointName, PlayerDataPointBodies);
    if (m_pInterpreter == nullptr)
        m_pInterpreter = ZuCVistrelPythonInterpreter::Create();
    return m_pInterpreter != nullptr;
}

BOOL ZuCOrbaneApp::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) {
    // The second range covers the toolbar and button group commands, 38743 to 38751. A command
    // that the player declines, or that arrives while there is no player, goes on to the first
    // document and then to CWinApp.
    const bool playerCommand = (nID >= 38714 && nID <= 38721) || (nID >= 38743 && nID <= 38753);
    if (playerCommand && m_pPlayer && m_pPlayer->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    if (nID == kReloadScene && (nCode == CN_COMMAND || nCode == CN_UPDATE_COMMAND_UI)) {
        // With pHandlerInfo set, MFC only asks who would handle the command. The target is
        // reported and nothing may be executed.
        if (pHandlerInfo) {
            static_cast<AFX_CMDHANDLERINFO*>(pHandlerInfo)->pTarget = this;
            return TRUE;
        }
        if (nCode == CN_UPDATE_COMMAND_UI) {
            if (pExtra)
                static_cast<CCmdUI*>(pExtra)->Enable(CanReloadScene());
            return TRUE;
        }
        // The command counts as handled even when there is no scene to reload, so the routing ends
        // here.
        if (CanReloadScene())
            OnReloadScene();
        return TRUE;
    }
    // The host's frame routes to the active document: the scene's menu.
    if (ZuCDocumentCollection* collection = GetDocumentCollection())
        if (ZuCOrbaneDoc* doc = collection->GetFirstDocument())
            if (doc->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
                return TRUE;
    return CWinApp::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// Empty, so that MFC's own help calls open nothing. Help is opened through ShowHelp.
void ZuCOrbaneApp::WinHelp(DWORD_PTR, UINT) {}

void ZuCOrbaneApp::ShowHelp(LPCTSTR lpszHelpFile, DWORD dwHelpId, CWnd* pOwner) {
    // Null and empty both select the component's own help file. Its path is read from the
    // registry, under the value name held in string 6223.
    CString helpFile(lpszHelpFile ? lpszHelpFile : _T(""));
    if (helpFile.IsEmpty())
        helpFile = ReadString(HKEY_LOCAL_MACHINE, kOrbaneHelpFilesKey, CStringA(LoadText(6223)));
    ZuCAbstractComponentApp::ShowHelp(helpFile, dwHelpId, pOwner);
}

// This count and the next one are given out as 0 although InitInstance fills both lists. The
// accessors below still answer for a caller that knows the index.
long ZuCOrbaneApp::GetNumberOfDocTemplates() {
    return 0;
}

long ZuCOrbaneApp::GetNumberOfToolWindows() {
    return 0;
}

void ZuCOrbaneApp::SetToolWindow(long lIndex, CWnd* pWnd) {
    // The sign is tested before the cast, since -1 would turn into a huge unsigned index. Index 0
    // works after InitInstance and is ignored again once ReleaseComponent has emptied the list.
    if (lIndex < 0 || static_cast<std::size_t>(lIndex) >= m_ToolWindows.size())
        return;
    m_ToolWindows[static_cast<std::size_t>(lIndex)]->SetWindow(pWnd);
}

CString ZuCOrbaneApp::GetToolWindowCaption(long lIndex) {
    if (lIndex < 0 || static_cast<std::size_t>(lIndex) >= m_ToolWindows.size())
        return CString();
    return m_ToolWindows[static_cast<std::size_t>(lIndex)]->GetCaption();
}

CRuntimeClass* ZuCOrbaneApp::GetToolWindowClass(long lIndex) {
    if (lIndex < 0 || static_cast<std::size_t>(lIndex) >= m_ToolWindows.size())
        return nullptr;
    return m_ToolWindows[static_cast<std::size_t>(lIndex)]->GetWindowClass();
}

void* ZuCOrbaneApp::GetDocTemplate(long lIndex) {
    if (lIndex < 0 || static_cast<std::size_t>(lIndex) >= m_DocTemplates.size())
        return nullptr;
    // The pointer is converted to CDocTemplate* before it becomes void*, so the receiver must cast
    // it back to exactly that type. Another class of the hierarchy could start at a different
    // address.
    return static_cast<CDocTemplate*>(m_DocTemplates[static_cast<std::size_t>(lIndex)]);
}

void ZuCOrbaneApp::SetNavigatorTabWindow(CWnd* pWnd) {
    m_pNavigatorTab = pWnd;
}

CWnd* ZuCOrbaneApp::GetNavigatorTabWindow() {
    return m_pNavigatorTab;
}

void ZuCOrbaneApp::OnActivateComponent() {
    Activate();
}

void ZuCOrbaneApp::Activate() {
    // A second activation ends here, so the menu is not loaded and assigned again.
    if (IsActive())
        return;
    ZuCAbstractComponentApp::Activate();
    ZuITolvaneMenu menuBar;
    menuBar.AttachDispatch(GetRemoteInterface().GetMenuBarInterface(GetComponentName()));
    CMenu menu;
    // The base class has been activated by now, so a missing menu bar or menu resource leaves out
    // only the menu.
    if (menuBar.m_lpDispatch == nullptr || !menu.LoadMenu(6201))
        return;
    // The player adjusts the menu while it still belongs to this function, before the handle is
    // assigned and detached.
    if (m_pPlayer)
        m_pPlayer->UpdateSimulationMenu(&menu);
    menuBar.AssignMenu(menu.GetSafeHmenu());
    menu.Detach(); // the host's now
    if (m_pHostApplication && m_pHostApplication->m_pMainWnd)
        m_pHostApplication->m_pMainWnd->DrawMenuBar();
}

// The reverse of Activate: the base class first, then a null menu in place of the component's own,
// then the same redraw of the host's menu bar.
void ZuCOrbaneApp::Deactivate() {
    if (!IsActive())
        return;
    ZuCAbstractComponentApp::Deactivate();
    ZuITolvaneMenu menuBar;
    menuBar.AttachDispatch(GetRemoteInterface().GetMenuBarInterface(GetComponentName()));
    if (menuBar.m_lpDispatch)
        menuBar.AssignMenu(nullptr);
    if (m_pHostApplication && m_pHostApplication->m_pMainWnd)
        m_pHostApplication->m_pMainWnd->DrawMenuBar();
}

// Answers for the component's own interface only; another IID gives null. The object is made at
// the first request and kept until the destructor. GetIDispatch(TRUE) adds a reference for the
// caller, who has to release it.
IDispatch* ZuCOrbaneApp::GetComponentInterface(IID iid) {
    if (iid != IID_ZuIOrbaneInterface)
        return nullptr;
    if (m_pInterface == nullptr)
        m_pInterface = new ZuCOrbaneInterface;
    return m_pInterface->GetIDispatch(TRUE);
}

CString ZuCOrbaneApp::GetNavigatorTabName() {
    return LoadText(6207);
}

CRuntimeClass* ZuCOrbaneApp::GetNavigatorTabClass() {
    return RUNTIME_CLASS(ZuCComponentTab);
}

// The visitor does the work and its result is passed through. A null visitor gives 0.
long ZuCOrbaneApp::DoForVisitor(ZuCObject* pVisitor) {
    return pVisitor ? pVisitor->Visit(this) : 0;
}

// Creates the collection on demand, so callers need no null check. This also holds after
// OnTerminate has dropped it: the next call makes a new, empty one. Code that tears down therefore
// tests m_pDocuments directly.
ZuCDocumentCollection* ZuCOrbaneApp::GetDocumentCollection() {
    if (m_pDocuments == nullptr)
        m_pDocuments =
            new ZuCDocumentCollection(m_DocTemplates.empty() ? nullptr : m_DocTemplates.front());
    return m_pDocuments;
}

void ZuCOrbaneApp::DeletePlayer() {
    // The open scenes are the player's sinks; they let go of it first.
    if (m_pPlayer && m_pDocuments) {
        POSITION pos = m_pDocuments->GetList().GetHeadPosition();
        while (pos)
            if (ZuCScene3D* scene = m_pDocuments->GetList().GetNext(pos)->GetScene())
                m_pPlayer->UnregisterSink(scene);
    }
    // The tab's control bars are told first, so that they hold no pointer to a deleted player.
    ZuCComponentTab::SetPlayer(nullptr);
    delete m_pPlayer;
    // Cleared, so that termination and the final release never delete it twice.
    m_pPlayer = nullptr;
}

void ZuCOrbaneApp::DeleteSensor() {
    // Deleting null does nothing and the pointer is cleared afterwards, so start, termination and
    // release can each call this without knowing who came first.
    delete m_pSensor;
    m_pSensor = nullptr;
}

void ZuCOrbaneApp::ReleaseComponent() {
    // The host calls in from its own module. MFC must switch to this module's state before
    // resources or windows are touched, and the macro switches back on return.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    ZuCIsaImporter::SetErrorObjectSource(nullptr);
    // The window is the host's; only its window is destroyed here.
    if (m_pNavigatorTab && m_pNavigatorTab->GetSafeHwnd())
        m_pNavigatorTab->DestroyWindow();
    m_pNavigatorTab = nullptr;
    // An entry leaves the list before its window is destroyed, so an index lookup made while the
    // window goes down cannot reach an entry that is about to be deleted.
    while (!m_ToolWindows.empty()) {
        ZuCToolWndInfo* pInfo = m_ToolWindows.back();
        m_ToolWindows.pop_back();
        if (pInfo->GetWindow() && pInfo->GetWindow()->GetSafeHwnd())
            pInfo->GetWindow()->DestroyWindow();
        delete pInfo;
    }
    // From here on HasInterpreter answers FALSE and ConvertScene fails, until InitInstance creates
    // another interpreter.
    delete m_pInterpreter;
    m_pInterpreter = nullptr;
    // Scenes live in the universe: the documents close before it goes.
    for (ZuCMultiDocTemplateBase* pTemplate : m_DocTemplates)
        pTemplate->CloseAllDocuments(TRUE);
    if (ZuCWTKUniverse::Exists())
        ZuCWTKUniverse::Release();
    DeletePlayer();
    DeleteSensor();
    // The host is gone and its menu bar with it: a component created again
    // in this process starts inactive and hands its menu to the new host.
    m_bActive = false;
    ZuCAbstractComponentApp::ReleaseComponent();
}

// Starts one component run for a host. The order matters: the host is attached before anything
// reports to it, error reporting is ready before the player is tried, and the settings come last
// because they need both sensor and player.
BOOL ZuCOrbaneApp::InitializeComponent(CWinApp* pHostApplication, IDispatch* pHost) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    auto* manager = static_cast<ZuCInterfaceManager*>(GetInterfaceManager());
    DeleteSensor();
    m_pSensor = new ZuCSensor3D;
    m_pPlayer = nullptr;
    // A new component run starts a new frame-rate pane.
    g_dLastFrameRate = -1.0;
    g_nFrameRateUpdates = 0;
    g_lRateFrames = 0;
    g_ullRateTicks = 0;
    SetHostApplication(pHostApplication);
    // GetRemoteInterface needs the host from here on, already for the failure message just below.
    AttachHost(pHost);
    // When the error object cannot be created, the host gets a line with the class name in its
    // output window and the start fails. The sensor exists and the host is attached by then, but
    // there is no player yet.
    if (!m_Fablor.Create(ZuERR_MAINMOD_ORBANE, 0, 1, pHost, GetClassName())) {
        CString message;
        message.Format(LoadText(6202), static_cast<LPCTSTR>(GetClassName()));
        GetRemoteInterface().PrintToOutputWindow(message);
        return FALSE;
    }
    manager->Initialize(pHost);
    manager->InitFablor(LoadText(6204), ZuERR_MAINMOD_ORBANE, 2);
    // The importer gets a function, not the object, and so asks for the error object when it needs
    // it. ReleaseComponent withdraws the function again.
    ZuCIsaImporter::SetErrorObjectSource(InterfaceManagerErrorObject);
    if (m_pInterpreter)
        m_pInterpreter->SetHost(pHost);
    ZuCExperimentAccessProvider* provider = ZuCSingletonExperimentAccessProvider::GetInstance();
    if (provider == nullptr)
        AfxThrowMemoryException();
    provider->InitErrorReporting(ZuERR_MAINMOD_ORBANE, 1, pHost);
    manager->AdviseIdleProcessing(RUNTIME_CLASS(ZuCLocalIdleProcessing));
    if (m_pPlayer == nullptr) {
        m_pPlayer = new ZuCSimulationDataControler(pHost);
        // A player that finds no data point name is deleted at once and warning 303 is raised, but
        // the start still succeeds. The component then runs without a player, which is why the
        // code elsewhere tests m_pPlayer before using it.
        if (m_pPlayer->GetDataPointNames(nullptr, 1) == 0) {
            DeletePlayer();
            m_Fablor.SetErrorAndDisplay(ZuERR_CLASS_WARNING, ZuERR_DIALOG_LOG, 1, 303, nullptr,
                                        nullptr);
        }
    }
    // The navigator tab's control bars show this player's panels.
    ZuCComponentTab::SetPlayer(m_pPlayer);
    if (m_pPlayer) {
        // The callback captures this object, which owns the player and deletes it no later than in
        // its own destructor. The player's two numbers become code and first value; the second
        // value is 0.
        m_pPlayer->SetHostNotification(
            [this](long lCode, long lValue) { NotifyBrennet(lCode, lValue, 0, FALSE); });
        // The router knows its sinks by their base type only. The cast picks out the scenes, and
        // other sinks are passed over.
        m_pPlayer->GetRouter().SetSinkRefresh([](ZuCSimulationDataPoint* pSink) {
            if (auto* scene = dynamic_cast<ZuCScene3D*>(pSink))
                scene->RefreshBodyConnections();
        });
    }
    ApplyComponentSettings();
    return TRUE;
}

// The counterpart of the writing in OnTerminate. When the key cannot be opened, sensor and player
// keep the values they started with. Once it is open, a missing entry is applied as 0, because
// that is what ReadDword returns.
void ZuCOrbaneApp::ApplyComponentSettings() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOrbaneComponentKey, 0, KEY_READ | KEY_WRITE, &key) !=
        ERROR_SUCCESS)
        return;
    if (m_pSensor)
        ZuCSensor3D::SetMouseSensitivity(static_cast<int>(ReadDword(key, "MouseSensitivity")));
    if (m_pPlayer)
        m_pPlayer->SetInitialStreamMode(static_cast<int>(ReadDword(key, "InitialStreaming")));
    RegCloseKey(key);
}

BOOL ZuCOrbaneApp::NotifyBrennet(long lCode, LONG_PTR lValue1, LONG_PTR lValue2, BOOL bFlag) {
    ZuTNotificationRecord* record = ZuNewNotificationRecord(0, lCode, lValue1, lValue2);
    if (record == nullptr)
        return FALSE;
    record->lTime = static_cast<LONG_PTR>(std::time(nullptr));
    // Without a host nobody takes the record over, so it is freed here. Once it has been handed to
    // the host it must not be touched again.
    if (GetRemoteInterface().m_lpDispatch == nullptr) {
        ZuFreeNotificationRecord(record);
        return FALSE;
    }
    // The record is the host's from here on.
    return GetRemoteInterface().NotifyBrennet(_T("Orbane.Component"), record, bFlag);
}

// A missing record gives -1. Otherwise the code alone decides; sender and values play no part.
int ZuCOrbaneApp::GetNotificationPriority(ZuTNotificationRecord* pRecord) {
    if (pRecord == nullptr)
        return -1;
    return m_Priorities.GetPriority(static_cast<long>(pRecord->lCode));
}

void ZuCOrbaneApp::OnIdleStep() {
    if (g_bInIdleStep) {
        // The sink of the stand-in hears the tone's frequency (440 Hz, 400 ms).
        MessageBeep(440);
        return;
    }
    g_bInIdleStep = true;
    ++m_lIdleSteps;
    CWnd* main = m_pHostApplication ? m_pHostApplication->GetMainWnd() : nullptr;
    // Without a main window, or with a minimised one, player, rendering and frame-rate pane all
    // stand still. The step itself has been counted already.
    const bool mayShow = main != nullptr && !main->IsIconic();
    if (m_pPlayer && mayShow)
        m_pPlayer->OnIdle();
    // Rendering is switched off by notifications 207, 215 and 216 while they change the set of
    // scenes, so that an idle step in between draws nothing half built.
    if (m_bRenderingEnabled && WTuniverse_exists() && mayShow) {
        POSITION pos = GetDocumentCollection()->GetList().GetHeadPosition();
        while (pos) {
            ZuCOrbaneDoc* pDoc = GetDocumentCollection()->GetList().GetNext(pos);
            if (pDoc->GetScene() && pDoc->GetScene()->GetObservers())
                pDoc->GetScene()->GetObservers()->UpdateObservers();
        }
        // One call draws a single frame of the universe that the scenes share, so it stands after
        // the loop. The observers have been updated by then and the frame shows their new state.
        WTuniverse_go1();
        ++m_lRenderedFrames;
    }
    // The host's status bar updates its panes on idle; headless, the step
    // stands in for that update of the frame-rate pane.
    if (mayShow)
        OnUpdateFrameRate();
    g_bInIdleStep = false;
}

void ZuCOrbaneApp::OnUpdateFrameRate() {
    // Only calls 20, 40, 60 and so on get past this line. The others leave before KitFrameRate is
    // read, so the rate is an average over about twenty idle steps and not over one.
    if (++g_nFrameRateUpdates % 20 != 0)
        return;
    if (!WTuniverse_exists())
        return;
    const double rate = KitFrameRate();
    // The text is rewritten only when the rate has changed. A measured rate is never negative, so
    // the start value of -1.0 makes the first reading of a run count as a change.
    if (rate == g_dLastFrameRate)
        return;
    CString text;
    text.Format(LoadText(6219), rate);
    m_FrameRatePane.SetText(text);
    g_dLastFrameRate = rate;
}

// Looks at the first document of the collection only, the same one that OnReloadScene takes.
BOOL ZuCOrbaneApp::CanReloadScene() {
    ZuCOrbaneDoc* doc = GetDocumentCollection()->GetFirstDocument();
    return doc != nullptr && doc->GetScene() != nullptr;
}

void ZuCOrbaneApp::OnReloadScene() {
    ZuCOrbaneDoc* doc = GetDocumentCollection()->GetFirstDocument();
    if (doc == nullptr)
        return;
    ZuCOrbaneExperiment* support = ZuCOrbaneExperiment::GetInstance();
    if (support == nullptr)
        AfxThrowMemoryException();
    // The path is copied before the reload, so it stays valid even if the document is replaced
    // meanwhile. It is passed for both path arguments.
    const CString path = doc->GetPathName();
    support->ReloadScene(path, path, TRUE);
}

CString ZuCOrbaneApp::GetGalleryPath() {
    return ReadString(HKEY_CURRENT_USER, kOrbaneGalleryKey, "Path");
}

// Get3DLibPath is defined with the scene model, which reads it on import.

void ZuCOrbaneApp::Set3DLibPath(const CString& strPath) {
    // The key is created only when it cannot be opened. The function gives up without a message
    // when both attempts fail.
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOrbaneMainOptionsKey, 0, KEY_WRITE, &key) !=
            ERROR_SUCCESS &&
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, kOrbaneMainOptionsKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    // Stored as single-byte text to suit the narrow registry call. The size includes the
    // terminator, as REG_SZ expects: a path of 6 characters is written as 7 bytes.
    const CStringA value(strPath);
    RegSetValueExA(key, "3DLibPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.GetString()),
                   static_cast<DWORD>(value.GetLength() + 1));
    RegCloseKey(key);
}

CString ZuCOrbaneApp::GetTempDirectory() {
    return ReadString(HKEY_LOCAL_MACHINE, kOrbaneMainOptionsKey, "TempPath");
}

// Null except while ProcessNotification runs. The record belongs to that dispatch, so the pointer
// must not be kept beyond it.
ZuTNotificationRecord* ZuCOrbaneApp::GetCurrentNotification() {
    return g_pCurrentRecord;
}

CString ZuCOrbaneApp::GetCurrentNotificationSender() {
    return g_strCurrentSender;
}

void ZuCOrbaneApp::OnTerminate() {
    // The collection's dispatch goes with the host's session, and with it
    // the open documents, as its final release would close them. They close
    // first, each leaving the collection as it goes, so that no document
    // stays open outside the register of open documents when an automation
    // client still holds the collection (which then stays, empty, until the
    // client lets go); what is left is not the collection's to release.
    if (m_pDocuments) {
        for (ZuCMultiDocTemplateBase* pTemplate : m_DocTemplates)
            pTemplate->CloseAllDocuments(TRUE);
        m_pDocuments->UnlinkAll();
        m_pDocuments->ExternalRelease();
        m_pDocuments = nullptr;
    }
    // The settings are written while sensor and player still exist, so this has to stay ahead of
    // the two deletions below. An entry whose object is missing keeps its stored value.
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOrbaneComponentKey, 0, KEY_WRITE, &key) ==
            ERROR_SUCCESS ||
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, kOrbaneComponentKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) == ERROR_SUCCESS) {
        if (m_pSensor)
            WriteDword(key, "MouseSensitivity",
                       static_cast<DWORD>(ZuCSensor3D::GetMouseSensitivity()));
        if (m_pPlayer)
            WriteDword(key, "InitialStreaming",
                       static_cast<DWORD>(m_pPlayer->GetInitialStreamMode()));
        RegCloseKey(key);
    }
    DeleteSensor();
    DeletePlayer();
    // The pane was attached with a pointer to m_StatusBar, so it lets go before the status bar's
    // interface is released.
    m_FrameRatePane.Detach();
    m_StatusBar.ReleaseDispatch();
    GetInterfaceManager()->Reset();
}

void ZuCOrbaneApp::OnFrameRatePane() {
    GetInterfaceManager()->GetStatusBarInterface(m_StatusBar);
    CString text;
    // The pane starts at a rate of 0.0. OnUpdateFrameRate later fills in the same format string.
    text.Format(LoadText(6219), 0.0);
    // The helper adds the pane and sizes it to its text.
    m_FrameRatePane.Attach(&m_StatusBar, kFrameRatePane, text);
}

void ZuCOrbaneApp::OnAddFilesToExperiment() {
    ZuCExperimentAccessProvider* provider = ZuCSingletonExperimentAccessProvider::GetInstance();
    if (provider == nullptr)
        AfxThrowMemoryException();
    POSITION pos = GetDocumentCollection()->GetList().GetHeadPosition();
    while (pos) {
        ZuCOrbaneDoc* pDoc = GetDocumentCollection()->GetList().GetNext(pos);
        // The experiment is asked with relative paths, so the document's path is converted first.
        // A scene that is already in it is skipped, and the settings file is then not added on its
        // account either.
        const CString scene = provider->GetRelativePath(pDoc->GetPathName());
        if (provider->IsFileInExperiment(scene))
            continue;
        provider->AddFileToExperiment(scene, CString(), 0x70000);
        const CString settings = provider->GetRelativePath(ZuCOrbaneExperiment::GetSettingsPath());
        provider->AddFileToExperiment(settings, CString(), 0x70000);
    }
}

// Nothing is saved while no document is open, or when the settings file is not part of the
// experiment.
void ZuCOrbaneApp::OnExperimentSaved() {
    ZuCExperimentAccessProvider* provider = ZuCSingletonExperimentAccessProvider::GetInstance();
    ZuCOrbaneExperiment* support = ZuCOrbaneExperiment::GetInstance();
    if (provider == nullptr || support == nullptr)
        AfxThrowMemoryException();
    const CString settings = ZuCOrbaneExperiment::GetSettingsPath();
    for (long i = 0; i < GetDocumentCollection()->GetCount(); ++i)
        if (provider->IsFileInExperiment(provider->GetRelativePath(settings)))
            support->SaveFile(settings);
}

void ZuCOrbaneApp::OnExperimentClosed() {
    ZuCOrbaneExperiment* support = ZuCOrbaneExperiment::GetInstance();
    if (support == nullptr)
        AfxThrowMemoryException();
    // The paths are gathered before the first file is closed. Closing may remove a document from
    // the collection, and the walk must not run over a list that changes under it.
    CStringList paths;
    POSITION pos = GetDocumentCollection()->GetList().GetHeadPosition();
    while (pos)
        paths.AddTail(GetDocumentCollection()->GetList().GetNext(pos)->GetPathName());
    pos = paths.GetHeadPosition();
    while (pos)
        support->CloseFile(paths.GetNext(pos), CString());
    if (m_pPlayer)
        m_pPlayer->ResetDataSources();
}

void ZuCOrbaneApp::OnLoadConfiguration() {
    // Reads the record of the current dispatch, so this handler and OnSaveConfiguration may be
    // called from ProcessNotification only. The first value is the address of the file name.
    const CString file = TextAt(g_pCurrentRecord->lValue1);
    if (m_pPlayer == nullptr || file.IsEmpty())
        return;
    // The player is brought out of online operation or replay before its configuration is
    // exchanged. Replay is looked at only when the player is not online.
    if (m_pPlayer->IsOnline())
        m_pPlayer->SetMode(1);
    else if (m_pPlayer->IsReplaying())
        m_pPlayer->OnCommand(ZuID_PLAYER_STOP);
    m_pPlayer->LoadConfiguration(file);
}

void ZuCOrbaneApp::OnSaveConfiguration() {
    const CString file = TextAt(g_pCurrentRecord->lValue1);
    if (m_pPlayer == nullptr || file.IsEmpty())
        return;
    m_pPlayer->SaveConfiguration(file);
}

long ZuCOrbaneApp::ProcessNotification(LPCTSTR lpszSender, ZuTNotificationRecord* pRecord) {
    if (pRecord == nullptr)
        return 0;
    // A handler can cause another notification before it returns. The outer record and sender are
    // kept here and put back on both ways out, so the outer handler finds its own again.
    ZuTNotificationRecord* previousRecord = g_pCurrentRecord;
    const CString previousSender = g_strCurrentSender;
    g_pCurrentRecord = pRecord;
    g_strCurrentSender = lpszSender ? lpszSender : _T("");
    const LONG_PTR v1 = pRecord->lValue1;
    const LONG_PTR v2 = pRecord->lValue2;
    ZuCOrbaneExperiment* support = nullptr;
    // Fetched at the first use and kept for the rest of the dispatch. Codes that do not need the
    // experiment support never create it and cannot fail for want of it.
    auto experiment = [&support]() {
        if (support == nullptr)
            support = ZuCOrbaneExperiment::GetInstance();
        if (support == nullptr)
            AfxThrowMemoryException();
        return support;
    };
    try {
        switch (pRecord->lCode) {
        case 7:
            ShowHelp(_T(""), static_cast<DWORD>(v2), nullptr);
            break;
        case 2:
            OnTerminate();
            break;
        case 3:
            OnFrameRatePane();
            break;
        case 1:
            // Only the value 1 has an effect, and only on a player that is online.
            if (v1 == 1 && m_pPlayer && m_pPlayer->IsOnline())
                m_pPlayer->SetMode(1);
            break;
        case 154:
        case 151:
        case 156:
        case 155:
        case 157:
            // These five codes are the player's own. The second value is passed on as a pointer,
            // so the sender must have put an address or 0 there.
            if (m_pPlayer)
                m_pPlayer->HandleNotification(static_cast<long>(pRecord->lCode),
                                              static_cast<long>(v1), reinterpret_cast<void*>(v2));
            break;
        case 210:
            OnAddFilesToExperiment();
            break;
        case 201:
            OnExperimentSaved();
            break;
        case 209:
            OnExperimentClosed();
            break;
        case 203:
            OnLoadConfiguration();
            break;
        case 202:
            OnSaveConfiguration();
            break;
        case 207:
            // Rendering stays off beyond this notification. Case 208 turns it on again after the
            // inserted files have been opened.
            m_bRenderingEnabled = 0;
            experiment()->ClearInsertedFiles();
            break;
        case 208:
            experiment()->OpenInsertedFiles();
            m_bRenderingEnabled = 1;
            break;
        case 215:
            // Here, as in case 216, rendering is off just for the duration of the call, unlike the
            // pair 207 and 208.
            m_bRenderingEnabled = 0;
            experiment()->AddScenesToExperiment(v1);
            m_bRenderingEnabled = 1;
            break;
        case 216:
            m_bRenderingEnabled = 0;
            experiment()->ReplaceScene(v1);
            m_bRenderingEnabled = 1;
            break;
        case 206:
            experiment()->RenameSettingsFile(v1, v2);
            break;
        default:
            break;
        }
    } catch (...) {
        g_pCurrentRecord = previousRecord;
        g_strCurrentSender = previousSender;
        throw;
    }
    g_pCurrentRecord = previousRecord;
    g_strCurrentSender = previousSender;
    // The result is 0 for handled and unknown codes alike, so the sender learns nothing from it.
    return 0;
}

// For code that has no application object at hand. Nothing is shown when the module's component
// application is missing or of another class, since the cast then gives null.
void ZuShowOrbaneError(unsigned int uNumber, LPCTSTR lpszText) {
    if (ZuCOrbaneApp* app = dynamic_cast<ZuCOrbaneApp*>(ZuGetComponentApp()))
        app->GetFablorWrapper()->SetErrorAndDisplay(ZuERR_CLASS_WARNING, ZuERR_DIALOG_MESSAGEBOX, 1,
                                                    uNumber, lpszText, nullptr);
}
