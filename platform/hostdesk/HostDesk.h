// A headless host desk that runs one component.
//
// Stands in for the 3D-animation desk application: it creates a component by
// its ProgID through the COM stand-in, hands it the desk's application object
// and remote interface ("Initialize"), activates it, runs its idle
// processing, forwards notifications and requests to it, and unloads it on
// request (notification 2, then the last release) or when the component asks
// through the termination interface. After activation it asks the component
// for its default toolbars and its navigator tab, as far as it answers. It records what the
// component shows: output-window lines, status-bar panes, the menus assigned to the menu bar,
// notifications and help requests the component sends, documents it opens,
// its toolbars and the caption of its navigator tab. An experiment component whose files and
// answers a test controls can be listed among the desk's components (HostExperiment.h).
//
// The remote interface answers by name: NotifyBrennet, GetExtendedInterface,
// GetMenuBarInterface, OpenDocument, RemoveDocument, PrintToOutputWindow,
// GetComponents, AdviseIdleProcessing, UnadviseIdleProcessing.
#pragma once

#include "HostExperiment.h"
#include "PnKrnl.h"

#include "com/dispatch.h"
#include "mfc/winapp.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korvant::hostdesk {

struct ReceivedNotification {
    std::string sender;
    LONG_PTR code = 0;
    LONG_PTR value1 = 0;
    LONG_PTR value2 = 0;
    std::string helpFile; // code 7: the help file the record carried
    BOOL flag = FALSE;
    std::string text; // codes 204 and 205: the text whose address value 1 carries
};

struct ToolBarRecord {
    std::string name;
    std::vector<UINT> ids; // 0 for a separator
};

struct StatusPane {
    UINT id = 0;
    int width = 0;
    std::string text;
};

// The desk's own class-library application object.
class HostApplication : public CWinApp {
public:
    explicit HostApplication(HMODULE module) : CWinApp(_T("Vistrel"), module) {
        m_pMainWnd = &m_MainWnd;
    }
    CWnd* GetMainWnd() override { return m_bMainWindow ? m_pMainWnd : nullptr; }
    void AddDocTemplate(void* pTemplate) { m_Templates.push_back(pTemplate); }

    CWnd m_MainWnd;
    BOOL m_bMainWindow = TRUE;
    std::vector<void*> m_Templates;
};

class HostDesk {
public:
    HostDesk();
    ~HostDesk();
    HostDesk(const HostDesk&) = delete;
    HostDesk& operator=(const HostDesk&) = delete;

    // Creates the component and runs Initialize and ActivateComponent; an
    // error result names what failed (see LastError).
    HRESULT LoadComponent(const std::string& progId);
    bool IsComponentLoaded() const { return component_ != nullptr; }
    IDispatch* Component() const { return component_; }
    // Runs the advised idle processing; the number of idle calls made.
    int RunIdle(int turns = 1);
    // A notification or request with a record of the desk's own.
    HRESULT Notify(LONG_PTR code, LONG_PTR value1 = 0, LONG_PTR value2 = 0);
    HRESULT Request(LONG_PTR code, LONG_PTR value1, LONG_PTR value2, LONG_PTR& result);
    // Notification 2, then the desk lets go of the component.
    void UnloadComponent();

    // Lists the experiment component among the desk's components.
    ExperimentState& EnableExperiment();
    HostApplication& Application() { return *application_; }
    IDispatch* RemoteInterface() const;
    const std::string& LastError() const { return lastError_; }

    // What the component showed.
    std::vector<std::string> outputWindow;
    std::vector<ReceivedNotification> received;
    std::vector<StatusPane> statusBar;
    std::vector<std::string> menus; // a text dump per AssignMenu; "" for a removal
    std::vector<std::string> openedDocuments;
    std::vector<ToolBarRecord> toolBars; // the component's default toolbars
    std::string navigatorTab;            // the caption of its navigator tab
    std::vector<std::string> terminationRequests;
    int idleObjects() const;

    // Indented text of a menu, one item per line, for records and tests.
    static std::string DumpMenu(HMENU menu);

    struct Impl;

private:
    void QueryToolBarsAndNavigator();

    std::unique_ptr<HostApplication> application_;
    std::unique_ptr<Impl> impl_;
    IDispatch* component_ = nullptr;
    std::string progId_;
    std::string lastError_;
};

} // namespace korvant::hostdesk
