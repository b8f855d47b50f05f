/*
 * Checks the progress window both through its own getters and through the records a recorder
 * collects. The order of construction matters: a recorder sees only windows shown after it was
 * made.
 */
#include "ZuCDlgProgress.h"

#include <gtest/gtest.h>

using korvant::dialogs::ProgressRecorder;

TEST(ProgressWindow, KeepsTextsRangeAndPositionWhileOpen) {
    ProgressRecorder recorder;
    ZuCDlgProgress dialog(nullptr);
    EXPECT_FALSE(dialog.IsOpen());
    dialog.CloseDialog(); // harmless when not open
    dialog.ShowDialog(_T("Loading"), 3);
    dialog.SetProgressText(_T("Frame #3"));
    dialog.IncrementPos();
    dialog.IncrementPos();
    dialog.IncrementPos();
    dialog.IncrementPos(); // stops at the end of the range
    EXPECT_TRUE(dialog.IsOpen());
    EXPECT_TRUE(IsWindowVisible(dialog.m_hWnd)) << "a window of the dialog layer";
    // 1000 is the id ShowDialog gives the progress text line, so this reads the control itself and
    // not the dialog's stored copy.
    CString shown;
    dialog.GetDlgItemText(1000, shown);
    EXPECT_EQ(shown, CString(_T("Frame #3")));
    EXPECT_EQ(dialog.GetPos(), 3);
    EXPECT_EQ(CString(dialog.GetProgressText()), CString(_T("Frame #3")));
    // Kept aside so that the window itself can be checked after the close, not just the dialog's
    // member.
    const HWND window = dialog.m_hWnd;
    dialog.CloseDialog();
    EXPECT_FALSE(dialog.IsOpen());
    EXPECT_FALSE(IsWindow(window));

    const auto windows = recorder.Windows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].caption, "Loading");
    EXPECT_EQ(windows[0].range, 3);
    EXPECT_EQ(windows[0].position, 3);
    EXPECT_EQ(windows[0].steps, 4);
    EXPECT_FALSE(windows[0].open);
    EXPECT_EQ(windows[0].texts, std::vector<std::string>{"Frame #3"});
}

// The inner scope runs the destructor while the recorder still lives, which shows that the record
// outlives its dialog.
TEST(ProgressWindow, ClosesWhenDestroyed) {
    ProgressRecorder recorder;
    {
        ZuCDlgProgress dialog(nullptr);
        dialog.ShowDialog(_T("Storing"), 10);
        EXPECT_TRUE(recorder.Windows().at(0).open);
    }
    EXPECT_FALSE(recorder.Windows().at(0).open);
}

TEST(ProgressWindow, NothingIsKeptWithoutARecorder) {
    {
        ZuCDlgProgress dialog(nullptr);
        dialog.ShowDialog(_T("Streaming"), 10);
        dialog.SetProgressText(_T("Frame #1"));
        dialog.IncrementPos();
    }
    // Made only after the window is gone, so it must find nothing.
    ProgressRecorder recorder;
    EXPECT_TRUE(recorder.Windows().empty());
}
