/*
 * Implements tab controls, list boxes and trackbars on top of window records instead of native
 * controls. Methods look up the record by handle, so separate objects attached to one window see
 * the same items, selection and position. Tabs and list rows share the record's item list of text
 * and data, and inserting or deleting keeps curSel on the same entry. The window services at the
 * end use the same records for extended styles, driven trackbar moves and centring.
 */
#include "mfc/commonctrls.h"

#include "mfc/wndrecord.h"

#include <algorithm>
#include <strings.h>

IMPLEMENT_DYNAMIC(CListBox, CWnd)

namespace {

// Yields null for a handle without a record, which callers test before any access.
KorvantWindow* Rec(HWND hwnd) {
    return korvant::WindowRecord(hwnd);
}

// Sizes become int so that comparing them with a negative index stays signed.
int Count(size_t n) {
    return static_cast<int>(n);
}

bool InRange(const KorvantWindow* w, int index) {
    return w && index >= 0 && index < Count(w->items.size());
}

} // namespace

// ---- tab control ----------------------------------------------------------------

int CTabCtrl::SetCurSel(int nItem) {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w)
        return -1;
    const int previous = w->curSel;
    // A bad index leaves the selection alone. The result -1 can also mean that nothing was
    // selected before.
    if (!InRange(w, nItem))
        return -1;
    w->curSel = nItem;
    return previous;
}

int CTabCtrl::InsertItem(int nItem, const TCITEM* pItem) {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w || !pItem || nItem < 0)
        return -1;
    // Positions past the end append: 9 among 2 tabs becomes 2, while negative ones were refused
    // above.
    const int at = std::min(nItem, Count(w->items.size()));
    // Fields not named in the mask may be unset, so they are not read; the tab then gets empty
    // text or data 0.
    const std::string text = (pItem->mask & TCIF_TEXT) && pItem->pszText ? pItem->pszText : "";
    const DWORD_PTR data = (pItem->mask & TCIF_PARAM) ? static_cast<DWORD_PTR>(pItem->lParam) : 0;
    w->items.insert(w->items.begin() + at, {text, data});
    // The first tab is selected as it arrives, as the control does.
    if (w->curSel < 0)
        w->curSel = 0;
    else if (w->curSel >= at)
        ++w->curSel;
    return at;
}

int CTabCtrl::InsertItem(int nItem, LPCTSTR lpszItem) {
    TCITEM item{};
    item.mask = TCIF_TEXT;
    // The cast drops const only to fit the structure; the overload called here just copies the
    // text.
    item.pszText = const_cast<LPSTR>(lpszItem);
    return InsertItem(nItem, &item);
}

BOOL CTabCtrl::GetItem(int nItem, TCITEM* pItem) const {
    KorvantWindow* w = Rec(m_hWnd);
    if (!InRange(w, nItem) || !pItem)
        return FALSE;
    const auto& entry = w->items[static_cast<size_t>(nItem)];
    if (pItem->mask & TCIF_PARAM)
        pItem->lParam = static_cast<LPARAM>(entry.second);
    if ((pItem->mask & TCIF_TEXT) && pItem->pszText && pItem->cchTextMax > 0) {
        // cchTextMax counts the terminator: with 4, the text "General" comes back as "Gen".
        const size_t n = std::min(entry.first.size(), static_cast<size_t>(pItem->cchTextMax - 1));
        entry.first.copy(pItem->pszText, n);
        pItem->pszText[n] = '\0';
    }
    return TRUE;
}

BOOL CTabCtrl::DeleteAllItems() {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w)
        return FALSE;
    w->items.clear();
    w->curSel = -1;
    return TRUE;
}

// ---- list box -------------------------------------------------------------------

int CListBox::AddString(LPCTSTR lpszItem) {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w)
        return LB_ERR;
    w->items.push_back({lpszItem ? lpszItem : "", 0});
    // The new row's index, which is the last one.
    return Count(w->items.size()) - 1;
}

int CListBox::InsertString(int nIndex, LPCTSTR lpszItem) {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w)
        return LB_ERR;
    // A negative or too large index appends here, whereas the tab control refuses negative ones.
    const int at = nIndex < 0 || nIndex > Count(w->items.size()) ? Count(w->items.size()) : nIndex;
    w->items.insert(w->items.begin() + at, {lpszItem ? lpszItem : "", 0});
    // The selection follows its row: with row 1 selected, an insertion at 0 moves it to 2. A
    // selection of -1 stays, as it is below every position.
    if (w->curSel >= at)
        ++w->curSel;
    return at;
}

int CListBox::DeleteString(UINT nIndex) {
    KorvantWindow* w = Rec(m_hWnd);
    // An index too large for int turns negative in the cast and is rejected.
    if (!InRange(w, static_cast<int>(nIndex)))
        return LB_ERR;
    w->items.erase(w->items.begin() + nIndex);
    // Deleting the selected row clears the selection; deleting row 1 while row 3 is selected makes
    // it 2.
    if (w->curSel == static_cast<int>(nIndex))
        w->curSel = -1;
    else if (w->curSel > static_cast<int>(nIndex))
        --w->curSel;
    return Count(w->items.size());
}

void CListBox::ResetContent() {
    if (KorvantWindow* w = Rec(m_hWnd)) {
        w->items.clear();
        w->curSel = -1;
    }
}

int CListBox::GetCount() const {
    KorvantWindow* w = Rec(m_hWnd);
    return w ? Count(w->items.size()) : LB_ERR;
}

int CListBox::GetCurSel() const {
    KorvantWindow* w = Rec(m_hWnd);
    return w ? w->curSel : LB_ERR;
}

int CListBox::SetCurSel(int nSelect) {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w)
        return LB_ERR;
    // An invalid index also clears the selection, but only -1, the request to clear it, counts as
    // success.
    if (!InRange(w, nSelect)) {
        w->curSel = -1;
        return nSelect == -1 ? 0 : LB_ERR;
    }
    w->curSel = nSelect;
    return nSelect;
}

int CListBox::GetText(int nIndex, CString& rString) const {
    KorvantWindow* w = Rec(m_hWnd);
    if (!InRange(w, nIndex))
        return LB_ERR;
    rString = w->items[static_cast<size_t>(nIndex)].first.c_str();
    return rString.GetLength();
}

int CListBox::SetItemData(int nIndex, DWORD_PTR dwItemData) {
    KorvantWindow* w = Rec(m_hWnd);
    if (!InRange(w, nIndex))
        return LB_ERR;
    w->items[static_cast<size_t>(nIndex)].second = dwItemData;
    return 0;
}

DWORD_PTR CListBox::GetItemData(int nIndex) const {
    KorvantWindow* w = Rec(m_hWnd);
    // The error value converts to all bits set, so item data of that value looks the same as a
    // failure.
    if (!InRange(w, nIndex))
        return static_cast<DWORD_PTR>(LB_ERR);
    return w->items[static_cast<size_t>(nIndex)].second;
}

int CListBox::FindStringExact(int nIndexStart, LPCTSTR lpszFind) const {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w || !lpszFind)
        return LB_ERR;
    const int n = Count(w->items.size());
    for (int k = 1; k <= n; ++k) {
        // The search starts after nIndexStart and wraps round to it last: with 3 rows, start 1
        // visits 2, 0, 1 and start -1 visits 0, 1, 2. An empty list never enters the loop, so the
        // remainder is never taken by zero.
        const int i = ((nIndexStart < 0 ? -1 : nIndexStart) + k) % n;
        if (i >= 0 && strcasecmp(w->items[static_cast<size_t>(i)].first.c_str(), lpszFind) == 0)
            return i;
    }
    return LB_ERR;
}

// ---- trackbar -------------------------------------------------------------------

void CSliderCtrl::SetRange(int nMin, int nMax, BOOL) {
    // The record holds the values when the control has one; otherwise the object's own members do,
    // and the getters choose in the same way.
    if (KorvantWindow* w = Rec(m_hWnd)) {
        w->rangeMin = nMin;
        // A maximum below the minimum collapses the range, so 5 to 2 becomes 5 to 5. The clamp
        // that follows needs ordered bounds.
        w->rangeMax = std::max(nMin, nMax);
        // Narrowing the range moves the thumb: position 80 in a new range of 0 to 50 becomes 50.
        w->position = std::clamp(w->position, w->rangeMin, w->rangeMax);
        return;
    }
    m_nMin = nMin;
    m_nMax = std::max(nMin, nMax);
    m_nPos = std::clamp(m_nPos, m_nMin, m_nMax);
}

void CSliderCtrl::GetRange(int& nMin, int& nMax) const {
    nMin = GetRangeMin();
    nMax = GetRangeMax();
}

int CSliderCtrl::GetRangeMin() const {
    KorvantWindow* w = Rec(m_hWnd);
    return w ? w->rangeMin : m_nMin;
}

int CSliderCtrl::GetRangeMax() const {
    KorvantWindow* w = Rec(m_hWnd);
    return w ? w->rangeMax : m_nMax;
}

void CSliderCtrl::SetPos(int nPos) {
    if (KorvantWindow* w = Rec(m_hWnd)) {
        w->position = std::clamp(nPos, w->rangeMin, w->rangeMax);
        return;
    }
    m_nPos = std::clamp(nPos, m_nMin, m_nMax);
}

int CSliderCtrl::GetPos() const {
    KorvantWindow* w = Rec(m_hWnd);
    return w ? w->position : m_nPos;
}

void CSliderCtrl::SetTicFreq(int nFreq) {
    if (KorvantWindow* w = Rec(m_hWnd))
        w->tickFrequency = nFreq;
    else
        m_nTicFreq = nFreq;
}

int CSliderCtrl::GetTicFreq() const {
    KorvantWindow* w = Rec(m_hWnd);
    return w ? w->tickFrequency : m_nTicFreq;
}

// ---- window services ------------------------------------------------------------

namespace korvant {

DWORD GetWindowExStyle(HWND hWnd) {
    KorvantWindow* w = Rec(hWnd);
    return w ? w->exStyle : 0;
}

BOOL ModifyWindowExStyle(HWND hWnd, DWORD dwRemove, DWORD dwAdd) {
    KorvantWindow* w = Rec(hWnd);
    if (!w)
        return FALSE;
    const DWORD before = w->exStyle;
    // Bits are removed before others are added, so a bit in both masks ends up set. The result
    // reports an actual change, not mere success.
    w->exStyle = (w->exStyle & ~dwRemove) | dwAdd;
    return before != w->exStyle;
}

void MoveTrackBar(HWND trackbar, int code, int position) {
    KorvantWindow* w = Rec(trackbar);
    if (!w)
        return;
    w->position = std::clamp(position, w->rangeMin, w->rangeMax);
    // Everything the message needs is copied out first; the record is not touched after the
    // parent's handler has run.
    const HWND parent = w->parent;
    // The parent hears the clamped position: a request for 120 in a range of 0 to 100 reports 100.
    const int reported = w->position;
    ::SendMessage(parent, WM_HSCROLL, MAKEWPARAM(code, reported),
                  reinterpret_cast<LPARAM>(trackbar));
}

RECT ScreenRect() {
    return RECT{0, 0, 1280, 1024};
}

} // namespace korvant

void CWnd::CenterWindow(CWnd* pAlternateOwner) {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w)
        return;
    // The area to centre over is the given owner, else the parent; the screen remains when neither
    // is a live window.
    RECT over = korvant::ScreenRect();
    CWnd* owner = pAlternateOwner;
    if (!owner && w->parent)
        owner = CWnd::FromHandle(w->parent);
    if (owner && IsWindow(owner->m_hWnd))
        owner->GetWindowRect(&over);
    const LONG width = w->rect.right - w->rect.left;
    const LONG height = w->rect.bottom - w->rect.top;
    // Equal margins on both sides: a 200 x 100 window over the 1280 x 1024 screen lands at 540,
    // 462.
    RECT target{(over.left + over.right - width) / 2, (over.top + over.bottom - height) / 2, 0, 0};
    target.right = target.left + width;
    target.bottom = target.top + height;
    // A child keeps parent-client coordinates.
    if (w->parent)
        CWnd::FromHandle(w->parent)->ScreenToClient(&target);
    MoveWindow(&target, TRUE);
}
