/*
 * Implements the control classes as views of the window record found from m_hWnd, so two objects
 * with the same handle work on the same contents. A typical call looks the record up, checks it
 * and the index, then reads or changes the record's items, rows, columns or selection. The edit
 * limit, the read-only flag and the check mark are set by messages instead. Deleting list rows
 * notifies the parent, which may change the window meanwhile, so the record is fetched again. The
 * wait cursor stands apart: a counter of live scopes that also informs the application object.
 */
#include "mfc/controls.h"

#include "mfc/wndrecord.h"

#include <algorithm>
#include <cstring>

IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CListCtrl, CWnd)
IMPLEMENT_DYNAMIC(CTabCtrl, CWnd)

namespace {
KorvantWindow* Rec(HWND hwnd) {
    return korvant::WindowRecord(hwnd);
}
// Sizes become int so they compare properly with signed indexes; against a size_t, an index of -1
// would turn into a huge positive number.
int Count(size_t n) {
    return static_cast<int>(n);
}
} // namespace

// ---- edit -------------------------------------------------------------------

BOOL CEdit::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create("EDIT", "", dwStyle, rect, pParentWnd, nID);
}

void CEdit::LimitText(int nChars) {
    SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(nChars), 0);
}

// A stored limit of zero or less counts as no limit set and reads as 30000, as does a handle
// without a record.
UINT CEdit::GetLimitText() const {
    KorvantWindow* w = Rec(m_hWnd);
    return w && w->textLimit > 0 ? static_cast<UINT>(w->textLimit) : 30000u;
}

BOOL CEdit::SetReadOnly(BOOL bReadOnly) {
    return SendMessage(EM_SETREADONLY, bReadOnly, 0) != 0;
}

// ---- button -----------------------------------------------------------------

BOOL CButton::Create(LPCTSTR lpszCaption, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                     UINT nID) {
    return CWnd::Create("BUTTON", lpszCaption, dwStyle, rect, pParentWnd, nID);
}

int CButton::GetCheck() const {
    KorvantWindow* w = Rec(m_hWnd);
    return w ? w->checked : 0;
}

void CButton::SetCheck(int nCheck) {
    SendMessage(BM_SETCHECK, static_cast<WPARAM>(nCheck), 0);
}

UINT CButton::GetButtonStyle() const {
    return GetStyle() & BS_TYPEMASK;
}

// ---- static -----------------------------------------------------------------

BOOL CStatic::Create(LPCTSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                     UINT nID) {
    return CWnd::Create("STATIC", lpszText, dwStyle, rect, pParentWnd, nID);
}

HBITMAP CStatic::SetBitmap(HBITMAP hBitmap) {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w)
        return nullptr;
    auto* previous = static_cast<HBITMAP>(w->bitmap);
    w->bitmap = hBitmap;
    return previous;
}

HBITMAP CStatic::GetBitmap() const {
    KorvantWindow* w = Rec(m_hWnd);
    return w ? static_cast<HBITMAP>(w->bitmap) : nullptr;
}

// ---- combo box ----------------------------------------------------------------

BOOL CComboBox::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create("COMBOBOX", "", dwStyle, rect, pParentWnd, nID);
}

int CComboBox::AddString(LPCTSTR lpszString) {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w)
        return CB_ERR;
    std::string text = lpszString ? lpszString : "";
    // Sorted insertion goes before the first greater text, so equal texts keep the order they were
    // added in. The comparison is by bytes and case-sensitive: "Zoo" comes before "apple".
    if (w->style & CBS_SORT) {
        auto at = std::find_if(w->items.begin(), w->items.end(),
                               [&](const auto& item) { return item.first > text; });
        int index = Count(at - w->items.begin());
        w->items.insert(at, {text, 0});
        return index;
    }
    w->items.push_back({text, 0});
    return Count(w->items.size()) - 1;
}

// Places the text exactly where asked, even in a CBS_SORT box. A negative index appends, and an
// index equal to the count is still valid.
int CComboBox::InsertString(int nIndex, LPCTSTR lpszString) {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w || nIndex > Count(w->items.size()))
        return CB_ERR;
    if (nIndex < 0)
        nIndex = Count(w->items.size());
    w->items.insert(w->items.begin() + nIndex, {lpszString ? lpszString : "", 0});
    return nIndex;
}

// Returns the number of items left. Since nIndex is unsigned, a caller's -1 arrives as a huge
// value and fails the range check.
int CComboBox::DeleteString(UINT nIndex) {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w || nIndex >= w->items.size())
        return CB_ERR;
    w->items.erase(w->items.begin() + nIndex);
    // The selection follows its item: with item 3 selected, deleting item 1 makes it 2, and
    // deleting item 3 itself leaves nothing selected.
    if (w->curSel == static_cast<int>(nIndex))
        w->curSel = -1;
    else if (w->curSel > static_cast<int>(nIndex))
        --w->curSel;
    return Count(w->items.size());
}

void CComboBox::ResetContent() {
    if (KorvantWindow* w = Rec(m_hWnd)) {
        w->items.clear();
        w->curSel = -1;
    }
}

int CComboBox::GetCount() const {
    KorvantWindow* w = Rec(m_hWnd);
    return w ? Count(w->items.size()) : CB_ERR;
}

int CComboBox::GetCurSel() const {
    KorvantWindow* w = Rec(m_hWnd);
    return w ? w->curSel : CB_ERR;
}

// An index out of range clears the selection and returns CB_ERR, so SetCurSel(-1) reports an error
// although it did clear.
int CComboBox::SetCurSel(int nSelect) {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w)
        return CB_ERR;
    if (nSelect < 0 || nSelect >= Count(w->items.size())) {
        w->curSel = -1;
        return CB_ERR;
    }
    w->curSel = nSelect;
    // The low two style bits hold the box type. Both drop-down types copy the item into the window
    // text, which is what DDX_CBString saves; a CBS_SIMPLE box keeps its text.
    if ((w->style & 0x3) == CBS_DROPDOWNLIST || (w->style & 0x3) == CBS_DROPDOWN)
        w->text = w->items[static_cast<size_t>(nSelect)].first;
    return nSelect;
}

int CComboBox::GetLBText(int nIndex, CString& rString) const {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w || nIndex < 0 || nIndex >= Count(w->items.size())) {
        rString.Empty();
        return CB_ERR;
    }
    rString = w->items[static_cast<size_t>(nIndex)].first.c_str();
    return rString.GetLength();
}

int CComboBox::GetLBTextLen(int nIndex) const {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w || nIndex < 0 || nIndex >= Count(w->items.size()))
        return CB_ERR;
    return Count(w->items[static_cast<size_t>(nIndex)].first.size());
}

int CComboBox::SetItemData(int nIndex, DWORD_PTR dwItemData) {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w || nIndex < 0 || nIndex >= Count(w->items.size()))
        return CB_ERR;
    w->items[static_cast<size_t>(nIndex)].second = dwItemData;
    return 0;
}

// The error value is CB_ERR widened to all bits set, which cannot be told from an item whose data
// is really -1.
DWORD_PTR CComboBox::GetItemData(int nIndex) const {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w || nIndex < 0 || nIndex >= Count(w->items.size()))
        return static_cast<DWORD_PTR>(CB_ERR);
    return w->items[static_cast<size_t>(nIndex)].second;
}

// Compares whole texts without regard to case, beginning after nIndexStart and wrapping round so
// that the start item comes last.
int CComboBox::FindStringExact(int nIndexStart, LPCTSTR lpszFind) const {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w || !lpszFind)
        return CB_ERR;
    const int n = Count(w->items.size());
    for (int k = 1; k <= n; ++k) {
        // With four items and start 2 the order is 3, 0, 1, 2; start -1 begins at item 0. An empty
        // list never gets here, so there is no division by zero.
        const int i = (nIndexStart + k + n) % n;
        if (strcasecmp(w->items[static_cast<size_t>(i)].first.c_str(), lpszFind) == 0)
            return i;
    }
    return CB_ERR;
}

// Matches on the beginning of an item, ignoring case, in the same wrapping order as
// FindStringExact: "re" finds "Red". The hit goes through SetCurSel, so a drop-down's text follows
// too.
int CComboBox::SelectString(int nStartAfter, LPCTSTR lpszString) {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w || !lpszString)
        return CB_ERR;
    const size_t len = std::strlen(lpszString);
    const int n = Count(w->items.size());
    for (int k = 1; k <= n; ++k) {
        const int i = (nStartAfter + k + n) % n;
        if (strncasecmp(w->items[static_cast<size_t>(i)].first.c_str(), lpszString, len) == 0)
            return SetCurSel(i);
    }
    return CB_ERR;
}

// ---- list view ----------------------------------------------------------------

BOOL CListCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create("SysListView32", "", dwStyle, rect, pParentWnd, nID);
}

// A position past the end is clamped to the end, and a negative width, as the default is, becomes
// 0. The last parameter is ignored.
int CListCtrl::InsertColumn(int nCol, LPCTSTR lpszColumnHeading, int nFormat, int nWidth, int) {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w || nCol < 0)
        return -1;
    nCol = std::min(nCol, Count(w->columns.size()));
    w->columns.insert(w->columns.begin() + nCol,
                      KorvantListColumn{lpszColumnHeading ? lpszColumnHeading : "",
                                        nWidth < 0 ? 0 : nWidth, nFormat});
    // Cells move with their columns: inserting at 1 turns {a, b} into {a, empty, b}. Shorter rows
    // need no change, because missing cells read as empty.
    for (KorvantListRow& row : w->rows)
        if (Count(row.texts.size()) > nCol)
            row.texts.insert(row.texts.begin() + nCol, std::string());
    return nCol;
}

int CListCtrl::InsertColumn(int nCol, const LVCOLUMN* pColumn) {
    if (!pColumn)
        return -1;
    return InsertColumn(nCol, (pColumn->mask & LVCF_TEXT) ? pColumn->pszText : "",
                        (pColumn->mask & LVCF_FMT) ? pColumn->fmt : LVCFMT_LEFT,
                        (pColumn->mask & LVCF_WIDTH) ? pColumn->cx : 0);
}

BOOL CListCtrl::DeleteColumn(int nCol) {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w || nCol < 0 || nCol >= Count(w->columns.size()))
        return FALSE;
    w->columns.erase(w->columns.begin() + nCol);
    for (KorvantListRow& row : w->rows)
        if (Count(row.texts.size()) > nCol)
            row.texts.erase(row.texts.begin() + nCol);
    return TRUE;
}

int CListCtrl::GetColumnWidth(int nCol) const {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w || nCol < 0 || nCol >= Count(w->columns.size()))
        return 0;
    return w->columns[static_cast<size_t>(nCol)].width;
}

BOOL CListCtrl::SetColumnWidth(int nCol, int cx) {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w || nCol < 0 || nCol >= Count(w->columns.size()))
        return FALSE;
    w->columns[static_cast<size_t>(nCol)].width = cx;
    return TRUE;
}

int CListCtrl::GetColumnCount() const {
    KorvantWindow* w = Rec(m_hWnd);
    return w ? Count(w->columns.size()) : 0;
}

int CListCtrl::InsertItem(int nItem, LPCTSTR lpszItem) {
    LVITEM item{};
    item.mask = LVIF_TEXT;
    item.iItem = nItem;
    item.pszText = const_cast<LPSTR>(lpszItem);
    return InsertItem(&item);
}

// The row lands at the clamped index, so the return value may be smaller than iItem. Its text goes
// to column 0 whatever iSubItem says.
int CListCtrl::InsertItem(const LVITEM* pItem) {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w || !pItem || pItem->iItem < 0)
        return -1;
    const int index = std::min(pItem->iItem, Count(w->rows.size()));
    KorvantListRow row;
    row.texts.push_back((pItem->mask & LVIF_TEXT) && pItem->pszText ? pItem->pszText : "");
    if (pItem->mask & LVIF_PARAM)
        row.data = pItem->lParam;
    if (pItem->mask & LVIF_STATE)
        row.state = pItem->state & pItem->stateMask;
    w->rows.insert(w->rows.begin() + index, std::move(row));
    // The mark keeps pointing at the same row: mark 2 with an insert at 1 becomes 3. No mark, -1,
    // is below any index and stays.
    if (w->selectionMark >= index)
        ++w->selectionMark;
    return index;
}

// The row's list of cells grows as needed: a row with one cell given sub-item 3 gets four, with 1
// and 2 empty. The column count is not consulted.
BOOL CListCtrl::SetItemText(int nItem, int nSubItem, LPCTSTR lpszText) {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w || nItem < 0 || nItem >= Count(w->rows.size()) || nSubItem < 0)
        return FALSE;
    std::vector<std::string>& texts = w->rows[static_cast<size_t>(nItem)].texts;
    if (Count(texts.size()) <= nSubItem)
        texts.resize(static_cast<size_t>(nSubItem) + 1);
    texts[static_cast<size_t>(nSubItem)] = lpszText ? lpszText : "";
    return TRUE;
}

CString CListCtrl::GetItemText(int nItem, int nSubItem) const {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w || nItem < 0 || nItem >= Count(w->rows.size()) || nSubItem < 0)
        return CString();
    const std::vector<std::string>& texts = w->rows[static_cast<size_t>(nItem)].texts;
    return nSubItem < Count(texts.size()) ? CString(texts[static_cast<size_t>(nSubItem)].c_str())
                                          : CString();
}

BOOL CListCtrl::SetItemData(int nItem, DWORD_PTR dwData) {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w || nItem < 0 || nItem >= Count(w->rows.size()))
        return FALSE;
    w->rows[static_cast<size_t>(nItem)].data = static_cast<LPARAM>(dwData);
    return TRUE;
}

DWORD_PTR CListCtrl::GetItemData(int nItem) const {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w || nItem < 0 || nItem >= Count(w->rows.size()))
        return 0;
    return static_cast<DWORD_PTR>(w->rows[static_cast<size_t>(nItem)].data);
}

// Only bits in nMask change: state 3 with nState 0 and nMask 2 becomes 1. A negative item means
// all rows, and that path skips the single-selection rule.
BOOL CListCtrl::SetItemState(int nItem, UINT nState, UINT nMask) {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w || nItem >= Count(w->rows.size()))
        return FALSE;
    auto apply = [&](KorvantListRow& row) { row.state = (row.state & ~nMask) | (nState & nMask); };
    if (nItem < 0) {
        for (KorvantListRow& row : w->rows)
            apply(row);
        return TRUE;
    }
    // A single-selection list keeps one selected and one focused row.
    if (w->style & LVS_SINGLESEL)
        for (KorvantListRow& row : w->rows)
            row.state &= ~(nMask & nState & (LVIS_SELECTED | LVIS_FOCUSED));
    // Set after the clearing loop, which includes this row. Only bits being switched on are
    // cleared elsewhere, so deselecting one row leaves the rest as they are.
    apply(w->rows[static_cast<size_t>(nItem)]);
    return TRUE;
}

UINT CListCtrl::GetItemState(int nItem, UINT nMask) const {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w || nItem < 0 || nItem >= Count(w->rows.size()))
        return 0;
    return w->rows[static_cast<size_t>(nItem)].state & nMask;
}

int CListCtrl::GetItemCount() const {
    KorvantWindow* w = Rec(m_hWnd);
    return w ? Count(w->rows.size()) : 0;
}

int CListCtrl::GetSelectedCount() const {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w)
        return 0;
    return Count(std::count_if(w->rows.begin(), w->rows.end(),
                               [](const KorvantListRow& r) { return r.state & LVIS_SELECTED; }));
}

// Searches strictly after nItem without wrapping, so -1 begins at row 0. The LVNI_ and LVIS_
// values for focused and selected are equal, which lets nFlags be tested on the state; with
// several flags, one match is enough.
int CListCtrl::GetNextItem(int nItem, int nFlags) const {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w)
        return -1;
    for (int i = nItem + 1; i < Count(w->rows.size()); ++i) {
        const UINT state = w->rows[static_cast<size_t>(i)].state;
        if (nFlags == LVNI_ALL || (state & static_cast<UINT>(nFlags)))
            return i;
    }
    return -1;
}

int CListCtrl::GetSelectionMark() const {
    KorvantWindow* w = Rec(m_hWnd);
    return w ? w->selectionMark : -1;
}

int CListCtrl::SetSelectionMark(int iIndex) {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w)
        return -1;
    const int previous = w->selectionMark;
    w->selectionMark = iIndex;
    return previous;
}

// Counts whole rows: a height of 190 gives (190 - 20) / 17 = 10. At least 1 is reported, even for
// a tiny window.
int CListCtrl::GetCountPerPage() const {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w)
        return 0;
    // Rows of 17 pixels below a header of 20.
    return std::max<LONG>(1, (w->rect.bottom - w->rect.top - 20) / 17);
}

BOOL CListCtrl::EnsureVisible(int nItem, BOOL) {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w || nItem < 0 || nItem >= Count(w->rows.size()))
        return FALSE;
    // Scrolls as little as needed. With 10 rows per page and top 0, item 12 sets the top to 3, so
    // rows 3 to 12 show; an item above the top becomes the top.
    const int page = GetCountPerPage();
    if (nItem < w->topIndex)
        w->topIndex = nItem;
    else if (nItem >= w->topIndex + page)
        w->topIndex = nItem - page + 1;
    return TRUE;
}

int CListCtrl::GetTopIndex() const {
    KorvantWindow* w = Rec(m_hWnd);
    return w ? w->topIndex : 0;
}

BOOL CListCtrl::DeleteItem(int nItem) {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w || nItem < 0 || nItem >= Count(w->rows.size()))
        return FALSE;
    // The parent is told while the row still exists, with its lParam, so it can release what the
    // data refers to.
    NMLISTVIEW note{};
    note.hdr.code = LVN_DELETEITEM;
    note.iItem = nItem;
    note.lParam = w->rows[static_cast<size_t>(nItem)].data;
    korvant::NotifyParent(m_hWnd, &note.hdr);
    // The handler may have destroyed the window or removed rows, so the record and the index are
    // checked again before erasing.
    w = Rec(m_hWnd);
    if (!w || nItem >= Count(w->rows.size()))
        return FALSE;
    w->rows.erase(w->rows.begin() + nItem);
    if (w->selectionMark == nItem)
        w->selectionMark = -1;
    else if (w->selectionMark > nItem)
        --w->selectionMark;
    return TRUE;
}

BOOL CListCtrl::DeleteAllItems() {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w)
        return FALSE;
    if (w->rows.empty())
        return TRUE;
    // One notification for the whole list with iItem -1, then LVN_DELETEITEM for each row through
    // DeleteItem. An empty list sends neither.
    NMLISTVIEW all{};
    all.hdr.code = LVN_DELETEALLITEMS;
    all.iItem = -1;
    korvant::NotifyParent(m_hWnd, &all.hdr);
    // Fetching the record in the condition ends the loop when a handler destroys the window; w is
    // then null, hence the test after the loop.
    while ((w = Rec(m_hWnd)) && !w->rows.empty())
        DeleteItem(0);
    if (w)
        w->selectionMark = -1;
    return TRUE;
}

// The comparison receives the rows' data values, not their indexes, and a negative result puts the
// first one earlier. It must be a consistent ordering, as std::stable_sort requires; equal rows
// keep their order.
BOOL CListCtrl::SortItems(PFNLVCOMPARE pfnCompare, DWORD_PTR dwData) {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w || !pfnCompare)
        return FALSE;
    std::stable_sort(w->rows.begin(), w->rows.end(),
                     [&](const KorvantListRow& a, const KorvantListRow& b) {
                         return pfnCompare(a.data, b.data, static_cast<LPARAM>(dwData)) < 0;
                     });
    return TRUE;
}

DWORD CListCtrl::SetExtendedStyle(DWORD dwNewStyle) {
    KorvantWindow* w = Rec(m_hWnd);
    if (!w)
        return 0;
    const DWORD previous = w->listExStyle;
    w->listExStyle = dwNewStyle;
    return previous;
}

DWORD CListCtrl::GetExtendedStyle() const {
    KorvantWindow* w = Rec(m_hWnd);
    return w ? w->listExStyle : 0;
}

int CTabCtrl::GetItemCount() const {
    KorvantWindow* w = Rec(m_hWnd);
    return w ? Count(w->items.size()) : 0;
}

int CTabCtrl::GetCurSel() const {
    KorvantWindow* w = Rec(m_hWnd);
    return w ? w->curSel : -1;
}

// ---- wait cursor ----------------------------------------------------------------

namespace {
int waitCursors = 0;
}

// The scope counts even when there is no application object, so WaitCursorCount does not depend on
// one; the destructor undoes both steps in the same way.
CWaitCursor::CWaitCursor() {
    ++waitCursors;
    if (CWinApp* app = AfxGetApp())
        app->DoWaitCursor(1);
}

CWaitCursor::~CWaitCursor() {
    --waitCursors;
    if (CWinApp* app = AfxGetApp())
        app->DoWaitCursor(-1);
}

void CWaitCursor::Restore() {}

namespace korvant {
int WaitCursorCount() {
    return waitCursors;
}
} // namespace korvant
