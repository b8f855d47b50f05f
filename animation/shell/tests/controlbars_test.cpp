// The player panels' control bars on the kit's frame: where the first start
// puts them, and that each comes back where the user left it.
#include "OrbaneRc.h"
#include "ZuCAbstractComponentApp.h"
#include "ZuCMotionControlBars.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Smallest concrete application component: both overrides answer with fixed values. The tests need
// it for SetHostApplication, which decides whether the bars have a host to work with.
class TestApp : public ZuCAbstractComponentApp {
public:
    TestApp() : ZuCAbstractComponentApp(nullptr) {}
    long DoForVisitor(ZuCObject*) override { return 0; }
    CString GetClassName() const override { return _T("Test"); }
};

// Used for its address alone. Cast to HMODULE it gives the host application a non-null handle, but
// no loaded module stands behind it.
int g_hostModuleTag = 0;

// The eight entries that make up one stored place. Read walks this list while Place fills a map by
// hand, so the two must name the same entries or comparisons of whole profiles fail.
const char* const kEntries[] = {"Left",      "Top",
                                "Right",     "Bottom",
                                "Docked",    "Float In Main Window",
                                "DockbarID", "Show/Hide Automatism"};
using Profile = std::map<std::string, int>;

// Gives a test its own folder, registry, host application and frame. Bars are created on m_frame
// and store their places through m_host's profile when their windows are destroyed, so a test
// arranges the profile with Write, creates a bar, destroys it and looks at Read.
class ControlBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test processes that run side by side out of each
        // other's registry.
        m_dir = std::filesystem::temp_directory_path() /
                ("korvant_controlbars_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an earlier run with the same process id would otherwise supply stored
        // places to tests that expect a first start.
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        ::setenv("KORVANT_REGISTRY", (m_dir / "registry").c_str(), 1);
        // The panels' templates.
        static CDynLinkLibrary* const resources = ZuInitComponentResources();
        // The static is filled at the first SetUp and shared by later tests in the process. A
        // failure leaves SetUp here, with no host, component or frame made; TearDown still runs
        // and copes, because m_frameHwnd is then null.
        ASSERT_NE(resources, nullptr);
        m_host =
            std::make_unique<CWinApp>(_T("Vistrel"), reinterpret_cast<HMODULE>(&g_hostModuleTag));
        m_app = std::make_unique<TestApp>();
        // The component gets a plain pointer to the host, which m_host goes on owning. This must
        // come before a test creates a bar, since creation fails without a host.
        m_app->SetHostApplication(m_host.get());
        m_frame = NewFrame();
    }
    void TearDown() override {
        // MFC frame windows delete their object when they are destroyed, so after a test has
        // closed the frame m_frame dangles. The handle kept beside it can still be asked.
        if (IsWindow(m_frameHwnd))
            m_frame->DestroyWindow();
        // The component goes before the host it points to.
        m_app.reset();
        m_host.reset();
        ::unsetenv("KORVANT_REGISTRY");
        std::filesystem::remove_all(m_dir);
    }
    // Makes a frame 1000 wide and 800 high. Its right edge at 1040 is the value the first test
    // expects for a bar docked at the right.
    SECMDIFrameWnd* NewFrame() {
        auto* frame = new SECMDIFrameWnd;
        // EXPECT and not ASSERT, because the fatal macros need a function that returns void.
        EXPECT_TRUE(frame->Create(_T("Desk"), RECT{40, 30, 1040, 830}));
        m_frameHwnd = frame->GetSafeHwnd();
        return frame;
    }
    // Collects the stored place as a map. An entry that was never written shows up as 12345, so a
    // missing value cannot pass for a stored 0 or -1.
    Profile Read(LPCTSTR section) {
        Profile values;
        for (const char* entry : kEntries)
            values[entry] = static_cast<int>(m_host->GetProfileInt(section, CString(entry), 12345));
        return values;
    }
    // Stores the entries present in the map and leaves others as they were. Call it before
    // CreateWithSavedPosition, which reads the place.
    void Write(LPCTSTR section, const Profile& values) {
        for (const auto& [entry, value] : values)
            m_host->WriteProfileInt(section, CString(entry.c_str()), value);
    }
    // Screen coordinates let rectangles of windows with different parents be compared directly.
    static RECT ScreenRect(const CWnd* wnd) {
        RECT r;
        wnd->GetWindowRect(&r);
        return r;
    }

    std::filesystem::path m_dir;
    std::unique_ptr<CWinApp> m_host;
    std::unique_ptr<TestApp> m_app;
    SECMDIFrameWnd* m_frame = nullptr;
    HWND m_frameHwnd = nullptr;
};

// Builds a complete place for Write or for comparison with Read. A bar floating at (300, 200) with
// size 250 by 150 is Place(300, 200, 550, 350, 0, 0, -1): not docked, not in the main window, no
// dock bar.
Profile Place(int left, int top, int right, int bottom, int docked, int inMain, int dockBar,
              int showHide = 1) {
    return {{"Left", left},         {"Top", top},
            {"Right", right},       {"Bottom", bottom},
            {"Docked", docked},     {"Float In Main Window", inMain},
            {"DockbarID", dockBar}, {"Show/Hide Automatism", showHide}};
}

// Nothing has been written to the profile, so the position, styles and caption checked here are
// the bar's own defaults.
TEST_F(ControlBarTest, FirstStartDocksAtTheRightDockBarAndStoresTheBarsOwnRectangle) {
    ZuCMotionControlBar bar;
    ASSERT_TRUE(bar.CreateWithSavedPosition(m_frame, 0x7001));
    CWnd* dockBar = bar.GetParent();
    ASSERT_NE(dockBar, nullptr);
    EXPECT_TRUE(dockBar->IsKindOf(RUNTIME_CLASS(SECDockBar)));
    EXPECT_EQ(dockBar->GetDlgCtrlID(), AFX_IDW_DOCKBAR_RIGHT);
    EXPECT_EQ(bar.GetDockStyle(), CBRS_ALIGN_ANY);
    EXPECT_EQ(bar.GetExBarStyle(), 0xF31u);
    EXPECT_EQ(bar.GetStyle(), 0x40001414u);
    EXPECT_EQ(bar.GetDlgCtrlID(), 0x7001);
    CString caption;
    bar.GetWindowText(caption);
    EXPECT_EQ(caption, CString(_T("Motion Player")));
    const RECT own = ScreenRect(&bar);
    const RECT dock = ScreenRect(dockBar);
    EXPECT_EQ(own.right, 1040) << "the right dock bar lies along the frame's right edge";
    EXPECT_EQ(own.bottom - own.top, 115);
    // The dock bar is taller than the bar's 115, so the comparison after destruction can tell the
    // bar's own rectangle from its parent's.
    EXPECT_GT(dock.bottom - dock.top, 115);
    EXPECT_TRUE(bar.m_Panel.WindowExists());
    EXPECT_EQ(bar.m_rcPanel.Width(), own.right - own.left) << "the panel fills the bar";
    EXPECT_TRUE(bar.m_bShowHideAutomatism);

    // Destroying the window is what stores the place. The rectangles had to be measured before
    // this, while the window still existed.
    bar.DestroyWindow();
    EXPECT_FALSE(bar.m_Panel.WindowExists());
    EXPECT_EQ(Read(kZuMotionPlayerBarSection),
              Place(own.left, own.top, own.right, own.bottom, 1, 0, AFX_IDW_DOCKBAR_RIGHT));
}

// Each place the user can leave a bar in comes back at the next start and is
// stored again unchanged.
TEST_F(ControlBarTest, EachPlaceRoundTripsThroughTheProfile) {
    struct Case {
        const char* name;
        Profile stored;
        const CRuntimeClass* holder; // the bar's parent's class
        // Zero stands for a floating bar. It switches off the check of the parent's id and selects
        // the strict comparison of the whole profile below.
        int dockBarId;
    };
    // The docked cases carry an empty rectangle, because the dock bar's layout decides where the
    // bar really ends up.
    const Case cases[] = {
        {"floating", Place(300, 200, 550, 350, 0, 0, -1), RUNTIME_CLASS(SECMiniDockFrameWnd), 0},
        {"floating in the main window", Place(100, 120, 320, 260, 0, 1, -1, 0),
         RUNTIME_CLASS(SECDockableMDIChildWnd), 0},
        {"docked at the left", Place(0, 0, 0, 0, 1, 0, AFX_IDW_DOCKBAR_LEFT),
         RUNTIME_CLASS(SECDockBar), AFX_IDW_DOCKBAR_LEFT},
        {"docked at the bottom", Place(0, 0, 0, 0, 1, 0, AFX_IDW_DOCKBAR_BOTTOM),
         RUNTIME_CLASS(SECDockBar), AFX_IDW_DOCKBAR_BOTTOM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both bar classes go through the four places, eight rounds in all. The control id 0x7002
        // can be reused because the previous bar's window is gone by then.
        for (LPCTSTR section : {kZuMotionPlayerBarSection, kZuMotionDiagnosticBarSection}) {
            Write(section, c.stored);
            std::unique_ptr<ZuCMotionControlBarBase> bar;
            if (section == kZuMotionPlayerBarSection)
                bar = std::make_unique<ZuCMotionControlBar>();
            else
                bar = std::make_unique<ZuCMotionDiagnosticControlBar>();
            ASSERT_TRUE(bar->CreateWithSavedPosition(m_frame, 0x7002));
            CWnd* parent = bar->GetParent();
            ASSERT_NE(parent, nullptr);
            EXPECT_TRUE(parent->IsKindOf(c.holder));
            if (c.dockBarId) {
                EXPECT_EQ(parent->GetDlgCtrlID(), c.dockBarId);
            }
            // The second case stores 0 and expects false; the others use Place's default of 1.
            EXPECT_EQ(bar->m_bShowHideAutomatism, c.stored.at("Show/Hide Automatism") == 1);
            bar->DestroyWindow();
            const Profile first = Read(section);
            // A floating bar must give back exactly the rectangle it was given. A docked one
            // stores the rectangle from the layout in place of the zeros, so here its dock bar id
            // alone is compared.
            if (c.dockBarId == 0) {
                EXPECT_EQ(first, c.stored) << "a floating bar stores its holder's rectangle";
            } else {
                EXPECT_EQ(first.at("DockbarID"), c.dockBarId);
            }

            // A second start from what the first stored stores the same again.
            bar->m_szFloat = SIZE{200, 115};
            // The same object creates its window a second time. Its float size was just set to 200
            // by 115, so getting the first case's 250 by 150 back shows that the size came from
            // the profile.
            ASSERT_TRUE(bar->CreateWithSavedPosition(m_frame, 0x7002));
            bar->DestroyWindow();
            EXPECT_EQ(Read(section), first);
        }
    }
}

// The stored edges 100, 120, 320 and 260 give a size of 320 - 100 = 220 by 260 - 120 = 140, which
// must reach both the holder's width and the bar's m_szFloat.
TEST_F(ControlBarTest, FloatingInTheMainWindowSitsInTheClientAreaAtTheStoredCorner) {
    Write(kZuMotionDiagnosticBarSection, Place(100, 120, 320, 260, 0, 1, -1));
    ZuCMotionDiagnosticControlBar bar;
    ASSERT_TRUE(bar.CreateWithSavedPosition(m_frame, 0x7003));
    CWnd* child = bar.GetParent();
    // The null test comes first because child is used right below. IsKindOf also accepts derived
    // classes.
    ASSERT_TRUE(child && child->IsKindOf(RUNTIME_CLASS(SECMDIChildWnd)));
    EXPECT_EQ(child->GetParent(), m_frame);
    const RECT r = ScreenRect(child);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 120);
    EXPECT_EQ(r.right - r.left, 220);
    EXPECT_EQ(bar.m_szFloat.cx, 220);
    EXPECT_EQ(bar.m_szFloat.cy, 140);
    EXPECT_TRUE(bar.IsFloating());
}

// The player bar has no stored place and docks at the right, while the diagnostic bar floats from
// its own section.
TEST_F(ControlBarTest, TheTwoBarsKeepTheirOwnSectionsAndDockApart) {
    Write(kZuMotionDiagnosticBarSection, Place(600, 400, 800, 520, 0, 0, -1));
    ZuCMotionControlBar player;
    ZuCMotionDiagnosticControlBar diagnostic;
    ASSERT_TRUE(player.CreateWithSavedPosition(m_frame, 0x7001));
    ASSERT_TRUE(diagnostic.CreateWithSavedPosition(m_frame, 0x7002));
    EXPECT_TRUE(diagnostic.IsFloating());
    // Moves the floating bar into the dock bar that already holds the player, so the two have to
    // share its length.
    m_frame->DockControlBarEx(&diagnostic, AFX_IDW_DOCKBAR_RIGHT, 0, 1, 1.0F, 115);
    const RECT a = ScreenRect(&player);
    const RECT b = ScreenRect(&diagnostic);
    // Either bar may come first, so both orders count as apart.
    EXPECT_TRUE(a.bottom <= b.top || b.bottom <= a.top) << "bars in one dock bar do not overlap";
    EXPECT_EQ(a.right, b.right);

    // The player leaves the dock bar first. The diagnostic bar must nevertheless store the
    // rectangle b measured while both were docked.
    player.DestroyWindow();
    diagnostic.DestroyWindow();
    EXPECT_EQ(Read(kZuMotionPlayerBarSection),
              Place(a.left, a.top, a.right, a.bottom, 1, 0, AFX_IDW_DOCKBAR_RIGHT));
    EXPECT_EQ(Read(kZuMotionDiagnosticBarSection),
              Place(b.left, b.top, b.right, b.bottom, 1, 0, AFX_IDW_DOCKBAR_RIGHT));
}

TEST_F(ControlBarTest, ABarWithoutAPlaceDocksAtTheNextStart) {
    {
        // A bar left on a window that is neither frame nor holder.
        CWnd plain;
        // Declared after plain, so it is destructed first and its parent object outlives it.
        ZuCMotionControlBar bar;
        ASSERT_TRUE(bar.Create(&plain, _T("Motion Player"), 0x40001414, 0xF31, 0x7001));
        bar.DestroyWindow();
    }
    const Profile stored = Read(kZuMotionPlayerBarSection);
    // With no place to record, the four edges become -9999 and the dock bar id -1, while Docked is
    // still 1. That is what sends the next start to a dock bar.
    EXPECT_EQ(stored, Place(-9999, -9999, -9999, -9999, 1, 0, -1));

    ZuCMotionControlBar bar;
    ASSERT_TRUE(bar.CreateWithSavedPosition(m_frame, 0x7001));
    ASSERT_NE(bar.GetParent(), nullptr);
    EXPECT_EQ(bar.GetParent()->GetDlgCtrlID(), AFX_IDW_DOCKBAR_RIGHT);
    const RECT r = ScreenRect(&bar);
    // The stored edges are equal, which makes a rectangle of size zero. A positive size shows that
    // the bar did not take it over.
    EXPECT_GT(r.right - r.left, 0);
    EXPECT_GT(r.bottom - r.top, 0);
}

// No dock bar has the id 4711. The place still says docked, so the bar falls back to the right
// dock bar and creation succeeds.
TEST_F(ControlBarTest, AnUnknownDockBarIdDocksAtTheRight) {
    Write(kZuMotionPlayerBarSection, Place(0, 0, 10, 10, 1, 0, 4711));
    ZuCMotionControlBar bar;
    ASSERT_TRUE(bar.CreateWithSavedPosition(m_frame, 0x7001));
    EXPECT_EQ(bar.GetParent()->GetDlgCtrlID(), AFX_IDW_DOCKBAR_RIGHT);
}

TEST_F(ControlBarTest, WithoutTheHostApplicationNothingIsCreated) {
    // Undoes the step from SetUp while the frame stays valid, so the missing host is the one
    // reason for creation to fail.
    m_app->SetHostApplication(nullptr);
    ZuCMotionControlBar bar;
    EXPECT_FALSE(bar.CreateWithSavedPosition(m_frame, 0x7001));
    EXPECT_FALSE(IsWindow(bar.GetSafeHwnd()));
    EXPECT_FALSE(bar.m_Panel.WindowExists());
}

// Showing, resizing and painting are checked in turn on one bar, so later steps start from the
// state the earlier ones left.
TEST_F(ControlBarTest, ShowingRefreshesThePanelAndResizingRefitsIt) {
    ZuCMotionControlBar bar;
    ASSERT_TRUE(bar.CreateWithSavedPosition(m_frame, 0x7001));
    auto* list =
        static_cast<CComboBox*>(bar.m_Panel.GetDlgItem(ZuCSimulationDataControlerDialog::kList));
    ASSERT_NE(list, nullptr);
    // Emptied by hand so that a refill can be seen: the count stays 0 after hiding and becomes 1
    // after showing.
    list->ResetContent();
    m_frame->ShowControlBar(&bar, FALSE);
    EXPECT_EQ(list->GetCount(), 0) << "hiding does not refresh";
    m_frame->ShowControlBar(&bar, TRUE);
    ASSERT_EQ(list->GetCount(), 1);
    CString entry;
    list->GetLBText(0, entry);
    EXPECT_EQ(entry, CString(_T("<None>")));

    // Taken out of the dock bar first, so that the size set next is not the dock layout's
    // business.
    m_frame->FloatControlBar(&bar, POINT{10, 10}, 0x8000);
    bar.MoveWindow(0, 0, 321, 123);
    EXPECT_EQ(bar.m_rcPanel.Width(), 321);
    EXPECT_EQ(bar.m_rcPanel.Height(), 123);
    // Sent directly, so the paint handler has run when the call returns. The counter must then be
    // exactly 1, which means the showing and moving before it did not count.
    bar.SendMessage(WM_PAINT);
    EXPECT_EQ(bar.m_nPanelRedraws, 1);
}

TEST_F(ControlBarTest, ClosingTheFrameStoresFloatingAndDockedBars) {
    Write(kZuMotionDiagnosticBarSection, Place(600, 400, 800, 520, 0, 0, -1));
    ZuCMotionControlBar player;
    ZuCMotionDiagnosticControlBar diagnostic;
    ASSERT_TRUE(player.CreateWithSavedPosition(m_frame, 0x7001));
    ASSERT_TRUE(diagnostic.CreateWithSavedPosition(m_frame, 0x7002));
    // Closes the frame while both bars are still open. The bar objects live on the stack and
    // outlast their windows, and TearDown then finds the frame's handle dead and skips it.
    m_frame->DestroyWindow();
    EXPECT_FALSE(IsWindow(player.GetSafeHwnd()));
    EXPECT_FALSE(IsWindow(diagnostic.GetSafeHwnd()));
    EXPECT_EQ(Read(kZuMotionDiagnosticBarSection), Place(600, 400, 800, 520, 0, 0, -1));
    // The player's rectangle depends on the layout, so its dock bar id is enough here.
    EXPECT_EQ(Read(kZuMotionPlayerBarSection).at("DockbarID"), AFX_IDW_DOCKBAR_RIGHT);
}

} // namespace
