/*
 * Keeps the fields of the well as items of its window record, each a text and its colour, with the
 * chosen field in curSel. The chosen colour itself lives in the object, so it is kept even without
 * a window. A pick arrives as a message, passes through Choose to SetColor, and is then sent to
 * the parent.
 */
#include "ZuCColorWell.h"

#include "mfc/uidriver.h"
#include "mfc/wndrecord.h"

#include <string>

namespace {

// Red is the low byte: 0x0000FF gives "rgb 255 0 0".
std::string ColorText(COLORREF c) {
    return "rgb " + std::to_string(c & 0xFF) + " " + std::to_string((c >> 8) & 0xFF) + " " +
           std::to_string((c >> 16) & 0xFF);
}

} // namespace

void ZuCColorWell::SetColors(const COLORREF* pColors, int nCount) {
    KorvantWindow* w = korvant::WindowRecord(m_hWnd);
    if (!w)
        return;
    w->items.clear();
    // Set columns and rows before the colours: the cut is made only here. A null array just
    // empties the well.
    const int n = std::min(nCount, m_nColumns * m_nRows);
    for (int i = 0; pColors && i < n; ++i)
        w->items.push_back({ColorText(pColors[i]), pColors[i]});
    // The items are new, so the mark has to be found again.
    SetColor(m_color);
}

int ZuCColorWell::GetColorCount() const {
    KorvantWindow* w = korvant::WindowRecord(m_hWnd);
    return w ? static_cast<int>(w->items.size()) : 0;
}

COLORREF ZuCColorWell::GetColorAt(int nIndex) const {
    KorvantWindow* w = korvant::WindowRecord(m_hWnd);
    if (!w || nIndex < 0 || nIndex >= static_cast<int>(w->items.size()))
        return 0;
    return static_cast<COLORREF>(w->items[static_cast<size_t>(nIndex)].second);
}

void ZuCColorWell::SetColor(COLORREF color) {
    m_color = color;
    KorvantWindow* w = korvant::WindowRecord(m_hWnd);
    if (!w)
        return;
    // Stays -1 when no field has this colour; with duplicates the first is marked.
    w->curSel = -1;
    for (size_t i = 0; i < w->items.size(); ++i)
        if (w->items[i].second == color) {
            w->curSel = static_cast<int>(i);
            break;
        }
}

void ZuCColorWell::Choose(int nIndex) {
    if (nIndex < 0 || nIndex >= GetColorCount())
        return;
    SetColor(GetColorAt(nIndex));
    // Sent after SetColor, so a parent that calls GetColor in its handler gets the new colour.
    if (CWnd* parent = GetParent())
        parent->SendMessage(ZuWM_COLORWELL_SELECTED, static_cast<WPARAM>(GetDlgCtrlID()),
                            static_cast<LPARAM>(m_color));
}

LRESULT ZuCColorWell::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == KORVANT_WM_PICKED) {
        Choose(static_cast<int>(wParam));
        return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
