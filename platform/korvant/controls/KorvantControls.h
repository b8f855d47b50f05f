// Stand-in for the maker's control library KorvantControls: numeric edit
// fields (ZuCDoubleEdit, ZuCLongEdit), the colour well (ZuCColorWell) and the
// bitmap buttons (ZuCBitmapButtonEx, ZuCCheckButtonEx, ZuCUncheckButton),
// headless on the class-library layer.
// The library's inner working is our own; what the component relies on is
// the set-up calls, the values, the error flag and the well's notification.
// Left out: drawing, the well's dialog for further colours, tool tips.
#pragma once

#include "win32/wintypes.h"

extern "C" {
// Loads the library's window classes; the resource library calls it when it
// starts. TRUE once loaded (every later call too).
BOOL LoadKorvantControlsLibrary();
}

namespace korvant {
// How often the library was asked to load (tests of the start-up).
int KorvantControlsLoadCount();
} // namespace korvant
