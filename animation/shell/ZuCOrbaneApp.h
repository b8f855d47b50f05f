// The single application object of the component library Orbane.
//
// It starts the library (resources, document template, tool-window record,
// scripting interpreter), initialises the component when the host hands
// over its interfaces (error module, interface manager, idle processing,
// mouse sensor, player), runs the animation from the host's idle loop,
// answers what the component object forwards, dispatches the host's
// notifications through a fixed table and keeps the component's registry
// values.
//
// The scene model asks the application for a few things through static
// operations (the component's folder, the player's current data point);
// those are defined beside the scene model so that it also runs without the
// component, as its tests and tools do.
#pragma once

#include "ZuCAbstractComponentApp.h"
#include "ZuCFablorWrapper.h"
#include "ZuCToolWndInfo.h"

#include "mfc/mfccoll.h"

#include <vector>

class ZuCDocumentCollection;
class ZuCMultiDocTemplateBase;
class ZuCOrbaneInterface;
class ZuCSensor3D;
class ZuCSimulationDataControler;
class ZuCToolWndInfo;
class ZuCVistrelPythonInterpreter;

// The component interface that GetComponentInterface answers.
DEFINE_GUID(IID_ZuIOrbaneInterface, 0xCC516471, 0x6A0C, 0x11D4, 0x87, 0x9E, 0x00, 0x90, 0x27, 0xA2,
            0xF7, 0x88);

constexpr const char* kOrbaneComponentKey =
    "SOFTWARE\\Korvant\\Vistrel\\Components\\Orbane.Component";
constexpr const char* kOrbaneMainOptionsKey = "SOFTWARE\\Korvant\\Vistrel\\Main Options\\";
constexpr const char* kOrbaneHelpFilesKey = "SOFTWARE\\Korvant\\Vistrel\\HelpFiles\\";
constexpr const char* kOrbaneGalleryKey = "Software\\ParallelGraphics\\ISA\\Components\\Gallery";

class ZuCOrbaneApp : public ZuCAbstractComponentApp {
public:
    ZuCOrbaneApp();
    ~ZuCOrbaneApp() override;

    // CWinApp and the component base.
    BOOL InitInstance() override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;
    void WinHelp(DWORD_PTR dwData, UINT nCmd) override;
    void ShowHelp(LPCTSTR lpszHelpFile, DWORD dwHelpId, CWnd* pOwner) override;
    void OnHostHook2() override {}
    void OnHostHook3() override {}
    long GetNumberOfDocTemplates() override;
    long GetNumberOfToolWindows() override;
    void SetToolWindow(long lIndex, CWnd* pWnd) override;
    void ReleaseComponent() override;
    CString GetToolWindowCaption(long lIndex) override;
    CRuntimeClass* GetToolWindowClass(long lIndex) override;
    void* GetDocTemplate(long lIndex) override;
    void SetNavigatorTabWindow(CWnd* pWnd) override;
    CWnd* GetNavigatorTabWindow() override;
    void OnDeactivateComponent() override {}
    void OnActivateComponent() override;
    void Activate() override;
    IDispatch* GetComponentInterface(IID iid) override;
    CString GetNavigatorTabName() override;
    CRuntimeClass* GetNavigatorTabClass() override;
    void Deactivate() override;
    long DoForVisitor(ZuCObject* pVisitor) override;
    CString GetClassName() const override { return _T("Orbane Component"); }

    // The component object's Initialize.
    BOOL InitializeComponent(CWinApp* pHostApplication, IDispatch* pHost);
    long ProcessNotification(LPCTSTR lpszSender, ZuTNotificationRecord* pRecord);
    BOOL NotifyBrennet(long lCode, LONG_PTR lValue1, LONG_PTR lValue2, BOOL bFlag);
    int GetNotificationPriority(ZuTNotificationRecord* pRecord);
    // Once per host idle call (ZuCLocalIdleProcessing).
    void OnIdleStep();
    // The frame-rate pane's command-update handler.
    void OnUpdateFrameRate();
    // Command 38740: reloads the first open document's scene file.
    void OnReloadScene();
    BOOL CanReloadScene();

    ZuCFablorWrapper* GetFablorWrapper() { return &m_Fablor; }
    ZuCSimulationDataControler* GetSimulationDataControler() const { return m_pPlayer; }
    ZuCSensor3D* GetSensor() const { return m_pSensor; }
    ZuCDocumentCollection* GetDocumentCollection();
    ZuCVistrelPythonInterpreter* GetInterpreter() const { return m_pInterpreter; }
    BOOL IsRenderingEnabled() const { return m_bRenderingEnabled; }

    static CString GetGalleryPath();
    static CString Get3DLibPath();
    void Set3DLibPath(const CString& strPath);
    CString GetTempDirectory();
    // The component library's folder with its trailing separator.
    static CString GetModuleDirectory();
    // The directory part of a module path up to and including its last
    // separator; empty when it has none.
    static CString DirectoryOfModulePath(const CString& strPath);

    // What the scene model asks of the player: the current data point's name
    // (index 0) and its bodies joined by "|"; empty without one.
    static CString GetCurrentDataPointName();
    static CString GetCurrentDataPointBodies();
    // For the scene model without the component (its tests and tools): a
    // fixed folder and a fixed current data point; an empty folder goes back
    // to the module's own.
    static void SetModuleDirectory(const CString& strDirectory);
    static void SetCurrentDataPoint(const CString& strName, const CString& strBodies);
    // The component answers the two questions through its player from here
    // on; null functions go back to the fixed data point.
    static void SetCurrentDataPointSource(CString (*name)(), CString (*bodies)());

    // During a notification dispatch: the record and its sender.
    static ZuTNotificationRecord* GetCurrentNotification();
    static CString GetCurrentNotificationSender();

    // Idle steps run (a nested call is not one) and frames rendered.
    long GetIdleSteps() const { return m_lIdleSteps; }
    long GetRenderedFrames() const { return m_lRenderedFrames; }

private:
    void OnTerminate();
    void OnFrameRatePane();
    void OnExperimentSaved();
    void OnExperimentLoaded(ZuTNotificationRecord* pRecord);
    void OnExperimentClosed();
    void OnAddFilesToExperiment();
    void OnLoadConfiguration();
    void OnSaveConfiguration();
    void ApplyComponentSettings();
    void DeletePlayer();
    void DeleteSensor();

    ZuCStatusBarPane m_FrameRatePane;  // pane 38700 of the host's status bar
    ZuIStatusBarInterface m_StatusBar; // the status bar the pane shows in
    BYTE m_bRenderingEnabled = 0;
    ZuCSensor3D* m_pSensor = nullptr;
    ZuCDocumentCollection* m_pDocuments = nullptr;
    ZuCOrbaneInterface* m_pInterface = nullptr;
    ZuCNotificationPriorities m_Priorities;
    ZuCVistrelPythonInterpreter* m_pInterpreter = nullptr;
    ZuCFablorWrapper m_Fablor;
    std::vector<ZuCMultiDocTemplateBase*> m_DocTemplates;
    std::vector<ZuCToolWndInfo*> m_ToolWindows;
    CWnd* m_pNavigatorTab = nullptr;
    ZuCSimulationDataControler* m_pPlayer = nullptr;
    long m_lIdleSteps = 0;
    long m_lRenderedFrames = 0;
};

// The component's one application object.
ZuCOrbaneApp& ZuGetOrbaneApp();
