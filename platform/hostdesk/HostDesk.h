// A headless host desk that runs one component.
//
// Stands in for the 3D-animation desk application: it creates a component by
// its ProgID through the COM stand-in, hands it the desk's application object
// and remote interface ("Initialize"), activates it, runs its idle
// processing, forwards notifications and requests to it, and unloads it on
// request (notification 2, then the last release) or when the component asks
// through the termination interface. After activation it asks the component
// for its default toolbars and its navigator tab, as far as it answers, and
// creates the tab in the desk's navigator bar. It records what the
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
#include "mfc/dockkit.h"
#include "mfc/treectrl.h"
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
    // The buttons' state after the last idle update, one per id.
    std::vector<bool> enabled;
    std::vector<bool> checked;
};

struct StatusPane {
    UINT id = 0;
    int width = 0;
    std::string text;
};

// The desk's main window: the docking kit's frame, so that components' control
// bars dock in it. It exists from the start and belongs to the application
// object (its end deletes nothing).
class HostMainFrame : public SECMDIFrameWnd {
public:
    HostMainFrame();
    void PostNcDestroy() override {}
};

// The private message with which the desk asks a navigator tab to fill a
// context menu: lParam is the desk's CMenu*, wParam 0.
constexpr UINT kNavigatorMenuRequest = 14591;
// The navigator tab's control id in the desk's navigator bar.
constexpr UINT kNavigatorTabId = 0xE900;
// The desk's own entry of every navigator context menu.
constexpr UINT kHideNavigatorCommand = 59650;

// The desk's navigator bar: docked on the left of the main frame, it holds
// the component's navigator tab and keeps it filling its inside.
class NavigatorBar : public SECControlBar {
public:
    CWnd* m_pTab = nullptr;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void FitTab();
};

// One entry of a context menu as the desk shows it.
struct MenuEntry {
    int depth = 0; // 0 for the menu's own entries, 1 inside a popup, ...
    std::string text;
    UINT id = 0;
    bool separator = false;
    bool popup = false;
    bool enabled = true;
    bool checked = false;
    bool isDefault = false;
};

// The desk's own class-library application object.
class HostApplication : public CWinApp {
public:
    explicit HostApplication(HMODULE module) : CWinApp(_T("Vistrel"), module) {
        m_pMainWnd = &m_MainWnd;
    }
    CWnd* GetMainWnd() override { return m_bMainWindow ? m_pMainWnd : nullptr; }
    void AddDocTemplate(void* pTemplate) { m_Templates.push_back(pTemplate); }

    HostMainFrame m_MainWnd;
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
    // Runs the advised idle processing, then updates the toolbar buttons as
    // a host's frame does on idle; the number of idle calls made.
    int RunIdle(int turns = 1);
    // Updates every button of the component's toolbars through the
    // component's command routing (its update handler, else enabled exactly
    // when it has a command handler) into the records' states.
    void UpdateToolBars();
    // The update of one command as for a toolbar button: its state (id,
    // enabled, checked) comes back.
    MenuEntry UpdateCommand(UINT id);
    // Opens the menu-bar menu with that text ("&" and the merge order after
    // the tab ignored, case-insensitive): its entries, popups included, are
    // updated as above and come back. FALSE (and the reason) when the menu
    // bar has no such menu.
    BOOL OpenMenu(const std::string& text, std::vector<MenuEntry>& entries, std::string& error);
    // Opens every menu of the menu bar once, as a user looking through them.
    void OpenEveryMenu();
    // The texts of the menu bar's menus, in order.
    std::vector<std::string> MenuBarMenus() const;
    // What the desk's property frame does for an object: creates it by its
    // ProgID, asks it for its pages, creates each page through its class
    // factory, hands it the object, activates it in the main window and
    // closes it again. The pages' captions come back; FALSE (and the reason
    // naming the page) when the object or any page cannot be made.
    BOOL OpenProperties(const std::string& progId, std::vector<std::string>& titles,
                        std::string& error);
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
    std::string navigatorError;          // why no tab was made, when one was offered
    std::vector<std::string> terminationRequests;
    int idleObjects() const;

    // Indented text of a menu, one item per line, for records and tests.
    static std::string DumpMenu(HMENU menu);

    // The navigator. The desk makes its bar when a tab is created and makes
    // the tab from a runtime class: an object of the class (which must be a
    // window class) whose window it creates as a tree ("SysTreeView32" with
    // buttons, lines, lines at the root and the selection always shown) in
    // the bar. FALSE (and navigatorError) when there is no tab. The desk
    // deletes the tab object when the component goes.
    BOOL CreateNavigatorTab(CRuntimeClass* pClass);
    CWnd* NavigatorTab() const;
    // The tab as a tree control; null when there is no tab or it is no tree.
    CTreeCtrl* NavigatorTree() const;
    NavigatorBar* NavigatorBarWindow() const;
    BOOL IsNavigatorShown() const;
    // Why there is no tree to work: no tab (and why not), or a tab that is no tree.
    std::string NoTreeReason() const;

    // The entry at a path of entry texts from the top ("Observers/Chase");
    // "\/" stands for a "/" inside a text. Null (and the reason) when the
    // path leads nowhere. The empty path is no entry (and no error).
    HTREEITEM FindNavigatorEntry(const std::string& path, std::string& error) const;
    // The tree, one entry per line: two spaces per level, the text in quotes,
    // the image, the overlay index, "selected" and "expanded" as they hold.
    std::string DumpNavigatorTree() const;
    // What a user's right click on the entry (null: the empty space below
    // the entries) does: the tab hears WM_CONTEXTMENU at the entry's centre
    // (the cursor is there), then the menu request with the desk's menu,
    // which holds the desk's own entry. The menu's entries come back.
    BOOL RequestNavigatorMenu(HTREEITEM hItem, std::vector<MenuEntry>& entries, std::string& error);
    // The same, then the entry with the text (mnemonic "&"s ignored; "A/B"
    // for entry B of popup A) is chosen and its command sent to the tab as
    // WM_COMMAND (the desk's own entry the desk runs itself). FALSE (and the
    // reason) when the entry is missing or disabled.
    BOOL ChooseNavigatorMenuEntry(HTREEITEM hItem, const std::string& entry,
                                  std::vector<MenuEntry>& entries, std::string& error);
    // A double click with the left button on the entry's label: the entry is
    // made visible and selected (the first click), then the tab hears
    // WM_LBUTTONDBLCLK at the label's centre.
    BOOL DoubleClickNavigatorEntry(HTREEITEM hItem, std::string& error);
    // Menu entries as text: "  &Properties (38723) enabled default".
    static std::string DumpMenuEntries(const std::vector<MenuEntry>& entries);

    struct Impl;

private:
    void QueryToolBarsAndNavigator();
    void DestroyNavigator();
    // The centre of the entry's label in the tab's client area (made visible
    // first); the point below the last entry for null.
    BOOL EntryPoint(HTREEITEM hItem, POINT& point, std::string& error) const;

    std::unique_ptr<HostApplication> application_;
    std::unique_ptr<Impl> impl_;
    IDispatch* component_ = nullptr;
    std::string progId_;
    std::string lastError_;
    NavigatorBar* navigatorBar_ = nullptr;
    CWnd* navigatorTab_ = nullptr;
};

} // namespace korvant::hostdesk
