// OrbaneRc: the user interface of the 3D-animation component as data.
//
// Dialogs, menus, the accelerator table, toolbars, bitmaps, icons and strings
// of the component, reached through the class library's resource chain once
// the component has called ZuInitComponentResources (ordinal 1). All are US
// English except bitmap 6511 (German). The texts are the component's own,
// double blanks and trailing blanks included.
#include "OrbaneRc.h"

#include "KorvantControls.h"
#include "KorvantDialogs.h"

#include "com/bstr.h"
#include "mfc/commonctrls.h"
#include "mfc/controls.h"
#include "mfc/slider.h"
#include "mfc/winapp.h"
#include "win32/paths.h"

#include <string>

namespace {

// A Windows language id holds the sublanguage above bit 10 and the primary language below it.
// 0x409 is 1 << 10 plus 0x09, US English. The value is stored with each table entry, so it belongs
// to the key a resource is found by.
constexpr WORD kUs = 0x409;
// 0x407 is 1 << 10 plus 0x07, German as used in Germany. Bitmap 6511 has no US English entry next
// to its German one, so a lookup that insists on kUs does not match it.
constexpr WORD kDe = 0x407;

// The library joins the caller's resource chain as an extension module.
AFX_EXTENSION_MODULE extensionModule = {FALSE, nullptr, nullptr};

// Ties the extension module's life to that of the library. The one static object below is
// constructed while the library is being loaded and destroyed when it is unloaded or the process
// ends. It stands after extensionModule, which both of its members use.
struct StartUp {
    // Runs before a caller can reach either ordinal. The order matters: the module is initialised
    // first, and the two outside libraries are loaded only if that worked. The outcome is not kept
    // here but read later from extensionModule.bInitialized, which ZuInitComponentResources tests.
    StartUp() {
        // A start that fails cannot refuse the load here: the library is linked
        // to the component and loaded with it, and the loader has no attach
        // step that could be refused (ending the process instead is not ours to
        // do). It stays unstarted: ordinal 1 then answers null, so none of its
        // resources is ever linked into a chain, and no outside library is loaded.
        if (!AfxInitExtensionModule(extensionModule, KorvantThisModule()))
            return;
        // The component's dialogs are built on the maker's controls and dialogs.
        LoadKorvantControlsLibrary();
        // Reached only with an initialised module. Ordinal 1 does not look at how these two loads
        // went: it tests bInitialized alone, so a non-null answer says that the resources are
        // linked, not that the outside libraries are present.
        LoadKorvantDialogsLibrary();
    }
    // Also runs after a start that failed: the early return in the constructor still leaves a
    // fully constructed object, so the destructor is called in either case and extensionModule may
    // then be uninitialised. Resources linked through ordinal 1 must not be used once this has
    // run.
    ~StartUp() { AfxTermExtensionModule(extensionModule); }
} startUp;

// Marks the last entry of a menu level. The templates are flat arrays, and the nesting comes from
// MF_POPUP and this flag alone; the indentation is for the reader. In the component menu "Sources"
// carries MF_POPUP | kEnd as the last entry of "&Simulation", and kEnd on 38716 then closes
// "Sources" and with it the whole menu. Whoever appends an entry to a level must move the flag to
// it, or the levels after it shift.
constexpr UINT kEnd = KORVANT_MF_END;

// clang-format off
// Component menu: captions carry the host's merge-order key after a tab;
// entries 900 are the host's separators with their key.
const KorvantMenuTemplateItem kComponentMenu[] = {
    {MF_POPUP, 0, "&File\t100"},
        {0, 38740, "Reloa&d Scene\t1310"},
        {kEnd, 900, "---\t1399"},
    {MF_POPUP, 0, "&View\t300"},
        {MF_POPUP, 0, "Scene Views\t13500"},
            {0, 38709, "&One View\t100"},
            {0, 38706, "Tile &Horizontally\t200"},
            {0, 38707, "Tile &Vertically\t300"},
            {kEnd, 38708, "&Four Views\t400"},
        {0, 900, "---\t13599"},
        {0, 38500, "&Properties\t15210"},
        {kEnd, 900, "---\t15299"},
    {MF_POPUP, 0, "S&cene\t700"},
        {0, 38737, "&Mixed\t100"},
        {0, 38728, "&Wire\t110"},
        {0, 38729, "F&lat\t120"},
        {0, 38730, "&Gouraud\t130"},
        {MF_CHECKED, 38731, "&Textured\t140"},
        {0, 900, "---\t149"},
        {0, 38738, "&Align Observer\t150 "},
        {0, 38741, "&Create Default Observers\t155 "},
        {0, 900, "---\t159"},
        {MF_CHECKED, 38733, "&Fog On/Off\t300"},
        {0, 900, "---\t301"},
        {kEnd, 38736, "&Information...\t600"},
    {MF_POPUP | kEnd, 0, "&Simulation\t800"},
        {0, 38714, "&Start\t100"},
        {0, 38715, "Sto&p\t200"},
        {0, 900, "---\t201"},
        {0, 38744, "Str&eam to Buffer\t300"},
        {0, 38743, "St&ore Buffered Frames...\t400"},
        {0, 900, "---\t401"},
        {MF_POPUP | kEnd, 0, "Sources\t500"},
            {MF_GRAYED, 38717, "<None>\t100"},
            {0, 900, "---\t101"},
            {kEnd, 38716, "&Customize...\t200"},
};

// Navigator context menus, one popup per kind of item, chosen by index.
const KorvantMenuTemplateItem kNavigatorMenus[] = {
    {MF_POPUP, 0, "__VIEW__"},
        {0, 38723, "&Properties"},
        {MF_SEPARATOR, 0, nullptr},
        {kEnd, 38722, "Observers"},
    {MF_POPUP, 0, "__OBSERVERS__"},
        {kEnd, 38726, "&Create"},
    {MF_POPUP, 0, "__OBSERVER__"},
        {0, 38725, "&Delete"},
        {MF_SEPARATOR, 0, nullptr},
        {kEnd, 38723, "&Properties"},
    {MF_POPUP, 0, "__ATMOSPHERICS__"},
        {kEnd, 38723, "&Properties"},
    {MF_POPUP, 0, "__MOVABLEBODY__"},
        {0, 38727, "&Fly to Object"},
        {MF_SEPARATOR, 0, nullptr},
        {kEnd, 38723, "&Properties"},
    {MF_POPUP, 0, "__STATICBODY__"},
        {0, 38727, "&Fly to Object"},
        {MF_SEPARATOR, 0, nullptr},
        {kEnd, 38723, "&Properties"},
    {MF_POPUP | kEnd, 0, "__SUBWND__"},
        {0, 38725, "&Delete"},
        {MF_SEPARATOR, 0, nullptr},
        {0, 38723, "&Properties"},
        {MF_SEPARATOR, 0, nullptr},
        {kEnd, 38722, "Observers"},
};

// One popup with one entry, so both carry kEnd: the popup ends the top level and the entry ends
// the popup. The command is the same 38740 as in the File menu, so one handler and one prompt
// string serve both. The caption has no merge-order key after a tab, as this popup is not merged
// into the host's menu bar.
const KorvantMenuTemplateItem kExperimentMenu[] = {
    {MF_POPUP | kEnd, 0, "__EXPERIMENT_CONTEXT__"},
        {kEnd, 38740, "Reload Scene"},
};

// FVIRTKEY makes the key field a virtual-key code and is needed for FCONTROL to count. Letters
// must therefore be written in upper case: 'B' is 0x42, the code of the B key, while 'b' would be
// 0x62, which is VK_NUMPAD2. FNOINVERT keeps the menu bar from flashing when the key is used.
constexpr BYTE kCtrl = FVIRTKEY | FNOINVERT | FCONTROL;
// F5 appears twice and is told apart by the modifier alone: plain F5 starts the simulation
// (38714), Ctrl+F5 stops it (38715). The numeric pad drives the replay, for example Ctrl+1 for the
// first frame and Ctrl+3 for the last. Windows reports the VK_NUMPAD codes only while Num Lock is
// on. The single-step commands 38746 and 38748 have no key in this table.
const ACCEL kAccelerators[] = {
    {kCtrl, 'B', 38744},        {kCtrl, 'Q', 38743},        {kCtrl, 'U', 38716},
    {FVIRTKEY | FNOINVERT, VK_F5, 38714},                   {kCtrl, VK_F5, 38715},
    {kCtrl, VK_NUMPAD1, 38745}, {kCtrl, VK_NUMPAD3, 38749}, {kCtrl, VK_NUMPAD4, 38747},
    {kCtrl, VK_NUMPAD5, 38751}, {kCtrl, VK_NUMPAD6, 38750}, {kCtrl, VK_NUMPAD7, 38752},
    {kCtrl, VK_NUMPAD9, 38753},
};
// The count comes from the array itself, 12 entries at present, so a new accelerator needs no
// second change. This works because kAccelerators is an array here; through a pointer the same
// division would give a wrong number.
const KorvantAcceleratorTable kAcceleratorTable = {kAccelerators, sizeof kAccelerators / sizeof kAccelerators[0]};

// Command ids in the order of the buttons, with 0 for a separator. In MFC's toolbar loading a
// separator takes no image, so the images go to the non-zero ids in turn: 38107 gets image 0, and
// 38709 behind the separator gets image 1. Moving or inserting a button therefore means changing
// the bitmap in the same way. Note that stop (38715) stands before start (38714).
const WORD kToolBar6200Items[] = {38107, 0, 38709, 38706, 38707, 38708, 0, 38715, 38714, 0, 38745,
                                  38746, 0, 38747, 38750, 38751, 0, 38748, 38749, 0, 38738};
// The replay toolbar, with the same command ids as the main toolbar for the frame and replay
// buttons. A command behaves alike from either bar, but the position of its image differs: 38745
// is the second button here. Streaming (38744) and storing (38743) stand at the two ends, each set
// off by a separator.
const WORD kToolBar6206Items[] = {38744, 0, 38745, 38746, 0, 38747, 38750, 38751, 0, 38748, 38749,
                                  0, 38743};
// 16 and 15 are the width and height of one button image, and must agree with the bitmap of the
// same number, 6200. The last member counts array elements, separators included, which makes 21
// here; it is not the number of buttons.
const KorvantToolBarTemplate kToolBar6200 = {16, 15, kToolBar6200Items, sizeof kToolBar6200Items / sizeof(WORD)};
// Built like kToolBar6200 and paired with bitmap 6206 by number. The array has 13 elements, of
// which 4 are separators.
const KorvantToolBarTemplate kToolBar6206 = {16, 15, kToolBar6206Items, sizeof kToolBar6206Items / sizeof(WORD)};
// A toolbar's bitmap holds one 16 x 15 image per button.
const KorvantImageTemplate kToolBar6200Image = {16 * 16, 15};
const KorvantImageTemplate kToolBar6206Image = {16 * 8, 15};
// One template shared by nearly all bitmaps in the table. It states a size and nothing that tells
// one bitmap from another; that is left to the id in the table entry. Changing the size here
// changes it for each of those ids, so a bitmap of another size needs a template of its own, as
// the toolbars and the navigator have.
const KorvantImageTemplate kImage = {16, 15};
// Shared in the same way by the seven icons of the table, each 32 x 32.
const KorvantImageTemplate kIcon = {32, 32};
// The navigator's images, 16 x 16 each on magenta: 0 no scene, 1 unused,
// 2 observer, 3 view or sub-window, 4 views, 5 atmospherics, 6 lights,
// 7 observers, 8 static objects, 9 movable objects, 10 movable object,
// 11 static object; then the four state marks drawn over an entry's image:
// 12 a grey question mark in the lower left (no simulation data), 13 a
// small padlock (reserved), 14 a green dot in the lower right (the camera of
// the active view), 15 a red exclamation mark (data index beyond the data).
const KorvantImageTemplate kNavigatorImages = {16 * 16, 16};

// A page without caption or initial data. The initialiser stops after the third member and the
// rest take their default values, so no controls are named here. Three dialog ids, 6203, 6209 and
// 6213, share this one object; giving one of them content means giving it a template of its own
// first.
const KorvantDialogTemplate kPage = {nullptr, nullptr, 0};
// The motion player panel: the data points, the replay buttons (bitmap
// buttons without captions; loop and replay are check buttons the panel
// checks) and the frame number.
const KorvantDialogControl kPlayerPanelControls[] = {
    {6241, "COMBOBOX", CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP, "", 4, 4, 150, 80},
    {6242, "BUTTON", WS_TABSTOP, "...", 158, 4, 16, 13},
    {38745, "BUTTON", WS_TABSTOP, "", 4, 22, 16, 15},
    {38746, "BUTTON", WS_TABSTOP, "", 22, 22, 16, 15},
    {38752, "BUTTON", WS_TABSTOP, "", 40, 22, 16, 15},
    {38747, "BUTTON", WS_TABSTOP, "", 58, 22, 16, 15},
    {38750, "BUTTON", BS_CHECKBOX | WS_TABSTOP, "", 76, 22, 16, 15},
    {38751, "BUTTON", BS_CHECKBOX | WS_TABSTOP, "", 94, 22, 16, 15},
    {38753, "BUTTON", WS_TABSTOP, "", 112, 22, 16, 15},
    {38748, "BUTTON", WS_TABSTOP, "", 130, 22, 16, 15},
    {38749, "BUTTON", WS_TABSTOP, "", 148, 22, 16, 15},
    {38743, "BUTTON", WS_TABSTOP, "", 166, 22, 16, 15},
    {-1, "STATIC", SS_LEFT, "Frame ID", 4, 44, 30, 8},
    {6280, "EDIT", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, "", 38, 42, 60, 13},
};
// The members are, in order: caption, initial data and its count, style, width and height in
// dialog units, font and its size, controls and their count. The 14 is written by hand, so a
// control added to the array stays out of the panel until the number is raised too. The ten replay
// buttons stand 18 units apart from x = 4: the last is at 4 + 9 * 18 = 166 and ends at 182, inside
// the width of 186, so another one does not fit in that row.
const KorvantDialogTemplate kPlayerPanel = {nullptr, nullptr, 0, 0, 186, 60,
                                            "MS Sans Serif", 8, kPlayerPanelControls, 14};
// The motion diagnostic panel: the pose of one body of the active source.
const KorvantDialogControl kDiagnosticPanelControls[] = {
    {-1, "STATIC", SS_LEFT, "Data source:", 4, 6, 44, 8},
    {6237, "EDIT", ES_AUTOHSCROLL | ES_READONLY | WS_BORDER, "", 50, 4, 130, 13},
    {-1, "STATIC", SS_LEFT, "Motion data:", 4, 22, 44, 8},
    {6238, "COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, "", 50, 20, 130, 80},
    {-1, "STATIC", SS_LEFT, "Rotation", 4, 38, 60, 8},
    {6239, "SysListView32", LVS_REPORT | WS_BORDER, "", 4, 48, 120, 40},
    {-1, "STATIC", SS_LEFT, "Translation", 128, 38, 52, 8},
    {6240, "SysListView32", LVS_REPORT | WS_BORDER, "", 128, 48, 52, 40},
    {-1, "STATIC", SS_LEFT, "PHI:", 4, 96, 20, 8},
    {6245, "EDIT", ES_AUTOHSCROLL | ES_READONLY | WS_BORDER, "", 26, 94, 36, 13},
    {-1, "STATIC", SS_LEFT, "THETA:", 64, 96, 24, 8},
    {6246, "EDIT", ES_AUTOHSCROLL | ES_READONLY | WS_BORDER, "", 88, 94, 36, 13},
    {-1, "STATIC", SS_LEFT, "PSI:", 126, 96, 16, 8},
    {6247, "EDIT", ES_AUTOHSCROLL | ES_READONLY | WS_BORDER, "", 144, 94, 36, 13},
    {-1, "BUTTON", BS_GROUPBOX, "Mode", 4, 112, 86, 36},
    {6243, "BUTTON", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, "Euler", 10, 122, 76, 10},
    {6244, "BUTTON", BS_AUTORADIOBUTTON, "Roll, Pitch, Yaw", 10, 134, 76, 10},
    {-1, "BUTTON", BS_GROUPBOX, "Format", 94, 112, 86, 36},
    {6249, "BUTTON", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, "Degrees", 100, 122, 76, 10},
    {6250, "BUTTON", BS_AUTORADIOBUTTON, "Radians", 100, 134, 76, 10},
};
// The count of 20 is written by hand and must follow the array. The order of the controls matters
// as well: WS_GROUP on 6243 and on 6249 starts a new radio group, and a group runs until the next
// control with that flag. Without the flag on 6249, choosing "Degrees" would clear the "Euler" or
// "Roll, Pitch, Yaw" choice.
const KorvantDialogTemplate kDiagnosticPanel = {nullptr, nullptr, 0, 0, 186, 152,
                                                "MS Sans Serif", 8, kDiagnosticPanelControls, 20};
// The file data point's page: its motion data file and buffer.
const KorvantDialogControl kFileControls[] = {
    {-1, "STATIC", SS_LEFT, "&Stream:", 7, 9, 40, 8},
    {6286, "EDIT", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, "", 50, 7, 170, 14},
    {6284, "BUTTON", WS_TABSTOP, "...", 224, 7, 20, 14},
    {-1, "STATIC", SS_LEFT, "&Buffer size:", 7, 29, 50, 8},
    {6283, "EDIT", 0x0002u | WS_BORDER | WS_TABSTOP, "", 60, 27, 50, 14},
    {-1, "STATIC", SS_LEFT, "[frames]", 114, 29, 40, 8},
    {-1, "STATIC", SS_LEFT, "&Downsampling:", 7, 49, 50, 8},
    {6285, "EDIT", 0x0002u | WS_BORDER | WS_TABSTOP, "", 60, 47, 50, 14},
    {-1, "STATIC", SS_LEFT, "Start &frame:", 7, 69, 50, 8},
    {6287, "EDIT", 0x0002u | WS_BORDER | WS_TABSTOP, "", 60, 67, 50, 14},
    {-1, "STATIC", SS_LEFT, "&End frame:", 120, 69, 40, 8},
    {6288, "EDIT", 0x0002u | WS_BORDER | WS_TABSTOP, "", 164, 67, 50, 14},
};
// The component's simulation page: the data points' initial stream mode.
const KorvantDialogControl kSimulationPageControls[] = {
    {6503, "BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, "Initial &stream mode", 14, 14, 120, 10},
};
// Same size and style as kGeneralPage, so that the two pages fill the same space. Unlike the pages
// of the configuration dialogs it has no WS_DISABLED and can be used as soon as it is shown. The
// check box is an automatic one: it toggles itself, and the page's code only has to set and read
// its state.
const KorvantDialogTemplate kSimulationPage = {nullptr, nullptr, 0, WS_CHILD, 250, 110,
                                               "MS Sans Serif", 8, kSimulationPageControls, 1};
// The component's general property page: mouse sensitivity and the 3-D
// object library's folder.
const KorvantDialogControl kGeneralPageControls[] = {
    {-1, "BUTTON", BS_GROUPBOX, "&Mouse sensitivity", 7, 7, 236, 40},
    {6502, "msctls_trackbar32", 0x0001u | 0x0100u | WS_TABSTOP, "", 14, 19, 222, 22},
    {-1, "BUTTON", BS_GROUPBOX, "3-D &object library path", 7, 52, 236, 51},
    {6523, "EDIT", ES_AUTOHSCROLL | WS_DISABLED | WS_BORDER, "", 14, 64, 198, 14},
    {6524, "BUTTON", WS_TABSTOP, "...", 216, 64, 20, 14},
    {6525, "BUTTON", WS_TABSTOP, "&Set Default Path", 14, 83, 80, 14},
};
// The folder box 6523 is created with WS_DISABLED, so the path is displayed but cannot be typed;
// it changes through the buttons 6524 and 6525. The lower group box ends at 52 + 51 = 103 of the
// height of 110, which leaves no room for a further row. The count of 6 includes the two group
// boxes.
const KorvantDialogTemplate kGeneralPage = {nullptr, nullptr, 0, WS_CHILD, 250, 110,
                                            "MS Sans Serif", 8, kGeneralPageControls, 6};
// Pages of the configuration dialogs are child windows made hidden and disabled.
constexpr DWORD kPageStyle = WS_CHILD | WS_DISABLED;
// Style of the boxes for numbers. ES_NUMBER is left out on purpose of the values: it would admit
// digits only, and offsets or angles need a sign and a decimal point. The box therefore accepts
// any text, and the code that reads it has to parse the text and deal with input that is not a
// number.
constexpr DWORD kNumberEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
// Frame of the four tabbed dialogs: observer, object, atmospherics and view properties. There is
// no WS_THICKFRAME, so they keep the size given in their templates, and the fixed coordinates of
// their controls and pages stay valid.
constexpr DWORD kConfigDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
// The body configuration dialog: tabs over the page area, the motion-data
// box, the body's name and its preview with the camera buttons.
const KorvantDialogControl kObjectPropertiesControls[] = {
    {-1, "STATIC", SS_LEFT, "Name:", 7, 9, 40, 8},
    {6264, "EDIT", ES_AUTOHSCROLL | ES_READONLY | WS_BORDER, "", 50, 7, 150, 14},
    {-1, "STATIC", SS_LEFT, "&Motion data:", 7, 27, 44, 8},
    {6263, "COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, "", 50, 25, 150, 80},
    {6261, "SysTabControl32", WS_TABSTOP, "", 7, 45, 200, 120},
    {6262, "STATIC", SS_LEFT, "", 11, 62, 192, 99},
    {6265, "wtkwindow", WS_BORDER, "", 214, 7, 150, 120},
    {6266, "BUTTON", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, "&Top", 214, 131, 34, 10},
    {6267, "BUTTON", BS_AUTORADIOBUTTON, "Front", 250, 131, 34, 10},
    {6268, "BUTTON", BS_AUTORADIOBUTTON, "Side", 286, 131, 34, 10},
    {6269, "BUTTON", BS_AUTORADIOBUTTON, "Persp.", 322, 131, 40, 10},
    {6289, "BUTTON", WS_GROUP | WS_TABSTOP, "", 214, 145, 16, 15},
    {6290, "BUTTON", WS_TABSTOP, "", 232, 145, 16, 15},
    {1, "BUTTON", BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, "OK", 100, 172, 50, 14},
    {2, "BUTTON", WS_TABSTOP, "Cancel", 154, 172, 50, 14},
    {6259, "BUTTON", WS_TABSTOP, "&Apply", 208, 172, 50, 14},
    {6563, "BUTTON", WS_TABSTOP, "Help", 262, 172, 50, 14},
};
// Center page: the center translation (metres) and rotation (degrees).
const KorvantDialogControl kCenterPageControls[] = {
    {-1, "BUTTON", BS_GROUPBOX, "Translation [m]", 4, 2, 90, 66},
    {-1, "STATIC", SS_LEFT, "&X:", 10, 16, 12, 8},
    {6254, "EDIT", kNumberEdit, "", 24, 14, 64, 14},
    {-1, "STATIC", SS_LEFT, "&Y:", 10, 33, 12, 8},
    {6255, "EDIT", kNumberEdit, "", 24, 31, 64, 14},
    {-1, "STATIC", SS_LEFT, "&Z:", 10, 50, 12, 8},
    {6256, "EDIT", kNumberEdit, "", 24, 48, 64, 14},
    {-1, "BUTTON", BS_GROUPBOX, "Rotation [deg]", 98, 2, 90, 66},
    {-1, "STATIC", SS_LEFT, "X:", 104, 16, 12, 8},
    {6257, "EDIT", kNumberEdit, "", 118, 14, 64, 14},
    {-1, "STATIC", SS_LEFT, "Y:", 104, 33, 12, 8},
    {6258, "EDIT", kNumberEdit, "", 118, 31, 64, 14},
    {-1, "STATIC", SS_LEFT, "Z:", 104, 50, 12, 8},
    {6260, "EDIT", kNumberEdit, "", 118, 48, 64, 14},
};
// 192 x 99 is exactly the size of the static control 6262 in the object dialog, which marks the
// area for the pages inside the tab control; a page and that area must be resized together. The
// ids of the rotation boxes are not consecutive: X and Y are 6257 and 6258, but Z is 6260, because
// 6259 is the Apply button of the surrounding dialog. Do not compute them from a base id.
const KorvantDialogTemplate kCenterPage = {nullptr, nullptr, 0, kPageStyle, 192, 99,
                                           "MS Sans Serif", 8, kCenterPageControls, 14};
// Scale page: the scale in percent per axis.
const KorvantDialogControl kScalePageControls[] = {
    {-1, "BUTTON", BS_GROUPBOX, "Scale [%]", 4, 2, 120, 66},
    {-1, "STATIC", SS_LEFT, "&X:", 10, 16, 12, 8},
    {6277, "EDIT", kNumberEdit, "", 24, 14, 64, 14},
    {-1, "STATIC", SS_LEFT, "&Y:", 10, 33, 12, 8},
    {6278, "EDIT", kNumberEdit, "", 24, 31, 64, 14},
    {-1, "STATIC", SS_LEFT, "&Z:", 10, 50, 12, 8},
    {6279, "EDIT", kNumberEdit, "", 24, 48, 64, 14},
};
// Fills the same 192 x 99 area as the center page. The three boxes are separate, so the axes can
// be scaled differently, and here the ids 6277 to 6279 do run in the order X, Y, Z. The count of 7
// is the group box plus a label and a box for each axis.
const KorvantDialogTemplate kScalePage = {nullptr, nullptr, 0, kPageStyle, 192, 99,
                                          "MS Sans Serif", 8, kScalePageControls, 7};
// Render page: the body's render mode and its transparency.
const KorvantDialogControl kRenderPageControls[] = {
    {-1, "BUTTON", BS_GROUPBOX, "Render mode", 4, 2, 90, 80},
    {6270, "BUTTON", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, "&Wire", 10, 14, 70, 10},
    {6271, "BUTTON", BS_AUTORADIOBUTTON, "Flat", 10, 27, 70, 10},
    {6272, "BUTTON", BS_AUTORADIOBUTTON, "Gouraud", 10, 40, 70, 10},
    {6273, "BUTTON", BS_AUTORADIOBUTTON, "Textures", 10, 53, 70, 10},
    {6274, "BUTTON", BS_AUTORADIOBUTTON, "Transparent", 10, 66, 70, 10},
    {-1, "STATIC", SS_LEFT, "T&ransparency [%]:", 100, 16, 70, 8},
    {6275, "EDIT", kNumberEdit | WS_GROUP, "", 100, 28, 50, 14},
};
// The five modes form one radio group that begins at 6270 with WS_GROUP. The transparency box 6275
// adds WS_GROUP to the usual number style and so ends that group; a further mode must be placed
// before it in the array. The box is enabled whichever mode is chosen, unless the page's code
// changes that.
const KorvantDialogTemplate kRenderPage = {nullptr, nullptr, 0, kPageStyle, 192, 99,
                                           "MS Sans Serif", 8, kRenderPageControls, 8};
// The atmospherics dialog: tabs over the page area and its buttons.
const KorvantDialogControl kAtmosphericsControls[] = {
    {6554, "SysTabControl32", WS_TABSTOP, "", 7, 7, 220, 130},
    {6555, "STATIC", SS_LEFT, "", 11, 24, 212, 109},
    {1, "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, "OK", 7, 144, 50, 14},
    {2, "BUTTON", WS_TABSTOP, "Cancel", 61, 144, 50, 14},
    {6412, "BUTTON", WS_TABSTOP, "&Apply", 115, 144, 50, 14},
    {6564, "BUTTON", WS_TABSTOP, "Help", 169, 144, 50, 14},
};
// Fog page.
const KorvantDialogControl kFogPageControls[] = {
    {6583, "BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, "Fog/Visibility", 6, 4, 90, 10},
    {-1, "STATIC", SS_LEFT, "&Range of visibility [m]:", 6, 22, 80, 8},
    {6582, "EDIT", kNumberEdit, "", 90, 20, 50, 14},
    {-1, "STATIC", SS_LEFT, "&Color:", 6, 42, 40, 8},
    {6575, "ZuCColorWell", WS_TABSTOP, "", 90, 40, 60, 30},
    {-1, "STATIC", SS_LEFT, "&Density:", 6, 78, 40, 8},
    {6576, "COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, "", 90, 76, 100, 60},
};
// 212 x 109 equals the static control 6555 of the atmospherics dialog, which marks the page area
// there. "ZuCColorWell" is not one of the standard window classes, so it must have been registered
// before this page is created; Windows normally refuses to create a dialog with an unknown control
// class.
const KorvantDialogTemplate kFogPage = {nullptr, nullptr, 0, kPageStyle, 212, 109,
                                        "MS Sans Serif", 8, kFogPageControls, 7};
// Light page.
const KorvantDialogControl kLightPageControls[] = {
    {-1, "STATIC", SS_LEFT, "&Head light:", 6, 6, 50, 8},
    {6577, TRACKBAR_CLASS, TBS_AUTOTICKS | WS_TABSTOP, "", 60, 4, 140, 16},
    {-1, "STATIC", SS_LEFT, "&Sun light:", 6, 26, 50, 8},
    {6578, TRACKBAR_CLASS, TBS_AUTOTICKS | WS_TABSTOP, "", 60, 24, 140, 16},
    {-1, "STATIC", SS_LEFT, "&Elevation [deg]:", 6, 48, 60, 8},
    {6533, "EDIT", kNumberEdit, "", 70, 46, 40, 14},
    {-1, "STATIC", SS_LEFT, "&Azimuth [deg]:", 116, 48, 50, 8},
    {6535, "EDIT", kNumberEdit, "", 166, 46, 40, 14},
    {-1, "STATIC", SS_LEFT, "Sun &color:", 6, 70, 50, 8},
    {6579, "ZuCColorWell", WS_TABSTOP, "", 70, 68, 60, 30},
};
// The two sliders name their class through TRACKBAR_CLASS, which is the same "msctls_trackbar32"
// that the general page writes out. The template sets no slider range, so the page's code must do
// so or live with the control's own default. The angle boxes are 6533 and 6535, with a gap between
// them. Like the fog page, this one needs the colour well's class to be registered.
const KorvantDialogTemplate kLightPage = {nullptr, nullptr, 0, kPageStyle, 212, 109,
                                          "MS Sans Serif", 8, kLightPageControls, 10};
// Presets page.
const KorvantDialogControl kPresetsPageControls[] = {
    {-1, "STATIC", SS_LEFT, "Presets are overwriting parameters of all pages!", 6, 4, 200, 8},
    {6570, "BUTTON", WS_TABSTOP, "Set Sunny", 6, 18, 60, 14},
    {6571, "BUTTON", WS_TABSTOP, "Set Cloudy", 6, 36, 60, 14},
    {6572, "BUTTON", WS_TABSTOP, "Set Foggy", 6, 54, 60, 14},
    {6573, "BUTTON", WS_TABSTOP, "Set Sunset", 6, 72, 60, 14},
    {6581, "BUTTON", WS_TABSTOP, "Set Night", 6, 90, 60, 14},
};
// The ids of the buttons do not form one range: the first four are 6570 to 6573, but "Set Night"
// is 6581. A handler must list them and cannot take the preset from the distance to 6570. The rows
// are 18 units apart and the last ends at 90 + 14 = 104 of 109, so a sixth preset needs a second
// column.
const KorvantDialogTemplate kPresetsPage = {nullptr, nullptr, 0, kPageStyle, 212, 109,
                                            "MS Sans Serif", 8, kPresetsPageControls, 6};
// Background page: its controls have no function.
const KorvantDialogControl kBackgroundPageControls[] = {
    {-1, "BUTTON", BS_GROUPBOX, "Representation", 4, 2, 150, 40},
    {-1, "STATIC", SS_LEFT, "Color:", 10, 18, 30, 8},
    {6584, "STATIC", WS_BORDER, "", 44, 16, 40, 14},
    {6585, "BUTTON", WS_TABSTOP, "...", 88, 16, 20, 14},
};
const KorvantDialogTemplate kBackgroundPage = {nullptr, nullptr, 0, kPageStyle, 212, 109,
                                               "MS Sans Serif", 8, kBackgroundPageControls, 4};
// The observer dialog: name, follow mode, attached body, the offset page
// and the preview in the active view.
const KorvantDialogControl kObserverPropertiesControls[] = {
    {-1, "STATIC", SS_LEFT, "&Name:", 7, 9, 44, 8},
    {6217, "EDIT", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, "", 54, 7, 150, 14},
    {-1, "STATIC", SS_LEFT, "Beha&vior:", 7, 27, 44, 8},
    {6233, "COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, "", 54, 25, 150, 80},
    {-1, "STATIC", SS_LEFT, "Atta&ched to:", 7, 45, 44, 8},
    {6232, "COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, "", 54, 43, 150, 80},
    {6216, "SysTabControl32", WS_TABSTOP, "", 7, 62, 200, 110},
    {6218, "STATIC", SS_LEFT, "", 11, 79, 192, 89},
    {6529, "BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, "&Preview in active view", 7, 178, 120, 10},
    {1, "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, "OK", 214, 7, 50, 14},
    {6299, "BUTTON", WS_TABSTOP, "Apply", 214, 24, 50, 14},
    {2, "BUTTON", WS_TABSTOP, "Cancel", 214, 41, 50, 14},
    {6563, "BUTTON", WS_TABSTOP, "Help", 214, 58, 50, 14},
};
// The count is computed from the array, so controls can be added without touching it. Ids 1 and 2
// are IDOK and IDCANCEL, which Windows also sends for Enter and Escape. The static 6218 marks a
// page area of 192 x 89, the size of kOffsetPage. Ids 6216, 6217 and 6218 appear again in the view
// dialog; that is allowed, since a control id has to be unique only within its own dialog.
const KorvantDialogTemplate kObserverProperties = {
    "Observer Properties", nullptr, 0, kConfigDialogStyle, 270, 194, "MS Sans Serif", 8,
    kObserverPropertiesControls, sizeof kObserverPropertiesControls / sizeof(KorvantDialogControl)};
// Offset page of the observer dialog.
const KorvantDialogControl kOffsetPageControls[] = {
    {-1, "STATIC", SS_LEFT, "&X:", 6, 8, 20, 8},
    {6229, "EDIT", kNumberEdit, "", 30, 6, 60, 14},
    {-1, "STATIC", SS_LEFT, "&Y:", 6, 26, 20, 8},
    {6231, "EDIT", kNumberEdit, "", 30, 24, 60, 14},
    {-1, "STATIC", SS_LEFT, "&Z:", 6, 44, 20, 8},
    {6220, "EDIT", kNumberEdit, "", 30, 42, 60, 14},
    {-1, "STATIC", SS_LEFT, "[m]", 94, 44, 14, 8},
    {-1, "STATIC", SS_LEFT, "RotX:", 110, 8, 24, 8},
    {6225, "EDIT", kNumberEdit, "", 136, 6, 50, 14},
    {-1, "STATIC", SS_LEFT, "RotY:", 110, 26, 24, 8},
    {6226, "EDIT", kNumberEdit, "", 136, 24, 50, 14},
    {-1, "STATIC", SS_LEFT, "RotZ:", 110, 44, 24, 8},
    {6227, "EDIT", kNumberEdit, "", 136, 42, 50, 14},
    {-1, "STATIC", SS_LEFT, "[\xC2\xB0]", 188, 44, 10, 8},
};
// The ids of the offset boxes do not follow the axes: X is 6229, Y is 6231 and Z is 6220, whereas
// the rotations run from 6225 to 6227. Take them from this array one by one. The bytes C2 B0 in
// the last label are the degree sign in UTF-8, written as escapes so that the text does not depend
// on how the source file is encoded.
const KorvantDialogTemplate kOffsetPage = {nullptr, nullptr, 0, kPageStyle, 192, 89,
                                           "MS Sans Serif", 8, kOffsetPageControls, 14};
// Projection page of the window property dialog.
const KorvantDialogControl kProjectionPageControls[] = {
    {-1, "STATIC", SS_LEFT, "Vie&w angle:", 6, 8, 44, 8},
    {6223, "EDIT", kNumberEdit, "", 52, 6, 40, 14},
    {-1, "STATIC", SS_LEFT, "[\xC2\xB0]", 96, 8, 10, 8},
};
// Made for the 192 x 89 page area 6218 of the view dialog. Its three controls are the label, the
// box 6223 for the angle and the degree sign, again as UTF-8 bytes.
const KorvantDialogTemplate kProjectionPage = {nullptr, nullptr, 0, kPageStyle, 192, 89,
                                               "MS Sans Serif", 8, kProjectionPageControls, 3};
// Sub-window page of the window property dialog: its edges in percent.
const KorvantDialogControl kSubWindowPageControls[] = {
    {-1, "BUTTON", BS_GROUPBOX, "Left top", 4, 2, 90, 48},
    {-1, "STATIC", SS_LEFT, "&Left:", 10, 16, 24, 8},
    {6224, "EDIT", kNumberEdit, "", 36, 14, 40, 14},
    {-1, "STATIC", SS_LEFT, "%", 80, 16, 8, 8},
    {-1, "STATIC", SS_LEFT, "&Top:", 10, 33, 24, 8},
    {6235, "EDIT", kNumberEdit, "", 36, 31, 40, 14},
    {-1, "STATIC", SS_LEFT, "%", 80, 33, 8, 8},
    {-1, "BUTTON", BS_GROUPBOX, "Right bottom", 98, 2, 90, 48},
    {-1, "STATIC", SS_LEFT, "&Right:", 104, 16, 24, 8},
    {6228, "EDIT", kNumberEdit, "", 130, 14, 40, 14},
    {-1, "STATIC", SS_LEFT, "%", 174, 16, 8, 8},
    {-1, "STATIC", SS_LEFT, "&Bottom:", 104, 33, 24, 8},
    {6230, "EDIT", kNumberEdit, "", 130, 31, 40, 14},
    {-1, "STATIC", SS_LEFT, "%", 174, 33, 8, 8},
    {-1, "STATIC", SS_BITMAP, "#6311", 4, 54, 60, 30},
};
// The same 192 x 89 as the projection page, so either fits the view dialog's page area. The last
// control is a static with SS_BITMAP whose text "#6311" is no caption: a "#" followed by digits is
// the Windows notation for a resource number, here bitmap 6311 in the table below. Renumbering
// that bitmap means changing this text too. The four edge boxes have scattered ids: left 6224, top
// 6235, right 6228, bottom 6230.
const KorvantDialogTemplate kSubWindowPage = {nullptr, nullptr, 0, kPageStyle, 192, 89,
                                              "MS Sans Serif", 8, kSubWindowPageControls, 15};
// The static 6262 inside the tab control reserves the 192 x 99 area for the center, scale and
// render pages, which are dialogs of their own. The camera buttons 6266 to 6269 are one radio
// group, ended by WS_GROUP on 6289. The preview 6265 uses the class "wtkwindow", which is not a
// standard one and has to be registered before the dialog is created.
const KorvantDialogTemplate kObjectProperties = {
    "Object Properties", nullptr, 0, kConfigDialogStyle, 370, 190, "MS Sans Serif", 8,
    kObjectPropertiesControls, sizeof kObjectPropertiesControls / sizeof(KorvantDialogControl)};
// Like kSimulationControl and kObserverPositioning, this template gives a caption and no more.
// Style, size, font and controls keep their default values, so nothing about the layout can be
// read or changed here.
const KorvantDialogTemplate kHardware = {"Hardware", nullptr, 0};
const KorvantDialogTemplate kSimulationControl = {"Simulation Control", nullptr, 0};
// A child page of 250 x 90 units; its last row ends at 67 + 14 = 81. The count of 12 is written by
// hand and covers labels and the unit text "[frames]" as well as the boxes. The button 6284 beside
// the stream box belongs to that box and must stay in its row.
const KorvantDialogTemplate kFile = {"File", nullptr, 0, WS_CHILD, 250, 90, "MS Sans Serif", 8,
                                     kFileControls, 12};
const KorvantDialogTemplate kObserverPositioning = {"Observer Positioning Dialog", nullptr, 0};
// The scene information: a resizable dialog with the text and its buttons.
const KorvantDialogControl kSceneInformationControls[] = {
    {1, "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, "&OK", 237, 7, 50, 14},
    {6291, "STATIC", 0x1000u /* SS_SUNKEN */, "", 7, 7, 223, 99},
    {6504, "BUTTON", WS_TABSTOP, "&Update", 237, 24, 50, 14},
    {6563, "BUTTON", WS_TABSTOP, "Help", 237, 41, 50, 14},
};
// The only template here with WS_THICKFRAME. Size and coordinates are just the starting layout:
// Windows does not move child controls when a dialog is resized, so the dialog's code has to place
// the text 6291 and the buttons again. The text ends at 7 + 99 = 106, which leaves the same margin
// of 7 below it as above.
const KorvantDialogTemplate kSceneInformation = {
    "Scene Information", nullptr, 0, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, 294, 113,
    "MS Sans Serif", 8, kSceneInformationControls, 4};
// The observer assignment: the observers and the movable body to attach them to.
const KorvantDialogControl kObserverAssignmentControls[] = {
    {1, "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, "OK", 190, 7, 50, 14},
    {6526, "STATIC", SS_LEFT, "", 7, 7, 176, 20},
    {6527, "LISTBOX", LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP, "", 7, 30, 176, 60},
    {-1, "STATIC", SS_LEFT, "Movable objects", 7, 96, 60, 8},
    {6528, "COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, "", 7, 106, 176, 80},
    {6563, "BUTTON", WS_TABSTOP, "Help", 190, 24, 50, 14},
};
// The same with Cancel, for callers that may be declined.
const KorvantDialogControl kObserverAssignmentCancelControls[] = {
    {1, "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, "OK", 190, 7, 50, 14},
    {2, "BUTTON", WS_TABSTOP, "Cancel", 190, 24, 50, 14},
    {6526, "STATIC", SS_LEFT, "", 7, 7, 176, 20},
    {6527, "LISTBOX", LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP, "", 7, 30, 176, 60},
    {-1, "STATIC", SS_LEFT, "Movable objects", 7, 96, 60, 8},
    {6528, "COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, "", 7, 106, 176, 80},
    {6563, "BUTTON", WS_TABSTOP, "Help", 190, 41, 50, 14},
};
// The variant with a Cancel button, registered as 6226. Cancel takes the place at y = 24 and Help
// moves down to 41; the other controls are repeated unchanged, so a change to them must be made in
// both arrays. The combo box at y = 106 with height 80 reaches beyond the dialog's 126 units,
// which is right: for a drop-down box the height includes the opened list.
const KorvantDialogTemplate kObserverAssignmentCancel = {
    "Observer Assignment", nullptr, 0, WS_POPUP | WS_CAPTION | DS_MODALFRAME, 247, 126,
    "MS Sans Serif", 8, kObserverAssignmentCancelControls,
    sizeof kObserverAssignmentCancelControls / sizeof(KorvantDialogControl)};
// The variant registered as 6225. It has neither a Cancel button nor WS_SYSMENU, hence no close
// box in its title bar, so OK is the only button that ends it. A caller that must let the user
// decline has to take 6226 instead.
const KorvantDialogTemplate kObserverAssignment = {
    "Observer Assignment", nullptr, 0, WS_POPUP | WS_CAPTION | DS_MODALFRAME, 247, 126,
    "MS Sans Serif", 8, kObserverAssignmentControls,
    sizeof kObserverAssignmentControls / sizeof(KorvantDialogControl)};
// Initial data: the number of a control together with a text for it. The strings are kept apart
// from the control lists, as a dialog's control entries have room for one caption only.
const KorvantDialogInit kNetworkInit[] = {{6530, "UDP"}};
// The only template here with initial data. The third member is the number of entries in
// kNetworkInit and is written by hand: a second protocol text needs a second entry there and a 2
// here.
const KorvantDialogTemplate kNetwork = {"Network", kNetworkInit, 1};
// Holds the fog, light, presets and background pages, all 212 x 109 like its static 6555. Its ids
// differ from those of the other dialogs: Help is 6564 where the others use 6563, and Apply is
// 6412. Apply has another id in each tabbed dialog (6259 object, 6299 observer, 6219 view), so a
// handler cannot be copied from one to another unchanged.
const KorvantDialogTemplate kAtmospherics = {
    "Atmospherics Properties", nullptr, 0, kConfigDialogStyle, 234, 165, "MS Sans Serif", 8,
    kAtmosphericsControls, sizeof kAtmosphericsControls / sizeof(KorvantDialogControl)};
// The window property dialog: the window's name and its pages.
const KorvantDialogControl kViewPropertiesControls[] = {
    {-1, "STATIC", SS_LEFT, "&Name:", 7, 9, 30, 8},
    {6217, "EDIT", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, "", 40, 7, 160, 14},
    {6216, "SysTabControl32", WS_TABSTOP, "", 7, 26, 200, 110},
    {6218, "STATIC", SS_LEFT, "", 11, 43, 192, 89},
    {1, "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, "OK", 214, 7, 50, 14},
    {2, "BUTTON", WS_TABSTOP, "Cancel", 214, 24, 50, 14},
    {6219, "BUTTON", WS_TABSTOP, "Apply", 214, 41, 50, 14},
    {6563, "BUTTON", WS_TABSTOP, "Help", 214, 58, 50, 14},
};
// Shares the ids of its name box, tab control and page area with the observer dialog, and the page
// size of 192 x 89 too. The buttons are ordered differently: here Cancel stands above Apply, there
// Apply stands above Cancel.
const KorvantDialogTemplate kViewProperties = {
    "View Properties", nullptr, 0, kConfigDialogStyle, 270, 142, "MS Sans Serif", 8,
    kViewPropertiesControls, sizeof kViewPropertiesControls / sizeof(KorvantDialogControl)};

} // namespace

// Each entry gives a kind, a number, a language and the data. Numbers are unique only within a
// kind: 6201 is a dialog, a menu and a string at once. Command strings share the command's number
// and hold the status-bar prompt before the line break and the tooltip after it. Placeholders
// differ in syntax, so keep them as they are: "%1" and "%1!d!" are for FormatMessage, "%04.1f" for
// printf-style formatting. In string 6221 the names are separated by "|" and their order carries
// meaning. The last entry must have no comma after it.
KORVANT_RESOURCE_TABLE(
    KORVANT_DIALOG(6201, kUs, kObserverProperties),
    KORVANT_DIALOG(6202, kUs, kOffsetPage),
    KORVANT_DIALOG(6203, kUs, kPage),
    KORVANT_DIALOG(6204, kUs, kObjectProperties),
    KORVANT_DIALOG(6205, kUs, kPlayerPanel),
    KORVANT_DIALOG(6206, kUs, kDiagnosticPanel),
    KORVANT_DIALOG(6207, kUs, kProjectionPage),
    KORVANT_DIALOG(6208, kUs, kSubWindowPage),
    KORVANT_DIALOG(6209, kUs, kPage),
    KORVANT_DIALOG(6210, kUs, kCenterPage),
    KORVANT_DIALOG(6211, kUs, kRenderPage),
    KORVANT_DIALOG(6212, kUs, kScalePage),
    KORVANT_DIALOG(6213, kUs, kPage),
    KORVANT_DIALOG(6216, kUs, kHardware),
    KORVANT_DIALOG(6217, kUs, kSimulationControl),
    KORVANT_DIALOG(6219, kUs, kFile),
    KORVANT_DIALOG(6221, kUs, kSimulationPage),
    KORVANT_DIALOG(6222, kUs, kGeneralPage),
    KORVANT_DIALOG(6223, kUs, kObserverPositioning),
    KORVANT_DIALOG(6224, kUs, kSceneInformation),
    KORVANT_DIALOG(6225, kUs, kObserverAssignment),
    KORVANT_DIALOG(6226, kUs, kObserverAssignmentCancel),
    KORVANT_DIALOG(6227, kUs, kNetwork),
    KORVANT_DIALOG(6541, kUs, kAtmospherics),
    KORVANT_DIALOG(6542, kUs, kFogPage),
    KORVANT_DIALOG(6543, kUs, kLightPage),
    KORVANT_DIALOG(6544, kUs, kPresetsPage),
    KORVANT_DIALOG(6545, kUs, kBackgroundPage),
    KORVANT_DIALOG(6566, kUs, kViewProperties),
    KORVANT_MENU(6201, kUs, kComponentMenu),
    KORVANT_MENU(6202, kUs, kNavigatorMenus),
    KORVANT_MENU(6524, kUs, kExperimentMenu),
    KORVANT_ACCELERATORS(6200, kUs, kAcceleratorTable),
    KORVANT_TOOLBAR(6200, kUs, kToolBar6200),
    KORVANT_TOOLBAR(6206, kUs, kToolBar6206),
    KORVANT_BITMAP(6200, kUs, kToolBar6200Image),
    KORVANT_BITMAP(6206, kUs, kToolBar6206Image),
    KORVANT_BITMAP(6241, kUs, kImage),
    KORVANT_BITMAP(6242, kUs, kImage),
    KORVANT_BITMAP(6243, kUs, kImage),
    KORVANT_BITMAP(6244, kUs, kImage),
    KORVANT_BITMAP(6245, kUs, kImage),
    KORVANT_BITMAP(6246, kUs, kImage),
    KORVANT_BITMAP(6247, kUs, kImage),
    KORVANT_BITMAP(6248, kUs, kImage),
    KORVANT_BITMAP(6249, kUs, kImage),
    KORVANT_BITMAP(6250, kUs, kImage),
    KORVANT_BITMAP(6281, kUs, kNavigatorImages),
    KORVANT_BITMAP(6282, kUs, kImage),
    KORVANT_BITMAP(6283, kUs, kImage),
    KORVANT_BITMAP(6284, kUs, kImage),
    KORVANT_BITMAP(6285, kUs, kImage),
    KORVANT_BITMAP(6286, kUs, kImage),
    KORVANT_BITMAP(6287, kUs, kImage),
    KORVANT_BITMAP(6288, kUs, kImage),
    KORVANT_BITMAP(6289, kUs, kImage),
    KORVANT_BITMAP(6290, kUs, kImage),
    KORVANT_BITMAP(6291, kUs, kImage),
    KORVANT_BITMAP(6292, kUs, kImage),
    KORVANT_BITMAP(6293, kUs, kImage),
    KORVANT_BITMAP(6295, kUs, kImage),
    KORVANT_BITMAP(6297, kUs, kImage),
    KORVANT_BITMAP(6298, kUs, kImage),
    KORVANT_BITMAP(6299, kUs, kImage),
    KORVANT_BITMAP(6311, kUs, kImage),
    KORVANT_BITMAP(6500, kUs, kImage),
    KORVANT_BITMAP(6501, kUs, kImage),
    KORVANT_BITMAP(6502, kUs, kImage),
    KORVANT_BITMAP(6503, kUs, kImage),
    KORVANT_BITMAP(6504, kUs, kImage),
    KORVANT_BITMAP(6505, kUs, kImage),
    KORVANT_BITMAP(6506, kUs, kImage),
    KORVANT_BITMAP(6507, kUs, kImage),
    KORVANT_BITMAP(6508, kUs, kImage),
    KORVANT_BITMAP(6509, kUs, kImage),
    KORVANT_BITMAP(6510, kUs, kImage),
    KORVANT_BITMAP(6511, kDe, kImage),
    KORVANT_BITMAP(6514, kUs, kImage),
    KORVANT_BITMAP(6515, kUs, kImage),
    KORVANT_BITMAP(6516, kUs, kImage),
    KORVANT_BITMAP(6518, kUs, kImage),
    KORVANT_BITMAP(6519, kUs, kImage),
    KORVANT_BITMAP(6520, kUs, kImage),
    KORVANT_BITMAP(6521, kUs, kImage),
    KORVANT_BITMAP(6522, kUs, kImage),
    KORVANT_ICON(6200, kUs, kIcon),
    KORVANT_ICON(6203, kUs, kIcon),
    KORVANT_ICON(6294, kUs, kIcon),
    KORVANT_ICON(6296, kUs, kIcon),
    KORVANT_ICON(6512, kUs, kIcon),
    KORVANT_ICON(6513, kUs, kIcon),
    KORVANT_ICON(6517, kUs, kIcon),
    KORVANT_STRING(6200, kUs, "38107\nISA Scene\nISA Scene\nISA Scene (*.wrl)\n.wrl\nISAScene.Document\nISAScene Document"),
    KORVANT_STRING(6201, kUs, "Orbane ISA Import Preprocessor"),
    KORVANT_STRING(6202, kUs, "%s:\tSEVERE ERROR\tUnable to initialize error module !"),
    KORVANT_STRING(6203, kUs, "Orbane Experiment"),
    KORVANT_STRING(6204, kUs, "Orbane Manager"),
    KORVANT_STRING(6205, kUs, "Frame #%1!d!"),
    KORVANT_STRING(6206, kUs, "Orbane"),
    KORVANT_STRING(6207, kUs, "Scene"),
    KORVANT_STRING(6208, kUs, "Orbane"),
    KORVANT_STRING(6209, kUs, "ISA Python Preprocessing"),
    KORVANT_STRING(6210, kUs, "No scene open!\nDouble-click to open a scene."),
    KORVANT_STRING(6211, kUs, "Views"),
    KORVANT_STRING(6212, kUs, "Observers"),
    KORVANT_STRING(6213, kUs, "Atmospherics"),
    KORVANT_STRING(6214, kUs, "Lights"),
    KORVANT_STRING(6215, kUs, "Movable Objects"),
    KORVANT_STRING(6216, kUs, "Static Objects"),
    KORVANT_STRING(6217, kUs, "Importing file '%1'"),
    KORVANT_STRING(6218, kUs, "Building object '%1'"),
    KORVANT_STRING(6219, kUs, "%04.1f fps"),
    KORVANT_STRING(6220, kUs, "Analyzing VRML file"),
    KORVANT_STRING(6221, kUs, "Free|Fixed_Inertial|Fixed_to_Object|Follow_Driver|Follow_Rotation|Follow_Translation|Follow_X_Translation|Follow_Y_Translation"),
    KORVANT_STRING(6222, kUs, "Orbane"),
    KORVANT_STRING(6223, kUs, "RYOrbane.Component"),
    KORVANT_STRING(6225, kUs, "Coorsys_BlueBody_wrl2.wrl"),
    KORVANT_STRING(6226, kUs, "Coorsys_RedBody_wrl2.wrl"),
    KORVANT_STRING(6227, kUs, "__SYSTEM_BODY_CONFIG_DLG_VIEWPOINT__"),
    KORVANT_STRING(6228, kUs, "__SYSTEM_WRAPPER_OBSERVERBODYDIALOG__"),
    KORVANT_STRING(6229, kUs, "__SYSTEM_LIGHT_AMBIENT__"),
    KORVANT_STRING(6230, kUs, "__SYSTEM_LIGHT_DIRECTED__"),
    KORVANT_STRING(6231, kUs, "__SYSTEM_NODE_ROOT__"),
    KORVANT_STRING(6232, kUs, "__SYSTEM_NODE_SCENEROOT__"),
    KORVANT_STRING(6233, kUs, "__SYSTEM_NODE_SYSTEM__"),
    KORVANT_STRING(6234, kUs, "__SYSTEM_NODE_STATICGROUP__"),
    KORVANT_STRING(6235, kUs, "__SYSTEM_NODE_MOVABLESGROUP__"),
    KORVANT_STRING(6236, kUs, "Starting ISA-VRML2 Import."),
    KORVANT_STRING(6238, kUs, "Temp"),
    KORVANT_STRING(6239, kUs, "Not connected"),
    KORVANT_STRING(6240, kUs, "Simulation"),
    KORVANT_STRING(6241, kUs, "The following observers are attached to the missing object: %1:"),
    KORVANT_STRING(6242, kUs, "Reload Scene"),
    KORVANT_STRING(6243, kUs, "The following observers will be connected with the selected movable object:"),
    KORVANT_STRING(6244, kUs, "The following procedure creates a series of default observers. \nThese observers are configured for use in the context of driving simulation.\n\nIn the next step you have to specify a movable object for the observers to follow (e.g., the chassis).\nIf your scene does not contain such a movable object, cancel this dialog,\nadd the object to your scene (using the ISA scene editor) and perform this function again via the Scene - Create Default Observers menu!\n\nDo you want to create the default observers now?"),
    KORVANT_STRING(6245, kUs, "Default Observer Creation"),
    KORVANT_STRING(38107, kUs, "Creates a new ISA scene.\nNew ISA Scene"),
    KORVANT_STRING(38108, kUs, "Top Left"),
    KORVANT_STRING(38109, kUs, "Top Right"),
    KORVANT_STRING(38110, kUs, "Bottom Left"),
    KORVANT_STRING(38111, kUs, "Bottom Right"),
    KORVANT_STRING(38112, kUs, "Scene Viewer"),
    KORVANT_STRING(38113, kUs, "Motion Player"),
    KORVANT_STRING(38500, kUs, "Displays view properties.\nView Properties"),
    KORVANT_STRING(38706, kUs, "Tiles horizontally.\nHorizontal"),
    KORVANT_STRING(38707, kUs, "Tiles vertically.\nVertical"),
    KORVANT_STRING(38708, kUs, "Tiles horizontally and vertically.\nFour Views"),
    KORVANT_STRING(38709, kUs, "Shows one view only.\nOne View"),
    KORVANT_STRING(38713, kUs, "Activates the Motion Diagnostics mode.\nMotion Diagnostics"),
    KORVANT_STRING(38714, kUs, "Starts the simulation.\nStart Simulation"),
    KORVANT_STRING(38715, kUs, "Stops the simulation.\nStop Simulation"),
    KORVANT_STRING(38716, kUs, "Customizes the simulation data source.\nCustomize"),
    KORVANT_STRING(38728, kUs, "Selects wireframe render mode.\nWireframe"),
    KORVANT_STRING(38729, kUs, "Selects flat shading render mode.\nFlat Shading"),
    KORVANT_STRING(38730, kUs, "Selects Gouraud render mode.\nGouraud"),
    KORVANT_STRING(38731, kUs, "Selects textured render mode.\nTextured"),
    KORVANT_STRING(38733, kUs, "Switches the fog mode on/off.\nFog Mode On/Off"),
    KORVANT_STRING(38735, kUs, "Displays or hides force values.\nDisplay/Hide Force Values"),
    KORVANT_STRING(38736, kUs, "Displays information about the scene.\nScene Information"),
    KORVANT_STRING(38737, kUs, "Displays each object with its individual render mode.\nMixed"),
    KORVANT_STRING(38738, kUs, "Places your view upright and level in the world.\nAlign"),
    KORVANT_STRING(38740, kUs, "Reloads the .wrl file.\nReload Scene"),
    KORVANT_STRING(38743, kUs, "Stores buffered frames.\nStore"),
    KORVANT_STRING(38744, kUs, "Streams frames.\nStream Frames"),
    KORVANT_STRING(38745, kUs, "Displays first buffered frame. \nFirst Frame"),
    KORVANT_STRING(38746, kUs, "Displays previous buffered frame.\nPrevious Frame"),
    KORVANT_STRING(38747, kUs, "Stops buffered frame visualization.\nStop Replay"),
    KORVANT_STRING(38748, kUs, "Displays next buffered frame.\nNext Frame"),
    KORVANT_STRING(38749, kUs, "Displays last buffered frame.\nLast Frame"),
    KORVANT_STRING(38750, kUs, "Starts continuous loop mode.\nStart Replay (Continuous Loop)"),
    KORVANT_STRING(38751, kUs, "Starts buffered frame visualization.\nStart Replay"),
    KORVANT_STRING(38752, kUs, "Displays previous frames while pressed.\nPrevious Frames"),
    KORVANT_STRING(38753, kUs, "Displays next frames while pressed.\nNext Frames"),
    KORVANT_STRING(38754, kUs, "Loading Simulation Data..."),
    KORVANT_STRING(38755, kUs, "Frame #"),
    KORVANT_STRING(38756, kUs, "exponential"),
    KORVANT_STRING(38757, kUs, "exponential-squared"),
    KORVANT_STRING(38758, kUs, "linear")
);
// clang-format on

namespace korvant {

// For example, "/opt/app/Orbane.so" gives "/opt/app/OrbaneRc.so", while cutting off four
// characters would give "/opt/app/OrbanRce.so". The result is right only if the part
// WithoutExtension drops is the very part ExtensionOf returns, dot included. The function works on
// the text alone and does not check that such a file exists.
std::string ResourceLibraryPath(const std::string& componentPath) {
    // "Rc" goes before the extension, not before the last four characters:
    // these libraries end in ".so", and four characters would cut into the name.
    return WithoutExtension(componentPath) + "Rc" + ExtensionOf(componentPath);
}

} // namespace korvant

// Ordinal 1, called by the component before it uses any dialog, menu or string from here. C
// linkage keeps the exported name unmangled, and the visibility attribute keeps it exported when
// the library is built with hidden symbols. A null answer means that the resources are not
// available, and the caller has to test for it.
extern "C" __attribute__((visibility("default"))) CDynLinkLibrary* ZuInitComponentResources() {
    // A library that could not start as an extension module has nothing to link.
    if (!extensionModule.bInitialized)
        return nullptr;
    // In MFC the constructor itself adds the new object to the library list of the module state in
    // force, and resource searches walk that list. This is why it happens in a call made by the
    // component and not in StartUp. Nothing here remembers the object, so a second call creates
    // and links a second one; call it once per component.
    return new CDynLinkLibrary(extensionModule);
}

// Ordinal 2. It does not look at extensionModule and so answers even if the start failed. The path
// is derived from the module AfxGetInstanceHandle names, so the answer depends on the module state
// in force at the call. The caller owns the returned BSTR and frees it with SysFreeString; null
// means that the path could not be found out.
extern "C" __attribute__((visibility("default"))) BSTR ZuGetComponentResourceLocation() {
    // Room for 999 characters and the terminating zero. Longer paths are refused below, not
    // shortened.
    char path[1000] = {};
    // Returns the number of characters without the terminating zero, 0 on failure, and the full
    // buffer size when the path did not fit.
    const DWORD length = GetModuleFileNameA(AfxGetInstanceHandle(), path, sizeof path);
    // Both failures end here. With a buffer of 1000, a length of 999 is the longest that is
    // accepted, and 1000 means a path that was cut. A cut path has lost its end, and with it the
    // extension, so "Rc" would be put in the wrong place and name a file that does not exist.
    if (length == 0 || length >= sizeof path)
        return nullptr;
    // The resource library sits beside the component with "Rc" before the
    // extension of the component's own file name, whatever its length.
    return korvant::BstrFromUtf8(korvant::ResourceLibraryPath(path));
}

// Callers may reach the functions by these numbers as well as by name, so the numbers are part of
// the interface. A new function gets the next free number; exchanging or reusing 1 and 2 would
// make an already built component call the wrong function, with a different return type.
KORVANT_ORDINAL_TABLE(KORVANT_ORDINAL(1, ZuInitComponentResources),
                      KORVANT_ORDINAL(2, ZuGetComponentResourceLocation));
