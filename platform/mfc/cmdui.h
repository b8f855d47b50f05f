// User-interface updates of the class library: CCmdUI, which a command
// target's update handler (ON_UPDATE_COMMAND_UI, wnd.h) enables, checks or
// renames a menu entry or a window through, and the handler query of
// OnCmdMsg (AFX_CMDHANDLERINFO).
#pragma once

#include "mfc/resources.h"
#include "mfc/wnd.h"

struct AFX_CMDHANDLERINFO {
    CCmdTarget* pTarget;
};

// One element being updated: a menu entry (m_pMenu and m_nIndex, its
// position) or a window (m_pOther).
class CCmdUI {
public:
    CCmdUI() = default;
    virtual ~CCmdUI() = default;

    virtual void Enable(BOOL bOn = TRUE);
    virtual void SetCheck(int nCheck = 1); // 0 unchecked, 1 checked
    virtual void SetRadio(BOOL bOn = TRUE);
    virtual void SetText(LPCTSTR lpszText);
    void ContinueRouting() { m_bContinueRouting = TRUE; }

    // Runs the target's update handler of m_nID; without one, and when asked,
    // the element is enabled exactly when the target has a command handler.
    // TRUE when an update handler ran.
    BOOL DoUpdate(CCmdTarget* pTarget, BOOL bDisableIfNoHndler);

    UINT m_nID = 0;
    UINT m_nIndex = 0;
    CMenu* m_pMenu = nullptr;
    CMenu* m_pSubMenu = nullptr;
    CWnd* m_pOther = nullptr;
    UINT m_nIndexMax = 0;
    BOOL m_bEnableChanged = FALSE;
    BOOL m_bContinueRouting = FALSE;
};
