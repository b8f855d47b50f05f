// A probe of the headless desk into the window of an open scene document:
// its pane views (name, place in the frame, whether their kit window is
// enabled, which is active), and the user's input to them. The desk's
// options --size, --key, --click, --drag and --snapshot go through it; it is no part
// of the host's interfaces.
#pragma once

#include "com/bstr.h"
#include "com/unknown.h"

DEFINE_GUID(IID_IKorvantSceneWindow, 0x5B1D7E20, 0x8A43, 0x4F19, 0xB2, 0x6C, 0x3E, 0x90, 0x17, 0xD4,
            0xA5, 0x68);

enum KorvantKeyModifier : LONG {
    KORVANT_KEY_SHIFT = 1,
    KORVANT_KEY_CTRL = 2,
    KORVANT_KEY_ALT = 4,
};

struct IKorvantSceneWindow : IUnknown {
    // The views in the panes (1 to 4), 0 without a window.
    STDMETHOD_(LONG, GetViewCount)() PURE;
    // View n (1..4): its name (the caller frees it), its rectangle in the
    // frame (left, top, right, bottom: four numbers), whether its kit window
    // is enabled and whether it is active.
    STDMETHOD(GetView)(LONG lPane, BSTR* pName, LONG* pRect, LONG* pEnabled, LONG* pActive) PURE;
    // Sizes the scene's child frame.
    STDMETHOD(Resize)(LONG lWidth, LONG lHeight) PURE;
    // A key pressed in a pane's view (the left modifier keys held); the
    // Enter key with Alt is the system character 13. S_FALSE when nobody
    // translated the key.
    STDMETHOD(Key)(LONG lPane, LONG lVirtualKey, LONG lModifiers) PURE;
    // The left button pressed in a pane's view.
    STDMETHOD(Click)(LONG lPane) PURE;
    // Renders a frame and writes each shown view's picture as
    // "<folder>/<view name>.png"; the number written.
    STDMETHOD(Snapshot)(BSTR folder, LONG* pWritten) PURE;
    // A drag with the left button in a pane's view from (x0, y0) to (x1, y1)
    // (pixels of the view) over a number of rendered frames: the button goes
    // down at the start (which makes the view active), the mouse moves
    // evenly, one frame each step, and the button comes up at the end.
    STDMETHOD(Drag)(LONG lPane, LONG x0, LONG y0, LONG x1, LONG y1, LONG lFrames) PURE;
};
