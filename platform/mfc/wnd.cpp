/*
 * Keeps windows as records in one process-wide registry and runs their messages as plain
 * synchronous calls. A handle is a key into that registry, and it is looked up again after steps
 * whose handlers may have destroyed the window. SendMessage switches to the module state the
 * window was created under and calls the owner's WindowProc, which tries the message map before
 * DefWindowProc and DefaultProc; a record without an owner goes straight to DefaultProc.
 * DestroyRecord ends a window: WM_DESTROY, then the children, then removal from the registry, then
 * the owner's PostNcDestroy.
 */
#include "mfc/wnd.h"

#include "mfc/commonctrls.h"
#include "mfc/controls.h"
#include "mfc/wndrecord.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>

namespace {

// One registry per process: this library is shared by every module. Window
// calls run on the host's user-interface thread only, as on Windows.
struct Registry {
    // Keyed by the handle's value. Each record has its own heap block, so a KorvantWindow pointer
    // stays valid while other windows come and go, and ends with its own window.
    std::map<std::uintptr_t, std::unique_ptr<KorvantWindow>> windows;
    // Handles count up in steps of 4: the first window gets 0x10000, the second 0x10004. Starting
    // above zero leaves null free to mean no window.
    std::uintptr_t next = 0x10000;
    // Null or a live window. DestroyRecord clears this and foreground when their window goes,
    // without sending messages.
    HWND focus = nullptr;
    HWND foreground = nullptr;
    // Virtual key codes put in and taken out by SetKeyDown; GetKeyState reads them.
    std::set<int> keysDown;
};

// The registry is allocated once and never deleted, so CWnd objects with static lifetime can still
// look up their windows while the process shuts down.
Registry& Windows() {
    static auto* registry = new Registry;
    return *registry;
}

// Changes only the ASCII letters a to z, so the result does not depend on the locale.
std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

const char* const kStandardClasses[] = {"BUTTON", "EDIT", "STATIC", "COMBOBOX", "LISTBOX"};

// Makes the standard control names independent of case: "Button" and "button" both become
// "BUTTON". Other names keep their spelling, so "SysListView32" must be given exactly so, because
// DestroyRecord and MakeWrapper compare class names letter by letter. A null name becomes an empty
// one.
std::string NormaliseClass(const char* name) {
    std::string text = name ? name : "";
    const std::string upper = Upper(text);
    for (const char* standard : kStandardClasses)
        if (upper == standard)
            return upper;
    return text;
}

// Registers a window and links it to its parent, but sends no message; CWnd::CreateEx sends
// WM_CREATE itself once m_hWnd is set.
HWND CreateRecord(const std::string& className, const char* text, DWORD style, const RECT& rect,
                  HWND parent, int id, CWnd* owner) {
    Registry& registry = Windows();
    auto record = std::make_unique<KorvantWindow>();
    const std::uintptr_t serial = registry.next;
    registry.next += 4; // never reused: a destroyed handle stays invalid
    record->hwnd = reinterpret_cast<HWND>(serial);
    record->className = className;
    record->text = text ? text : "";
    record->style = style;
    record->rect = rect;
    // A parent handle that is no longer live is stored as null, which makes the new window a
    // top-level one.
    record->parent = korvant::WindowRecord(parent) ? parent : nullptr;
    record->id = id;
    record->owner = owner;
    // Remembered so that SendMessage can run the owner's handlers under the creating library's
    // state, whichever module sends the message.
    record->moduleState = AfxGetModuleState();
    // Taken out now, because the record pointer is empty after the move into the map.
    HWND hwnd = record->hwnd;
    registry.windows.emplace(serial, std::move(record));
    // The child list is in creation order; GetDlgItem searches it and GetNextDlgGroupItem walks it
    // in that order.
    if (KorvantWindow* up = korvant::WindowRecord(parent))
        up->children.push_back(hwnd);
    return hwnd;
}

// Behaviour of a window with no object attached, and the common part of
// every window's default handling.
LRESULT DefaultProc(KorvantWindow* w, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // The text is copied into the record, so the sender may free its buffer as soon as the call
    // returns. A null pointer empties the text.
    case WM_SETTEXT:
        w->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(w->hwnd);
        return 0;
    // Help climbs the parent chain one SendMessage at a time, so each ancestor's owner can answer
    // before the request goes further up. At a top-level window it ends with 0.
    case WM_HELP:
        if (w->parent)
            return SendMessage(w->parent, WM_HELP, wParam, lParam);
        return 0;
    // Windows keeps the low four bits of a system command for itself, hence the mask: 0xF063 still
    // counts as SC_CLOSE, 0xF060.
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            SendMessage(w->hwnd, WM_CLOSE, 0, 0);
        } else if ((wParam & 0xFFF0) == SC_MINIMIZE) {
            // A minimised window paints its icon and offers a drag icon.
            w->iconic = true;
            // The handle is kept because a handler of the two messages below may destroy the
            // window and free w with it; the record is looked up again before the drag icon is
            // stored.
            HWND hwnd = w->hwnd;
            SendMessage(hwnd, WM_PAINT, 0, 0);
            const LRESULT drag = SendMessage(hwnd, WM_QUERYDRAGICON, 0, 0);
            if (KorvantWindow* still = korvant::WindowRecord(hwnd))
                still->painted.dragIcon = reinterpret_cast<HICON>(drag);
        } else if ((wParam & 0xFFF0) == SC_RESTORE) {
            w->iconic = false;
        }
        return 0;
    case WM_ICONERASEBKGND:
        ++w->painted.iconErases;
        return TRUE;
    case EM_LIMITTEXT:
        w->textLimit = static_cast<int>(wParam);
        return 0;
    case EM_SETREADONLY:
        w->style = wParam ? (w->style | ES_READONLY) : (w->style & ~ES_READONLY);
        return TRUE;
    case BM_GETCHECK:
        return w->checked;
    case BM_SETCHECK:
        w->checked = static_cast<int>(wParam);
        return 0;
    // A nonzero wParam selects the big icon, zero the small one.
    case WM_SETICON:
        if (wParam)
            std::swap(w->bigIcon, reinterpret_cast<void*&>(lParam));
        else
            std::swap(w->smallIcon, reinterpret_cast<void*&>(lParam));
        // After the swap lParam holds the icon that was set before, which is what WM_SETICON
        // returns.
        return lParam;
    default:
        return 0;
    }
}

void DestroyRecord(HWND hwnd);

} // namespace

namespace korvant {

// Turns a handle into its record, or null for a null, unknown or destroyed handle. The pointer
// must not be kept across a SendMessage, since a handler may destroy the window.
KorvantWindow* WindowRecord(HWND hWnd) {
    if (!hWnd)
        return nullptr;
    Registry& registry = Windows();
    auto it = registry.windows.find(reinterpret_cast<std::uintptr_t>(hWnd));
    return it == registry.windows.end() ? nullptr : it->second.get();
}

// The map is ordered by handle and handles only grow, so the result lists the windows in creation
// order.
std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> result;
    for (auto& [serial, record] : Windows().windows)
        if (!record->parent)
            result.push_back(record->hwnd);
    return result;
}

// Returns a copy, so the caller can destroy windows while going through the list. An unknown
// handle gives an empty one.
std::vector<HWND> ChildWindows(HWND hWnd) {
    KorvantWindow* w = WindowRecord(hWnd);
    return w ? w->children : std::vector<HWND>{};
}

// An unknown handle gives a default-constructed WindowInfo instead of an error.
WindowInfo DescribeWindow(HWND hWnd) {
    WindowInfo info;
    KorvantWindow* w = WindowRecord(hWnd);
    if (!w)
        return info;
    info.hwnd = w->hwnd;
    info.parent = w->parent;
    info.className = w->className;
    info.id = w->id;
    info.style = w->style;
    info.text = w->text;
    info.rect = w->rect;
    return info;
}

std::string WindowClass(HWND hWnd) {
    KorvantWindow* w = WindowRecord(hWnd);
    return w ? w->className : std::string();
}

HWND CreateWindowRecord(const char* className, const char* text, DWORD style, const RECT& rect,
                        HWND parent, int id, CWnd* owner) {
    return CreateRecord(NormaliseClass(className), text, style, rect, parent, id, owner);
}

void SetKeyDown(int nVirtKey, bool down) {
    if (down)
        Windows().keysDown.insert(nVirtKey);
    else
        Windows().keysDown.erase(nVirtKey);
}

// Sends WM_COMMAND the way a control does: id in the low word of wParam, notification code in the
// high word, the control's handle in lParam. Without a live control or a parent nothing is sent.
void NotifyParentCommand(HWND control, UINT code) {
    KorvantWindow* w = WindowRecord(control);
    if (!w || !w->parent)
        return;
    SendMessage(w->parent, WM_COMMAND, MAKEWPARAM(w->id, code), reinterpret_cast<LPARAM>(control));
}

// Fills in the sender's handle and id, so the caller only sets the code and the fields after the
// header. The header may be the first member of a larger structure such as NMLISTVIEW, which the
// handler gets back by casting lParam. The parent's answer is returned; 0 when there is no parent.
LRESULT NotifyParent(HWND control, NMHDR* header) {
    KorvantWindow* w = WindowRecord(control);
    if (!w || !w->parent)
        return 0;
    header->hwndFrom = control;
    header->idFrom = static_cast<UINT_PTR>(w->id);
    return SendMessage(w->parent, WM_NOTIFY, static_cast<WPARAM>(w->id),
                       reinterpret_cast<LPARAM>(header));
}

} // namespace korvant

namespace {

void DestroyRecord(HWND hwnd) {
    KorvantWindow* w = korvant::WindowRecord(hwnd);
    if (!w)
        return;
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    // Children go after their parent heard of its end, as on Windows.
    const std::vector<HWND> children = w->children;
    // A copy of the list is walked, because each child removes itself from its parent's list as it
    // goes.
    for (HWND child : children)
        DestroyRecord(child);
    // Handlers run while the children went may have destroyed this window as well; then there is
    // nothing left to do.
    w = korvant::WindowRecord(hwnd);
    if (!w)
        return;
    if (w->className == "SysListView32" && !w->rows.empty()) {
        // The rows' records belong to the parent, which frees them on LVN_DELETEITEM.
        NMLISTVIEW all{};
        all.hdr.code = LVN_DELETEALLITEMS;
        all.iItem = -1;
        korvant::NotifyParent(hwnd, &all.hdr);
        // One LVN_DELETEITEM goes out per row, with the row's data in lParam. The front row is
        // removed before the parent hears of it, so the index is 0 each time: three rows give
        // three notifications for item 0.
        while (w && !w->rows.empty()) {
            NMLISTVIEW item{};
            item.hdr.code = LVN_DELETEITEM;
            item.iItem = 0;
            item.lParam = w->rows.front().data;
            w->rows.erase(w->rows.begin());
            korvant::NotifyParent(hwnd, &item.hdr);
            w = korvant::WindowRecord(hwnd);
        }
    }
    Registry& registry = Windows();
    if (registry.focus == hwnd)
        registry.focus = nullptr;
    if (registry.foreground == hwnd)
        registry.foreground = nullptr;
    // Keeps the parent's list free of dead handles; GetDlgItem and GetNextDlgGroupItem use the
    // records of listed children without a null check.
    if (KorvantWindow* up = korvant::WindowRecord(w->parent))
        up->children.erase(std::remove(up->children.begin(), up->children.end(), hwnd),
                           up->children.end());
    CWnd* owner = w->owner;
    // The record is held in a local variable while its map entry is erased, so it is freed only
    // when this function returns. By then a lookup of the handle fails, and the destructor of the
    // temporary wrapper stored in the record finds no window to destroy again.
    std::unique_ptr<KorvantWindow> record =
        std::move(registry.windows[reinterpret_cast<std::uintptr_t>(hwnd)]);
    registry.windows.erase(reinterpret_cast<std::uintptr_t>(hwnd));
    // An object can have moved on to another window, for instance through SubclassDlgItem, while
    // its host window still names it as owner. Only the end of the window it holds now clears
    // m_hWnd and calls PostNcDestroy.
    if (owner && owner->m_hWnd == hwnd) {
        owner->m_hWnd = nullptr;
        owner->PostNcDestroy(); // may delete the object
    }
}

} // namespace

// ---- handle calls -----------------------------------------------------------

BOOL IsWindow(HWND hWnd) {
    return korvant::WindowRecord(hWnd) != nullptr;
}

BOOL IsWindowEnabled(HWND hWnd) {
    KorvantWindow* w = korvant::WindowRecord(hWnd);
    return w && !(w->style & WS_DISABLED);
}

// A window is visible only when it and each of its ancestors has WS_VISIBLE; a visible button in a
// hidden dialog gives FALSE.
BOOL IsWindowVisible(HWND hWnd) {
    for (KorvantWindow* w = korvant::WindowRecord(hWnd); w; w = korvant::WindowRecord(w->parent))
        if (!(w->style & WS_VISIBLE))
            return FALSE;
    // An unknown handle also leaves the loop without a FALSE, so the handle is checked once more
    // here.
    return korvant::WindowRecord(hWnd) != nullptr;
}

// Returns whether the window was disabled before, not whether the call worked. WM_ENABLE is sent
// even when the state stays the same.
BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
    KorvantWindow* w = korvant::WindowRecord(hWnd);
    if (!w)
        return FALSE;
    const BOOL wasDisabled = (w->style & WS_DISABLED) != 0;
    w->style = bEnable ? (w->style & ~WS_DISABLED) : (w->style | WS_DISABLED);
    // A disabled window cannot keep the focus. It is dropped without WM_KILLFOCUS and no other
    // window receives it.
    if (!bEnable && Windows().focus == hWnd)
        Windows().focus = nullptr;
    SendMessage(hWnd, WM_ENABLE, bEnable, 0);
    return wasDisabled;
}

// Every message to a window passes through here. A dead or null handle gives 0, which lets callers
// send to the result of GetDlgItem without checking it.
LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    KorvantWindow* w = korvant::WindowRecord(hWnd);
    if (!w)
        return 0;
    if (!w->owner)
        return DefaultProc(w, message, wParam, lParam);
    // Puts the previous module state back when the scope ends, also when a handler throws. Neither
    // the record nor the owner is used after WindowProc, as the handler may have deleted both.
    AFX_MANAGE_STATE(w->moduleState);
    return w->owner->WindowProc(message, wParam, lParam);
}

// There is no queue: the message is handled before the call returns, so the window and the object
// that posted it may be gone afterwards.
BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!IsWindow(hWnd))
        return FALSE;
    SendMessage(hWnd, message, wParam, lParam);
    return TRUE;
}

HWND GetFocus() {
    return Windows().focus;
}

// Returns the window that had the focus before. A null or dead handle, or the window that already
// has the focus, changes nothing and sends nothing.
HWND SetFocus(HWND hWnd) {
    Registry& registry = Windows();
    HWND previous = registry.focus;
    if (!IsWindow(hWnd) || previous == hWnd)
        return previous;
    // Set before the messages go out, so a handler that calls GetFocus sees the new window, and a
    // handler that moves the focus again is noticed below.
    registry.focus = hWnd;
    if (IsWindow(previous)) {
        SendMessage(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
        // Edit controls also tell their parent through WM_COMMAND; the window class decides this,
        // so it works with or without an attached object.
        if (korvant::WindowClass(previous) == "EDIT")
            korvant::NotifyParentCommand(previous, EN_KILLFOCUS);
    }
    // A kill-focus handler may have taken the focus elsewhere.
    if (registry.focus != hWnd)
        return previous;
    SendMessage(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    if (korvant::WindowClass(hWnd) == "EDIT")
        korvant::NotifyParentCommand(hWnd, EN_SETFOCUS);
    return previous;
}

BOOL SetForegroundWindow(HWND hWnd) {
    if (!IsWindow(hWnd))
        return FALSE;
    const HWND previous = Windows().foreground;
    Windows().foreground = hWnd;
    // The windows hear of the change as WM_ACTIVATE (0x0006), as they do on the desktop.
    if (previous != hWnd) {
        // Both handles are checked right before use: the old window may have been destroyed
        // earlier, and its handler may destroy the new one.
        if (IsWindow(previous))
            SendMessage(previous, 0x0006, 0 /* WA_INACTIVE */, reinterpret_cast<LPARAM>(hWnd));
        if (IsWindow(hWnd))
            SendMessage(hWnd, 0x0006, 1 /* WA_ACTIVE */, reinterpret_cast<LPARAM>(previous));
    }
    return TRUE;
}

HWND GetForegroundWindow() {
    return Windows().foreground;
}

HWND GetParent(HWND hWnd) {
    KorvantWindow* w = korvant::WindowRecord(hWnd);
    return w ? w->parent : nullptr;
}

// Searches direct children only and returns the first with that id in creation order; null when
// there is none.
HWND GetDlgItem(HWND hDlg, int nID) {
    KorvantWindow* w = korvant::WindowRecord(hDlg);
    if (!w)
        return nullptr;
    for (HWND child : w->children)
        if (korvant::WindowRecord(child)->id == nID)
            return child;
    return nullptr;
}

int GetDlgCtrlID(HWND hWnd) {
    KorvantWindow* w = korvant::WindowRecord(hWnd);
    return w ? w->id : 0;
}

BOOL DestroyWindow(HWND hWnd) {
    if (!IsWindow(hWnd))
        return FALSE;
    DestroyRecord(hWnd);
    return TRUE;
}

// The high bit marks a key as down, so the result is negative for a pressed key and 0 otherwise.
// The toggle bit is not kept.
SHORT GetKeyState(int nVirtKey) {
    return Windows().keysDown.count(nVirtKey) ? static_cast<SHORT>(0x8000) : 0;
}

// The caption is the current application's name, or a fixed one when there is no application
// object or its name is empty. It is copied into a std::string because the converted CStringA ends
// with that statement.
int AfxMessageBox(LPCTSTR lpszText, UINT nType, UINT) {
    CWinApp* app = AfxGetApp();
    std::string caption = app && !app->m_strAppName.IsEmpty()
                              ? std::string(CStringA(app->m_strAppName).GetString())
                              : std::string("Korvant");
    HWND owner = GetForegroundWindow();
    return MessageBoxA(owner, CStringA(lpszText).GetString(), caption.c_str(), nType);
}

int GetSystemMetrics(int nIndex) {
    switch (nIndex) {
    case 0: // SM_CXSCREEN
        return 1280;
    case 1: // SM_CYSCREEN
        return 1024;
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    default:
        return 0;
    }
}

// The device context handle is the window's own handle value, null without a window.
CPaintDC::CPaintDC(CWnd* pWnd)
    : m_pWnd(pWnd), m_hDC(reinterpret_cast<HDC>(pWnd ? pWnd->m_hWnd : nullptr)) {}

// Nothing is drawn: the icon and its position are noted in the window's record, where PaintedOf
// reads them. A later call overwrites the earlier one.
BOOL CPaintDC::DrawIcon(int x, int y, HICON hIcon) {
    KorvantWindow* w = korvant::WindowRecord(m_pWnd ? m_pWnd->m_hWnd : nullptr);
    if (!w || !hIcon)
        return FALSE;
    w->painted.icon = hIcon;
    w->painted.at = POINT{x, y};
    return TRUE;
}

namespace korvant {
PaintRecord PaintedOf(HWND hWnd) {
    KorvantWindow* w = WindowRecord(hWnd);
    return w ? w->painted : PaintRecord{};
}
// An icon handle is the address of its resource, so the id is read from there; null gives 0.
UINT IconId(HICON hIcon) {
    return hIcon ? reinterpret_cast<const KorvantResource*>(hIcon)->id : 0;
}
} // namespace korvant

// ---- CWnd ---------------------------------------------------------------

CWnd::CWnd() {
    // Stands for a window the host made: it exists from the start.
    m_hWnd = CreateRecord("KorvantHostWindow", "", WS_OVERLAPPED | WS_VISIBLE,
                          RECT{0, 0, 1280, 1024}, nullptr, 0, this);
    // Remembered separately because SubclassDlgItem may point m_hWnd at another window; the
    // destructor then still finds this one.
    m_hHostWindow = m_hWnd;
}

// Destroys the windows this object still owns: the current one and the host window from the
// constructor. When both are the same handle, the second pass finds no record. A wrapper made by
// FromHandle is not the owner of its window, so the window outlives it.
CWnd::~CWnd() {
    for (HWND hwnd : {m_hWnd, m_hHostWindow}) {
        KorvantWindow* w = korvant::WindowRecord(hwnd);
        if (!w || w->owner != this)
            continue;
        w->owner = nullptr; // no virtual calls into a half-destroyed object
        DestroyRecord(hwnd);
    }
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle,
                    const RECT& rect, CWnd* pParentWnd, UINT nID, LPVOID) {
    if (IsWindow(m_hWnd))
        return FALSE;
    HWND parent = pParentWnd ? pParentWnd->m_hWnd : nullptr;
    // A child needs a live parent. For other styles pParentWnd is not recorded, so such a window
    // is top-level.
    if ((dwStyle & WS_CHILD) && !IsWindow(parent))
        return FALSE;
    m_hWnd = CreateRecord(NormaliseClass(lpszClassName), lpszWindowName, dwStyle, rect,
                          (dwStyle & WS_CHILD) ? parent : nullptr, static_cast<int>(nID), this);
    korvant::WindowRecord(m_hWnd)->exStyle = dwExStyle;
    // Sent only now that m_hWnd is set, so the handler can already use the object's window
    // functions, for instance to create children.
    SendMessage(WM_CREATE, 0, 0);
    // The answer to WM_CREATE is not looked at; creation counts as failed when the handler
    // destroyed the window.
    return IsWindow(m_hWnd);
}

// Adds WS_CHILD itself, so it fails without a live parent.
BOOL CWnd::Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                  CWnd* pParentWnd, UINT nID) {
    return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect, pParentWnd, nID);
}

// With no live window it only clears the handle and reports success.
BOOL CWnd::DestroyWindow() {
    if (!IsWindow(m_hWnd)) {
        m_hWnd = nullptr;
        return TRUE;
    }
    // PostNcDestroy may delete this object during the call, so no member may be used after it.
    return ::DestroyWindow(m_hWnd);
}

// Makes this object the receiver of the window's messages. It fails for a dead handle, or while
// the object still has a live window.
BOOL CWnd::Attach(HWND hWnd) {
    KorvantWindow* w = korvant::WindowRecord(hWnd);
    if (!w || IsWindow(m_hWnd))
        return FALSE;
    w->owner = this;
    m_hWnd = hWnd;
    return TRUE;
}

// The window lives on without an owner, so its messages go to DefaultProc from then on. Returns
// the handle, which is now the caller's to destroy.
HWND CWnd::Detach() {
    HWND hWnd = m_hWnd;
    if (KorvantWindow* w = korvant::WindowRecord(hWnd); w && w->owner == this)
        w->owner = nullptr;
    m_hWnd = nullptr;
    return hWnd;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
    HWND item = ::GetDlgItem(pParent ? pParent->m_hWnd : nullptr, static_cast<int>(nID));
    KorvantWindow* w = korvant::WindowRecord(item);
    if (!w)
        return FALSE;
    if (w->owner && w->owner != this && w->owner == w->temporary.get())
        w->temporary->m_hWnd = nullptr;
    // From here on messages to the control reach this object's message map first, and FromHandle
    // returns this object instead of a wrapper.
    w->owner = this;
    m_hWnd = item;
    return TRUE;
}

// Gives only a real owner, never a wrapper, and creates nothing; null when no object is attached.
CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
    KorvantWindow* w = korvant::WindowRecord(hWnd);
    return w && w->owner != w->temporary.get() ? w->owner : nullptr;
}

namespace {
// A wrapper for a window that has no object of its own; handed out by
// FromHandle and kept with the window. Its class follows the window's, so
// code may cast GetDlgItem's result to the control class, as it does.
class TemporaryWnd : public CWnd {
public:
    // Avoids the default constructor, which would register a host window of its own for each
    // wrapper.
    TemporaryWnd() : CWnd(NotCreated{}) {}
};
// Relies on NormaliseClass having put the standard names in upper case.
std::unique_ptr<CWnd> MakeWrapper(const std::string& className) {
    if (className == "BUTTON")
        return std::make_unique<CButton>();
    if (className == "EDIT")
        return std::make_unique<CEdit>();
    if (className == "STATIC")
        return std::make_unique<CStatic>();
    if (className == "COMBOBOX")
        return std::make_unique<CComboBox>();
    if (className == "SysListView32")
        return std::make_unique<CListCtrl>();
    if (className == "SysTabControl32")
        return std::make_unique<CTabCtrl>();
    if (className == "LISTBOX")
        return std::make_unique<CListBox>();
    return std::make_unique<TemporaryWnd>();
}
} // namespace

// Returns the owner when there is one, otherwise the window's wrapper, made on first use. The
// wrapper is stored in the record and freed with it, so the pointer must not be kept beyond the
// window's life. It does not become the owner: messages to the window still go to DefaultProc.
CWnd* CWnd::FromHandle(HWND hWnd) {
    KorvantWindow* w = korvant::WindowRecord(hWnd);
    if (!w)
        return nullptr;
    if (w->owner)
        return w->owner;
    if (!w->temporary) {
        w->temporary = MakeWrapper(w->className);
        w->temporary->m_hWnd = hWnd;
    }
    return w->temporary.get();
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessage(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessage(m_hWnd, message, wParam, lParam);
}

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
    // An entry with a null handler ends a table; FindEntry stops on it, so each table needs one.
    static const KorvantMsgMapEntry entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, entries};
    return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const {
    return GetThisMessageMap();
}

namespace {
// Searches the map of the most derived class first and then its bases, so a derived handler hides
// a base one. For WM_COMMAND and WM_NOTIFY code and id range must match too: an entry for code 0
// and ids 100 to 110 takes id 105 but not 111. For other messages the number alone decides.
const KorvantMsgMapEntry* FindEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id) {
    for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr)
        for (const KorvantMsgMapEntry* e = map->lpEntries; e->handler; ++e) {
            if (e->message != message)
                continue;
            if (message != WM_COMMAND && message != WM_NOTIFY)
                return e;
            if (e->code == code && id >= e->firstId && id <= e->lastId)
                return e;
        }
    return nullptr;
}
} // namespace

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const KorvantMsgMapEntry entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, entries};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) {
    const KorvantMsgMapEntry* e =
        FindEntry(GetMessageMap(), WM_COMMAND, static_cast<UINT>(nCode), nID);
    if (!e)
        return FALSE;
    // Only whether the pointer is null matters; nothing is written through it and the handler is
    // not run.
    if (pHandlerInfo)
        return TRUE;
    BOOL handled = TRUE;
    // The update code is -1 and would not fit the high word of wParam, so that word stays 0 and
    // the CCmdUI pointer travels in lParam.
    if (nCode == CN_UPDATE_COMMAND_UI)
        e->handler(this, MAKEWPARAM(nID, 0), reinterpret_cast<LPARAM>(pExtra), handled);
    else
        e->handler(this, MAKEWPARAM(nID, nCode), 0, handled);
    return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) {
    // The code comes from a 16-bit word, at most 0xFFFF, so a WM_COMMAND never matches an update
    // entry, whose code is 0xFFFFFFFF.
    const KorvantMsgMapEntry* e =
        FindEntry(GetMessageMap(), WM_COMMAND, HIWORD(wParam), LOWORD(wParam));
    if (!e)
        return FALSE;
    BOOL handled = TRUE;
    e->handler(this, wParam, 0, handled);
    return TRUE;
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (!header)
        return FALSE;
    // Matches on the code and id in the header, not on wParam, so the sender must have filled both
    // in, as NotifyParent does.
    const KorvantMsgMapEntry* e =
        FindEntry(GetMessageMap(), WM_NOTIFY, header->code, static_cast<UINT>(header->idFrom));
    if (!e)
        return FALSE;
    BOOL handled = TRUE;
    *pResult = e->handler(this, 0, lParam, handled);
    return TRUE;
}

// Returns TRUE when a handler was found, with its answer in pResult. Commands and notifications
// are split off because their entries are chosen by code and id as well.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_COMMAND) {
        *pResult = 0;
        return OnCommand(wParam, lParam);
    }
    if (message == WM_NOTIFY) {
        *pResult = 0;
        return OnNotify(wParam, lParam, pResult);
    }
    const KorvantMsgMapEntry* e = FindEntry(GetMessageMap(), message, 0, 0);
    if (!e)
        return FALSE;
    BOOL handled = TRUE;
    *pResult = e->handler(this, wParam, lParam, handled);
    return TRUE;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // The answer is kept in a local variable and no member is used once a handler ran, since the
    // handler may have deleted the object.
    if (OnWndMsg(message, wParam, lParam, &result))
        return result;
    return DefWindowProc(message, wParam, lParam);
}

// Close, system commands and help pass through the object's own methods first, so a class can step
// in there; the rest goes to DefaultProc. A WM_SYSCOMMAND with SC_CLOSE runs through OnSysCommand
// and DefaultProc, comes back as WM_CLOSE and ends in OnClose.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    KorvantWindow* w = korvant::WindowRecord(m_hWnd);
    if (!w)
        return 0;
    if (message == WM_CLOSE) {
        OnClose();
        return 0;
    }
    if (message == WM_SYSCOMMAND) {
        OnSysCommand(static_cast<UINT>(wParam), lParam);
        return 0;
    }
    // When OnHelpInfo declines, DefaultProc passes the request on to the parent.
    if (message == WM_HELP && OnHelpInfo(reinterpret_cast<HELPINFO*>(lParam)))
        return TRUE;
    return DefaultProc(w, message, wParam, lParam);
}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}

void CWnd::OnClose() {
    DestroyWindow();
}

void CWnd::OnSysCommand(UINT nID, LPARAM lParam) {
    KorvantWindow* w = korvant::WindowRecord(m_hWnd);
    if (w)
        DefaultProc(w, WM_SYSCOMMAND, nID, lParam);
}

int CWnd::GetDlgCtrlID() const {
    return ::GetDlgCtrlID(m_hWnd);
}

// Later notifications and GetDlgItem use the new id, as both read it from the record.
void CWnd::SetDlgCtrlID(int nID) {
    if (KorvantWindow* w = korvant::WindowRecord(m_hWnd))
        w->id = nID;
}

CWnd* CWnd::GetDlgItem(int nID) const {
    return FromHandle(::GetDlgItem(m_hWnd, nID));
}

CWnd* CWnd::GetParent() const {
    return FromHandle(::GetParent(m_hWnd));
}

// Climbs until a window has no parent; a top-level window gives itself, and an object without a
// window gives null.
CWnd* CWnd::GetTopLevelParent() const {
    HWND top = m_hWnd;
    while (::GetParent(top))
        top = ::GetParent(top);
    return FromHandle(top);
}

DWORD CWnd::GetStyle() const {
    KorvantWindow* w = korvant::WindowRecord(m_hWnd);
    return w ? w->style : 0;
}

// Removal comes before adding, so a bit in both masks ends up set. Returns TRUE only when the
// style really changed.
BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT) {
    KorvantWindow* w = korvant::WindowRecord(m_hWnd);
    if (!w)
        return FALSE;
    const DWORD style = (w->style & ~dwRemove) | dwAdd;
    if (style == w->style)
        return FALSE;
    w->style = style;
    return TRUE;
}

// Goes through WM_SETTEXT rather than writing the record, so that a message map entry can see the
// change.
void CWnd::SetWindowText(LPCTSTR lpszString) {
    SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpszString ? lpszString : ""));
}

void CWnd::GetWindowText(CString& rString) const {
    KorvantWindow* w = korvant::WindowRecord(m_hWnd);
    rString = w ? w->text.c_str() : "";
}

int CWnd::GetWindowTextLength() const {
    KorvantWindow* w = korvant::WindowRecord(m_hWnd);
    return w ? static_cast<int>(w->text.size()) : 0;
}

void CWnd::SetDlgItemText(int nID, LPCTSTR lpszString) {
    ::SendMessage(::GetDlgItem(m_hWnd, nID), WM_SETTEXT, 0,
                  reinterpret_cast<LPARAM>(lpszString ? lpszString : ""));
}

UINT CWnd::GetDlgItemText(int nID, CString& rString) const {
    KorvantWindow* w = korvant::WindowRecord(::GetDlgItem(m_hWnd, nID));
    rString = w ? w->text.c_str() : "";
    return static_cast<UINT>(rString.GetLength());
}

BOOL CWnd::EnableWindow(BOOL bEnable) {
    return ::EnableWindow(m_hWnd, bEnable);
}

BOOL CWnd::IsWindowEnabled() const {
    return ::IsWindowEnabled(m_hWnd);
}

BOOL CWnd::ShowWindow(int nCmdShow) {
    KorvantWindow* w = korvant::WindowRecord(m_hWnd);
    // Answers from the window's own style bit, without regard to its ancestors; without a window
    // the object's remembered state is used.
    const BOOL wasVisible = w ? (w->style & WS_VISIBLE) != 0 : m_bVisible;
    // The object keeps its own copy of the visible and iconic states, so ShowWindow,
    // IsWindowVisible and IsIconic also work without a window.
    m_bVisible = nCmdShow != 0;
    if (nCmdShow == 6 || nCmdShow == 2)
        m_bIconic = TRUE;
    else if (nCmdShow == 9)
        m_bIconic = FALSE;
    if (!w)
        return wasVisible;
    switch (nCmdShow) {
    case 0: // SW_HIDE
        w->style &= ~WS_VISIBLE;
        // A hidden window gives up the focus; no WM_KILLFOCUS is sent.
        if (Windows().focus == m_hWnd)
            Windows().focus = nullptr;
        break;
    case 6: // SW_MINIMIZE
    case 2: // SW_SHOWMINIMIZED
        w->style |= WS_VISIBLE;
        w->iconic = true;
        break;
    case 9: // SW_RESTORE
        w->style |= WS_VISIBLE;
        w->iconic = false;
        break;
    default:
        w->style |= WS_VISIBLE;
        break;
    }
    return wasVisible;
}

BOOL CWnd::IsWindowVisible() const {
    if (!IsWindow(m_hWnd))
        return m_bVisible;
    return ::IsWindowVisible(m_hWnd);
}

BOOL CWnd::IsIconic() const {
    KorvantWindow* w = korvant::WindowRecord(m_hWnd);
    return w ? w->iconic : m_bIconic;
}

void CWnd::SetIconic(BOOL bIconic) {
    m_bIconic = bIconic;
    if (KorvantWindow* w = korvant::WindowRecord(m_hWnd))
        w->iconic = bIconic != FALSE;
}

// Rectangles are stored relative to the parent, so the origins of all ancestors are added. A child
// at {10, 20, 60, 40} in a top-level window at (100, 200) gives {110, 220, 160, 240}. Without a
// window the result is all zeros.
void CWnd::GetWindowRect(LPRECT lpRect) const {
    KorvantWindow* w = korvant::WindowRecord(m_hWnd);
    *lpRect = w ? w->rect : RECT{0, 0, 0, 0};
    for (KorvantWindow* up = w ? korvant::WindowRecord(w->parent) : nullptr; up;
         up = korvant::WindowRecord(up->parent)) {
        lpRect->left += up->rect.left;
        lpRect->right += up->rect.left;
        lpRect->top += up->rect.top;
        lpRect->bottom += up->rect.top;
    }
}

// Windows have no frame here: the client area is as large as the window, moved to the origin.
// ScreenToClient and ClientToScreen rely on the same and use the window's corner.
void CWnd::GetClientRect(LPRECT lpRect) const {
    KorvantWindow* w = korvant::WindowRecord(m_hWnd);
    *lpRect = w ? RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top}
                : RECT{0, 0, 0, 0};
}

// Subtracts the window's screen position: with the window at (100, 200), a left edge of 110
// becomes 10.
void CWnd::ScreenToClient(LPRECT lpRect) const {
    RECT origin;
    GetWindowRect(&origin);
    lpRect->left -= origin.left;
    lpRect->right -= origin.left;
    lpRect->top -= origin.top;
    lpRect->bottom -= origin.top;
}

void CWnd::ClientToScreen(LPRECT lpRect) const {
    RECT origin;
    GetWindowRect(&origin);
    lpRect->left += origin.left;
    lpRect->right += origin.left;
    lpRect->top += origin.top;
    lpRect->bottom += origin.top;
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL) {
    KorvantWindow* w = korvant::WindowRecord(m_hWnd);
    if (!w)
        return;
    // Compared before the rectangle is replaced. A pure move sends no WM_SIZE; only a new width or
    // height does.
    const bool resized =
        w->rect.right - w->rect.left != nWidth || w->rect.bottom - w->rect.top != nHeight;
    // Stored before WM_SIZE, so a handler that asks for the client rectangle gets the new size.
    w->rect = RECT{x, y, x + nWidth, y + nHeight};
    if (resized)
        SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(nWidth, nHeight));
}

void CWnd::MoveWindow(LPCRECT lpRect, BOOL bRepaint) {
    MoveWindow(lpRect->left, lpRect->top, lpRect->right - lpRect->left,
               lpRect->bottom - lpRect->top, bRepaint);
}

// Position and size are the only things changed; the window to insert after is ignored, and of the
// flags only the two below are read. A part that is to stay is filled in from the record, so
// MoveWindow sees no change in it.
BOOL CWnd::SetWindowPos(const CWnd*, int x, int y, int cx, int cy, UINT nFlags) {
    KorvantWindow* w = korvant::WindowRecord(m_hWnd);
    if (!w)
        return FALSE;
    if (nFlags & 0x0002) { // SWP_NOMOVE
        x = w->rect.left;
        y = w->rect.top;
    }
    if (nFlags & 0x0001) { // SWP_NOSIZE
        cx = w->rect.right - w->rect.left;
        cy = w->rect.bottom - w->rect.top;
    }
    MoveWindow(x, y, cx, cy);
    return TRUE;
}

void CWnd::SetRedraw(BOOL bRedraw) {
    if (KorvantWindow* w = korvant::WindowRecord(m_hWnd))
        w->redraw = bRedraw != FALSE;
}

CWnd* CWnd::SetFocus() {
    return FromHandle(::SetFocus(m_hWnd));
}

CWnd* CWnd::GetFocus() {
    return FromHandle(::GetFocus());
}

BOOL CWnd::SetForegroundWindow() {
    return ::SetForegroundWindow(m_hWnd);
}

CWnd* CWnd::GetForegroundWindow() {
    return FromHandle(::GetForegroundWindow());
}

// Steps to the neighbouring control of the same group and wraps at its ends. With five children
// and WS_GROUP on 1 and 4, the group of child 3 is 1 to 3: forward from 3 gives 1, backward from 1
// gives 3. Null when pWndCtl is not a direct child.
CWnd* CWnd::GetNextDlgGroupItem(CWnd* pWndCtl, BOOL bPrevious) const {
    KorvantWindow* w = korvant::WindowRecord(m_hWnd);
    if (!w || !pWndCtl)
        return nullptr;
    const std::vector<HWND>& c = w->children;
    auto it = std::find(c.begin(), c.end(), pWndCtl->m_hWnd);
    if (it == c.end())
        return nullptr;
    size_t index = static_cast<size_t>(it - c.begin());
    // The group: from the last WS_GROUP control at or before it to the next one.
    size_t first = index;
    while (first > 0 && !(korvant::WindowRecord(c[first])->style & WS_GROUP))
        --first;
    // One past the end of the group. The search starts after the control itself, whose own
    // WS_GROUP would otherwise end the group at once.
    size_t last = index + 1;
    while (last < c.size() && !(korvant::WindowRecord(c[last])->style & WS_GROUP))
        ++last;
    size_t next = bPrevious ? (index == first ? last - 1 : index - 1)
                            : (index + 1 == last ? first : index + 1);
    return FromHandle(c[next]);
}

// Sends 1 to the chosen button and 0 to the others in the range. Ids without a control do no harm,
// since SendMessage ignores a null handle.
void CWnd::CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
    for (int id = nIDFirstButton; id <= nIDLastButton; ++id)
        ::SendMessage(::GetDlgItem(m_hWnd, id), BM_SETCHECK, id == nIDCheckButton, 0);
}

// Returns the lowest checked id in the range, or 0 when none is checked.
int CWnd::GetCheckedRadioButton(int nIDFirstButton, int nIDLastButton) {
    for (int id = nIDFirstButton; id <= nIDLastButton; ++id)
        if (::SendMessage(::GetDlgItem(m_hWnd, id), BM_GETCHECK, 0, 0))
            return id;
    return 0;
}

void CWnd::CheckDlgButton(int nIDButton, UINT nCheck) {
    ::SendMessage(::GetDlgItem(m_hWnd, nIDButton), BM_SETCHECK, nCheck, 0);
}

UINT CWnd::IsDlgButtonChecked(int nIDButton) const {
    return static_cast<UINT>(::SendMessage(::GetDlgItem(m_hWnd, nIDButton), BM_GETCHECK, 0, 0));
}

// The menu is built on first request and kept with the window, so entries a caller adds are still
// there next time. With bRevert a new standard menu replaces it, and pointers to the old one
// become invalid.
CMenu* CWnd::GetSystemMenu(BOOL bRevert) {
    KorvantWindow* w = korvant::WindowRecord(m_hWnd);
    if (!w)
        return nullptr;
    if (w->systemMenu && !bRevert)
        return w->systemMenu.get();
    w->systemMenu = std::make_unique<CMenu>();
    CMenu* menu = w->systemMenu.get();
    menu->CreateMenu();
    menu->AppendMenu(MF_STRING, SC_RESTORE, "&Restore");
    menu->AppendMenu(MF_STRING, SC_MOVE, "&Move");
    menu->AppendMenu(MF_STRING, SC_SIZE, "&Size");
    menu->AppendMenu(MF_STRING, SC_MINIMIZE, "Mi&nimize");
    menu->AppendMenu(MF_STRING, SC_MAXIMIZE, "Ma&ximize");
    menu->AppendMenu(MF_SEPARATOR);
    menu->AppendMenu(MF_STRING, SC_CLOSE, "&Close");
    return menu;
}

// Only counts the calls; there is no menu bar to draw.
void CWnd::DrawMenuBar() {
    ++m_nMenuBarDraws;
}

int CWnd::MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption, UINT nType) {
    CWinApp* app = AfxGetApp();
    // A null caption falls back to the application's name, and to an empty string without an
    // application object; an empty caption is then passed on as null.
    CString caption = lpszCaption ? CString(lpszCaption) : (app ? app->m_strAppName : CString());
    return ::MessageBoxA(m_hWnd, CStringA(lpszText).GetString(),
                         caption.IsEmpty() ? nullptr : CStringA(caption).GetString(), nType);
}

void CWnd::WinHelp(DWORD_PTR dwData, UINT nCmd) {
    if (CWinApp* app = AfxGetApp())
        app->WinHelp(dwData, nCmd);
}
