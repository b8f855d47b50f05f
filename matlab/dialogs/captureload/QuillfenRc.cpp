// Resources of the capture-load dialog: the dialog, the about box, the about
// entry's text and the icon.
#include "resource.h"

#include "mfc/dialogs.h"

namespace {

// Common styles of the edit fields; the depth field adds ES_NUMBER in its own row.
constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
// Without WS_TABSTOP: the first button of a radio group adds it together with WS_GROUP, and the
// arrow keys reach the others.
constexpr DWORD kRadio = BS_AUTORADIOBUTTON;
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;

// The order of rows is the tab order and also decides the radio groups: a group runs from one
// WS_GROUP row to the next. "With complete path" and "Without path" thus stay one group although a
// check box, an edit field and a label stand between them. DDX_Radio numbers the buttons of a
// group in this order, giving 0 and 1. Positions and sizes are in dialog units.
const KorvantDialogControl kCaptureLoadControls[] = {
    {IDC_STATIC, "STATIC", SS_LEFT, "Capture File", 7, 7, 77, 8},
    {IDC_CAPTURE_FILE, "EDIT", kEdit, "", 7, 22, 210, 14},
    {IDC_CAPTURE_BROWSE, "BUTTON", BS_PUSHBUTTON | WS_TABSTOP, "...", 228, 22, 50, 14},
    {IDC_STATIC, "BUTTON", BS_GROUPBOX, "Illegal characters", 7, 40, 271, 41},
    {IDC_RADIO_REMOVE, "BUTTON", kRadio | WS_GROUP | WS_TABSTOP, "&Remove", 16, 52, 139, 13},
    {IDC_RADIO_REPLACE, "BUTTON", kRadio, "R&eplace with _", 16, 66, 139, 13},
    {IDC_STATIC, "BUTTON", BS_GROUPBOX | WS_GROUP, "Variable name", 7, 93, 271, 57},
    {IDC_RADIO_COMPLETE_PATH, "BUTTON", kRadio | WS_GROUP | WS_TABSTOP, "&With complete path", 16,
     106, 139, 13},
    {IDC_REMOVE_MODEL_ROOT, "BUTTON", kCheck, "Remove 'Model Root' entry", 49, 116, 105, 15},
    {IDC_MAX_DEPTH, "EDIT", kEdit | ES_NUMBER, "", 179, 116, 17, 12},
    {IDC_STATIC, "STATIC", SS_LEFT, "Maximum path depth", 200, 119, 69, 14},
    {IDC_RADIO_WITHOUT_PATH, "BUTTON", kRadio, "With&out path", 16, 132, 139, 13},
    {IDC_STATIC, "BUTTON", BS_GROUPBOX | WS_GROUP, "", 7, 151, 271, 26},
    {IDC_AUTO_RENAME, "BUTTON", kCheck | WS_GROUP, "&Automatic renaming of variables", 16, 159, 139,
     13},
    {IDC_STATIC, "STATIC", SS_LEFT | WS_GROUP, "Save to File", 7, 185, 77, 8},
    {IDC_TARGET_FILE, "EDIT", kEdit, "", 7, 198, 210, 14},
    {IDC_TARGET_BROWSE, "BUTTON", BS_PUSHBUTTON | WS_TABSTOP, "...", 228, 198, 50, 14},
    {IDOK, "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, "OK", 171, 224, 50, 14},
    {IDCANCEL, "BUTTON", BS_PUSHBUTTON | WS_TABSTOP, "Cancel", 228, 224, 50, 14},
};
// The control count comes from the array's size, so a new row needs no second change here.
const KorvantDialogTemplate kCaptureLoad = {
    "Korvant Capture Load",
    nullptr,
    0,
    DS_MODALFRAME | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
    285,
    245,
    "MS Sans Serif",
    8,
    kCaptureLoadControls,
    sizeof kCaptureLoadControls / sizeof kCaptureLoadControls[0]};

// The icon control's text "#2002" names the icon resource by its number, so it has to follow
// IDR_MAINFRAME if that changes.
const KorvantDialogControl kAboutControls[] = {
    {IDC_STATIC, "STATIC", SS_ICON, "#2002", 7, 7, 20, 20},
    {IDC_STATIC, "STATIC", SS_LEFT, "Korvant Capture Load\nVersion 1.0", 43, 7, 114, 22},
    {IDOK, "BUTTON", BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, "OK", 163, 7, 50, 14},
};
const KorvantDialogTemplate kAbout = {"Info about Korvant Capture Load",
                                      nullptr,
                                      0,
                                      DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                      220,
                                      55,
                                      "MS Sans Serif",
                                      8,
                                      kAboutControls,
                                      sizeof kAboutControls / sizeof kAboutControls[0]};

const KorvantImageTemplate kIcon = {32, 32};

} // namespace

// Ties the numbers from resource.h to the data above. Looking up a dialog, string or icon by
// number depends on its entry here.
KORVANT_RESOURCE_TABLE(KORVANT_DIALOG(IDD_CAPTURELOAD_DIALOG, 0x409, kCaptureLoad),
                       KORVANT_DIALOG(IDD_ABOUTBOX, 0x409, kAbout),
                       KORVANT_STRING(IDS_ABOUTBOX, 0x409, "Info about Korvant Capture Load"),
                       KORVANT_ICON(IDR_MAINFRAME, 0x409, kIcon));
