// The bitmap push button of KorvantControls: a button that shows one bitmap
// when up and another when pressed, with a colour drawn transparent. Here
// the bitmaps are found through the resource chain and remembered; the
// button is clicked like any other.
#pragma once

#include "mfc/controls.h"
#include "mfc/viewkit.h"

class ZuCBitmapButtonEx : public CButton {
public:
    // FALSE when a bitmap is missing from the resource chain.
    BOOL LoadBitmaps(UINT nIDBitmapUp, UINT nIDBitmapDown, COLORREF transparent);
    UINT GetUpBitmap() const { return m_nUp; }
    UINT GetDownBitmap() const { return m_nDown; }
    COLORREF GetTransparentColor() const { return m_transparent; }

private:
    UINT m_nUp = 0;
    UINT m_nDown = 0;
    COLORREF m_transparent = 0;
};
