// The tool tip control of the class library, headless ("tooltips_class32").
//
// Tools are windows (or a rectangle of one, by id) with a text. A relayed
// mouse message over an active control's tool shows that tool's tip; Pop
// hides it. What is shown is kept for tests and the desk (nothing is drawn,
// no timers: a relayed message shows the tip at once). Left out: balloon
// tips, tracking tips, text callbacks, delays.
#pragma once

#include "mfc/viewkit.h"
#include "mfc/wnd.h"

#include <vector>

#define TTM_ACTIVATE (WM_USER + 1)
#define TTM_RELAYEVENT (WM_USER + 7)
#define TTM_POP (WM_USER + 28)
#define TTS_ALWAYSTIP 0x01u
#define TTS_NOPREFIX 0x02u

class CToolTipCtrl : public CWnd {
    DECLARE_DYNAMIC(CToolTipCtrl)
public:
    CToolTipCtrl() : CWnd(NotCreated{}) {}

    BOOL Create(CWnd* pParentWnd, DWORD dwStyle = 0);
    void Activate(BOOL bActivate);
    BOOL IsActive() const { return m_bActive; }
    // A tool for the window (nIDTool 0: the whole window) or a rectangle of it.
    BOOL AddTool(CWnd* pWnd, LPCTSTR lpszText, LPCRECT lpRectTool = nullptr, UINT_PTR nIDTool = 0);
    void DelTool(CWnd* pWnd, UINT_PTR nIDTool = 0);
    void UpdateTipText(LPCTSTR lpszText, CWnd* pWnd, UINT_PTR nIDTool = 0);
    void GetText(CString& str, CWnd* pWnd, UINT_PTR nIDTool = 0) const;
    int GetToolCount() const { return static_cast<int>(m_Tools.size()); }
    // Shows the tip of the tool under a mouse message's position (client
    // coordinates of the message's window) while the control is active.
    void RelayEvent(LPMSG lpMsg);
    void Pop();

    BOOL IsTipShown() const { return m_bShown; }
    CString GetShownText() const { return m_bShown ? m_strShown : CString(); }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    struct Tool {
        HWND hwnd;
        UINT_PTR id;
        CString text;
        bool whole;
        RECT rect;
    };
    Tool* Find(HWND hWnd, UINT_PTR nIDTool);
    const Tool* Find(HWND hWnd, UINT_PTR nIDTool) const;
    std::vector<Tool> m_Tools;
    BOOL m_bActive = FALSE;
    BOOL m_bShown = FALSE;
    CString m_strShown;
};
