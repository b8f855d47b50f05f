/*
 * Checks the component resource library by linking it into a module state and looking its contents
 * up through the same load calls that application code uses. The fixture makes a new state current
 * for each test, and a test calls ZuInitComponentResources before it expects lookups to succeed.
 * Menus are flattened by Dump and strings fetched by LoadedString, so results can be compared as
 * plain text. The expected ids, texts and counts are written into the tests, except the full
 * string table, which comes from KORVANT_ORBANERC_STRINGS. The location and start-up tests do
 * without the fixture and look at the test program and its loaded libraries directly.
 */
#include "OrbaneRc.h"
#include "expected_texts.h"

#include "KorvantControls.h"
#include "KorvantDialogs.h"

#include "com/bstr.h"
#include "korvant_test_paths.h"
#include "mfc/slider.h"
#include "mfc/winapp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

// Each test links the library into a module state of its own, so tests do
// not see each other's chain entries.
class OrbaneRcTest : public ::testing::Test {
protected:
    OrbaneRcTest() : state_(KorvantModuleStateOf(NextFakeModule())), scope_(state_) {}
    static HMODULE NextFakeModule() {
        // The numbers serve only as distinct keys for module states: fetch_add returns the old
        // value, so the first fixture gets 0x1000, the next 0x1010, and so on. No module is loaded
        // at these addresses.
        static std::atomic<ULONG_PTR> next{0x1000};
        return reinterpret_cast<HMODULE>(next.fetch_add(0x10));
    }
    // The declaration order matters: state_ is initialised first because scope_ is built from it.
    // scope_ makes that state current for the life of the fixture and puts the previous one back
    // when it is destroyed.
    AFX_MODULE_STATE* state_;
    AFX_MAINTAIN_STATE scope_;
};

// Flattens a menu depth first, one line per item with two spaces of indent per level, as in `38740
// "Reload Scene"`. The menu is dereferenced at once, so it must not be null.
std::string Dump(HMENU menu, int depth = 0) {
    std::string out;
    for (const KorvantMenu::Item& item : menu->items) {
        out += std::string(static_cast<std::size_t>(depth) * 2, ' ');
        // Only items flagged MF_SEPARATOR become a bare "----". An item whose text merely is "---"
        // goes on to be printed with its id and quotes.
        if (item.flags & MF_SEPARATOR) {
            out += "----\n";
            continue;
        }
        out += std::to_string(item.id) + " \"" + item.text + "\"";
        if (item.flags & MF_CHECKED)
            out += " checked";
        if (item.flags & MF_GRAYED)
            out += " grayed";
        out += "\n";
        if (item.popup)
            out += Dump(item.popup, depth + 1);
    }
    return out;
}

std::string LoadedString(UINT id) {
    CStringA text;
    // A failed load gives a marker text, so that a missing string can't be confused with one that
    // exists but is empty.
    return KorvantLoadString(text, id) ? std::string(text.GetString()) : "<missing>";
}

} // namespace

TEST_F(OrbaneRcTest, ResourcesAreFoundOnlyOnceLinkedIntoTheChain) {
    // The state is still without the library here, so this shows that later hits come from the
    // link call and not from a resource found some other way.
    EXPECT_EQ(LoadedString(6206), "<missing>");
    CDynLinkLibrary* first = ZuInitComponentResources();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(LoadedString(6206), "Orbane");
    // Linked twice, the first entry still answers.
    CDynLinkLibrary* second = ZuInitComponentResources();
    // The size must be exactly two before front and back are compared, since with a single entry
    // both would name the same object.
    ASSERT_EQ(state_->m_libraryList.size(), 2u);
    EXPECT_EQ(state_->m_libraryList.front(), first);
    EXPECT_EQ(state_->m_libraryList.back(), second);
    EXPECT_EQ(AfxFindResourceHandle(6206, KORVANT_RT_STRING), first->m_hResource);
    // An id without a string stays missing after linking, so a successful lookup really depends on
    // the id.
    EXPECT_EQ(LoadedString(6237), "<missing>");
}

TEST_F(OrbaneRcTest, StringsMatchTheTableByteForByte) {
    const auto strings = resourcetest::ExpectedTexts(KORVANT_ORBANERC_STRINGS);
    // Stops here if no expected texts were read, printing the path; otherwise the loop below would
    // have nothing to compare.
    ASSERT_FALSE(strings.empty()) << KORVANT_ORBANERC_STRINGS;
    ZuInitComponentResources();
    // Catches entries lost from or added to the expected table, which the loop can't notice.
    // Adding a string means raising this number too.
    EXPECT_EQ(strings.size(), 86u);
    for (const auto& [id, expected] : strings)
        EXPECT_EQ(LoadedString(id), expected) << id;
    // These two are compared with literals as well, so tabs and a newline inside a text are
    // checked without relying on how the expected table was read.
    EXPECT_EQ(LoadedString(6202), "%s:\tSEVERE ERROR\tUnable to initialize error module !");
    EXPECT_EQ(LoadedString(38745), "Displays first buffered frame. \nFirst Frame");
}

TEST_F(OrbaneRcTest, ComponentMenuCarriesTheMergeKeys) {
    ZuInitComponentResources();
    HMENU menu = KorvantLoadMenu(nullptr, 6201);
    ASSERT_NE(menu, nullptr);
    // Each text carries a tab and a number, and the numbers rise within every level: 100, 300,
    // 700, 800 at the top. The 900 "---" entries are ordinary items with such a number, not
    // MF_SEPARATOR ones. The spaces after 150 and 155 belong to the texts and must be kept.
    EXPECT_EQ(Dump(menu), "0 \"&File\t100\"\n"
                          "  38740 \"Reloa&d Scene\t1310\"\n"
                          "  900 \"---\t1399\"\n"
                          "0 \"&View\t300\"\n"
                          "  0 \"Scene Views\t13500\"\n"
                          "    38709 \"&One View\t100\"\n"
                          "    38706 \"Tile &Horizontally\t200\"\n"
                          "    38707 \"Tile &Vertically\t300\"\n"
                          "    38708 \"&Four Views\t400\"\n"
                          "  900 \"---\t13599\"\n"
                          "  38500 \"&Properties\t15210\"\n"
                          "  900 \"---\t15299\"\n"
                          "0 \"S&cene\t700\"\n"
                          "  38737 \"&Mixed\t100\"\n"
                          "  38728 \"&Wire\t110\"\n"
                          "  38729 \"F&lat\t120\"\n"
                          "  38730 \"&Gouraud\t130\"\n"
                          "  38731 \"&Textured\t140\" checked\n"
                          "  900 \"---\t149\"\n"
                          "  38738 \"&Align Observer\t150 \"\n"
                          "  38741 \"&Create Default Observers\t155 \"\n"
                          "  900 \"---\t159\"\n"
                          "  38733 \"&Fog On/Off\t300\" checked\n"
                          "  900 \"---\t301\"\n"
                          "  38736 \"&Information...\t600\"\n"
                          "0 \"&Simulation\t800\"\n"
                          "  38714 \"&Start\t100\"\n"
                          "  38715 \"Sto&p\t200\"\n"
                          "  900 \"---\t201\"\n"
                          "  38744 \"Str&eam to Buffer\t300\"\n"
                          "  38743 \"St&ore Buffered Frames...\t400\"\n"
                          "  900 \"---\t401\"\n"
                          "  0 \"Sources\t500\"\n"
                          "    38717 \"<None>\t100\" grayed\n"
                          "    900 \"---\t101\"\n"
                          "    38716 \"&Customize...\t200\"\n");
    // The loaded menu is owned by the test; destroying it also destroys its popups. The CMenu
    // objects in the next test do this in their destructors.
    DestroyMenu(menu);
}

TEST_F(OrbaneRcTest, ContextMenusHaveOnePopupPerKind) {
    ZuInitComponentResources();
    CMenu navigator;
    ASSERT_TRUE(navigator.LoadMenu(6202));
    ASSERT_EQ(navigator.GetMenuItemCount(), 7);
    const char* kinds[] = {"__VIEW__",        "__OBSERVERS__",  "__OBSERVER__", "__ATMOSPHERICS__",
                           "__MOVABLEBODY__", "__STATICBODY__", "__SUBWND__"};
    for (int i = 0; i < 7; ++i) {
        CString name;
        // MF_BYPOSITION makes i an index into the menu bar; without it the value would be taken as
        // a command id. The count asserted above keeps i in range.
        navigator.GetMenuString(static_cast<UINT>(i), name, MF_BYPOSITION);
        EXPECT_EQ(name, kinds[i]);
    }
    // Index 6 is the "__SUBWND__" popup. Unlike the component menu, this one holds true
    // separators, hence the "----" lines without an id.
    EXPECT_EQ(Dump(navigator.GetSubMenu(6)),
              "38725 \"&Delete\"\n----\n38723 \"&Properties\"\n----\n38722 \"Observers\"\n");
    CMenu experiment;
    ASSERT_TRUE(experiment.LoadMenu(6524));
    EXPECT_EQ(Dump(experiment.m_hMenu), "0 \"__EXPERIMENT_CONTEXT__\"\n  38740 \"Reload Scene\"\n");
}

TEST_F(OrbaneRcTest, AcceleratorsAndToolbars) {
    ZuInitComponentResources();
    HACCEL table = KorvantLoadAccelerators(nullptr, 6200);
    ASSERT_NE(table, nullptr);
    std::string keys;
    for (UINT i = 0; i < table->count; ++i) {
        const ACCEL& a = table->entries[i];
        EXPECT_TRUE(a.fVirt & FVIRTKEY);
        EXPECT_TRUE(a.fVirt & FNOINVERT);
        // Builds one "key=command" entry per accelerator in table order. For example, virtual key
        // 116 is F5: alone it sends 38714, the menu's Start, and with Ctrl 38715, its Stop. Only
        // FCONTROL shows up in the text; a Shift or Alt flag would not change it.
        keys += (a.fVirt & FCONTROL ? "Ctrl+" : "") + std::to_string(a.key) + "=" +
                std::to_string(a.cmd) + " ";
    }
    EXPECT_EQ(keys, "Ctrl+66=38744 Ctrl+81=38743 Ctrl+85=38716 116=38714 Ctrl+116=38715 "
                    "Ctrl+97=38745 Ctrl+99=38749 Ctrl+100=38747 Ctrl+101=38751 Ctrl+102=38750 "
                    "Ctrl+103=38752 Ctrl+105=38753 ");
    const KorvantToolBarTemplate* bar = KorvantLoadToolBar(6206);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->width, 16);
    EXPECT_EQ(bar->height, 15);
    // The comparison covers order as well as content. A 0 stands for a separator and is counted
    // like a button, giving 13 entries here.
    EXPECT_EQ(std::vector<WORD>(bar->items, bar->items + bar->count),
              (std::vector<WORD>{38744, 0, 38745, 38746, 0, 38747, 38750, 38751, 0, 38748, 38749, 0,
                                 38743}));
    ASSERT_NE(KorvantLoadToolBar(6200), nullptr);
    EXPECT_EQ(KorvantLoadToolBar(6200)->count, 21u);
    // A toolbar takes its button images from a bitmap with the same id, so 6200 must exist under
    // both types.
    EXPECT_NE(KorvantFindResource(KORVANT_RT_BITMAP, 6200), nullptr);
}

TEST_F(OrbaneRcTest, DialogsBitmapsAndIcons) {
    ZuInitComponentResources();
    struct Case {
        UINT id;
        const char* caption;
    };
    for (const Case& c :
         {Case{6201, "Observer Properties"}, Case{6219, "File"}, Case{6227, "Network"},
          Case{6566, "View Properties"}, Case{6202, nullptr}}) {
        const KorvantDialogTemplate* dialog = KorvantLoadDialog(c.id);
        ASSERT_NE(dialog, nullptr) << c.id;
        // Null captions are turned into empty strings on both sides, because dialog 6202 is
        // expected to have no caption text. A null and an empty caption therefore count as equal.
        EXPECT_STREQ(dialog->caption ? dialog->caption : "", c.caption ? c.caption : "") << c.id;
    }
    // Asserted first because the next two lines read init[0].
    ASSERT_EQ(KorvantLoadDialog(6227)->initCount, 1u);
    EXPECT_EQ(KorvantLoadDialog(6227)->init[0].controlId, 6530u);
    EXPECT_STREQ(KorvantLoadDialog(6227)->init[0].text, "UDP");
    EXPECT_EQ(KorvantLoadDialog(6214), nullptr);
    int bitmaps = 0;
    // Scans ids 6200 to 6599 and counts the hits, so an added or dropped bitmap in that range
    // changes the total even if nobody lists its id.
    for (UINT id = 6200; id < 6600; ++id)
        if (const KorvantResource* bitmap = KorvantFindResource(KORVANT_RT_BITMAP, id)) {
            ++bitmaps;
            // 0x409 is the language id for US English and 0x407 the one for German; only bitmap
            // 6511 is expected to be German.
            EXPECT_EQ(bitmap->language, id == 6511 ? 0x407 : 0x409) << id;
        }
    EXPECT_EQ(bitmaps, 50); // with 6311
    for (UINT id : {6200u, 6203u, 6294u, 6296u, 6512u, 6513u, 6517u})
        EXPECT_NE(KorvantFindResource(KORVANT_RT_GROUP_ICON, id), nullptr) << id;
}

TEST(OrbaneRcLocation, RcGoesBeforeTheExtensionOfTheFileName) {
    struct Case {
        const char* component;
        const char* resources;
    };
    // The third case has its last dot in the folder "v1.2", before the last separator, so "Rc"
    // goes at the end and not after "v1". The fourth has a dot in both folder and file name, and
    // only the file name's counts.
    for (const Case& c : {Case{"/opt/korvant/lib/libOrbane.so", "/opt/korvant/lib/libOrbaneRc.so"},
                          Case{"C:\\Korvant\\Bin\\Orbane.dll", "C:\\Korvant\\Bin\\OrbaneRc.dll"},
                          Case{"/opt/v1.2/bin/orbane", "/opt/v1.2/bin/orbaneRc"},
                          Case{"D:\\x.y\\Orbane.comp", "D:\\x.y\\OrbaneRc.comp"}})
        EXPECT_EQ(korvant::ResourceLibraryPath(c.component), c.resources);
}

TEST(OrbaneRcLocation, OrdinalTwoAnswersForTheCurrentModule) {
    char program[1000] = {};
    // A null module means the program itself, which is also the current module here, as this test
    // sets up no module state of its own.
    ASSERT_GT(GetModuleFileNameA(nullptr, program, sizeof program), 0u);
    BSTR location = ZuGetComponentResourceLocation();
    // Simply appending "Rc" is right only while the test program's file name has no extension.
    EXPECT_EQ(korvant::Utf8FromBstr(location), std::string(program) + "Rc");
    SysFreeString(location);
    HMODULE library = LoadLibraryA(KORVANT_ORBANERC);
    ASSERT_NE(library, nullptr);
    // Ordinals are passed as the low word of the name pointer, which MAKEINTRESOURCEA does. The
    // addresses match because the loaded library is the one this program is already linked to, so
    // a renumbered export would show up here.
    EXPECT_EQ(GetProcAddress(library, MAKEINTRESOURCEA(1)),
              reinterpret_cast<FARPROC>(&ZuInitComponentResources));
    EXPECT_EQ(GetProcAddress(library, MAKEINTRESOURCEA(2)),
              reinterpret_cast<FARPROC>(&ZuGetComponentResourceLocation));
    FreeLibrary(library);
}

TEST(OrbaneRcStartUp, LoadsTheControlAndDialogLibraries) {
    // The library started when the test program loaded it.
    EXPECT_GE(korvant::KorvantControlsLoadCount(), 1);
    // Both counts are tested for at least one, not an exact value, so further loads of the same
    // libraries don't break the test.
    EXPECT_GE(korvant::KorvantDialogsLoadCount(), 1);
}

TEST_F(OrbaneRcTest, ConfigurationTemplatesCarryTheirControls) {
    ZuInitComponentResources();
    struct Control {
        UINT dialog;
        int id;
        const char* className;
        const char* text; // null: not checked
    };
    // Control ids are unique only within a dialog: 6217 is an EDIT in both 6201 and 6566, and 2 is
    // Cancel in 6204 and 6226. Each row therefore names the dialog and the control.
    const Control controls[] = {
        {6204, 6261, "SysTabControl32", nullptr},
        {6204, 6262, "STATIC", nullptr},
        {6204, 6263, "COMBOBOX", nullptr},
        {6204, 6264, "EDIT", nullptr},
        {6204, 6265, "wtkwindow", nullptr},
        {6204, 6266, "BUTTON", "&Top"},
        {6204, 6267, "BUTTON", "Front"},
        {6204, 6268, "BUTTON", "Side"},
        {6204, 6269, "BUTTON", "Persp."},
        {6204, 6289, "BUTTON", nullptr},
        {6204, 6290, "BUTTON", nullptr},
        {6204, 6259, "BUTTON", nullptr},
        {6204, 2, "BUTTON", "Cancel"},
        {6204, 6563, "BUTTON", "Help"},
        {6210, 6254, "EDIT", nullptr},
        {6210, 6260, "EDIT", nullptr},
        {6212, 6277, "EDIT", nullptr},
        {6212, 6279, "EDIT", nullptr},
        {6211, 6270, "BUTTON", "&Wire"},
        {6211, 6274, "BUTTON", "Transparent"},
        {6211, 6275, "EDIT", nullptr},
        {6541, 6554, "SysTabControl32", nullptr},
        {6541, 6555, "STATIC", nullptr},
        {6541, 6412, "BUTTON", nullptr},
        {6542, 6583, "BUTTON", "Fog/Visibility"},
        {6542, 6575, "ZuCColorWell", nullptr},
        {6542, 6576, "COMBOBOX", nullptr},
        {6542, 6582, "EDIT", nullptr},
        {6543, 6577, TRACKBAR_CLASS, nullptr},
        {6543, 6578, TRACKBAR_CLASS, nullptr},
        {6543, 6579, "ZuCColorWell", nullptr},
        {6543, 6533, "EDIT", nullptr},
        {6543, 6535, "EDIT", nullptr},
        {6544, 6570, "BUTTON", "Set Sunny"},
        {6544, 6571, "BUTTON", "Set Cloudy"},
        {6544, 6572, "BUTTON", "Set Foggy"},
        {6544, 6573, "BUTTON", "Set Sunset"},
        {6544, 6581, "BUTTON", "Set Night"},
        {6545, 6585, "BUTTON", "..."},
        {6201, 6217, "EDIT", nullptr},
        {6201, 6233, "COMBOBOX", nullptr},
        {6201, 6232, "COMBOBOX", nullptr},
        {6201, 6216, "SysTabControl32", nullptr},
        {6201, 6529, "BUTTON", "&Preview in active view"},
        {6201, 6299, "BUTTON", "Apply"},
        {6202, 6229, "EDIT", nullptr},
        {6202, 6227, "EDIT", nullptr},
        {6207, 6223, "EDIT", nullptr},
        {6208, 6224, "EDIT", nullptr},
        {6208, 6230, "EDIT", nullptr},
        {6225, 6526, "STATIC", nullptr},
        {6225, 6527, "LISTBOX", nullptr},
        {6225, 6528, "COMBOBOX", nullptr},
        {6226, 2, "BUTTON", "Cancel"},
        {6566, 6217, "EDIT", nullptr},
        {6566, 6216, "SysTabControl32", nullptr},
        {6566, 6218, "STATIC", nullptr},
        {6566, 6219, "BUTTON", "Apply"},
    };
    for (const Control& c : controls) {
        const KorvantDialogTemplate* dialog = KorvantLoadDialog(c.dialog);
        ASSERT_NE(dialog, nullptr) << c.dialog;
        const KorvantDialogControl* found = nullptr;
        // The search doesn't stop at a hit, so if an id occurred twice in a template, the last
        // control with it would be checked.
        for (UINT i = 0; i < dialog->controlCount; ++i)
            if (dialog->controls[i].id == c.id)
                found = &dialog->controls[i];
        ASSERT_NE(found, nullptr) << c.dialog << " " << c.id;
        EXPECT_STREQ(found->className, c.className) << c.id;
        if (c.text) {
            EXPECT_STREQ(found->text, c.text) << c.id;
        }
    }
    // Pages are child windows made hidden and disabled.
    for (UINT page : {6202u, 6207u, 6208u, 6210u, 6211u, 6212u, 6542u, 6543u, 6544u, 6545u}) {
        const KorvantDialogTemplate* dialog = KorvantLoadDialog(page);
        // WS_VISIBLE is in the mask but not in the expected value, which is how its absence gets
        // tested; other style bits are ignored.
        EXPECT_EQ(dialog->style & (WS_CHILD | WS_DISABLED | WS_VISIBLE), WS_CHILD | WS_DISABLED)
            << page;
    }
    EXPECT_STREQ(KorvantLoadDialog(6204)->caption, "Object Properties");
    EXPECT_STREQ(KorvantLoadDialog(6541)->caption, "Atmospherics Properties");
}
