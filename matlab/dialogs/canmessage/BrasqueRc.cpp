// Dialog templates of the CAN message block dialog, in the resource table of
// the module this is linked into.
#include "resource.h"

#include "mfc/dialogs.h"

namespace {

constexpr DWORD kList = LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP;

const KorvantDialogControl kControllerSelectionControls[] = {
    {IDC_CTRLSEL_HEADING, "STATIC", SS_LEFT, "Select CAN Controller", 7, 7, 200, 10},
    {IDC_CTRLSEL_PURPOSE_GROUP, "BUTTON", BS_GROUPBOX, "Purpose", 7, 20, 300, 42},
    {IDC_CTRLSEL_PURPOSE, "STATIC", SS_LEFT, "", 14, 31, 286, 26},
    {IDC_CTRLSEL_LIST_GROUP, "BUTTON", BS_GROUPBOX, "Available CAN Controller", 7, 66, 300, 104},
    {IDC_CTRLSEL_LIST, "SysListView32", kList, "", 14, 78, 286, 86},
    {IDOK, "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, "OK", 203, 176, 50, 14},
    {IDCANCEL, "BUTTON", BS_PUSHBUTTON | WS_TABSTOP, "Cancel", 257, 176, 50, 14},
};
const KorvantDialogTemplate kControllerSelection = {
    "Select CAN Controller",
    nullptr,
    0,
    DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU,
    314,
    197,
    "MS Shell Dlg",
    8,
    kControllerSelectionControls,
    sizeof kControllerSelectionControls / sizeof kControllerSelectionControls[0]};

const KorvantDialogControl kMessageSelectionControls[] = {
    {IDC_MSGSEL_GROUP, "BUTTON", BS_GROUPBOX, "Message selection", 8, 5, 326, 168},
    {IDC_MSGSEL_DEC, "BUTTON", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, "dec", 16, 18, 30, 10},
    {IDC_MSGSEL_HEX, "BUTTON", BS_AUTORADIOBUTTON, "hex", 50, 18, 30, 10},
    {IDC_MSGSEL_LIST, "SysListView32", kList, "", 16, 37, 310, 128},
    {IDOK, "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, "OK", 230, 180, 50, 14},
    {IDCANCEL, "BUTTON", BS_PUSHBUTTON | WS_TABSTOP, "Cancel", 284, 180, 50, 14},
};
const KorvantDialogTemplate kMessageSelection = {"Quorv CAN  Remote Message",
                                                 nullptr,
                                                 0,
                                                 WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME,
                                                 342,
                                                 200,
                                                 "MS Shell Dlg",
                                                 8,
                                                 kMessageSelectionControls,
                                                 sizeof kMessageSelectionControls /
                                                     sizeof kMessageSelectionControls[0]};

} // namespace

KORVANT_RESOURCE_TABLE(KORVANT_DIALOG(IDD_CONTROLLER_SELECTION, 0x409, kControllerSelection),
                       KORVANT_DIALOG(IDD_MESSAGE_SELECTION, 0x409, kMessageSelection));
