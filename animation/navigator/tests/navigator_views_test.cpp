// The navigator entries of a scene window's views and sub-windows, driven
// through the tab as the host drives it: the observer lists of their context
// menus, choosing an observer, the window property dialogs, deleting a
// sub-window, Fly to Object and double-click on an observer, and closing the
// document with every dialog open.
#include "CWTwindowPropertyDlg.h"
#include "ZuCBodies3DRoot.h"
#include "ZuCBodyConfigDlg.h"
#include "ZuCCameraPropertyDlg.h"
#include "ZuCChildFrame.h"
#include "ZuCComponentTab.h"
#include "ZuCDocumentCollection.h"
#include "ZuCMovableBody3D.h"
#include "ZuCObserver3D.h"
#include "ZuCObserverReAssignment.h"
#include "ZuCObservers3D.h"
#include "ZuCOrbaneDoc.h"
#include "ZuCOrbaneView.h"
#include "ZuCScene3D.h"
#include "ZuCSceneNavigatorItems.h"
#include "ZuCStaticBody3D.h"
#include "ZuCSubView3D.h"
#include "ZuCViewNavigatorItems.h"
#include "ZuCWTKUniverse.h"

#include "OrbaneRc.h"
#include "PnKrnl.h"
#include "mfc/uidriver.h"
#include "mfc/viewkit.h"
#include "win32/messagebox.h"
#include "wt.h"

#include <gtest/gtest.h>

#include "navigator_tree.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using navtest::kHostCommand;

// The document's services are plain functions without a context argument, so what they hand out is
// kept at file level. SetUp creates the collection anew for each test and TearDown releases it and
// sets this back to null.
ZuCDocumentCollection* g_collection = nullptr;
std::string g_settingsPath;
ZuCDocumentCollection* Collection() {
    return g_collection;
}
CString SettingsPath() {
    return CString(g_settingsPath.c_str());
}

// The help the component's dialogs asked for: topic and owner window.
std::vector<std::pair<DWORD, HWND>> g_help;
// Keeps the owner's window handle, not the CWnd pointer, so that a request can be compared with a
// dialog handle from the driver. A null owner is noted as a null handle.
void NoteHelp(LPCTSTR, DWORD dwHelpId, CWnd* pOwner) {
    g_help.emplace_back(dwHelpId, pOwner ? pOwner->GetSafeHwnd() : nullptr);
}

// A window that notes the commands routed to it.
class CommandWindow : public CWnd {
public:
    // Command routing also asks about an entry's state through this method, so only CN_COMMAND
    // counts as a choice. TRUE for every code ends the routing here.
    BOOL OnCmdMsg(UINT nID, int nCode, void*, void*) override {
        if (nCode == CN_COMMAND)
            commands.push_back(nID);
        return TRUE;
    }
    std::vector<UINT> commands;
};
// Null unless a test sets it. The routing test points it at a local window and clears it again
// before it destroys that window.
CWnd* g_commandWindow = nullptr;
CWnd* CommandWindowOfTheApp() {
    return g_commandWindow;
}

class QuietSink : public korvant::MessageSink {
public:
    int ShowMessageBox(const korvant::MessageBoxRequest&) override { return IDOK; }
    void Beep(UINT) override {}
};

using Entry = navtest::MenuEntry;

// Gives each test one new document in a frame of four views, with the navigator tab listening
// beside it. SetUp builds in order of dependence: toolkit universe, tab, template, collection,
// services, then the document. TearDown closes the document first, while the others still stand,
// and checks that the tab has dropped its entries.
class NavigatorViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A static local, so the resources are initialised once per process and later tests reuse
        // the pointer.
        static CDynLinkLibrary* const resources = ZuInitComponentResources();
        ASSERT_NE(resources, nullptr);
        korvant::UiDriver::Instance().Install();
        korvant::UiDriver::Instance().Reset();
        korvant::UiDriver::Instance().UseFakeClock(1000);
        WTuniverse_new();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test name keep tests apart, even when several processes run at
        // once. The directory is emptied before use, so a file from an earlier run with the same
        // name can't be picked up.
        dir_ = std::filesystem::temp_directory_path() /
               ("navviews_" + std::to_string(::getpid()) + "_" + info->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        // The sink is a member of the fixture, so TearDown has to put the previous one back before
        // the fixture is destroyed.
        previous_ = korvant::SetMessageSink(&sink_);
        tab_ = dynamic_cast<ZuCComponentTab*>(RUNTIME_CLASS(ZuCComponentTab)->CreateObject());
        ASSERT_NE(tab_, nullptr);
        ASSERT_TRUE(
            tab_->Create(nullptr, nullptr, WS_VISIBLE, CRect(0, 0, 200, 900), &tabHost_, 7));
        // The collection gets the template's raw pointer, so the template has to outlive it;
        // TearDown releases the collection before it resets the template.
        docTemplate_ = std::make_unique<CMultiDocTemplate>(6200, RUNTIME_CLASS(ZuCOrbaneDoc),
                                                           RUNTIME_CLASS(ZuCChildFrame),
                                                           RUNTIME_CLASS(ZuCOrbaneView));
        g_collection = new ZuCDocumentCollection(docTemplate_.get());
        g_settingsPath = (dir_ / "exp.esd").string();
        // Filled and set before the document opens, so that the services are already in place
        // while it is being created.
        ZuCOrbaneDocServices services;
        services.GetCollection = Collection;
        services.GetSettingsPath = SettingsPath;
        services.ShowHelp = NoteHelp;
        services.GetCommandWindow = CommandWindowOfTheApp;
        g_help.clear();
        ZuCOrbaneDoc::SetServices(services);
        CDocTemplate::SetMainFrame(&mainFrame_);
        // A null path makes a new, untitled document together with its frame and views.
        doc_ = dynamic_cast<ZuCOrbaneDoc*>(docTemplate_->OpenDocumentFile(nullptr));
        ASSERT_NE(doc_, nullptr);
        scene_ = doc_->GetScene();
        // The frame is reached through the first view, as the template returns only the document.
        // GetNextView also advances pos, which is not used again.
        POSITION pos = doc_->GetFirstViewPosition();
        frame_ = dynamic_cast<ZuCChildFrame*>(doc_->GetNextView(pos)->GetParentFrame());
        ASSERT_NE(frame_, nullptr);
        frame_->MoveWindow(0, 0, 800, 600);
        View(1)->SetSplitterPositions(0.5, 0.5);
        // Moves the fake clock on by 200 and then handles the waiting messages, so that work left
        // over from opening and resizing is done before the test body starts.
        korvant::UiDriver::Instance().AdvanceClock(200);
        korvant::PumpMessages();
        // Comes last, after the pump, so that a modified flag seen later stems from the test
        // itself and not from the setup.
        doc_->SetSceneModified(FALSE);
    }
    void TearDown() override {
        // The closing test has already done this by the time it gets here; the second call then
        // finds no open document.
        docTemplate_->CloseAllDocuments(TRUE);
        g_collection->ExternalRelease();
        g_collection = nullptr;
        docTemplate_.reset();
        ZuCOrbaneDoc::SetServices(ZuCOrbaneDocServices{});
        CDocTemplate::SetMainFrame(nullptr);
        if (tab_) {
            // Runs after every test: an entry that outlives its document shows up here next to the
            // placeholder text, whatever the test was about.
            EXPECT_EQ(TopLevel(), std::vector<std::string>{"No scene open!"})
                << "the document's entries all went with it";
            // The window goes before the object: a CWnd does not delete itself by default, and the
            // tab was created on the heap.
            tab_->DestroyWindow();
            delete tab_;
        }
        korvant::SetMessageSink(previous_);
        // The component lets go of the universe before the toolkit's own is deleted; the check
        // covers the case that it no longer exists by then.
        ZuCWTKUniverse::Release();
        if (WTuniverse_exists())
            WTuniverse_delete();
        korvant::UiDriver::Instance().Uninstall();
        std::filesystem::remove_all(dir_);
    }

    // Panes count from 1: 1 is top left, 2 top right, 3 bottom left and 4 bottom right.
    ZuCOrbaneView* View(int pane) { return frame_->GetSplitter().GetView(pane); }
    ZuCObservers3D* Observers() { return scene_->GetObservers(); }

    std::vector<std::string> TopLevel() const { return navtest::TopLevel(*tab_); }
    HTREEITEM Find(const std::string& path) const { return navtest::Find(*tab_, path); }
    int Overlay(HTREEITEM h) const { return navtest::Overlay(*tab_, h); }
    POINT PointAt(HTREEITEM h) { return navtest::PointAt(*tab_, h); }
    // Puts the cursor over the entry and has the tab fill a menu for it. This also chooses the
    // target of the next Command, which carries only a number, so call the two in pairs. A missing
    // entry fails the test and gives an empty list; EXPECT is used because ASSERT can't return
    // from a function with a result.
    std::vector<Entry> MenuOf(const std::string& path) {
        HTREEITEM h = Find(path);
        EXPECT_NE(h, nullptr) << path;
        if (!h)
            return {};
        PointAt(h);
        return navtest::HostMenu(*tab_);
    }
    static std::vector<std::string> Texts(const std::vector<Entry>& entries) {
        std::vector<std::string> texts;
        for (const Entry& e : entries)
            texts.push_back(e.text);
        return texts;
    }
    // The result points into the list passed in, and is null when no text matches. With a
    // temporary list, as in Named(MenuOf(path), text)->state, it is valid only to the end of that
    // statement.
    static const Entry* Named(const std::vector<Entry>& entries, const std::string& text) {
        for (const Entry& e : entries)
            if (e.text == text)
                return &e;
        return nullptr;
    }
    // Sends the number as the host's menu would. It names no entry, so it acts on the one from the
    // last MenuOf.
    void Command(UINT id) { tab_->SendMessage(WM_COMMAND, id, 0); }

    std::filesystem::path dir_;
    QuietSink sink_;
    korvant::MessageSink* previous_ = nullptr;
    CWnd mainFrame_;
    CWnd tabHost_;
    // Created in SetUp and deleted in TearDown.
    ZuCComponentTab* tab_ = nullptr;
    std::unique_ptr<CMultiDocTemplate> docTemplate_;
    // The document, scene and frame are not owned here. They go when the documents are closed, so
    // a test must not use them, or View and Observers, after that.
    ZuCOrbaneDoc* doc_ = nullptr;
    ZuCScene3D* scene_ = nullptr;
    ZuCChildFrame* frame_ = nullptr;
};

TEST_F(NavigatorViewsTest, ViewsHangBelowTheWindowEntryAndTheActiveOneIsMarked) {
    HTREEITEM views = Find("Views");
    ASSERT_NE(views, nullptr);
    int image = -1, selected = -1;
    tab_->GetItemImage(views, image, selected);
    EXPECT_EQ(image, kZuImageViews);
    const char* names[] = {"Top Left", "Top Right", "Bottom Left", "Bottom Right"};
    for (int pane = 1; pane <= 4; ++pane) {
        HTREEITEM h = Find(std::string("Views/") + names[pane - 1]);
        ASSERT_NE(h, nullptr) << names[pane - 1];
        tab_->GetItemImage(h, image, selected);
        EXPECT_EQ(image, kZuImageView);
        // The overlay number sits in bits 8 to 11 of the item state, so a state of 0x300 reads as
        // 3. Here 3 marks the active view and 0 means no mark.
        EXPECT_EQ(Overlay(h), pane == 1 ? 3 : 0) << names[pane - 1];
    }
    ZuCViewContextMenuItem::ActivateView(View(3), FALSE);
    EXPECT_EQ(Overlay(Find("Views/Top Left")), 0);
    EXPECT_EQ(Overlay(Find("Views/Bottom Left")), 3);
}

TEST_F(NavigatorViewsTest, OnlySelectableObserversAreListedAndTheKthIsChosen) {
    Observers()->AddObserver(_T("Chase"), TRUE, TRUE);
    // FALSE as the second argument keeps an observer out of the menus. It takes no number either:
    // Free1, Free2 and Chase are 1 to 3, and Trailer, though added after Hidden, is 4.
    Observers()->AddObserver(_T("Hidden"), FALSE, TRUE);
    Observers()->AddObserver(_T("Trailer"), TRUE, TRUE);
    std::vector<Entry> entries = MenuOf("Views/Top Right");
    EXPECT_EQ(Texts(entries), (std::vector<std::string>{"&Properties", "-", "Free1", "Free2",
                                                        "Chase", "Trailer", "-", "&Host entry"}));
    const Entry* current = Named(entries, "Free1");
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(current->state & MF_CHECKED);
    EXPECT_EQ(Named(entries, "Trailer")->id, 4u);
    // Not the active view: it shows the fourth listed observer at once.
    Command(4);
    EXPECT_EQ(View(2)->GetObserver()->GetName(), CString(_T("Trailer")));
    // The view's observer and the viewpoint of its toolkit window are set separately, so both are
    // compared; otherwise the view could name Trailer and still draw through another camera.
    EXPECT_EQ(WTwindow_getviewpoint(View(2)->GetKitWindow()),
              View(2)->GetObserver()->GetViewpoint());
    EXPECT_TRUE(doc_->GetSceneModified());
    // The menu is filled again, since the earlier list is a copy from before the choice.
    EXPECT_TRUE(Named(MenuOf("Views/Top Right"), "Trailer")->state & MF_CHECKED);
    // The active view takes the third and stays active; its camera's entry is marked.
    MenuOf("Views/Top Left");
    Command(3);
    EXPECT_EQ(View(1)->GetObserver()->GetName(), CString(_T("Chase")));
    EXPECT_EQ(Observers()->GetActiveView(), View(1));
    EXPECT_EQ(Overlay(Find("Observers/Chase")), 3);
    EXPECT_EQ(Overlay(Find("Observers/Trailer")), 0);
    // A number past the list changes nothing.
    MenuOf("Views/Top Left");
    // Only four observers are listed, so 9 matches none and Chase stays.
    Command(9);
    EXPECT_EQ(View(1)->GetObserver()->GetName(), CString(_T("Chase")));
}

TEST_F(NavigatorViewsTest, WithoutSelectableObserversThePlaceholderAndItsSeparatorGo) {
    // A collection of its own without the free observers.
    auto* observers = new ZuCObservers3D(doc_, nullptr, nullptr);
    // This collection is separate from the scene's, so the test has to release it itself at the
    // end.
    observers->AddObserver(_T("Hidden"), FALSE, TRUE);
    // The cases build on each other: the second adds Shown to the collection that the first used,
    // so their order matters.
    struct Case {
        bool addSelectable;
        std::vector<std::string> texts;
    } cases[] = {{false, {"&Properties", "-", "Host"}},
                 {true, {"&Properties", "-", "Shown", "-", "Host"}}};
    for (const Case& c : cases) {
        if (c.addSelectable)
            observers->AddObserver(_T("Shown"), TRUE, TRUE);
        ZuCMenu menu;
        menu.CreateMenu();
        menu.AppendMenu(MF_STRING, kZuCmdProperties, _T("&Properties"));
        menu.AppendMenu(MF_SEPARATOR);
        // The placeholder that gets replaced. With no selectable observer it goes together with
        // one separator, and five entries become three; with Shown in its place, there are still
        // five.
        menu.AppendMenu(MF_STRING, kZuCmdObserverList, _T("Observers"));
        menu.AppendMenu(MF_SEPARATOR);
        menu.AppendMenu(MF_STRING, kHostCommand, _T("Host"));
        ZuFillObserverEntries(&menu, observers, nullptr);
        std::vector<std::string> texts;
        for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
            CString text;
            menu.GetMenuString(static_cast<UINT>(i), text, MF_BYPOSITION);
            // A separator has the id 0 and no text, so it is written as a dash here.
            texts.push_back(menu.GetMenuItemID(i) == 0 ? "-" : std::string(CStringA(text)));
        }
        EXPECT_EQ(texts, c.texts);
    }
    // Positions count from 1 over the selectable observers only: Hidden was added first, yet 1
    // gives Shown, and 2 is past the end and gives null.
    EXPECT_EQ(ZuSelectableObserverAt(observers, 1)->GetName(), CString(_T("Shown")));
    EXPECT_EQ(ZuSelectableObserverAt(observers, 2), nullptr);
    observers->ExternalRelease();
}

TEST_F(NavigatorViewsTest, ASecondViewsPropertiesKeepTheFirstDialogUntilItIsActivated) {
    MenuOf("Views/Top Left");
    Command(kZuCmdProperties);
    // The dialog is asked for through static methods: all views share one, and GetDialogWindow
    // tells which view it belongs to at the moment.
    ASSERT_TRUE(ZuCViewContextMenuItem::IsDialogOpen());
    EXPECT_EQ(ZuCViewContextMenuItem::GetDialogWindow(), View(1));
    CWTwindowPropertyDlg* first = ZuCViewContextMenuItem::GetDialog();
    const std::vector<Entry> entries = MenuOf("Views/Top Right");
    EXPECT_TRUE(Named(entries, "&Properties")->state & MF_GRAYED);
    // Sent although the entry is grayed, as a message can arrive without the menu. The handler
    // itself has to leave the first dialog alone.
    Command(kZuCmdProperties);
    EXPECT_EQ(ZuCViewContextMenuItem::GetDialog(), first);
    EXPECT_EQ(ZuCViewContextMenuItem::GetDialogWindow(), View(1));
    ZuCViewContextMenuItem::ActivateView(View(2), TRUE);
    ASSERT_TRUE(ZuCViewContextMenuItem::IsDialogOpen());
    EXPECT_EQ(ZuCViewContextMenuItem::GetDialogWindow(), View(2));
}

TEST_F(NavigatorViewsTest, ObserverEntriesAreDisabledOnTheActiveViewWhileACameraDialogIsOpen) {
    Observers()->AddObserver(_T("Chase"), TRUE, TRUE);
    MenuOf("Observers/Chase");
    Command(kZuCmdProperties);
    ASSERT_TRUE(ZuCObserverContextMenuItem::IsDialogOpen());
    // The top left view is the active one after SetUp. The same observer is looked up in both
    // menus, so the difference comes from the view and not from the observer.
    EXPECT_TRUE(Named(MenuOf("Views/Top Left"), "Chase")->state & MF_GRAYED);
    EXPECT_FALSE(Named(MenuOf("Views/Top Right"), "Chase")->state & MF_GRAYED);
}

TEST_F(NavigatorViewsTest, DeletingASubWindowRemovesItsEntryAndClosesItsDialog) {
    ZuCSubView3D* sub = View(1)->AddSubView(10, 10, 100, 80);
    ASSERT_NE(sub, nullptr);
    const std::string path = "Views/Top Left/" + std::string(CStringA(sub->GetName()));
    ASSERT_NE(Find(path), nullptr);
    ASSERT_TRUE(sub->GetNavigatorItem()->IsDialogOpen()) << "a new sub-window opens its dialog";
    // Taken before the deletion, because the sub-window can't be asked for its dialog afterwards.
    // The bare handle can still be tested with IsWindow.
    const HWND dialog = sub->GetNavigatorItem()->GetDialog()->GetSafeHwnd();
    const std::vector<Entry> entries = MenuOf(path);
    EXPECT_EQ(Texts(entries), (std::vector<std::string>{"&Delete", "-", "&Properties", "-", "Free1",
                                                        "Free2", "-", "&Host entry"}));
    // The second observer for the sub-window.
    Command(2);
    EXPECT_EQ(sub->GetObserver(), Observers()->GetFreeObserver2());
    MenuOf(path);
    Command(kZuCmdDelete);
    EXPECT_EQ(Find(path), nullptr);
    EXPECT_EQ(View(1)->GetSubViewCount(), 0);
    EXPECT_FALSE(IsWindow(dialog));
    // The tab remembers the entry its last menu was for. That entry has just deleted itself, so a
    // pointer kept here would lead the next command to a dead object.
    EXPECT_EQ(tab_->GetCurrentMenuItem(), nullptr);
}

TEST_F(NavigatorViewsTest, FlyToObjectMovesTheActiveViewsCameraToTheBody) {
    WTm4 m;
    WTm4_init(m);
    // Row 3 of the matrix holds the translation, so the body stands 40 units along x, away from
    // the origin.
    m[3][0] = 40.0f;
    // A real file with one triangle, so the body has geometry to fly to. Other tests pass a path
    // with no file behind it.
    const std::string model = (dir_ / "box.wrl").string();
    std::ofstream(model) << "#VRML V2.0 utf8\nShape { geometry IndexedFaceSet { coord Coordinate "
                            "{ point [0 0 0, 1 0 0, 0 1 0] } coordIndex [0 1 2 -1] } }\n";
    auto* body = new ZuCMovableBody3D(doc_, scene_, scene_->GetMovableBodiesRoot(), _T("Trailer"),
                                      CString(model.c_str()), m, TRUE);
    ASSERT_NE(Find("Movable Objects/Trailer"), nullptr);
    WTviewpoint* viewpoint = View(1)->GetObserver()->GetViewpoint();
    WTp3 before, after;
    // Copies the position now, since the viewpoint object itself is the same before and after the
    // flight.
    WTviewpoint_getposition(viewpoint, before);
    const std::vector<Entry> entries = MenuOf("Movable Objects/Trailer");
    EXPECT_TRUE(Named(entries, "&Fly to Object")->state & MF_DEFAULT);
    // PointAt moves the cursor and returns the same point in client coordinates, so the message
    // and the cursor position agree on the entry that is hit.
    const POINT at = PointAt(Find("Movable Objects/Trailer"));
    tab_->SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(at.x, at.y));
    WTviewpoint_getposition(viewpoint, after);
    // A change on one axis is enough; where the camera ends up is not checked.
    EXPECT_TRUE(before[0] != after[0] || before[1] != after[1] || before[2] != after[2])
        << "the active view's camera moved";
    (void)body;
}

TEST_F(NavigatorViewsTest, DoubleClickOnAnObserverSwitchesTheActiveView) {
    Observers()->AddObserver(_T("Chase"), TRUE, TRUE);
    const POINT at = PointAt(Find("Observers/Chase"));
    tab_->SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(at.x, at.y));
    EXPECT_EQ(View(1)->GetObserver()->GetName(), CString(_T("Chase")));
    EXPECT_EQ(Overlay(Find("Observers/Chase")), 3);
}

TEST_F(NavigatorViewsTest, HelpInTheDialogsAsksTheComponentForTheirTopics) {
    WTm4 m;
    WTm4_init(m);
    // No such file is written, so both bodies are made without a model; their navigator entries
    // and dialogs are still there to use.
    const CString model((dir_ / "none.wrl").string().c_str());
    new ZuCMovableBody3D(doc_, scene_, scene_->GetMovableBodiesRoot(), _T("Car"), model, m, TRUE);
    new ZuCStaticBody3D(doc_, scene_, scene_->GetStaticBodiesRoot(), _T("Road"), model, m, TRUE);
    Observers()->AddObserver(_T("Chase"), TRUE, TRUE);
    korvant::UiDriver& driver = korvant::UiDriver::Instance();
    // The Help button of each dialog, then the help key on a page's field.
    const struct {
        const char* entry;
        const char* field; // a field of the dialog's page, or null
        DWORD topic;
    } cases[] = {
        {"Views/Top Left", "6223", 6566},
        {"Observers/Chase", "6229", 6201},
        {"Movable Objects/Car", "6254", 6204},
        {"Static Objects/Road", nullptr, 6226},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        g_help.clear();
        MenuOf(c.entry);
        Command(kZuCmdProperties);
        // The dialog has just been opened and is expected to be the active window. Its handle then
        // limits the searches for controls and is the owner expected in the help request.
        const HWND dialog = driver.ActiveWindow();
        ASSERT_NE(dialog, nullptr);
        driver.Click(driver.Find("Help", dialog));
        if (c.field) {
            const HWND field = driver.Find(c.field, dialog);
            driver.Type(field, "1");
            driver.Help(dialog);
        }
        ASSERT_FALSE(g_help.empty());
        // The button's request is compared by topic and owner, the help key's below by topic
        // alone. The static object has no field listed, so only its button is tried.
        EXPECT_EQ(g_help[0], std::make_pair(c.topic, dialog));
        if (c.field) {
            ASSERT_EQ(g_help.size(), 2u);
            EXPECT_EQ(g_help[1].first, c.topic);
        }
        // Each dialog is closed before the next case, so that ActiveWindow finds the new one.
        driver.Click(driver.Find("Cancel", dialog));
    }
    // The observer assignment's topic follows its mode.
    for (const BOOL missing : {TRUE, FALSE}) {
        g_help.clear();
        ZuCObserverReAssignment assignment(nullptr, missing);
        // DoModal returns only once the dialog is closed, so the actions are queued beforehand:
        // ask for help, then press OK.
        driver.QueueModal(std::vector<korvant::UiAction>{{"help", {}}, {"click", {"OK"}}});
        assignment.DoModal();
        ASSERT_EQ(g_help.size(), 1u);
        // TRUE expects 6225, FALSE 6226, the topic also expected from the static object's dialog
        // above.
        EXPECT_EQ(g_help[0].first, missing ? 6225u : 6226u);
    }
}

TEST_F(NavigatorViewsTest, AViewRoutesToItsContextEntryOnlyWithTheFocusAndThenToTheCommandWindow) {
    CommandWindow command; // a window from its construction
    ASSERT_TRUE(IsWindow(command.m_hWnd));
    g_commandWindow = &command;
    ZuCOrbaneView* view = View(1);
    auto choose = [&](UINT nID) {
        // The answer has to wait before the menu opens, because a popup menu holds up the caller
        // until something is chosen. Both coordinates are 0xFFFF, that is -1, which stands for a
        // menu opened from the keyboard.
        korvant::QueuePopupAnswer(nID);
        view->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(view->m_hWnd),
                          MAKELPARAM(0xFFFF, 0xFFFF));
        // Delivers the chosen command if it was posted rather than sent, so the checks after each
        // call see its effect.
        korvant::PumpMessages();
    };
    // The focus elsewhere: the entry's Properties is not for this view; the
    // application's command window gets it only while it has the focus.
    ::SetFocus(tabHost_.m_hWnd);
    choose(kZuCmdProperties);
    EXPECT_FALSE(ZuCViewContextMenuItem::IsDialogOpen());
    EXPECT_TRUE(command.commands.empty());
    ::SetFocus(command.m_hWnd);
    choose(kZuCmdProperties);
    EXPECT_FALSE(ZuCViewContextMenuItem::IsDialogOpen());
    EXPECT_EQ(command.commands, std::vector<UINT>{kZuCmdProperties});
    // A document command is the document's, wherever the focus is.
    view->SendMessage(WM_COMMAND, ZuID_RENDER_WIRE, 0);
    EXPECT_EQ(scene_->GetGlobalRenderMode(), 3);
    // Still the one command from before: the document took this one, although the command window
    // has the focus.
    EXPECT_EQ(command.commands.size(), 1u);
    // The focus in the view: its entry's target opens the dialog.
    ::SetFocus(view->m_hWnd);
    ASSERT_EQ(::GetFocus(), view->m_hWnd);
    choose(kZuCmdProperties);
    EXPECT_TRUE(ZuCViewContextMenuItem::IsDialogOpen());
    // The count stays at 1, so the view's own entry took the command and it went no further.
    EXPECT_EQ(command.commands.size(), 1u);
    g_commandWindow = nullptr;
    command.DestroyWindow();
}

TEST_F(NavigatorViewsTest, ClosingTheDocumentWithEveryDialogOpenRunsClean) {
    WTm4 m;
    WTm4_init(m);
    const std::string model = (dir_ / "none.wrl").string();
    new ZuCMovableBody3D(doc_, scene_, scene_->GetMovableBodiesRoot(), _T("Car"),
                         CString(model.c_str()), m, TRUE);
    Observers()->AddObserver(_T("Chase"), TRUE, TRUE);
    View(2)->AddSubView(10, 10, 100, 80); // opens its own dialog
    // None of these dialogs is modal, so each stays open while the next is opened, and all of them
    // are there when the document closes.
    MenuOf("Views/Top Left");
    Command(kZuCmdProperties);
    MenuOf("Observers/Chase");
    Command(kZuCmdProperties);
    MenuOf("Movable Objects/Car");
    Command(kZuCmdProperties);
    EXPECT_TRUE(ZuCViewContextMenuItem::IsDialogOpen());
    EXPECT_TRUE(ZuCObserverContextMenuItem::IsDialogOpen());
    EXPECT_TRUE(ZuCMovableBodyContextMenuItem::IsDialogOpen());
    docTemplate_->CloseAllDocuments(TRUE);
    // These checks are static calls and need no view or body, which are gone by now. A dialog left
    // open would still refer to an object of the closed document.
    EXPECT_FALSE(ZuCViewContextMenuItem::IsDialogOpen());
    EXPECT_FALSE(ZuCObserverContextMenuItem::IsDialogOpen());
    EXPECT_FALSE(ZuCMovableBodyContextMenuItem::IsDialogOpen());
    EXPECT_EQ(TopLevel(), std::vector<std::string>{"No scene open!"});
}

} // namespace
