// What the scene windows need of the headless class library beyond documents
// and frames: a static splitter of rows and columns, timers on the layer's
// replaceable clock delivered through the message queue, key states with the
// left and right Shift, Ctrl and Alt keys apart, popup menus that answer the
// command a test queued, and a drawing context that records the pens and
// rectangles a window drew (the headless screen keeps no pixels).
#pragma once

#include "mfc/docview.h"
#include "mfc/resources.h"

#include <vector>

#ifndef WM_TIMER
#define WM_TIMER 0x0113
#endif
#ifndef WM_SYSCHAR
#define WM_SYSCHAR 0x0106
#endif
#ifndef WM_SYSKEYDOWN
#define WM_SYSKEYDOWN 0x0104
#endif
#ifndef WM_CONTEXTMENU
#define WM_CONTEXTMENU 0x007B
#endif
#ifndef WM_MOUSEMOVE
#define WM_MOUSEMOVE 0x0200
#endif
#ifndef WM_LBUTTONDOWN
#define WM_LBUTTONDOWN 0x0201
#endif
#ifndef WM_LBUTTONUP
#define WM_LBUTTONUP 0x0202
#endif
#ifndef WM_LBUTTONDBLCLK
#define WM_LBUTTONDBLCLK 0x0203
#endif
#ifndef WM_RBUTTONDOWN
#define WM_RBUTTONDOWN 0x0204
#endif
#ifndef WM_RBUTTONUP
#define WM_RBUTTONUP 0x0205
#endif
#ifndef WM_MDIACTIVATE
#define WM_MDIACTIVATE 0x0222
#endif
#ifndef VK_MENU
#define VK_MENU 0x12
#endif
#ifndef VK_LSHIFT
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
#endif
#ifndef SIZE_MINIMIZED
#define SIZE_MINIMIZED 1
#endif
#ifndef TPM_RETURNCMD
#define TPM_LEFTALIGN 0x0000u
#define TPM_RIGHTBUTTON 0x0002u
#define TPM_RETURNCMD 0x0100u
#endif
#ifndef AFX_IDW_PANE_FIRST
#define AFX_IDW_PANE_FIRST 0xE900
#endif
#ifndef PS_SOLID
#define PS_SOLID 0
#endif

using COLORREF = DWORD;
#ifndef RGB
#define RGB(r, g, b)                                                                               \
    (static_cast<COLORREF>((static_cast<BYTE>(r)) |                                                \
                           (static_cast<WORD>(static_cast<BYTE>(g)) << 8) |                        \
                           (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
#endif

// Timers: due timers are queued as WM_TIMER by korvant::PumpMessages (the
// layer's stand-in for the message loop), on the clock of win32/clock.h.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, void* lpTimerFunc);
BOOL KillTimer(HWND hWnd, UINT_PTR nIDEvent);

// The screen position of the mouse (set by tests and the desk).
BOOL GetCursorPos(POINT* lpPoint);
BOOL SetCursorPos(int x, int y);

namespace korvant {
// Queues WM_TIMER for every due timer, then dispatches the queue (each
// message through the window's parent frames' PreTranslateMessage first,
// as the message loop does). Answers the number of messages dispatched.
int PumpMessages();
// Sends one input message the way the message loop does: the frames above
// the window may translate it (PreTranslateMessage) before it is dispatched.
// Answers TRUE when a frame took it.
BOOL DeliverInput(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// Presses or releases a key; a sided Shift, Ctrl or Alt also holds the
// common key (VK_SHIFT, VK_CONTROL, VK_MENU) while either side is down.
void SetKeyState(int nVirtKey, bool down);
void ReleaseAllKeys();
// The command the next tracked popup menu answers (0: the user chose nothing).
void QueuePopupAnswer(UINT nCommand);
// Tracks a popup menu: records its entries and, with TPM_RETURNCMD, answers
// the queued command (0 when none is queued or it is no enabled entry);
// without it the command is sent to the owner as WM_COMMAND.
UINT TrackPopupMenu(CMenu* pMenu, UINT nFlags, int x, int y, CWnd* pOwner);
// Captions of the entries of the popup menus tracked so far.
std::vector<std::vector<std::string>> TrackedPopups();

struct DrawnRectangle {
    RECT rect;
    COLORREF color;
    int width;
};
// The rectangles a window drew since its last drawing context was made.
std::vector<DrawnRectangle> DrawnRectangles(HWND hWnd);
} // namespace korvant

class CPen {
public:
    CPen(int nPenStyle, int nWidth, COLORREF crColor)
        : m_nStyle(nPenStyle), m_nWidth(nWidth), m_color(crColor) {}
    int m_nStyle;
    int m_nWidth;
    COLORREF m_color;
};

// A drawing context of a window: every new context clears what the window
// drew before; rectangles are recorded with the selected pen.
class CClientDC {
public:
    explicit CClientDC(CWnd* pWnd);
    CPen* SelectObject(CPen* pPen);
    void Rectangle(int x1, int y1, int x2, int y2);

private:
    HWND m_hWnd;
    CPen* m_pPen = nullptr;
    CPen m_default{PS_SOLID, 1, 0};
};

// A static splitter: rows and columns of panes with an ideal and a minimum
// size each. The layout gives every row but the last its ideal size (0 when
// below its minimum or when nothing is left) and the last row the rest
// (columns alike). The headless splitter draws its bars over the panes'
// edges, so the panes share the whole inside (kBarSize 0): two halves are
// equal and shares computed from the sizes do not drift.
class CSplitterWnd : public CWnd {
    DECLARE_DYNAMIC(CSplitterWnd)
public:
    static constexpr int kBarSize = 0;
    CSplitterWnd() : CWnd(NotCreated{}) {}
    BOOL CreateStatic(CWnd* pParentWnd, int nRows, int nCols, DWORD dwStyle = WS_CHILD | WS_VISIBLE,
                      UINT nID = AFX_IDW_PANE_FIRST);
    // A view of the class in the pane, joining the context's document.
    virtual BOOL CreateView(int row, int col, CRuntimeClass* pViewClass, SIZE sizeInit,
                            CCreateContext* pContext);
    int GetRowCount() const { return static_cast<int>(m_rows.size()); }
    int GetColumnCount() const { return static_cast<int>(m_cols.size()); }
    int IdFromRowCol(int row, int col) const { return AFX_IDW_PANE_FIRST + row * 16 + col; }
    CWnd* GetPane(int row, int col) const;
    void SetRowInfo(int row, int cyIdeal, int cyMin);
    void SetColumnInfo(int col, int cxIdeal, int cxMin);
    void GetRowInfo(int row, int& cyCur, int& cyMin) const;
    void GetColumnInfo(int col, int& cxCur, int& cxMin) const;
    // The client area (the splitter draws no border of its own).
    void GetInsideRect(CRect& rect) const;
    // Places the panes from the ideal sizes.
    virtual void RecalcLayout();

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    virtual void OnSize(UINT nType, int cx, int cy);
    virtual void OnPaint() {}

private:
    struct Info {
        int ideal = 0;
        int min = 0;
        int cur = 0;
    };
    static void Layout(std::vector<Info>& infos, int size);
    std::vector<Info> m_rows;
    std::vector<Info> m_cols;
};
