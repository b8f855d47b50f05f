// Placeholders for library modules that are not built yet. Each does nothing
// but what keeps its callers correct (a handle of null, no link hardware),
// and is weak, so the module's own definition takes over once it is linked.
// They link after the core library (see CMakeLists.txt), so a real module
// found there is taken first; a module that gets built drops its placeholder.
#include "zualvor_placeholders.h"

#include "cpu.h"
#include "runtime.h"

#define PLACEHOLDER __attribute__((weak))

// Multiprocessor trigger distribution: a one-processor system has none.
PLACEHOLDER void hsvc_remote_trigger_dispatch() {}
PLACEHOLDER void hsvc_local_trigger_dispatch() {}
PLACEHOLDER std::uint32_t tessal_num_cpus = 1;

// Optical links: no link hardware found.
PLACEHOLDER int zualvor_gl_init() {
    return 0;
}
PLACEHOLDER void zualvor_gl_scanner_init(std::uint32_t) {}
PLACEHOLDER void zualvor_exit_loop_scan() {}
PLACEHOLDER void zualvor_gl_background_scan() {}
