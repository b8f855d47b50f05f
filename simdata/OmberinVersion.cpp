// Omberin holds no resources but its version record.
#include "win32/version.h"

KORVANT_VERSION_INFO({{1, 0, 2, 8}, {1, 1, 0, 0}, "1.1", "Omberin DLL", "Omberin"});
