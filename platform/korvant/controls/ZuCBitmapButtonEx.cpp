#include "ZuCBitmapButtonEx.h"

#include "mfc/resources.h"

BOOL ZuCBitmapButtonEx::LoadBitmaps(UINT nIDBitmapUp, UINT nIDBitmapDown, COLORREF transparent) {
    if (!KorvantFindResource(KORVANT_RT_BITMAP, nIDBitmapUp) ||
        !KorvantFindResource(KORVANT_RT_BITMAP, nIDBitmapDown))
        return FALSE;
    m_nUp = nIDBitmapUp;
    m_nDown = nIDBitmapDown;
    m_transparent = transparent;
    return TRUE;
}
