#include "KorvantDialogs.h"

namespace {
int loads = 0;
}

extern "C" __attribute__((visibility("default"))) BOOL LoadKorvantDialogsLibrary() {
    // The dialogs are built from their own code; nothing else needs loading.
    ++loads;
    return TRUE;
}

namespace korvant {
int KorvantDialogsLoadCount() {
    return loads;
}
} // namespace korvant
