// Placeholders for library modules that are not built yet. Each does nothing
// but what keeps its callers correct (a handle of null, no link hardware),
// and is weak, so the module's own definition takes over once it is linked.
// They link after the core library (see CMakeLists.txt), so a real module
// found there is taken first; a module that gets built drops its placeholder.
#include "zualvor_placeholders.h"

#include "cpu.h"
#include "runtime.h"

#define PLACEHOLDER __attribute__((weak))

