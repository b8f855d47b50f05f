// Common controls and window services of the class library that the
// component's configuration dialogs use, headless: tab controls with item
// data (refusable selection changes), trackbars (range, ticks, position,
// scroll notifications), list boxes, extended styles (WS_EX_CONTROLPARENT),
// activation (WM_ACTIVATE) and centring.
//
// Like the other controls, their state lives in the window record, so the
// object a dialog attaches later and korvant::UiDriver see one control. A
// trackbar tells its parent what moved it: a thumb drag sends TB_THUMBTRACK
// positions and then TB_THUMBPOSITION, a click in the channel TB_PAGEUP or
// TB_PAGEDOWN and a key TB_LINEUP or TB_LINEDOWN, each followed by
// TB_ENDTRACK, as WM_HSCROLL with the position in the high word. Left out:
// vertical trackbars' own message (WM_VSCROLL is not sent), tab images,
// multi-selection list boxes.
#pragma once

#include "mfc/controls.h"
#include "mfc/slider.h"

#define WM_ACTIVATE 0x0006
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WM_HSCROLL 0x0114

#define WS_EX_CONTROLPARENT 0x00010000u

// Trackbar scroll codes and styles.
#define TB_LINEUP 0
#define TB_LINEDOWN 1
#define TB_PAGEUP 2
#define TB_PAGEDOWN 3
#define TB_THUMBPOSITION 4
#define TB_THUMBTRACK 5
#define TB_TOP 6
#define TB_BOTTOM 7
#define TB_ENDTRACK 8
#define TBS_HORZ 0x0000u

// List box results and notifications.
#define LB_ERR (-1)
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2
#define LBS_NOTIFY 0x0001u
#define ON_LBN_SELCHANGE(id, fn) ON_CONTROL(LBN_SELCHANGE, id, fn)

#define ON_WM_ACTIVATE()                                                                           \
    KorvantMsgMapEntry {                                                                           \
        WM_ACTIVATE, 0, 0, 0,                                                                      \
            KORVANT_MSG_HANDLER(self->OnActivate(                                                  \
                LOWORD(wParam), CWnd::FromHandle(reinterpret_cast<HWND>(lParam)), HIWORD(wParam)); \
                                return 0;)                                                         \
    }                                                                                              \
    ,
#define ON_WM_HSCROLL()                                                                            \
    KorvantMsgMapEntry {                                                                           \
        WM_HSCROLL, 0, 0, 0,                                                                       \
            KORVANT_MSG_HANDLER(self->OnHScroll(                                                   \
                LOWORD(wParam), HIWORD(wParam),                                                    \
                reinterpret_cast<CScrollBar*>(CWnd::FromHandle(reinterpret_cast<HWND>(lParam))));  \
                                return 0;)                                                         \
    }                                                                                              \
    ,

// The scroll bar a WM_HSCROLL names (a trackbar here).
class CScrollBar : public CWnd {
public:
    CScrollBar() : CWnd(NotCreated{}) {}
};

class CListBox : public CWnd {
    DECLARE_DYNAMIC(CListBox)
public:
    CListBox() : CWnd(NotCreated{}) {}
    int AddString(LPCTSTR lpszItem);
    int InsertString(int nIndex, LPCTSTR lpszItem);
    int DeleteString(UINT nIndex);
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int nSelect);
    int GetText(int nIndex, CString& rString) const;
    int SetItemData(int nIndex, DWORD_PTR dwItemData);
    DWORD_PTR GetItemData(int nIndex) const;
    int FindStringExact(int nIndexStart, LPCTSTR lpszFind) const;
};

namespace korvant {

// The extended style of a window (0 for none).
DWORD GetWindowExStyle(HWND hWnd);
BOOL ModifyWindowExStyle(HWND hWnd, DWORD dwRemove, DWORD dwAdd);

// Where a driven trackbar's thumb went (the scroll code it reports), for
// UiDriver: the position is clamped into the range, the parent notified.
void MoveTrackBar(HWND trackbar, int code, int position);

// The window's rectangle on the screen stand-in (1280 x 1024 pixels).
RECT ScreenRect();

} // namespace korvant
