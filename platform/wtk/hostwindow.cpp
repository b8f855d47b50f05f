// The size of a host window (a view's window of the class-library stand-in):
// installed into the toolkit when the library loads, so that windows made on
// a host window handle follow its client area.
#include "wtk_internal.h"

#include "mfc/wnd.h"

namespace {

bool ClientSize(HWND host, int* width, int* height) {
    if (!host || !IsWindow(host))
        return false;
    CWnd* wnd = CWnd::FromHandle(host);
    if (!wnd)
        return false;
    RECT r{0, 0, 0, 0};
    wnd->GetClientRect(&r);
    *width = r.right - r.left;
    *height = r.bottom - r.top;
    return true;
}

const bool g_installed = (korvant::wtk::SetHostSizeFn(ClientSize), true);

} // namespace
