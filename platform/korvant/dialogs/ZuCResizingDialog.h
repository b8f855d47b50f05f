// The resizing dialog of the maker's dialog library (KorvantDialogs): a
// dialog whose controls follow its size by anchors, and the dialog icons
// loaded from a module's resources.
//
// Each control added keeps, per direction, its place (0), grows with the
// dialog (1), or keeps its distance to the right or bottom edge (2), measured
// from the size the dialog had when the first control was added. Headless the
// dialog draws nothing; the anchors move the control windows.
// Left out: the size grip, a minimum tracking size, storing the size.
#pragma once

#include "mfc/dialogs.h"

#include <vector>

#ifndef ICON_SMALL
#define ICON_SMALL 0
#define ICON_BIG 1
#endif

class ZuCResizingDialog : public CDialog {
public:
    enum { ZuANCHOR_KEEP = 0, ZuANCHOR_GROW = 1, ZuANCHOR_MOVE = 2 };

    ZuCResizingDialog(UINT nIDTemplate, CWnd* pParent);
    // Which directions the user may size the dialog in (both at first).
    void AllowSizing(BOOL bHorizontal, BOOL bVertical);
    BOOL IsSizingAllowed(BOOL bHorizontal) const { return bHorizontal ? m_bSizeX : m_bSizeY; }
    // Anchors a control of the dialog; FALSE for an id that is no control.
    BOOL AddResizableControl(int nID, int nHorizontal, int nVertical, BOOL bRepaint);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    struct Anchor {
        int id;
        int horizontal;
        int vertical;
        RECT start;
    };
    void Follow(int cx, int cy);

    BOOL m_bSizeX = TRUE;
    BOOL m_bSizeY = TRUE;
    SIZE m_Start{0, 0};
    std::vector<Anchor> m_Anchors;
};

// A group icon of the loaded resource modules; null when there is none. The
// icon stays valid while its module is loaded; ZuDestroyDialogIcon lets go.
HICON ZuLoadDialogIcon(UINT nID);
void ZuDestroyDialogIcon(HICON hIcon);
