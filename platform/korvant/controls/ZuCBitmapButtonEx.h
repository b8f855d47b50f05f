// The bitmap buttons of KorvantControls: a push button that shows one bitmap
// when up and another when pressed (some carry a third), with a colour drawn
// transparent; the check button that shows its second bitmap while checked;
// and the button for commands that run while it is held, which tells its
// parent of each press (BN_PUSHED) and release (BN_UNPUSHED). Here the
// bitmaps are found through the resource chain and remembered; the buttons
// are clicked, pressed and released like any other.
#pragma once

#include "mfc/controls.h"
#include "mfc/viewkit.h"

class ZuCBitmapButtonEx : public CButton {
public:
    // FALSE when a bitmap is missing from the resource chain.
    BOOL LoadBitmaps(UINT nIDBitmapUp, UINT nIDBitmapDown, COLORREF transparent);
    BOOL LoadBitmaps(UINT nIDBitmapUp, UINT nIDBitmapDown, UINT nIDBitmapThird,
                     COLORREF transparent);
    UINT GetUpBitmap() const { return m_nUp; }
    UINT GetDownBitmap() const { return m_nDown; }
    UINT GetThirdBitmap() const { return m_nThird; }
    COLORREF GetTransparentColor() const { return m_transparent; }

private:
    UINT m_nUp = 0;
    UINT m_nDown = 0;
    UINT m_nThird = 0;
    COLORREF m_transparent = 0;
};

// Its owner sets the check; the first bitmap shows unchecked, the second
// checked.
class ZuCCheckButtonEx : public ZuCBitmapButtonEx {
public:
    UINT GetShownBitmap() const {
        return GetCheck() == BST_CHECKED ? GetDownBitmap() : GetUpBitmap();
    }
};

// Pops up again when released; the parent hears of the press and the release.
class ZuCUncheckButton : public ZuCBitmapButtonEx {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
