/*
 * Checks and remembers the bitmap ids of a button, and turns the mouse messages of a held button
 * into commands to its parent.
 */
#include "ZuCBitmapButtonEx.h"

#include "mfc/resources.h"

BOOL ZuCBitmapButtonEx::LoadBitmaps(UINT nIDBitmapUp, UINT nIDBitmapDown, COLORREF transparent) {
    return LoadBitmaps(nIDBitmapUp, nIDBitmapDown, 0, transparent);
}

BOOL ZuCBitmapButtonEx::LoadBitmaps(UINT nIDBitmapUp, UINT nIDBitmapDown, UINT nIDBitmapThird,
                                    COLORREF transparent) {
    // All ids are checked before one is stored, so a failed call leaves the previous set whole. A
    // third id of 0 means no third bitmap and is not looked up.
    if (!KorvantFindResource(KORVANT_RT_BITMAP, nIDBitmapUp) ||
        !KorvantFindResource(KORVANT_RT_BITMAP, nIDBitmapDown) ||
        (nIDBitmapThird && !KorvantFindResource(KORVANT_RT_BITMAP, nIDBitmapThird)))
        return FALSE;
    m_nUp = nIDBitmapUp;
    m_nDown = nIDBitmapDown;
    m_nThird = nIDBitmapThird;
    m_transparent = transparent;
    return TRUE;
}

LRESULT ZuCUncheckButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP) {
        if (CWnd* parent = GetParent())
            parent->SendMessage(
                WM_COMMAND,
                MAKEWPARAM(GetDlgCtrlID(), message == WM_LBUTTONDOWN ? BN_PUSHED : BN_UNPUSHED),
                reinterpret_cast<LPARAM>(m_hWnd));
        // The base class does not see these two messages, even when there is no parent to tell.
        return 0;
    }
    return ZuCBitmapButtonEx::WindowProc(message, wParam, lParam);
}
