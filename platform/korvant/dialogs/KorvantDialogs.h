// The loading entry of the maker's dialog library KorvantDialogs (the
// progress window and the folder dialog); the resource library calls it when
// it starts.
#pragma once

#include "win32/wintypes.h"

extern "C" {
// TRUE once loaded (every later call too).
BOOL LoadKorvantDialogsLibrary();
}

namespace korvant {
// How often the library was asked to load (tests of the start-up).
int KorvantDialogsLoadCount();
} // namespace korvant
