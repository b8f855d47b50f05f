// The docking kit's control bars and dock sites over the class library's
// windows, headless.
//
// A frame (SECMDIFrameWnd) keeps four dock bars, child windows with the
// class library's ids (top 59419, left 59420, right 59421, bottom 59422).
// A control bar (SECControlBar) is docked as a child of a dock bar, floats
// as the child of a mini frame (a top-level window), or floats inside the
// main window's client area as the child of a kit MDI child window. Layout
// recalculation sizes the dock bars from the bars they hold and stacks the
// bars inside them; window rectangles follow (GetWindowRect gives screen
// coordinates). Nothing is drawn and nothing is dragged: docking and floating
// happen through the frame's calls. Left out: tracking with the mouse,
// splitters between bars, tabbed docking, the kit's context menus and the
// saved-state archives of the kit (bars store their own place).
#pragma once

#include "docview.h"
#include "worksheet.h"

#include <vector>

// Dock bar ids.
#define AFX_IDW_DOCKBAR_TOP 0xE81B
#define AFX_IDW_DOCKBAR_LEFT 0xE81C
#define AFX_IDW_DOCKBAR_RIGHT 0xE81D
#define AFX_IDW_DOCKBAR_BOTTOM 0xE81E

// Docking sides of a bar and alignments of a floating bar.
#define CBRS_ALIGN_LEFT 0x1000u
#define CBRS_ALIGN_TOP 0x2000u
#define CBRS_ALIGN_RIGHT 0x4000u
#define CBRS_ALIGN_BOTTOM 0x8000u
#define CBRS_ALIGN_ANY 0xF000u

#ifndef WM_WINDOWPOSCHANGED
#define WM_WINDOWPOSCHANGED 0x0047
#endif
#ifndef SWP_SHOWWINDOW
#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u
#define SWP_SHOWWINDOW 0x0040u
#define SWP_HIDEWINDOW 0x0080u
struct WINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int x, y, cx, cy;
    UINT flags;
};
#endif

class SECControlBar;
class SECMDIFrameWnd;

// The class library's small-caption frame; floating bars live in one.
class CMiniFrameWnd : public CFrameWnd {
    DECLARE_DYNAMIC(CMiniFrameWnd)
};

// A floating bar's mini frame: a top-level window the kit makes and deletes.
class SECMiniDockFrameWnd : public CMiniFrameWnd {
    DECLARE_DYNAMIC(SECMiniDockFrameWnd)
public:
    void PostNcDestroy() override { delete this; }
};

// A bar floating inside the main window: a kit MDI child of the frame's client.
class SECDockableMDIChildWnd : public SECMDIChildWnd {
    DECLARE_DYNAMIC(SECDockableMDIChildWnd)
public:
    void PostNcDestroy() override { delete this; }
};

// One side of a frame; holds its docked bars in order.
class SECDockBar : public CWnd {
    DECLARE_DYNAMIC(SECDockBar)
public:
    SECDockBar() : CWnd(NotCreated{}) {}
    BOOL IsHorizontal() const {
        return GetDlgCtrlID() == AFX_IDW_DOCKBAR_TOP || GetDlgCtrlID() == AFX_IDW_DOCKBAR_BOTTOM;
    }
    // Bars by handle: a bar destroyed while docked drops out by itself.
    struct Slot {
        HWND bar;
        int extent; // height in a vertical dock bar, width in a horizontal one
    };
    std::vector<Slot> m_Slots;
    // The docked bars that still exist, in order.
    std::vector<std::pair<SECControlBar*, int>> Bars();
    void PostNcDestroy() override { delete this; }
};

class SECControlBar : public CWnd {
    DECLARE_DYNAMIC(SECControlBar)
public:
    SECControlBar() : CWnd(NotCreated{}) {}
    ~SECControlBar() override;

    // The plain creation: a child of the parent at the default floating size.
    virtual BOOL Create(CWnd* pParentWnd, LPCTSTR lpszWindowName, DWORD dwStyle, DWORD dwExStyle,
                        UINT nID);
    // The creation at a rectangle, whose size becomes the floating size.
    virtual BOOL Create(CWnd* pParentWnd, LPCTSTR lpszWindowName, DWORD dwStyle, DWORD dwExStyle,
                        const RECT& rect, UINT nID);
    void EnableDocking(DWORD dwDockStyle) { m_dwDockStyle = dwDockStyle; }
    DWORD GetDockStyle() const { return m_dwDockStyle; }
    DWORD GetExBarStyle() const { return m_dwExStyle; }
    // The area a bar's contents fill (the client area, no borders headless).
    void GetInsideRect(CRect& rect) const;
    BOOL IsFloating() const;
    SIZE m_szFloat{200, 115};

    // Notifications of the kit: after docking, after floating in a mini frame,
    // after floating in the main window (the defaults count them), while a
    // context menu is built, and when docking starts and ends (nothing).
    virtual void OnBarDock() { ++m_nDocked; }
    virtual void OnBarFloat() { ++m_nFloated; }
    virtual void OnBarMDIFloat() { ++m_nMDIFloated; }
    virtual void OnExtendContextMenu(CMenu*) {}
    virtual void OnBarBeginDock() {}
    virtual void OnBarEndDock() {}
    // Queries: whether the bar may float inside the main window and whether
    // it keeps its size when docked (the kit says no to both).
    virtual BOOL CanFloatInMDIChild() const { return FALSE; }
    virtual BOOL KeepsSizeWhenDocked() const { return FALSE; }
    int m_nDocked = 0, m_nFloated = 0, m_nMDIFloated = 0;

protected:
    DWORD m_dwDockStyle = 0;
    DWORD m_dwExStyle = 0;
};

// The kit's main frame with its four dock bars.
class SECMDIFrameWnd : public CFrameWnd {
    DECLARE_DYNAMIC(SECMDIFrameWnd)
    DECLARE_MESSAGE_MAP()
public:
    // A top-level frame at the rectangle (screen coordinates).
    BOOL Create(LPCTSTR lpszTitle, const RECT& rect);
    // Makes the dock bars of the sides (all four are made on first need too).
    void EnableDocking(DWORD dwDockStyle);
    // The dock bar of the id; null for an id that is no dock bar.
    SECDockBar* GetDockBar(UINT nDockBarID);
    // Docks the bar at the dock bar (59421, the right one, for an unknown id)
    // in row nRow, with nHeight as its extent along the dock bar; the column
    // and width share only matter with more than one bar in a row.
    void DockControlBarEx(SECControlBar* pBar, UINT nDockBarID, int nCol, int nRow, float fPctWidth,
                          int nHeight);
    // Floats the bar in a mini frame whose top-left corner is at the point
    // (screen coordinates), at its floating size.
    void FloatControlBar(SECControlBar* pBar, POINT point, DWORD dwStyle);
    // Floats the bar in a kit MDI child of the client area whose top-left
    // corner is at the point (screen coordinates).
    void FloatControlBarInMDIChild(SECControlBar* pBar, POINT point, DWORD dwStyle);
    // Shows or hides the bar (the bar hears WM_WINDOWPOSCHANGED).
    void ShowControlBar(SECControlBar* pBar, BOOL bShow);
    // Sizes the dock bars and places the bars in them.
    void RecalcLayout();
    void OnDestroy() override;

private:
    std::vector<HWND> m_MiniFrames;    // the mini frames the frame made (owned)
    void Release(SECControlBar* pBar); // takes the bar from its dock bar or holder
};

namespace korvant {
// Moves a window below another parent, keeping its rectangle numbers.
void SetWindowParent(HWND hWnd, HWND hParent);
} // namespace korvant
