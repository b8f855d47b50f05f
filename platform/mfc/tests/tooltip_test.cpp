// The tool tip stand-in: relayed mouse messages show the tip of the tool
// under the cursor, Pop and deactivation hide it.
#include "mfc/tooltip.h"

#include <gtest/gtest.h>

namespace {

// Builds a message by hand, with x in the low and y in the high word of lParam as in real mouse
// messages.
MSG Mouse(const CWnd& wnd, int x, int y, UINT message = WM_MOUSEMOVE) {
    return MSG{wnd.GetSafeHwnd(), message, 0, MAKELPARAM(x, y)};
}

TEST(ToolTipCtrl, RelayShowsTheToolUnderTheCursorAndPopHidesIt) {
    CWnd parent;
    parent.MoveWindow(0, 0, 300, 200);
    CToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(&parent));
    ASSERT_TRUE(tip.AddTool(&parent, _T("Whole window")));
    const RECT corner{0, 0, 20, 20};
    // Both tools belong to the same window. The rectangle and the id 7 set the corner apart from
    // the whole-window tool, which is registered without either.
    ASSERT_TRUE(tip.AddTool(&parent, _T("Corner"), &corner, 7));

    MSG msg = Mouse(parent, 50, 50);
    tip.RelayEvent(&msg);
    EXPECT_FALSE(tip.IsTipShown()) << "an inactive control shows nothing";

    tip.Activate(TRUE);
    struct Case {
        int x, y;
        UINT message;
        const TCHAR* shown; // null: nothing shown
    };
    // The rows run in order on one control. The third point lies beyond the window's width of 300
    // and hides the tip; the key message after it must not bring the tip back, although its
    // position is over a tool.
    const Case cases[] = {
        {50, 50, WM_MOUSEMOVE, _T("Whole window")},
        {50, 50, WM_LBUTTONDOWN, _T("Whole window")},
        {400, 50, WM_MOUSEMOVE, nullptr}, // outside every tool
        {50, 50, WM_KEYDOWN, nullptr},    // no mouse message: stays hidden
    };
    for (const Case& c : cases) {
        MSG m = Mouse(parent, c.x, c.y, c.message);
        // Sends the relay as a window message, the other route besides calling RelayEvent
        // directly.
        tip.SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
        EXPECT_EQ(tip.IsTipShown(), c.shown != nullptr) << c.x << "," << c.y;
        if (c.shown) {
            EXPECT_EQ(tip.GetShownText(), CString(c.shown));
        }
    }
    msg = Mouse(parent, 50, 50);
    tip.RelayEvent(&msg);
    // The tip is showing at this point, so the new text must appear at once, without another mouse
    // message.
    tip.UpdateTipText(_T("Changed"), &parent);
    EXPECT_EQ(tip.GetShownText(), CString(_T("Changed")));
    tip.SendMessage(TTM_POP);
    EXPECT_FALSE(tip.IsTipShown());

    // No id is given, so the whole-window tool loses its text. The corner tool on the same window
    // keeps its own, as the lookup with id 7 shows below.
    tip.UpdateTipText(_T(""), &parent);
    tip.RelayEvent(&msg);
    EXPECT_FALSE(tip.IsTipShown()) << "an empty text shows no tip";
    CString text;
    tip.GetText(text, &parent, 7);
    EXPECT_EQ(text, CString(_T("Corner")));
    tip.DestroyWindow();
}

} // namespace
