// The scene window: the child frame with its 2 x 2 splitter and four scene
// views, their layout from the stored shares after the 200 ms timer, layouts
// by menu and keys, the key table, proportional resizing, the red frame, the
// size rule, the view settings in the scene settings file, the menu
// handler's commands and updates, the scene information and the mouse-input
// manager.
#include "CWTwindowPropertyDlg.h"
#include "SceneWindowProbe.h"
#include "ZuCAtmospherics.h"
#include "ZuCCameraPropertyDlg.h"
#include "ZuCChildFrame.h"
#include "ZuCComponentTab.h"
#include "ZuCDocumentCollection.h"
#include "ZuCIniAccessObject.h"
#include "ZuCObserver3D.h"
#include "ZuCObservers3D.h"
#include "ZuCOrbaneDoc.h"
#include "ZuCOrbaneView.h"
#include "ZuCScene3D.h"
#include "ZuCSceneInfoDlg.h"
#include "ZuCSubView3D.h"
#include "ZuCWTKUniverse.h"

#include "OrbaneRc.h"
#include "mfc/cmdui.h"
#include "mfc/uidriver.h"
#include "mfc/viewkit.h"
#include "win32/messagebox.h"

#include "wt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// TRUE when the component's mouse sensor drives the viewpoint (a kit motion
// link from the sensor to it exists).
BOOL ZuIsMouseLinked(WTviewpoint* pViewpoint) {
    // GetInstance creates the holder when there is none, so asking this question can itself make
    // the universe and the sensor. A null viewpoint is answered before that happens.
    return pViewpoint && WTmotionlink_find(ZuCWTKUniverse::GetInstance()->GetMouseSensor(),
                                           pViewpoint) != nullptr;
}

// The document services are given functions without arguments, so the collection and the settings
// path of the running test are kept in globals for them. SetUp fills both for each test.
ZuCDocumentCollection* g_collection = nullptr;
std::string g_settingsPath;

ZuCDocumentCollection* Collection() {
    return g_collection;
}
CString SettingsPath() {
    return CString(g_settingsPath.c_str());
}

// Answers every message box with IDOK, so no test waits for a user. The texts are dropped here;
// tests that check them use RecordingSink.
class QuietSink : public korvant::MessageSink {
public:
    int ShowMessageBox(const korvant::MessageBoxRequest&) override { return IDOK; }
    void Beep(UINT) override {}
};

// Gives each test its own folder, document template, collection, navigator tab and fake clock. No
// document exists until the test calls Open, which leaves time to replace the services first.
// TearDown takes things apart with the documents first, because their views and entries still use
// everything that goes after them.
class SceneWindowTest : public ::testing::Test {
public:
    void SetUp() override {
        // A function-local static, so the resources are initialised once in the process however
        // many tests run.
        static CDynLinkLibrary* const resources = ZuInitComponentResources();
        ASSERT_NE(resources, nullptr);
        korvant::UiDriver::Instance().Install();
        korvant::UiDriver::Instance().Reset();
        // From here timers depend on AdvanceClock and not on real time, so a test can stop just
        // short of a timer.
        korvant::UiDriver::Instance().UseFakeClock(1000);
        korvant::ReleaseAllKeys();
        WTuniverse_new();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process number keeps parallel runs apart and the test's name keeps the tests of one
        // run apart. A folder left over under the same name is removed before it is made again.
        dir_ = std::filesystem::temp_directory_path() /
               ("views_" + std::to_string(::getpid()) + "_" + info->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        previous_ = korvant::SetMessageSink(&sink_);
        docTemplate_ = std::make_unique<CMultiDocTemplate>(6200, RUNTIME_CLASS(ZuCOrbaneDoc),
                                                           RUNTIME_CLASS(ZuCChildFrame),
                                                           RUNTIME_CLASS(ZuCOrbaneView));
        // Made with new but given up in TearDown through ExternalRelease, so no smart pointer may
        // own it.
        g_collection = new ZuCDocumentCollection(docTemplate_.get());
        g_settingsPath = (dir_ / "exp.esd").string();
        // The services are in place before any document is opened, and TearDown puts empty ones
        // back so that no later test reaches the globals through them.
        ZuCOrbaneDocServices services;
        services.GetCollection = Collection;
        services.GetSettingsPath = SettingsPath;
        ZuCOrbaneDoc::SetServices(services);
        CDocTemplate::SetMainFrame(&mainFrame_);
        // The navigator tab the views' entries go to.
        tab_ = std::make_unique<ZuCComponentTab>();
        ASSERT_TRUE(
            tab_->Create(nullptr, nullptr, WS_VISIBLE, CRect(0, 0, 200, 600), &tabHost_, 1));
    }
    void TearDown() override {
        // Closed first, while the tab, the collection, the template and the toolkit's universe are
        // all still there for the views that go.
        docTemplate_->CloseAllDocuments(TRUE);
        tab_.reset();
        g_collection->ExternalRelease();
        g_collection = nullptr;
        docTemplate_.reset();
        ZuCOrbaneDoc::SetServices(ZuCOrbaneDocServices{});
        CDocTemplate::SetMainFrame(nullptr);
        korvant::SetMessageSink(previous_);
        korvant::ReleaseAllKeys();
        // Leaves the mouse at the origin with no button held, so a drag in one test cannot go on
        // in the next.
        WTmouse_feed(0, 0, 0);
        ZuCWTKUniverse::Release();
        // Release does nothing when no holder was made; the universe created directly in SetUp is
        // then still there and is deleted here.
        if (WTuniverse_exists())
            WTuniverse_delete();
        korvant::UiDriver::Instance().Uninstall();
        std::filesystem::remove_all(dir_);
    }

    // A new scene document in its child frame, 800 x 600; with `layout` the
    // 200 ms timer has run.
    void Open(bool layout = true, double x = 1.0, double y = 1.0) {
        doc_ = dynamic_cast<ZuCOrbaneDoc*>(docTemplate_->OpenDocumentFile(nullptr));
        ASSERT_NE(doc_, nullptr);
        scene_ = doc_->GetScene();
        ASSERT_NE(scene_, nullptr);
        // The frame is reached through the document's first view, since opening a document returns
        // the document alone.
        POSITION pos = doc_->GetFirstViewPosition();
        frame_ = dynamic_cast<ZuCChildFrame*>(doc_->GetNextView(pos)->GetParentFrame());
        ASSERT_NE(frame_, nullptr);
        // 800 x 600 makes the expected sizes easy to derive: a share of 0.5 gives 400 and 300, a
        // share of 0.25 gives 200 of the width.
        frame_->MoveWindow(0, 0, 800, 600);
        splitter_ = &frame_->GetSplitter();
        // The shares are stored before the timer runs, because the timer's layout reads them. With
        // the defaults of 1.0 pane 1 takes the whole window.
        View(1)->SetSplitterPositions(x, y);
        doc_->SetSceneModified(FALSE); // as loaded from the settings file
        if (layout)
            RunLayoutTimer();
    }
    void RunLayoutTimer() {
        // The clock is moved first and the messages are pumped after it, so the timer that has
        // come due is handled before this returns.
        korvant::UiDriver::Instance().AdvanceClock(200);
        korvant::PumpMessages();
    }
    ZuCOrbaneView* View(int pane) { return splitter_->GetView(pane); }
    static std::pair<int, int> Size(CWnd* wnd) {
        CRect r;
        wnd->GetClientRect(r);
        return {r.Width(), r.Height()};
    }
    void Key(int key, std::initializer_list<int> held = {}, HWND target = nullptr) {
        // The held keys are down just for this one message and are released again below, so they
        // do not leak into the next key of the test.
        for (int k : held)
            korvant::SetKeyState(k, true);
        korvant::DeliverInput(target ? target : View(1)->m_hWnd, WM_KEYDOWN, key, 0);
        for (int k : held)
            korvant::SetKeyState(k, false);
    }
    // A key pressed as the desk presses it: through the scene window's probe,
    // from the host's message loop, which runs in the host's own module
    // state (here the class library's), where the component's resources are
    // not in the chain.
    HRESULT HostKey(int key, LONG modifiers = 0) {
        // The state lasts until the end of this function and is then put back, so the checks of
        // the calling test run in the state they had before.
        AFX_MANAGE_STATE(HostModuleState());
        IKorvantSceneWindow* probe = nullptr;
        if (FAILED(doc_->ExternalQueryInterface(IID_IKorvantSceneWindow,
                                                reinterpret_cast<void**>(&probe))) ||
            !probe)
            return E_NOINTERFACE;
        // The key goes to pane 1, with its modifiers as flags in the call and not as held keys.
        const HRESULT hr = probe->Key(1, key, modifiers);
        // Gives back the reference taken by the query above; the result is kept in a local so that
        // it can be returned afterwards.
        probe->Release();
        return hr;
    }
    static AFX_MODULE_STATE* HostModuleState() {
        // The class library's module is found from the address of one of its own functions, and
        // that module's state stands for the host's.
        return KorvantModuleStateOf(
            korvant::ModuleFromAddress(reinterpret_cast<const void*>(&AfxGetModuleState)));
    }
    // A window that exists but is hidden counts as not open. The scene information dialog needs
    // this, as OK hides it and keeps the window.
    static bool IsOpen(CWnd* window) {
        return window && IsWindow(window->m_hWnd) && window->IsWindowVisible();
    }
    // The current sizes in pixels as the splitter holds them after its layout, not those asked
    // for. The minimum is a required output and is ignored.
    std::pair<int, int> Rows() {
        int r0 = 0, r1 = 0, m = 0;
        splitter_->GetRowInfo(0, r0, m);
        splitter_->GetRowInfo(1, r1, m);
        return {r0, r1};
    }
    std::pair<int, int> Columns() {
        int c0 = 0, c1 = 0, m = 0;
        splitter_->GetColumnInfo(0, c0, m);
        splitter_->GetColumnInfo(1, c1, m);
        return {c0, c1};
    }

    std::filesystem::path dir_;
    QuietSink sink_;
    // The sink found in SetUp, put back in TearDown so that sink_ is not used after the test
    // object is gone.
    korvant::MessageSink* previous_ = nullptr;
    CWnd mainFrame_;
    CWnd tabHost_;
    std::unique_ptr<ZuCComponentTab> tab_;
    std::unique_ptr<CMultiDocTemplate> docTemplate_;
    // Set by Open and not owned by the test. These pointers end with the document, so a test that
    // closes it must call Open again before using them.
    ZuCOrbaneDoc* doc_ = nullptr;
    ZuCScene3D* scene_ = nullptr;
    ZuCChildFrame* frame_ = nullptr;
    ZuCSplitterEx* splitter_ = nullptr;
};

// Checks the state between opening and the first layout. The four views already have their
// positions, names, kit windows and the first free observer, while the splitter does not know the
// scene yet.
TEST_F(SceneWindowTest, FourViewsInTheirPanesTheFirstActiveUntilTheTimerLaysThemOut) {
    Open(false);
    const char* titles[] = {"Top Left", "Top Right", "Bottom Left", "Bottom Right"};
    for (int pane = 1; pane <= 4; ++pane) {
        ASSERT_NE(View(pane), nullptr) << pane;
        EXPECT_EQ(View(pane)->GetViewPosition(), pane);
        EXPECT_EQ(std::string(CStringA(View(pane)->GetName())), titles[pane - 1]);
        EXPECT_TRUE(View(pane)->IsKitWindowReady());
        EXPECT_EQ(View(pane)->GetObserver(), scene_->GetObservers()->GetFreeObserver1());
        EXPECT_TRUE(View(pane)->GetNavigatorItem()->IsInTree());
    }
    // Panes are counted from 1 to 4, so the numbers just outside both ends must give null.
    EXPECT_EQ(splitter_->GetView(0), nullptr);
    EXPECT_EQ(splitter_->GetView(5), nullptr);
    EXPECT_EQ(scene_->GetObservers()->GetActiveView(), View(1));
    EXPECT_EQ(scene_->GetMouseInputManager().GetActiveMouseInput(), View(1)->GetMouseInput());
    EXPECT_TRUE(frame_->GetWindowsItem().IsInTree());
    EXPECT_EQ(doc_->GetMenuHandler().GetActiveFrame(), frame_);
    EXPECT_EQ(scene_->GetFrameWindow(), nullptr) << "the frame is the scene's only after the timer";
    // 199 ms are one short of the timer, so the splitter must still have no scene; the single
    // millisecond that follows makes it due.
    korvant::UiDriver::Instance().AdvanceClock(199);
    korvant::PumpMessages();
    EXPECT_EQ(splitter_->GetScene(), nullptr);
    korvant::UiDriver::Instance().AdvanceClock(1);
    korvant::PumpMessages();
    EXPECT_EQ(splitter_->GetScene(), scene_);
    EXPECT_EQ(scene_->GetFrameWindow(), frame_);
    // A new scene (shares 1.0): only the top-left view.
    EXPECT_EQ(Size(View(1)), std::make_pair(800, 600));
    // Both shares are 1.0: 600 x 1.0 and 600 x 0 for the rows, 800 x 1.0 and 800 x 0 for the
    // columns.
    EXPECT_EQ(Rows(), std::make_pair(600, 0));
    EXPECT_EQ(Columns(), std::make_pair(800, 0));
    EXPECT_FALSE(doc_->GetSceneModified()) << "the layout from the settings changes nothing";
}

// Starts from four equal panes and then goes through all four layout keys. The left and the right
// Ctrl key are both used, so that either is known to work.
TEST_F(SceneWindowTest, HalfSharesGiveFourEqualViewsAndKeysChooseTheLayouts) {
    Open(true, 0.5, 0.5);
    for (int pane = 1; pane <= 4; ++pane)
        EXPECT_EQ(Size(View(pane)), std::make_pair(400, 300)) << pane;
    Key('1', {VK_LCONTROL});
    EXPECT_EQ(Size(View(1)), std::make_pair(800, 600));
    Key('2', {VK_RCONTROL});
    // Two rows of 600 / 2 = 300. Both columns asked for 800, and the second ends at 0 because the
    // first fills the width.
    EXPECT_EQ(Rows(), std::make_pair(300, 300));
    EXPECT_EQ(Columns(), std::make_pair(800, 0));
    Key('3', {VK_LCONTROL});
    EXPECT_EQ(Rows(), std::make_pair(600, 0));
    EXPECT_EQ(Columns(), std::make_pair(400, 400));
    Key('4', {VK_LCONTROL});
    EXPECT_EQ(Rows(), std::make_pair(300, 300));
    EXPECT_EQ(Columns(), std::make_pair(400, 400));
    double x = 0, y = 0;
    // The four-view layout was turned back into shares: 400 of 800 and 300 of 600 are exactly 0.5,
    // so a strict comparison is possible.
    View(1)->GetSplitterPositions(x, y);
    EXPECT_DOUBLE_EQ(x, 0.5);
    EXPECT_DOUBLE_EQ(y, 0.5);
    // Open cleared the flag before the layout and the timer left it clear, so it was the keys that
    // set it.
    EXPECT_TRUE(doc_->GetSceneModified()) << "a layout the user chose is saved";
}

// Runs through the single-letter keys. For the render modes the table holds the mode expected
// afterwards; the switches for fog and force labels are compared with their own earlier value, so
// the test does not depend on how a new scene starts.
TEST_F(SceneWindowTest, KeyTableOfTheViews) {
    Open();
    ZuCAtmospherics* atmospherics = scene_->GetAtmospherics();
    ASSERT_NE(atmospherics, nullptr);
    const struct {
        int key;
        int mode; // the global render mode afterwards, -1 unchanged
    } modes[] = {{'G', 0}, {'L', 2}, {'W', 3}, {'T', 1}, {'M', 5}, {'R', -1}, {'S', -1}};
    for (const auto& c : modes) {
        // Read anew for each key, because for R and S the mode left by the key before them must
        // remain.
        const int before = scene_->GetGlobalRenderMode();
        // The result tells whether the key was translated. It must be true for R and S as well,
        // although they leave the mode alone.
        EXPECT_TRUE(korvant::DeliverInput(View(1)->m_hWnd, WM_KEYDOWN, c.key, 0)) << char(c.key);
        EXPECT_EQ(scene_->GetGlobalRenderMode(), c.mode < 0 ? before : c.mode) << char(c.key);
    }
    const BOOL fog = atmospherics->IsFogEnabled();
    Key('F');
    EXPECT_NE(atmospherics->IsFogEnabled(), fog);
    const BOOL labels = scene_->AreForceLabelsEnabled();
    Key('V');
    EXPECT_NE(scene_->AreForceLabelsEnabled(), labels);
    Key('I');
    ASSERT_TRUE(IsOpen(doc_->GetMenuHandler().GetSceneInfoDialog()));
    // Shift, Ctrl and Alt (either side) keep the key from being translated.
    const BOOL fogNow = atmospherics->IsFogEnabled();
    // Pane 2 receives these keys, so the rule is checked away from the active pane too.
    for (int held : {VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL, VK_LMENU, VK_RMENU}) {
        korvant::SetKeyState(held, true);
        // Checked for each modifier by itself: six switches of the fog would cancel out, and the
        // comparison after the loop could not see them.
        EXPECT_FALSE(korvant::DeliverInput(View(2)->m_hWnd, WM_KEYDOWN, 'F', 0)) << held;
        korvant::SetKeyState(held, false);
    }
    EXPECT_EQ(atmospherics->IsFogEnabled(), fogNow);
    // Keys in a window that is not a pane view stay untranslated.
    EXPECT_FALSE(korvant::DeliverInput(splitter_->m_hWnd, WM_KEYDOWN, 'F', 0));
    // X has no entry in the table, so even a pane view passes it on.
    EXPECT_FALSE(korvant::DeliverInput(View(1)->m_hWnd, WM_KEYDOWN, 'X', 0));
    EXPECT_EQ(atmospherics->IsFogEnabled(), fogNow);
}

// Alt+Enter reaches a window as a system character with the code 13. The test sends it with the
// dialog closed, with the dialog open and with Shift held; just the first may be translated.
TEST_F(SceneWindowTest, AltEnterOpensThePropertiesOfTheActiveViewUnlessTheyAreOpen) {
    Open();
    // The dialog is shared by the whole module, so one that is open already would change the
    // result of the first key.
    ZuCViewContextMenuItem::ResetDialog(nullptr, FALSE);
    EXPECT_TRUE(korvant::DeliverInput(View(1)->m_hWnd, WM_SYSCHAR, 13, 0));
    // The view the dialog edits is the active one, which is pane 1 after Open.
    EXPECT_EQ(ZuCViewContextMenuItem::GetDialogWindow(), View(1));
    EXPECT_TRUE(IsOpen(ZuCViewContextMenuItem::GetDialog()));
    EXPECT_FALSE(korvant::DeliverInput(View(1)->m_hWnd, WM_SYSCHAR, 13, 0))
        << "while the dialog is open the default handling has it";
    ZuCViewContextMenuItem::ResetDialog(nullptr, FALSE);
    korvant::SetKeyState(VK_LSHIFT, true);
    EXPECT_FALSE(korvant::DeliverInput(View(1)->m_hWnd, WM_SYSCHAR, 13, 0));
    korvant::SetKeyState(VK_LSHIFT, false);
    EXPECT_FALSE(ZuCViewContextMenuItem::IsDialogOpen());
}

// Sends the keys through the probe in the host's module state. Both dialogs come from templates in
// the component's resources, so they can open just when the component switches to its own state on
// the way.
TEST_F(SceneWindowTest, KeysFromTheHostsMessageLoopOpenTheComponentsDialogs) {
    Open();
    ZuCViewContextMenuItem::ResetDialog(nullptr, FALSE);
    EXPECT_EQ(HostKey('I'), S_OK);
    ZuCSceneInfoDlg* info = doc_->GetMenuHandler().GetSceneInfoDialog();
    ASSERT_TRUE(IsOpen(info)) << "I opens the scene information";
    // OK hides the information dialog without destroying it, which is why the pointer may still be
    // used in the next line.
    info->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_FALSE(info->IsWindowVisible());
    // Alt is passed as a modifier flag; no key is held down, so the probe has to bring it to the
    // view itself.
    EXPECT_EQ(HostKey(VK_RETURN, KORVANT_KEY_ALT), S_OK);
    EXPECT_EQ(ZuCViewContextMenuItem::GetDialogWindow(), View(1));
    ASSERT_TRUE(IsOpen(ZuCViewContextMenuItem::GetDialog())) << "Alt+Enter opens the properties";
    ZuCViewContextMenuItem::ResetDialog(nullptr, FALSE);
    EXPECT_FALSE(ZuCViewContextMenuItem::IsDialogOpen());
}

// A dialog object whose window failed must be given up. Were it kept, the next command would find
// it and show nothing.
TEST_F(SceneWindowTest, AnInformationDialogWhoseWindowCouldNotBeMadeIsNotKept) {
    Open();
    ZuCOrbaneMainMenuHandler& handler = doc_->GetMenuHandler();
    {
        // Outside the component's module state the template is not found.
        AFX_MANAGE_STATE(HostModuleState());
        // The command still counts as handled, although no window came of it.
        EXPECT_TRUE(handler.OnCommand(ZuID_SCENE_INFORMATION));
    }
    EXPECT_EQ(handler.GetSceneInfoDialog(), nullptr);
    // The same command outside the block, now in the component's state, finds the template.
    EXPECT_TRUE(handler.OnCommand(ZuID_SCENE_INFORMATION));
    EXPECT_TRUE(IsOpen(handler.GetSceneInfoDialog())) << "the next command opens it";
}

namespace {
// Filled by a plain function that has no access to the test object; the test clears it before use
// because it outlives each test.
std::vector<DWORD> g_helpIds;
void RecordHelp(LPCTSTR, DWORD dwHelpId, CWnd*) {
    g_helpIds.push_back(dwHelpId);
}
} // namespace

TEST_F(SceneWindowTest, F1AndTheHelpButtonOfTheInformationDialogAskForItsHelp) {
    // SetServices gets a complete new set, so the collection and the path are given again along
    // with the help function. Open needs both.
    ZuCOrbaneDocServices services;
    services.GetCollection = Collection;
    services.GetSettingsPath = SettingsPath;
    services.ShowHelp = RecordHelp;
    ZuCOrbaneDoc::SetServices(services);
    g_helpIds.clear();
    Open();
    doc_->GetMenuHandler().OnCommand(ZuID_SCENE_INFORMATION);
    ZuCSceneInfoDlg* dialog = doc_->GetMenuHandler().GetSceneInfoDialog();
    ASSERT_TRUE(IsOpen(dialog));
    korvant::UiDriver::Instance().Help(dialog->m_hWnd);
    EXPECT_EQ(g_helpIds, std::vector<DWORD>{6224}) << "F1";
    // The Help button asks for the same topic as F1, so the list holds 6224 twice afterwards.
    dialog->SendMessage(WM_COMMAND, MAKEWPARAM(6563, BN_CLICKED), 0);
    EXPECT_EQ(g_helpIds, (std::vector<DWORD>{6224, 6224})) << "the Help button";
}

// Checks that the shares and not the pixels are what lasts. Columns of 200 and 600 come back after
// a wider window and after one with no size at all.
TEST_F(SceneWindowTest, ResizingKeepsTheSharesAndAMinimisedFrameLosesNone) {
    Open(true, 0.25, 0.5);
    EXPECT_EQ(Columns(), std::make_pair(200, 600));
    frame_->MoveWindow(0, 0, 1600, 600);
    // 1600 x 0.25 = 400 and 1600 x 0.75 = 1200; the height did not change, so the rows stay at
    // 300.
    EXPECT_EQ(Columns(), std::make_pair(400, 1200));
    EXPECT_EQ(Rows(), std::make_pair(300, 300));
    frame_->MoveWindow(0, 0, 800, 600);
    EXPECT_EQ(Columns(), std::make_pair(200, 600));
    // Minimised: the splitter shrinks to nothing; no share is lost or NaN.
    frame_->SendMessage(WM_SIZE, SIZE_MINIMIZED, 0);
    // A width and height of 0 take the plain path in OnSize, and in RecalcLayout a sum of 0
    // returns before the division.
    splitter_->MoveWindow(0, 0, 0, 0);
    double x = 0, y = 0;
    View(1)->GetSplitterPositions(x, y);
    // Exactly the stored share, so it was not worked out again from smaller, rounded pixels.
    EXPECT_DOUBLE_EQ(x, 0.25);
    EXPECT_DOUBLE_EQ(y, 0.5);
    frame_->MoveWindow(0, 0, 800, 601);
    // The columns follow from the kept share once more: 800 x 0.25 = 200.
    EXPECT_EQ(Columns(), std::make_pair(200, 600));
}

// Reads back the rectangles the splitter drew. The inside is 800 x 600 with four panes of 400 x
// 300, and each expected edge follows from these numbers.
TEST_F(SceneWindowTest, ARedFrameSurroundsTheActivePaneExceptInTheOneViewLayout) {
    Open(true, 0.5, 0.5);
    splitter_->SendMessage(WM_PAINT, 0, 0);
    auto drawn = korvant::DrawnRectangles(splitter_->m_hWnd);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].color, RGB(255, 0, 0));
    EXPECT_EQ(drawn[0].width, 3);
    // Pane 1 ends at 400 and 300, and the frame reaches 3 pixels further.
    EXPECT_EQ(drawn[0].rect.right, 403);
    EXPECT_EQ(drawn[0].rect.bottom, 303);
    korvant::DeliverInput(View(4)->m_hWnd, WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(scene_->GetObservers()->GetActiveView(), View(4));
    drawn = korvant::DrawnRectangles(splitter_->m_hWnd);
    ASSERT_EQ(drawn.size(), 1u) << "activating a view redraws the frame";
    // Pane 4 starts 8 pixels after the first column and row: 400 + 8 and 300 + 8. It ends 3 past
    // the inside, at 803 and 603.
    EXPECT_EQ(drawn[0].rect.left, 408);
    EXPECT_EQ(drawn[0].rect.top, 308);
    EXPECT_EQ(drawn[0].rect.right, 803);
    EXPECT_EQ(drawn[0].rect.bottom, 603);
    doc_->GetMenuHandler().OnCommand(ZuID_VIEW_ONE);
    // One view means the active one, here pane 4, so its row and column take everything and pane 1
    // is hidden.
    EXPECT_EQ(Size(View(4)), std::make_pair(800, 600));
    splitter_->SendMessage(WM_PAINT, 0, 0);
    // The pane has 800 x 600, above the limits of 790 and 590, so OnPaint returns before it draws.
    EXPECT_TRUE(korvant::DrawnRectangles(splitter_->m_hWnd).empty());
}

TEST_F(SceneWindowTest, TheRedFrameFollowsEachPaneAndIsNotDrawnForAnActiveSubWindow) {
    Open(true, 0.5, 0.5);
    const struct {
        int pane;
        // The four numbers are left, top, right and bottom. Panes on the left start at 0 and end
        // at 403, those on the right go from 408 to 803; the rows work alike with 303 and 308.
        RECT rect;
    } cases[] = {{1, {0, 0, 403, 303}},
                 {2, {408, 0, 803, 303}},
                 {3, {0, 308, 403, 603}},
                 {4, {408, 308, 803, 603}}};
    for (const auto& c : cases) {
        // The right button is used here and the left one in the test before, as either makes the
        // clicked view active.
        korvant::DeliverInput(View(c.pane)->m_hWnd, WM_RBUTTONDOWN, 0, 0);
        splitter_->SendMessage(WM_PAINT, 0, 0);
        const auto drawn = korvant::DrawnRectangles(splitter_->m_hWnd);
        ASSERT_EQ(drawn.size(), 1u) << c.pane;
        EXPECT_EQ(drawn[0].rect.left, c.rect.left) << c.pane;
        EXPECT_EQ(drawn[0].rect.top, c.rect.top) << c.pane;
        EXPECT_EQ(drawn[0].rect.right, c.rect.right) << c.pane;
        EXPECT_EQ(drawn[0].rect.bottom, c.rect.bottom) << c.pane;
    }
    ZuCSubView3D* sub = View(2)->AddSubView(10, 10, 100, 100);
    ASSERT_NE(sub, nullptr);
    // The sub-window as the active view, with its mouse input.
    scene_->GetMouseInputManager().SetActiveMouseInput(sub->GetMouseInput());
    scene_->GetObservers()->SetActiveView(sub);
    EXPECT_EQ(scene_->GetObservers()->GetActiveView(), sub);
    EXPECT_EQ(scene_->GetMouseInputManager().GetActiveMouseInput(), sub->GetMouseInput());
    splitter_->SendMessage(WM_PAINT, 0, 0);
    // A sub-window gives pane 5, for which OnPaint has no rectangle.
    EXPECT_TRUE(korvant::DrawnRectangles(splitter_->m_hWnd).empty());
    // The sub-window goes: the scene forgets it as its active view and input.
    View(2)->RemoveSubView(sub);
    // The destructor of the sub-window took it out of both records. Nothing steps in for it, so
    // the scene has no active view and no active input until the next click.
    EXPECT_EQ(scene_->GetObservers()->GetActiveView(), nullptr);
    EXPECT_EQ(scene_->GetMouseInputManager().GetActiveMouseInput(), nullptr);
}

// The minimum for a row or column is 100 pixels. The test goes just below it, then exactly to it,
// and the panes must come back because the shares were kept.
TEST_F(SceneWindowTest, ASmallViewDisablesItsKitWindow) {
    Open(true, 0.5, 0.5);
    EXPECT_TRUE(View(1)->IsKitWindowEnabled());
    // 198 x 0.5 = 99, one below the minimum.
    frame_->MoveWindow(0, 0, 198, 600); // columns of 99 pixels
    EXPECT_FALSE(View(1)->IsKitWindowEnabled()) << "below its minimum the column is hidden";
    EXPECT_TRUE(View(2)->IsKitWindowEnabled()) << "the other column takes the width";
    EXPECT_EQ(Columns(), std::make_pair(0, 198));
    // 200 x 0.5 = 100 meets the minimum, so both columns are shown again. This works because
    // sizing did not replace the shares by 0 and 1.
    frame_->MoveWindow(0, 0, 200, 600);
    EXPECT_TRUE(View(1)->IsKitWindowEnabled());
    EXPECT_TRUE(View(2)->IsKitWindowEnabled());
}

// Tiled vertically, panes 1 and 2 are shown; tiled horizontally, 1 and 3. The input must end in a
// visible pane, yet an input that is visible already must not be moved.
TEST_F(SceneWindowTest, TilingMovesTheMouseInputToPaneOneWhenTheActiveViewIsHidden) {
    Open(true, 0.5, 0.5);
    korvant::DeliverInput(View(4)->m_hWnd, WM_RBUTTONDOWN, 0, 0);
    ASSERT_EQ(scene_->GetMouseInputManager().GetActiveMouseInput(), View(4)->GetMouseInput());
    // The active pane 4 is hidden by this layout, so pane 1 takes over the mouse.
    doc_->GetMenuHandler().OnCommand(ZuID_VIEW_TILE_VERTICALLY);
    EXPECT_EQ(scene_->GetMouseInputManager().GetActiveMouseInput(), View(1)->GetMouseInput());
    korvant::DeliverInput(View(2)->m_hWnd, WM_LBUTTONDOWN, 0, 0);
    doc_->GetMenuHandler().OnCommand(ZuID_VIEW_TILE_VERTICALLY);
    EXPECT_EQ(scene_->GetMouseInputManager().GetActiveMouseInput(), View(2)->GetMouseInput())
        << "pane 2 is shown when tiled vertically";
    doc_->GetMenuHandler().OnCommand(ZuID_VIEW_TILE_HORIZONTALLY);
    // Pane 2 is still the active one, and it is hidden when the views are tiled horizontally.
    EXPECT_EQ(scene_->GetMouseInputManager().GetActiveMouseInput(), View(1)->GetMouseInput());
}

// The same two mouse messages are sent twice, with the observer dialog open and closed. The first
// time they must have no effect; the second time the click activates pane 3 and the double click
// gives it the whole window.
TEST_F(SceneWindowTest, ClicksWhileAnObserverDialogIsOpenChangeNothing) {
    Open(true, 0.5, 0.5);
    ZuCObserver3D* camera = scene_->GetObservers()->AddObserver(_T("Camera"), TRUE, TRUE);
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(camera->GetNavigatorItem(), nullptr);
    // The observer stores its entry as a base type, so the cast is needed to reach the target that
    // opens the dialog.
    static_cast<ZuCObserverNavigatorItem*>(camera->GetNavigatorItem())->GetTarget()->OnProperties();
    ASSERT_TRUE(scene_->IsObserverDialogOpen());
    korvant::DeliverInput(View(3)->m_hWnd, WM_LBUTTONDOWN, 0, 0);
    korvant::DeliverInput(View(3)->m_hWnd, WM_LBUTTONDBLCLK, 0, 0);
    EXPECT_EQ(scene_->GetObservers()->GetActiveView(), View(1));
    // Still a quarter of the window, so the double click changed no layout.
    EXPECT_EQ(Size(View(3)), std::make_pair(400, 300));
    ZuCObserverContextMenuItem::CloseDialog();
    korvant::DeliverInput(View(3)->m_hWnd, WM_LBUTTONDOWN, 0, 0);
    korvant::DeliverInput(View(3)->m_hWnd, WM_LBUTTONDBLCLK, 0, 0);
    EXPECT_EQ(scene_->GetObservers()->GetActiveView(), View(3));
    EXPECT_EQ(Size(View(3)), std::make_pair(800, 600));
}

// Two views show the old observer and two show the new one already. After the call all four must
// show the new one, which covers both the views to switch and those to leave.
TEST_F(SceneWindowTest, ReplacingAnObserverSwitchesTheViewsThatShowIt) {
    Open(true, 0.5, 0.5);
    ZuCObserver3D* free1 = scene_->GetObservers()->GetFreeObserver1();
    ZuCObserver3D* free2 = scene_->GetObservers()->GetFreeObserver2();
    View(2)->AssignObserver(_T("Free2"));
    View(3)->AssignObserver(_T("Free2"));
    ASSERT_EQ(View(1)->GetObserver(), free1);
    ASSERT_EQ(View(4)->GetObserver(), free1);
    ZuCSplitterEx::ReplaceObserver(doc_, free1, free2);
    for (int pane = 1; pane <= 4; ++pane)
        EXPECT_EQ(View(pane)->GetObserver(), free2) << pane;
    // The observer is held in three places: the view, its kit window and its mouse input. All of
    // them have to follow, or the picture and the navigation would use different cameras.
    EXPECT_EQ(WTwindow_getviewpoint(View(1)->GetKitWindow()), free2->GetViewpoint());
    EXPECT_EQ(View(1)->GetMouseInput()->GetViewpoint(), free2->GetViewpoint());
    // The active view's input drives the new observer's viewpoint.
    EXPECT_TRUE(ZuIsMouseLinked(free2->GetViewpoint()));
    // The link moved and was not just added, otherwise one drag would drive two viewpoints.
    EXPECT_FALSE(ZuIsMouseLinked(free1->GetViewpoint()));
    View(1)->AssignObserver(_T("NoSuchObserver"));
    // A name that no observer has leaves the view as it was.
    EXPECT_EQ(View(1)->GetObserver(), free2);
}

// Gives pane 2 a value in each setting, saves, changes angle, observer and shares, and loads the
// file again. The written text is checked as well, so reading and writing cannot agree on a wrong
// form.
TEST_F(SceneWindowTest, ViewSettingsRoundTripInTheSceneSettingsFile) {
    Open(true, 0.5, 0.5);
    View(2)->AssignObserver(_T("Free2"));
    View(2)->SetViewAngle(0.6f);
    View(2)->SetFrontClippingPlane(0.5f);
    View(2)->SetBackClippingPlane(500.0f);
    View(2)->SetName(_T("Side"));
    ASSERT_EQ(scene_->SaveSettings(CString(g_settingsPath.c_str())), 0);
    std::ifstream in(g_settingsPath);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // Numbers are written with six decimals, which is why the values read back are compared with a
    // tolerance.
    EXPECT_NE(text.find("SplitterPosX=0.500000"), std::string::npos) << text;
    EXPECT_NE(text.find("[3DVIEW_2]"), std::string::npos) << text;
    EXPECT_NE(text.find("Name=Side"), std::string::npos);
    EXPECT_NE(text.find("AssignedObserver=Free2"), std::string::npos);
    EXPECT_NE(text.find("ViewAngle=0.600000"), std::string::npos);
    // The values now differ from the file, so loading has to do something for the checks below to
    // pass.
    View(2)->SetViewAngle(1.0f);
    View(2)->AssignObserver(_T("Free1"));
    View(1)->SetSplitterPositions(1.0, 1.0);
    scene_->LoadSettings(CString(g_settingsPath.c_str()));
    EXPECT_NEAR(View(2)->GetViewAngle(), 0.6f, 1e-6);
    EXPECT_NEAR(View(2)->GetFrontClippingPlane(), 0.5f, 1e-6);
    EXPECT_NEAR(View(2)->GetBackClippingPlane(), 500.0f, 1e-3);
    EXPECT_EQ(View(2)->GetObserver(), scene_->GetObservers()->GetFreeObserver2());
    EXPECT_EQ(std::string(CStringA(View(2)->GetName())), "Side");
    double x = 0, y = 0;
    View(1)->GetSplitterPositions(x, y);
    EXPECT_DOUBLE_EQ(x, 0.5);
    // The view settings now equal those in the file, so there is nothing new to save.
    EXPECT_FALSE(doc_->GetSceneModified());
}

// Writes a settings file with a share above 1, one below 0, words in place of numbers and an
// observer that does not exist. Each value has its own rule for what happens then.
TEST_F(SceneWindowTest, BadViewValuesKeepTheObserverGiveAngleZeroAndClampShares) {
    Open(true, 0.5, 0.5);
    const std::string path = (dir_ / "bad.esd").string();
    std::ofstream(path) << "[Scene Settings]\nSplitterPosX=7.5\nSplitterPosY=-3\n\n"
                        << "[3DVIEW_1]\nViewAngle=wide\nFrontClippingPlane=near\n"
                        << "AssignedObserver=Ghost\n";
    ZuCIniAccessObject file;
    ASSERT_EQ(file.Open(CString(path.c_str())), 0);
    // Any angle other than 0 will do here; it shows that the 0 found later came from the file.
    View(1)->SetViewAngle(0.5f);
    View(1)->LoadSettings(_T("3DVIEW_1"), &file);
    EXPECT_EQ(View(1)->GetObserver(), scene_->GetObservers()->GetFreeObserver1())
        << "an unknown observer keeps the view's";
    // "wide" reads as the angle 0 (the window then draws its background only).
    EXPECT_EQ(View(1)->GetViewAngle(), 0.0f);
    // A near plane of 0 is refused by the kit window: it keeps its plane.
    EXPECT_FLOAT_EQ(View(1)->GetFrontClippingPlane(), 0.01f);
    View(1)->LoadSceneSettings(&file);
    double x = 0, y = 0;
    View(1)->GetSplitterPositions(x, y);
    // 7.5 is cut to 1 and -3 to 0, both exact, so no tolerance is needed.
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(y, 0.0);
    EXPECT_EQ(View(1)->LoadSettings(CString(), &file), -1);
    // Saving without a file object returns 0, the value a successful save gives too.
    EXPECT_EQ(View(1)->SaveSettings(_T("3DVIEW_1"), nullptr), 0);
}

// Looks at the enabled state of the commands first, then follows check marks through real
// commands. The scene is open and a view is active, so the commands of the scene are enabled while
// the three of the host are not.
TEST_F(SceneWindowTest, CommandAndUpdateTable) {
    Open();
    ZuCOrbaneMainMenuHandler& handler = doc_->GetMenuHandler();
    ZuTCommandState state;
    const struct {
        UINT id;
        BOOL enabled;
    } enabled[] = {{ZuID_VIEW_ONE, TRUE},           {ZuID_VIEW_FOUR, TRUE},
                   {ZuID_RENDER_MIXED, TRUE},       {ZuID_SCENE_FOG, TRUE},
                   {ZuID_SCENE_FORCE_VALUES, TRUE}, {ZuID_SCENE_DEFAULT_OBSERVERS, TRUE},
                   {ZuID_SCENE_INFORMATION, TRUE},  {ZuID_VIEW_PROPERTIES, TRUE},
                   {ZuID_HOST_CLOSE, FALSE},        {ZuID_HOST_SAVE, FALSE},
                   {ZuID_HOST_SAVE_AS, FALSE}};
    for (const auto& c : enabled) {
        // The result tells whether the handler knows the command at all. Close and save are known
        // and disabled, which differs from the unknown number tested below.
        ASSERT_TRUE(handler.OnUpdateCommand(c.id, state)) << c.id;
        EXPECT_EQ(state.bEnabled, c.enabled) << c.id;
    }
    EXPECT_FALSE(handler.OnUpdateCommand(12345, state));
    // Mixed, then wire: each body keeps its own mode, then all are wire.
    handler.OnCommand(ZuID_RENDER_MIXED);
    handler.OnUpdateCommand(ZuID_RENDER_MIXED, state);
    EXPECT_EQ(state.nCheck, 1);
    handler.OnCommand(ZuID_RENDER_WIRE);
    handler.OnUpdateCommand(ZuID_RENDER_MIXED, state);
    // The render modes exclude each other: choosing wire takes the mark from mixed.
    EXPECT_EQ(state.nCheck, 0);
    handler.OnUpdateCommand(ZuID_RENDER_WIRE, state);
    EXPECT_EQ(state.nCheck, 1);
    EXPECT_EQ(scene_->GetGlobalRenderMode(), 3);
    const BOOL fog = scene_->GetAtmospherics()->IsFogEnabled();
    handler.OnCommand(ZuID_SCENE_FOG);
    handler.OnUpdateCommand(ZuID_SCENE_FOG, state);
    // The mark must be the opposite of the state before the command, whichever that was.
    EXPECT_EQ(state.nCheck, fog ? 0 : 1);
    // The properties entry is disabled while the dialog is open.
    handler.OnCommand(ZuID_VIEW_PROPERTIES);
    EXPECT_EQ(ZuCViewContextMenuItem::GetDialogWindow(), View(1));
    handler.OnUpdateCommand(ZuID_VIEW_PROPERTIES, state);
    EXPECT_FALSE(state.bEnabled);
    ZuCViewContextMenuItem::ResetDialog(nullptr, FALSE);
}

// The document is made directly and not through the template, so no frame was activated for its
// handler. A second handler has no document at all. Both must accept commands without effect.
TEST_F(SceneWindowTest, LayoutsDoNothingBeforeAFrameWasActivated) {
    ZuCOrbaneDoc* doc = new ZuCOrbaneDoc;
    {
        // The blocks end the handlers before the document is closed, because a handler keeps a
        // pointer to it.
        ZuCOrbaneMainMenuHandler handler(doc);
        ZuTCommandState state;
        handler.OnUpdateCommand(ZuID_VIEW_PROPERTIES, state);
        EXPECT_FALSE(state.bEnabled);
        for (UINT id : {ZuID_VIEW_ONE, ZuID_VIEW_TILE_HORIZONTALLY, ZuID_VIEW_TILE_VERTICALLY,
                        ZuID_VIEW_FOUR, ZuID_VIEW_PROPERTIES})
            EXPECT_TRUE(handler.OnCommand(id));
        EXPECT_FALSE(ZuCViewContextMenuItem::IsDialogOpen());
    }
    {
        ZuCOrbaneMainMenuHandler handler(nullptr);
        ZuTCommandState state;
        handler.OnUpdateCommand(ZuID_RENDER_WIRE, state);
        EXPECT_FALSE(state.bEnabled);
        EXPECT_TRUE(handler.OnCommand(ZuID_RENDER_WIRE)); // without a scene: nothing
        EXPECT_TRUE(handler.OnCommand(ZuID_SCENE_INFORMATION));
        EXPECT_EQ(handler.GetSceneInfoDialog(), nullptr);
    }
    // In the class library closing deletes a document of its own accord, so there is no delete
    // here.
    doc->OnCloseDocument();
}

// Tilts the camera by 1.1 rad about a slanted axis, aligns it and looks at where its own y axis
// points. The odd start makes sure that no component is right by chance.
TEST_F(SceneWindowTest, AlignTurnsTheActiveObserversYAxisDown) {
    Open();
    ZuCObserver3D* observer = View(1)->GetObserver();
    ASSERT_NE(observer, nullptr);
    WTq q;
    const WTp3 axis = {0.3f, 0.5f, 0.8f};
    WTp3 unit;
    // The axis has the length sqrt(0.98), about 0.99, and is divided by it because the rotation is
    // built from a unit axis.
    const float n = std::sqrt(0.09f + 0.25f + 0.64f);
    for (int i = 0; i < 3; ++i)
        unit[i] = axis[i] / n;
    WTq_fromaxis(q, unit, 1.1f);
    WTviewpoint_setorientation(observer->GetViewpoint(), q);
    doc_->GetMenuHandler().OnCommand(ZuID_SCENE_ALIGN_OBSERVER);
    WTviewpoint_getorientation(observer->GetViewpoint(), q);
    const WTp3 up = {0, 1, 0};
    WTp3 y;
    // The world vector (0, 1, 0) turned by the orientation gives the camera's y axis. The expected
    // result is (0, 0, -1), so down means -z here.
    WTp3_rotate(up, q, y);
    EXPECT_NEAR(y[0], 0.0f, 1e-5);
    EXPECT_NEAR(y[1], 0.0f, 1e-5);
    EXPECT_NEAR(y[2], -1.0f, 1e-5);
}

// Compares the text of the dialog as a whole. With four equal views all of them are listed; with
// one view the hidden panes are disabled and must be missing.
TEST_F(SceneWindowTest, SceneInformationListsEnabledViewsAndUpdatesWithoutDuplicates) {
    Open(true, 0.5, 0.5);
    doc_->GetMenuHandler().OnCommand(ZuID_SCENE_INFORMATION);
    ZuCSceneInfoDlg* dialog = doc_->GetMenuHandler().GetSceneInfoDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->IsWindowVisible());
    const std::string first = CStringA(dialog->GetText()).GetString();
    EXPECT_NE(first.find("Total number of polygons in the scene: "), std::string::npos) << first;
    EXPECT_NE(first.find("Used texture memory: 0.000000 MB"), std::string::npos);
    EXPECT_NE(first.find("View Top Left:\n  Number of visible polygons: 0\n"), std::string::npos);
    EXPECT_NE(first.find("View Bottom Right:"), std::string::npos);
    EXPECT_NE(first.find("Total number of visible polygons from all views: 0"), std::string::npos);
    // Pressed twice: an update that appended its lines would make the text longer each time.
    dialog->SendMessage(WM_COMMAND, MAKEWPARAM(6504, BN_CLICKED), 0);
    dialog->SendMessage(WM_COMMAND, MAKEWPARAM(6504, BN_CLICKED), 0);
    EXPECT_EQ(std::string(CStringA(dialog->GetText()).GetString()), first);
    // Disabled views are left out.
    doc_->GetMenuHandler().OnCommand(ZuID_VIEW_ONE);
    dialog->UpdateText();
    const std::string one = CStringA(dialog->GetText()).GetString();
    EXPECT_NE(one.find("View Top Left:"), std::string::npos);
    EXPECT_EQ(one.find("View Top Right:"), std::string::npos) << one;
    doc_->GetMenuHandler().OnCommand(ZuID_SCENE_INFORMATION);
    EXPECT_EQ(doc_->GetMenuHandler().GetSceneInfoDialog(), dialog) << "the same dialog again";
}

// The layout rules are checked by growing the dialog 50 pixels wider and 30 higher and comparing
// each control before and after.
TEST_F(SceneWindowTest, TheInformationDialogCarriesItsIconAndFollowsItsSize) {
    Open();
    doc_->GetMenuHandler().OnCommand(ZuID_SCENE_INFORMATION);
    ZuCSceneInfoDlg* dialog = doc_->GetMenuHandler().GetSceneInfoDialog();
    ASSERT_NE(dialog, nullptr);
    // WM_SETICON returns the icon it replaces. Setting 0 therefore reads the old icon and removes
    // it, and the next line puts one back.
    EXPECT_NE(dialog->SendMessage(WM_SETICON, ICON_SMALL, 0), 0) << "the small icon was set";
    dialog->SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(ZuLoadDialogIcon(6200)));
    EXPECT_TRUE(dialog->IsSizingAllowed(TRUE));
    EXPECT_TRUE(dialog->IsSizingAllowed(FALSE));
    auto rect = [&](int id) {
        return korvant::DescribeWindow(dialog->GetDlgItem(id)->m_hWnd).rect;
    };
    // Measured before the resize; 1 is the OK button, 6291 the text and 6563 the Help button.
    const RECT ok = rect(1), text = rect(6291), help = rect(6563);
    CRect client;
    dialog->GetClientRect(client);
    dialog->MoveWindow(0, 0, client.Width() + 50, client.Height() + 30);
    const RECT ok2 = rect(1), text2 = rect(6291), help2 = rect(6563);
    EXPECT_EQ(ok2.left, ok.left + 50) << "the buttons keep their distance to the right edge";
    // The buttons move sideways with the right edge but not down with the bottom one.
    EXPECT_EQ(ok2.top, ok.top);
    EXPECT_EQ(help2.right, help.right + 50);
    EXPECT_EQ(text2.left, text.left) << "the text grows with the dialog";
    EXPECT_EQ(text2.right, text.right + 50);
    // The text keeps its top left corner and takes up all the growth: 50 to the right and 30
    // downwards.
    EXPECT_EQ(text2.bottom, text.bottom + 30);
}

// Three parts: the view's own context menu, the rule for answers to a popup, and a command sent to
// a view.
TEST_F(SceneWindowTest, TheContextMenuIsTrackedAndAChosenCommandReachesTheMenuHandler) {
    Open();
    // The list of popups is kept outside the test, so the growth is checked and not the total.
    const size_t before = korvant::TrackedPopups().size();
    // Both coordinates are -1, the form this message has when the menu is asked for by keyboard
    // and not by a click.
    View(1)->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(View(1)->m_hWnd),
                         MAKELPARAM(0xFFFF, 0xFFFF));
    ASSERT_EQ(korvant::TrackedPopups().size(), before + 1);
    // The view entry's menu: its properties and the selectable observers.
    const std::vector<std::string> entries = korvant::TrackedPopups().back();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front(), "&Properties");
    EXPECT_NE(std::find(entries.begin(), entries.end(), "Free1"), entries.end());
    // A popup answers only a command it offers.
    CMenu menu;
    menu.CreateMenu();
    menu.AppendMenu(MF_STRING, ZuID_RENDER_WIRE, _T("&Wire"));
    menu.AppendMenu(MF_STRING | MF_GRAYED, ZuID_RENDER_FLAT, _T("F&lat"));
    korvant::QueuePopupAnswer(ZuID_RENDER_FLAT);
    // The grayed entry is in the menu but cannot be chosen, so the queued answer gives 0.
    EXPECT_EQ(korvant::TrackPopupMenu(&menu, TPM_RETURNCMD, 0, 0, nullptr), 0u);
    korvant::QueuePopupAnswer(ZuID_RENDER_WIRE);
    EXPECT_EQ(korvant::TrackPopupMenu(&menu, TPM_RETURNCMD, 0, 0, nullptr), UINT(ZuID_RENDER_WIRE));
    // A command posted to a view goes to the document's menu handler.
    View(2)->SendMessage(WM_COMMAND, ZuID_RENDER_WIRE, 0);
    // The command went to pane 2, but the render mode is one value for the whole scene.
    EXPECT_EQ(scene_->GetGlobalRenderMode(), 3);
}

// The host's frame routes the class library's menu updates to the view that
// has the focus: the update request reaches the scene menu's update handler
// through its CCmdUI, a handler query answers, and neither runs a command;
// a real command through the view still runs.
TEST_F(SceneWindowTest, UpdatesAndHandlerQueriesThroughAViewRunNoCommand) {
    Open();
    ZuCOrbaneView* view = View(1);
    view->SetFocus();
    // Mode 1 is the textured one, so among the render entries that one alone is expected to be
    // checked.
    scene_->SetGlobalRenderMode(1, FALSE);
    const BOOL fog = scene_->GetAtmospherics()->IsFogEnabled();
    const BOOL force = scene_->AreForceLabelsEnabled();
    doc_->SetSceneModified(FALSE);
    const struct {
        UINT id;
        bool enabled;
        bool checked;
    } entries[] = {{ZuID_SCENE_FOG, true, fog != FALSE},
                   {ZuID_RENDER_GOURAUD, true, false},
                   {ZuID_RENDER_TEXTURED, true, true},
                   {ZuID_RENDER_WIRE, true, false},
                   {ZuID_SCENE_FORCE_VALUES, true, force != FALSE},
                   {ZuID_HOST_CLOSE, false, false},
                   {ZuID_SCENE_DEFAULT_OBSERVERS, true, false}};
    CMenu menu;
    menu.CreateMenu();
    // Each entry starts grayed and with the opposite of its expected check mark. An update that
    // did nothing would therefore fail for every entry.
    for (const auto& e : entries)
        menu.AppendMenu(MF_STRING | MF_GRAYED | (e.checked ? MF_UNCHECKED : MF_CHECKED), e.id,
                        _T("entry"));
    for (UINT index = 0; index < std::size(entries); ++index) {
        CCmdUI update;
        update.m_pMenu = &menu;
        update.m_nIndex = index;
        // The index and the number of entries tell the update object which entry of the menu it
        // stands for; the command is then found by its id.
        update.m_nIndexMax = static_cast<UINT>(std::size(entries));
        update.m_nID = entries[index].id;
        // TRUE asks for a command without a handler to be disabled. The entry for closing is
        // disabled by its own handler, as the query below shows that it has one.
        update.DoUpdate(view, TRUE);
        const UINT state = menu.GetMenuState(index, MF_BYPOSITION);
        EXPECT_EQ((state & MF_GRAYED) == 0, entries[index].enabled) << entries[index].id;
        EXPECT_EQ((state & MF_CHECKED) != 0, entries[index].checked) << entries[index].id;
    }
    for (const auto& e : entries) {
        // With this structure given, the class library asks who would handle the command and does
        // not carry it out.
        AFX_CMDHANDLERINFO info{nullptr};
        EXPECT_TRUE(view->OnCmdMsg(e.id, CN_COMMAND, nullptr, &info)) << e.id;
        // The view itself is not the target: it passes the request on to the handler of its
        // document.
        EXPECT_EQ(info.pTarget, &doc_->GetMenuHandler()) << e.id;
    }
    EXPECT_EQ(scene_->GetAtmospherics()->IsFogEnabled(), fog);
    EXPECT_EQ(scene_->GetGlobalRenderMode(), 1);
    EXPECT_EQ(scene_->AreForceLabelsEnabled(), force);
    // The flag was cleared above, so neither the seven updates nor the seven queries changed a
    // setting.
    EXPECT_FALSE(doc_->GetSceneModified());
    view->SendMessage(WM_COMMAND, ZuID_SCENE_FOG, 0);
    // The same route with a real command does change the fog, so the checks before it did not pass
    // merely because the route was dead.
    EXPECT_NE(scene_->GetAtmospherics()->IsFogEnabled(), fog);
}

// The message is sent without destroying the view object, so its answers after the loss of the kit
// window can be checked.
TEST_F(SceneWindowTest, AViewThatGoesForgetsItsKitWindow) {
    Open();
    ZuCOrbaneView* view = View(2);
    ASSERT_NE(view->GetKitWindow(), nullptr);
    view->SendMessage(WM_DESTROY, 0, 0);
    EXPECT_EQ(view->GetKitWindow(), nullptr);
    EXPECT_FALSE(view->IsKitWindowReady());
    view->SetViewAngle(0.3f); // no window to reach
    // The angle lives in the kit window and not in the view. Without that window the setter has
    // nowhere to store 0.3 and the getter answers 0.
    EXPECT_EQ(view->GetViewAngle(), 0.0f);
    EXPECT_EQ(std::string(CStringA(view->GetProjection())), "NULL");
}

// Opening a scene is enough to create the holder. The display value 512 and option 10 are the ones
// its GetInstance passes to the toolkit.
TEST_F(SceneWindowTest, TheUniverseHolderMakesTheUniverseAndTheNavigatingMouseSensor) {
    Open();
    ASSERT_TRUE(ZuCWTKUniverse::Exists());
    EXPECT_EQ(WTuniverse_getdisplayconfig(), 512);
    EXPECT_FALSE(WTuniverse_getoption(10));
    EXPECT_NE(WTinit_gethinstance(), nullptr);
    WTsensor* mouse = ZuCWTKUniverse::GetInstance()->GetMouseSensor();
    ASSERT_NE(mouse, nullptr);
    EXPECT_EQ(WTsensor_getupdatefn(mouse), &ZuMouseNavigationUpdate)
        << "every new observer installs the navigation";
    // Pane 1 is active after Open, so the sensor is linked to the viewpoint its observer has.
    EXPECT_TRUE(ZuIsMouseLinked(View(1)->GetObserver()->GetViewpoint()));
}

// Checks how a view and its kit window are tied together, then the settings that pass through to
// the kit.
TEST_F(SceneWindowTest, ViewsDrawIntoTheirWindowsWithTheKitsProjectionAndClipping) {
    Open(true, 0.5, 0.5);
    WTwindow* window = View(2)->GetKitWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(WTwindow_gethwnd(window), View(2)->m_hWnd);
    // The stored address is that of the whole view object. A view has several base classes, so a
    // pointer to one of them could have another value.
    EXPECT_EQ(WTwindow_getdata(window), static_cast<void*>(View(2)));
    EXPECT_EQ(WTwindow_getrootnode(window), scene_->GetRootNode());
    int w = 0, h = 0;
    WTwindow_getsize(window, &w, &h);
    // The kit window fills its pane: 800 x 0.5 by 600 x 0.5.
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(400, 300));
    EXPECT_FLOAT_EQ(View(2)->GetFrontClippingPlane(), 0.01f);
    EXPECT_FLOAT_EQ(View(2)->GetBackClippingPlane(), 10000.0f);
    EXPECT_EQ(std::string(CStringA(View(2)->GetProjection())), "Symmetric");
    View(2)->SetProjection(_T("Orthographic"));
    EXPECT_EQ(WTwindow_getprojection(window), WTPROJECTION_ORTHOGRAPHIC);
    doc_->SetSceneModified(FALSE);
    // Names are compared with regard to case, so this one is unknown and the projection set before
    // it stays.
    View(2)->SetProjection(_T("symmetric"));
    EXPECT_EQ(std::string(CStringA(View(2)->GetProjection())), "Orthographic");
    EXPECT_TRUE(doc_->GetSceneModified()) << "an unknown name still marks the settings";
    // A front plane beyond the back one is kept (the dialog edits them one at a time).
    View(2)->SetFrontClippingPlane(20000.0f);
    EXPECT_FLOAT_EQ(View(2)->GetFrontClippingPlane(), 20000.0f);
}

// A quad of 6 x 6 at z = 5, filling the picture of a camera at the origin
// looking along +z.
void AddQuad(WTnode* parent) {
    // Seen from the origin the quad reaches 3 to each side at a distance of 5, about 31 degrees
    // from the axis.
    WTgeometry* g = WTgeometry_new();
    const WTp3 corners[] = {{-3, -3, 5}, {3, -3, 5}, {3, 3, 5}, {-3, 3, 5}};
    for (const auto& c : corners)
        WTgeometry_addvertex(g, c);
    const int quad[] = {0, 1, 2, 3};
    WTgeometry_addpoly(g, quad, 4, 0);
    WTgeometrynode_new(parent, g);
}

// Puts the camera at the origin and turns it about the y axis only. A yaw of 0 looks along +z
// towards the quad, half a turn looks away from it.
void PlaceCamera(WTviewpoint* vp, float yaw) {
    const WTp3 origin = {0, 0, 0};
    const WTp3 yAxis = {0, 1, 0};
    WTq q;
    WTq_fromaxis(q, yAxis, yaw);
    WTviewpoint_setposition(vp, origin);
    WTviewpoint_setorientation(vp, q);
}

float AngleAboutY(WTviewpoint* vp) {
    WTq q;
    WTviewpoint_getorientation(vp, q);
    // For a turn about y alone q[1] is the sine and q[3] the cosine of half the angle, so doubling
    // the arc tangent gives the angle with its sign.
    return 2.0f * std::atan2(q[1], q[3]);
}

// Feeds the mouse and runs the universe one frame at a time. The motion per frame depends on the
// distance from the point where the button went down, not on how far the mouse moved since the
// last frame.
TEST_F(SceneWindowTest, AScriptedDragFliesTheActiveViewsCameraFromTheAnchor) {
    Open(true, 0.5, 0.5);
    WTsensor* mouse = ZuCWTKUniverse::GetInstance()->GetMouseSensor();
    WTsensor_setsensitivity(mouse, 0.5f); // the component's default setting 5
    // Pane 3 becomes the active view and then gets its own observer. Its camera is thus a
    // different one from that of pane 1, which must stay where it is.
    korvant::DeliverInput(View(3)->m_hWnd, WM_LBUTTONDOWN, 0, 0);
    ZuCObserver3D* camera = scene_->GetObservers()->GetFreeObserver2();
    ASSERT_NE(camera, nullptr);
    View(3)->AssignObserver(_T("Free2"));
    WTviewpoint* vp = camera->GetViewpoint();
    WTviewpoint* other = View(1)->GetObserver()->GetViewpoint();
    PlaceCamera(vp, 0);
    PlaceCamera(other, 0);
    // One call is one frame: the position and the buttons are fed first, then the universe runs
    // once and moves the linked camera.
    auto frame = [](float x, float y, int buttons) {
        WTmouse_feed(x, y, buttons);
        WTuniverse_go1();
    };
    frame(100, 100, WTMOUSE_LEFTBUTTON); // pressed: the anchor, no motion
    EXPECT_NEAR(AngleAboutY(vp), 0.0f, 1e-7);
    frame(200, 100, WTMOUSE_LEFTBUTTON);
    EXPECT_NEAR(AngleAboutY(vp), 0.0218165f, 1e-5) << "100 pixels right turn 0.0218 rad a frame";
    frame(200, 100, WTMOUSE_LEFTBUTTON);
    // The mouse did not move, but it is still 100 pixels from the anchor, so the camera turns by
    // the same amount again.
    EXPECT_NEAR(AngleAboutY(vp), 2 * 0.0218165f, 1e-5);
    frame(200, 100, WTMOUSE_LEFTBUTTON | WTMOUSE_RIGHTBUTTON); // the right button stops
    // Unchanged since the last check: while the right button is held the camera rests.
    EXPECT_NEAR(AngleAboutY(vp), 2 * 0.0218165f, 1e-5);
    frame(200, 100, 0);
    PlaceCamera(vp, 0);
    frame(300, 300, WTMOUSE_LEFTBUTTON); // a new anchor far away: no jump
    WTp3 p;
    WTviewpoint_getposition(vp, p);
    // Counted from the old anchor at 100, 100 this would have been 200 pixels each way. The
    // release in between makes 300, 300 the new anchor.
    EXPECT_EQ(p[2], 0.0f);
    EXPECT_NEAR(AngleAboutY(vp), 0.0f, 1e-7);
    frame(300, 400, WTMOUSE_LEFTBUTTON);
    WTviewpoint_getposition(vp, p);
    EXPECT_NEAR(p[2], -0.25f, 1e-5) << "100 pixels down move -0.25 along z a frame";
    // Shift pans without turning; Tab turns without moving.
    PlaceCamera(vp, 0);
    korvant::SetKeyState(VK_LSHIFT, true);
    // 100 pixels from the anchor in both directions. With Shift they become a shift along x and y
    // of 0.025 each, a tenth of the 0.25 that a forward move makes for the same distance.
    frame(400, 400, WTMOUSE_LEFTBUTTON);
    korvant::SetKeyState(VK_LSHIFT, false);
    WTviewpoint_getposition(vp, p);
    EXPECT_NEAR(p[0], 0.025f, 1e-5);
    EXPECT_NEAR(p[1], 0.025f, 1e-5);
    EXPECT_EQ(p[2], 0.0f);
    EXPECT_NEAR(AngleAboutY(vp), 0.0f, 1e-7);
    PlaceCamera(vp, 0);
    korvant::SetKeyState(VK_TAB, true);
    // Now just dx = 100 is left and dy is 0. With Tab the turn has the same size as before, but
    // about another axis.
    frame(400, 300, WTMOUSE_LEFTBUTTON);
    korvant::SetKeyState(VK_TAB, false);
    WTviewpoint_getposition(vp, p);
    EXPECT_EQ(p[0], 0.0f);
    EXPECT_EQ(p[2], 0.0f);
    WTq q;
    WTviewpoint_getorientation(vp, q);
    EXPECT_NEAR(2 * std::atan2(q[2], q[3]), 0.0218165f, 1e-5) << "about z by dx";
    frame(400, 300, 0);
    // Only the active view's camera moved.
    WTviewpoint_getposition(other, p);
    EXPECT_EQ(p[2], 0.0f);
    EXPECT_NEAR(AngleAboutY(other), 0.0f, 1e-7);
}

// The view has 400 x 300 pixels. The sub-window is placed at a quarter and ends at three quarters,
// which gives whole percentages in both directions.
TEST_F(SceneWindowTest, SubWindowGeometryInPercentOfItsView) {
    Open(true, 0.5, 0.5); // views of 400 x 300
    ZuCViewContextMenuItem::ResetDialog(nullptr, FALSE);
    ZuCSubView3D* sub = View(1)->AddSubView(100, 75, 200, 150);
    ASSERT_NE(sub, nullptr);
    // Position 5 and type 1 tell a sub-window from the four panes; the splitter relies on the type
    // for that.
    EXPECT_EQ(sub->GetViewPosition(), 5);
    EXPECT_EQ(sub->GetViewType(), 1);
    EXPECT_EQ(sub->GetOwnerView(), View(1));
    EXPECT_EQ(sub->GetObserver(), scene_->GetObservers()->GetFreeObserver1());
    EXPECT_EQ(WTwindow_getviewpoint(sub->GetKitWindow()), sub->GetObserver()->GetViewpoint());
    EXPECT_EQ(WTwindow_getparent(sub->GetKitWindow()), View(1)->GetKitWindow());
    EXPECT_EQ(WTwindow_getrootnode(sub->GetKitWindow()), scene_->GetRootNode());
    EXPECT_FLOAT_EQ(sub->GetFrontClippingPlane(), 0.01f);
    EXPECT_FLOAT_EQ(sub->GetBackClippingPlane(), 5000.0f);
    EXPECT_TRUE(sub->GetNavigatorItem()->IsInTree());
    ASSERT_TRUE(sub->GetNavigatorItem()->IsDialogOpen()) << "its entry opens the dialog";
    EXPECT_EQ(sub->GetNavigatorItem()->GetDialog()->GetWindow(), sub);
    EXPECT_EQ(std::string(CStringA(sub->GetName())), "Sub0");
    // 100 / 400 and 75 / 300 are both 25 percent; the far edges, 300 / 400 and 225 / 300, are both
    // 75.
    EXPECT_EQ(sub->GetLeftPercent(), 25);
    EXPECT_EQ(sub->GetTopPercent(), 25);
    EXPECT_EQ(sub->GetRightPercent(), 75);
    EXPECT_EQ(sub->GetBottomPercent(), 75);
    doc_->SetSceneModified(FALSE);
    sub->SetLeftPercent(50);
    int x = 0, y = 0, w = 0, h = 0;
    WTwindow_getrect(sub->GetKitWindow(), &x, &y, &w, &h);
    // 50 percent of 400 is 200, and the width shrinks from 200 to 100 so that the right edge stays
    // at 300.
    EXPECT_EQ(x, 200);
    EXPECT_EQ(x + w, 300) << "the right edge stays";
    EXPECT_TRUE(doc_->GetSceneModified());
    // The rows build on each other, each starting from the rectangle the row before it left, so
    // their order matters. The numbers are x, y, width and height.
    const struct {
        void (ZuCSubView3D::*set)(int);
        int percent;
        int rect[4];
    } setters[] = {
        {&ZuCSubView3D::SetTopPercent, 10, {200, 30, 100, 195}},
        {&ZuCSubView3D::SetRightPercent, 100, {200, 30, 200, 195}},
        {&ZuCSubView3D::SetBottomPercent, 50, {200, 30, 200, 120}},
        {&ZuCSubView3D::SetLeftPercent, 0, {0, 30, 400, 120}},
    };
    // Top 10 gives y = 30 and height 225 - 30 = 195. Right 100 gives width 400 - 200 = 200. Bottom
    // 50 gives height 150 - 30 = 120. Left 0 gives width 400.
    for (const auto& c : setters) {
        (sub->*c.set)(c.percent);
        WTwindow_getrect(sub->GetKitWindow(), &x, &y, &w, &h);
        EXPECT_EQ(x, c.rect[0]) << c.percent;
        EXPECT_EQ(y, c.rect[1]) << c.percent;
        EXPECT_EQ(w, c.rect[2]) << c.percent;
        EXPECT_EQ(h, c.rect[3]) << c.percent;
    }
    // Names follow the count of sub-windows the view holds.
    ZuCSubView3D* second = View(1)->AddSubView(0, 0, 50, 50);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::string(CStringA(second->GetName())), "Sub1");
    View(1)->RemoveSubView(sub);
    ZuCSubView3D* third = View(1)->AddSubView(0, 0, 50, 50);
    ASSERT_NE(third, nullptr);
    // One sub-window was left when this one was made, so it is called Sub1 like the second. Names
    // are therefore not unique and cannot serve to tell sub-windows apart.
    EXPECT_EQ(std::string(CStringA(third->GetName())), "Sub1");
    EXPECT_EQ(WTwindow_numsubwindows(View(1)->GetKitWindow()), 2);
    // A view too small for its kit window disables its sub-windows too.
    frame_->MoveWindow(0, 0, 198, 600);
    // 198 x 0.5 = 99 pixels are below the minimum, so pane 1 is hidden and the sub-window in it is
    // disabled along with it.
    EXPECT_FALSE(WTwindow_isenabled(third->GetKitWindow()));
    frame_->MoveWindow(0, 0, 800, 600);
    EXPECT_TRUE(WTwindow_isenabled(third->GetKitWindow()));
}

// With both shares at 1.0 the second row and column are 0. The sub-window has its pixels all the
// same, and the percentages have to come out as 0 without a division by the missing size.
TEST_F(SceneWindowTest, AZeroSizeViewGivesPercentagesZero) {
    Open(true, 1.0, 1.0); // view 4 has no size
    ZuCSubView3D* sub = View(4)->AddSubView(10, 10, 20, 20);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->GetLeftPercent(), 0);
    EXPECT_EQ(sub->GetRightPercent(), 0);
    EXPECT_EQ(sub->GetBottomPercent(), 0);
}

// The limit of three counts the sub-windows of all views together. View 3 is refused although it
// holds none itself, and succeeds once view 2 has given one back.
TEST_F(SceneWindowTest, AtMostThreeSubWindowsExistInTheComponent) {
    Open(true, 0.5, 0.5);
    ASSERT_EQ(ZuCChildFrame::GetSubViewCount(), 0);
    ASSERT_NE(View(2)->AddSubView(0, 0, 10, 10), nullptr);
    ZuCSubView3D* removable = View(2)->AddSubView(0, 0, 10, 10);
    ASSERT_NE(removable, nullptr);
    ASSERT_NE(View(2)->AddSubView(0, 0, 10, 10), nullptr);
    EXPECT_EQ(View(3)->AddSubView(0, 0, 10, 10), nullptr) << "a fourth is refused";
    View(2)->RemoveSubView(removable);
    ASSERT_NE(View(3)->AddSubView(0, 0, 10, 10), nullptr);
    EXPECT_EQ(View(1)->AddSubView(0, 0, 10, 10), nullptr);
    // The views holding them go with their document: new ones are possible again.
    doc_->OnCloseDocument();
    // The count is kept outside the document, so it has to fall when the views are destroyed; a
    // stale count would refuse sub-windows in the next scene.
    EXPECT_EQ(ZuCChildFrame::GetSubViewCount(), 0);
    // The earlier document, its frame and its splitter are gone, so Open has to renew all the
    // pointers first.
    Open(true, 0.5, 0.5);
    EXPECT_NE(View(1)->AddSubView(0, 0, 10, 10), nullptr);
}

// Decides from the rendered picture which camera a sub-window uses. The quad covers the view of
// one observer, the other looks the opposite way, and the red background shows wherever the quad
// is not drawn.
TEST_F(SceneWindowTest, ASubWindowsPictureShowsItsOwnCamera) {
    ASSERT_TRUE(WTrender_available()) << "the toolkit renders with Mesa's software renderer";
    Open(true, 0.5, 0.5);
    AddQuad(scene_->GetRootNode());
    ZuCSubView3D* sub = View(1)->AddSubView(100, 75, 200, 150);
    ASSERT_NE(sub, nullptr);
    // The colour belongs to the sub-window alone, so red pixels cannot come from the view around
    // it.
    WTwindow_setbgrgb(sub->GetKitWindow(), 255, 0, 0);
    ZuCObserver3D* free1 = scene_->GetObservers()->GetFreeObserver1();
    ZuCObserver3D* free2 = scene_->GetObservers()->GetFreeObserver2();
    PlaceCamera(free1->GetViewpoint(), 0);
    PlaceCamera(free2->GetViewpoint(), static_cast<float>(M_PI)); // looking away
    auto redShare = [&] {
        WTuniverse_go1();
        // 200 x 150 pixels of three bytes each make 90000 bytes.
        std::vector<unsigned char> rgb(200 * 150 * 3);
        EXPECT_TRUE(
            WTwindow_readpixels(sub->GetKitWindow(), rgb.data(), static_cast<long>(rgb.size())));
        long red = 0;
        // Steps from pixel to pixel in threes and counts those that are exactly the background
        // colour.
        for (size_t i = 0; i < rgb.size(); i += 3)
            red += rgb[i] == 255 && rgb[i + 1] == 0 && rgb[i + 2] == 0;
        return static_cast<double>(red) / (200 * 150);
    };
    EXPECT_LT(redShare(), 0.5) << "through Free1 the quad fills most of the sub-window";
    sub->SetObserver(free2);
    // The observer and the viewpoint of the kit window are two settings. The constructor sets both
    // as well, and the picture follows the second.
    WTwindow_setviewpoint(sub->GetKitWindow(), free2->GetViewpoint());
    EXPECT_GT(redShare(), 0.99) << "through Free2 the sub-window shows its background only";
    // The scene information lists the sub-window with the count its window drew.
    doc_->GetMenuHandler().OnCommand(ZuID_SCENE_INFORMATION);
    ZuCSceneInfoDlg* dialog = doc_->GetMenuHandler().GetSceneInfoDialog();
    ASSERT_NE(dialog, nullptr);
    const std::string text = CStringA(dialog->GetText()).GetString();
    EXPECT_NE(text.find("Total number of polygons in the scene: 1 Polygons"), std::string::npos)
        << text;
    const std::string subLine = "    SubView Sub0:\n      Number of visible polygons: " +
                                std::to_string(WTwindow_numpolys(sub->GetKitWindow())) + "\n";
    EXPECT_NE(text.find(subLine), std::string::npos) << text;
    // The expected sum is taken from the kit windows: the sub-window plus the four panes. The
    // panes still look through Free1 and see the quad, so the sum is above 0 even though the
    // sub-window looks away.
    long total = WTwindow_numpolys(sub->GetKitWindow());
    for (int pane = 1; pane <= 4; ++pane)
        total += WTwindow_numpolys(View(pane)->GetKitWindow());
    EXPECT_GT(total, 0);
    EXPECT_NE(
        text.find("Total number of visible polygons from all views: " + std::to_string(total)),
        std::string::npos)
        << text;
}

// The default sensitivity (setting 5 gives 0.5) and the sensor's angular
// rate (5 degrees).
constexpr float kSensitivity = 0.5f;
// 5 x pi / 180 is about 0.087266.
constexpr float kRate = 0.0872660f;

// The angle of a rotation quaternion about the axis (the sign from the axis).
float AngleAbout(const WTq q, int axis) {
    return 2.0f * std::atan2(q[axis], q[3]);
}

ZuTSensorRecord Step(float x, float y, unsigned flags, BOOL shift = FALSE, BOOL tab = FALSE) {
    // The record is new for each step, so no motion carries over in it. What does last between
    // steps is the anchor, which the navigation keeps itself.
    ZuTSensorRecord record;
    ZuMouseNavigationStep(ZuTMouseRaw{x, y, flags}, kSensitivity, kRate, shift, tab, record);
    return record;
}

// Tests the arithmetic of one step without window, sensor or universe. The anchor is at 50, 50 for
// the first half, so a position of 150 means 100 pixels.
TEST(MouseNavigation, DragsTurnMoveAndPanFromTheAnchor) {
    // The anchor is shared state and could still be set by an earlier test.
    ZuResetMouseNavigationState();
    const unsigned held = ZuMOUSE_LEFT_HELD;
    // Pressed and held without moving: no motion.
    ZuTSensorRecord r = Step(50, 50, held | ZuMOUSE_LEFT_PRESSED);
    EXPECT_EQ(r.translation[2], 0.0f);
    // A rotation whose fourth part is 1 is the identity: no turn at all.
    EXPECT_EQ(r.rotation[3], 1.0f);
    // 100 pixels right: about y by 100 x 0.087266 x 0.0025 in every frame.
    for (int frame = 0; frame < 2; ++frame) {
        r = Step(150, 50, held);
        // Both rounds expect the same angle, as the record holds the motion of a single frame and
        // not a sum.
        EXPECT_NEAR(AngleAbout(r.rotation, 1), 0.0218165f, 1e-6) << frame;
        EXPECT_EQ(r.translation[2], 0.0f);
    }
    // 100 pixels down: -0.25 along z, no turn.
    r = Step(50, 150, held);
    // The distance is dx = 0 and dy = 100 here, so there is a forward move and no turn.
    EXPECT_NEAR(r.translation[2], -0.25f, 1e-6);
    EXPECT_NEAR(AngleAbout(r.rotation, 1), 0.0f, 1e-7);
    // Shift pans and never turns; Tab turns and never moves.
    r = Step(150, 150, held, TRUE);
    EXPECT_NEAR(r.translation[0], 0.025f, 1e-6);
    EXPECT_NEAR(r.translation[1], 0.025f, 1e-6);
    EXPECT_EQ(r.translation[2], 0.0f);
    // dx is 100 in this step too, which would turn the camera without Shift.
    EXPECT_EQ(r.rotation[3], 1.0f);
    r = Step(150, 50, held, FALSE, TRUE);
    EXPECT_EQ(r.translation[0], 0.0f);
    EXPECT_EQ(r.translation[2], 0.0f);
    EXPECT_NEAR(AngleAbout(r.rotation, 2), 0.0218165f, 1e-6);
    // The right button stops everything while held.
    r = Step(150, 150, held | ZuMOUSE_RIGHT_HELD);
    EXPECT_EQ(r.translation[2], 0.0f);
    EXPECT_EQ(r.rotation[3], 1.0f);
    // Released, then pressed far away: the new anchor, no jump.
    r = Step(400, 400, 0);
    EXPECT_EQ(r.rotation[3], 1.0f);
    r = Step(400, 400, held | ZuMOUSE_LEFT_PRESSED);
    EXPECT_EQ(r.rotation[3], 1.0f);
    EXPECT_EQ(r.translation[2], 0.0f);
    r = Step(410, 400, held);
    // 10 pixels from the new anchor at 400 give a tenth of the angle for 100. From the old anchor
    // it would have been 360 pixels.
    EXPECT_NEAR(AngleAbout(r.rotation, 1), 0.00218165f, 1e-7);
}

// Works on the manager alone, without scene or views. The manager keeps an active and a previous
// input, and just the active one may have its viewpoint linked to the sensor.
TEST(MouseInputManager, SwitchingAndRestoring) {
    WTuniverse_new();
    WTviewpoint* va = WTviewpoint_new();
    WTviewpoint* vb = WTviewpoint_new();
    // Declared before the manager, so they still exist when the manager is destroyed. The third
    // one gets no viewpoint.
    ZuCViewMouseInput a(nullptr), b(nullptr), none(nullptr);
    a.SetViewpoint(va);
    a.SetViewpoint(nullptr); // ignored
    b.SetViewpoint(vb);
    EXPECT_EQ(a.GetViewpoint(), va);
    ZuCMouseInputManager manager;
    auto linked = [](WTviewpoint* vp) { return ZuIsMouseLinked(vp) != FALSE; };
    // With nothing active, setting nothing must be harmless.
    manager.SetActiveMouseInput(nullptr);
    EXPECT_EQ(manager.GetActiveMouseInput(), nullptr);
    manager.SetActiveMouseInput(&a);
    EXPECT_TRUE(linked(va));
    manager.SetActiveMouseInput(&a); // the active one again: nothing
    // Had the repeated call been carried out, the input would have become its own predecessor.
    EXPECT_EQ(manager.GetPreviousMouseInput(), nullptr);
    manager.SetActiveMouseInput(&b);
    EXPECT_FALSE(linked(va));
    EXPECT_TRUE(linked(vb));
    EXPECT_EQ(manager.GetPreviousMouseInput(), &a);
    EXPECT_FALSE(manager.RestorePreviousMouseInput(&a)) << "not the active one: nothing";
    EXPECT_EQ(manager.GetActiveMouseInput(), &b);
    // The result is FALSE in this case as well, although the switch takes place; the checks below
    // therefore look at the inputs and the links.
    EXPECT_FALSE(manager.RestorePreviousMouseInput(&b));
    EXPECT_EQ(manager.GetActiveMouseInput(), &a);
    // Restoring swaps the two, so a second restore would lead back to b.
    EXPECT_EQ(manager.GetPreviousMouseInput(), &b);
    EXPECT_TRUE(linked(va));
    EXPECT_FALSE(linked(vb));
    manager.SetActiveMouseInput(&none); // an input without a viewpoint links nothing
    EXPECT_FALSE(linked(va));
    // The input without a viewpoint is the active one now and a the previous one, so these two
    // calls empty both places.
    manager.Forget(&none);
    manager.Forget(&a);
    EXPECT_EQ(manager.GetActiveMouseInput(), nullptr);
    EXPECT_EQ(manager.GetPreviousMouseInput(), nullptr);
    // No link is left on the sensor, not even one that belonged to an earlier switch.
    EXPECT_EQ(WTsensor_numlinks(ZuCWTKUniverse::GetInstance()->GetMouseSensor()), 0);
    ZuCWTKUniverse::Release();
}

} // namespace

// ---------------------------------------------------------------------------
// The window property dialog, worked through the UI driver.

namespace {

// Answers like QuietSink but keeps each text in order, so a test can check both the wording and
// the number of boxes.
class RecordingSink : public korvant::MessageSink {
public:
    int ShowMessageBox(const korvant::MessageBoxRequest& request) override {
        texts.push_back(request.text);
        return IDOK;
    }
    void Beep(UINT) override {}
    std::vector<std::string> texts;
};

constexpr double kPiD = 3.14159265358979323846;

float Radians(int degrees) {
    // Calculated in double and narrowed once at the end, so the expected values carry one
    // rounding.
    return static_cast<float>(degrees * kPiD / 180.0);
}

} // namespace

// Adds a recording message sink and short names for the UI driver's actions. The controls are
// named by their ids or labels, as the driver finds them.
class WindowPropertyDialogTest : public SceneWindowTest {
protected:
    void SetUp() override {
        SceneWindowTest::SetUp();
        // Replaces the quiet sink that the base class has just installed. TearDown puts the quiet
        // one back first, and the base class then restores the sink from before the test.
        before_ = korvant::SetMessageSink(&boxes_);
    }
    void TearDown() override {
        korvant::SetMessageSink(before_);
        SceneWindowTest::TearDown();
    }
    void Play(const std::string& verb, std::vector<std::string> args, HWND window) {
        korvant::UiDriver::Instance().Play(korvant::UiAction{verb, std::move(args)}, window);
    }
    std::string Text(const std::string& what, HWND window) {
        return korvant::DescribeWindow(korvant::UiDriver::Instance().Find(what, window)).text;
    }
    std::string Tabs(HWND dlg) {
        return korvant::UiDriver::Instance().Describe(
            korvant::UiDriver::Instance().Find("6216", dlg));
    }
    // Opens the module-wide dialog for a view, as its entry's Properties does.
    HWND OpenFor(ZuCBaseView3D* view) {
        ZuCViewContextMenuItem::OpenDialog(view);
        EXPECT_TRUE(ZuCViewContextMenuItem::IsDialogOpen());
        // Null when no dialog opened, so a test can stop there and not go on with a bad handle.
        return ZuCViewContextMenuItem::IsDialogOpen() ? ZuCViewContextMenuItem::GetDialog()->m_hWnd
                                                      : nullptr;
    }
    RecordingSink boxes_;
    korvant::MessageSink* before_ = nullptr;
};

// The dialog shows the angle in whole degrees while the view keeps radians. The test makes sure
// that looking at the value does not round it.
TEST_F(WindowPropertyDialogTest, AViewShowsWholeDegreesAndNoPositionTab) {
    Open();
    ZuCViewContextMenuItem::ResetDialog(nullptr, FALSE);
    View(1)->SetViewAngle(0.6f);
    doc_->SetSceneModified(FALSE);
    HWND dlg = OpenFor(View(1));
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(korvant::DescribeWindow(dlg).text, "View Properties");
    // 0.6 x 180 / pi = 34.38, shown as 34.
    EXPECT_EQ(Text("6223", dlg), "34") << "0.6 rad";
    EXPECT_EQ(Text("6217", dlg), std::string(CStringA(View(1)->GetName())));
    const std::string tabs = Tabs(dlg);
    EXPECT_NE(tabs.find("item: &Projection"), std::string::npos) << tabs;
    EXPECT_EQ(tabs.find("Po&sition"), std::string::npos) << tabs;
    // A second opening while it is open keeps the first dialog.
    CWTwindowPropertyDlg* first = ZuCViewContextMenuItem::GetDialog();
    ZuCViewContextMenuItem::OpenDialog(View(2));
    EXPECT_EQ(ZuCViewContextMenuItem::GetDialog(), first);
    EXPECT_EQ(ZuCViewContextMenuItem::GetDialogWindow(), View(1));
    // Closing leaves the exact angle, and the scene unmodified.
    ZuCViewContextMenuItem::ResetDialog(nullptr, FALSE);
    EXPECT_FALSE(ZuCViewContextMenuItem::IsDialogOpen());
    // 34 degrees written back would be about 0.5934, so exact equality proves that the shown
    // number was not stored.
    EXPECT_EQ(View(1)->GetViewAngle(), 0.6f);
    EXPECT_FALSE(doc_->GetSceneModified());
}

// Valid input goes to the view while it is typed, input out of range does not, and neither Apply
// nor OK accepts it. 20 belongs to the range.
TEST_F(WindowPropertyDialogTest, TheAngleStaysBetween20And60) {
    Open();
    ZuCViewContextMenuItem::ResetDialog(nullptr, FALSE);
    View(1)->SetViewAngle(Radians(40));
    HWND dlg = OpenFor(View(1));
    ASSERT_NE(dlg, nullptr);
    Play("type", {"6223", "50"}, dlg);
    EXPECT_FLOAT_EQ(View(1)->GetViewAngle(), Radians(50)) << "edits show at once";
    Play("type", {"6223", "70"}, dlg);
    EXPECT_FLOAT_EQ(View(1)->GetViewAngle(), Radians(50)) << "70 never reaches the view";
    Play("click", {"Apply"}, dlg);
    ASSERT_FALSE(boxes_.texts.empty());
    EXPECT_EQ(boxes_.texts.back(), "Please enter a value between 20 and 60.");
    Play("click", {"OK"}, dlg);
    EXPECT_TRUE(::IsWindow(dlg)) << "OK is refused too";
    // One box for Apply and one for OK; typing 70 itself raised none.
    EXPECT_EQ(boxes_.texts.size(), 2u);
    // The lower limit itself is accepted, and the dialog can be closed with OK again.
    Play("type", {"6223", "20"}, dlg);
    EXPECT_FLOAT_EQ(View(1)->GetViewAngle(), Radians(20));
    Play("click", {"OK"}, dlg);
    EXPECT_FALSE(::IsWindow(dlg));
    EXPECT_FLOAT_EQ(View(1)->GetViewAngle(), Radians(20));
}

// Two rounds: Cancel without an Apply returns to the value at the opening, Cancel after an Apply
// to the applied one.
TEST_F(WindowPropertyDialogTest, CancelReturnsToTheLastApply) {
    Open();
    ZuCViewContextMenuItem::ResetDialog(nullptr, FALSE);
    View(1)->SetViewAngle(0.6f);
    HWND dlg = OpenFor(View(1));
    ASSERT_NE(dlg, nullptr);
    Play("type", {"6223", "45"}, dlg);
    Play("click", {"Cancel"}, dlg);
    EXPECT_FALSE(::IsWindow(dlg));
    EXPECT_EQ(View(1)->GetViewAngle(), 0.6f) << "the opening's exact angle";

    dlg = OpenFor(View(1));
    ASSERT_NE(dlg, nullptr) << "the holder gives way to a new dialog";
    Play("type", {"6223", "30"}, dlg);
    Play("click", {"Apply"}, dlg);
    EXPECT_EQ(Text("6223", dlg), "30");
    Play("type", {"6223", "45"}, dlg);
    EXPECT_FLOAT_EQ(View(1)->GetViewAngle(), Radians(45));
    Play("click", {"Cancel"}, dlg);
    // Apply at 30 became the new point of return, so the 45 typed after it is dropped and the 0.6
    // of the opening is not brought back.
    EXPECT_FLOAT_EQ(View(1)->GetViewAngle(), Radians(30));
}

// The dialog is closed for the first view and reopened for the second. Closing drops unapplied
// input, so the first view must keep 0.6 and not the 34 degrees that were shown.
TEST_F(WindowPropertyDialogTest, ActivatingAnotherViewMovesTheDialogWithoutRoundingTheFirst) {
    Open();
    ZuCViewContextMenuItem::ResetDialog(nullptr, FALSE);
    View(1)->SetViewAngle(0.6f);
    ZuCViewContextMenuItem::ActivateView(View(1), FALSE);
    ASSERT_NE(OpenFor(View(1)), nullptr);
    // TRUE asks for the dialog to be opened again for the view that becomes active.
    ZuCViewContextMenuItem::ActivateView(View(2), TRUE);
    EXPECT_EQ(ZuCViewContextMenuItem::GetDialogWindow(), View(2));
    EXPECT_EQ(View(1)->GetViewAngle(), 0.6f);
}

// Unlike the angle, the name is not passed on while it is typed, so it is checked before and after
// OK.
TEST_F(WindowPropertyDialogTest, OkRenamesTheWindow) {
    Open();
    ZuCViewContextMenuItem::ResetDialog(nullptr, FALSE);
    HWND dlg = OpenFor(View(1));
    ASSERT_NE(dlg, nullptr);
    Play("type", {"6217", "Top camera"}, dlg);
    EXPECT_NE(std::string(CStringA(View(1)->GetName())), "Top camera")
        << "only OK or Apply name it";
    Play("click", {"OK"}, dlg);
    EXPECT_FALSE(::IsWindow(dlg));
    EXPECT_EQ(std::string(CStringA(View(1)->GetName())), "Top camera");
    EXPECT_FALSE(ZuCViewContextMenuItem::IsDialogOpen());
}

// The chosen pixels give percentages that are not whole. That makes it visible whether Cancel
// restores pixels or recalculates them from the shown percentages.
TEST_F(WindowPropertyDialogTest, ASubWindowsEdgesAreCoupledAndCancelKeepsItsPixels) {
    Open(true, 0.5, 0.5); // views of 400 x 300
    ZuCViewContextMenuItem::ResetDialog(nullptr, FALSE);
    ZuCSubView3D* sub = View(1)->AddSubView(101, 75, 201, 150); // edges at 25.25 % and 75.5 %
    ASSERT_NE(sub, nullptr);
    ZuCSubWindowNavigatorItem* item = sub->GetNavigatorItem();
    ASSERT_TRUE(item->IsDialogOpen()) << "a new sub-window opens its dialog";
    HWND dlg = item->GetDialog()->m_hWnd;
    EXPECT_NE(Tabs(dlg).find("item: Po&sition"), std::string::npos) << Tabs(dlg);
    Play("tab", {"Position"}, dlg);
    EXPECT_EQ(Text("6224", dlg), "25");
    // (101 + 201) / 400 = 75.5 percent, rounded up to 76.
    EXPECT_EQ(Text("6228", dlg), "76");
    // The left edge cannot pass the right one.
    Play("type", {"6224", "80"}, dlg);
    // 80 lies beyond the right edge at 76 and does not reach the window.
    EXPECT_EQ(sub->GetLeftPercent(), 25);
    Play("type", {"6228", "60"}, dlg);
    EXPECT_EQ(sub->GetRightPercent(), 60);
    // 61 would have been valid against the old right edge of 76, but that edge is now at 60.
    Play("type", {"6224", "61"}, dlg);
    EXPECT_EQ(sub->GetLeftPercent(), 25) << "the left edit's limit followed the right edge";
    Play("type", {"6224", "50"}, dlg);
    EXPECT_EQ(sub->GetLeftPercent(), 50);
    Play("type", {"6235", "10"}, dlg);
    EXPECT_EQ(sub->GetTopPercent(), 10);
    Play("click", {"Cancel"}, dlg);
    EXPECT_FALSE(::IsWindow(dlg));
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(sub->GetPixelRect(x, y, w, h));
    // From the shown 25 percent the left edge would be 400 x 0.25 = 100, so 101 proves that the
    // pixels were kept. The arrays let one check compare all four numbers.
    EXPECT_EQ((std::array<int, 4>{x, y, w, h}), (std::array<int, 4>{101, 75, 201, 150}));
    // Reopened by its entry; OK names the sub-window.
    item->OpenDialog();
    ASSERT_TRUE(item->IsDialogOpen());
    dlg = item->GetDialog()->m_hWnd;
    Play("type", {"6217", "Mirror"}, dlg);
    Play("click", {"OK"}, dlg);
    EXPECT_EQ(std::string(CStringA(sub->GetName())), "Mirror");
    // Deleting the sub-window with its dialog open closes the dialog.
    item->OpenDialog();
    dlg = item->GetDialog()->m_hWnd;
    // The entry belongs to the sub-window and closes its dialog in the destructor, so no dialog is
    // left that points to a deleted window.
    View(1)->RemoveSubView(sub);
    EXPECT_FALSE(::IsWindow(dlg));
}

// ---------------------------------------------------------------------------
// The observer dialog, worked through the UI driver.

class ObserverDialogTest : public WindowPropertyDialogTest {
protected:
    // A scene with views, the active view on Free1, and an observer "Chase".
    void OpenScene() {
        Open();
        ZuCViewContextMenuItem::ResetDialog(nullptr, FALSE);
        observers_ = scene_->GetObservers();
        chase_ = observers_->AddObserver(_T("Chase"), TRUE, TRUE);
        ASSERT_NE(chase_, nullptr);
        // Pane 1 is made active before its observer is set, because the dialog's preview works on
        // the active view.
        ZuCViewContextMenuItem::ActivateView(View(1), FALSE);
        View(1)->AssignObserver(_T("Free1"));
        ASSERT_EQ(View(1)->GetObserver(), observers_->GetFreeObserver1());
    }
    // This hides the base class's OpenFor for views, so the tests below reach just this one by its
    // plain name.
    HWND OpenFor(ZuCObserver3D* observer) {
        dialog_ = std::make_unique<ZuCCameraPropertyDlg>();
        EXPECT_TRUE(dialog_->Open(observer, scene_));
        return dialog_->m_hWnd;
    }
    bool Enabled(const char* what, HWND dlg) {
        return ::IsWindowEnabled(korvant::UiDriver::Instance().Find(what, dlg));
    }
    void TearDown() override {
        // The dialog refers to an observer and the scene, so it goes before the base class closes
        // the document.
        dialog_.reset();
        WindowPropertyDialogTest::TearDown();
    }
    ZuCObservers3D* observers_ = nullptr;
    ZuCObserver3D* chase_ = nullptr;
    std::unique_ptr<ZuCCameraPropertyDlg> dialog_;
};

// The typed name differs from Free1 in case alone. It is refused because observers are looked for
// by name and the two would be too alike, and after the box the dialog stays open for another try.
TEST_F(ObserverDialogTest, ARenameToAnotherObserversNameInOtherCaseIsRefused) {
    OpenScene();
    HWND dlg = OpenFor(chase_);
    EXPECT_EQ(korvant::DescribeWindow(dlg).text, "Observer Properties");
    EXPECT_TRUE(Enabled("6217", dlg));
    Play("type", {"6217", "free1"}, dlg);
    Play("click", {"OK"}, dlg);
    EXPECT_TRUE(::IsWindow(dlg)) << "the dialog stays open";
    ASSERT_FALSE(boxes_.texts.empty());
    EXPECT_EQ(boxes_.texts.back(),
              "There allready exsists an observer with that name.\nPlease specify an unique name.");
    // The refused name left no trace in the observer.
    EXPECT_EQ(std::string(CStringA(chase_->GetName())), "Chase");
    Play("type", {"6217", "Chase2"}, dlg);
    Play("click", {"OK"}, dlg);
    EXPECT_FALSE(::IsWindow(dlg));
    EXPECT_EQ(std::string(CStringA(chase_->GetName())), "Chase2");
}

TEST_F(ObserverDialogTest, ABuiltInObserversNameCannotBeEdited) {
    OpenScene();
    HWND dlg = OpenFor(observers_->GetFreeObserver2());
    // Free2 comes with the scene and was not added by the test; the name field of the added
    // observer is enabled in the test above.
    EXPECT_FALSE(Enabled("6217", dlg));
}

// Goes through three follow modes and looks at which fields can be edited in each. The mode takes
// effect on the observer at once, so Cancel has something to take back.
TEST_F(ObserverDialogTest, TheFollowModeDecidesWhichControlsAreEnabled) {
    OpenScene();
    HWND dlg = OpenFor(chase_);
    Play("pick", {"6233", "Follow_Rotation"}, dlg);
    EXPECT_EQ(std::string(CStringA(chase_->GetFollowMode())), "Follow_Rotation");
    EXPECT_TRUE(Enabled("6232", dlg));
    EXPECT_TRUE(Enabled("6229", dlg));
    EXPECT_TRUE(Enabled("6226", dlg));
    EXPECT_FALSE(Enabled("6227", dlg)) << "RotZ";
    Play("pick", {"6233", "Free"}, dlg);
    EXPECT_FALSE(Enabled("6232", dlg));
    // All six offset fields are disabled, since in the mode Free the observer follows nothing.
    for (const char* id : {"6229", "6231", "6220", "6225", "6226", "6227"})
        EXPECT_FALSE(Enabled(id, dlg)) << id;
    Play("pick", {"6233", "Follow_X_Translation"}, dlg);
    // The offset field 6229 is disabled in this mode while 6231 is enabled, so the fields are
    // switched one by one and not as a group.
    EXPECT_FALSE(Enabled("6229", dlg));
    EXPECT_TRUE(Enabled("6231", dlg));
    // Cancel returns the follow mode of the opening.
    Play("click", {"Cancel"}, dlg);
    EXPECT_NE(std::string(CStringA(chase_->GetFollowMode())), "Follow_X_Translation");
}

// Follows the observer of the active view through the preview: on at the opening, off and on again
// by the check box, and given back when the dialog closes.
TEST_F(ObserverDialogTest, ThePreviewShowsTheObserverAndClosingGivesThePreviousOneBack) {
    OpenScene();
    HWND dlg = OpenFor(chase_);
    EXPECT_EQ(View(1)->GetObserver(), chase_) << "the active view previews it";
    EXPECT_TRUE(Enabled("6529", dlg));
    Play("click", {"6529"}, dlg); // unchecked: the previous observer again
    EXPECT_EQ(View(1)->GetObserver(), observers_->GetFreeObserver1());
    Play("click", {"6529"}, dlg);
    EXPECT_EQ(View(1)->GetObserver(), chase_);
    Play("click", {"Cancel"}, dlg);
    // The preview was on when Cancel was pressed, so closing itself has to restore Free1.
    EXPECT_EQ(View(1)->GetObserver(), observers_->GetFreeObserver1());

    // Opened for the observer the view shows: no preview to switch.
    dlg = OpenFor(observers_->GetFreeObserver1());
    // The active view shows Free1 already, so there is no other observer to give back and the
    // check box is disabled.
    EXPECT_FALSE(Enabled("6529", dlg));
    Play("click", {"OK"}, dlg);
    EXPECT_EQ(View(1)->GetObserver(), observers_->GetFreeObserver1());
}

// The offset goes to the observer while it is typed, as long as it is within 100000 either way.
// The second half checks that Cancel returns to the last Apply and not to the opening.
TEST_F(ObserverDialogTest, AnOffsetOf200000mIsRefused) {
    OpenScene();
    HWND dlg = OpenFor(chase_);
    Play("type", {"6229", "12.5"}, dlg);
    float x, y, z;
    chase_->GetOffsetTranslation(x, y, z);
    EXPECT_FLOAT_EQ(x, 12.5f);
    Play("type", {"6229", "200000"}, dlg);
    chase_->GetOffsetTranslation(x, y, z);
    // 200000 is outside the range, so the 12.5 typed before it stays.
    EXPECT_FLOAT_EQ(x, 12.5f);
    Play("click", {"Apply"}, dlg);
    ASSERT_FALSE(boxes_.texts.empty());
    EXPECT_EQ(boxes_.texts.back(), "Please enter a value between -100000.000 and 100000.000.");
    Play("type", {"6229", "3"}, dlg);
    Play("click", {"Apply"}, dlg);
    Play("type", {"6225", "45"}, dlg);
    Play("click", {"Cancel"}, dlg);
    chase_->GetOffsetTranslation(x, y, z);
    // 3 was applied and survives Cancel; the 45 typed into the rotation afterwards does not.
    EXPECT_FLOAT_EQ(x, 3.0f);
    chase_->GetOffsetRotation(x, y, z);
    EXPECT_FLOAT_EQ(x, 0.0f) << "Cancel returned the rotation of the last Apply";
}
