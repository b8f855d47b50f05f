/*
 * Lets a COM caller inspect and drive the panes of a scene window: it reports their state, resizes
 * the frame, feeds keys and mouse input, and saves pictures. Apart from the IUnknown calls, each
 * method looks the frame up again through the document's views and keeps nothing between calls.
 * Input is delivered to the pane's window and so passes through the same handlers as a user's.
 */
#include "ZuCSceneWindowProbe.h"

#include "ZuCChildFrame.h"
#include "ZuCOrbaneDoc.h"
#include "ZuCOrbaneView.h"

#include "mfc/viewkit.h"

#include <string>

// The three IUnknown methods forward to the document, so the probe shares its identity and has no
// count of its own: a reference to the probe is a reference to the document.
HRESULT ZuCSceneWindowProbe::QueryInterface(REFIID riid, void** ppv) {
    return m_pDoc->ExternalQueryInterface(riid, ppv);
}

ULONG ZuCSceneWindowProbe::AddRef() {
    return m_pDoc->ExternalAddRef();
}

ULONG ZuCSceneWindowProbe::Release() {
    return m_pDoc->ExternalRelease();
}

// The first view whose parent frame is a ZuCChildFrame decides; with no such view the result is
// null, which GetViewCount turns into 0 and the other methods into E_INVALIDARG.
ZuCChildFrame* ZuCSceneWindowProbe::Frame() const {
    POSITION pos = m_pDoc->GetFirstViewPosition();
    while (pos)
        if (auto* frame = dynamic_cast<ZuCChildFrame*>(m_pDoc->GetNextView(pos)->GetParentFrame()))
            return frame;
    return nullptr;
}

LONG ZuCSceneWindowProbe::GetViewCount() {
    ZuCChildFrame* frame = Frame();
    LONG n = 0;
    for (int pane = 1; frame && pane <= 4; ++pane)
        if (frame->GetSplitter().GetView(pane))
            ++n;
    return n;
}

// Each output may be null and is then skipped. pRect needs room for four values: left, top, right,
// bottom. The caller frees the returned name.
HRESULT ZuCSceneWindowProbe::GetView(LONG lPane, BSTR* pName, LONG* pRect, LONG* pEnabled,
                                     LONG* pActive) {
    ZuCChildFrame* frame = Frame();
    ZuCOrbaneView* view = frame ? frame->GetSplitter().GetView(static_cast<int>(lPane)) : nullptr;
    if (!view)
        return E_INVALIDARG;
    if (pName)
        *pName = korvant::BstrFromUtf8(CStringA(view->GetName()).GetString());
    if (pRect) {
        RECT r = korvant::DescribeWindow(view->m_hWnd).rect;
        // A hidden pane reports an empty rectangle instead of its last position.
        if (!view->IsWindowVisible())
            r = RECT{0, 0, 0, 0};
        pRect[0] = r.left;
        pRect[1] = r.top;
        pRect[2] = r.right;
        pRect[3] = r.bottom;
    }
    if (pEnabled)
        *pEnabled = view->IsKitWindowEnabled();
    if (pActive)
        *pActive = view->IsActiveView();
    return S_OK;
}

HRESULT ZuCSceneWindowProbe::Resize(LONG lWidth, LONG lHeight) {
    ZuCChildFrame* frame = Frame();
    // 32767 is the largest signed 16-bit number; window messages carry sizes and positions in
    // 16-bit halves of lParam.
    if (!frame || lWidth < 0 || lHeight < 0 || lWidth > 32767 || lHeight > 32767)
        return E_INVALIDARG;
    frame->MoveWindow(0, 0, static_cast<int>(lWidth), static_cast<int>(lHeight));
    return S_OK;
}

HRESULT ZuCSceneWindowProbe::Key(LONG lPane, LONG lVirtualKey, LONG lModifiers) {
    ZuCChildFrame* frame = Frame();
    ZuCOrbaneView* view = frame ? frame->GetSplitter().GetView(static_cast<int>(lPane)) : nullptr;
    if (!view)
        return E_INVALIDARG;
    const struct {
        LONG bit;
        int key;
    } modifiers[] = {{KORVANT_KEY_SHIFT, VK_LSHIFT},
                     {KORVANT_KEY_CTRL, VK_LCONTROL},
                     {KORVANT_KEY_ALT, VK_LMENU}};
    // The modifiers are held down as left-hand keys while the message is delivered and released
    // afterwards, so no key state leaks into the next call.
    for (const auto& m : modifiers)
        if (lModifiers & m.bit)
            korvant::SetKeyState(m.key, true);
    BOOL taken = FALSE;
    // With Alt held, Windows delivers Enter as a system character, so this pair goes out as
    // WM_SYSCHAR with code 13; other keys go out as WM_KEYDOWN.
    if (lVirtualKey == VK_RETURN && (lModifiers & KORVANT_KEY_ALT))
        taken = korvant::DeliverInput(view->m_hWnd, WM_SYSCHAR, 13, 0);
    else
        taken =
            korvant::DeliverInput(view->m_hWnd, WM_KEYDOWN, static_cast<WPARAM>(lVirtualKey), 0);
    for (const auto& m : modifiers)
        if (lModifiers & m.bit)
            korvant::SetKeyState(m.key, false);
    // S_FALSE says that the pane exists but did not take the key.
    return taken ? S_OK : S_FALSE;
}

HRESULT ZuCSceneWindowProbe::Click(LONG lPane) {
    ZuCChildFrame* frame = Frame();
    ZuCOrbaneView* view = frame ? frame->GetSplitter().GetView(static_cast<int>(lPane)) : nullptr;
    if (!view)
        return E_INVALIDARG;
    korvant::DeliverInput(view->m_hWnd, WM_LBUTTONDOWN, 0, 0);
    korvant::DeliverInput(view->m_hWnd, WM_LBUTTONUP, 0, 0);
    return S_OK;
}

HRESULT ZuCSceneWindowProbe::Snapshot(BSTR folder, LONG* pWritten) {
    ZuCChildFrame* frame = Frame();
    if (!frame || !folder)
        return E_INVALIDARG;
    const std::string dir = korvant::Utf8FromBstr(folder);
    // Runs one frame first, so that the pictures show the scene's present state.
    WTuniverse_go1();
    LONG written = 0;
    for (int pane = 1; pane <= 4; ++pane) {
        ZuCOrbaneView* view = frame->GetSplitter().GetView(pane);
        // Hidden panes and those disabled by the size rule are skipped without an error, so the
        // number written can be below four, even 0, with S_OK.
        if (!view || !view->GetKitWindow() || !view->IsWindowVisible() ||
            !view->IsKitWindowEnabled())
            continue;
        std::string name = CStringA(view->GetName()).GetString();
        // Separators and blanks would disturb the path: "a/b c" becomes "a_b_c".
        for (char& c : name)
            if (c == '/' || c == '\\' || c == ' ')
                c = '_';
        if (WTwindow_savepng(view->GetKitWindow(), (dir + "/" + name + ".png").c_str()))
            ++written;
    }
    if (pWritten)
        *pWritten = written;
    return S_OK;
}

HRESULT ZuCSceneWindowProbe::Drag(LONG lPane, LONG x0, LONG y0, LONG x1, LONG y1, LONG lFrames) {
    ZuCChildFrame* frame = Frame();
    ZuCOrbaneView* view = frame ? frame->GetSplitter().GetView(static_cast<int>(lPane)) : nullptr;
    if (!view || lFrames < 1 || lFrames > 100000)
        return E_INVALIDARG;
    const auto at = [](LONG x, LONG y) { return MAKELPARAM(x, y); };
    // The button-down message goes first, because it makes the pane active before the fed mouse
    // positions are read by the frames.
    korvant::DeliverInput(view->m_hWnd, WM_LBUTTONDOWN, 0, at(x0, y0));
    // The first frame takes the anchor where the button went down.
    WTmouse_feed(static_cast<float>(x0), static_cast<float>(y0), WTMOUSE_LEFTBUTTON);
    WTuniverse_go1();
    for (LONG i = 1; i <= lFrames; ++i) {
        // Steps evenly and ends exactly on the target: from 10 to 50 in 4 frames gives 20, 30, 40,
        // 50. The conversion to double avoids integer division.
        const float x = static_cast<float>(x0 + (x1 - x0) * static_cast<double>(i) / lFrames);
        const float y = static_cast<float>(y0 + (y1 - y0) * static_cast<double>(i) / lFrames);
        WTmouse_feed(x, y, WTMOUSE_LEFTBUTTON);
        WTuniverse_go1();
    }
    // The release gets a frame of its own, so a drag runs lFrames + 2 frames in all.
    WTmouse_feed(static_cast<float>(x1), static_cast<float>(y1), 0);
    korvant::DeliverInput(view->m_hWnd, WM_LBUTTONUP, 0, at(x1, y1));
    WTuniverse_go1();
    return S_OK;
}
