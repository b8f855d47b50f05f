// The pages of the block dialog: their text helpers, checks and enable
// states, worked through the UI driver on a sheet opened over the stand-in.
#include "QuorvCPropertySheet.h"
#include "fixtures.h"

#include "mfc/uidriver.h"

#include <gtest/gtest.h>

#include <memory>

using namespace canmsg_test;
using korvant::UiDriver;

namespace {

// ---- text helpers ---------------------------------------------------------------

TEST(BrasqueText, AbbreviatePathKeepsShortPathsAndShortensLongOnes) {
    // A path of 39 characters is still kept as it is, so the length checks guard the samples
    // against edits that would move them across the limit.
    const CString p39 = "C:\\Projects\\CanData\\Powertrain\\engn.dbc";
    ASSERT_EQ(p39.GetLength(), 39);
    EXPECT_STREQ(AbbreviatePath(p39), p39);
    // The backslash at position 19, after CanData, falls one short of 20, so the kept part runs on
    // to the one at position 30, after Powertrain.
    const CString p45b = "C:\\Projects\\CanData\\Powertrain\\Vehicles\\e.dbc";
    ASSERT_EQ(p45b.GetLength(), 45);
    // The first backslash at or after position 20 ends the kept part.
    EXPECT_STREQ(AbbreviatePath(p45b), "C:\\Projects\\CanData\\Powertrain\\...\\e.dbc");
    // A long file name: kept part from the first backslash at or after position 2.
    const CString longName = "C:\\Projects\\CanData\\Powertrain\\body_network_2024.dbc";
    EXPECT_STREQ(AbbreviatePath(longName), "C:\\...\\body_network_2024.dbc");
    // Slashes separate as backslashes do.
    const CString unixPath = "/home/engineer/projects/can/vehicle/e.dbc";
    ASSERT_GE(unixPath.GetLength(), 40);
    EXPECT_STREQ(AbbreviatePath(unixPath), "/home/engineer/projects/.../e.dbc");
    // With no separator there is nothing to cut, so the entire name follows the dots and the
    // result, at 45 characters, is longer than the input.
    const CString noSeparator(static_cast<char>('x'), 41);
    EXPECT_STREQ(AbbreviatePath(noSeparator), "...\\" + noSeparator);
}

TEST(BrasqueText, NextSignalNameIncrementsTheNumberAfterTheLastSeparator) {
    // The number must be positive and run to the end of the name after an underscore or blank. It
    // is rebuilt from its value, so a_b_07 loses its leading zero and becomes a_b_8; names that do
    // not fit give an empty text.
    const struct {
        const char* name;
        const char* next;
    } cases[] = {{"Speed_1", "Speed_2"}, {"wheel speed 9", "wheel speed 10"},
                 {"a_b_07", "a_b_8"},    {"Speed", ""},
                 {"Speed_0", ""},        {"Speed_x1", ""},
                 {"Speed_", ""},         {"Gear_1a", ""}};
    for (const auto& c : cases)
        EXPECT_STREQ(NextSignalName(c.name), c.next) << c.name;
}

TEST(BrasqueText, DataFileListSplitsAtBarsAndStopsAtALeadingBar) {
    const std::vector<CString> two = SplitDataFileList("C:\\a.dbc|C:\\b.dbc|");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_STREQ(two[1], "C:\\b.dbc");
    // An empty first piece ends the list, so the path behind a leading bar is not reached. A piece
    // needs its closing bar to count, which is why rest is dropped.
    EXPECT_EQ(SplitDataFileList("|C:\\a.dbc|").size(), 0u);
    EXPECT_EQ(SplitDataFileList("C:\\a.dbc|rest").size(), 1u);
    EXPECT_EQ(SplitDataFileList("").size(), 0u);
}

TEST(BrasqueText, BoardTypeLabels) {
    CString text, labels[3];
    // The type number decides both the name and the wording: 5 is described as a module, 101 as a
    // board. The blank at the end of the first module label is part of the expected text.
    BoardTypeTexts(5, text, labels);
    EXPECT_STREQ(text, "CAN Type 5");
    EXPECT_STREQ(labels[0], "Module type: ");
    EXPECT_STREQ(labels[1], "Module number:");
    EXPECT_STREQ(labels[2], "Controller number:");
    BoardTypeTexts(101, text, labels);
    EXPECT_STREQ(text, "Zu101");
    EXPECT_STREQ(labels[0], "Board type:");
    EXPECT_STREQ(labels[1], "Board number:");
    EXPECT_STREQ(labels[2], "Controller number:");
}

TEST(BrasqueText, CommentLinesJoinWithCrLfAndSplitBack) {
    EXPECT_STREQ(JoinCommentLines({"a", "b"}), "a\r\nb");
    EXPECT_STREQ(JoinCommentLines({}), "");
    // A line break at the end opens one more, empty line, giving three. Empty text gives no lines
    // at all instead of one empty line.
    const CanRMLines lines = SplitCommentText("a\r\nb\r\n");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_STREQ(lines[1], "b");
    EXPECT_STREQ(lines[2], "");
    EXPECT_TRUE(SplitCommentText("").empty());
    // An overlong line is cut at 254 characters; the other 46 do not go on to a second line.
    const CanRMLines cut = SplitCommentText(CString('x', 300));
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].GetLength(), 254);
}

TEST(BrasqueText, EncodingPrototypeByBoardType) {
    // The three flags switch the encoding itself, the in argument and the out argument. Without
    // the first flag or without a function name there is no prototype. The last argument's type
    // depends on the board type, as 7 gives zu7_canMsg.
    EXPECT_STREQ(EncodingPrototype(1, "myEncode", true, true, true),
                 "void myEncode( UInt32 const *bytes, zufloat const *in, zufloat const *out, "
                 "can_vexa_canMsg* msgInfo);");
    EXPECT_STREQ(EncodingPrototype(7, "myEncode", true, false, true),
                 "void myEncode( UInt32 const *bytes, zufloat const *out, zu7_canMsg* msgInfo);");
    EXPECT_STREQ(EncodingPrototype(7, "", true, true, true), "");
    EXPECT_STREQ(EncodingPrototype(7, "myEncode", false, true, true), "");
}

TEST(BrasqueText, MessageContentsCheck) {
    // Result 0 is accepted, 1 means a character that is not hexadecimal and 2 means more than 16
    // digits, two for each of 8 bytes. Accepted text loses its 0x and turns to upper case, so
    // 0x1a2b becomes 1A2B.
    const struct {
        const char* text;
        int result;
        const char* cleaned;
    } cases[] = {{"0x1a2b", 0, "1A2B"},
                 {"", 0, ""},
                 {"0123456789ABCDEF", 0, "0123456789ABCDEF"},
                 {"0123456789ABCDEF0", 2, "0123456789ABCDEF0"},
                 {"12G", 1, "12G"},
                 {"0X00ff", 0, "00FF"}};
    for (const auto& c : cases) {
        CString cleaned;
        EXPECT_EQ(CheckMessageContents(c.text, cleaned), c.result) << c.text;
        EXPECT_STREQ(cleaned, c.cleaned) << c.text;
    }
}

TEST(BrasqueText, IdentifierAndSampleTimeChecks) {
    // Limits by format: 2031 (0x7EF) for standard identifiers and 536870911, which is 2^29 - 1,
    // for extended ones. Nine hex digits fail where the first is not zero, while leading zeros do
    // no harm.
    const struct {
        const char* text;
        int mode;
        int format;
        UINT failure;
    } cases[] = {{"2031", NumberFormatter::Decimal, 0, 0},
                 {"2032", NumberFormatter::Decimal, 0, IDS_INVALID_STD_ID},
                 {"536870911", NumberFormatter::Decimal, 1, 0},
                 {"536870912", NumberFormatter::Decimal, 1, IDS_INVALID_XTD_ID},
                 {"0x7EF", NumberFormatter::Hexadecimal, 0, 0},
                 {"12G", NumberFormatter::Decimal, 0, IDS_INVALID_VALUE},
                 {"0x100000001", NumberFormatter::Hexadecimal, 1, IDS_INVALID_VALUE},
                 {"0x000000001", NumberFormatter::Hexadecimal, 1, 0},
                 {"-5", NumberFormatter::Decimal, 0, IDS_INVALID_VALUE}};
    for (const auto& c : cases) {
        NumberFormatter formatter;
        formatter.Format(0, c.mode, true);
        EXPECT_EQ(CanRMPage1::CheckIdentifier(formatter, c.text, c.format), c.failure) << c.text;
    }
    NumberFormatter hex;
    hex.Format(0, NumberFormatter::Hexadecimal, true);
    ASSERT_EQ(CanRMPage1::CheckIdentifier(hex, "0x7EF", 0), 0u);
    // A passed check leaves the parsed identifier in the formatter, from where it can be read.
    EXPECT_EQ(hex.Value(), 2031);
    // Zero and positive times pass, and -1 is the one negative value accepted here.
    for (double ok : {-1.0, 0.0, 0.01, 5.0})
        EXPECT_TRUE(CanRMPage1::SampleTimeValid(ok)) << ok;
    for (double bad : {-0.5, -2.0})
        EXPECT_FALSE(CanRMPage1::SampleTimeValid(bad)) << bad;
}

// ---- pages on an open sheet -----------------------------------------------------

class PagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        korvant::mex::ClearFunctions();
        // Records the command names and answers 0 in every requested output. That reads as success
        // where a status is expected, but is no struct where data is expected.
        korvant::mex::RegisterFunction("blockfcn",
                                       [this](int nlhs, mxArray* plhs[], int, mxArray* prhs[]) {
                                           calls.push_back(Text(prhs[0]));
                                           for (int i = 0; i < nlhs; ++i)
                                               plhs[i] = Num(0);
                                       });
        driver.Install();
        driver.Reset();
    }
    void TearDown() override {
        // The sheet goes first, while the driver its windows work with is still installed.
        sheet.reset();
        korvant::mex::ClearFunctions();
        driver.Uninstall();
    }
    void Open(mxArray* parameters, mxArray* info = nullptr) {
        // Assignment builds the new sheet before it deletes the old one, which is why tests that
        // open twice call sheet.reset() in between.
        sheet = std::make_unique<QuorvCPropertySheet>("CAN block");
        sheet->Attach(info ? info : DialogInfo(), parameters);
        // An assertion in a helper returns from the helper alone, so the test body runs on after a
        // failure here.
        ASSERT_TRUE(sheet->CreateSheet());
    }
    // Controls are named by id, as in #1021, or by their caption or label; a label leads to the
    // field it belongs to, so "Board number:" finds the field with the number and not the label
    // text.
    HWND Find(const std::string& what) { return driver.Find(what, sheet->m_hWnd); }
    bool Enabled(const std::string& what) { return ::IsWindowEnabled(Find(what)) != 0; }
    std::string State(const std::string& what) { return driver.Describe(Find(what)); }
    std::string TextOf(const std::string& what) {
        CString text;
        CWnd::FromHandle(Find(what))->GetWindowText(text);
        return text.GetString();
    }
    CComboBox* Combo(const std::string& what) {
        return static_cast<CComboBox*>(CWnd::FromHandle(Find(what)));
    }
    std::string Item(const std::string& what, int index) {
        CString text;
        Combo(what)->GetLBText(index, text);
        return text.GetString();
    }
    void Tab(const char* page) { driver.SwitchTab(sheet->m_hWnd, page); }
    void Do(std::vector<korvant::UiAction> steps) { driver.Play(steps, sheet->m_hWnd); }
    // Changes the struct in place and returns it, so that the call can be nested in Open.
    static mxArray* WithField(mxArray* parameters, const char* section, const char* field,
                              mxArray* value) {
        SetFieldArray(SubStruct(parameters, section), field, value);
        return parameters;
    }

    // The last message box shown.
    std::string LastBox() {
        // The log may hold entries that are not boxes, so it is searched backwards for the prefix.
        // An older box is returned if the last step showed none, and an empty text if there was
        // none at all.
        const auto& log = driver.Log();
        for (auto it = log.rbegin(); it != log.rend(); ++it)
            if (it->rfind("box: ", 0) == 0)
                return *it;
        return std::string();
    }

    UiDriver& driver = UiDriver::Instance();
    std::unique_ptr<QuorvCPropertySheet> sheet;
    std::vector<std::string> calls;
};

TEST_F(PagesTest, MessagePageShowsTheBlocksHeaderAndController) {
    Open(BlockParameters());
    EXPECT_EQ(TextOf("#1002"), "Zu102");
    EXPECT_EQ(TextOf("#1001"), "Board type:");
    EXPECT_EQ(TextOf("Board number:"), "1");
    EXPECT_EQ(TextOf("Controller number:"), "2");
    EXPECT_EQ(TextOf("Message name:"), "EngineData");
    EXPECT_EQ(TextOf("#1021"), "0x64");
    EXPECT_EQ(TextOf("Block sample time:"), "0.01");
    EXPECT_EQ(TextOf("#1029"), "first\r\nsecond");
    EXPECT_FALSE(::IsWindowVisible(Find("#1007")));
    // From the data file: the header fields are the file's.
    EXPECT_FALSE(Enabled("Message name:"));
    EXPECT_FALSE(Enabled("#1021"));
    // Loading another message and switching the number format stay possible, since neither edits
    // the file's values by hand.
    EXPECT_TRUE(Enabled("Load Message..."));
    EXPECT_TRUE(Enabled("dec"));
    // Two paths, the block's selected: no placeholder.
    ASSERT_EQ(Combo("#1011")->GetCount(), 2);
    EXPECT_EQ(Combo("#1011")->GetCurSel(), 0);
}

TEST_F(PagesTest, DataFileListMatchesIgnoringCaseAndShowsPlaceholders) {
    // The selected file differs only in case from the second path.
    Open(WithField(BlockParameters(), "DataFileSupport", "SelectedFile", Str("/DATA/B.DBC")));
    ASSERT_EQ(Combo("#1011")->GetCount(), 2);
    EXPECT_EQ(Combo("#1011")->GetCurSel(), 1);
    sheet.reset();
    // A selected file that is part of the list text but no entry: data
    // source "data file" without a match puts "<no file selected>" first.
    Open(WithField(BlockParameters(), "DataFileSupport", "SelectedFile", Str("/data/a")));
    // /data/a is just the start of an entry, and entries are compared as a whole. The placeholder
    // adds a third item in front of the two paths.
    ASSERT_EQ(Combo("#1011")->GetCount(), 3);
    EXPECT_EQ(Item("#1011", 0), "<no file selected>");
    EXPECT_EQ(Combo("#1011")->GetCurSel(), 0);
    sheet.reset();
    // Locked: "<no datafile support>" first, nothing editable; the list of
    // data files follows the data source alone.
    Open(BlockParameters(), DialogInfo(Num(1)));
    EXPECT_EQ(Item("#1011", 0), "<no datafile support>");
    for (const char* control : {"Select CAN Controller ...", "Parameterize block by hand",
                                "Load Message...", "dec", "Block sample time:"})
        EXPECT_FALSE(Enabled(control)) << control;
    EXPECT_TRUE(Enabled("#1011"));
}

TEST_F(PagesTest, SelectControllerShowsTheModelAgainAlsoAfterCancel) {
    Open(BlockParameters());
    // This value is typed but not yet stored in the model, so the reload after the cancelled
    // dialog replaces it with the model's 0.01.
    Do({{"type", {"Block sample time:", "0.5"}}});
    // The action is queued first because the click that opens the dialog does not return until the
    // dialog is closed.
    driver.QueueModal([this](HWND dialog) { driver.Click(driver.Find("Cancel", dialog)); });
    Do({{"click", {"Select CAN Controller ..."}}});
    EXPECT_EQ(TextOf("Block sample time:"), "0.01");
    ASSERT_EQ(Combo("#1011")->GetCount(), 2);
}

TEST_F(PagesTest, MessagePageChecksRefuseToLeaveThePage) {
    Open(WithField(BlockParameters(), "DataFileSupport", "DataFileSelectedLocal", Num(0)));
    EXPECT_TRUE(Enabled("Message name:"));
    Do({{"click", {"dec"}}});
    EXPECT_EQ(TextOf("#1021"), "100");
    // The check runs when the focus leaves the field, so the click on another control sets it off,
    // and the focus then goes back to the refused field.
    Do({{"type", {"#1021", "2032"}}, {"click", {"Message name:"}}});
    EXPECT_EQ(LastBox(),
              "box: exclamation Brasque: The specified identifier is not valid.\nThe CAN "
              "specification 2.0 A allows only values in the range of 0 ... 2031 (dec).");
    EXPECT_EQ(GetFocus(), Find("#1021"));
    // Moving on to the sample time checks 2031, which passes. The time itself is checked when the
    // page is left, so the sheet stays on page 0.
    Do({{"type", {"#1021", "2031"}}, {"type", {"Block sample time:", "-0.5"}}});
    Tab("Options");
    EXPECT_EQ(sheet->GetActiveIndex(), 0);
    EXPECT_NE(LastBox().find("The specified sample time is not valid."), std::string::npos);
    Do({{"type", {"Block sample time:", "-1"}}});
    Tab("Options");
    EXPECT_EQ(sheet->GetActiveIndex(), 2);
    EXPECT_EQ(TextOf("Id:"), "2031");
}

TEST_F(PagesTest, LengthZeroIsRefusedWhileSignalsAreListed) {
    Open(WithField(BlockParameters(), "DataFileSupport", "DataFileSelectedLocal", Num(0)));
    Do({{"pick", {"Message length:", "0"}}});
    EXPECT_NE(LastBox().find("A Message length of 0 bytes can not be selected"), std::string::npos);
    // Item positions equal the byte counts, so 8 means that the former length is back.
    EXPECT_EQ(Combo("Message length:")->GetCurSel(), 8);
    Do({{"pick", {"Message length:", "4"}}});
    EXPECT_EQ(Combo("Message length:")->GetCurSel(), 4);
}

TEST_F(PagesTest, DataSourceButtonsSetMustLoad) {
    Open(WithField(BlockParameters(), "DataFileSupport", "DataFileSelectedLocal", Num(0)));
    EXPECT_FALSE(Enabled("Load Message..."));
    Do({{"click", {"Load parameters from data file:"}}});
    // Choosing the file as source leaves the page without a loaded message, so it may not be left
    // until one is loaded or manual entry is chosen again.
    EXPECT_TRUE(sheet->m_Page1.MustLoad());
    EXPECT_TRUE(Enabled("Load Message..."));
    EXPECT_FALSE(Enabled("Message name:"));
    Tab("Options");
    EXPECT_EQ(sheet->GetActiveIndex(), 0);
    EXPECT_EQ(LastBox(), "box: exclamation Brasque: Either load a message\nor select "
                         "'Parameterize block by hand'.");
    Do({{"click", {"Parameterize block by hand"}}});
    EXPECT_FALSE(sheet->m_Page1.MustLoad());
    EXPECT_TRUE(Enabled("Message name:"));
}

TEST_F(PagesTest, CompositionEnableStatesByLengthSourceAndLock) {
    // Message length 0: nothing of the list or the editor.
    mxArray* empty = BlockParameters({});
    // With length 0 there is no bit to place a signal in, so neither the list nor the buttons can
    // be used.
    SetFieldNumber(SubStruct(empty, "Message"), "MsgLength", 0);
    Open(WithField(empty, "DataFileSupport", "DataFileSelectedLocal", Num(0)));
    Tab("Message Composition");
    for (const char* control : {"#1101", "#1102", "New", "Copy", "Delete", "Signal name:"})
        EXPECT_FALSE(Enabled(control)) << control;
    sheet.reset();
    // From the data file: rows can be looked at, not changed.
    Open(BlockParameters());
    Tab("Message Composition");
    EXPECT_TRUE(Enabled("#1102"));
    EXPECT_FALSE(Enabled("New"));
    driver.ClickRow(Find("#1102"), 0);
    EXPECT_EQ(TextOf("Signal name:"), "Speed");
    EXPECT_FALSE(Enabled("Signal name:"));
    EXPECT_FALSE(Enabled("Copy"));
    // Comments stay reachable because the comment dialog can show them without changing the
    // signal.
    EXPECT_TRUE(Enabled("Comments..."));
    sheet.reset();
    // Locked.
    Open(BlockParameters(), DialogInfo(Num(1)));
    Tab("Message Composition");
    EXPECT_FALSE(Enabled("#1102"));
}

TEST_F(PagesTest, SignalEditorStatesChecksAndModeFilter) {
    Open(WithField(BlockParameters({"Speed_1"}), "DataFileSupport", "DataFileSelectedLocal",
                   Num(0)));
    Tab("Message Composition");
    auto* page = &sheet->m_Page2;
    EXPECT_EQ(page->EditorState(), CanRMPage2::Idle);
    EXPECT_FALSE(Enabled("Copy"));
    // A click beside the rows selects nothing and changes nothing.
    driver.ClickRow(Find("#1102"), -1);
    EXPECT_EQ(page->EditorState(), CanRMPage2::Idle);
    // New: a mode signal at bit 8.
    Do({{"click", {"New"}}});
    EXPECT_EQ(page->EditorState(), CanRMPage2::EditingNew);
    EXPECT_TRUE(page->Pending());
    // The list is closed while an edit is pending, so the selection cannot change under the
    // editor.
    EXPECT_FALSE(Enabled("#1102"));
    EXPECT_FALSE(Enabled("Mode value:"));
    // Two bits give the mode signal the values 0 to 3, the range the mode value checks below rely
    // on.
    Do({{"type", {"Signal name:", "Mode"}},
        {"type", {"Start bit:", "8"}},
        {"type", {"Signal length:", "2"}},
        {"pick", {"Signal type:", "mode"}}});
    // A mode signal takes no scaling, so the field is closed and shows 1.0.
    EXPECT_FALSE(Enabled("Factor:"));
    EXPECT_EQ(TextOf("Factor:"), "1.0");
    Do({{"click", {"#1129"}}});
    EXPECT_EQ(page->EditorState(), CanRMPage2::Idle);
    ASSERT_EQ(page->Signals().size(), 2u);
    EXPECT_STREQ(page->Signals()[1].name, "Mode");
    EXPECT_EQ(page->Signals()[1].sequenceNumber, 2);
    // Mode-dependent: value text " 3 " passes and is rewritten; 4 is too high.
    Do({{"click", {"New"}},
        {"type", {"Signal name:", "Dep_1"}},
        {"type", {"Start bit:", "16"}},
        {"type", {"Signal length:", "8"}},
        {"pick", {"Signal type:", "mode-dependent"}},
        {"type", {"Mode value:", "4"}},
        {"click", {"#1129"}}});
    EXPECT_EQ(LastBox(),
              "box: none Brasque: The mode value is too hight.\nThe current mode signal 'Mode' "
              "allows mode values in the range of 0 ... 3.");
    EXPECT_EQ(GetFocus(), Find("Mode value:"));
    Do({{"type", {"Mode value:", "x"}}, {"click", {"#1129"}}});
    EXPECT_EQ(LastBox(), "box: none Brasque: The mode value is not an integer number.");
    Do({{"type", {"Mode value:", " 3 "}}, {"click", {"#1129"}}});
    ASSERT_EQ(page->Signals().size(), 3u);
    EXPECT_EQ(page->Signals()[2].modeValue, 3);
    CComboBox* filter = Combo("List signals for mode:");
    // One item for all modes and one for mode 3, the only mode value in use so far.
    ASSERT_EQ(filter->GetCount(), 2);
    EXPECT_EQ(Item("List signals for mode:", 1), "3");
    // Copy of the last row: the next name and the bit after it.
    driver.ClickRow(Find("#1102"), 2);
    Do({{"click", {"Copy"}}});
    EXPECT_EQ(page->EditorState(), CanRMPage2::EditingCopy);
    EXPECT_EQ(TextOf("Signal name:"), "Dep_2");
    // The copied signal starts at 16 and is 8 bits long, so the copy is offered bit 16 + 8 = 24.
    EXPECT_EQ(TextOf("Start bit:"), "24");
    Do({{"type", {"Mode value:", "1"}}, {"click", {"#1129"}}});
    ASSERT_EQ(page->Signals().size(), 4u);
    ASSERT_EQ(filter->GetCount(), 3);
    // Mode values are sorted, so 1 comes before 3 although it was added later.
    EXPECT_EQ(Item("List signals for mode:", 1), "1");
    // Filter mode 1: rows of mode 1 and of no mode.
    Do({{"pick", {"List signals for mode:", "1"}}});
    auto* list = static_cast<CListCtrl*>(CWnd::FromHandle(Find("#1102")));
    // Speed_1 and Mode belong to no mode and Dep_2 to mode 1, which makes three; Dep_1 with mode 3
    // is hidden.
    EXPECT_EQ(list->GetItemCount(), 3);
    // The mode signal cannot go while mode-dependent signals exist.
    Do({{"pick", {"List signals for mode:", "all modes"}}});
    // Row numbers count what the filter shows, so the filter is set back to all modes before a row
    // is picked.
    driver.ClickRow(Find("#1102"), 1);
    Do({{"click", {"Delete"}}});
    EXPECT_EQ(LastBox(), "box: none Brasque: There are mode dependent signals in the "
                         "message which you will have to delete first.");
    ASSERT_EQ(page->Signals().size(), 4u);
    // Deleting the last signal of mode 1 takes 1 from the filter.
    driver.ClickRow(Find("#1102"), 3);
    EXPECT_EQ(TextOf("Signal name:"), "Dep_2");
    Do({{"click", {"Delete"}}});
    ASSERT_EQ(page->Signals().size(), 3u);
    // With Dep_2 gone mode 1 has no signal left, so its item disappears; 3 stays because of Dep_1.
    ASSERT_EQ(filter->GetCount(), 2);
    EXPECT_EQ(filter->GetCurSel(), 0);
    // A pending change keeps the page.
    driver.ClickRow(Find("#1102"), 0);
    Do({{"type", {"Physical unit:", "rpm"}}});
    EXPECT_TRUE(page->Pending());
    EXPECT_FALSE(Enabled("#1102"));
    Tab("Options");
    EXPECT_EQ(sheet->GetActiveIndex(), 1);
    EXPECT_EQ(LastBox(),
              "box: none Brasque: Please confirm changes made in the signal editor first!");
    // This button drops the pending edit, unlike #1129, which takes it over; then the page can be
    // left.
    Do({{"click", {"#1130"}}});
    EXPECT_FALSE(page->Pending());
    Tab("Options");
    EXPECT_EQ(sheet->GetActiveIndex(), 2);
}

TEST_F(PagesTest, SignalEditorRangeChecksFollowTheMessageLength) {
    mxArray* parameters = BlockParameters({});
    // One byte gives start bits 0 to 7. From start bit 4 there are 8 - 4 = 4 bits left, so length
    // 5 is refused below.
    SetFieldNumber(SubStruct(parameters, "Message"), "MsgLength", 1);
    Open(WithField(parameters, "DataFileSupport", "DataFileSelectedLocal", Num(0)));
    Tab("Message Composition");
    Do({{"click", {"New"}},
        {"type", {"Signal name:", "A"}},
        {"type", {"Start bit:", "8"}},
        {"click", {"#1129"}}});
    EXPECT_EQ(LastBox(), "box: none Brasque: Invalid start bit value specified.\nThe "
                         "valid range is 0 ... 7.");
    Do({{"type", {"Start bit:", "4"}}, {"type", {"Signal length:", "5"}}, {"click", {"#1129"}}});
    EXPECT_EQ(LastBox(), "box: none Brasque: Invalid signal length specified.\nThe "
                         "valid range is 1 ... 4.");
    // Motorola backward takes no range check.
    Do({{"type", {"Start bit:", "200"}},
        {"type", {"Signal length:", "40"}},
        {"pick", {"Byte layout:", "motorola back."}},
        {"click", {"#1129"}}});
    ASSERT_EQ(sheet->m_Page2.Signals().size(), 1u);
    EXPECT_EQ(sheet->m_Page2.Signals()[0].startBit, 200);
}

TEST_F(PagesTest, EditorKeepsFactorAndOffsetWhoseTextIsUnchanged) {
    mxArray* parameters = BlockParameters({"Speed"});
    auto* signal = const_cast<mxArray*>(MxField(MxField(parameters, "Message"), "Signal"));
    // 1/65536 is 1.52587890625e-05, more digits than the field shows. Reading the shown text back
    // would change the factor, so the stored number must be kept as long as the text is the one
    // displayed.
    SetFieldNumber(signal, "Factor", 1.0 / 65536);
    Open(WithField(parameters, "DataFileSupport", "DataFileSelectedLocal", Num(0)));
    Tab("Message Composition");
    driver.ClickRow(Find("#1102"), 0);
    EXPECT_EQ(TextOf("Factor:"), "1.52588e-05");
    Do({{"type", {"Physical unit:", "rpm"}}, {"click", {"#1129"}}});
    ASSERT_EQ(sheet->m_Page2.Signals().size(), 1u);
    EXPECT_EQ(sheet->m_Page2.Signals()[0].factor, 1.0 / 65536);
    EXPECT_STREQ(sheet->m_Page2.Signals()[0].unit, "rpm");
    driver.ClickRow(Find("#1102"), 0);
    Do({{"type", {"Factor:", "0.25"}}, {"click", {"#1129"}}});
    // Once the text differs from what was displayed, the typed number counts.
    EXPECT_EQ(sheet->m_Page2.Signals()[0].factor, 0.25);
}

TEST_F(PagesTest, OptionsContentsChecksAndPortInterlock) {
    // A deselected termination message with invalid contents does not stop the page.
    mxArray* parameters = BlockParameters();
    // The contents XYZ would fail the hexadecimal check if this message were selected.
    SetFieldString(SubStruct(SubStruct(parameters, "Options"), "TerminationMsg"), "Byte0_7", "XYZ");
    Open(parameters);
    Tab("Options");
    // Enable port, trigger port and "function-call" together: the enable port goes.
    EXPECT_EQ(sheet->m_Page3.m_bEnablePort, 0);
    EXPECT_FALSE(Enabled("Use enable port"));
    EXPECT_EQ(Combo("#1207")->GetCurSel(), 3);
    // Clicking another control takes the focus away, which runs the check and writes the cleaned
    // text back.
    Do({{"type", {"#1210", "0x1a2b"}}, {"click", {"Use signal names on inports"}}});
    EXPECT_EQ(TextOf("#1210"), "1A2B");
    Do({{"type", {"#1210", "12G"}}, {"click", {"Use signal names on inports"}}});
    EXPECT_EQ(LastBox(), "box: exclamation Brasque: Please insert a hexadicimal number.");
    EXPECT_EQ(GetFocus(), Find("#1210"));
    Do({{"type", {"#1210", "0123456789ABCDEF0"}}, {"click", {"Use signal names on inports"}}});
    EXPECT_NE(LastBox().find("The specified message contents is too long."), std::string::npos);
    Do({{"type", {"#1210", "01"}}});
    EXPECT_FALSE(Enabled("#1214"));
    // #1213 switches the termination message, and its contents field follows. It is off again
    // afterwards, so the invalid XYZ does not hold the page at the end.
    Do({{"click", {"#1213"}}});
    EXPECT_TRUE(Enabled("#1214"));
    Do({{"click", {"#1213"}}});
    EXPECT_FALSE(Enabled("#1214"));
    // Choosing "rising" enables the enable port; checking it drops "function-call".
    Do({{"pick", {"#1207", "rising"}}});
    EXPECT_TRUE(Enabled("Use enable port"));
    Do({{"click", {"Use enable port"}}});
    // Three items are left without function-call; unchecking the port puts it back at index 3.
    EXPECT_EQ(Combo("#1207")->GetCount(), 3);
    Do({{"click", {"Use enable port"}}});
    ASSERT_EQ(Combo("#1207")->GetCount(), 4);
    EXPECT_EQ(Item("#1207", 3), "function-call");
    Do({{"pick", {"#1207", "function-call"}}});
    EXPECT_FALSE(Enabled("Use enable port"));
    EXPECT_EQ(sheet->m_Page3.m_bEnablePort, 0);
    Do({{"click", {"Use trigger port"}}});
    EXPECT_FALSE(Enabled("#1207"));
    Tab("Custom Encoding");
    EXPECT_EQ(sheet->GetActiveIndex(), 3);
}

TEST_F(PagesTest, CustomEncodingPrototypeAndWidths) {
    Open(BlockParameters());
    Tab("Custom Encoding");
    // The block's UserCoding has Selected 0, so there is no prototype yet although a function name
    // is stored.
    EXPECT_EQ(TextOf("#1310"), "");
    EXPECT_FALSE(Enabled("#1302"));
    Do({{"click", {"Enable customized message encoding"}}});
    // Only the inport is selected in the parameters, so the prototype has in but not out.
    EXPECT_EQ(TextOf("#1310"), "void enc( UInt32 const *bytes, zufloat const *in, "
                               "zu102_canMsg* msgInfo);");
    Do({{"type", {"#1302", "myEncode"}}, {"click", {"Enable encoding data outport"}}});
    EXPECT_EQ(TextOf("#1310"), "void myEncode( UInt32 const *bytes, zufloat const *in, "
                               "zufloat const *out, zu102_canMsg* msgInfo);");
    // A width above 64 is brought down to 64 when the focus leaves. A negative one stays as typed
    // and keeps the page from being left until it is corrected.
    Do({{"type", {"Inport width", "100"}}, {"click", {"#1302"}}});
    EXPECT_EQ(TextOf("Inport width"), "64");
    Do({{"type", {"Inport width", "-5"}}, {"click", {"#1302"}}});
    EXPECT_EQ(TextOf("Inport width"), "-5");
    Tab("Message");
    EXPECT_EQ(sheet->GetActiveIndex(), 3);
    Do({{"type", {"Inport width", "8"}}, {"click", {"#1302"}}});
    Tab("Message");
    EXPECT_EQ(sheet->GetActiveIndex(), 0);
}

TEST_F(PagesTest, SignalCommentsAreEditedInPlaceUnlessFromFile) {
    Open(WithField(BlockParameters(), "DataFileSupport", "DataFileSelectedLocal", Num(0)));
    Tab("Message Composition");
    driver.ClickRow(Find("#1102"), 1);
    driver.QueueModal([this](HWND dialog) {
        EXPECT_EQ(korvant::DescribeWindow(dialog).text, "Dialog");
        CString shown;
        CWnd::FromHandle(driver.Find("#1500", dialog))->GetWindowText(shown);
        EXPECT_STREQ(shown, "a signal");
        driver.Type(driver.Find("#1500", dialog), "first\r\nsecond");
        driver.Click(driver.Find("OK", dialog));
    });
    Do({{"click", {"Comments..."}}});
    // A reference into the page's signal list, valid until the sheet is reset below.
    const CanRMLines& lines = sheet->m_Page2.Signals()[1].comment;
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_STREQ(lines[1], "second");
    sheet.reset();
    // From the data file: the editor shows the comment but keeps it.
    Open(BlockParameters());
    Tab("Message Composition");
    driver.ClickRow(Find("#1102"), 0);
    driver.QueueModal([this](HWND dialog) {
        driver.Type(driver.Find("#1500", dialog), "changed");
        driver.Click(driver.Find("OK", dialog));
    });
    Do({{"click", {"Comments..."}}});
    // The dialog was closed with OK, yet the typed text is discarded, because the message comes
    // from the file.
    ASSERT_EQ(sheet->m_Page2.Signals()[0].comment.size(), 1u);
    EXPECT_STREQ(sheet->m_Page2.Signals()[0].comment[0], "a signal");
}

TEST_F(PagesTest, AnUnusedWidthIsNotChecked) {
    mxArray* parameters = BlockParameters();
    // The outport is not selected, so its field is closed and a width of 0 must not stop the page
    // change.
    SetFieldNumber(SubStruct(SubStruct(parameters, "Options"), "UserCoding"), "OutportWidth", 0);
    Open(parameters);
    Tab("Custom Encoding");
    EXPECT_FALSE(Enabled("Outport width"));
    Tab("Message");
    EXPECT_EQ(sheet->GetActiveIndex(), 0);
}

} // namespace

TEST_F(PagesTest, DeleteKeepsTheRememberedIndexForTheNextNew) {
    Open(
        WithField(BlockParameters({"A", "B"}), "DataFileSupport", "DataFileSelectedLocal", Num(0)));
    Tab("Message Composition");
    const CanRMPage2& page = sheet->m_Page2;
    // Selecting A makes the page remember index 0. After the delete B moves to that index, so New
    // takes its untyped fields from B.
    driver.ClickRow(Find("#1102"), 0);
    Do({{"click", {"Delete"}}});
    ASSERT_EQ(page.Signals().size(), 1u);
    Do({{"click", {"New"}},
        {"type", {"Signal name:", "C"}},
        {"type", {"Start bit:", "16"}},
        {"click", {"#1129"}}});
    ASSERT_EQ(page.Signals().size(), 2u);
    // Taken over from B, now at the remembered place.
    EXPECT_EQ(page.Signals()[1].comment.size(), 1u);
    EXPECT_EQ(page.Signals()[1].maximum, 117.5);
}

TEST_F(PagesTest, ReloadingThePagesKeepsTheRememberedIndexForTheNextNew) {
    Open(
        WithField(BlockParameters({"A", "B"}), "DataFileSupport", "DataFileSelectedLocal", Num(0)));
    Tab("Message Composition");
    const CanRMPage2& page = sheet->m_Page2;
    // Makes the page remember index 0, which the reload below must not reset.
    driver.ClickRow(Find("#1102"), 0);
    // Choosing a controller (here cancelled) loads all pages from the model again.
    Tab("Message");
    driver.QueueModal([this](HWND dialog) { driver.Click(driver.Find("Cancel", dialog)); });
    Do({{"click", {"Select CAN Controller ..."}}});
    Tab("Message Composition");
    Do({{"click", {"New"}},
        {"type", {"Signal name:", "C"}},
        {"type", {"Start bit:", "16"}},
        {"click", {"#1129"}}});
    ASSERT_EQ(page.Signals().size(), 3u);
    // C takes over the comment and limits of A, the signal last selected.
    ASSERT_EQ(page.Signals()[2].comment.size(), 1u);
    EXPECT_STREQ(page.Signals()[2].comment[0], "a signal");
    EXPECT_EQ(page.Signals()[2].minimum, -10);
    EXPECT_EQ(page.Signals()[2].maximum, 117.5);
}
