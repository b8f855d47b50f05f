// Sabrat: the product name of the 3D-animation desk and its registry root.
//
// A Unicode build whose two texts are single-byte nonetheless: hosts read
// them as plain char strings. Both are static data, valid while the library
// is loaded; callers must neither free nor change them.
#include "win32/modules.h"

namespace {

const char kAppName[] = "Vistrel";
const char kRegPath[] = "SOFTWARE\\Korvant\\Vistrel\\";

} // namespace

extern "C" __attribute__((visibility("default"))) const char* GetKorvantAppName() {
    return kAppName;
}

extern "C" __attribute__((visibility("default"))) const char* GetKorvantRegPath() {
    return kRegPath;
}

KORVANT_ORDINAL_TABLE(KORVANT_ORDINAL(1, GetKorvantAppName), KORVANT_ORDINAL(2, GetKorvantRegPath));
