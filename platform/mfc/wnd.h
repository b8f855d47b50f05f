// Windows of the class library, headless: CWnd over a process-wide window
// registry, window messages and message maps.
//
// Every window is a record in one registry kept by this shared library, so
// every library and MEX file of a process sees the same windows. A handle is
// a serial number, never reused, so IsWindow stays false for a destroyed
// window. A window has a parent, an id, a style, a text, enabled and visible
// states and a pixel rectangle (relative to its parent, top-level windows on
// a fixed 1280x1024 screen); controls keep their contents in the record
// (controls.h). Messages go to the C++ object attached to the window (its
// message map, then the default handling of its class), under the module
// state of the library that created the window. Nothing is drawn; there is
// no message queue: SendMessage calls the window at once and PostMessage
// does the same. Left out: Unicode builds of the window calls, non-client
// areas, timers, painting, clipboard, drag and drop.
#pragma once

#include "mfc/winapp.h"
#include "win32/messagebox.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct RECT {
    LONG left, top, right, bottom;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;
struct POINT {
    LONG x, y;
};
struct SIZE {
    LONG cx, cy;
};
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
using LPMSG = MSG*;
struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};
using LPNMHDR = NMHDR*;
struct HELPINFO {
    UINT cbSize;
    int iContextType;
    int iCtrlId;
    HWND hItemHandle;
    DWORD_PTR dwContextId;
    POINT MousePos;
};
using LPHELPINFO = HELPINFO*;

class CRect : public RECT {
public:
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(LONG l, LONG t, LONG r, LONG b) : RECT{l, t, r, b} {}
    CRect(const RECT& r) : RECT(r) {} // NOLINT: converts as the class library's does
    LONG Width() const { return right - left; }
    LONG Height() const { return bottom - top; }
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
};

#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xffff))
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xffff))
#define MAKEWPARAM(l, h)                                                                           \
    (static_cast<WPARAM>(static_cast<DWORD>((WORD)(l) | ((DWORD)(WORD)(h)) << 16)))
#define MAKELPARAM(l, h)                                                                           \
    (static_cast<LPARAM>(static_cast<DWORD>((WORD)(l) | ((DWORD)(WORD)(h)) << 16)))

// Messages, with the numbers Windows gives them.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_SIZE 0x0005
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_ICONERASEBKGND 0x0027
#define WM_QUERYDRAGICON 0x0037
#define WM_NOTIFY 0x004E
#define WM_HELP 0x0053
#define WM_SETICON 0x0080
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_USER 0x0400
#define WM_APP 0x8000

// System menu commands.
#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_RESTORE 0xF120
#define SM_CXICON 11
#define SM_CYICON 12
int GetSystemMetrics(int nIndex);

#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

// Window styles.
#define WS_OVERLAPPED 0x00000000u
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_MINIMIZE 0x20000000u
#define WS_VISIBLE 0x10000000u
#define WS_DISABLED 0x08000000u
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_VSCROLL 0x00200000u
#define WS_HSCROLL 0x00100000u
#define WS_SYSMENU 0x00080000u
#define WS_THICKFRAME 0x00040000u
#define WS_GROUP 0x00020000u
#define WS_TABSTOP 0x00010000u
#define WS_MINIMIZEBOX 0x00020000u
#define WS_MAXIMIZEBOX 0x00010000u
#define DS_MODALFRAME 0x80u
#define DS_SETFONT 0x40u

// Virtual keys.
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_DELETE 0x2E
#define VK_NUMPAD2 0x62
#define VK_NUMPAD8 0x68
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_F1 0x70

// Dialog command ids.
#define IDHELP 9
#define ID_APPLY_NOW 0x3021
#define IDC_STATIC (-1)

namespace korvant {
class MessageMapOwner;
}

class CWnd;

// Message maps (KorvantMsgMapEntry, AFX_MSGMAP: winapp.h) of windows and of
// other command targets.

#define DECLARE_MESSAGE_MAP()                                                                      \
protected:                                                                                         \
    static const AFX_MSGMAP* GetThisMessageMap();                                                  \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                     \
    const AFX_MSGMAP* theClass::GetMessageMap() const {                                            \
        return GetThisMessageMap();                                                                \
    }                                                                                              \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                              \
        using ThisClass [[maybe_unused]] = theClass;                                               \
        using TheBaseClass = baseClass;                                                            \
        static const KorvantMsgMapEntry entries[] = {
#define END_MESSAGE_MAP()                                                                          \
    KorvantMsgMapEntry {                                                                           \
        0, 0, 0, 0, nullptr                                                                        \
    }                                                                                              \
    }                                                                                              \
    ;                                                                                              \
    static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries};                     \
    return &map;                                                                                   \
    }

#define KORVANT_MSG_HANDLER(body)                                                                  \
    [](CCmdTarget* wnd, WPARAM wParam, LPARAM lParam, BOOL& handled) -> LRESULT {                  \
        (void)wParam;                                                                              \
        (void)lParam;                                                                              \
        (void)handled;                                                                             \
        ThisClass* self = static_cast<ThisClass*>(wnd);                                            \
        body                                                                                       \
    }
#define ON_COMMAND(id, fn)                                                                         \
    KorvantMsgMapEntry {                                                                           \
        WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(id),                               \
            KORVANT_MSG_HANDLER(self->fn(); return 0;)                                             \
    }                                                                                              \
    ,
#define ON_CONTROL(code, id, fn)                                                                   \
    KorvantMsgMapEntry {                                                                           \
        WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id),         \
            KORVANT_MSG_HANDLER(self->fn(); return 0;)                                             \
    }                                                                                              \
    ,
#define ON_COMMAND_RANGE(first, last, fn)                                                          \
    KorvantMsgMapEntry {                                                                           \
        WM_COMMAND, 0, static_cast<UINT>(first), static_cast<UINT>(last),                          \
            KORVANT_MSG_HANDLER(self->fn(LOWORD(wParam)); return 0;)                               \
    }                                                                                              \
    ,
// Update handlers of menu entries and other user-interface elements
// (CCmdUI: cmdui.h).
#define ON_UPDATE_COMMAND_UI(id, fn)                                                               \
    KorvantMsgMapEntry {                                                                           \
        WM_COMMAND, static_cast<UINT>(CN_UPDATE_COMMAND_UI), static_cast<UINT>(id),                \
            static_cast<UINT>(id),                                                                 \
            KORVANT_MSG_HANDLER(self->fn(reinterpret_cast<CCmdUI*>(lParam)); return 0;)            \
    }                                                                                              \
    ,
#define ON_UPDATE_COMMAND_UI_RANGE(first, last, fn)                                                \
    KorvantMsgMapEntry {                                                                           \
        WM_COMMAND, static_cast<UINT>(CN_UPDATE_COMMAND_UI), static_cast<UINT>(first),             \
            static_cast<UINT>(last),                                                               \
            KORVANT_MSG_HANDLER(self->fn(reinterpret_cast<CCmdUI*>(lParam)); return 0;)            \
    }                                                                                              \
    ,
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_EN_KILLFOCUS(id, fn) ON_CONTROL(EN_KILLFOCUS, id, fn)
#define ON_EN_SETFOCUS(id, fn) ON_CONTROL(EN_SETFOCUS, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_NOTIFY(code, id, fn)                                                                    \
    KorvantMsgMapEntry {                                                                           \
        WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id),          \
            KORVANT_MSG_HANDLER(LRESULT result = 0;                                                \
                                self->fn(reinterpret_cast<NMHDR*>(lParam), &result);               \
                                return result;)                                                    \
    }                                                                                              \
    ,
#define ON_MESSAGE(message, fn)                                                                    \
    KorvantMsgMapEntry {                                                                           \
        static_cast<UINT>(message), 0, 0, 0, KORVANT_MSG_HANDLER(return self->fn(wParam, lParam);) \
    }                                                                                              \
    ,
#define ON_WM_SIZE()                                                                               \
    KorvantMsgMapEntry {                                                                           \
        WM_SIZE, 0, 0, 0,                                                                          \
            KORVANT_MSG_HANDLER(                                                                   \
                self->OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));           \
                return 0;)                                                                         \
    }                                                                                              \
    ,
#define ON_WM_CLOSE()                                                                              \
    KorvantMsgMapEntry {                                                                           \
        WM_CLOSE, 0, 0, 0, KORVANT_MSG_HANDLER(self->OnClose(); return 0;)                         \
    }                                                                                              \
    ,
#define ON_WM_DESTROY()                                                                            \
    KorvantMsgMapEntry {                                                                           \
        WM_DESTROY, 0, 0, 0, KORVANT_MSG_HANDLER(self->OnDestroy(); return 0;)                     \
    }                                                                                              \
    ,
#define ON_WM_HELPINFO()                                                                           \
    KorvantMsgMapEntry {                                                                           \
        WM_HELP, 0, 0, 0,                                                                          \
            KORVANT_MSG_HANDLER(return self->OnHelpInfo(reinterpret_cast<HELPINFO*>(lParam));)     \
    }                                                                                              \
    ,
#define ON_WM_SYSCOMMAND()                                                                         \
    KorvantMsgMapEntry {                                                                           \
        WM_SYSCOMMAND, 0, 0, 0,                                                                    \
            KORVANT_MSG_HANDLER(self->OnSysCommand(static_cast<UINT>(wParam), lParam); return 0;)  \
    }                                                                                              \
    ,
#define ON_WM_PAINT()                                                                              \
    KorvantMsgMapEntry {                                                                           \
        WM_PAINT, 0, 0, 0, KORVANT_MSG_HANDLER(self->OnPaint(); return 0;)                         \
    }                                                                                              \
    ,
#define ON_WM_QUERYDRAGICON()                                                                      \
    KorvantMsgMapEntry {                                                                           \
        WM_QUERYDRAGICON, 0, 0, 0,                                                                 \
            KORVANT_MSG_HANDLER(return reinterpret_cast<LRESULT>(self->OnQueryDragIcon());)        \
    }                                                                                              \
    ,

// Control notification codes.
#define BN_CLICKED 0
#define BN_PUSHED 2   // buttons that report being held: pressed
#define BN_UNPUSHED 3 // and released
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define CBN_SELCHANGE 1
#define NM_FIRST 0u
#define NM_CLICK (NM_FIRST - 2)
#define NM_DBLCLK (NM_FIRST - 3)
#define NM_RCLICK (NM_FIRST - 5)
#define NM_SETFOCUS (NM_FIRST - 7)
#define NM_KILLFOCUS (NM_FIRST - 8)

// The window record behind a handle.
struct KorvantWindow;

// A window object. A CWnd made by its default constructor stands for a window
// the host created (a main window) and is created at once; the layer's own
// classes create their windows later (Create, DoModal).
class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)
public:
    CWnd();
    ~CWnd() override;

    // Window creation of any class: "BUTTON", "EDIT", "STATIC", "COMBOBOX",
    // "SysListView32", "SysTabControl32" or "#32770" (a dialog).
    BOOL CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle,
                  const RECT& rect, CWnd* pParentWnd, UINT nID, LPVOID lpParam = nullptr);
    virtual BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle,
                        const RECT& rect, CWnd* pParentWnd, UINT nID);
    virtual BOOL DestroyWindow();
    BOOL Attach(HWND hWnd);
    HWND Detach();
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    static CWnd* FromHandle(HWND hWnd); // the attached object, or a temporary one
    static CWnd* FromHandlePermanent(HWND hWnd);

    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // Messages.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    virtual void PostNcDestroy() {}
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual void OnSize(UINT, int, int) {}
    virtual void OnClose();
    virtual void OnDestroy() {}
    virtual BOOL OnHelpInfo(HELPINFO*) { return FALSE; }
    virtual void OnSysCommand(UINT nID, LPARAM lParam);
    virtual void OnPaint() {}

    // State.
    int GetDlgCtrlID() const;
    void SetDlgCtrlID(int nID);
    CWnd* GetDlgItem(int nID) const;
    CWnd* GetParent() const;
    CWnd* GetTopLevelParent() const;
    DWORD GetStyle() const;
    BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
    void SetWindowText(LPCTSTR lpszString);
    void GetWindowText(CString& rString) const;
    int GetWindowTextLength() const;
    void SetDlgItemText(int nID, LPCTSTR lpszString);
    UINT GetDlgItemText(int nID, CString& rString) const;
    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL ShowWindow(int nCmdShow);
    BOOL IsWindowVisible() const;
    BOOL IsIconic() const;
    void SetIconic(BOOL bIconic);
    void GetWindowRect(LPRECT lpRect) const; // on the screen
    void GetClientRect(LPRECT lpRect) const;
    void ScreenToClient(LPRECT lpRect) const;
    void ClientToScreen(LPRECT lpRect) const;
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    void MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE);
    BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
    void SetRedraw(BOOL bRedraw = TRUE);
    void Invalidate(BOOL = TRUE) {}
    void UpdateWindow() {}
    // Centres the window over the given one, its parent or the screen; its size stays.
    void CenterWindow(CWnd* pAlternateOwner = nullptr);
    CWnd* SetFocus();
    static CWnd* GetFocus();
    BOOL SetForegroundWindow();
    static CWnd* GetForegroundWindow();
    CWnd* GetNextDlgGroupItem(CWnd* pWndCtl, BOOL bPrevious = FALSE) const;
    void CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton);
    int GetCheckedRadioButton(int nIDFirstButton, int nIDLastButton);
    void CheckDlgButton(int nIDButton, UINT nCheck);
    UINT IsDlgButtonChecked(int nIDButton) const;
    void DrawMenuBar();
    // The window's system menu (restore, move, size, minimise, maximise,
    // close); bRevert puts the default one back.
    CMenu* GetSystemMenu(BOOL bRevert);
    int MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption = nullptr, UINT nType = MB_OK);
    void WinHelp(DWORD_PTR dwData, UINT nCmd = 0);

    HWND m_hWnd = nullptr;
    int m_nMenuBarDraws = 0;
    // State of an object whose handle is no registered window (code that sets
    // m_hWnd itself to stand for a window of its own keeps working).
    BOOL m_bVisible = TRUE;
    BOOL m_bIconic = FALSE;

protected:
    struct NotCreated {};
    explicit CWnd(NotCreated) {}
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;

private:
    HWND m_hHostWindow = nullptr; // the window made by the default constructor
};

using HDC = struct KorvantDC*;

// Painting records what a window draws (the headless screen keeps no pixels).
class CPaintDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    HDC GetSafeHdc() const { return m_hDC; }
    BOOL DrawIcon(int x, int y, HICON hIcon);

private:
    CWnd* m_pWnd;
    HDC m_hDC;
};

// Window calls on handles.
BOOL IsWindow(HWND hWnd);
BOOL IsWindowEnabled(HWND hWnd);
BOOL IsWindowVisible(HWND hWnd);
BOOL EnableWindow(HWND hWnd, BOOL bEnable);
LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
HWND SetFocus(HWND hWnd);
HWND GetFocus();
BOOL SetForegroundWindow(HWND hWnd);
HWND GetForegroundWindow();
HWND GetParent(HWND hWnd);
HWND GetDlgItem(HWND hDlg, int nID);
int GetDlgCtrlID(HWND hWnd);
BOOL DestroyWindow(HWND hWnd);
SHORT GetKeyState(int nVirtKey);
int AfxMessageBox(LPCTSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);

// Pixel size of a dialog unit: the fixed base units of the dialog font.
#define KORVANT_DLU_BASE_X 6
#define KORVANT_DLU_BASE_Y 13

namespace korvant {

// The layer's view of a window, for the driver and for tests.
struct WindowInfo {
    HWND hwnd = nullptr;
    HWND parent = nullptr;
    std::string className;
    int id = 0;
    DWORD style = 0;
    std::string text;
    RECT rect{0, 0, 0, 0};
};

// Top-level windows that exist, in creation order.
std::vector<HWND> TopLevelWindows();
// Children of a window, in creation order (the dialog's tab order).
std::vector<HWND> ChildWindows(HWND hWnd);
WindowInfo DescribeWindow(HWND hWnd);
std::string WindowClass(HWND hWnd);
// Held keys, as GetKeyState reports them (the driver presses Shift).
void SetKeyDown(int nVirtKey, bool down);

// What a window drew last: the icon and where, the icon it handed out to be
// dragged, and how often its icon background was erased.
struct PaintRecord {
    HICON icon = nullptr;
    POINT at{0, 0};
    HICON dragIcon = nullptr;
    int iconErases = 0;
};
PaintRecord PaintedOf(HWND hWnd);
// The resource id of an icon handle (0 for none).
UINT IconId(HICON hIcon);

// Access to a window's record for the control classes of this library.
KorvantWindow* WindowRecord(HWND hWnd);

} // namespace korvant
