// Dialog templates of the CAN message block dialog, in the resource table of
// the module this is linked into.
#include "resource.h"

#include "mfc/dialogs.h"

namespace {

// Report view gives the list columns, and LVS_SINGLESEL limits it to one selected row, which suits
// a dialog that picks a single item. LVS_SHOWSELALWAYS keeps the chosen row marked after the focus
// moves on to OK. Both selection dialogs share this style, so a change here reaches them and the
// signal list of the composition page.
constexpr DWORD kList = LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP;

// Each row gives id, window class, style, text, then x, y, width and height in dialog units.
// Windows tabs through controls in their creation order, so moving a row can change the keyboard
// order as well.
const KorvantDialogControl kControllerSelectionControls[] = {
    {IDC_CTRLSEL_HEADING, "STATIC", SS_LEFT, "Select CAN Controller", 7, 7, 200, 10},
    {IDC_CTRLSEL_PURPOSE_GROUP, "BUTTON", BS_GROUPBOX, "Purpose", 7, 20, 300, 42},
    {IDC_CTRLSEL_PURPOSE, "STATIC", SS_LEFT, "", 14, 31, 286, 26},
    {IDC_CTRLSEL_LIST_GROUP, "BUTTON", BS_GROUPBOX, "Available CAN Controller", 7, 66, 300, 104},
    {IDC_CTRLSEL_LIST, "SysListView32", kList, "", 14, 78, 286, 86},
    {IDOK, "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, "OK", 203, 176, 50, 14},
    {IDCANCEL, "BUTTON", BS_PUSHBUTTON | WS_TABSTOP, "Cancel", 257, 176, 50, 14},
};
// The size follows from the rows above: the group boxes run from 7 to 307, and another 7 units of
// margin make 314. The buttons end at 176 + 14 = 190, and 7 more make 197. There are no init rows
// because the dialog has no combo box.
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

// WS_GROUP on "dec" opens the radio group and "hex" joins it by not having the flag. The group
// ends at the next control with WS_GROUP, which is the OK button, so a further radio button placed
// before it would exclude these two.
const KorvantDialogControl kMessageSelectionControls[] = {
    {IDC_MSGSEL_GROUP, "BUTTON", BS_GROUPBOX, "Message selection", 8, 5, 326, 168},
    {IDC_MSGSEL_DEC, "BUTTON", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, "dec", 16, 18, 30, 10},
    {IDC_MSGSEL_HEX, "BUTTON", BS_AUTORADIOBUTTON, "hex", 50, 18, 30, 10},
    {IDC_MSGSEL_LIST, "SysListView32", kList, "", 16, 37, 310, 128},
    {IDOK, "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, "OK", 230, 180, 50, 14},
    {IDCANCEL, "BUTTON", BS_PUSHBUTTON | WS_TABSTOP, "Cancel", 284, 180, 50, 14},
};
// WS_THICKFRAME makes this dialog resizable, unlike the controller selection with its fixed modal
// frame, so 342 by 200 is only the opening size. The caption is a separate copy of the text under
// IDS_SHEET_TITLE, double space included; a new title has to be entered in both places.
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

// For values that are shown but not typed. Without WS_TABSTOP the Tab key passes over these
// fields, while their text can still be selected and copied.
constexpr DWORD kReadOnly = ES_LEFT | ES_AUTOHSCROLL | ES_READONLY | WS_BORDER;
// ES_AUTOHSCROLL lets the text grow past the visible width; without it a single-line edit stops
// taking characters at its right border.
constexpr DWORD kEdit = ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
// CBS_DROPDOWNLIST restricts the user to listed entries. CBS_SORT is left out on purpose of order:
// the box does not rearrange its entries, so an index keeps matching the order in which they were
// added.
constexpr DWORD kDropList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
// The automatic style flips the check mark on a click by itself; with plain BS_CHECKBOX the page
// would have to set the state in a handler.
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD kPush = BS_PUSHBUTTON | WS_TABSTOP;
// Pages are child windows placed inside the property sheet, hence WS_CHILD in place of WS_POPUP.
// The caption is never drawn as a title bar there; a property sheet takes the tab text from it by
// default.
constexpr DWORD kPageStyle = WS_CHILD | WS_CAPTION;

// Builds the template of one sheet page, with style, font and the 300 by 250 size the same for
// each page. Taking the control table by array reference lets the compiler deduce N, so the count
// follows the table when rows are added, and a bare pointer would not compile. A page without
// combo boxes omits the last two arguments and gets a null table with count 0.
template <size_t N>
constexpr KorvantDialogTemplate Page(const char* caption, const KorvantDialogControl (&controls)[N],
                                     const KorvantDialogInit* init = nullptr, UINT initCount = 0) {
    // The initialisers are positional and follow the member order of the template struct: init
    // rows and their count come second and third here, although they are the last parameters of
    // the function. Dialog units scale with the font, so another font or point size would resize
    // all the pages.
    return KorvantDialogTemplate{caption, init,           initCount, kPageStyle, 300,
                                 250,     "MS Shell Dlg", 8,         controls,   N};
}

// "Message".
const KorvantDialogControl kMessageControls[] = {
    {IDC_P1_PURPOSE, "STATIC", SS_LEFT, "Defines a CAN remote message (RM).", 7, 7, 286, 10},
    {IDC_P1_BOARDTYPE_LABEL, "STATIC", SS_LEFT, "Module type: ", 7, 23, 70, 10},
    {IDC_P1_BOARDTYPE, "EDIT", kReadOnly, "", 80, 21, 70, 12},
    {IDC_P1_BOARDNO_LABEL, "STATIC", SS_LEFT, "Module number:", 7, 37, 70, 10},
    {IDC_P1_BOARDNO, "EDIT", kReadOnly, "", 80, 35, 70, 12},
    {IDC_P1_CTRLNO_LABEL, "STATIC", SS_LEFT, "Controller number:", 7, 51, 70, 10},
    {IDC_P1_CTRLNO, "EDIT", kReadOnly, "", 80, 49, 70, 12},
    {IDC_P1_GROUPNO, "EDIT", kReadOnly, "", 155, 21, 20, 12},
    {IDC_P1_SELECT_CONTROLLER, "BUTTON", kPush, "Select CAN Controller ...", 180, 35, 110, 14},
    {IDC_P1_BY_HAND, "BUTTON", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP,
     "Parameterize block by hand", 7, 69, 150, 10},
    {IDC_P1_FROM_FILE, "BUTTON", BS_AUTORADIOBUTTON, "Load parameters from data file:", 7, 83, 120,
     10},
    {IDC_P1_DATAFILES, "COMBOBOX", kDropList | WS_GROUP, "", 130, 81, 160, 80},
    {IDC_P1_LOAD_MESSAGE, "BUTTON", kPush, "Load Message...", 210, 97, 80, 14},
    {IDC_P1_NAME_LABEL, "STATIC", SS_LEFT, "Message name:", 7, 117, 70, 10},
    {IDC_P1_NAME, "EDIT", kEdit, "", 80, 115, 120, 12},
    {IDC_P1_BLOCKNAME, "BUTTON", kCheck, "Use as block name", 210, 115, 80, 12},
    {IDC_P1_ID_LABEL, "STATIC", SS_LEFT, "Message identifier:", 7, 133, 70, 10},
    {IDC_P1_STD, "BUTTON", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, "STD", 80, 133, 30, 10},
    {IDC_P1_XTD, "BUTTON", BS_AUTORADIOBUTTON, "XTD", 112, 133, 30, 10},
    {IDC_P1_DEC, "BUTTON", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, "dec", 150, 133, 28, 10},
    {IDC_P1_HEX, "BUTTON", BS_AUTORADIOBUTTON, "hex", 180, 133, 28, 10},
    {IDC_P1_ID, "EDIT", kEdit | WS_GROUP, "", 212, 131, 78, 12},
    {IDC_P1_LENGTH_LABEL, "STATIC", SS_LEFT, "Message length:", 7, 149, 70, 10},
    {IDC_P1_LENGTH, "COMBOBOX", kDropList, "", 80, 147, 40, 100},
    {IDC_P1_BYTES, "STATIC", SS_LEFT, "Bytes", 124, 149, 30, 10},
    {IDC_P1_SAMPLE_LABEL, "STATIC", SS_LEFT, "Block sample time:", 7, 165, 70, 10},
    {IDC_P1_SAMPLE, "EDIT", kEdit, "", 80, 163, 60, 12},
    {IDC_P1_SEC, "STATIC", SS_LEFT, "sec", 144, 165, 20, 10},
    {IDC_P1_COMMENT_GROUP, "BUTTON", BS_GROUPBOX, "Comments", 7, 181, 286, 64},
    {IDC_P1_COMMENT, "EDIT",
     ES_MULTILINE | ES_WANTRETURN | ES_AUTOHSCROLL | WS_VSCROLL | WS_BORDER | WS_TABSTOP, "", 14,
     193, 272, 46},
};
// One row per entry, each naming the combo box it belongs to. A classic CAN frame carries 0 to 8
// data bytes, and with the rows in this order the entry at index n reads n, so index 3 is "3".
// Inserting or reordering rows would break that match.
const KorvantDialogInit kMessageInit[] = {
    {IDC_P1_LENGTH, "0"}, {IDC_P1_LENGTH, "1"}, {IDC_P1_LENGTH, "2"},
    {IDC_P1_LENGTH, "3"}, {IDC_P1_LENGTH, "4"}, {IDC_P1_LENGTH, "5"},
    {IDC_P1_LENGTH, "6"}, {IDC_P1_LENGTH, "7"}, {IDC_P1_LENGTH, "8"},
};
// On this page WS_GROUP separates three radio pairs: by hand or from file, STD or XTD, and dec or
// hex. The data file combo box and the identifier edit carry the flag only to close the pair
// before them. Without WS_GROUP on "dec", choosing a number format would clear the STD or XTD
// choice. The data file box has no init rows, so the template supplies no entries for it.
const KorvantDialogTemplate kMessagePage =
    Page("Message", kMessageControls, kMessageInit, sizeof kMessageInit / sizeof kMessageInit[0]);

// Seven read-only header controls, shared by three pages so that they look alike. Labels sit 2
// units below the edits to line up with their text: with top 7 the edits start at 7 and the labels
// at 9. The ids repeat from page to page, which works because control ids need to be unique only
// within one dialog; look them up through the page and not through the sheet. The last row has no
// comma, so the place of use supplies it.
#define KORVANT_HEADER_FIELDS(top)                                                                 \
    {IDC_HDR_NAME_LABEL, "STATIC", SS_LEFT, "Name:", 14, top + 2, 30, 10},                         \
        {IDC_HDR_NAME, "EDIT", kReadOnly, "", 46, top, 100, 12},                                   \
        {IDC_HDR_ID_LABEL, "STATIC", SS_LEFT, "Id:", 152, top + 2, 14, 10},                        \
        {IDC_HDR_ID, "EDIT", kReadOnly, "", 168, top, 50, 12},                                     \
        {IDC_HDR_LENGTH_LABEL, "STATIC", SS_LEFT, "Length:", 224, top + 2, 26, 10},                \
        {IDC_HDR_LENGTH, "EDIT", kReadOnly, "", 252, top, 14, 12}, {                               \
        IDC_HDR_BYTES, "STATIC", SS_LEFT, "Bytes", 268, top + 2, 24, 10                            \
    }

// "Message Composition".
const KorvantDialogControl kCompositionControls[] = {
    KORVANT_HEADER_FIELDS(7),
    {IDC_P2_FILTER_LABEL, "STATIC", SS_LEFT, "List signals for mode:", 7, 26, 80, 10},
    {IDC_P2_FILTER, "COMBOBOX", kDropList, "", 90, 24, 60, 80},
    {IDC_P2_LIST, "SysListView32", kList, "", 7, 40, 286, 78},
    {IDC_P2_NEW, "BUTTON", kPush, "New", 7, 121, 50, 14},
    {IDC_P2_COPY, "BUTTON", kPush, "Copy", 61, 121, 50, 14},
    {IDC_P2_DELETE, "BUTTON", kPush, "Delete", 115, 121, 50, 14},
    {IDC_P2_COMMENTS, "BUTTON", kPush, "Comments...", 169, 121, 60, 14},
    {IDC_P2_EDITOR_GROUP, "BUTTON", BS_GROUPBOX, "Signal editor", 7, 139, 286, 106},
    {IDC_P2_NAME_LABEL, "STATIC", SS_LEFT, "Signal name:", 14, 153, 50, 10},
    {IDC_P2_NAME, "EDIT", kEdit, "", 66, 151, 80, 12},
    {IDC_P2_START_LABEL, "STATIC", SS_LEFT, "Start bit:", 14, 169, 50, 10},
    {IDC_P2_START, "EDIT", kEdit, "", 66, 167, 30, 12},
    {IDC_P2_LENGTH_LABEL, "STATIC", SS_LEFT, "Signal length:", 14, 185, 50, 10},
    {IDC_P2_LENGTH, "EDIT", kEdit, "", 66, 183, 30, 12},
    {IDC_P2_BITS, "STATIC", SS_LEFT, "bits", 100, 185, 20, 10},
    {IDC_P2_TYPE_LABEL, "STATIC", SS_LEFT, "Signal type:", 14, 201, 50, 10},
    {IDC_P2_TYPE, "COMBOBOX", kDropList, "", 66, 199, 80, 60},
    {IDC_P2_MODE_LABEL, "STATIC", SS_LEFT, "Mode value:", 14, 217, 50, 10},
    {IDC_P2_MODE, "EDIT", kEdit, "", 66, 215, 30, 12},
    {IDC_P2_DATATYPE_LABEL, "STATIC", SS_LEFT, "Data type:", 156, 153, 48, 10},
    {IDC_P2_DATATYPE, "COMBOBOX", kDropList, "", 206, 151, 80, 60},
    {IDC_P2_LAYOUT_LABEL, "STATIC", SS_LEFT, "Byte layout:", 156, 169, 48, 10},
    {IDC_P2_LAYOUT, "COMBOBOX", kDropList, "", 206, 167, 80, 60},
    {IDC_P2_FACTOR_LABEL, "STATIC", SS_LEFT, "Factor:", 156, 185, 48, 10},
    {IDC_P2_FACTOR, "EDIT", kEdit, "", 206, 183, 80, 12},
    {IDC_P2_OFFSET_LABEL, "STATIC", SS_LEFT, "Offset:", 156, 201, 48, 10},
    {IDC_P2_OFFSET, "EDIT", kEdit, "", 206, 199, 80, 12},
    {IDC_P2_UNIT_LABEL, "STATIC", SS_LEFT, "Physical unit:", 156, 217, 48, 10},
    {IDC_P2_UNIT, "EDIT", kEdit, "", 206, 215, 80, 12},
    {IDC_P2_EDITOR_OK, "BUTTON", kPush, "OK", 182, 229, 50, 14},
    {IDC_P2_EDITOR_CANCEL, "BUTTON", kPush, "Cancel", 236, 229, 50, 14},
};
// Rows of several boxes share the table, and only the order within one box counts. For the signal
// type "standard" comes at 0, "mode" at 1 and "mode-dependent" at 2. The mode filter,
// IDC_P2_FILTER, gets no rows, so the template supplies no entries for it.
const KorvantDialogInit kCompositionInit[] = {
    {IDC_P2_TYPE, "standard"},       {IDC_P2_TYPE, "mode"},
    {IDC_P2_TYPE, "mode-dependent"}, {IDC_P2_DATATYPE, "unsigned int"},
    {IDC_P2_DATATYPE, "signed int"}, {IDC_P2_LAYOUT, "little endian"},
    {IDC_P2_LAYOUT, "big endian"},   {IDC_P2_LAYOUT, "motorola back."},
};
// The signal editor's OK and Cancel have ids of their own in place of IDOK and IDCANCEL, which MFC
// routes to the default handlers of a dialog. They act on the signal being edited, while the sheet
// has its own buttons.
const KorvantDialogTemplate kCompositionPage =
    Page("Message Composition", kCompositionControls, kCompositionInit,
         sizeof kCompositionInit / sizeof kCompositionInit[0]);

// "Options".
const KorvantDialogControl kOptionsControls[] = {
    KORVANT_HEADER_FIELDS(7),
    {IDC_P3_SIGNAL_NAMES, "BUTTON", kCheck, "Use signal names on inports", 7, 26, 200, 10},
    {IDC_P3_STATUS, "BUTTON", kCheck, "Enable RM status outport", 7, 40, 200, 10},
    {IDC_P3_TIME, "BUTTON", kCheck, "Enable RM time outport", 7, 54, 200, 10},
    {IDC_P3_DELTA_TIME, "BUTTON", kCheck, "Enable RM delta time outport", 7, 68, 200, 10},
    {IDC_P3_DELAY_TIME, "BUTTON", kCheck, "Enable RM delay time outport", 7, 82, 200, 10},
    {IDC_P3_ENABLE_PORT, "BUTTON", kCheck, "Use enable port", 7, 96, 200, 10},
    {IDC_P3_TRIGGER_PORT, "BUTTON", kCheck, "Use trigger port", 7, 110, 100, 10},
    {IDC_P3_TRIGGER_TYPE, "COMBOBOX", kDropList, "", 110, 108, 80, 60},
    {IDC_P3_INITIAL_GROUP, "BUTTON", BS_GROUPBOX, "Initial message", 7, 126, 286, 30},
    {IDC_P3_INITIAL, "BUTTON", kCheck, "Set message contents to:", 14, 139, 100, 10},
    {IDC_P3_INITIAL_TEXT, "EDIT", kEdit, "", 118, 137, 100, 12},
    {IDC_P3_INITIAL_HEX, "STATIC", SS_LEFT, "hex", 222, 139, 20, 10},
    {IDC_P3_TERMINATION_GROUP, "BUTTON", BS_GROUPBOX, "Termination message", 7, 160, 286, 30},
    {IDC_P3_TERMINATION, "BUTTON", kCheck, "Set message contents to:", 14, 173, 100, 10},
    {IDC_P3_TERMINATION_TEXT, "EDIT", kEdit, "", 118, 171, 100, 12},
    {IDC_P3_TERMINATION_HEX, "STATIC", SS_LEFT, "hex", 222, 173, 20, 10},
    {IDC_P3_ENCODING_GROUP, "BUTTON", BS_GROUPBOX, "Encoding options", 7, 194, 286, 26},
    {IDC_P3_UNUSED_BITS, "BUTTON", kCheck, "Set unused bits to '1'", 14, 206, 150, 10},
};
// Keep the order of these rows: the box does not sort, so "rising" stays at index 0 and
// "function-call" at index 3.
const KorvantDialogInit kOptionsInit[] = {
    {IDC_P3_TRIGGER_TYPE, "rising"},
    {IDC_P3_TRIGGER_TYPE, "falling"},
    {IDC_P3_TRIGGER_TYPE, "either"},
    {IDC_P3_TRIGGER_TYPE, "function-call"},
};
// The shared header takes units 7 to 19 at the top, and the page's own controls start at 26. A
// taller header would need all the rows below it moved down.
const KorvantDialogTemplate kOptionsPage =
    Page("Options", kOptionsControls, kOptionsInit, sizeof kOptionsInit / sizeof kOptionsInit[0]);

// "Custom Encoding".
const KorvantDialogControl kEncodingControls[] = {
    {IDC_HDR_GROUP, "BUTTON", BS_GROUPBOX, "Message", 7, 4, 286, 26},
    KORVANT_HEADER_FIELDS(14),
    {IDC_P4_SELECTED, "BUTTON", kCheck, "Enable customized message encoding", 7, 38, 200, 10},
    {IDC_P4_FCN_LABEL, "STATIC", SS_LEFT, "Custom encoding function name", 7, 54, 200, 10},
    {IDC_P4_FCN, "EDIT", kEdit, "", 7, 66, 200, 12},
    {IDC_P4_INPORT, "BUTTON", kCheck, "Enable encoding data inport", 7, 86, 130, 10},
    {IDC_P4_INPORT_WIDTH_LABEL, "STATIC", SS_LEFT, "Inport width", 150, 86, 50, 10},
    {IDC_P4_INPORT_WIDTH, "EDIT", kEdit, "", 204, 84, 30, 12},
    {IDC_P4_OUTPORT, "BUTTON", kCheck, "Enable encoding data outport", 7, 102, 130, 10},
    {IDC_P4_OUTPORT_WIDTH_LABEL, "STATIC", SS_LEFT, "Outport width", 150, 102, 50, 10},
    {IDC_P4_OUTPORT_WIDTH, "EDIT", kEdit, "", 204, 100, 30, 12},
    {IDC_P4_PROTOTYPE_LABEL, "STATIC", SS_LEFT, "Custom encoding interface", 7, 122, 200, 10},
    {IDC_P4_PROTOTYPE, "STATIC", SS_LEFT, "", 7, 134, 286, 40},
};
// The only page with a frame around the header: the box spans 4 to 30, so the header is placed at
// 14 and its edits end at 26, inside the frame. No init rows are passed because the page has no
// combo box.
const KorvantDialogTemplate kEncodingPage = Page("Custom Encoding", kEncodingControls);

// The signal comment editor.
const KorvantDialogControl kCommentControls[] = {
    {IDC_COMMENT_TEXT, "EDIT",
     ES_MULTILINE | ES_WANTRETURN | ES_AUTOHSCROLL | WS_VSCROLL | WS_BORDER | WS_TABSTOP, "", 7, 7,
     200, 80},
    {IDOK, "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, "OK", 103, 92, 50, 14},
    {IDCANCEL, "BUTTON", kPush, "Cancel", 157, 92, 50, 14},
};
// ES_WANTRETURN on the edit makes Enter start a new line; without it Enter would press the default
// OK button in the middle of a comment. The size leaves a margin of 7: Cancel ends at 157 + 50 =
// 207, giving 214, and the buttons end at 106, giving 113.
const KorvantDialogTemplate kCommentDialog = {"Dialog",
                                              nullptr,
                                              0,
                                              DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                              214,
                                              113,
                                              "MS Shell Dlg",
                                              8,
                                              kCommentControls,
                                              sizeof kCommentControls / sizeof kCommentControls[0]};

// The sheet's picture: a small CAN frame drawn by the project (only its size
// matters here).
const KorvantImageTemplate kSheetPicture = {120, 32};

} // namespace

// Ties each resource id to its template, picture or text. A new template needs an entry here as
// well as its definition above, since the definitions are local to this source file. The
// identifier limits are written into the message texts as digits, so a changed limit has to be
// changed there too; 536870911 is 2^29 - 1, the largest value of a 29-bit extended identifier.
KORVANT_RESOURCE_TABLE(
    KORVANT_DIALOG(IDD_CONTROLLER_SELECTION, 0x409, kControllerSelection),
    KORVANT_DIALOG(IDD_MESSAGE_SELECTION, 0x409, kMessageSelection),
    KORVANT_DIALOG(IDD_PAGE_CUSTOM_ENCODING, 0x409, kEncodingPage),
    KORVANT_DIALOG(IDD_SIGNAL_COMMENT, 0x409, kCommentDialog),
    KORVANT_DIALOG(IDD_PAGE_COMPOSITION, 0x409, kCompositionPage),
    KORVANT_DIALOG(IDD_PAGE_MESSAGE, 0x409, kMessagePage),
    KORVANT_DIALOG(IDD_PAGE_OPTIONS, 0x409, kOptionsPage),
    KORVANT_BITMAP(IDB_SHEET_PICTURE, 0x409, kSheetPicture),
    KORVANT_STRING(IDS_INVALID_VALUE, 0x409, "The entered value is not valid."),
    KORVANT_STRING(IDS_INVALID_STD_ID, 0x409,
                   "The specified identifier is not valid.\nThe CAN specification 2.0 A allows "
                   "only values in the range of 0 ... 2031 (dec)."),
    KORVANT_STRING(IDS_INVALID_XTD_ID, 0x409,
                   "The specified identifier is not valid.\nThe CAN specification 2.0 B allows "
                   "only values in the range of 0 ... 536870911 (dec)."),
    KORVANT_STRING(IDS_INVALID_SAMPLE_TIME, 0x409,
                   "The specified sample time is not valid.\nOnly positive values are allowed, "
                   "except 0\nwhich stands for the base sample time of the model and -1 which "
                   "means inherited sample time."),
    KORVANT_STRING(IDS_SHEET_TITLE, 0x409, "Quorv CAN  Remote Message"));
