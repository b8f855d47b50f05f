/*
 * Applies what an update handler decides to a menu entry, addressed by position, or failing that
 * to a window. DoUpdate routes the update to the target and falls back on whether a command
 * handler exists.
 */
#include "mfc/cmdui.h"

void CCmdUI::Enable(BOOL bOn) {
    if (m_pMenu)
        m_pMenu->EnableMenuItem(m_nIndex,
                                MF_BYPOSITION | (bOn ? MF_ENABLED : MF_GRAYED | MF_DISABLED));
    else if (m_pOther)
        m_pOther->EnableWindow(bOn);
    // Tells DoUpdate that the enabled state was decided, so its fallback must not override it.
    m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int nCheck) {
    if (m_pMenu)
        m_pMenu->CheckMenuItem(m_nIndex, MF_BYPOSITION | (nCheck ? MF_CHECKED : MF_UNCHECKED));
}

void CCmdUI::SetRadio(BOOL bOn) {
    SetCheck(bOn ? 1 : 0);
}

void CCmdUI::SetText(LPCTSTR lpszText) {
    if (m_pMenu) {
        // ModifyMenu replaces the entry's flags, so check, grey and default states are read first
        // and passed back.
        const UINT state = m_pMenu->GetMenuState(m_nIndex, MF_BYPOSITION);
        if (state == 0xFFFFFFFFu)
            return;
        m_pMenu->ModifyMenu(m_nIndex,
                            MF_BYPOSITION | MF_STRING |
                                (state & (MF_CHECKED | MF_GRAYED | MF_DISABLED | MF_DEFAULT)),
                            m_nID, lpszText);
    } else if (m_pOther) {
        m_pOther->SetWindowText(lpszText);
    }
}

BOOL CCmdUI::DoUpdate(CCmdTarget* pTarget, BOOL bDisableIfNoHndler) {
    if (pTarget == nullptr || m_nID == 0 || LOWORD(m_nID) == 0xFFFF)
        return TRUE;
    m_bEnableChanged = FALSE;
    const BOOL bResult = pTarget->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr);
    if (bDisableIfNoHndler && !m_bEnableChanged) {
        // Passing an info record asks for a command handler instead of running it.
        AFX_CMDHANDLERINFO info{nullptr};
        Enable(pTarget->OnCmdMsg(m_nID, CN_COMMAND, this, &info));
    }
    return bResult;
}
