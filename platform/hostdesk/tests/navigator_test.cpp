// The desk's side of the navigator: its main frame, the navigator bar, the
// tab it makes from a runtime class, and what a user does in the tab (tree,
// context menus, double clicks). A small tab of the test's own stands for a
// component's: a tree that fills the menu the desk hands it and records the
// messages it hears.
#include "HostDesk.h"

#include "mfc/viewkit.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using korvant::hostdesk::HostDesk;
using korvant::hostdesk::kHideNavigatorCommand;
using korvant::hostdesk::kNavigatorMenuRequest;
using korvant::hostdesk::kNavigatorTabId;
using korvant::hostdesk::MenuEntry;

namespace {

// One line of a menu as the fake tab inserts it. Separators have no text, so text may be null.
struct FakeMenuEntry {
    UINT flags;
    UINT id;
    const char* text;
};

// The entries an item's menu brings, by the item's data.
const std::map<DWORD_PTR, std::vector<FakeMenuEntry>>& Menus() {
    // The keys match the item data set in the fixture. An item whose data was not set has 0, finds
    // no key and so brings no entries. The entries flagged 0x1000 appear as default in the dumped
    // menus, which the tests compare.
    static const std::map<DWORD_PTR, std::vector<FakeMenuEntry>> menus = {
        {1, {{0x1000u, 38726, "&Create"}}},
        {2,
         {{0x1000u, 38723, "&Properties"},
          {MF_SEPARATOR, 0, nullptr},
          {MF_GRAYED, 38725, "&Delete"}}},
        {3,
         {{0, 38723, "&Properties"},
          {MF_SEPARATOR, 0, nullptr},
          {0, 1, "Free1"},
          {MF_CHECKED, 2, "Chase"}}},
    };
    return menus;
}

} // namespace

// A tab as a component hands one out: created dynamically, it makes its own
// window a tree, answers the menu request for the entry under the cursor and
// records what it hears.
class FakeNavigatorTab : public CTreeCtrl {
    // Dynamic creation lets the desk build the tab from its runtime class alone, without knowing
    // this type.
    DECLARE_DYNCREATE(FakeNavigatorTab)
public:
    // The count has to outlive the object, so it is static. It keeps growing from test to test,
    // and a test must compare it with a value taken beforehand.
    ~FakeNavigatorTab() override { ++s_deleted; }
    BOOL Create(LPCTSTR lpszClassName, LPCTSTR, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                UINT nID) override {
        // The class name and style the desk asked for are kept for the tests. The name is not
        // passed on, since CTreeCtrl::Create uses its own window class. A null name is stored as
        // an empty string.
        m_strClass = lpszClassName ? CStringA(lpszClassName).GetString() : "";
        m_dwStyle = dwStyle;
        return CTreeCtrl::Create(dwStyle, rect, pParentWnd, nID);
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // The four messages are logged before they are handled, so that m_Heard shows their order
        // across kinds, which the separate lists below cannot.
        if (message == WM_CONTEXTMENU || message == kNavigatorMenuRequest ||
            message == WM_COMMAND || message == WM_LBUTTONDBLCLK)
            m_Heard.push_back(message);
        switch (message) {
        case WM_CONTEXTMENU:
            // The coordinates are signed 16-bit halves of lParam. Without the cast to short, a
            // point left of the origin such as -10 would arrive as 65526.
            m_ContextMenus.push_back(
                POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
            return 0;
        case kNavigatorMenuRequest:
            // For this message lParam carries the menu to fill, as a pointer.
            OnMenuRequest(reinterpret_cast<CMenu*>(lParam));
            return 0;
        case WM_COMMAND:
            // The low word is the id of the chosen entry, for example 2 for "Chase".
            m_Commands.push_back(LOWORD(wParam));
            return 0;
        case WM_LBUTTONDBLCLK:
            // A double click comes in client coordinates, so the point can go to HitTest as it is.
            // The item found is stored, which is null when the click hits no entry.
            m_DoubleClicked.push_back(HitTest(
                POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))}));
            return 0;
        default:
            return CTreeCtrl::WindowProc(message, wParam, lParam);
        }
    }
    BOOL PreTranslateMessage(MSG* pMsg) override {
        m_PreTranslated.push_back(pMsg->message);
        // FALSE lets the message go on to WindowProc. With TRUE the double click would count as
        // consumed and not reach the handler above.
        return FALSE;
    }

    // The entry under the cursor gets the menu: a separator, then its entries
    // in front (the separator goes again when it brings none).
    void OnMenuRequest(CMenu* pMenu) {
        m_nRequests++;
        // Clearing this before the early return matters: a request over empty space must leave
        // null here, not the item of an earlier request.
        m_MenuItem = nullptr;
        POINT cursor;
        // The menu request carries no position, so the tab reads the cursor. The desk therefore
        // has to place the cursor on the entry before it sends the request.
        GetCursorPos(&cursor);
        // An empty rectangle carries the point through ScreenToClient, after which left and top
        // hold the client position for HitTest.
        RECT at{cursor.x, cursor.y, cursor.x, cursor.y};
        ScreenToClient(&at);
        HTREEITEM item = HitTest(POINT{at.left, at.top});
        if (!item || !pMenu)
            return;
        SelectItem(item);
        m_MenuItem = item;
        auto found = Menus().find(GetItemData(item));
        // Inserting at 0 pushes the entries the desk has already put in the menu below the
        // separator.
        pMenu->InsertMenu(0, MF_BYPOSITION | MF_SEPARATOR);
        if (found == Menus().end())
            return;
        UINT position = 0;
        // The rising position keeps the table's order in front of the separator. For item data 3
        // the four entries land at 0 to 3, the separator moves to 4 and the desk's own entry to 5.
        for (const FakeMenuEntry& entry : found->second)
            pMenu->InsertMenu(position++, MF_BYPOSITION | entry.flags, entry.id,
                              entry.text ? CString(entry.text).GetString() : nullptr);
    }

    std::string m_strClass;
    DWORD m_dwStyle = 0;
    int m_nRequests = 0;
    // The item that the latest menu request hit, or null when it hit none or brought no menu.
    HTREEITEM m_MenuItem = nullptr;
    // Screen positions, as WM_CONTEXTMENU delivers them, unlike the client positions of a double
    // click.
    std::vector<POINT> m_ContextMenus;
    std::vector<UINT> m_Commands;
    std::vector<HTREEITEM> m_DoubleClicked;
    std::vector<UINT> m_PreTranslated;
    std::vector<UINT> m_Heard; // the desk's messages in order
    static int s_deleted;
};
IMPLEMENT_DYNCREATE(FakeNavigatorTab, CTreeCtrl)
int FakeNavigatorTab::s_deleted = 0;

// A window class that cannot be a tab: no dynamic creation.
class NotCreatable : public CWnd {
    // This macro gives the class its runtime name and base but no factory, so it passes the desk's
    // check for a window class and fails at creation.
    DECLARE_DYNAMIC(NotCreatable)
};
IMPLEMENT_DYNAMIC(NotCreatable, CWnd)

namespace {

// Gives each test a fresh desk with a tab whose tree is already filled. The desk creates and
// deletes the tab, so tab_ and the item handles are valid just as long as desk_ keeps that tab.
class NavigatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion in SetUp makes the test framework skip the test's body, so the tests
        // can use tab_ without checking it.
        ASSERT_TRUE(desk_.CreateNavigatorTab(RUNTIME_CLASS(FakeNavigatorTab)))
            << desk_.navigatorError;
        tab_ = dynamic_cast<FakeNavigatorTab*>(desk_.NavigatorTab());
        ASSERT_NE(tab_, nullptr);
        // A scene's tree: groups with their objects.
        views_ = tab_->InsertItem(_T("Views"), 4, 4);
        road_ = tab_->InsertItem(_T("road.wrl"), 4, 4, views_);
        topLeft_ = tab_->InsertItem(_T("Top Left"), 3, 3, road_);
        // The data picks the item's menu from Menus(): 3 here, 1 for Observers and 2 for Chase.
        // Free1 is left without data to have an entry that brings no menu of its own.
        tab_->SetItemData(topLeft_, 3);
        // The overlay index is stored in bits of the item's state. The mask limits the change to
        // those bits, and the dump reads the index back as "overlay 3".
        tab_->SetItemState(topLeft_, INDEXTOOVERLAYMASK(3), TVIS_OVERLAYMASK);
        observers_ = tab_->InsertItem(_T("Observers"), 7, 7);
        tab_->SetItemData(observers_, 1);
        free1_ = tab_->InsertItem(_T("Free1"), 2, 2, observers_);
        chase_ = tab_->InsertItem(_T("Chase"), 2, 2, observers_);
        tab_->SetItemData(chase_, 2);
        // The slash in this text is also the path separator, so the entry can be reached just by
        // an escaped path.
        slash_ = tab_->InsertItem(_T("a/b"), 2, 2, observers_);
        movable_ = tab_->InsertItem(_T("Movable Objects"), 9, 9);
    }

    // Looks up a path that must not raise an error. The result can still be null, as the empty
    // path shows, so callers compare it themselves.
    HTREEITEM Find(const std::string& path) {
        std::string error;
        HTREEITEM item = desk_.FindNavigatorEntry(path, error);
        EXPECT_EQ(error, "") << path;
        return item;
    }

    HostDesk desk_;
    FakeNavigatorTab* tab_ = nullptr;
    HTREEITEM views_{}, road_{}, topLeft_{}, observers_{}, free1_{}, chase_{}, slash_{}, movable_{};
};

} // namespace

TEST(HostMainFrame, IsTheDockingKitsFrameAndTheTemplatesParent) {
    HostDesk desk;
    auto& frame = desk.Application().m_MainWnd;
    EXPECT_TRUE(IsWindow(frame.GetSafeHwnd()));
    EXPECT_TRUE(frame.IsKindOf(RUNTIME_CLASS(SECMDIFrameWnd)));
    EXPECT_EQ(desk.Application().GetMainWnd(), &frame);
    EXPECT_EQ(CDocTemplate::GetMainFrame(), &frame);
    // A component's bar docks on the right as it asks.
    SECControlBar bar;
    ASSERT_TRUE(bar.Create(&frame, _T("Motion Player"), WS_VISIBLE, 0, 6215));
    bar.EnableDocking(CBRS_ALIGN_ANY);
    // The last argument is the bar's extent: the 115 comes back as its height below, while its
    // right edge meets the frame's at 1280.
    frame.DockControlBarEx(&bar, AFX_IDW_DOCKBAR_RIGHT, 0, 0, 1.0f, 115);
    ASSERT_NE(bar.GetParent(), nullptr);
    EXPECT_EQ(bar.GetParent()->GetDlgCtrlID(), AFX_IDW_DOCKBAR_RIGHT);
    EXPECT_FALSE(bar.IsFloating());
    CRect rect;
    bar.GetWindowRect(&rect);
    EXPECT_EQ(rect.right, 1280);
    EXPECT_EQ(rect.Height(), 115);
}

TEST(HostMainFrame, NoTabForAClassThatIsNoWindowOrCannotBeMade) {
    HostDesk desk;
    EXPECT_FALSE(desk.CreateNavigatorTab(nullptr));
    EXPECT_EQ(desk.navigatorError, "the component names no navigator tab class");
    // CCmdTarget is not derived from CWnd, so it fails the first check. NotCreatable below is a
    // window class and gets as far as the second.
    EXPECT_FALSE(desk.CreateNavigatorTab(RUNTIME_CLASS(CCmdTarget)));
    EXPECT_NE(desk.navigatorError.find("is no window class"), std::string::npos)
        << desk.navigatorError;
    EXPECT_FALSE(desk.CreateNavigatorTab(RUNTIME_CLASS(NotCreatable)));
    EXPECT_NE(desk.navigatorError.find("cannot be created"), std::string::npos)
        << desk.navigatorError;
    EXPECT_EQ(desk.NavigatorTab(), nullptr);
    EXPECT_EQ(desk.NavigatorBarWindow(), nullptr);
    std::string error;
    EXPECT_EQ(desk.FindNavigatorEntry("Observers", error), nullptr);
    // The text ends with the reason of the latest failed attempt, here the one for NotCreatable,
    // so a user learns why there is no tab.
    EXPECT_EQ(error, "there is no navigator tab: " + desk.navigatorError);
    std::vector<MenuEntry> entries;
    EXPECT_FALSE(desk.RequestNavigatorMenu(nullptr, entries, error));
    EXPECT_EQ(error, "there is no navigator tab: " + desk.navigatorError);
}

TEST_F(NavigatorTest, TheTabIsATreeInTheBarDockedOnTheLeft) {
    EXPECT_EQ(tab_->m_strClass, "SysTreeView32");
    // Each style is compared with itself after masking, so other bits may be set too. The two
    // casts give the list a single element type.
    for (DWORD style : {TVS_HASBUTTONS, TVS_HASLINES, TVS_LINESATROOT, TVS_SHOWSELALWAYS,
                        static_cast<DWORD>(WS_CHILD), static_cast<DWORD>(WS_VISIBLE)})
        EXPECT_EQ(tab_->m_dwStyle & style, style) << std::hex << style;
    EXPECT_EQ(tab_->GetDlgCtrlID(), static_cast<int>(kNavigatorTabId));
    auto* bar = desk_.NavigatorBarWindow();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(tab_->GetParent(), bar);
    ASSERT_NE(bar->GetParent(), nullptr);
    // The bar's parent is the dock bar of one side of the frame, and its control id tells which
    // side.
    EXPECT_EQ(bar->GetParent()->GetDlgCtrlID(), AFX_IDW_DOCKBAR_LEFT);
    CRect barRect, tabRect;
    bar->GetWindowRect(&barRect);
    tab_->GetWindowRect(&tabRect);
    EXPECT_EQ(barRect.left, 0);
    EXPECT_GT(barRect.Width(), 0);
    // The tab fills the bar.
    EXPECT_EQ(tabRect.left, barRect.left);
    EXPECT_EQ(tabRect.top, barRect.top);
    EXPECT_EQ(tabRect.right, barRect.right);
    EXPECT_EQ(tabRect.bottom, barRect.bottom);
    EXPECT_TRUE(desk_.IsNavigatorShown());
}

TEST_F(NavigatorTest, TheTreeShowsTextsImagesOverlaysAndTheSelection) {
    // The selection is set first because the dump marks the selected entry. Each level of the tree
    // is indented by two more spaces.
    tab_->SelectItem(chase_);
    EXPECT_EQ(desk_.DumpNavigatorTree(), "\"Views\" image 4 overlay 0\n"
                                         "  \"road.wrl\" image 4 overlay 0\n"
                                         "    \"Top Left\" image 3 overlay 3\n"
                                         "\"Observers\" image 7 overlay 0\n"
                                         "  \"Free1\" image 2 overlay 0\n"
                                         "  \"Chase\" image 2 overlay 0 selected\n"
                                         "  \"a/b\" image 2 overlay 0\n"
                                         "\"Movable Objects\" image 9 overlay 0\n");
}

TEST_F(NavigatorTest, PathsOfTexts) {
    EXPECT_EQ(Find("Observers/Chase"), chase_);
    EXPECT_EQ(Find("Views/road.wrl/Top Left"), topLeft_);
    // The path read by the desk is Observers/a\/b: the backslash makes the slash part of the text
    // instead of the start of another level.
    EXPECT_EQ(Find("Observers/a\\/b"), slash_);
    // An empty path names no entry and is no error either, since Find also checks that the error
    // stays empty.
    EXPECT_EQ(Find(""), nullptr);
    struct Case {
        const char* path;
        const char* error;
    };
    // The expected texts are searched for inside the error, so the last case can leave out the
    // list of entries. That case also shows that tree paths are matched with regard to letter
    // case.
    for (const Case& c :
         {Case{"Lights", "no entry \"Lights\" at the top of the navigator (entries there: "
                         "\"Views\", \"Observers\", \"Movable Objects\")"},
          Case{"Observers/Trailer", "no entry \"Trailer\" under \"Observers\" of the navigator "
                                    "(entries there: \"Free1\", \"Chase\", \"a/b\")"},
          Case{"Movable Objects/Car", "no entry \"Car\" under \"Movable Objects\" of the "
                                      "navigator (entries there: none)"},
          Case{"observers", "no entry \"observers\" at the top"}}) {
        std::string error;
        EXPECT_EQ(desk_.FindNavigatorEntry(c.path, error), nullptr) << c.path;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST_F(NavigatorTest, AContextMenuAtAnEntryIsFilledByTheTabAndItsChoiceSent) {
    std::vector<MenuEntry> entries;
    std::string error;
    // "chase" finds the menu's "Chase", so menu entries are matched without regard to case, unlike
    // the paths of the tree.
    ASSERT_TRUE(desk_.ChooseNavigatorMenuEntry(topLeft_, "chase", entries, error)) << error;
    // The tab heard the request at the entry (the cursor was there), then the
    // menu request; the entry became the selection.
    EXPECT_EQ(tab_->m_Heard,
              (std::vector<UINT>{WM_CONTEXTMENU, kNavigatorMenuRequest, WM_COMMAND}));
    ASSERT_EQ(tab_->m_ContextMenus.size(), 1u);
    POINT cursor;
    GetCursorPos(&cursor);
    // The message has to carry the same screen point as the cursor, because the tab finds the
    // entry from the cursor later on.
    EXPECT_EQ(tab_->m_ContextMenus[0].x, cursor.x);
    EXPECT_EQ(tab_->m_ContextMenus[0].y, cursor.y);
    EXPECT_EQ(tab_->m_nRequests, 1);
    EXPECT_EQ(tab_->m_MenuItem, topLeft_);
    EXPECT_EQ(tab_->GetSelectedItem(), topLeft_);
    // The first separator is the one the tab inserted between its entries and the desk's, or
    // rather the last one in this dump; the earlier one comes from the item's own table.
    EXPECT_EQ(HostDesk::DumpMenuEntries(entries), "  \"&Properties\" (38723) enabled\n"
                                                  "  ----\n"
                                                  "  \"Free1\" (1) enabled\n"
                                                  "  \"Chase\" (2) enabled checked\n"
                                                  "  ----\n"
                                                  "  \"&Hide Navigator\" (59650) enabled\n");
    EXPECT_EQ(tab_->m_Commands, std::vector<UINT>{2});
    // "&Properties" by its plain text; the default entry shows as such.
    ASSERT_TRUE(desk_.ChooseNavigatorMenuEntry(chase_, "Properties", entries, error)) << error;
    EXPECT_EQ(HostDesk::DumpMenuEntries(entries), "  \"&Properties\" (38723) enabled default\n"
                                                  "  ----\n"
                                                  "  \"&Delete\" (38725) disabled\n"
                                                  "  ----\n"
                                                  "  \"&Hide Navigator\" (59650) enabled\n");
    // The commands add up over both calls: 2 from "chase", then 38723 from "Properties".
    EXPECT_EQ(tab_->m_Commands, (std::vector<UINT>{2, 38723}));
    // The menu showed as the user saw it.
    const auto popups = korvant::TrackedPopups();
    ASSERT_FALSE(popups.empty());
    // The tracked popup keeps the ampersand that the lookup by "Properties" passes over.
    EXPECT_EQ(popups.back().front(), "&Properties");
}

TEST_F(NavigatorTest, MissingOrDisabledEntriesAreRefusedAndNothingIsSent) {
    struct Case {
        HTREEITEM* item;
        const char* entry;
        const char* error;
    };
    // The four cases are a disabled entry, an unknown one, a path that goes on below an entry
    // without a submenu, and an item that brings no entries. The lists in the errors leave out
    // separators and ampersands.
    for (const Case& c :
         {Case{&chase_, "Delete", "the context menu's entry \"Delete\" is disabled"},
          Case{&chase_, "Fly to Object",
               "the context menu has no entry \"Fly to Object\" (entries: \"Properties\", "
               "\"Delete\", \"Hide Navigator\")"},
          Case{&chase_, "Properties/Name", "the context menu's entry \"Properties\" is no popup"},
          Case{&free1_, "Properties",
               "the context menu has no entry \"Properties\" (entries: \"Hide Navigator\")"}}) {
        std::vector<MenuEntry> entries;
        std::string error;
        EXPECT_FALSE(desk_.ChooseNavigatorMenuEntry(*c.item, c.entry, entries, error)) << c.entry;
        EXPECT_EQ(error, c.error);
    }
    EXPECT_TRUE(tab_->m_Commands.empty());
}

TEST_F(NavigatorTest, EmptySpaceBringsOnlyTheDesksEntry) {
    std::vector<MenuEntry> entries;
    std::string error;
    // A null item stands for a place in the tab where no entry is. This call shows the menu
    // without choosing from it, so no command may follow.
    ASSERT_TRUE(desk_.RequestNavigatorMenu(nullptr, entries, error)) << error;
    EXPECT_EQ(tab_->m_MenuItem, nullptr);
    EXPECT_EQ(HostDesk::DumpMenuEntries(entries), "  \"&Hide Navigator\" (59650) enabled\n");
    EXPECT_TRUE(tab_->m_Commands.empty());
}

TEST_F(NavigatorTest, TheDesksOwnEntryHidesTheNavigatorWithoutTheTab) {
    std::vector<MenuEntry> entries;
    std::string error;
    ASSERT_TRUE(desk_.ChooseNavigatorMenuEntry(observers_, "Hide Navigator", entries, error))
        << error;
    // The desk handles its own command: the tab brought the menu for this entry but must not
    // receive the choice.
    EXPECT_TRUE(tab_->m_Commands.empty());
    EXPECT_FALSE(desk_.IsNavigatorShown());
}

TEST_F(NavigatorTest, ADoubleClickHitsTheEntryOfAClosedGroup) {
    // With the group closed, Chase has no place on the screen, so the desk must open the group
    // before it can aim the click.
    tab_->Expand(observers_, TVE_COLLAPSE);
    std::string error;
    ASSERT_TRUE(desk_.DoubleClickNavigatorEntry(chase_, error)) << error;
    EXPECT_EQ(tab_->m_DoubleClicked, std::vector<HTREEITEM>{chase_});
    EXPECT_EQ(tab_->GetSelectedItem(), chase_);
    EXPECT_TRUE(tab_->IsVisible(chase_));
    // The tab saw the message first, as the message loop shows it.
    EXPECT_EQ(tab_->m_PreTranslated, std::vector<UINT>{WM_LBUTTONDBLCLK});
    EXPECT_FALSE(desk_.DoubleClickNavigatorEntry(nullptr, error));
}

TEST(HostMainFrame, TheDeskDeletesItsTabAndBar) {
    // Other tests have deleted tabs by now, so the checks below look at the difference from this
    // value.
    const int before = FakeNavigatorTab::s_deleted;
    HWND tab = nullptr, bar = nullptr;
    {
        HostDesk desk;
        ASSERT_TRUE(desk.CreateNavigatorTab(RUNTIME_CLASS(FakeNavigatorTab)));
        // The handles are kept because the objects are gone by the time they are checked, and
        // IsWindow needs no more than the handle.
        tab = desk.NavigatorTab()->GetSafeHwnd();
        bar = desk.NavigatorBarWindow()->GetSafeHwnd();
        // A second tab replaces the first.
        ASSERT_TRUE(desk.CreateNavigatorTab(RUNTIME_CLASS(FakeNavigatorTab)));
        EXPECT_FALSE(IsWindow(tab));
        EXPECT_FALSE(IsWindow(bar));
        EXPECT_EQ(FakeNavigatorTab::s_deleted, before + 1);
        // The second tab's handle is stored to check, once the block has ended, that the desk's
        // destructor removes its window.
        tab = desk.NavigatorTab()->GetSafeHwnd();
    }
    EXPECT_FALSE(IsWindow(tab));
    EXPECT_EQ(FakeNavigatorTab::s_deleted, before + 2);
}
