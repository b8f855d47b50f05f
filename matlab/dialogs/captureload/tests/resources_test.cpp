// The capture-load dialog's templates and string, compared with the layout the
// dialog and its about box are documented with.
#include "../resource.h"

#include "mfc/dialogs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Finer than the window class where the dialog's behaviour depends on a style bit: NumberEdit
// differs from Edit by ES_NUMBER, and FirstRadio from Radio by WS_GROUP, which opens a new radio
// group.
enum class Kind {
    Static,
    Edit,
    NumberEdit,
    GroupBox,
    PushButton,
    DefaultButton,
    FirstRadio,
    Radio,
    Check
};

// Numbers are written out as literals in the table instead of by their names, so that a renumbered
// constant in resource.h is noticed.
struct Row {
    int id;
    Kind kind;
    const char* text;
    int x, y, cx, cy;
};

// Dialog 2000 from top to bottom: number, kind, text, position and size in dialog units.
const Row kExpectedControls[] = {
    {IDC_STATIC, Kind::Static, "Capture File", 7, 7, 77, 8},
    {2004, Kind::Edit, "", 7, 22, 210, 14},
    {2005, Kind::PushButton, "...", 228, 22, 50, 14},
    {IDC_STATIC, Kind::GroupBox, "Illegal characters", 7, 40, 271, 41},
    {2002, Kind::FirstRadio, "&Remove", 16, 52, 139, 13},
    {2003, Kind::Radio, "R&eplace with _", 16, 66, 139, 13},
    {IDC_STATIC, Kind::GroupBox, "Variable name", 7, 93, 271, 57},
    {2008, Kind::FirstRadio, "&With complete path", 16, 106, 139, 13},
    {2010, Kind::Check, "Remove 'Model Root' entry", 49, 116, 105, 15},
    {2011, Kind::NumberEdit, "", 179, 116, 17, 12},
    {IDC_STATIC, Kind::Static, "Maximum path depth", 200, 119, 69, 14},
    {2009, Kind::Radio, "With&out path", 16, 132, 139, 13},
    {IDC_STATIC, Kind::GroupBox, "", 7, 151, 271, 26},
    {2012, Kind::Check, "&Automatic renaming of variables", 16, 159, 139, 13},
    {IDC_STATIC, Kind::Static, "Save to File", 7, 185, 77, 8},
    {2006, Kind::Edit, "", 7, 198, 210, 14},
    {2007, Kind::PushButton, "...", 228, 198, 50, 14},
    {1, Kind::DefaultButton, "OK", 171, 224, 50, 14},
    {2, Kind::PushButton, "Cancel", 228, 224, 50, 14},
};

// Tells whether a control's class and style fit the expected kind.
bool KindMatches(Kind kind, const KorvantDialogControl& c) {
    // Made a std::string so that == compares the text and not two pointers.
    const std::string cls = c.className;
    // The button type is a number in the low bits, not a set of flags: BS_AUTORADIOBUTTON is 9 and
    // contains the bit of BS_DEFPUSHBUTTON, 1. It has to be masked out and compared whole.
    const DWORD type = c.style & BS_TYPEMASK;
    switch (kind) {
    case Kind::Static:
        return cls == "STATIC";
    case Kind::Edit:
    case Kind::NumberEdit:
        // Both file fields and the depth scroll their text; only the depth takes digits alone.
        return cls == "EDIT" && (c.style & ES_AUTOHSCROLL) != 0 &&
               ((c.style & ES_NUMBER) != 0) == (kind == Kind::NumberEdit);
    case Kind::GroupBox:
        return cls == "BUTTON" && type == BS_GROUPBOX;
    case Kind::PushButton:
        return cls == "BUTTON" && type == BS_PUSHBUTTON;
    case Kind::DefaultButton:
        return cls == "BUTTON" && type == BS_DEFPUSHBUTTON;
    case Kind::FirstRadio:
    case Kind::Radio:
        // Both radio kinds share the type; the group bit must be set for the first and clear for
        // the others.
        return cls == "BUTTON" && type == BS_AUTORADIOBUTTON &&
               ((c.style & WS_GROUP) != 0) == (kind == Kind::FirstRadio);
    case Kind::Check:
        return cls == "BUTTON" && type == BS_AUTOCHECKBOX;
    }
    return false;
}

// Uses EXPECT throughout, so that one wrong control reports its differing values together instead
// of stopping at the first.
void ExpectControl(const KorvantDialogControl& c, const Row& row) {
    EXPECT_EQ(c.id, row.id);
    EXPECT_TRUE(KindMatches(row.kind, c)) << "class " << c.className << " style " << c.style;
    EXPECT_STREQ(c.text, row.text);
    EXPECT_EQ(c.x, row.x);
    EXPECT_EQ(c.y, row.y);
    EXPECT_EQ(c.cx, row.cx);
    EXPECT_EQ(c.cy, row.cy);
}

TEST(QuillfenResources, CaptureLoadDialogHasItsControlsInPlace) {
    const KorvantDialogTemplate* dialog = KorvantLoadDialog(IDD_CAPTURELOAD_DIALOG);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(IDD_CAPTURELOAD_DIALOG, 2000);
    EXPECT_STREQ(dialog->caption, "Korvant Capture Load");
    EXPECT_EQ(dialog->cx, 285);
    EXPECT_EQ(dialog->cy, 245);
    EXPECT_EQ(dialog->fontSize, 8);
    EXPECT_STREQ(dialog->fontName, "MS Sans Serif");
    constexpr size_t count = std::size(kExpectedControls);
    // The counts must agree before the loop indexes both arrays with the same i.
    ASSERT_EQ(dialog->controlCount, count);
    for (size_t i = 0; i < count; ++i) {
        // Adds the control's index and text to a failure, since several rows share IDC_STATIC or
        // the text "...".
        SCOPED_TRACE("control " + std::to_string(i) + " \"" + kExpectedControls[i].text + "\"");
        ExpectControl(dialog->controls[i], kExpectedControls[i]);
    }
}

TEST(QuillfenResources, AboutBoxIconAndStringAreThere) {
    const KorvantDialogTemplate* about = KorvantLoadDialog(IDD_ABOUTBOX);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(IDD_ABOUTBOX, 2001);
    EXPECT_STREQ(about->caption, "Info about Korvant Capture Load");
    EXPECT_EQ(about->cx, 220);
    EXPECT_EQ(about->cy, 55);
    EXPECT_EQ(about->fontSize, 8);
    EXPECT_STREQ(about->fontName, "MS Sans Serif");
    ASSERT_EQ(about->controlCount, 3u);
    // Compared by hand without its size: class, icon number and position are what is fixed here.
    // The text must match the value of IDR_MAINFRAME checked further down.
    const KorvantDialogControl& icon = about->controls[0];
    EXPECT_STREQ(icon.className, "STATIC");
    EXPECT_STREQ(icon.text, "#2002");
    EXPECT_EQ(icon.x, 7);
    EXPECT_EQ(icon.y, 7);
    const Row text = {IDC_STATIC, Kind::Static, "Korvant Capture Load\nVersion 1.0", 43, 7, 114,
                      22};
    ExpectControl(about->controls[1], text);
    const Row ok = {1, Kind::DefaultButton, "OK", 163, 7, 50, 14};
    ExpectControl(about->controls[2], ok);

    EXPECT_EQ(IDR_MAINFRAME, 2002);
    // Looks for the icon group that the dialog's LoadIcon and the about box refer to by number.
    EXPECT_NE(KorvantFindResource(KORVANT_RT_GROUP_ICON, IDR_MAINFRAME), nullptr);
    EXPECT_EQ(IDS_ABOUTBOX, 1);
    CString string;
    ASSERT_TRUE(KorvantLoadString(string, IDS_ABOUTBOX));
    EXPECT_STREQ(string.GetString(), "Info about Korvant Capture Load");
}

} // namespace
