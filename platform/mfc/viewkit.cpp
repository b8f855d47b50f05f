/*
 * Simulates timers, key states, the mouse position, popup menus and drawing for windows without a
 * real screen, and lays out the panes of a splitter. The free functions and CClientDC share one
 * process-wide state: some calls fill it, later ones read it or use it up. Timers advance only
 * when PumpMessages runs, which turns the due ones into queued messages and then empties the
 * queue, while DeliverInput bypasses the queue and sends at once. A splitter keeps its own sizes,
 * and changes to them reach the panes at the next RecalcLayout.
 */
#include "mfc/viewkit.h"

#include "mfc/wndrecord.h"
#include "win32/clock.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace {

// A window and an id together name one timer, so two windows may use the same id. The due time is
// absolute, on the GetTickCount64 scale, and elapse is the interval that renews it.
struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT elapse;
    ULONGLONG due;
};

// The set sidedKeys holds the left and right keys now down, from which the common key is worked
// out. Popup answers are used up first in, first out, while the record of popups only grows.
struct ViewKitState {
    std::vector<Timer> timers;
    std::set<int> sidedKeys;
    std::deque<UINT> popupAnswers;
    std::vector<std::vector<std::string>> popups;
    std::map<HWND, std::vector<korvant::DrawnRectangle>> drawn;
    POINT cursor{0, 0};
};

ViewKitState& State() {
    static ViewKitState state;
    return state;
}

// The common key of a sided one, 0 for any other key.
int CommonKey(int key) {
    switch (key) {
    case VK_LSHIFT:
    case VK_RSHIFT:
        return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL:
        return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU:
        return VK_MENU;
    default:
        return 0;
    }
}

} // namespace

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, void*) {
    if (!IsWindow(hWnd))
        return 0;
    auto& timers = State().timers;
    const ULONGLONG due = GetTickCount64() + uElapse;
    for (Timer& t : timers)
        if (t.hwnd == hWnd && t.id == nIDEvent) {
            // Setting a running timer again restarts its wait instead of adding a second one: set
            // at 0 for 100 and again at 60, it is due at 160.
            t.elapse = uElapse;
            t.due = due;
            return nIDEvent;
        }
    timers.push_back({hWnd, nIDEvent, uElapse, due});
    return nIDEvent;
}

// Only the list is changed: a WM_TIMER that PumpMessages has already queued is not recalled and
// can still arrive. Answers FALSE when there was no such timer.
BOOL KillTimer(HWND hWnd, UINT_PTR nIDEvent) {
    auto& timers = State().timers;
    const auto before = timers.size();
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [&](const Timer& t) { return t.hwnd == hWnd && t.id == nIDEvent; }),
                 timers.end());
    return timers.size() != before;
}

BOOL GetCursorPos(POINT* lpPoint) {
    if (!lpPoint)
        return FALSE;
    *lpPoint = State().cursor;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    // Only the stored position changes; no mouse message is sent.
    State().cursor = POINT{x, y};
    return TRUE;
}

namespace korvant {

// The walk starts at the target itself, so a frame also gets to translate its own messages. Unlike
// PumpMessages, this has no TranslateMessage step.
BOOL DeliverInput(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!IsWindow(hWnd))
        return FALSE;
    MSG msg{hWnd, message, wParam, lParam};
    // The frames above the window see the message first, innermost first.
    for (HWND up = hWnd; up; up = ::GetParent(up)) {
        CWnd* wnd = CWnd::FromHandlePermanent(up);
        if (wnd && DYNAMIC_DOWNCAST(CFrameWnd, wnd) && wnd->PreTranslateMessage(&msg))
            return TRUE;
        // PreTranslateMessage may destroy the target and still answer FALSE. The message then
        // counts as taken, since no window is left to receive it.
        if (!IsWindow(hWnd))
            return TRUE;
    }
    ::SendMessage(hWnd, message, wParam, lParam);
    return FALSE;
}

int PumpMessages() {
    // Due timers first (a timer fires once per pump, as WM_TIMER is
    // synthesised once however late the loop comes).
    const ULONGLONG now = GetTickCount64();
    std::vector<Timer> due;
    for (Timer& t : State().timers) {
        if (!IsWindow(t.hwnd))
            continue;
        if (t.due <= now) {
            due.push_back(t);
            // The next time counts from now, so missed periods are not made up: with an interval
            // of 100, due at 100 and pumped at 350, the timer queues one message and is next due
            // at 450.
            t.due = now + t.elapse;
        }
    }
    State().timers.erase(std::remove_if(State().timers.begin(), State().timers.end(),
                                        [](const Timer& t) { return !IsWindow(t.hwnd); }),
                         State().timers.end());
    for (const Timer& t : due)
        KorvantQueueMessage(t.hwnd, WM_TIMER, t.id, 0);
    int count = 0;
    MSG msg;
    // Messages that handlers post meanwhile are handled and counted too, because the loop runs
    // until the queue is empty.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ++count;
        bool taken = false;
        for (HWND up = msg.hwnd; up && !taken; up = ::GetParent(up)) {
            CWnd* wnd = CWnd::FromHandlePermanent(up);
            if (wnd && DYNAMIC_DOWNCAST(CFrameWnd, wnd) && wnd->PreTranslateMessage(&msg))
                taken = true;
        }
        if (!taken) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    return count;
}

void SetKeyState(int nVirtKey, bool down) {
    auto& sided = State().sidedKeys;
    const int common = CommonKey(nVirtKey);
    // Any other key, VK_SHIFT itself included, is set directly and leaves sidedKeys alone.
    if (!common) {
        SetKeyDown(nVirtKey, down);
        return;
    }
    if (down)
        sided.insert(nVirtKey);
    else
        sided.erase(nVirtKey);
    SetKeyDown(nVirtKey, down);
    // With both Shift keys down, releasing the left one leaves VK_RSHIFT in the set, so VK_SHIFT
    // stays down; releasing the right one as well lets it go.
    bool any = false;
    for (int k : sided)
        any = any || CommonKey(k) == common;
    SetKeyDown(common, any);
}

void ReleaseAllKeys() {
    // The common keys are listed as well, because one pressed directly has no sided key whose
    // release would let it go.
    for (int key : {VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL, VK_LMENU, VK_RMENU, VK_SHIFT,
                    VK_CONTROL, VK_MENU, VK_TAB})
        SetKeyState(key, false);
}

void QueuePopupAnswer(UINT nCommand) {
    State().popupAnswers.push_back(nCommand);
}

std::vector<std::vector<std::string>> TrackedPopups() {
    return State().popups;
}

UINT TrackPopupMenu(CMenu* pMenu, UINT nFlags, int, int, CWnd* pOwner) {
    // Without a menu nothing is recorded and no queued answer is used up.
    if (!pMenu || !pMenu->GetSafeHmenu())
        return 0;
    std::vector<std::string> entries;
    std::vector<UINT> enabled;
    for (int i = 0; i < pMenu->GetMenuItemCount(); ++i) {
        CString text;
        pMenu->GetMenuString(static_cast<UINT>(i), text, MF_BYPOSITION);
        const UINT id = pMenu->GetMenuItemID(i);
        // GetMenuItemID gives 0 for a separator and -1 for a submenu. A submenu is recorded by its
        // caption but cannot be the answer, and its own entries are not walked.
        entries.emplace_back(id == 0 ? std::string("---")
                                     : std::string(CStringA(text).GetString()));
        if (id != 0 && id != static_cast<UINT>(-1) &&
            !(pMenu->GetMenuState(id, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED)))
            enabled.push_back(id);
    }
    State().popups.push_back(entries);
    UINT answer = 0;
    if (!State().popupAnswers.empty()) {
        answer = State().popupAnswers.front();
        State().popupAnswers.pop_front();
    }
    // A refused answer is used up all the same: if 200 is queued and entry 200 is greyed, this
    // menu answers 0 and the next one takes the next answer in the queue.
    if (std::find(enabled.begin(), enabled.end(), answer) == enabled.end())
        answer = 0;
    if (nFlags & TPM_RETURNCMD)
        return answer;
    if (answer && pOwner && IsWindow(pOwner->m_hWnd))
        pOwner->SendMessage(WM_COMMAND, answer, 0);
    return answer != 0;
}

std::vector<DrawnRectangle> DrawnRectangles(HWND hWnd) {
    // Looking up with find keeps a mere question from adding an empty record for the window.
    auto it = State().drawn.find(hWnd);
    return it == State().drawn.end() ? std::vector<DrawnRectangle>{} : it->second;
}

} // namespace korvant

CClientDC::CClientDC(CWnd* pWnd) : m_hWnd(pWnd ? pWnd->m_hWnd : nullptr) {
    State().drawn[m_hWnd].clear();
}

// The first call hands back the built-in pen, which lives inside this context, so the usual
// restore with the returned pointer works only while the context exists. The pen is held by
// pointer and must outlive its selection.
CPen* CClientDC::SelectObject(CPen* pPen) {
    CPen* previous = m_pPen ? m_pPen : &m_default;
    m_pPen = pPen;
    return previous;
}

void CClientDC::Rectangle(int x1, int y1, int x2, int y2) {
    const CPen& pen = m_pPen ? *m_pPen : m_default;
    // Colour and width are copied, so the record stays valid after the pen is gone.
    State().drawn[m_hWnd].push_back({RECT{x1, y1, x2, y2}, pen.m_color, pen.m_nWidth});
}

// ---- splitter ------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CSplitterWnd, CWnd)

BOOL CSplitterWnd::CreateStatic(CWnd* pParentWnd, int nRows, int nCols, DWORD dwStyle, UINT nID) {
    // The limit of 16 keeps pane ids apart: IdFromRowCol adds row * 16 + col, so a column 16 in
    // row 0 would share its id with column 0 in row 1.
    if (!pParentWnd || nRows < 1 || nCols < 1 || nRows > 16 || nCols > 16)
        return FALSE;
    CRect client;
    pParentWnd->GetClientRect(client);
    if (!CreateEx(0, _T("AfxSplitter"), _T(""), dwStyle | WS_CHILD, client, pParentWnd, nID))
        return FALSE;
    // The sizes are set only after the window exists; a WM_SIZE during creation finds no rows and
    // OnSize then skips the layout.
    m_rows.assign(static_cast<size_t>(nRows), Info{});
    m_cols.assign(static_cast<size_t>(nCols), Info{});
    return TRUE;
}

BOOL CSplitterWnd::CreateView(int row, int col, CRuntimeClass* pViewClass, SIZE sizeInit,
                              CCreateContext* pContext) {
    if (row < 0 || col < 0 || row >= GetRowCount() || col >= GetColumnCount() || !pViewClass)
        return FALSE;
    // The size belongs to the whole row and column, so the view created last in a row decides its
    // ideal height. Minimums are left alone.
    m_rows[static_cast<size_t>(row)].ideal = sizeInit.cy;
    m_cols[static_cast<size_t>(col)].ideal = sizeInit.cx;
    CObject* object = pViewClass->CreateObject();
    auto* view = dynamic_cast<CView*>(object);
    // An object of another class is deleted here, since no window has taken it over.
    if (!view) {
        delete object;
        return FALSE;
    }
    if (!view->CreateView(this, RECT{0, 0, sizeInit.cx, sizeInit.cy},
                          static_cast<UINT>(IdFromRowCol(row, col)), pContext)) {
        delete view;
        return FALSE;
    }
    return TRUE;
}

CWnd* CSplitterWnd::GetPane(int row, int col) const {
    if (row < 0 || col < 0 || row >= GetRowCount() || col >= GetColumnCount())
        return nullptr;
    // Panes are found by child id each time, so the splitter holds no pointers that could go stale
    // when a view is replaced.
    HWND pane = ::GetDlgItem(m_hWnd, IdFromRowCol(row, col));
    return pane ? CWnd::FromHandle(pane) : nullptr;
}

// Negative sizes become 0 and the current size is kept, so GetRowInfo answers the old layout until
// RecalcLayout runs.
void CSplitterWnd::SetRowInfo(int row, int cyIdeal, int cyMin) {
    if (row >= 0 && row < GetRowCount())
        m_rows[static_cast<size_t>(row)] =
            Info{std::max(cyIdeal, 0), std::max(cyMin, 0), m_rows[static_cast<size_t>(row)].cur};
}

void CSplitterWnd::SetColumnInfo(int col, int cxIdeal, int cxMin) {
    if (col >= 0 && col < GetColumnCount())
        m_cols[static_cast<size_t>(col)] =
            Info{std::max(cxIdeal, 0), std::max(cxMin, 0), m_cols[static_cast<size_t>(col)].cur};
}

void CSplitterWnd::GetRowInfo(int row, int& cyCur, int& cyMin) const {
    cyCur = cyMin = 0;
    if (row >= 0 && row < GetRowCount()) {
        cyCur = m_rows[static_cast<size_t>(row)].cur;
        cyMin = m_rows[static_cast<size_t>(row)].min;
    }
}

void CSplitterWnd::GetColumnInfo(int col, int& cxCur, int& cxMin) const {
    cxCur = cxMin = 0;
    if (col >= 0 && col < GetColumnCount()) {
        cxCur = m_cols[static_cast<size_t>(col)].cur;
        cxMin = m_cols[static_cast<size_t>(col)].min;
    }
}

void CSplitterWnd::GetInsideRect(CRect& rect) const {
    GetClientRect(rect);
}

// Shares out size from first to last. With 300 to share, ideals of 100 and 50 and no minimums,
// three entries get 100, 50 and 150.
void CSplitterWnd::Layout(std::vector<Info>& infos, int size) {
    int left = std::max(size, 0);
    for (size_t i = 0; i < infos.size(); ++i) {
        Info& info = infos[i];
        const bool last = i + 1 == infos.size();
        int want = last ? left : info.ideal;
        if (!last && info.ideal < info.min)
            want = 0; // too small to be seen
        // With 110 to share, a first ideal of 100 and a last minimum of 20, only 10 is left for
        // the last entry; the first grows to 110 and the last gets 0.
        if (i > 0 && want > 0 && left < info.min) {
            // Too little room for this one: the room goes to the one before.
            infos[i - 1].cur += left;
            left = 0;
            want = 0;
        }
        info.cur = std::min(want, left);
        left -= info.cur;
        // A remainder no wider than a bar goes to this entry, as nothing could be shown behind the
        // bar. With kBarSize 0 neither branch changes a size.
        if (!last && info.cur > 0 && left > kBarSize) {
            left -= kBarSize;
        } else if (!last && info.cur > 0) {
            info.cur += left;
            left = 0;
        }
    }
}

void CSplitterWnd::RecalcLayout() {
    CRect inside;
    GetInsideRect(inside);
    Layout(m_rows, inside.Height());
    Layout(m_cols, inside.Width());
    int y = 0;
    for (int r = 0; r < GetRowCount(); ++r) {
        const int h = m_rows[static_cast<size_t>(r)].cur;
        int x = 0;
        for (int c = 0; c < GetColumnCount(); ++c) {
            const int w = m_cols[static_cast<size_t>(c)].cur;
            if (CWnd* pane = GetPane(r, c)) {
                pane->MoveWindow(x, y, w, h);
                // A pane is visible only when both its row and its column have room; a collapsed
                // one is hidden, not destroyed, and can come back.
                pane->ShowWindow(w > 0 && h > 0 ? 5 : 0);
            }
            if (w > 0)
                x += w + kBarSize;
        }
        if (h > 0)
            y += h + kBarSize;
    }
}

// The sizes passed in are unused, as RecalcLayout reads the client area itself. Minimising keeps
// the last layout.
void CSplitterWnd::OnSize(UINT nType, int, int) {
    if (nType != SIZE_MINIMIZED && !m_rows.empty())
        RecalcLayout();
}

LRESULT CSplitterWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SIZE) {
        OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
        return 0;
    }
    if (message == WM_PAINT) {
        OnPaint();
        return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
