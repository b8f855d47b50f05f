// The block check and the property sheet: layout, OK, Apply, Cancel, help.
#include "QuorvCPropertySheet.h"
#include "fixtures.h"

#include "mfc/uidriver.h"

#include <gtest/gtest.h>

#include <memory>

using namespace canmsg_test;
using korvant::UiDriver;

namespace {

// Left at their defaults, the last three arguments give a standard signal: type 0, mode value -1,
// byte layout 0. The cases below use type 1 for the mode signal and type 2 for a mode-dependent
// one, so Signal("D1", 8, 4, 2, 8) is four bits long, starts at bit 8 and belongs to mode value 8.
CanRMSignal Signal(const char* name, int start, int length, int type = 0, int mode = -1,
                   int layout = 0) {
    CanRMSignal s;
    s.name = name;
    s.startBit = start;
    s.length = length;
    s.type = type;
    s.modeValue = mode;
    s.byteLayout = layout;
    s.factor = 1;
    return s;
}

// One row of the table. ValidateBlock must return true exactly when message is null; otherwise it
// must return false and show one box with that text.
struct BlockCase {
    const char* what;
    int bytes;
    std::vector<CanRMSignal> signals;
    // Null leaves the option unselected with an empty text; a string both selects it and supplies
    // the hexadecimal digits.
    const char* initial; // selected when not null
    const char* termination;
    const char* message; // null: passes
};

// The driver is one shared instance, so SetUp resets it after installing it: the tests read its
// log and must not see boxes left by an earlier test.
class ValidateBlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        UiDriver::Instance().Install();
        UiDriver::Instance().Reset();
    }
    void TearDown() override { UiDriver::Instance().Uninstall(); }
};

TEST_F(ValidateBlockTest, Cases) {
    // The numbers behind some rows: one byte holds bits 0 to 7, so a signal at bit 4 with 8 bits
    // ends at bit 11 and is refused. A 3-bit mode signal reaches 7, so mode value 8 fails, yet the
    // 9 of a second dependent signal passes. "00FF" fits one byte because leading zeros don't
    // count, "1FF" doesn't. The last two rows hold the same kind of overlap with the roles
    // swapped, and just the one where the standard signal starts first is reported.
    const BlockCase cases[] = {
        {"plain overlap",
         8,
         {Signal("A", 0, 8), Signal("B", 0, 4)},
         nullptr,
         nullptr,
         "The signals 'A' and 'B' overlap."},
        {"overlap for mode",
         8,
         {Signal("M", 0, 3, 1), Signal("D1", 8, 8, 2, 1), Signal("D2", 8, 4, 2, 1)},
         nullptr,
         nullptr,
         "The signals 'D1' and 'D2' overlap for mode1."},
        {"first mode value too high",
         8,
         {Signal("M", 0, 3, 1), Signal("D1", 8, 4, 2, 8)},
         nullptr,
         nullptr,
         "The mode value is too hight.\nThe current mode signal 'M' allows mode values in the "
         "range of 0 ... 7."},
        {"only the first mode-dependent signal is checked",
         8,
         {Signal("M", 0, 3, 1), Signal("D1", 8, 4, 2, 1), Signal("D2", 16, 4, 2, 9)},
         nullptr,
         nullptr,
         nullptr},
        {"32-bit mode signal",
         8,
         {Signal("M", 0, 32, 1), Signal("D", 32, 8, 2, 100000)},
         nullptr,
         nullptr,
         nullptr},
        {"two mode signals",
         8,
         {Signal("M1", 0, 2, 1), Signal("M2", 8, 2, 1)},
         nullptr,
         nullptr,
         "It is allowed to have only one mode signal in a message.\nThe signals 'M2' and 'M1' "
         "are both configured as mode signals."},
        {"mode-dependent without mode signal",
         8,
         {Signal("D", 0, 4, 2, 0)},
         nullptr,
         nullptr,
         "Before defining mode dependent signals there must be a mode signal in the message, "
         "first."},
        {"beyond the length",
         1,
         {Signal("A", 4, 8)},
         nullptr,
         nullptr,
         "The message contains signals which exceed the selected message length."},
        {"motorola backward is not range checked",
         1,
         {Signal("A", 200, 40, 0, -1, 2), Signal("B", 0, 8, 0, -1, 2)},
         nullptr,
         nullptr,
         nullptr},
        {"longer than 32 bits",
         8,
         {Signal("A", 0, 33)},
         nullptr,
         nullptr,
         "The message contains signals which exceed the selected message length."},
        {"initial message of two significant digits",
         1,
         {Signal("A", 0, 8)},
         "00FF",
         nullptr,
         nullptr},
        {"initial message too long",
         1,
         {Signal("A", 0, 8)},
         "1FF",
         nullptr,
         "The initialization message on the 'Options' page exceeds the selected message "
         "length."},
        {"termination message too long",
         1,
         {Signal("A", 0, 8)},
         nullptr,
         "1FF",
         "The termination message on the 'Options' page exceeds the selected message length."},
        {"no signals: the messages are not checked", 0, {}, "0123456789ABCDEF", nullptr, nullptr},
        {"duplicate names",
         8,
         {Signal("A", 0, 8), Signal("A", 8, 8)},
         nullptr,
         nullptr,
         "All signal names within a message must be unique. The signal name 'A' is used more "
         "than once."},
        {"mode-dependent starting inside a standard one",
         8,
         {Signal("M", 0, 2, 1), Signal("S", 8, 8), Signal("D", 10, 4, 2, 1)},
         nullptr,
         nullptr,
         "The signals 'S' and 'D' overlap."},
        {"standard starting inside a mode-dependent one",
         8,
         {Signal("M", 0, 2, 1), Signal("D", 8, 8, 2, 1), Signal("S", 10, 4)},
         nullptr,
         nullptr,
         nullptr},
    };
    for (const BlockCase& c : cases) {
        // The log is emptied per row, as the check below expects exactly one entry and looks at
        // index 0.
        UiDriver::Instance().Reset();
        CanRMBlockModel model(DialogInfo(), BlockParameters({}));
        // Header and options are read, changed and written back whole, so that the fields a row
        // doesn't name keep the values the model started with.
        CanRMMessageHeader header = model.GetMessageHeader();
        header.MsgLength = c.bytes;
        model.SetMessageHeader(header);
        model.SetSignals(c.signals);
        CanRMOptions options = model.GetOptions();
        options.initialMsgSelected = c.initial ? 1 : 0;
        options.initialMsg = c.initial ? c.initial : "";
        options.terminationMsgSelected = c.termination ? 1 : 0;
        options.terminationMsg = c.termination ? c.termination : "";
        model.SetOptions(options);
        EXPECT_EQ(ValidateBlock(model, false, false), c.message == nullptr) << c.what;
        const auto& log = UiDriver::Instance().Log();
        if (c.message) {
            // An ASSERT, since the next line reads log[0] and would run past an empty log.
            ASSERT_EQ(log.size(), 1u) << c.what;
            EXPECT_EQ(log[0], std::string("box: exclamation Brasque: ") + c.message) << c.what;
        } else {
            EXPECT_TRUE(log.empty()) << c.what << ": " << (log.empty() ? "" : log[0]);
        }
    }
}

// The first call shows that the default block passes, so the two refusals after it come from the
// flags alone.
TEST_F(ValidateBlockTest, MustLoadAndPendingEditsFailWithoutMessage) {
    CanRMBlockModel model(DialogInfo(), BlockParameters());
    EXPECT_TRUE(ValidateBlock(model, false, false));
    EXPECT_FALSE(ValidateBlock(model, true, false));
    EXPECT_FALSE(ValidateBlock(model, false, true));
    EXPECT_TRUE(UiDriver::Instance().Log().empty());
}

// ---- the sheet ----------------------------------------------------------------------

class SheetTest : public ::testing::Test {
protected:
    // Puts a recording "blockfcn" in place of the M-function. It notes each command, throws for
    // the one named in failing, keeps the message name and trigger type of a store, and answers 0
    // for each requested output. The function captures the fixture itself, which is why TearDown
    // clears it again.
    void SetUp() override {
        korvant::mex::ClearFunctions();
        korvant::mex::RegisterFunction(
            "blockfcn", [this](int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
                const std::string command = Text(prhs[0]);
                // Noted before the failure check: a command that throws still shows up in calls,
                // but not in saved.
                calls.push_back(command);
                if (command == failing)
                    throw korvant::mex::MexError("blockfcn:failed", "blockfcn failed on request");
                // The parameters are the third argument, so their number is checked before prhs[2]
                // is read.
                if (command == "SetBlockParameters" && nrhs > 2) {
                    saved.push_back(FieldText(MxField(prhs[2], "Message"), "MsgName").GetString());
                    const mxArray* options = MxField(prhs[2], "Options");
                    savedTriggerTypes.push_back(
                        FieldDouble(MxField(options, "TriggerPort"), "TriggerType"));
                }
                for (int i = 0; i < nlhs; ++i)
                    plhs[i] = Num(0);
            });
        driver.Install();
        driver.Reset();
    }
    // The sheet goes first, while the M-function and the driver that its closing may need are
    // still in place.
    void TearDown() override {
        sheet.reset();
        korvant::mex::ClearFunctions();
        driver.Uninstall();
    }
    // Null arguments stand for the fixtures' default block. Attach comes before CreateSheet,
    // because the pages are built from what was attached. The method returns void, as ASSERT_TRUE
    // demands.
    void Open(mxArray* parameters = nullptr, mxArray* info = nullptr) {
        sheet = std::make_unique<QuorvCPropertySheet>("CAN block");
        sheet->Attach(info ? info : DialogInfo(), parameters ? parameters : BlockParameters());
        ASSERT_TRUE(sheet->CreateSheet());
    }
    // A text starting with "#" names a control by its number, other texts name it by its caption.
    HWND Find(const std::string& what) { return driver.Find(what, sheet->m_hWnd); }
    bool Enabled(const std::string& what) { return ::IsWindowEnabled(Find(what)) != 0; }
    RECT Rect(HWND hwnd) { return korvant::DescribeWindow(hwnd).rect; }
    void Do(std::vector<korvant::UiAction> steps) { driver.Play(steps, sheet->m_hWnd); }
    // Asks for the window, not the object: the sheet object outlives its window, and tests still
    // call Model() on it after closing.
    bool IsOpen() const { return IsWindow(sheet->m_hWnd); }

    UiDriver& driver = UiDriver::Instance();
    std::unique_ptr<QuorvCPropertySheet> sheet;
    std::vector<std::string> calls;
    std::vector<std::string> saved;
    std::vector<double> savedTriggerTypes;
    // Name of the command that is made to throw; empty while no failure is wanted.
    std::string failing;
};

TEST_F(SheetTest, LayoutTitleAndButtons) {
    Open();
    const korvant::WindowInfo info = korvant::DescribeWindow(sheet->m_hWnd);
    EXPECT_EQ(info.text, "CAN block");
    // Masked, so that further style bits of the window don't disturb the comparison.
    EXPECT_EQ(info.style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE),
              WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE);
    // Tabs in page order with the templates' captions.
    const HWND tab = ::GetDlgItem(sheet->m_hWnd, AFX_IDC_TAB_CONTROL);
    EXPECT_EQ(driver.Describe(tab).find("item: Message\nitem: Message Composition\nitem: "
                                        "Options\nitem: Custom Encoding\n") != std::string::npos,
              true);
    const RECT t = Rect(tab);
    // With the tab's top at 32, the title band checked below runs from 9 to 32 and touches the
    // tab.
    EXPECT_EQ(t.top, 7 + 25);
    // The stand-in's sheet is 80 pixels taller than its largest page; 65 more here.
    const RECT page = korvant::DialogUnitsToPixels(0, 0, 300, 250);
    EXPECT_EQ(info.rect.bottom - info.rect.top, page.bottom + 80 + 65);
    const RECT title = Rect(Find("#702"));
    EXPECT_EQ(title.left, t.left);
    EXPECT_EQ(title.top, t.top - 23);
    EXPECT_EQ(title.bottom, t.top);
    EXPECT_EQ(title.right, t.right);
    EXPECT_EQ(korvant::DescribeWindow(Find("#702")).text, "Quorv CAN  Remote Message");
    // Right-aligned from the right: Apply, Help, Cancel, OK.
    CRect client;
    sheet->GetClientRect(&client);
    const int ids[] = {ID_APPLY_NOW, IDHELP, IDC_SHEET_CANCEL, IDC_SHEET_OK};
    const RECT help = Rect(Find("#9"));
    const int width = help.right - help.left;
    // For client width W and button width w, Apply (k = 1) starts at W - w - 20 and so ends 20
    // pixels from the right edge. Help (k = 2) starts at W - 2w - 30, which leaves a gap of 10
    // between neighbours.
    for (int k = 1; k <= 4; ++k) {
        const RECT b = Rect(Find("#" + std::to_string(ids[k - 1])));
        EXPECT_EQ(b.left, client.Width() - k * (width + 10) - 10) << k;
        EXPECT_EQ(b.top, t.bottom + 10) << k;
    }
    // The OK button carries a number of its own, and the standard one must not exist beside it.
    EXPECT_FALSE(::GetDlgItem(sheet->m_hWnd, IDOK));
    const RECT picture = Rect(Find("#703"));
    EXPECT_EQ(picture.left, t.left + 5);
    EXPECT_EQ(picture.top, t.bottom + 10);
    // Nothing modified: Apply and own Cancel off, OK and Help on.
    EXPECT_FALSE(Enabled("#12321"));
    EXPECT_FALSE(Enabled("#701"));
    EXPECT_TRUE(Enabled("#700"));
    EXPECT_TRUE(Enabled("#9"));
    // The first page sits inside the moved tab control.
    const RECT first = Rect(sheet->m_Page1.m_hWnd);
    EXPECT_GE(first.top, t.top);
    EXPECT_LE(first.bottom, t.bottom);
}

// Two signals are told apart here: a page marking itself modified enables Apply, its notification
// enables the sheet's own Cancel. Options does both, Custom Encoding just the first.
TEST_F(SheetTest, ApplyAndOwnCancelFollowThePagesThroughTheNotification) {
    Open();
    driver.SwitchTab(sheet->m_hWnd, "Options");
    Do({{"click", {"Enable RM time outport"}}});
    EXPECT_TRUE(Enabled("#12321"));
    EXPECT_TRUE(Enabled("#701"));
    Do({{"click", {"#12321"}}});
    EXPECT_EQ(saved.size(), 1u);
    EXPECT_FALSE(Enabled("#12321"));
    EXPECT_FALSE(Enabled("#701"));
    EXPECT_EQ(sheet->Model()->GetOptions().time, 1);
    // Custom Encoding marks itself but sends no notification.
    driver.SwitchTab(sheet->m_hWnd, "Custom Encoding");
    Do({{"click", {"Enable customized message encoding"}}});
    EXPECT_TRUE(Enabled("#12321"));
    EXPECT_FALSE(Enabled("#701"));
    driver.SwitchTab(sheet->m_hWnd, "Options");
    // The click on Options brings the notification that enables Cancel, which the next step needs.
    Do({{"click", {"Enable RM time outport"}}, {"click", {"#701"}}});
    EXPECT_FALSE(IsOpen());
    // Still the one store made by Apply: Cancel dropped both later changes and the sheet let go of
    // its model.
    EXPECT_EQ(saved.size(), 1u);
    EXPECT_EQ(sheet->Model(), nullptr);
}

// No value is edited between the two pairs of checks, so the focus move alone must have enabled
// the buttons.
TEST_F(SheetTest, AFocusMoveOnAPageCountsAsAChange) {
    Open();
    EXPECT_FALSE(Enabled("#12321"));
    EXPECT_FALSE(Enabled("#701"));
    driver.Click(driver.Find("Block sample time:", sheet->m_hWnd)); // the caret goes there
    EXPECT_TRUE(Enabled("#12321"));
    EXPECT_TRUE(Enabled("#701"));
}

// Three tries at OK in a row: refused by the block check, failed in the M-function, then stored.
// The first two must leave the sheet usable for the next.
TEST_F(SheetTest, OkChecksTheBlockAndCommits) {
    Open(BlockParameters({"A", "B"}));
    // Overlapping signals keep the sheet open.
    std::vector<CanRMSignal> signals;
    sheet->Model()->GetSignals(signals);
    // B now starts inside A; moving it to bit 8 further down puts it behind A again.
    signals[1].startBit = 4;
    sheet->Model()->SetSignals(signals);
    // The model was changed past the page, so the page is loaded again before OK is pressed.
    sheet->m_Page2.LoadFromModel();
    Do({{"click", {"OK"}}});
    EXPECT_TRUE(IsOpen());
    EXPECT_EQ(driver.Log().back(), "box: exclamation Brasque: The signals 'A' and 'B' overlap.");
    EXPECT_TRUE(saved.empty());
    signals[1].startBit = 8;
    sheet->Model()->SetSignals(signals);
    sheet->m_Page2.LoadFromModel();
    // A failing M-function keeps the sheet open with the model.
    failing = "SetBlockParameters";
    Do({{"click", {"OK"}}});
    EXPECT_TRUE(IsOpen());
    // The model must survive the failed store, since the next OK saves from it.
    ASSERT_NE(sheet->Model(), nullptr);
    EXPECT_EQ(driver.Log().back(), "box: exclamation Brasque: blockfcn failed on request");
    failing.clear();
    Do({{"click", {"OK"}}});
    EXPECT_FALSE(IsOpen());
    // The failed try isn't counted, because the replacement throws before it records a store.
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], "EngineData");
}

TEST_F(SheetTest, OkKeepsTheTriggerTypeHiddenByTheEnablePort) {
    // The enable port is used and the trigger port is not: "function-call" leaves the
    // list, which then shows no trigger type; the block keeps the one it has.
    mxArray* parameters = BlockParameters();
    SetFieldNumber(SubStruct(SubStruct(parameters, "Options"), "TriggerPort"), "Selected", 0);
    Open(parameters);
    driver.SwitchTab(sheet->m_hWnd, "Options");
    // -1 is the combo box's answer for no selection.
    EXPECT_EQ(static_cast<CComboBox*>(CWnd::FromHandle(Find("#1207")))->GetCurSel(), -1);
    driver.SwitchTab(sheet->m_hWnd, "Message");
    // Leaving the page with nothing selected must not overwrite the model's trigger type, which is
    // still 3.
    EXPECT_EQ(sheet->Model()->GetOptions().triggerType, 3);
    Do({{"click", {"OK"}}});
    EXPECT_FALSE(IsOpen());
    ASSERT_EQ(savedTriggerTypes.size(), 1u);
    EXPECT_EQ(savedTriggerTypes[0], 3);
}

TEST_F(SheetTest, LockedModelClosesOnOkWithoutStoring) {
    Open(nullptr, DialogInfo(Num(1)));
    Do({{"click", {"OK"}}});
    EXPECT_FALSE(IsOpen());
    // No command at all reached the M-function, which is stricter than checking saved.
    EXPECT_TRUE(calls.empty());
}

// Button and help key must each lead to one help call, and closing by the box must add no further
// call, hence no store.
TEST_F(SheetTest, HelpButtonHelpKeyAndCloseBox) {
    Open();
    Do({{"click", {"Help"}}});
    driver.Help(sheet->m_hWnd);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "OpenOnlineHelp");
    EXPECT_EQ(calls[1], "OpenOnlineHelp");
    driver.Close(sheet->m_hWnd);
    EXPECT_FALSE(IsOpen());
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(SheetTest, ReopenedSheetShowsNewParametersOnNewPages) {
    Open();
    driver.SwitchTab(sheet->m_hWnd, "Message Composition");
    driver.Close(sheet->m_hWnd);
    ASSERT_FALSE(IsOpen());
    sheet->Attach(DialogInfo(), BlockParameters({"Other"}));
    ASSERT_TRUE(sheet->CreateSheet());
    // The second page was active when the sheet closed; the new sheet starts on the first one
    // again.
    EXPECT_EQ(sheet->GetActiveIndex(), 0);
    driver.SwitchTab(sheet->m_hWnd, "Message Composition");
    // Control 1102 is the signal list, with the signal's name in column 1.
    auto* list = static_cast<CListCtrl*>(CWnd::FromHandle(Find("#1102")));
    ASSERT_EQ(list->GetItemCount(), 1);
    EXPECT_STREQ(list->GetItemText(0, 1), "Other");
}

} // namespace
