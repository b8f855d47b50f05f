#include "KorvantControls.h"

namespace {
int loads = 0;
}

extern "C" __attribute__((visibility("default"))) BOOL LoadKorvantControlsLibrary() {
    // The controls are window classes of the layer by name ("ZuCColorWell");
    // there is nothing to register beyond counting the request.
    ++loads;
    return TRUE;
}

namespace korvant {
int KorvantControlsLoadCount() {
    return loads;
}
} // namespace korvant
