/*
 * Keeps a process-wide table of window classes and creates windows from it. RegisterClass stores a
 * copy of the caller's structure, and GetClassInfo and CreateWindowEx find it again by name.
 * CreateWindowEx makes the window record first and only then calls the class's procedure, so the
 * procedure already has a live handle to work with.
 */
#include "mfc/wndclass.h"

#include "mfc/wndrecord.h"

#include <cctype>
#include <map>
#include <string>

namespace {

// Orders names by their lower-case characters, and a name that is a prefix of another comes first.
// "Edit" and "EDIT" are therefore one key. The casts matter because tolower is undefined for
// negative char values.
struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const {
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
            const int x = std::tolower(static_cast<unsigned char>(a[i]));
            const int y = std::tolower(static_cast<unsigned char>(b[i]));
            if (x != y)
                return x < y;
        }
        return a.size() < b.size();
    }
};

// Owns copies of both strings, because the pointers inside wc still belong to whoever registered
// the class.
struct ClassEntry {
    WNDCLASS wc;
    std::string name;
    std::string menu;
    ATOM atom;
};

std::map<std::string, ClassEntry, NoCase>& Classes() {
    static std::map<std::string, ClassEntry, NoCase> classes;
    return classes;
}

ATOM& NextAtom() {
    static ATOM atom = 0xC000; // registered classes' atoms start here
    return atom;
}

} // namespace

BOOL GetClassInfo(HMODULE, LPCSTR lpszClassName, WNDCLASS* lpWndClass) {
    if (!lpszClassName)
        return FALSE;
    auto it = Classes().find(lpszClassName);
    if (it == Classes().end())
        return FALSE;
    if (lpWndClass) {
        *lpWndClass = it->second.wc;
        // These pointers lead into the table entry and hold only until the class is unregistered.
        lpWndClass->lpszClassName = it->second.name.c_str();
        lpWndClass->lpszMenuName = it->second.menu.empty() ? nullptr : it->second.menu.c_str();
    }
    return TRUE;
}

ATOM RegisterClass(const WNDCLASS* lpWndClass) {
    if (!lpWndClass || !lpWndClass->lpszClassName || !*lpWndClass->lpszClassName ||
        !lpWndClass->lpfnWndProc)
        return 0;
    auto& classes = Classes();
    if (classes.count(lpWndClass->lpszClassName))
        return 0;
    // A menu name of 0xFFFF or less is an integer resource id and must not be read as a string; it
    // is stored as empty, which GetClassInfo reports as null. A refused registration returns
    // before this point and uses up no atom.
    ClassEntry entry{*lpWndClass, lpWndClass->lpszClassName,
                     lpWndClass->lpszMenuName &&
                             reinterpret_cast<ULONG_PTR>(lpWndClass->lpszMenuName) > 0xFFFF
                         ? lpWndClass->lpszMenuName
                         : "",
                     NextAtom()++};
    const ATOM atom = entry.atom;
    classes.emplace(entry.name, std::move(entry));
    return atom;
}

BOOL UnregisterClass(LPCSTR lpszClassName, HMODULE) {
    return lpszClassName && Classes().erase(lpszClassName) > 0;
}

HWND CreateWindowEx(DWORD dwExStyle, LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle,
                    int x, int y, int nWidth, int nHeight, HWND hWndParent, int nID,
                    HMODULE hInstance, LPVOID lpParam) {
    if (!lpszClassName)
        return nullptr;
    auto it = Classes().find(lpszClassName);
    if (it == Classes().end())
        return nullptr;
    if ((dwStyle & WS_CHILD) && !IsWindow(hWndParent))
        return nullptr;
    // Copied out of the entry, since the procedure called below could unregister the class and
    // leave the iterator dangling.
    const WNDPROC proc = it->second.wc.lpfnWndProc;
    const std::string className = it->second.name;
    // The record takes edges instead of a size: x 10 and width 200 give a right edge of 210.
    HWND hwnd = korvant::CreateWindowRecord(
        className.c_str(), lpszWindowName, dwStyle, RECT{x, y, x + nWidth, y + nHeight},
        (dwStyle & WS_CHILD) ? hWndParent : nullptr, nID, nullptr);
    korvant::WindowRecord(hwnd)->exStyle = dwExStyle;
    CREATESTRUCT cs{};
    cs.lpCreateParams = lpParam;
    cs.hInstance = hInstance;
    cs.hwndParent = hWndParent;
    cs.x = x;
    cs.y = y;
    cs.cx = nWidth;
    cs.cy = nHeight;
    cs.style = static_cast<LONG>(dwStyle);
    cs.lpszName = lpszWindowName;
    cs.lpszClass = className.c_str();
    cs.dwExStyle = dwExStyle;
    // The procedure may already have destroyed the window itself, hence the check before
    // DestroyWindow.
    if (!proc(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        if (IsWindow(hwnd))
            DestroyWindow(hwnd);
        return nullptr;
    }
    if (!IsWindow(hwnd))
        return nullptr;
    // The answer to WM_CREATE is ignored; only a window destroyed meanwhile yields null.
    SendMessage(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
    return IsWindow(hwnd) ? hwnd : nullptr;
}

LRESULT DefWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    KorvantWindow* w = korvant::WindowRecord(hWnd);
    if (!w)
        return 0;
    // CreateWindowEx takes 0 as a refusal, so a procedure that forwards everything here still gets
    // its window.
    if (message == WM_NCCREATE)
        return TRUE;
    // The qualified call bypasses virtual dispatch, so an override that ends up here is not
    // entered again.
    if (w->owner)
        return w->owner->CWnd::DefWindowProc(message, wParam, lParam);
    return SendMessage(hWnd, message, wParam, lParam);
}

HCURSOR LoadCursor(HMODULE, LPCSTR lpCursorName) {
    // Nothing is loaded: the handle is the name pointer or id itself, such as 32512 for IDC_ARROW.
    return reinterpret_cast<HCURSOR>(const_cast<LPSTR>(lpCursorName));
}
