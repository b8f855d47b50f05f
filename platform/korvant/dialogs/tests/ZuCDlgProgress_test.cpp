#include "ZuCDlgProgress.h"

#include <gtest/gtest.h>

using korvant::dialogs::ProgressWindows;

TEST(ProgressWindow, KeepsTextsRangeAndPositionWhileOpen) {
    korvant::dialogs::ClearProgressWindows();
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
    EXPECT_EQ(dialog.GetPos(), 3);
    EXPECT_EQ(CString(dialog.GetProgressText()), CString(_T("Frame #3")));
    dialog.CloseDialog();
    EXPECT_FALSE(dialog.IsOpen());

    const auto windows = ProgressWindows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].caption, "Loading");
    EXPECT_EQ(windows[0].range, 3);
    EXPECT_EQ(windows[0].position, 3);
    EXPECT_EQ(windows[0].steps, 4);
    EXPECT_FALSE(windows[0].open);
    EXPECT_EQ(windows[0].texts, std::vector<std::string>{"Frame #3"});
}

TEST(ProgressWindow, ClosesWhenDestroyed) {
    korvant::dialogs::ClearProgressWindows();
    {
        ZuCDlgProgress dialog(nullptr);
        dialog.ShowDialog(_T("Storing"), 10);
        EXPECT_TRUE(ProgressWindows().at(0).open);
    }
    EXPECT_FALSE(ProgressWindows().at(0).open);
}
