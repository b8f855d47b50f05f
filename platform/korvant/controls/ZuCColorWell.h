// The colour well of KorvantControls: a grid of colour fields (columns x
// rows) of which the user picks one. The chosen colour is kept and the
// parent is told with ZuWM_COLORWELL_SELECTED (WM_USER + 42), wParam the
// well's control id, lParam the colour (COLORREF 0x00BBGGRR). The button for
// further colours is a flag only. Each field is an entry of the window
// record ("rgb R G B"), so korvant::UiDriver picks one by text or "#n".
#pragma once

#include "mfc/viewkit.h"
#include "mfc/wnd.h"

#include <vector>

#define ZuWM_COLORWELL_SELECTED (WM_USER + 42)
#define ZuCOLORWELL_CLASSNAME "ZuCColorWell"

class ZuCColorWell : public CWnd {
public:
    ZuCColorWell() : CWnd(NotCreated{}) {}

    void SetColumns(int nColumns) { m_nColumns = nColumns > 0 ? nColumns : 1; }
    void SetRows(int nRows) { m_nRows = nRows > 0 ? nRows : 1; }
    int GetColumns() const { return m_nColumns; }
    int GetRows() const { return m_nRows; }
    // The fields' colours; more than columns x rows are cut off.
    void SetColors(const COLORREF* pColors, int nCount);
    int GetColorCount() const;
    COLORREF GetColorAt(int nIndex) const;
    void EnableMoreColorsButton(BOOL bOn) { m_bMoreButton = bOn; }
    BOOL HasMoreColorsButton() const { return m_bMoreButton; }
    // The chosen colour; setting one marks its field (no notification).
    void SetColor(COLORREF color);
    COLORREF GetColor() const { return m_color; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Choose(int nIndex);
    int m_nColumns = 1;
    int m_nRows = 1;
    BOOL m_bMoreButton = TRUE;
    COLORREF m_color = 0;
};
