// The component's navigator tab driven as the host drives it: created from
// its runtime class, asked for context menus with the menu request (the
// host's own menu filled in front), commands sent as WM_COMMAND, double-click
// at the cursor; the entries of a scene's groups, observers and bodies with
// their images and marks, and what their context menus do.
#include "scene_fixture.h"

#include "ZuCAbstractComponentApp.h"
#include "ZuCAtmospherics.h"
#include "ZuCBodyConfigDlg.h"
#include "ZuCCameraPropertyDlg.h"
#include "ZuCComponentTab.h"
#include "ZuCObserver3D.h"
#include "ZuCObservers3D.h"
#include "ZuCSceneNavigatorItems.h"
#include "ZuCViewNavigatorItems.h"

#include "OrbaneRc.h"
#include "PnKrnl.h"
#include "mfc/viewkit.h"

#include <gtest/gtest.h>

#include "navigator_tree.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using navtest::kHostCommand;
using Entry = navtest::MenuEntry;

// The host's side: a parent window, the tab made from its runtime class.
class Host {
public:
    Host() {
        // The static runs the call once, however many hosts are built, and before the first tab is
        // created.
        static CDynLinkLibrary* const resources = ZuInitComponentResources();
        (void)resources;
        CObject* object = RUNTIME_CLASS(ZuCComponentTab)->CreateObject();
        tab_ = dynamic_cast<ZuCComponentTab*>(object);
        // Other helpers rely on this size: the point they use as empty space, y = 780, lies just
        // inside the 800 high client area.
        tab_->Create(nullptr, nullptr, WS_VISIBLE, CRect(0, 0, 200, 800), &parent_, 7);
    }
    ~Host() {
        // A test may have destroyed the window already, so only a live one is destroyed. The tab
        // object is deleted in either case.
        if (tab_ && IsWindow(tab_->GetSafeHwnd()))
            tab_->DestroyWindow();
        delete tab_;
    }
    // A copy would delete the same tab a second time.
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    ZuCComponentTab& Tab() { return *tab_; }

    // The entry at a path of texts ("Observers/Free1"), null when none.
    HTREEITEM Find(const std::string& path) const { return navtest::Find(*tab_, path); }
    std::vector<std::string> TopLevel() const { return navtest::TopLevel(*tab_); }
    int Image(HTREEITEM h) const { return navtest::Image(*tab_, h); }
    int Overlay(HTREEITEM h) const { return navtest::Overlay(*tab_, h); }

    // The cursor over the entry's label (screen coordinates); its client point.
    POINT PointAt(HTREEITEM h) { return navtest::PointAt(*tab_, h); }
    // The cursor below every entry.
    void CursorOnEmptySpace() {
        // A rectangle without extent stands for a point, so converting it to screen coordinates
        // moves both corners alike.
        CRect at(100, 780, 100, 780);
        tab_->ClientToScreen(at);
        SetCursorPos(at.left, at.top);
    }

    // The host's context menu (its own entry) filled by the tab for the
    // entry under the cursor.
    std::vector<Entry> Menu() { return navtest::HostMenu(*tab_); }
    // Placing the cursor is the purpose of the first call; its returned point is not needed
    // because the menu goes by the cursor position.
    std::vector<Entry> MenuOf(HTREEITEM h) {
        PointAt(h);
        return Menu();
    }
    // The command goes to the tab, which passes it to the target of the last menu. A test has to
    // ask for a menu first to choose the receiver.
    void Command(UINT id) { tab_->SendMessage(WM_COMMAND, id, 0); }
    void DoubleClick(HTREEITEM h) {
        // The cursor is moved as well as the point being passed, so the tab finds the same entry
        // by either.
        const POINT at = PointAt(h);
        tab_->SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(at.x, at.y));
    }

private:
    // The parent outlives the tab, because the destructor's body removes the tab before the
    // members are destroyed.
    CWnd parent_;
    ZuCComponentTab* tab_ = nullptr;
};

// The result points into the vector passed in. Calling it on a temporary menu is fine only while
// the result is used within the same full expression.
const Entry* EntryOf(const std::vector<Entry>& entries, UINT id) {
    for (const Entry& e : entries)
        if (e.id == id && !e.separator())
            return &e;
    return nullptr;
}

// Separators become a dash, so that one comparison checks order, texts and grouping together.
std::vector<std::string> Texts(const std::vector<Entry>& entries) {
    std::vector<std::string> texts;
    for (const Entry& e : entries)
        texts.push_back(e.separator() ? "-" : e.text);
    return texts;
}

// ---------------------------------------------------------------- the tab alone

class NavigatorTabTest : public ::testing::Test {
protected:
    // Each test gets a fresh host, so its tree begins with the placeholder alone.
    Host host_;
};

TEST_F(NavigatorTabTest, ShowsThePlaceholderWhileTheTreeIsEmpty) {
    ZuCComponentTab& tab = host_.Tab();
    EXPECT_EQ(ZuCComponentTab::GetTab(), &tab);
    EXPECT_EQ(host_.TopLevel(), std::vector<std::string>{"No scene open!"});
    HTREEITEM placeholder = host_.Find("No scene open!");
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(tab.GetPlaceholderItem(), placeholder);
    EXPECT_EQ(host_.Image(placeholder), kZuImagePlaceholder);
    const DWORD style = tab.GetStyle();
    EXPECT_EQ(style & (TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS),
              TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS);
    // Twelve images and the four overlay marks after them.
    EXPECT_EQ(tab.GetImages().GetImageCount(), 16);
    // The twelve images take the indices 0 to 11, so overlay 1 is image 12 and overlay 4 is image
    // 15.
    for (int overlay = 1; overlay <= 4; ++overlay)
        EXPECT_EQ(tab.GetImages().GetOverlayImage(overlay), 11 + overlay);
    EXPECT_EQ(tab.GetImageList(TVSIL_NORMAL), &tab.GetImages());
    // One tool serves the whole tab; the text shown changes with the entry under the cursor.
    EXPECT_EQ(tab.GetToolTip().GetToolCount(), 1);
}

// The tab adds to the tree control's own handling of the focus and of the
// context-menu request; the control still gets both.
TEST(NavigatorTabBase, FocusAndContextMenuReachTheTreeControl) {
    class WatchedTab : public ZuCComponentTab {
    public:
        std::vector<UINT> base;
        // Messages a handler passes on to the control arrive here. They are recorded and then
        // forwarded, so the tab behaves as it would without the watch.
        LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
            if (message == WM_SETFOCUS || message == WM_CONTEXTMENU)
                base.push_back(message);
            return ZuCComponentTab::DefWindowProc(message, wParam, lParam);
        }
    };
    static CDynLinkLibrary* const resources = ZuInitComponentResources();
    (void)resources;
    CWnd parent;
    WatchedTab tab;
    ASSERT_TRUE(tab.Create(nullptr, nullptr, WS_VISIBLE, CRect(0, 0, 200, 800), &parent, 7));
    tab.SendMessage(WM_SETFOCUS, 0, 0);
    // Both coordinates are 0xFFFF, that is -1 and -1, the form in which Windows reports a context
    // menu requested from the keyboard.
    tab.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(tab.GetSafeHwnd()),
                    MAKELPARAM(0xFFFF, 0xFFFF));
    EXPECT_EQ(tab.base, (std::vector<UINT>{WM_SETFOCUS, WM_CONTEXTMENU}));
    // The tab lives on the stack here, without the host class to end it, so its window is
    // destroyed before the object goes.
    tab.DestroyWindow();
}

TEST_F(NavigatorTabTest, TheFirstEntryRemovesThePlaceholderAndTheLastBringsItBack) {
    ZuCComponentTab& tab = host_.Tab();
    {
        // The inner block ends the item's life. Its destructor takes the entry out of the tree,
        // which is what the checks after the block look at.
        ZuCLightsNavigatorItem lights;
        EXPECT_TRUE(lights.AddToTree());
        EXPECT_EQ(host_.TopLevel(), std::vector<std::string>{"Lights"});
        EXPECT_EQ(tab.GetPlaceholderItem(), nullptr);
        EXPECT_EQ(host_.Image(lights.GetTreeItem()), kZuImageLights);
        EXPECT_FALSE(lights.AddToTree()) << "an item enters the tree once";
    }
    EXPECT_EQ(host_.TopLevel(), std::vector<std::string>{"No scene open!"});
    EXPECT_NE(tab.GetPlaceholderItem(), nullptr);
}

TEST_F(NavigatorTabTest, ThePlaceholderOffersNoMenuAndDoubleClickDoesNothing) {
    HTREEITEM placeholder = host_.Find("No scene open!");
    ASSERT_NE(placeholder, nullptr);
    // The group has no popup to offer, so only the entry the host put into the menu itself may be
    // left.
    const std::vector<Entry> entries = host_.MenuOf(placeholder);
    EXPECT_EQ(Texts(entries), std::vector<std::string>{"&Host entry"})
        << "the separator the tab put in front goes again";
    host_.DoubleClick(placeholder);
    EXPECT_EQ(host_.Find("No scene open!"), placeholder);
    // The first entry deletes the placeholder under the menu: no command
    // reaches it any more.
    EXPECT_NE(host_.Tab().GetCurrentMenuItem(), nullptr);
    ZuCLightsNavigatorItem lights;
    lights.AddToTree();
    EXPECT_EQ(host_.Tab().GetCurrentMenuItem(), nullptr);
    // Nothing is checked afterwards: with no current menu item the command has to find no receiver
    // and simply return.
    host_.Command(kZuCmdProperties);
}

TEST_F(NavigatorTabTest, AnItemWhoseParentIsNotInTheTreeIsNotInsertedButRefreshed) {
    // Counts the refreshes, to show that a failed insertion still updates the item's state.
    struct Counting : ZuCVistrelNavigatorItem {
        Counting() : ZuCVistrelNavigatorItem(_T("Orphan"), nullptr, 3) {}
        ZuCContextMenuItem* GetContextMenuItem() override { return &target; }
        void UpdateItemState() override { ++updates; }
        ZuCContextMenuItem target;
        int updates = 0;
    } orphan;
    EXPECT_FALSE(orphan.AddToTree()) << "no owner, no parent";
    // The one failed call to add the item accounts for exactly one refresh.
    EXPECT_EQ(orphan.updates, 1);
    EXPECT_EQ(orphan.GetTreeItem(), nullptr);
    EXPECT_EQ(host_.TopLevel(), std::vector<std::string>{"No scene open!"});
}

TEST_F(NavigatorTabTest, ToolTipsShowTheEntrysTextOnlyWhenItHasOne) {
    ZuCLightsNavigatorItem lights;
    // The group is built without a root, since only its tree entry and its missing tool tip text
    // matter here.
    ZuCMovableBodiesNavigatorItem bodies(nullptr);
    lights.AddToTree();
    bodies.AddToTree();
    lights.SetToolTipText(_T("Sun and head light"));
    CToolTipCtrl& tip = host_.Tab().GetToolTip();
    struct Case {
        ZuCNavigatorItem* item;
        bool shown;
        const char* text;
    } cases[] = {{&lights, true, "Sun and head light"}, {&bodies, false, ""}, {nullptr, false, ""}};
    for (const Case& c : cases) {
        // The point for the case without an item; it lies below both entries, near the lower edge
        // of the tab.
        POINT at{100, 780};
        if (c.item)
            at = host_.PointAt(c.item->GetTreeItem());
        // The mouse move is given to the tab's message filter directly, as a message loop would do
        // before dispatching it.
        MSG msg{host_.Tab().GetSafeHwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y)};
        host_.Tab().PreTranslateMessage(&msg);
        EXPECT_EQ(tip.IsTipShown() != FALSE, c.shown) << c.text;
        EXPECT_EQ(std::string(CStringA(tip.GetShownText())), c.text);
    }
}

TEST_F(NavigatorTabTest, WithoutTheTabItemsDoNothing) {
    // Only the window goes here; the tab object stays until the host is destroyed. From then on
    // the items find no tab, and both operations report failure instead of using the old one.
    host_.Tab().DestroyWindow();
    EXPECT_EQ(ZuCComponentTab::GetTab(), nullptr);
    ZuCLightsNavigatorItem lights;
    EXPECT_FALSE(lights.AddToTree());
    EXPECT_FALSE(lights.RemoveFromTree());
}

TEST(NavigatorMenuTest, PopupsOfTheResourceGoInFrontWithStatesAndDefault) {
    static CDynLinkLibrary* const resources = ZuInitComponentResources();
    (void)resources;
    CMenu resource;
    ASSERT_TRUE(ZuLoadNavigatorMenu(resource, kZuNavigatorMenuId));
    // The popup constants are positions in this menu, so both the number and the order of its
    // popups are fixed. Moving one in the resource would give entries the wrong menu.
    ASSERT_EQ(resource.GetMenuItemCount(), 7);
    const char* names[] = {"__VIEW__",        "__OBSERVERS__",  "__OBSERVER__", "__ATMOSPHERICS__",
                           "__MOVABLEBODY__", "__STATICBODY__", "__SUBWND__"};
    for (int i = 0; i < 7; ++i) {
        CString name;
        resource.GetMenuString(static_cast<UINT>(i), name, MF_BYPOSITION);
        EXPECT_EQ(std::string(CStringA(name)), names[i]);
    }
    ZuCMenu menu;
    menu.CreateMenu();
    menu.AppendMenu(MF_STRING, kHostCommand, _T("Host"));
    CMenu popup;
    // The popup's handle is only borrowed from the resource menu. It has to be detached again
    // before the wrapper ends, or the wrapper's destructor would destroy a submenu the resource
    // still owns.
    popup.Attach(resource.GetSubMenu(kZuPopupMovableBody));
    EXPECT_TRUE(menu.InsertMenuA(0, &popup));
    popup.Detach();
    // Three entries come from the popup, namely the fly command, a separator and the properties,
    // followed by the host's entry, which moved from position 0 to 3.
    ASSERT_EQ(menu.GetMenuItemCount(), 4);
    EXPECT_EQ(menu.GetMenuItemID(0), kZuCmdFlyToObject);
    EXPECT_EQ(menu.GetMenuItemID(1), 0u);
    EXPECT_EQ(menu.GetMenuItemID(3), kHostCommand);
    EXPECT_TRUE(menu.SetDefaultItem(kZuCmdFlyToObject));
    EXPECT_EQ(menu.GetDefaultItem(0), kZuCmdFlyToObject);
    // A command that is not in the menu cannot become its default.
    EXPECT_FALSE(menu.SetDefaultItem(12345));
    // The call returns the state before the change, hence unchecked here and checked in the next
    // query.
    EXPECT_EQ(menu.CheckMenuItem(kZuCmdProperties, MF_CHECKED), UINT(MF_UNCHECKED));
    EXPECT_EQ(menu.GetMenuState(kZuCmdProperties, MF_BYCOMMAND) & MF_CHECKED, UINT(MF_CHECKED));
    EXPECT_TRUE(menu.DeleteMenu(kZuCmdProperties, MF_BYCOMMAND));
    // Deleting one of the four entries leaves three, so position 9 in the next check is out of
    // range.
    EXPECT_EQ(menu.GetMenuItemCount(), 3);
    EXPECT_FALSE(menu.DeleteMenu(9, MF_BYPOSITION));
    EXPECT_FALSE(menu.InsertMenuA(0, nullptr));
}

// A target's update handlers set the states through the command routing; an
// entry without handler is disabled only when asked to.
class Target : public ZuCContextMenuItem {
public:
    void OnA() { ++a; }
    // Greys and checks the entry at once, so the test can tell this handler's effect from the
    // menu's own disabling, which sets no check mark.
    void OnUpdateA(CCmdUI* pCmdUI) {
        pCmdUI->Enable(FALSE);
        pCmdUI->SetCheck(1);
    }
    void OnRange(UINT nID) { last = nID; }
    int a = 0;
    UINT last = 0;
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Target, ZuCContextMenuItem)
ON_COMMAND(501, OnA)
ON_UPDATE_COMMAND_UI(501, OnUpdateA)
ON_COMMAND_RANGE(1, 100, OnRange)
END_MESSAGE_MAP()

TEST(NavigatorMenuTest, UpdateHandlersRunThroughTheTargetsRouting) {
    Target target;
    // The expected states belong to the commands 501, 7 and 900. The first has an update handler,
    // the second only a command handler through the range 1 to 100, and the third has neither, so
    // only the third depends on the flag.
    struct Case {
        BOOL disableWithoutHandler;
        UINT expectA, expect7, expect900;
    } cases[] = {{FALSE, MF_GRAYED | MF_DISABLED | MF_CHECKED, 0, 0},
                 {TRUE, MF_GRAYED | MF_DISABLED | MF_CHECKED, 0, MF_GRAYED | MF_DISABLED}};
    for (const Case& c : cases) {
        ZuCMenu menu;
        menu.CreateMenu();
        menu.AppendMenu(MF_STRING, 501, _T("A"));
        menu.AppendMenu(MF_SEPARATOR);
        menu.AppendMenu(MF_STRING, 7, _T("Seventh"));
        menu.AppendMenu(MF_STRING, 900, _T("Nobody's"));
        menu.UpdateCmdUIs(&target, c.disableWithoutHandler);
        EXPECT_EQ(menu.GetMenuState(501, MF_BYCOMMAND), c.expectA);
        EXPECT_EQ(menu.GetMenuState(7, MF_BYCOMMAND), c.expect7) << "a command handler exists";
        EXPECT_EQ(menu.GetMenuState(900, MF_BYCOMMAND), c.expect900);
    }
    EXPECT_TRUE(target.OnCmdMsg(501, CN_COMMAND, nullptr, nullptr));
    EXPECT_EQ(target.a, 1);
    // The range handler receives the ID that was sent, 42, and not an offset into the range.
    EXPECT_TRUE(target.OnCmdMsg(42, CN_COMMAND, nullptr, nullptr));
    EXPECT_EQ(target.last, 42u);
    EXPECT_FALSE(target.OnCmdMsg(900, CN_COMMAND, nullptr, nullptr));
    // Passing a handler info structure turns the call into a question: it reports whether a
    // handler exists without running it.
    AFX_CMDHANDLERINFO info{nullptr};
    EXPECT_TRUE(target.OnCmdMsg(501, CN_COMMAND, nullptr, &info));
    EXPECT_EQ(target.a, 1) << "the handler query runs nothing";
}

TEST(NavigatorSplitStringTest, PiecesAreTrimmedAndEmptyOnesSkipped) {
    struct Case {
        const char* text;
        std::vector<std::string> pieces;
    } cases[] = {{"a|b|c", {"a", "b", "c"}},
                 {"  a | b  |", {"a", "b"}},
                 {"||", {}},
                 {"", {}},
                 {" one ", {"one"}}};
    for (const Case& c : cases) {
        ZuCSplitString text(CString(c.text));
        CStringList tokens;
        // An element from before must be gone afterwards, so the split has to empty the list even
        // when the text yields no piece at all.
        tokens.AddTail(_T("stale"));
        text.Split(tokens, _T('|'));
        std::vector<std::string> got;
        for (POSITION pos = tokens.GetHeadPosition(); pos;)
            got.push_back(std::string(CStringA(tokens.GetNext(pos))));
        EXPECT_EQ(got, c.pieces) << c.text;
    }
}

// ---------------------------------------------------------------- control bars

class BarsApp : public ZuCAbstractComponentApp {
public:
    // A minimal application object; the test needs it only to connect the component with a host
    // application.
    BarsApp() : ZuCAbstractComponentApp(nullptr) {}
    long DoForVisitor(ZuCObject*) override { return 0; }
    CString GetClassName() const override { return _T("Test"); }
};
// Only the address is used: it gives the host application a module handle of its own.
int g_hostTag = 0;

TEST(NavigatorBarsTest, TheTabCreatesBothBarsOnTheHostsMainFrameAndDestroysThem) {
    // The process ID in the name keeps test runs that overlap in time from sharing a directory.
    const auto dir =
        std::filesystem::temp_directory_path() / ("navbars_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("KORVANT_REGISTRY", (dir / "registry").c_str(), 1);
    {
        CWinApp host(_T("Vistrel"), reinterpret_cast<HMODULE>(&g_hostTag));
        BarsApp app;
        app.SetHostApplication(&host);
        // Without a main frame there are no bars.
        {
            // The host application has no main window yet at this point, so the tab has no frame
            // to put its bars on.
            Host h;
            EXPECT_FALSE(IsWindow(h.Tab().GetMotionControlBar()->GetSafeHwnd()));
        }
        auto* frame = new SECMDIFrameWnd;
        ASSERT_TRUE(frame->Create(_T("Desk"), RECT{40, 30, 1040, 830}));
        // The handle is kept because a frame window deletes its object when it is destroyed.
        // Asking the handle first avoids calling through a pointer whose object may be gone.
        const HWND frameHwnd = frame->GetSafeHwnd();
        host.m_pMainWnd = frame;
        // The handles are declared outside the inner block because the bars end with the tab, and
        // only the handles can still be asked afterwards.
        HWND player = nullptr, diagnostic = nullptr;
        {
            Host h;
            ZuCMotionControlBar* bar = h.Tab().GetMotionControlBar();
            ZuCMotionDiagnosticControlBar* diag = h.Tab().GetMotionDiagnosticControlBar();
            player = bar->GetSafeHwnd();
            diagnostic = diag->GetSafeHwnd();
            ASSERT_TRUE(IsWindow(player));
            ASSERT_TRUE(IsWindow(diagnostic));
            EXPECT_EQ(bar->GetDlgCtrlID(), int(kZuMotionPlayerBarId));
            EXPECT_EQ(diag->GetDlgCtrlID(), int(kZuMotionDiagnosticBarId));
            // The first start docks them at the right dock bar.
            EXPECT_EQ(bar->GetParent()->GetDlgCtrlID(), 59421);
        }
        EXPECT_FALSE(IsWindow(player)) << "the tab's end destroys the bars";
        EXPECT_FALSE(IsWindow(diagnostic));
        // The main window is cleared before the frame is destroyed, so the host application never
        // points to a frame that is gone.
        host.m_pMainWnd = nullptr;
        if (IsWindow(frameHwnd))
            frame->DestroyWindow();
    }
    ::unsetenv("KORVANT_REGISTRY");
    // The directory is removed only after the block above has ended both application objects.
    std::filesystem::remove_all(dir);
}

// ---------------------------------------------------------------- a scene

class NavigatorSceneTest : public SceneTest {
protected:
    void SetUp() override {
        // The tab has to exist before the scene is built, because items added without a tab do not
        // enter any tree.
        host_ = std::make_unique<Host>();
        SceneTest::SetUp();
    }
    void TearDown() override {
        // The reverse order of the setup: the scene's entries leave the tree while the tab is
        // still there.
        SceneTest::TearDown();
        host_.reset();
    }
    ZuCObservers3D* Observers() { return scene_->GetObservers(); }
    std::unique_ptr<Host> host_;
};

TEST_F(NavigatorSceneTest, TheScenesGroupsObserversAndBodiesWithImagesAndMarks) {
    Host& h = *host_;
    ZuCMovableBody3D* car = AddMovable(_T("Car"));
    ZuCObserver3D* cam = Observers()->AddObserver(_T("Cam"), TRUE, TRUE);
    // The current data names two objects, a and b. This is what makes the index 1 below valid and
    // the index 5 lie beyond the data.
    ZuCOrbaneApp::SetCurrentDataPoint(_T("File"), _T("a|b"));
    AddMovable(_T("Trailer"), 5);
    AddMovable(_T("Truck"), 1);
    scene_->RefreshBodyConnections();
    AddStatic(_T("Road"));
    // The groups are looked for one by one, so the test does not depend on their order at the top
    // level.
    const std::vector<std::string> top = h.TopLevel();
    for (const char* group :
         {"Observers", "Atmospherics", "Lights", "Movable Objects", "Static Objects"})
        EXPECT_NE(std::find(top.begin(), top.end(), group), top.end()) << group;
    EXPECT_EQ(h.Find("No scene open!"), nullptr);
    // The marks show the three states of a movable body: Car has no index and gets 1, Trailer has
    // index 5 of two names and gets 4, Truck has index 1 and gets none.
    struct Case {
        const char* path;
        int image;
        int overlay;
    } cases[] = {{"Observers", kZuImageObservers, 0},
                 {"Observers/Cam", kZuImageObserver, 0},
                 {"Atmospherics", kZuImageAtmospherics, 0},
                 {"Lights", kZuImageLights, 0},
                 {"Movable Objects", kZuImageMovableBodies, 0},
                 {"Movable Objects/Car", kZuImageMovableBody, 1},
                 {"Movable Objects/Trailer", kZuImageMovableBody, 4},
                 {"Movable Objects/Truck", kZuImageMovableBody, 0},
                 {"Static Objects", kZuImageStaticBodies, 0},
                 {"Static Objects/Road", kZuImageStaticBody, 0}};
    for (const Case& c : cases) {
        HTREEITEM item = h.Find(c.path);
        ASSERT_NE(item, nullptr) << c.path;
        EXPECT_EQ(h.Image(item), c.image) << c.path;
        EXPECT_EQ(h.Overlay(item), c.overlay) << c.path;
    }
    EXPECT_EQ(car->GetSimulationDataState(), 0);
    // The built-in free observers are not listed; a renamed observer's entry follows.
    EXPECT_EQ(h.Find("Observers/Free1"), nullptr);
    // The entry is found under the new name at once, without a refresh by the test.
    cam->SetName(_T("Chase"));
    EXPECT_NE(h.Find("Observers/Chase"), nullptr);
    // Removing a body removes its entry.
    car->DetachFromParent();
    EXPECT_EQ(h.Find("Movable Objects/Car"), nullptr);
}

TEST_F(NavigatorSceneTest, ContextMenusByKindOfEntry) {
    Host& h = *host_;
    AddMovable(_T("Car"));
    AddStatic(_T("Road"));
    Observers()->AddObserver(_T("Cam"), TRUE, TRUE);
    // A built-in observer in the list is offered like the free ones: greyed.
    Observers()->AddObserver(_T("Pinned"), TRUE, TRUE)->SetBuiltIn(TRUE);
    struct Case {
        const char* path;
        std::vector<std::string> texts;
        std::vector<UINT> disabled;
        UINT defaultCommand;
    } cases[] = {
        {"Observers", {"&Create", "-", "&Host entry"}, {}, 0},
        {"Observers/Pinned",
         {"&Delete", "-", "&Properties", "-", "&Host entry"},
         {kZuCmdDelete, kZuCmdProperties},
         0},
        {"Observers/Cam", {"&Delete", "-", "&Properties", "-", "&Host entry"}, {}, 0},
        {"Atmospherics", {"&Properties", "-", "&Host entry"}, {kZuCmdProperties}, 0},
        {"Lights", {"&Host entry"}, {}, 0},
        {"Movable Objects", {"&Host entry"}, {}, 0},
        {"Movable Objects/Car",
         {"&Fly to Object", "-", "&Properties", "-", "&Host entry"},
         {},
         kZuCmdFlyToObject},
        {"Static Objects/Road",
         {"&Fly to Object", "-", "&Properties", "-", "&Host entry"},
         {},
         kZuCmdFlyToObject},
    };
    for (const Case& c : cases) {
        HTREEITEM item = h.Find(c.path);
        ASSERT_NE(item, nullptr) << c.path;
        // Asking for the menu also moves the cursor and selects the entry, which the check of the
        // selection below relies on.
        const std::vector<Entry> entries = h.MenuOf(item);
        EXPECT_EQ(Texts(entries), c.texts) << c.path;
        EXPECT_EQ(h.Tab().GetSelectedItem(), item) << "the entry under the menu is selected";
        for (const Entry& e : entries) {
            // The host's entry is left out because its state is not the tab's to decide;
            // separators have none to compare.
            if (e.separator() || e.id == kHostCommand)
                continue;
            const bool off =
                std::find(c.disabled.begin(), c.disabled.end(), e.id) != c.disabled.end();
            EXPECT_EQ(e.enabled(), !off) << c.path << " " << e.text;
            // With 0 as the expected default none of the compared entries may be marked, since
            // each carries a command ID of its own.
            EXPECT_EQ(e.isDefault(), e.id == c.defaultCommand) << c.path << " " << e.text;
        }
    }
}

TEST_F(NavigatorSceneTest, CreateOpensTheCameraDialogForTheNewObserver) {
    Host& h = *host_;
    // The returned entries are not needed; the call makes the group the receiver of the command
    // that follows.
    h.MenuOf(h.Find("Observers"));
    h.Command(kZuCmdCreate);
    ASSERT_NE(h.Find("Observers/Observer_1"), nullptr);
    ASSERT_TRUE(ZuCObserverContextMenuItem::IsDialogOpen());
    EXPECT_EQ(ZuCObserverContextMenuItem::GetDialog()->GetObserver()->GetName(),
              CString(_T("Observer_1")));
    EXPECT_TRUE(scene_->IsObserverDialogOpen());
    // While it is open no observer's Delete or Properties is offered.
    const std::vector<Entry> entries = h.MenuOf(h.Find("Observers/Observer_1"));
    EXPECT_FALSE(EntryOf(entries, kZuCmdDelete)->enabled());
    EXPECT_FALSE(EntryOf(entries, kZuCmdProperties)->enabled());
    // Removing another observer closes it too.
    Observers()->AddObserver(_T("Other"), TRUE, TRUE);
    // The dialog edits Observer_1, not Other. It closes all the same, because the destructor of
    // any observer's menu target closes the shared dialog.
    Observers()->RemoveObserver(_T("Other"));
    EXPECT_FALSE(ZuCObserverContextMenuItem::IsDialogOpen());
    EXPECT_EQ(ZuCObserverContextMenuItem::GetDialog(), nullptr);
}

TEST_F(NavigatorSceneTest, DeleteRemovesTheObserverAndItsEntry) {
    Host& h = *host_;
    Observers()->AddObserver(_T("Cam"), TRUE, TRUE);
    h.MenuOf(h.Find("Observers/Cam"));
    // The command removes the very item whose target is handling it, so the tab must not keep that
    // item as its current one.
    h.Command(kZuCmdDelete);
    EXPECT_EQ(h.Find("Observers/Cam"), nullptr);
    EXPECT_EQ(Observers()->FindObserver(_T("Cam")), nullptr);
    EXPECT_EQ(h.Tab().GetCurrentMenuItem(), nullptr);
}

TEST_F(NavigatorSceneTest, AStaleMenuItemIsClearedAndGetsNoCommand) {
    Host& h = *host_;
    Observers()->AddObserver(_T("Cam"), TRUE, TRUE);
    h.MenuOf(h.Find("Observers/Cam"));
    ASSERT_NE(h.Tab().GetCurrentMenuItem(), nullptr);
    // Here the observer goes by a call from outside while its menu is still the current one,
    // unlike a deletion through the menu's own command.
    Observers()->RemoveObserver(_T("Cam"));
    EXPECT_EQ(h.Tab().GetCurrentMenuItem(), nullptr);
    h.Command(kZuCmdProperties);
    EXPECT_FALSE(ZuCObserverContextMenuItem::IsDialogOpen());
}

TEST_F(NavigatorSceneTest, EmptySpaceShowsNoEntriesAndRoutesNoCommand) {
    Host& h = *host_;
    h.MenuOf(h.Find("Observers")); // a menu before, so that a stale one would route
    h.CursorOnEmptySpace();
    const std::vector<Entry> entries = h.Menu();
    EXPECT_EQ(Texts(entries), std::vector<std::string>{"&Host entry"});
    EXPECT_EQ(h.Tab().GetCurrentMenuItem(), nullptr);
    // Had the earlier menu's group stayed current, this command would have created Observer_1.
    h.Command(kZuCmdCreate);
    EXPECT_EQ(h.Find("Observers/Observer_1"), nullptr);
}

TEST_F(NavigatorSceneTest, TheKeyboardMenuTakesTheSelectedEntry) {
    Host& h = *host_;
    HTREEITEM observers = h.Find("Observers");
    h.Tab().SelectItem(observers);
    // With the cursor away from all entries, the group's menu can only come from the selection.
    h.CursorOnEmptySpace();
    h.Tab().SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(h.Tab().GetSafeHwnd()),
                        MAKELPARAM(0xFFFF, 0xFFFF));
    EXPECT_EQ(Texts(h.Menu()), (std::vector<std::string>{"&Create", "-", "&Host entry"}));
    // The keyboard request holds for one menu. The second one goes by the cursor again and finds
    // empty space.
    EXPECT_EQ(Texts(h.Menu()), std::vector<std::string>{"&Host entry"}) << "once only";
}

TEST_F(NavigatorSceneTest, TheTwoBodyDialogsExcludeEachOther) {
    Host& h = *host_;
    AddMovable(_T("Car"));
    AddMovable(_T("Bus"));
    AddStatic(_T("Road"));
    h.MenuOf(h.Find("Movable Objects/Car"));
    h.Command(kZuCmdProperties);
    ASSERT_TRUE(ZuCMovableBodyContextMenuItem::IsDialogOpen());
    EXPECT_TRUE(scene_->IsMovableBodyDialogOpen());
    // One open dialog blocks the command for its own body, for another of the same kind and for a
    // body of the other kind.
    for (const char* path : {"Movable Objects/Car", "Movable Objects/Bus", "Static Objects/Road"})
        EXPECT_FALSE(EntryOf(h.MenuOf(h.Find(path)), kZuCmdProperties)->enabled()) << path;
    // Reaching the target anyway only brings the open dialog to the front.
    ZuCBodyConfigDlg* open = ZuCMovableBodyContextMenuItem::GetDialog();
    h.MenuOf(h.Find("Movable Objects/Bus"));
    h.Command(kZuCmdProperties);
    // The same dialog object still edits Car, although the command was sent to Bus; a second
    // request does not switch the body.
    EXPECT_EQ(ZuCMovableBodyContextMenuItem::GetDialog(), open);
    EXPECT_EQ(open->GetBody()->GetName(), CString(_T("Car")));
    // Closing by the scene, then the static one excludes the movable ones.
    scene_->CloseMovableBodyDialogs();
    EXPECT_FALSE(ZuCMovableBodyContextMenuItem::IsDialogOpen());
    h.MenuOf(h.Find("Static Objects/Road"));
    h.Command(kZuCmdProperties);
    ASSERT_TRUE(ZuCStaticBodyContextMenuItem::IsDialogOpen());
    EXPECT_FALSE(EntryOf(h.MenuOf(h.Find("Movable Objects/Car")), kZuCmdProperties)->enabled());
}

TEST_F(NavigatorSceneTest, RemovingABodyClosesItsKindsDialog) {
    Host& h = *host_;
    AddMovable(_T("Car"));
    ZuCMovableBody3D* bus = AddMovable(_T("Bus"));
    h.MenuOf(h.Find("Movable Objects/Car"));
    h.Command(kZuCmdProperties);
    ASSERT_TRUE(ZuCMovableBodyContextMenuItem::IsDialogOpen());
    // The dialog was opened for Car, yet removing Bus closes it: the dialog belongs to the kind of
    // body, not to a single entry.
    bus->DetachFromParent();
    EXPECT_FALSE(ZuCMovableBodyContextMenuItem::IsDialogOpen());
}

TEST_F(NavigatorSceneTest, DoubleClickRunsTheDefaultCommandOrNothing) {
    Host& h = *host_;
    AddMovable(_T("Car"));
    // Without an active view Fly to Object has nothing to move; nothing happens.
    h.DoubleClick(h.Find("Movable Objects/Car"));
    // The two groups have no default command, so a double-click on them must not fall back to
    // another entry of their menu, such as the properties.
    h.DoubleClick(h.Find("Observers"));
    h.DoubleClick(h.Find("Atmospherics"));
    EXPECT_FALSE(ZuCAtmosphericsContextMenuItem::IsDialogOpen());
    EXPECT_FALSE(ZuCMovableBodyContextMenuItem::IsDialogOpen());
}

TEST_F(NavigatorSceneTest, TheLastEntryGoingBringsThePlaceholderBack) {
    Host& h = *host_;
    // The qualified call ends the scene but skips this fixture's own teardown, so the host and its
    // tab remain for the check.
    SceneTest::TearDown(); // the scene goes with all its entries
    EXPECT_EQ(h.TopLevel(), std::vector<std::string>{"No scene open!"});
    // The fixture's teardown runs once more after the test body. A new universe and an empty scene
    // pointer prepare the state for that second pass.
    WTuniverse_new();
    scene_.reset();
}

} // namespace
