// Placeholders for library modules that are not built yet. Each does nothing
// but what keeps its callers correct (a handle of null, "nothing set up now"
// results), and is weak, so the module's own definition takes over when the
// module is linked into a program.
#include "zualvor_placeholders.h"

#include "cpu.h"
#include "runtime.h"

#define PLACEHOLDER __attribute__((weak))

// Flash administration: no flash error is pending, no handle exists.
PLACEHOLDER void zuflash_error_handler() {}
PLACEHOLDER void zuflash_vcm_register() {}
PLACEHOLDER int zuflash_handle_get(zuflash_handle_type* handle) {
    if (handle)
        *handle = nullptr;
    return 0;
}
// Flash command service: without it there is no queue to drain; the board
// stops as the real service does at its end.
PLACEHOLDER void zuflash_exit() {
    for (;;)
        bsim::poll();
}
PLACEHOLDER std::uint32_t ZuFlashStateMachineSafe = 0;
PLACEHOLDER std::uint32_t ZuFlashGlobalExitFlag = 0;

// Background hooks, peripheral-bus interrupt lines, bus base table, master-slave channels.
PLACEHOLDER void zustd_vcm_register() {}
PLACEHOLDER void kelbint_vcm_register() {}
PLACEHOLDER void kelb_build_basetbl() {}
PLACEHOLDER void zumcom_vcm_register() {}

// Non-volatile data and the flight recorder (never started).
PLACEHOLDER void zunvdata_vcm_register() {}
PLACEHOLDER void zuflrec_vcm_register() {}
PLACEHOLDER std::uint32_t ZuFlRecInitDone = 0;

// ECU function-interface protocol.
PLACEHOLDER void zutolmar_vcm_register() {}
PLACEHOLDER void zutolmar_keyword_clear() {}

// Host services and master command server: nothing to serve yet.
PLACEHOLDER void hsvc_init_hostsvc() {}
PLACEHOLDER void master_cmd_server() {}
PLACEHOLDER void hsvc_service_interpreter(std::uint32_t, std::uint32_t) {}
PLACEHOLDER void hsvc_remote_trigger_dispatch() {}
PLACEHOLDER void hsvc_local_trigger_dispatch() {}
PLACEHOLDER std::uint32_t tessal_num_cpus = 1;

// Optical links: no link hardware found; event log and ring buffers: already set up.
PLACEHOLDER int zualvor_gl_init() {
    return 0;
}
PLACEHOLDER void zualvor_gl_scanner_init(std::uint32_t) {}
PLACEHOLDER void zualvor_exit_loop_scan() {}
PLACEHOLDER int elog_init() {
    return 1;
}
PLACEHOLDER int zumcr_init() {
    return 1;
}
