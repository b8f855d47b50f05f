/*
 * Defines three dialog templates as constant tables and publishes them under numeric ids through
 * one resource table. A template refers to an array of controls and, for the large dialog, to an
 * array of initial combo box entries. Arrays and counts travel separately, so a changed array
 * needs a matching count wherever the count is written by hand. The two smaller templates are
 * child windows that reuse control ids of the large one.
 */
#include "dialog_test_resources.h"

#include "mfc/dialogs.h"

namespace {

// A row gives id, window class, style, text, then x, y, width and height. Row order matters to the
// dialog manager: a label's mnemonic such as &Count moves the focus to the next control that can
// take it, so the label stands right before its edit field. WS_GROUP on Alpha opens the radio
// group and WS_GROUP on the check box closes it, which keeps Alpha, Beta and Gamma exclusive among
// themselves.
const KorvantDialogControl kFieldControls[] = {
    {IDC_STATIC, "STATIC", SS_LEFT, "&Count:", 7, 7, 40, 8},
    {IDC_INT, "EDIT", ES_AUTOHSCROLL | WS_TABSTOP | WS_BORDER, "", 50, 7, 40, 12},
    {IDC_STATIC, "STATIC", SS_LEFT, "Size:", 7, 22, 40, 8},
    {IDC_UINT, "EDIT", WS_TABSTOP, "", 50, 22, 40, 12},
    {IDC_STATIC, "STATIC", SS_LEFT, "Gain:", 7, 37, 40, 8},
    {IDC_FLOAT, "EDIT", WS_TABSTOP, "", 50, 37, 40, 12},
    {IDC_STATIC, "STATIC", SS_LEFT, "Time:", 7, 52, 40, 8},
    {IDC_DOUBLE, "EDIT", WS_TABSTOP, "", 50, 52, 40, 12},
    {IDC_STATIC, "STATIC", SS_LEFT, "Name:", 7, 67, 40, 8},
    {IDC_NAME, "EDIT", WS_TABSTOP, "", 50, 67, 40, 12},
    {IDC_RADIO_A, "BUTTON", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, "&Alpha", 100, 7, 40, 10},
    {IDC_RADIO_B, "BUTTON", BS_AUTORADIOBUTTON, "&Beta", 100, 19, 40, 10},
    {IDC_RADIO_C, "BUTTON", BS_AUTORADIOBUTTON, "&Gamma", 100, 31, 40, 10},
    {IDC_CHECK, "BUTTON", BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP, "&Verbose", 100, 45, 60, 10},
    {IDC_COMBO, "COMBOBOX", CBS_DROPDOWNLIST | WS_TABSTOP, "", 100, 60, 60, 50},
    {IDC_LIST, "SysListView32", LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP, "", 7,
     85, 150, 60},
    {IDC_READONLY, "EDIT", ES_READONLY | WS_TABSTOP, "fixed", 7, 150, 40, 12},
    {IDC_HIDDEN, "BUTTON", BS_PUSHBUTTON, "Hidden", 50, 150, 40, 14},
    {IDC_DISABLED, "BUTTON", BS_PUSHBUTTON | WS_DISABLED, "Disabled", 95, 150, 40, 14},
    {IDOK, "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, "OK", 120, 170, 50, 14},
    {IDCANCEL, "BUTTON", BS_PUSHBUTTON | WS_TABSTOP, "Cancel", 175, 170, 50, 14},
};
// The rows share one control id, so the combo box gets three entries in this order. The template
// below states the count 3 by hand.
const KorvantDialogInit kFieldInit[] = {
    {IDC_COMBO, "red"}, {IDC_COMBO, "green"}, {IDC_COMBO, "blue"}};
// The control count is computed from the array, so rows can be added above without touching this
// initializer. The 3 for kFieldInit is not computed.
const KorvantDialogTemplate kFields = {"Fields",
                                       kFieldInit,
                                       3,
                                       WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE,
                                       230,
                                       190,
                                       "MS Shell Dlg",
                                       8,
                                       kFieldControls,
                                       sizeof kFieldControls / sizeof kFieldControls[0]};

const KorvantDialogControl kPageOneControls[] = {
    {IDC_STATIC, "STATIC", SS_LEFT, "Count:", 7, 7, 40, 8},
    {IDC_INT, "EDIT", WS_TABSTOP, "", 50, 7, 40, 12},
};
// This page is wider (200 against 180) and the second is taller (120 against 100), so neither size
// covers both. The trailing 2 is the number of rows in kPageOneControls.
const KorvantDialogTemplate kPageOne = {"First", nullptr,        0, WS_CHILD,         200,
                                        100,     "MS Shell Dlg", 8, kPageOneControls, 2};
const KorvantDialogControl kPageTwoControls[] = {
    {IDC_CHECK, "BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, "&Verbose", 7, 7, 60, 10},
};
const KorvantDialogTemplate kPageTwo = {"Second", nullptr,        0, WS_CHILD,         180,
                                        120,      "MS Shell Dlg", 8, kPageTwoControls, 1};

} // namespace

// Ties the ids from the header to the templates. A new template needs an entry here as well as an
// id.
KORVANT_RESOURCE_TABLE(KORVANT_DIALOG(IDD_FIELDS, 0x409, kFields),
                       KORVANT_DIALOG(IDD_PAGE_ONE, 0x409, kPageOne),
                       KORVANT_DIALOG(IDD_PAGE_TWO, 0x409, kPageTwo));
