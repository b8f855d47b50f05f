// Window classes of the headless layer: registration, query and creation of
// a window by class name. Creating a window of a registered class sends
// WM_NCCREATE (with the CREATESTRUCT) to the class's procedure, which may
// attach an object to the new window (subclassing) and answer FALSE to
// refuse the window. Messages of windows that no object owns get the
// layer's default handling.
#pragma once

#include "mfc/docview.h"
#include "mfc/wnd.h"

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using HBRUSH = struct KorvantBrush*;

struct WNDCLASS {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int cbClsExtra = 0;
    int cbWndExtra = 0;
    HMODULE hInstance = nullptr;
    HICON hIcon = nullptr;
    HCURSOR hCursor = nullptr;
    HBRUSH hbrBackground = nullptr;
    LPCSTR lpszMenuName = nullptr;
    LPCSTR lpszClassName = nullptr;
};
using WNDCLASSA = WNDCLASS;

#ifndef CS_VREDRAW
#define CS_VREDRAW 0x0001u
#define CS_HREDRAW 0x0002u
#define CS_GLOBALCLASS 0x4000u
#endif
#ifndef COLOR_WINDOW
#define COLOR_WINDOW 5
#endif
#ifndef WM_NCCREATE
#define WM_NCCREATE 0x0081
#endif
#ifndef WM_MOUSEMOVE
#define WM_MOUSEMOVE 0x0200
#endif
#ifndef WM_LBUTTONDOWN
#define WM_LBUTTONDOWN 0x0201
#endif
#ifndef IDC_ARROW
#define IDC_ARROW (reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(32512)))
#endif

// A class is found by name without regard to case; the module is not part of
// the key (every class of this layer is global). FALSE when none exists.
BOOL GetClassInfo(HMODULE hInstance, LPCSTR lpszClassName, WNDCLASS* lpWndClass);
// 0 when the name is missing or already registered.
ATOM RegisterClass(const WNDCLASS* lpWndClass);
BOOL UnregisterClass(LPCSTR lpszClassName, HMODULE hInstance);
// Null when the class is unknown, a child has no parent, or WM_NCCREATE
// answered FALSE (the window is gone again).
HWND CreateWindowEx(DWORD dwExStyle, LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle,
                    int x, int y, int nWidth, int nHeight, HWND hWndParent, int nID,
                    HMODULE hInstance, LPVOID lpParam);
// The layer's handling of a window without an object (text, close, help).
LRESULT DefWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// A cursor handle stands for the system cursor it names.
HCURSOR LoadCursor(HMODULE hInstance, LPCSTR lpCursorName);
