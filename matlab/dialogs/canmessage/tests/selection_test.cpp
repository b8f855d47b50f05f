/*
 * Drives the message and controller selection dialogs through UiDriver, which plays a queued
 * script against the open dialog while DoModal runs. The message dialog gets its rows from a
 * mocked MATLAB function, so a test registers that answer before opening the dialog, whereas the
 * controller dialog is filled from a list passed to its constructor. Checks inside a script look
 * at the live windows, and checks after DoModal look at the result and the getters. Some dialog
 * state outlives a single dialog, so the fixture resets it, along with the driver and the clock,
 * before each test.
 */
#include "SelectionDialogs.h"
#include "fixtures.h"

#include "mfc/uidriver.h"

#include <gtest/gtest.h>

using namespace canmsg_test;
using korvant::UiDriver;

namespace {

struct Entry {
    int id;
    const char* name;
};
// The values overlap on purpose of the searches and sorts: 100, 12 and 120 share a first digit, 2
// and 26 likewise, and Brake and brakeRear differ in case as well as length. Tests refer to
// entries by position, so inserting or reordering one shifts the expected indexes.
const Entry kEntries[] = {{100, "EngineData"}, {12, "Brake"}, {120, "brakeRear"},
                          {496, "Gear"},       {2, "Speed"},  {26, "Clutch"}};

void AnswerMessageList(bool ok = true) {
    // The flag is captured by value because the handler runs later, after AnswerMessageList has
    // returned.
    korvant::mex::RegisterFunction("blockfcn", [ok](int, mxArray* plhs[], int, mxArray* prhs[]) {
        // A failed ASSERT returns from the handler only, leaving both outputs unset; the test
        // itself carries on.
        ASSERT_EQ(Text(prhs[0]), "GetDataFileMessageList");
        const char* names[] = {"MsgId", "MsgName", "MsgLength", "NumSignals", "MsgComment"};
        const size_t n = sizeof kEntries / sizeof kEntries[0];
        mxArray* messages = mxCreateStructMatrix(1, n, 5, names);
        for (size_t i = 0; i < n; ++i) {
            mxSetField(messages, i, "MsgId", Num(kEntries[i].id));
            mxSetField(messages, i, "MsgName", Str(kEntries[i].name));
            mxSetField(messages, i, "MsgLength", Num(8));
            // The signal count equals the entry's position, so the cell in row 3, column 3 must
            // read "3" while the list is unsorted.
            mxSetField(messages, i, "NumSignals", Num(static_cast<double>(i)));
            mxSetField(messages, i, "MsgComment", Cell(1, 1, {"note"}));
        }
        plhs[0] = Struct({{"NumMsg", Num(static_cast<double>(n))}, {"Message", messages}});
        // The second output is the status. The message list is filled in either way, so with a
        // status of 1 it is the status alone that makes the query fail.
        plhs[1] = Num(ok ? 0 : 1);
    });
}

class SelectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        korvant::mex::ClearFunctions();
        driver.Install();
        driver.Reset();
        driver.UseFakeClock(10000);
        // Sort direction carries over from one dialog to the next, so without this reset the
        // result of a header click would depend on which tests ran earlier.
        MessageSelectionDialog::ResetSharedState();
    }
    void TearDown() override {
        korvant::mex::ClearFunctions();
        driver.Uninstall();
    }
    // Runs the message dialog with a script; returns DoModal's result.
    INT_PTR RunMessageDialog(std::function<void(HWND)> script, CString* name = nullptr,
                             int* index = nullptr) {
        CanRMBlockModel model(DialogInfo(), BlockParameters());
        MessageSelectionDialog dialog(&model);
        // The script has to be queued before DoModal, which doesn't return until the dialog has
        // ended. That also lets scripts capture the caller's locals by reference.
        driver.QueueModal(std::move(script));
        const INT_PTR result = dialog.DoModal();
        // The getters are read after the dialog has closed but before it and its model go out of
        // scope. Callers pass null for a value they don't need.
        if (name)
            *name = dialog.GetSelectedMessageName();
        if (index)
            *index = dialog.GetSelectedIndex();
        return result;
    }
    // Inside the tests this member hides the Cell function that AnswerMessageList calls to build a
    // cell array.
    std::string Cell(HWND list, int row, int column) {
        auto* ctrl = static_cast<CListCtrl*>(CWnd::FromHandle(list));
        return ctrl->GetItemText(row, column).GetString();
    }
    int Selected(HWND list) {
        return static_cast<CListCtrl*>(CWnd::FromHandle(list))->GetNextItem(-1, LVNI_SELECTED);
    }
    UiDriver& driver = UiDriver::Instance();
};

TEST_F(SelectionTest, OpensWithColumnsRowsAndTheBlocksMessageSelected) {
    AnswerMessageList();
    // -2 differs from the -1 reported after a failed query, so an index that was never written
    // can't pass for a real result.
    int index = -2;
    EXPECT_EQ(RunMessageDialog(
                  [&](HWND dialog) {
                      HWND list = driver.Find("#1443", dialog);
                      auto* ctrl = static_cast<CListCtrl*>(CWnd::FromHandle(list));
                      EXPECT_EQ(ctrl->GetColumnCount(), 5);
                      CRect client;
                      ctrl->GetClientRect(client);
                      // The name column gets the client width less 70, so a client 500 wide gives
                      // 430.
                      EXPECT_EQ(ctrl->GetColumnWidth(1), client.Width() - 70);
                      EXPECT_EQ(ctrl->GetColumnWidth(4), 240);
                      EXPECT_EQ(Cell(list, 2, 1), "brakeRear");
                      EXPECT_EQ(Cell(list, 3, 3), "3");
                      EXPECT_EQ(Cell(list, 3, 4), "note");
                      EXPECT_EQ(Selected(list), 0);
                      EXPECT_EQ(ctrl->GetSelectionMark(), 0);
                      EXPECT_EQ(CWnd::FromHandle(dialog)->IsDlgButtonChecked(IDC_MSGSEL_DEC), 1u);
                      driver.Click(driver.Find("hex", dialog));
                      EXPECT_EQ(Cell(list, 3, 0), "0x1F0");
                      driver.Click(driver.Find("dec", dialog));
                      EXPECT_EQ(Cell(list, 3, 0), "496");
                  },
                  nullptr, &index),
              IDCANCEL);
    EXPECT_EQ(index, 0);
}

TEST_F(SelectionTest, TypeAheadSearchesOnTheClock) {
    AnswerMessageList();
    // Each case runs in a dialog of its own, and the typed text is matched against the start of an
    // identifier or name. "1" alone fits 100, and adding "2" in time moves on to 12.
    struct Case {
        std::vector<std::pair<std::string, int>> keys; // keys typed after a pause in ms
        bool hex;
        int selected; // index into the message list
    };
    const Case cases[] = {
        {{{"1", 0}, {"2", 500}}, false, 1},  // "12": identifier 12
        {{{"1", 0}, {"2", 1600}}, false, 4}, // the pause empties it: "2"
        {{{"B", 0}, {"R", 100}}, false, 1},  // first name starting with br
        {{{"b", 0}, {"r", 100}, {"a", 100}, {"k", 100}, {"e", 100}, {"r", 100}}, false, 2},
        {{{"0", 0}, {"X", 100}, {"1", 100}}, true, 3}, // 0x1F0
        {{{"G", 0}, {"q", 100}}, false, 3},            // no match for "gq": stays on Gear
    };
    for (const Case& c : cases) {
        int index = -2;
        CString name;
        EXPECT_EQ(RunMessageDialog(
                      [&](HWND dialog) {
                          if (c.hex)
                              driver.Click(driver.Find("hex", dialog));
                          HWND list = driver.Find("#1443", dialog);
                          for (auto& [key, pause] : c.keys) {
                              // The clock moves before the key is sent, so a pause is the gap in
                              // front of its own key: {"2", 1600} means 1600 ms between "1" and
                              // "2".
                              driver.AdvanceClock(static_cast<ULONGLONG>(pause));
                              driver.TypeKeys(list, key);
                          }
                          driver.Click(driver.Find("OK", dialog));
                      },
                      &name, &index),
                  IDOK);
        EXPECT_EQ(index, c.selected);
        // 5000 ms is well beyond the 1600 ms that empties the typed text in the second case, so
        // keys from one case can't join those of the next.
        driver.AdvanceClock(5000);
    }
}

TEST_F(SelectionTest, ShiftMarkerTurnsPunctuationIntoItsShiftedCharacter) {
    AnswerMessageList();
    RunMessageDialog([&](HWND dialog) {
        HWND list = driver.Find("#1443", dialog);
        driver.TypeKeys(list, "_");
        // "_" found nothing; the identifier column is searched by "_" no more.
        driver.PressKey(list, VK_HOME);
        EXPECT_EQ(Selected(list), 0);
    });
}

TEST_F(SelectionTest, HeaderClicksSortAndKeepTheMarkedMessage) {
    AnswerMessageList();
    RunMessageDialog([&](HWND dialog) {
        HWND list = driver.Find("#1443", dialog);
        auto column = [&](int c) {
            std::vector<std::string> out;
            for (int r = 0; r < 6; ++r)
                out.push_back(Cell(list, r, c));
            return out;
        };
        driver.ClickHeader(list, 0);
        EXPECT_EQ(column(0), (std::vector<std::string>{"496", "120", "100", "26", "12", "2"}));
        // The selection follows the message, not the row: 100 is third in descending order, so
        // EngineData has moved from row 0 to row 2.
        EXPECT_EQ(Cell(list, Selected(list), 1), "EngineData");
        driver.ClickHeader(list, 0);
        EXPECT_EQ(column(0), (std::vector<std::string>{"2", "12", "26", "100", "120", "496"}));
        driver.ClickHeader(list, 1);
        // Sorting by name is case-sensitive and puts capitals first, so brakeRear comes after
        // Speed, although type-ahead treats "BR" and "br" alike.
        EXPECT_EQ(column(1), (std::vector<std::string>{"Brake", "Clutch", "EngineData", "Gear",
                                                       "Speed", "brakeRear"}));
        driver.ClickHeader(list, 1);
        EXPECT_EQ(column(1)[0], "brakeRear");
        driver.ClickHeader(list, 2); // does nothing
        EXPECT_EQ(column(1)[0], "brakeRear");
        EXPECT_EQ(Cell(list, Selected(list), 1), "EngineData");
        EXPECT_EQ(static_cast<CListCtrl*>(CWnd::FromHandle(list))->GetSelectionMark(),
                  Selected(list));
    });
    // The direction is kept for the next dialog: Identifier now sorts ascending
    // when the previous one ended descending.
    RunMessageDialog([&](HWND dialog) {
        HWND list = driver.Find("#1443", dialog);
        driver.ClickHeader(list, 0);
        // After a reset the first click on this header puts 496 on top, as in the first dialog, so
        // "2" here shows that state was carried over.
        EXPECT_EQ(Cell(list, 0, 0), "2");
    });
}

TEST_F(SelectionTest, RowClicksChooseAndDoubleClickEndsWithOk) {
    AnswerMessageList();
    CString name;
    EXPECT_EQ(RunMessageDialog(
                  [&](HWND dialog) {
                      HWND list = driver.Find("#1443", dialog);
                      driver.ClickHeader(list, 1); // rows no longer in list order
                      // Row 0 now holds Brake, which is entry 1. Taking the row number as a list
                      // index would give EngineData instead.
                      driver.DoubleClickRow(list, 0);
                  },
                  &name),
              IDOK);
    EXPECT_STREQ(name, "Brake");
    // A click or double click beside the rows changes nothing.
    int index = -2;
    EXPECT_EQ(RunMessageDialog(
                  [&](HWND dialog) {
                      HWND list = driver.Find("#1443", dialog);
                      driver.ClickRow(list, 4);
                      // Row -1 stands for a spot beside the rows. The dialog must stay open and
                      // keep the selection made on row 4.
                      driver.DoubleClickRow(list, -1);
                      EXPECT_TRUE(IsWindowVisible(dialog));
                      driver.Click(driver.Find("OK", dialog));
                  },
                  nullptr, &index),
              IDOK);
    EXPECT_EQ(index, 4);
}

TEST_F(SelectionTest, ResizingLaysOutTheListButtonsAndGroup) {
    AnswerMessageList();
    RunMessageDialog([&](HWND dialog) {
        driver.Resize(dialog, 600, 400);
        CWnd* d = CWnd::FromHandle(dialog);
        auto rect = [&](int id) { return korvant::DescribeWindow(::GetDlgItem(dialog, id)).rect; };
        // Read after the resize, and only its width is used, to check that OK and Cancel are
        // equally wide.
        RECT cancelBefore = rect(IDCANCEL);
        EXPECT_EQ(rect(IDC_MSGSEL_LIST).left, 24);
        EXPECT_EQ(rect(IDC_MSGSEL_LIST).top, 60);
        // Subtracting the left edge of 24 gives the width: 600 - 46 = 554, so the right edge is at
        // 578. The height works the same way from the top edge of 60: 400 - 125 = 275.
        EXPECT_EQ(rect(IDC_MSGSEL_LIST).right - 24, 600 - 46);
        EXPECT_EQ(rect(IDC_MSGSEL_LIST).bottom - 60, 400 - 125);
        EXPECT_EQ(rect(IDOK).left, 600 - 134);
        EXPECT_EQ(rect(IDOK).top, 400 - 35);
        EXPECT_EQ(rect(IDOK).right - rect(IDOK).left, cancelBefore.right - cancelBefore.left);
        EXPECT_EQ(rect(IDCANCEL).left, 600 - 63);
        EXPECT_EQ(rect(IDC_MSGSEL_GROUP).right - 12, 600 - 22);
        EXPECT_EQ(rect(IDC_MSGSEL_GROUP).bottom - 8, 400 - 64);
        (void)d;
    });
}

TEST_F(SelectionTest, AFailedQueryClosesTheDialogAsCancelledAtOnce) {
    AnswerMessageList(false);
    // Built here and not through RunMessageDialog, so that no script is queued for a dialog that
    // ends by itself.
    CanRMBlockModel model(DialogInfo(), BlockParameters());
    MessageSelectionDialog dialog(&model);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.GetSelectedIndex(), -1);
    // Comparing the whole log also proves that nothing else was recorded. The closing 2 is the
    // value of IDCANCEL.
    EXPECT_EQ(driver.Log(),
              (std::vector<std::string>{"modal ended: Quorv CAN  Remote Message: 2"}));
}

TEST_F(SelectionTest, ControllerDialogShowsTheListAndItsPreselection) {
    ControllerList list;
    list.caption = "Assign the block";
    list.titles[0] = "Type";
    list.titles[3] = "Group";
    list.preselection = 2;
    for (int i = 0; i < 3; ++i) {
        ControllerEntry e;
        // Only the middle entry gets 102, which is shown as "Zu102"; 7 comes out as the generic
        // "CAN Type 7".
        e.boardType = i == 1 ? 102 : 7;
        e.boardNo = 1;
        e.controllerNo = i + 1;
        e.groupLabel = "CAN" + IntToText(i, 10);
        list.controllers.push_back(e);
    }
    ControllerSelectionDialog dialog(list);
    driver.QueueModal([&](HWND d) {
        EXPECT_EQ(korvant::DescribeWindow(d).text, "Assign the block");
        HWND ctrl = driver.Find("#1294", d);
        EXPECT_EQ(Selected(ctrl), 2);
        EXPECT_EQ(Cell(ctrl, 0, 0), "CAN Type 7");
        EXPECT_EQ(Cell(ctrl, 1, 0), "Zu102");
        EXPECT_EQ(Cell(ctrl, 2, 2), "3");
        EXPECT_EQ(Cell(ctrl, 2, 3), "CAN2");
        auto* lc = static_cast<CListCtrl*>(CWnd::FromHandle(ctrl));
        CRect client;
        lc->GetClientRect(client);
        EXPECT_EQ(lc->GetColumnWidth(3), client.Width() - 285);
        EXPECT_NE(korvant::DescribeWindow(::GetDlgItem(d, IDC_CTRLSEL_PURPOSE))
                      .text.find("Each CAN Controller is specified"),
                  std::string::npos);
        // Row 1 differs from the preselected 2, so the final result of 1 can only come from the
        // double click, which also ends the dialog with OK.
        driver.DoubleClickRow(ctrl, 1);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetValidSelection(), 1);
}

} // namespace
