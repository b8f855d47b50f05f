/*
 * These tests check the path, string, notification-record and menu helpers by direct calls, and
 * then drive a HostDesk through dispatch wrappers as a component would. In the remote test a
 * wrapper is attached to the desk's interface, the calls go through it, and the desk's public
 * records (output lines, opened documents, status panes, menus, notifications) show what arrived.
 * Further interfaces for the status bar and the menu are fetched through the first wrapper. Each
 * test builds its own desk, so no state passes from one to the next.
 */
#include "HostDesk.h"
#include "PnKrnl.h"
#include "dispatchtools.h"

#include <gtest/gtest.h>

using korvant::hostdesk::HostDesk;

TEST(FileHelper, RelativeAndAbsolutePathsAcceptBothSeparators) {
    struct Case {
        const char* base;
        const char* path;
        const char* relative;
    };
    // "Scenes\\car.wrl" comes out although the base differs in letter case. "/work/exp2/b.ini"
    // starts with the same characters as "/work/exp" but lies outside that folder, so it comes
    // back whole, as do the base itself and a path with an empty base.
    for (const Case& c : {Case{"C:\\Exp", "c:\\exp\\Scenes\\car.wrl", "Scenes\\car.wrl"},
                          Case{"/work/exp/", "/work/exp/a/b.ini", "a/b.ini"},
                          Case{"/work/exp", "/work/exp2/b.ini", "/work/exp2/b.ini"},
                          Case{"/work/exp", "/work/exp", "/work/exp"}, Case{"", "a.ini", "a.ini"}})
        EXPECT_EQ(ZuCFileHelper::GetRelativePath(c.base, c.path), c.relative) << c.path;
    EXPECT_EQ(ZuCFileHelper::GetAbsolutePath("C:\\Exp", "Scenes\\car.wrl"),
              "C:\\Exp\\Scenes\\car.wrl");
    EXPECT_EQ(ZuCFileHelper::GetAbsolutePath("/exp", "/abs/car.wrl"), "/abs/car.wrl");
    // A drive letter makes a path absolute even when the base is written with slashes, so the base
    // is ignored.
    EXPECT_EQ(ZuCFileHelper::GetAbsolutePath("/exp", "D:\\car.wrl"), "D:\\car.wrl");
    EXPECT_EQ(ZuCFileHelper::ConvertPath("a\\b/c"), "a/b/c");
    // A missing file counts as not protected.
    EXPECT_FALSE(ZuCFileHelper::IsWriteProtected("/no/such/file"));
}

TEST(StringHelper, WholeTextsOnly) {
    long l = 0;
    double d = 0;
    EXPECT_TRUE(ZuCStringHelper::GetAs("42", l, 10));
    EXPECT_EQ(l, 42);
    // The leading 42 is not enough: text left over after the number refuses the whole string.
    EXPECT_FALSE(ZuCStringHelper::GetAs("42x", l, 10));
    EXPECT_FALSE(ZuCStringHelper::GetAs("", l, 10));
    EXPECT_TRUE(ZuCStringHelper::GetAs("1.5", d, 1));
    EXPECT_EQ(d, 1.5);
    EXPECT_FALSE(ZuCStringHelper::GetAs("1.5.2", d, 1));
}

TEST(StringHelper, NumbersTheAskedTypeCannotHoldAreRefused) {
    const struct {
        const char* text;
        bool asInt, asLong, asFloat, asDouble;
    } cases[] = {
        {"2147483647", true, true, true, true},
        {"2147483648", false, true, true, true}, // beyond an int
        {"-2147483649", false, true, true, true},
        {"99999999999999999999", false, false, true, true}, // beyond a long
        {"1e30", false, false, true, true},                 // not whole
        {"1e39", false, false, false, true},                // beyond a float
        {"1e400", false, false, false, false},              // beyond a double
        {"inf", false, false, false, false},
        {"-infinity", false, false, false, false},
        {"nan", false, false, false, false},
    };
    // Each text is tried against four types, with 7 as the starting value so that an overwritten
    // variable shows. For "2147483648" the int call must fail and leave n at 7, while the other
    // three calls succeed.
    for (const auto& c : cases) {
        int n = 7;
        long l = 7;
        float f = 7;
        double d = 7;
        // The comparison with FALSE turns the BOOL into a bool that can be checked against the
        // table.
        EXPECT_EQ(ZuCStringHelper::GetAs(c.text, n, 10) != FALSE, c.asInt) << c.text;
        EXPECT_EQ(ZuCStringHelper::GetAs(c.text, l, 10) != FALSE, c.asLong) << c.text;
        EXPECT_EQ(ZuCStringHelper::GetAs(c.text, f, 1) != FALSE, c.asFloat) << c.text;
        EXPECT_EQ(ZuCStringHelper::GetAs(c.text, d, 1) != FALSE, c.asDouble) << c.text;
        if (!c.asInt) {
            EXPECT_EQ(n, 7) << c.text << ": a refused number leaves the value";
        }
        if (!c.asFloat) {
            EXPECT_EQ(f, 7.0f) << c.text;
        }
    }
}

TEST(NotificationRecord, HelpRecordsFreeTheirText) {
    // The text travels as a LONG_PTR, and the test keeps no pointer to it, so freeing the record
    // has to free the string too.
    ZuTNotificationRecord* record =
        ZuNewNotificationRecord(0, 7, reinterpret_cast<LONG_PTR>(SysAllocString(L"help.chm")), 5);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->lReserved1, -1);
    EXPECT_EQ(record->lReserved2, -1);
    ZuFreeNotificationRecord(record); // the sanitizers see a leak otherwise
    ZuFreeNotificationRecord(nullptr);
}

TEST(HostDeskRemote, DriversReachTheDeskByName) {
    HostDesk desk;
    ZuITolvaneRemoteInterface remote;
    // AttachDispatch takes over a reference without adding one, and the wrapper releases it when
    // it is destroyed. The AddRef supplies that reference. The wrapper is declared after the desk,
    // so it goes first.
    desk.RemoteInterface()->AddRef();
    remote.AttachDispatch(desk.RemoteInterface());
    remote.PrintToOutputWindow(_T("hello"));
    EXPECT_EQ(desk.outputWindow, std::vector<std::string>{"hello"});
    EXPECT_EQ(remote.OpenDocument(0, _T("C:\\scene.wrl")), 1);
    EXPECT_EQ(desk.openedDocuments, std::vector<std::string>{"C:\\scene.wrl"});
    ZuIStatusBarInterface bar;
    // This pointer is attached without an AddRef because the call already returns a reference for
    // the caller.
    bar.AttachDispatch(remote.GetExtendedInterface(CString(kStatusBarInterfaceId)));
    ASSERT_NE(bar.m_lpDispatch, nullptr);
    bar.AddPane(_T("x"), 38700, 60);
    bar.SetPaneText(38700, _T("12.5 fps"));
    // The result is the pane's position, not its id: the single pane 38700 sits at 0, and an id
    // that was not added gives -1.
    EXPECT_EQ(bar.GetPaneIndex(38700), 0);
    EXPECT_EQ(bar.GetPaneIndex(1), -1);
    EXPECT_EQ(desk.statusBar[0].text, "12.5 fps");
    bar.RemovePane(38700);
    EXPECT_TRUE(desk.statusBar.empty());
    EXPECT_EQ(remote.GetExtendedInterface(_T("{00000000-0000-0000-0000-000000000000}")), nullptr);
    ZuITolvaneMenu menu;
    menu.AttachDispatch(remote.GetMenuBarInterface(_T("Orbane.Component")));
    HMENU assigned = new KorvantMenu;
    assigned->items.push_back(KorvantMenu::Item{0, 1, "&File", nullptr});
    menu.AssignMenu(assigned); // the desk owns it now
    // Assigning no menu is recorded too, as an empty string after the "&File\n" of the first call.
    menu.AssignMenu(nullptr);
    EXPECT_EQ(desk.menus, (std::vector<std::string>{"&File\n", ""}));
    ZuTNotificationRecord* record = ZuNewNotificationRecord(0, 99, 1, 2);
    EXPECT_TRUE(remote.NotifyBrennet(_T("Orbane.Component"), record, TRUE));
    ASSERT_EQ(desk.received.size(), 1u);
    EXPECT_EQ(desk.received[0].code, 99);
    EXPECT_TRUE(desk.received[0].flag);
}

TEST(HostDeskRemote, WrongArgumentsAreRefused) {
    HostDesk desk;
    VARIANT result;
    // The name is known but its argument is missing, which gives a different error from an unknown
    // name below.
    EXPECT_EQ(
        korvant::hostdesk::CallByName(desk.RemoteInterface(), "PrintToOutputWindow", {}, &result),
        DISP_E_TYPEMISMATCH);
    EXPECT_EQ(korvant::hostdesk::CallByName(desk.RemoteInterface(), "NoSuchMember", {}, &result),
              DISP_E_UNKNOWNNAME);
    EXPECT_EQ(korvant::hostdesk::CallByName(nullptr, "PrintToOutputWindow", {}, &result),
              E_POINTER);
}

TEST(Menu, ItemPositionByCommand) {
    ZuCMenu menu;
    ASSERT_TRUE(menu.CreateMenu());
    menu.AppendMenu(MF_STRING, 38723, _T("&Properties"));
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING, 38722, _T("Observers"));
    menu.AppendMenu(MF_STRING, 38722, _T("again"));
    // Separators take a position as well: Properties is 0, the separator 1, Observers 2 and the
    // repeated command 3.
    EXPECT_EQ(menu.GetMenuItemPos(38723), 0);
    EXPECT_EQ(menu.GetMenuItemPos(38722), 2) << "the first entry with the command";
    EXPECT_EQ(menu.GetMenuItemPos(4711), -1);
    // CreateMenu is not called here, so the search has to cope with an object that has no menu
    // behind it.
    ZuCMenu empty;
    EXPECT_EQ(empty.GetMenuItemPos(38722), -1);
}
